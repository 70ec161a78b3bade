#include "uOrvComApi.h"

#include "ByteString.h"
#include "Exception.h"
#include "OwnerFreed.h"
#include "uOrvCharSets.h"
#include "uOrvCodePage.h"
#include "uOrvFieldNavigator.h"
#include "Stream.h"
#include "uOrvLog.h"
#include "uOrvProfiles.h"


#include <array>
#include <cstdio>
#include <utility>

namespace {

// The session whose connection-end event this thread is delivering to a handler.
thread_local const TOrvComApi* tEndReportOf = nullptr;

struct TEndReportScope {
    const TOrvComApi* Saved;
    explicit TEndReportScope(const TOrvComApi* Session) : Saved(tEndReportOf)
    {
        if (Session)
            tEndReportOf = Session;
    }
    ~TEndReportScope() { tEndReportOf = Saved; }
};


// Typing without an AID ends by putting the typed fields into the display (and screen),
// also when the typing stopped at an error.
struct TShowTyped {
    TOrvComApi& Session;
    std::shared_ptr<TOrvFieldLists> Typed;
    const bool& AidSent;
    ~TShowTyped()
    {
        if (AidSent)
            return;
        try {
            Session.ShowTypedFields(std::move(Typed));
        } catch (...) {
            MsgLog(1, "Typed fields not shown: " + ExceptionMessage(std::current_exception()));
        }
    }
};


// Failures that nobody may see are still written down.
void LogDropped(const char* Where)
{
    MsgLog(1, std::string(Where) + ": " + ExceptionMessage(std::current_exception()));
}

// Notification is protected in the component model; a session tells its notificators
// of its end through the model's own entry point.
struct TNotifyAccess : TComponent {
    static void TellRemoved(TComponent* Target, TComponent* Gone)
    {
        (Target->*(&TNotifyAccess::Notification))(Gone, opRemove);
    }
};

bool IsWholeNumber(const std::string& Text)
{
    if (Text.empty() || Text.size() > 9)
        return false;
    for (unsigned char c : Text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The digits and letters of a code page, a letter being one that has another case there.
std::array<bool, 256> LettersAndDigits(const TCapitalTable& Capitals)
{
    std::array<bool, 256> is {};
    for (int b = 0; b < 256; ++b)
        if (Capitals[b] != b)
            is[b] = is[Capitals[b]] = true;
    for (int b = '0'; b <= '9'; ++b)
        is[b] = true;
    return is;
}

// Text split into "{...}" tokens (braces kept) and the runs between them; empty runs are
// dropped. A "{" with no "}" after it, and a lone "}", are plain text.
std::vector<std::string> SplitKeys(const std::string& Text)
{
    std::vector<std::string> items;
    std::string run;
    size_t i = 0;
    while (i < Text.size()) {
        if (Text[i] == '{') {
            const size_t close = Text.find('}', i + 1);
            if (close != std::string::npos) {
                if (!run.empty()) {
                    items.push_back(run);
                    run.clear();
                }
                items.push_back(Text.substr(i, close - i + 1));
                i = close + 1;
                continue;
            }
        }
        run.push_back(Text[i]);
        ++i;
    }
    if (!run.empty())
        items.push_back(run);
    return items;
}

bool IsToken(const std::string& Item)
{
    return Item.size() >= 2 && Item.front() == '{' && Item.back() == '}';
}

// The AID a token name stands for, or akNoOp.
TOrvAidKey TokenAid(const std::string& Name)
{
    static const struct {
        const char* Name;
        TOrvAidKey Key;
    } kFixed[] = {
        {"ENTER", akEnter}, {"CLEAR", akClear}, {"ATTN", akATTN},     {"SYSREQ", akSysReq},
        {"HELP", akHelp},   {"PRINT", akPrint}, {"PGUP", akPgUp},     {"PGDOWN", akPgDown},
    };
    for (const auto& f : kFixed)
        if (Name == f.Name)
            return f.Key;
    for (int n = 1; n <= 24; ++n)
        if (Name == "PF" + std::to_string(n))
            return static_cast<TOrvAidKey>(akPF1 + n - 1);
    for (int n = 1; n <= 3; ++n)
        if (Name == "PA" + std::to_string(n))
            return static_cast<TOrvAidKey>(akPA1 + n - 1);
    return akNoOp;
}

std::atomic<uint64_t> gSessionIds{0};

// The screens whose size this thread was given, a few sessions' worth (the oldest goes).
// Each size call keeps the screen it answered from until the thread makes that call again:
// GetRows and GetCols of one question may meet different screens, and the rows the thread
// was told of must answer whichever came last.
enum TSizeCall { scRows, scCols };

struct TSizedScreens {
    struct TEntry {
        uint64_t Session = 0;
        std::array<std::shared_ptr<const TOrvScreenSnapshot>, 2> Screens; // by TSizeCall
    };
    std::array<TEntry, 4> Entries;
    size_t Next = 0;

    void Remember(uint64_t Session, TSizeCall Call, std::shared_ptr<const TOrvScreenSnapshot> Screen)
    {
        TEntry* entry = Find(Session);
        if (!entry) {
            entry = &Entries[Next];
            Next = (Next + 1) % Entries.size();
            *entry = {Session, {}};
        }
        entry->Screens[Call] = std::move(Screen);
    }
    // The remembered screen that has Row, the row count's first; null when none has it.
    std::shared_ptr<const TOrvScreenSnapshot> ForRow(uint64_t Session, int Row)
    {
        if (const TEntry* entry = Find(Session))
            for (const auto& screen : entry->Screens)
                if (screen && Row >= 1 && Row <= screen->Rows)
                    return screen;
        return nullptr;
    }
    TEntry* Find(uint64_t Session)
    {
        for (TEntry& e : Entries)
            if (e.Session == Session)
                return &e;
        return nullptr;
    }
};
thread_local TSizedScreens tSizedScreens;

} // namespace

std::atomic<bool> gOrvDll{false};

TOrvComApi::TOrvComApi(TComponent* AOwner)
    : TQtComponent<QObject>(AOwner), FSessionId(++gSessionIds), FScreen(std::make_shared<TOrvScreenSnapshot>()),
      FAlive(std::make_shared<std::atomic<bool>>(true))
{
    FScreen->Lists = NewFieldLists();
    if (AOwner && AOwner->AsQObject()->isWidgetType())
        SetSynchronizeEvents(true);
}

TOrvComApi::~TOrvComApi()
{
    MarkDestroying();
    FAlive->store(false);
    // Notificators hear of the end now, while the registry is still whole, and not again
    // from the component model afterwards.
    for (TComponent* n : FRegistry.Notificators()) {
        RemoveFreeNotification(n);
        TNotifyAccess::TellRemoved(n, this);
    }
    FRegistry.Reset();
    {
        std::lock_guard<std::mutex> g(FScreenLock);
        FScreen.reset();
    }
    FWindow.Reset();
}

void TOrvComApi::Loaded()
{
    TQtComponent<QObject>::Loaded();
    SetOrvProfiles(OrvProfiles());
}

void TOrvComApi::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QObject>::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent)
        return;
    if (AComponent == FOrvTrace.load())
        FOrvTrace.store(nullptr);
    if (FOrvProfiles.load() && AComponent == static_cast<TComponent*>(FOrvProfiles.load()))
        SetOrvProfiles(nullptr);
    // A notificator freed without unregistering: its handlers must not be called again.
    FRegistry.RemoveNotificator(AComponent);
    FRegistry.ClearNotificatorEntries(AComponent);
}

// ---- plain accessors ----------------------------------------------------------------------

void TOrvComApi::SetAidKey(TOrvAidKey Value)
{
    FAidKey.store(Value);
}

void TOrvComApi::SetHost(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    FHost = Value;
}

std::string TOrvComApi::GetHost()
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FHost;
}

int TOrvComApi::GetCols()
{
    const auto screen = ScreenForColCount();
    return screen && screen->Rows > 0 ? screen->Cols : FCols.load();
}

int TOrvComApi::GetRows()
{
    const auto screen = ScreenForRowCount();
    return screen && screen->Rows > 0 ? screen->Rows : FRows.load();
}

int TOrvComApi::GetFtBufSize()
{
    return FFtBufSize.load();
}

void TOrvComApi::SetFtBufSize(int Size)
{
    if (Size < MinFtBufSize || Size > MaxFtBufSize)
        throw Exception("Value out of range");
    FFtBufSize.store(Size);
}

TOrvOnFtData TOrvComApi::GetOnFtData()
{
    return FOnFtData.Get();
}

void TOrvComApi::SetOnFtData(TOrvOnFtData Value)
{
    FOnFtData.Set(std::move(Value));
}

std::string TOrvComApi::GetScreenRow(int Row)
{
    return GetScreenRowEx(Row, false, false);
}

void TOrvComApi::SetLastErrMsg(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    FLastErrMsg = Value;
}

std::string TOrvComApi::GetConnString()
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FConnString;
}

void TOrvComApi::SetConnString(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    FConnString = Value;
}

void TOrvComApi::SetKbdCodePage(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    FKbdCodePage = Value;
}

void TOrvComApi::SetCodePage(const std::string& Name)
{
    std::string page = Name;
    if (IsWholeNumber(Name)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "CP%03d", std::stoi(Name));
        page = buf;
    }
    std::lock_guard<std::mutex> g(FDataLock);
    // The telnet layer reloads the tables only for a new name; an unknown one loads nothing.
    if (const int textPage = TableCodePage(page); page != FCodePage && textPage != 0)
        FTextCodePage.store(textPage);
    FCodePage = page;
    FDisplayCodePage = page;
    FKbdCodePage = page;
}

void TOrvComApi::SetDisplayCodePage(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    if (const int textPage = TableCodePage(Value); Value != FDisplayCodePage && textPage != 0)
        FTextCodePage.store(textPage);
    FDisplayCodePage = Value;
}

void TOrvComApi::SetEbcdic(bool Value)
{
    FEbcdic.store(Value);
}

TSessionState TOrvComApi::GetSessionState()
{
    return FSessionState.load();
}

void TOrvComApi::SetErrorString(const std::string&) {}

void TOrvComApi::RefreshFields() {}

std::string TOrvComApi::KbdCodePage() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FKbdCodePage;
}

std::string TOrvComApi::DisplayCodePage() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FDisplayCodePage;
}

std::string TOrvComApi::CodePage() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FCodePage;
}

QString TOrvComApi::HostText(std::string_view Bytes) const
{
    return CodePageBytesToQString(TextCodePage(), Bytes);
}

std::string TOrvComApi::HostBytes(const QString& Text) const
{
    return QStringToCodePageBytes(TextCodePage(), Text);
}

std::string TOrvComApi::LastErrMsg() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FLastErrMsg;
}

std::string TOrvComApi::AidName() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FAidName;
}

void TOrvComApi::SetAidName(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    FAidName = Value;
}

std::string TOrvComApi::SessionKind() const
{
    std::lock_guard<std::mutex> g(FDataLock);
    return FSessionKind;
}

void TOrvComApi::SetSessionKind(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    FSessionKind = Value;
}

std::string TOrvComApi::SubKey() const
{
    {
        std::lock_guard<std::mutex> g(FDataLock);
        if (!FSubKey.empty())
            return FSubKey;
    }
    const std::string name = metaObject()->className();
    return name.size() > 1 ? name.substr(1) : std::string();
}

void TOrvComApi::SetSubKey(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FDataLock);
    FSubKey = Value;
}

void TOrvComApi::SetOrvTrace(TComponent* Trace)
{
    FOrvTrace.store(Trace);
    if (Trace)
        Trace->FreeNotification(this);
}

// ---- connection -------------------------------------------------------------------------

void TOrvComApi::Connect()
{
    FScreenCount.store(0);
    SetLastErrMsg("");
    NotifyEvent(ceConnecting);
}

void TOrvComApi::Disconnect()
{
    NotifyEvent(ceDisconnecting);
}

void TOrvComApi::SendSysReq()
{
    SendAid("SYSREQ");
}

void TOrvComApi::Send(TObject*)
{
    SendAid(AidName());
}

// ---- notifications ----------------------------------------------------------------------

void TOrvComApi::SetSynchronizeEvents(bool Value)
{
    if (IsDesigning())
        return;
    if (Value)
        FWindow.Acquire();
    // Turning it off keeps the window: this session stays a user until it is freed.
    FSynchronizeEvents.store(Value);
}

bool TOrvComApi::MayDeliver() const
{
    return !IsDestroying() && !FDestroyingFlag.load();
}

void TOrvComApi::RegisterNotification(TComponent* Notificator, TNotifyEvent Method, TCallBackEvent Event,
                                      bool Synchronize, int Priority)
{
    if (IsDesigning())
        return;
    if (Synchronize)
        SetSynchronizeEvents(true);
    // The component model's links belong to the GUI thread; a notificator registered
    // elsewhere is told of the session's end all the same, but must unregister first.
    if (FRegistry.Add(Notificator, Event, std::move(Method), Synchronize, Priority) && TGuiCallWindow::IsGuiThread())
        FreeNotification(Notificator);
}

void TOrvComApi::UnRegisterNotification(const TNotifyEvent& Method, TCallBackEvent Event)
{
    if (IsDesigning())
        return;
    FRegistry.Clear(Event, Method);
}

void TOrvComApi::RebindNotifications(std::atomic<TOrvComApi*>& Bound, TOrvComApi* Session, TComponent* Notificator,
                                     size_t Count, const std::function<std::pair<TCallBackEvent, TNotifyEvent>(size_t)>& Handler,
                                     bool Synchronize, int Priority)
{
    TOrvComApi* old = Bound.load();
    if (old == Session)
        return;
    if (old) {
        for (size_t i = 0; i < Count; ++i) {
            auto [event, method] = Handler(i);
            old->UnRegisterNotification(method, event);
        }
        old->UnRegisterNotificator(Notificator);
    }
    Bound.store(Session);
    if (Session)
        for (size_t i = 0; i < Count; ++i) {
            auto [event, method] = Handler(i);
            Session->RegisterNotification(Notificator, std::move(method), event, Synchronize, Priority);
        }
}

void TOrvComApi::UnRegisterNotificator(TComponent* Notificator)
{
    if (FRegistry.RemoveNotificator(Notificator) && TGuiCallWindow::IsGuiThread())
        RemoveFreeNotification(Notificator);
}

void TOrvComApi::NotifyEvent(TCallBackEvent Event)
{
    if (IsDesigning() || FStopNotifications.load() || !MayDeliver())
        return;
    // A handler may free this session: after each one, nothing of it is touched unless
    // it still lives (Synchronize unwinds a worker thread out of it).
    const std::shared_ptr<std::atomic<bool>> alive = FAlive;
    try {
        switch (Event) {
        case ceSessionConnected:
            FScreenCount.store(0);
            SetLocked(true);
            break;
        case ceSessionConnectFail:
        case ceSessionDisconnected:
            FScreenCount.store(0);
            break;
        case ceScreenChanged:
            ++FScreenCount;
            break;
        case ceKbdLocked:
            SetLocked(true);
            break;
        case ceKbdUnLocked:
            SetLocked(false);
            break;
        default:
            break;
        }

        // Delivery follows the session's SynchronizeEvents alone. The call re-checks the
        // entry where it runs, so one cleared while the call was queued is not run.
        // A handler of a connection's end may connect again at once (InEndReport).
        const TOrvComApi* ending =
            Event == ceSessionDisconnected || Event == ceSessionConnectFail ? this : nullptr;
        FRegistry.Walk(Event, [this, ending, &alive](const TRegistry::TEntryPtr& entry) {
            Synchronize(TNotifyEvent::Bind(entry.get(), this, [entry, ending](TObject* Sender) {
                TEndReportScope scope(ending);
                entry->Call(Sender);
            }));
            return alive->load();
        });
        if (!alive->load())
            return;

        if (Event == ceSessionConnected)
            FScreenCount.store(0);

        TGuardedEvent<TNotifyEvent>* published = nullptr;
        switch (Event) {
        case ceSessionConnected: published = &OnConnect; break;
        case ceSessionConnectFail: published = &OnConnectionFail; break;
        case ceSessionDisconnected: published = &OnDisconnect; break;
        case ceSessionState: published = &OnSessionState; break;
        case ceScreenChanged: published = &OnScreenChange; break;
        case ceKbdLocked: published = &OnSystemLock; break;
        case ceKbdUnLocked: published = &OnSystemUnLock; break;
        default: break;
        }
        if (published)
            if (TNotifyEvent handler = published->Get())
                Synchronize(TNotifyEvent::FromCallable([handler, ending](TObject* Sender) {
                    TEndReportScope scope(ending);
                    handler(Sender);
                }));
    } catch (const EOwnerFreed&) {
        throw;
    } catch (...) {
        // The raiser is a reader thread or a sender: a failure here is no business of theirs.
        LogDropped("NotifyEvent");
    }
}

bool TOrvComApi::InEndReport() const
{
    return tEndReportOf == this;
}

void TOrvComApi::Synchronize(const TNotifyEvent& Method)
{
    if (!MayDeliver())
        return;
    try {
        RunSynchronized(Method);
    } catch (const EOwnerFreed&) {
        throw;
    } catch (...) {
        // So a raising handler never stops the handlers after it.
        LogDropped("Event handler");
    }
}

void TOrvComApi::RunSynchronized(const TNotifyEvent& Method)
{
    std::shared_ptr<TGuiCallWindow> window = FSynchronizeEvents.load() ? FWindow.Window() : nullptr;
    const std::shared_ptr<std::atomic<bool>> alive = FAlive;
    const void* raiser = TOwnerFreedCatcher::Worker();
    if (!window) {
        THandlerScope scope(this, raiser);
        Method(this);
    } else {
        // The call carries its own completion; no lock is held while it waits, so a
        // handler on the GUI thread may register, unregister or raise.
        window->Send([this, alive, Method, raiser] {
            if (!alive->load() || !MayDeliver())
                return;
            THandlerScope scope(this, raiser);
            Method(this);
        });
    }
    // The handler freed this session (or another thread is freeing it): a worker leaves
    // its code at once.
    if (!alive->load())
        TOwnerFreedCatcher::Leave();
}

void TOrvComApi::AsyncSync(const TNotifyEvent& Method)
{
    if (!MayDeliver())
        return;
    std::shared_ptr<TGuiCallWindow> window = FSynchronizeEvents.load() ? FWindow.Window() : nullptr;
    if (!window) {
        Method(this);
        return;
    }
    std::shared_ptr<std::atomic<bool>> alive = FAlive;
    window->Post([this, alive, Method] {
        if (!alive->load() || !MayDeliver())
            return;
        try {
            Method(this);
        } catch (...) {
            // Nobody waits for a posted call; its failure stays on the GUI thread.
            LogDropped("AsyncSync");
        }
    });
}

// ---- field lists ------------------------------------------------------------------------

std::shared_ptr<const TOrvScreenSnapshot> TOrvComApi::Screen() const
{
    std::lock_guard<std::mutex> g(FScreenLock);
    return FScreen;
}

std::shared_ptr<const TOrvScreenSnapshot> TOrvComApi::ScreenForRowCount() const
{
    std::shared_ptr<const TOrvScreenSnapshot> screen = Screen();
    if (screen && screen->Rows > 0)
        tSizedScreens.Remember(FSessionId, scRows, screen);
    return screen;
}

std::shared_ptr<const TOrvScreenSnapshot> TOrvComApi::ScreenForColCount() const
{
    std::shared_ptr<const TOrvScreenSnapshot> screen = Screen();
    if (screen && screen->Rows > 0)
        tSizedScreens.Remember(FSessionId, scCols, screen);
    return screen;
}

std::shared_ptr<const TOrvScreenSnapshot> TOrvComApi::ScreenForRow(int Row) const
{
    std::shared_ptr<const TOrvScreenSnapshot> screen = Screen();
    // The host may have changed the size since this thread asked for it: the rows it was
    // told of still answer, from the screen that had them.
    if (!screen || (Row >= 1 && Row <= screen->Rows))
        return screen;
    std::shared_ptr<const TOrvScreenSnapshot> sized = tSizedScreens.ForRow(FSessionId, Row);
    return sized ? sized : screen;
}

bool TOrvComApi::IsLocked() const
{
    const std::shared_ptr<const TOrvScreenSnapshot> screen = Screen();
    return screen && screen->Locked;
}

TOrvOperatorStatus TOrvComApi::OperatorStatus() const
{
    // The host's lock is read first: the screen's lock is never taken under this one.
    const bool locked = IsLocked();
    std::lock_guard<std::mutex> g(FOperatorLock);
    TOrvOperatorStatus s = FOperator;
    if (locked)
        s.LockReasons |= lrSystem;
    return s;
}

void TOrvComApi::SetOperatorError(int Code)
{
    std::lock_guard<std::mutex> g(FOperatorLock);
    FOperator.LockReasons |= lrOperator;
    FOperator.ErrorCode = Code;
}

void TOrvComApi::ResetOperatorError()
{
    std::lock_guard<std::mutex> g(FOperatorLock);
    FOperator.LockReasons &= ~uint32_t(lrOperator);
    FOperator.ErrorCode = 0;
}

void TOrvComApi::SetInsertMode(bool Value)
{
    std::lock_guard<std::mutex> g(FOperatorLock);
    FOperator.InsertMode = Value;
}

void TOrvComApi::SetLocked(bool Value)
{
    std::shared_ptr<TOrvScreenSnapshot> old;
    {
        std::lock_guard<std::mutex> g(FScreenLock);
        if (!FScreen || FScreen->Locked == Value)
            return;
        // The same screen (and sequence number), now announced locked or free.
        auto next = std::make_shared<TOrvScreenSnapshot>(*FScreen);
        next->Locked = Value;
        old = std::exchange(FScreen, std::move(next));
    }
}

std::shared_ptr<const TOrvFieldLists> TOrvComApi::FieldLists() const
{
    std::shared_ptr<const TOrvScreenSnapshot> screen = Screen();
    if (!screen)
        return nullptr;
    return screen->Lists;
}

std::shared_ptr<const TORVFields> TOrvComApi::OrvFields() const
{
    std::shared_ptr<const TOrvFieldLists> lists = FieldLists();
    if (!lists)
        return nullptr;
    return std::shared_ptr<const TORVFields>(lists, &lists->Fields);
}

std::shared_ptr<const TORVFields> TOrvComApi::EditFields() const
{
    std::shared_ptr<const TOrvFieldLists> lists = FieldLists();
    if (!lists)
        return nullptr;
    return std::shared_ptr<const TORVFields>(lists, &lists->EditFields);
}

std::shared_ptr<TOrvFieldLists> TOrvComApi::TypedFields() const
{
    const std::shared_ptr<const TOrvFieldLists> from = FieldsForAid();
    return from ? from->Copy() : NewFieldLists();
}

std::shared_ptr<const TOrvFieldLists> TOrvComApi::FieldsForAid() const
{
    std::lock_guard<std::mutex> g(FScreenLock);
    return FTyped ? FTyped : FScreen ? FScreen->Lists : nullptr;
}

void TOrvComApi::PutFields(std::shared_ptr<const TOrvFieldLists> Typed)
{
    std::lock_guard<std::mutex> g(FScreenLock);
    FTyped = std::move(Typed);
}

std::shared_ptr<const TOrvFieldLists> TOrvComApi::PutFieldsPending() const
{
    std::lock_guard<std::mutex> g(FScreenLock);
    return FTyped;
}

std::shared_ptr<const TOrvFieldLists> TOrvComApi::TakeTypedFields()
{
    std::lock_guard<std::mutex> g(FScreenLock);
    if (FTyped)
        return std::exchange(FTyped, nullptr);
    return FScreen ? FScreen->Lists : nullptr;
}

std::shared_ptr<TOrvFieldLists> TOrvComApi::NewFieldLists() const
{
    return std::make_shared<TOrvFieldLists>();
}

void TOrvComApi::PublishScreen(std::shared_ptr<TOrvScreenSnapshot> NewScreen)
{
    if (!NewScreen)
        NewScreen = std::make_shared<TOrvScreenSnapshot>();
    if (!NewScreen->Lists)
        NewScreen->Lists = NewFieldLists();
    std::shared_ptr<TOrvScreenSnapshot> old;
    std::shared_ptr<const TOrvFieldLists> typed;
    {
        std::lock_guard<std::mutex> g(FScreenLock);
        if (!FScreen)
            return; // being destroyed
        NewScreen->Sequence = ++FScreenSequence;
        NewScreen->DiffFrom(FScreen.get());
        // The lock changes only with its events.
        NewScreen->Locked = FScreen->Locked;
        old = std::exchange(FScreen, std::move(NewScreen));
        // Fields typed into the screen replaced go with it.
        typed = std::exchange(FTyped, nullptr);
    }
    // The old screen goes when its last reader lets go, outside the lock.
}

void TOrvComApi::PublishFieldLists(std::shared_ptr<const TOrvFieldLists> Lists)
{
    std::shared_ptr<const TOrvScreenSnapshot> current = Screen();
    auto next = current ? std::make_shared<TOrvScreenSnapshot>(*current) : std::make_shared<TOrvScreenSnapshot>();
    next->Lists = Lists ? std::move(Lists) : NewFieldLists();
    PublishScreen(std::move(next));
}

void TOrvComApi::ReceiveRecord(const TOrvRecord& Record)
{
    // The tap's subscribers (the trace) raise events of their own into application code,
    // which may free this session.
    const std::shared_ptr<std::atomic<bool>> alive = FAlive;
    {
        THandlerScope scope(this, TOwnerFreedCatcher::Worker());
        FRecordTap.Publish(Record);
    }
    if (!alive->load()) {
        TOwnerFreedCatcher::Leave();
        return;
    }
    bool changed = false;
    try {
        changed = ApplyRecord(Record);
    } catch (const EOwnerFreed&) {
        throw; // freed by a handler of an event the record raised
    } catch (...) {
        // What the record did before it failed (an erase, a new size) is on the display:
        // the published screen follows it, so reads and the next reply agree with it.
        if (TakeScreenUpdated()) {
            GenHostFields();
            NotifyEvent(ceScreenChanged);
        }
        throw;
    }
    if (!changed)
        return;
    GenHostFields();
    NotifyEvent(ceScreenChanged);
}

// ---- screen text and keys -----------------------------------------------------------------

std::string TOrvComApi::ScreenRowOf(const TOrvScreenSnapshot&, int Row, bool ShowAttributes, bool WithAttributeBytes)
{
    return GetScreenRowEx(Row, ShowAttributes, WithAttributeBytes);
}

std::string TOrvComApi::GetScreenText(int From, int To, bool ShowAttributes, bool WithAttributeBytes)
{
    const std::shared_ptr<const TOrvScreenSnapshot> screen = Screen();
    if (!screen)
        return std::string();
    const int rows = screen->Rows > 0 ? screen->Rows : GetRows();
    const int cols = screen->Rows > 0 ? screen->Cols : GetCols();
    if (rows <= 0 || cols <= 0)
        return std::string();
    const int cells = rows * cols;
    if (From < 1)
        From = 1;
    if (To <= 0 || To > cells)
        To = cells;
    if (From > To)
        return std::string();
    const int firstRow = (From - 1) / cols + 1;
    const int lastRow = (To - 1) / cols + 1;
    std::string joined;
    for (int row = firstRow; row <= lastRow; ++row)
        joined += ScreenRowOf(*screen, row, ShowAttributes, WithAttributeBytes);
    const size_t width = WithAttributeBytes ? 2 : 1;
    const size_t start = static_cast<size_t>(From - 1 - (firstRow - 1) * cols) * width;
    const size_t count = static_cast<size_t>(To - From + 1) * width;
    if (start >= joined.size())
        return std::string();
    return joined.substr(start, count);
}

void TOrvComApi::SendKeys(const std::string& Text)
{
    if (Text.find('@') != std::string::npos)
        return;
    const std::vector<std::string> items = SplitKeys(Text);
    const std::shared_ptr<TOrvFieldLists> lists = TypedFields();
    // What was typed reaches the display however the text ends, unless an AID took it.
    bool aidSent = false;
    TShowTyped showTyped{*this, lists, aidSent};
    // The cell just past a field's end still counts as in it.
    TOrvFieldNavigator nav(lists->Fields, lists->EditFields, true);
    for (const std::string& item : items) {
        if (!IsToken(item)) {
            nav.CurrentField()->SetData(item);
            continue;
        }
        StoreAidKey(akNoOp);
        const std::string name = UpperCase(item.substr(1, item.size() - 2));
        if (const TOrvAidKey aid = TokenAid(name); aid != akNoOp) {
            aidSent = true;
            PutFields(lists);
            SetAidKey(aid);
        } else if (name == "TAB" || name == "TAB+" || name == "RIGHTTAB") {
            nav.CurrentField();
            nav.Next();
        } else if (name == "LEFTTAB" || name == "TAB-") {
            nav.CurrentField();
            nav.Previous();
        } else if (name == "ERASEFIELD") {
            nav.EraseField();
        } else if (name == "BACKSPACE") {
            // Takes back the last character typed into the field.
            nav.Backspace();
        }
        if (AidKey() != akNoOp)
            break;
    }
}

std::shared_ptr<const TOrvField> TOrvComApi::FindEditField(const std::string& Label) const
{
    const std::shared_ptr<const TOrvFieldLists> lists = FieldLists();
    if (!lists)
        return nullptr;
    const TORVFields& fields = lists->Fields;

    std::string label = Label;
    int n = 1;
    const size_t open = label.find('(');
    if (open != std::string::npos) {
        const size_t close = label.find(')', open + 1);
        const std::string number = label.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        if (IsWholeNumber(Trim(number)))
            n = std::stoi(Trim(number));
        label.resize(open);
    }
    std::string compact;
    for (char c : label)
        if (c != ' ')
            compact.push_back(c);
    // Letters compare by the cases of the session's code page.
    const int codePage = TextCodePage();
    const std::array<bool, 256> kept = LettersAndDigits(CodePageCapitals(codePage));
    label = CodePageUpperCase(codePage, compact);
    const int labelLen = static_cast<int>(label.size());

    auto hit = [&](const TOrvField* f) { return std::shared_ptr<const TOrvField>(lists, f); };
    for (int i = 0; i < fields.Count(); ++i) {
        const TOrvField* f = fields.Items(i);
        if (!f)
            continue;
        std::string joined;
        for (char c : f->Data())
            if (kept[static_cast<unsigned char>(c)] || c == '$' || c == '@')
                joined.push_back(c);
        joined = CodePageUpperCase(codePage, joined);
        if (joined.size() < label.size() || joined.compare(joined.size() - label.size(), label.size(), label) != 0)
            continue;

        // The input field just before the label, on its row.
        if (i > 0) {
            const TOrvField* before = fields.Items(i - 1);
            const size_t firstText = f->Data().find_first_not_of(' ');
            if (before && before->Editable() && before->Row() == f->Row() && firstText != std::string::npos) {
                const int labelCell = f->Pos() + static_cast<int>(firstText);
                const int beforeEnd = before->Pos() + before->Len() - 1;
                if (labelCell - beforeEnd < 3)
                    return hit(before);
            }
        }
        // The n-th field after the label, on its row.
        if (const TOrvField* after = i + n < fields.Count() ? fields.Items(i + n) : nullptr)
            if (after->Editable() && after->Row() == f->Row())
                return hit(after);
        // The n-th input field below or above that spans the column where the label ends.
        const int column = f->Col() + f->Len() - labelLen;
        int seen = 0;
        for (int j = i + 1; j < fields.Count(); ++j) {
            const TOrvField* g = fields.Items(j);
            if (g && g->Editable() && g->Row() != f->Row() && g->Col() <= column && column < g->Col() + g->Len())
                if (++seen == n)
                    return hit(g);
        }
    }
    return nullptr;
}

// ---- profiles -----------------------------------------------------------------------------

void TOrvComApi::SetOrvProfiles(TOrvProfiles* Store)
{
    FOrvProfiles.store(Store);
    if (Store)
        Store->FreeNotification(this);
    if (IsLoading() || IsDesigning() || !Store)
        return;
    std::string current;
    {
        std::lock_guard<std::mutex> g(FDataLock);
        current = FCurrentProfile;
    }
    if (!current.empty())
        return;
    const std::string name = Store->GetCurrent(SubKey());
    if (name != current)
        ReadProfile(name);
    std::lock_guard<std::mutex> g(FDataLock);
    FCurrentProfile = name;
}

void TOrvComApi::ReadProfile(const std::string& Name)
{
    TOrvProfiles* store = OrvProfiles();
    if (IsDesigning() || !store || Name.empty())
        return;
    TMemoryStream stream;
    store->Read(SubKey(), Name, stream);
    SetConnString(stream.Bytes());
}

void TOrvComApi::WriteProfile(const std::string& Name)
{
    TOrvProfiles* store = OrvProfiles();
    if (IsDesigning() || !store)
        return;
    TMemoryStream stream(GetConnString());
    store->Write(SubKey(), Name, stream);
}

void TOrvComApi::SetCurrentProfile(const std::string& Name)
{
    {
        std::lock_guard<std::mutex> g(FDataLock);
        if (Name.empty() || Name == FCurrentProfile)
            return;
    }
    if (TOrvProfiles* store = OrvProfiles(); store && !IsDesigning()) {
        ReadProfile(Name);
        store->SetCurrent(SubKey(), Name);
    }
    std::lock_guard<std::mutex> g(FDataLock);
    FCurrentProfile = Name;
}

std::string TOrvComApi::GetCurrentProfile()
{
    if (TOrvProfiles* store = OrvProfiles(); store && !IsDesigning()) {
        const std::string name = store->GetCurrent(SubKey());
        std::lock_guard<std::mutex> g(FDataLock);
        FCurrentProfile = name;
        return name;
    }
    std::lock_guard<std::mutex> g(FDataLock);
    return FCurrentProfile;
}

void TOrvComApi::SendMnemonicKeys(const std::string& Text, const TKeyMnemonicMap& Map, const TKeyTextRules& Rules)
{
    const std::shared_ptr<TOrvFieldLists> lists = TypedFields();
    bool aid = false;
    TShowTyped showTyped{*this, lists, aid};
    RunKeyText(Text, Map, lists->Fields, lists->EditFields, Rules, [this, &aid, &lists](TOrvAidKey Key) {
        aid = true;
        PutFields(lists);
        SetAidKey(Key);
    });
}

void TOrvComApi::SendHllAidWith(const std::string& Mnemonic, const TKeyMnemonicMap& Map)
{
    SetAidKey(akNoOp);
    const THllAid r = ParseHllAid(Mnemonic, Map);
    if (r.Error) {
        SetLastErrMsg("Invalid aid key");
        throw Exception("invalid aid key");
    }
    if (r.Key.Valid())
        SetAidKey(r.Key.Key);
}

void TOrvComApi::RaiseSendAid()
{
    const std::shared_ptr<std::atomic<bool>> alive = FAlive;
    NotifyEvent(ceSendAid);
    if (!alive->load())
        return;
    if (TNotifyEvent e = OnSendAid.Get())
        Synchronize(e);
}
