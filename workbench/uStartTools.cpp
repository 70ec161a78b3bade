/*
 * Builds the start page's commands: six actions owned by the frame, a Mode and a Help menu on the
 * frame's own menu bar, and a toolbar with the three mode actions, each item tagged with a merge
 * group. The three mode actions forward their event ids through the event manager, About shows a
 * dialog and Exit closes the holding window. Invisible placeholders of the other groups are
 * appended to both bars so that a merge can place and replace those groups' items.
 */
#include "uStartTools.h"

#include "uOrvEvMgr.h"
#include "uOrvdeskAbout.h"
#include "uTwMenuMerge.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace {

// With no event manager the event is dropped silently, so triggering a command never fails for
// want of one.
void Raise(TStartupFrame* Frame, uint32_t Id)
{
    if (EvMgr)
        EvMgr->NotifyEvent(Frame, Id);
}

} // namespace

void AddMergePlaceholder(QWidget* Bar, int Group)
{
    // Parented to Bar, so the placeholder is freed with the bar; being hidden, it never shows
    // until a merge replaces it.
    auto* placeholder = new QAction(Bar);
    placeholder->setVisible(false);
    SetGroup(placeholder, Group);
    Bar->addAction(placeholder);
}

TStartupFrame::TStartupFrame(TComponent* AOwner, QWidget* Parent) : TQtComponent<QWidget>(AOwner)
{
    setParent(Parent);
    setObjectName(QStringLiteral("StartupFrame"));

    // Every action is owned by the frame and put in the File category.
    const auto make = [this](const char* Name, const char* Caption) {
        auto* a = new QAction(QString::fromLatin1(Caption), this);
        a->setObjectName(QString::fromLatin1(Name));
        a->setProperty("Category", QStringLiteral("File"));
        return a;
    };
    actNewInteractiveMode = make("actNewInteractiveMode", "&Interactive");
    actNewTraceMode = make("actNewTraceMode", "O&n-Line Trace");
    actNewFromFile = make("actNewFromFile", "O&ff-Line Trace");
    actHelpTopics = make("actHelpTopics", "Help &Topics");
    actAbout = make("actAbout", "&About");
    actExit = make("actExit", "E&xit");
    connect(actNewInteractiveMode, &QAction::triggered, this, [this] { actNewInteractiveModeExecute(); });
    connect(actNewTraceMode, &QAction::triggered, this, [this] { actNewTraceModeExecute(); });
    connect(actNewFromFile, &QAction::triggered, this, [this] { actNewFromFileExecute(); });
    connect(actAbout, &QAction::triggered, this, [this] { actAboutExecute(); });
    connect(actExit, &QAction::triggered, this, [this] { actExitExecute(); });

    const TFrameBars bars = MakeFrameBars(this);
    TBDock = bars.Dock;
    MenuBar = bars.MenuBar;
    Toolbar = bars.Toolbar;
    Toolbar->setProperty("DockRow", 1);
    Toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    mnuMode = MenuBar->addMenu(QStringLiteral("&Mode"));
    mnuMode->setObjectName(QStringLiteral("mnuMode"));
    SetGroup(mnuMode->menuAction(), 1);
    mnuMode->addActions({ actNewInteractiveMode, actNewTraceMode, actNewFromFile });
    mnuMode->addSeparator();
    mnuMode->addAction(actExit);
    connect(mnuMode, &QMenu::aboutToShow, this, [this] { Raise(this, evNewInteractiveMode); });
    // Placeholders: a merge puts them over the groups the previous frame lent.
    for (int group : { 2, 3, 5, 6, 7, 8, 9 })
        AddMergePlaceholder(MenuBar, group);
    QMenu* help = MenuBar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    SetGroup(help->menuAction(), 10);
    help->addAction(actHelpTopics);
    help->addSeparator();
    help->addAction(actAbout);

    // The toolbar buttons take group 1 like the Mode menu, so a merge handles them together with
    // the menu's mode commands.
    for (QAction* a : { actNewInteractiveMode, actNewTraceMode, actNewFromFile }) {
        Toolbar->addAction(a);
        SetGroup(a, 1);
    }
    // The toolbar's placeholders take back the buttons a mode's frame lent, as the menu
    // bar's do, so that no command of a closed mode stays on the start page.
    for (int group : { 2, 3, 5, 6, 7, 8, 9, 10 })
        AddMergePlaceholder(Toolbar, group);
}

void TStartupFrame::actNewInteractiveModeExecute() { Raise(this, evNewInteractiveMode); }
void TStartupFrame::actNewTraceModeExecute() { Raise(this, evNewTraceMode); }
void TStartupFrame::actNewFromFileExecute() { Raise(this, evNewFromFile); }

void TStartupFrame::actAboutExecute()
{
    // The dialog is a local object, destroyed as soon as this method returns.
    TfrmTraceAbout about(this);
    about.ShowAbout();
}

void TStartupFrame::actExitExecute()
{
    // For a frame with no parent, window() is the frame itself, so Exit then closes only the
    // frame.
    if (QWidget* w = window())
        w->close();
}
