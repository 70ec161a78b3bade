#include "uOrvCut.h"

#include "ByteString.h"
#include "Exception.h"
#include "Stream.h"
#include "uOrvFields.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char* const kRetransmit = "ftCutRetransmit";
const char* const kUnknownFrame = "ftCutUnknownFrame";
const char* const kUnknownControl = "ftCutUnknownControl";
const char* const kOversize = "ftCutOversize";
const char* const kConversionError = "ftCutConversionError";
const char* const kChecksumError = "Checksum Error";
const char* const kUserCancel = "ftUserCancel";
const char* const kHostCancel = "ftHostCancel";

// The data of a frame that ends the file.
constexpr char kEof[] = "*z";

// The local file as the transfer's message (a component string) names it.
std::string MessageName(const std::string& FileName) { return QStringToBytes(BytesToFileName(FileName)); }

bool IsControlCode(uint16_t Code)
{
    return Code == TOrvCut::ccHostAck || Code == TOrvCut::ccComplete || Code == TOrvCut::ccAbortFile || Code == TOrvCut::ccAbortXmit;
}

int AlphaIndex(char C)
{
    const char* p = C ? std::strchr(TOrvCut::alphas, C) : nullptr;
    return p ? static_cast<int>(p - TOrvCut::alphas) : -1;
}

} // namespace

const char TOrvCut::alphas[AlphaCount + 1] = " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%&_()<+,-./:>?";
const char TOrvCut::table6[64 + 1] = "abcdefghijklmnopqrstuvwxyz&-.,:+ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

const TOrvCut::TQuadrant TOrvCut::conv[4] = {
    {0x7E, {0x20, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53,
            0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D,
            0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
            0x37, 0x38, 0x39, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x3A, 0x3B, 0x3F}},
    {0x5E, {0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xE2,
            0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94,
            0x95, 0x96, 0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6,
            0xF7, 0xF8, 0xF9, 0x6C, 0x50, 0x6D, 0x4D, 0x5D, 0x4C, 0x4E, 0x6B, 0x60, 0x4B, 0x61, 0x7A, 0x6E, 0x6F}},
    {0x5C, {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
            0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x3D, 0x3E, 0x00, 0xFA, 0xFB, 0xFC,
            0xFD, 0xFE, 0xFF, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x00, 0x00, 0x00}},
    {0x7D, {0x00, 0xA0, 0xA1, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xE0, 0xE1, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2,
            0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0x80, 0x00, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xC0, 0x00, 0x8A, 0x8B, 0x8C,
            0x8D, 0x8E, 0x8F, 0x90, 0x00, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xD0, 0x00, 0x00, 0x21, 0x22, 0x23, 0x24, 0x5B, 0x5C,
            0x00, 0x5E, 0x5F, 0x00, 0x9C, 0x9D, 0x9E, 0x9F, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0x9A, 0x9B, 0x00}},
};

TOrvCut::TOrvCut(TOrvDft& Dft, TOrvCutOwner& Owner, std::shared_ptr<const std::atomic<bool>> OwnerAlive)
    : FDft(Dft), FOwner(Owner), FOwnerAlive(std::move(OwnerAlive))
{
    for (int i = 0; i < 256; ++i)
        FAscToEbc[i] = FEbcToAsc[i] = static_cast<uint8_t>(i);
    std::memset(FScreen, ' ', sizeof FScreen);
}

void TOrvCut::SetTables(const TCodeTable& AscToEbc, const TCodeTable& EbcToAsc)
{
    FAscToEbc = AscToEbc;
    FEbcToAsc = EbcToAsc;
}

void TOrvCut::Reset()
{
    FQuadrant = -1;
    FAbortSent = false;
}

int TOrvCut::From6(char Character)
{
    const char* p = Character ? std::strchr(table6, Character) : nullptr;
    return p ? static_cast<int>(p - table6) : 0;
}

char TOrvCut::Checksum(const char* Data, int Count) const
{
    uint8_t sum = 0;
    for (int i = 0; i < Count; ++i)
        sum ^= Ebc(Data[i]);
    return table6[sum & 0x3F];
}

// ---------------------------------------------------------------------------------------
// Frames

void TOrvCut::BuildScreen(const TORVFields* Fields)
{
    std::memset(FScreen, ' ', sizeof FScreen);
    if (!Fields)
        return;
    // Only the 24 x 80 cells take part; fields of a bigger screen beyond them are cut off.
    for (int i = 0; i < Fields->Count(); ++i) {
        const TOrvField* f = Fields->Items(i);
        if (!f)
            continue;
        const int at = f->Pos() - 1;
        if (at < 0 || at >= ScreenSize)
            continue;
        const size_t n = std::min(f->Data().size(), static_cast<size_t>(ScreenSize - at));
        std::memcpy(FScreen + at, f->Data().data(), n);
    }
}

uint16_t TOrvCut::ControlCode() const { return static_cast<uint16_t>((Ebc(FScreen[2]) << 8) | Ebc(FScreen[3])); }

std::string TOrvCut::HostMessage() const
{
    std::string m(FScreen + 4, 80);
    const auto trimRight = [&m] {
        while (!m.empty() && static_cast<uint8_t>(m.back()) <= ' ')
            m.pop_back();
    };
    trimRight();
    if (!m.empty() && m.back() == '$')
        m.pop_back();
    trimRight();
    return m.empty() ? kHostCancel : m;
}

bool TOrvCut::HasFrameMark(const TORVFields& Fields)
{
    // The mark is the attribute cell at the frame's last cell: no field covers it, and the
    // field it starts (wrapping round to the first cell on a 24 x 80 screen) is autoskip.
    constexpr int markPos = ScreenSize; // 1-based
    const TOrvField* first = Fields.Count() > 0 ? Fields.Items(0) : nullptr;
    if (!first)
        return false;
    const int size = first->ScreenCols() * first->ScreenRows();
    if (size < ScreenSize)
        return false;
    const int nextPos = markPos % size + 1;
    const TOrvField* next = nullptr;
    for (int i = 0; i < Fields.Count(); ++i) {
        const TOrvField* f = Fields.Items(i);
        if (!f)
            continue;
        if (f->Len() > 0 && f->Pos() <= markPos && markPos < f->Pos() + f->Len())
            return false;
        if (f->Pos() == nextPos)
            next = f;
    }
    return next && !next->Editable() && next->Numeric();
}

void TOrvCut::FtCutData(const TORVFields* Fields, TORVFields* Edit)
{
    FDft.Touch();
    const TFtState state = FDft.State();
    if (state == stNone || !Fields || !HasFrameMark(*Fields))
        return;
    BuildScreen(Fields);
    // The answer is typed into Edit during this call only. An owner's event may free this
    // object meanwhile, which is then left by unwinding.
    struct TEditUse {
        TORVFields*& Field;
        const std::shared_ptr<const std::atomic<bool>> Alive;
        ~TEditUse()
        {
            if (!Alive || Alive->load())
                Field = nullptr;
        }
    } use{FEdit, FOwnerAlive};
    FEdit = Edit;
    // Before the host has acknowledged, and after this side gave up, the screen may be any
    // application's: only a control frame is taken.
    if (state == stAwaitAck || FAbortSent) {
        if (FScreen[0] == 'C' && IsControlCode(ControlCode())) {
            if (FAbortSent)
                AfterAbort();
            else
                CutControlCode();
        }
        return;
    }
    switch (FScreen[0]) {
    case '<':
        CutRetransmit();
        break;
    case 'A':
        CutData();
        break;
    case 'B':
        CutDataRequest();
        break;
    case 'C':
        CutControlCode();
        break;
    default:
        if (state == stRunning)
            CutAbort(kUnknownFrame, ccAbortXmit);
        break;
    }
}

void TOrvCut::CutControlCode()
{
    switch (ControlCode()) {
    case ccHostAck:
        FQuadrant = -1;
        CutAck();
        FOwner.CutRunning();
        break;
    case ccComplete:
        CutAck();
        FOwner.CutComplete(std::string());
        break;
    case ccAbortFile:
    case ccAbortXmit:
        CutAck();
        FOwner.CutComplete(HostMessage());
        break;
    default:
        CutAbort(kUnknownControl, ccAbortXmit);
        break;
    }
}

void TOrvCut::AfterAbort()
{
    if (ControlCode() == ccHostAck) {
        // The host started after all: tell it this side has given up.
        PutAbortAnswer(ccAbortFile);
        return;
    }
    // The host ends the transfer; this side's reason stands. A completion cannot count as
    // success: the transfer stream was let go when this side gave up.
    CutAck();
    const std::string mine = FDft.FtMessage();
    FOwner.CutComplete(mine.empty() ? HostMessage() : mine);
}

void TOrvCut::CutRetransmit() { CutAbort(kRetransmit, ccAbortXmit); }

void TOrvCut::CutData()
{
    if (FDft.State() == stAbortWait) {
        CutAbort(kUserCancel, ccAbortFile);
        return;
    }
    const int n = From6(FScreen[3]) * 64 + From6(FScreen[4]);
    if (n >= FrameLimit) {
        CutAbort(kOversize, ccAbortXmit);
        return;
    }
    const char* data = FScreen + 5;
    if (Checksum(data, n) != FScreen[2]) {
        CutAbort(kChecksumError, ccAbortFile);
        return;
    }
    if (n == 2 && data[0] == kEof[0] && data[1] == kEof[1]) {
        CutAck();
        return;
    }
    std::vector<char> buffer(data, data + n);
    int m = UploadConvert(buffer.data(), n);
    if (m < 0)
        return;
    if (FAscii && m > 0 && buffer[static_cast<size_t>(m) - 1] == '\x1A')
        --m;
    const std::string failure = FDft.WriteReceived(buffer.data(), m);
    if (!failure.empty()) {
        CutAbort("write(" + MessageName(FLocalFilename) + "): " + failure, ccAbortFile);
        return;
    }
    FDft.AddLength(m);
    FOwner.CutProgress();
    CutAck();
}

void TOrvCut::CutDataRequest()
{
    if (FDft.State() == stAbortWait) {
        CutAbort(kUserCancel, ccAbortFile);
        return;
    }
    char out[FrameLimit];
    int count = 0;
    int consumed = 0;
    std::string failure;
    try {
        FDft.UseStream([&](TStream& s) {
            const int64_t at = s.Position();
            const int64_t left = s.Size() - at;
            if (left <= 0)
                return;
            // A byte gives at most two characters: this many always fill a frame.
            std::vector<uint8_t> in(static_cast<size_t>(std::min<int64_t>(left, FrameLimit)));
            const int got = static_cast<int>(s.Read(in.data(), static_cast<int64_t>(in.size())));
            int remaining = std::max(got, 0);
            count = DownloadConvert(in.data(), remaining, out);
            consumed = std::max(got, 0) - remaining;
            s.SetPosition(at + consumed);
        });
    } catch (const std::exception& e) {
        failure = ExceptionBytes(e);
    }
    if (!failure.empty()) {
        CutAbort("read(" + MessageName(FLocalFilename) + "): " + failure, ccAbortFile);
        return;
    }
    if (count == 0) {
        out[0] = kEof[0];
        out[1] = kEof[1];
        count = 2;
    }
    for (int i = 0; i < count; ++i)
        CtlrAdd(UpData + i, static_cast<uint8_t>(out[i]), true);
    CtlrAdd(3, static_cast<uint8_t>(FScreen[3]), true);
    CtlrAdd(4, static_cast<uint8_t>(Checksum(out, count)), true);
    CtlrAdd(5, static_cast<uint8_t>(table6[(count >> 6) & 0x3F]), true);
    CtlrAdd(6, static_cast<uint8_t>(table6[count & 0x3F]), true);
    FDft.AddLength(consumed);
    FOwner.CutProgress();
    FOwner.CutSendAid("ENTER");
}

void TOrvCut::CutAck() { FOwner.CutSendAid("ENTER"); }

void TOrvCut::PutAbortAnswer(uint16_t Code)
{
    CtlrAdd(AbortAnswer, AbortMark, false);
    CtlrAdd(AbortAnswer + 1, static_cast<uint8_t>(FScreen[1]), true);
    CtlrAdd(AbortAnswer + 2, static_cast<uint8_t>(Code >> 8), false);
    CtlrAdd(AbortAnswer + 3, static_cast<uint8_t>(Code & 0xFF), false);
    FOwner.CutSendAid("PF2");
}

void TOrvCut::CutAbort(const std::string& Message, uint16_t Code)
{
    FDft.SetFtMessage(Message);
    PutAbortAnswer(Code);
    FAbortSent = true;
    FOwner.CutAborting();
}

// ---------------------------------------------------------------------------------------
// Conversions

int TOrvCut::UploadConvert(char* Buffer, int Length)
{
    int out = 0;
    for (int i = 0; i < Length; ++i) {
        const uint8_t c = Ebc(Buffer[i]);
        if (c == 0)
            break;
        if (FQuadrant >= 0) {
            if (c < 0x40 || c > 0xF9) {
                CutAbort(kConversionError, ccAbortXmit);
                return -1;
            }
            const int at = AlphaIndex(Scr(c));
            if (at >= 0 && (FQuadrant == 2 || c == NullMark || conv[FQuadrant].Entries[at] != 0)) {
                Buffer[out++] = static_cast<char>(conv[FQuadrant].Entries[at]);
                continue;
            }
            // Not of this quadrant: it must choose the next one.
            FQuadrant = -1;
        }
        int q = 0;
        while (q < 4 && conv[q].Selector != c)
            ++q;
        if (q == 4) {
            CutAbort(kConversionError, ccAbortXmit);
            return -1;
        }
        FQuadrant = q;
    }
    return out;
}

int TOrvCut::DownloadConvert(const uint8_t* Source, int& Remaining, char* Target)
{
    int out = 0;
    const auto find = [](int Q, uint8_t B) {
        const uint8_t* e = conv[Q].Entries;
        const uint8_t* p = std::find(e, e + AlphaCount, B);
        return p == e + AlphaCount ? -1 : static_cast<int>(p - e);
    };
    while (Remaining > 0 && out < FrameLimit - 1) {
        const uint8_t b = *Source++;
        --Remaining;
        if (b == 0) {
            if (FQuadrant != 2) {
                FQuadrant = 2;
                Target[out++] = Scr(conv[2].Selector);
            }
            Target[out++] = Scr(NullMark);
            continue;
        }
        int at = FQuadrant >= 0 ? find(FQuadrant, b) : -1;
        if (at < 0) {
            for (int q = 0; q < 4; ++q) {
                if (q == FQuadrant)
                    continue;
                if ((at = find(q, b)) >= 0) {
                    FQuadrant = q;
                    Target[out++] = Scr(conv[q].Selector);
                    break;
                }
            }
        }
        if (at >= 0)
            Target[out++] = alphas[at];
    }
    return out;
}

void TOrvCut::CtlrAdd(int Offset, uint8_t Value, bool Raw)
{
    if (Offset < 0 || Offset >= ScreenSize)
        return;
    const char c = Raw ? static_cast<char>(Value) : Scr(Value);
    FScreen[Offset] = c;
    if (!FEdit)
        return;
    const int pos = Offset + 1;
    for (int i = 0; i < FEdit->Count(); ++i) {
        TOrvField* f = FEdit->Items(i);
        if (!f || pos < f->Pos() || pos >= f->Pos() + f->Len())
            continue;
        const size_t at = static_cast<size_t>(pos - f->Pos());
        std::string data = f->Data();
        if (data.size() <= at)
            data.resize(at + 1, ' ');
        data[at] = c;
        f->SetData(data);
        return;
    }
    FOwner.CutPutCell(Offset, c);
}
