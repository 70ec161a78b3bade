/*
 * Implements the behaviour shared by the data streams. The base keeps its callbacks and code-page
 * tables behind locks and calls the session only through a copy of the callback taken under its
 * lock. TOrvStream collects an inbound record in FRecBuf until ProcessData or DiscardRecord resets
 * it. It frames each outbound record by doubling 0xFF into FOutBuf, and it passes size, status and
 * keyboard calls to its display when it has one. HostWrite moves the non-display ranges onto the
 * doubled bytes and shows them through CurrentOutputMasks, on its own thread and only while the
 * output callback runs.
 */
#include "uOrvStream.h"

#include "uOrvCodePage.h"
#include "uOrvLog.h"

#include <algorithm>
#include <cstring>

namespace {
// The masks of the record HostWrite is handing to the output callback on this thread.
thread_local const std::vector<TLogMask>* tOutputMasks = nullptr;
} // namespace

// ---------------------------------------------------------------------------------------
// TOrvStreamBase

TOrvStreamBase::TOrvStreamBase() = default;

TOrvStreamBase::~TOrvStreamBase() = default;

TNotifyEvent TOrvStreamBase::GetOnStatusChange()
{
    std::lock_guard<std::mutex> g(FCallbackLock);
    // A copy is returned, so the caller runs the handler outside the lock.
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
    // Change runs on copies without the lock, so a slow change such as a file read does not hold
    // up the parser; both tables are then stored together under the lock.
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
    // The tables are changed first; the name is kept afterwards under the separate callback lock.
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
    // The handler is called outside FCallbackLock, which is not recursive, so a handler may set
    // callbacks without blocking on it.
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
    : FRecBuf(BufferSize, 0), FOutBuf(BufferSize, 0)
{
    // Sizes are held as uint8_t. The primary and alternate sizes start out equal.
    FPrimRows = FAltRows = static_cast<uint8_t>(Rows);
    FPrimCols = FAltCols = static_cast<uint8_t>(Cols);
    FMono = Mono;
    // The tables start as CP037 until a code page or a table file replaces them.
    LoadTable("CP037", AscToEbc, EbcToAsc);
}

TOrvStream::~TOrvStream() = default;

void TOrvStream::SetDisplay(TOrvdisplay* Display)
{
    FDisplay.reset(Display);
}

std::unique_lock<std::recursive_mutex> TOrvStream::LockTables()
{
    // With a display, the parser translates under the display's own lock rather than FTableLock.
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
    // This is the text of the stream's own lock reasons: lrSending gives "SENDING", and 0 gives
    // the empty text.
    return TOrvOperatorStatus::LockText(StreamLock());
}

void TOrvStream::AddBuffer(const uint8_t* Buf, int Len)
{
    if (!Buf || Len <= 0)
        return;
    // With MaxRecordSize 1048576, FRecLen 1048000 and Len 1000, room is 576 and only 576 bytes are
    // kept. The message is logged once per record, until the flag is reset.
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
    // Growing to at least double the size keeps a record that arrives in many pieces from being
    // reallocated on every piece.
    if (need > FRecBuf.size())
        FRecBuf.resize(std::max(need, FRecBuf.size() * 2));
    std::memcpy(FRecBuf.data() + FRecLen, Buf, static_cast<size_t>(Len));
    FRecLen += Len;
}

void TOrvStream::ProcessData()
{
    if (FDisplay)
        FDisplay->SetPlainTextLines(-1);
    // The record ends here: the next one is collected from offset 0 and is no longer marked as
    // truncated.
    FRecLen = 0;
    FRecordTruncated = false;
}

void TOrvStream::DiscardRecord()
{
    FRecLen = 0;
    FRecordTruncated = false;
}

std::vector<TLogMask> TOrvStream::NonDisplayRanges(const uint8_t*, int)
{
    return {};
}

void TOrvStream::HostWrite(const uint8_t* Buf, int Len)
{
    // Len 0 still goes through, as an empty record.
    if (!Buf || Len < 0)
        return;
    // One outbound record at a time: replies from the reader thread and AIDs from the
    // application thread share the output buffer.
    std::lock_guard<std::mutex> g(FOutputLock);
    // In the worst case every byte is 0xFF, so the output is twice as long: 3 bytes of 0xFF need
    // 6.
    const size_t need = static_cast<size_t>(Len) * 2;
    if (need > FOutBuf.size())
        FOutBuf.resize(need);
    // Copied up to and with each 0xFF, which then goes out twice.
    int n = 0;
    for (const uint8_t *p = Buf, *end = Buf + Len; p < end;) {
        // Each chunk runs up to and including the next 0xFF, and a second 0xFF follows it: 41 FF
        // 42 becomes 41 FF FF 42, with n = 4.
        const auto* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
        const uint8_t* stop = ff ? ff + 1 : end;
        std::memcpy(FOutBuf.data() + n, p, static_cast<size_t>(stop - p));
        n += static_cast<int>(stop - p);
        if (ff)
            FOutBuf[static_cast<size_t>(n++)] = 0xFF;
        p = stop;
    }
    FOutLen = n;
    FOutMasks.clear();
    const std::vector<TLogMask> ranges = NonDisplayRanges(Buf, Len);
    if (!ranges.empty()) {
        // The ranges move with the doubling before them; a doubled byte inside stays inside.
        std::vector<size_t> at(static_cast<size_t>(Len) + 1);
        size_t o = 0;
        for (int i = 0; i < Len; ++i) {
            at[static_cast<size_t>(i)] = o;
            o += Buf[i] == 0xFF ? 2 : 1;
        }
        at[static_cast<size_t>(Len)] = o;
        for (const TLogMask& m : ranges) {
            // Ranges are clipped to the record, and any range left empty is dropped.
            const size_t from = std::min<size_t>(m.Offset, static_cast<size_t>(Len));
            const size_t to = std::min<size_t>(m.Offset + m.Length, static_cast<size_t>(Len));
            if (to > from)
                FOutMasks.push_back({at[from], at[to] - at[from]});
        }
    }
    // The buffer and masks are kept even with no callback, so LastOutput still shows the framed
    // record.
    const TOrvOutputEvent out = GetOnOutput();
    if (!out)
        return;
    // The masks are visible to CurrentOutputMasks on this thread only during the callback; the
    // pointer is cleared again even when the callback throws.
    tOutputMasks = &FOutMasks;
    try {
        out(FOutBuf.data(), n);
    } catch (...) {
        tOutputMasks = nullptr;
        throw;
    }
    tOutputMasks = nullptr;
}

std::vector<TLogMask> TOrvStream::LastOutputMasks() const
{
    std::lock_guard<std::mutex> g(FOutputLock);
    return FOutMasks;
}

const std::vector<TLogMask>& TOrvStreamBase::CurrentOutputMasks()
{
    static const std::vector<TLogMask> none;
    // Outside a HostWrite callback, an empty list is returned.
    return tOutputMasks ? *tOutputMasks : none;
}

TOrvOperatorStatus TOrvStreamBase::OperatorStatus()
{
    // A stream without a screen reports no lock, no error and no insert mode.
    return TOrvOperatorStatus();
}

// ---- what the session asks of a display stream ----------------------------------------

bool TOrvStream::TakeScreenUpdated()
{
    // The flag is read and cleared, so each screen update is reported once.
    if (!FDisplay || !FDisplay->Updated())
        return false;
    FDisplay->SetUpdated(false);
    return true;
}

std::string TOrvStream::DisplayStatus()
{
    return FDisplay ? FDisplay->Status() : std::string();
}

TOrvOperatorStatus TOrvStream::OperatorStatus()
{
    return FDisplay ? FDisplay->OperatorStatus() : TOrvOperatorStatus();
}

void TOrvStream::SetOperatorError(int Code)
{
    if (FDisplay)
        FDisplay->SetOperatorError(Code);
}

void TOrvStream::ResetOperatorError()
{
    if (FDisplay)
        FDisplay->ResetOperatorError();
}

void TOrvStream::SetInsertMode(bool Value)
{
    if (FDisplay)
        FDisplay->SetInsertMode(Value);
}

void TOrvStream::SettleStatus()
{
    if (FDisplay)
        FDisplay->SetHostLock(StreamLock());
}

bool TOrvStream::ShowPlainText(const uint8_t* Buf, int Len)
{
    if (!FDisplay)
        return false;
    // The first five bytes are the place of a record header.
    int lines = 0;
    WritePlainText(Buf + std::min(Len, 5), std::max(Len - 5, 0), lines);
    return true;
}

void TOrvStream::WritePlainText(const uint8_t* Text, int Len, int& Lines)
{
    TOrvdisplay& d = *FDisplay;
    ClearOutput();
    {
        auto g = d.Lock();
        const int size = d.GetSize();
        const int cols = d.Cols();
        int pos = 0;
        // Any text at all counts as the first line.
        Lines = Len > 0 ? 1 : 0;
        for (int i = 0; i < Len && pos < size; ++i) {
            const uint8_t b = Text[i];
            if (b == '\r') {
                // CR moves to the start of the next row: with 80 columns, pos 85 becomes 160. A
                // line is counted only while that row is on the screen.
                pos = (pos / cols + 1) * cols;
                if (pos < size)
                    ++Lines;
            } else if (b != '\n') {
                // Bytes are stored as received, untranslated. Writing stops at the last cell,
                // because the loop ends when pos reaches size.
                d.CharPlane[static_cast<size_t>(pos++)] = b;
            }
        }
        // The cursor goes to the first cell. The line count and the updated flag are set after the
        // display lock is released.
        d.SetCursorPosition(0);
    }
    d.SetPlainTextLines(Lines);
    d.SetUpdated(true);
}

std::vector<uint8_t> TOrvStream::LastOutput() const
{
    std::lock_guard<std::mutex> g(FOutputLock);
    // The copy is made under the output lock, so a HostWrite on another thread cannot change the
    // buffer while it is being read.
    return std::vector<uint8_t>(FOutBuf.begin(), FOutBuf.begin() + FOutLen);
}
