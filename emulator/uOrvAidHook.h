#pragma once
// TOrvAidHook: turns the keys typed into one control into terminal functions.
//
// How a control is served. Any QWidget can be the Control; the hook needs nothing from it.
// While the hook is Active, bound to a connected session (SetOrvCom) and the Control or a
// widget inside it has the keyboard focus, every key is looked up in the current keyboard
// of the current map (Map3270 or Map5250, chosen by KbdKind, which follows the bound
// session's kind). A key that a function holds never reaches the control, and no shortcut
// can take it; its AidKey goes to one of two callbacks:
//
//   OnAidKey(name)    a function sent to the host ("Enter", "PF3", "Clear", "SysReq" ...)
//   OnLocalKey(name)  a local editing function ("Up", "Reset", "EraseEof", "NextField" ...)
//
// The emulator binds these to its own AID and local-key handling (or overrides ProcessAid
// and ProcessLocal); their Boolean result is not used. Keys that no function holds reach
// the control as ordinary key events. A function on a modifier key itself (Reset on Left
// Ctrl) fires when the modifier is released, unless a mapped key was taken since the
// modifier went down.
//
// All hooks of the application share one application event filter, installed with the
// first hook and removed with the last. Hooks live on the GUI thread; a callback may free
// its own hook or another one.

#include "Component.h"
#include "Delegate.h"
#include "uOrvKeyboardMap.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

class QEvent;
class QKeyEvent;
class TOrvComApi;
class TOrvProfiles;

enum TKbdKind { kbd5250, kbd3270 };

using TStringNotify = TMethod<bool(const std::string& Name)>;

class TOrvAidHook : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(QString SubKey READ SubKeyProperty WRITE SetSubKeyProperty)
    Q_PROPERTY(bool Active READ GetActive WRITE SetActive)
    Q_PROPERTY(QWidget* Control READ Control WRITE SetControl)
    // Older form data: accepted, never written, its content ignored.
    Q_PROPERTY(QByteArray Kbd3270Map READ NoRecord WRITE IgnoreRecord STORED false)
    Q_PROPERTY(QByteArray Kbd5250Map READ NoRecord WRITE IgnoreRecord STORED false)
    // The keyboard-map records of the two maps; damaged data is ignored.
    Q_PROPERTY(QByteArray Kbd3270 READ Kbd3270Record WRITE SetKbd3270Record)
    Q_PROPERTY(QByteArray Kbd5250 READ Kbd5250Record WRITE SetKbd5250Record)

public:
    explicit TOrvAidHook(TComponent* AOwner = nullptr);
    ~TOrvAidHook() override;

    // "OrvAidHook"; nothing reads it.
    const std::string& SubKey() const { return FSubKey; }
    void SetSubKey(const std::string& Value) { FSubKey = Value; }

    // The stored switch, read as true only while the bound session is connected (or at
    // design time).
    bool GetActive();
    void SetActive(bool Value) { FActive = Value; }
    bool StoredActive() const { return FActive; }

    QWidget* Control() const { return FControl.data(); }
    void SetControl(QWidget* Value) { FControl = Value; }

    TStringNotify OnAidKey;
    TStringNotify OnLocalKey;

    // Loads a keyboard file into the current keyboard of the current map; a loading error
    // is raised as a plain Exception with the same message and the name stays.
    const std::string& KeyboardFile() const { return FKeyboardFile; }
    void SetKeyboardFile(const std::string& Value);

    // Passed on to the 5250 map, then the 3270 map.
    TOrvProfiles* OrvProfiles() const { return FOrvProfiles; }
    void SetOrvProfiles(TOrvProfiles* Value);

    TKbdKind KbdKind() const { return FKbdKind; }
    void SetKbdKind(TKbdKind Value) { FKbdKind = Value; }

    // The owned maps; setting one copies the given map into it.
    TOrv3270KeyboardMap& Map3270() { return FMap3270; }
    void SetMap3270(const TOrv3270KeyboardMap& Value) { FMap3270.Assign(Value); }
    TOrv5250KeyboardMap& Map5250() { return FMap5250; }
    void SetMap5250(const TOrv5250KeyboardMap& Value) { FMap5250.Assign(Value); }
    // The map of KbdKind.
    TOrvCustomKeyboardMap& CurrentMap();

    // Binds the session whose connection makes the hook live; a different non-null
    // session sets KbdKind: kbd3270 for a "TN3270" session, kbd5250 for any other.
    TOrvComApi* OrvCom() const { return FOrvCom; }
    void SetOrvCom(TOrvComApi* Session);

    // The current map's current keyboard name; SetProfile raises "Invalid profile" for
    // an unknown name.
    std::string GetProfile() { return CurrentMap().GetCurrentProfile(); }
    void SetProfile(const std::string& Name) { CurrentMap().WriteCurrentProfile(Name); }

    // The keyboard mapping editor on the current map; true when a profile store took the
    // result.
    bool ShowEditor() { return CurrentMap().ShowEditor(); }

    // Raise OnAidKey / OnLocalKey when assigned.
    virtual void ProcessAid(const std::string& Name);
    virtual void ProcessLocal(const std::string& Name);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TOrvAidHookFilter;
    // The application event filter's work: true when the event was taken.
    static bool FilterEvent(QObject* Receiver, QEvent* Event);
    static bool HandleKey(QKeyEvent& Event, QWidget* Focus);
    bool Serves(QWidget* Focus);
    // The function's AidKey to ProcessAid or ProcessLocal; the hook may be gone after.
    void Dispatch(const TOrvKeybMap& Map);

    QString SubKeyProperty() const;
    void SetSubKeyProperty(const QString& Value);
    QByteArray NoRecord() const { return {}; }
    void IgnoreRecord(const QByteArray&) {}
    QByteArray Kbd3270Record() { return Record(FMap3270); }
    void SetKbd3270Record(const QByteArray& Value) { LoadRecord(FMap3270, Value); }
    QByteArray Kbd5250Record() { return Record(FMap5250); }
    void SetKbd5250Record(const QByteArray& Value) { LoadRecord(FMap5250, Value); }
    static QByteArray Record(TOrvCustomKeyboardMap& Map);
    static void LoadRecord(TOrvCustomKeyboardMap& Map, const QByteArray& Value);

    std::string FSubKey;
    bool FActive = false;
    QPointer<QWidget> FControl;
    std::string FKeyboardFile;
    TOrvProfiles* FOrvProfiles = nullptr;
    TOrvComApi* FOrvCom = nullptr;
    TKbdKind FKbdKind = kbd3270;
    TOrv3270KeyboardMap FMap3270;
    TOrv5250KeyboardMap FMap5250;
    TKeyState FKeyState{}; // at the last key-down this hook served
    bool FPending = false; // a mapped key was taken since a modifier last went down
};
