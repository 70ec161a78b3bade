#include "uOrvSync.h"

#include "ByteString.h"
#include "GuiCall.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"
#include "uOrvCharSets.h"
#include "uOrvLog.h"
#include "uOrvMethodTrace.h"
#include "uOrvPrintStream.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

using Clock = std::chrono::steady_clock;

// The signals and flags, shared with the handlers so that a handler still running on the
// reader thread while the component goes never reaches freed memory.
struct TOrvSync::TState {
    TManualResetEvent Screen;
    TManualResetEvent Unlocked;
    TManualResetEvent Connected;
    TManualResetEvent SessionState;
    TManualResetEvent Disconnected{true};
    TManualResetEvent DocStarted;
    TManualResetEvent DocEnded;
    // Documents started and ended so far: a job whose start and end both come while a
    // waiter is still waking shows as a changed count.
    std::atomic<unsigned> DocStarts{0};
    std::atomic<unsigned> DocEnds{0};
    std::atomic<bool> Locked{false};
    std::atomic<bool> Cancel{false};
    // Cleared first thing by the destructor; a wait that returns checks it before it
    // touches the component again.
    std::atomic<bool> Alive{true};
};

// The start record now, the end record on every way out. Holds nothing of the component,
// which may be gone by then.
class TOrvSync::TRecord {
public:
    TRecord(const TOrvSync& Sync, const std::string& Text, std::optional<std::string> EndText = std::nullopt,
            bool WithResult = true)
        : FEndText(EndText ? std::move(*EndText) : Text), FWithResult(WithResult)
    {
        TComponent* trace = Sync.OrvTrace();
        FTrace = dynamic_cast<TOrvMethodTrace*>(trace);
        if (!FTrace)
            return;
        FGuard = trace->AsQObject();
        Write([&] { FTrace->TraceStartMethod(Text); });
    }
    ~TRecord()
    {
        if (FTrace && FGuard)
            Write([&] { FTrace->TraceEndMethod(FEndText, FWithResult ? std::optional<bool>(Result) : std::nullopt); });
    }
    TRecord(const TRecord&) = delete;
    TRecord& operator=(const TRecord&) = delete;

    bool Result = false;

private:
    template <class F>
    static void Write(F&& Call)
    {
        try {
            Call();
        } catch (...) {
            // A trace that fails must not change what the operation does.
            MsgLog(1, "TOrvSync trace: " + ExceptionMessage(std::current_exception()));
        }
    }

    TOrvMethodTrace* FTrace = nullptr;
    QPointer<QObject> FGuard;
    std::string FEndText;
    bool FWithResult;
};

namespace {

std::string Quoted(const std::string& Text)
{
    return "\"" + Text + "\"";
}

// Text on a row of the screen, its letters compared as capitals of CodePage.
bool ScreenHolds(const TOrvScreenSnapshot& Screen, const std::string& Text, int CodePage)
{
    const std::string wanted = CodePageUpperCase(CodePage, Text);
    for (int row = 0; row < Screen.Rows; ++row)
        if (CodePageUpperCase(CodePage, Screen.RowText(row)).find(wanted) != std::string::npos)
            return true;
    return false;
}

} // namespace

TOrvSync::TOrvSync(TComponent* AOwner) : TQtComponent<QObject>(AOwner), FState(std::make_shared<TState>()) {}

TOrvSync::~TOrvSync()
{
    Destroying();
    FState->Alive.store(false);
    SetOrvCom(nullptr);
}

std::pair<TCallBackEvent, TNotifyEvent> TOrvSync::Handler(size_t Index) const
{
    using TRun = void (*)(TState&);
    // Each handler only sets and resets signals and the locked flag. The locked flag
    // changes before the signals, so a waiter woken by a signal reads the new flag.
    // An AID sent and a keyboard locked by the host mean the same to the waits.
    static constexpr TRun kLocked = [](TState& S) {
        S.Locked.store(true);
        S.Screen.Reset();
        S.Unlocked.Reset();
    };
    static const std::pair<TCallBackEvent, TRun> kHandlers[HandlerCount] = {
        {ceSendAid, kLocked}, // OnSendAid
        {ceScreenChanged, // OnScreenAvailable
         [](TState& S) { S.Screen.Set(); }},
        {ceSessionConnected, // OnConnect
         [](TState& S) {
             S.Screen.Reset();
             S.Unlocked.Reset();
             S.SessionState.Reset();
             S.Disconnected.Reset();
             S.Connected.Set();
         }},
        {ceSessionState, // OnSessionState
         [](TState& S) { S.SessionState.Set(); }},
        {ceSessionDisconnected, // OnDisconnect
         [](TState& S) {
             S.Connected.Reset();
             S.Unlocked.Set();
             S.Disconnected.Set();
         }},
        {ceSessionConnectFail, // OnConnectFail
         [](TState& S) {
             S.Unlocked.Set();
             S.Disconnected.Set();
             S.Connected.Set();
         }},
        {ceKbdUnLocked, // OnUnlock
         [](TState& S) {
             S.Locked.store(false);
             S.Unlocked.Set();
         }},
        {ceKbdLocked, kLocked}, // OnLock
        {ceStartDocument, // OnStartDocument
         [](TState& S) {
             ++S.DocStarts;
             S.DocEnded.Reset();
             S.DocStarted.Set();
         }},
        {ceEndDocument, // OnEndDocument
         [](TState& S) {
             ++S.DocEnds;
             S.DocStarted.Reset();
             S.DocEnded.Set();
         }},
    };
    const auto& [event, run] = kHandlers[Index];
    // The identity (this component, the table entry) lets the same handler be unregistered.
    return {event, TNotifyEvent::Bind(this, &kHandlers[Index], [state = FState, run = run](TObject*) { run(*state); })};
}

void TOrvSync::SetOrvCom(TOrvComApi* Session)
{
    TOrvComApi::RebindNotifications(FOrvCom, Session, this, HandlerCount, [this](size_t i) { return Handler(i); }, false, 50);
}

void TOrvSync::SetOrvTrace(TComponent* Trace)
{
    TComponent* old = FOrvTrace.exchange(Trace);
    if (old && old != Trace)
        RemoveFreeNotification(old);
    if (Trace)
        Trace->FreeNotification(this);
}

void TOrvSync::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QObject>::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent)
        return;
    if (AComponent == static_cast<TComponent*>(FOrvCom.load()))
        SetOrvCom(nullptr);
    if (AComponent == FOrvTrace.load())
        FOrvTrace.store(nullptr);
}

bool TOrvSync::IsConnected()
{
    TOrvComApi* s = Session();
    return s && s->IsConnected();
}

bool TOrvSync::HasKeyboard() const
{
    return !dynamic_cast<TOrvPrinterSession*>(Session());
}

void TOrvSync::CancelWait()
{
    FState->Cancel.store(true);
}

Clock::time_point TOrvSync::Now() const
{
    return FClock ? FClock() : Clock::now();
}

TOrvSync::TDeadline TOrvSync::DeadlineOf(int Timeout) const
{
    return Now() + std::chrono::milliseconds(Resolve(Timeout));
}

std::chrono::milliseconds TOrvSync::Left(TDeadline Deadline) const
{
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Now()), std::chrono::milliseconds(0));
}

namespace {

// One wait on the signals for at most Ms milliseconds. The cancel flag is cleared at the
// start and, like the component's end and the application's quit, seen only after a
// pumping step.
// Ready empty: ready when one of the signals is set.
// On the GUI thread every wait pumps, whatever way the session delivers its events: the
// session's threads may need that thread for more than their events (a printer session
// makes its end-of-job timer there), and a GUI thread that waits for them without
// serving their calls would hold them up until the time-out. Elsewhere waits are plain.
// No time left ends the wait at once, without a look at the signals.
template <class TStatePtr>
TWaitEnd Await(const TStatePtr& State, std::initializer_list<const TManualResetEvent*> Signals,
               std::chrono::milliseconds Left, const std::function<bool()>& Ready = {})
{
    State->Cancel.store(false);
    if (Left <= std::chrono::milliseconds(0))
        return TWaitEnd::TimedOut;
    return WaitUntilOrQuit(Ready, Signals, Left, [State] { return !State->Alive.load() || State->Cancel.load(); });
}

} // namespace

// ---- the waits ---------------------------------------------------------------------------------

bool TOrvSync::WaitForConnect(int Timeout)
{
    return ConnectBy(DeadlineOf(Timeout));
}

bool TOrvSync::ConnectBy(TDeadline Deadline)
{
    TRecord rec(*this, "WaitForConnect");
    const auto st = FState;
    if (!Session())
        return false;
    if (IsConnected())
        return rec.Result = true;
    // Reset, then look again: a connect the reader raised between the first look and the
    // reset has set the signal before it, and would be lost.
    st->Connected.Reset();
    if (IsConnected())
        return rec.Result = true;
    if (Await(st, {&st->Connected}, Left(Deadline)) != TWaitEnd::Ready || !st->Alive.load())
        return false;
    // Set by a failed connection too.
    if (!IsConnected())
        return false;
    // Connected: give the host the time left to bind or unlock; without either it stays
    // a success. A printer has neither, so waiting for them would only use up the time.
    rec.Result = true;
    if (!HasKeyboard())
        return rec.Result;
    const TWaitEnd more = Await(st, {&st->SessionState, &st->Unlocked}, Left(Deadline));
    if (!st->Alive.load())
        return rec.Result = false;
    if (more == TWaitEnd::Ready)
        rec.Result = IsConnected();
    return rec.Result;
}

bool TOrvSync::WaitForDisconnect(int Timeout)
{
    TRecord rec(*this, "WaitForDisconnect", "WaitFordisconnect");
    const auto st = FState;
    if (!Session())
        return false;
    if (Await(st, {&st->Disconnected}, Left(DeadlineOf(Timeout))) != TWaitEnd::Ready || !st->Alive.load())
        return false;
    return rec.Result = !IsConnected();
}

bool TOrvSync::AwaitConnected(std::initializer_list<const TManualResetEvent*> Signals, TDeadline Deadline,
                              const std::function<bool()>& Ready)
{
    const auto st = FState;
    if (!IsConnected())
        return false;
    return Await(st, Signals, Left(Deadline), Ready) == TWaitEnd::Ready && st->Alive.load();
}

bool TOrvSync::WaitForScreen(int Timeout)
{
    return ScreenBy(DeadlineOf(Timeout));
}

bool TOrvSync::ScreenBy(TDeadline Deadline)
{
    TRecord rec(*this, "WaitForScreen");
    return rec.Result = AwaitConnected({&FState->Screen}, Deadline);
}

bool TOrvSync::NewScreenBy(TDeadline Deadline, const std::function<bool()>& AlreadyThere)
{
    TRecord rec(*this, "WaitForNewScreen");
    const auto st = FState;
    st->Screen.Reset();
    // Looked at after the reset, so a screen that came just before it is not waited for
    // in vain; with no time left the wait is over without a look.
    if (AlreadyThere && Left(Deadline).count() > 0 && AlreadyThere())
        return rec.Result = true;
    return rec.Result = ScreenBy(Deadline);
}

bool TOrvSync::WaitForNewScreen(int Timeout)
{
    return NewScreenBy(DeadlineOf(Timeout), nullptr);
}

bool TOrvSync::WaitForData(int Timeout)
{
    return NewScreenBy(DeadlineOf(Timeout), nullptr);
}

bool TOrvSync::WaitForUnlock(int Timeout)
{
    return UnlockBy(DeadlineOf(Timeout));
}

bool TOrvSync::UnlockBy(TDeadline Deadline)
{
    TRecord rec(*this, "WaitForUnlock");
    if (!AwaitConnected({&FState->Unlocked}, Deadline))
        return false;
    rec.Result = true;
    OnReady(this);
    return true;
}

bool TOrvSync::NewUnlockBy(TDeadline Deadline, bool ResetFirst)
{
    TRecord rec(*this, "WaitForNewUnlock");
    if (ResetFirst)
        FState->Unlocked.Reset();
    return rec.Result = UnlockBy(Deadline);
}

bool TOrvSync::WaitForNewUnlock(int Timeout)
{
    return NewUnlockBy(DeadlineOf(Timeout), true);
}

bool TOrvSync::Wait(int Timeout)
{
    TRecord rec(*this, "Wait");
    const auto st = FState;
    const int total = Resolve(Timeout);
    bool result = false;
    if (!IsConnected()) {
        result = ConnectBy(DeadlineOf(total));
        if (!st->Alive.load())
            return false;
        if (!IsConnected())
            return rec.Result = result;
    }
    // A printer takes no input: connected, it is as ready as it will be.
    if (!HasKeyboard()) {
        OnReady(this);
        return rec.Result = true;
    }

    // Connected without a screen yet: wait, for a limited time, for the host's first
    // unlock. The signal is reset before the screen count is read again, so a first screen
    // and unlock that arrive meanwhile are seen one way or the other. The wait for the
    // unlock after it has what the first wait left of the time-out.
    std::optional<TDeadline> unlockBy;
    TOrvComApi* s = Session();
    if (!st->Locked.load() && s && s->ScreenCount() == 0) {
        st->Unlocked.Reset();
        if (s->ScreenCount() == 0 && !st->Locked.load()) {
            unlockBy = DeadlineOf(total);
            result = NewUnlockBy(DeadlineOf(FirstUnlockTimeout()), false);
            if (!st->Alive.load())
                return false;
        }
    }
    if (unlockBy) {
        if (st->Locked.load())
            result = UnlockBy(*unlockBy);
    } else if (TOrvComApi* session = Session(); st->Locked.load() || (session && session->IsLocked())) {
        // The session also holds the keyboard from its connect until the host frees it,
        // without a lock event: a first screen shown before that is no invitation to type.
        // An unlock after this look has set the signal; only a lock, an AID or a connect
        // resets it.
        result = UnlockBy(DeadlineOf(total));
    } else {
        OnReady(this);
        result = true;
    }
    if (!st->Alive.load())
        return false;

    // An empty screen: give the host EmptyScreenDelay for each further screen while it
    // keeps sending some.
    s = Session();
    if (s && s->ScreenIsEmpty() && EmptyScreenDelay() >= 1) {
        const int noted = s->ScreenCount();
        while ((s = Session()) && s->ScreenIsEmpty() && EmptyScreenDelay() >= 1) {
            const bool came = WaitForNewScreen(EmptyScreenDelay());
            if (!st->Alive.load())
                return false;
            if (!(s = Session()))
                break;
            if (!came && !s->IsLocked())
                break;
            if (s->ScreenCount() == noted)
                break;
            if (s->IsLocked()) {
                WaitForUnlock(-1);
                if (!st->Alive.load())
                    return false;
            }
        }
    }
    return rec.Result = result;
}

bool TOrvSync::WaitFor(const std::string& Text, int Timeout)
{
    TRecord rec(*this, "WaitFor " + Quoted(Text));
    const auto st = FState;
    const TDeadline deadline = DeadlineOf(Timeout);
    // One published screen per look: its rows belong to one record.
    auto found = [this, &Text] {
        TOrvComApi* s = Session();
        return s && ScreenHolds(*s->Screen(), Text, s->TextCodePage());
    };
    // Text found at once still waits for the keyboard below: keys sent next would be lost.
    bool result = found();
    if (!result) {
        result = ScreenBy(deadline);
        if (!st->Alive.load())
            return false;
    }
    while (result && !found()) {
        result = NewScreenBy(deadline, found);
        if (!st->Alive.load())
            return false;
    }
    if (TOrvComApi* s = Session(); s && s->IsLocked()) {
        UnlockBy(deadline);
        if (!st->Alive.load())
            return false;
    }
    return rec.Result = result;
}

void TOrvSync::SendKeys(const std::string& Keys)
{
    TRecord rec(*this, "SendKeys(" + Quoted(Keys) + ")", std::string(), false);
    const auto st = FState;
    if (!IsConnected())
        return;
    std::string rest = Keys;
    for (;;) {
        const std::string upper = UpperCase(rest);
        size_t at = upper.find("@W");
        size_t markerLength = 2;
        const size_t wait = upper.find("{WAIT}");
        if (wait < at) {
            at = wait;
            markerLength = 6;
        }
        const std::string piece = rest.substr(0, at);
        TOrvComApi* s = Session();
        // Only the display sessions know keystroke text.
        if (!piece.empty() && (dynamic_cast<TOrv3270E*>(s) || dynamic_cast<TOrv5250*>(s)))
            s->SendKeys(piece);
        if (at == std::string::npos)
            return;
        const bool ready = Wait(-1);
        if (!st->Alive.load())
            return;
        rest.erase(0, at + markerLength);
        if (rest.empty() || !ready)
            return;
    }
}

bool TOrvSync::Connect(int Timeout)
{
    TRecord rec(*this, "Connect");
    TOrvComApi* s = Session();
    if (!s)
        return false;
    s->Connect();
    return rec.Result = Wait(Timeout);
}

bool TOrvSync::Disconnect(int Timeout)
{
    TRecord rec(*this, "Disconnect");
    TOrvComApi* s = Session();
    if (!s || !s->IsConnected())
        return false;
    s->Disconnect();
    return rec.Result = WaitForDisconnect(Timeout);
}

bool TOrvSync::WaitForDocument(const char* Name, int Timeout, bool Started)
{
    TRecord rec(*this, Name);
    const auto st = FState;
    const TManualResetEvent& document = Started ? st->DocStarted : st->DocEnded;
    const std::atomic<unsigned>& count = Started ? st->DocStarts : st->DocEnds;
    const unsigned before = count.load();
    // The signal alone would miss a whole job that passes while the waiter wakes: its end
    // resets the start signal (and a next start the end signal) before the waiter looks.
    auto happened = [&] { return document.IsSet() || count.load() != before; };
    // The disconnected signal counts only once the session is down: set from before the
    // connection, it stays so until the connect reaches the handlers, which with
    // synchronised delivery can be after the session reports itself connected.
    auto gone = [&] { return st->Disconnected.IsSet() && !IsConnected(); };
    if (!AwaitConnected({&st->DocStarted, &st->DocEnded, &st->Disconnected}, DeadlineOf(Timeout),
                        [&] { return happened() || gone(); }))
        return false;
    return rec.Result = happened();
}

bool TOrvSync::WaitForStartDoc(int Timeout)
{
    return WaitForDocument("WaitForStartDoc", Timeout, true);
}

bool TOrvSync::WaitForEndDoc(int Timeout)
{
    return WaitForDocument("WaitForEndDoc", Timeout, false);
}
