#pragma once
// TOrvEvMgr: the process-wide event bus. Any object registers a handler for an integer
// event id; any code raises an id with a sender; the handlers of that id run in falling
// priority (equal priorities in registration order), on the raising thread or, for
// handlers registered with Synchronize, on the GUI thread while the raiser waits.
//
// A handler that raises ends that raise's walk (the exception is dropped); the next
// raise delivers from the start again. Each synchronised call is queued with its own
// sender and its own completion, so raisers on several threads never share a slot.
// EvMgr is the one instance, alive from library load to unload.

#include "Component.h"
#include "Delegate.h"
#include "GuiCall.h"
#include "uOrvRegistry.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class TOrvEvMgr : public TQtComponent<QObject> {
    Q_OBJECT
public:
    using TRegistry = TOrvRegistry<uint32_t, const void, TRaiseRule::EndWalk>;
    using TOrvGralEvent = TRegistry::TEntry;

    // Class name of the GUI-call object that the managers share.
    static constexpr const char* WindowClassName = "Orvane_IDE";

    explicit TOrvEvMgr(TComponent* AOwner = nullptr);
    ~TOrvEvMgr() override;

    void RegisterNotification(const void* Notificator, uint32_t EventId, TNotifyEvent Method,
                              bool Synchronize = false, int Priority = 0);
    void UnRegisterNotification(uint32_t EventId, const TNotifyEvent& Method);
    void UnRegisterNotificator(const void* Notificator);

    // Runs the handlers of EventId with Sender. Never raises.
    void NotifyEvent(TObject* Sender, uint32_t EventId);

    bool SynchronizeEvents() const { return FSynchronizeEvents.load(); }
    void SetSynchronizeEvents(bool Value);
    void StopNotifications() { FStopped.store(true); }
    bool Stopped() const { return FStopped.load(); }

    // Runs Method with the sender of the raise in progress on this thread: on the GUI
    // thread when SynchronizeEvents is on (waiting for it), else here. An exception of
    // Method reaches the caller.
    void Synchronize(const TNotifyEvent& Method);

    // Registrations held, cleared ones not yet dropped by a walk included.
    int RegistrationCount() const { return static_cast<int>(FRegistry.Count()); }
    bool HasNotificator(const void* Notificator) const { return FRegistry.HasNotificator(Notificator); }

private:
    void SynchronizeWith(const TNotifyEvent& Method, TObject* Sender);

    TRegistry FRegistry;
    std::atomic<bool> FSynchronizeEvents{false};
    std::atomic<bool> FStopped{false};
    // Set first by the destructor; queued GUI calls check it before touching the manager.
    std::shared_ptr<std::atomic<bool>> FAlive;
    TGuiCallUse FWindow{WindowClassName}; // held while this manager is a user of the window
};

extern TOrvEvMgr* EvMgr;
