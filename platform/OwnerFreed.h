#pragma once
// A worker (a session's reader thread, a timer's tick) runs its owner's code and raises the
// owner's events into application code, which may free the owner from inside such an
// event. When the handler returns, the worker is deep inside code of an object that no
// longer exists. It leaves that code by unwinding with EOwnerFreed, caught only where the
// worker began (a TOwnerFreedCatcher there says it can be caught). So:
//  - a catch-all on such a path rethrows EOwnerFreed first (it is no error to log);
//  - nothing that unwinds on the way touches the freed owner;
//  - where no catcher waits, or application code lies between the catcher and the
//    handler that returned (a nested event loop ran it), the owner's code just returns
//    without touching itself.
// An owner whose worker knows by its own state that it was let go (an HTTP request) may
// throw EOwnerFreed itself, where that worker's top catches it.

#include <algorithm>
#include <cstddef>
#include <vector>

struct EOwnerFreed {};

// Application code called on an owner's behalf: whose event it is and which worker raised
// it (the catcher's token on the raising thread, null for none). The raiser waits until
// the handler returns.
class THandlerScope {
public:
    THandlerScope(const void* Owner, const void* Raiser) { Frames().push_back({Owner, Raiser}); }
    ~THandlerScope() { Frames().pop_back(); }
    THandlerScope(const THandlerScope&) = delete;
    THandlerScope& operator=(const THandlerScope&) = delete;

    // The workers whose event of Owner this thread is running a handler for, further down
    // its stack: they cannot end before the owner is gone.
    static std::vector<const void*> RaisersWaitingFor(const void* Owner)
    {
        std::vector<const void*> raisers;
        for (const TFrame& f : Frames())
            if (f.Owner == Owner && f.Raiser && std::find(raisers.begin(), raisers.end(), f.Raiser) == raisers.end())
                raisers.push_back(f.Raiser);
        return raisers;
    }

    // Whether this thread runs a handler of Owner's event now, further down its stack: an
    // owner freed there must not wait for the worker that waits for that handler.
    static bool Inside(const void* Owner)
    {
        return std::any_of(Frames().begin(), Frames().end(), [Owner](const TFrame& F) { return F.Owner == Owner; });
    }

    static size_t Depth() { return Frames().size(); }

    struct TFrame {
        const void* Owner;
        const void* Raiser;
    };
    using TFrames = std::vector<TFrame>;
    // This thread's frames, for a call that another thread runs on its behalf while this
    // one waits (a sent GUI call): the handlers it reaches there are inside them too.
    static TFrames Carry() { return Frames(); }
    class TCarried {
    public:
        explicit TCarried(const TFrames& Carried) : FCount(Carried.size())
        {
            Frames().insert(Frames().end(), Carried.begin(), Carried.end());
        }
        ~TCarried() { Frames().resize(Frames().size() - FCount); }
        TCarried(const TCarried&) = delete;
        TCarried& operator=(const TCarried&) = delete;

    private:
        const size_t FCount;
    };

private:
    static std::vector<TFrame>& Frames()
    {
        thread_local std::vector<TFrame> frames;
        return frames;
    }
};

// Marks this thread, for the scope's life, as one that catches EOwnerFreed. Token names
// the worker (a reader names its connection), so an owner being freed can tell which of
// its workers wait for the handler that frees it.
class TOwnerFreedCatcher {
public:
    explicit TOwnerFreedCatcher(const void* Token) { Stack().push_back({Token, THandlerScope::Depth()}); }
    ~TOwnerFreedCatcher() { Stack().pop_back(); }
    TOwnerFreedCatcher(const TOwnerFreedCatcher&) = delete;
    TOwnerFreedCatcher& operator=(const TOwnerFreedCatcher&) = delete;

    // The worker this thread is (its outermost catcher's token), or null: what a handler
    // scope names as the raiser.
    static const void* Worker() { return Stack().empty() ? nullptr : Stack().front().Token; }

    // Leaves the freed owner's code after a handler returned: throws when the innermost
    // catcher is reached without passing other application code, else returns and the
    // caller touches nothing of the owner.
    static void Leave()
    {
        if (!Stack().empty() && Stack().back().Depth == THandlerScope::Depth())
            throw EOwnerFreed();
    }

private:
    struct TCatcher {
        const void* Token;
        size_t Depth; // handler frames below the catcher
    };
    static std::vector<TCatcher>& Stack()
    {
        thread_local std::vector<TCatcher> stack;
        return stack;
    }
};

// Runs Body as a worker's entry point named Token (a timer's tick, a handler the worker
// is called in): an owner freed from an event raised inside is left by unwinding to here.
template <class F>
void RunCatchingOwnerFreed(const void* Token, F&& Body)
{
    TOwnerFreedCatcher catcher(Token);
    try {
        Body();
    } catch (const EOwnerFreed&) {
    }
}
