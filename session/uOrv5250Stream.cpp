/*
 * Runs the 5250 data stream of a session. It parses inbound records, applies their commands and
 * orders to TOrv5250display, and builds the outbound records: reads, AID replies, saved screens,
 * the query reply and negative responses. ProcessData locks the display and calls ProcessRecord.
 * ProcessRecord checks the header, acts on the opcode and passes each escape-introduced command to
 * Command; WriteToDisplay runs the orders of write commands. Writes widen a pending window and set
 * column marks, and both are committed to the display when the record ends. Sends and host-lock
 * changes made while InRecord() holds are queued and released after the display lock is dropped.
 */
#include "uOrv5250Stream.h"

#include "Exception.h"
#include "OwnerFreed.h"
#include "uOrv5250Consts.h"
#include "uOrv5250Field.h"
#include "uOrvLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>
#include <utility>

using namespace orv5250;

namespace {

// Two uppercase hex digits, e.g. 10 gives "0A".
std::string Hex2(uint8_t B)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%.2X", B);
    return buf;
}

void LogNotImplemented(uint8_t Cmd)
{
    MsgLog(1, "$ERROR:-> Comando 0x" + Hex2(Cmd) + " no implementado");
}

// Only blanks are trimmed; an all-blank or empty string gives an empty string.
std::string Trim(const std::string& S)
{
    const auto b = S.find_first_not_of(' ');
    if (b == std::string::npos)
        return std::string();
    const auto e = S.find_last_not_of(' ');
    return S.substr(b, e - b + 1);
}

// One outbound record: the RFC 1205 header, then Len bytes of Data.
std::vector<uint8_t> Frame(const uint8_t* Data, size_t Len, uint8_t Flags7, uint8_t Flags8, uint8_t Opcode)
{
    // The two-byte big-endian length counts the header too, e.g. 3 data bytes give HeaderSize + 3.
    // Bytes 4 and 5 stay zero from the vector's initialisation.
    std::vector<uint8_t> rec(HeaderSize + Len);
    const size_t total = rec.size();
    rec[0] = static_cast<uint8_t>(total >> 8);
    rec[1] = static_cast<uint8_t>(total);
    rec[2] = RecordType1;
    rec[3] = RecordType2;
    rec[6] = VarHeaderLen;
    rec[7] = Flags7;
    rec[8] = Flags8;
    rec[9] = Opcode;
    // A null Data with a non-zero Len leaves the data bytes zero.
    if (Len && Data)
        std::memcpy(rec.data() + HeaderSize, Data, Len);
    return rec;
}

} // namespace

// A bounded walk over the data of one record.
struct TOrv5250stream::TReader {
    // Has checks for K more bytes, while Peek and Next do not check, so every caller tests AtEnd
    // or Has first. Skip clamps to N and treats a negative count as zero, so Skip(R.N) always
    // lands at the end.
    const uint8_t* P;
    int N;
    int I = 0;
    bool Has(int K) const { return I + K <= N; }
    bool AtEnd() const { return I >= N; }
    uint8_t Peek() const { return P[I]; }
    uint8_t Next() { return P[I++]; }
    void Skip(int K) { I = std::min(N, I + std::max(K, 0)); }
};

// The display is created at the session size and then set to the 24x80 primary size. FSizeC 0
// makes the CacheSize call below fill the row and column tables.
TOrv5250stream::TOrv5250stream(int Rows, int Cols, bool Mono) : TOrvStream(Rows, Cols, Mono)
{
    SetDisplay(new TOrv5250display(Rows, Cols));
    FTermType = "IBM-5251-11";
    FErrorRow.store(Rows);
    FPrimRows = 24;
    FPrimCols = 80;
    Display5250()->SetSize(24, 80);
    Display5250()->clear();
    FPendTop = 0;
    FSizeC = 0;
    CacheSize();
}

TOrv5250stream::~TOrv5250stream() = default;

std::string TOrv5250stream::GetStatus()
{
    return TOrvStream::GetStatus();
}

std::string TOrv5250stream::MessageText() const
{
    // FTextLock guards the message text, the terminal type and the SOH bytes, which other threads
    // read while a record is applied.
    std::lock_guard<std::mutex> g(FTextLock);
    return FMessageText;
}

void TOrv5250stream::SetMessageText(const std::string& Text)
{
    std::lock_guard<std::mutex> g(FTextLock);
    FMessageText = Text;
}

void TOrv5250stream::SetTermTypeText(const std::string& Text)
{
    std::lock_guard<std::mutex> g(FTextLock);
    FTermType = Text;
}

std::string TOrv5250stream::TermTypeText() const
{
    std::lock_guard<std::mutex> g(FTextLock);
    return FTermType;
}

std::array<uint8_t, 8> TOrv5250stream::StartOfHeader() const
{
    std::lock_guard<std::mutex> g(FTextLock);
    return FSoh;
}

void TOrv5250stream::ClearMessageStr()
{
    SetMessageText(std::string());
    // The column marks are reset under the display lock, because ProcessRecord copies them into
    // the display under that lock.
    auto g = Display5250()->Lock();
    FColMarks.fill(0);
}

// A null stays a null and the two key codes Dup and FieldMark pass through untranslated; every
// other character goes through AscToEbc.
uint8_t TOrv5250stream::ToHost(uint8_t C) const
{
    if (C == 0)
        return 0;
    if (C == Dup || C == FieldMark)
        return C;
    return AscToEbc[C];
}

// ---------------------------------------------------------------------------------------
// Sending

void TOrv5250stream::SendPacket(int Len, uint8_t Flags7, uint8_t Flags8, uint8_t Opcode, const uint8_t* Data)
{
    // A negative length is sent as an empty record.
    Send(Frame(Data, static_cast<size_t>(std::max(Len, 0)), Flags7, Flags8, Opcode), {});
}

void TOrv5250stream::Send(std::vector<uint8_t> Record, std::vector<std::pair<int, int>> Masks, bool SavedScreen)
{
    // Every send clears FMaySend. ProcessRecord sets it again from FInvited at the end of each
    // record.
    FMaySend.store(false);
    if (InRecord()) {
        // Sent once the record is processed and the display is unlocked. One record holds
        // back at most one saved screen: a later Save Screen of the same record replaces
        // the one before, so a record of repeated commands costs one screen, not one each.
        std::lock_guard<std::mutex> g(FPendingLock);
        // FPendingSave is the queue index of the saved screen; a replacement keeps the earlier
        // one's place in the send order.
        if (SavedScreen && FPendingSave >= 0) {
            FPendingSends[static_cast<size_t>(FPendingSave)] = {std::move(Record), std::move(Masks)};
            return;
        }
        if (SavedScreen)
            FPendingSave = static_cast<int>(FPendingSends.size());
        FPendingSends.emplace_back(std::move(Record), std::move(Masks));
        return;
    }
    // NonDisplayRanges reads FSendMasks, so the masks are set only around this one write, under
    // FSendLock.
    std::lock_guard<std::mutex> g(FSendLock);
    FSendMasks = std::move(Masks);
    HostWrite(Record.data(), static_cast<int>(Record.size()));
    FSendMasks.clear();
}

void TOrv5250stream::FlushSends()
{
    // The queue is swapped out under FPendingLock so that HostWrite runs without that lock.
    // FPendingSave is reset because its index no longer refers to anything.
    decltype(FPendingSends) sends;
    {
        std::lock_guard<std::mutex> g(FPendingLock);
        sends.swap(FPendingSends);
        FPendingSave = -1;
    }
    for (auto& [rec, masks] : sends) {
        std::lock_guard<std::mutex> g(FSendLock);
        FSendMasks = std::move(masks);
        HostWrite(rec.data(), static_cast<int>(rec.size()));
        FSendMasks.clear();
    }
}

void TOrv5250stream::ShowPlainLines(const std::string& Text)
{
    if (!Display())
        return;
    int lines = 0;
    WritePlainText(reinterpret_cast<const uint8_t*>(Text.data()), static_cast<int>(Text.size()), lines);
}

// Masks starting at or beyond Len are dropped and a negative start is clipped to 0, e.g. (-2, 5)
// becomes (0, 3). The length is measured from the clipped start, not cut at Len.
std::vector<TLogMask> TOrv5250stream::NonDisplayRanges(const uint8_t*, int Len)
{
    std::vector<TLogMask> out;
    for (const auto& [off, len] : FSendMasks) {
        const int from = std::max(off, 0);
        if (from < Len && off + len > from)
            out.push_back({static_cast<size_t>(from), static_cast<size_t>(off + len - from)});
    }
    return out;
}

void TOrv5250stream::SendSysReq(const std::string& Command)
{
    // The command is cut to one screen row of characters.
    const size_t row = static_cast<size_t>(std::max(Display5250()->Cols(), 0));
    std::vector<uint8_t> data;
    {
        // ToHost reads the translation tables, so they are held under LockTables for the whole
        // loop.
        auto g = LockTables();
        for (char c : Command.substr(0, row))
            data.push_back(ToHost(static_cast<uint8_t>(c)));
    }
    SendPacket(static_cast<int>(data.size()), FlagSysReq, 0, opNoOperation, data.empty() ? nullptr : data.data());
}

void TOrv5250stream::NegativeResponse(const std::array<uint8_t, 4>& Sense)
{
    MsgLog(1, "ERROR:-> Negative response " + Hex2(Sense[0]) + Hex2(Sense[1]) + Hex2(Sense[2]) + Hex2(Sense[3]) +
                     "; the rest of the record is dropped.");
    // FAbort stops ProcessRecord's command loop and WriteToDisplay's order loop, so the rest of
    // the record is not applied.
    SendPacket(4, FlagError, 0, opNoOperation, Sense.data());
    FAbort = true;
}

// ---------------------------------------------------------------------------------------
// Record processing

void TOrv5250stream::ProcessData()
{
    // The record is applied under the display lock, and FRecordThread names the thread doing it.
    // It is cleared on every exit path, normal or thrown.
    TOrv5250display* d = Display5250();
    try {
        auto g = d->Lock();
        FRecordThread.store(std::this_thread::get_id());
        ProcessRecord(FRecBuf.data(), FRecLen);
        FRecordThread.store(std::thread::id());
    } catch (const EOwnerFreed&) {
        FRecordThread.store(std::thread::id());
        throw;
    } catch (...) {
        // Any other failure drops the host locks and sends queued by the record, still runs the
        // base ProcessData, then rethrows.
        FRecordThread.store(std::thread::id());
        {
            std::lock_guard<std::mutex> g(FPendingLock);
            FDisplayLocks.clear();
            FPendingSends.clear();
            FPendingSave = -1;
        }
        TOrvStream::ProcessData();
        throw;
    }
    // The lock guard has gone out of scope here. Queued host locks are applied first, then queued
    // sends are flushed, so replies go out after the screen and lock state they describe.
    std::vector<uint32_t> locks;
    {
        std::lock_guard<std::mutex> g(FPendingLock);
        locks.swap(FDisplayLocks);
    }
    for (const uint32_t lock : locks)
        d->SetHostLock(lock);
    FlushSends();
    TOrvStream::ProcessData();
}

void TOrv5250stream::ProcessRecord(const uint8_t* Rec, int Len)
{
    TOrv5250display* d = Display5250();
    CacheSize();
    // The pending window starts inverted (top = rows, bottom = 0), so the first marked cell sets
    // both edges and an unmarked record fails the check at the end.
    FFormatSeen = false;
    FWritten = false;
    FAbort = false;
    FPendTop = d->Rows();
    FPendLeft = d->Cols();
    FPendBottom = 0;
    FPendRight = 0;
    // An empty record returns before the window commit and before FMaySend and FAidSent are
    // updated.
    if (Len <= 0)
        return;

    // Text in front of the record header (a host message before the data stream); a
    // record whose length merely begins with 0D carries the record type right after it.
    if (Rec[0] == 0x0D && !(Len >= 4 && Rec[2] == RecordType1 && Rec[3] == RecordType2)) {
        // Bytes above 0x08 are copied untranslated into cells from address 0, with flags and
        // attributes cleared. Bytes beyond the screen are consumed but not stored, and the header
        // is parsed from the first byte at or below 0x08.
        int i = 0;
        const int size = d->GetSize();
        while (i < Len && Rec[i] > 0x08) {
            if (i < size) {
                d->CharPlane[static_cast<size_t>(i)] = Rec[i];
                d->FlagPlane[static_cast<size_t>(i)] = 0;
                d->ExtPlane[static_cast<size_t>(i)] = 0;
            }
            ++i;
        }
        FWritten = true;
        Rec += i;
        Len -= i;
    }

    if (Len >= HeaderSize) {
        // The header length must lie between HeaderSize and the bytes received; bytes after it are
        // ignored.
        const int ll = (Rec[0] << 8) | Rec[1];
        if (ll < HeaderSize || ll > Len) {
            MsgLog(1, "ERROR:-> Record length " + std::to_string(ll) + " does not match the " + std::to_string(Len) +
                             " bytes received; record ignored.");
        } else {
            const uint8_t opcode = Rec[9];
            // A start-up response record skips both the opcode handling and the command scan.
            if (Rec[4] & HdrStartupResponse) {
                StartupResponse(Rec, ll);
            } else {
                switch (opcode) {
                case opInvite:
                    FInvited.store(true);
                    break;
                case opOutputOnly:
                    FPendTop = d->Rows(), FPendLeft = d->Cols(), FPendBottom = 0, FPendRight = 0;
                    // Output-only locks the keyboard now and queues two host locks for after the
                    // record, sending then waiting.
                    SetStreamLock(lrWaiting);
                    QueueLock(lrSending);
                    QueueLock(lrWaiting);
                    break;
                case opPutGet:
                    FInvited.store(true);
                    FPendTop = d->Rows(), FPendLeft = d->Cols(), FPendBottom = 0, FPendRight = 0;
                    break;
                case opReadScreen:
                    FPendTop = d->Rows(), FPendLeft = d->Cols(), FPendBottom = 0, FPendRight = 0;
                    break;
                case opCancelInvite:
                    FInvited.store(false);
                    SendPacket(0, 0, 0, opCancelInvite, nullptr);
                    break;
                case opMessageLightOn:
                    FMessageLight.store(true);
                    break;
                case opMessageLightOff:
                    FMessageLight.store(false);
                    break;
                default:
                    break;
                }
                // Bytes other than Escape are skipped, and an Escape as the last byte is dropped.
                // Command consumes the command code and its parameters.
                TReader r{Rec + HeaderSize, ll - HeaderSize};
                while (!r.AtEnd() && !FAbort) {
                    if (r.Next() != Escape)
                        continue;
                    if (r.AtEnd())
                        break;
                    Command(r);
                }
            }
        }
    } else if (Len > 0) {
        MsgLog(1, "ERROR:-> Record of " + std::to_string(Len) + " bytes is shorter than its header; ignored.");
    }

    if (FWritten) {
        if (FPendLeft < FPendRight && FPendTop < FPendBottom) {
            d->SetWinTop(FPendTop);
            d->SetWinLeft(FPendLeft);
            d->SetWinBottom(FPendBottom);
            d->SetWinRight(FPendRight);
            d->ColumnMarks = FColMarks;
        }
        d->update();
    }
    // FMaySend follows the invitation state the record left. FAidSent is cleared, so a later saved
    // screen reports a pending system wait as waiting.
    FMaySend.store(FInvited.load());
    FAidSent.store(false);
}

void TOrv5250stream::StartupResponse(const uint8_t* Rec, int Len)
{
    // From and To are inclusive and reading stops at Len, e.g. text(16, 19) gives at most four
    // characters.
    auto text = [&](int From, int To) {
        std::string s;
        for (int i = From; i <= To && i < Len; ++i)
            s.push_back(static_cast<char>(EbcToAsc[Rec[i]]));
        return s;
    };
    const std::string code = text(16, 19);
    const std::string msg = code + std::string(StartupResponseText(code)) + " System: " + Trim(text(20, 27)) +
                            " Object: " + Trim(text(28, 37));
    SetMessageText(msg);
    MsgLog(4, "Start-up response: " + msg);
}

// Returns false only for an unknown command code. The reader then stands just after the code, and
// ProcessRecord's scan resumes looking for the next Escape.
bool TOrv5250stream::Command(TReader& R)
{
    TOrv5250display* d = Display5250();
    const uint8_t cmd = R.Next();
    switch (cmd) {
    case cmdSaveScreen:
        SaveScreen();
        break;
    case cmdSavePartialScreen:
        LogNotImplemented(cmd);
        R.Skip(5); // flag, top row, left column, depth, width
        break;
    case cmdWriteToDisplay:
        WriteToDisplay(R);
        break;
    case cmdRestoreScreen:
        RestoreScreen(R);
        break;
    case cmdRestorePartialScreen:
        LogNotImplemented(cmd);
        R.Skip(R.N); // its data is the rest of the record
        break;
    case cmdCopyToPrinter:
        LogNotImplemented(cmd);
        break;
    case cmdClearUnitAlternate:
        R.Skip(1); // parameter byte
        // CacheSize must run between the size change and ClearScreen so that the row and column
        // tables and FSizeC match the new size.
        d->SetSize(FAltRows, FAltCols);
        CacheSize();
        ClearScreen();
        break;
    case cmdWriteErrorCode:
        WriteErrorCode(R);
        break;
    case cmdWriteErrorCodeToWindow:
        MsgLog(1, "ERROR:-> Comando $" + Hex2(cmd) + " no implementado");
        R.Skip(2); // start and end column; the message follows up to the next command
        while (!R.AtEnd() && R.Peek() != Escape)
            R.Next();
        break;
    case cmdRoll:
        LogNotImplemented(cmd);
        R.Skip(3); // direction and lines, top row, bottom row
        break;
    case cmdClearUnit:
        SetStreamLock(lrWaiting);
        d->SetSize(FPrimRows, FPrimCols);
        CacheSize();
        ClearScreen();
        break;
    case cmdReadInputFields:
        ReadCommand(R, rcReadInputFields);
        break;
    case cmdClearFormatTable:
        ClearScreen();
        break;
    case cmdReadMdtFields:
        ReadCommand(R, rcReadMDTFields);
        break;
    case cmdReadScreen:
        ReadScreen();
        break;
    case cmdReadScreenExtended:
        LogNotImplemented(cmd);
        break;
    case cmdReadImmediate:
        FInvited.store(true);
        ReadImmediate(false);
        break;
    case cmdReadMdtAlternate:
        ReadCommand(R, rcReadMDTAlternate);
        MsgLog(1, "ERROR:-> Comando $" + Hex2(cmd) + " no implementado");
        break;
    case cmdReadMdtImmediateAlternate:
        FInvited.store(true);
        ReadImmediate(true);
        break;
    case cmdWriteStructuredField:
        WriteStructuredField(R);
        break;
    case cmdWriteSingleStructuredField: {
        LogNotImplemented(cmd);
        if (R.Has(2)) {
            // The length counts its own two bytes. Skipping at least 2 keeps a length below 2 from
            // leaving the reader on the length bytes.
            const int ll = (R.P[R.I] << 8) | R.P[R.I + 1];
            R.Skip(std::max(ll, 2));
        } else {
            R.Skip(R.N);
        }
        break;
    }
    default:
        MsgLog(1, "ERROR:-> Comando desconocido: $" + Hex2(cmd) + " procesando TOrv5250stream.ProcessData");
        return false;
    }
    return true;
}

// Resets everything that belongs to a format: insert cursor, field table, FCW list, column marks,
// pending window and message. FFormatSeen makes the next Unlock put the cursor on the first input
// field, and writing restarts at address 0.
void TOrv5250stream::ClearScreen()
{
    TOrv5250display* d = Display5250();
    FIcAddr = 0;
    FIcFlag = false;
    d->clear();
    FFcwList.clear();
    FColMarks.fill(0);
    FPendTop = d->Rows();
    FPendLeft = d->Cols();
    FPendBottom = 0;
    FPendRight = 0;
    SetMessageText(std::string());
    FFormatSeen = true;
    FWritten = true;
    FAddr = 0;
}

// FRowOf and FColOf turn a linear address into a 0-based row and column, e.g. with 80 columns
// address 165 is row 2, column 5. They are rebuilt only when the size or the width changes.
void TOrv5250stream::CacheSize()
{
    const int size = Display5250()->GetSize();
    const int cols = Display5250()->Cols();
    if (size == FSizeC && cols == FColsC)
        return;
    FSizeC = size;
    FColsC = cols;
    // A row at a time: every stream and every size change fills these.
    const int end = std::min(size, TOrvdisplay::PlaneSize);
    for (int p = 0, r = 0; p < end; p += cols, ++r) {
        const size_t n = static_cast<size_t>(std::min(cols, end - p));
        std::fill_n(FRowOf.data() + p, n, static_cast<uint16_t>(r));
        std::iota(FColOf.data() + p, FColOf.data() + p + n, uint16_t{0});
    }
}

// The top three bits of CC1 select the reset. With r the selector: 1 only locks; 2 clears the MDT
// of non-bypass fields; 3 clears every MDT; 4 nulls modified input fields; 5 clears non-bypass
// MDTs and nulls all input fields; 6 clears non-bypass MDTs and nulls those that were modified; 7
// clears every MDT and nulls all input fields. For example, CC1 0xA0 gives r = 5.
void TOrv5250stream::ApplyCC1(uint8_t CC1)
{
    const int r = CC1 >> 5;
    if (r == 0)
        return;
    SetStreamLock(lrWaiting);
    TOrv5250display* d = Display5250();
    const int size = d->GetSize();
    for (int n = TOrv5250display::MaxFields; n >= 1; --n) {
        TField5250* f = d->Field(n);
        if (!f)
            continue;
        // The MDT is captured before it is cleared, because selectors 4 and 6 null a field by its
        // earlier MDT.
        const bool wasModified = f->Mdt;
        if (r == 3 || r == 7 || ((r == 2 || r == 5 || r == 6) && !f->Bypass()))
            f->Mdt = 0;
        if (!f->Bypass() && (r == 5 || r == 7 || ((r == 4 || r == 6) && wasModified))) {
            // Both the record's data and its screen cells are nulled; the cells are clipped to the
            // screen.
            std::fill(f->Data.begin(), f->Data.end(), 0);
            const int first = d->FirstDataPos(*f);
            for (int i = 0; i < f->Length && first + i < size; ++i)
                d->CharPlane[static_cast<size_t>(first + i)] = 0;
            FWritten = true;
        }
    }
}

// Returns the first non-bypass field by slot number, not by screen address, and 0 when there is
// none.
int TOrv5250stream::FirstInputPos() const
{
    TOrv5250display* d = Display5250();
    for (int n = 1; n <= TOrv5250display::MaxFields; ++n)
        if (const TField5250* f = d->Field(n); f && !f->Bypass())
            return d->FirstDataPos(*f);
    return 0;
}

void TOrv5250stream::Unlock(uint8_t CC2)
{
    TOrv5250display* d = Display5250();
    // The insert cursor stands until a new format; without one the cursor goes to the
    // first input field, unless the host asked it to stay where it is.
    if (FIcFlag)
        d->SetCursorPosition(FIcAddr);
    else if (!(CC2 & 0x40) || FFormatSeen)
        d->SetCursorPosition(FirstInputPos());
    SetStreamLock(0);
}

void TOrv5250stream::MessageLightFromCC2(uint8_t CC2)
{
    // The low two bits of CC2 set the message light: 2 turns it off, 1 and 3 turn it on, and 0
    // leaves it unchanged.
    switch (CC2 & 0x03) {
    case 2:
        FMessageLight.store(false);
        break;
    case 1:
    case 3:
        FMessageLight.store(true);
        break;
    default:
        break;
    }
}

void TOrv5250stream::ReadCommand(TReader& R, TNextReadCommand Mode)
{
    FInvited.store(true);
    // Both control characters always follow a read command.
    const uint8_t cc1 = R.Has(1) ? R.Next() : 0;
    // A missing control byte reads as 0, so CC1 resets nothing and CC2 requests no cursor hold.
    const uint8_t cc2 = R.Has(1) ? R.Next() : 0;
    ApplyCC1(cc1);
    Unlock(cc2);
    MessageLightFromCC2(cc2);
    // The read mode decides which fields the next AID reply in readModifiedCommand carries.
    FReadMode.store(Mode);
}

// A byte in 0x20-0x3F becomes an attribute cell and the current attribute. Any other byte is
// translated into a character cell, flagged with the current attribute, and given its field's
// attribute or the last attribute seen. The address wraps to 0 at the screen's end, and an invalid
// address restarts at 0.
void TOrv5250stream::WriteCell(uint8_t Byte)
{
    TOrv5250display* d = Display5250();
    const int size = FSizeC;
    if (FAddr < 0 || FAddr >= size)
        FAddr = 0;
    const size_t p = static_cast<size_t>(FAddr);
    if (Byte >= 0x20 && Byte <= 0x3F) {
        FCurAttr = Byte;
        FLastAttr = Byte;
        d->CharPlane[p] = TOrv5250display::AttrCell;
        d->FlagPlane[p] = Byte;
        d->ExtPlane[p] = Byte;
    } else {
        d->CharPlane[p] = EbcToAsc[Byte];
        d->FlagPlane[p] = FCurAttr;
        // Inside a field the field's attribute is the one in effect.
        const int num = d->FieldNumAtFast(FAddr);
        const TField5250* f = num ? d->Field(num) : nullptr;
        d->ExtPlane[p] = f ? f->Attr : FLastAttr;
    }
    Mark(FAddr);
    if (++FAddr >= size)
        FAddr = 0;
}

void TOrv5250stream::WriteText(TReader& R)
{
    // What WriteCell does for each character, for a run of them: text is most of a
    // full-screen record, so the run is marked once rather than cell by cell.
    TOrv5250display* d = Display5250();
    // FSizeC is the size from the last CacheSize, so every size change must be followed by
    // CacheSize before text is written.
    const int size = FSizeC;
    if (FAddr < 0 || FAddr >= size)
        FAddr = 0;
    const int start = FAddr;
    const uint8_t curAttr = FCurAttr;
    const uint8_t lastAttr = FLastAttr;
    int p = FAddr;
    int count = 0;
    // The run stops at any byte below 0x40 and at 0xFF; those are orders, attributes or Escape,
    // and go through WriteToDisplay's switch.
    while (!R.AtEnd() && R.Peek() >= 0x40 && R.Peek() != 0xFF) {
        const size_t c = static_cast<size_t>(p);
        d->CharPlane[c] = EbcToAsc[R.Next()];
        d->FlagPlane[c] = curAttr;
        // Field(0) is null, so a cell outside any field takes the last attribute.
        const TField5250* f = d->Field(d->FieldNumAtFast(p));
        d->ExtPlane[c] = f ? f->Attr : lastAttr;
        if (++p >= size)
            p = 0;
        ++count;
    }
    FAddr = p;
    MarkRun(start, count);
}

// Widens the pending window and column marks to cover Count cells from Start. A run past the
// screen's end is split, e.g. with size 1920, Start 1900 and Count 40 becomes 1900+20 and 0+20.
void TOrv5250stream::MarkRun(int Start, int Count)
{
    const int size = FSizeC;
    if (Count <= 0 || Start < 0 || Start >= size)
        return;
    if (Count > size)
        Count = size;
    if (Start + Count > size) {
        MarkRun(Start, size - Start);
        MarkRun(0, Count - (size - Start));
        return;
    }
    const int last = Start + Count - 1;
    const int r0 = FRowOf[static_cast<size_t>(Start)], r1 = FRowOf[static_cast<size_t>(last)];
    const int c0 = FColOf[static_cast<size_t>(Start)], c1 = FColOf[static_cast<size_t>(last)];
    FPendTop = std::min(FPendTop, r0);
    FPendBottom = std::max(FPendBottom, r1);
    const auto markCols = [this](int From, int To) {
        for (int c = From; c <= To && c < static_cast<int>(FColMarks.size()); ++c)
            FColMarks[static_cast<size_t>(c)] = 1;
        FPendLeft = std::min(FPendLeft, From);
        FPendRight = std::max(FPendRight, To);
    };
    // A one-row run marks its own columns. A run of three or more rows, or one whose two partial
    // rows together cover every column, marks all columns. Otherwise two ranges are marked, e.g.
    // with 80 columns, a run from row 3 column 70 to row 4 column 9 marks 70-79 and 0-9.
    if (r0 == r1)
        markCols(c0, c1);
    else if (r1 - r0 >= 2 || c1 + 1 >= c0)
        markCols(0, FColsC - 1);
    else {
        markCols(c0, FColsC - 1);
        markCols(0, c1);
    }
}

// A write needs both control bytes, otherwise the rest of the record is skipped. FSeq restarts at
// the highest sequence number among the fields already present, so resequenced new fields continue
// the numbering.
void TOrv5250stream::WriteToDisplay(TReader& R)
{
    TOrv5250display* d = Display5250();
    if (!R.Has(2)) {
        R.Skip(R.N);
        return;
    }
    const uint8_t cc1 = R.Next();
    const uint8_t cc2 = R.Next();
    ApplyCC1(cc1);
    FSeq = 0;
    for (int n = 1; n <= TOrv5250display::MaxFields; ++n)
        if (const TField5250* f = d->Field(n))
            FSeq = std::max<int>(FSeq, f->Seq);
    // FLastAttr is reset, so text before any attribute in this write, outside a field, gets
    // extended attribute 0.
    FLastAttr = 0;
    FWritten = true;

    const int rows = d->Rows();
    const int cols = d->Cols();
    // The loop stops at the next Escape without consuming it, leaving it for ProcessRecord's scan.
    while (!R.AtEnd() && !FAbort && R.Peek() != Escape) {
        if (R.Peek() >= 0x40 && R.Peek() != 0xFF) {
            WriteText(R);
            continue;
        }
        const uint8_t b = R.Next();
        switch (b) {
        case ordSOH: {
            if (!R.Has(1))
                return;
            // A count byte, then that many bytes. The first seven go to FSoh[1..7] with FSoh[0]
            // left 0, and any extra bytes are consumed and dropped.
            const int n = R.Next();
            {
                std::lock_guard<std::mutex> g(FTextLock);
                FSoh.fill(0);
                for (int i = 0; i < n && R.Has(1); ++i) {
                    const uint8_t v = R.Next();
                    if (i < 7)
                        FSoh[static_cast<size_t>(i + 1)] = v;
                }
            }
            d->clearFldList();
            FFcwList.clear();
            FFormatSeen = true;
            FIcAddr = 0;
            FIcFlag = false;
            const int er = StartOfHeader()[4];
            // The error row comes from FSoh[4]; a value of 0 or one past the screen falls back to
            // the last row, e.g. 24.
            FErrorRow.store(er >= 1 && er <= rows ? er : rows);
            break;
        }
        case ordRA: {
            if (!R.Has(2))
                return;
            const int row = R.Next();
            const int col = R.Next();
            if (row == 0xFF) {
                // Fills from the current address to the screen's end with the translation of byte
                // 0.
                RepeatToAddress(row, col, 0, true);
                break;
            }
            // Like a buffer address, a target off the screen or behind the current
            // address is refused rather than run to the screen's end or wrapped.
            if (row < 1 || row > rows || col < 1 || col > cols) {
                NegativeResponse(NrInvalidRowCol);
                return;
            }
            // For example, with 80 columns, row 2 column 1 is address 80; if the write address is
            // already 100, the order is refused.
            if ((row - 1) * cols + col - 1 < FAddr) {
                NegativeResponse(NrRepeatBeforeAddress);
                return;
            }
            if (!R.Has(1))
                return;
            RepeatToAddress(row, col, R.Next(), false);
            break;
        }
        case ordEA: {
            MsgLog(1, "ERROR:-> Orden $" + Hex2(b) + " no implementada");
            if (!R.Has(3))
                return;
            R.Skip(2);                // row, column
            const int len = R.Next(); // the length byte counts itself and the attribute types
            // A length byte of 0 gives a Skip of -1, which Skip treats as 0.
            R.Skip(len - 1);
            break;
        }
        case ordTD: {
            LogNotImplemented(b);
            if (!R.Has(2))
                return;
            const int len = (R.Next() << 8) | R.Next();
            R.Skip(len);
            break;
        }
        case ordSBA: {
            if (!R.Has(2))
                return;
            const int row = R.Next();
            int col = R.Next();
            // Row 1 column 0 is accepted as column 1 only when a start-field order follows.
            if (row == 1 && col == 0 && R.Has(1) && R.Peek() == ordSF)
                col = 1;
            if (row < 1 || row > rows || col < 1 || col > cols) {
                NegativeResponse(NrInvalidRowCol);
                return;
            }
            FAddr = (row - 1) * cols + col - 1;
            Mark(FAddr);
            break;
        }
        case ordWEA:
            LogNotImplemented(b);
            R.Skip(2); // attribute type, attribute
            break;
        case ordIC:
        case ordMC: {
            if (!R.Has(2))
                return;
            const int row = R.Next();
            const int col = R.Next();
            // An IC or MC target off the screen becomes address 0 instead of a negative response.
            // FIcFlag makes Unlock put the cursor here.
            int pos = (row - 1) * cols + col - 1;
            if (row < 1 || row > rows || col < 1 || col > cols)
                pos = 0;
            FIcAddr = pos;
            FIcFlag = true;
            Mark(pos);
            break;
        }
        case ordWDSF: {
            LogNotImplemented(b);
            if (!R.Has(2))
                return;
            const int ll = (R.P[R.I] << 8) | R.P[R.I + 1];
            R.Skip(std::max(ll, 2));
            break;
        }
        case ordSF:
            // A field cut short by the record's end ends the write there, skipping the unlock, the
            // message light and the field data pass below.
            if (!StartField(R))
                return;
            break;
        default:
            // The single bytes 0x01-0x1E and 0xFF are logged and skipped. Any other byte below
            // 0x40 (0x00, 0x1F, or an attribute 0x20-0x3F) goes to WriteCell.
            if ((b >= 0x01 && b <= 0x1E) || b == 0xFF) {
                MsgLog(1, "ERROR:-> Orden desconocida: $" + Hex2(b) + " procesando TOrv5250stream.writeToDisplay");
                break;
            }
            WriteCell(b);
            break;
        }
    }

    // The keyboard unlocks only when CC2 has bit 0x08.
    if (cc2 & 0x08)
        Unlock(cc2);
    MessageLightFromCC2(cc2);

    // Field records follow what the orders wrote into their cells.
    const int size = d->GetSize();
    for (int n = 1; n <= TOrv5250display::MaxFields; ++n) {
        TField5250* f = d->Field(n);
        if (!f)
            continue;
        // Each record's data is refreshed from the character plane at its start row and column,
        // and an attribute cell inside its span reads as a null.
        const int first = (f->StartRow - 1) * cols + f->StartCol - 1;
        for (int i = 0; i < f->Length && first + i < size; ++i) {
            const uint8_t c = d->CharPlane[static_cast<size_t>(first + i)];
            f->Data[static_cast<size_t>(i)] = c == TOrv5250display::AttrCell ? 0 : c;
        }
    }
}

// Locks the keyboard if it is unlocked, then parses the order. First comes an optional FFW whose
// first byte has 0x40 in its top two bits, then control words in byte pairs until a byte in
// 0x20-0x3F, which is the screen attribute, then a two-byte length. The field's attribute cell is
// the current address.
bool TOrv5250stream::StartField(TReader& R)
{
    TOrv5250display* d = Display5250();
    if (StreamLock() == 0)
        SetStreamLock(lrWaiting);
    FFormatSeen = true;
    TField5250 f;
    if (!R.Has(1))
        return false;
    uint8_t b = R.Next();
    if ((b & 0xC0) == 0x40) {
        if (!R.Has(2))
            return false;
        f.Ffw1 = b;
        f.Ffw2 = R.Next();
        b = R.Next();
    }
    // Any number of control words, up to the screen attribute.
    bool fcwKept = false;
    // Each pass consumes the second byte of a pair and the next lead byte, so Has(2) covers both.
    while (b < 0x20 || b > 0x3F) {
        if (!R.Has(2))
            return false;
        const uint8_t c2 = R.Next();
        const uint16_t fcw = static_cast<uint16_t>((b << 8) | c2);
        // A control word repeated anywhere in the current format is ignored. Only the first new
        // one is kept in Fcw1 and Fcw2, and the 0x8100 word gives the field the next sequence
        // number, capped at 255.
        if (FFcwList.insert(fcw).second) {
            if (fcw == 0x8100)
                f.Seq = static_cast<uint8_t>(std::min(++FSeq, 255));
            if (!fcwKept) {
                f.Fcw1 = b;
                f.Fcw2 = c2;
                fcwKept = true;
            }
        }
        b = R.Next();
    }
    f.Attr = b;
    if (!R.Has(2))
        return false;
    f.Length = static_cast<uint16_t>((R.Next() << 8) | R.Next());

    const int cols = FColsC;
    const int size = FSizeC;
    // The first data cell follows the attribute cell, e.g. with 80 columns an attribute at address
    // 79 (row 1, column 80) gives column 81, which wraps to row 2, column 1.
    int row = FAddr / cols + 1;
    int col = FAddr % cols + 2;
    if (col > cols) {
        col = 1;
        ++row;
    }
    f.StartRow = static_cast<uint8_t>(std::min(row, 255));
    f.StartCol = static_cast<uint8_t>(col);
    f.Mdt = (f.Ffw1 & 0x08) ? 1 : 0;
    Mark(FAddr);
    const int a = FAddr;
    // Slot 0 takes the first free slot. A full table or an off-screen start writes nothing and the
    // order is still consumed; an exception from insertFA reaches ProcessData.
    d->insertFA(f, 0);
    // The address moves past the attribute cell only; the text that follows fills the data cells.
    FAddr = (a + 1) % size;
    Mark(FAddr);
    return true;
}

void TOrv5250stream::RepeatToAddress(int Row, int Col, uint8_t Char, bool ToEnd)
{
    TOrv5250display* d = Display5250();
    const int size = d->GetSize();
    const int cols = d->Cols();
    // t is one past the target, e.g. with 80 columns, write address 10 and target row 1 column 20,
    // t = 20, so cells 10-19 are filled and the address ends at 20.
    int t = ToEnd ? size : (Row - 1) * cols + Col; // one past the target cell
    if (t > size || t < 0)
        t = size;
    int count;
    if (t == 0)
        count = size - FAddr;
    else if (t > FAddr)
        count = t - FAddr;
    else
        count = size - FAddr + t;
    const uint8_t ch = EbcToAsc[Char];
    for (int k = 0; k < count; ++k) {
        const int p = (FAddr + k) % size;
        const size_t c = static_cast<size_t>(p);
        d->CharPlane[c] = ch;
        // The cell's old flag byte moves to the extended attribute plane before the flag takes the
        // current attribute plus CellChanged.
        d->ExtPlane[c] = d->FlagPlane[c];
        d->FlagPlane[c] = static_cast<uint8_t>(FCurAttr | TOrvdisplay::CellChanged);
        Mark(p);
    }
    // A fill to the screen's end leaves the address at 0.
    FAddr = t % size;
}

// Collects message bytes until an order code, 0xFF or one row's width. An IC order inside moves
// the cursor at once. Attribute bytes go to the screen copy but not to the message text. The
// message either becomes the message text or is written on the error row, with the write address
// restored afterwards. Both paths unlock the keyboard.
void TOrv5250stream::WriteErrorCode(TReader& R)
{
    TOrv5250display* d = Display5250();
    const int cols = d->Cols();
    std::string text;
    std::vector<uint8_t> raw;
    while (!R.AtEnd()) {
        const uint8_t b = R.Peek();
        if (b == ordIC) {
            if (!R.Has(3)) {
                R.Skip(R.N);
                break;
            }
            R.Next();
            const int row = R.Next();
            const int col = R.Next();
            if (row >= 1 && row <= d->Rows() && col >= 1 && col <= cols)
                d->SetCursorPosition((row - 1) * cols + col - 1);
            continue;
        }
        if ((b >= 0x01 && b <= 0x1E) || b == 0xFF)
            break;
        if (static_cast<int>(raw.size()) >= cols)
            break;
        R.Next();
        raw.push_back(b);
        if (b < 0x20 || b > 0x3F)
            text.push_back(static_cast<char>(EbcToAsc[b]));
    }
    if (FMessageMode.load()) {
        SetMessageText(Trim(text));
    } else {
        // The error row is kept within the screen even if it was stored out of range.
        const int row = std::clamp(FErrorRow.load(), 1, d->Rows());
        const int saved = FAddr;
        FAddr = (row - 1) * cols;
        for (uint8_t b : raw)
            WriteCell(b);
        FAddr = saved;
    }
    SetStreamLock(0);
    FWritten = true;
}

void TOrv5250stream::WriteStructuredField(TReader& R)
{
    if (!R.Has(2)) {
        R.Skip(R.N);
        return;
    }
    // The two-byte length counts itself. Only a structured field starting D9 70 gets a reply, and
    // every other kind is skipped.
    const int ll = (R.Next() << 8) | R.Next();
    const int start = R.I;
    const bool query = R.Has(2) && R.P[R.I] == 0xD9 && R.P[R.I + 1] == 0x70;
    R.I = start;
    R.Skip(ll - 2);
    if (query)
        QueryReply();
}

// Builds a fixed 61-byte reply. The device type is characters 4-7 of the terminal type text, and
// the model comes from characters 8-10; e.g. "IBM-5251-11" gives "5251", then a blank (its '-' is
// no digit) and "11". Other lengths give "00" and character 9. The last set byte depends on the
// 132-column alternate size and on FMono.
void TOrv5250stream::QueryReply()
{
    const std::string tt = TermTypeText();
    auto ch = [&](size_t i) -> uint8_t { return i < tt.size() ? static_cast<uint8_t>(tt[i]) : ' '; };
    auto isDigit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    std::vector<uint8_t> q = {0x00, 0x00, 0x88, 0x00, 0x3A, 0xD9, 0x70, 0x80, 0x06, 0x00, 0x01, 0x01, 0x00};
    q.resize(29, 0x00); // 16 reserved bytes
    q.push_back(0x01);  // a display station
    for (size_t i = 4; i < 8; ++i)
        q.push_back(AscToEbc[ch(i)]);
    uint8_t model[3];
    if (tt.size() == 11) {
        model[0] = isDigit(ch(8)) ? '0' : ' ';
        model[1] = ch(9);
        model[2] = ch(10);
    } else {
        model[0] = '0';
        model[1] = '0';
        model[2] = ch(9);
    }
    for (uint8_t c : model)
        q.push_back(AscToEbc[c]);
    // keyboard 02, extended keyboard, reserved, serial number, 256 input fields,
    // customisation, reserved
    const uint8_t tail[] = {0x02, 0x00, 0x00, 0x00, 0x61, 0x50, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    q.insert(q.end(), std::begin(tail), std::end(tail));
    q.push_back(static_cast<uint8_t>((FAltCols == 132 ? 0x20 : 0x10) | (FMono ? 0x00 : 0x01)));
    q.resize(61, 0x00);
    SendPacket(static_cast<int>(q.size()), 0, 0, opNoOperation, q.data());
}

// ---------------------------------------------------------------------------------------
// Save and restore

int TOrv5250stream::MaxSaveSize()
{
    // Header, three planes run-length coded at two bytes per cell at worst, the field
    // count, 256 field headers and at most one data byte per cell (fields never overlap),
    // the status byte.
    return 12 + 3 * 2 * TOrvdisplay::MaxCells + 2 + TOrv5250display::MaxFields * 17 + TOrvdisplay::MaxCells + 1;
}

// Lays out a Restore Screen command that RestoreScreen parses back. It holds the size flag and
// size, cursor row and column (0-based), window, error row, three run-length coded planes and the
// field count. Each field follows as 16 header bytes with 0xFF and its slot number, then its data.
// The status byte comes last.
std::vector<uint8_t> TOrv5250stream::BuildSave(std::vector<std::pair<int, int>>& Masks) const
{
    TOrv5250display* d = Display5250();
    const int rows = d->Rows();
    const int cols = d->Cols();
    const int size = d->GetSize();
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(MaxSaveSize()));
    const int cur = d->CursorPosition();
    out.insert(out.end(), {Escape, cmdRestoreScreen, 0xFF, static_cast<uint8_t>(rows), static_cast<uint8_t>(cols),
                           static_cast<uint8_t>(cur / cols), static_cast<uint8_t>(cur % cols),
                           static_cast<uint8_t>(d->WinTop()), static_cast<uint8_t>(d->WinLeft()),
                           static_cast<uint8_t>(d->WinBottom()), static_cast<uint8_t>(d->WinRight()),
                           static_cast<uint8_t>(FErrorRow.load())});
    // Characters under a non-display attribute (a typed password) are secret.
    const uint8_t* chars = d->CharPlane.data();
    const uint8_t* ext = d->ExtPlane.data();
    auto secret = [&](int i) { return chars[i] != TOrv5250display::AttrCell && chars[i] != 0 && Orv5250NonDisplay(ext[i]); };
    // Each run is a count byte and a value byte; a run stops at 251 cells or where RunEnd finds a
    // different byte.
    auto rle = [&](const TOrvdisplay::TPlane& Plane, bool Characters) {
        int i = 0;
        while (i < size) {
            const uint8_t v = Plane.data()[i];
            const int n = static_cast<int>(TOrvdisplay::RunEnd(Plane.data(), static_cast<size_t>(i),
                                                               static_cast<size_t>(std::min(size, i + 251)))) -
                          i;
            out.push_back(static_cast<uint8_t>(n));
            bool hidden = false;
            // A run of nulls or attribute cells holds no character to hide.
            const bool shown = v != TOrv5250display::AttrCell && v != 0;
            for (int k = i; Characters && shown && k < i + n && !hidden; ++k)
                hidden = secret(k);
            // The mask covers the run's one value byte if any cell in it is secret. Offsets are
            // relative to the data, and SaveScreen adds HeaderSize.
            if (hidden)
                Masks.emplace_back(static_cast<int>(out.size()), 1);
            out.push_back(v);
            i += n;
        }
    };
    rle(d->CharPlane, true);
    rle(d->FlagPlane, false);
    rle(d->ExtPlane, false);
    const int count = d->getcountFldList();
    out.push_back(static_cast<uint8_t>(count >> 8));
    out.push_back(static_cast<uint8_t>(count));
    for (int n = 1; n <= TOrv5250display::MaxFields; ++n) {
        const TField5250* f = d->Field(n);
        if (!f)
            continue;
        out.insert(out.end(), {f->Ffw1, f->Ffw2, f->Fcw1, f->Fcw2, f->Attr, f->StartRow, f->StartCol, f->EndRow, f->EndCol,
                               static_cast<uint8_t>(f->Length >> 8), static_cast<uint8_t>(f->Length), f->Rows, f->Mdt, 0xFF,
                               static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        // The whole data of a field under a non-display attribute is masked.
        if (Orv5250NonDisplay(f->Attr) && !f->Data.empty())
            Masks.emplace_back(static_cast<int>(out.size()), static_cast<int>(f->Data.size()));
        out.insert(out.end(), f->Data.begin(), f->Data.end());
    }
    // '1' when the operator status shows system wait and no AID has gone out since the record;
    // RestoreScreen reads this byte back as the stream lock.
    out.push_back(TOrvStream::FDisplay->OperatorStatus().SystemWait() && !FAidSent.load() ? '1' : '0');
    return out;
}

void TOrv5250stream::SaveScreen()
{
    std::vector<std::pair<int, int>> masks;
    const std::vector<uint8_t> data = BuildSave(masks);
    for (auto& m : masks)
        m.first += HeaderSize;
    // Marked as a saved screen, so within one record only the last Save Screen is sent.
    Send(Frame(data.data(), data.size(), 0, 0, opSaveScreen), std::move(masks), true);
}

// Restores a BuildSave layout. An optional 0xFF size prefix comes first. The planes are decoded
// into zeroed temporaries, so a short stream leaves the remaining cells 0. Fields are re-entered
// through insertFA at their saved numbers. Any malformed part drops the rest of the record,
// keeping what was restored so far.
void TOrv5250stream::RestoreScreen(TReader& R)
{
    TOrv5250display* d = Display5250();
    auto bad = [&](const char* What) {
        MsgLog(1, std::string("ERROR:-> Restore Screen: ") + What + "; the rest of the record is dropped.");
        FAbort = true;
        R.Skip(R.N);
    };
    if (!R.Has(1))
        return bad("no data");
    if (R.Peek() == 0xFF) {
        R.Next();
        if (!R.Has(2))
            return bad("no screen size");
        const int rows = R.Next();
        const int cols = R.Next();
        if (rows < 1 || cols < 1 || cols > 132 || rows * cols > TOrvdisplay::MaxCells)
            return bad("invalid screen size");
        d->SetSize(rows, cols);
        CacheSize();
    }
    if (!R.Has(7))
        return bad("short header");
    const int rows = d->Rows();
    const int cols = d->Cols();
    const int size = d->GetSize();
    const int crow = R.Next();
    const int ccol = R.Next();
    // Cursor row and column are 0-based here; either one out of range puts the cursor at 0.
    int cursor = crow * cols + ccol;
    if (crow >= rows || ccol >= cols)
        cursor = 0;
    d->SetCursorPosition(cursor);
    FIcAddr = cursor;
    FIcFlag = true;
    const int top = R.Next(), left = R.Next(), bottom = R.Next(), right = R.Next();
    d->SetWinTop(top);
    d->SetWinLeft(left);
    d->SetWinBottom(bottom);
    d->SetWinRight(right);
    const int er = R.Next();
    FErrorRow.store(er >= 1 && er <= rows ? er : rows);

    auto plane = [&](TOrvdisplay::TPlane& P) {
        int i = 0;
        while (i < size && R.Has(2)) {
            const int n = R.Next();
            const uint8_t v = R.Next();
            for (int k = 0; k < n && i < size; ++k)
                P[static_cast<size_t>(i++)] = v;
        }
    };
    TOrvdisplay::TPlane chars{}, flags{}, ext{};
    plane(chars);
    plane(flags);
    plane(ext);
    for (int i = 0; i < size; ++i) {
        d->CharPlane[static_cast<size_t>(i)] = chars[static_cast<size_t>(i)];
        d->FlagPlane[static_cast<size_t>(i)] = flags[static_cast<size_t>(i)];
        d->ExtPlane[static_cast<size_t>(i)] = ext[static_cast<size_t>(i)];
    }
    d->clearFldList();
    // The field-number plane is zeroed cell by cell before fields are re-entered.
    for (int i = 0; i < size; ++i)
        d->SetFieldNumAt(i, 0);
    FFcwList.clear();
    FFormatSeen = true;
    FWritten = true;

    int count = 0;
    if (R.Has(2))
        count = (R.Next() << 8) | R.Next();
    count = std::min(count, TOrv5250display::MaxFields);
    for (int k = 0; k < count; ++k) {
        if (!R.Has(13))
            return bad("short field record");
        TField5250 f;
        f.Ffw1 = R.Next();
        f.Ffw2 = R.Next();
        f.Fcw1 = R.Next();
        f.Fcw2 = R.Next();
        f.Attr = R.Next();
        f.StartRow = R.Next();
        f.StartCol = R.Next();
        f.EndRow = R.Next();
        f.EndCol = R.Next();
        f.Length = static_cast<uint16_t>((R.Next() << 8) | R.Next());
        f.Rows = R.Next();
        f.Mdt = R.Next() ? 1 : 0;
        int number = 0;
        // Without the optional 0xFF and number, number 0 lets insertFA pick the first free slot.
        if (R.Has(3) && R.Peek() == 0xFF) {
            R.Next();
            number = (R.Next() << 8) | R.Next();
        }
        if (f.StartRow < 1 || f.StartRow > rows || f.StartCol < 1 || f.StartCol > cols || f.Length > size)
            return bad("field outside the screen");
        if (!R.Has(f.Length))
            return bad("short field data");
        // The attribute cell's extended attribute is saved before insertFA and put back after it.
        // The index is -1 only for a field at row 1 column 1, where insertFA raises and the field
        // is skipped.
        const int a = d->FirstDataPos(f) - 1;
        const uint8_t savedEab = a >= 0 ? d->ExtPlane[static_cast<size_t>(a)] : 0;
        std::vector<uint8_t> data(R.P + R.I, R.P + R.I + f.Length);
        R.Skip(f.Length);
        int got = 0;
        try {
            got = d->insertFA(f, number);
        } catch (const Exception&) {
            got = 0;
        }
        if (!got)
            continue;
        TField5250* rec = d->Field(got);
        // The data is copied only up to the record's length, which insertFA may have cut.
        std::copy_n(data.begin(), std::min<size_t>(data.size(), rec->Data.size()), rec->Data.begin());
        d->ExtPlane[static_cast<size_t>(a)] = savedEab;
    }
    if (R.Has(1)) {
        const uint8_t last = R.Next();
        // '0' unlocks the keyboard; any other status byte leaves it waiting.
        SetStreamLock(last == '0' ? 0u : uint32_t(lrWaiting));
    }
}

// ---------------------------------------------------------------------------------------
// Replies

void TOrv5250stream::AppendField(std::vector<uint8_t>& Out, const TField5250& F, TNextReadCommand Mode, bool Intro,
                                 std::vector<std::pair<int, int>>& Masks) const
{
    // With Intro the field is preceded by three bytes: a set-address code, its start row and its
    // start column.
    if (Intro)
        Out.insert(Out.end(), {0x11, F.StartRow, F.StartCol});
    std::vector<uint8_t> data(F.Data.begin(), F.Data.end());
    // The sign position of a signed numeric field is never sent: a minus there, or typed
    // after the digits, puts the negative zone on the last digit instead.
    bool negative = false;
    // The last cell is the sign position. Example [1,2,x,0,0]: the last cell is not '-', so it is
    // dropped. The last non-null character, 'x', is neither a digit, blank nor '+', so it is
    // nulled and the field is sent negative.
    if (F.SignedNumeric() && !data.empty()) {
        negative = data.back() == '-';
        data.pop_back();
        if (!negative) {
            size_t last = data.size();
            while (last > 0 && data[last - 1] == 0)
                --last;
            if (last > 0) {
                const uint8_t c = data[last - 1];
                if (c != ' ' && c != '+' && !(c >= '0' && c <= '9')) {
                    negative = true;
                    data[last - 1] = 0;
                }
            }
        }
    }
    // Trailing nulls are cut except for Read Input Fields, which sends full length. Read MDT
    // Fields turns the remaining nulls into blanks; the other modes send them as 0.
    if (Mode != rcReadInputFields) {
        while (!data.empty() && data.back() == 0)
            data.pop_back();
    }
    const size_t start = Out.size();
    for (uint8_t c : data) {
        if (c == 0 && Mode == rcReadMDTFields)
            c = ' ';
        Out.push_back(ToHost(c));
    }
    if (negative) {
        // The last digit sent takes the negative zone (F -> D).
        for (size_t i = Out.size(); i > start; --i)
            if (Out[i - 1] >= 0xF0 && Out[i - 1] <= 0xF9) {
                Out[i - 1] = static_cast<uint8_t>(Out[i - 1] & ~0x20);
                break;
            }
    }
    // All bytes sent for a non-display field are masked.
    if (Orv5250NonDisplay(F.Attr) && Out.size() > start)
        Masks.emplace_back(static_cast<int>(start), static_cast<int>(Out.size() - start));
}

// Replies to an AID key: unsolicited keys get their own short records, and the others send cursor,
// AID and the fields chosen by the current read mode. The keyboard and display locks are set to
// waiting before anything is sent.
void TOrv5250stream::readModifiedCommand()
{
    TOrv5250display* d = Display5250();
    const uint8_t aid = AidByte();
    // Attention and system request are the two keys a 5250 may send at any time.
    const bool unsolicited = aid == AidAttention || aid == AidSysReq;
    // Any other AID needs an invitation and FMaySend, which every send clears.
    if (!unsolicited && (!FInvited.load() || !FMaySend.load())) {
        MsgLog(1, "ERROR:-> You are not invited to send user data to the server.");
        return;
    }
    FAidSent.store(true);
    SetStreamLock(lrWaiting);
    d->SetHostLock(lrWaiting);

    std::vector<uint8_t> data;
    std::vector<std::pair<int, int>> masks;
    uint8_t flags7 = 0;
    uint8_t opcode = opPutGet;
    {
        auto g = d->Lock();
        const uint8_t row = static_cast<uint8_t>(d->CursorRow());
        const uint8_t col = static_cast<uint8_t>(d->CursorCol());
        switch (aid) {
        case AidAttention:
            // Each early reply releases the display lock before sending.
            g.unlock();
            SendPacket(0, FlagAttention, 0, opNoOperation, nullptr);
            // The attention send cleared FMaySend, so it is set again and a data AID can still
            // follow.
            FMaySend.store(true);
            return;
        case AidSysReq:
            g.unlock();
            SendSysReq();
            return;
        case AidTestRequest: {
            const uint8_t t[] = {0x06, row, col, AidTestRequest, 0x00, 0x00, row, col, AidTestRequest};
            g.unlock();
            SendPacket(sizeof t, FlagTestReq, 0, opPutGet, t);
            return;
        }
        case AidHelp: {
            std::string msg = MessageText();
            if (!msg.empty()) {
                // The first four message characters, padded with nulls when shorter, give their
                // translated low nibbles, packed two to a byte.
                msg.resize(std::max<size_t>(msg.size(), 4), '\0');
                auto nib = [&](size_t i) { return static_cast<uint8_t>(AscToEbc[static_cast<uint8_t>(msg[i])] & 0x0F); };
                const uint8_t h[] = {static_cast<uint8_t>((nib(0) << 4) | nib(1)), static_cast<uint8_t>((nib(2) << 4) | nib(3))};
                g.unlock();
                SendPacket(2, FlagHelp, 0, opNoOperation, h);
                return;
            }
            const uint8_t h[] = {row, col, AidHelp};
            g.unlock();
            SendPacket(3, 0, 0, opPutGet, h);
            return;
        }
        case AidPrint: {
            const uint8_t p[] = {row, col, AidPrint};
            g.unlock();
            SetMessageText(std::string());
            SendPacket(3, 0, 0, opPutGet, p);
            return;
        }
        default:
            SetMessageText(std::string());
            break;
        }

        data = {row, col, aid};
        const auto soh = StartOfHeader();
        bool noData = false;
        // SOH bytes 5 to 7 hold one bit per AID that suppresses field data, e.g. AID 0x33 tests
        // bit 2 of FSoh[7] and AID 0xB2 bit 5 of FSoh[6].
        if (aid >= 0x31 && aid <= 0x38)
            noData = soh[7] & (1u << (aid - 0x31));
        else if (aid >= 0x39 && aid <= 0x3C)
            noData = soh[6] & (1u << (aid - 0x39));
        else if (aid >= 0xB1 && aid <= 0xB4)
            noData = soh[6] & (1u << (aid - 0xB1 + 4));
        else if (aid >= 0xB5 && aid <= 0xBC)
            noData = soh[5] & (1u << (aid - 0xB5));
        if (!noData)
            AppendReadFields(data, FReadMode.load(), masks);
    }
    for (auto& m : masks)
        m.first += HeaderSize;
    Send(Frame(data.data(), data.size(), flags7, 0, opcode), std::move(masks));
}

void TOrv5250stream::AppendReadFields(std::vector<uint8_t>& Out, TNextReadCommand Mode,
                                      std::vector<std::pair<int, int>>& Masks)
{
    TOrv5250display* d = Display5250();
    // Only fields that have an FFW count. If any of them is modified all are sent without an
    // address, otherwise no field data is sent.
    if (Mode == rcReadInputFields) {
        // Every input field, at its full length, once any of them is modified.
        bool any = false;
        for (int n = 1; n <= TOrv5250display::MaxFields && !any; ++n)
            if (const TField5250* f = d->Field(n); f && (f->Ffw1 & 0x40) && f->Mdt)
                any = true;
        if (any)
            for (int n = 1; n <= TOrv5250display::MaxFields; ++n)
                if (const TField5250* f = d->Field(n); f && (f->Ffw1 & 0x40))
                    AppendField(Out, *f, Mode, false, Masks);
        return;
    }
    // Only the modified fields, each introduced by its address.
    for (int n = 1; n <= TOrv5250display::MaxFields; ++n)
        if (const TField5250* f = d->Field(n); f && f->Mdt)
            AppendField(Out, *f, Mode, true, Masks);
}

void TOrv5250stream::resetModifiedDataTab()
{
    Display5250()->clearMDTs();
}

void TOrv5250stream::ReadScreen()
{
    TOrv5250display* d = Display5250();
    // The display lock is held through the send. Masks use header-adjusted offsets directly, and
    // neighbouring secret cells extend one mask.
    auto g = d->Lock();
    const int size = d->GetSize();
    // Each cell as the host wrote it or the user typed it: an attribute cell as its
    // attribute, any other as its character (a null stays 0x00).
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(size));
    std::vector<std::pair<int, int>> masks;
    const uint8_t* chars = d->CharPlane.data();
    const uint8_t* ext = d->ExtPlane.data();
    for (int i = 0; i < size; ++i) {
        const uint8_t ch = chars[i];
        if (ch == TOrv5250display::AttrCell) {
            out.push_back(ext[i]);
            continue;
        }
        if (ch != 0 && Orv5250NonDisplay(ext[i])) {
            const int at = HeaderSize + i;
            if (!masks.empty() && masks.back().first + masks.back().second == at)
                ++masks.back().second;
            else
                masks.emplace_back(at, 1);
        }
        out.push_back(ToHost(ch));
    }
    // Inside a record the sending lock is queued for after the record; outside one it is set after
    // the display lock is released.
    const bool inRecord = InRecord();
    if (inRecord)
        QueueLock(lrSending);
    Send(Frame(out.data(), out.size(), 0, 0, opReadScreen), std::move(masks));
    if (!inRecord) {
        g.unlock();
        d->SetHostLock(lrSending);
    }
}

void TOrv5250stream::ReadImmediate(bool ModifiedOnly)
{
    TOrv5250display* d = Display5250();
    std::vector<uint8_t> data;
    std::vector<std::pair<int, int>> masks;
    {
        auto g = d->Lock();
        // The reply carries AidNone. ModifiedOnly sends modified fields with addresses, cutting
        // trailing nulls and keeping inner nulls as 0.
        data = {static_cast<uint8_t>(d->CursorRow()), static_cast<uint8_t>(d->CursorCol()), AidNone};
        AppendReadFields(data, ModifiedOnly ? rcReadMDTAlternate : rcReadInputFields, masks);
    }
    for (auto& m : masks)
        m.first += HeaderSize;
    Send(Frame(data.data(), data.size(), 0, 0, opPutGet), std::move(masks));
}
