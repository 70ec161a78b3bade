/*
 * Implements the two workbench views over the host node model and keeps them in step with it. Each
 * view turns a TModelChangedEvent into an add, remove or rename of the item that stands for the
 * changed node, and passes every other event to its base widget. Each keeps its own maps between
 * items and nodes, holding nodes through QPointer so that a freed node reads back as null.
 * RegistryIcon gives every item a drawn picture chosen by its node's registry index.
 */
#include "uTWTreeView.h"

#include "uOvAdmin.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

QIcon RegistryIcon(int Index)
{
    // An index outside 0..RegistryCount()-1, such as -1, gets an empty QIcon.
    if (Index < 0 || Index >= RegistryCount())
        return {};
    const TNodeInfo& info = RegistryItem(Index);
    std::string name = info.DisplayName;
    // Without a display name, the class name stands in, less a leading "THost": "THostScreen"
    // gives "Screen" and the letter S. A name that is exactly "THost" is kept whole, because it
    // must be longer than five characters to be cut.
    if (name.empty() && info.NodeClass) {
        name = info.NodeClass->Name;
        if (name.rfind("THost", 0) == 0 && name.size() > 5)
            name = name.substr(5);
    }
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Hue steps of 47 degrees, wrapped at 360: index 0 is hue 0, index 3 is 141, and index 8 is
    // 376 mod 360 = 16.
    painter.setBrush(QColor::fromHsv((Index * 47) % 360, 160, 190));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    if (!name.empty()) {
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(QChar::fromLatin1(name[0])));
    }
    painter.end();
    return QIcon(pixmap);
}

namespace {

const TModelChangedEvent* ModelChange(QEvent* Event)
{
    // Casts only when the event's type is the one TModelChangedEvent registers; any other event
    // yields nullptr.
    return Event->type() == TModelChangedEvent::EventType() ? static_cast<TModelChangedEvent*>(Event) : nullptr;
}

} // namespace

// --- the tree view ----------------------------------------------------------------------

TTWTreeView::TTWTreeView(QWidget* Parent) : QTreeWidget(Parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
}

void TTWTreeView::AddClass(const TNodeClass& Class)
{
    FShownClasses.push_back(&Class);
}

bool TTWTreeView::IsShown(const TNodeClass& Class) const
{
    // Classes are compared by address, so AddClass must be given the same TNodeClass object that
    // the nodes report; adding one twice only repeats the entry.
    return std::find(FShownClasses.begin(), FShownClasses.end(), &Class) != FShownClasses.end();
}

bool TTWTreeView::IsNodeShown(const THostNode* Node) const
{
    return Node && IsShown(Node->NodeClass());
}

QTreeWidgetItem* TTWTreeView::FindItem(const THostNode* Node) const
{
    auto it = FItems.find(Node);
    // An item whose node went without a notice must not pass for a new node at its address.
    return it == FItems.end() || NodeOf(it->second) != Node ? nullptr : it->second;
}

THostNode* TTWTreeView::NodeOf(const QTreeWidgetItem* Item) const
{
    auto it = FNodes.find(Item);
    return it == FNodes.end() ? nullptr : it->second.data();
}

void TTWTreeView::AddNodeUnder(THostNode* Node, QTreeWidgetItem* ParentItem)
{
    // A node of a class this view does not show gets no item, and neither does anything it owns,
    // since the recursion below starts only from a shown node.
    if (!IsNodeShown(Node))
        return;
    // A node has one item per view: one announced again moves.
    if (FindItem(Node))
        RemoveNode(Node);
    auto* item = new QTreeWidgetItem({Node->DescText()});
    const int image = Node->RegistryIndex();
    item->setData(0, ImageIndexRole, image);
    item->setIcon(0, RegistryIcon(image));
    if (ParentItem)
        ParentItem->addChild(item);
    else
        addTopLevelItem(item);
    // Both maps are written together; FindItem relies on them agreeing, checking the reverse entry
    // before it trusts a hit.
    FItems[Node] = item;
    FNodes[item] = Node;
    for (int i = 0; i < Node->ComponentCount(); ++i)
        if (auto* owned = dynamic_cast<THostNode*>(Node->Components(i)))
            AddNodeUnder(owned, item);
}

void TTWTreeView::AddNode(THostNode* Node)
{
    if (!Node)
        return;
    // The owner's item is looked up in this view; an owner without an item here, or no owner at
    // all, puts the node at the top level.
    auto* owner = dynamic_cast<THostNode*>(Node->Owner());
    AddNodeUnder(Node, owner ? FindItem(owner) : nullptr);
}

void TTWTreeView::Forget(QTreeWidgetItem* Item)
{
    // Children are forgotten first, so a whole subtree leaves both maps before its items are
    // freed.
    for (int i = 0; i < Item->childCount(); ++i)
        Forget(Item->child(i));
    auto it = FNodes.find(Item);
    if (it == FNodes.end())
        return;
    // The node may be gone already: its entry is found by the item, not through the node.
    std::erase_if(FItems, [Item](const auto& entry) { return entry.second == Item; });
    FNodes.erase(it);
}

void TTWTreeView::RemoveNode(THostNode* Node)
{
    QTreeWidgetItem* item = FindItem(Node);
    if (!item)
        return;
    Forget(item);
    delete item;
}

void TTWTreeView::RenameNode(THostNode* Node)
{
    if (QTreeWidgetItem* item = FindItem(Node))
        item->setText(0, Node->DescText());
}

void TTWTreeView::ClearNodes()
{
    FItems.clear();
    FNodes.clear();
    clear();
}

bool TTWTreeView::event(QEvent* Event)
{
    const TModelChangedEvent* change = ModelChange(Event);
    if (!change)
        return QTreeWidget::event(Event);
    THostNode* node = change->Node();
    // Only the low eight bits of Kind select the case, so higher bits never change which branch
    // runs.
    switch (change->Kind() & 0xFF) {
    case nkAdded:
        if (IsNodeShown(node))
            AddNode(node);
        break;
    case nkRemoved:
        // A node being freed no longer knows its class; its item is found by the node alone.
        RemoveNode(node);
        break;
    case nkDescChanged:
        if (IsNodeShown(node))
            RenameNode(node);
        break;
    default:
        break;
    }
    // Every model-change event is reported as handled, whatever its kind, and never reaches
    // QTreeWidget.
    return true;
}

// --- the list view ----------------------------------------------------------------------

TTWListView::TTWListView(QWidget* Parent) : QListWidget(Parent) {}

void TTWListView::SetNode(THostNode* Node)
{
    if (Node == FShownNode)
        return;
    setUpdatesEnabled(false);
    // Switched on again whatever happens in between.
    struct TRedraw {
        QWidget* View;
        ~TRedraw() { View->setUpdatesEnabled(true); }
    } redraw{this};
    clear();
    FNodes.clear();
    FShownNode = Node;
    if (!Node)
        return;
    for (int i = 0; i < Node->ComponentCount(); ++i)
        if (auto* owned = dynamic_cast<THostNode*>(Node->Components(i)))
            AddItem(owned);
}

QListWidgetItem* TTWListView::FindListItem(const THostNode* Node) const
{
    // A linear scan over the rows; a null Node finds nothing, even when some item's node has been
    // freed and reads as null.
    for (int i = 0; i < count(); ++i) {
        auto it = FNodes.find(item(i));
        if (Node && it != FNodes.end() && it->second.data() == Node)
            return item(i);
    }
    return nullptr;
}

THostNode* TTWListView::NodeOf(const QListWidgetItem* Item) const
{
    auto it = FNodes.find(Item);
    return it == FNodes.end() ? nullptr : it->second.data();
}

void TTWListView::AddItem(THostNode* Node)
{
    // Only a node owned by the shown node gets a row; additions anywhere else in the model are
    // ignored, as are all additions while nothing is shown.
    if (!Node || !FShownNode || Node->Owner() != static_cast<TComponent*>(FShownNode.data()))
        return;
    auto* item = new QListWidgetItem(Node->DescText());
    const int image = Node->RegistryIndex();
    item->setData(ImageIndexRole, image);
    item->setIcon(RegistryIcon(image));
    addItem(item);
    FNodes[item] = Node;
}

void TTWListView::RemoveItem(THostNode* Node)
{
    if (QListWidgetItem* gone = FindListItem(Node)) {
        FNodes.erase(gone);
        delete gone;
    }
}

void TTWListView::RenameItem(THostNode* Node)
{
    if (QListWidgetItem* item = FindListItem(Node))
        item->setText(Node->DescText());
}

bool TTWListView::event(QEvent* Event)
{
    const TModelChangedEvent* change = ModelChange(Event);
    if (!change)
        return QListWidget::event(Event);
    // Uses the same low-byte dispatch as the tree view; nodes are not filtered by class here, only
    // by owner in AddItem.
    switch (change->Kind() & 0xFF) {
    case nkAdded:
        AddItem(change->Node());
        break;
    case nkRemoved:
        RemoveItem(change->Node());
        break;
    case nkDescChanged:
        RenameItem(change->Node());
        break;
    default:
        break;
    }
    return true;
}
