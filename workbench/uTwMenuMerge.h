#pragma once
// A frame lends its menus and toolbar items to the main window, which merges them group by
// group: each item carries the group it goes into. The frame keeps its own menu bar and
// toolbar in a hidden holder so that they never show inside the frame.

#include <QAction>
#include <QMenuBar>
#include <QToolBar>
#include <QVariant>
#include <QWidget>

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
