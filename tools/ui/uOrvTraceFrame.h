#pragma once
// TBuilderTraceFrame: the trace viewer's frame. It shows what the decoder core
// (uOrvTraceDecoder) makes of the records as a tree, fills the list views and status bar a
// hosting form gives it, and replays screens on a screen control. Records come in process
// through EvMgr (event 8224), from a spool file, or from a trace server through the remote
// reader. GUI thread only.

#include "Delegate.h"
#include "uOrvTraceDecoder.h"
#include "uOrvTraceSocketRead.h"

#include <QIcon>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QLabel;
class QPrinter;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

class TOrvProfiles;

class TOrvEmulator;

namespace traceframe {

// The trace file the user picks to open, starting in the folder of the last one, which
// Profiles keeps; false when none is picked.
bool ChooseTraceFile(QWidget* Parent, TOrvProfiles& Profiles, std::string& Name);
// Asks for a file name and writes the spooled records there. When the spool misses records
// the person is told first and asked whether to save those it keeps. A failed write raises
// and leaves the chosen file as it was.
void SaveSpoolAs(QWidget* Parent, TTraceDecoder& Decoder);
// Shows the decoder's tree node Node in Tree, under the item of its parent; Items holds the
// item of every node shown so far, in the decoder's order, and gains this one.
void AddTraceNode(QTreeWidget* Tree, std::vector<QTreeWidgetItem*>& Items, const TTraceDecoder& Decoder, int Node);

// The pictures of the tree and the lists: one for each record kind (TTracekind), and one
// each for input and protected fields in the fields list.
QIcon TraceKindIcon(int Kind);
QIcon TraceFieldIcon(bool Input);

// A node's or list item's kind and data as the sender of event 4096 (show this data).
class TTraceDataObject : public QObject {
    Q_OBJECT
public:
    TTraceDataObject(TTraceData Value, const QObject* Owner, int Node) : Data(std::move(Value)), Owner(Owner), Node(Node) {}
    TTraceData Data;
    const QObject* Owner; // the frame whose node it is
    int Node;
};

class TBuilderTraceFrame : public QWidget, private TTraceSink {
    Q_OBJECT
public:
    explicit TBuilderTraceFrame(QWidget* Parent = nullptr);
    ~TBuilderTraceFrame() override;

    // ---- what a hosting form sets -------------------------------------------------------
    TOrvEmulator* Emulator() const { return FEmulator; }
    void SetEmulator(TOrvEmulator* Value) { FEmulator = Value; }
    QTreeWidget* ListViewEvents() const { return FListEvents; }
    void SetListViewEvents(QTreeWidget* Value) { HookList(FListEvents, Value); }
    QTreeWidget* ListViewScreens() const { return FListScreens; }
    void SetListViewScreens(QTreeWidget* Value) { HookList(FListScreens, Value); }
    QTreeWidget* ListViewFields() const { return FListFields; }
    void SetListViewFields(QTreeWidget* Value) { FListFields = Value; }
    // Filters the screens list (false: not listed) and hears of each screen listed; event
    // 8225 lists the screens again through the filter.
    void SetOnFilterScreen(std::function<bool(const TTraceData&)> Value) { FDecoder.OnFilterScreen = std::move(Value); }
    void SetOnScreenAdded(std::function<void(const TTraceData&)> Value) { FDecoder.OnScreenAdded = std::move(Value); }
    // Three panels are put into it.
    void SetStatusBar(QStatusBar* Value);

    // ---- records ----------------------------------------------------------------------
    // One record; an empty optional clears the trace.
    void Process(const std::optional<std::string_view>& Record);
    void OpenTraceFile(const std::string& FileName);
    void ClearTrace();
    void CleanUp();
    // Shows a field-list stream on the emulator: checked, the grid resized when its counts
    // are set and differ, the cursor where the list has it, the sent fields outlined.
    void SetScreen(const std::string& FieldList);
    void ShowData(int Kind, const std::string& Data);
    // Connects to the trace server of a stored connection (empty: the current one, else the
    // first); false (and the message shown) when it cannot.
    bool ConnectCsRemote(const std::string& Name);
    bool ConnectCsRemote(const std::string& Name, const std::string& Host, int Port);
    // The connections of the store into the Connect action's menu.
    void LoadConnections();
    // Host and port of a stored connection; false when it does not read.
    bool ReadProfile(const std::string& Name, std::string& Host, int& Port);
    // The store of remote connections ("Traces.ovp" in the user's configuration folder, key
    // "Connections", as the workbench's trace frame keeps them).
    TOrvProfiles& Profiles() { return *FProfiles; }
    QMenu* ConnectionMenu() const { return FMenu; }
    void Disconnect();
    bool Connected() const { return FReader != nullptr; }

    QTreeWidget* Tree() const { return tv; }
    const TTraceDecoder& Decoder() const { return FDecoder; }
    QAction* Action(const QString& Caption) const;
    QString StatusText(int Panel) const;

private:
    // TTraceSink
    void Cleared() override;
    void NodeAdded(int Node) override;
    void NodeChanged(int Node) override;
    void NodeSelected(int Node) override;
    void EventAdded(const TTraceListItem& Item) override;
    void ScreenAdded(const TTraceListItem& Item) override;
    void ScreenShown(const std::string& FieldList) override;
    void SpoolChanged(bool HasRecords) override;

    void Register();
    // Setting a list view unhooks the one before.
    void HookList(QTreeWidget*& Slot, QTreeWidget* Value);
    void SetStatus(int Panel, const QString& Text);
    void ConnectionEnded();
    void AddListItem(QTreeWidget* List, const TTraceListItem& Item);
    void FillListViewScreen(bool SentFields);
    // A click on a node or a list item: raises 4096 with its data, then (tree only) 8228.
    void OnTreeClick(QTreeWidgetItem* Item);
    void RaiseShow(int Node, bool FromTree);
    // What 4096 does: the data of a TTraceDataObject sender shown, or a click on the
    // selected node when there is none.
    void ShowDataEvent(TObject* Sender);
    void SelectData(const TTraceDataObject& Data);
    void OpenAction();
    void SaveAction();
    void PrinterSetupAction();

    QTreeWidget* tv;
    QToolBar* FToolBar;
    std::vector<QAction*> FActions;
    QAction* FConnect = nullptr;
    QAction* FOpen = nullptr;
    QAction* FSave = nullptr;
    QAction* FClear = nullptr;
    QAction* FCopyFields = nullptr;
    TTraceDecoder FDecoder{this};
    std::vector<QTreeWidgetItem*> FNodes;
    TOrvEmulator* FEmulator = nullptr;
    QTreeWidget* FListEvents = nullptr;
    QTreeWidget* FListScreens = nullptr;
    QTreeWidget* FListFields = nullptr;
    QLabel* FPanels[3] = {};
    std::unique_ptr<TThSocketRead> FReader;
    std::unique_ptr<TOrvProfiles> FProfiles;
    std::unique_ptr<QPrinter> FPrinter; // what "Printer &Setup" sets up
    QMenu* FMenu;
    std::vector<std::pair<uint32_t, TNotifyEvent>> FEvents;
    bool FDestroying = false;
    int FGeneration = 0; // of the remote connection, so a late end notice meets its own
};

} // namespace traceframe
