/*
 * Implements the template editor. It owns a TOVAdmin manager that holds the model, shows the
 * model's nodes in two TTWTreeView trees (rules and screens) behind a tab bar, edits the chosen
 * node in a TTwPropertyGrid, and draws rules and screens in a TTemplateScreenPanel. Commands from
 * the actions and keys go through Run, which hands them to ShowErrorOf with this form. SelectNode
 * is the hub: it fills the inspector, rebuilds the pop-up menu and class buttons, and tells the
 * screen panel what to show. FBusy holds selection off while the manager is replaced or freed;
 * cut, copy and drag state live in FCutNode, FClipboard and FDragNode.
 */
#include "uTemplateFrame.h"

#include "uOrvWaitCursor.h"
#include "uOvAdmin.h"
#include "uTWTreeView.h"
#include "uTemplateScreenPanel.h"
#include "uTwActionNodes.h"
#include "uTwHtml.h"
#include "uTwPropertyGrid.h"
#include "uTwNodes.h"
#include "uWindowStatus.h"

#include "platform/ByteString.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <exception>
#include <tuple>

namespace {

// STemplateExt is passed to SaveFile without a leading dot.
const char* const STemplateFilter = "Orvane Template Files (*.twr)";
const char* const STemplateExt = "twr";
const char* const SDeleteText = "You are about to delete an element and your childs.\r\nAre you sure?";
const char* const SDeleteCaption = "Delete element";
const char* const SSaveChanges = "Save changes?";
const char* const SCaptionPrefix = "Orvane Template - ";

// The cut item is drawn greyed until it is pasted or the cut is cancelled.
constexpr int CutRole = Qt::UserRole + 7;

// Raises and clears a flag for the span of a scope, also when it is left by an exception.
struct TFlagScope {
    bool& Flag;
    // The destructor always sets false rather than the earlier value, so a nested scope also
    // clears the flag for the scope around it.
    explicit TFlagScope(bool& F) : Flag(F) { Flag = true; }
    ~TFlagScope() { Flag = false; }
};

bool IsOrIsBelow(const THostNode* Node, const THostNode* Ancestor)
{
    // Walks up through ParentNode; a node counts as below itself, and a null Node is below
    // nothing.
    for (const THostNode* n = Node; n; n = n->ParentNode())
        if (n == Ancestor)
            return true;
    return false;
}

} // namespace

TfrmTemplate::TfrmTemplate(TComponent* AOwner, QWidget* Parent) : TQtComponent<QWidget>(AOwner)
{
    setParent(Parent);
    resize(673, 482);
    OvAdminStartup();
    FManager = new TOVAdmin(this);
    TemplateModified = false;

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter);

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);

    actNew = new QAction(QStringLiteral("New"), this);
    actOpen = new QAction(QStringLiteral("Open"), this);
    actOpen->setToolTip(QStringLiteral("Open Template File"));
    actSave = new QAction(QStringLiteral("Save"), this);
    actSave->setToolTip(QStringLiteral("Save Template"));
    actSaveAs = new QAction(QStringLiteral("Save as..."), this);
    actCut = new QAction(QStringLiteral("Cut"), this);
    actCopy = new QAction(QStringLiteral("Copy"), this);
    actPaste = new QAction(QStringLiteral("Paste"), this);
    actDelete = new QAction(QStringLiteral("Delete"), this);
    actUp = new QAction(QStringLiteral("Up"), this);
    actUp->setToolTip(QStringLiteral("Move element upward"));
    actDown = new QAction(QStringLiteral("Down"), this);
    actDown->setToolTip(QStringLiteral("Move element downward"));
    actGenerateHTML = new QAction(QStringLiteral("Generate HTML"), this);
    actPaste->setEnabled(false);
    actGenerateHTML->setEnabled(false);
    // What another frame or program copies may become pasteable at once.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui->clipboard(), &QClipboard::dataChanged, this, [this] { UpdatePaste(); });
    // Theme icons where the desktop has them, the style's own otherwise.
    const std::tuple<QAction*, const char*, QStyle::StandardPixmap> icons[] = {
        {actNew, "document-new", QStyle::SP_FileIcon},
        {actOpen, "document-open", QStyle::SP_DialogOpenButton},
        {actSave, "document-save", QStyle::SP_DialogSaveButton},
        {actCut, "edit-cut", QStyle::SP_DialogDiscardButton},
        {actCopy, "edit-copy", QStyle::SP_FileDialogContentsView},
        {actPaste, "edit-paste", QStyle::SP_DialogApplyButton},
        {actDelete, "edit-delete", QStyle::SP_TrashIcon},
        {actUp, "go-up", QStyle::SP_ArrowUp},
        {actDown, "go-down", QStyle::SP_ArrowDown}};
    for (const auto& [action, theme, standard] : icons)
        action->setIcon(QIcon::fromTheme(QString::fromLatin1(theme), style()->standardIcon(standard)));
    const std::pair<QAction*, void (TfrmTemplate::*)()> commands[] = {
        {actNew, &TfrmTemplate::New},       {actOpen, &TfrmTemplate::Open},     {actSave, &TfrmTemplate::Save},
        {actSaveAs, &TfrmTemplate::SaveAs}, {actCut, &TfrmTemplate::Cut},       {actCopy, &TfrmTemplate::Copy},
        {actPaste, &TfrmTemplate::Paste},   {actDelete, &TfrmTemplate::Delete}, {actUp, &TfrmTemplate::Up},
        {actDown, &TfrmTemplate::Down},     {actGenerateHTML, &TfrmTemplate::GenerateHtml}};
    // The init-capture copies the member pointer, because a lambda cannot capture a structured
    // binding before C++20; Run then calls it on this frame.
    for (const auto& [action, command] : commands)
        connect(action, &QAction::triggered, this, [this, command = command] { Run([this, command] { (this->*command)(); }); });

    MenuBar = new QMenuBar(left);
    QMenu* file = MenuBar->addMenu(QStringLiteral("File"));
    file->addActions({actNew, actOpen, actSave, actSaveAs});
    QMenu* view = MenuBar->addMenu(QStringLiteral("View"));
    actView = view->menuAction();
    actViewScreenRule = view->addAction(QStringLiteral("Rule Area"));
    actViewScreenId = view->addAction(QStringLiteral("Screen Id"));
    // The menu bar stays hidden: New, Open and Save are on tbMain, and the View menu's two actions
    // join the screen panel's toolbar below.
    MenuBar->setVisible(false);

    tbMain = new QToolBar(left);
    tbMain->addActions({actNew, actOpen, actSave, actCut, actCopy, actPaste, actDelete, actUp, actDown});
    tbMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbMain->setIconSize(QSize(16, 16));
    leftLayout->addWidget(tbMain);
    tbClasses = new QToolBar(left);
    tbClasses->setIconSize(QSize(16, 16));
    leftLayout->addWidget(tbClasses);
    // pmAddModels is the trees' pop-up menu; SelectNode clears and refills it for each newly
    // inspected node.
    pmAddModels = new QMenu(this);

    auto* leftSplit = new QSplitter(Qt::Vertical, left);
    auto* treePanel = new QWidget;
    auto* treeLayout = new QVBoxLayout(treePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    FTreeStack = new QStackedWidget;
    tvRules = new TTWTreeView;
    tvScreens = new TTWTreeView;
    FTreeStack->addWidget(tvRules);
    FTreeStack->addWidget(tvScreens);
    treeLayout->addWidget(FTreeStack);
    TabControl = new QTabBar;
    TabControl->setShape(QTabBar::RoundedSouth);
    TabControl->addTab(QStringLiteral("Rules"));
    TabControl->addTab(QStringLiteral("Screens"));
    treeLayout->addWidget(TabControl);
    leftSplit->addWidget(treePanel);
    oiNode = new TTwPropertyGrid;
    oiNode->OnChangedPropValue = [this] { InspectorChanged(); };
    leftSplit->addWidget(oiNode);
    leftLayout->addWidget(leftSplit);
    splitter->addWidget(left);

    ScreenPanel = new TTemplateScreenPanel;
    // Rule Area and Screen Id choose what the screen panel draws, as its tabs do; the panel's
    // toolbar offers them beside the shown screen.
    auto* areas = new QActionGroup(this);
    for (QAction* a : {actViewScreenRule, actViewScreenId}) {
        a->setCheckable(true);
        areas->addAction(a);
    }
    // The two checks start from the panel's current tab and follow it from then on, whichever side
    // changes it.
    actViewScreenRule->setChecked(ScreenPanel->ScreenTab->currentIndex() == 0);
    actViewScreenId->setChecked(ScreenPanel->ScreenTab->currentIndex() == 1);
    connect(actViewScreenRule, &QAction::triggered, this, [this] { ScreenPanel->ScreenTab->setCurrentIndex(0); });
    connect(actViewScreenId, &QAction::triggered, this, [this] { ScreenPanel->ScreenTab->setCurrentIndex(1); });
    connect(ScreenPanel->ScreenTab, &QTabBar::currentChanged, this, [this](int index) {
        actViewScreenRule->setChecked(index == 0);
        actViewScreenId->setChecked(index == 1);
    });
    ScreenPanel->tbScreen->addSeparator();
    ScreenPanel->tbScreen->addActions({actViewScreenRule, actViewScreenId});
    // The panel reads the inspected node and the manager through these callbacks each time, so it
    // never keeps a manager that ResetManager has freed.
    ScreenPanel->Inspected = [this] { return FInspected.data(); };
    ScreenPanel->Inspect = [this](THostNode* Node) { SelectNode(Node, false); };
    ScreenPanel->Model = [this] { return static_cast<THostNode*>(FManager); };
    splitter->addWidget(ScreenPanel);
    splitter->setSizes({185, 488});

    // The application class is in both lists, so each tree has the application as its root; the
    // screens tree adds groups and screens, and the rules tree adds rules and hot spots.
    tvScreens->AddClass(THostApp::StaticClass());
    tvScreens->AddClass(THostGroup::StaticClass());
    tvScreens->AddClass(THostScreen::StaticClass());
    tvRules->AddClass(THostApp::StaticClass());
    tvRules->AddClass(THostRule::StaticClass());
    tvRules->AddClass(THostHotSpot::StaticClass());
    PrepareTree(tvRules);
    PrepareTree(tvScreens);
    FActiveTree = TabControl->currentIndex() == 1 ? tvScreens : tvRules;
    FTreeStack->setCurrentWidget(FActiveTree);
    connect(TabControl, &QTabBar::currentChanged, this, [this](int index) { SetActiveTab(index); });

    // Each offered registry class gets one hidden toolbar button; SelectNode shows the ones the
    // inspected node can hold.
    for (int i = 0; i < RegistryCount(); ++i) {
        const TNodeInfo& info = RegistryItem(i);
        if (!info.Offered || !info.NodeClass)
            continue;
        const TNodeClass* cls = info.NodeClass;
        QAction* action = tbClasses->addAction(RegistryIcon(i), BytesToQString(info.DisplayName));
        action->setVisible(false);
        connect(action, &QAction::triggered, this, [this, cls] { AddNodeClick(cls); });
        FClassActions[cls] = action;
    }
}

TfrmTemplate::~TfrmTemplate()
{
    // The inspector and the trees must not reach nodes while the manager goes.
    oiNode->Clear();
    tvRules->ClearNodes();
    tvScreens->ClearNodes();
    // Raised and never lowered, so any selection change set off while the manager is freed returns
    // at once from SelectNode.
    FBusy = true;
    delete FManager;
    FManager = nullptr;
}

void TfrmTemplate::PrepareTree(TTWTreeView* Tree)
{
    Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree->setDragEnabled(true);
    Tree->setAcceptDrops(true);
    Tree->setDragDropMode(QAbstractItemView::DragDrop);
    Tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Drag events arrive at the viewport and key events at the tree itself, so both are filtered.
    Tree->viewport()->installEventFilter(this);
    Tree->installEventFilter(this);
    // Items come from the tree's own model notices too: each becomes renamable when it appears.
    connect(Tree->model(), &QAbstractItemModel::rowsInserted, this, [Tree](const QModelIndex& parent, int first, int last) {
        for (int row = first; row <= last; ++row)
            if (QTreeWidgetItem* item = Tree->itemFromIndex(Tree->model()->index(row, 0, parent)))
                item->setFlags(item->flags() | Qt::ItemIsEditable);
    });
    connect(Tree, &QTreeWidget::currentItemChanged, this, [this, Tree](QTreeWidgetItem* current) {
        // A hidden tree, or one in the middle of a drag, does not change what is inspected.
        if (Tree != FActiveTree || FDragNode)
            return;
        SelectNode(Tree->NodeOf(current), false);
        Tree->setFocus();
    });
    // Only a committed editor renames: items also change when the trees show new names.
    connect(Tree->itemDelegate(), &QAbstractItemDelegate::commitData, this, [this, Tree](QWidget*) {
        if (QTreeWidgetItem* item = Tree->currentItem())
            ItemEdited(Tree, item, item->text(0));
    });
    connect(Tree, &QWidget::customContextMenuRequested, this, [this, Tree](const QPoint& pos) {
        // A right click first makes the clicked row current, so the menu is built for that node;
        // no menu appears when SelectNode left it empty.
        if (QTreeWidgetItem* item = Tree->itemAt(pos))
            Tree->setCurrentItem(item);
        if (!FDragNode)
            SelectNode(SelectedNode(Tree), false);
        if (!pmAddModels->isEmpty())
            pmAddModels->popup(Tree->viewport()->mapToGlobal(pos));
    });
}

void TfrmTemplate::Run(const std::function<void()>& Command)
{
    ShowErrorOf(this, Command);
}

THostNode* TfrmTemplate::SelectedNode(TTWTreeView* Tree) const
{
    return Tree ? Tree->NodeOf(Tree->currentItem()) : nullptr;
}

QAction* TfrmTemplate::ClassAction(const TNodeClass* Class) const
{
    auto it = FClassActions.find(Class);
    return it == FClassActions.end() ? nullptr : it->second;
}

// --- selection --------------------------------------------------------------------------

void TfrmTemplate::SelectNode(THostNode* Node, bool Force)
{
    // Without Force, choosing the node the inspector already holds does nothing; while FBusy is
    // up, nothing happens at all, not even clearing.
    if ((!Force && Node && Node == oiNode->Instance()) || FBusy)
        return;
    oiNode->Clear();
    if (!Node) {
        actPaste->setEnabled(false);
        return;
    }
    // The node's alias text comes with it each time, also when it was inspected before.
    std::string aliases;
    Node->GetAliases(aliases);
    oiNode->SetAliases(aliases);
    oiNode->SetInstance(Node);
    // Returning here keeps the menus and panel built for that node; an inspector that held other
    // instances is only reloaded. Force rebuilds everything, as is needed after a node gains a
    // child or the tab changes.
    if (!Force && Node == FInspected)
        return;
    FInspected = Node;

    UpdatePaste();

    // Only the classes that the active tree shows can be added from here.
    for (const auto& entry : FClassActions)
        entry.second->setVisible(false);
    pmAddModels->clear();
    Node->EnumChildClasses([this](const std::string& Caption, const TNodeClass* ChildClass, int) {
        const int index = RegistryIndexOf(ChildClass);
        // A class is offered only when it has a registry entry marked Offered and the active tree
        // shows it; otherwise it gets neither a menu entry nor a button.
        if (index < 0 || !RegistryItem(index).Offered || !FActiveTree->IsShown(*ChildClass))
            return;
        QAction* item = pmAddModels->addAction(RegistryIcon(index), BytesToQString(Caption));
        connect(item, &QAction::triggered, this, [this, ChildClass] { AddNodeClick(ChildClass); });
        if (QAction* button = ClassAction(ChildClass))
            button->setVisible(true);
    });
    // A screen also offers HTML generation and a Mark Field submenu.
    const bool isScreen = Node->InheritsFrom(THostScreen::StaticClass());
    actGenerateHTML->setEnabled(isScreen);
    if (isScreen) {
        if (!pmAddModels->isEmpty())
            pmAddModels->addSeparator();
        pmAddModels->addAction(actGenerateHTML);
        AddFieldsMenu(static_cast<THostScreen*>(Node));
    }
    // Up and Down, framed by separators, follow the add entries whenever there are any.
    if (!pmAddModels->isEmpty()) {
        pmAddModels->addSeparator();
        pmAddModels->addAction(actUp);
        pmAddModels->addAction(actDown);
        pmAddModels->addSeparator();
    }
    // The application is the template itself: it is never deleted, only replaced by New.
    const bool isApp = Node->InheritsFrom(THostApp::StaticClass());
    actDelete->setEnabled(!isApp);
    if (!isApp)
        pmAddModels->addAction(actDelete);

    // The panel shows the rule that the node is, or sits directly under: selecting a hot spot
    // under a rule shows that rule. With no rule involved, a rule still shown is replaced by
    // ShowRule with nullptr; only when no rule is shown does the screen selected in the active
    // tree appear.
    auto* rule = dynamic_cast<THostRule*>(Node);
    if (!rule)
        rule = dynamic_cast<THostRule*>(Node->ParentNode());
    if (rule)
        ScreenPanel->ShowRule(rule, FManager->App());
    else if (ScreenPanel->CurrentRule())
        ScreenPanel->ShowRule(nullptr, FManager->App());
    else
        ScreenPanel->ShowSelectedScreen(SelectedNode(FActiveTree));
    if (Node->InheritsFrom(THostHotSpot::StaticClass()))
        ScreenPanel->Redraw();
}

void TfrmTemplate::UpdatePaste()
{
    // A pending cut moves the node itself, whatever the clipboard holds now. With the
    // inspector empty there is nothing to paste into.
    THostNode* node = oiNode->Instance() ? FInspected.data() : nullptr;
    const TNodeClass* clipClass = nullptr;
    // A pending cut wins over the clipboard; otherwise the clipboard's class is looked up by name.
    // Paste is enabled only when a class was found and the inspected node accepts it.
    if (FCutNode && IsMarkedCut(FCutNode))
        clipClass = &FCutNode->NodeClass();
    else if (FClipboard.HasNodes())
        clipClass = FindNodeClass(FClipboard.GetComponentClassName());
    actPaste->setEnabled(node && clipClass && node->CanAccept(clipClass));
}

void TfrmTemplate::AddFieldsMenu(THostScreen* Screen)
{
    // Screen fields have no tree items: the screen's pop-up reaches them for marking.
    QMenu* fields = pmAddModels->addMenu(QStringLiteral("Mark Field"));
    fields->setObjectName(QStringLiteral("pmFields"));
    for (THostNode* child : Screen->Children())
        if (auto* field = dynamic_cast<THostScreenField*>(child)) {
            // The field is held through QPointer and checked when the entry is chosen, since the
            // menu can outlive it.
            const QPointer<THostNode> target(field);
            connect(fields->addAction(field->DescText()), &QAction::triggered, this, [this, target] {
                if (!target)
                    return;
                ScreenPanel->ShowSelectedScreen(target);
                SelectNode(target, false);
            });
        }
    // A screen without fields shows the submenu disabled rather than leaving it out.
    fields->menuAction()->setEnabled(!fields->isEmpty());
}

void TfrmTemplate::AddNodeClick(const TNodeClass* Class)
{
    if (!Class || !FInspected)
        return;
    // The new node is owned by and parented to the inspected node; the forced SelectNode then
    // rebuilds the menus for the node that just gained a child.
    THostNode* node = Class->Create(FInspected);
    node->SetParentComponent(FInspected);
    SelectNode(FInspected, true);
}

void TfrmTemplate::SetActiveTab(int Index)
{
    // Setting the tab emits currentChanged, which calls this again with the bar already at Index,
    // so the tree switch runs once.
    if (TabControl->currentIndex() != Index) {
        TabControl->setCurrentIndex(Index); // comes back here through currentChanged
        return;
    }
    FActiveTree = Index == 1 ? tvScreens : tvRules;
    FTreeStack->setCurrentWidget(FActiveTree);
    // The same node on both tabs still offers the classes of the tree now shown.
    SelectNode(SelectedNode(FActiveTree), true);
}

// --- files ------------------------------------------------------------------------------

TOrvPrompter::TAnswer TfrmTemplate::AskSave()
{
    // An unmodified template answers paYes without asking; No clears the flag so the changes may
    // be dropped, and Cancel is returned as it is.
    if (!TemplateModified)
        return TOrvPrompter::paYes;
    const TOrvPrompter::TAnswer answer =
        OrvPrompter().MessageBox(this, SSaveChanges, "", TOrvPrompter::pbYesNoCancel, TOrvPrompter::piQuestion);
    if (answer == TOrvPrompter::paNo)
        TemplateModified = false;
    else if (answer == TOrvPrompter::paYes) {
        Save();
        // A save dialog that was cancelled saved nothing: nothing may be dropped.
        if (TemplateModified)
            return TOrvPrompter::paCancel;
    }
    return answer;
}

void TfrmTemplate::ResetManager()
{
    oiNode->Clear();
    FInspected = nullptr;
    FCutNode = nullptr;
    // The old manager stops its change notices before the trees are emptied under FBusy, so
    // clearing them selects nothing.
    FManager->SetUpdating(true);
    {
        TFlagScope busy(FBusy);
        tvRules->ClearNodes();
        tvScreens->ClearNodes();
    }
    // FManager is nulled before the old manager is freed, so the screen panel's Model callback
    // reads nullptr rather than a manager being destroyed.
    TOVAdmin* old = FManager;
    FManager = nullptr;
    delete old;
    FManager = new TOVAdmin(this);
    // With no file name, the next Save goes to SaveAs.
    FFileName.clear();
}

void TfrmTemplate::FillTrees(bool ScreensFirst)
{
    THostApp* app = FManager->App();
    if (!app)
        return;
    // Open fills the screens tree first and New the rules tree first; each tree takes the
    // application and everything below it of the classes it shows.
    TTWTreeView* order[] = {ScreensFirst ? tvScreens : tvRules, ScreensFirst ? tvRules : tvScreens};
    for (TTWTreeView* tree : order)
        tree->AddNodeUnder(app, nullptr);
}

void TfrmTemplate::New()
{
    if (AskSave() == TOrvPrompter::paCancel)
        return;
    ResetManager();
    FillTrees(false);
    TemplateModified = false;
    SelectNode(nullptr, false);
}

void TfrmTemplate::Open()
{
    std::string folder;
    if (!FFileName.empty())
        folder = QFileInfo(BytesToFileName(FFileName)).absolutePath().toStdString();
    std::string name;
    // The file is chosen before the save question: cancelling the file dialog asks nothing, and a
    // Cancel to the question keeps the current template.
    if (!OrvPrompter().OpenFile(this, STemplateFilter, folder, name) || AskSave() == TOrvPrompter::paCancel)
        return;
    ResetManager();
    {
        TWaitCursor wait;
        // FBusy is up while the file loads, so any selection set off by loading is ignored.
        TFlagScope busy(FBusy);
        FManager->Open(name, false);
    }
    FFileName = name;
    FillTrees(true);
    SelectNode(FManager->App(), false);
    TemplateModified = false;
}

void TfrmTemplate::Save()
{
    if (FFileName.empty()) {
        SaveAs();
        return;
    }
    {
        TWaitCursor wait;
        FManager->SaveTemplate(FFileName);
    }
    // Reached only when SaveTemplate returned; when it throws, the title and the modified flag
    // stay as they were.
    setWindowTitle(QString::fromLatin1(SCaptionPrefix) + BytesToFileName(FFileName));
    TemplateModified = false;
}

void TfrmTemplate::SaveAs()
{
    std::string name = FFileName;
    // The current name seeds the dialog and receives the chosen one; FFileName is replaced only
    // after the file is written.
    if (!OrvPrompter().SaveFile(this, STemplateFilter, STemplateExt, name))
        return;
    {
        TWaitCursor wait;
        FManager->SaveTemplate(name);
    }
    FFileName = name;
    setWindowTitle(QString::fromLatin1(SCaptionPrefix) + BytesToFileName(FFileName));
    TemplateModified = false;
}

// --- clipboard --------------------------------------------------------------------------

bool TfrmTemplate::IsMarkedCut(const THostNode* Node) const
{
    // Only the active tree's item is read, so a cut node with no item in the shown tree does not
    // count as cut.
    QTreeWidgetItem* item = Node ? FActiveTree->FindItem(Node) : nullptr;
    return item && item->data(0, CutRole).toBool();
}

void TfrmTemplate::MarkCut(THostNode* Node, bool Cut)
{
    // The mark is set on the node's item in each tree that has one; a null Node marks nothing.
    for (TTWTreeView* tree : {tvRules, tvScreens})
        if (QTreeWidgetItem* item = Node ? tree->FindItem(Node) : nullptr) {
            item->setData(0, CutRole, Cut);
            item->setForeground(0, Cut ? palette().brush(QPalette::Disabled, QPalette::Text)
                                       : palette().brush(QPalette::Active, QPalette::Text));
        }
}

void TfrmTemplate::ForgetCut()
{
    MarkCut(FCutNode, false);
    FCutNode = nullptr;
}

bool TfrmTemplate::CopyInspected()
{
    if (!oiNode->Instance())
        return false;
    {
        TWaitCursor wait;
        // Every instance the inspector holds is copied, not only FInspected; a new copy or cut
        // cancels any pending cut.
        FClipboard.CopyNodes(oiNode->Instances());
    }
    FClipClass = FInspected ? FInspected->ClassName() : "";
    ForgetCut();
    return true;
}

void TfrmTemplate::Copy()
{
    CopyInspected();
    UpdatePaste();
}

void TfrmTemplate::Cut()
{
    if (!CopyInspected())
        return;
    // Cut copies first, then marks the selected node; with no selected node, it leaves only the
    // copy.
    if (THostNode* node = SelectedNode(FActiveTree)) {
        FCutNode = node;
        MarkCut(node, true);
    }
    UpdatePaste();
}

bool TfrmTemplate::MoveNode(THostNode* Node, THostNode* Target)
{
    // A node cannot go into itself or below itself: the model would lose the subtree.
    if (!Node || !Target || IsOrIsBelow(Target, Node) || !Target->CanAccept(&Node->NodeClass()))
        return false;
    // Owner and parent are put back when either step throws, and the error goes on to the caller.
    TComponent* oldOwner = Node->Owner();
    TComponent* oldParent = Node->GetParentComponent();
    try {
        Node->ChangeOwner(Target);
        Node->SetParentComponent(Target);
    } catch (const std::exception&) {
        Node->ChangeOwner(oldOwner);
        Node->SetParentComponent(oldParent);
        throw;
    }
    // The trees follow the model notice; while the manager is updating there is none.
    for (TTWTreeView* tree : {tvRules, tvScreens})
        tree->AddNode(Node);
    return true;
}

void TfrmTemplate::Paste()
{
    std::vector<THostNode*> pasted;
    {
        TWaitCursor wait;
        // Notices are off while pasting, so the trees are updated by MoveNode and by the loop
        // below instead. SetUpdating(false) is reached whether or not the paste threw.
        FManager->SetUpdating(true);
        try {
            // A marked cut moves the node under the selected one; otherwise the clipboard is
            // pasted into the inspected node, passed as both targets.
            if (FCutNode && IsMarkedCut(FCutNode)) {
                THostNode* target = SelectedNode(FActiveTree);
                MoveNode(FCutNode, target);
            } else if (FInspected) {
                FClipboard.PasteNodes(FInspected, FInspected, pasted);
            }
            ForgetCut();
        } catch (...) {
            // What could not be pasted is dropped; what was pasted before it stays.
        }
        FManager->SetUpdating(false);
    }
    // Pasted nodes get items only in the active tree, under its current item; with no current
    // item, they get none here.
    QTreeWidgetItem* under = FActiveTree->currentItem();
    for (THostNode* node : pasted)
        if (under)
            FActiveTree->AddNodeUnder(node, under);
    TemplateModified = true;
    UpdatePaste();
}

void TfrmTemplate::Delete()
{
    // Nothing is deleted when any inspected instance is the application.
    for (THostNode* node : oiNode->Instances())
        if (node->InheritsFrom(THostApp::StaticClass()))
            return;
    if (OrvPrompter().MessageBox(this, SDeleteText, SDeleteCaption, TOrvPrompter::pbYesNo, TOrvPrompter::piQuestion)
        != TOrvPrompter::paYes)
        return;
    FCutNode = nullptr;
    // Freeing one instance may free another that it owns.
    std::vector<QPointer<THostNode>> doomed;
    for (THostNode* node : oiNode->Instances())
        doomed.emplace_back(node);
    oiNode->Clear();
    // Deleting in reverse frees later instances first; a QPointer whose node was already freed
    // with its owner reads null, and deleting null does nothing.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        delete it->data();
    SelectNode(SelectedNode(FActiveTree), false);
}

// Up and Down move a tree item among siblings of its own class, and the node with it.
void TfrmTemplate::Up()
{
    // Only same-class neighbours swap: among [rule A, rule B, hot spot C], Up on B puts it before
    // A, while Up on C stops because B is a rule.
    QTreeWidgetItem* item = FActiveTree->currentItem();
    if (!item || !FInspected)
        return;
    QTreeWidgetItem* parent = item->parent();
    const int index = parent ? parent->indexOfChild(item) : FActiveTree->indexOfTopLevelItem(item);
    if (index <= 0)
        return;
    QTreeWidgetItem* before = parent ? parent->child(index - 1) : FActiveTree->topLevelItem(index - 1);
    THostNode* node = FActiveTree->NodeOf(item);
    THostNode* other = FActiveTree->NodeOf(before);
    if (!node || !other || &node->NodeClass() != &other->NodeClass())
        return;
    // The expanded state is saved because taking an item out of the tree loses it.
    const bool expanded = item->isExpanded();
    if (parent) {
        parent->takeChild(index);
        parent->insertChild(index - 1, item);
    } else {
        FActiveTree->takeTopLevelItem(index);
        FActiveTree->insertTopLevelItem(index - 1, item);
    }
    item->setExpanded(expanded);
    FActiveTree->setCurrentItem(item);
    // The model moves after the tree, through the inspected node.
    FInspected->MoveUp();
    TemplateModified = true;
}

void TfrmTemplate::Down()
{
    QTreeWidgetItem* item = FActiveTree->currentItem();
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    if (!parent || !FInspected)
        return;
    const int index = parent->indexOfChild(item);
    // The last child, at childCount() - 1, cannot move down; an item with no parent item has
    // already returned above.
    if (index >= parent->childCount() - 1)
        return;
    THostNode* node = FActiveTree->NodeOf(item);
    THostNode* other = FActiveTree->NodeOf(parent->child(index + 1));
    if (!node || !other || &node->NodeClass() != &other->NodeClass())
        return;
    const bool expanded = item->isExpanded();
    parent->takeChild(index);
    parent->insertChild(index + 1, item);
    item->setExpanded(expanded);
    FActiveTree->setCurrentItem(item);
    FInspected->MoveDown();
    TemplateModified = true;
}

void TfrmTemplate::GenerateHtml()
{
    QString written;
    // The status line changes only when generation reports success, and then names where the form
    // was written.
    if (GenerateScreenHtml(*FManager, FInspected, OrvPrompter(), this, &written))
        ShowStatus(QStringLiteral("HTML form written to ") + written);
}

void TfrmTemplate::ShowStatus(const QString& Text)
{
    FStatus = Text;
    ShowWindowStatus(this, Text);
}

void TfrmTemplate::InspectorChanged()
{
    // Every inspected instance is touched and announced to the manager; the alias text is then
    // read again and handed back to the grid.
    for (THostNode* node : oiNode->Instances()) {
        THostNode::Touch(node);
        FManager->NotifyChanged(node);
    }
    if (FInspected) {
        std::string aliases;
        FInspected->GetAliases(aliases);
        oiNode->SetAliases(aliases);
    }
    // A marked field shows its new marker on the screen it belongs to.
    if (auto* field = dynamic_cast<THostScreenField*>(FInspected.data()))
        if (field->Owner() == static_cast<TComponent*>(ScreenPanel->ShownScreen()))
            ScreenPanel->ShowScreen(ScreenPanel->ShownScreen());
}

// --- tree events ------------------------------------------------------------------------

void TfrmTemplate::StartDrag(TTWTreeView* Tree)
{
    // Remembers the tree, and the node selected in it, when a drag from that tree first enters it.
    FDragTree = Tree;
    FDragNode = SelectedNode(Tree);
}

bool TfrmTemplate::DragAccepts(TTWTreeView* Tree, QTreeWidgetItem* Target) const
{
    THostNode* target = Tree->NodeOf(Target);
    // A target is refused when it is the dragged node, lies below it, or cannot accept its class;
    // with no drag under way, every target is refused.
    return FDragNode && target && target != FDragNode && !IsOrIsBelow(target, FDragNode)
        && target->CanAccept(&FDragNode->NodeClass());
}

void TfrmTemplate::DropOn(TTWTreeView* Tree, QTreeWidgetItem* Target, QObject* Source)
{
    THostNode* target = Tree->NodeOf(Target);
    QPointer<THostNode> dragged = FDragNode;
    // Drag state is cleared before any move, so a move that throws leaves none behind.
    FDragNode = nullptr;
    FDragTree = nullptr;
    if (!target)
        return;
    auto* list = qobject_cast<TTWListView*>(Source);
    if (list && !list->selectedItems().isEmpty()) {
        // Nodes are collected before any move, so moves that change the list's items do not
        // disturb the walk, and a node freed meanwhile is skipped.
        std::vector<QPointer<THostNode>> nodes;
        for (QListWidgetItem* item : list->selectedItems())
            if (THostNode* node = list->NodeOf(item))
                nodes.emplace_back(node);
        for (const QPointer<THostNode>& node : nodes)
            if (node)
                MoveNode(node, target);
    } else if (dragged) {
        MoveNode(dragged, target);
    }
    SelectNode(target, false);
}

void TfrmTemplate::ItemEdited(TTWTreeView* Tree, QTreeWidgetItem* Item, const QString& Text)
{
    THostNode* node = Tree->NodeOf(Item);
    // An unchanged text, or an item with no node, does nothing.
    if (!node || Text == node->DescText())
        return;
    try {
        CheckNodeText(Text);
        node->SetDescText(Text);
        oiNode->Refresh();
        THostNode::Touch(node);
    } catch (const std::exception& e) {
        // A refused name puts the node's current text back in the item before the error is shown.
        Item->setText(0, node->DescText());
        OrvPrompter().ShowError(this, e);
    }
}

bool TfrmTemplate::eventFilter(QObject* Watched, QEvent* Event)
{
    TTWTreeView* tree = nullptr;
    for (TTWTreeView* t : {tvRules, tvScreens})
        if (Watched == t || Watched == t->viewport())
            tree = t;
    if (!tree)
        return TQtComponent<QWidget>::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(Event);
        // Only the first DragEnter from this same tree, with no drag already recorded, starts one.
        if (Event->type() == QEvent::DragEnter && drag->source() == tree && !FDragNode)
            StartDrag(tree);
        if (DragAccepts(tree, tree->itemAt(drag->position().toPoint())))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(Event);
        QTreeWidgetItem* target = tree->itemAt(drop->position().toPoint());
        // A drop from a TTWListView goes on even when DragAccepts refuses; DropOn checks each
        // moved node through MoveNode.
        if (DragAccepts(tree, target) || qobject_cast<TTWListView*>(drop->source()))
            Run([&] { DropOn(tree, target, drop->source()); });
        FDragNode = nullptr;
        // The drop is consumed here and reported as ignored, so the source view removes no items
        // of its own; the trees follow the model instead.
        drop->setDropAction(Qt::IgnoreAction);
        drop->accept();
        return true;
    }
    case QEvent::KeyRelease: {
        // Keys count only on the tree itself, not its viewport.
        if (Watched != tree)
            break;
        auto* key = static_cast<QKeyEvent*>(Event);
        const Qt::KeyboardModifiers mods = key->modifiers();
        void (TfrmTemplate::*command)() = nullptr;
        // Shift+Insert pastes, Shift+Delete cuts, Delete alone deletes, and Ctrl+C, Ctrl+V and
        // Ctrl+X copy, paste and cut; other modifier mixes do nothing here.
        if (key->key() == Qt::Key_Insert && mods == Qt::ShiftModifier)
            command = &TfrmTemplate::Paste;
        else if (key->key() == Qt::Key_Delete && mods == Qt::ShiftModifier)
            command = &TfrmTemplate::Cut;
        else if (key->key() == Qt::Key_Delete && mods == Qt::NoModifier)
            command = &TfrmTemplate::Delete;
        else if (key->key() == Qt::Key_C && mods == Qt::ControlModifier)
            command = &TfrmTemplate::Copy;
        else if (key->key() == Qt::Key_V && mods == Qt::ControlModifier)
            command = &TfrmTemplate::Paste;
        else if (key->key() == Qt::Key_X && mods == Qt::ControlModifier)
            command = &TfrmTemplate::Cut;
        // A matched key is consumed; any other goes on to the base filter.
        if (command) {
            Run([this, command] { (this->*command)(); });
            return true;
        }
        break;
    }
    default:
        break;
    }
    return TQtComponent<QWidget>::eventFilter(Watched, Event);
}
