// The workbench's main road, end to end on a real X server: the window is started, connected
// to the fake demo host, the logon screen is captured into a new template, a field of it is
// marked, a screen action gets an AID key, the template is saved and opened again, and the
// screen's HTML form is generated and read back by a browser. Everything goes through the
// window's actions, mouse clicks and keys; questions and file choices through the prompter.
// Each step leaves a screenshot of the whole screen in the test output folder.

#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "support/XServer.h"

#include "hosts/FakeTn3270Host.h"
#include "Stream.h"
#include "uBuilderScreenGrid.h"
#include "uConnectingDlg.h"
#include "uORVPreferences.h"
#include "uOrv3270e.h"
#include "uOrvEmulator.h"
#include "uOrvMainFrame.h"
#include "uOrvProfiles.h"
#include "uOrvdeskAbout.h"
#include "uOrvdeskMain4.h"
#include "uStartTools.h"
#include "uTWTreeView.h"
#include "uTemplateFrame.h"
#include "uTemplateScreenPanel.h"
#include "uTwNode.h"
#include "uTwNodes.h"
#include "uTwPropertyGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace FakeTn3270;

constexpr const char* ChildFilter = "OrvdeskRoad.ChildHalf";

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// The whole X screen, as the person sees it.
void Shot(const char* Name)
{
    Settle();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->grabWindow(0).save(QString::fromStdString(TestOutputPath(Name))));
}

QTreeWidgetItem* ItemNamed(QTreeWidget* Tree, const QString& Text)
{
    const QList<QTreeWidgetItem*> found = Tree->findItems(Text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

void ClickItem(QTreeWidget* Tree, QTreeWidgetItem* Item)
{
    ASSERT_TRUE(Item);
    Tree->scrollToItem(Item);
    QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, Tree->visualItemRect(Item).center());
    Settle();
}

void ClickTab(QTabBar* Tabs, int Index)
{
    QTest::mouseClick(Tabs, Qt::LeftButton, {}, Tabs->tabRect(Index).center());
    Settle();
}

// The visible button of Action on Bar.
void ClickButton(QToolBar* Bar, QAction* Action)
{
    QWidget* button = Bar->widgetForAction(Action);
    ASSERT_TRUE(button && button->isVisible()) << Action->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    Settle();
}

// Types Text into the inspector's line edit of Property and leaves it with Enter.
void TypeInto(TTwPropertyGrid* Grid, const char* Property, const QString& Text)
{
    auto* edit = qobject_cast<QLineEdit*>(Grid->EditorOf(QString::fromLatin1(Property)));
    ASSERT_TRUE(edit) << Property;
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClicks(edit, Text);
    QTest::keyClick(edit, Qt::Key_Return);
    Settle();
}

// Picks the item Text in the inspector's drop-down of Property by typing its name.
void Choose(TTwPropertyGrid* Grid, const char* Property, const QString& Text)
{
    auto* combo = qobject_cast<QComboBox*>(Grid->EditorOf(QString::fromLatin1(Property)));
    ASSERT_TRUE(combo) << Property << " has no drop-down";
    const int index = combo->findText(Text);
    ASSERT_GE(index, 0) << Text.toStdString();
    combo->setFocus();
    // Home, then Down to the item: each key is a choice of the person, as a click would be.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = combo->currentIndex(); i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    Settle();
    ASSERT_EQ(combo->currentText(), Text);
}

// The value column of an inspector row.
QString Shown(TTwPropertyGrid* Grid, const char* Property)
{
    if (QWidget* editor = Grid->EditorOf(QString::fromLatin1(Property))) {
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            return edit->text();
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            return combo->currentText();
    }
    QTreeWidgetItem* row = Grid->RowOf(QString::fromLatin1(Property));
    return row ? row->text(1) : QString();
}

// Right-clicks the grid at the 0-based cell and picks Item of the pop-up that opens.
void PopupAt(TBuilderScreenGrid* Grid, int Col, int Row, QMenu* Menu, QAction* Item)
{
    const QPoint at = Grid->CellRect(Col, Row).center();
    QTest::mouseClick(Grid, Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Grid->mapToGlobal(at));
    QApplication::sendEvent(Grid, &event);
    ASSERT_TRUE(WaitFor([&] { return Menu->isVisible(); }));
    ASSERT_TRUE(Item->isEnabled()) << Item->text().toStdString();
    QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(Item).center());
    Settle();
}

} // namespace

TEST(OrvdeskRoad, HostScreenToTemplateToHtmlUnderXvfb)
{
    if (xvfbchild::IsChild())
        GTEST_SKIP() << "the child half runs here";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The child's settings, documents and profiles stay in a folder of its own.
    QProcessEnvironment env;
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    const xvfbchild::TResult run = xvfbchild::RunChild(ChildFilter, "1280x900x24", env);
    if (!run.Skipped.empty())
        GTEST_SKIP() << run.Skipped;
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("[  PASSED  ] 1 test"), std::string::npos) << run.Output;
}

TEST(OrvdeskRoad, ChildHalf)
{
    if (!xvfbchild::IsChild())
        GTEST_SKIP() << "runs under Xvfb, started by the parent half";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char* Name) { return dir.filePath(QString::fromLatin1(Name)).toStdString(); };
    TScriptedPrompter prompter;

    // The demo host, and a connection profile "Demo" that the emulation frame starts with.
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    const int port = host.Start(DemoDialogue(TOptions(), log), true);
    ASSERT_GT(port, 0);

    TfrmOrvdesk form(nullptr, path("Orvdesk.ini"));
    TOrvaneForm* emulation = form.OrvaneForm1;
    for (TOrvProfiles* s : { emulation->OrvProfilesM, emulation->OrvProfilesS, emulation->OrvProfilesC,
                             emulation->OrvProfilesK, emulation->OrvProfilesB, emulation->OrvProfilesT,
                             emulation->OrvProfiles1 })
        s->SetFileName(path(s->GetFileName().c_str()));
    emulation->GeometryFile = path("orvkit.ini");
    {
        TMemoryStream conn("127.0.0.1;PORT=" + std::to_string(port) + ";TRM=IBM-3278-2-E");
        emulation->OrvProfilesC->Write("ORV3270E", "Demo", conn);
        TORVPreferences p;
        p.SetORVProfiles(emulation->OrvProfilesC);
        p.ConnSubKey = "ORV3270E";
        p.ConnectionName = "Demo";
        p.Save("Default");
        p.SetORVProfiles(nullptr);
    }
    form.resize(1260, 860);
    form.move(0, 0);
    // The splash came up with the window and closes by itself after a few seconds of the
    // event loop: it is looked at before the loop runs, since a busy machine may take that
    // long to map the window.
    ASSERT_TRUE(frmTraceAbout);
    EXPECT_TRUE(frmTraceAbout->isVisible());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 120000));
    Shot("road-01-splash-over-start-page.png");
    ASSERT_TRUE(WaitFor([&] { return !frmTraceAbout || !frmTraceAbout->isVisible(); }, std::chrono::minutes(2)));

    // Interactive mode from the start page, then Connect.
    form.StartupFrame1->actNewInteractiveMode->trigger();
    Settle();
    ASSERT_EQ(WorkbenchMode, 1);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (emulation->ConnectingDlg() && emulation->ConnectingDlg()->isVisible()) {
            ADD_FAILURE() << "the connecting note stayed open";
            emulation->ConnectingDlg()->done(TfrmConnectingDlg::mrCancel);
        }
    });
    // Only a note that would never close fails here: connecting may take long on a busy machine.
    watchdog.start(120000);
    emulation->actConnect->trigger();
    ASSERT_TRUE(emulation->CurrentSession() && emulation->CurrentSession()->IsConnected());
    ASSERT_TRUE(WaitFor([&] { return emulation->OrvEmulator1->GetScreenRow(6).find("User ID") != std::string::npos; }));
    Shot("road-02-connected-logon-screen.png");

    // The window has its status bar from the start; the frames' notices neither add a bar nor
    // show one that was hidden.
    QStatusBar* windowBar = form.findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(windowBar);
    EXPECT_TRUE(windowBar->isVisible());
    const auto shownBars = [&] {
        QList<QStatusBar*> shown;
        for (QStatusBar* bar : form.findChildren<QStatusBar*>())
            if (bar->isVisible())
                shown << bar;
        return shown;
    };
    const QList<QStatusBar*> bars = form.findChildren<QStatusBar*>();
    const QList<QStatusBar*> barsShown = shownBars();

    // Edit > Copy Screen, then View > Application Template.
    ASSERT_TRUE(emulation->actCopyScreen->isEnabled());
    emulation->actCopyScreen->trigger();
    Settle();
    EXPECT_EQ(form.findChildren<QStatusBar*>(), bars);
    EXPECT_EQ(shownBars(), barsShown);
    form.actViewApplicationTemplate->trigger();
    Settle();
    TfrmTemplate* editor = form.frmTemplate1;
    ASSERT_TRUE(form.PanelVisible(form.ApplicationTemplate));
    ASSERT_TRUE(editor->isVisible());

    // A new template; on the Screens tab a group under the application takes the
    // pasted screen.
    const auto addButton = [&](const char* Caption) {
        for (QAction* a : editor->tbClasses->actions())
            if (a->isVisible() && a->text() == QString::fromLatin1(Caption))
                return a;
        return static_cast<QAction*>(nullptr);
    };
    ClickButton(editor->tbMain, editor->actNew);
    ASSERT_EQ(editor->tvScreens->topLevelItemCount(), 1) << ::testing::PrintToString(prompter.Log);
    ClickTab(editor->TabControl, 1);
    QTreeWidgetItem* app = editor->tvScreens->topLevelItem(0);
    ClickItem(editor->tvScreens, app);
    ASSERT_TRUE(addButton("Group"));
    ClickButton(editor->tbClasses, addButton("Group"));
    app->setExpanded(true);
    ASSERT_EQ(app->childCount(), 1);
    QTreeWidgetItem* group = app->child(0);
    ClickItem(editor->tvScreens, group);
    ASSERT_TRUE(editor->actPaste->isEnabled());
    ClickButton(editor->tbMain, editor->actPaste);
    group->setExpanded(true);
    ASSERT_EQ(group->childCount(), 1);
    QTreeWidgetItem* screenItem = group->child(0);
    // The person names the new screen in the inspector.
    ClickItem(editor->tvScreens, screenItem);
    TypeInto(editor->oiNode, "Desc", QStringLiteral("Logon"));
    const QString screenName = QStringLiteral("Logon");
    ASSERT_EQ(screenItem->text(0), screenName);
    Shot("road-03-screen-pasted.png");

    // The screen in the panel; the User ID field (row 6, from column 22) marked: Mark
    // Field puts it in the inspector, where it gets a name of its own.
    ClickItem(editor->tvScreens, screenItem);
    TTemplateScreenPanel* panel = editor->ScreenPanel;
    ASSERT_TRUE(panel->LocalScreenGrid->isVisible());
    PopupAt(panel->LocalScreenGrid, 22, 5, panel->pmGrid, panel->actMarkField);
    EXPECT_EQ(Shown(editor->oiNode, "Desc"), QStringLiteral("R6C22"));
    TypeInto(editor->oiNode, "Desc", QStringLiteral("USERID"));
    EXPECT_EQ(Shown(editor->oiNode, "Desc"), QStringLiteral("USERID"));
    Shot("road-04-field-marked.png");

    // A rule with a hotspot (a screen action) on the Rules tab; its AID key is PF03.
    ClickTab(editor->TabControl, 0);
    ClickItem(editor->tvRules, editor->tvRules->topLevelItem(0));
    ASSERT_TRUE(addButton("Rule"));
    ClickButton(editor->tbClasses, addButton("Rule"));
    editor->tvRules->topLevelItem(0)->setExpanded(true);
    QTreeWidgetItem* ruleItem = editor->tvRules->topLevelItem(0)->child(0);
    ASSERT_TRUE(ruleItem);
    ClickItem(editor->tvRules, ruleItem);
    ASSERT_TRUE(addButton("HotSpot"));
    ClickButton(editor->tbClasses, addButton("HotSpot"));
    ruleItem->setExpanded(true);
    ASSERT_EQ(ruleItem->childCount(), 1);
    ClickItem(editor->tvRules, ruleItem->child(0));
    Choose(editor->oiNode, "AidKey", QStringLiteral("PF03"));
    EXPECT_EQ(Shown(editor->oiNode, "AidKey"), QStringLiteral("PF03"));
    Shot("road-05-aid-key.png");

    // Save, then open the file again: the screen, the field's name, the rule, the
    // hotspot and its key are all there.
    const std::string file = path("logon.twr");
    prompter.File = file;
    ClickButton(editor->tbMain, editor->actSave);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(file)));
    EXPECT_FALSE(TemplateModified);
    ClickButton(editor->tbMain, editor->actNew);
    EXPECT_EQ(editor->tvScreens->topLevelItem(0)->childCount(), 0);
    ClickButton(editor->tbMain, editor->actOpen);
    ASSERT_EQ(editor->FileName(), file);
    Shot("road-06-reopened.png");
    ClickTab(editor->TabControl, 1);
    editor->tvScreens->expandAll();
    screenItem = ItemNamed(editor->tvScreens, screenName);
    ClickItem(editor->tvScreens, screenItem);
    ASSERT_TRUE(panel->LocalScreenGrid->isVisible());
    QTest::mouseClick(panel->LocalScreenGrid, Qt::LeftButton, {}, panel->LocalScreenGrid->CellRect(23, 5).center());
    Settle();
    EXPECT_EQ(Shown(editor->oiNode, "Desc"), QStringLiteral("USERID"));
    ClickTab(editor->TabControl, 0);
    editor->tvRules->expandAll();
    ruleItem = editor->tvRules->topLevelItem(0)->child(0);
    ASSERT_TRUE(ruleItem && ruleItem->childCount() == 1);
    ClickItem(editor->tvRules, ruleItem->child(0));
    EXPECT_EQ(Shown(editor->oiNode, "AidKey"), QStringLiteral("PF03"));

    // Generate HTML for the screen, from the tree's pop-up; the status says where.
    ClickTab(editor->TabControl, 1);
    screenItem = ItemNamed(editor->tvScreens, screenName);
    ClickItem(editor->tvScreens, screenItem);
    ASSERT_TRUE(editor->actGenerateHTML->isEnabled());
    const std::string html = path("logon.htm");
    prompter.File = html;
    editor->tvScreens->customContextMenuRequested(editor->tvScreens->visualItemRect(screenItem).center());
    ASSERT_TRUE(WaitFor([&] { return editor->pmAddModels->isVisible(); }));
    QTest::mouseClick(editor->pmAddModels, Qt::LeftButton, {},
                      editor->pmAddModels->actionGeometry(editor->actGenerateHTML).center());
    Settle();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(html))) << (prompter.Log.empty() ? "" : prompter.Log.back());
    EXPECT_EQ(windowBar->currentMessage(), "HTML form written to " + QString::fromStdString(html));
    EXPECT_EQ(form.findChildren<QStatusBar*>(), bars);
    EXPECT_EQ(shownBars(), barsShown);
    Shot("road-07-html-generated.png");

    // The form as a browser reads it: the action, the hidden fields, one input per
    // host input field under its template name, and the screen's text.
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty()) {
        ADD_FAILURE() << "chromium is missing (make deps installs it)";
    } else {
        QProcess browser;
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + dir.filePath("chromium"),
                                 "--dump-dom", QUrl::fromLocalFile(QString::fromStdString(html)).toString()});
        ASSERT_TRUE(browser.waitForFinished(-1));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        ASSERT_FALSE(dom.isEmpty()) << browser.readAllStandardError().toStdString();
        const QRegularExpression form(R"(<form name="TWForm" action="Default.asp" method="POST">)");
        EXPECT_TRUE(form.match(dom).hasMatch()) << dom.toStdString();
        QStringList inputs;
        const QRegularExpression input(R"(<input [^>]*>)");
        for (auto it = input.globalMatch(dom); it.hasNext();)
            inputs << it.next().captured(0);
        EXPECT_EQ(inputs, QStringList({R"(<input type="HIDDEN" name="TWFN" value="">)",
                                       R"(<input type="HIDDEN" name="TWCSR" value="">)",
                                       R"(<input type="HIDDEN" name="TWSID" value="0">)",
                                       R"(<input type="TEXT" maxlength="8" size="8" name="USERID" value="">)",
                                       R"(<input type="PASSWORD" maxlength="8" size="8" name="R7C22" value="">)"}))
            << dom.toStdString();
        EXPECT_TRUE(dom.contains("ORVKIT DEMO HOST")) << dom.toStdString();
        EXPECT_TRUE(dom.contains("User ID  . . . :")) << dom.toStdString();
    }

    // Leaving while connected asks; Cancel keeps the window and the connection.
    ClickButton(editor->tbMain, editor->actSave);
    prompter.Log.clear();
    prompter.Answer = TOrvPrompter::paCancel;
    emulation->actExit->trigger();
    Settle();
    EXPECT_EQ(prompter.Log, std::vector<std::string>{"box:Warning|Do you want to terminate the current connection?"});
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(emulation->CurrentSession()->IsConnected());
    Shot("road-08-exit-cancelled.png");
    prompter.Answer = TOrvPrompter::paYes;
    emulation->actExit->trigger();
    EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }));
    EXPECT_EQ(WorkbenchMode, 0);
}
