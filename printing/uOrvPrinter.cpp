#include "uOrvPrinter.h"

#include "uOrvCharSets.h"
#include "uOrvValueStream.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kDeviceNameChars = 256;
constexpr int kRecordBufSize = 512;

// The Windows device-mode block (ANSI layout): the fields this side reads and writes.
constexpr size_t kDmDeviceName = 0;
constexpr size_t kDmDeviceNameSize = 32;
constexpr size_t kDmSpecVersion = 32;
constexpr size_t kDmSize = 36;
constexpr size_t kDmFields = 40;
constexpr size_t kDmOrientation = 44;
constexpr size_t kDmPaperSize = 46;
constexpr size_t kDmCopies = 54;
constexpr uint16_t kDmSpecVersionValue = 0x0401;
constexpr uint32_t kDmFieldOrientation = 0x1;
constexpr uint32_t kDmFieldPaperSize = 0x2;
constexpr uint32_t kDmFieldCopies = 0x100;
constexpr int16_t kDmOrientPortrait = 1;
constexpr int16_t kDmOrientLandscape = 2;

// Pixel values stay far from the ends of int, whatever margins a record holds.
constexpr double kMaxPixels = 1e8;

void PutLE(std::string& Block, size_t At, uint32_t Value, int Bytes)
{
    for (int i = 0; i < Bytes; ++i)
        Block[At + static_cast<size_t>(i)] = static_cast<char>(Value >> (8 * i));
}

uint32_t GetLE(const std::string& Block, size_t At, int Bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < Bytes; ++i)
        v |= uint32_t(static_cast<uint8_t>(Block[At + static_cast<size_t>(i)])) << (8 * i);
    return v;
}

int ToInt(int64_t Value)
{
    return static_cast<int>(std::clamp<int64_t>(Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

TOrvPrinter::TOrvPrinter() : TOrvPrinter(NewPrintDevice()) {}

TOrvPrinter::TOrvPrinter(std::unique_ptr<TOrvPrintDevice> Device) : FDevice(std::move(Device))
{
    SetFont(TOrvPrintFont{});
}

TOrvPrinter::~TOrvPrinter()
{
    try {
        EndDoc();
    } catch (const std::exception&) {
    }
}

// --- state --------------------------------------------------------------------------------

bool TOrvPrinter::Printing()
{
    TLock lock(FLock);
    return FDevice->Printing();
}

void TOrvPrinter::CheckPrinting(bool Expected)
{
    TLock lock(FLock);
    if (FDevice->Printing() == Expected)
        return;
    throw EPrinter(Expected ? "The printer is not printing" : "The printer is alredy printing");
}

bool TOrvPrinter::IsPostScriptPrinter()
{
    return false;
}

std::string TOrvPrinter::GetTitle()
{
    TLock lock(FLock);
    return FTitle;
}

void TOrvPrinter::SetTitle(const std::string& Title)
{
    TLock lock(FLock);
    FTitle = Title;
}

std::vector<std::string> TOrvPrinter::Printers()
{
    TLock lock(FLock);
    return FDevice->Printers();
}

std::string TOrvPrinter::GetDeviceName()
{
    TLock lock(FLock);
    return FDeviceName;
}

void TOrvPrinter::SetDevice(const std::string& Name)
{
    TLock lock(FLock);
    if (Name != FDeviceName) {
        try {
            const TPrinterOrientation orientation = GetOrientation();
            FDevice->SelectPrinter(Name);
            FDevice->SetFont(FFont);
            FDevice->SetOrientation(orientation);
            FOrientation = orientation;
            Refresh();
        } catch (const std::exception&) {
        }
    }
    FDeviceName = Name;
}

TOrvPrintFont TOrvPrinter::GetFont()
{
    TLock lock(FLock);
    return FFont;
}

void TOrvPrinter::SetFont(const TOrvPrintFont& Font)
{
    TLock lock(FLock);
    FFont = Font;
    ApplyFont();
    Refresh();
}

void TOrvPrinter::ApplyFont()
{
    try {
        FDevice->SetFont(FFont);
    } catch (const std::exception&) {
    }
}

TPrinterOrientation TOrvPrinter::GetOrientation()
{
    TLock lock(FLock);
    return FDevice->Valid() ? FDevice->Orientation() : FOrientation;
}

void TOrvPrinter::SetOrientation(TPrinterOrientation Value)
{
    TLock lock(FLock);
    try {
        FDevice->SetOrientation(Value);
    } catch (const std::exception&) {
    }
    FOrientation = Value;
    Refresh();
}

int TOrvPrinter::GetPaperSize()
{
    TLock lock(FLock);
    return FDevice->PaperSize();
}

void TOrvPrinter::SetPaperSize(int WindowsId)
{
    TLock lock(FLock);
    if (WindowsId <= 0)
        return;
    try {
        FDevice->SetPaperSize(WindowsId);
    } catch (const std::exception&) {
    }
    Refresh();
}

int TOrvPrinter::GetCopies()
{
    TLock lock(FLock);
    return FDevice->Copies();
}

void TOrvPrinter::SetCopies(int Value)
{
    TLock lock(FLock);
    if (Value >= 1 && Value <= MaxCopies)
        FDevice->SetCopies(Value);
}

TPrinterPrintMode TOrvPrinter::GetPrintMode()
{
    TLock lock(FLock);
    return FPrintMode;
}

void TOrvPrinter::SetPrintMode(TPrinterPrintMode Value)
{
    TLock lock(FLock);
    CheckPrinting(false);
    FPrintMode = Value == pmPostScript ? pmPostScript : pmText;
}

int TOrvPrinter::GetLineSpacing()
{
    TLock lock(FLock);
    return FLineSpacing;
}

void TOrvPrinter::SetLineSpacing(int Value)
{
    TLock lock(FLock);
    FLineSpacing = Value;
    RecalcLinesAndCols();
}

int TOrvPrinter::GetLines()
{
    TLock lock(FLock);
    return FLines;
}

void TOrvPrinter::SetLines(int Value)
{
    TLock lock(FLock);
    if (Value < 0 || Value > FMaxLines)
        throw EPrinter("Lines must be between 0 and " + std::to_string(FMaxLines));
    FLines = Value;
}

int TOrvPrinter::GetCols()
{
    TLock lock(FLock);
    return FCols;
}

void TOrvPrinter::SetCols(int Value)
{
    TLock lock(FLock);
    if (Value < 0 || Value > FMaxCols)
        throw EPrinter("Cols must be between 0 and " + std::to_string(FMaxCols));
    FCols = Value;
}

int TOrvPrinter::GetMaxLines()
{
    TLock lock(FLock);
    return FMaxLines;
}

int TOrvPrinter::GetMaxCols()
{
    TLock lock(FLock);
    return FMaxCols;
}

void TOrvPrinter::SetMargin(double& Margin, double Cms)
{
    TLock lock(FLock);
    CheckPrinting(false);
    // A damaged record may hold any float: only a real, non-negative length is kept.
    Margin = std::isfinite(Cms) && Cms > 0 ? Cms : 0;
}

double TOrvPrinter::GetMarginLeft()
{
    TLock lock(FLock);
    return FMarginLeft;
}

void TOrvPrinter::SetMarginLeft(double Cms)
{
    SetMargin(FMarginLeft, Cms);
}

double TOrvPrinter::GetMarginRight()
{
    TLock lock(FLock);
    return FMarginRight;
}

void TOrvPrinter::SetMarginRight(double Cms)
{
    SetMargin(FMarginRight, Cms);
}

double TOrvPrinter::GetMarginTop()
{
    TLock lock(FLock);
    return FMarginTop;
}

void TOrvPrinter::SetMarginTop(double Cms)
{
    SetMargin(FMarginTop, Cms);
}

double TOrvPrinter::GetMarginBottom()
{
    TLock lock(FLock);
    return FMarginBottom;
}

void TOrvPrinter::SetMarginBottom(double Cms)
{
    SetMargin(FMarginBottom, Cms);
}

// --- metrics ------------------------------------------------------------------------------

int TOrvPrinter::CmsToPixels(char Axis, double Cms)
{
    TLock lock(FLock);
    const int dpi = Axis == 'X' || Axis == 'x' ? FDevice->DpiX() : FDevice->DpiY();
    const double pixels = Cms / 2.54 * dpi;
    if (!std::isfinite(pixels))
        return 0;
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<int>(std::nearbyint(std::clamp(pixels, -kMaxPixels, kMaxPixels)));
}

void TOrvPrinter::Refresh()
{
    TLock lock(FLock);
    try {
        if (!FDevice->Valid())
            throw EPrinter("Printer selected is not valid");
        FDevice->SetFont(FFont);
        FCellHeight = FDevice->TextHeight();
        FCellWidth = FDevice->TextWidth(QStringLiteral("W"));
        RecalcLinesAndCols();
    } catch (const std::exception&) {
    }
}

void TOrvPrinter::RecalcLinesAndCols()
{
    TLock lock(FLock);
    // No printer or no font measures 0; a zero divisor counts as one pixel.
    const int64_t lineHeight = std::max<int64_t>(int64_t(FCellHeight) + FLineSpacing, 1);
    const int64_t cellWidth = std::max(FCellWidth, 1);
    const int64_t height = int64_t(FDevice->PageHeight()) - CmsToPixels('Y', FMarginTop) - CmsToPixels('Y', FMarginBottom);
    const int64_t width = int64_t(FDevice->PageWidth()) - CmsToPixels('X', FMarginLeft) - CmsToPixels('X', FMarginRight);

    const int lines = ToInt(height / lineHeight + 2);
    if (lines != FMaxLines)
        FLines = lines;
    FMaxLines = lines;
    const int cols = ToInt(width / cellWidth);
    if (int64_t(cols) != int64_t(FMaxCols) + 1)
        FCols = cols - 1;
    FMaxCols = cols - 1;
}

// --- documents ----------------------------------------------------------------------------

void TOrvPrinter::BeginDoc()
{
    TLock lock(FLock);
    CheckPrinting(false);
    if (!FDevice->Valid())
        throw EPrinter("Printer selected is not valid");
    FPrintMode = pmText;
    FLineNo = 1;
    FDevice->SetFont(FFont);
    if (!FDevice->BeginDoc(FTitle))
        throw EPrinter("Printer selected is not valid");
    FLeftLimit = CmsToPixels('X', FMarginLeft);
    FTopLimit = CmsToPixels('Y', FMarginTop);
    FRightLimit = int64_t(FDevice->PageWidth()) - CmsToPixels('X', FMarginRight);
    FBottomLimit = int64_t(FDevice->PageHeight()) - CmsToPixels('Y', FMarginBottom);
    FX = FLeftLimit;
    FY = FTopLimit;
    FLineHeight = 0;
    FPageHasText = false;
    FPagePending = false;
}

void TOrvPrinter::EndDoc()
{
    TLock lock(FLock);
    if (!FDevice->Printing())
        return;
    FPagePending = false;
    FDevice->EndDoc();
    Refresh();
}

int TOrvPrinter::SendBuffer(const char* Buffer, int Length)
{
    if (!Buffer || Length <= 0)
        return 0;
    TLock lock(FLock);
    CheckPrinting(true);
    const std::string text(Buffer, static_cast<size_t>(Length));
    if (FPrintMode != pmText)
        throw EPrinter("There isn\xB4t a PostScript printer");
    SendTextBuffer(text);
    return Length;
}

void TOrvPrinter::SendTextBuffer(const std::string& Text)
{
    TLock lock(FLock);
    CheckPrinting(true);
    try {
        TextOut(CharSetBytesToQString(FFont.CharSet, Text));
    } catch (const std::exception&) {
        throw EPrinter("There was an error writing to the printer");
    }
}

// --- the text device ----------------------------------------------------------------------

void TOrvPrinter::TextOut(const QString& Text)
{
    qsizetype runStart = 0;
    auto printRun = [&](qsizetype End) {
        if (End > runStart)
            PrintRun(Text.mid(runStart, End - runStart));
    };
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c != u'\t' && c != u'\n' && c != u'\f' && c != u'\r')
            continue;
        printRun(i);
        runStart = i + 1;
        if (c == u'\t')
            Tab();
        else if (c == u'\n' && FPageHasText)
            NewLine();
        else if (c == u'\f')
            NewPage();
    }
    printRun(Text.size());
}

void TOrvPrinter::Tab()
{
    const int64_t a = 8 * int64_t(std::max(FDevice->AverageCharWidth(), 1));
    FX = FX + a - ((FX + a + 1) % a) + 1;
    if (FX > FRightLimit && FPageHasText)
        NewLine();
}

void TOrvPrinter::PrintRun(const QString& Run)
{
    qsizetype pos = 0;
    while (pos < Run.size()) {
        // The longest prefix that fits; widths grow with the prefix, so halve the range.
        const int64_t room = FRightLimit - FX;
        qsizetype lo = 0;
        qsizetype hi = std::min<qsizetype>(Run.size() - pos, std::max<int64_t>(room, 0) + 1);
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (FDevice->TextWidth(Run.mid(pos, mid)) <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        if (lo > 0 && Run[pos + lo - 1].isHighSurrogate())
            --lo;
        if (lo == 0) {
            // Nothing fits: continue on a fresh line, and at the left margin take one
            // character anyway, so that every line makes progress.
            if (FX > FLeftLimit) {
                NewLine();
                continue;
            }
            lo = Run[pos].isHighSurrogate() && pos + 1 < Run.size() ? 2 : 1;
        }
        const QString prefix = Run.mid(pos, lo);
        const int64_t height = FDevice->TextHeight();
        if (FLineHeight < height)
            FLineHeight = height + FLineSpacing;
        if (FPagePending) {
            FDevice->NewPage();
            FPagePending = false;
        }
        FDevice->TextOut(ToInt(FX), ToInt(FY), prefix);
        FPageHasText = true;
        pos += lo;
        if (pos < Run.size())
            NewLine();
        else
            FX += FDevice->TextWidth(prefix);
    }
}

void TOrvPrinter::NewLine()
{
    // A line without text is as high as one with text, so that the line pitch stays even.
    const int64_t lineHeight = FLineHeight > 0 ? FLineHeight : FDevice->TextHeight() + FLineSpacing;
    FX = FLeftLimit;
    FY += lineHeight;
    ++FLineNo;
    if (FLineNo > FLines || FY > FBottomLimit - 2 * lineHeight)
        NewPage();
    FLineHeight = 0;
}

void TOrvPrinter::NewPage()
{
    FLineNo = 1;
    FPageHasText = false;
    FX = FLeftLimit;
    FY = FTopLimit;
    // A page already pending stays blank: it is ejected as it is.
    if (FPagePending)
        FDevice->NewPage();
    FPagePending = true;
}

// --- the settings record ------------------------------------------------------------------

std::string TOrvPrinter::DevMode()
{
    std::string block(DevModeSize, '\0');
    const std::string name = FDevice->PrinterName();
    block.replace(kDmDeviceName, std::min(name.size(), kDmDeviceNameSize - 1), name, 0, kDmDeviceNameSize - 1);
    PutLE(block, kDmSpecVersion, kDmSpecVersionValue, 2);
    PutLE(block, kDmSize, DevModeSize, 2);
    const int paper = FDevice->PaperSize();
    // One copy is what a printer makes unasked; only more are written down.
    const int copies = std::clamp(FDevice->Copies(), 1, MaxCopies);
    PutLE(block, kDmFields, kDmFieldOrientation | (paper > 0 ? kDmFieldPaperSize : 0) | (copies > 1 ? kDmFieldCopies : 0), 4);
    PutLE(block, kDmOrientation, GetOrientation() == poPortrait ? kDmOrientPortrait : kDmOrientLandscape, 2);
    PutLE(block, kDmPaperSize, static_cast<uint32_t>(std::max(paper, 0)), 2);
    if (copies > 1)
        PutLE(block, kDmCopies, static_cast<uint32_t>(copies), 2);
    return block;
}

void TOrvPrinter::ApplyDevMode(const std::string& Block)
{
    if (Block.size() < kDmOrientation + 2)
        return;
    const auto orientation = static_cast<int16_t>(GetLE(Block, kDmOrientation, 2));
    FOrientation = orientation == kDmOrientPortrait ? poPortrait : poLandscape;
    FDevice->SetOrientation(FOrientation);
    if (Block.size() >= kDmPaperSize + 2 && (GetLE(Block, kDmFields, 4) & kDmFieldPaperSize)) {
        const auto paper = static_cast<int16_t>(GetLE(Block, kDmPaperSize, 2));
        if (paper > 0)
            FDevice->SetPaperSize(paper);
    }
    int copies = 1;
    if (Block.size() >= kDmCopies + 2 && (GetLE(Block, kDmFields, 4) & kDmFieldCopies))
        copies = static_cast<int16_t>(GetLE(Block, kDmCopies, 2));
    if (copies >= 1 && copies <= MaxCopies)
        FDevice->SetCopies(copies);
}

void TOrvPrinter::WriteToWriter(TWriter& Writer)
{
    TLock lock(FLock);
    Writer.WriteInteger(RecordVersion);
    std::string name = FDevice->PrinterName();
    name.resize(kDeviceNameChars, '\0');
    Writer.WriteString(name);
    const std::string block = DevMode();
    Writer.WriteInteger(static_cast<int32_t>(block.size()));
    Writer.Write(block.data(), static_cast<int64_t>(block.size()));
    Writer.WriteInteger(static_cast<int32_t>(FPrintMode));
    Writer.WriteString(FFont.Name);
    Writer.WriteInteger(FFont.CharSet);
    Writer.WriteInteger(FFont.Color);
    Writer.WriteInteger(FFont.Size);
    Writer.WriteInteger(FLineSpacing);
    Writer.WriteInteger(FCols);
    Writer.WriteInteger(FLines);
    Writer.WriteInteger(FMaxCols);
    Writer.WriteInteger(FMaxLines);
    Writer.WriteFloat(FMarginLeft);
    Writer.WriteFloat(FMarginRight);
    Writer.WriteFloat(FMarginTop);
    Writer.WriteFloat(FMarginBottom);
}

void TOrvPrinter::ReadFromReader(TReader& Reader)
{
    TLock lock(FLock);
    try {
        ReadRecord(Reader);
    } catch (const std::exception&) {
        // A damaged or foreign record: what was read so far stays applied.
    }
}

void TOrvPrinter::ReadRecord(TReader& Reader)
{
    const int version = Reader.ReadInteger();
    auto readMode = [&] { SetPrintMode(Reader.ReadInteger() == pmPostScript ? pmPostScript : pmText); };
    auto readFont = [&] {
        FFont.Name = Reader.ReadString();
        ApplyFont();
        FFont.CharSet = Reader.ReadInteger();
        ApplyFont();
        FFont.Color = Reader.ReadInteger();
        ApplyFont();
        FFont.Size = Reader.ReadInteger();
        ApplyFont();
        SetLineSpacing(Reader.ReadInteger());
    };

    if (version >= 3) {
        std::string name = Reader.ReadString();
        name.resize(std::min(name.find('\0'), name.size()));
        SetDevice(name);
        const std::vector<std::string> printers = FDevice->Printers();
        const bool installed = std::find(printers.begin(), printers.end(), name) != printers.end();

        // The size comes from the file: nothing is allocated beyond the cap, and the
        // block grows only as its bytes turn up.
        const int32_t size = Reader.ReadInteger();
        if (size < 0 || size > MaxDevModeSize)
            throw EReadError("Invalid device mode size");
        std::string block;
        while (block.size() < static_cast<size_t>(size)) {
            const size_t old = block.size();
            block.resize(old + std::min<size_t>(static_cast<size_t>(size) - old, 4096));
            Reader.Read(block.data() + old, static_cast<int64_t>(block.size() - old));
        }
        if (installed)
            ApplyDevMode(block);

        readMode();
        readFont();
        FCols = Reader.ReadInteger();
        FLines = Reader.ReadInteger();
        FMaxCols = Reader.ReadInteger();
        FMaxLines = Reader.ReadInteger();
        if (version >= 4) {
            SetMarginLeft(Reader.ReadFloat());
            SetMarginRight(Reader.ReadFloat());
            SetMarginTop(Reader.ReadFloat());
            SetMarginBottom(Reader.ReadFloat());
        }
    } else {
        readMode();
        SetDevice(Reader.ReadString());
        SetOrientation(Reader.ReadInteger() == poPortrait ? poPortrait : poLandscape);
        readFont();
        SetCols(Reader.ReadInteger());
        SetLines(Reader.ReadInteger());
        if (version == 2) {
            FMaxCols = Reader.ReadInteger();
            FMaxLines = Reader.ReadInteger();
        }
    }
}

void TOrvPrinter::SaveToStream(TStream& Stream)
{
    TLock lock(FLock);
    TWriter writer(Stream, kRecordBufSize);
    WriteToWriter(writer);
}

void TOrvPrinter::LoadFromStream(TStream& Stream)
{
    TLock lock(FLock);
    TReader reader(Stream, kRecordBufSize);
    ReadFromReader(reader);
}
