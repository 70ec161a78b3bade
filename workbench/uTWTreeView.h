#pragma once
// Two views of a host application model that keep themselves up to date from the template
// manager's change notice (TModelChangedEvent): a tree of the nodes of chosen classes and a
// list of the nodes one node owns. Both follow ownership: a node's item sits under the item
// of its owner.
//
// Each view remembers its own item per node, so a node never points at an item that a view
// has freed, and a freed node is only ever compared, never reached, through the items.

#include "uTwNode.h"

#include <QListWidget>
#include <QPointer>
#include <QTreeWidget>

#include <map>
#include <vector>

// The item role that holds the registry index of the node's class (the image index); the
// node itself is reached through the view's NodeOf.
constexpr int ImageIndexRole = Qt::UserRole + 1;

// A small picture per registry entry for views that have no image list of their own: a
// square in a colour of its own with the first letter of the entry's name.
QIcon RegistryIcon(int Index);

class TTWTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TTWTreeView(QWidget* Parent = nullptr);

    const std::vector<const TNodeClass*>& ShownClasses() const { return FShownClasses; }
    void AddClass(const TNodeClass& Class);
    bool IsShown(const TNodeClass& Class) const;
    bool IsNodeShown(const THostNode* Node) const;

    // The item of Node, nullptr when the view has none.
    QTreeWidgetItem* FindItem(const THostNode* Node) const;
    // The node of an item of this view, nullptr for none or a node gone.
    THostNode* NodeOf(const QTreeWidgetItem* Item) const;

    // An item for Node under ParentItem (top level for nullptr), with items for what Node
    // owns below it; nothing when Node's class is not shown.
    void AddNodeUnder(THostNode* Node, QTreeWidgetItem* ParentItem);
    virtual void AddNode(THostNode* Node);
    virtual void RemoveNode(THostNode* Node);
    virtual void RenameNode(THostNode* Node);
    // Removes every item.
    void ClearNodes();

protected:
    bool event(QEvent* Event) override;

private:
    void Forget(QTreeWidgetItem* Item);

    std::vector<const TNodeClass*> FShownClasses;
    std::map<const THostNode*, QTreeWidgetItem*> FItems;
    std::map<const QTreeWidgetItem*, QPointer<THostNode>> FNodes;
};

class TTWListView : public QListWidget {
    Q_OBJECT
public:
    explicit TTWListView(QWidget* Parent = nullptr);

    THostNode* ShownNode() const { return FShownNode; }
    // Lists the nodes Node owns, in order (nothing when Node is already shown).
    virtual void SetNode(THostNode* Node);
    QListWidgetItem* FindListItem(const THostNode* Node) const;
    THostNode* NodeOf(const QListWidgetItem* Item) const;
    virtual void AddItem(THostNode* Node);
    virtual void RemoveItem(THostNode* Node);
    virtual void RenameItem(THostNode* Node);

protected:
    bool event(QEvent* Event) override;

private:
    QPointer<THostNode> FShownNode;
    std::map<const QListWidgetItem*, QPointer<THostNode>> FNodes;
};
