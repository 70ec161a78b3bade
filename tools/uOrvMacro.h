#pragma once
// Macros: what a user does on a host session (the input fields changed before each AID
// key, the AID key with the cursor, the screens that come in between), recorded and
// played back.
//
// TTMMacro is one recorded macro, kept as a value-stream record (the macro stream) in a
// profile store or in a *.tnm file:
//
//   Integer  1 (version; read and not compared)
//   String   name
//   String   date (the creation time as text, read back as stored)
//   Boolean  flag (written false, not read)
//   Integer  number of actions
//   list     per action: Integer kind, then
//              atPutField  Integer row, Integer column, String text
//              atSendAid   Integer cursor position, String AID name
//              atNone      nothing
//
// TOrvMacro records from and plays to a session through seven unsynchronised handlers.
// Recording: screen changes arrive on the session's reader thread and AIDs on the sending
// thread, so the action list is changed and read under the macro's lock. Playback runs on
// the thread that calls StartPlaying and keeps that thread's events flowing while it
// waits for the host (the pumping wait of ManualResetEvent.h); the application's quit ends
// the play (GuiCall.h).
//
// The engine shows nothing itself: the error of a failed playback and the macro manager
// go through hooks that the widget part fills (tools/ui/uOrvMacroEd). Without them the
// error goes to the log and ShowEditor does nothing. The error hook runs on the GUI
// thread, whichever thread plays.

#include "Component.h"
#include "GuiCall.h"
#include "ManualResetEvent.h"
#include "Stream.h"
#include "uOrvComApi.h"
#include "uOrvProfiles.h"
#include "uOrvTypes.h"
#include "uOrvValueStream.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum TActionType { atNone, atPutField, atSendAid };
enum TMacroState { msStopped, msRecording, msPlaying };

// One recorded step; the plain one stands for "wait for one more host screen".
class TOrvCustomAction {
public:
    virtual ~TOrvCustomAction() = default;
    virtual void WriteToWriter(TWriter& Writer) const {}
    virtual void ReadFromReader(TReader& Reader) {}
    virtual TActionType Kind() const { return atNone; }
};

// Puts Text into the input field that starts at Row and Col (from 1).
class TOrvPutFieldAction : public TOrvCustomAction {
public:
    void WriteToWriter(TWriter& Writer) const override;
    void ReadFromReader(TReader& Reader) override;
    TActionType Kind() const override { return atPutField; }

    int Row = 0;
    int Col = 0;
    std::string Text;
};

// Sends the AID key named AidName ("ENTER", "PF03", ...) with the cursor at CursorPos.
class TSendAidAction : public TOrvCustomAction {
public:
    void WriteToWriter(TWriter& Writer) const override;
    void ReadFromReader(TReader& Reader) override;
    TActionType Kind() const override { return atSendAid; }

    int CursorPos = 0;
    std::string AidName;
};

// The creation time as the macro stream keeps it: the locale's short date and long time.
std::string MacroDateText(const QDateTime& When);

class TTMMacro {
public:
    static constexpr int StreamVersion = 1;
    static constexpr int WriterBufSize = 8192;

    // Stamped with the current local time; flag false.
    explicit TTMMacro(const std::string& Name = std::string());
    TTMMacro(const TTMMacro&) = delete;
    TTMMacro& operator=(const TTMMacro&) = delete;

    // A new action of that kind, appended; null for any other kind.
    TOrvCustomAction* AddAction(int Kind);
    // Appends an action made beforehand, so that it is whole when others can read it.
    TOrvCustomAction* AddAction(std::unique_ptr<TOrvCustomAction> Action);
    void DeleteAction(int Index);
    void DeleteActions();
    int GetActionCount() const;
    // Null outside the list. An action stays valid until it is deleted or the macro is
    // loaded again.
    TOrvCustomAction* GetAction(int Index) const;

    // The macro stream, written from position 0 of Stream.
    void SaveToStream(TStream& Stream) const;
    // Reads the macro stream from position 0 of Stream. Name, date, flag and actions are
    // replaced only when the whole record was read; a broken record raises EReadError
    // and leaves the macro as it was.
    void LoadFromStream(TStream& Stream);
    // Saved atomically, a new file with mode 0600: a logon macro holds a password.
    void SaveToFile(const std::string& FileName) const;
    void LoadFromFile(const std::string& FileName);

    std::string Name() const;
    void SetName(const std::string& Value);
    std::string Date() const;
    void SetDate(const std::string& Value);
    bool Flag() const;
    void SetFlag(bool Value);
    TMacroState State() const { return FState.load(); }
    void SetState(TMacroState Value) { FState.store(Value); }
    int CurrentIndex() const { return FIndex.load(); }
    void SetCurrentIndex(int Value) { FIndex.store(Value); }

private:
    mutable std::mutex FLock; // the fields below, the action list above all
    std::string FName;
    std::string FDate;
    bool FFlag = false;
    std::vector<std::unique_ptr<TOrvCustomAction>> FActions;
    std::atomic<TMacroState> FState{msStopped};
    std::atomic<int> FIndex{0};
};

class TOrvMacro : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(TOrvProfiles* OrvProfiles READ OrvProfiles WRITE SetOrvProfiles)
    Q_PROPERTY(TOrvComApi* OrvCom READ OrvCom WRITE SetOrvCom)
    Q_PROPERTY(QString MacroName READ MacroNameProperty WRITE SetMacroNameProperty)
    Q_PROPERTY(QString AutoStartMacro READ AutoStartMacroProperty WRITE SetAutoStartMacroProperty)

public:
    static constexpr int DefaultPlayTimeout = 5000;

    using TLoadMacroEvent = TMethod<void(TObject* Sender, const std::string& Name, bool& Handled)>;
    using TSaveMacroEvent = TMethod<void(TObject* Sender, bool& Handled)>;
    using TEditorHook = std::function<void(TOrvMacro& Macro)>;
    using TMessageHook = std::function<void(const std::string& Text)>;

    explicit TOrvMacro(TComponent* AOwner = nullptr);
    ~TOrvMacro() override;

    TOrvProfiles* OrvProfiles() const { return FOrvProfiles.load(); }
    // Ignored while the component is being destroyed; then GetDefaultProfile.
    void SetOrvProfiles(TOrvProfiles* Store);
    TOrvComApi* OrvCom() const { return FOrvCom.load(); }
    // Moves the seven handlers from the old session to the new one.
    void SetOrvCom(TOrvComApi* Session);
    // A profile's name in Windows-1252, or a file's name in UTF-8, as it was taken.
    std::string MacroName() const;
    // A non-empty name loads that macro: the profile, or else the file of that name.
    void SetMacroName(const std::string& Name);
    // The macro that starts when the session connects, read then as SetMacroName reads.
    std::string AutoStartMacro() const;
    void SetAutoStartMacro(const std::string& Name);
    // The Qt properties "MacroName" and "AutoStartMacro" take text: a profile by its
    // Windows-1252 letters, a file by its UTF-8 ones (only a file when Windows-1252 lacks
    // some of its letters). They read back as they were given.

    // The kind of profile the macros are kept under: the class name without its "T".
    const std::string& ProfileKey() const { return FProfileKey; }
    // How long playback waits for the host to answer, in milliseconds (tests shorten it).
    int PlayTimeout() const { return FPlayTimeout.load(); }
    void SetPlayTimeout(int Ms) { FPlayTimeout.store(Ms); }

    void GetDefaultProfile();
    void StartRecording();
    // Saves the recording as Name (empty: MacroName) unless OnSaveMacro handled it.
    void StopRecording(const std::string& Name = std::string());
    // Loads Name (empty: MacroName) and plays it on this thread until it ends.
    void StartPlaying(const std::string& Name = std::string());
    void StopPlaying();
    void DoMacroTerminate();
    void Save(const std::string& Name);
    void ReadProfile(const std::string& Name);
    void WriteProfile(const std::string& Name);
    void LoadFromFile(const std::string& Name);
    void SaveToFile(const std::string& Name);
    void EnumMacros(std::vector<std::string>& Strings);
    // The macro manager, modal; nothing without a profile store.
    void ShowEditor();
    TMacroState GetState() const;
    // The current macro (never null).
    std::shared_ptr<TTMMacro> Macro() const;

    // Filled by the widget part.
    static void SetEditorHook(TEditorHook Show);
    static void SetMessageHook(TMessageHook Show);

    TGuardedEvent<TNotifyEvent> OnStartRecording;
    TGuardedEvent<TNotifyEvent> OnStopRecording;
    TGuardedEvent<TNotifyEvent> OnStartPlaying;
    TGuardedEvent<TNotifyEvent> OnStopPlaying;
    TGuardedEvent<TLoadMacroEvent> OnLoadMacro;
    TGuardedEvent<TSaveMacroEvent> OnSaveMacro;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    struct TState;
    enum class TStepEnd { Idle, Sent, Screen, Ended };

    // One step of playback: field puts up to the next AID or screen wait.
    TStepEnd PlayCurrentAction();
    void WaitWhilePlaying();
    using TMacroRef = TProfileOrFile;
    static TMacroRef RefOf(const std::string& Name) { return {Name, Name}; }
    static TMacroRef RefOf(const QString& Name) { return ProfileOrFile(Name); }

    // The macro is read from the store, or from the file of that name when that fails.
    void LoadNamed(const TMacroRef& Name);
    void ReplaceMacro(std::shared_ptr<TTMMacro> Macro);
    void SetMacroNameDirect(const std::string& Name, bool IsFile);
    void SetAutoStart(const TMacroRef& Name);
    void ShowMessage(const std::string& Text);

    void Connected();
    void ConnectFail();
    void Disconnected();
    void KbdLocked();
    void KbdUnlocked();
    void ScreenChanged();
    // A screen that leaves the keyboard free: what recording and playback count.
    void ScreenSeenUnlocked();
    void SendAid();
    static constexpr size_t HandlerCount = 7;
    std::pair<TCallBackEvent, TNotifyEvent> Handler(size_t Index);

    QString MacroNameProperty() const;
    void SetMacroNameProperty(const QString& Value);
    QString AutoStartMacroProperty() const;
    void SetAutoStartMacroProperty(const QString& Value);

    std::string FProfileKey;
    std::shared_ptr<TState> FState;
    std::atomic<TOrvComApi*> FOrvCom{nullptr};
    std::atomic<TOrvProfiles*> FOrvProfiles{nullptr};
    std::atomic<int> FPlayTimeout{DefaultPlayTimeout};
    mutable std::mutex FLock; // the names and the current macro's pointer
    std::string FMacroName;
    // Whether FMacroName came as a file's name rather than a profile's.
    bool FMacroNameIsFile = false;
    TMacroRef FAutoStartMacro;
    std::shared_ptr<TTMMacro> FMacro;
    // A message of a playback on another thread is shown on the GUI thread.
    TGuiCallUse FWindow{"TOrvMacroWindow"};
};
