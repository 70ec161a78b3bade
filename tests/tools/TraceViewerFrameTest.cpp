// The trace viewer's window: a TN3270E session on the fake demo host replayed in process and
// from its spool file, the remote connection to the trace server, and a screenshot.

#include "TraceSupport.h"

#include "hosts/FakeTn3270Host.h"
#include "support/ScriptedPrompter.h"
#include "uOrv3270e.h"
#include "uOrvScreenControl.h"
#include "uOrvTraceDlg.h"
#include "uOrvTraceFrame.h"
#include "uOrvTraceInfo.h"
#include "uOrvValueStream.h"
#include "uOrvProfiles.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using namespace FakeTn3270;
using traceframe::TBuilderTraceFrame;

namespace {

struct TSignOnSession {
    explicit TSignOnSession(TOrvTrace& T)
    {
        S.SetConnString("127.0.0.1;PORT=" + std::to_string(Host.Start(DemoDialogue(TOptions(), std::make_shared<TLog>()), true)));
        S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this](TObject*) { ++Ends; }), ceSessionDisconnected);
        T.SetOrvCom(&S);
    }
    ~TSignOnSession()
    {
        S.Disconnect();
        WaitFor([this] { return !S.HasReader(); }, 5s);
        Host.Stop();
    }
    void Run()
    {
        S.Connect();
        ASSERT_TRUE(WaitFor([&] { return Row1("DEMO HOST"); }, 10s));
        S.SendKeys("TSOUSER@E");
        ASSERT_TRUE(WaitFor([&] { return Row1("DEMO MENU"); }, 10s));
        S.SendKeys("@3");
        ASSERT_TRUE(WaitFor([&] { return Ends.load() > 0; }, 10s));
    }
    bool Row1(const std::string& Text) { return S.GetScreenRow(1).find(Text) != std::string::npos && !S.IsLocked(); }
    TFakeHost Host;
    TOrv3270E S;
    std::atomic<int> Ends{0};
};

TfrmTrace* ShownViewer()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TfrmTrace*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

std::string Tree(TBuilderTraceFrame* F) { return F->Decoder().TreeText(); }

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
    ASSERT_TRUE(WaitFor([&] { return Count(Tree(frame), "OnScreenChange") >= 3; }, 10s)) << Tree(frame);
    const std::string tree = Tree(frame);
    EXPECT_EQ(tree.find("left from before"), std::string::npos) << "the connection cleared the view";
    EXPECT_EQ(tree.rfind("127.0.0.1\n  OnConnect\n", 0), 0u) << tree;
    EXPECT_NE(tree.find("  ENTER\n    OnSendAid\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("  PF03\n    OnSendAid\n"), std::string::npos) << tree;
    EXPECT_NE(form->Emulator()->GetScreenRow(1).find("Goodbye."), std::string::npos);

    // The first sent screen: the logon screen with the typed user id marked as sent.
    int sent = -1;
    for (size_t i = 0; i < frame->Decoder().Items().size() && sent < 0; ++i)
        if (frame->Decoder().Items()[i].Text == "OnSendAid")
            sent = int(i);
    ASSERT_GE(sent, 0);
    QTreeWidgetItem* item = nullptr;
    for (QTreeWidgetItemIterator it(frame->Tree()); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == sent)
            item = *it;
    ASSERT_NE(item, nullptr);
    emit frame->Tree()->itemClicked(item, 0);
    EXPECT_NE(form->Emulator()->GetScreenRow(1).find("DEMO HOST"), std::string::npos);
    const TORVFields* shown = form->Emulator()->GeTOrvFields();
    std::vector<std::string> marked;
    for (int i = 0; i < shown->Count(); ++i)
        if (shown->Items(i)->Template() == 1)
            marked.push_back(shown->Items(i)->Data());
    EXPECT_EQ(marked, std::vector<std::string>{"TSOUSER"});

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
    TFixedTraceSeams seams;
    QTemporaryDir dir;
    std::string file;
    int screens = 0;
    {
        TOrvTrace t;
        t.SetDirectory(dir.path().toStdString());
        t.SetSocketPort(FreeLoopbackPort());
        t.SetActive(true);
        TSignOnSession session(t);
        session.Run();
        file = t.TraceInfo() ? t.TraceInfo()->FileName() : std::string();
        for (const QString& n : QDir(dir.path()).entryList({"*.twt"}, QDir::Files))
            file = dir.filePath(n).toStdString();
        for (const std::string& e : SpoolEntries(file))
            if (auto r = ReadTraceRecord(e); r && r->Kind == ttFieldsReceived)
                ++screens;
        ASSERT_GE(screens, 3);
        const std::string copy = dir.filePath("copy.twt").toStdString();
        ASSERT_TRUE(QFile::copy(QString::fromStdString(file), QString::fromStdString(copy)));
        file = copy;
    }
    TScriptedPrompter prompter;
    TfrmTrace form;
    QStatusBar bar;
    form.Frame()->SetStatusBar(&bar);
    form.Frame()->Profiles().SetFileName(dir.filePath("Traces.ovp").toStdString());
    TMemoryStream none; // the store exists once it holds a connection
    form.Frame()->Profiles().Write("Connections", "Lab", none);
    prompter.File = file;
    form.Frame()->Action("&Open...")->trigger();
    EXPECT_EQ(form.Frame()->Profiles().GetCurrent("DefaultDir"), dir.path().toStdString());
    EXPECT_EQ(Count(Tree(form.Frame()), "OnScreenChange"), screens);
    EXPECT_EQ(form.Frame()->StatusText(2).toStdString(), "File: " + file);
    EXPECT_NE(form.Emulator()->GetScreenRow(1).find("Goodbye."), std::string::npos);
    EXPECT_TRUE(form.Frame()->Action("&Save")->isEnabled());

    // Saved again, the spool holds the same entries.
    const std::string saved = dir.filePath("saved.twt").toStdString();
    prompter.File = saved;
    form.Frame()->Action("&Save")->trigger();
    EXPECT_EQ(SpoolEntries(saved), SpoolEntries(file));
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
    t->SetSocketPort(FreeLoopbackPort());
    t->SetActive(true);
    ASSERT_TRUE(t->Trace(ttConnected, "remote.host"));
    for (int i = 0; i < 3; ++i)
        t->Trace(ttInfo, "line " + std::to_string(i));
    // A 27x132 screen: its field list is well over 8192 bytes.
    THostFields big;
    big.Rows = 27;
    big.Cols = 132;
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
    ASSERT_EQ(frame->ConnectionMenu()->actions().size(), 3);
    prompter.Inputs.push_back(t->TraceInfo()->Name());
    frame->ConnectionMenu()->actions()[2]->trigger();
    ASSERT_TRUE(frame->Connected());
    EXPECT_EQ(frame->StatusText(0), "Connected");
    EXPECT_EQ(frame->Action("Disconnect")->isChecked(), true);
    ASSERT_TRUE(WaitFor([&] { return Count(Tree(frame), "OnScreenChange") == 1; }, 10s)) << Tree(frame);
    EXPECT_EQ(Tree(frame), "remote.host\n  line 0\n  line 1\n  line 2\n  OnScreenChange\n");
    ASSERT_EQ(prompter.Log.size(), 1u);
    EXPECT_NE(prompter.Log[0].find(t->TraceInfo()->Name()), std::string::npos);
    EXPECT_EQ(form.Emulator()->RowCount(), 27);
    EXPECT_EQ(form.Emulator()->GetColCount(), 132);
    EXPECT_EQ(form.Emulator()->GetScreenRow(27).substr(0, 10), std::string(10, 'B'));

    t->Trace(ttInfo, "live");
    ASSERT_TRUE(WaitFor([&] { return Tree(frame).find("live") != std::string::npos; }, 10s));

    t.reset(); // the server goes
    ASSERT_TRUE(WaitFor([&] { return !frame->Connected(); }, 15s));
    EXPECT_EQ(frame->StatusText(0), "No connected");
    EXPECT_NE(frame->Action("Connect"), nullptr);
    EXPECT_TRUE(frame->Action("&Open...")->isEnabled());
    EXPECT_FALSE(frame->Action("Copy &Fields")->isEnabled());
}

TEST(TraceViewerWindow, AConnectionThatCannotBeOpenedIsReported)
{
    TScriptedPrompter prompter;
    TfrmTrace form;
    EXPECT_FALSE(form.Frame()->ConnectCsRemote("Lab", "127.0.0.1", FreeLoopbackPort()));
    EXPECT_FALSE(form.Frame()->ConnectCsRemote("Nowhere"));
    EXPECT_EQ(prompter.Log, (std::vector<std::string>{"error:Connection with 'Lab' failed.", "error:Connection with 'Nowhere' failed."}));
    EXPECT_FALSE(form.Frame()->Connected());
}

TEST(TraceViewerWindow, ThePlaceIsKeptInTheUsersSettings)
{
    QTemporaryDir home;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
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
