// The workbench window: the start page, the three modes and where they dock the panels, the
// layout files written on close and read back, the menu and toolbar merge by group index,
// the View commands and the window state.

#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"

#include "hosts/FakeTn3270Host.h"
#include "IniFile.h"
#include "OrvkitVersion.h"
#include "uOrvEmulator.h"
#include "uOrvEvMgr.h"
#include "uOrvMainFrame.h"
#include "uOrvScriptFrame.h"
#include "uOrv3270e.h"
#include "uOrvAbout.h"
#include "uOrvdeskMain4.h"
#include "uOrvdeskTraceFrame.h"
#include "uStartTools.h"
#include "uTemplateFrame.h"
#include "uTwNode.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDockWidget>
#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>

namespace {

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Captions of the visible top-level items of a bar, in order; "|" for a separator.
std::vector<std::string> Items(const QWidget* Bar)
{
    std::vector<std::string> out;
    for (QAction* a : Bar->actions()) {
        if (!a->isVisible())
            continue;
        out.push_back(a->isSeparator() ? "|" : a->text().toStdString());
    }
    return out;
}

std::vector<int> Groups(const QWidget* Bar)
{
    std::vector<int> out;
    for (QAction* a : Bar->actions())
        if (!a->isSeparator())
            out.push_back(a->property("GroupIndex").toInt());
    return out;
}

class OrvdeskMain : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        IniName = Dir.filePath(QStringLiteral("Orvdesk.ini")).toStdString();
    }
    void TearDown() override { WorkbenchMode = 0; }

    std::unique_ptr<TfrmOrvdesk> Open()
    {
        auto form = std::make_unique<TfrmOrvdesk>(nullptr, IniName);
        form->show();
        Settle();
        return form;
    }
    void Grab(TfrmOrvdesk& Form, const char* Name)
    {
        Settle();
        EXPECT_TRUE(Form.grab().save(QString::fromStdString(TestOutputPath(Name))));
    }
    bool Exists(const std::string& Name) const { return std::filesystem::exists(Name); }

    QTemporaryDir Dir;
    std::string IniName;
};

TEST(OrvdeskMainNames, HexAndLayoutFileNames)
{
    EXPECT_EQ(HexEncode(std::string("\x00\x7F\xAB\xFF", 4)), "007FABFF");
    EXPECT_EQ(HexDecode("007FABFF"), std::string("\x00\x7F\xAB\xFF", 4));
    EXPECT_EQ(HexDecode("007fabff"), std::string("\x00\x7F\xAB\xFF", 4));
    // Any pair that is not two hex digits, or a lone digit at the end, gives no data.
    for (const char* bad : { "0G", "12 3", "123", "+1", "$1", "-1", "1\n" })
        EXPECT_EQ(HexDecode(bad), "") << bad;
    EXPECT_EQ(HexDecode(HexEncode(std::string(256, '\xA5'))), std::string(256, '\xA5'));

    struct TCase {
        const char* Ini;
        const char* Tag;
        const char* Want;
    } cases[] = {
        { "/opt/x/Orvdesk.ini", "IM", "/opt/x/Orvdesk_IM.ini" },
        { "/opt/x/Orvdesk.ini", "RT", "/opt/x/Orvdesk_RT.ini" },
        { "/opt/x/orvdesk.ini", "FF", "/opt/x/orvdesk_FF.ini" },
        { "/opt/x/Orvdesk.ini", "", "/opt/x/Orvdesk.ini" },
        { "a.ini", "IM", "a_IM.ini" },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(LayoutFileName(c.Ini, c.Tag), c.Want) << c.Ini << " " << c.Tag;
}

TEST_F(OrvdeskMain, FirstStartShowsTheStartPageWithItsMenus)
{
    auto form = Open();
    // One version, the build's, in the title and in the about box.
    EXPECT_EQ(form->windowTitle(), "Orvane Benchmate " + TfrmAbout::GetVersionDigitsAndBuild());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Orvane Benchmate ") + QStringLiteral(ORVKIT_VERSION_STRING).section('.', 0, 1));
    EXPECT_EQ(form->geometry(), QRect(181, 114, 804, 480));
    EXPECT_EQ(WorkbenchMode, 0);
    EXPECT_TRUE(form->ClientPanel->isHidden());
    EXPECT_EQ(Items(form->MenuBar), (std::vector<std::string>{ "&Mode", "&Help" }));
    EXPECT_EQ(Items(form->Toolbar), (std::vector<std::string>{ "&Interactive", "O&n-Line Trace", "O&ff-Line Trace" }));
    EXPECT_EQ(form->LayoutFileName("IM"), Dir.filePath(QStringLiteral("Orvdesk_IM.ini")).toStdString());
    // The frames' notices have their bar from the start, so none appears on first use.
    const auto* bar = form->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    Grab(*form, "orvdesk_start_page.png");

    // Closing from the start page keeps the window state and writes no mode layout.
    form->close();
    EXPECT_TRUE(form->Closing());
    EXPECT_TRUE(Exists(IniName));
    for (const char* tag : { "IM", "RT", "FF" })
        EXPECT_FALSE(Exists(form->LayoutFileName(tag))) << tag;
    TIniFile ini(IniName);
    EXPECT_EQ(ini.ReadSection("Window State"),
              (std::vector<std::string>{ "Left", "Top", "Width", "Height", "WindowState" }));
    EXPECT_EQ(ini.ReadInteger("Window State", "Width", 0), 804);
    EXPECT_EQ(ini.ReadInteger("Window State", "WindowState", -1), 0);
}

TEST_F(OrvdeskMain, ModeEntriesRaiseTheirEventsInOrder)
{
    auto form = Open();
    std::vector<std::pair<uint32_t, QObject*>> raised;
    int tag = 0;
    const uint32_t ids[] = { 1, 2, 3, 8210, 8225, 8226, 2457 };
    for (uint32_t id : ids)
        EvMgr->RegisterNotification(&tag, id, TNotifyEvent::Bind(&tag, &tag, [&raised, id](QObject* Sender) {
                                        raised.emplace_back(id, Sender);
                                    }));
    QObject* const start = form->StartupFrame1;
    QObject* const main = form.get();
    using TRaised = std::vector<std::pair<uint32_t, QObject*>>;
    struct TCase {
        QAction* Action;
        QAction* Close;
        TRaised Want;
    } cases[] = {
        { form->StartupFrame1->actNewInteractiveMode, form->OrvaneForm1->actClose,
          { { 1, start }, { 8210, main }, { 2457, main } } },
        { form->StartupFrame1->actNewTraceMode, form->fScreen1->actClose,
          { { 2, start }, { 8210, main }, { 8225, main }, { 2457, main } } },
        { form->StartupFrame1->actNewFromFile, form->fScreen1->actClose,
          { { 3, start }, { 8210, main }, { 8226, main }, { 2457, main } } },
    };
    for (const TCase& c : cases) {
        raised.clear();
        c.Action->trigger();
        EXPECT_EQ(raised, c.Want) << c.Action->text().toStdString();
        c.Close->trigger();
        EXPECT_EQ(WorkbenchMode, 0);
    }
    for (uint32_t id : ids)
        EvMgr->UnRegisterNotification(id, TNotifyEvent::Bind(&tag, &tag, [](QObject*) {}));
    EvMgr->UnRegisterNotificator(&tag);
}

TEST_F(OrvdeskMain, InteractiveModeDocksThePanelsAndMergesTheFrameMenus)
{
    auto form = Open();
    form->StartupFrame1->actNewInteractiveMode->trigger();
    Settle();
    EXPECT_EQ(WorkbenchMode, 1);
    EXPECT_FALSE(form->ClientPanel->isHidden());
    EXPECT_EQ(form->HostOf(form->MainPanel), form->pnlInnerSide);
    EXPECT_EQ(form->HostOf(form->EventPanel), form->pnlRightSide);
    EXPECT_EQ(form->HostOf(form->ScriptPanel), form->pnlRightSide);
    EXPECT_EQ(form->pnlRightSide->dockWidgetArea(form->DockOf(form->EventPanel)), Qt::BottomDockWidgetArea);
    EXPECT_EQ(form->HostOf(form->ApplicationTemplate), nullptr);
    EXPECT_TRUE(form->ApplicationTemplate->isAncestorOf(form->frmTemplate1));
    for (QWidget* panel : { form->MainPanel, form->EventPanel, form->ScriptPanel })
        EXPECT_TRUE(form->PanelVisible(panel)) << panel->objectName().toStdString();
    // The right site has panels, so it and its splitter show; the left and bottom do not.
    EXPECT_FALSE(form->pnlRightSide->isHidden());
    EXPECT_FALSE(form->findChild<QSplitterHandle*>(QStringLiteral("spltrRight"))->isHidden());
    EXPECT_TRUE(form->pnlLeftSide->isHidden());
    EXPECT_TRUE(form->pnlBottomSide->isHidden());
    // The trace views sit in the tab pages; the emulation frame is in front.
    EXPECT_TRUE(form->pnlEvTree->isAncestorOf(form->fScreen1->pnlTraceInspector));
    EXPECT_TRUE(form->pnlScreenList->isAncestorOf(form->fScreen1->lvScreens));

    // Menus in group order: File 1, Edit 2, View 4, Settings 8, Help 10.
    EXPECT_EQ(Items(form->MenuBar), (std::vector<std::string>{ "&File", "&Edit", "&View", "&Settings", "&Help" }));
    const std::vector<int> groups = Groups(form->Toolbar);
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
    EXPECT_EQ(groups.front(), 1);
    EXPECT_NE(form->Toolbar->findChild<QToolButton*>(QStringLiteral("tbConnect")), nullptr);
    EXPECT_TRUE(form->actViewScriptPanel->isVisible());
    EXPECT_TRUE(form->actViewScriptPanel->isChecked());
    Grab(*form, "orvdesk_interactive.png");

    // Focus in the main panel lends the window the bars of the frame it shows.
    form->MergeToolbars(form->StartupFrame1->TBDock);
    EXPECT_EQ(Items(form->MenuBar), (std::vector<std::string>{ "&Mode", "&View", "&Help" }));
    QApplication::setActiveWindow(form.get());
    form->OrvaneForm1->OrvEmulator1->setFocus();
    Settle();
    EXPECT_EQ(Items(form->MenuBar), (std::vector<std::string>{ "&File", "&Edit", "&View", "&Settings", "&Help" }));

    // The frame's Close goes back to the start page and keeps the layout.
    form->OrvaneForm1->actClose->trigger();
    Settle();
    EXPECT_EQ(WorkbenchMode, 0);
    EXPECT_TRUE(form->ClientPanel->isHidden());
    EXPECT_TRUE(Exists(form->LayoutFileName("IM")));
    EXPECT_EQ(Items(form->MenuBar), (std::vector<std::string>{ "&Mode", "&Help" }));
    EXPECT_EQ(Items(form->Toolbar), (std::vector<std::string>{ "&Interactive", "O&n-Line Trace", "O&ff-Line Trace" }))
        << "no button of the closed mode stays";
    Grab(*form, "orvdesk_start_page_again.png");
}

TEST_F(OrvdeskMain, TraceModesHideTheScriptPanel)
{
    auto form = Open();
    // After an interactive session, whose bars lend the window its transfer buttons.
    form->StartupFrame1->actNewInteractiveMode->trigger();
    Settle();
    form->OrvaneForm1->actClose->trigger();
    Settle();
    form->FlatTabControl1->setCurrentIndex(0);
    form->StartupFrame1->actNewTraceMode->trigger();
    Settle();
    const std::vector<std::string> bar = Items(form->Toolbar);
    EXPECT_EQ(std::find(bar.begin(), bar.end(), "Send"), bar.end());
    EXPECT_EQ(std::find(bar.begin(), bar.end(), "Receive"), bar.end());
    EXPECT_EQ(WorkbenchMode, 2);
    EXPECT_EQ(form->FlatTabControl1->currentIndex(), 2) << "8225 selects the Screen List tab";
    EXPECT_EQ(form->HostOf(form->MainPanel), form->pnlInnerSide);
    EXPECT_EQ(form->HostOf(form->EventPanel), form->pnlRightSide);
    EXPECT_FALSE(form->PanelVisible(form->ScriptPanel));
    EXPECT_FALSE(form->actViewScriptPanel->isVisible());
    EXPECT_TRUE(form->actViewEventPanel->isVisible());
    EXPECT_TRUE(form->fScreen1->actConnect->isVisible());
    EXPECT_FALSE(form->fScreen1->actOpen->isVisible());
    Grab(*form, "orvdesk_online_trace.png");
    form->fScreen1->actClose->trigger();
    EXPECT_EQ(WorkbenchMode, 0);
    EXPECT_TRUE(Exists(form->LayoutFileName("RT")));

    form->StartupFrame1->actNewFromFile->trigger();
    Settle();
    EXPECT_EQ(WorkbenchMode, 3);
    EXPECT_FALSE(form->PanelVisible(form->ScriptPanel));
    EXPECT_TRUE(form->PanelVisible(form->EventPanel));
    EXPECT_FALSE(form->fScreen1->actConnect->isVisible());
    EXPECT_TRUE(form->fScreen1->actOpen->isVisible());
    Grab(*form, "orvdesk_offline_trace.png");
    form->fScreen1->actClose->trigger();
    EXPECT_EQ(WorkbenchMode, 0);
    EXPECT_TRUE(Exists(form->LayoutFileName("FF")));
}

TEST_F(OrvdeskMain, LayoutWrittenOnCloseIsReadBack)
{
    {
        auto form = Open();
        form->StartupFrame1->actNewInteractiveMode->trigger();
        Settle();
        // Move the script panel into the left site and float nothing.
        form->DockPanel(form->ScriptPanel, form->pnlLeftSide, Qt::LeftDockWidgetArea, Qt::Vertical);
        form->UpdateSites();
        Settle();
        EXPECT_EQ(form->HostOf(form->ScriptPanel), form->pnlLeftSide);
        form->close();
        EXPECT_EQ(WorkbenchMode, 0);
    }
    const std::string im = LayoutFileName(IniName, "IM");
    ASSERT_TRUE(Exists(im));
    {
        TIniFile ini(im);
        EXPECT_EQ(ini.ReadSection("Trace Panel"),
                  (std::vector<std::string>{ "Docked", "Dock Host", "Height", "Width", "Top", "Left", "Visible", "Orientation" }));
        EXPECT_EQ(ini.ReadString("Trace Panel", "Docked", ""), "1");
        EXPECT_EQ(ini.ReadInteger("Trace Panel", "Dock Host", 0), 3);
        EXPECT_EQ(ini.ReadInteger("Script Panel", "Dock Host", 0), 1);
        EXPECT_EQ(ini.ReadSection("Dock Sites").size(), 12u);
        for (const char* site : { "Left", "Right", "Bottom", "Inner" }) {
            const std::string data = ini.ReadString("Dock Sites", std::string(site) + " Data", "");
            EXPECT_FALSE(data.empty()) << site;
            EXPECT_FALSE(HexDecode(data).empty()) << site;
        }
    }
    auto form = Open();
    form->StartupFrame1->actNewInteractiveMode->trigger();
    Settle();
    EXPECT_EQ(form->HostOf(form->ScriptPanel), form->pnlLeftSide);
    EXPECT_EQ(form->HostOf(form->EventPanel), form->pnlRightSide);
    EXPECT_FALSE(form->pnlLeftSide->isHidden());
    EXPECT_FALSE(form->findChild<QSplitterHandle*>(QStringLiteral("spltrLeft"))->isHidden());
    Grab(*form, "orvdesk_interactive_restored.png");
}

TEST_F(OrvdeskMain, DamagedLayoutValuesFallBack)
{
    // A panel saved in the bottom site goes to the right one; a Data value that is not hex,
    // or hex that is not a site layout, loads as no layout.
    WriteTestFile(LayoutFileName(IniName, "IM"),
                  "[Trace Panel]\r\nDocked=1\r\nDock Host=2\r\nVisible=0\r\n"
                  "[Script Panel]\r\nDocked=0\r\nLeft=10\r\nTop=20\r\nWidth=-5\r\nHeight=99999999\r\n"
                  "[Dock Sites]\r\nRight Data=0G\r\nInner Data=DEADBEEF\r\nLeft Data=FFFFFFFFFFFFFFFF\r\n"
                  "Left Width=abc\r\n");
    WriteTestFile(IniName, "[Window State]\r\nLeft=5\r\nTop=6\r\nWidth=0\r\nHeight=-3\r\nWindowState=7\r\n");
    auto form = Open();
    EXPECT_EQ(form->geometry(), QRect(5, 6, 804, 480));
    form->StartupFrame1->actNewInteractiveMode->trigger();
    Settle();
    EXPECT_EQ(form->HostOf(form->EventPanel), form->pnlRightSide);
    EXPECT_TRUE(form->PanelVisible(form->EventPanel)) << "every mode entry shows the trace panel";
    EXPECT_TRUE(form->DockOf(form->ScriptPanel)->isFloating());
    const QRect floating = form->DockOf(form->ScriptPanel)->geometry();
    EXPECT_GT(floating.width(), 0);
    EXPECT_LE(floating.height(), 10000);
    EXPECT_EQ(form->HostOf(form->MainPanel), form->pnlInnerSide);
}

// A site-like window with four docks: two tabbed, one split beside them and one floating, so
// that every kind of group and item a site's layout can hold is in its state.
QByteArray EveryKindOfLayout()
{
    QMainWindow site;
    site.setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    site.resize(600, 400);
    QDockWidget* docks[4];
    for (int i = 0; i < 4; ++i) {
        docks[i] = new QDockWidget(QStringLiteral("Dock %1").arg(i), &site);
        docks[i]->setObjectName(QStringLiteral("Dock%1").arg(i));
        docks[i]->setWidget(new QWidget);
    }
    site.addDockWidget(Qt::LeftDockWidgetArea, docks[0]);
    site.addDockWidget(Qt::LeftDockWidgetArea, docks[1]);
    site.tabifyDockWidget(docks[0], docks[1]);
    site.splitDockWidget(docks[0], docks[2], Qt::Horizontal);
    site.addDockWidget(Qt::RightDockWidgetArea, docks[3]);
    site.show();
    Settle();
    docks[3]->setFloating(true);
    Settle();
    return site.saveState();
}

TEST(OrvdeskSiteState, QtsOwnLayoutsPassAndDamagedOnesDoNot)
{
    const QByteArray whole = EveryKindOfLayout();
    ASSERT_TRUE(SiteStateIsWhole(whole));
    {
        QMainWindow empty;
        EXPECT_TRUE(SiteStateIsWhole(empty.saveState()));
    }

    const auto patched = [&](qsizetype At, QByteArray Bytes) {
        QByteArray s = whole;
        s.replace(At, Bytes.size(), Bytes);
        return s;
    };
    const QByteArray huge("\x7F\xFF\xFF\xFF", 4);
    const QByteArray negative("\xFF\xFF\xFF\xFE", 4);
    const qsizetype areas = 9;    // after the version marker, version and the dock-area marker
    const qsizetype firstGroup = areas + 4 + 12;
    // The (empty) toolbar section: its marker and its count of lines.
    const qsizetype toolbars = whole.size() - 5;
    ASSERT_EQ(whole.at(areas - 1), char(0xFD));
    ASSERT_EQ(whole.at(firstGroup), char(0xFC));
    ASSERT_EQ(whole.at(toolbars), char(0xFC));
    // Cut anywhere inside the dock areas, the layout is not whole; cut after them, it is, and
    // so is the bare version header (a layout of nothing).
    for (qsizetype n = 0; n < toolbars; ++n)
        EXPECT_EQ(SiteStateIsWhole(whole.left(n)), n == areas - 1) << n;
    EXPECT_TRUE(SiteStateIsWhole(whole.left(toolbars)));
    const struct {
        const char* What;
        QByteArray State;
    } damaged[] = {
        { "no version marker", patched(0, QByteArray(4, 0)) },
        { "a count of dock areas past the four", patched(areas, QByteArray("\0\0\0\5", 4)) },
        { "an area that is not one of the four", patched(areas + 4, QByteArray("\0\0\0\7", 4)) },
        { "a huge group", patched(firstGroup + 2, huge) },
        { "a negative group", patched(firstGroup + 2, negative) },
        { "a group of unknown kind", patched(firstGroup, QByteArray("\x33", 1)) },
        { "huge toolbar lines", patched(toolbars + 1, huge) },
        { "a toolbar line", patched(toolbars + 1, QByteArray("\0\0\0\1", 4)) },
        { "an unknown section", whole + QByteArray("\x42", 1) },
        { "a section cut short", whole + QByteArray("\xFD\0\0", 3) },
    };
    for (const auto& d : damaged)
        EXPECT_FALSE(SiteStateIsWhole(d.State)) << d.What;

    // Groups nested deeper than any site builds.
    QByteArray nested;
    {
        QDataStream out(&nested, QIODevice::WriteOnly);
        out << qint32(0xFF) << qint32(0) << quint8(0xFD) << qint32(1) << qint32(0) << qint32(10) << qint32(10);
        for (int depth = 0; depth < 40; ++depth)
            out << quint8(0xFC) << quint8(2) << qint32(1) << quint8(0xFC) << qint32(0) << qint32(0) << qint32(0) << qint32(0);
    }
    EXPECT_FALSE(SiteStateIsWhole(nested));
}

TEST_F(OrvdeskMain, ALayoutWithRunawayCountsLoadsAsNone)
{
    // Framed like a saved site, holding a state whose toolbar line count runs past its data:
    // Qt's reader would loop over every one of those lines.
    QByteArray data;
    {
        QByteArray state;
        QDataStream s(&state, QIODevice::WriteOnly);
        s << qint32(0xFF) << qint32(0) << quint8(0xFE) << qint32(0x7FFFFFFF);
        QDataStream out(&data, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << quint32(0x4F44534C) << quint32(1) << QByteArray("MainPanelDock") << state;
    }
    WriteTestFile(LayoutFileName(IniName, "IM"), "[Dock Sites]\r\nInner Data=" + HexEncode(data.toStdString()) + "\r\n");
    auto form = Open();
    form->StartupFrame1->actNewInteractiveMode->trigger();
    Settle();
    EXPECT_EQ(WorkbenchMode, 1);
    EXPECT_EQ(form->HostOf(form->MainPanel), form->pnlInnerSide);
    EXPECT_TRUE(form->PanelVisible(form->EventPanel));
}

TEST_F(OrvdeskMain, MergeReplacesGroupByGroup)
{
    auto form = Open();
    QWidget dock;
    auto* bar = new QToolBar(&dock);
    bar->setObjectName(QStringLiteral("TOOLBAR"));
    const auto add = [](QToolBar* Bar, const char* Caption, int Group, int Tag = 0) {
        QAction* a = Bar->addAction(QString::fromLatin1(Caption));
        a->setProperty("GroupIndex", Group);
        a->setProperty("Tag", Tag);
        return a;
    };
    add(bar, "b2", 2);
    bar->addSeparator();
    add(bar, "c5", 5);
    add(bar, "d5", 5);
    auto* extra = new QToolBar(&dock);
    extra->setObjectName(QStringLiteral("Extra"));
    add(extra, "x2", 2);
    add(extra, "y5", 5);
    add(extra, "z5", 5);
    auto* skipped = new QToolBar(&dock);
    skipped->setObjectName(QStringLiteral("Skipped"));
    skipped->setProperty("Tag", 1);
    add(skipped, "s1", 1);

    form->MergeToolbars(&dock);
    // The start page's group 1 stays (the source has none); each new group goes where its
    // index belongs, behind a separator, taking the place of the start page's placeholder.
    EXPECT_EQ(Items(form->Toolbar),
              (std::vector<std::string>{ "&Interactive", "O&n-Line Trace", "O&ff-Line Trace", "|", "b2", "|", "c5", "d5" }));
    // A bar the window lacks is made (empty at first: no separator in front of its first
    // group); one with a Tag is not.
    auto* made = form->findChild<QToolBar*>(QStringLiteral("Extra"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Items(made), (std::vector<std::string>{ "x2", "|", "y5", "z5" }));
    EXPECT_EQ(form->findChild<QToolBar*>(QStringLiteral("Skipped"), Qt::FindDirectChildrenOnly), nullptr);

    // A second source replaces group 2 (with the separator in front of it) and puts group 3
    // before 5; a separator goes only in front of a group, so on the made bar, which has no
    // placeholders, 3 and 5 stand together. A group whose first item has a Tag keeps what
    // the window holds.
    QWidget dock2;
    auto* bar2 = new QToolBar(&dock2);
    bar2->setObjectName(QStringLiteral("Toolbar"));
    add(bar2, "kept", 1, 1);
    add(bar2, "e2", 2);
    add(bar2, "f3", 3);
    auto* extra2 = new QToolBar(&dock2);
    extra2->setObjectName(QStringLiteral("EXTRA"));
    add(extra2, "e2", 2);
    add(extra2, "f3", 3);
    form->MergeToolbars(&dock2);
    EXPECT_EQ(Items(form->Toolbar), (std::vector<std::string>{ "&Interactive", "O&n-Line Trace", "O&ff-Line Trace", "|",
                                                               "e2", "|", "f3", "|", "c5", "d5" }));
    EXPECT_EQ(Items(made), (std::vector<std::string>{ "e2", "|", "f3", "y5", "z5" }));
    // A bar that the next source lacks is hidden.
    form->MergeToolbars(form->StartupFrame1->TBDock);
    EXPECT_TRUE(made->isHidden());
    EXPECT_EQ(Items(form->Toolbar), (std::vector<std::string>{ "&Interactive", "O&n-Line Trace", "O&ff-Line Trace" }));

    // The menu bar: the start page's placeholders replace what a frame lent.
    form->MergeToolbars(form->OrvaneForm1->TBDock);
    EXPECT_EQ(Items(form->MenuBar), (std::vector<std::string>{ "&File", "&Edit", "&Settings", "&Help" }));
    form->MergeToolbars(form->StartupFrame1->TBDock);
    EXPECT_EQ(Items(form->MenuBar), (std::vector<std::string>{ "&Mode", "&Help" }));
    const std::vector<int> groups = Groups(form->MenuBar);
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));

    // The script frame's editor asks for its bars through event 33.
    form->StartupFrame1->actNewInteractiveMode->trigger();
    EvMgr->NotifyEvent(form->ScriptFrame1->TBDock, TScriptFrame::evMergeToolbars);
    const std::vector<std::string> menus = Items(form->MenuBar);
    EXPECT_NE(std::find(menus.begin(), menus.end(), "&View"), menus.end());
    form->OrvaneForm1->actClose->trigger();
}

TEST_F(OrvdeskMain, ViewCommandsFollowThePanels)
{
    auto form = Open();
    EXPECT_FALSE(form->mnuView->menuAction()->isVisible());
    form->StartupFrame1->actNewInteractiveMode->trigger();
    Settle();
    EXPECT_TRUE(form->mnuView->menuAction()->isVisible());
    form->actViewMainPanel->trigger();
    EXPECT_FALSE(form->PanelVisible(form->MainPanel));
    EXPECT_FALSE(form->actViewMainPanel->isChecked());
    form->actViewMainPanel->trigger();
    EXPECT_TRUE(form->PanelVisible(form->MainPanel));
    EXPECT_TRUE(form->actViewMainPanel->isChecked());

    // Hiding both right-hand panels collapses the right site; View brings one back.
    form->SetPanelVisible(form->EventPanel, false);
    form->SetPanelVisible(form->ScriptPanel, false);
    Settle();
    EXPECT_TRUE(form->pnlRightSide->isHidden());
    EXPECT_FALSE(form->actViewEventPanel->isChecked());
    form->actViewEventPanel->trigger();
    Settle();
    EXPECT_TRUE(form->PanelVisible(form->EventPanel));
    EXPECT_TRUE(form->actViewEventPanel->isChecked());
    EXPECT_FALSE(form->pnlRightSide->isHidden());
    form->actViewScriptPanel->trigger();
    EXPECT_TRUE(form->PanelVisible(form->ScriptPanel));
    form->OrvaneForm1->actClose->trigger();
}

TEST_F(OrvdeskMain, MaximisedWindowKeepsItsNormalBounds)
{
    {
        auto form = Open();
        form->setGeometry(100, 120, 700, 500);
        Settle();
        form->showMaximized();
        Settle();
        form->close();
    }
    TIniFile ini(IniName);
    EXPECT_EQ(ini.ReadInteger("Window State", "WindowState", -1), 2);
    EXPECT_EQ(ini.ReadInteger("Window State", "Left", 0), 100);
    EXPECT_EQ(ini.ReadInteger("Window State", "Top", 0), 120);
    EXPECT_EQ(ini.ReadInteger("Window State", "Width", 0), 700);
    EXPECT_EQ(ini.ReadInteger("Window State", "Height", 0), 500);

    auto form = Open();
    EXPECT_TRUE(form->isMaximized());
    EXPECT_EQ(form->NormalBounds(), QRect(100, 120, 700, 500));
}

TEST_F(OrvdeskMain, ClosingInInteractiveModeWritesBothFiles)
{
    auto form = Open();
    form->StartupFrame1->actNewInteractiveMode->trigger();
    Settle();
    form->close();
    EXPECT_TRUE(form->Closing());
    EXPECT_TRUE(Exists(IniName));
    EXPECT_TRUE(Exists(form->LayoutFileName("IM")));
    // Once closing, nothing brings the start page back.
    WorkbenchMode = 1;
    form->ShowStartPage();
    EXPECT_EQ(WorkbenchMode, 1);
}

} // namespace

TEST_F(OrvdeskMain, ViewApplicationTemplateShowsTheEditorAndTheLayoutKeepsIt)
{
    {
        auto form = Open();
        form->resize(1200, 800);
        form->StartupFrame1->actNewInteractiveMode->trigger();
        Settle();
        EXPECT_FALSE(form->PanelVisible(form->ApplicationTemplate));
        EXPECT_FALSE(form->actViewApplicationTemplate->isChecked());

        // Shown beside the screen in the centre, as its own tab, with the room it needs.
        form->actViewApplicationTemplate->trigger();
        Settle();
        EXPECT_TRUE(form->PanelVisible(form->ApplicationTemplate));
        EXPECT_TRUE(form->actViewApplicationTemplate->isChecked());
        EXPECT_EQ(form->HostOf(form->ApplicationTemplate), form->pnlInnerSide);
        EXPECT_TRUE(form->pnlInnerSide->tabifiedDockWidgets(form->DockOf(form->MainPanel))
                        .contains(form->DockOf(form->ApplicationTemplate)));
        EXPECT_GE(form->frmTemplate1->width(), 600);
        EXPECT_GE(form->frmTemplate1->height(), 400);
        Grab(*form, "orvdesk_application_template.png");

        // A toggle, like the other panels.
        form->actViewApplicationTemplate->trigger();
        Settle();
        EXPECT_FALSE(form->PanelVisible(form->ApplicationTemplate));
        EXPECT_FALSE(form->actViewApplicationTemplate->isChecked());
        form->actViewApplicationTemplate->trigger();
        Settle();
        EXPECT_TRUE(form->PanelVisible(form->ApplicationTemplate));
        form->close();
    }
    // The next start finds it where it was.
    auto form = Open();
    form->StartupFrame1->actNewInteractiveMode->trigger();
    Settle();
    EXPECT_TRUE(form->PanelVisible(form->ApplicationTemplate));
    EXPECT_EQ(form->HostOf(form->ApplicationTemplate), form->pnlInnerSide);
    EXPECT_TRUE(form->actViewApplicationTemplate->isChecked());
}

TEST_F(OrvdeskMain, SidePanelsOpenAtLeastAtTheirDesignedWidth)
{
    EXPECT_EQ(SideSiteSize(0), 200);
    EXPECT_EQ(SideSiteSize(804), 201);
    EXPECT_EQ(SideSiteSize(1920), 480);
    for (const QSize size : { QSize(804, 480), QSize(1900, 1000) }) {
        auto form = Open();
        form->resize(size);
        Settle();
        form->StartupFrame1->actNewInteractiveMode->trigger();
        Settle();
        EXPECT_GE(form->pnlRightSide->width(), SideSiteSize(form->width()) - 10) << size.width();
        form->close();
        std::filesystem::remove(LayoutFileName(IniName, "IM"));
    }
}

TEST_F(OrvdeskMain, TheTracePanelDoesNotKeepTheEmulatorsCaption)
{
    auto form = Open();
    form->StartupFrame1->actNewInteractiveMode->trigger();
    Settle();
    // What the emulation frame shows once connected to a profile.
    form->MainPanel->setWindowTitle(QStringLiteral("Demo"));
    form->MainPanel->setToolTip(QStringLiteral("Demo"));
    form->OrvaneForm1->actClose->trigger();
    form->StartupFrame1->actNewTraceMode->trigger();
    Settle();
    EXPECT_EQ(form->MainPanel->windowTitle(), QStringLiteral("Screen Snapshot"));
    EXPECT_EQ(form->MainPanel->toolTip(), QStringLiteral("Screen Snapshot"));
    form->fScreen1->actClose->trigger();
}

// Closing asks about unsaved template and script changes, in that order; Cancel anywhere
// keeps the window open with both still counted as changed.
TEST_F(OrvdeskMain, ClosingAsksBeforeUnsavedWorkIsLost)
{
    struct TCase {
        const char* Name;
        bool Template, Script;
        TOrvPrompter::TAnswer Answer;
        std::vector<std::string> Asked;
        bool Closed;
    };
    const std::string saveTemplate = "box:|Save changes?";
    const std::string saveScript = "box:Interactive Script|Save changes to the script?";
    const TCase cases[] = {
        { "nothing changed", false, false, TOrvPrompter::paCancel, {}, true },
        { "template, cancel", true, false, TOrvPrompter::paCancel, { saveTemplate }, false },
        { "template, no", true, false, TOrvPrompter::paNo, { saveTemplate }, true },
        { "script, cancel", false, true, TOrvPrompter::paCancel, { saveScript }, false },
        { "both, no", true, true, TOrvPrompter::paNo, { saveTemplate, saveScript }, true },
        // Yes with the save dialog cancelled saved nothing: nothing is dropped.
        { "template, yes but no file chosen", true, false, TOrvPrompter::paYes,
          { saveTemplate, "save:Orvane Template Files (*.twr)|twr|" }, false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedPrompter prompter;
        prompter.Answer = c.Answer;
        auto form = Open();
        form->StartupFrame1->actNewInteractiveMode->trigger();
        Settle();
        TemplateModified = c.Template;
        if (c.Script)
            form->ScriptFrame1->mScript->setText(QStringLiteral("MsgBox 1"));
        EXPECT_EQ(form->ScriptFrame1->Modified(), c.Script);
        // File > Exit of the frame in front, as the person picks it.
        form->OrvaneForm1->actExit->trigger();
        Settle();
        EXPECT_EQ(prompter.Log, c.Asked);
        EXPECT_EQ(form->isVisible(), !c.Closed);
        EXPECT_EQ(WorkbenchMode, c.Closed ? 0 : 1);
        if (!c.Closed) {
            EXPECT_EQ(TemplateModified, c.Template);
            EXPECT_EQ(form->ScriptFrame1->Modified(), c.Script);
            TemplateModified = false;
            form->ScriptFrame1->SetModified(false);
            form->close();
        }
        TemplateModified = false;
    }
}

namespace {

// Answers the questions in turn; Cancel once the answers run out.
class TAnswersInTurn : public TScriptedPrompter {
public:
    std::deque<TAnswer> Answers;
    TAnswer MessageBoxText(QWidget* Parent, const QString& Text, const QString& Caption, TButtons Buttons,
                           TIcon Icon) override
    {
        TScriptedPrompter::MessageBoxText(Parent, Text, Caption, Buttons, Icon);
        if (Answers.empty())
            return paCancel;
        const TAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};

} // namespace

// Cancel at the script's question keeps a template saved at the question before it saved;
// a template answered No counts as changed again. The next close asks only about what is
// still unsaved.
TEST_F(OrvdeskMain, CancelAtTheScriptKeepsASavedTemplateSaved)
{
    const std::string saveTemplate = "box:|Save changes?";
    const std::string saveScript = "box:Interactive Script|Save changes to the script?";
    const std::string templateFile = Dir.filePath(QStringLiteral("closing.twr")).toStdString();
    struct TCase {
        const char* Name;
        TOrvPrompter::TAnswer TemplateAnswer;
        std::vector<std::string> Asked;
        bool TemplateModifiedAfter;
    };
    const TCase cases[] = {
        { "template saved", TOrvPrompter::paYes,
          { saveTemplate, "save:Orvane Template Files (*.twr)|twr|", saveScript }, false },
        { "template not saved", TOrvPrompter::paNo, { saveTemplate, saveScript }, true },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAnswersInTurn prompter;
        prompter.File = templateFile;
        auto form = Open();
        form->StartupFrame1->actNewInteractiveMode->trigger();
        Settle();
        TemplateModified = true;
        form->ScriptFrame1->mScript->setText(QStringLiteral("MsgBox 1"));
        prompter.Answers = { c.TemplateAnswer, TOrvPrompter::paCancel };
        form->OrvaneForm1->actExit->trigger();
        Settle();
        EXPECT_EQ(prompter.Log, c.Asked);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(TemplateModified, c.TemplateModifiedAfter);
        EXPECT_TRUE(form->ScriptFrame1->Modified());
        EXPECT_EQ(Exists(templateFile), !c.TemplateModifiedAfter);

        prompter.Log.clear();
        prompter.Answers = { TOrvPrompter::paCancel };
        form->OrvaneForm1->actExit->trigger();
        Settle();
        EXPECT_EQ(prompter.Log, std::vector<std::string> { c.TemplateModifiedAfter ? saveTemplate : saveScript });

        TemplateModified = false;
        form->ScriptFrame1->SetModified(false);
        form->close();
        std::filesystem::remove(templateFile);
    }
}

// Closed while a script waits or loops, as the person closes orvdesk, the window stops the
// script as a second Run would, and the program's loop ends: nothing after the wait runs,
// neither its box nor its keys.
TEST_F(OrvdeskMain, ClosingDuringAScriptStopsTheScriptAndEndsTheProgram)
{
    using namespace FakeTn3270;
    const char* const scripts[] = {
        "OrvSync.Connect 60000\n"
        "r = OrvSync.WaitFor(\"NEVER THERE\", 60000)\n"
        "MsgBox r\n"
        "Orv3270.SendKeys \"AFTER{ENTER}\"\n",
        // Once the connection is gone each wait gives up at once: only the stop ends it.
        "OrvSync.Connect 60000\n"
        "Do\n"
        "  r = OrvSync.WaitFor(\"NEVER THERE\", 60000)\n"
        "Loop\n",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        auto log = std::make_shared<TLog>();
        TFakeHost host;
        const int port = host.Start(DemoDialogue(TOptions(), log));
        TScriptedPrompter prompter;
        prompter.Answer = TOrvPrompter::paYes;
        auto form = Open();
        form->StartupFrame1->actNewInteractiveMode->trigger();
        Settle();
        TOrv3270E* session = form->OrvaneForm1->ORV3270E1;
        session->SetConnString("127.0.0.1;PORT=" + std::to_string(port) + ";TRM=IBM-3278-2-E");
        TScriptFrame* frame = form->ScriptFrame1;
        frame->mScript->setText(QString::fromUtf8(script));
        frame->SetModified(false);

        // The person picks File > Exit once the script waits on the logon screen.
        QTimer person;
        QObject::connect(&person, &QTimer::timeout, [&] {
            if (!frame->ScriptRunning() || !session->IsConnected()
                || session->GetScreenText(1, 0, false, false).find("Please log on") == std::string::npos)
                return;
            person.stop();
            form->OrvaneForm1->actExit->trigger();
        });
        person.start(10);
        // A script that outlived the window would otherwise hold the test.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the program did not end";
            if (frame->ScriptRunning())
                frame->actRun->trigger();
            QCoreApplication::exit(1);
        });
        watchdog.start(60000);
        // As orvdesk runs it: the window in the application's loop, which its close ends.
        QTimer::singleShot(0, frame->actRun, &QAction::trigger);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(frame->ScriptRunning());
        EXPECT_EQ(prompter.Log, std::vector<std::string>{ "box:Warning|Do you want to terminate the current connection?" });
        for (const TInput& in : log->InputsCopy())
            for (const auto& field : in.Fields)
                EXPECT_EQ(field.second.find("AFTER"), std::string::npos);
    }
}
