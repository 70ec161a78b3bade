#pragma once
// The component model that every public class of the toolkit derives from.
//
// TComponent holds ownership, free notification and the component states; it is not a
// QObject itself so that widgets and plain objects can both be components. Concrete
// classes derive from TQtComponent<QObject> (non-visual) or TQtComponent<QWidget> (a
// control), which puts the Qt object first and the component part second.
//
//  - The owner (the Qt parent) frees what it owns: owned components are destroyed first
//    in the owner's destructor, newest first, while the owner is still a TComponent.
//  - Free notification: when a component is destroyed, its owner, the owner's other
//    components and every component that asked with FreeNotification receive
//    Notification(it, opRemove) so that they can drop their references to it.
//  - States: loading (between BeginLoading and Loaded), designing (only inside the
//    form designer plugin), destroying (set by Destroying(), first thing in a destructor).

#include <QObject>
#include <QString>

#include <atomic>
#include <string>
#include <vector>

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned {
    csLoading = 1u << 0,
    csDesigning = 1u << 1,
    csDestroying = 1u << 2,
};

class TComponent {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    virtual ~TComponent();

    virtual QObject* AsQObject() = 0;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
    // The position among the owner's components, -1 without an owner. Setting it moves
    // the component to that position (clamped to the owner's list).
    int ComponentIndex() const;
    void SetComponentIndex(int Index);
    // Moves the component to NewOwner's list (last place); a non-visual one follows with
    // its Qt parent, so that the old owner no longer frees it.
    void ChangeOwner(TComponent* NewOwner);

    std::string Name() const { return FName; }
    void SetName(const std::string& Name);

    unsigned ComponentState() const { return FState; }
    bool IsLoading() const { return FState & csLoading; }
    bool IsDesigning() const { return FState & csDesigning; }
    bool IsDestroying() const { return FState & csDestroying; }

    // Marks the component (and what it owns) as being read from a form or record;
    // Loaded() ends that state. Whoever finishes loading calls Loaded().
    void BeginLoading();
    virtual void Loaded();

    // Only the designer plugin sets this.
    void SetDesigning(bool Value, bool SetChildren = true);

    // Marks this component and what it owns as being destroyed.
    void Destroying();

    // Ask to be told (Notification(this-one, opRemove)) when AComponent is destroyed.
    // The link goes both ways, as each may hold a reference to the other.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

protected:
    // Called on survivors when AComponent is inserted into or removed from their world.
    // The default passes opRemove on to every owned component; overrides call it.
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    void RemoveNotifier(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    std::string FName;
    // Reader threads ask whether a session is being destroyed while the GUI thread frees it.
    std::atomic<unsigned> FState{0};
};

// A component that is also a Qt object of kind QBase (QObject or a QWidget).
// A non-visual component takes its owner as Qt parent; a control keeps its Qt parent
// separate, since the owner (who frees it) and the parent (where it shows) differ.
template <class QBase>
class TQtComponent : public QBase, public TComponent {
public:
    explicit TQtComponent(TComponent* AOwner = nullptr) : QBase(), TComponent(AOwner)
    {
        if (AOwner && !QBase::isWidgetType())
            static_cast<QObject*>(this)->setParent(AOwner->AsQObject());
    }
    QObject* AsQObject() override { return this; }
};
