/*
 * Turns SCS print data into plain text. ProcessScs reads the rest of the input once and sends each
 * byte from 0x40 up through the EBCDIC table into a one-line buffer. Lower bytes go to Control,
 * which reads any parameter bytes and changes the column, the line or the format state.
 * DumpScsLine writes a finished line without its trailing blanks and appends CR LF, and
 * ScsFormfeed pads the page with bare CR LFs. Position and format state stay in members between
 * calls, and a table given to SetEbc2Asc is taken up only when the next ProcessScs starts.
 */
#include "uOrvScsDataStream.h"

#include <algorithm>

namespace {

// SCS control codes.
enum : uint8_t {
    scsNUL = 0x00,
    scsVCS = 0x04,
    scsHT = 0x05,
    scsGE = 0x08,
    scsVT = 0x0B,
    scsFF = 0x0C,
    scsCR = 0x0D,
    scsENP = 0x14,
    scsNL = 0x15,
    scsBS = 0x16,
    scsIRS = 0x1E,
    scsINP = 0x24,
    scsLF = 0x25,
    scsSA = 0x28,
    scsFMT = 0x2B,
    scsPP = 0x34,
    scsTRN = 0x35,
    scsRFF = 0x3A,
    scsSUB = 0x3F,
};

// Sub-codes of the format group 0x2B.
enum : uint8_t {
    fmtSHF = 0xC1,
    fmtSVF = 0xC2,
    fmtSLD = 0xC6,
};

// Presentation-position forms.
enum : uint8_t {
    ppAbsHoriz = 0xC0,
    ppAbsVert = 0xC4,
    ppRelHoriz = 0xC8,
    ppRelVert = 0x4C,
};

constexpr uint8_t kBlank = 0x20;

} // namespace

// The table is copied into an immutable shared object, and both pointers start out sharing it.
TOrvScsDataStream::TOrvScsDataStream(const TCodeTable& Ebc2Asc)
    : FNextTable(std::make_shared<const TCodeTable>(Ebc2Asc))
    , FTable(FNextTable)
{
    InitScs();
}

void TOrvScsDataStream::SetEbc2Asc(const TCodeTable& Ebc2Asc)
{
    // The copy is built before the lock is taken, so the lock covers only the pointer swap; a
    // running call keeps its own FTable.
    auto table = std::make_shared<const TCodeTable>(Ebc2Asc);
    std::lock_guard lock(FTableLock);
    FNextTable = std::move(table);
}

// Defaults are a full 132-position line, left margin 1 and a single tab stop at column 1; index 0
// of the tab array is never used.
void TOrvScsDataStream::InitScsHoriz()
{
    FMpp = MaxPrintPos;
    FLeftMargin = 1;
    FHorizTabs.fill(false);
    FHorizTabs[1] = true;
}

// With an MPL of 1 every line is a whole page, so ScsFormfeed adds no padding until an SVF sets a
// longer page.
void TOrvScsDataStream::InitScsVert()
{
    FMpl = 1;
    FTopMargin = 1;
    FBottomMargin = FMpl;
    FVertTabs.fill(false);
    FVertTabs[1] = true;
}

// This resets the position and drops unfinished line text, but it leaves FOutBuf and FHoldLine as
// they are.
void TOrvScsDataStream::InitScs()
{
    InitScsHoriz();
    InitScsVert();
    FColumn = 1;
    FLine = 1;
    FLineBuf.fill(kBlank);
    FLineHasText = false;
}

void TOrvScsDataStream::SetBm(int Lines)
{
    // With MPL 66, SetBm(60) gives 60, and both SetBm(70) and SetBm(0) give 66.
    FBottomMargin = Lines > 0 && Lines <= FMpl ? Lines : FMpl;
}

void TOrvScsDataStream::stash(uint8_t Ch)
{
    FOutBuf.push_back(static_cast<char>(Ch));
}

void TOrvScsDataStream::StashNewLine()
{
    stash('\r');
    stash('\n');
}

// Only positions 1 up to the last non-blank are written, so a blank line is just CR LF. FLine
// moves on with no page check here; the page break comes with the next AddScs. When ResetColumn is
// false (LF, end of call), the next text continues at the same column.
void TOrvScsDataStream::DumpScsLine(bool ResetColumn)
{
    int last = FMpp;
    while (last >= 1 && FLineBuf[last] == kBlank)
        --last;
    if (last >= 1)
        FOutBuf.append(reinterpret_cast<const char*>(&FLineBuf[1]), static_cast<size_t>(last));
    FLineBuf.fill(kBlank);
    StashNewLine();
    ++FLine;
    if (ResetColumn)
        FColumn = FLeftMargin;
    FLineHasText = false;
}

void TOrvScsDataStream::NewLines(int64_t Count)
{
    for (int64_t i = 0; i < Count; ++i)
        DumpScsLine(true);
}

void TOrvScsDataStream::ScsFormfeed()
{
    // Pads the page through its last line, so that every page is MPL lines long, whether
    // it ends by FF, by RFF or by running past the bottom margin.
    for (; FLine <= FMpl; ++FLine)
        StashNewLine();
    for (FLine = 1; FLine < FTopMargin; ++FLine)
        StashNewLine();
}

void TOrvScsDataStream::AddScs(uint8_t Ch)
{
    // A page is ejected only when a character arrives below the bottom margin, so line ends at the
    // close of the data never produce an empty page.
    if (FLine > FBottomMargin)
        ScsFormfeed();
    // A character past MPP wraps onto a new line at the left margin.
    if (FColumn > FMpp)
        DumpScsLine(true);
    FLineBuf[static_cast<size_t>(FColumn)] = Ch;
    ++FColumn;
    FLineHasText = true;
}

void TOrvScsDataStream::Blanks(int Count)
{
    for (int i = 0; i < Count; ++i)
        AddScs(kBlank);
}

bool TOrvScsDataStream::Param(uint8_t& Value)
{
    if (FInPos >= FInput.size())
        return false;
    Value = static_cast<uint8_t>(FInput[FInPos++]);
    return true;
}

bool TOrvScsDataStream::Params(int Count, std::string& Values)
{
    // The check compares against the bytes that remain, so it cannot overflow, and nothing is
    // consumed when too few remain.
    if (Count < 0 || FInput.size() - FInPos < static_cast<size_t>(Count))
        return false;
    Values.assign(FInput, FInPos, static_cast<size_t>(Count));
    FInPos += static_cast<size_t>(Count);
    return true;
}

bool TOrvScsDataStream::FormatGroup()
{
    uint8_t sub = 0;
    if (!Param(sub))
        return false;
    // For any other sub-code only the sub-code byte is consumed.
    if (sub != fmtSHF && sub != fmtSVF && sub != fmtSLD && sub != 0xC8 && sub != 0xD1 && sub != 0xD2 && sub != 0xD3)
        return true;
    uint8_t n = 0;
    if (!Param(n))
        return false;
    // The count includes itself; the whole sequence is read before any of it applies.
    std::string p;
    if (sub == fmtSLD) {
        // SLD reads its parameter only when the count is 1 or 2; otherwise only the sub-code and
        // count bytes are consumed.
        return n >= 1 && n <= 2 ? Params(n - 1, p) : true;
    }
    // A count of 0 reads no parameters, just like a count of 1.
    if (!Params(std::max(n - 1, 0), p))
        return false;
    auto at = [&p](size_t i) { return static_cast<uint8_t>(p[i]); };
    if (sub == fmtSHF) {
        // The reset comes first, so an SHF with no parameters restores the defaults. With
        // parameters 80, 5 you get MPP 80 and left margin 5; a left margin at or past MPP becomes
        // 1.
        InitScsHoriz();
        if (p.empty())
            return true;
        FMpp = at(0) == 0 || at(0) > MaxPrintPos ? MaxPrintPos : at(0);
        if (p.size() > 1)
            FLeftMargin = at(1) < 1 || at(1) >= FMpp ? 1 : at(1);
        // p[2] is the right margin, which plain text has no use for.
        for (size_t i = 3; i < p.size(); ++i)
            if (at(i) >= 1 && at(i) <= FMpp)
                FHorizTabs[at(i)] = true;
    } else if (sub == fmtSVF) {
        InitScsVert();
        if (p.empty())
            return true;
        // An MPL of 0 or above 108 falls back to 1, not to the maximum. With parameters 66, 3, 60
        // you get MPL 66, top margin 3 and bottom margin 60; a bottom margin of 70 gives 66.
        FMpl = at(0) == 0 || at(0) > MaxPageLines ? 1 : at(0);
        if (p.size() > 1)
            FTopMargin = at(1) < 1 || at(1) >= FMpl ? 1 : at(1);
        // Without a bottom margin the page runs to its last line.
        FBottomMargin = p.size() > 2 && at(2) >= FTopMargin && at(2) < FMpl ? at(2) : FMpl;
        for (size_t i = 3; i < p.size(); ++i)
            if (at(i) >= 1 && at(i) <= FMpl)
                FVertTabs[at(i)] = true;
    }
    return true;
}

bool TOrvScsDataStream::PresentationPosition()
{
    uint8_t type = 0, value = 0;
    // Both bytes are read before anything applies, so a cut-off sequence changes no state.
    if (!Param(type) || !Param(value))
        return false;
    switch (type) {
    case ppAbsHoriz:
        // A column beyond MPP is stored as it is; the next character then starts a new line.
        FColumn = value == 0 ? 1 : value;
        break;
    case ppAbsVert:
        // Never ejects a page: a line above the current one counts down from here.
        NewLines(value >= FLine ? value - FLine : value);
        break;
    case ppRelHoriz:
        if (FColumn < FMpp && value < FMpp)
            Blanks(value);
        break;
    case ppRelVert:
        if (FLine < FMpl && value < FMpl)
            NewLines(value);
        break;
    default:
        break;
    }
    return true;
}

bool TOrvScsDataStream::Control(uint8_t Code)
{
    switch (Code) {
    case scsNUL:
    case scsVCS:
    case scsENP:
    case scsINP:
        break;
    case scsHT: {
        int stop = FColumn;
        // The search includes the current column, so a tab at a stop stays put. With no stop at or
        // after the current column, one blank is written instead.
        while (stop <= FMpp && !FHorizTabs[static_cast<size_t>(stop)])
            ++stop;
        if (stop <= FMpp)
            FColumn = stop;
        else
            AddScs(kBlank);
        break;
    }
    case scsGE: {
        uint8_t graphic = 0;
        if (!Param(graphic))
            return false;
        // The graphic byte is consumed and shown as one blank.
        AddScs(kBlank);
        break;
    }
    case scsVT: {
        // Stops are searched through 108 lines, not through MPL. The line is written with its
        // column kept, and bare CR LFs reach the stop; with no stop, nothing happens.
        int64_t stop = FLine + 1;
        while (stop <= MaxPageLines && !FVertTabs[static_cast<size_t>(stop)])
            ++stop;
        if (stop <= MaxPageLines) {
            DumpScsLine(false);
            for (; FLine < stop; ++FLine)
                StashNewLine();
        }
        break;
    }
    case scsFF:
        DumpScsLine(true);
        ScsFormfeed();
        break;
    case scsCR:
        FColumn = FLeftMargin;
        break;
    case scsNL:
    case scsIRS:
        DumpScsLine(true);
        break;
    case scsBS:
        FColumn = std::max(FColumn - 1, 1);
        break;
    case scsLF:
        DumpScsLine(false);
        break;
    case scsSA: {
        std::string ignored;
        return Params(2, ignored);
    }
    case scsFMT:
        return FormatGroup();
    case scsPP:
        return PresentationPosition();
    case scsTRN: {
        uint8_t n = 0;
        std::string bytes;
        // These bytes are copied as they are, without the EBCDIC table.
        if (!Param(n) || !Params(n, bytes))
            return false;
        for (char c : bytes)
            AddScs(static_cast<uint8_t>(c));
        break;
    }
    case scsRFF:
        if (FLine <= FMpl)
            NewLines(FMpl - FLine + 1);
        ScsFormfeed();
        break;
    case scsSUB:
        AddScs('-');
        break;
    default:
        // Any control code not listed here becomes one blank.
        AddScs(kBlank);
        break;
    }
    return true;
}

TMemoryStream* TOrvScsDataStream::ProcessScs(TStream& Input, int64_t Start)
{
    {
        std::lock_guard lock(FTableLock);
        FTable = FNextTable;
    }
    // A negative Start is read from 0.
    Input.SetPosition(std::max<int64_t>(Start, 0));
    const int64_t from = Input.Position();
    // For example, from 10 with 25 bytes left: if a TRN header is cut after 2 bytes at offset 23,
    // FInPos goes back to 23, and Input ends at position 33 for the next call.
    FInput = Input.ReadRest();
    FInPos = 0;
    FOutBuf.clear();
    FOutput.Clear();

    while (FInPos < FInput.size()) {
        const size_t item = FInPos;
        const uint8_t c = static_cast<uint8_t>(FInput[FInPos++]);
        if (c >= 0x40) {
            AddScs(ebc2asc(c));
        } else if (!Control(c)) {
            FInPos = item;
            break;
        }
    }
    // An unfinished line is written with its column kept, unless lines are held; a held line stays
    // in the buffer, and FLineHasText stays true.
    if (FLineHasText && !FHoldLine)
        DumpScsLine(false);

    Input.SetPosition(from + static_cast<int64_t>(FInPos));
    FInput.clear();
    // FOutput is emptied at the start of each call, so the returned stream is valid only until the
    // next call.
    FOutput.WriteBuffer(FOutBuf.data(), static_cast<int64_t>(FOutBuf.size()));
    FOutput.SetPosition(0);
    return &FOutput;
}

std::string TOrvScsDataStream::EndHeldLine()
{
    // FOutBuf still holds the previous call's text, which has already been copied to FOutput, so
    // it is cleared first. The line counter moves on as with any ended line.
    FOutBuf.clear();
    if (FLineHasText)
        DumpScsLine(false);
    std::string text;
    text.swap(FOutBuf);
    return text;
}
