/*
 * Implements the ownership tree and the free-notification links of TComponent. An owner's
 * FComponents list holds what it will delete. InsertComponent and RemoveComponent are the only
 * places that set FOwner, and each tells the owner through Notification, which passes removals on
 * to the owner's other components. FFreeNotifies holds the two-way links made by FreeNotification,
 * and the destructor walks it to tell each linked component. The loading, designing and destroying
 * flags spread down the tree from BeginLoading, SetDesigning and Destroying.
 */
#include "Component.h"

#include <algorithm>

namespace {
template <class T>
void EraseOne(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}
} // namespace

// The owner hears opInsert from inside this constructor, before any derived part of this object is
// built.
TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Marks the whole subtree as destroying before any child is freed, so children being freed
    // already report IsDestroying.
    Destroying();
    // Owned components go first, while this object is still a complete TComponent.
    while (!FComponents.empty())
        delete FComponents.back();

    // Tell every component that asked; take the list first, as each call may change it.
    std::vector<TComponent*> notifies;
    notifies.swap(FFreeNotifies);
    for (TComponent* c : notifies) {
        // Dropping this from c's list first keeps c's Notification from finding the link again;
        // the swap has already emptied this side.
        c->RemoveNotifier(this);
        c->Notification(this, opRemove);
    }
    // Leaving the owner's list is what lets the owner's delete loop advance, since that loop
    // always deletes its last entry. The owner then passes opRemove on to the siblings.
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& Name)
{
    FName = Name;
    if (QObject* q = AsQObject())
        q->setObjectName(QString::fromStdString(Name));
}

void TComponent::BeginLoading()
{
    // Loaded clears only this component's flag, so each owned component stays loading until its
    // own Loaded runs.
    FState |= csLoading;
    for (TComponent* c : FComponents)
        c->BeginLoading();
}

void TComponent::Loaded()
{
    FState &= ~csLoading;
}

void TComponent::SetDesigning(bool Value, bool SetChildren)
{
    if (Value)
        FState |= csDesigning;
    else
        FState &= ~csDesigning;
    if (SetChildren)
        for (TComponent* c : FComponents)
            c->SetDesigning(Value, true);
}

void TComponent::Destroying()
{
    // Returns at once when already marked, so the call at the top of each child's destructor does
    // nothing once its owner has marked it.
    if (FState & csDestroying)
        return;
    FState |= csDestroying;
    for (TComponent* c : FComponents)
        c->Destroying();
}

void TComponent::FreeNotification(TComponent* AComponent)
{
    // A null or self target is ignored, and the find checks keep either side from holding the same
    // entry twice.
    if (!AComponent || AComponent == this)
        return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
        FFreeNotifies.push_back(AComponent);
    if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
        AComponent->FFreeNotifies.end())
        AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    if (!AComponent)
        return;
    EraseOne(FFreeNotifies, AComponent);
    EraseOne(AComponent->FFreeNotifies, static_cast<TComponent*>(this));
}

void TComponent::RemoveNotifier(TComponent* AComponent)
{
    EraseOne(FFreeNotifies, AComponent);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    // Any removed component loses its free-notification link with this one, whether or not a link
    // existed.
    if (Operation == opRemove && AComponent)
        RemoveFreeNotification(AComponent);
    if (Operation != opRemove)
        return;
    // Siblings on one owner hear of each other's removal, as components on one form do.
    std::vector<TComponent*> children = FComponents;
    // The copy is walked because a child's handler may change FComponents. A child removed
    // meanwhile is skipped, and the removed component is not told about itself.
    for (TComponent* c : children)
        if (c != AComponent && std::find(FComponents.begin(), FComponents.end(), c) != FComponents.end())
            c->Notification(AComponent, opRemove);
}

int TComponent::ComponentIndex() const
{
    if (!FOwner)
        return -1;
    const auto& list = FOwner->FComponents;
    const auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TComponent::SetComponentIndex(int Index)
{
    const int from = ComponentIndex();
    if (from < 0)
        return;
    auto& list = FOwner->FComponents;
    // Since from is not negative, the list holds at least this entry: Index 10 with three entries
    // clamps to 2, and -1 clamps to 0. After the erase, the insert at to stays in range, so moving
    // the first of [A,B,C] to 2 gives [B,C,A].
    const int to = std::clamp(Index, 0, static_cast<int>(list.size()) - 1);
    if (to == from)
        return;
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, this);
}

void TComponent::ChangeOwner(TComponent* NewOwner)
{
    if (NewOwner == FOwner)
        return;
    if (FOwner)
        FOwner->RemoveComponent(this);
    if (NewOwner)
        NewOwner->InsertComponent(this);
    // A widget keeps its Qt parent, which is where it shows, so only its owner list changes.
    QObject* self = AsQObject();
    if (self && !self->isWidgetType())
        self->setParent(NewOwner ? NewOwner->AsQObject() : nullptr);
}

void TComponent::InsertComponent(TComponent* AComponent)
{
    // Appending keeps the newest last, which is the one the destructor frees first. A designing
    // owner marks the newcomer and its subtree as designing.
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
    if (FState & csDesigning)
        AComponent->SetDesigning(true);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    EraseOne(FComponents, AComponent);
    // The owner is notified after the link is gone, so its handlers see the component already out
    // of FComponents.
    AComponent->FOwner = nullptr;
    Notification(AComponent, opRemove);
}
