/*
 * The model behind a printer settings dialog: it lists printers, their fixed-pitch faces with
 * character sets and sizes, and keeps the shown lines, columns, line spacing and margin texts in
 * step with a TOrvPrinter. Open comes first: it picks the printer, and BuildFonts then fills the
 * faces, which ApplyFace narrows to character sets and BuildSizes to sizes. Each choice writes
 * straight to the printer object, and UpdateNumbers reads the recomputed numbers back after
 * Refresh. Margins stay as text until Accept parses all four and sets them, restoring the earlier
 * sides if a setter raises.
 */
#include "uOrvPrinterEdModel.h"

#include "ByteString.h"
#include "Exception.h"

#include <algorithm>
#include <cmath>

namespace {

int IndexOf(const std::vector<std::string>& List, const std::string& Name)
{
    const auto it = std::find(List.begin(), List.end(), Name);
    // Exact, case-sensitive match; the first match wins and -1 means absent.
    return it == List.end() ? -1 : static_cast<int>(it - List.begin());
}

bool InRange(int Index, size_t Size)
{
    // The sign is tested before the cast, so -1 cannot wrap into a huge size_t that passes.
    return Index >= 0 && static_cast<size_t>(Index) < Size;
}

// Margins are shown and read without group separators: "1,500" is no margin in any locale.
QLocale PlainNumbers(QLocale Locale)
{
    // Omit governs formatting and Reject governs parsing.
    Locale.setNumberOptions(Locale.numberOptions() | QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return Locale;
}

} // namespace

const std::array<int, 16>& TOrvPrinterEdModel::ScalableSizes()
{
    // Ascending, so BuildSizes can use them as a ready sorted list.
    static constexpr std::array<int, 16> sizes{8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
    return sizes;
}

QString TOrvPrinterEdModel::FormatMargin(double Cms, const QLocale& Locale)
{
    const QLocale locale = PlainNumbers(Locale);
    auto text = [&](double Value) { return locale.toString(Value, 'f', QLocale::FloatingPointShortest); };
    const QString point = locale.decimalPoint();

    QString s = text(Cms);
    qsizetype at = s.indexOf(point);
    // Integers and values with two or fewer decimals are already in their final form.
    if (at < 0 || s.size() - (at + point.size()) <= 2)
        return s;
    // A third decimal of 5 or more rounds up: adding 0.01 carries it before the truncation below
    // cuts the rest off.
    if (s[at + point.size() + 2].digitValue() >= 5) {
        s = text(Cms + 0.01);
        at = s.indexOf(point);
        if (at < 0)
            return s;
    }
    // std::min keeps the cut within a string shorter than two decimals.
    s.truncate(std::min(s.size(), at + point.size() + 2));
    // Trailing zeros go first, then the bare point, as in "2.00" to "2.".
    while (s.size() > at + point.size() && s.back().digitValue() == 0)
        s.chop(1);
    if (s.size() == at + point.size())
        s.truncate(at);
    return s;
}

bool TOrvPrinterEdModel::ParseMargin(const QString& Text, const QLocale& Locale, double& Cms)
{
    bool ok = false;
    // Surrounding spaces are accepted. isfinite turns down infinities and NaN, and Cms is left
    // untouched on any failure.
    const double value = PlainNumbers(Locale).toDouble(Text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return false;
    Cms = value;
    return true;
}

// --- opening and choices ------------------------------------------------------------------

void TOrvPrinterEdModel::Open()
{
    if (!FPrinter)
        return;
    FPrinters = FPrinter->Printers();
    const std::string device = FPrinter->GetDeviceName();
    // An empty device name falls back to the system default; if neither is listed, the index stays
    // -1 and the device is left as it is.
    FPrinterIndex = device.empty() ? -1 : IndexOf(FPrinters, device);
    if (FPrinterIndex < 0)
        FPrinterIndex = IndexOf(FPrinters, FSystem.DefaultPrinter());
    if (FPrinterIndex >= 0)
        FPrinter->SetDevice(FPrinters[size_t(FPrinterIndex)]);
    BuildFonts();
}

void TOrvPrinterEdModel::ChoosePrinter(int Index)
{
    // An index outside the list is ignored.
    if (!FPrinter || !InRange(Index, FPrinters.size()))
        return;
    FPrinterIndex = Index;
    FPrinter->SetDevice(FPrinters[size_t(Index)]);
    BuildFonts();
}

void TOrvPrinterEdModel::BuildFonts()
{
    // Everything is cleared so that a failed lookup below leaves -1 rather than an index into an
    // old list.
    FFaces.clear();
    FFaceCharSets.clear();
    FFaceIndex = -1;
    FCharSets.clear();
    FCharSetIndex = -1;
    FSizes.clear();
    FSizeIndex = -1;

    for (TOrvPrintFace& face : FSystem.FixedPitchFaces()) {
        if (face.Name.empty())
            continue;
        // A face name reported more than once is listed once, with the character sets of all its
        // reports appended together.
        const auto [it, added] = FFaceCharSets.try_emplace(face.Name);
        if (added)
            FFaces.push_back(face.Name);
        it->second.insert(it->second.end(), face.CharSets.begin(), face.CharSets.end());
    }
    // The face list is sorted as a person reads it: letters before case.
    std::sort(FFaces.begin(), FFaces.end(), [](const std::string& A, const std::string& B) {
        const int c = CompareText(A, B);
        // Names that CompareText calls equal fall back to plain comparison, so the order stays
        // strict.
        return c != 0 ? c < 0 : A < B;
    });

    const std::string current = FPrinter->GetFont().Name;
    const auto it = std::find_if(FFaces.begin(), FFaces.end(), [&](const std::string& F) { return SameText(F, current); });
    // The printer's face is matched ignoring case; if it is absent the first face is taken, and
    // with no faces ApplyFace changes nothing.
    FFaceIndex = it != FFaces.end() ? static_cast<int>(it - FFaces.begin()) : FFaces.empty() ? -1 : 0;
    ApplyFace(true);
    FOrientation = FPrinter->GetOrientation();
    UpdateNumbers(true);
}

void TOrvPrinterEdModel::ChooseFace(int Index)
{
    if (!FPrinter || !InRange(Index, FFaces.size()))
        return;
    FFaceIndex = Index;
    ApplyFace(false);
}

void TOrvPrinterEdModel::ApplyFace(bool KeepCharSet)
{
    if (!InRange(FFaceIndex, FFaces.size()))
        return;
    TOrvPrintFont font = FPrinter->GetFont();
    font.Name = FFaces[size_t(FFaceIndex)];
    // The name always exists in the map, because FFaces was filled from its keys.
    FCharSets = FFaceCharSets[font.Name];
    FCharSetIndex = FCharSets.empty() ? -1 : 0;
    // When choosing a new face the first character set is taken; on a rebuild the printer's
    // current set is kept if the face offers it.
    if (KeepCharSet) {
        for (size_t i = 0; i < FCharSets.size(); ++i)
            if (FCharSets[i].CharSet == font.CharSet) {
                FCharSetIndex = static_cast<int>(i);
                break;
            }
    }
    // A face with no character sets leaves the font's own set as it was.
    if (FCharSetIndex >= 0)
        font.CharSet = FCharSets[size_t(FCharSetIndex)].CharSet;
    // The size is forced onto the new list before SetFont, so the printer never holds a size the
    // list does not show.
    BuildSizes(font);
    SetFont(font);
    UpdateNumbers(true);
}

void TOrvPrinterEdModel::BuildSizes(TOrvPrintFont& Font)
{
    const TOrvFaceSizes sizes = FSystem.FaceSizes(Font.Name);
    FSizes.clear();
    if (!sizes.Scalable) {
        for (int points : sizes.Points)
            if (points > 0)
                FSizes.push_back(points);
        std::sort(FSizes.begin(), FSizes.end());
        // Bitmap sizes are cleaned: {10, 8, 10, 0} becomes {8, 10}.
        FSizes.erase(std::unique(FSizes.begin(), FSizes.end()), FSizes.end());
    }
    // A face that names no sizes of its own is offered the sizes of a scalable one.
    if (FSizes.empty())
        FSizes.assign(ScalableSizes().begin(), ScalableSizes().end());

    const auto it = std::find(FSizes.begin(), FSizes.end(), Font.Size);
    // A size not on the list falls to the first: 13 on the scalable list becomes 8.
    FSizeIndex = it != FSizes.end() ? static_cast<int>(it - FSizes.begin()) : 0;
    Font.Size = FSizes[size_t(FSizeIndex)];
}

void TOrvPrinterEdModel::ChooseCharSet(int Index)
{
    if (!FPrinter || !InRange(Index, FCharSets.size()))
        return;
    FCharSetIndex = Index;
    TOrvPrintFont font = FPrinter->GetFont();
    font.CharSet = FCharSets[size_t(Index)].CharSet;
    SetFont(font);
}

void TOrvPrinterEdModel::ChooseSize(int Index)
{
    if (!FPrinter || !InRange(Index, FSizes.size()))
        return;
    FSizeIndex = Index;
    TOrvPrintFont font = FPrinter->GetFont();
    font.Size = FSizes[size_t(Index)];
    SetFont(font);
    UpdateNumbers(true);
}

void TOrvPrinterEdModel::SetFont(const TOrvPrintFont& Font)
{
    // An unchanged font is not written to the printer again.
    if (!(FPrinter->GetFont() == Font))
        FPrinter->SetFont(Font);
}

void TOrvPrinterEdModel::ChooseOrientation(TPrinterOrientation Value)
{
    if (!FPrinter)
        return;
    FPrinter->SetOrientation(Value);
    FOrientation = Value;
    UpdateNumbers(true);
}

// --- numbers ------------------------------------------------------------------------------

void TOrvPrinterEdModel::UpdateNumbers(bool WithLineSpacing)
{
    // Refresh may reset Lines and Cols when the maxima change, so they are read only after it.
    FPrinter->Refresh();
    FMaxLines = FPrinter->GetMaxLines();
    FLines = FPrinter->GetLines();
    FMaxCols = FPrinter->GetMaxCols();
    FCols = FPrinter->GetCols();
    // All four margin texts are rewritten, so any unaccepted edits to them are replaced.
    FMarginTexts[msLeft] = FormatMargin(FPrinter->GetMarginLeft(), FLocale);
    FMarginTexts[msRight] = FormatMargin(FPrinter->GetMarginRight(), FLocale);
    FMarginTexts[msTop] = FormatMargin(FPrinter->GetMarginTop(), FLocale);
    FMarginTexts[msBottom] = FormatMargin(FPrinter->GetMarginBottom(), FLocale);
    if (WithLineSpacing)
        FLineSpacing = FPrinter->GetLineSpacing();
}

bool TOrvPrinterEdModel::ChangeCount(int Value, int Min, int Max, void (TOrvPrinter::*Set)(int), int& Shown)
{
    // The limits are the cached maxima: with FMaxLines 60, 61 is refused and the printer is not
    // touched.
    if (!FPrinter || Value < Min || Value > Max)
        return false;
    try {
        (FPrinter->*Set)(Value);
    } catch (const EPrinter&) {
        // The session changed the page meanwhile: show the printer object as it is now.
        UpdateNumbers(false);
        return false;
    }
    // Shown is the model's own FLines or FCols, passed by reference.
    Shown = Value;
    return true;
}

bool TOrvPrinterEdModel::ChangeLines(int Value)
{
    return ChangeCount(Value, MinLines, FMaxLines, &TOrvPrinter::SetLines, FLines);
}

bool TOrvPrinterEdModel::ChangeCols(int Value)
{
    return ChangeCount(Value, MinCols, FMaxCols, &TOrvPrinter::SetCols, FCols);
}

bool TOrvPrinterEdModel::ChangeLineSpacing(int Value)
{
    if (!FPrinter || Value < MinLineSpacing || Value > MaxLineSpacing)
        return false;
    FPrinter->SetLineSpacing(Value);
    FLineSpacing = Value;
    // False, because FLineSpacing already holds Value; the other numbers are re-read in case the
    // spacing changed them.
    UpdateNumbers(false);
    return true;
}

// --- confirming -----------------------------------------------------------------------------

bool TOrvPrinterEdModel::Accept(TOrvMarginSide& FailedSide, std::string& Error)
{
    if (!FPrinter)
        return true;
    using TGetter = double (TOrvPrinter::*)();
    using TSetter = void (TOrvPrinter::*)(double);
    static constexpr std::array<TGetter, 4> getters{&TOrvPrinter::GetMarginLeft, &TOrvPrinter::GetMarginRight,
                                                    &TOrvPrinter::GetMarginTop, &TOrvPrinter::GetMarginBottom};
    static constexpr std::array<TSetter, 4> setters{&TOrvPrinter::SetMarginLeft, &TOrvPrinter::SetMarginRight,
                                                    &TOrvPrinter::SetMarginTop, &TOrvPrinter::SetMarginBottom};
    static constexpr std::array<TOrvMarginSide, 4> sides{msLeft, msRight, msTop, msBottom};

    // values, getters and setters are indexed by side, so msLeft to msBottom must be 0 to 3 in
    // this order.
    std::array<double, 4> values{};
    for (TOrvMarginSide side : sides)
        if (!ParseMargin(FMarginTexts[side], FLocale, values[side])) {
            FailedSide = side;
            Error = "'" + QStringToBytes(FMarginTexts[side].trimmed()) + "' is not a valid number";
            return false;
        }

    // The current margins are kept so a failure partway through can restore them.
    std::array<double, 4> old{};
    for (TOrvMarginSide side : sides)
        old[side] = (FPrinter->*getters[side])();
    for (TOrvMarginSide side : sides) {
        try {
            (FPrinter->*setters[side])(values[side]);
        } catch (const std::exception& e) {
            // A job started between two margins: the ones already set go back.
            for (TOrvMarginSide undo : sides) {
                // Only the sides set before the failing one are restored, and errors while
                // restoring are swallowed so the first error is reported.
                if (undo == side)
                    break;
                try {
                    (FPrinter->*setters[undo])(old[undo]);
                } catch (const std::exception&) {
                }
            }
            FailedSide = side;
            Error = ExceptionBytes(e);
            return false;
        }
    }
    // Reformats the margin texts from what the printer now holds.
    UpdateNumbers(true);
    return true;
}

// --- printer setup --------------------------------------------------------------------------

TOrvPrintSetup TOrvPrinterEdModel::SetupSelection() const
{
    TOrvPrintSetup setup;
    if (!FPrinter)
        return setup;
    // A printer missing from the list leaves the index at -1, so the device name is offered
    // instead.
    setup.Printer = InRange(FPrinterIndex, FPrinters.size()) ? FPrinters[size_t(FPrinterIndex)] : FPrinter->GetDeviceName();
    setup.Orientation = FPrinter->GetOrientation();
    setup.PaperSize = FPrinter->GetPaperSize();
    setup.Copies = FPrinter->GetCopies();
    return setup;
}

void TOrvPrinterEdModel::ApplySetup(const TOrvPrintSetup& Setup)
{
    if (!FPrinter)
        return;
    // The printer object prints on the printer its device name names, so the list follows
    // a printer chosen there.
    if (!Setup.Printer.empty() && Setup.Printer != FPrinter->GetDeviceName()) {
        FPrinter->SetDevice(Setup.Printer);
        // Becomes -1 when the chosen printer is not in the list.
        FPrinterIndex = IndexOf(FPrinters, Setup.Printer);
    }
    FPrinter->SetOrientation(Setup.Orientation);
    FPrinter->SetPaperSize(Setup.PaperSize);
    FPrinter->SetCopies(Setup.Copies);
    // The faces are rebuilt for a possibly different printer, and the orientation is read back.
    BuildFonts();
}
