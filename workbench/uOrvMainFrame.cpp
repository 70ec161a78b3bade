/*
 * Builds the emulator frame: seven profile stores, a 3270 and a 5250 session, one emulator with
 * its status bar, and the key hook, trace, sync, macro and file-transfer tools, plus the actions,
 * menus and toolbar that drive them. FCurrentSession names the session in use, and BindTools and
 * LoadStartSettings point the tools at it. ConnectSession waits in the connecting dialog until the
 * session's connect or fail event answers. Preferences in the connection store pick the session
 * and profile at start and are saved when the settings or the profile change. Action handlers run
 * inside Guarded, so their errors are shown rather than passed on.
 */
#include "uOrvMainFrame.h"

#include "ByteString.h"
#include "Exception.h"
#include "IniFile.h"
#include "ModulePath.h"
#include "Stream.h"
#include "uCharTable.h"
#include "uConnectingDlg.h"
#include "uORVPreferences.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"
#include "uOrvAidHook.h"
#include "uOrvEmulator.h"
#include "uOrvEvMgr.h"
#include "uOrvIndfile.h"
#include "uOrvMacro.h"
#include "uOrvProfiles.h"
#include "uOrvPrompter.h"
#include "uOrvStatusBar.h"
#include "uOrvSync.h"
#include "uOrvTrace.h"
#include "uOrvValueStream.h"
#include "uOrvdeskAbout.h"
#include "uTelnetEditor.h"
#include "uTwClipboard.h"
#include "uTwMenuMerge.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// This is the profile name under which the preferences are saved and loaded in the connection
// store.
constexpr const char* PreferencesName = "Default";
// These property names go on each profile menu item: the session kind (0 for 3270, 1 for 5250) and
// the profile name as raw bytes.
constexpr const char* ProfileKind = "ProfileKind";
constexpr const char* ProfileName = "ProfileName";

// The session's current connection profile; a store that cannot be read names none.
std::string ProfileOf(TOrvTelnet* Session)
{
    if (!Session)
        return {};
    try {
        // Any std::exception from the store gives an empty name, which the caption shows as the
        // no-connection title.
        return Session->GetCurrentProfile();
    } catch (const std::exception&) {
        return {};
    }
}

// A profile name as a menu caption: an "&" of the name is shown, not taken as a mnemonic.
QString CaptionOf(const std::string& Name) { return BytesToQString(Name).replace('&', QStringLiteral("&&")); }

} // namespace

TOrvaneForm::TOrvaneForm(TComponent* AOwner, QWidget* Parent) : TQtComponent<QWidget>(AOwner)
{
    setParent(Parent);
    setObjectName(QStringLiteral("OrvaneForm"));
    // The frame's geometry record is kept in orvkit.ini in UserConfigDir.
    GeometryFile = UserConfigDir() + "orvkit.ini";
    FPrinter = std::make_unique<QPrinter>();
    // The order matters: the actions must exist before the menus add them, and
    // UpdateConnectionState needs the actions.
    CreateComponents();
    CreateActions();
    CreateMenus();
    // The 3270 session is current until LoadStartSettings reads the preferences.
    FCurrentSession = ORV3270E1;
    UpdateConnectionState(false);

    if (EvMgr) {
        EvMgr->RegisterNotification(this, evSnapshotRequest, TNotifyEvent(this, &TOrvaneForm::SnapshotRequest), true, 0);
        EvMgr->RegisterNotification(this, evClearScreens, TNotifyEvent(this, &TOrvaneForm::ClearEmulatorScreen), true, 0);
    }
}

TOrvaneForm::~TOrvaneForm()
{
    Destroying();
    // An event manager that is being destroyed is left alone.
    if (EvMgr && !EvMgr->IsDestroying()) {
        EvMgr->UnRegisterNotification(evSnapshotRequest, TNotifyEvent(this, &TOrvaneForm::SnapshotRequest));
        EvMgr->UnRegisterNotification(evClearScreens, TNotifyEvent(this, &TOrvaneForm::ClearEmulatorScreen));
        EvMgr->UnRegisterNotificator(this);
    }
    // The sessions may still report their end while the frame's members go.
    for (TOrvTelnet* s : { static_cast<TOrvTelnet*>(ORV3270E1), static_cast<TOrvTelnet*>(Orv52501) }) {
        if (!s)
            continue;
        s->OnConnect = TNotifyEvent();
        s->OnConnectionFail = TNotifyEvent();
        s->OnDisconnect = TNotifyEvent();
    }
    // The character table has no owner or parent, so the frame deletes it. The QPointer is null if
    // the table is already gone, and deleting null does nothing.
    delete FCharTable.data();
}

void TOrvaneForm::CreateComponents()
{
    // Each entry binds a member pointer by reference, so the loop fills the frame's own store
    // members.
    const struct {
        TOrvProfiles*& Store;
        const char* Name;
        const char* File;
        const char* Key;
    } stores[] = {
        { OrvProfilesM, "OrvProfilesM", "Macros.ovp", "Macros" },
        { OrvProfilesS, "OrvProfilesS", "Screen.ovp", "Screen" },
        { OrvProfilesC, "OrvProfilesC", "Connections.ovp", "Connections" },
        { OrvProfilesK, "OrvProfilesK", "Captured.ovp", "Captured" },
        { OrvProfilesB, "OrvProfilesB", "Keyboard.ovp", "Keyboard" },
        { OrvProfilesT, "OrvProfilesT", "Transfers.ovp", "Transfers" },
        { OrvProfiles1, "OrvProfiles1", "Transfers.ovp", "Transfers" },
    };
    for (const auto& s : stores) {
        s.Store = new TOrvProfiles(this);
        s.Store->SetName(s.Name);
        s.Store->SetFileName(s.File);
        s.Store->SetKey(s.Key);
    }

    // Both sessions share this setup. On gives keep-alive and extended mode, which only the 3270
    // session gets, and both sessions report connect, failure and disconnect to the frame.
    const auto setUpSession = [this](TOrvTelnet* S, const char* Name, const char* SubKey, bool On) {
        S->SetName(Name);
        S->SetSynchronizeEvents(true);
        S->SetKeepAlive(On);
        S->SetExtended(On);
        S->SetCodePage("United States [CP037/2]");
        S->SetSubKey(SubKey);
        S->SetXLockDelay(100);
        S->SetOrvProfiles(OrvProfilesC);
        S->OnConnect = TNotifyEvent(this, &TOrvaneForm::TelnetConnect);
        S->OnConnectionFail = TNotifyEvent(this, &TOrvaneForm::TelnetConnectionFail);
        S->OnDisconnect = TNotifyEvent(this, &TOrvaneForm::TelnetDisconnect);
    };
    ORV3270E1 = new TOrv3270E(this);
    setUpSession(ORV3270E1, "ORV3270E1", "ORV3270E", true);
    Orv52501 = new TOrv5250(this);
    setUpSession(Orv52501, "Orv52501", "ORV5250", false);
    Orv52501->SetExcludeEmptyFields(false);

    pnlEmulator = new QFrame(this);
    pnlEmulator->setObjectName(QStringLiteral("pnlEmulator"));
    pnlEmulator->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlEmulator->setLineWidth(2);

    OrvAidhook1 = new TOrvAidHook(this);
    OrvAidhook1->SetName("OrvAidhook1");
    OrvAidhook1->SetSubKey("OrvAidHook");
    OrvAidhook1->SetOrvProfiles(OrvProfilesB);
    OrvAidhook1->SetKbdKind(kbd3270);

    // The emulator sits in the sunken panel, and the status strip below it is a child of the same
    // panel.
    OrvEmulator1 = new TOrvEmulator(this, pnlEmulator);
    OrvEmulator1->SetName("OrvEmulator1");
    OrvEmulator1->SetFontAutoSize(true);
    OrvEmulator1->SetScreenStyle(spStandard);
    OrvEmulator1->SetOrvProfiles(OrvProfilesS);
    OrvEmulator1->SetInsertMode(false);
    OrvEmulator1->SetInputInhibitEnabled(true);
    OrvEmulator1->SetColWidth(7);
    OrvEmulator1->SetRowHeight(15);
    OrvEmulator1->SetEnableSelecion(true);
    OrvEmulator1->SetLeftMargin(19);
    OrvEmulator1->SetTopMargin(7);
    // The tools start bound to the 3270 session. LoadStartSettings, BindTools and the settings
    // editor rebind them to whichever session becomes current.
    OrvEmulator1->SetOrvCom(ORV3270E1);
    OrvEmulator1->SetOrvAidHook(OrvAidhook1);
    // The hook and the emulator point at each other before the hook is switched on.
    OrvAidhook1->SetControl(OrvEmulator1);
    OrvAidhook1->SetActive(true);

    pnlStatus = new QWidget(pnlEmulator);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setFixedHeight(20);
    OrvStatusBar1 = new TOrvStatusBar(this, pnlStatus);
    OrvStatusBar1->SetName("OrvStatusBar1");
    OrvStatusBar1->SetOrvCom(ORV3270E1);
    OrvStatusBar1->SetOrvEmulator(OrvEmulator1);

    OrvTrace1 = new TOrvTrace(this);
    OrvTrace1->SetName("OrvTrace1");
    OrvTrace1->SetHidePasswordFields(true);
    OrvTrace1->SetPurgeTraceFiles(false);

    OrvSync1 = new TOrvSync(this);
    OrvSync1->SetName("OrvSync1");
    OrvSync1->SetWaitTimeout(60000);
    OrvSync1->SetOrvCom(ORV3270E1);
    OrvSync1->SetOrvTrace(OrvTrace1);

    OrvMacro1 = new TOrvMacro(this);
    OrvMacro1->SetName("OrvMacro1");
    OrvMacro1->SetOrvProfiles(OrvProfilesM);
    OrvMacro1->SetOrvCom(ORV3270E1);

    // File transfer works with the 3270 session only.
    OrvIndFile1 = new TOrvIndFile(this, pnlStatus);
    OrvIndFile1->SetName("OrvIndFile1");
    OrvIndFile1->SetSubKey("OrvIndFile");
    OrvIndFile1->SetOrvProfiles(OrvProfilesT);
    OrvIndFile1->SetFtCommand("IND$FILE");
    OrvIndFile1->SetOrvCom(ORV3270E1);

    ORVPref = new TORVPreferences(this);
    ORVPref->SetName("ORVPref");
    ORVPref->Subkey = "ORVPreferences";
    ORVPref->SetORVProfiles(OrvProfilesC);
    // The switches start off, and Load replaces them from the stored record.
    ORVPref->Autoconnect = false;
    ORVPref->CPEnabled = false;
    ORVPref->SPEnabled = false;

    auto* status = new QHBoxLayout(pnlStatus);
    status->setContentsMargins(0, 0, 0, 0);
    status->addWidget(OrvStatusBar1, 1);
    status->addWidget(OrvIndFile1);
    auto* inner = new QVBoxLayout(pnlEmulator);
    inner->setContentsMargins(2, 2, 2, 2);
    inner->setSpacing(0);
    inner->addWidget(OrvEmulator1, 1);
    inner->addWidget(pnlStatus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pnlEmulator);
}

void TOrvaneForm::CreateActions()
{
    // Each action is owned by the frame, named, and tagged with the Category property "Emulator".
    const auto make = [this](QAction*& Action, const char* Name, const char* Caption) {
        Action = new QAction(QString::fromLatin1(Caption), this);
        Action->setObjectName(QString::fromLatin1(Name));
        Action->setProperty("Category", QStringLiteral("Emulator"));
    };
    make(actConnect, "actConnect", "Co&nnect");
    actConnect->setToolTip(QStringLiteral("Connect to a Host"));
    actConnect->setCheckable(true);
    make(actCopy, "actCopy", "&Copy");
    make(actCopyScreen, "actCopyScreen", "Copy &Screen");
    actCopyScreen->setToolTip(QStringLiteral("Copy the screen for the application template"));
    make(actPaste, "actPaste", "&Paste");
    make(actPrint, "actPrint", "Print");
    make(actConnSettings, "actConnSettings", "Connections");
    make(actScreenSettings, "actScreenSettings", "Screen Styles");
    make(actKeyboardSettings, "actKeyboardSettings", "Keyboard Mapping");
    make(actKbd3270, "actKbd3270", "3270");
    make(actKbd5250, "actKbd5250", "5250");
    actKbd3270->setCheckable(true);
    actKbd5250->setCheckable(true);
    make(actPrinterSetup, "actPrinterSetup", "Printer &setup");
    make(actScreenSnapshot, "actScreenSnapshot", "Screen &Snapshot");
    actScreenSnapshot->setCheckable(true);
    make(actClose, "actClose", "&Close");
    make(actExit, "actExit", "E&xit");
    make(actAbout, "actAbout", "&About");
    make(actIndFileSend, "actIndFileSend", "Send");
    make(actIndFileReceive, "actIndFileReceive", "Receive");
    make(actHelpTopics, "actHelpTopics", "Help Topics");
    make(actSaveTrace, "actSaveTrace", "Save &Trace");
    make(actCut, "actCut", "C&ut");
    make(actDelete, "actDelete", "&Delete");
    make(actSaveEbcdic, "actSaveEbcdic", "Save &Ebcdic Table");
    for (QAction* idle : { actIndFileSend, actIndFileReceive, actCut, actDelete, actSaveEbcdic })
        idle->setEnabled(false);

    // The session answers Connect through its events, which set the check.
    connect(actConnect, &QAction::triggered, this, [this] {
        // The click has already toggled the check, so it is reset to the real connection state.
        // The session's events set it once the answer comes.
        actConnect->setChecked(FCurrentSession && FCurrentSession->IsConnected());
        Guarded([this] {
            if (FCurrentSession && FCurrentSession->IsConnected())
                FCurrentSession->Disconnect();
            else
                ConnectSession();
        });
    });
    connect(actCopy, &QAction::triggered, this, [this] { Guarded([this] { OrvEmulator1->Copy(); }); });
    connect(actCopyScreen, &QAction::triggered, this,
            [this] { Guarded([this] { CopyScreenCommand(this, OrvEmulator1->GeTOrvFields()); }); });
    connect(actPaste, &QAction::triggered, this, [this] { Guarded([this] { OrvEmulator1->Paste(); }); });
    // Printing uses the frame's one printer, which the printer setup dialog edits.
    connect(actPrint, &QAction::triggered, this, [this] { Guarded([this] { OrvEmulator1->Print(*FPrinter); }); });
    connect(actConnSettings, &QAction::triggered, this, [this] { ShowConnectionSettings(); });
    connect(actScreenSettings, &QAction::triggered, this, [this] { Guarded([this] { OrvEmulator1->ShowEditor(); }); });
    connect(actKeyboardSettings, &QAction::triggered, this, [this] { Guarded([this] { OrvAidhook1->ShowEditor(); }); });
    connect(actKbd3270, &QAction::triggered, this, [this] {
        // The two keyboard actions act as a pair: the clicked one is checked and the other cleared
        // before its map editor opens.
        actKbd3270->setChecked(true);
        actKbd5250->setChecked(false);
        Guarded([this] { OrvAidhook1->Map3270().ShowEditor(); });
    });
    connect(actKbd5250, &QAction::triggered, this, [this] {
        actKbd5250->setChecked(true);
        actKbd3270->setChecked(false);
        Guarded([this] { OrvAidhook1->Map5250().ShowEditor(); });
    });
    connect(actPrinterSetup, &QAction::triggered, this, [this] {
        QPrintDialog setup(FPrinter.get(), this);
        setup.setWindowTitle(QStringLiteral("Printer setup"));
        setup.exec();
    });
    connect(actScreenSnapshot, &QAction::triggered, this, [this] { ScreenSnapshotExecute(); });
    connect(actClose, &QAction::triggered, this, [this] { CloseInteractive(); });
    connect(actExit, &QAction::triggered, this, [this] {
        // Exit closes the top window only when CloseInteractive was not cancelled.
        if (CloseInteractive())
            window()->close();
    });
    connect(actAbout, &QAction::triggered, this, [this] {
        // A new About dialog is made each time, on the stack.
        TfrmTraceAbout about(this);
        about.ShowAbout();
    });
    connect(actIndFileSend, &QAction::triggered, this, [this] { Guarded([this] { OrvIndFile1->Send(); }); });
    connect(actIndFileReceive, &QAction::triggered, this, [this] { Guarded([this] { OrvIndFile1->Receive(); }); });
}

void TOrvaneForm::CreateMenus()
{
    const TFrameBars bars = MakeFrameBars(this);
    TBDock = bars.Dock;
    MenuBar = bars.MenuBar;
    Toolbar = bars.Toolbar;
    Toolbar->setProperty("DockRow", 1);

    // Each menu's action gets a group number through SetGroup, and the toolbar reuses the same
    // numbers for the same kinds of command.
    const auto submenu = [this](const char* Caption, int Group) {
        QMenu* m = MenuBar->addMenu(QString::fromLatin1(Caption));
        SetGroup(m->menuAction(), Group);
        return m;
    };
    QMenu* file = submenu("&File", 1);
    file->addAction(actConnect);
    file->addSeparator();
    file->addAction(actPrint);
    file->addAction(actPrinterSetup);
    file->addSeparator();
    file->addAction(actSaveTrace);
    file->addAction(actSaveEbcdic);
    file->addSeparator();
    file->addAction(actClose);
    file->addAction(actExit);
    QMenu* edit = submenu("&Edit", 2);
    edit->addActions({ actCut, actCopy, actPaste, actDelete });
    edit->addSeparator();
    edit->addAction(actCopyScreen);
    QMenu* settings = submenu("&Settings", 8);
    settings->addAction(actConnSettings);
    settings->addAction(actScreenSettings);
    // The keyboard submenu is built once and reused in the toolbar's settings button menu.
    QMenu* keyboard = settings->addMenu(actKeyboardSettings->text());
    keyboard->menuAction()->setObjectName(QStringLiteral("miKeyboardMapping"));
    keyboard->addActions({ actKbd3270, actKbd5250 });
    QMenu* help = submenu("&Help", 10);
    help->addAction(actHelpTopics);
    help->addSeparator();
    help->addAction(actAbout);

    std::tie(tbConnect, mnuConnect) = AddConnectButton(this, Toolbar, actConnect);
    Toolbar->addAction(actScreenSnapshot);
    SetGroup(actScreenSnapshot, 1);
    Toolbar->addSeparator();
    for (QAction* a : { actCut, actCopy, actPaste, actDelete }) {
        Toolbar->addAction(a);
        SetGroup(a, 2);
    }
    Toolbar->addSeparator();
    for (QAction* a : { actIndFileSend, actIndFileReceive }) {
        Toolbar->addAction(a);
        SetGroup(a, 3);
    }
    Toolbar->addSeparator();
    Toolbar->addAction(actPrint);
    SetGroup(actPrint, 7);
    Toolbar->addSeparator();
    auto* settingsButton = new QToolButton(Toolbar);
    settingsButton->setObjectName(QStringLiteral("tbSettings"));
    settingsButton->setText(QStringLiteral("Se&ttings"));
    // The button has no action of its own, so a press opens its menu at once.
    settingsButton->setPopupMode(QToolButton::InstantPopup);
    auto* settingsMenu = new QMenu(settingsButton);
    settingsMenu->addAction(actConnSettings);
    settingsMenu->addAction(actScreenSettings);
    settingsMenu->addMenu(keyboard);
    settingsButton->setMenu(settingsMenu);
    SetGroup(Toolbar->addWidget(settingsButton), 8);
    Toolbar->addSeparator();
    Toolbar->addAction(actHelpTopics);
    SetGroup(actHelpTopics, 10);

    pmView = new QMenu(this);
    pmView->setObjectName(QStringLiteral("pmView"));
    pmView->addAction(actCopy);
    pmView->addAction(actPaste);
    pmView->addAction(actCopyScreen);
    pmView->addSeparator();
    miChChar = pmView->addAction(QStringLiteral("&Change character"));
    miChChar->setObjectName(QStringLiteral("miChChar"));
    connect(miChChar, &QAction::triggered, this, [this] { ChangeCharacter(); });
    // The custom policy lets the frame pop up pmView at the clicked point, mapped to screen
    // coordinates.
    OrvEmulator1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(OrvEmulator1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { pmView->popup(OrvEmulator1->mapToGlobal(At)); });
}

void TOrvaneForm::Loaded()
{
    TQtComponent<QWidget>::Loaded();
    // Settings actions appear only for stores that exist and are not read-only, while help is
    // always shown.
    const auto writable = [](TOrvProfiles* Store) { return Store && !Store->ReadOnly(); };
    actKeyboardSettings->setVisible(writable(OrvProfilesB));
    actScreenSettings->setVisible(writable(OrvProfilesS));
    actConnSettings->setVisible(writable(OrvProfilesC));
    actHelpTopics->setVisible(true);
}

TfrmConnectingDlg* TOrvaneForm::ConnectingDlg() const { return FConnectingDlg.data(); }

TfrmCharTable* TOrvaneForm::CharTable() const { return FCharTable.data(); }

void TOrvaneForm::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QWidget>::Notification(AComponent, Operation);
    // Only the current session is tracked. When it is removed, the pointer is dropped so later
    // checks see no session.
    if (Operation == opRemove && AComponent && FCurrentSession && AComponent == static_cast<TComponent*>(FCurrentSession))
        FCurrentSession = nullptr;
}

void TOrvaneForm::Guarded(const std::function<void()>& Action)
{
    // Every action handler runs through here, so an exception is shown in a message instead of
    // reaching the event loop.
    ShowErrorOf(this, Action);
}

// ---- mode start -------------------------------------------------------------------------

void TOrvaneForm::StartInteractiveMode()
{
    // A dialog from an earlier start is deleted first, and the new one is owned by the frame and
    // is its child.
    delete FConnectingDlg.data();
    FConnectingDlg = new TfrmConnectingDlg(this, this);
    UpdateConnectionState(false);
    // The settings are loaded before the caption is set, so the label and the title show the
    // profile of the session that was picked.
    LoadStartSettings();
    const std::string profile = ProfileOf(FCurrentSession);
    FConnectingDlg->Label1->setText(QStringLiteral("Connecting to ") + BytesToQString(profile));
    UpdateConnectionCaption();
    // The table is made once and kept across later starts.
    if (!FCharTable)
        FCharTable = new TfrmCharTable(nullptr, nullptr);
}

void TOrvaneForm::ReadFrameGeometry()
{
    try {
        TIniFile ini(GeometryFile);
        // Without a stored value, the frame stays where it is and no record is opened.
        if (!ini.ValueExists(GeometryKey, GeometryValue))
            return;
        // The value is hex text of a filer record: a version, then left, top, right and bottom,
        // then one more integer that is read but not used. Read errors are caught below.
        const QByteArray data = QByteArray::fromHex(QByteArray::fromStdString(ini.ReadString(GeometryKey, GeometryValue, "")));
        TMemoryStream s(std::string_view(data.constData(), size_t(data.size())));
        TReader r(s, 1024);
        r.ReadInteger();  // the version
        const int left = r.ReadInteger();
        const int top = r.ReadInteger();
        const int right = r.ReadInteger();
        const int bottom = r.ReadInteger();
        r.ReadInteger();
        // A damaged record must not make the frame vanish or swallow the screen.
        if (right - left > 0 && bottom - top > 0 && right - left <= 10000 && bottom - top <= 10000)
            setGeometry(left, top, right - left, bottom - top);
    } catch (const std::exception&) {
        // No usable record: the frame keeps its place.
    }
}

void TOrvaneForm::LoadStartSettings()
{
    ReadFrameGeometry();
    try {
        // Load raises on a missing or broken record. The remaining steps are then skipped and the
        // session chosen before stays current.
        ORVPref->Load(PreferencesName);
        // ConnSubKey "ORV5250" picks the 5250 session, and any other value, empty included, picks
        // the 3270 session.
        FCurrentSession = ORVPref->ConnSubKey == "ORV5250" ? static_cast<TOrvTelnet*>(Orv52501)
                                                           : static_cast<TOrvTelnet*>(ORV3270E1);
        FCurrentSession->SetCurrentProfile(ORVPref->ConnectionName);
        OrvAidhook1->SetOrvCom(FCurrentSession);
        OrvTrace1->SetOrvCom(FCurrentSession);
        OrvSync1->SetOrvCom(FCurrentSession);
        ActivateTrace();
        // A stored connection string is used only when the session has none of its own.
        if (FCurrentSession->GetConnString().empty())
            FCurrentSession->SetConnString(ORVPref->ConnString);
    } catch (const std::exception&) {
        // No preferences yet, or a profile that is gone: the session as it stands.
    }
}

void TOrvaneForm::ActivateTrace()
{
    // A trace that is already active is not restarted, so repeated calls do nothing more.
    if (OrvTrace1->GetActive())
        return;
    OrvTrace1->SetSocketPort(0);
    OrvTrace1->SetActive(true);
}

void TOrvaneForm::UpdateConnectionCaption()
{
    const std::string profile = ProfileOf(FCurrentSession);
    // The title goes on the parent window when the frame is embedded, and on the frame itself
    // otherwise.
    QWidget* panel = parentWidget() ? parentWidget() : this;
    if (!profile.empty()) {
        panel->setWindowTitle(BytesToQString(profile));
        if (FConnectingDlg)
            FConnectingDlg->Label1->setText(QStringLiteral("Connecting to ") + BytesToQString(profile));
    } else {
        panel->setWindowTitle(QStringLiteral("No connected"));
    }
    panel->setToolTip(panel->windowTitle());
}

// ---- connecting ---------------------------------------------------------------------------

void TOrvaneForm::UpdateConnectionState(bool Connected)
{
    actConnect->setText(Connected ? QStringLiteral("&Disconnect") : QStringLiteral("&Connect"));
    actCopy->setEnabled(Connected);
    actCopyScreen->setEnabled(Connected);
    actPaste->setEnabled(Connected);
    actPrint->setEnabled(Connected);
    // The connection settings can be edited only while disconnected.
    actConnSettings->setEnabled(!Connected);
    // File transfer is switched on only for a connected 3270 session. A connected 5250 session
    // leaves the two transfer actions as they are.
    if (!Connected) {
        actIndFileSend->setEnabled(false);
        actIndFileReceive->setEnabled(false);
    } else if (FCurrentSession && FCurrentSession == static_cast<TOrvTelnet*>(ORV3270E1)) {
        actIndFileSend->setEnabled(true);
        actIndFileReceive->setEnabled(true);
    }
}

void TOrvaneForm::BindTools(TOrvTelnet* Session)
{
    // If the trace refuses the session, the error is shown and the other tools are still bound.
    try {
        OrvTrace1->SetOrvCom(Session);
    } catch (const std::exception& e) {
        OrvPrompter().MessageBoxText(this, ExceptionText(e), QStringLiteral("Error"), TOrvPrompter::pbOk,
                                     TOrvPrompter::piError);
    }
    OrvSync1->SetOrvCom(Session);
    OrvEmulator1->SetOrvCom(Session);
    OrvStatusBar1->SetOrvCom(Session);
    OrvMacro1->SetOrvCom(Session);
    ActivateTrace();
}

void TOrvaneForm::ConnectSession()
{
    // A pending reconnect is used up here, so the queued retry in TelnetDisconnect does not
    // connect a second time.
    FReconnectPending = false;
    TOrvTelnet* session = FCurrentSession;
    if (!session)
        return;
    BindTools(session);
    // The flag is cleared before Connect, so a connect or fail event raised during the call is
    // seen right after it.
    FConnectAnswered = false;
    session->Connect();
    // A session that answered at once (a failure on this thread) needs no dialog.
    if (FConnectAnswered || !FConnectingDlg)
        return;
    // exec waits in its own event loop until ConnectAnswered closes the dialog with mrOk or the
    // person cancels. Cancel drops the half-open connection.
    if (FConnectingDlg->exec() == TfrmConnectingDlg::mrCancel)
        session->Disconnect();
}

void TOrvaneForm::ConnectAnswered(bool Connected)
{
    FConnectAnswered = true;
    // Only a dialog that is showing is closed. If the answer comes before exec, ConnectSession
    // skips the dialog.
    if (FConnectingDlg && FConnectingDlg->isVisible())
        FConnectingDlg->done(TfrmConnectingDlg::mrOk);
    UpdateConnectionState(Connected);
    actConnect->setChecked(Connected);
}

void TOrvaneForm::TelnetConnect(QObject*) { ConnectAnswered(true); }

void TOrvaneForm::TelnetConnectionFail(QObject*) { ConnectAnswered(false); }

void TOrvaneForm::TelnetDisconnect(QObject*)
{
    UpdateConnectionState(false);
    actConnect->setChecked(false);
    try {
        ActivateTrace();
    } catch (const std::exception&) {
        // The trace is a convenience; the session's end is what counts here.
    }
    // Connected again once this report is done: the session that ended may still be
    // finishing its old connection while it tells us.
    if (FReconnectPending)
        QMetaObject::invokeMethod(
            this, [this] {
                // The flag is checked again when the queued call runs, because a connect started
                // in the meantime clears it.
                if (FReconnectPending)
                    Guarded([this] { ConnectSession(); });
            },
            Qt::QueuedConnection);
}

// ---- connection settings and profiles -------------------------------------------------------

void TOrvaneForm::ShowConnectionSettings()
{
    // Both the frame's action and the main window's relay start here.
    Guarded([this] {
        // The editor works on both sessions. Through OnCurrentSession it switches the frame's
        // session while it is open, even if it is then cancelled.
        TTelnetEditor editor(this, ORV3270E1, Orv52501, this);
        editor.chkAutoConnect->setChecked(ORVPref->Autoconnect);
        editor.SelectSession(FCurrentSession);
        editor.OnCurrentSession = [this](TOrvTelnet* Session) {
            if (Session)
                FCurrentSession = Session;
        };
        if (editor.exec() == QDialog::Accepted && editor.ActiveSession())
            FCurrentSession = editor.ActiveSession();
        // Nothing was edited, and the store that failed keeps the preferences too.
        if (editor.EditorsFailed() || !FCurrentSession)
            return;
        // The inner Guarded keeps a failed save from skipping the caption update.
        Guarded([&] {
            OrvAidhook1->SetOrvCom(FCurrentSession);
            OrvSync1->SetOrvCom(FCurrentSession);
            ORVPref->Autoconnect = editor.chkAutoConnect->isChecked();
            ORVPref->ConnectionName = FCurrentSession->GetCurrentProfile();
            ORVPref->ConnSubKey = FCurrentSession->SubKey();
            ORVPref->ConnString = FCurrentSession->GetConnString();
            ORVPref->Save(PreferencesName);
        });
        UpdateConnectionCaption();
    });
}

void TOrvaneForm::BuildConnectMenu(QMenu* Menu)
{
    // The menu is rebuilt on each call, and clear removes the previous profile items.
    Menu->clear();
    QAction* settings = Menu->addAction(QStringLiteral("&Settings"));
    settings->setObjectName(QStringLiteral("miConnSettings"));
    // The Settings item only triggers the frame's connection settings action.
    connect(settings, &QAction::triggered, actConnSettings, &QAction::trigger);

    std::vector<std::pair<int, std::string>> profiles;
    const TOrvTelnet* sessions[] = { ORV3270E1, Orv52501 };
    for (int kind = 0; kind < 2; ++kind) {
        std::vector<std::string> names;
        try {
            // A store that can't list one kind adds no items for it, and the other kind is still
            // listed.
            OrvProfilesC->Enum(sessions[kind]->SubKey(), names);
        } catch (const std::exception&) {
            names.clear();
        }
        for (std::string& n : names)
            profiles.emplace_back(kind, std::move(n));
    }
    // The separator appears only when there is at least one profile.
    if (!profiles.empty())
        Menu->addSeparator();
    for (const auto& [kind, name] : profiles) {
        QAction* item = Menu->addAction(CaptionOf(name));
        item->setProperty(ProfileKind, kind);
        // The raw name bytes are stored, so the exact profile name comes back rather than the
        // caption with doubled "&".
        item->setProperty(ProfileName, QByteArray::fromStdString(name));
        connect(item, &QAction::triggered, this, [this, item] { ProfileItemClick(item); });
    }
}

void TOrvaneForm::ProfileItemClick(QAction* Item)
{
    Guarded([&] {
        const std::string name = Item->property(ProfileName).toByteArray().toStdString();
        TOrvTelnet* session = Item->property(ProfileKind).toInt() == 1 ? static_cast<TOrvTelnet*>(Orv52501)
                                                                         : static_cast<TOrvTelnet*>(ORV3270E1);
        // Marked before the disconnect, whose report may come while it runs.
        if (FCurrentSession && FCurrentSession->IsConnected()) {
            FReconnectPending = true;
            FCurrentSession->Disconnect();
        }
        // The new session becomes current even while the old one is still disconnecting, and the
        // later reconnect uses it.
        FCurrentSession = session;
        session->SetCurrentProfile(name);
        UpdateConnectionCaption();
        ORVPref->ConnectionName = session->GetCurrentProfile();
        ORVPref->ConnSubKey = session->SubKey();
        ORVPref->Save(PreferencesName);
        // When a disconnect was started, TelnetDisconnect queues the connect. Otherwise the new
        // session connects now.
        if (!FReconnectPending)
            ConnectSession();
    });
}

// ---- snapshot, close, characters ------------------------------------------------------------

void TOrvaneForm::ScreenSnapshotExecute()
{
    // The action's check has already flipped; the state before the click decides.
    const bool wasOn = !actScreenSnapshot->isChecked();
    // Outside WorkbenchMode 1, the click is undone by setting the check back to its state before
    // the click.
    if (WorkbenchMode != 1) {
        actScreenSnapshot->setChecked(wasOn);
        return;
    }
    // Switching off notifies first and then raises the frame. Switching on lowers the frame first
    // and then notifies.
    if (wasOn) {
        if (EvMgr)
            EvMgr->NotifyEvent(OrvEmulator1, evSnapshotOff);
        raise();
        actScreenSnapshot->setChecked(false);
    } else {
        actScreenSnapshot->setChecked(true);
        lower();
        if (EvMgr)
            EvMgr->NotifyEvent(OrvEmulator1, evSnapshotOn);
    }
}

void TOrvaneForm::SnapshotRequest(QObject*)
{
    // A request while the snapshot is already on does nothing. Otherwise trigger flips the check
    // and runs ScreenSnapshotExecute as a click would.
    if (!actScreenSnapshot->isChecked())
        actScreenSnapshot->trigger();
}

void TOrvaneForm::ClearEmulatorScreen(QObject*) { OrvEmulator1->ClearScreen(); }

bool TOrvaneForm::CloseInteractive()
{
    if (FCurrentSession && FCurrentSession->IsConnected()) {
        // Cancel keeps the connection and tells the caller not to close.
        if (OrvPrompter().MessageBox(this, "Do you want to terminate the current connection?", "Warning",
                                     TOrvPrompter::pbYesCancel, TOrvPrompter::piWarning)
            != TOrvPrompter::paYes)
            return false;
        OrvSync1->Disconnect(-1);
    }
    // The closing event goes out whether or not a session was connected.
    if (EvMgr)
        EvMgr->NotifyEvent(OrvEmulator1, evInteractiveClosed);
    return true;
}

void TOrvaneForm::ChangeCharacter()
{
    const auto ch = TfrmCharTable::CursorChar(*OrvEmulator1);
    // A cursor off the screen, or on code 32 or below, opens no table.
    if (!ch || *ch <= 32)
        return;
    // The table is also made here, for when StartInteractiveMode has not run.
    if (!FCharTable)
        FCharTable = new TfrmCharTable(nullptr, nullptr);
    FCharTable->Execute(OrvEmulator1);
}
