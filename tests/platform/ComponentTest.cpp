#include "Component.h"
#include "Delegate.h"

#include <gtest/gtest.h>

namespace {

// A component that keeps a non-owning reference to another, cleared on removal.
class Holder : public TQtComponent<QObject> {
public:
    using TQtComponent::TQtComponent;
    TComponent* Ref = nullptr;
    int Removals = 0;
    void SetRef(TComponent* c)
    {
        if (Ref)
            Ref->RemoveFreeNotification(this);
        Ref = c;
        if (c)
            c->FreeNotification(this);
    }

protected:
    void Notification(TComponent* c, TOperation op) override
    {
        TQtComponent::Notification(c, op);
        if (op == opRemove) {
            ++Removals;
            if (c == Ref)
                Ref = nullptr;
        }
    }
};

TEST(Component, FreeNotificationClearsReferenceInBothOrders)
{
    {
        auto* a = new Holder;
        auto* b = new Holder;
        a->SetRef(b);
        b->SetRef(a);
        delete b;
        EXPECT_EQ(a->Ref, nullptr);
        delete a; // must not touch b
    }
    {
        auto* a = new Holder;
        auto* b = new Holder;
        a->SetRef(b);
        b->SetRef(a);
        delete a;
        EXPECT_EQ(b->Ref, nullptr);
        delete b;
    }
}

TEST(Component, OwnerFreesOwnedAndSiblingsHearOfIt)
{
    auto* form = new Holder;
    auto* session = new Holder(form);
    auto* emulator = new Holder(form);
    emulator->Ref = session; // no FreeNotification: siblings on one owner hear anyway
    EXPECT_EQ(form->ComponentCount(), 2);
    EXPECT_EQ(session->AsQObject()->parent(), form->AsQObject());
    delete session;
    EXPECT_EQ(emulator->Ref, nullptr);
    EXPECT_EQ(form->ComponentCount(), 1);

    // Destroying the owner frees what it still owns; the referrer outside is told.
    auto* outside = new Holder;
    auto* owned = new Holder(form);
    outside->SetRef(owned);
    delete form;
    EXPECT_EQ(outside->Ref, nullptr);
    delete outside;
}

TEST(Component, RemovedFreeNotificationIsNotCalled)
{
    auto* a = new Holder;
    auto* b = new Holder;
    a->SetRef(b);
    a->SetRef(nullptr);
    delete b;
    EXPECT_EQ(a->Removals, 0);
    delete a;
}

TEST(Component, StatesPropagateToOwned)
{
    Holder form;
    auto* child = new Holder(&form);
    form.BeginLoading();
    EXPECT_TRUE(child->IsLoading());
    child->Loaded();
    form.Loaded();
    EXPECT_FALSE(form.IsLoading());
    form.SetDesigning(true);
    EXPECT_TRUE(child->IsDesigning());
    auto* later = new Holder(&form);
    EXPECT_TRUE(later->IsDesigning()) << "a component dropped on a designed form is designed too";
}

struct Target {
    int hits = 0;
    void OnEvent(TObject*) { ++hits; }
    void Other(TObject*) { hits += 100; }
};

TEST(Delegate, EqualityMeansSameMethodOfSameObject)
{
    Target x, y;
    const TNotifyEvent a(&x, &Target::OnEvent);
    EXPECT_EQ(a, TNotifyEvent(&x, &Target::OnEvent));
    EXPECT_NE(a, TNotifyEvent(&y, &Target::OnEvent)) << "same method, other object";
    EXPECT_NE(a, TNotifyEvent(&x, &Target::Other)) << "same object, other method";
    EXPECT_EQ(TNotifyEvent(), TNotifyEvent(nullptr));
    EXPECT_NE(a, TNotifyEvent());

    const TNotifyEvent copy = a;
    copy(nullptr);
    EXPECT_EQ(x.hits, 1);
    EXPECT_EQ(copy, a);

    int n = 0;
    auto l = TNotifyEvent::FromCallable([&n](TObject*) { ++n; });
    auto l2 = TNotifyEvent::FromCallable([&n](TObject*) { ++n; });
    const auto lcopy = l;
    EXPECT_EQ(l, lcopy);
    EXPECT_NE(l, l2);
    static int tag;
    EXPECT_EQ(TNotifyEvent::Bind(&x, &tag, [](TObject*) {}), TNotifyEvent::Bind(&x, &tag, [](TObject*) {}));
}

TEST(Delegate, UnregisteringFindsTheSameMethod)
{
    Target x, y;
    std::vector<TNotifyEvent> handlers{{&x, &Target::OnEvent}, {&y, &Target::OnEvent}};
    const TNotifyEvent gone(&y, &Target::OnEvent);
    std::erase(handlers, gone);
    ASSERT_EQ(handlers.size(), 1u);
    handlers[0](nullptr);
    EXPECT_EQ(x.hits, 1);
    EXPECT_EQ(y.hits, 0);
}

} // namespace
