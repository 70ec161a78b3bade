// The trace viewer's window: a TN3270E session on the fake demo host replayed in process and
// from its spool file, the remote connection to the trace server, and a screenshot.

#include "TraceCases.h"
#include "TraceSupport.h"

#include "hosts/FakeTn3270Host.h"
#include "support/ScriptedPrompter.h"
#include "uOrv3270e.h"
#include "uOrvEmulator.h"
#include "uOrvTraceDlg.h"
#include "uOrvTraceFrame.h"
#include "uOrvTraceInfo.h"
#include "uOrvValueStream.h"
#include "uOrvProfiles.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QStatusBar>
#include <QPrintDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using namespace FakeTn3270;
using traceframe::TBuilderTraceFrame;

namespace {

struct TSignOnSession {
    explicit TSignOnSession(TOrvTrace& T)
    {
        // Host.Start returns the port the fake host listens on, which becomes the PORT part of the
        // connection string, so each session uses whatever port its host got.
        S.SetConnString("127.0.0.1;PORT=" + std::to_string(Host.Start(DemoDialogue(TOptions(), std::make_shared<TLog>()), true)));
        // Every disconnect notification bumps Ends; Run treats the first one as the sign that the
        // demo dialogue has ended. Ends is atomic so that WaitFor can read it while the handler
        // writes it.
        S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this](TObject*) { ++Ends; }), ceSessionDisconnected);
        // The trace is given the session so that the session's traffic is traced; in every test
        // here the TOrvTrace is declared before the TSignOnSession, so it outlives it.
        T.SetOrvCom(&S);
    }
    // Teardown order matters: disconnect, wait up to 5 s until the session has no reader, and only
    // then stop the host. The result of the wait is not checked, so teardown goes on even if the
    // reader lingers.
    ~TSignOnSession()
    {
        S.Disconnect();
        WaitFor([this] { return !S.HasReader(); }, 5s);
        Host.Stop();
    }
    void Run()
    {
        // Each step waits for its screen before typing. Row1 also requires the keyboard to be
        // unlocked, so keys are never sent to a screen that is still locked.
        S.Connect();
        ASSERT_TRUE(WaitFor([&] { return Row1("DEMO HOST"); }, 10s));
        S.SendKeys("TSOUSER@E");
        ASSERT_TRUE(WaitFor([&] { return Row1("DEMO MENU"); }, 10s));
        // This key ends the dialogue; the test below expects a PF03 node and a "Goodbye." screen
        // after it, and Run returns once a disconnect has been counted.
        S.SendKeys("@3");
        ASSERT_TRUE(WaitFor([&] { return Ends.load() > 0; }, 10s));
    }
    bool Row1(const std::string& Text) { return S.GetScreenRow(1).find(Text) != std::string::npos && !S.IsLocked(); }
    TFakeHost Host;
    TOrv3270E S;
    std::atomic<int> Ends{0};
};

// Finds the trace viewer among the visible top-level widgets. ShowTrace must have created and
// shown it, and after HideTrace this returns nullptr.
TfrmTrace* ShownViewer()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TfrmTrace*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

std::string Tree(TBuilderTraceFrame* F) { return F->Decoder().TreeText(); }

// Counts occurrences, overlaps included, because each search restarts one past the last hit. For
// example, "abab" with "ab" finds 0, then 2, then nothing, giving 2. An empty What matches at
// every position and counts Text.size() + 1.
int Count(const std::string& Text, const std::string& What)
{
    int n = 0;
    for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(TraceViewerThreads, InProcessSessionReplaysScreensAndOutlinesTheSentFields)
{
    // The viewer factory installed here is put back to empty by SetTraceViewerFactory({}) at the
    // end of the test.
    InstallTraceViewer();
    TOrvTrace t;
    TSignOnSession session(t);
    t.ShowTrace();
    TfrmTrace* form = ShownViewer();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(t.Visible());
    TBuilderTraceFrame* frame = form->Frame();
    frame->Process(std::string_view(WriteTraceRecord({}, TTraceValue("left from before")).value()));

    session.Run();
    // The demo dialogue shows at least three screens (the host banner, the menu and the goodbye
    // screen), so three OnScreenChange nodes mean the whole dialogue has been replayed.
    ASSERT_TRUE(WaitFor([&] { return Count(Tree(frame), "OnScreenChange") >= 3; }, 10s)) << Tree(frame);
    const std::string tree = Tree(frame);
    EXPECT_EQ(tree.find("left from before"), std::string::npos) << "the connection cleared the view";
    // rfind with position 0 is a starts-with test: the tree must begin with the host address node
    // and its OnConnect child.
    EXPECT_EQ(tree.rfind("127.0.0.1\n  OnConnect\n", 0), 0u) << tree;
    EXPECT_NE(tree.find("  ENTER\n    OnSendAid\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("  PF03\n    OnSendAid\n"), std::string::npos) << tree;
    EXPECT_NE(form->Emulator()->GetScreenRow(1).find("Goodbye."), std::string::npos);

    // The first sent screen: the logon screen with the typed user id marked as sent.
    int sent = -1;
    // Finds the decoder index of the first OnSendAid item. Tree items carry that index in
    // Qt::UserRole, which is how the loop below maps it back to its widget item.
    for (size_t i = 0; i < frame->Decoder().Items().size() && sent < 0; ++i)
        if (frame->Decoder().Items()[i].Text == "OnSendAid")
            sent = int(i);
    ASSERT_GE(sent, 0);
    QTreeWidgetItem* item = nullptr;
    for (QTreeWidgetItemIterator it(frame->Tree()); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == sent)
            item = *it;
    ASSERT_NE(item, nullptr);
    // Emitting itemClicked directly stands in for a mouse click. The emulator should then show the
    // screen on which Enter was sent, which is the DEMO HOST logon screen.
    emit frame->Tree()->itemClicked(item, 0);
    EXPECT_NE(form->Emulator()->GetScreenRow(1).find("DEMO HOST"), std::string::npos);
    const TORVFields* shown = form->Emulator()->GeTOrvFields();
    std::vector<std::string> marked;
    // Fields whose Template() is 1 are the ones drawn as sent; only the typed user id may carry
    // that mark.
    for (int i = 0; i < shown->Count(); ++i)
        if (shown->Items(i)->Template() == 1)
            marked.push_back(shown->Items(i)->Data());
    EXPECT_EQ(marked, std::vector<std::string>{"TSOUSER"});

    // The window is sized and the emulator refitted, then pending events are processed so that the
    // layout has settled before grab() takes the screenshot.
    form->resize(1200, 460);
    form->Emulator()->TryResize(0, 0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->grab().save(QString::fromStdString(TestOutputPath("trace-viewer.png"))));

    t.HideTrace();
    EXPECT_FALSE(t.Visible());
    EXPECT_EQ(ShownViewer(), nullptr);
    SetTraceViewerFactory({});
}

TEST(TraceViewerThreads, TheComponentsSpoolFileOpensWithEveryScreen)
{
    // The fixed clock and thread id make the name of the spool file the same on every run.
    TFixedTraceSeams seams;
    QTemporaryDir dir;
    std::string file;
    int screens = 0;
    {
        TOrvTrace t;
        t.SetDirectory(dir.path().toStdString());
        t.SetSocketPort(TraceServerPort());
        t.SetActive(true);
        TSignOnSession session(t);
        session.Run();
        // Starts from the trace's own file name, but any *.twt file found in the directory
        // overrides it; the last one listed wins. With neither, file stays empty and no entries
        // are counted.
        file = t.TraceInfo() ? t.TraceInfo()->FileName() : std::string();
        for (const QString& n : QDir(dir.path()).entryList({"*.twt"}, QDir::Files))
            file = dir.filePath(n).toStdString();
        // Each received-fields entry is one screen. Entries that ReadTraceRecord cannot read are
        // skipped rather than failing the count.
        for (const std::string& e : SpoolEntries(file))
            if (auto r = ReadTraceRecord(e); r && r->Kind == ttFieldsReceived)
                ++screens;
        ASSERT_GE(screens, 3);
        // The copy is made while the trace still lives. The viewer afterwards opens the copy, not
        // the spool file itself, once the trace and the session have been destroyed at the closing
        // brace.
        const std::string copy = dir.filePath("copy.twt").toStdString();
        ASSERT_TRUE(QFile::copy(QString::fromStdString(file), QString::fromStdString(copy)));
        file = copy;
    }
    // The scripted prompter answers the file dialogs with prompter.File and records each prompt in
    // prompter.Log.
    TScriptedPrompter prompter;
    TfrmTrace form;
    QStatusBar bar;
    form.Frame()->SetStatusBar(&bar);
    form.Frame()->Profiles().SetFileName(dir.filePath("Traces.ovp").toStdString());
    TMemoryStream none; // the store exists once it holds a connection
    form.Frame()->Profiles().Write("Connections", "Lab", none);
    prompter.File = file;
    form.Frame()->Action("&Open...")->trigger();
    // Opening a file stores its folder as the profile's DefaultDir.
    EXPECT_EQ(form.Frame()->Profiles().GetCurrent("DefaultDir"), dir.path().toStdString());
    // Each received-fields record in the file becomes exactly one OnScreenChange node, so both
    // counts must agree.
    EXPECT_EQ(Count(Tree(form.Frame()), "OnScreenChange"), screens);
    EXPECT_EQ(form.Frame()->StatusText(2).toStdString(), "File: " + file);
    EXPECT_NE(form.Emulator()->GetScreenRow(1).find("Goodbye."), std::string::npos);
    EXPECT_TRUE(form.Frame()->Action("&Save")->isEnabled());

    // Saved again, the spool holds the same entries.
    const std::string saved = dir.filePath("saved.twt").toStdString();
    prompter.File = saved;
    form.Frame()->Action("&Save")->trigger();
    // The round trip is checked entry by entry through SpoolEntries, so any partial entry at the
    // end of either file is ignored.
    EXPECT_EQ(SpoolEntries(saved), SpoolEntries(file));
    // Clear empties the tree, and with nothing left to save it disables Save.
    form.Frame()->Action("Clear")->trigger();
    EXPECT_TRUE(form.Frame()->Tree()->topLevelItemCount() == 0);
    EXPECT_FALSE(form.Frame()->Action("&Save")->isEnabled());
}

TEST(TraceViewerThreads, RemoteSessionChosenThenRecordsUntilTheServerCloses)
{
    TFixedTraceSeams seams;
    QTemporaryDir dir;
    TScriptedPrompter prompter;
    TfrmTrace form;
    QStatusBar bar;
    TBuilderTraceFrame* frame = form.Frame();
    frame->SetStatusBar(&bar);
    auto t = std::make_unique<TOrvTrace>();
    t->SetDirectory(dir.path().toStdString());
    t->SetSocketPort(TraceServerPort());
    t->SetActive(true);
    ASSERT_TRUE(t->Trace(ttConnected, "remote.host"));
    for (int i = 0; i < 3; ++i)
        t->Trace(ttInfo, "line " + std::to_string(i));
    // A 27x132 screen: its field list is well over 8192 bytes.
    THostFields big;
    big.Rows = 27;
    big.Cols = 132;
    // Fields start at columns 1, 12, ..., 122 (c + 10 <= 132), which is 12 fields of 10 characters
    // per row, or 324 fields over 27 rows.
    for (int r = 1; r <= 27; ++r)
        for (int c = 1; c + 10 <= 132; c += 11) {
            auto* f = new THostBasicField(132, 27);
            f->SetRow(r);
            f->SetCol(c);
            f->SetLen(10);
            f->SetRawData(std::string(10, char('A' + r % 26)));
            big.Add(f);
        }
    TMemoryStream bytes;
    big.SaveToStream(bytes, false);
    // This keeps the test's premise true: if the field format ever shrinks below 8192 bytes, the
    // test fails here rather than silently testing a small record.
    ASSERT_GT(bytes.Bytes().size(), 8192u);
    t->Trace(ttFieldsReceived, bytes.Memory(), int(bytes.Size()));

    // The connection comes from the store, chosen from the Connect action's menu.
    frame->Profiles().SetFileName(dir.filePath("Traces.ovp").toStdString());
    TMemoryStream profile;
    {
        TWriter w(profile, 1024);
        w.WriteString("127.0.0.1");
        w.WriteInteger(t->GetSocketPort());
    }
    frame->Profiles().Write("Connections", "Lab", profile);
    frame->LoadConnections();
    // The stored "Lab" connection is the menu's third action, at index 2, which is the one
    // triggered below.
    ASSERT_EQ(frame->ConnectionMenu()->actions().size(), 3);
    prompter.Inputs.push_back(t->TraceInfo()->Name());
    frame->ConnectionMenu()->actions()[2]->trigger();
    ASSERT_TRUE(frame->Connected());
    EXPECT_EQ(frame->StatusText(0), "Connected");
    EXPECT_EQ(frame->Action("Disconnect")->isChecked(), true);
    ASSERT_TRUE(WaitFor([&] { return Count(Tree(frame), "OnScreenChange") == 1; }, 10s)) << Tree(frame);
    EXPECT_EQ(Tree(frame), "remote.host\n  line 0\n  line 1\n  line 2\n  OnScreenChange\n");
    EXPECT_EQ(prompter.Log, std::vector<std::string>{"choose:Trace Viewer|Session to trace:|" + t->TraceInfo()->Name() + "|0"});
    EXPECT_EQ(form.Emulator()->RowCount(), 27);
    EXPECT_EQ(form.Emulator()->GetColCount(), 132);
    EXPECT_EQ(form.Emulator()->GetScreenRow(27).substr(0, 10), std::string(10, 'B'));

    t->Trace(ttInfo, "live");
    ASSERT_TRUE(WaitFor([&] { return Tree(frame).find("live") != std::string::npos; }, 10s));

    // Destroying the trace takes its server down. The viewer must notice within 15 s and go back
    // to its unconnected state: Connect present, Open enabled and Copy Fields disabled.
    t.reset(); // the server goes
    ASSERT_TRUE(WaitFor([&] { return !frame->Connected(); }, 15s));
    EXPECT_EQ(frame->StatusText(0), "No connected");
    EXPECT_NE(frame->Action("Connect"), nullptr);
    EXPECT_TRUE(frame->Action("&Open...")->isEnabled());
    EXPECT_FALSE(frame->Action("Copy &Fields")->isEnabled());
}

TEST(TraceViewerThreads, DisconnectedFromAScreenItListsTheViewerLetsItsReaderGoAtOnce)
{
    QTemporaryDir dir;
    TScriptedPrompter prompter;
    QStatusBar bar;
    TBuilderTraceFrame frame;
    frame.SetStatusBar(&bar);
    frame.Profiles().SetFileName(dir.filePath("Traces.ovp").toStdString());
    TOrvTrace t;
    t.SetDirectory(dir.path().toStdString());
    t.SetSocketPort(TraceServerPort());
    t.SetActive(true);
    ASSERT_TRUE(t.Trace(ttConnected, "remote.host"));
    // A screen with a single field reading "DEMO", sent between the connect record and the "after"
    // record.
    const std::string screen = tracecases::Screen({{1, 2, 4, "DEMO"}});
    ASSERT_TRUE(t.Trace(ttFieldsReceived, reinterpret_cast<const uint8_t*>(screen.data()), int(screen.size())));
    ASSERT_TRUE(t.Trace(ttInfo, "after"));
    // One answer for each ConnectCsRemote call below, since each connection asks again which
    // session to trace.
    prompter.Inputs = {t.TraceInfo()->Name(), t.TraceInfo()->Name()};

    // The application disconnects while the screen is being listed, inside the reader's
    // own call: the reader waits for that call, so nothing may wait for the reader.
    frame.SetOnScreenAdded([&](const traceframe::TTraceData&) { frame.Disconnect(); });
    {
        // If connecting and then losing the connection takes longer than 20 s, the guard aborts
        // the whole program. This turns a deadlock into a failed run.
        TMustReturnWithin guard("disconnecting the viewer from its own screen event", 20s);
        ASSERT_TRUE(frame.ConnectCsRemote("Lab", "127.0.0.1", t.GetSocketPort()));
        ASSERT_TRUE(WaitFor([&] { return !frame.Connected(); }, 20s));
    }
    EXPECT_EQ(frame.StatusText(0), "No connected");
    // The handler disconnects on the first screen, so the "after" record that follows it must
    // never reach the tree.
    EXPECT_EQ(Count(Tree(&frame), "after"), 0) << "no record comes after the disconnect";

    // The viewer connects again as before.
    frame.SetOnScreenAdded({});
    ASSERT_TRUE(frame.ConnectCsRemote("Lab", "127.0.0.1", t.GetSocketPort()));
    ASSERT_TRUE(WaitFor([&] { return Count(Tree(&frame), "after") == 1; }, 10s)) << Tree(&frame);
    EXPECT_TRUE(frame.Connected());
}

TEST(TraceViewerWindow, AConnectionThatCannotBeOpenedIsReported)
{
    TScriptedPrompter prompter;
    TfrmTrace form;
    // A loopback port the test holds but that nothing connects through, so the connection attempt
    // fails, as the first expected error message shows.
    const TLoopbackPort closed;
    EXPECT_FALSE(form.Frame()->ConnectCsRemote("Lab", "127.0.0.1", closed.Port()));
    // "Nowhere" is given no address and no stored connection exists for it, so this attempt fails
    // as well and is reported the same way.
    EXPECT_FALSE(form.Frame()->ConnectCsRemote("Nowhere"));
    EXPECT_EQ(prompter.Log, (std::vector<std::string>{"error:Connection with 'Lab' failed.", "error:Connection with 'Nowhere' failed."}));
    EXPECT_FALSE(form.Frame()->Connected());
}

TEST(TraceViewerWindow, SaveSaysWhenTheTemporaryFolderMissedRecords)
{
    using namespace tracecases;
    TScriptedPrompter prompter;
    TfrmTrace form;
    TBuilderTraceFrame* frame = form.Frame();
    QTemporaryDir dir;
    const std::string saved = dir.filePath("t.twt").toStdString();
    // The existing content shows that answering No, and the case with nothing to save, both leave
    // the target file untouched.
    WriteTestFile(saved, "the last good trace");
    prompter.File = saved;
    const std::string a = Text(ttInfo, "a"), b = Text(ttInfo, "b"), c = Text(ttInfo, "c");
    frame->Process(std::string_view(a));
    {
        // While the limit holds, b cannot be spooled, and c, processed after the limit is lifted,
        // is not kept either. That makes 1 of 3 records kept, which is exactly what the question
        // text states.
        TFileSizeLimit full(1);
        frame->Process(std::string_view(b));
    }
    frame->Process(std::string_view(c));
    const std::string question = "box:Save Trace|The trace is incomplete: the last 2 of the 3 records received could not be kept "
                                 "in the temporary folder (" + frame->Decoder().SpoolError() + ").\n\nSave only the 1 record before them?";

    // With No, the question is the only prompt: no file dialog is shown and nothing is written.
    prompter.Answer = TOrvPrompter::paNo;
    frame->Action("&Save")->trigger();
    EXPECT_EQ(prompter.Log, std::vector<std::string>{question}) << "asked before any file is chosen";
    EXPECT_EQ(LoadFileBytes(saved), "the last good trace");

    prompter.Log.clear();
    prompter.Answer = TOrvPrompter::paYes;
    frame->Action("&Save")->trigger();
    ASSERT_EQ(prompter.Log.size(), 2u);
    EXPECT_EQ(prompter.Log[0], question);
    EXPECT_EQ(prompter.Log[1].substr(0, 5), "save:");
    // With Yes, the file dialog follows the question and the saved file holds only a's entry.
    EXPECT_EQ(LoadFileBytes(saved), Entry(a));

    // Nothing kept at all: nothing to offer.
    frame->ClearTrace();
    {
        TFileSizeLimit full(1);
        frame->Process(std::string_view(b));
    }
    frame->Process(std::string_view(c));
    prompter.Log.clear();
    ASSERT_TRUE(frame->Action("&Save")->isEnabled());
    frame->Action("&Save")->trigger();
    EXPECT_EQ(prompter.Log, std::vector<std::string>{"error:The trace is incomplete: none of the 2 records received could be kept in the "
                                                     "temporary folder (" + frame->Decoder().SpoolError() + "). There is nothing to save."});
    EXPECT_EQ(LoadFileBytes(saved), Entry(a));
}

TEST(TraceViewerWindow, AFailedSaveLeavesTheFileThereAndShowsWhy)
{
    using namespace tracecases;
    TScriptedPrompter prompter;
    TfrmTrace form;
    QTemporaryDir dir;
    // "plain" is a regular file, so the first case's target "plain/t.twt" cannot be created.
    WriteTestFile(dir.filePath("plain").toStdString(), "a file, no folder");
    const std::string old = "the last good trace";
    // Twenty records, each at least a 4-byte length plus its text, cannot fit in the limit of
    // old.size() + 10 = 29 bytes used for the full-disk case.
    for (int i = 0; i < 20; ++i)
        form.Frame()->Process(std::string_view(Text(ttInfo, "record " + std::to_string(i))));
    const struct {
        const char* Name;
        std::string File;
        bool Full;
    } cases[] = {
        {"under a regular file", dir.filePath("plain/t.twt").toStdString(), false},
        {"full disk", dir.filePath("t.twt").toStdString(), true},
    };
    for (const auto& c : cases) {
        if (c.Full)
            WriteTestFile(c.File, old);
        prompter.File = c.File;
        prompter.Log.clear();
        {
            std::optional<TFileSizeLimit> full;
            if (c.Full)
                full.emplace(old.size() + 10);
            form.Frame()->Action("&Save")->trigger();
        }
        // The two prompts are the save dialog and then the error, which must start with "Cannot "
        // and name the target file.
        ASSERT_EQ(prompter.Log.size(), 2u) << c.Name;
        EXPECT_EQ(prompter.Log[1].rfind("error:Cannot ", 0), 0u) << c.Name << ": " << prompter.Log[1];
        EXPECT_NE(prompter.Log[1].find(c.File), std::string::npos) << c.Name;
        if (c.Full)
            EXPECT_EQ(LoadFileBytes(c.File), old) << c.Name;
        // Exactly the files that existed before remain in the folder: a failed save leaves no
        // partial or extra file behind, and in the full case the old file keeps its content.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).join(",").toStdString(), c.Full ? "plain,t.twt" : "plain") << c.Name;
    }
}

TEST(TraceViewerWindow, ThePlaceIsKeptInTheUsersSettings)
{
    QTemporaryDir home;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    // Settings are redirected into the temporary folder, and the old value is restored at the end
    // of the test.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    {
        TfrmTrace form;
        form.setGeometry(40, 50, 600, 300);
        form.close();
    }
    const std::string ini = LoadFileBytes(TfrmTrace::SettingsFile());
    EXPECT_NE(ini.find("[Software\\Halvern Software\\ORVANE\\Trace Viewer]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("FormData="), std::string::npos);
    {
        TfrmTrace form;
        EXPECT_EQ(form.geometry(), QRect(40, 50, 600, 300));
    }
    // A damaged record leaves the default size.
    WriteTestFile(TfrmTrace::SettingsFile(), "[Software\\Halvern Software\\ORVANE\\Trace Viewer]\r\nFormData=0102\r\n");
    {
        TfrmTrace form;
        EXPECT_EQ(form.size(), QSize(474, 216));
    }
    if (before.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", before);
}

namespace {

// The events 4096, 8209, 8213 and 8228 raised while it lives, as "<id>:<what the sender is>",
// sorted: the frame's own handler of 4096 raises 8213 before this one hears of the 4096.
struct TShowEventCapture {
    TShowEventCapture()
    {
        // One handler is registered for each of the four ids; each handler tags its entry with the
        // sender's kind: trace data with its Kind, the frame, or none.
        for (uint32_t id : {4096u, 8209u, 8213u, 8228u})
            EvMgr->RegisterNotification(this, id, TNotifyEvent::FromCallable([this, id](TObject* Sender) {
                std::string what = "none";
                if (auto* d = qobject_cast<traceframe::TTraceDataObject*>(Sender))
                    what = "data" + std::to_string(d->Data.Kind);
                else if (qobject_cast<TBuilderTraceFrame*>(Sender))
                    what = "frame";
                Raised.push_back(std::to_string(id) + ":" + what);
            }));
    }
    // Unregistering the notificator removes all four handlers in one call.
    ~TShowEventCapture() { EvMgr->UnRegisterNotificator(this); }
    std::vector<std::string> Take()
    {
        // Raised is cleared after the move because a moved-from vector is left in a valid but
        // unspecified state.
        std::vector<std::string> out = std::move(Raised);
        Raised.clear();
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> Raised;
};

// Returns the Nth item, in the tree iterator's pre-order, whose text equals Text. Nth only counts
// down on matches, because && skips the decrement otherwise.
QTreeWidgetItem* NodeItem(TBuilderTraceFrame* F, const std::string& Text, int Nth = 0)
{
    for (QTreeWidgetItemIterator it(F->Tree()); *it; ++it)
        if ((*it)->text(0).toStdString() == Text && Nth-- == 0)
            return *it;
    return nullptr;
}

// QIcon has no equality operator, so two icons count as the same when their 16 x 16 renderings are
// equal.
bool SameIcon(const QIcon& A, const QIcon& B) { return A.pixmap(16, 16).toImage() == B.pixmap(16, 16).toImage(); }

} // namespace

TEST(TraceViewerWindow, ClicksRaiseTheShowEventsAndShowTheirScreen)
{
    using namespace tracecases;
    TfrmTrace form;
    TBuilderTraceFrame* frame = form.Frame();
    QTreeWidget events, fields;
    frame->SetListViewEvents(&events);
    frame->SetListViewFields(&fields);
    // A 24 x 80 logon screen with two labels and two empty input fields, and its cursor at 87.
    const std::string logon = Screen({{1, 1, 5, "NAME:", false, true}, {1, 8, 10, ""}, {2, 1, 4, "PASS", false, true}, {2, 8, 10, ""}}, 24, 80, 87);
    for (const std::string& r : {Text(ttConnected, "h"), Fields(ttFieldsReceived, logon), Text(ttSendAid, "Enter"),
                                 Fields(ttSendingFields, Screen({{1, 8, 10, "SMITH", true}})),
                                 Fields(ttFieldsReceived, Screen({{1, 1, 4, "DONE", false, true}}))})
        frame->Process(std::string_view(r));
    // Each send-aid record opens a child level: the sent fields and the next screen hang under the
    // Enter node.
    ASSERT_EQ(Tree(frame), "h\n  OnScreenChange\n  Enter\n    OnSendAid\n    OnScreenChange\n");
    EXPECT_EQ(form.Emulator()->GetScreenRow(1).substr(0, 4), "DONE");

    // The screens list through the host's filter; 8225 lists them again when it changes.
    QTreeWidget screens;
    frame->SetListViewScreens(&screens);
    bool all = false;
    // At first the filter lets through only screens containing "DONE", so one is listed; once all
    // is true, both screens are listed after event 8225.
    frame->SetOnFilterScreen([&](const traceframe::TTraceData& D) { return all || D.Data->find("DONE") != std::string::npos; });
    EvMgr->NotifyEvent(nullptr, 8225);
    ASSERT_EQ(screens.topLevelItemCount(), 1);
    all = true;
    EvMgr->NotifyEvent(nullptr, 8225);
    ASSERT_EQ(screens.topLevelItemCount(), 2);
    EXPECT_TRUE(SameIcon(screens.topLevelItem(0)->icon(0), traceframe::TraceKindIcon(9)));

    TShowEventCapture capture;
    emit frame->Tree()->itemClicked(NodeItem(frame, "OnScreenChange"), 0);
    EXPECT_EQ(capture.Take(), (std::vector<std::string>{"4096:data9", "8213:frame", "8228:data9"}));
    EXPECT_EQ(form.Emulator()->GetScreenRow(1).substr(0, 5), "NAME:");
    EXPECT_EQ(form.Emulator()->GetCursorPos(), 86) << "the screen's cursor (counted from 1) is taken over";
    // Clicking a screen node also selects the matching item in the events list.
    EXPECT_EQ(events.currentItem(), events.topLevelItem(0)) << "the events-list item of the node is selected";
    ASSERT_EQ(fields.topLevelItemCount(), 4);
    EXPECT_EQ(fields.topLevelItem(0)->text(0), "R1C1");
    EXPECT_TRUE(SameIcon(fields.topLevelItem(0)->icon(0), traceframe::TraceFieldIcon(false)));
    EXPECT_TRUE(SameIcon(fields.topLevelItem(1)->icon(0), traceframe::TraceFieldIcon(true)));

    // A click in the events list: the sent fields alone, and the tree follows.
    ASSERT_EQ(events.topLevelItemCount(), 3);
    // The second events-list item is the sent-fields node. Clicking it lists only the one sent
    // field and moves the tree's current item to OnSendAid.
    emit events.itemClicked(events.topLevelItem(1), 0);
    EXPECT_EQ(capture.Take(), (std::vector<std::string>{"4096:data10", "8213:frame"}));
    EXPECT_EQ(frame->Tree()->currentItem(), NodeItem(frame, "OnSendAid"));
    ASSERT_EQ(fields.topLevelItemCount(), 1);
    EXPECT_EQ(fields.topLevelItem(0)->text(4), "SMITH");

    // 4096 without a sender acts as a click on the selected node; a double click raises 8209.
    fields.clear();
    // With no sender, 4096 re-shows the selected OnSendAid node, so the cleared fields list is
    // refilled with its single field.
    EvMgr->NotifyEvent(nullptr, 4096);
    EXPECT_EQ(fields.topLevelItemCount(), 1);
    EXPECT_EQ(capture.Take(), (std::vector<std::string>{"4096:data10", "4096:none", "8213:frame", "8228:data10"}));
    emit frame->Tree()->itemDoubleClicked(NodeItem(frame, "h"), 0);
    EXPECT_EQ(capture.Take(), std::vector<std::string>{"8209:frame"});

    // 2457 cleans up: the screen blank with the cursor home, the tree and lists empty.
    EvMgr->NotifyEvent(nullptr, 2457);
    EXPECT_EQ(form.Emulator()->GetScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(form.Emulator()->GetCursorPos(), 0);
    EXPECT_EQ(frame->Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(events.topLevelItemCount() + screens.topLevelItemCount(), 0);
    // After the cleanup the same records, minus the final screen, are fed in again so that the
    // icon checks below have nodes of each kind.
    for (const std::string& r : {Text(ttConnected, "h"), Fields(ttFieldsReceived, logon), Text(ttSendAid, "Enter"),
                                 Fields(ttSendingFields, Screen({{1, 8, 10, "SMITH", true}}))})
        frame->Process(std::string_view(r));

    // Each node wears its kind's picture, and no two kinds share one.
    for (int kind : {int(ttConnected), int(ttFieldsReceived), int(ttSendAid), int(ttSendingFields)})
        for (QTreeWidgetItemIterator it(frame->Tree()); *it; ++it)
            if (frame->Decoder().Items()[size_t((*it)->data(0, Qt::UserRole).toInt())].Kind == kind)
                EXPECT_TRUE(SameIcon((*it)->icon(0), traceframe::TraceKindIcon(kind))) << kind;
    // Every kind from ttError to ttSendAid must have a non-null icon, and each pair is compared
    // once: n kinds give n(n - 1) / 2 comparisons.
    for (int a = ttError; a <= ttSendAid; ++a) {
        EXPECT_FALSE(traceframe::TraceKindIcon(a).isNull()) << a;
        for (int b = a + 1; b <= ttSendAid; ++b)
            EXPECT_FALSE(SameIcon(traceframe::TraceKindIcon(a), traceframe::TraceKindIcon(b))) << a << " " << b;
    }
}

// Text from a trace is component text (Windows-1252), and so are the names of stored
// connections: the tree, a node renamed by its end record, the events list, the Connect menu
// and the message of a connection that fails all keep their letters.
TEST(TraceViewerWindow, TraceTextAndConnectionNamesKeepTheirLetters)
{
    using namespace tracecases;
    QTemporaryDir dir;
    TScriptedPrompter prompter;
    TfrmTrace form;
    TBuilderTraceFrame* frame = form.Frame();
    QTreeWidget events;
    frame->SetListViewEvents(&events);
    // The string escapes are Windows-1252 bytes. The empty end record leaves the SendKeys node's
    // name unchanged, while the WaitFor end record renames its node to its own text.
    for (const std::string& r : {Text(ttConnected, "h"), Text(ttStartMethod, "SendKeys(\"M\xFCller@E\")"),
                                 Text(ttEndMethod, ""), Text(ttStartMethod, "WaitFor \"Gr\xF6\xDF" "e\""),
                                 Text(ttEndMethod, "WaitFor \"Gr\xF6\xDF" "e\",True"), Text(ttEvent, "Stra\xDF" "e ge\xE4ndert")})
        frame->Process(std::string_view(r));
    std::vector<std::string> tree; // in UTF-8
    for (QTreeWidgetItemIterator it(frame->Tree()); *it; ++it)
        tree.push_back((*it)->text(0).toStdString());
    EXPECT_EQ(tree, (std::vector<std::string>{"h", "SendKeys(\"Müller@E\")", "WaitFor \"Größe\",True", "Straße geändert"}));
    // Only the ttEvent record appears in the events list.
    ASSERT_EQ(events.topLevelItemCount(), 1);
    EXPECT_EQ(events.topLevelItem(0)->text(0).toStdString(), "Straße geändert");

    frame->Profiles().SetFileName(dir.filePath("Traces.ovp").toStdString());
    const TLoopbackPort closed;
    TMemoryStream profile;
    {
        TWriter w(profile, 1024);
        w.WriteString("127.0.0.1");
        w.WriteInteger(closed.Port());
    }
    // The connection name is stored in Windows-1252, but the menu and the error message must show
    // it in UTF-8.
    frame->Profiles().Write("Connections", "Z\xFCrich", profile);
    frame->LoadConnections();
    ASSERT_EQ(frame->ConnectionMenu()->actions().size(), 3);
    EXPECT_EQ(frame->ConnectionMenu()->actions()[2]->text().toStdString(), "Zürich");
    frame->ConnectionMenu()->actions()[2]->trigger();
    EXPECT_EQ(prompter.Log, std::vector<std::string>{"error:Connection with 'Zürich' failed."});
}

TEST(TraceViewerWindow, PrinterSetupShowsThePrintDialogAndExitClosesTheWindows)
{
    TfrmTrace form;
    QString shown;
    // trigger() blocks in the print dialog's modal loop; this zero-delay timer fires inside that
    // loop, notes the dialog's class and rejects it, so that trigger() can return.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = QString::fromLatin1(dialog->metaObject()->className());
            dialog->reject();
        }
    });
    form.Frame()->Action("Printer &Setup")->trigger();
    EXPECT_EQ(shown, "QPrintDialog");

    QWidget main;
    main.show();
    form.show();
    // Exit closes every top-level window, including the unrelated main widget, not only the
    // viewer.
    form.Frame()->Action("E&xit")->trigger();
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(form.isVisible());
}
