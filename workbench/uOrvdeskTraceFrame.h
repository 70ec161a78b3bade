#pragma once
// TfScreen: the workbench's trace frame. It shows a host session's trace as a tree, an
// events list, a list of the screens received, the captured screen on a TBuilderScreenGrid
// and the list of that screen's fields. Records come from a trace server over TCP (on-line
// mode), from trace files (off-line mode) or from the emulation frame's own trace through
// EvMgr. The record decoding, the spool file and the remote reader are the library's trace
// viewer core (uOrvTraceDecoder, uOrvTraceSocketRead); this frame lays them out the
// workbench's way and takes part in the main window's menu and toolbar merge. GUI thread only.

#include "Delegate.h"
#include "uOrvTraceDecoder.h"
#include "uOrvTraceSocketRead.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPrinter;
class QStackedWidget;
class QStatusBar;
class QTabBar;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TBuilderScreenGrid;
class TOrvField;
class TOrvProfiles;
class THostFields;

class TfScreen : public QWidget, private traceframe::TTraceSink {
    Q_OBJECT
public:
    explicit TfScreen(QWidget* Parent = nullptr);
    ~TfScreen() override;

    // ---- commands -------------------------------------------------------------------------
    QAction *actConnect, *actOpen, *actConnSettings, *actCopy, *actCopyFields, *actPaste, *actPrint,
        *actScreenSettings, *actPrinterSetup, *actSaveTrace, *actClear, *actHelp, *actAbout, *actClose, *actExit;
    // Copy Screen: the screen shown, for the template editor (miCopyScreenClick).
    QAction* actCopyScreen;
    // The pop-up of the captured screen and of the screen list.
    QMenu* pmScreen;

    // ---- what the main window merges or docks ---------------------------------------------
    QWidget* TBDock;       // hidden holder of the two below
    QToolBar* Toolbar;     // items carry a "GroupIndex" property
    QMenuBar* MenuBar;     // menus carry a "GroupIndex" property
    QToolButton* tbConnect;
    QMenu* mnuConnect;     // Connect's drop-down: Settings, then the stored connections
    QWidget* pnlTraceInspector;
    QWidget* pnlEventList;
    QTreeWidget* tv;
    QTreeWidget* lvEvents;
    QTreeWidget* lvScreens;
    QTreeWidget* lvScreen; // the fields of the screen shown
    QTabBar* FlatTab1;
    TBuilderScreenGrid* ScreenGrid;
    QStatusBar* StatusBar;

    // ---- operations -----------------------------------------------------------------------
    // Connects to a stored connection; an empty name takes the current one, else the first.
    void ConnectTo(const std::string& Name);
    void Disconnect();
    bool Connected() const { return FReader != nullptr; }
    // Host and port of a stored connection; false when it does not read.
    bool ReadConnection(const std::string& Name, std::string& Host, int& Port);
    void BuildConnectionMenu();
    // One record; nullopt clears the trace (the trace component's mark before a connection).
    void ProcessTraceRecord(const std::optional<std::string_view>& Record);
    void OpenTraceFile(const std::string& FileName);
    void ClearTrace();
    // Moves the frame's tree and lists into the named panels of another form.
    void DockTraceViews(QWidget* Form);

    TOrvProfiles& Profiles() { return *OrvProfiles; }
    const traceframe::TTraceDecoder& Decoder() const { return FDecoder; }
    QString StatusText(int Panel) const;
    // The field details window, once a field was shown.
    QTreeWidget* FieldDetails() const { return FObjIns; }
    // Where Help looks for its files (the program's folder unless set).
    void SetHelpFolder(const std::string& Folder) { FHelpFolder = Folder; }
    // How Help opens a file at a topic; the default hands it to the desktop.
    void SetHelpOpener(std::function<void(const std::string& File, const std::string& Topic)> Opener)
    {
        FHelpOpener = std::move(Opener);
    }
    // The file Help would open now, or empty.
    std::string HelpFile() const;
    // The workbench mode the Close command reports on (2: on-line trace).
    void SetWorkbenchMode(int Mode) { FMode = Mode; }
    // Puts the captured screen on the node clipboard as a template screen: one variable
    // screen field per field of the grid, named by its place (R5C20).
    void miCopyScreenClick();

private:
    // TTraceSink
    void Cleared() override;
    void NodeAdded(int Node) override;
    void NodeChanged(int Node) override;
    void NodeSelected(int Node) override;
    void EventAdded(const traceframe::TTraceListItem& Item) override;
    void ScreenAdded(const traceframe::TTraceListItem& Item) override;
    void ScreenShown(const std::string& FieldList) override;
    void SpoolChanged(bool HasRecords) override;

    void CreateActions();
    void CreateViews();
    void CreateMenus();
    void RegisterEvents();
    void SetStatus(int Panel, const QString& Text);
    void AddRow(QTreeWidget* List, const traceframe::TTraceListItem& Item, bool Screen);
    void ResetConnection();
    std::optional<std::string> ChooseSession(const std::vector<TTraceSessionEntry>& Sessions);
    void ShowInFront();
    // A click on a node or a list row: its data shown through event 4096.
    void RowClicked(QTreeWidgetItem* Item);
    void ShowRecord(TObject* Sender);
    bool ShowFieldsInGrid(const std::string& FieldList);
    void ListFields(THostFields* Fields);
    void TabChanged(int Index);
    void FieldRowClicked(QTreeWidgetItem* Item);
    void FieldSelected();
    void HideFieldDetails();
    void OpenAction();
    void SaveTraceAction();
    void HelpAction();
    void Guarded(const std::function<void()>& Action);

    traceframe::TTraceDecoder FDecoder{this};
    std::vector<QTreeWidgetItem*> FNodes;
    std::unique_ptr<traceframe::TThSocketRead> FReader;
    TOrvProfiles* OrvProfiles;
    std::unique_ptr<QPrinter> FPrinter;
    QStackedWidget* FPages;
    QLabel* FPanels[3] = {};
    QTreeWidget* FObjIns = nullptr;
    std::vector<std::pair<uint32_t, TNotifyEvent>> FEvents;
    std::string FConnectionName;
    std::string FHelpFolder;
    std::function<void(const std::string&, const std::string&)> FHelpOpener;
    int FMode = 0;
    int FGeneration = 0; // of the remote connection, so a late end notice meets its own
    bool FDestroying = false;
};
