#pragma once
// Holder widgets: a form built with Qt Designer (and compiled with uic) holds widgets
// only, so each component of the package sits in a holder widget that owns it. The
// holder shows the component's icon while designing and is hidden at run time (the
// visual ones show their control instead); its properties are the component's,
// forwarded, with these forms for what a form file cannot carry otherwise:
//  - enumerations are Q_ENUMs of the holder, with the component's names and values;
//  - binary records (keyboard maps, printer settings, the hotspot list, the screen look)
//    are base64 text;
//  - links to other components (OrvCom, OrvProfiles, OrvTrace, Control) are the object
//    names of their holders in the same form.
//
// Every other property a component publishes is named where its holder is declared, with
// the reason it is not carried. Two reasons serve every holder: events (OnConnect,
// OnScreenChange, ...) are connected in code, and About is the about box of the task menu.
//
// A holder starts its component in the loading state. After setupUi, OrvFormLoaded(form)
// resolves every link and ends loading (Loaded), so stored settings such as Active take
// effect then, with the links in place.

#include "Component.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

class TAdvHttp;
class TOrv3270E;
class TOrv3287;
class TOrv3812;
class TOrv5250;
class TOrvAidHook;
class TOrvComApi;
class TOrvEmulator;
class TOrvStatusBar;
class TOrvHotSpots;
class TOrvIndFile;
class TOrvMacro;
class TOrvProfiles;
class TOrvSync;
class TOrvTelnet;
class TOrvTrace;
class QPainter;
class QRectF;

class TOrvHolder;
// The holder of that object name in the form, or null.
using TOrvHolderFinder = std::function<TOrvHolder*(const QString& Name)>;

class TOrvHolder : public TQtComponent<QWidget> {
    Q_OBJECT
public:
    static constexpr int DesignSize = 32;

    explicit TOrvHolder(QWidget* Parent = nullptr);
    ~TOrvHolder() override;

    // The component held.
    TComponent* Held() const { return FHeld; }
    // The name the component has in the package ("TOrv3270E").
    QString ComponentName() const { return FComponentName; }
    // The widget a link to this holder means (a control's own widget, else the holder).
    QWidget* LinkWidget() { return FControl ? FControl.data() : this; }

    // Sets the links the form names; a name that finds no fitting component unlinks. A link
    // the form leaves empty stays as loading made it: another component may have set it
    // (an emulator binds its hook, a trace the session it traces), whatever the holders' order.
    virtual void ResolveLinks(const TOrvHolderFinder& Find) {}
    // Ends loading, for the component too.
    void Loaded() override;
    // Inside the form designer: the component designs (no connecting, listening or
    // spooling) and the holder shows its icon.
    virtual void EnterDesignMode();

    // Reads a property of the component, for the holders' forwarding accessors.
    QVariant Get(const char* Name) const;
    // Sets a property of the component; a value the component refuses leaves it as it was.
    void Set(const char* Name, const QVariant& Value);
    // Whether the component may take Value as the name it keeps in a profile store
    // (SubKey): a name with letters the display code page lacks would be stored with "?"
    // and could read as another one, so it is not taken, and the log says why.
    bool TakesStoreName(const char* Name, const QString& Value) const;

protected:
    // Takes Component (owned by the holder) in its loading state.
    void Hold(TComponent* Component, const char* ComponentName);
    // The same for a control, which fills the holder and shows at run time too.
    void HoldControl(TComponent* Component, QWidget* Control, const char* ComponentName);
    void paintEvent(QPaintEvent* Event) override;

    // The component a link name means, when it is a T.
    template <class T>
    static T* LinkOf(const TOrvHolderFinder& Find, const QString& Name)
    {
        TOrvHolder* h = Name.isEmpty() ? nullptr : Find(Name);
        return h ? dynamic_cast<T*>(h->Held()) : nullptr;
    }
    // Sets the link of Target with its setter Set to the T a link name means, unless the
    // form leaves the link empty.
    template <class T, class C, class S>
    static void Link(const TOrvHolderFinder& Find, const QString& Name, C* Target, S Set)
    {
        if (!Name.isEmpty())
            (Target->*Set)(LinkOf<T>(Find, Name));
    }

private:
    TComponent* FHeld = nullptr;
    QPointer<QWidget> FControl;
    QString FComponentName;
};

// The icon of a component while designing: its name without "T" and "Orv" in a box.
void PaintHolderIcon(QPainter& Painter, const QRectF& Box, const QString& ComponentName);

// Resolves the links of every holder in Form and ends their loading. Call once after setupUi.
void OrvFormLoaded(QWidget* Form);

// A Qt property of the holder that forwards to the component's property of that name.
#define ORV_FORWARD(Type, Name)                                                          \
    Type Name() const { return Get(#Name).value<Type>(); }                               \
    void set##Name(const Type& Value) { Set(#Name, QVariant::fromValue(Value)); }
// The same for an enumeration of the holder, which the component holds as an int.
#define ORV_FORWARD_ENUM(Type, Name)                                                     \
    Type Name() const { return static_cast<Type>(Get(#Name).toInt()); }                  \
    void set##Name(Type Value) { Set(#Name, int(Value)); }
// The same for a name the component keeps in a profile store (TakesStoreName).
#define ORV_FORWARD_STORE_NAME(Name)                                                     \
    QString Name() const { return Get(#Name).toString(); }                               \
    void set##Name(const QString& Value)                                                 \
    {                                                                                    \
        if (TakesStoreName(#Name, Value))                                                \
            Set(#Name, Value);                                                           \
    }
// The same for a link: the name of the holder it points to.
#define ORV_LINK(Name)                                                                   \
    QString Name() const { return F##Name; }                                             \
    void set##Name(const QString& Value) { F##Name = Value; }

class TOrvProfilesHolder : public TOrvHolder {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
    Q_PROPERTY(QString Key READ Key WRITE setKey)
public:
    explicit TOrvProfilesHolder(QWidget* Parent = nullptr);
    TOrvProfiles* Profiles() const;
    // While designing the name is only kept: an address would be downloaded at once. An
    // address is kept without its password.
    QString FileName() const;
    void setFileName(const QString& Value);
    ORV_FORWARD(QString, Key)

private:
    QString FDesignFileName;
};

// What every telnet session publishes. Not carried:
//  - Host, ConversionTable: carried by the connection string (the host part, TBL);
//  - DebugDir: process-wide (Telnet.ini's LogDir);
//  - Tag: the program's own number; a Qt object takes dynamic properties instead.
class TOrvSessionHolder : public TOrvHolder {
    Q_OBJECT
    Q_PROPERTY(QString ConnString READ ConnString WRITE setConnString)
    Q_PROPERTY(QString CodePage READ CodePage WRITE setCodePage)
    Q_PROPERTY(bool Extended READ Extended WRITE setExtended)
    Q_PROPERTY(bool KeepAlive READ KeepAlive WRITE setKeepAlive)
    Q_PROPERTY(int Port READ Port WRITE setPort)
    Q_PROPERTY(QString SubKey READ SubKey WRITE setSubKey)
    Q_PROPERTY(bool Debug READ Debug WRITE setDebug)
    Q_PROPERTY(QString OrvProfiles READ OrvProfiles WRITE setOrvProfiles)
    Q_PROPERTY(QString OrvTrace READ OrvTrace WRITE setOrvTrace)
public:
    explicit TOrvSessionHolder(QWidget* Parent = nullptr) : TOrvHolder(Parent) {}
    TOrvTelnet* Session() const;

    // Without the passwords (PWD, GWPWD), which stay in the session only.
    QString ConnString() const;
    void setConnString(const QString& Value);
    QString CodePage() const;
    void setCodePage(const QString& Value);
    ORV_FORWARD(bool, Extended)
    ORV_FORWARD(bool, KeepAlive)
    ORV_FORWARD(int, Port)
    ORV_FORWARD(bool, Debug)
    // The session's key in the profile store: two sessions that share one store keep
    // their current profiles apart by it.
    QString SubKey() const;
    void setSubKey(const QString& Value);
    ORV_LINK(OrvProfiles)
    ORV_LINK(OrvTrace)

    void ResolveLinks(const TOrvHolderFinder& Find) override;

private:
    QString FOrvProfiles;
    QString FOrvTrace;
};

class TOrv3270EHolder : public TOrvSessionHolder {
    Q_OBJECT
    Q_PROPERTY(TOrv3270TerminalType TerminalType READ TerminalType WRITE setTerminalType)
    Q_PROPERTY(QString DeviceName READ DeviceName WRITE setDeviceName)
    Q_PROPERTY(int XLockDelay READ XLockDelay WRITE setXLockDelay)
public:
    enum TOrv3270TerminalType { tt3278m2, tt3278m2E, tt3278m3, tt3278m3E, tt3278m4, tt3278m4E, tt3278m5, tt3278m5E };
    Q_ENUM(TOrv3270TerminalType)

    explicit TOrv3270EHolder(QWidget* Parent = nullptr);
    TOrv3270E* Session3270() const;
    ORV_FORWARD_ENUM(TOrv3270TerminalType, TerminalType)
    ORV_FORWARD(QString, DeviceName)
    ORV_FORWARD(int, XLockDelay)
};

// Not carried:
//  - TerminalType, DeviceName, UserId: carried by the connection string (TRM, DEV, USR);
//  - Password: a password, kept out (the connection string's PWD is dropped too);
//  - RandomSeed: read-only, the host's.
class TOrv5250Holder : public TOrvSessionHolder {
    Q_OBJECT
    Q_PROPERTY(bool ExcludeEmptyFields READ ExcludeEmptyFields WRITE setExcludeEmptyFields)
    Q_PROPERTY(int XLockDelay READ XLockDelay WRITE setXLockDelay)
public:
    explicit TOrv5250Holder(QWidget* Parent = nullptr);
    TOrv5250* Session5250() const;
    ORV_FORWARD(bool, ExcludeEmptyFields)
    ORV_FORWARD(int, XLockDelay)
};

// The printer settings record of the printer sessions, as base64 text (the component's
// Printer, which takes no object from a form).
class TOrvPrinterSessionHolder : public TOrvSessionHolder {
    Q_OBJECT
    Q_PROPERTY(QString DeviceName READ DeviceName WRITE setDeviceName)
    Q_PROPERTY(bool SendToPrinter READ SendToPrinter WRITE setSendToPrinter)
    Q_PROPERTY(QString OrvPrinter READ OrvPrinter WRITE setOrvPrinter)
public:
    explicit TOrvPrinterSessionHolder(QWidget* Parent = nullptr) : TOrvSessionHolder(Parent) {}
    ORV_FORWARD(QString, DeviceName)
    ORV_FORWARD(bool, SendToPrinter)
    QString OrvPrinter() const;
    void setOrvPrinter(const QString& Value);
};

class TOrv3287Holder : public TOrvPrinterSessionHolder {
    Q_OBJECT
    Q_PROPERTY(TOrvAttachMode AttachMode READ AttachMode WRITE setAttachMode)
public:
    enum TOrvAttachMode { amDirect, amAssociate };
    Q_ENUM(TOrvAttachMode)

    explicit TOrv3287Holder(QWidget* Parent = nullptr);
    TOrv3287* Printer3287() const;
    ORV_FORWARD_ENUM(TOrvAttachMode, AttachMode)
};

class TOrv3812Holder : public TOrvPrinterSessionHolder {
    Q_OBJECT
    Q_PROPERTY(QString MsgQueueName READ MsgQueueName WRITE setMsgQueueName)
    Q_PROPERTY(QString MsgQueueLib READ MsgQueueLib WRITE setMsgQueueLib)
public:
    explicit TOrv3812Holder(QWidget* Parent = nullptr);
    TOrv3812* Printer3812() const;
    ORV_FORWARD(QString, MsgQueueName)
    ORV_FORWARD(QString, MsgQueueLib)
};

class TOrvHotSpotsHolder : public TOrvHolder {
    Q_OBJECT
    Q_PROPERTY(QString HotSpotName READ HotSpotName WRITE setHotSpotName)
    Q_PROPERTY(int StartRow READ StartRow WRITE setStartRow)
    Q_PROPERTY(int StartCol READ StartCol WRITE setStartCol)
    Q_PROPERTY(int EndRow READ EndRow WRITE setEndRow)
    Q_PROPERTY(int EndCol READ EndCol WRITE setEndCol)
    Q_PROPERTY(TOrvHotSpotViewAs ViewAs READ ViewAs WRITE setViewAs)
    Q_PROPERTY(QString Items READ Items WRITE setItems)
    Q_PROPERTY(QString OrvProfiles READ OrvProfiles WRITE setOrvProfiles)
public:
    enum TOrvHotSpotViewAs { hsNone, hsPlain, hsLink, hsButton };
    Q_ENUM(TOrvHotSpotViewAs)

    explicit TOrvHotSpotsHolder(QWidget* Parent = nullptr);
    TOrvHotSpots* HotSpots() const;
    ORV_FORWARD(QString, HotSpotName)
    ORV_FORWARD(int, StartRow)
    ORV_FORWARD(int, StartCol)
    ORV_FORWARD(int, EndRow)
    ORV_FORWARD(int, EndCol)
    ORV_FORWARD_ENUM(TOrvHotSpotViewAs, ViewAs)
    // The hotspots, as base64 text of the collection the way the value stream writes one;
    // text that is no such collection leaves them as they are.
    QString Items() const;
    void setItems(const QString& Value);
    ORV_LINK(OrvProfiles)
    void ResolveLinks(const TOrvHolderFinder& Find) override;

private:
    QString FOrvProfiles;
};

// Map3270 and Map5250 are carried as the records Kbd3270 and Kbd5250. Not carried:
// OnAidKey, OnLocalKey: callbacks, set in code.
class TOrvAidHookHolder : public TOrvHolder {
    Q_OBJECT
    Q_PROPERTY(QString SubKey READ SubKey WRITE setSubKey)
    Q_PROPERTY(bool Active READ Active WRITE setActive)
    Q_PROPERTY(QString Kbd3270 READ Kbd3270 WRITE setKbd3270)
    Q_PROPERTY(QString Kbd5250 READ Kbd5250 WRITE setKbd5250)
    Q_PROPERTY(QString KeyboardFile READ KeyboardFile WRITE setKeyboardFile)
    Q_PROPERTY(TKbdKind KbdKind READ KbdKind WRITE setKbdKind)
    Q_PROPERTY(QString OrvCom READ OrvCom WRITE setOrvCom)
    Q_PROPERTY(QString OrvProfiles READ OrvProfiles WRITE setOrvProfiles)
    Q_PROPERTY(QString Control READ Control WRITE setControl)
public:
    enum TKbdKind { kbd5250, kbd3270 };
    Q_ENUM(TKbdKind)

    explicit TOrvAidHookHolder(QWidget* Parent = nullptr);
    TOrvAidHook* AidHook() const;
    ORV_FORWARD_STORE_NAME(SubKey)
    ORV_FORWARD(bool, Active)
    // The map of a hook without a session; a linked session chooses its own map when the
    // links are resolved, after the form's values.
    TKbdKind KbdKind() const;
    void setKbdKind(TKbdKind Value);
    QString Kbd3270() const;
    void setKbd3270(const QString& Value);
    QString Kbd5250() const;
    void setKbd5250(const QString& Value);
    // A keyboard file, loaded into the current keyboard of the map that the linked session
    // chooses and over the maps of the form: until loading ends (and while designing) the
    // name is only kept. A file that does not load is logged and changes nothing.
    QString KeyboardFile() const;
    void setKeyboardFile(const QString& Value);
    void Loaded() override;
    ORV_LINK(OrvCom)
    ORV_LINK(OrvProfiles)
    ORV_LINK(Control)
    void ResolveLinks(const TOrvHolderFinder& Find) override;

private:
    void LoadKeyboardFile(const QString& Name);

    QString FOrvCom;
    QString FOrvProfiles;
    QString FControl;
    QString FKeyboardFile;
};

// The emulator control: its screen shows in the holder, at design and at run time. Not
// carried:
//  - Font: the look's font (ScreenProps);
//  - ColWidth, RowHeight: recomputed at every resize;
//  - align, Enabled, Visible, Hint, ShowHint: the holder's own widget properties (its
//    geometry or layout, enabled, visible, toolTip), which its control follows;
//  - PopupMenu: a menu object, set in code;
//  - Ctl3d, ParentCtl3d, ParentFont: the style and font of Qt widgets serve;
//  - OnAidKeyPressed, OnKeyPressed: callbacks, set in code.
class TOrvEmulatorHolder : public TOrvHolder {
    Q_OBJECT
    Q_PROPERTY(bool FontAutoSize READ FontAutoSize WRITE setFontAutoSize)
    Q_PROPERTY(TScreenStyle ScreenStyle READ ScreenStyle WRITE setScreenStyle)
    Q_PROPERTY(QString ScreenProps READ ScreenProps WRITE setScreenProps)
    Q_PROPERTY(QString Viewport READ Viewport WRITE setViewport)
    Q_PROPERTY(bool UseInvalidCharsAsMask READ UseInvalidCharsAsMask WRITE setUseInvalidCharsAsMask)
    Q_PROPERTY(int LeftMargin READ LeftMargin WRITE setLeftMargin)
    Q_PROPERTY(int TopMargin READ TopMargin WRITE setTopMargin)
    Q_PROPERTY(QString StyleName READ StyleName WRITE setStyleName)
    Q_PROPERTY(TOrvRulerType RulerType READ RulerType WRITE setRulerType)
    Q_PROPERTY(bool InsertMode READ InsertMode WRITE setInsertMode)
    Q_PROPERTY(bool InputInhibitEnabled READ InputInhibitEnabled WRITE setInputInhibitEnabled)
    Q_PROPERTY(bool EnableSelection READ EnableSelection WRITE setEnableSelection)
    Q_PROPERTY(QString OrvCom READ OrvCom WRITE setOrvCom)
    Q_PROPERTY(QString OrvAidHook READ OrvAidHook WRITE setOrvAidHook)
    Q_PROPERTY(QString OrvProfiles READ OrvProfiles WRITE setOrvProfiles)
    Q_PROPERTY(QString OrvHotSpots READ OrvHotSpots WRITE setOrvHotSpots)
public:
    enum TScreenStyle { spStandard, spWindows, spWhite };
    Q_ENUM(TScreenStyle)
    enum TOrvRulerType { rtNone, rtCrossHair, rtVertical, rtHorizontal };
    Q_ENUM(TOrvRulerType)

    explicit TOrvEmulatorHolder(QWidget* Parent = nullptr);
    TOrvEmulator* Emulator() const;
    ORV_FORWARD(bool, FontAutoSize)
    ORV_FORWARD_ENUM(TScreenStyle, ScreenStyle)
    // The look, as base64 text of the record a screen profile stores. ScreenStyle replaces
    // the colours, so a look read while loading is read again when loading ends, whatever
    // the order of the form's properties. Text that is no such record changes nothing.
    QString ScreenProps() const;
    void setScreenProps(const QString& Value);
    // The visible part of the host screen, "TopRow-BottomRow/LeftCol-RightCol" (1-based,
    // inclusive; "1-24/1-80" at first). Bounds that cross or leave the cell grid change
    // nothing.
    QString Viewport() const;
    void setViewport(const QString& Value);
    // Part of the look that its record has no place for (a 3270 screen turns it off).
    bool UseInvalidCharsAsMask() const;
    void setUseInvalidCharsAsMask(bool Value);
    void Loaded() override;
    ORV_FORWARD(int, LeftMargin)
    ORV_FORWARD(int, TopMargin)
    ORV_FORWARD(QString, StyleName)
    ORV_FORWARD_ENUM(TOrvRulerType, RulerType)
    ORV_FORWARD(bool, InsertMode)
    ORV_FORWARD(bool, InputInhibitEnabled)
    ORV_FORWARD(bool, EnableSelection)
    ORV_LINK(OrvCom)
    ORV_LINK(OrvAidHook)
    ORV_LINK(OrvProfiles)
    ORV_LINK(OrvHotSpots)
    void ResolveLinks(const TOrvHolderFinder& Find) override;

private:
    // Reads Record into the look; false, with the look unchanged, when it is no look.
    bool TakeLook(const QByteArray& Record);

    QString FOrvCom;
    QString FOrvAidHook;
    QString FOrvProfiles;
    QString FOrvHotSpots;
    QByteArray FLoadedLook; // read while loading, read again when loading ends
};

class TOrvStatusBarHolder : public TOrvHolder {
    Q_OBJECT
    Q_PROPERTY(QString OrvCom READ OrvCom WRITE setOrvCom)
    Q_PROPERTY(QString OrvEmulator READ OrvEmulator WRITE setOrvEmulator)
public:
    explicit TOrvStatusBarHolder(QWidget* Parent = nullptr);
    TOrvStatusBar* StatusBar() const;
    ORV_LINK(OrvCom)
    ORV_LINK(OrvEmulator)
    void ResolveLinks(const TOrvHolderFinder& Find) override;

private:
    QString FOrvCom;
    QString FOrvEmulator;
};

class TOrvTraceHolder : public TOrvHolder {
    Q_OBJECT
    Q_PROPERTY(QString OrvCom READ OrvCom WRITE setOrvCom)
    Q_PROPERTY(QString Directory READ Directory WRITE setDirectory)
    Q_PROPERTY(int Port READ Port WRITE setPort)
    Q_PROPERTY(bool Active READ Active WRITE setActive)
    Q_PROPERTY(bool HidePasswordFields READ HidePasswordFields WRITE setHidePasswordFields)
    Q_PROPERTY(bool PurgeTraceFiles READ PurgeTraceFiles WRITE setPurgeTraceFiles)
    Q_PROPERTY(QString ListenAddress READ ListenAddress WRITE setListenAddress)
public:
    explicit TOrvTraceHolder(QWidget* Parent = nullptr);
    TOrvTrace* Trace() const;
    ORV_LINK(OrvCom)
    ORV_FORWARD(QString, Directory)
    ORV_FORWARD(int, Port)
    ORV_FORWARD(bool, Active)
    ORV_FORWARD(bool, HidePasswordFields)
    ORV_FORWARD(bool, PurgeTraceFiles)
    ORV_FORWARD(QString, ListenAddress)
    void ResolveLinks(const TOrvHolderFinder& Find) override;

private:
    QString FOrvCom;
};

class TOrvSyncHolder : public TOrvHolder {
    Q_OBJECT
    Q_PROPERTY(int EmptyScreenDelay READ EmptyScreenDelay WRITE setEmptyScreenDelay)
    Q_PROPERTY(int WaitTimeout READ WaitTimeout WRITE setWaitTimeout)
    Q_PROPERTY(QString OrvCom READ OrvCom WRITE setOrvCom)
    Q_PROPERTY(QString OrvTrace READ OrvTrace WRITE setOrvTrace)
public:
    explicit TOrvSyncHolder(QWidget* Parent = nullptr);
    TOrvSync* Sync() const;
    ORV_FORWARD(int, EmptyScreenDelay)
    ORV_FORWARD(int, WaitTimeout)
    ORV_LINK(OrvCom)
    ORV_LINK(OrvTrace)
    void ResolveLinks(const TOrvHolderFinder& Find) override;

private:
    QString FOrvCom;
    QString FOrvTrace;
};

class TOrvMacroHolder : public TOrvHolder {
    Q_OBJECT
    Q_PROPERTY(QString MacroName READ MacroName WRITE setMacroName)
    Q_PROPERTY(QString AutoStartMacro READ AutoStartMacro WRITE setAutoStartMacro)
    Q_PROPERTY(QString OrvCom READ OrvCom WRITE setOrvCom)
    Q_PROPERTY(QString OrvProfiles READ OrvProfiles WRITE setOrvProfiles)
public:
    explicit TOrvMacroHolder(QWidget* Parent = nullptr);
    TOrvMacro* Macro() const;
    // Naming a macro loads it from the profile store, so until loading ends (and while
    // designing) the name is only kept.
    QString MacroName() const;
    void setMacroName(const QString& Value);
    void Loaded() override;
    ORV_FORWARD(QString, AutoStartMacro)
    ORV_LINK(OrvCom)
    ORV_LINK(OrvProfiles)
    void ResolveLinks(const TOrvHolderFinder& Find) override;

private:
    QString FOrvCom;
    QString FOrvProfiles;
    QString FMacroName;
};

class TOrvIndFileHolder : public TOrvHolder {
    Q_OBJECT
    Q_PROPERTY(QString SubKey READ SubKey WRITE setSubKey)
    Q_PROPERTY(bool ShowEditor READ ShowEditor WRITE setShowEditor)
    Q_PROPERTY(bool ShowDialog READ ShowDialog WRITE setShowDialog)
    Q_PROPERTY(THostKind HostKind READ HostKind WRITE setHostKind)
    Q_PROPERTY(TRecordFmt Recfm READ Recfm WRITE setRecfm)
    Q_PROPERTY(bool Ascii READ Ascii WRITE setAscii)
    Q_PROPERTY(int BufSize READ BufSize WRITE setBufSize)
    Q_PROPERTY(bool CrLf READ CrLf WRITE setCrLf)
    Q_PROPERTY(bool Append READ Append WRITE setAppend)
    Q_PROPERTY(int LRecl READ LRecl WRITE setLRecl)
    Q_PROPERTY(int BlkSize READ BlkSize WRITE setBlkSize)
    Q_PROPERTY(TUnits Units READ Units WRITE setUnits)
    Q_PROPERTY(int PrimSpace READ PrimSpace WRITE setPrimSpace)
    Q_PROPERTY(int SecSpace READ SecSpace WRITE setSecSpace)
    Q_PROPERTY(TFtDirection Direction READ Direction WRITE setDirection)
    Q_PROPERTY(QString FtCommand READ FtCommand WRITE setFtCommand)
    Q_PROPERTY(QString HostFileName READ HostFileName WRITE setHostFileName)
    Q_PROPERTY(QString LocalFilename READ LocalFilename WRITE setLocalFilename)
    Q_PROPERTY(int TimeOut READ TimeOut WRITE setTimeOut)
    Q_PROPERTY(QString OrvCom READ OrvCom WRITE setOrvCom)
    Q_PROPERTY(QString OrvProfiles READ OrvProfiles WRITE setOrvProfiles)
public:
    enum THostKind { hVM, hTSO, hCics };
    Q_ENUM(THostKind)
    enum TRecordFmt { rfDefault, rfFixed, rfVariable, rfUndefined };
    Q_ENUM(TRecordFmt)
    enum TUnits { uDefault, uTracks, uCylinders, uAvBlock };
    Q_ENUM(TUnits)
    enum TFtDirection { ftSend, ftReceive };
    Q_ENUM(TFtDirection)

    explicit TOrvIndFileHolder(QWidget* Parent = nullptr);
    TOrvIndFile* IndFile() const;
    ORV_FORWARD_STORE_NAME(SubKey)
    ORV_FORWARD(bool, ShowEditor)
    ORV_FORWARD(bool, ShowDialog)
    ORV_FORWARD_ENUM(THostKind, HostKind)
    ORV_FORWARD_ENUM(TRecordFmt, Recfm)
    ORV_FORWARD(bool, Ascii)
    ORV_FORWARD(int, BufSize)
    ORV_FORWARD(bool, CrLf)
    ORV_FORWARD(bool, Append)
    ORV_FORWARD(int, LRecl)
    ORV_FORWARD(int, BlkSize)
    ORV_FORWARD_ENUM(TUnits, Units)
    ORV_FORWARD(int, PrimSpace)
    ORV_FORWARD(int, SecSpace)
    ORV_FORWARD_ENUM(TFtDirection, Direction)
    ORV_FORWARD(QString, FtCommand)
    ORV_FORWARD(QString, HostFileName)
    ORV_FORWARD(QString, LocalFilename)
    ORV_FORWARD(int, TimeOut)
    ORV_LINK(OrvCom)
    ORV_LINK(OrvProfiles)
    void ResolveLinks(const TOrvHolderFinder& Find) override;

private:
    QString FOrvCom;
    QString FOrvProfiles;
};

// Not carried:
//  - HostName, Port, URLPath, ExtraInfo, SSL: parts of URL, which carries them;
//  - Text: it reads the response and writes the next request's body, which the program
//    gives for each request.
// The two passwords are set by the program, never in a form file, where they would stand in
// clear text; so is one written into an address (URL, Proxy), which the form keeps without it.
class TAdvHttpHolder : public TOrvHolder {
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_PROPERTY(QString Method READ Method WRITE setMethod)
    Q_PROPERTY(QString UserName READ UserName WRITE setUserName)
    Q_PROPERTY(QString Password READ Password WRITE setPassword DESIGNABLE false STORED false)
    Q_PROPERTY(QString Proxy READ Proxy WRITE setProxy)
    Q_PROPERTY(QString ProxyUserName READ ProxyUserName WRITE setProxyUserName)
    Q_PROPERTY(QString ProxyPassword READ ProxyPassword WRITE setProxyPassword DESIGNABLE false STORED false)
    Q_PROPERTY(QString UserAgent READ UserAgent WRITE setUserAgent)
    Q_PROPERTY(QStringList RequestHeaders READ RequestHeaders WRITE setRequestHeaders)
    Q_PROPERTY(QStringList AcceptTypes READ AcceptTypes WRITE setAcceptTypes)
    Q_PROPERTY(int ConnectTimeout READ ConnectTimeout WRITE setConnectTimeout)
    Q_PROPERTY(int ReceiveTimeout READ ReceiveTimeout WRITE setReceiveTimeout)
    Q_PROPERTY(bool RaiseExceptions READ RaiseExceptions WRITE setRaiseExceptions)
    Q_PROPERTY(bool DefaultUi READ DefaultUi WRITE setDefaultUi)
    Q_PROPERTY(int AuthRetries READ AuthRetries WRITE setAuthRetries)
    Q_PROPERTY(TInternetFlags InternetFlags READ InternetFlags WRITE setInternetFlags)
public:
    // The component's set, value i as bit i.
    enum TInternetFlag {
        ifCacheIfNetFail = 1 << 0,
        ifDontCache = 1 << 1,
        ifHyperLink = 1 << 2,
        ifIgnoreCertCnInvalid = 1 << 3,
        ifIgnoreCertDateInvalid = 1 << 4,
        ifIgnoreRedirectToHttp = 1 << 5,
        ifIgnoreRedirectToHttps = 1 << 6,
        ifKeepConnection = 1 << 7,
        ifNeedFile = 1 << 8,
        ifNoAuth = 1 << 9,
        ifNoAutoRedirect = 1 << 10,
        ifNoCacheWrite = 1 << 11,
        ifNoCookies = 1 << 12,
        ifNoUi = 1 << 13,
        ifPragmaNoCache = 1 << 14,
        ifReload = 1 << 15,
        ifResynchronize = 1 << 16,
    };
    Q_DECLARE_FLAGS(TInternetFlags, TInternetFlag)
    Q_FLAG(TInternetFlags)

    explicit TAdvHttpHolder(QWidget* Parent = nullptr);
    TAdvHttp* Http() const;
    QString URL() const;
    void setURL(const QString& Value);
    ORV_FORWARD(QString, Method)
    ORV_FORWARD(QString, UserName)
    ORV_FORWARD(QString, Password)
    QString Proxy() const;
    void setProxy(const QString& Value);
    ORV_FORWARD(QString, ProxyUserName)
    ORV_FORWARD(QString, ProxyPassword)
    ORV_FORWARD(QString, UserAgent)
    ORV_FORWARD(QStringList, RequestHeaders)
    ORV_FORWARD(QStringList, AcceptTypes)
    ORV_FORWARD(int, ConnectTimeout)
    ORV_FORWARD(int, ReceiveTimeout)
    ORV_FORWARD(bool, RaiseExceptions)
    ORV_FORWARD(bool, DefaultUi)
    ORV_FORWARD(int, AuthRetries)
    TInternetFlags InternetFlags() const;
    void setInternetFlags(TInternetFlags Value);
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TAdvHttpHolder::TInternetFlags)
