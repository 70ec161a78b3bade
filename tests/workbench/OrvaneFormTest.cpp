// The emulation frame: the session chosen from the stored preferences, connecting to the
// fake hosts through the connecting note (answered, failed, cancelled), the Connect
// drop-down of connection profiles, the connection settings, snapshot and close with the
// event ids they raise, and the geometry record.

#include "support/LoopbackPort.h"
#include "support/ModalCloser.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"

#include "hosts/FakeTn3270Host.h"
#include "IniFile.h"
#include "Stream.h"
#include "uConnectingDlg.h"
#include "uORVPreferences.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"
#include "uOrvEmulator.h"
#include "uOrvEvMgr.h"
#include "uOrvMainFrame.h"
#include "uOrvProfiles.h"
#include "uOrvSync.h"
#include "uOrvTelnetEd.h"
#include "uOrvTrace.h"
#include "uOrvValueStream.h"
#include "uTelnetEditor.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QPrinter>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace FakeTn3270;

// A loopback listener that never accepts by itself: the kernel takes the connection and
// nothing ever answers it.
class TSilentListener {
public:
    // Binds to port 0 on loopback so the kernel picks a free port, then reads that port back with
    // getsockname. If any step fails, Port stays 0, which the test asserts against.
    TSilentListener()
    {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FFd, 4) != 0
            || ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        Port = ntohs(a.sin_port);
    }
    // Closes the accepted peer and the listening socket, each only if it was opened.
    ~TSilentListener()
    {
        if (FPeer >= 0)
            ::close(FPeer);
        if (FFd >= 0)
            ::close(FFd);
    }
    // Whether a client has connected and sent its first bytes (a TLS greeting) within Ms.
    bool GreetingCame(int Ms)
    {
        // q is built before Accepted may set FPeer, so the comma expression copies FPeer into q
        // after accepting. A poll result of 1 means the client's bytes are waiting.
        pollfd q { FPeer, POLLIN, 0 };
        return Accepted(Ms) && (q.fd = FPeer, ::poll(&q, 1, Ms) == 1);
    }
    // Whether the client that connected has closed its side within Ms.
    bool ClientClosed(int Ms)
    {
        // recv returning 0 or less means the client closed its side or the socket failed. Bytes
        // that do arrive, such as the greeting, are read and dropped, and the wait goes on in 100
        // ms polls until the deadline.
        if (!Accepted(Ms))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
        char buf[512];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd q { FPeer, POLLIN, 0 };
            if (::poll(&q, 1, 100) == 1 && ::recv(FPeer, buf, sizeof buf, 0) <= 0)
                return true;
        }
        return false;
    }
    int Port = 0;

private:
    // Accepts the pending connection once and keeps the peer. Later calls return true at once
    // without polling.
    bool Accepted(int Ms)
    {
        pollfd p { FFd, POLLIN, 0 };
        return FPeer >= 0 || (::poll(&p, 1, Ms) == 1 && (FPeer = ::accept(FFd, nullptr, nullptr)) >= 0);
    }
    int FFd = -1;
    int FPeer = -1;
};

// Builds a connection string for the loopback host at Port, with TRM set.
std::string Conn(int Port) { return "127.0.0.1;PORT=" + std::to_string(Port) + ";TRM=IBM-3278-2-E"; }

// Notes every raise of the ids it listens to, with the sender's object name.
class TEventLog {
public:
    // Registers one handler per id with the global event manager. Each raise appends "id:sender
    // name" to Seen, or "id:-" when there is no sender.
    explicit TEventLog(std::vector<uint32_t> Ids) : FIds(std::move(Ids))
    {
        for (uint32_t id : FIds)
            EvMgr->RegisterNotification(this, id, TNotifyEvent::Bind(this, &FTag[id % 8], [this, id](QObject* Sender) {
                                            Seen.push_back(std::to_string(id) + ":" +
                                                           (Sender ? Sender->objectName().toStdString() : std::string("-")));
                                        }),
                                        true, 0);
    }
    // Unregisters each id with a callback bound to the same object and FTag address used at
    // registration. It then removes the log as a notificator as well.
    ~TEventLog()
    {
        for (uint32_t id : FIds)
            EvMgr->UnRegisterNotification(id, TNotifyEvent::Bind(this, &FTag[id % 8], [](QObject*) {}));
        EvMgr->UnRegisterNotificator(this);
    }
    std::vector<std::string> Seen;

private:
    std::vector<uint32_t> FIds;
    char FTag[8] {};
};

class OrvaneFormTest : public testing::Test {
protected:
    // WorkbenchMode is set to 1 before the frame is built. A test that sets it to 2 takes the
    // frame out of interactive mode.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        WorkbenchMode = 1;
        Frame = MakeFrame();
    }
    void TearDown() override
    {
        // The frame is destroyed before the mode goes back to 0, so it is torn down in the mode it
        // ran in.
        Frame.reset();
        WorkbenchMode = 0;
    }

    // Points each profile store and the geometry file into the temporary folder, under the names
    // they already had, and then calls Loaded. Tests call it again to get a frame that reads what
    // they have just written.
    std::unique_ptr<TOrvaneForm> MakeFrame()
    {
        auto f = std::make_unique<TOrvaneForm>(nullptr, &Panel);
        for (TOrvProfiles* s : { f->OrvProfilesM, f->OrvProfilesS, f->OrvProfilesC, f->OrvProfilesK, f->OrvProfilesB,
                                 f->OrvProfilesT, f->OrvProfiles1 })
            s->SetFileName(Path(s->GetFileName()));
        f->GeometryFile = Path("orvkit.ini");
        f->Loaded();
        f->resize(660, 420);
        return f;
    }
    // Resolves Name inside the temporary folder.
    std::string Path(const std::string& Name) { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }

    // Writes ConnString as profile Name under SubKey, in the Connections key of Connections.ovp,
    // through a store of its own.
    void WriteProfile(const std::string& SubKey, const std::string& Name, const std::string& ConnString)
    {
        TOrvProfiles store;
        store.SetFileName(Path("Connections.ovp"));
        store.SetKey("Connections");
        TMemoryStream m(ConnString);
        store.Write(SubKey, Name, m);
    }
    // Saves Default preferences naming the session kind, the profile and a connection string, for
    // the next frame's StartInteractiveMode to read.
    void WritePreferences(const std::string& SubKind, const std::string& Name, const std::string& ConnString = "")
    {
        TOrvProfiles store;
        store.SetFileName(Path("Connections.ovp"));
        store.SetKey("Connections");
        TORVPreferences p;
        p.SetORVProfiles(&store);
        p.ConnSubKey = SubKind;
        p.ConnectionName = Name;
        p.ConnString = ConnString;
        p.Save("Default");
    }
    // The store is local and ends when this returns, so the preferences are detached from it
    // before they are handed out.
    std::unique_ptr<TORVPreferences> StoredPreferences()
    {
        TOrvProfiles store;
        store.SetFileName(Path("Connections.ovp"));
        store.SetKey("Connections");
        auto p = std::make_unique<TORVPreferences>();
        p->SetORVProfiles(&store);
        p->Load("Default");
        p->SetORVProfiles(nullptr);
        return p;
    }

    // Runs Start, which may show the connecting note modally; a note still open after
    // two minutes is cancelled so that no test hangs.
    void Bounded(const std::function<void()>& Start)
    {
        // The watchdog can fire only while Start is still running an event loop, as the note's
        // modal exec does. If Start returns first, the timer is destroyed unfired when this
        // returns.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            if (Frame->ConnectingDlg() && Frame->ConnectingDlg()->isVisible()) {
                ADD_FAILURE() << "the connecting note stayed open";
                Frame->ConnectingDlg()->done(TfrmConnectingDlg::mrCancel);
            }
        });
        watchdog.start(120000);
        Start();
    }
    // True only when a session is current and it reports IsConnected.
    bool Connected() { return Frame->CurrentSession() && Frame->CurrentSession()->IsConnected(); }

    // The actions that follow the connection: caption, check and what is enabled.
    std::string ActionState()
    {
        // For example, offline this gives "&Connect Copy- Paste- ...". mid(3) drops the three
        // letters "act" from each object name, so actCopy reads as Copy.
        std::string s = Frame->actConnect->text().toStdString() + (Frame->actConnect->isChecked() ? " checked" : "");
        for (QAction* a : { Frame->actCopy, Frame->actPaste, Frame->actPrint, Frame->actConnSettings,
                            Frame->actIndFileSend, Frame->actIndFileReceive })
            s += " " + a->objectName().mid(3).toStdString() + (a->isEnabled() ? "+" : "-");
        return s;
    }

    QTemporaryDir Dir;
    TScriptedPrompter Prompter;
    QWidget Panel;
    std::unique_ptr<TOrvaneForm> Frame;
};

// Offline, only ConnSettings is enabled. Connected to 3270, the caption turns to Disconnect and is
// checked, and everything but ConnSettings is enabled.
const char* const Offline = "&Connect Copy- Paste- Print- ConnSettings+ IndFileSend- IndFileReceive-";
const char* const Online3270 = "&Disconnect checked Copy+ Paste+ Print+ ConnSettings- IndFileSend+ IndFileReceive+";

} // namespace

TEST_F(OrvaneFormTest, WithoutPreferencesTheThreeTwoSeventySessionAndNoConnection)
{
    // No preferences are written, so the frame falls back to the 3270 session, a bare connecting
    // caption and the offline actions.
    Frame->StartInteractiveMode();
    EXPECT_EQ(Frame->CurrentSession(), Frame->ORV3270E1);
    EXPECT_EQ(Panel.windowTitle(), QStringLiteral("No connected"));
    EXPECT_EQ(Panel.toolTip(), QStringLiteral("No connected"));
    ASSERT_NE(Frame->ConnectingDlg(), nullptr);
    EXPECT_EQ(Frame->ConnectingDlg()->Label1->text(), QStringLiteral("Connecting to "));
    EXPECT_NE(Frame->CharTable(), nullptr);
    EXPECT_EQ(ActionState(), Offline);
    EXPECT_TRUE(Frame->actConnSettings->isVisible());
    EXPECT_TRUE(Frame->TBDock->isHidden());

    // Menus for the main window's merge, in their groups.
    std::vector<std::pair<std::string, int>> menus;
    for (QAction* m : Frame->MenuBar->actions())
        menus.emplace_back(m->text().toStdString(), m->property("GroupIndex").toInt());
    EXPECT_EQ(menus, (std::vector<std::pair<std::string, int>> { { "&File", 1 }, { "&Edit", 2 }, { "&Settings", 8 }, { "&Help", 10 } }));
    std::vector<int> groups;
    // Separators are skipped, so the expected list holds only the buttons' GroupIndex values, in
    // toolbar order.
    for (QAction* a : Frame->Toolbar->actions())
        if (!a->isSeparator())
            groups.push_back(a->property("GroupIndex").toInt());
    EXPECT_EQ(groups, (std::vector<int> { 1, 1, 2, 2, 2, 2, 3, 3, 7, 8, 10 }));
}

TEST_F(OrvaneFormTest, StoredPreferencesChooseTheSessionAndItsProfile)
{
    WriteProfile("ORV3270E", "Main", "mainframe.example;PORT=23");
    WriteProfile("ORV5250", "Mid & Range", "as400.example;PORT=23");
    const struct {
        const char* SubKind;
        const char* Name;
        const char* ConnString;
        bool Is5250;
        const char* Caption;
        const char* SessionString;  // how the session's connection string starts
    } cases[] = {
        { "ORV5250", "Mid & Range", "", true, "Mid & Range", "as400.example" },
        { "ORV3270E", "Main", "", false, "Main", "mainframe.example" },
        { "something else", "Main", "", false, "Main", "mainframe.example" },
        { "orv5250", "", "prefs.example;PORT=992", false, "No connected", "prefs.example" },
        { "ORV5250", "Gone", "", true, "No connected", "" },
    };
    // "something else" is no known kind, and lowercase "orv5250" is not matched either, so both
    // fall back to the 3270 session. With no name, the preferences' own prefs.example string is
    // used and the caption stays "No connected". "Gone" names a 5250 profile that was never
    // written, so the 5250 session is chosen with the same caption.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.SubKind) + "/" + c.Name);
        WritePreferences(c.SubKind, c.Name, c.ConnString);
        {
            // A fresh session has no current profile of its own yet.
            TOrvProfiles store;
            store.SetFileName(Path("Connections.ovp"));
            store.SetKey("Connections");
            store.SetCurrent("ORV3270E", "");
            store.SetCurrent("ORV5250", "");
        }
        // A new frame per case reads the preferences just written.
        Frame = MakeFrame();
        Frame->StartInteractiveMode();
        TOrvTelnet* expected = c.Is5250 ? static_cast<TOrvTelnet*>(Frame->Orv52501) : Frame->ORV3270E1;
        EXPECT_EQ(Frame->CurrentSession(), expected);
        EXPECT_EQ(Panel.windowTitle(), QString::fromLatin1(c.Caption));
        EXPECT_EQ(Frame->CurrentSession()->GetConnString().rfind(c.SessionString, 0), 0u) << Frame->CurrentSession()->GetConnString();
        // The connecting caption carries a name only when a profile was found.
        if (std::string(c.Caption) != "No connected")
            EXPECT_EQ(Frame->ConnectingDlg()->Label1->text(), QStringLiteral("Connecting to ") + c.Caption);
    }
}

TEST_F(OrvaneFormTest, ConnectAndDisconnectFollowTheSession)
{
    // Starts a live fake host running the demo dialogue. Its port goes into the stored connection
    // string.
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    WritePreferences("ORV3270E", "", Conn(host.Start(DemoDialogue(TOptions(), log))));
    Frame->StartInteractiveMode();
    Panel.show();

    // Connect shows the connecting note modally. Bounded returns once the connection is made and
    // the note has closed.
    Bounded([&] { Frame->actConnect->trigger(); });
    EXPECT_TRUE(Connected());
    EXPECT_EQ(ActionState(), Online3270);
    EXPECT_FALSE(Frame->ConnectingDlg()->isVisible());
    // Connecting also starts the trace, with socket port 0, and binds the sync object to the 3270
    // session.
    EXPECT_TRUE(Frame->OrvTrace1->GetActive());
    EXPECT_EQ(Frame->OrvTrace1->GetSocketPort(), 0);
    EXPECT_EQ(Frame->OrvSync1->OrvCom(), Frame->ORV3270E1);
    // The screen arrives after the connection, so the test waits for a non-blank row 1 before
    // taking the picture.
    ASSERT_TRUE(WaitFor([&] { return Frame->OrvEmulator1->ShownScreen() && Frame->OrvEmulator1->GetScreenRow(1).find_first_not_of(' ') != std::string::npos; }));
    Frame->grab().save(QString::fromStdString(TestOutputPath("workbench-emulation-frame.png")));

    // The same action, now captioned Disconnect, ends the connection. Its check clears
    // asynchronously, hence the wait.
    Frame->actConnect->trigger();
    EXPECT_TRUE(WaitFor([&] { return !Frame->actConnect->isChecked(); }));
    EXPECT_FALSE(Connected());
    EXPECT_EQ(ActionState(), Offline);
}

TEST_F(OrvaneFormTest, AFailedConnectionClosesTheNoteAndResetsTheActions)
{
    // A port with nobody listening.
    const TLoopbackPort closed;
    const int deadPort = closed.Port();
    WritePreferences("ORV3270E", "", Conn(deadPort));
    Frame->StartInteractiveMode();
    // The attempt to the closed port fails and the note closes by itself, so Bounded returns
    // without the watchdog.
    Bounded([&] { Frame->actConnect->trigger(); });
    EXPECT_FALSE(Frame->ConnectingDlg()->isVisible());
    EXPECT_FALSE(Connected());
    EXPECT_EQ(ActionState(), Offline);
}

TEST_F(OrvaneFormTest, CancelInTheNoteDropsTheConnectionBeingMade)
{
    // A host that takes the connection and never answers the TLS greeting.
    TSilentListener silent;
    ASSERT_NE(silent.Port, 0);
    // SSL=1 makes the session open with TLS, which the silent host never answers. The note
    // therefore stays up until it is cancelled.
    WritePreferences("ORV3270E", "", "127.0.0.1;PORT=" + std::to_string(silent.Port) + ";SSL=1");
    Frame->StartInteractiveMode();
    bool cancelled = false;
    TModalCloser closer([&](QWidget* Modal) {
        // Other modal windows are left alone; only the connecting note is handled.
        if (Modal != Frame->ConnectingDlg())
            return;
        Frame->ConnectingDlg()->grab().save(QString::fromStdString(TestOutputPath("workbench-frame-connecting.png")));
        // The session is inside the TLS greeting once the host has it.
        EXPECT_TRUE(WaitFor([&] { return silent.GreetingCame(0); }, std::chrono::seconds(60)));
        EXPECT_TRUE(Frame->ConnectingDlg()->isVisible());
        cancelled = true;
        Frame->ConnectingDlg()->btnCancel->click();
    });
    Bounded([&] { Frame->actConnect->trigger(); });
    EXPECT_TRUE(cancelled);
    // Seen from the host's side, the client socket must close within a minute of the cancel.
    EXPECT_TRUE(silent.ClientClosed(60000)) << "the session let go of the host";
    EXPECT_FALSE(Connected());
    // The actions return to offline asynchronously after the cancel, hence the five-second wait.
    EXPECT_TRUE(WaitFor([&] { return ActionState() == Offline; }, std::chrono::seconds(5))) << ActionState();
}

TEST_F(OrvaneFormTest, ConnectMenuListsBothKindsAndAPickConnectsOrReconnects)
{
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    const int port = host.Start(DemoDialogue(TOptions(), log), true);
    WriteProfile("ORV3270E", "R&D", Conn(port));
    WriteProfile("ORV3270E", "Prod", Conn(port));
    WriteProfile("ORV5250", "AS", "as400.example");
    Frame->StartInteractiveMode();

    QMenu menu;
    // Fills the menu with Settings and a separator, then the 3270 profiles, then the 5250 ones.
    Frame->BuildConnectMenu(&menu);
    std::vector<std::string> items;
    for (QAction* a : menu.actions())
        items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    // Each kind's profiles by name (the file keeps them by name length).
    EXPECT_EQ(items, (std::vector<std::string> { "&Settings", "-", "Prod", "R&&D", "AS" }));
    // Finds an action by its displayed text, so an ampersand must be doubled, as in "R&&D".
    // Returns nullptr when nothing matches.
    const auto item = [&](const char* Caption) {
        for (QAction* a : menu.actions())
            if (a->text() == QString::fromLatin1(Caption))
                return a;
        return static_cast<QAction*>(nullptr);
    };

    // Disconnected: the pick connects at once.
    Bounded([&] { item("R&&D")->trigger(); });
    EXPECT_TRUE(Connected());
    EXPECT_EQ(Panel.windowTitle(), QStringLiteral("R&D"));
    EXPECT_EQ(StoredPreferences()->ConnectionName, "R&D") << "the name, not the caption";
    // The session is connected once the socket is; the host may not have taken it off its queue yet.
    EXPECT_TRUE(WaitFor([&] { return host.ConnectionsAccepted() == 1; })) << host.ConnectionsAccepted();

    // Connected: the pick disconnects, and the end of that connection connects again.
    Bounded([&] { item("Prod")->trigger(); });
    // The test waits for all of these: the host has taken a second connection, the session is
    // connected again, and no reconnect is pending.
    EXPECT_TRUE(WaitFor([&] { return host.ConnectionsAccepted() == 2 && Connected() && !Frame->ReconnectPending(); }));
    EXPECT_EQ(Panel.windowTitle(), QStringLiteral("Prod"));
    EXPECT_EQ(StoredPreferences()->ConnectionName, "Prod");
    EXPECT_EQ(StoredPreferences()->ConnSubKey, "ORV3270E");
    EXPECT_EQ(ActionState(), Online3270);
    // Disconnecting the session directly still brings the frame's actions back to offline.
    Frame->ORV3270E1->Disconnect();
    EXPECT_TRUE(WaitFor([&] { return ActionState() == Offline; }));
}

TEST_F(OrvaneFormTest, FileTransferFollowsOnlyTheThreeTwoSeventySession)
{
    const struct {
        bool Use5250;
        bool Connected;
        bool Transfer;
    } cases[] = {
        { false, true, true }, { false, false, false }, { true, true, false }, { true, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Use5250 ? "5250" : "3270") + (c.Connected ? " connected" : ""));
        WritePreferences(c.Use5250 ? "ORV5250" : "ORV3270E", "");
        Frame = MakeFrame();
        Frame->StartInteractiveMode();
        // Sets the state directly, without a real connection. File transfer is enabled only for a
        // connected 3270 session, and settings only while not connected, so a connected 5250 has
        // all three off.
        Frame->UpdateConnectionState(c.Connected);
        EXPECT_EQ(Frame->actIndFileSend->isEnabled(), c.Transfer);
        EXPECT_EQ(Frame->actIndFileReceive->isEnabled(), c.Transfer);
        EXPECT_EQ(Frame->actConnSettings->isEnabled(), !c.Connected);
    }
}

TEST_F(OrvaneFormTest, ConnectionSettingsSwitchTheSessionAndStoreThePreferences)
{
    Frame->ORV3270E1->SetConnString("mainframe.example;PORT=23");
    Frame->Orv52501->SetConnString("as400.example;PORT=23");
    Frame->StartInteractiveMode();
    // The editor opens on page 0 because the 3270 session is current. Switching to page 1 before
    // OK makes the 5250 session current, and the stored preferences take its kind, its own string
    // and the auto-connect tick.
    TModalCloser closer([&](QWidget* Modal) {
        auto* editor = qobject_cast<TTelnetEditor*>(Modal);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->PageControl1->currentIndex(), 0);
        EXPECT_FALSE(editor->chkAutoConnect->isChecked());
        editor->chkAutoConnect->setChecked(true);
        editor->PageControl1->setCurrentIndex(1);
        editor->btnOk->click();
    });
    Frame->actConnSettings->trigger();
    EXPECT_EQ(Frame->CurrentSession(), Frame->Orv52501);
    const auto stored = StoredPreferences();
    EXPECT_EQ(stored->ConnSubKey, "ORV5250");
    EXPECT_EQ(stored->ConnString.rfind("as400.example", 0), 0u) << stored->ConnString;
    EXPECT_TRUE(stored->Autoconnect);
    EXPECT_EQ(Frame->OrvSync1->OrvCom(), Frame->Orv52501);
}

TEST_F(OrvaneFormTest, SnapshotRaisesItsIdsOnlyInInteractiveMode)
{
    TEventLog events({ TOrvaneForm::evSnapshotOn, TOrvaneForm::evSnapshotOff });
    Frame->StartInteractiveMode();
    Frame->actScreenSnapshot->trigger();
    EXPECT_TRUE(Frame->actScreenSnapshot->isChecked());
    Frame->actScreenSnapshot->trigger();
    EXPECT_FALSE(Frame->actScreenSnapshot->isChecked());
    // The trace frame asks for it; it is switched on once.
    EvMgr->NotifyEvent(nullptr, TOrvaneForm::evSnapshotRequest);
    EvMgr->NotifyEvent(nullptr, TOrvaneForm::evSnapshotRequest);
    EXPECT_TRUE(Frame->actScreenSnapshot->isChecked());
    // The log holds the on id, the off id, then the on id once more for the two requests, each
    // sent by OrvEmulator1.
    EXPECT_EQ(events.Seen, (std::vector<std::string> { "8211:OrvEmulator1", "8212:OrvEmulator1", "8211:OrvEmulator1" }));

    // Mode 2 is outside interactive mode: the trigger leaves the action checked and raises
    // nothing, so the log stays at three.
    WorkbenchMode = 2;
    Frame->actScreenSnapshot->trigger();
    EXPECT_TRUE(Frame->actScreenSnapshot->isChecked()) << "outside interactive mode nothing changes";
    EXPECT_EQ(events.Seen.size(), 3u);
}

TEST_F(OrvaneFormTest, CloseAsksWhileConnectedAndTellsTheMainWindow)
{
    TEventLog events({ TOrvaneForm::evInteractiveClosed });
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    WritePreferences("ORV3270E", "", Conn(host.Start(DemoDialogue(TOptions(), log))));
    Frame->StartInteractiveMode();
    Bounded([&] { Frame->actConnect->trigger(); });
    ASSERT_TRUE(Connected());

    // Cancelling the question keeps the connection and raises nothing. The prompt's text is
    // logged.
    Prompter.Answer = TOrvPrompter::paCancel;
    Frame->actClose->trigger();
    EXPECT_TRUE(Connected());
    EXPECT_TRUE(events.Seen.empty());
    EXPECT_EQ(Prompter.Log, std::vector<std::string> { "box:Warning|Do you want to terminate the current connection?" });

    // With Yes, the session disconnects and the closed id is raised, sent by OrvEmulator1.
    Prompter.Answer = TOrvPrompter::paYes;
    Frame->actClose->trigger();
    EXPECT_FALSE(Connected());
    EXPECT_EQ(events.Seen, std::vector<std::string> { "17:OrvEmulator1" });

    // Not connected: no question.
    Frame->actClose->trigger();
    // The third close asks nothing, so there are still two prompts, but the closed id is raised
    // again.
    EXPECT_EQ(Prompter.Log.size(), 2u);
    EXPECT_EQ(events.Seen.size(), 2u);

    // Exit also closes the window the frame lives in.
    Panel.show();
    // Exit raises the closed id a third time and hides the panel that holds the frame.
    Frame->actExit->trigger();
    EXPECT_EQ(events.Seen.size(), 3u);
    EXPECT_FALSE(Panel.isVisible());
}

TEST_F(OrvaneFormTest, GeometryRecordPlacesTheFrameWhenItIsSound)
{
    // Writes Values as integers through a TWriter into memory, ending the writer with its block
    // before the bytes are read. Returns them as upper-case hex.
    const auto record = [](std::initializer_list<int> Values) {
        TMemoryStream m;
        {
            TWriter w(m, 1024);
            for (int v : Values)
                w.WriteInteger(v);
        }
        return QByteArray::fromStdString(m.Bytes()).toHex().toUpper().toStdString();
    };
    // Each case writes its value into the geometry file, sets this geometry and starts again. A
    // rejected record leaves the geometry as set here.
    const QRect before(3, 4, 660, 420);
    const struct {
        const char* Case;
        std::string Hex;
        QRect Expected;
    } cases[] = {
        { "a sound record", record({ 257, 10, 20, 510, 320, 0 }), QRect(10, 20, 500, 300) },
        { "right left of left", record({ 257, 500, 20, 10, 320, 0 }), before },
        { "cut short", record({ 257, 10, 20, 510 }), before },
        { "not hexadecimal", "zz", before },
    };
    // In the sound record, 10, 20, 510, 320 give the rectangle at (10, 20), sized 510 - 10 = 500
    // by 320 - 20 = 300. A right of 10 left of a left of 500, four values instead of six, or "zz"
    // that is not hex each leave before in place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        {
            TIniFile ini(Frame->GeometryFile);
            ini.WriteString(TOrvaneForm::GeometryKey, TOrvaneForm::GeometryValue, c.Hex);
            // Writes the ini out so that StartInteractiveMode reads the new value.
            ini.UpdateFile();
        }
        Frame->setGeometry(before);
        Frame->StartInteractiveMode();
        EXPECT_EQ(Frame->geometry(), c.Expected);
    }
}

TEST_F(OrvaneFormTest, ChangeCharacterOverPrintableTextAndClearingTheScreen)
{
    Frame->StartInteractiveMode();
    Frame->show();
    // Plays a screen straight into the 3270 session, with "x y" from column 2 of row 1.
    TOrvRecord r;
    const std::string screen = TScreen().At(1, 1).Field(0x60).Text("x y").Data();
    r.Data = reinterpret_cast<const uint8_t*>(screen.data());
    r.Len = screen.size();
    r.Binary = true;
    Frame->ORV3270E1->PlayRecord(r);
    TOrvEmulator& emu = *Frame->OrvEmulator1;
    ASSERT_TRUE(WaitFor([&] { return emu.GetScreenRow(1).substr(1, 3) == "x y"; }));

    // A blank or an attribute cell under the cursor offers no table.
    for (int pos : { 0, 2 }) {
        // A closer with no callback. Seen lists the class names of modal windows that came up, so
        // an empty list means no table opened.
        TModalCloser closer;
        emu.SetCursorPos(pos);
        Frame->miChChar->trigger();
        EXPECT_TRUE(closer.Seen.isEmpty()) << pos;
    }
    TModalCloser closer;
    emu.SetCursorPos(1);
    Frame->miChChar->trigger();
    EXPECT_EQ(closer.Seen, QStringList { QStringLiteral("TfrmCharTable") });

    // Print goes to the printer that Printer setup chose.
    const QString pdf = Dir.filePath(QStringLiteral("screen.pdf"));
    Frame->Printer().setOutputFormat(QPrinter::PdfFormat);
    Frame->Printer().setOutputFileName(pdf);
    // Print is disabled offline, so the state is switched to connected before triggering it.
    Frame->UpdateConnectionState(true);
    Frame->actPrint->trigger();
    // A non-empty PDF shows the print went to the file set on the frame's printer.
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    QFile::copy(pdf, QString::fromStdString(TestOutputPath("workbench-frame-print.pdf")));

    // The main window clears the screen at every mode entry.
    EvMgr->NotifyEvent(nullptr, TOrvaneForm::evClearScreens);
    // After evClearScreens, row 1 holds only spaces and 0x01 cells, and "x y" is gone.
    EXPECT_EQ(emu.GetScreenRow(1).find_first_not_of(" \x01"), std::string::npos) << emu.GetScreenRow(1);
}
