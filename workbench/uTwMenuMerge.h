#pragma once
// A frame lends its menus and toolbar items to the main window, which merges them group by
// group: each item carries the group it goes into. The frame keeps its own menu bar and
// toolbar in a hidden holder so that they never show inside the frame.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <tuple>
#include <utility>

inline void SetGroup(QAction* Item, int Group) { Item->setProperty("GroupIndex", Group); }
inline int GroupOf(const QAction* Item) { return Item->property("GroupIndex").toInt(); }

// The hidden holder "TBDock" with the frame's "MenuBar" and "Toolbar" in it.
struct TFrameBars {
    QWidget* Dock;
    QMenuBar* MenuBar;
    QToolBar* Toolbar;
};

inline TFrameBars MakeFrameBars(QWidget* Frame)
{
    auto* dock = new QWidget(Frame);
    dock->setObjectName(QStringLiteral("TBDock"));
    dock->hide();
    auto* menuBar = new QMenuBar(dock);
    menuBar->setObjectName(QStringLiteral("MenuBar"));
    auto* toolbar = new QToolBar(dock);
    toolbar->setObjectName(QStringLiteral("Toolbar"));
    return { dock, menuBar, toolbar };
}

// The toolbar's Connect button in group 1: a click runs Connect, its arrow drops down the
// menu of stored connections the frame fills.
inline std::pair<QToolButton*, QMenu*> AddConnectButton(QWidget* Frame, QToolBar* Toolbar, QAction* Connect)
{
    auto* menu = new QMenu(Frame);
    menu->setObjectName(QStringLiteral("mnuConnect"));
    auto* button = new QToolButton(Toolbar);
    button->setObjectName(QStringLiteral("tbConnect"));
    button->setDefaultAction(Connect);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    SetGroup(Toolbar->addWidget(button), 1);
    return { button, menu };
}
