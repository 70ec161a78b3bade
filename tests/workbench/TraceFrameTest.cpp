// The workbench's trace frame: a trace file written by the trace component read off-line,
// a session followed from the trace server on loopback, damaged records and files, the
// spool and its copy, the views and the connections dialog.

#include "support/ScriptedPrompter.h"
#include "tools/TraceCases.h"
#include "tools/TraceSupport.h"
#include "uBuilderScreenGrid.h"
#include "uOrvEvMgr.h"
#include "uOrvProfiles.h"
#include "uOrvTrace.h"
#include "uOrvTraceFrame.h"
#include "uOrvTraceInfo.h"
#include "uOrvdeskTraceFrame.h"
#include "uTraceConnections.h"
#include "uTwClipboard.h"
#include "workbench/TwNodeTestTree.h"

#include <QAction>
#include <QMenuBar>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using namespace tracecases;

namespace {

// A frame whose connection store lives in a scratch folder.
struct TFrameFixture {
    TFrameFixture()
    {
        Frame.Profiles().SetFileName(Dir.filePath("Traces.ovp").toStdString());
        Frame.resize(1100, 520);
    }
    std::string Tree() const { return Frame.Decoder().TreeText(); }
    std::string Path(const char* Name) const { return Dir.filePath(QLatin1String(Name)).toStdString(); }
    QTemporaryDir Dir;
    TScriptedPrompter Prompter;
    TfScreen Frame;
};

std::vector<std::string> Column(QTreeWidget* List, int Col)
{
    std::vector<std::string> out;
    for (int i = 0; i < List->topLevelItemCount(); ++i)
        out.push_back(List->topLevelItem(i)->text(Col).toStdString());
    return out;
}

QTreeWidgetItem* NodeItem(TfScreen& F, const std::string& Text)
{
    for (QTreeWidgetItemIterator it(F.tv); *it; ++it)
        if ((*it)->text(0).toStdString() == Text)
            return *it;
    return nullptr;
}

// A 27x132 screen whose field list is well over the 8192 bytes of one receive.
std::string BigScreen()
{
    std::vector<TF> fields;
    for (int r = 1; r <= 27; ++r)
        for (int c = 1; c + 10 <= 132; c += 11)
            fields.push_back({r, c, 10, std::string(10, char('A' + r % 26)), false, true});
    return Screen(fields, 27, 132, 0);
}

const std::string Logon = Screen({{1, 1, 5, "NAME:", false, true}, {1, 8, 10, ""}, {2, 1, 4, "PASS", false, true}, {2, 8, 10, ""}}, 24, 80, 8);

// A trace component serving on the trace server's port, its session begun with a
// connection to remote.host.
std::unique_ptr<TOrvTrace> ServingTrace(const TFrameFixture& F)
{
    auto t = std::make_unique<TOrvTrace>();
    t->SetDirectory(F.Dir.path().toStdString());
    t->SetSocketPort(TraceServerPort());
    t->SetActive(true);
    EXPECT_TRUE(t->Trace(ttConnected, "remote.host"));
    return t;
}

// The connections dialog on a store of its own in a scratch folder, refreshed.
struct TDialogFixture {
    TDialogFixture()
    {
        Store.SetFileName(Dir.filePath("Traces.ovp").toStdString());
        Dlg.SetProfiles(&Store);
        Dlg.Refresh();
    }
    QTemporaryDir Dir;
    TScriptedPrompter Prompter;
    TOrvProfiles Store;
    TDlgConn Dlg;
};

std::string Stored(TOrvTrace& T)
{
    std::string file;
    for (const QString& n : QDir(QString::fromStdString(T.Directory())).entryList({"*.twt"}, QDir::Files))
        file = QDir(QString::fromStdString(T.Directory())).filePath(n).toStdString();
    return file;
}

} // namespace

TEST(TraceFrame, TheComponentsTraceFileReadOffLineFillsTheViewsAndSavesAgain)
{
    TFixedTraceSeams seams;
    TFrameFixture f;
    std::string file;
    {
        TOrvTrace t;
        t.SetDirectory(f.Dir.path().toStdString());
        t.SetSocketPort(TraceServerPort());
        t.SetActive(true);
        ASSERT_TRUE(t.Trace(ttConnected, "host.lab"));
        t.Trace(ttInfo, "hello");
        t.Trace(ttEvent, "OnScreenChange");
        t.Trace(ttFieldsReceived, reinterpret_cast<const uint8_t*>(Logon.data()), int(Logon.size()));
        t.Trace(ttSendAid, "ENTER");
        const std::string sent = Screen({{1, 8, 10, "SMITH", true}}, 24, 80, 20);
        t.Trace(ttSendingFields, reinterpret_cast<const uint8_t*>(sent.data()), int(sent.size()));
        const std::string big = BigScreen();
        t.Trace(ttFieldsReceived, reinterpret_cast<const uint8_t*>(big.data()), int(big.size()));
        file = Stored(t);
        ASSERT_FALSE(file.empty());
        const std::string copy = f.Path("copy.twt");
        ASSERT_TRUE(QFile::copy(QString::fromStdString(file), QString::fromStdString(copy)));
        file = copy;
    }
    const size_t entries = SpoolEntries(file).size();
    ASSERT_EQ(entries, 7u);

    WriteTraceConnection(f.Frame.Profiles(), "Lab", "127.0.0.1", 1024); // the store exists once it holds one
    f.Prompter.File = file;
    f.Frame.actOpen->trigger();
    EXPECT_EQ(f.Frame.Profiles().GetCurrent("DefaultDir"), f.Dir.path().toStdString());
    EXPECT_EQ(f.Frame.StatusText(2), "File: copy.twt");
    // The OnScreenChange event stands for nothing of its own; the first AID closes the
    // connection node, so it and what follows sit at the top level.
    EXPECT_EQ(f.Tree(), "host.lab\n  hello\n  OnScreenChange\nENTER\n  OnSendAid\n  OnScreenChange\n");
    EXPECT_EQ(Column(f.Frame.lvEvents, 1), (std::vector<std::string>{"OnScreenChange", "OnSendAid", "OnScreenChange"}));
    EXPECT_EQ(Column(f.Frame.lvEvents, 2), std::vector<std::string>(3, "14:07:09,123 ms."));
    EXPECT_EQ(f.Frame.lvScreens->topLevelItemCount(), 2);
    EXPECT_EQ(f.Frame.lvEvents->currentItem(), f.Frame.lvEvents->topLevelItem(2));
    EXPECT_EQ(f.Frame.ScreenGrid->RowCount(), 27);
    EXPECT_EQ(f.Frame.ScreenGrid->GetColCount(), 132);
    EXPECT_EQ(f.Frame.ScreenGrid->GetScreenRow(27).substr(0, 10), std::string(10, 'B'));
    EXPECT_TRUE(f.Frame.actCopyFields->isEnabled());

    // The spool is private to the user and holds every record read; Save Trace copies it.
    const std::string spool = f.Frame.Decoder().SpoolFileName();
    ASSERT_FALSE(spool.empty());
    EXPECT_EQ(QFile::permissions(QString::fromStdString(spool)) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
    ASSERT_TRUE(f.Frame.actSaveTrace->isEnabled());
    const std::string saved = f.Path("saved.twt");
    WriteTestFile(saved, "old contents that are longer than nothing");
    f.Prompter.File = saved;
    f.Frame.actSaveTrace->trigger();
    EXPECT_EQ(SpoolEntries(saved), SpoolEntries(file));

    f.Frame.actClear->trigger();
    EXPECT_EQ(f.Frame.tv->topLevelItemCount() + f.Frame.lvEvents->topLevelItemCount() + f.Frame.lvScreens->topLevelItemCount(), 0);
    EXPECT_FALSE(f.Frame.actSaveTrace->isEnabled());
    EXPECT_FALSE(f.Frame.actClear->isEnabled());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(spool))) << "the spool goes with the trace";
}

TEST(TraceFrame, DamagedRecordsAreDroppedYetSpooled)
{
    TFrameFixture f;
    const std::string whole = Text(ttInfo, "fine");
    const int rows = f.Frame.ScreenGrid->RowCount();
    const struct {
        const char* Name;
        std::string Record;
        const char* Tree;
    } cases[] = {
        {"empty", "", ""},
        {"header cut", whole.substr(0, 9), ""},
        {"text cut", whole.substr(0, whole.size() - 2), ""},
        {"value without text", Rec(ttInfo, TTraceValue::Null()), "Unknown data type: 1\n"},
        {"screen that does not read", Fields(ttFieldsReceived, "\x01\x02garbage"), "OnScreenChange\n"},
        {"screen of 300 rows", Fields(ttFieldsReceived, Screen({}, 255, 255)), "OnScreenChange\n"},
        {"kind out of range", Rec(99, TTraceValue("x")), ""},
    };
    for (const auto& c : cases) {
        f.Frame.ClearTrace();
        f.Frame.ProcessTraceRecord(std::string_view(c.Record));
        EXPECT_EQ(f.Tree(), c.Tree) << c.Name;
        EXPECT_EQ(SpoolEntries(f.Frame.Decoder().SpoolFileName()), std::vector<std::string>{c.Record}) << c.Name;
        EXPECT_EQ(f.Frame.ScreenGrid->RowCount(), rows) << c.Name << ": a damaged screen leaves the grid alone";
    }
}

TEST(TraceFrame, ElapsedCountsFromThePreviousRowOfEitherList)
{
    TFrameFixture f;
    auto at = [](int Kind, const TTraceValue& Value, int Ms) { return Rec(Kind, Value, {738000, 36000000 + Ms}); };
    auto text = [&](int Kind, const char* T, int Ms) { return at(Kind, TTraceValue(T), Ms); };
    auto fields = [&](int Kind, int Ms) { return at(Kind, TTraceValue::Bytes(Logon), Ms); };
    // Records that add no row (a wait, the screen-change event, an AID) still pass time.
    for (const std::string& r : {text(ttConnected, "h", 0), text(ttEvent, "OnConnect", 0), text(ttStartMethod, "WaitFor", 500),
                                 text(ttEndMethod, "WaitFor,True", 7502), text(ttEvent, "OnSystemUnlock", 7503),
                                 text(ttEvent, "OnScreenChange", 7550), fields(ttFieldsReceived, 7600),
                                 text(ttSendAid, "ENTER", 7650), fields(ttSendingFields, 7700), fields(ttFieldsReceived, 8000)})
        f.Frame.ProcessTraceRecord(std::string_view(r));
    EXPECT_EQ(Column(f.Frame.lvEvents, 1), (std::vector<std::string>{"OnConnect", "OnSystemUnlock", "OnScreenChange", "OnSendAid", "OnScreenChange"}));
    // A screen's row goes in before its event row, which therefore shows 0 ms.
    EXPECT_EQ(Column(f.Frame.lvEvents, 3), (std::vector<std::string>{"  0 ms.", "7503 ms.", "  0 ms.", "100 ms.", "  0 ms."}));
    const std::vector<std::string> screens{" 97 ms.", "300 ms."};
    EXPECT_EQ(Column(f.Frame.lvScreens, 1), (std::vector<std::string>{"10:00:07,600 ms.", "10:00:08,000 ms."}));
    EXPECT_EQ(Column(f.Frame.lvScreens, 2), screens);

    // Listed again, the screens show what they showed, and the next row counts from the last.
    EvMgr->NotifyEvent(nullptr, 8225);
    EXPECT_EQ(Column(f.Frame.lvScreens, 2), screens);
    f.Frame.ProcessTraceRecord(std::string_view(text(ttEvent, "OnSystemLock", 9000)));
    EXPECT_EQ(Column(f.Frame.lvEvents, 3).back(), "1000 ms.");

    // A clear starts the count again.
    f.Frame.ClearTrace();
    f.Frame.ProcessTraceRecord(std::string_view(text(ttEvent, "OnConnect", 20000)));
    EXPECT_EQ(Column(f.Frame.lvEvents, 3), std::vector<std::string>{"  0 ms."});
}

TEST(TraceFrame, SaveTraceSaysWhatTheSpoolMissedAndAFailedSaveKeepsTheOldFile)
{
    TFrameFixture f;
    const std::string saved = f.Path("t.twt"), old = "the last good trace";
    WriteTestFile(saved, old);
    f.Prompter.File = saved;
    const std::string a = Text(ttInfo, "a"), b = Text(ttInfo, "b");
    f.Frame.ProcessTraceRecord(std::string_view(a));
    {
        TFileSizeLimit full(1);
        f.Frame.ProcessTraceRecord(std::string_view(b));
    }
    f.Prompter.Answer = TOrvPrompter::paNo;
    f.Frame.actSaveTrace->trigger();
    EXPECT_EQ(f.Prompter.Log, std::vector<std::string>{"box:Save Trace|The trace is incomplete: the last 1 of the 2 records received could "
                                                       "not be kept in the temporary folder (" + f.Frame.Decoder().SpoolError() +
                                                       ").\n\nSave only the 1 record before them?"});
    EXPECT_EQ(LoadFileBytes(saved), old);

    // Full while the copy is written: the old file stays, and the person sees why.
    f.Prompter.Answer = TOrvPrompter::paYes;
    f.Prompter.Log.clear();
    {
        TFileSizeLimit full(4);
        f.Frame.actSaveTrace->trigger();
    }
    ASSERT_EQ(f.Prompter.Log.size(), 3u);
    EXPECT_EQ(f.Prompter.Log[2], "error:Cannot write file \"" + saved + "\". File too large");
    EXPECT_EQ(LoadFileBytes(saved), old);

    f.Frame.actSaveTrace->trigger();
    EXPECT_EQ(LoadFileBytes(saved), Entry(a));
    EXPECT_EQ(QDir(f.Dir.path()).entryList(QDir::Files), QStringList{"t.twt"}) << "no copy left behind";
}

TEST(TraceFrame, DamagedTraceFilesAreReadUpToTheDamage)
{
    TFrameFixture f;
    const std::string a = Text(ttInfo, "first"), b = Text(ttInfo, "second");
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Tree;
    } cases[] = {
        {"whole", Entry(a) + Entry(b), "first\nsecond\n"},
        {"last entry cut", Entry(a) + Entry(b).substr(0, 10), "first\n"},
        {"length past the end", Entry(a) + std::string("\xff\xff\xff\x7f", 4) + b, "first\n"},
        {"huge length", std::string("\xff\xff\xff\xff", 4) + a, ""},
        {"three bytes", "\x01\x00\x00", ""},
        {"empty entry between", Entry(a) + Entry("") + Entry(b), "first\nsecond\n"},
    };
    for (const auto& c : cases) {
        const std::string file = f.Path("damaged.twt");
        WriteTestFile(file, c.Bytes);
        f.Frame.OpenTraceFile(file);
        EXPECT_EQ(f.Tree(), c.Tree) << c.Name;
    }
    f.Frame.OpenTraceFile(f.Path("missing.twt"));
    EXPECT_EQ(f.Prompter.Log.back(), "error:Cannot open " + f.Path("missing.twt"));
}

TEST(TraceFrame, TheNodeStackNestsMethodsPagesAndAids)
{
    TFrameFixture f;
    const std::vector<std::string> records = {
        Text(ttStartPage, "Page"),       Text(ttStartMethod, "WaitFor"), Text(ttSetVariable, "v=1"),
        Text(ttEndMethod, "WaitFor,5"),  Text(ttEndPage, ""),            Text(ttConnected, "h"),
        Text(ttSendAid, "ENTER"),        Text(ttEvent, "OnScreenChange"), Text(ttEvent, "OnTimer"),
        Text(ttEndMethod, "done"),       Text(ttError, "boom"),          Text(ttStartMethod, "Keep"),
        Text(ttEndMethod, ""),           Text(ttStartMethod, "Sign"),    Text(ttEndMethod, "signed in"),
    };
    for (const std::string& r : records)
        f.Frame.ProcessTraceRecord(std::string_view(r));
    // An end record renames its node: joined up to the comma when the texts agree there,
    // else to its own text unless that is empty. A method end closes the AID above it too,
    // and the AID closed the connection node before it.
    EXPECT_EQ(f.Tree(), "Page\n  WaitFor,5\n    v=1\nh\ndone\n  OnTimer\nboom\nKeep\nsigned in\n");
    // Only the records with data show a screen or an event row.
    EXPECT_EQ(Column(f.Frame.lvEvents, 1), std::vector<std::string>{"OnTimer"});

    // A record without stream (the in-process mark before a connection) clears everything.
    f.Frame.ProcessTraceRecord(std::nullopt);
    EXPECT_EQ(f.Tree(), "");
    EXPECT_FALSE(f.Frame.actClear->isEnabled());
}

TEST(TraceFrame, ClickedScreensListTheirFieldsAndShowFieldDetails)
{
    TFrameFixture f;
    for (const std::string& r : {Text(ttConnected, "h"), Fields(ttFieldsReceived, Logon), Text(ttSendAid, "Enter"),
                                 Fields(ttSendingFields, Screen({{1, 8, 10, "SMITH", true}}, 24, 80, 20)),
                                 Fields(ttFieldsReceived, Screen({{1, 1, 4, "DONE", false, true}}))})
        f.Frame.ProcessTraceRecord(std::string_view(r));
    EXPECT_EQ(f.Frame.ScreenGrid->GetScreenRow(1).substr(0, 4), "DONE");

    std::vector<std::string> raised;
    const void* tag = &raised;
    EvMgr->RegisterNotification(tag, 8213, TNotifyEvent::FromCallable([&](TObject*) { raised.push_back("8213"); }));
    emit f.Frame.tv->itemClicked(NodeItem(f.Frame, "OnScreenChange"), 0);
    EXPECT_EQ(raised, std::vector<std::string>{"8213"});
    EXPECT_EQ(f.Frame.ScreenGrid->GetScreenRow(1).substr(0, 5), "NAME:");
    EXPECT_EQ(Column(f.Frame.lvScreen, 1), (std::vector<std::string>{"R1C1", "R1C8", "R2C1", "R2C8"}));
    EXPECT_EQ(f.Frame.lvEvents->currentItem(), f.Frame.lvEvents->topLevelItem(0));

    // The sent screen: the logon screen with the typed name marked as sent, listed alone.
    emit f.Frame.lvEvents->itemClicked(f.Frame.lvEvents->topLevelItem(1), 0);
    EXPECT_EQ(f.Frame.tv->currentItem(), NodeItem(f.Frame, "OnSendAid"));
    EXPECT_EQ(Column(f.Frame.lvScreen, 5), std::vector<std::string>{"SMITH"});
    ASSERT_EQ(f.Frame.ScreenGrid->SentFields().Count(), 1);
    EXPECT_EQ(f.Frame.ScreenGrid->GetScreenRow(1).substr(0, 13), "NAME:  SMITH ");

    // A field row: the grid selects its field and the details window describes it.
    emit f.Frame.lvScreen->itemClicked(f.Frame.lvScreen->topLevelItem(0), 0);
    ASSERT_EQ(f.Frame.ScreenGrid->SelectedFields().size(), 1u);
    QTreeWidget* details = f.Frame.FieldDetails();
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->windowTitle(), "Field Properties");
    EXPECT_EQ(Column(details, 0), (std::vector<std::string>{"Name", "Row", "Col", "Len", "Pos", "Visible", "High", "Reverse",
                                                            "Blinking", "Underline", "Color", "Editable", "Numeric",
                                                            "Mandatory", "Modified", "Skip"}));
    EXPECT_EQ(details->topLevelItem(2)->text(1), "8");
    EXPECT_EQ(details->topLevelItem(11)->text(1), "True");
    EvMgr->NotifyEvent(nullptr, 8212);
    EXPECT_FALSE(details->isVisible());

    // The field-list tab lists the selected screen's fields when the list is empty.
    f.Frame.lvScreen->clear();
    f.Frame.tv->setCurrentItem(NodeItem(f.Frame, "OnSendAid"));
    f.Frame.FlatTab1->setCurrentIndex(1);
    EXPECT_TRUE(f.Frame.lvScreen->isVisible() || !f.Frame.isVisible());
    EXPECT_EQ(f.Frame.lvScreen->topLevelItemCount(), 1);
    f.Frame.FlatTab1->setCurrentIndex(0);

    // 8225 lists the screens again; 2457 clears the screen and the trace.
    f.Frame.lvScreens->clear();
    EvMgr->NotifyEvent(nullptr, 8225);
    EXPECT_EQ(f.Frame.lvScreens->topLevelItemCount(), 2);
    EXPECT_FALSE(f.Frame.actOpen->isVisible());
    EvMgr->NotifyEvent(nullptr, 8226);
    EXPECT_TRUE(f.Frame.actOpen->isVisible());
    EXPECT_FALSE(f.Frame.actConnect->isVisible());

    f.Frame.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.Frame.grab().save(QString::fromStdString(TestOutputPath("workbench-trace-frame.png"))));

    EvMgr->NotifyEvent(nullptr, 2457);
    EXPECT_EQ(f.Frame.ScreenGrid->GetScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(f.Frame.tv->topLevelItemCount() + f.Frame.lvScreen->topLevelItemCount(), 0);
    EvMgr->UnRegisterNotificator(tag);
}

// The captured screen becomes a template screen on the node clipboard: one field per field,
// named by its place; a template screen holds 24 x 80, so fields beyond stay out. (Records
// keep no variable mark: a pasted field is variable when it is unprotected.)
TEST(TraceFrame, TheCapturedScreenGoesToTheNodeClipboardAsATemplateScreen)
{
    RegisterModelNodes();
    RegisterActionNodes();
    BuildAddItems();
    TFrameFixture f;
    const auto pasted = [] {
        twtest::TTree tree;
        auto* group = tree.Add<THostGroup>(tree.App, "Captured");
        std::vector<THostNode*> nodes;
        TTWClipBoard().PasteNodes(nullptr, group, nodes);
        std::vector<std::string> out;
        auto* screen = nodes.size() == 1 ? dynamic_cast<THostScreen*>(nodes[0]) : nullptr;
        if (!screen)
            return out;
        out.push_back("cursor " + std::to_string(screen->CursorPos()));
        for (THostNode* n : screen->Children())
            if (auto* field = dynamic_cast<THostScreenField*>(n))
                out.push_back(field->Desc() + (field->Variable ? " var " : " ") + field->Data);
        return out;
    };

    // Copy Screen is offered once there is a screen: in the Edit menu and on the pop-up of
    // the screen and the screen list.
    EXPECT_FALSE(f.Frame.actCopyScreen->isEnabled());
    EXPECT_TRUE(f.Frame.pmScreen->actions().contains(f.Frame.actCopyScreen));
    EXPECT_EQ(f.Frame.ScreenGrid->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(f.Frame.lvScreens->contextMenuPolicy(), Qt::CustomContextMenu);
    bool inEditMenu = false;
    for (QAction* menu : f.Frame.MenuBar->actions())
        if (menu->menu() && menu->text() == "&Edit")
            inEditMenu = menu->menu()->actions().contains(f.Frame.actCopyScreen);
    EXPECT_TRUE(inEditMenu);
    for (const std::string& r : {Text(ttConnected, "h"), Fields(ttFieldsReceived, Logon)})
        f.Frame.ProcessTraceRecord(std::string_view(r));
    if (!f.Frame.actCopyScreen->isEnabled() && f.Frame.lvScreens->topLevelItemCount() > 0)
        f.Frame.lvScreens->itemClicked(f.Frame.lvScreens->topLevelItem(0), 0);
    ASSERT_TRUE(f.Frame.actCopyScreen->isEnabled());
    TemplateModified = false;
    f.Frame.actCopyScreen->trigger();
    EXPECT_FALSE(TemplateModified); // a copy changes no template
    EXPECT_EQ(TTWClipBoard().GetComponentClassName(), "THostScreen");
    EXPECT_EQ(pasted(), (std::vector<std::string>{"cursor 8", "R1C1 NAME:", "R1C8 var ", "R2C1 PASS", "R2C8 var "}));

    f.Frame.ProcessTraceRecord(std::string_view(Fields(ttFieldsReceived, BigScreen())));
    f.Frame.miCopyScreenClick();
    const std::vector<std::string> big = pasted();
    ASSERT_FALSE(big.empty());
    EXPECT_EQ(big.front(), "cursor 1"); // the big screen has no cursor
    EXPECT_EQ(big.size(), 1u + 24 * 8); // rows 1-24, columns 1, 12, ... 78
    EXPECT_EQ(big.back(), "R24C78 " + std::string(10, char('A' + 24 % 26)));
}

// Copy Screen says in the window's status bar how many fields a template screen could not
// hold; a copy that kept every field says nothing (and clears what an earlier one said). A
// window without a status bar gets none from it: its widgets stay as they were.
TEST(TraceFrame, CopyScreenSaysHowManyFieldsWereLeftOut)
{
    RegisterModelNodes();
    RegisterActionNodes();
    BuildAddItems();
    struct TCase {
        const char* What;
        std::string Fields;
        QString Said;
    } cases[] = {
        {"27 x 132", BigScreen(), "132 fields beyond row 24 or column 80 were left out of the copied screen"},
        {"24 x 80", Logon, ""},
        // A field without cells is no loss; a field longer than a row is.
        {"one beyond, one without cells",
         Screen({{1, 1, 10, "KEPT"}, {25, 1, 10, "ROW 25"}, {26, 5, 0, ""}}, 27, 132, 0),
         "1 field beyond row 24 or column 80 was left out of the copied screen"},
        {"longer than a row", Screen({{2, 1, 100, "LONG"}, {3, 1, 10, "KEPT"}}, 27, 132, 0),
         "1 field beyond row 24 or column 80 was left out of the copied screen"},
    };
    for (const bool hasBar : {true, false}) {
        SCOPED_TRACE(hasBar ? "window with a status bar" : "window without one");
        QMainWindow window; // holds the frame, and outlives it
        // The workbench window has its bar from the start.
        QStatusBar* bar = hasBar ? window.statusBar() : nullptr;
        TFrameFixture f;
        window.setCentralWidget(&f.Frame);
        const QList<QStatusBar*> bars = window.findChildren<QStatusBar*>();
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.What);
            f.Frame.ProcessTraceRecord(std::string_view(Fields(ttFieldsReceived, c.Fields)));
            f.Frame.miCopyScreenClick();
            EXPECT_EQ(TTWClipBoard().GetComponentClassName(), "THostScreen");
            EXPECT_EQ(window.findChildren<QStatusBar*>(), bars);
            if (bar)
                EXPECT_EQ(bar->currentMessage(), c.Said);
        }
    }
}

TEST(TraceFrame, TraceViewsDockIntoTheNamedPanelsOfAnotherForm)
{
    TFrameFixture f;
    QWidget form;
    auto* tree = new QWidget(&form);
    tree->setObjectName("pnlEvTree");
    auto* screens = new QWidget(&form);
    screens->setObjectName("pnlScreenList");
    auto* events = new QWidget(&form);
    events->setObjectName("pnlEvList");
    EvMgr->NotifyEvent(&form, 8210);
    EXPECT_EQ(f.Frame.pnlTraceInspector->parentWidget(), tree);
    EXPECT_EQ(f.Frame.lvScreens->parentWidget(), screens);
    EXPECT_EQ(f.Frame.lvEvents->parentWidget(), events);
    EXPECT_TRUE(f.Frame.pnlEventList->isHidden());
}

TEST(TraceFrame, HelpOpensTheFirstHelpFileThereIs)
{
    TFrameFixture f;
    std::vector<std::string> opened;
    f.Frame.SetHelpFolder(f.Dir.path().toStdString());
    f.Frame.SetHelpOpener([&](const std::string& File, const std::string& Topic) { opened.push_back(File + "#" + Topic); });
    f.Frame.actHelp->trigger();
    EXPECT_TRUE(opened.empty());
    WriteTestFile(f.Path("VoreRav.chm"), "x");
    f.Frame.actHelp->trigger();
    WriteTestFile(f.Path("orvkit.chm"), "x");
    f.Frame.actHelp->trigger();
    EXPECT_EQ(opened, (std::vector<std::string>{f.Path("VoreRav.chm") + "#OrvaneRemoteTraceClient",
                                                f.Path("orvkit.chm") + "#OrvaneRemoteTraceClient"}));
}

TEST(TraceFrameThreads, ASessionFollowedFromTheTraceServerUntilItCloses)
{
    TFixedTraceSeams seams;
    TFrameFixture f;
    auto t = ServingTrace(f);
    t->Trace(ttInfo, "line");
    const std::string big = BigScreen();
    t->Trace(ttFieldsReceived, reinterpret_cast<const uint8_t*>(big.data()), int(big.size()));

    // Without a stored connection Connect does nothing.
    f.Frame.actConnect->trigger();
    EXPECT_EQ(f.Frame.StatusText(0), "No connected");
    EXPECT_TRUE(f.Prompter.Log.empty());

    WriteTraceConnection(f.Frame.Profiles(), "Lab", "127.0.0.1", t->GetSocketPort());
    f.Frame.BuildConnectionMenu();
    ASSERT_EQ(f.Frame.mnuConnect->actions().size(), 3);
    const std::string row = t->TraceInfo()->Name() + "    05.03.2024 14:07:09";
    f.Prompter.Inputs.push_back(row);
    f.Frame.actConnect->trigger(); // no current connection yet: the first one
    ASSERT_TRUE(f.Frame.Connected());
    EXPECT_EQ(f.Frame.StatusText(0), "Connected");
    EXPECT_EQ(f.Frame.actConnect->text(), "Disconnect");
    EXPECT_TRUE(f.Frame.actConnect->isChecked());
    EXPECT_FALSE(f.Frame.actOpen->isEnabled());
    EXPECT_EQ(f.Frame.Profiles().GetCurrent("Connections"), "Lab");
    ASSERT_TRUE(WaitFor([&] { return f.Tree().find("OnScreenChange") != std::string::npos; }, 10s)) << f.Tree();
    EXPECT_EQ(f.Prompter.Log, std::vector<std::string>{"choose:Session Selection|Session Id / From Time / To Time|" + row + "|-1"});
    EXPECT_EQ(f.Frame.StatusText(2).toStdString(), "Connection Name: Lab - Session ID:" + t->TraceInfo()->Name());
    EXPECT_EQ(f.Tree(), "remote.host\n  line\n  OnScreenChange\n");
    EXPECT_EQ(f.Frame.ScreenGrid->GetColCount(), 132);
    t->Trace(ttInfo, "live");
    ASSERT_TRUE(WaitFor([&] { return f.Tree().find("live") != std::string::npos; }, 10s));
    EXPECT_EQ(SpoolEntries(f.Frame.Decoder().SpoolFileName()).size(), 4u);

    t.reset(); // the server goes
    ASSERT_TRUE(WaitFor([&] { return !f.Frame.Connected(); }, 15s));
    EXPECT_EQ(f.Frame.StatusText(0), "No connected");
    EXPECT_EQ(f.Frame.StatusText(2), "");
    EXPECT_EQ(f.Frame.actConnect->text(), "Co&nnect");
    EXPECT_TRUE(f.Frame.actOpen->isEnabled());
    EXPECT_FALSE(f.Frame.actCopyFields->isEnabled());
    EXPECT_EQ(f.Tree(), "remote.host\n  line\n  OnScreenChange\n  live\n") << "the views outlive the connection";
}

TEST(TraceFrameThreads, NoSessionPickedEndsTheConnection)
{
    TFrameFixture f;
    const auto t = ServingTrace(f);
    WriteTraceConnection(f.Frame.Profiles(), "Lab", "127.0.0.1", t->GetSocketPort());
    f.Frame.BuildConnectionMenu();
    f.Frame.mnuConnect->actions()[2]->trigger();
    ASSERT_TRUE(WaitFor([&] { return !f.Frame.Connected(); }, 15s));
    EXPECT_EQ(f.Frame.StatusText(0), "No connected");
    EXPECT_EQ(f.Tree(), "");
}

TEST(TraceFrameThreads, AFrameFreedWhileItsSessionChooserIsOpenLetsItsReaderGoAtOnce)
{
    // The application frees the frame while the person picks a session: the reader waits
    // for that very question, so the frame's end must not wait for the reader.
    struct TFreeingPrompter : TScriptedPrompter {
        std::function<void()> WhileChoosing;
        bool ChooseItem(QWidget* Parent, const std::string& Caption, const std::string& Prompt,
                        const std::vector<std::string>& Items, int& Index) override
        {
            if (WhileChoosing)
                WhileChoosing();
            return TScriptedPrompter::ChooseItem(Parent, Caption, Prompt, Items, Index);
        }
    } prompter;
    TFixedTraceSeams seams;
    QTemporaryDir dir;
    auto* frame = new TfScreen;
    frame->Profiles().SetFileName(dir.filePath("Traces.ovp").toStdString());
    TOrvTrace t;
    t.SetDirectory(dir.path().toStdString());
    t.SetSocketPort(TraceServerPort());
    t.SetActive(true);
    ASSERT_TRUE(t.Trace(ttConnected, "remote.host"));
    WriteTraceConnection(frame->Profiles(), "Lab", "127.0.0.1", t.GetSocketPort());
    frame->BuildConnectionMenu();
    prompter.Inputs.push_back(t.TraceInfo()->Name() + "    05.03.2024 14:07:09");
    prompter.WhileChoosing = [&] {
        delete frame;
        frame = nullptr;
    };
    TMustReturnWithin guard("freeing the frame while its session chooser is open", 20s);
    frame->ConnectTo("Lab");
    ASSERT_TRUE(WaitFor([&] { return frame == nullptr; }, 20s));
    EXPECT_EQ(prompter.Log.size(), 1u);
}

TEST(TraceFrame, ConnectionsThatCannotBeUsedAreReported)
{
    TFrameFixture f;
    const TLoopbackPort closed;
    WriteTraceConnection(f.Frame.Profiles(), "Closed", "127.0.0.1", closed.Port());
    TMemoryStream damaged;
    damaged.Write("\x06\x01", 2);
    f.Frame.Profiles().Write("Connections", "Damaged", damaged);
    WriteTraceConnection(f.Frame.Profiles(), "Port zero", "127.0.0.1", 0);
    for (const char* name : {"Closed", "Damaged", "Port zero", "Missing"}) {
        f.Frame.ConnectTo(name);
        EXPECT_EQ(f.Prompter.Log.back(), std::string("error:Connection with '") + name + "' failed.");
        EXPECT_FALSE(f.Frame.Connected());
        EXPECT_EQ(f.Frame.StatusText(0), "No connected");
        EXPECT_TRUE(f.Frame.actConnect->isEnabled());
    }
}

TEST(TraceConnections, AddModifyDeleteAndClose)
{
    TDialogFixture d;
    TDlgConn& dlg = d.Dlg;
    TOrvProfiles& store = d.Store;
    TScriptedPrompter& prompter = d.Prompter;
    EXPECT_EQ(dlg.cbName->currentText(), "");
    EXPECT_EQ(dlg.udPort->value(), 1024);
    for (QPushButton* b : {dlg.bAdd, dlg.bModify, dlg.bDelete})
        EXPECT_FALSE(b->isEnabled());

    dlg.cbName->setEditText("Lab");
    EXPECT_TRUE(dlg.bAdd->isEnabled());
    dlg.bAdd->click();
    EXPECT_EQ(prompter.Log.back(), "box:Input error|A host name or ip address is required!");
    dlg.eAddress->setText("10.0.0.5");
    dlg.udPort->setValue(40000);
    dlg.bAdd->click();
    std::string host;
    int port = 0;
    ASSERT_TRUE(ReadTraceConnection(store, "Lab", host, port));
    EXPECT_EQ(host, "10.0.0.5");
    EXPECT_EQ(port, 40000);
    EXPECT_EQ(store.GetCurrent("Connections"), "Lab");
    EXPECT_FALSE(dlg.bAdd->isEnabled());
    EXPECT_TRUE(dlg.bDelete->isEnabled());

    // Renamed through Modify: the old profile goes.
    dlg.cbName->setEditText("Lab2");
    EXPECT_TRUE(dlg.bModify->isEnabled());
    EXPECT_FALSE(dlg.bDelete->isEnabled());
    dlg.bModify->click();
    std::vector<std::string> names;
    store.Enum("Connections", names);
    EXPECT_EQ(names, std::vector<std::string>{"Lab2"});

    // A second one, then the first picked with a change pending and kept.
    dlg.cbName->setEditText("Other");
    dlg.eAddress->setText("other.host");
    dlg.bAdd->click();
    EXPECT_EQ(dlg.cbName->currentText(), "Other");
    dlg.udPort->setValue(2000);
    prompter.Answer = TOrvPrompter::paYes;
    const int lab = dlg.cbName->findText("Lab2");
    dlg.cbName->setCurrentIndex(lab);
    emit dlg.cbName->activated(lab);
    EXPECT_EQ(prompter.Log.back(), "box:Connection has changed!|Apply changes?");
    ASSERT_TRUE(ReadTraceConnection(store, "Other", host, port));
    EXPECT_EQ(port, 2000);
    EXPECT_EQ(dlg.eAddress->text(), "10.0.0.5");

    EXPECT_TRUE(dlg.grab().save(QString::fromStdString(TestOutputPath("trace-connections.png"))));
    // Close without changes makes the shown connection the current one.
    dlg.bClose->click();
    EXPECT_EQ(store.GetCurrent("Connections"), "Lab2");

    dlg.bDelete->click();
    names.clear();
    store.Enum("Connections", names);
    EXPECT_EQ(names, std::vector<std::string>{"Other"});

    dlg.cbName->setEditText("  ");
    dlg.bAdd->click();
    EXPECT_EQ(prompter.Log.back(), "box:Input error|A connection name is required!");
}

namespace {

const std::string TypedRefused =
    "error:Names are kept in Windows-1252, and the text typed has letters outside it. The value stays as it was.";

QByteArray FileBytes(const std::string& Name)
{
    QFile f(QString::fromStdString(Name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The tree's texts in order, in UTF-8.
std::vector<std::string> TreeTexts(QTreeWidget* Tree)
{
    std::vector<std::string> out;
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        out.push_back((*it)->text(0).toStdString());
    return out;
}

} // namespace

// Connection names and hosts are store strings: kept as Windows-1252 bytes and shown from
// them; one typed with letters outside Windows-1252 is refused with the shared message, and
// the store stays as it was.
TEST(TraceConnections, NamesAreKeptInWindows1252AndOthersAreRefused)
{
    TDialogFixture d;
    TDlgConn& dlg = d.Dlg;
    TOrvProfiles& store = d.Store;
    TScriptedPrompter& prompter = d.Prompter;
    dlg.cbName->setEditText(QString::fromUtf8("München"));
    dlg.eAddress->setText(QString::fromUtf8("zentrale.münchen.example"));
    dlg.udPort->setValue(3270);
    dlg.bAdd->click();
    std::vector<std::string> names;
    store.Enum("Connections", names);
    EXPECT_EQ(names, std::vector<std::string>{"M\xFCnchen"});
    EXPECT_EQ(store.GetCurrent("Connections"), "M\xFCnchen");
    std::string host;
    int port = 0;
    ASSERT_TRUE(ReadTraceConnection(store, "M\xFCnchen", host, port));
    EXPECT_EQ(host, "zentrale.m\xFCnchen.example");
    // Shown again from the store, unchanged.
    dlg.Refresh();
    EXPECT_EQ(dlg.cbName->currentText().toStdString(), "München");
    EXPECT_EQ(dlg.eAddress->text().toStdString(), "zentrale.münchen.example");
    EXPECT_FALSE(dlg.bModify->isEnabled());

    const struct {
        const char* What;
        const char* Name;
        const char* Host;
        std::function<void()> Give;
    } cases[] = {
        {"a new name", "Иван", "ivan.example", [&] { dlg.bAdd->click(); }},
        {"a new connection's host", "Kiew", "сервер.example", [&] { dlg.bAdd->click(); }},
        {"a rename", "Иван", "zentrale.münchen.example", [&] { dlg.bModify->click(); }},
        {"a changed host", "München", "сервер.example", [&] { dlg.bModify->click(); }},
        {"a changed host kept on picking a name", "München", "сервер.example",
         [&] { emit dlg.cbName->activated(0); }},
    };
    prompter.Answer = TOrvPrompter::paYes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        dlg.Refresh();
        const QByteArray held = FileBytes(store.GetFileName());
        ASSERT_FALSE(held.isEmpty());
        dlg.cbName->setEditText(QString::fromUtf8(c.Name));
        dlg.eAddress->setText(QString::fromUtf8(c.Host));
        prompter.Log.clear();
        c.Give();
        EXPECT_EQ(prompter.Log.empty() ? "(nothing said)" : prompter.Log.back(), TypedRefused);
        EXPECT_TRUE(FileBytes(store.GetFileName()) == held) << "the store was written";
    }
}

// Text from a trace is component text: the tree, a node renamed by its end record and the
// events list show its letters.
TEST(TraceFrame, TraceTextKeepsItsLetters)
{
    TFrameFixture f;
    for (const std::string& r : {Text(ttConnected, "h"), Text(ttStartMethod, "SendKeys(\"M\xFCller@E\")"),
                                 Text(ttEndMethod, ""), Text(ttStartMethod, "WaitFor \"Gr\xF6\xDF" "e\""),
                                 Text(ttEndMethod, "WaitFor \"Gr\xF6\xDF" "e\",True"), Text(ttEvent, "Stra\xDF" "e ge\xE4ndert")})
        f.Frame.ProcessTraceRecord(std::string_view(r));
    EXPECT_EQ(TreeTexts(f.Frame.tv),
              (std::vector<std::string>{"h", "SendKeys(\"Müller@E\")", "WaitFor \"Größe\",True", "Straße geändert"}));
    EXPECT_EQ(Column(f.Frame.lvEvents, 1), std::vector<std::string>{"Straße geändert"});
}

// The trace viewer and the workbench's trace frame keep their connections in one place:
// a connection the viewer's store holds, and the one it last connected to, the workbench
// offers. Names stored as Windows-1252 show with their letters and connect.
TEST(TraceFrameThreads, TheViewerAndTheWorkbenchShareTheirConnections)
{
    TFixedTraceSeams seams;
    TFrameFixture f;
    const auto t = ServingTrace(f);
    traceframe::TBuilderTraceFrame viewer;
    viewer.Profiles().SetFileName(f.Frame.Profiles().GetFileName());
    WriteTraceConnection(viewer.Profiles(), "Z\xFCrich", "127.0.0.1", t->GetSocketPort());
    viewer.LoadConnections();
    ASSERT_EQ(viewer.ConnectionMenu()->actions().size(), 3);
    EXPECT_EQ(viewer.ConnectionMenu()->actions()[2]->text().toStdString(), "Zürich");
    viewer.ConnectionMenu()->actions()[2]->trigger(); // no session picked: the viewer lets go again
    ASSERT_TRUE(WaitFor([&] { return !viewer.Connected(); }, 15s));
    EXPECT_EQ(f.Prompter.Log.front(), "choose:Trace Viewer|Session to trace:|" + t->TraceInfo()->Name() + "|0");

    f.Frame.BuildConnectionMenu();
    ASSERT_EQ(f.Frame.mnuConnect->actions().size(), 3);
    EXPECT_EQ(f.Frame.mnuConnect->actions()[2]->text().toStdString(), "Zürich");
    EXPECT_EQ(f.Frame.Profiles().GetCurrent("Connections"), "Z\xFCrich");
    f.Prompter.Log.clear();
    f.Prompter.Inputs.push_back(t->TraceInfo()->Name() + "    05.03.2024 14:07:09");
    f.Frame.actConnect->trigger(); // the current connection
    ASSERT_TRUE(f.Frame.Connected()) << (f.Prompter.Log.empty() ? "" : f.Prompter.Log.back());
    ASSERT_TRUE(WaitFor([&] { return !f.Frame.StatusText(2).isEmpty(); }, 10s));
    EXPECT_EQ(f.Frame.StatusText(2).toStdString(), "Connection Name: Zürich - Session ID:" + t->TraceInfo()->Name());
    f.Frame.Disconnect();
}

// A small panel does not squeeze the captured screen: its cells keep a readable size and
// the screen scrolls; a large one gives the cells the room.
TEST(TraceFrame, TheCapturedScreenKeepsItsCellsAndScrollsInSmallPanels)
{
    TFrameFixture f;
    for (const std::string& r : {Text(ttConnected, "h"), Fields(ttFieldsReceived, Logon)})
        f.Frame.ProcessTraceRecord(std::string_view(r));
    auto* scroll = f.Frame.findChild<QScrollArea*>(QStringLiteral("ScreenGridScroll"));
    ASSERT_TRUE(scroll);
    ASSERT_EQ(scroll->widget(), f.Frame.ScreenGrid);
    for (const QSize size : {QSize(420, 160), QSize(1600, 900)}) {
        f.Frame.resize(size);
        f.Frame.show();
        QApplication::processEvents();
        const QRect cell = f.Frame.ScreenGrid->CellRect(0, 0);
        EXPECT_GE(cell.width(), TBuilderScreenGrid::MinCellWidth) << size.width();
        EXPECT_GE(cell.height(), TBuilderScreenGrid::MinCellHeight) << size.width();
        const bool small = size.width() < 1000;
        EXPECT_EQ(f.Frame.ScreenGrid->width() > scroll->viewport()->width(), small) << size.width();
        EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), small) << size.width();
    }
    f.Frame.grab().save(QString::fromStdString(TestOutputPath("trace-frame-screen-large.png")));
}
