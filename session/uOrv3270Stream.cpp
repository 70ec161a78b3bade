/*
 * Interprets the host's outbound 3270 records and builds the inbound replies. ProcessData takes
 * the display lock, keeps a pointer to it in FHeld and routes each record by TN3270E data type.
 * Data records pass through Dispatch3270, which sends writes to WriteOperation and WriteCommand
 * (orders walked through a TOrv3270display::TBatch), reads to ReadBufferLocked or
 * ReadModifiedLocked, and structured fields to WriteStructuredField. Session-state and
 * keyboard-lock changes are only noted as pending while the lock is held; FlushPending applies
 * them once it is released, so events never fire under the lock. Replies leave through SendReply
 * and HostWrite, which add the TN3270E header; FMasks and FMaskShift mark the non-display field
 * bytes that NonDisplayRanges hides from the log.
 */
#include "uOrv3270Stream.h"

#include "Exception.h"
#include "OwnerFreed.h"
#include "uOrv3270Consts.h"
#include "uOrvLog.h"

#include <algorithm>
#include <cstring>

using namespace orv3270;

namespace {

// The character attributes and field attribute that the type/value pairs of an SA, SFE or
// MF order set. The three orders read the pairs alike; they differ only in what "all
// attributes" resets and in outlining, which only SA draws (as highlighting).
struct TExtAttrs {
    // Which order the pairs come from; Apply uses it to choose what XA_ALL resets and whether
    // outlining counts.
    enum TOrder { SetAttribute, StartField, ModifyField };
    uint8_t Hl = 0;
    uint8_t Color = 0;
    uint8_t Valid = 0;
    // -1 means no XA_3270 pair was seen; callers test Fa >= 0 before starting or changing a field.
    int Fa = -1;

    // Example: XA_ALL inside MF clears highlighting, colour and validation. Inside SA or SFE it
    // clears only highlighting and colour, and only when its value is 0; validation is kept.
    // Unknown types are ignored.
    void Apply(uint8_t Type, uint8_t Value, TOrder Order)
    {
        switch (Type) {
        case XA_ALL:
            if (Order == ModifyField)
                Hl = Color = Valid = 0;
            else if (Value == 0)
                Hl = Color = 0;
            break;
        case XA_HIGHLIGHTING:
            Hl = Value;
            break;
        case XA_FOREGROUND:
            Color = Value;
            break;
        case XA_3270:
            Fa = Value;
            break;
        case XA_VALIDATION:
            Valid = Value;
            break;
        case XA_OUTLINING:
            if (Order == SetAttribute)
                Hl = 0xF4;
            break;
        default:
            break;
        }
    }
};


// With these AIDs a Read Modified (not Read Modified All) answers with the AID byte alone; see
// ReadModifiedLocked.
bool IsShortReadAid(uint8_t Aid)
{
    return Aid == AID_PA[0] || Aid == AID_PA[1] || Aid == AID_PA[2] || Aid == AID_CLEAR || Aid == AID_SYSREQ;
}

// WriteCommand records for every byte whether it was an order, because a PT that follows data
// erases to the end of the field and one that follows an order does not.
bool IsOrder(uint8_t B)
{
    switch (B) {
    case ORDER_PT:
    case ORDER_SBA:
    case ORDER_EUA:
    case ORDER_IC:
    case ORDER_SF:
    case ORDER_SA:
    case ORDER_SFE:
    case ORDER_MF:
    case ORDER_RA:
        return true;
    default:
        return false;
    }
}

// The address goes out as the two bytes EncodeAddress gives, in that order.
void AppendAddress(std::vector<uint8_t>& R, int Address)
{
    uint8_t b1, b2;
    EncodeAddress(Address, b1, b2);
    R.push_back(b1);
    R.push_back(b2);
}

} // namespace

// The model's size becomes the alternate screen, and the display starts at 24 x 80 until an EWA or
// an Erase/Reset asks for the alternate size.
TOrv3270stream::TOrv3270stream(int Rows, int Cols, bool Mono) : TOrvStream(Rows, Cols, Mono)
{
    FModelRows = static_cast<uint8_t>(Rows);
    FModelCols = static_cast<uint8_t>(Cols);
    SetDisplay(new TOrv3270display(Rows, Cols));
    {
        auto g = LockDisplay();
        // The terminal starts on its default screen; the model's size is the alternate one.
        FPrimRows = 24;
        FPrimCols = 80;
        FAltRows = static_cast<uint8_t>(Rows);
        FAltCols = static_cast<uint8_t>(Cols);
        FDisplay->SetSize(24, 80);
        FDisplay->clear();
        FDisplay->SetCursorPosition(0);
        FDisplay->SetUpdated(true);
        FUnformattedStart = 0;
        FFormattedWrite = false;
    }
    // The keyboard starts locked by the system; it opens only through a WCC keyboard restore, an
    // unformatted write, a BIND, an UNBIND, an EAU or a CLEAR.
    SetStreamLock(lrSystem);
}

TOrv3270stream::~TOrv3270stream() = default;

// The display lock guards the stream's state here too (sizes, reply mode, sequence number, pending
// flags), so the getters below take it even for a single byte.
TOrv3270stream::TLock TOrv3270stream::LockDisplay() const
{
    return FDisplay->Lock();
}

// ---------------------------------------------------------------------------------------
// State

void TOrv3270stream::SetSessionState(TSessionState State)
{
    // Flushing right away raises ceSessionState at once, outside the display lock.
    SetStateLocked(State);
    FlushPending();
}

void TOrv3270stream::SetStateLocked(TSessionState State)
{
    // exchange hands back the old state, so setting the state it already has marks nothing and
    // raises no event; the display lock here guards only FPendingState.
    if (FSessionState.exchange(State) != State) {
        auto g = LockDisplay();
        FPendingState = true;
    }
}

void TOrv3270stream::ResetSequence()
{
    auto g = LockDisplay();
    FSeq = 0;
}

uint16_t TOrv3270stream::SequenceNumber() const
{
    auto g = LockDisplay();
    return FSeq;
}

uint8_t TOrv3270stream::ReplyDataType() const
{
    auto g = LockDisplay();
    return FReplyDataType;
}

bool TOrv3270stream::FormattedWrite() const
{
    auto g = LockDisplay();
    return FFormattedWrite;
}

int TOrv3270stream::UnformattedReadStart() const
{
    auto g = LockDisplay();
    return FUnformattedStart;
}

uint8_t TOrv3270stream::ReplyMode() const
{
    auto g = LockDisplay();
    return FReplyMode;
}

// The hook has its own mutex, so it can be set or read without the display lock. OnFtData hands
// back a copy, which the caller then runs without holding FHookLock.
void TOrv3270stream::SetOnFtData(const TOrvOnFtData& Hook)
{
    std::lock_guard<std::mutex> g(FHookLock);
    FOnFtData = Hook;
}

TOrvOnFtData TOrv3270stream::OnFtData() const
{
    std::lock_guard<std::mutex> g(FHookLock);
    return FOnFtData;
}

void TOrv3270stream::SetModel(int Rows, int Cols)
{
    // Rows and columns must each fit in a byte (the query reply and the BIND check use them as
    // bytes) and their product must not exceed MaxCells; a rejected size is ignored. Only the
    // model and alternate sizes change; the current screen keeps its size until the next EWA,
    // Erase/Reset or BIND.
    if (Rows <= 0 || Cols <= 0 || Rows > 255 || Cols > 255 || Rows * Cols > TOrvdisplay::MaxCells)
        return;
    auto g = LockDisplay();
    FModelRows = static_cast<uint8_t>(Rows);
    FModelCols = static_cast<uint8_t>(Cols);
    FAltRows = FModelRows;
    FAltCols = FModelCols;
}

int TOrv3270stream::PrimaryRows() const
{
    auto g = LockDisplay();
    return FPrimRows;
}

int TOrv3270stream::PrimaryCols() const
{
    auto g = LockDisplay();
    return FPrimCols;
}

int TOrv3270stream::AlternateRows() const
{
    auto g = LockDisplay();
    return FAltRows;
}

int TOrv3270stream::AlternateCols() const
{
    auto g = LockDisplay();
    return FAltCols;
}

void TOrv3270stream::WriteStatus()
{
    // A write leaves an unlocked keyboard unlocked; only its WCC can restore a locked one.
    if (StreamLock() != 0) {
        // The new lock is only noted here; FlushPending hands it to the display once the display
        // lock is released.
        SetStreamLock(lrSystem);
        FPendingHostLock = lrSystem;
    }
}

void TOrv3270stream::ReadStatus()
{
    // Already locked for this reply (LockForReply): showing it again once the reply is
    // out could lock the keyboard over the host's answer.
    if (StreamLock() == lrSending)
        return;
    SetStreamLock(lrSending);
    FPendingHostLock = lrSending;
}

void TOrv3270stream::LockForReply()
{
    // The keyboard shows locked before the reply goes: the host may answer at once, and
    // its unlock must come after the lock, not be overtaken by it.
    {
        auto g = LockDisplay();
        ReadStatus();
    }
    FlushPending();
}

// Both pending values are taken and cleared under the lock, then applied without it, the host lock
// before the state event. A second call with nothing pending does nothing.
void TOrv3270stream::FlushPending()
{
    bool state;
    std::optional<uint32_t> lock;
    {
        auto g = LockDisplay();
        state = FPendingState;
        lock = FPendingHostLock;
        FPendingState = false;
        FPendingHostLock.reset();
    }
    if (lock)
        FDisplay->SetHostLock(*lock);
    if (state)
        RaiseEvent(ceSessionState);
}

// ---------------------------------------------------------------------------------------
// Records

void TOrv3270stream::ProcessData()
{
    // FRecLen bytes of FRecBuf hold the record. FHeld lets WriteStructuredField release this lock
    // around the transfer hook, so it must be cleared before the lock object leaves scope, on
    // every path.
    const int len = FRecLen;
    std::exception_ptr error;
    {
        TLock lock = LockDisplay();
        FHeld = &lock;
        try {
            FDisplay->SetUpdated(true);
            FCursorSet = false;
            const uint8_t* buf = FRecBuf.data();
            // Outside TN3270E there is no header: every record is 3270 data in the LU-LU state.
            if (!TN3270EMode()) {
                SetStateLocked(ssLuLu);
                Process3270Data(buf, len);
            } else if (len < TN3270E_HEADER) {
                MsgLog(4, "Record shorter than the TN3270E header ignored");
            } else {
                // The first header byte is the data type; a type not listed here fails the record.
                switch (buf[0]) {
                case DT_3270_DATA:
                    Process3270Data(buf, len);
                    break;
                case DT_SCS_DATA:
                    ProcessSCSData();
                    break;
                case DT_RESPONSE:
                    MsgLog(4, "Processing Response");
                    break;
                case DT_BIND_IMAGE:
                    ProcessBindImage(buf, len);
                    break;
                case DT_UNBIND:
                    UnBindLocked();
                    break;
                case DT_NVT_DATA:
                    MsgLog(4, "Processing NVT Data");
                    break;
                case DT_REQUEST:
                    MsgLog(4, "Processing Request");
                    break;
                case DT_SSCP_LU_DATA:
                    ProcessSSCP_LUData(buf, len);
                    break;
                case DT_PRINT_EOJ:
                    ProcessEndOfJob();
                    break;
                default:
                    throw Exception("Invalid data-type in TN3270E Header");
                }
            }
        } catch (const EOwnerFreed&) {
            // A handler freed the session: nothing more goes out or is raised for it.
            FHeld = nullptr;
            throw;
        } catch (...) {
            // Any other error is kept until the pending state has been flushed and the base class
            // has processed the record, then rethrown, so a bad record still shows the state it
            // changed.
            error = std::current_exception();
        }
        FHeld = nullptr;
    }
    FlushPending();
    TOrvStream::ProcessData();
    if (error)
        std::rethrow_exception(error);
}

// TN3270E header: Buf[0] data type, Buf[2] response flag, Buf[3] and Buf[4] the sequence number,
// high byte first (0x01 0x2C gives 300).
void TOrv3270stream::Process3270Data(const uint8_t* Buf, int Len)
{
    MsgLog(4, "Processing 3270 Data");
    FFormattedWrite = true;
    if (!TN3270EMode()) {
        Dispatch3270(Buf, Len);
        return;
    }
    const uint8_t type = Buf[0];
    const uint8_t response = Buf[2];
    const uint16_t seq = static_cast<uint16_t>((Buf[3] << 8) | Buf[4]);
    SetStateLocked(type == DT_SSCP_LU_DATA ? ssSscpLu : ssLuLu);
    // Replies to this record take its data type in their header (see HostWrite).
    FReplyDataType = type;
    // The host hears how the record went: a positive response when it asked for one
    // always, a negative one for a record that failed when it asked for either.
    try {
        Dispatch3270(Buf + TN3270E_HEADER, Len - TN3270E_HEADER);
    } catch (const EOwnerFreed&) {
        throw;
    } catch (...) {
        // After the negative response the error is rethrown, so ProcessData still reports it.
        if (response == RSF_ERROR_RESPONSE || response == RSF_ALWAYS_RESPONSE)
            SendResponse(seq, false, NEG_OPERATION_CHECK);
        throw;
    }
    if (response == RSF_ALWAYS_RESPONSE)
        SendResponse(seq, true, 0);
}

// An empty record is ignored. The command byte passes through LocalCommand before the switch. Read
// Buffer locks the keyboard here; ReadModifiedLocked locks it itself.
void TOrv3270stream::Dispatch3270(const uint8_t* Buf, int Len)
{
    if (Len <= 0)
        return;
    const uint8_t cmd = LocalCommand(Buf[0]);
    switch (cmd) {
    case CMD_W:
    case CMD_EW:
    case CMD_EWA:
    case CMD_EAU:
        WriteStatus();
        WriteOperation(Buf, Len);
        break;
    case CMD_RB:
        ReadStatus();
        ReadBufferLocked();
        FDisplay->update();
        break;
    case CMD_RM:
        ReadModifiedLocked(false);
        FDisplay->update();
        break;
    case CMD_RMA:
        ReadModifiedLocked(true);
        FDisplay->update();
        break;
    case CMD_WSF:
        // Structured fields begin after the command byte.
        WriteStructuredField(Buf + 1, Len - 1);
        break;
    case CMD_NOP:
        break;
    // Any other first byte starts an unformatted write of the whole record, that byte included,
    // from the cursor: the data moves the cursor and the write unlocks the keyboard (see
    // WriteCommand).
    default:
        WriteStatus();
        FFormattedWrite = false;
        WriteCommand(Buf, Len);
        FDisplay->update();
        break;
    }
}

// Buf[0] is the command, Buf[1] the WCC and Buf[2] on the orders and data. EAU takes no WCC. A
// record of two bytes carries a WCC and nothing to write.
void TOrv3270stream::WriteOperation(const uint8_t* Buf, int Len)
{
    const uint8_t cmd = LocalCommand(Buf[0]);
    if (cmd == CMD_EAU) {
        EraseAllUnprotectedCommand();
        FDisplay->update();
        return;
    }
    const uint8_t wcc = Len >= 2 ? Buf[1] : 0;
    // The MDTs are reset before the erase and before the orders, so fields the orders write
    // afterwards keep the MDT their own attribute bytes give.
    if (wcc & WCC_RESET_MDT)
        resetModifiedDataTab();
    // EW takes the primary size and EWA the alternate; both reset the cursor, the unformatted
    // start and the reply mode.
    if (cmd == CMD_EW || cmd == CMD_EWA) {
        // Size first, so the clear covers the whole new screen.
        if (cmd == CMD_EW)
            FDisplay->SetSize(FPrimRows, FPrimCols);
        else
            FDisplay->SetSize(FAltRows, FAltCols);
        FDisplay->clear();
        FDisplay->SetCursorPosition(0);
        FUnformattedStart = 0;
        FReplyMode = RM_FIELD;
        FReplyTypes.clear();
        FDisplay->update();
    }
    if (Len >= 3) {
        WriteCommand(Buf + 2, Len - 2);
        FDisplay->update();
    }
    // The keyboard restore comes last, after the screen has been written.
    if (wcc & WCC_KEYBOARD_RESTORE) {
        SetAidByte(AID_NONE);
        SetStreamLock(0);
    }
}

// An address at or beyond the current screen size fails the whole record. A valid address also
// makes the write formatted, which stops the cursor from following unformatted data.
int TOrv3270stream::CheckedAddress(uint8_t B1, uint8_t B2)
{
    const int a = DecodeAddress(B1, B2);
    if (a >= FDisplay->GetSize())
        throw Exception("Invalid buffer address: " + std::to_string(a));
    FFormattedWrite = true;
    return a;
}

// The format controls FF, CR, NL and EM show as blanks; any other byte, 0xFF included,
// is kept through the code page so that the screen and the replies give it back.
inline uint8_t TOrv3270stream::DataChar(uint8_t B) const
{
    switch (B) {
    case 0x0C:
    case 0x0D:
    case 0x15:
    case 0x19:
        return 0x20;
    case 0x00:
        return 0;
    default:
        return EbcToAsc[B];
    }
}

// Only the first unprotected field of a write places the cursor on its first cell, and only when
// no IC or earlier field has set it already. Example on 1920 cells: an SF at 1919 returns 0 as the
// next address.
int TOrv3270stream::StartField(TOrv3270display::TBatch& W, int Pos, uint8_t FA, bool& CursorSet, int& Cursor)
{
    FFormattedWrite = true;
    W.insertFA(Pos, FA);
    const int next = Pos + 1 == W.Size ? 0 : Pos + 1;
    if (!(FA & FA_PROTECT) && !CursorSet) {
        Cursor = next;
        CursorSet = true;
    }
    return next;
}

// Writing starts at the cursor position. The batch holds the display lock for the whole record,
// and cursorSet starts from FCursorSet, which ProcessData clears for each record.
void TOrv3270stream::WriteCommand(const uint8_t* Buf, int Len)
{
    auto* d = Display3270();
    TOrv3270display::TBatch w(*d);
    const int size = w.Size;
    int addr = d->CursorPosition();
    int cursor = addr;
    bool cursorSet = FCursorSet;
    // hl, color and valid are the current character attributes from SA; eab is the combined byte
    // stored with each character written, and an SF resets it to 0.
    uint8_t hl = 0, color = 0, valid = 0, eab = 0;
    // A PT right after the command or an order erases nothing.
    bool afterOrder = true;
    auto next = [size](int a) { return a + 1 == size ? 0 : a + 1; };
    // Overwriting an attribute cell first erases its field attribute, so the cells behind it take
    // the flags of the field before it. In an unformatted write the cursor follows the data.
    auto writeChar = [&](uint8_t b) {
        if (d->AttrCellAt(addr))
            d->eraseFA(addr);
        w.WriteCell(addr, DataChar(b), eab);
        addr = next(addr);
        if (!FFormattedWrite) {
            cursor = addr;
            cursorSet = true;
        }
    };

    int i = 0;
    while (i < Len) {
        const uint8_t b = Buf[i++];
        // The bytes left after the order byte; each order checks that its operands are all
        // present.
        const int left = Len - i;
        switch (b) {
        case ORDER_PT:
            addr = ProgramTab(addr, afterOrder);
            break;
        case ORDER_SBA: {
            if (left < 2)
                throw Exception("Order SBA cut short");
            addr = CheckedAddress(Buf[i], Buf[i + 1]);
            i += 2;
            // After an SBA, characters take the EAB already stored at the new address, and only
            // when that EAB is nonzero.
            if (const uint8_t e = w.CellEab(addr)) {
                eab = e;
                color = getforecolor(e);
                hl = gethighlighting(e);
            }
            break;
        }
        case ORDER_EUA: {
            if (left < 2)
                throw Exception("Order EUA cut short");
            const int a = CheckedAddress(Buf[i], Buf[i + 1]);
            i += 2;
            // EUA erases unprotected cells from the current address up to the cell before the
            // target, wrapping. Example on 1920 cells: from 100 to address 0 erases 100 to 1919; a
            // target equal to the current address erases the whole buffer.
            eraseUnprotectedCharacter(addr, a == 0 ? size - 1 : a - 1);
            addr = a;
            break;
        }
        case ORDER_IC:
            cursor = addr;
            cursorSet = true;
            break;
        case ORDER_SF: {
            if (left < 1)
                throw Exception("Order SF cut short");
            addr = StartField(w, addr, Buf[i++], cursorSet, cursor);
            eab = 0;
            break;
        }
        case ORDER_SA: {
            if (left < 2)
                throw Exception("Order SA cut short");
            const uint8_t type = Buf[i], value = Buf[i + 1];
            i += 2;
            // Validation is not carried: each SA starts it at 0, so any SA pair other than
            // validation drops it. An XA_3270 pair also starts a field at the current address,
            // whose attribute cell takes the new EAB.
            TExtAttrs a{hl, color, 0};
            a.Apply(type, value, TExtAttrs::SetAttribute);
            hl = a.Hl;
            color = a.Color;
            valid = a.Valid;
            eab = GetEABValue(hl, color, valid);
            if (a.Fa >= 0) {
                const int fieldAt = addr;
                addr = StartField(w, addr, static_cast<uint8_t>(a.Fa), cursorSet, cursor);
                w.setEFA(fieldAt, eab);
            }
            break;
        }
        case ORDER_SFE: {
            if (left < 1)
                throw Exception("Order SFE cut short");
            const int n = Buf[i++];
            if (Len - i < 2 * n)
                throw Exception("Order SFE cut short");
            // SFE starts highlighting and validation at 0 and keeps the current colour; without an
            // XA_3270 pair the field attribute byte is 0.
            TExtAttrs a{0, color, 0};
            for (int k = 0; k < n; ++k, i += 2)
                a.Apply(Buf[i], Buf[i + 1], TExtAttrs::StartField);
            hl = a.Hl;
            color = a.Color;
            valid = a.Valid;
            const int fieldAt = addr;
            addr = StartField(w, addr, static_cast<uint8_t>(std::max(a.Fa, 0)), cursorSet, cursor);
            eab = GetEABValue(hl, color, valid);
            w.setEFA(fieldAt, eab);
            break;
        }
        case ORDER_MF: {
            if (left < 1)
                throw Exception("Order MF cut short");
            const int n = Buf[i++];
            if (Len - i < 2 * n)
                throw Exception("Order MF cut short");
            // Changes the attributes of the field whose attribute cell is at the current
            // address; either way the address moves on by one.
            if (d->AttrCellAt(addr)) {
                const uint8_t old = d->ExtPlane[addr];
                TExtAttrs a{gethighlighting(old), getforecolor(old), static_cast<uint8_t>(old & EAB_VALIDATION)};
                for (int k = 0; k < n; ++k)
                    a.Apply(Buf[i + 2 * k], Buf[i + 2 * k + 1], TExtAttrs::ModifyField);
                if (a.Fa >= 0)
                    w.insertFA(addr, static_cast<uint8_t>(a.Fa));
                w.setEFA(addr, GetEABValue(a.Hl, a.Color, a.Valid));
            }
            i += 2 * n;
            addr = next(addr);
            break;
        }
        case ORDER_RA: {
            if (left < 3)
                throw Exception("Order RA cut short");
            const int a = CheckedAddress(Buf[i], Buf[i + 1]);
            i += 2;
            uint8_t c = Buf[i++];
            // A GE after the address makes the next byte the character to repeat.
            if (c == ORDER_GE) {
                if (i >= Len)
                    throw Exception("Order RA cut short");
                c = Buf[i++];
            }
            addr = RepeatToAddress(w, addr, a, c, eab);
            break;
        }
        // The byte after GE is written as a character even when it has an order's value.
        case ORDER_GE:
            if (left < 1)
                throw Exception("Order GE cut short");
            writeChar(Buf[i++]);
            break;
        default:
            // In an unformatted write byte 0x15 nulls the cells from the current address through
            // the first cell of the next row and moves the cursor there. Example with 80 columns:
            // from 85 it nulls 85 to 160; from the last row it wraps to cell 0.
            if (!FFormattedWrite && b == 0x15) {
                const int cols = d->Cols();
                int rowStart = (addr / cols + 1) * cols;
                if (rowStart >= size)
                    rowStart = 0;
                for (int p = addr, n = 0; n < size; ++n) {
                    if (d->AttrCellAt(p))
                        d->eraseFA(p);
                    d->CharPlane[p] = 0;
                    d->FlagPlane[p] |= TOrvdisplay::CellChanged;
                    if (p == rowStart)
                        break;
                    p = next(p);
                }
                addr = rowStart;
                cursor = addr;
                cursorSet = true;
            } else {
                writeChar(b);
            }
            break;
        }
        // This is the flag the next PT reads.
        afterOrder = IsOrder(b);
    }
    d->SetCursorPosition(cursor);
    FCursorSet = cursorSet;
    // An SSCP-LU Read Modified of an unformatted screen starts its text from here.
    FUnformattedStart = d->CursorPosition();
    if (!FFormattedWrite)
        SetStreamLock(0);
}

// A PT after data first nulls the cells from Pos up to the cell before the next attribute cell, or
// to the end of the buffer when there is none; when Pos is itself an attribute cell nothing is
// erased.
int TOrv3270stream::ProgramTab(int Pos, bool AfterOrder)
{
    auto* d = Display3270();
    auto* flags = d->FlagPlane.data();
    const int size = d->GetSize();
    if (!AfterOrder) {
        int end = d->findNextFA(Pos) - 1;
        if (end < 0)
            end = size - 1;
        if (end != Pos - 1)
            EraseCharacters(Pos, end);
    }
    // To the first cell of the next unprotected field; the search does not wrap.
    if (TOrv3270display::IsAttrCell(flags[Pos]) && !(flags[Pos] & TOrv3270display::FlagProtected))
        return Pos + 1 == size ? 0 : Pos + 1;
    for (int i = Pos + 1; i < size; ++i)
        if (TOrv3270display::IsAttrCell(flags[i]) && !(flags[i] & TOrv3270display::FlagProtected))
            return i + 1 == size ? 0 : i + 1;
    return 0;
}

// Attribute cells in the span are erased first, and each cell written gets the changed bit and the
// EAB passed in.
int TOrv3270stream::RepeatToAddress(TOrv3270display::TBatch& W, int Pos, int Address, uint8_t Char, uint8_t EAB)
{
    auto* d = Display3270();
    const int size = d->GetSize();
    const uint8_t c = DataChar(Char);
    // Up to the cell before Address, wrapping; Address equal to Pos fills the whole buffer.
    int p = Pos;
    for (int n = 0; n < size; ++n) {
        if (d->AttrCellAt(p))
            d->eraseFA(p);
        W.WriteCell(p, c, EAB);
        p = p + 1 == size ? 0 : p + 1;
        if (p == Address)
            break;
    }
    return Address;
}

// Flush first, so that field flags still pending in a batch are on the cells before protection is
// tested. Attribute cells and cells of protected fields keep their characters; an end outside the
// screen erases nothing.
void TOrv3270stream::eraseUnprotectedCharacter(int From, int To)
{
    auto g = LockDisplay();
    auto* d = Display3270();
    d->Flush();
    const int size = d->GetSize();
    if (From < 0 || From >= size || To < 0 || To >= size)
        return;
    uint8_t* chars = d->CharPlane.data();
    uint8_t* flags = d->FlagPlane.data();
    int p = From;
    for (int n = 0; n < size; ++n) {
        if (!TOrv3270display::IsAttrCell(flags[p]) && !(flags[p] & TOrv3270display::FlagProtected)) {
            chars[p] = 0;
            flags[p] |= TOrvdisplay::CellChanged;
        }
        if (p == To)
            break;
        p = p + 1 == size ? 0 : p + 1;
    }
}

// Nulls every cell in the span except attribute cells, whatever the field's protection; it takes
// no lock itself and runs from ProgramTab inside WriteCommand's batch.
void TOrv3270stream::EraseCharacters(int From, int To)
{
    auto* d = Display3270();
    auto* flags = d->FlagPlane.data();
    auto* chars = d->CharPlane.data();
    const int size = d->GetSize();
    if (From < 0 || From >= size || To < 0 || To >= size)
        return;
    int p = From;
    for (int n = 0; n < size; ++n) {
        if (!TOrv3270display::IsAttrCell(flags[p])) {
            chars[p] = 0;
            flags[p] |= TOrvdisplay::CellChanged;
        }
        if (p == To)
            break;
        p = p + 1 == size ? 0 : p + 1;
    }
}

// The cursor moves to the first unprotected field after the erase and the MDT reset; the AID is
// cleared and the keyboard unlocked.
void TOrv3270stream::EraseAllUnprotectedCommand()
{
    auto* d = Display3270();
    eraseUnprotectedCharacter(0, d->GetSize() - 1);
    resetModifiedDataTab();
    SetAidByte(AID_NONE);
    d->SetCursorPosition(d->findNextUnprotectedAfterFA(0));
    SetStreamLock(0);
}

void TOrv3270stream::resetModifiedDataTab()
{
    Display3270()->resetAllModified();
}

// Each structured field starts with a two-byte length (high byte first) that counts the whole
// field, length bytes included, followed by its id. A length of 0 means the rest of the data.
void TOrv3270stream::WriteStructuredField(const uint8_t* Buf, int Len)
{
    int p = 0;
    int remaining = Len;
    while (remaining > 0) {
        if (remaining < 3)
            throw Exception("WSF too small");
        int l = (Buf[p] << 8) | Buf[p + 1];
        const uint8_t id = Buf[p + 2];
        if (l == 0) {
            // With length 0 and one of these four ids, the rest of the data, read from the id byte
            // on, is handled as a write command, that byte being the command and the next one the
            // WCC.
            if (id == 0xF1 || id == 0xF5 || id == 0x7E || id == 0x6F) {
                WriteStatus();
                WriteOperation(Buf + p + 2, remaining - 2);
                return;
            }
            l = remaining;
        }
        if (l < 3)
            throw Exception("WSF too small");
        if (l > remaining)
            throw Exception("WSF length beyond the data");
        const uint8_t* f = Buf + p;
        switch (id) {
        // f[3] is the partition id and f[4] the operation. A Query List whose f[5] is QL_LIST
        // names the wanted reply codes from f[6] to the end of the field; any other query gets
        // every reply.
        case SF_READ_PARTITION: {
            if (l < 5)
                throw Exception("WSF-RP too small");
            if (f[4] != RP_QUERY && f[4] != RP_QUERY_LIST)
                throw Exception("WSF-RP not a query op");
            if (f[3] != 0xFF)
                throw Exception("WSF-RP invalid PID");
            if (f[4] == RP_QUERY_LIST && l >= 6 && f[5] == QL_LIST) {
                const std::vector<uint8_t> codes(f + 6, f + l);
                SendQueryReply(&codes);
            } else {
                SendQueryReply(nullptr);
            }
            break;
        }
        case SF_ERASE_RESET: {
            // Bit 0x80 of f[3] chooses the alternate size; a field without that byte erases to the
            // primary size.
            const bool alternate = l >= 4 && (f[3] & 0x80);
            if (alternate)
                FDisplay->SetSize(FAltRows, FAltCols);
            else
                FDisplay->SetSize(FPrimRows, FPrimCols);
            FDisplay->clear();
            FDisplay->SetCursorPosition(0);
            FUnformattedStart = 0;
            FReplyMode = RM_FIELD;
            FReplyTypes.clear();
            FDisplay->update();
            break;
        }
        case SF_SET_REPLY_MODE: {
            if (l < 5)
                throw Exception("WSF-SRM too small");
            if (f[3] != 0x00)
                throw Exception("WSF-SRM invalid PID");
            if (f[4] > RM_CHARACTER)
                throw Exception("WSF-SRM invalid mode");
            FReplyMode = f[4];
            // The attribute types after the mode byte decide which SA orders a character-mode
            // reply includes.
            FReplyTypes.assign(f + 5, f + l);
            break;
        }
        case SF_OUTBOUND_3270DS: {
            if (l < 5)
                throw Exception("WSF-OBDS too small");
            if (f[3] != 0)
                throw Exception("WSF-OBDS invalid PID");
            // f[4] is the write command to run, f[5] its WCC; only these four command bytes are
            // accepted.
            const uint8_t cmd = f[4];
            if (cmd != 0x6F && cmd != 0x7E && cmd != 0xF1 && cmd != 0xF5)
                throw Exception("WSF-OBDS unsupported");
            WriteStatus();
            WriteOperation(f + 4, l - 4);
            break;
        }
        case SF_TRANSFER: {
            const TOrvOnFtData hook = OnFtData();
            if (!hook)
                break;
            // The hook gets the whole structured field and the length n; it returns the reply in
            // out and its length in n. A reply longer than ReplyBufferSize is dropped and logged.
            std::vector<char> in(f, f + l);
            std::vector<char> out(ReplyBufferSize, 0);
            int n = l;
            // The hook may raise events of its own: it runs without the display lock.
            if (FHeld)
                FHeld->unlock();
            try {
                hook(in.data(), out.data(), n);
            } catch (...) {
                if (FHeld)
                    FHeld->lock();
                throw;
            }
            if (FHeld)
                FHeld->lock();
            if (n > ReplyBufferSize) {
                MsgLog(1, "Transfer reply longer than the reply buffer dropped");
                n = 0;
            }
            if (n > 0)
                HostWrite(reinterpret_cast<const uint8_t*>(out.data()), n);
            break;
        }
        default:
            throw Exception("unsupported WFS ID: " + std::to_string(id));
        }
        p += l;
        remaining -= l;
    }
}

void TOrv3270stream::ProcessBindImage(const uint8_t* Buf, int Len)
{
    MsgLog(4, "Processing Bind Image");
    // The BIND's screen sizes (bytes 20-24 of the BIND, after the 5-byte header): 24 x 80
    // unless the size byte says the default (and alternate) sizes are given explicitly.
    int pr = 24, pc = 80, ar = FModelRows, ac = FModelCols;
    // Buf includes the five-byte TN3270E header, so the BIND's size byte is Buf[29] and the four
    // sizes are Buf[25] to Buf[28]; a record too short for the size byte keeps 24 x 80.
    const uint8_t sizeByte = Len > 29 ? Buf[29] : 0;
    if (sizeByte == 0x7E || sizeByte == 0x7F) {
        pr = Buf[25];
        pc = Buf[26];
        if (sizeByte == 0x7F) {
            // An alternate size of 0 falls back to the default size.
            ar = Buf[27] ? Buf[27] : pr;
            ac = Buf[28] ? Buf[28] : pc;
        } else {
            ar = pr;
            ac = pc;
        }
    }
    auto fits = [this](int r, int c) { return r > 0 && c > 0 && r <= FModelRows && c <= FModelCols; };
    // Both sizes must fit within the model; otherwise the terminal keeps 24 x 80 and its model
    // size as the alternate.
    if (fits(pr, pc) && fits(ar, ac)) {
        FPrimRows = static_cast<uint8_t>(pr);
        FPrimCols = static_cast<uint8_t>(pc);
        FAltRows = static_cast<uint8_t>(ar);
        FAltCols = static_cast<uint8_t>(ac);
    } else {
        MsgLog(1, "BIND screen size beyond the terminal refused");
        FPrimRows = 24;
        FPrimCols = 80;
        FAltRows = FModelRows;
        FAltCols = FModelCols;
    }
    // The screen is cleared but keeps its current size; the new sizes take effect with the next
    // EW, EWA or Erase/Reset.
    FDisplay->clear();
    FDisplay->SetCursorPosition(0);
    FDisplay->SetUpdated(true);
    SetStateLocked(ssLuLu);
    FUnformattedStart = 0;
    SetStreamLock(0);
    FFormattedWrite = true;
    FReplyDataType = DT_3270_DATA;
}

// Entry from outside a record; from ProcessData, UnBindLocked runs with the lock already held.
void TOrv3270stream::ProcessUnBind()
{
    {
        auto g = LockDisplay();
        UnBindLocked();
    }
    FlushPending();
}

void TOrv3270stream::UnBindLocked()
{
    MsgLog(4, "Processing UnBind Image");
    FDisplay->SetSize(FPrimRows, FPrimCols);
    FDisplay->clear();
    FDisplay->SetCursorPosition(0);
    FDisplay->SetUpdated(true);
    FUnformattedStart = 0;
    SetStreamLock(0);
    SetStateLocked(ssSscpLu);
    FReplyDataType = DT_SSCP_LU_DATA;
}

// The screen goes back to 24 x 80. ProcessData has already checked that the record covers the
// header, so Buf[2] to Buf[4] are there.
void TOrv3270stream::ProcessSSCP_LUData(const uint8_t* Buf, int Len)
{
    MsgLog(4, "Processing SSCP LU Data");
    FPrimRows = 24;
    FPrimCols = 80;
    FDisplay->SetSize(24, 80);
    FDisplay->SetUpdated(true);
    SetStateLocked(ssSscpLu);
    FReplyDataType = DT_SSCP_LU_DATA;
    // SSCP-LU data is text: no command byte, whatever its first byte looks like.
    const uint8_t response = Buf[2];
    const uint16_t seq = static_cast<uint16_t>((Buf[3] << 8) | Buf[4]);
    try {
        FFormattedWrite = false;
        WriteStatus();
        WriteCommand(Buf + TN3270E_HEADER, Len - TN3270E_HEADER);
    } catch (const EOwnerFreed&) {
        throw;
    } catch (...) {
        if (response == RSF_ERROR_RESPONSE || response == RSF_ALWAYS_RESPONSE)
            SendResponse(seq, false, NEG_OPERATION_CHECK);
        throw;
    }
    if (response == RSF_ALWAYS_RESPONSE)
        SendResponse(seq, true, 0);
    FDisplay->update();
}

// Only the data type is kept; HostWrite then frames replies with a response header.
void TOrv3270stream::ProcessSCSData()
{
    MsgLog(4, "Processing SCS Data");
    auto g = LockDisplay();
    FReplyDataType = DT_SCS_DATA;
}

void TOrv3270stream::ProcessEndOfJob() {}

// ---------------------------------------------------------------------------------------
// Replies

void TOrv3270stream::HostWrite(const uint8_t* Buf, int Len)
{
    if (!Buf || Len < 0)
        return;
    // Replies are built and their log masks noted under the display lock; holding it
    // through the send keeps another thread's send from using or clearing those masks.
    auto display = LockDisplay();
    if (!TN3270EMode()) {
        {
            std::lock_guard<std::mutex> g(FMaskLock);
            FMaskShift = 0;
        }
        TOrvStream::HostWrite(Buf, Len);
        return;
    }
    std::vector<uint8_t> r;
    r.reserve(static_cast<size_t>(Len) + TN3270E_HEADER);
    {
        const uint8_t type = FReplyDataType;
        if (type == DT_SCS_DATA) {
            r = {DT_RESPONSE, 0, 0, 0x02, 0x00};
        } else {
            // A response type becomes 3270 data; FSeq is uint16_t, so after 65535 the next reply
            // carries sequence 0.
            const uint8_t t = type == DT_RESPONSE ? DT_3270_DATA : type;
            ++FSeq;
            r = {t, 0, 0, static_cast<uint8_t>(FSeq >> 8), static_cast<uint8_t>(FSeq & 0xFF)};
        }
    }
    r.insert(r.end(), Buf, Buf + Len);
    {
        std::lock_guard<std::mutex> g(FMaskLock);
        FMaskShift = TN3270E_HEADER;
    }
    TOrvStream::HostWrite(r.data(), static_cast<int>(r.size()));
}

// Masks whose start falls outside the sent bytes are dropped, and so are empty ones.
std::vector<TLogMask> TOrv3270stream::NonDisplayRanges(const uint8_t*, int Len)
{
    std::vector<TLogMask> r;
    std::lock_guard<std::mutex> g(FMaskLock);
    for (const auto& [from, count] : FMasks)
        if (from + FMaskShift >= 0 && from + FMaskShift < Len && count > 0)
            r.push_back({static_cast<size_t>(from + FMaskShift), static_cast<size_t>(count)});
    return r;
}

void TOrv3270stream::SendReply(const std::vector<uint8_t>& R)
{
    HostWrite(R.data(), static_cast<int>(R.size()));
    // The masks cover only the reply just sent; they are cleared even when HostWrite sent nothing.
    std::lock_guard<std::mutex> g(FMaskLock);
    FMasks.clear();
}

void TOrv3270stream::SendResponse(uint16_t Seq, bool Positive, uint8_t Code)
{
    // A response carries the sequence number of the record it answers and leaves the
    // data type of later replies alone.
    const uint8_t r[] = {DT_RESPONSE, 0, Positive ? RSF_POSITIVE : RSF_NEGATIVE, static_cast<uint8_t>(Seq >> 8),
                         static_cast<uint8_t>(Seq & 0xFF), Code};
    {
        std::lock_guard<std::mutex> g(FMaskLock);
        // A response carries no field data, so it has no shift and no masks.
        FMaskShift = 0;
        FMasks.clear();
    }
    TOrvStream::HostWrite(r, sizeof r);
}

void TOrv3270stream::SendPositiveResponse(uint16_t Seq)
{
    if (!TN3270EMode())
        return;
    auto g = LockDisplay();
    SendResponse(Seq, true, 0);
}

void TOrv3270stream::InqRsp()
{
    if (!TN3270EMode())
        return;
    auto g = LockDisplay();
    // Unlike SendResponse, this message takes a fresh sequence number of its own.
    ++FSeq;
    const uint8_t r[] = {DT_RESPONSE, 0, 2, static_cast<uint8_t>(FSeq >> 8), static_cast<uint8_t>(FSeq & 0xFF), 0};
    {
        std::lock_guard<std::mutex> g(FMaskLock);
        FMaskShift = 0;
        FMasks.clear();
    }
    TOrvStream::HostWrite(r, sizeof r);
}

// Each reply starts with its two-byte length, 0x81 and its code at index 3, which the summary and
// the Query List filter read.
std::vector<uint8_t> TOrv3270stream::BuildQueryReply(const std::vector<uint8_t>* Codes) const
{
    // Codes of the replies that only this builder knows.
    constexpr uint8_t QR_SUMMARY = 0x80, QR_IMPLICIT_PARTITION = 0xA6, QR_NULL = 0xFF;
    // The screen every 3278/3279 model starts on; the model's own size is the alternate one.
    constexpr uint8_t kDefaultRows = 24, kDefaultCols = 80;

    auto g = LockDisplay();
    const bool ddm = OnFtData().Assigned();
    const int size = FAltRows * FAltCols;
    const int s = FFtBufSize.load();
    const uint8_t hi = static_cast<uint8_t>(s >> 8), lo = static_cast<uint8_t>(s & 0xFF);

    // Every reply this terminal has, in the order hosts read them; the summary, which
    // lists them all, goes first.
    std::vector<std::vector<uint8_t>> all;
    all.push_back({0x00, 0x00, 0x81, QR_SUMMARY});
    all.push_back({0x00, 0x17, 0x81, QR_USABLE_AREA, 0x01, 0x00, 0x00, FAltCols, 0x00, FAltRows, 0x00, 0x00, 0x02, 0x00,
                   0x89, 0x00, 0x02, 0x00, 0x85, 0x09, 0x10, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size & 0xFF)});
    all.push_back({0x00, 0x10, 0x81, QR_CHARACTER_SETS, 0x00, 0x00, 0x09, 0x10, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00});
    all.push_back({0x00, 0x16, 0x81, QR_COLOR, 0x00, 0x08, 0x00, 0xF4, 0xF1, 0xF1, 0xF2, 0xF2, 0xF3, 0xF3, 0xF4, 0xF4, 0xF5,
                   0xF5, 0xF6, 0xF6, 0xF7, 0xF7});
    all.push_back({0x00, 0x0D, 0x81, QR_HIGHLIGHTING, 0x04, 0x00, 0xF0, 0xF1, 0xF1, 0xF2, 0xF2, 0xF4, 0xF4});
    // The DDM reply appears only when a transfer hook is set and carries FFtBufSize as two bytes,
    // high first.
    if (ddm)
        all.push_back({0x00, 0x0C, 0x81, QR_DDM, 0x00, 0x00, hi, lo, hi, lo, 0x01, 0x01});
    all.push_back({0x00, 0x11, 0x81, QR_IMPLICIT_PARTITION, 0x00, 0x00, 0x0B, 0x01, 0x00, 0x00, kDefaultCols, 0x00,
                   kDefaultRows, 0x00, FAltCols, 0x00, FAltRows});
    std::vector<uint8_t> codes;
    for (const std::vector<uint8_t>& reply : all)
        codes.push_back(reply[3]);
    // The summary lists the codes of every reply, itself included, and its length is fixed
    // afterwards. Example: with DDM there are seven replies, so the summary is 4 + 7 = 11 bytes;
    // without DDM, 10.
    all.front().insert(all.front().end(), codes.begin(), codes.end());
    all.front()[1] = static_cast<uint8_t>(all.front().size());

    // A Query List gets the listed replies this terminal has, or the null reply when it
    // has none of them.
    std::vector<uint8_t> r{AID_SF};
    // A null Codes takes every reply; otherwise only the replies whose code is listed, in this
    // builder's order.
    for (const std::vector<uint8_t>& reply : all)
        if (!Codes || std::find(Codes->begin(), Codes->end(), reply[3]) != Codes->end())
            r.insert(r.end(), reply.begin(), reply.end());
    if (r.size() == 1)
        r.insert(r.end(), {0x00, 0x04, 0x81, QR_NULL});
    return r;
}

void TOrv3270stream::SendQueryReply(const std::vector<uint8_t>* Codes)
{
    SendReply(BuildQueryReply(Codes));
}

// The keyboard shows locked before the reply is built and sent; both flushes run without the
// display lock.
void TOrv3270stream::readBufferCommand()
{
    LockForReply();
    {
        auto g = LockDisplay();
        ReadBufferLocked();
    }
    FlushPending();
}

// The reply is the AID, the cursor address and then every cell of the buffer; attribute cells
// become SF (field mode) or SFE with their highlighting and colour, and character mode adds SA
// orders where a cell's attributes differ from the previous cell's.
void TOrv3270stream::ReadBufferLocked()
{
    auto* d = Display3270();
    auto* flags = d->FlagPlane.data();
    auto* chars = d->CharPlane.data();
    auto* ext = d->ExtPlane.data();
    auto* attrs = d->AttrPlane.data();
    // Flush first, so the flags and EABs a batch still owes are on the cells.
    d->Flush();
    const int size = d->GetSize();
    std::vector<uint8_t> r;
    r.reserve(static_cast<size_t>(size) * 2 + 3);
    r.push_back(AidByte());
    AppendAddress(r, d->CursorPosition());
    const bool charMode = FReplyMode == RM_CHARACTER;
    auto listed = [this](uint8_t type) { return std::find(FReplyTypes.begin(), FReplyTypes.end(), type) != FReplyTypes.end(); };
    uint8_t curHl = 0, curColor = 0;
    int nonDisplayFrom = -1;
    for (int i = 0; i < size; ++i) {
        if (TOrv3270display::IsAttrCell(flags[i])) {
            if (nonDisplayFrom >= 0) {
                std::lock_guard<std::mutex> g(FMaskLock);
                FMasks.emplace_back(nonDisplayFrom, static_cast<int>(r.size()) - nonDisplayFrom);
                nonDisplayFrom = -1;
            }
            // The attribute as it stands now: the MDT may have changed since it arrived.
            const uint8_t fa = static_cast<uint8_t>((attrs[i] & 0x3E) | ((flags[i] & TOrv3270display::FlagMdt) ? FA_MODIFY : 0));
            const uint8_t code = codeTable[fa & 0x3F];
            const uint8_t e = ext[i];
            if (FReplyMode == RM_FIELD) {
                r.push_back(ORDER_SF);
                r.push_back(code);
            } else {
                std::vector<uint8_t> pairs{XA_3270, code};
                if (const uint8_t h = gethighlighting(e)) {
                    pairs.push_back(XA_HIGHLIGHTING);
                    pairs.push_back(h);
                }
                if (const uint8_t c = getforecolor(e)) {
                    pairs.push_back(XA_FOREGROUND);
                    pairs.push_back(c);
                }
                r.push_back(ORDER_SFE);
                r.push_back(static_cast<uint8_t>(pairs.size() / 2));
                r.insert(r.end(), pairs.begin(), pairs.end());
            }
            // A new field restarts the comparison from its attribute cell's EAB, so SA orders mark
            // only changes within the field.
            curHl = gethighlighting(e);
            curColor = getforecolor(e);
            // A non-display field's data is masked from the byte after its attribute order up to
            // the next attribute order or the end of the reply.
            if ((flags[i] & TOrv3270display::FlagDisplay) == TOrv3270display::FlagDisplay)
                nonDisplayFrom = static_cast<int>(r.size());
            continue;
        }
        if (charMode) {
            const uint8_t e = ext[i];
            if (listed(XA_HIGHLIGHTING) && gethighlighting(e) != curHl) {
                curHl = gethighlighting(e);
                r.insert(r.end(), {ORDER_SA, XA_HIGHLIGHTING, curHl});
            }
            if (listed(XA_FOREGROUND) && getforecolor(e) != curColor) {
                curColor = getforecolor(e);
                r.insert(r.end(), {ORDER_SA, XA_FOREGROUND, curColor});
            }
        }
        const uint8_t c = chars[i];
        // Bytes 0x1C and 0x1E go out as they are; every other character goes through AscToEbc,
        // nulls included.
        r.push_back(c == 0x1C || c == 0x1E ? c : AscToEbc[c]);
    }
    if (nonDisplayFrom >= 0) {
        std::lock_guard<std::mutex> g(FMaskLock);
        FMasks.emplace_back(nonDisplayFrom, static_cast<int>(r.size()) - nonDisplayFrom);
    }
    SendReply(r);
}

// Same order of locking and flushing as readBufferCommand.
void TOrv3270stream::readModifiedCommand()
{
    LockForReply();
    {
        auto g = LockDisplay();
        ReadModifiedLocked(false);
    }
    FlushPending();
}

void TOrv3270stream::readModifiedAll()
{
    LockForReply();
    {
        auto g = LockDisplay();
        ReadModifiedLocked(true);
    }
    FlushPending();
}

// Appends the field's non-null characters from From up to the next attribute cell, wrapping;
// character mode compares against the EAB of the field's attribute cell, just before From. A
// non-display field is masked only when it added bytes.
void TOrv3270stream::AppendField(std::vector<uint8_t>& R, int From, bool NonDisplay)
{
    auto* d = Display3270();
    auto* flags = d->FlagPlane.data();
    auto* chars = d->CharPlane.data();
    auto* ext = d->ExtPlane.data();
    const int size = d->GetSize();
    const bool charMode = FReplyMode == RM_CHARACTER;
    auto listed = [this](uint8_t type) { return std::find(FReplyTypes.begin(), FReplyTypes.end(), type) != FReplyTypes.end(); };
    const int fieldAt = From == 0 ? size - 1 : From - 1;
    uint8_t curHl = gethighlighting(ext[fieldAt]), curColor = getforecolor(ext[fieldAt]);
    const int start = static_cast<int>(R.size());
    int p = From;
    for (int n = 0; n < size; ++n) {
        if (TOrv3270display::IsAttrCell(flags[p]))
            break;
        const uint8_t c = chars[p];
        if (c != 0) {
            if (charMode) {
                const uint8_t e = ext[p];
                if (listed(XA_HIGHLIGHTING) && gethighlighting(e) != curHl) {
                    curHl = gethighlighting(e);
                    R.insert(R.end(), {ORDER_SA, XA_HIGHLIGHTING, curHl});
                }
                if (listed(XA_FOREGROUND) && getforecolor(e) != curColor) {
                    curColor = getforecolor(e);
                    R.insert(R.end(), {ORDER_SA, XA_FOREGROUND, curColor});
                }
            }
            R.push_back(c == 0x1C || c == 0x1E ? c : AscToEbc[c]);
        }
        p = p + 1 == size ? 0 : p + 1;
    }
    if (NonDisplay && static_cast<int>(R.size()) > start) {
        std::lock_guard<std::mutex> g(FMaskLock);
        FMasks.emplace_back(start, static_cast<int>(R.size()) - start);
    }
}

void TOrv3270stream::ReadModifiedLocked(bool All)
{
    auto* d = Display3270();
    d->Flush();
    // ReadStatus is skipped when the keyboard is already locked for this reply.
    ReadStatus();
    const bool sscp = SessionState() == ssSscpLu;
    if (sscp)
        FReplyDataType = DT_SSCP_LU_DATA;
    const uint8_t aid = AidByte();
    // CLEAR clears the screen at its primary size and unlocks the keyboard before the reply.
    if (aid == AID_CLEAR) {
        // CLEAR also returns the screen to its default size.
        d->SetSize(FPrimRows, FPrimCols);
        d->clear();
        d->SetUpdated(true);
        d->SetCursorPosition(0);
        FUnformattedStart = 0;
        SetStreamLock(0);
        if (!FFormattedWrite && sscp) {
            // Nothing goes to the host, so nothing will unlock the keyboard later.
            FPendingHostLock = 0u;
            return;
        }
    }
    const int size = d->GetSize();
    const int first = d->findNextFA(0);
    std::vector<uint8_t> r;
    r.reserve(static_cast<size_t>(size) + 3);
    // In the SSCP-LU state an unformatted screen answers with its text alone.
    if (FFormattedWrite || !sscp) {
        r.push_back(aid);
        if (!All && IsShortReadAid(aid)) {
            SendReply(r);
            return;
        }
        AppendAddress(r, d->CursorPosition());
    }
    // An unformatted screen, or one with no attribute cells, answers with every non-null
    // character; in the SSCP-LU state the text starts at FUnformattedStart.
    if (!FFormattedWrite || first < 0) {
        for (int i = sscp ? FUnformattedStart : 0; i < size; ++i) {
            const uint8_t c = d->CharPlane[i];
            if (c == 0 || d->AttrCellAt(i))
                continue;
            r.push_back(c == 0x1C || c == 0x1E ? c : AscToEbc[c]);
        }
        SendReply(r);
        return;
    }
    // Each field whose MDT is set goes out as an SBA to its first cell followed by its data;
    // fields are visited in buffer order without wrapping.
    for (int fa = first; fa >= 0; fa = d->findNextFA(fa + 1)) {
        if (!(d->FlagPlane[fa] & TOrv3270display::FlagMdt))
            continue;
        const int from = fa + 1 == size ? 0 : fa + 1;
        r.push_back(ORDER_SBA);
        AppendAddress(r, from);
        AppendField(r, from, (d->FlagPlane[fa] & TOrv3270display::FlagDisplay) == TOrv3270display::FlagDisplay);
    }
    SendReply(r);
}
