/*
 * Writes trace records for sessions. Each component has a shared state that holds its settings and
 * its current session record, and ten handlers registered on the session turn the session's events
 * into text and field records. With a socket port of 1 or more, records go to a process-wide trace
 * server and are written to the record's file. With a port below 1 they go in-process as EvMgr
 * notifications. The server is shared by every trace component in the process: it is created on
 * first activation and dropped when the last counted component is destroyed. The single viewer
 * window is global and belongs to the GUI thread.
 */
#include "uOrvTrace.h"

#include "uOrvEvMgr.h"
#include "uOrvLog.h"
#include "uOrvTraceInfo.h"
#include "uOrvTraceServer.h"

#include <mutex>
#include <optional>

namespace {

// The process-wide part: the server, the count of live components and the viewer window.
struct TModule {
    // Guards Server and Count; a state's Lock may be held while this one is taken, never the other
    // way round.
    std::mutex Lock;
    std::shared_ptr<TTraceServer> Server;
    int Count = 0;
    // At process exit a server still held is deactivated.
    ~TModule()
    {
        if (Server)
            Server->SetActive(false);
    }
};

TModule& Module()
{
    static TModule module;
    return module;
}

// The shared pointer is copied under the lock, so the caller can keep using the server after
// another thread resets Module().Server.
std::shared_ptr<TTraceServer> CurrentServer()
{
    std::lock_guard<std::mutex> g(Module().Lock);
    return Module().Server;
}

// The viewer belongs to the GUI thread: ShowTrace, HideTrace and the destructor.
TTraceViewerFactory gViewerFactory;
// Created lazily by ShowTrace through the factory; freed by HideTrace and by the destructor of any
// trace component.
std::unique_ptr<TOrvTraceViewer> gViewer;

// Any state other than the two named ones prints as ssNoSession.
const char* StateName(TSessionState State)
{
    switch (State) {
    case ssSscpLu: return "ssSscpLu";
    case ssLuLu: return "ssLuLu";
    default: return "ssNoSession";
    }
}

} // namespace

// A viewer that already exists is kept; only later creations use the new factory.
void SetTraceViewerFactory(TTraceViewerFactory Factory)
{
    gViewerFactory = std::move(Factory);
}

// =============================================================================================
// The state the handlers share with the component

struct TOrvTrace::TState {
    // Mutable so that the const getters can lock it.
    mutable std::mutex Lock;
    std::string Directory;
    // A port below 1 selects in-process delivery through EvMgr instead of the server.
    int Port = TTraceServer::DefaultPort;
    bool HidePasswordFields = true;
    bool PurgeTraceFiles = true;
    std::string ListenAddress;
    // Set by SetActive alone; GetActive also needs a live record or an active server.
    bool Activated = false;
    // The current session record, replaced by Write once the server has released it.
    std::shared_ptr<TTraceInfo> Info;
    // Text of the last ttStartPage not yet ended by ttEndPage, replayed at the start of each new
    // record.
    std::string OpenPage;

    // A setting, read or stored under the lock.
    template <class T>
    T Get(T TState::*Member) const
    {
        std::lock_guard<std::mutex> g(Lock);
        return this->*Member;
    }
    template <class T>
    void Set(T TState::*Member, T Value)
    {
        std::lock_guard<std::mutex> g(Lock);
        this->*Member = std::move(Value);
    }

    // A live server's port wins over the stored one, so after a failed or pending SetPort the
    // server's own value is reported.
    int GetSocketPort() const
    {
        if (std::shared_ptr<TTraceServer> server = CurrentServer())
            return server->Port();
        std::lock_guard<std::mutex> g(Lock);
        return Port;
    }

    // Example: Activated true, Info released and no server gives false; Activated false gives
    // false whatever the server does.
    bool GetActive() const
    {
        {
            std::lock_guard<std::mutex> g(Lock);
            if (!Activated)
                return false;
            if (Info && !Info->Released())
                return true;
        }
        std::shared_ptr<TTraceServer> server = CurrentServer();
        return server && server->GetActive();
    }

    // A new session record, numbered after the records the server holds; Register adds
    // it to the server's list. Lock held (the module's lock is taken after it, never before).
    std::shared_ptr<TTraceInfo> NewInfo(bool Register)
    {
        std::shared_ptr<TTraceServer> server = CurrentServer();
        // The number is the server's Count(), or 1 when no server exists.
        auto info = std::make_shared<TTraceInfo>(Directory, PurgeTraceFiles, TraceNow(), server ? server->Count() : 1);
        if (Register && server)
            server->Add(info);
        return info;
    }

    void EndRecord()
    {
        std::shared_ptr<TTraceInfo> ended;
        {
            std::lock_guard<std::mutex> g(Lock);
            ended = std::move(Info);
        }
        // An in-process record goes with the last reference, here.
        if (ended)
            ended->Terminate();
    }

    // Deactivating ends the current record first and then deactivates the shared server, which
    // stops it for every component. Activating with a port below 1 and no record makes an
    // unregistered in-process record and creates no server. Otherwise the server is created on
    // first need.
    void SetActive(bool Value)
    {
        if (!Value) {
            {
                std::lock_guard<std::mutex> g(Lock);
                Activated = false;
            }
            EndRecord();
        } else {
            std::lock_guard<std::mutex> g(Lock);
            Activated = true;
        }
        try {
            bool inProcess = false;
            if (Value) {
                // Read before the guard below, because GetSocketPort takes Lock itself and
                // std::mutex is not recursive.
                const int port = GetSocketPort();
                std::lock_guard<std::mutex> g(Lock);
                if (!Info && port < 1) {
                    Info = NewInfo(false);
                    inProcess = true;
                }
            }
            // Copied under the state's Lock before the module lock is taken, so the two locks are
            // never nested here.
            const int port = Get(&TState::Port);
            const std::string address = Get(&TState::ListenAddress);
            TModule& m = Module();
            std::lock_guard<std::mutex> g(m.Lock);
            // An existing server still receives SetActive below, even for an in-process
            // activation.
            if (Value && !inProcess && !m.Server) {
                m.Server = std::make_shared<TTraceServer>();
                m.Server->SetPort(port);
                m.Server->SetListenAddress(address);
            }
            if (m.Server)
                m.Server->SetActive(Value);
        } catch (...) {
            std::lock_guard<std::mutex> g(Lock);
            Activated = false;
            throw;
        }
    }

    // ---- the writer -------------------------------------------------------------------------

    bool Write(const TTraceValue& Data, int Kind, int Level)
    {
        // Returns false when inactive or on any failure; exceptions are logged through MsgLog and
        // not passed on.
        try {
            if (!GetActive())
                return false;
            std::shared_ptr<TTraceInfo> info;
            std::string page;
            {
                std::lock_guard<std::mutex> g(Lock);
                // A record the server released is not written to again: a new one starts.
                if (!Info || Info->Released()) {
                    Info = NewInfo(true);
                    if (Kind != ttStartPage)
                        page = OpenPage;
                }
                info = Info;
            }
            // Page replay is delivered outside the lock and its result is ignored; only the
            // requested record decides the return value.
            if (!page.empty())
                Deliver(*info, ttStartPage, TTraceValue(page), 5);
            return Deliver(*info, Kind, Data, Level);
        } catch (const std::exception& e) {
            MsgLog(3, std::string("Trace record dropped: ") + e.what());
        } catch (...) {
            MsgLog(3, "Trace record dropped");
        }
        return false;
    }

    // With a port of 1 or more, the record's file is opened and the encoded bytes are appended.
    // Otherwise the bytes go to EvMgr listeners as a TTraceStreamObject. Returns false when the
    // file cannot be opened, encoding fails or there is no EvMgr.
    bool Deliver(TTraceInfo& Info, int Kind, const TTraceValue& Data, int Level)
    {
        const int port = GetSocketPort();
        if (port >= 1) {
            // The file first, so the record carries the name the file got.
            std::shared_ptr<TTraceServer> server = CurrentServer();
            // A name counts as taken only when a server exists and reports it; with no server any
            // name is accepted.
            if (!Info.OpenFile([&](const std::string& Name) { return server && server->NameTaken(Name, &Info); }))
                return false;
        }
        TTraceRecord header;
        header.Stamp = TraceStampOf(TraceNow());
        header.Level = Level;
        header.SessionName = Info.Name();
        header.ThreadId = TraceThreadId();
        header.Kind = Kind;
        const std::optional<std::string> bytes = WriteTraceRecord(header, Data);
        if (!bytes)
            return false;
        if (port >= 1)
            return Info.addTrace(*bytes);
        if (!EvMgr)
            return false;
        // A ttConnected record is preceded by a notification that carries a null object.
        if (Kind == ttConnected)
            EvMgr->NotifyEvent(nullptr, TraceEventId);
        TTraceStreamObject record(*bytes);
        EvMgr->NotifyEvent(&record, TraceEventId);
        return true;
    }

    // The open page is tracked even while tracing is inactive, so it is replayed once a record
    // starts.
    bool WriteText(TTracekind Kind, const std::string& Text)
    {
        {
            std::lock_guard<std::mutex> g(Lock);
            if (Kind == ttStartPage)
                OpenPage = Text;
            else if (Kind == ttEndPage)
                OpenPage.clear();
        }
        return Write(TTraceValue(Text), Kind, 5);
    }

    // The field list as it is now, when tracing.
    std::optional<std::string> Snapshot(const TORVFields& Fields) const
    {
        // Returns nothing while inactive, so inactive handlers skip serialising the fields; the
        // HidePasswordFields setting is passed to SaveToStream.
        if (!GetActive())
            return std::nullopt;
        TMemoryStream snapshot; // this call's own
        Fields.SaveToStream(snapshot, Get(&TState::HidePasswordFields));
        return snapshot.Bytes();
    }

    // Nothing is written when Snapshot gave nothing.
    void WriteFields(TTracekind Kind, const std::optional<std::string>& Fields)
    {
        if (Fields)
            Write(TTraceValue::Bytes(*Fields), Kind, 5);
    }

    // ---- the session's events ------------------------------------------------------------
    // Whatever a handler needs of the session is read before its first record: an
    // in-process record reaches application code, which may free the session.

    void OrvOnConnecting(TOrvComApi& S)
    {
        // Checks GetActive before reading the host; the other handlers rely on the check inside
        // Write.
        if (GetActive())
            WriteText(ttConnected, S.GetHost());
    }
    void OrvOnDisconnecting(TOrvComApi& S) { WriteText(ttDisconnected, S.GetCurrentProfile()); }
    void OrvOnSessionConnected(TOrvComApi&) { WriteText(ttEvent, "OnConnect"); }
    void OrvOnSessionConnectFail(TOrvComApi& S)
    {
        const std::string error = S.LastErrMsg();
        WriteText(ttEvent, "OnConnectionFail");
        WriteText(ttError, error);
    }
    // Ends the record, so the first write after a reconnection starts a new, newly numbered
    // record.
    void OrvOnSessionDisconnected(TOrvComApi& S)
    {
        const std::string profile = S.GetCurrentProfile();
        WriteText(ttEvent, "OnDisconnect");
        WriteText(ttDisconnected, profile);
        EndRecord();
    }
    void OrvOnSessionState(TOrvComApi& S) { WriteText(ttEvent, std::string("OnSessionState, ") + StateName(S.GetSessionState())); }
    void OrvOnScreenChanged(TOrvComApi& S)
    {
        // The fields are read before any record is written.
        const std::optional<std::string> fields = Snapshot(S.Screen()->Lists->Fields);
        WriteText(ttEvent, "OnScreenChange");
        WriteFields(ttFieldsReceived, fields);
    }
    void OrvOnKbdLocked(TOrvComApi&) { WriteText(ttEvent, "OnSystemLock"); }
    void OrvOnKbdUnLocked(TOrvComApi&) { WriteText(ttEvent, "OnSystemUnlock"); }
    void OrvOnSendAid(TOrvComApi& S)
    {
        const std::string aid = S.AidName();
        // The AID goes out with the fields typed for it, held by the session until then.
        const std::shared_ptr<const TOrvFieldLists> typed = S.FieldsForAid();
        const std::optional<std::string> fields = typed ? Snapshot(typed->EditFields) : std::nullopt;
        WriteText(ttSendAid, aid);
        WriteFields(ttSendingFields, fields);
    }
};

// =============================================================================================
// TOrvTrace

namespace {

// One table of event and method pairs, walked by index by both Hook and Unhook.
template <class TStateT>
struct THandlers {
    static constexpr int Count = 10;
    struct TEntry {
        TCallBackEvent Event;
        void (TStateT::*Method)(TOrvComApi&);
    };
    static const TEntry* Table()
    {
        // The order fixes each entry's index; Hook and Unhook use the same indices.
        static const TEntry table[Count] = {
            {ceConnecting, &TStateT::OrvOnConnecting},
            {ceDisconnecting, &TStateT::OrvOnDisconnecting},
            {ceSessionConnected, &TStateT::OrvOnSessionConnected},
            {ceSessionConnectFail, &TStateT::OrvOnSessionConnectFail},
            {ceSessionDisconnected, &TStateT::OrvOnSessionDisconnected},
            {ceSessionState, &TStateT::OrvOnSessionState},
            {ceScreenChanged, &TStateT::OrvOnScreenChanged},
            {ceKbdLocked, &TStateT::OrvOnKbdLocked},
            {ceKbdUnLocked, &TStateT::OrvOnKbdUnLocked},
            {ceSendAid, &TStateT::OrvOnSendAid},
        };
        return table;
    }
    // The delegate of entry I: the same object and tag each time, so it unregisters.
    static TNotifyEvent Delegate(const std::shared_ptr<TStateT>& State, TOrvComApi* Session, int I)
    {
        const TEntry* e = &Table()[I];
        // The lambda holds the state by shared_ptr, so the state outlives the component while the
        // session still holds a delegate; the session pointer is captured raw.
        return TNotifyEvent::Bind(State.get(), e, [State, Session, e](TObject*) { ((*State).*(e->Method))(*Session); });
    }
};

} // namespace

// Only components outside design time are counted; FCounted records that the count was raised so
// the destructor lowers it exactly once.
TOrvTrace::TOrvTrace(TComponent* AOwner) : TQtComponent<QObject>(AOwner), FState(std::make_shared<TState>())
{
    if (!IsDesigning()) {
        std::lock_guard<std::mutex> g(Module().Lock);
        ++Module().Count;
        FCounted = true;
    }
}

// Destroying comes first, so the SetOrvCom at the end only unhooks. The global viewer is freed by
// whichever component goes first. The last counted component deactivates the server, clears its
// list and drops it.
TOrvTrace::~TOrvTrace()
{
    Destroying();
    FState->EndRecord();
    gViewer.reset();
    if (FCounted) {
        TModule& m = Module();
        std::lock_guard<std::mutex> g(m.Lock);
        if (--m.Count == 0 && m.Server) {
            m.Server->SetActive(false);
            m.Server->ClearTraceList();
            m.Server.reset();
        }
    }
    SetOrvCom(nullptr);
}

void TOrvTrace::Loaded()
{
    TQtComponent<QObject>::Loaded();
    // Only a stored true has anything to apply: applying false would stop the server of
    // every other trace component in the process.
    if (!IsDesigning() && FStoredActive)
        SetActive(true);
}

// Makes this the session's trace component, then registers each of the ten table entries with
// priority 100.
void TOrvTrace::Hook(TOrvComApi* Session)
{
    Session->SetOrvTrace(this);
    for (int i = 0; i < THandlers<TState>::Count; ++i)
        Session->RegisterNotification(this, THandlers<TState>::Delegate(FState, Session, i), THandlers<TState>::Table()[i].Event,
                                      false, 100);
}

// The session's trace is cleared only if it still points at this one, so a trace component
// attached since then stays. The delegates are rebuilt with the same object and tag, so they match
// the registered ones.
void TOrvTrace::Unhook(TOrvComApi* Session)
{
    if (Session->OrvTrace() == this)
        Session->SetOrvTrace(nullptr);
    for (int i = 0; i < THandlers<TState>::Count; ++i)
        Session->UnRegisterNotification(THandlers<TState>::Delegate(FState, Session, i), THandlers<TState>::Table()[i].Event);
    Session->UnRegisterNotificator(this);
}

// Setting the same session does nothing; the old session is unhooked before the new one is hooked,
// except during destruction.
void TOrvTrace::SetOrvCom(TOrvComApi* Session)
{
    if (Session == FOrvCom)
        return;
    if (FOrvCom)
        Unhook(FOrvCom);
    FOrvCom = Session;
    if (Session && !IsDestroying())
        Hook(Session);
}

void TOrvTrace::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QObject>::Notification(AComponent, Operation);
    // When the session is freed, only the pointer is dropped; nothing is unhooked from it.
    if (Operation == opRemove && AComponent && FOrvCom && AComponent == static_cast<TComponent*>(FOrvCom))
        FOrvCom = nullptr;
}

std::string TOrvTrace::Directory() const { return FState->Get(&TState::Directory); }
void TOrvTrace::SetDirectory(const std::string& Value) { FState->Set(&TState::Directory, Value); }

QString TOrvTrace::DirectoryProperty() const { return QString::fromStdString(Directory()); }
void TOrvTrace::SetDirectoryProperty(const QString& Value) { SetDirectory(Value.toStdString()); }

int TOrvTrace::GetSocketPort() const
{
    return FState->GetSocketPort();
}

// Stored and also given to any live server.
void TOrvTrace::SetSocketPort(int Value)
{
    FState->Set(&TState::Port, Value);
    if (std::shared_ptr<TTraceServer> server = CurrentServer())
        server->SetPort(Value);
}

// At design time the stored value is reported, since no state is activated then.
bool TOrvTrace::GetActive() const
{
    if (IsDesigning())
        return FStoredActive;
    return FState->GetActive();
}

// While loading or at design time the value is only stored for Loaded. At run time it is applied
// and the stored flag is cleared, so a later Loaded does not apply it again.
void TOrvTrace::SetActive(bool Value)
{
    if (IsLoading() || IsDesigning()) {
        FStoredActive = Value;
        return;
    }
    FState->SetActive(Value);
    FStoredActive = false;
}

bool TOrvTrace::HidePasswordFields() const { return FState->Get(&TState::HidePasswordFields); }
void TOrvTrace::SetHidePasswordFields(bool Value) { FState->Set(&TState::HidePasswordFields, Value); }
bool TOrvTrace::PurgeTraceFiles() const { return FState->Get(&TState::PurgeTraceFiles); }
void TOrvTrace::SetPurgeTraceFiles(bool Value) { FState->Set(&TState::PurgeTraceFiles, Value); }
std::string TOrvTrace::ListenAddress() const { return FState->Get(&TState::ListenAddress); }

void TOrvTrace::SetListenAddress(const std::string& Value)
{
    FState->Set(&TState::ListenAddress, Value);
    if (std::shared_ptr<TTraceServer> server = CurrentServer())
        server->SetListenAddress(Value);
}

QString TOrvTrace::ListenAddressProperty() const { return QString::fromStdString(ListenAddress()); }
void TOrvTrace::SetListenAddressProperty(const QString& Value) { SetListenAddress(Value.toStdString()); }

// Activation runs with the port stored before; only then is 0 stored and given to any server.
// Reversing the two calls would change whether a server is created.
void TOrvTrace::ShowTrace()
{
    if (!gViewer && gViewerFactory)
        gViewer = gViewerFactory(Owner());
    SetActive(true);
    SetSocketPort(0);
    if (gViewer)
        gViewer->Show();
}

// Deactivating stops the shared server for every component, then the viewer is freed.
void TOrvTrace::HideTrace()
{
    SetActive(false);
    gViewer.reset();
}

bool TOrvTrace::Visible() const
{
    return gViewer && gViewer->Showing();
}

// Acts only when the requested visibility differs from the current one.
void TOrvTrace::SetVisible(bool Value)
{
    if (Value != Visible()) {
        if (Value)
            ShowTrace();
        else
            HideTrace();
    }
}

bool TOrvTrace::Trace(const TTraceValue& Data, int Kind, int Level)
{
    return FState->Write(Data, Kind, Level);
}

// This path bypasses WriteText, so a ttStartPage or ttEndPage sent here leaves OpenPage unchanged.
bool TOrvTrace::Trace(TTracekind Kind, const std::string& Text, const std::vector<TTraceValue>& Args)
{
    return FState->Write(TTraceValue(ComposeTraceText(Text, Args)), Kind, 5);
}

// A null buffer or a Len of 0 or less writes an empty byte value.
bool TOrvTrace::Trace(TTracekind Kind, const uint8_t* Buffer, int Len)
{
    const std::string bytes = Buffer && Len > 0 ? std::string(reinterpret_cast<const char*>(Buffer), static_cast<size_t>(Len)) : std::string();
    return FState->Write(TTraceValue::Bytes(bytes), Kind, 5);
}

// Goes through WriteText, so page starts and ends are tracked.
bool TOrvTrace::Trace(TTracekind Kind, const std::string& Text)
{
    return FState->WriteText(Kind, Text);
}

bool TOrvTrace::Trace(const std::string& Text)
{
    return FState->WriteText(ttInfo, Text);
}

bool TOrvTrace::Trace(TTracekind Kind, const std::string& Text, const TTraceValue& Value)
{
    return Trace(Kind, Text, std::vector<TTraceValue>{Value});
}

// May be null, or a record the server has already released.
std::shared_ptr<TTraceInfo> TOrvTrace::TraceInfo() const { return FState->Get(&TState::Info); }

std::shared_ptr<TTraceServer> TOrvTrace::Server()
{
    return CurrentServer();
}
