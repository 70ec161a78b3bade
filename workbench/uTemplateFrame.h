#pragma once
// TfrmTemplate: the application-template editor. It holds one template manager and shows
// its model in two trees (rules, screens), an inspector for the selected node and, to the
// right, the screens that pass the selected rule. It reads and writes template files,
// moves nodes through the node clipboard and by drag and drop, and adds child nodes of the
// classes the selected node may hold.

#include "platform/Component.h"
#include "uOrvPrompter.h"
#include "uTwClipboard.h"
#include "uTwNode.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QAction;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QTreeWidgetItem;
class THostRule;
class THostScreen;
class TOVAdmin;
class TTWTreeView;
class TTwPropertyGrid;
class TTemplateScreenPanel;

class TfrmTemplate : public TQtComponent<QWidget> {
    Q_OBJECT
public:
    explicit TfrmTemplate(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);
    ~TfrmTemplate() override;

    TOVAdmin* Manager() const { return FManager; }
    const std::string& FileName() const { return FFileName; }
    TTWTreeView* ActiveTree() const { return FActiveTree; }
    THostNode* InspectedNode() const { return FInspected; }

    // Shows Node in the inspector and offers what it may hold; Force redoes it for the node
    // already shown.
    void SelectNode(THostNode* Node, bool Force);
    // Adds a child of Class to the inspected node.
    void AddNodeClick(const TNodeClass* Class);
    // The class button of Class on the second toolbar.
    QAction* ClassAction(const TNodeClass* Class) const;

    // The commands. Those that read or write files raise on failure; the actions report it.
    TOrvPrompter::TAnswer AskSave();
    void New();
    void Open();
    void Save();
    void SaveAs();
    void Copy();
    void Cut();
    void Paste();
    void Delete();
    void Up();
    void Down();
    void GenerateHtml();
    // What the editor last reported (where a form was written), also on the window's status bar.
    const QString& StatusText() const { return FStatus; }
    void ShowStatus(const QString& Text);
    // 0: rules, 1: screens.
    void SetActiveTab(int Index);

    // Drag and drop between tree items, as the trees' drag events call them.
    void StartDrag(TTWTreeView* Tree);
    bool DragAccepts(TTWTreeView* Tree, QTreeWidgetItem* Target) const;
    void DropOn(TTWTreeView* Tree, QTreeWidgetItem* Target, QObject* Source);
    // A tree item renamed in place.
    void ItemEdited(TTWTreeView* Tree, QTreeWidgetItem* Item, const QString& Text);
    // Whether the item of Node in the active tree is marked cut.
    bool IsMarkedCut(const THostNode* Node) const;

    TTWTreeView *tvRules, *tvScreens;
    QTabBar* TabControl;
    TTwPropertyGrid* oiNode;
    QMenuBar* MenuBar;
    QToolBar *tbMain, *tbClasses;
    QMenu* pmAddModels;
    TTemplateScreenPanel* ScreenPanel;
    QAction *actNew, *actOpen, *actSave, *actSaveAs, *actCut, *actCopy, *actPaste, *actDelete, *actUp, *actDown,
        *actGenerateHTML;
    // The View menu: which areas the screen panel draws over the shown screen.
    QAction *actView, *actViewScreenRule, *actViewScreenId;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ResetManager();
    // The screen's pop-up submenu of its fields; a pick shows the field in the inspector.
    void AddFieldsMenu(THostScreen* Screen);
    void FillTrees(bool ScreensFirst);
    void PrepareTree(TTWTreeView* Tree);
    THostNode* SelectedNode(TTWTreeView* Tree) const;
    // Moves Node under Target in the model; the trees follow.
    bool MoveNode(THostNode* Node, THostNode* Target);
    void MarkCut(THostNode* Node, bool Cut);
    void ForgetCut();
    // Copies the inspector's nodes and cancels a pending cut; false with nothing inspected.
    bool CopyInspected();
    void InspectorChanged();
    // Paste is offered when the clipboard holds nodes that the inspected node can hold.
    void UpdatePaste();
    // Runs a command from a menu, a button or a key: its failure reaches the user as a message.
    void Run(const std::function<void()>& Command);

    TOVAdmin* FManager = nullptr;
    TTWClipBoard FClipboard;
    TTWTreeView* FActiveTree = nullptr;
    QStackedWidget* FTreeStack = nullptr;
    QPointer<THostNode> FInspected;
    QPointer<THostNode> FDragNode;
    TTWTreeView* FDragTree = nullptr;
    QPointer<THostNode> FCutNode;
    std::string FClipClass;
    std::string FFileName;
    QString FStatus;
    bool FBusy = false;
    std::map<const TNodeClass*, QAction*> FClassActions;
};
