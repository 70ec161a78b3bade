#pragma once
// Enumerations and method types that every host session and its companions share.

#include "Delegate.h"

#include <mutex>
#include <utility>

// Session events, in this order.
enum TCallBackEvent {
    ceSessionConnected,
    ceSessionConnectFail,
    ceSessionDisconnected,
    ceSessionState,
    ceScreenChanged,
    ceKbdLocked,
    ceKbdUnLocked,
    ceIsAlive,
    ceSendAid,
    ceNoevent,
    ceConnecting,
    ceDisconnecting,
    ceStartDocument,
    ceEndDocument,
};

// AID keys, values 0 to 39.
enum TOrvAidKey {
    akNoOp,
    akEnter,
    akClear,
    akATTN,
    akSysReq,
    akPF1, akPF2, akPF3, akPF4, akPF5, akPF6, akPF7, akPF8, akPF9, akPF10, akPF11, akPF12,
    akPF13, akPF14, akPF15, akPF16, akPF17, akPF18, akPF19, akPF20, akPF21, akPF22, akPF23, akPF24,
    akPA1, akPA2, akPA3,
    akReset,
    akPgUp,
    akPgDown,
    akPgLeft,
    akPgRight,
    akPrint,
    akHelp,
    akRecordBackSpace,
};
static_assert(akRecordBackSpace == 39);

enum TSessionState { ssNoSession, ssSscpLu, ssLuLu };

using TOrvNotifyEvent = TMethod<void(TCallBackEvent cbEvent)>;
using TLinkToCallBackProc = TMethod<int(TObject* Sender, TCallBackEvent cbEvent)>;
// The file-transfer hook: IBuf is a structured field as received, OBuf the session's
// reply buffer; Len comes in as the field's data length and goes out as the reply length
// (0: no reply). The session gives OBuf its reply buffer's size and checks Len against it.
using TOrvOnFtData = TMethod<void(char* IBuf, char* OBuf, int& Len)>;

// An event property that one thread sets while another raises it: reads take a copy
// under a lock, so the raiser never sees a half-assigned handler.
template <class TEvent>
class TGuardedEvent {
public:
    TGuardedEvent() = default;
    TGuardedEvent(const TGuardedEvent&) = delete;
    TGuardedEvent& operator=(const TGuardedEvent&) = delete;

    TGuardedEvent& operator=(TEvent Value)
    {
        Set(std::move(Value));
        return *this;
    }
    void Set(TEvent Value)
    {
        std::lock_guard<std::mutex> g(FLock);
        FEvent = std::move(Value);
    }
    TEvent Get() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FEvent;
    }
    explicit operator bool() const { return Get().Assigned(); }
    bool Assigned() const { return Get().Assigned(); }

    template <class... A>
    void operator()(A&&... args) const
    {
        if (TEvent e = Get())
            e(std::forward<A>(args)...);
    }

private:
    mutable std::mutex FLock;
    TEvent FEvent;
};
