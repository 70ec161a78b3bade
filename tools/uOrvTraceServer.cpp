#include "uOrvTraceServer.h"

#include "ByteString.h"
#include "uOrvLog.h"

#include <cstdio>

namespace {

// How long one wait of a server thread lasts before it looks at its stop flag again.
constexpr int WaitStepMs = 200;
// How long a streaming client waits for a new record before it looks again.
constexpr int NewDataWaitMs = 1000;

struct TListenAddress {
    std::string Address;
    bool Required;
};

// Loopback unless the application asked for an address, or "*" for every one. The IPv6
// side of loopback is taken when the system has it; of "*", whichever binds (on most
// systems "::" takes IPv4 too).
std::vector<TListenAddress> ListenAddresses(const std::string& Wanted)
{
    if (Wanted.empty())
        return {{"127.0.0.1", true}, {"::1", false}};
    if (Wanted == "*")
        return {{"::", false}, {"0.0.0.0", false}};
    return {{Wanted, true}};
}

std::string BusyMessage(int Port)
{
    char text[96];
    std::snprintf(text, sizeof text, "Can't start trace server. Port %d is busy.", Port);
    return text;
}

} // namespace

// =============================================================================================
// TTraceServerThread

TTraceServerThread::TTraceServerThread(TTraceServer& Server, std::unique_ptr<TClientSocket> Socket)
    : FServer(Server), FSocket(std::move(Socket))
{
    FThread = std::thread([this] { ClientExecute(); });
}

TTraceServerThread::~TTraceServerThread()
{
    Stop();
    if (FThread.joinable())
        FThread.join();
}

void TTraceServerThread::Stop()
{
    FStop.store(true);
    FSocket->Close();
    std::shared_ptr<TTraceInfo> info;
    {
        std::lock_guard<std::mutex> g(FInfoLock);
        info = FInfo;
    }
    if (info)
        info->Wake();
}

int TTraceServerThread::ReceiveOnce(void* Buf, int Len)
{
    while (!FStop.load()) {
        switch (FSocket->WaitForData(WaitStepMs)) {
        case TClientSocket::wrClosed:
            return 0;
        case TClientSocket::wrReady:
            return FSocket->Receive(Buf, Len);
        case TClientSocket::wrTimeout:
            break;
        }
    }
    return 0;
}

bool TTraceServerThread::ClientGone()
{
    switch (FSocket->WaitForData(0)) {
    case TClientSocket::wrClosed:
        return true;
    case TClientSocket::wrReady: {
        char scratch[256];
        return FSocket->Receive(scratch, sizeof scratch) == 0;
    }
    case TClientSocket::wrTimeout:
        break;
    }
    return false;
}

void TTraceServerThread::ClientExecute()
{
    try {
        while (!FStop.load() && FSocket->Active()) {
            const std::string list = TraceFrame(FServer.EnumSessions());
            FSocket->Send(list.data(), static_cast<int>(list.size()));
            char choice[256];
            const int n = ReceiveOnce(choice, sizeof choice);
            if (n <= 0)
                break;
            const std::string name = TraceSessionChoice(std::string_view(choice, static_cast<size_t>(n)));
            std::shared_ptr<TTraceInfo> info = name.empty() ? nullptr : FServer.GetTraceInfo(name);
            if (!info)
                continue; // the list again
            StreamSession(info);
            break;
        }
    } catch (const std::exception& e) {
        MsgLog(4, std::string("Trace server client ended: ") + e.what());
    } catch (...) {
        MsgLog(4, "Trace server client ended");
    }
    {
        std::lock_guard<std::mutex> g(FInfoLock);
        FInfo.reset();
    }
    FSocket->Close();
    FFinished.store(true);
}

void TTraceServerThread::StreamSession(const std::shared_ptr<TTraceInfo>& Info)
{
    {
        std::lock_guard<std::mutex> g(FInfoLock);
        FInfo = Info;
    }
    int64_t offset = 0; // this client's own position: from the session's first record
    while (!FStop.load()) {
        // Whatever was written before the end is still sent.
        const bool ended = Info->Terminated() || Info->Released();
        std::string record;
        while (!FStop.load() && Info->getTrace(offset, record)) {
            const std::string frame = TraceFrame(record);
            FSocket->Send(frame.data(), static_cast<int>(frame.size()));
            char ack[256];
            if (ReceiveOnce(ack, sizeof ack) <= 0)
                return;
            record.clear();
        }
        if (ended)
            return;
        Info->WaitForData(offset, NewDataWaitMs, FStop);
        if (ClientGone())
            return;
    }
}

// =============================================================================================
// TTraceServer

TTraceServer::TTraceServer() = default;

TTraceServer::~TTraceServer()
{
    Stop();
    ClearTraceList();
}

std::string TTraceServer::ListenAddress() const
{
    std::lock_guard<std::mutex> g(FAddressLock);
    return FListenAddress;
}

void TTraceServer::SetListenAddress(const std::string& Value)
{
    std::lock_guard<std::mutex> g(FAddressLock);
    FListenAddress = Value;
}

void TTraceServer::SetActive(bool Value)
{
    if (!Value) {
        if (FActive.load()) {
            Stop();
            ClearTraceList();
        }
        return;
    }
    std::lock_guard<std::mutex> g(FStateLock);
    if (FActive.load())
        return;
    const int port = FPort.load();
    int bound = port;
    bool failed = false;
    std::vector<std::unique_ptr<TListenSocket>> listeners;
    for (const TListenAddress& a : ListenAddresses(ListenAddress())) {
        auto l = std::make_unique<TListenSocket>();
        try {
            // Every address on one port: the system's choice for the first when asked for 0.
            l->Listen(a.Address, listeners.empty() ? port : bound);
            bound = l->Port();
            listeners.push_back(std::move(l));
        } catch (const ESocketError& e) {
            MsgLog(a.Required ? 1 : 4, std::string("Trace server: ") + e.what());
            failed = failed || a.Required;
        }
    }
    if (failed || listeners.empty())
        throw Exception(BusyMessage(port));
    FListeningPort.store(bound);
    FStopping.store(false);
    FListeners = std::move(listeners);
    for (auto& l : FListeners)
        FAcceptThreads.emplace_back([this, listener = l.get()] { AcceptLoop(listener); });
    FActive.store(true);
}

void TTraceServer::Stop()
{
    std::lock_guard<std::mutex> g(FStateLock);
    FStopping.store(true);
    for (auto& l : FListeners)
        l->Close();
    for (std::thread& t : FAcceptThreads)
        t.join();
    FAcceptThreads.clear();
    FListeners.clear();
    // No thread adds a client now. All are told first, so they end together.
    std::vector<std::unique_ptr<TTraceServerThread>> clients;
    {
        std::lock_guard<std::mutex> c(FClientsLock);
        clients.swap(FClients);
    }
    for (auto& c : clients)
        c->Stop();
    clients.clear();
    FListeningPort.store(0);
    FActive.store(false);
}

void TTraceServer::AcceptLoop(TListenSocket* Listener)
{
    while (!FStopping.load()) {
        try {
            if (std::unique_ptr<TClientSocket> client = Listener->Accept(WaitStepMs))
                ServerSocketGetThread(std::move(client));
        } catch (const std::exception& e) {
            MsgLog(2, std::string("Trace server: ") + e.what());
            std::this_thread::sleep_for(std::chrono::milliseconds(WaitStepMs));
        }
        // Threads of clients that have gone are joined here, not left to pile up.
        std::vector<std::unique_ptr<TTraceServerThread>> done;
        {
            std::lock_guard<std::mutex> c(FClientsLock);
            for (auto it = FClients.begin(); it != FClients.end();)
                if ((*it)->Finished()) {
                    done.push_back(std::move(*it));
                    it = FClients.erase(it);
                } else {
                    ++it;
                }
        }
    }
}

void TTraceServer::ServerSocketGetThread(std::unique_ptr<TClientSocket> Client)
{
    auto thread = std::make_unique<TTraceServerThread>(*this, std::move(Client));
    std::lock_guard<std::mutex> c(FClientsLock);
    FClients.push_back(std::move(thread));
}

void TTraceServer::Add(std::shared_ptr<TTraceInfo> Info)
{
    std::lock_guard<std::mutex> g(FListLock);
    FList.push_back(std::move(Info));
}

int TTraceServer::Count() const
{
    std::lock_guard<std::mutex> g(FListLock);
    return static_cast<int>(FList.size());
}

bool TTraceServer::NameTaken(const std::string& Name, const TTraceInfo* Except) const
{
    std::lock_guard<std::mutex> g(FListLock);
    for (const auto& i : FList)
        if (i.get() != Except && SameText(i->Name(), Name))
            return true;
    return false;
}

std::string TTraceServer::EnumSessions() const
{
    std::vector<TTraceSessionEntry> sessions;
    {
        std::lock_guard<std::mutex> g(FListLock);
        for (const auto& i : FList)
            sessions.push_back({i->Start(), i->Name(), i->End()});
    }
    return WriteTraceSessionList(sessions);
}

std::shared_ptr<TTraceInfo> TTraceServer::GetTraceInfo(const std::string& Name) const
{
    std::lock_guard<std::mutex> g(FListLock);
    for (const auto& i : FList)
        if (SameText(i->Name(), Name))
            return i;
    return nullptr;
}

void TTraceServer::ClearTraceList()
{
    std::vector<std::shared_ptr<TTraceInfo>> list;
    {
        std::lock_guard<std::mutex> g(FListLock);
        list.swap(FList);
    }
    for (const auto& i : list)
        i->Release();
}
