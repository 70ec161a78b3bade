#pragma once
// TStartupFrame: the workbench's start page. It owns no view of its own, only the
// commands that choose a mode, kept in a hidden dock (menu bar and toolbar) that the main
// window merges by the items' "GroupIndex" property. Choosing a mode raises event id 1, 2
// or 3 with the frame as sender; the main window binds the actions to its own handlers,
// which call these before entering the mode.

#include "Component.h"

#include <QWidget>

#include <cstdint>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;

// Appends to Bar an invisible item of group Group: it fixes where that group's merged items
// go and, when merged itself, replaces the items of that group.
void AddMergePlaceholder(QWidget* Bar, int Group);

class TStartupFrame : public TQtComponent<QWidget> {
    Q_OBJECT
public:
    static constexpr uint32_t evNewInteractiveMode = 1;
    static constexpr uint32_t evNewTraceMode = 2;
    static constexpr uint32_t evNewFromFile = 3;

    explicit TStartupFrame(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);

    void actNewInteractiveModeExecute();
    void actNewTraceModeExecute();
    void actNewFromFileExecute();
    void actAboutExecute();
    // Closes the window that holds the frame (the application's main form).
    void actExitExecute();

    QAction* actNewInteractiveMode;
    QAction* actNewTraceMode;
    QAction* actNewFromFile;
    QAction* actHelpTopics;
    QAction* actAbout;
    QAction* actExit;

    // The hidden dock with what the main window merges.
    QWidget* TBDock;
    QMenuBar* MenuBar;
    QToolBar* Toolbar;
    QMenu* mnuMode;
};
