#include "uOrvTelnet.h"

#include "ByteString.h"
#include "GuiCall.h"
#include "OwnerFreed.h"
#include "uOrvCodePage.h"
#include "uOrvLog.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>
#include <vector>

using namespace OrvTelnetWire;
using OrvTelnet::TConnection;
using OrvTelnet::TThSocketRead;

namespace {

std::atomic<int> gDebugLevel{0};
std::mutex gDebugDirLock;
std::string gDebugDir;
std::atomic<int> gLiveThreads{0};

std::mutex gEditorLock;
TOrvTelnet::TEditorHook gShowEditor;
std::function<void(TOrvTelnet*, bool)> gCloseEditor;

// The parser of the connection this thread reads; none outside reader threads.
thread_local TTelnetParser* tReaderParser = nullptr;

std::string Hex2(uint8_t B)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", B);
    return buf;
}

// The value bytes of NEW-ENVIRON IS/INFO sub-negotiations inside Data (RFC 1572): what
// follows VALUE up to the next VAR, USERVAR or IAC, escapes included.
std::vector<TLogMask> NewEnvironValues(const uint8_t* Data, int Len)
{
    constexpr uint8_t VAR = 0, VALUE = 1, ESC = 2, USERVAR = 3;
    std::vector<TLogMask> masks;
    for (int i = 0; i + 3 < Len; ++i) {
        if (!(Data[i] == IAC && Data[i + 1] == SB && Data[i + 2] == NEW_ENVIRON && (Data[i + 3] == IS || Data[i + 3] == INFO)))
            continue;
        int j = i + 4;
        bool inValue = false;
        size_t start = 0;
        for (; j < Len; ++j) {
            const uint8_t b = Data[j];
            if (b == IAC && j + 1 < Len && Data[j + 1] == IAC) {
                ++j;
                continue;
            }
            if (b == ESC) {
                ++j;
                continue;
            }
            if (b == IAC || b == VAR || b == USERVAR) {
                if (inValue && static_cast<size_t>(j) > start)
                    masks.push_back({start, static_cast<size_t>(j) - start});
                inValue = false;
                if (b == IAC)
                    break;
            } else if (b == VALUE && !inValue) {
                inValue = true;
                start = static_cast<size_t>(j) + 1;
            }
        }
        if (inValue && static_cast<size_t>(std::min(j, Len)) > start)
            masks.push_back({start, static_cast<size_t>(std::min(j, Len)) - start});
        i = j;
    }
    return masks;
}

// host:port, an IPv6 address in brackets.
std::string TargetText(const std::string& Address, const std::string& Service)
{
    return (Address.find(':') != std::string::npos ? "[" + Address + "]" : Address) + ":" + Service;
}

// "30 s", "0.5 s": a decimal point whatever the locale.
std::string SecondsText(int Ms)
{
    if (Ms % 1000 == 0)
        return std::to_string(Ms / 1000) + " s";
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, Ms / 1000.0, std::chars_format::fixed, 1).ptr;
    return std::string(buf, end) + " s";
}

} // namespace

// =======================================================================================
// Reader thread

namespace OrvTelnet {

void TThSocketRead::Start(std::shared_ptr<TConnection> Conn)
{
    auto reader = std::unique_ptr<TThSocketRead>(new TThSocketRead(std::move(Conn)));
    ++gLiveThreads;
    std::thread([r = std::move(reader)]() mutable {
        r->Execute();
        r.reset();
        --gLiveThreads;
    }).detach();
}

int TThSocketRead::LiveThreads()
{
    return gLiveThreads.load();
}

TThSocketRead::TThSocketRead(std::shared_ptr<TConnection> Conn) : FConn(std::move(Conn)) {}

void TThSocketRead::Execute()
{
    TOrvTelnet* s = FConn->Owner.load();
    // Nothing may leave a thread function.
    try {
        if (s) {
            TOwnerFreedCatcher catcher(FConn.get());
            TTelnetParser parser(*s);
            tReaderParser = &parser;
            Run(s);
            tReaderParser = nullptr;
        }
    } catch (const EOwnerFreed&) {
        // A handler of an event this reader raised freed the session; it did not wait for
        // this reader, which now touches nothing but the connection it shares.
    } catch (const std::exception& e) {
        MsgLog(1, std::string("Exception in TThSocketRead.Execute. ERROR: ") + e.what());
    } catch (...) {
        MsgLog(1, "Exception in TThSocketRead.Execute. ERROR: unknown");
    }
    tReaderParser = nullptr;
    ReleaseThreadTlsState();
    // A reader that never made its end report (detached, or ended early) still lowers the
    // count of the session that started it.
    if (!FConn->Reported.exchange(true))
        --FConn->Counts->LiveReaders;
    FConn->Terminated.store(true);
    --FConn->Counts->Threads;
}

bool TThSocketRead::BurstPasses(TOrvTelnet* S)
{
    // A chunk that follows a record the client sent answers it: a fast request/reply
    // exchange (a file transfer) is healthy however many chunks it makes. Only chunks
    // the host sends unasked count towards the limit.
    const unsigned long long sends = S->FRecordsSent.load();
    const bool answer = sends != FSendsSeen;
    FSendsSeen = sends;
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (now - FBurstStart >= 2) {
        FBurstStart = now;
        FBurstCount = 0;
        return true;
    }
    if (answer) {
        FBurstCount = 0;
        return true;
    }
    ++FBurstCount;
    return FBurstCount < BurstLimit;
}

void TThSocketRead::Run(TOrvTelnet* S)
{
    TClientSocket& sock = *FConn->Socket;
    try {
        sock.Open(FConn->Address, FConn->Service, FConn->ConnectTimeoutMs, FConn->Tls);
    } catch (const std::exception& e) {
        TOrvTelnet* s = FConn->Owner.load();
        if (s && !s->FClosing.exchange(true)) {
            MsgLog(1, std::string("Connect failed: ") + e.what());
            // The sentence stays first (callers test it); then where and why.
            std::string why = "Can't establish the connection.";
            if (const auto* c = dynamic_cast<const ESocketConnectError*>(&e))
                why += " " + TargetText(FConn->Address, FConn->Service) + ": " +
                       (c->TimedOut() ? "no answer in " + SecondsText(FConn->ConnectTimeoutMs) : c->Reason());
            else if (dynamic_cast<const ETlsError*>(&e) || dynamic_cast<const ESocketResourceError*>(&e))
                why += std::string(" ") + e.what();
            s->ReportEnd(FConn.get(), ceSessionConnectFail, why);
        }
        return;
    }
    if (FConn->Owner.load() != S)
        return; // cancelled while the connect finished
    S->NotifyEvent(ceSessionConnected);
    FBurstStart =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    FSendsSeen = S->FRecordsSent.load();
    int timeouts = 0;
    // Wait for data; after a minute of silence ask whether the connection still lives.
    while (!FConn->Terminated.load()) {
        if (FConn->Owner.load() != S)
            return;
        const TClientSocket::TWaitResult w = sock.WaitForData(S->FIdleWaitMs.load());
        if (FConn->Owner.load() != S)
            return;
        if (w == TClientSocket::wrClosed)
            break;
        if (w == TClientSocket::wrTimeout) {
            if (!sock.Active())
                break;
            if (timeouts == 5) {
                bool alive = false;
                try {
                    alive = S->IsAlive();
                } catch (const std::exception& e) {
                    MsgLog(1, std::string("Keep-alive failed: ") + e.what());
                }
                if (!alive)
                    break;
            }
            timeouts = timeouts == 5 ? 0 : timeouts + 1;
            continue;
        }
        // Data: take what is there now; the parser joins records across chunks.
        timeouts = 0;
        try {
            FLength = sock.Receive(FBuffer, BufferSize);
        } catch (const std::exception& e) {
            MsgLog(1, std::string("Receive failed: ") + e.what());
            FLength = -1;
        }
        if (FLength <= 0) {
            if (!S->FClosing.load())
                S->Close();
            break;
        }
        if (FBuffer[0] == IAC || !S->FBinary.load())
            DumpLog(6, TOrvTelnet::DumpTitle(TOrvTelnet::DumpTnReceivedAscii, static_cast<size_t>(FLength)), FBuffer,
                    static_cast<size_t>(FLength));
        bool passes = true;
        try {
            const unsigned long long records = S->FRecordsReceived.load();
            const unsigned long long data = S->Parser().DataBytes();
            S->NewData(FBuffer, FLength);
            // A chunk that ends a data record is the host at work, however fast it sends,
            // and one that carries a piece of a record (a big one comes in many) is too;
            // only chunks of negotiation and telnet commands alone can make an endless loop.
            if (S->FRecordsReceived.load() != records)
                FBurstCount = 0;
            else if (S->Parser().DataBytes() == data)
                passes = BurstPasses(S);
        } catch (const std::exception& e) {
            MsgLog(1, std::string("Exception in TThSocketRead.Execute. ERROR: ") + e.what());
            S->Parser().Reset();
            if (auto st = S->Stream())
                st->DiscardRecord();
        }
        if (!passes) {
            MsgLog(1, "Receive error(loop).");
            S->SetLastErrMsg("The host repeats telnet negotiation without end.");
            if (!S->FClosing.load())
                S->Close();
            break;
        }
        if (S->Parser().PendingLength() == 0) {
            const TClientSocket::TWaitResult more = sock.WaitForData(S->FXLockDelay.load());
            if (more == TClientSocket::wrTimeout && FConn->Owner.load() == S)
                S->EndNewData();
        }
    }
    FConn->Terminated.store(true);
    // The end: close the socket and report it, once.
    if (FConn->Owner.load() != S)
        return;
    if (!S->FClosing.load())
        sock.Close();
    S->ReportEnd(FConn.get(), ceSessionDisconnected);
}

} // namespace OrvTelnet

// =======================================================================================
// TOrvTelnet

TOrvTelnet::TOrvTelnet(TComponent* AOwner, TRecordDumpTitles DumpTitles)
    : TOrvComApi(AOwner), FCounts(std::make_shared<OrvTelnet::TSessionCounts>())
{
    // The dump log is the tap's first subscriber: data-stream records both ways, under the
    // titles of the session's kind, with non-display data masked.
    RecordTap().Subscribe([DumpTitles](const TOrvRecord& R) {
        if (!R.Binary || !LogActive(6))
            return;
        const std::string title = DumpTitle(R.Direction == rdSent ? DumpTitles.Sent : DumpTitles.Received, R.Len);
        MaskedSnaDump(6, title, std::string_view(reinterpret_cast<const char*>(R.Data), R.Len), R.Masks);
    });
    SetKeepAlive(false);
    SetDefaults();
    SetXLockDelay(100);
}

std::string TOrvTelnet::DumpTitle(const std::string& Format, size_t Len)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, Format.c_str(), static_cast<int>(std::min<size_t>(Len, INT_MAX)));
    return buf;
}

TOrvTelnet::~TOrvTelnet()
{
    ShutdownConnection();
}

void TOrvTelnet::ShutdownConnection()
{
    if (FShutdown.exchange(true))
        return;
    MarkDestroying();
    if (HasReader())
        Disconnect();
    {
        // A reader still connecting ends at once: its socket is closed.
        std::lock_guard<std::mutex> g(FLock);
        if (FConn && FConn->Socket)
            FConn->Socket->Close();
    }
    // A reader whose event is being handled further down this thread's stack (or that is
    // this very thread) waits for that handler, so it cannot end first. It unwinds out of
    // this session's code when the handler returns; only the others are waited for.
    int waitingForUs = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        for (const void* raiser : THandlerScope::RaisersWaitingFor(this))
            if (raiser == FReader.get() || raiser == FConn.get())
                ++waitingForUs;
    }
    const auto counts = FCounts;
    if (!PumpingWait([&] { return counts->Threads.load() <= waitingForUs; }, std::chrono::milliseconds(30000)))
        MsgLog(1, "TOrvTelnet: a reader thread did not end within 30 s");
    std::lock_guard<std::mutex> g(FLock);
    if (FReader)
        FReader->Owner.store(nullptr);
    if (FStream) {
        FStream->SetOnOutput(TOrvOutputEvent());
        FStream->SetOnEvent(TOrvNotifyEvent());
        FStream->SetOnStatusChange(TNotifyEvent());
    }
}

// ---- defaults and properties ----------------------------------------------------------

void TOrvTelnet::SetDefaults()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FLocation = "TOrvTelnet";
    }
    SetPort(23);
    SetExtended(false);
    SetCols(80);
    SetRows(24);
}

std::string TOrvTelnet::GetTermType()
{
    return "VT100";
}

void TOrvTelnet::SetTermType(const std::string&) {}

std::string TOrvTelnet::LocationText() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FLocation;
}

std::string TOrvTelnet::TlsCaFile() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FTlsCaFile;
}

void TOrvTelnet::SetTlsCaFile(const std::string& FileName)
{
    std::lock_guard<std::mutex> g(FLock);
    FTlsCaFile = FileName;
}

bool TOrvTelnet::HasReader() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FReader != nullptr;
}

std::string TOrvTelnet::GatewayAddress() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FGwAddress;
}

std::string TOrvTelnet::GatewayPort() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FGwPort;
}

std::string TOrvTelnet::GatewayUser() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FGwUser;
}

std::string TOrvTelnet::GatewayPassword() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FGwPassword;
}

std::shared_ptr<TOrvStreamBase> TOrvTelnet::Stream() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FStream;
}

void TOrvTelnet::SetStream(std::shared_ptr<TOrvStreamBase> NewStream)
{
    std::lock_guard<std::mutex> g(FLock);
    if (FStream && FReader) {
        FStream->SetOnOutput(TOrvOutputEvent());
        FStream->SetOnEvent(TOrvNotifyEvent());
        FStream->SetOnStatusChange(TNotifyEvent());
    }
    FStream = std::move(NewStream);
    if (FStream)
        FStream->SetEbcdic(Ebcdic());
    if (FStream && FReader) {
        FStream->SetOnOutput(TOrvOutputEvent(this, &TOrvTelnet::tcpWrite));
        FStream->SetOnStatusChange(TNotifyEvent(this, &TOrvTelnet::StatusChange));
        FStream->SetOnEvent(TOrvNotifyEvent(this, &TOrvTelnet::NotifyEvent));
    }
}

int TOrvTelnet::GetCols()
{
    // The published screen's; the stream's only before a screen is published (printers).
    if (const auto screen = ScreenForColCount(); screen && screen->Rows > 0)
        return screen->Cols;
    auto s = Stream();
    return s ? s->GetCols() : TOrvComApi::GetCols();
}

int TOrvTelnet::GetRows()
{
    if (const auto screen = ScreenForRowCount(); screen && screen->Rows > 0)
        return screen->Rows;
    auto s = Stream();
    return s ? s->GetRows() : TOrvComApi::GetRows();
}

std::string TOrvTelnet::GetConversionTable()
{
    auto s = Stream();
    return s ? s->TableName() : std::string();
}

void TOrvTelnet::SetConversionTable(const std::string& FileName)
{
    if (auto s = Stream()) {
        const auto before = s->ReadTables();
        s->SetTableName(FileName);
        // A table file gives Windows-1252 text; one that was not read leaves the tables.
        if (s->ReadTables() != before)
            SetTextCodePage(1252);
    }
}

void TOrvTelnet::SetCodePage(const std::string& Name)
{
    const std::string old = CodePage();
    TOrvComApi::SetCodePage(Name);
    if (CodePage() != old)
        if (auto s = Stream())
            s->ChangeTables([&](TCodeTable& A2E, TCodeTable& E2A) { LoadTable(CodePage(), A2E, E2A); });
}

void TOrvTelnet::SetKbdCodePage(const std::string& Value)
{
    const std::string old = KbdCodePage();
    TOrvComApi::SetKbdCodePage(Value);
    if (KbdCodePage() != old)
        if (auto s = Stream())
            s->ChangeTables([&](TCodeTable& A2E, TCodeTable&) { LoadAscTable(KbdCodePage(), A2E); });
}

void TOrvTelnet::SetDisplayCodePage(const std::string& Value)
{
    const std::string old = DisplayCodePage();
    TOrvComApi::SetDisplayCodePage(Value);
    if (DisplayCodePage() != old)
        if (auto s = Stream())
            s->ChangeTables([&](TCodeTable&, TCodeTable& E2A) { LoadEbcTable(DisplayCodePage(), E2A); });
}

void TOrvTelnet::SetEbcdic(bool Value)
{
    TOrvComApi::SetEbcdic(Value);
    if (auto s = Stream())
        s->SetEbcdic(Value);
}

void TOrvTelnet::SaveEbcTable(const std::string& FileName, int Kind)
{
    auto s = Stream();
    if (!s)
        return;
    const auto [a2e, e2a] = s->ReadTables();
    if (Kind == 2)
        SaveTableToBinFile(FileName, a2e, e2a);
    else
        SaveTableToFile(FileName, a2e, e2a);
}

void TOrvTelnet::ChangeAscChar(uint8_t A, uint8_t B)
{
    auto s = Stream();
    if (!s)
        return;
    s->ChangeTables([&](TCodeTable& A2E, TCodeTable& E2A) {
        const uint8_t c = A2E[B];
        const uint8_t d = A2E[A];
        E2A[d] = B;
        E2A[c] = A;
        A2E[B] = d;
        A2E[A] = c;
    });
}

int TOrvTelnet::GetDebugLevel()
{
    return gDebugLevel.load();
}

void TOrvTelnet::SetDebugLevel(int Level)
{
    gDebugLevel.store(Level);
    if (!IsDesigning())
        SetLogging(Level);
}

std::string TOrvTelnet::GetDebugDir()
{
    std::lock_guard<std::mutex> g(gDebugDirLock);
    return gDebugDir;
}

void TOrvTelnet::SetDebugDir(const std::string& Dir)
{
    {
        std::lock_guard<std::mutex> g(gDebugDirLock);
        gDebugDir = Dir;
    }
    if (!IsDesigning())
        SetLoggingDir(Dir);
}

void TOrvTelnet::SetEditorHook(TEditorHook Show, std::function<void(TOrvTelnet*, bool)> Close)
{
    std::lock_guard<std::mutex> g(gEditorLock);
    gShowEditor = std::move(Show);
    gCloseEditor = std::move(Close);
}

void TOrvTelnet::ShowEditor(QWidget* Parent)
{
    TEditorHook show;
    {
        std::lock_guard<std::mutex> g(gEditorLock);
        show = gShowEditor;
    }
    if (show)
        show(this, Parent);
}

void TOrvTelnet::CloseEditor(bool OK)
{
    std::function<void(TOrvTelnet*, bool)> close;
    {
        std::lock_guard<std::mutex> g(gEditorLock);
        close = gCloseEditor;
    }
    if (close)
        close(this, OK);
}

// ---- connection string ------------------------------------------------------------------

void TOrvTelnet::ReadConnString(const std::string& Text, TConnKind Kind)
{
    TOrvComApi::SetConnString(Text);
    ApplyConnDefaults(ConnDefaults(Kind));
    SetHost(ConnStringHost(Text));
    ForEachConnItem(Text, Kind, [this](TConnKey key, const std::string& value) { ApplyConnItem(key, value); });
}

void TOrvTelnet::ApplyConnDefaults(const TConnDefaults& Defaults)
{
    // TLS is on only while the string says SSL=1; it never lingers from an earlier string.
    SetUseTls(false);
    SetPort(Defaults.Port);
    if (Defaults.Extended)
        SetExtended(*Defaults.Extended);
    SetCodePage(Defaults.CodePage);
    if (Defaults.ClearGatewayAddressAndPort) {
        std::lock_guard<std::mutex> g(FLock);
        FGwAddress.clear();
        FGwPort.clear();
    }
}

bool TOrvTelnet::ApplyConnItem(TConnKey Key, const std::string& Value)
{
    switch (Key) {
    case TConnKey::TBL:
        SetConversionTable(Value);
        return true;
    case TConnKey::CP:
        SetCodePage(Value);
        return true;
    case TConnKey::DBG:
        SetDebug(ConnIntValue(Value, 0) > 0);
        return true;
    case TConnKey::PORT:
        SetPort(ConnIntValue(Value, 23));
        return true;
    case TConnKey::GWE:
        FGwEnabled.store(Value == "1");
        return true;
    case TConnKey::SSL:
        SetUseTls(Value == "1");
        return true;
    default:
        break;
    }
    std::lock_guard<std::mutex> g(FLock);
    switch (Key) {
    case TConnKey::GWPORT: FGwPort = Value; return true;
    case TConnKey::GWIP: FGwAddress = Value; return true;
    case TConnKey::GWUSR: FGwUser = Value; return true;
    case TConnKey::GWPWD: FGwPassword = Value; return true;
    default: return false;
    }
}

// ---- connecting -------------------------------------------------------------------------

void TOrvTelnet::Connect()
{
    if (IsDesigning() || FShutdown.load())
        return;
    if (!AwaitEndingConnection())
        return;
    std::shared_ptr<TOrvStreamBase> stream;
    auto conn = std::make_shared<TConnection>();
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FReader)
            return;
        // A fresh connection state.
        FClosing.store(false);
        FCloseStarted.store(false);
        // At most five readers of one session may still be alive.
        if (FCounts->LiveReaders.load() >= 5) {
            // Outside the lock: the event may run handlers.
            stream = nullptr;
        } else {
            conn->Owner.store(this);
            conn->Counts = FCounts;
            conn->Socket = std::make_shared<TClientSocket>();
            ++FCounts->LiveReaders;
            ++FCounts->Threads;
            FTn3270EMode.store(false);
            FTermTypeRequests.store(0);
            FBinary.store(false);
            FGatewayPending.store(true);
            FReader = conn;
            FConn = conn;
            stream = FStream;
            // Through the gateway when one is set.
            int port = Port();
            std::string address;
            if (!Trim(FGwAddress).empty()) {
                address = FGwAddress;
                const int gw = ConnIntValue(Trim(FGwPort), 0);
                if (gw > 0)
                    port = gw;
            } else {
                address = GetHost();
            }
            conn->Address = address;
            conn->Service = port < 0 ? "Telnet" : std::to_string(port);
            conn->Tls.Enabled = FUseTls.load();
            conn->Tls.CaFile = FTlsCaFile;
            conn->ConnectTimeoutMs = FConnectTimeoutMs.load();
            // The stream talks to this session only while a connection lives.
            if (stream) {
                stream->SetOnOutput(TOrvOutputEvent(this, &TOrvTelnet::tcpWrite));
                stream->SetOnStatusChange(TNotifyEvent(this, &TOrvTelnet::StatusChange));
                stream->SetOnEvent(TOrvNotifyEvent(this, &TOrvTelnet::NotifyEvent));
            }
        }
    }
    if (!conn->Owner.load()) {
        SetLastErrMsg("The limit of concurrent conections has been reached");
        NotifyEvent(ceSessionConnectFail);
        return;
    }
    FLocalParser.Reset();
    FLocalParser.Options().Reset();
    if (stream)
        stream->ClearOutput();
    MsgLog(2, "Connecting. Host: " + conn->Address + " Port: " + (Port() < 0 ? std::string("0") : conn->Service) +
                  " Service: " + (Port() < 0 ? conn->Service : std::string()) + (conn->Tls.Enabled ? " (TLS)" : ""));
    // The base first, so ceConnecting comes before anything the reader raises.
    TOrvComApi::Connect();
    TThSocketRead::Start(conn);
}

void TOrvTelnet::Close()
{
    if (FCloseStarted.exchange(true))
        return;
    std::shared_ptr<TConnection> reader, conn;
    {
        std::lock_guard<std::mutex> g(FLock);
        reader = FReader;
        conn = FConn;
    }
    if (conn && conn->Socket && !conn->Socket->Active() && reader && !FClosing.exchange(true)) {
        // Still connecting: abort the connect; the reader ends without a word.
        if (reader->EndClaimed.exchange(true))
            return; // the reader is reporting its end already
        DetachReader(reader.get());
        reader->Socket->Close();
        SetLastErrMsg("Connection cancelled");
        NotifyEvent(ceSessionConnectFail);
        return;
    }
    if (conn && conn->Socket)
        conn->Socket->Close();
}

void TOrvTelnet::Disconnect()
{
    if (IsDesigning())
        return;
    TOrvComApi::Disconnect();
    std::shared_ptr<TConnection> reader;
    {
        std::lock_guard<std::mutex> g(FLock);
        reader = FReader;
    }
    if (!reader)
        return;
    if (reader->Terminated.load()) {
        if (reader->EndClaimed.exchange(true))
            return; // the reader makes its own end report
        if (!DetachReader(reader.get()))
            return;
        SetLastErrMsg("Connection cancelled");
        NotifyEvent(ceSessionConnectFail);
        return;
    }
    Close();
}

bool TOrvTelnet::AwaitEndingConnection()
{
    std::shared_ptr<TConnection> old;
    {
        std::lock_guard<std::mutex> g(FLock);
        old = FReader;
    }
    if (!old)
        return true;
    if (old->Ending.load() && InEndReport()) {
        // Called from a handler of the old connection's end: it reports nothing more.
        DetachReader(old.get());
        return true;
    }
    if (!old->Ending.load() && !FCloseStarted.load() && !FClosing.load() && !old->Terminated.load())
        return true; // a live connection
    // Ending: wait until its end is reported (GUI calls keep running, and may carry that
    // report), so its events come before the next connection's.
    const bool ended = PumpingWait(
        [&] {
            std::lock_guard<std::mutex> g(FLock);
            return FReader != old;
        },
        std::chrono::milliseconds(FConnectTimeoutMs.load()));
    if (ended)
        return true;
    SetLastErrMsg("The previous connection has not ended.");
    NotifyEvent(ceSessionConnectFail);
    return false;
}

void TOrvTelnet::ReportEnd(TConnection* Conn, TCallBackEvent Event, const std::string& Why)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FReader.get() != Conn)
            return; // detached meanwhile
    }
    if (Conn->EndClaimed.exchange(true))
        return; // a Disconnect reports it
    // The event goes out while this is still the session's connection, so a late event
    // never meets the next one: a Connect made meanwhile waits for this report, and one
    // made from a handler of it takes over at once.
    Conn->Ending.store(true);
    if (!Why.empty())
        SetLastErrMsg(Why);
    NotifyEvent(Event);
    ReadThreadTerminate(Conn);
}

bool TOrvTelnet::ReadThreadTerminate(TConnection* Conn)
{
    std::shared_ptr<TOrvStreamBase> stream;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FReader.get() != Conn)
            return false; // detached, or a connection after this one owns the stream now
        stream = FStream;
        if (stream) {
            stream->SetOnOutput(TOrvOutputEvent());
            stream->SetOnStatusChange(TNotifyEvent());
            stream->SetOnEvent(TOrvNotifyEvent());
        }
        FReader.reset();
        if (!Conn->Reported.exchange(true))
            --FCounts->LiveReaders;
    }
    if (stream)
        stream->ClearOutput();
    return true;
}

bool TOrvTelnet::DetachReader(TConnection* Conn)
{
    // The reader touches the session no more; its end still lowers the live-reader count.
    Conn->Owner.store(nullptr);
    std::lock_guard<std::mutex> g(FLock);
    if (FReader.get() != Conn)
        return false;
    if (FStream) {
        FStream->SetOnOutput(TOrvOutputEvent());
        FStream->SetOnStatusChange(TNotifyEvent());
        FStream->SetOnEvent(TOrvNotifyEvent());
    }
    FReader.reset();
    return true;
}

bool TOrvTelnet::TryToFree()
{
    if (HasReader())
        return false;
    delete this;
    return true;
}

bool TOrvTelnet::IsConnected()
{
    std::lock_guard<std::mutex> g(FLock);
    return FConn && FConn->Socket && FConn->Socket->Active();
}

TSessionState TOrvTelnet::GetSessionState()
{
    return IsConnected() ? ssLuLu : ssNoSession;
}

// ---- sending ----------------------------------------------------------------------------

int TOrvTelnet::Send(const void* Buf, int Count)
{
    std::shared_ptr<TClientSocket> socket;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FConn)
            socket = FConn->Socket;
    }
    if (!socket)
        throw ESocketError("Socket not connected");
    socket->Send(Buf, Count);
    return Count;
}

void TOrvTelnet::tcpWrite(const uint8_t* Buf, int Len)
{
    std::vector<uint8_t> out(static_cast<size_t>(Len) + 3);
    if (Len > 0)
        std::memcpy(out.data(), Buf, static_cast<size_t>(Len));
    out[static_cast<size_t>(Len)] = IAC;
    out[static_cast<size_t>(Len) + 1] = EOR;
    ++FRecordsSent;
    if (!RecordTap().Empty()) {
        TOrvRecord r;
        r.Direction = rdSent;
        r.Data = Buf;
        r.Len = static_cast<size_t>(std::max(Len, 0));
        r.Binary = FBinary.load();
        r.Masks = TOrvStreamBase::CurrentOutputMasks();
        RecordTap().Publish(r);
    }
    Send(out.data(), Len + 2);
}

void TOrvTelnet::SendTelnet(const void* Buf, int Len, const std::string& Title)
{
    const auto* bytes = static_cast<const uint8_t*>(Buf);
    const std::vector<TLogMask> masks = NewEnvironValues(bytes, Len);
    const std::string title = DumpTitle(Title, static_cast<size_t>(std::max(Len, 0)));
    if (masks.empty())
        DumpLog(6, title, bytes, static_cast<size_t>(Len));
    else
        MaskedDumpLog(6, title, std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(Len)), masks);
    Send(Buf, Len);
}

void TOrvTelnet::SendOption(uint8_t Verb, uint8_t Option)
{
    const uint8_t msg[3] = {IAC, Verb, Option};
    SendTelnet(msg, 3);
}

void TOrvTelnet::SendAO()
{
    if (!IsConnected())
        return;
    const uint8_t msg[2] = {IAC, AO};
    SendTelnet(msg, 2, DumpTnSent);
    FInterrupt.store(true);
}

void TOrvTelnet::SendBreak()
{
    if (!IsConnected())
        return;
    const uint8_t msg[2] = {IAC, BRK};
    SendTelnet(msg, 2, DumpTnSent);
    FInterrupt.store(true);
}

void TOrvTelnet::SendInterruptProcess()
{
    if (!IsConnected())
        return;
    const uint8_t msg[2] = {IAC, IP};
    SendTelnet(msg, 2, DumpTnSent);
}

void TOrvTelnet::SendTcpAlive()
{
    const uint8_t msg[2] = {IAC, NOP};
    SendTelnet(msg, 2);
}

bool TOrvTelnet::IsAlive()
{
    NotifyEvent(ceIsAlive);
    if (KeepAlive())
        SendTcpAlive();
    return IsConnected();
}

// ---- events and status ------------------------------------------------------------------

void TOrvTelnet::NotifyEvent(TCallBackEvent Event)
{
    switch (Event) {
    case ceSessionConnected:
        if (auto s = Stream())
            s->clear();
        MsgLog(4, "Notify event ceSessionConnected");
        SetLocked(false);
        break;
    case ceSessionConnectFail:
        SetLocked(false);
        MsgLog(4, "Notify event ceSessionConnectedFail");
        break;
    case ceSessionDisconnected:
        MsgLog(4, "Notify event ceSessionDisconnected");
        SetLocked(false);
        break;
    case ceSessionState:
        MsgLog(4, "Notify event ceSessionState");
        break;
    case ceScreenChanged:
        MsgLog(4, "Notify event ceScreenChanged");
        break;
    case ceKbdLocked:
        MsgLog(4, "Notify event ceSystemLocked");
        SetLocked(true);
        break;
    case ceKbdUnLocked:
        MsgLog(4, "Notify event ceSystemUnLocked");
        SetLocked(false);
        break;
    default:
        break;
    }
    TOrvComApi::NotifyEvent(Event);
}

std::string TOrvTelnet::GetStatus()
{
    auto s = Stream();
    return s ? s->DisplayStatus() : std::string();
}

TOrvOperatorStatus TOrvTelnet::OperatorStatus() const
{
    const auto s = Stream();
    return s && s->KeepsKeyboardStatus() ? s->OperatorStatus() : TOrvComApi::OperatorStatus();
}

void TOrvTelnet::SetOperatorError(int Code)
{
    if (const auto s = Stream(); s && s->KeepsKeyboardStatus())
        s->SetOperatorError(Code);
    else
        TOrvComApi::SetOperatorError(Code);
}

void TOrvTelnet::ResetOperatorError()
{
    if (const auto s = Stream(); s && s->KeepsKeyboardStatus())
        s->ResetOperatorError();
    else
        TOrvComApi::ResetOperatorError();
}

void TOrvTelnet::SetInsertMode(bool Value)
{
    if (const auto s = Stream(); s && s->KeepsKeyboardStatus())
        s->SetInsertMode(Value);
    else
        TOrvComApi::SetInsertMode(Value);
}

void TOrvTelnet::StatusChange(TObject*)
{
    // The sender's thread and the reader both change the status. One of them at a time
    // raises the events; a change that comes meanwhile is looked at again by that one, so
    // the last event raised always says what the status is now.
    FStatusDirty.store(true);
    while (FStatusDirty.load() && !FStatusRaising.exchange(true)) {
        while (FStatusDirty.exchange(false)) {
            auto s = Stream();
            // The host's lock only: an operator error is Reset's business, not the host's.
            const bool locked = s && s->OperatorStatus().SystemWait();
            if (locked && !IsLocked())
                NotifyEvent(ceKbdLocked);
            else if (!locked && IsLocked())
                NotifyEvent(ceKbdUnLocked);
        }
        FStatusRaising.store(false);
    }
}

void TOrvTelnet::EndNewData()
{
    if (auto s = Stream())
        s->SettleStatus();
}

// ---- receiving --------------------------------------------------------------------------

TTelnetParser& TOrvTelnet::Parser()
{
    return tReaderParser ? *tReaderParser : FLocalParser;
}

void TOrvTelnet::NewData(const uint8_t* Buf, int Len)
{
    Parser().Receive(Buf, Len);
}

void TOrvTelnet::DataAvailable(const uint8_t* Buf, int Len)
{
    if (Len == 0)
        return;
    if (auto s = Stream())
        s->AddBuffer(Buf, Len);
}

void TOrvTelnet::DataMark()
{
    NotifyEvent(ceKbdUnLocked);
}

void TOrvTelnet::EndOfRecord(const TTelnetRecord& Record)
{
    ++FRecordsReceived;
    if (Record.Truncated) {
        const std::string why = "The host sent a record of " + std::to_string(Record.SentLen) + " bytes, over the limit of " +
                                std::to_string(TTelnetParser::MaxRecordSize) + " bytes; the rest was dropped.";
        MsgLog(1, why);
        SetLastErrMsg(why);
    }
    TOrvRecord r;
    r.Direction = rdReceived;
    r.Data = Record.Data;
    r.Len = static_cast<size_t>(Record.Len);
    r.Binary = FBinary.load();
    ReceiveRecord(r);
}

bool TOrvTelnet::ApplyRecord(const TOrvRecord& Record)
{
    auto s = Stream();
    if (!s)
        return false;
    FScreenUpdated.store(false);
    if (!Record.Binary) {
        TelnetErrorMessage(Record.Data, static_cast<int>(Record.Len));
        // The text is no data-stream record; the stream must not keep it as one.
        s->DiscardRecord();
        return FScreenUpdated.load();
    }
    DataAvailable(Record.Data, static_cast<int>(Record.Len));
    s->ProcessData();
    if (s->TakeScreenUpdated())
        FScreenUpdated.store(true);
    return FScreenUpdated.load();
}

bool TOrvTelnet::TakeScreenUpdated()
{
    auto s = Stream();
    return s && s->TakeScreenUpdated();
}

void TOrvTelnet::TelnetErrorMessage(const uint8_t* Buf, int Len)
{
    if (auto s = Stream(); s && s->ShowPlainText(Buf, Len))
        FScreenUpdated.store(true);
}

// ---- negotiation ------------------------------------------------------------------------

void TOrvTelnet::NegociateOption(uint8_t Verb, uint8_t Option)
{
    TTelnetOptions& options = Parser().Options();
    // The host answers our answers too: acknowledging a request for what is in effect
    // already would start an exchange without end.
    if (options.InEffect(Verb, Option))
        return;
    const bool enable = Verb == DO || Verb == WILL;
    // Agrees to Verb: the acknowledgement goes out and the table takes the new state.
    auto agree = [&] {
        options.Apply(Verb, Option);
        SendOption(Verb == DO ? WILL : Verb == WILL ? DO : Verb == DONT ? WONT : DONT, Option);
    };
    switch (Option) {
    case BINARY:
        FBinary.store(enable);
        agree();
        return;
    case TIMING_MARK:
        // A mark the host sets once, not a mode: each request is answered, none stays on.
        if (enable)
            SendOption(Verb == DO ? WILL : DO, Option);
        return;
    case SUPPRESS_GO_AHEAD:
    case END_OF_RECORD:
    case NEW_ENVIRON:
        agree();
        return;
    case SEND_LOCATION:
    case TERMINAL_TYPE:
        // Only the terminal sends these; a host's offer is left unanswered.
        if (Verb == WILL)
            return;
        agree();
        if (Option == SEND_LOCATION && Verb == DO) {
            const std::string loc = LocationText();
            std::string msg{char(IAC), char(SB), char(SEND_LOCATION)};
            msg += loc;
            msg += {char(IAC), char(SE)};
            SendTelnet(msg.data(), static_cast<int>(msg.size()));
        }
        return;
    case TN3270E:
        if (!Extended()) {
            SendOption(WONT, Option);
            return;
        }
        if (Verb == WILL)
            return;
        // Without TN3270E the records are binary only as far as BINARY was agreed.
        FTn3270EMode.store(enable);
        FBinary.store(enable || options.Local(BINARY) || options.Remote(BINARY));
        agree();
        return;
    default:
        MsgLog(1, "WARNING: Negociate option is ignored: $" + Hex2(Option) + ".");
        SendOption(WONT, Option);
        return;
    }
}

std::string TOrvTelnet::GatewayTarget()
{
    const std::string c = GetConnString();
    if (c.empty())
        return GetHost() + " " + std::to_string(Port());
    const size_t semi = c.find(';');
    if (semi == std::string::npos)
        return c;
    std::string target = c.substr(0, semi);
    // The port item is found without regard to case, as the sessions read it.
    const std::string upper = UpperCase(c);
    const size_t at = upper.find(";PORT=");
    if (at != std::string::npos) {
        const size_t from = at + 6;
        const size_t end = c.find(';', from);
        target += " " + c.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    return target;
}

void TOrvTelnet::Fail(const std::string& Why)
{
    SetLastErrMsg(Why);
    MsgLog(1, "TN_ERROR: " + Why + ".");
    Close();
}

void TOrvTelnet::NegociateSubOption(const uint8_t* Data, int Len)
{
    if (Len < 2)
        return;
    if (Data[0] == TERMINAL_TYPE && Data[1] == SEND) {
        const uint16_t n = ++FTermTypeRequests;
        if (n == 1) {
            std::string msg{char(IAC), char(SB), char(TERMINAL_TYPE), char(IS)};
            msg += GetTermType();
            msg += {char(IAC), char(SE)};
            SendTelnet(msg.data(), static_cast<int>(msg.size()));
        } else {
            Fail("Invalid Terminal Type or LU Name");
        }
        return;
    }
    if (Data[0] == GATEWAY && Data[1] == SEND) {
        if (FGatewayPending.exchange(false)) {
            std::string msg{char(IAC), char(SB), char(GATEWAY), char(IS)};
            msg += GatewayTarget();
            msg += {char(IAC), char(SE)};
            SendTelnet(msg.data(), static_cast<int>(msg.size()), "GATEWAY SENT (ASCII): %d BYTES");
        } else {
            Fail("Invalid Terminal Type or LU Name");
        }
    }
}
