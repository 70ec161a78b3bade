#pragma once
// TfrmOrvdesk: the workbench's one window. It hosts the start page, the emulation, trace,
// script and template frames, docks their panels into four sites (left, right, bottom,
// inner) in the arrangement of the current mode, keeps each mode's arrangement in its own
// ini file beside the program, and lends its menu bar and toolbar to the active frame by
// merging that frame's items group by group ("GroupIndex").
//
// A dock site is a QMainWindow; a panel is the widget of one QDockWidget that moves
// between the sites. A site whose panels are all hidden collapses (its splitter handle
// goes with it). Everything runs on the GUI thread; the event-manager handlers are
// registered for synchronised delivery.

#include "Component.h"

#include <QMainWindow>
#include <QRect>

#include <cstdint>
#include <string>

class QAction;
class QDockWidget;
class QMenu;
class QMenuBar;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QToolBar;
class TDockManagerPro;
class TIniFile;
class TOrvaneForm;
class TScriptFrame;
class TfrmTemplate;
class TStartupFrame;
class TfScreen;

// What the workbench shows: 0 the start page, 1 interactive, 2 on-line trace, 3 off-line
// trace. The main window sets it; the frames read it.
extern uint8_t WorkbenchMode;

// Bytes as text, two upper-case hexadecimal digits per byte.
std::string HexEncode(const std::string& Bytes);
// The bytes of such a text; any pair that is not two hexadecimal digits (or an odd
// length) gives an empty result.
std::string HexDecode(const std::string& Text);
// Whether State is a whole dock layout as QMainWindow::saveState writes it, with no more
// docks, groups or nesting than a site can hold, and no toolbars. Qt's own reader loops over
// the counts it reads even when the data has run out, so a damaged layout goes to Qt only
// after this check.
bool SiteStateIsWhole(const QByteArray& State);
// The width (or height) a side site opens with when it had none: the panels' designed
// 200 pixels, or a quarter of the room when the window is wider.
int SideSiteSize(int Room);
// The name of a mode's layout file: "_" and Tag inserted before the final ".ini" of
// IniName; with no tag, IniName itself.
std::string LayoutFileName(const std::string& IniName, const std::string& Tag);

class TfrmOrvdesk : public TQtComponent<QMainWindow> {
    Q_OBJECT
public:
    static constexpr uint32_t evClearScreens = 2457;
    static constexpr uint32_t evDockTraceViews = 8210;
    static constexpr uint32_t evShowScreenList = 8225;
    static constexpr uint32_t evOffLineTrace = 8226;
    static constexpr uint32_t evInteractiveClosed = 17;
    static constexpr uint32_t evOnLineTraceClosed = 18;
    static constexpr uint32_t evOffLineTraceClosed = 19;
    static constexpr uint32_t evMergeToolbars = 33;

    // IniName: the window's ini file; empty takes the program's name with ".ini", in the
    // program's folder when it can be written, else in the user's configuration folder.
    explicit TfrmOrvdesk(TComponent* AOwner = nullptr, const std::string& IniName = {});
    ~TfrmOrvdesk() override;

    const std::string& IniFileName() const { return FIniFileName; }
    std::string LayoutFileName(const std::string& Tag) const;

    void ShowStartPage();
    void StartupFrame1actNewInteractiveModeExecute();
    void StartupFrame1actNewTraceModeExecute();
    void StartupFrame1actNewFromFileExecute();
    void SetToolBar(QObject* Dock);
    void MergeToolbars(QWidget* Source);
    void MainPanelEnter();
    void UpdateViewMenu();
    void SaveModeLayout(const std::string& Tag);
    void SaveWindowState(TIniFile& Ini);
    void LoadWindowState(TIniFile& Ini);
    void OrvaneForm1actConnSettingsExecute();
    void FlatTabControl1TabChanged(int Index);
    bool Closing() const { return FClosing; }
    // The remembered normal-state bounds (right and bottom one past the last pixel).
    QRect NormalBounds() const { return FNormalBounds; }

    // Panel placement; a panel is the widget of its QDockWidget.
    bool LoadPanelLayout(TIniFile& Ini, QWidget* Panel, const std::string& Section, bool Dock);
    void SavePanelLayout(TIniFile& Ini, QWidget* Panel, const std::string& Section);
    void LoadDockSiteLayout(TIniFile& Ini, QMainWindow* Site, const std::string& Name);
    void SaveDockSiteLayout(TIniFile& Ini, QMainWindow* Site, const std::string& Name);
    // Docks Panel into Site at Area (Qt::NoDockWidgetArea: the site's own choice); with
    // Qt::Vertical the panels of one area stand one above the other.
    void DockPanel(QWidget* Panel, QMainWindow* Site, Qt::DockWidgetArea Area, Qt::Orientation Orientation);
    QDockWidget* DockOf(QWidget* Panel) const;
    // The site that holds Panel docked, or null when it floats or is put away.
    QMainWindow* HostOf(QWidget* Panel) const;
    bool PanelVisible(QWidget* Panel) const;
    void SetPanelVisible(QWidget* Panel, bool Visible);
    // Number of visible panels docked in Site.
    int VisiblePanels(QMainWindow* Site) const;
    // Collapses the side sites without a visible panel and opens those with one.
    void UpdateSites();
    // View > Application Template: hides the editor, or shows it where it was left; the
    // first time as a tab beside the screen in the centre, where it has the room it needs.
    void ToggleApplicationTemplate();
    // Whether the window may close: unsaved template and script changes and a live
    // connection are asked about first; false when the person cancelled.
    bool ConfirmClose();

    // Components, named as in the form.
    QWidget* ClientPanel;
    QSplitter* spltrHorz;
    QSplitter* spltrVert;
    QMainWindow* pnlLeftSide;
    QMainWindow* pnlRightSide;
    QMainWindow* pnlBottomSide;
    QMainWindow* pnlInnerSide;
    QWidget* pnlStartup;
    TStartupFrame* StartupFrame1;
    QWidget* MainPanel;
    TfScreen* fScreen1;
    TOrvaneForm* OrvaneForm1;
    QWidget* EventPanel;
    QTabBar* FlatTabControl1;
    QStackedWidget* pnlEvPages;
    QWidget* pnlEvTree;
    QWidget* pnlEvList;
    QWidget* pnlScreenList;
    QWidget* ScriptPanel;
    TScriptFrame* ScriptFrame1;
    QWidget* ApplicationTemplate;
    TfrmTemplate* frmTemplate1;
    QMenuBar* MenuBar;
    QToolBar* Toolbar;
    QMenu* mnuView;
    TDockManagerPro* DMLeftSide;
    TDockManagerPro* DMRightSide;
    TDockManagerPro* DMInnerSide;
    QAction* actViewMainPanel;
    QAction* actViewEventPanel;
    QAction* actViewScriptPanel;
    QAction* actViewApplicationTemplate;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;

private:
    void CreateComponents();
    void CreateMenus();
    void RegisterEvents();
    void UnRegisterEvents();
    void FormClose();
    void ShowScreenListTab(QObject* Sender);
    void InteractiveClosed(QObject* Sender);
    void OnLineTraceClosed(QObject* Sender);
    void OffLineTraceClosed(QObject* Sender);
    void SetToolBarEvent(QObject* Sender);
    // Opens the mode's layout file and places the panels from it (steps common to the modes).
    void EnterMode(uint8_t Mode);
    // The rest of an on-line (2) or off-line (3) trace mode's entry.
    void EnterTraceMode(uint8_t Mode);
    void RememberNormalBounds();
    QWidget* MakePanel(const char* Name, const QString& Caption, const QString& Hint);

    std::string FIniFileName;
    QRect FNormalBounds;
    bool FClosing = false;
};
