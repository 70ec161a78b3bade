#include "uOrvEvMgr.h"

#include "OwnerFreed.h"
#include "uOrvLog.h"

namespace {

// The sender of the raise this thread is delivering; a handler that raises again nests.
thread_local TObject* tCurrentSender = nullptr;

struct TSenderScope {
    TObject* Saved;
    explicit TSenderScope(TObject* Sender) : Saved(tCurrentSender) { tCurrentSender = Sender; }
    ~TSenderScope() { tCurrentSender = Saved; }
};

} // namespace

TOrvEvMgr* EvMgr = nullptr;

TOrvEvMgr::TOrvEvMgr(TComponent* AOwner)
    : TQtComponent<QObject>(AOwner), FAlive(std::make_shared<std::atomic<bool>>(true))
{
    SetSynchronizeEvents(false);
}

TOrvEvMgr::~TOrvEvMgr()
{
    FStopped.store(true);
    FAlive->store(false);
    FRegistry.Reset();
    FWindow.Reset();
}

void TOrvEvMgr::SetSynchronizeEvents(bool Value)
{
    if (IsDesigning())
        return;
    if (Value)
        FWindow.Acquire();
    // Turning it off keeps the window: this manager stays a user until it is freed.
    FSynchronizeEvents.store(Value);
}

void TOrvEvMgr::RegisterNotification(const void* Notificator, uint32_t EventId, TNotifyEvent Method,
                                     bool Synchronize, int Priority)
{
    if (IsDesigning())
        return;
    if (Synchronize)
        SetSynchronizeEvents(true);
    FRegistry.Add(Notificator, EventId, std::move(Method), Synchronize, Priority);
}

void TOrvEvMgr::UnRegisterNotification(uint32_t EventId, const TNotifyEvent& Method)
{
    if (IsDesigning())
        return;
    FRegistry.Clear(EventId, Method);
}

void TOrvEvMgr::UnRegisterNotificator(const void* Notificator)
{
    FRegistry.RemoveNotificator(Notificator);
}

void TOrvEvMgr::NotifyEvent(TObject* Sender, uint32_t EventId)
{
    if (IsDesigning() || FStopped.load() || IsDestroying())
        return;
    TSenderScope scope(Sender);
    try {
        FRegistry.Walk(EventId, [&](const TRegistry::TEntryPtr& entry) {
            if (entry->Synchronize) {
                // The queued call checks the entry again on the GUI thread, so an entry
                // cleared there while this call waited in the queue is not run.
                SynchronizeWith(TNotifyEvent::FromCallable([entry](TObject* s) { entry->Call(s); }), Sender);
            } else {
                entry->Call(Sender);
            }
        });
    } catch (const EOwnerFreed&) {
        throw;
    } catch (...) {
        // A raising handler ends this raise only; the raiser never sees it.
        MsgLog(1, "Event manager handler: " + ExceptionMessage(std::current_exception()));
    }
}

void TOrvEvMgr::Synchronize(const TNotifyEvent& Method)
{
    SynchronizeWith(Method, tCurrentSender);
}

void TOrvEvMgr::SynchronizeWith(const TNotifyEvent& Method, TObject* Sender)
{
    if (IsDestroying() || !FAlive->load())
        return;
    std::shared_ptr<TGuiCallWindow> window = FSynchronizeEvents.load() ? FWindow.Window() : nullptr;
    if (!window) {
        Method(Sender);
        return;
    }
    // Each call carries its own method, sender and completion; no lock is held while
    // the GUI thread runs it, so a handler there may register or raise freely.
    std::shared_ptr<std::atomic<bool>> alive = FAlive;
    window->Send([alive, Method, Sender] {
        if (!alive->load())
            return;
        TSenderScope scope(Sender);
        Method(Sender);
    });
}

namespace {

// The manager lives from library load to unload. The GUI-call registry it may use is
// defined in an earlier translation unit of the library, so it outlives this object.
struct TEvMgrLifetime {
    TEvMgrLifetime() { EvMgr = new TOrvEvMgr(nullptr); }
    ~TEvMgrLifetime()
    {
        TOrvEvMgr* m = EvMgr;
        EvMgr = nullptr;
        delete m;
    }
} gEvMgrLifetime;

} // namespace
