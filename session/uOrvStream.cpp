#include "uOrvStream.h"

#include "uOrvCodePage.h"
#include "uOrvLog.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------
// TOrvStreamBase

TOrvStreamBase::TOrvStreamBase() = default;

TOrvStreamBase::~TOrvStreamBase() = default;

TNotifyEvent TOrvStreamBase::GetOnStatusChange()
{
    std::lock_guard<std::mutex> g(FCallbackLock);
    return FOnStatusChange;
}

void TOrvStreamBase::SetOnStatusChange(const TNotifyEvent& Handler)
{
    std::lock_guard<std::mutex> g(FCallbackLock);
    FOnStatusChange = Handler;
}

int TOrvStreamBase::GetCols()
{
    return FCols;
}

int TOrvStreamBase::GetRows()
{
    return FRows;
}

std::string TOrvStreamBase::GetStatus()
{
    return std::string();
}

std::unique_lock<std::recursive_mutex> TOrvStreamBase::LockTables()
{
    return std::unique_lock<std::recursive_mutex>(FTableLock);
}

void TOrvStreamBase::ChangeTables(const std::function<void(TCodeTable&, TCodeTable&)>& Change)
{
    auto [a2e, e2a] = ReadTables();
    Change(a2e, e2a);
    auto g = LockTables();
    AscToEbc = a2e;
    EbcToAsc = e2a;
}

std::pair<TCodeTable, TCodeTable> TOrvStreamBase::ReadTables()
{
    auto g = LockTables();
    return {AscToEbc, EbcToAsc};
}

void TOrvStreamBase::SetTableName(const std::string& FileName)
{
    ChangeTables([&](TCodeTable& A2E, TCodeTable& E2A) { LoadTableFromFile(FileName, A2E, E2A); });
    std::lock_guard<std::mutex> g(FCallbackLock);
    FTableName = FileName;
}

std::string TOrvStreamBase::TableName() const
{
    std::lock_guard<std::mutex> g(FCallbackLock);
    return FTableName;
}

void TOrvStreamBase::SetOnOutput(const TOrvOutputEvent& Handler)
{
    std::lock_guard<std::mutex> g(FCallbackLock);
    FOnOutput = Handler;
}

TOrvOutputEvent TOrvStreamBase::GetOnOutput() const
{
    std::lock_guard<std::mutex> g(FCallbackLock);
    return FOnOutput;
}

void TOrvStreamBase::SetOnEvent(const TOrvNotifyEvent& Handler)
{
    std::lock_guard<std::mutex> g(FCallbackLock);
    FOnEvent = Handler;
}

TOrvNotifyEvent TOrvStreamBase::GetOnEvent() const
{
    std::lock_guard<std::mutex> g(FCallbackLock);
    return FOnEvent;
}

bool TOrvStreamBase::Output(const uint8_t* Buf, int Len)
{
    const TOrvOutputEvent out = GetOnOutput();
    if (!out)
        return false;
    out(Buf, Len);
    return true;
}

void TOrvStreamBase::RaiseEvent(TCallBackEvent Event)
{
    const TOrvNotifyEvent ev = GetOnEvent();
    if (ev)
        ev(Event);
}

// ---------------------------------------------------------------------------------------
// TOrvStream

TOrvStream::TOrvStream(int Rows, int Cols, bool Mono)
    : FRecBuf(BufferSize, 0), FOutBuf(BufferSize, 0), FStatus("WAITING")
{
    FPrimRows = FAltRows = static_cast<uint8_t>(Rows);
    FPrimCols = FAltCols = static_cast<uint8_t>(Cols);
    FMono = Mono;
    LoadTable("CP037", AscToEbc, EbcToAsc);
}

TOrvStream::~TOrvStream() = default;

void TOrvStream::SetDisplay(TOrvdisplay* Display)
{
    FDisplay.reset(Display);
}

std::unique_lock<std::recursive_mutex> TOrvStream::LockTables()
{
    return FDisplay ? FDisplay->Lock() : TOrvStreamBase::LockTables();
}

int TOrvStream::GetDsLen()
{
    return FRecLen;
}

TNotifyEvent TOrvStream::GetOnStatusChange()
{
    return FDisplay ? FDisplay->GetOnStatusChange() : TNotifyEvent();
}

void TOrvStream::SetOnStatusChange(const TNotifyEvent& Handler)
{
    if (FDisplay)
        FDisplay->SetOnStatusChange(Handler);
}

void TOrvStream::ClearOutput()
{
    if (FDisplay)
        FDisplay->clear();
}

int TOrvStream::GetCols()
{
    return FDisplay ? FDisplay->Cols() : TOrvStreamBase::GetCols();
}

int TOrvStream::GetRows()
{
    return FDisplay ? FDisplay->Rows() : TOrvStreamBase::GetRows();
}

void TOrvStream::clear()
{
    if (FDisplay)
        FDisplay->clear();
    FRecLen = 0;
    FRecordTruncated = false;
}

std::string TOrvStream::GetStatus()
{
    std::lock_guard<std::mutex> g(FStatusLock);
    return FStatus;
}

void TOrvStream::SetStreamStatus(const std::string& Text)
{
    std::lock_guard<std::mutex> g(FStatusLock);
    FStatus = Text;
}

void TOrvStream::AddBuffer(const uint8_t* Buf, int Len)
{
    if (!Buf || Len <= 0)
        return;
    int room = MaxRecordSize - FRecLen;
    if (Len > room) {
        if (!FRecordTruncated)
            MsgLog(1, "Record longer than " + std::to_string(MaxRecordSize) + " bytes; the rest is dropped.");
        FRecordTruncated = true;
        Len = room;
        if (Len <= 0)
            return;
    }
    const size_t need = static_cast<size_t>(FRecLen) + static_cast<size_t>(Len);
    if (need > FRecBuf.size())
        FRecBuf.resize(std::max(need, FRecBuf.size() * 2));
    std::memcpy(FRecBuf.data() + FRecLen, Buf, static_cast<size_t>(Len));
    FRecLen += Len;
}

void TOrvStream::ProcessData()
{
    FRecLen = 0;
    FRecordTruncated = false;
}

void TOrvStream::DiscardRecord()
{
    FRecLen = 0;
    FRecordTruncated = false;
}

std::vector<uint8_t> TOrvStream::MaskedForLog(const uint8_t* Buf, int Len)
{
    return std::vector<uint8_t>(Buf, Buf + Len);
}

void TOrvStream::HostWrite(const uint8_t* Buf, int Len)
{
    if (!Buf || Len < 0)
        return;
    // One outbound record at a time: replies from the reader thread and AIDs from the
    // application thread share the output buffer.
    std::lock_guard<std::mutex> g(FOutputLock);
    const size_t need = static_cast<size_t>(Len) * 2;
    if (need > FOutBuf.size())
        FOutBuf.resize(need);
    int n = 0;
    for (int i = 0; i < Len; ++i) {
        FOutBuf[n++] = Buf[i];
        if (Buf[i] == 0xFF)
            FOutBuf[n++] = 0xFF;
    }
    FOutLen = n;
    const TOrvOutputEvent out = GetOnOutput();
    if (!out)
        return;
    // The masked copy costs as much as the record itself; build it only for a dump log.
    if (LogActive(6)) {
        std::vector<uint8_t> shown;
        shown.reserve(static_cast<size_t>(n));
        for (uint8_t b : MaskedForLog(Buf, Len)) {
            shown.push_back(b);
            if (b == 0xFF)
                shown.push_back(0xFF);
        }
        SnaDump(6, "DATA STREAM SENT (EBCDIC): " + std::to_string(n) + " BYTES", shown.data(), static_cast<int>(shown.size()));
    }
    out(FOutBuf.data(), n);
}

std::vector<uint8_t> TOrvStream::LastOutput() const
{
    std::lock_guard<std::mutex> g(FOutputLock);
    return std::vector<uint8_t>(FOutBuf.begin(), FOutBuf.begin() + FOutLen);
}
