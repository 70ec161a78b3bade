#pragma once
// The ordered handler registry behind the session notifications and the event manager.
//
// Entries are kept in falling priority, equal priorities in registration order.
// The list is copy-on-write: registering builds a new list and swaps it in under the
// lock, and a walk runs over the list it took at its start. So a handler may register or
// unregister - on its own thread or another - while walks run, and no lock is ever held
// while a handler runs or while a delivery waits for the GUI thread.
//
// Unregistering clears the entry at once: a walk that reaches it later (also one that
// already holds the older list, and a call already queued for the GUI thread, which
// checks again just before it runs) skips it. The next walk of its key drops it.
//
// The registry's users differ in what a raising handler means: TRaiseRule says whether
// the walk goes on with the next handler or ends, and the walk's Deliver callable decides
// where each call runs (here, or on the GUI thread).

#include "Delegate.h"
#include "OwnerFreed.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

enum class TRaiseRule {
    ContinueWalk, // a raising handler is dropped; the next one runs
    EndWalk,      // a raising handler ends the walk; the exception reaches the walk's caller
};

template <class TKey, class TNotificator, TRaiseRule Rule>
class TOrvRegistry {
public:
    class TEntry {
    public:
        TEntry(TKey AKey, TNotifyEvent AMethod, bool ASynchronize, int APriority, TNotificator* ANotificator)
            : Key(AKey), Method(std::move(AMethod)), Synchronize(ASynchronize), Priority(APriority),
              Notificator(ANotificator)
        {
        }

        const TKey Key;
        const TNotifyEvent Method;
        const bool Synchronize;
        const int Priority;
        TNotificator* const Notificator;

        bool Cleared() const { return FCleared.load(std::memory_order_acquire); }

        // Runs the method unless the entry was cleared; true when it ran.
        bool Call(TObject* Sender) const
        {
            if (Cleared())
                return false;
            Method(Sender);
            return true;
        }

    private:
        friend class TOrvRegistry;
        mutable std::atomic<bool> FCleared{false};
    };

    using TEntryPtr = std::shared_ptr<const TEntry>;
    using TList = std::vector<TEntryPtr>;
    using TListPtr = std::shared_ptr<const TList>;

    TOrvRegistry() : FList(std::make_shared<const TList>()) {}
    TOrvRegistry(const TOrvRegistry&) = delete;
    TOrvRegistry& operator=(const TOrvRegistry&) = delete;

    // Adds an entry before the first one of lower priority. A notificator joins the
    // notificator list once. Returns false when Notificator was already listed.
    bool Add(TNotificator* Notificator, TKey Key, TNotifyEvent Method, bool Synchronize, int Priority)
    {
        auto entry = std::make_shared<TEntry>(Key, std::move(Method), Synchronize, Priority, Notificator);
        std::lock_guard<std::mutex> g(FLock);
        bool added = false;
        if (Notificator && std::find(FNotificators.begin(), FNotificators.end(), Notificator) == FNotificators.end()) {
            FNotificators.push_back(Notificator);
            added = true;
        }
        auto list = std::make_shared<TList>();
        list->reserve(FList->size() + 1);
        bool placed = false;
        for (const TEntryPtr& e : *FList) {
            if (!placed && e->Priority < Priority) {
                list->push_back(entry);
                placed = true;
            }
            list->push_back(e);
        }
        if (!placed)
            list->push_back(entry);
        FList = std::move(list);
        return added;
    }

    // Clears the first live entry of Key with this method (same code, same object).
    // False when there is none.
    bool Clear(TKey Key, const TNotifyEvent& Method)
    {
        std::lock_guard<std::mutex> g(FLock);
        for (const TEntryPtr& e : *FList)
            if (e->Key == Key && !e->Cleared() && e->Method == Method) {
                e->FCleared.store(true, std::memory_order_release);
                return true;
            }
        return false;
    }

    // Clears every live entry that was registered with this notificator.
    void ClearNotificatorEntries(TNotificator* Notificator)
    {
        std::lock_guard<std::mutex> g(FLock);
        for (const TEntryPtr& e : *FList)
            if (e->Notificator == Notificator)
                e->FCleared.store(true, std::memory_order_release);
    }

    // Takes the notificator off the list; its entries stay.
    bool RemoveNotificator(TNotificator* Notificator)
    {
        std::lock_guard<std::mutex> g(FLock);
        auto it = std::find(FNotificators.begin(), FNotificators.end(), Notificator);
        if (it == FNotificators.end())
            return false;
        FNotificators.erase(it);
        return true;
    }

    bool HasNotificator(TNotificator* Notificator) const
    {
        std::lock_guard<std::mutex> g(FLock);
        return std::find(FNotificators.begin(), FNotificators.end(), Notificator) != FNotificators.end();
    }

    std::vector<TNotificator*> Notificators() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FNotificators;
    }

    // Clears every entry and forgets every notificator (the owner is going away).
    void Reset()
    {
        std::lock_guard<std::mutex> g(FLock);
        for (const TEntryPtr& e : *FList)
            e->FCleared.store(true, std::memory_order_release);
        FList = std::make_shared<const TList>();
        FNotificators.clear();
    }

    // The list as it stands; cleared entries not yet dropped are in it.
    TListPtr Snapshot() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FList;
    }

    size_t Count() const { return Snapshot()->size(); }

    // Calls Deliver(entry) for each live entry of Key, in order, over the list as it
    // stood when the walk began. Deliver runs the entry (TEntry::Call) where it chooses.
    // Cleared entries of Key that the walk meets are dropped from the registry. A Deliver
    // that returns false ends the walk there without touching the registry again: its
    // handler freed the registry's owner. So does EOwnerFreed, which passes through.
    template <class TDeliver>
    void Walk(TKey Key, TDeliver&& Deliver)
    {
        const TListPtr list = Snapshot();
        std::vector<const TEntry*> dead;
        for (const TEntryPtr& e : *list) {
            if (e->Key != Key)
                continue;
            if (e->Cleared()) {
                dead.push_back(e.get());
                continue;
            }
            try {
                if (!DeliverOne(Deliver, e))
                    return;
            } catch (const EOwnerFreed&) {
                throw;
            } catch (...) {
                if constexpr (Rule == TRaiseRule::EndWalk) {
                    Drop(dead);
                    throw;
                }
                // ContinueWalk: one handler's failure is not the next one's.
            }
        }
        Drop(dead);
    }

private:
    template <class TDeliver>
    static bool DeliverOne(TDeliver& Deliver, const TEntryPtr& Entry)
    {
        if constexpr (std::is_same_v<decltype(Deliver(Entry)), bool>)
            return Deliver(Entry);
        else {
            Deliver(Entry);
            return true;
        }
    }

    void Drop(const std::vector<const TEntry*>& Dead)
    {
        if (Dead.empty())
            return;
        std::lock_guard<std::mutex> g(FLock);
        auto list = std::make_shared<TList>();
        list->reserve(FList->size());
        for (const TEntryPtr& e : *FList)
            if (std::find(Dead.begin(), Dead.end(), e.get()) == Dead.end())
                list->push_back(e);
        FList = std::move(list);
    }

    mutable std::mutex FLock;
    TListPtr FList;
    std::vector<TNotificator*> FNotificators;
};
