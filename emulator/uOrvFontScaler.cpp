/*
 * Chooses the font for the emulator's character grid and paints byte runs into its cells.
 * SetParent reads the screen resolution, lists the face's usable sizes and applies the control's
 * font. SetClientArea, SetRows and SetCols divide the client area into cells and call ChangeFont.
 * ChangeFont prefers a fixed-size strike that fits the cell, falls back to the scalable face sized
 * to the cell, and otherwise keeps the control's own font. ApplyFont then reloads the regular and
 * bold glyph tables that TextOut draws from, and SetCodePage reloads only their byte-to-glyph
 * maps.
 */
#include "uOrvFontScaler.h"

#include "platform/Component.h"
#include "session/uOrvCharSets.h"
#include "uOrvScreenProps.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <atomic>

namespace {

// Shared by every scaler in the process: the last positive reading wins, and it stays 96 until one
// is read.
std::atomic<int> gPixelsPerInch { 96 };

// Points of the sizes a scalable face offers.
const int ScaledPoints[] = { 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72 };

// Rounds to the nearest integer and keeps the product in 64 bits; for example 12 points at 96 dpi
// gives (1152 + 36) / 72 = 16 pixels.
int MulDiv(int A, int B, int C)
{
    return static_cast<int>((static_cast<long long>(A) * B + C / 2) / C);
}

// Width weighs most, then height, then weight; ChangeFont walks the sorted list from the largest
// key down.
int SortKey(const TOrvFontSize& S)
{
    return S.Width * 20000 + S.Height * 1000 + S.Weight;
}

// Any style other than normal counts, so italic and oblique styles are both skipped.
bool Slanted(const QString& Family, const QString& Style)
{
    // QFontDatabase::italic() says false for an oblique style.
    return QFontDatabase::font(Family, Style, 12).style() != QFont::StyleNormal;
}

// Only a TComponent can report that it is being destroyed; a plain widget counts as alive.
bool BeingDestroyed(QWidget* Control)
{
    const auto* component = dynamic_cast<TComponent*>(Control);
    return component && component->IsDestroying();
}

} // namespace

void TOrvFontScaler::TGlyphTable::Load(const QFont& Font, int CodePage)
{
    Raw = QRawFont::fromFont(Font);
    LoadGlyphs(CodePage);
}

// Positions past the end of the returned glyph or advance lists get glyph 0 and advance 0.
void TOrvFontScaler::TGlyphTable::LoadGlyphs(int CodePage)
{
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(i);
    // One character per byte in every code page the sessions give, so glyph i is byte i's.
    const QString text = CodePageBytesToQString(CodePage, bytes);
    const QList<quint32> glyphs = Raw.glyphIndexesForString(text);
    const QList<QPointF> advances = Raw.advancesForGlyphIndexes(glyphs);
    for (int i = 0; i < 256; ++i) {
        const bool known = i < glyphs.size() && i < advances.size();
        Glyph[static_cast<size_t>(i)] = known ? glyphs[i] : 0;
        Advance[static_cast<size_t>(i)] = known ? qRound(advances[i].x()) : 0;
    }
    Ascent = qRound(Raw.ascent());
}

TOrvFontScaler::TOrvFontScaler(QWidget* Control, int Spacing)
    : FSpacing(Spacing)
    , FControl(Control)
{
    if (Control)
        FFont = Control->font();
}

int TOrvFontScaler::PixelsPerInch()
{
    return gPixelsPerInch.load();
}

// Prefers the control's logical dpi and otherwise uses the primary screen's; a reading of zero or
// less leaves the shared value as it was.
void TOrvFontScaler::ReadPixelsPerInch()
{
    int dpi = 0;
    if (FControl)
        dpi = FControl->logicalDpiY();
    else if (qGuiApp && QGuiApplication::primaryScreen())
        dpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    if (dpi > 0)
        gPixelsPerInch = dpi;
}

QFont TOrvFontScaler::CurrentFont() const
{
    return FControl ? FControl->font() : FFont;
}

void TOrvFontScaler::ClearLogFonts()
{
    FSizes.clear();
}

// Rebuilds the list unless a change is in progress. The first smoothly scalable style adds one
// entry per point size in ScaledPoints, with width 0 marking it as scaled, and ends the scan.
// Fixed-size styles add their strikes measured in pixels, and a strike whose height, width and
// weight are already listed is dropped.
void TOrvFontScaler::EnumFontSizes()
{
    if (FBusy)
        return;
    ClearLogFonts();
    ReadPixelsPerInch();
    const int dpi = PixelsPerInch();
    // The face Qt resolves the font to: "Courier New" is an alias for another family here.
    const QString family = QFontInfo(CurrentFont()).family();
    for (const QString& style : QFontDatabase::styles(family)) {
        if (Slanted(family, style))
            continue;
        if (QFontDatabase::isSmoothlyScalable(family, style)) {
            QFont face(family);
            face.setWeight(QFont::Normal);
            for (int points : ScaledPoints)
                FSizes.push_back({ MulDiv(points, dpi, 72), 0, QFont::Normal, face });
            break;
        }
        const int weight = QFontDatabase::weight(family, style);
        for (int points : QFontDatabase::pointSizes(family, style)) {
            // Qt lists a strike's pixel size as rounded points and hands out the nearest
            // strike for any pixel size asked; the strike it gives is this listed size
            // when its pixel size rounds back to these points in the same weight.
            QFont f(family);
            f.setPixelSize(std::max(1, MulDiv(points, dpi, 72)));
            f.setWeight(QFont::Weight(weight));
            const QFontInfo info(f);
            if (info.family() != family || info.weight() != weight || qRound(info.pixelSize() * 72.0 / dpi) != points)
                continue;
            f.setPixelSize(info.pixelSize());
            const QFontMetrics fm(f);
            const TOrvFontSize size { fm.height(), fm.horizontalAdvance(QLatin1Char('X')), weight, f };
            const bool known = std::any_of(FSizes.begin(), FSizes.end(), [&](const TOrvFontSize& s) {
                return s.Height == size.Height && s.Width == size.Width && s.Weight == size.Weight;
            });
            if (!known)
                FSizes.push_back(size);
        }
    }
    // The stable sort keeps enumeration order among entries with equal keys.
    std::stable_sort(FSizes.begin(), FSizes.end(),
        [](const TOrvFontSize& a, const TOrvFontSize& b) { return SortKey(a) < SortKey(b); });
}

void TOrvFontScaler::SetDefaults()
{
    MeasureCurrentFont();
}

void TOrvFontScaler::MeasureCurrentFont()
{
    FFont = CurrentFont();
    const QFontMetrics fm(FFont);
    FCharHeight = fm.height();
    FCharWidth = fm.horizontalAdvance(QLatin1Char('X')) + FSpacing;
    // Cell sizes only grow here, so a larger cell set by ChangeFont is kept.
    FCellHeight = std::max(FCellHeight, FCharHeight);
    FCellWidth = std::max(FCellWidth, FCharWidth);
}

// The scaled face at the largest pixel size whose line height is at most LineHeight,
// stretched so that "X" advances CharWidth pixels.
QFont TOrvFontScaler::ScaledFont(const QFont& Face, int LineHeight, int CharWidth) const
{
    QFont f(Face);
    const auto lineHeightAt = [&f](int px) {
        f.setPixelSize(px);
        return QFontMetrics(f).height();
    };
    const int reference = 100;
    const int refHeight = std::max(1, lineHeightAt(reference));
    // Starts from the size a 100-pixel line suggests, e.g. a 20-pixel line against 117 pixels at
    // size 100 gives 17, then steps down until the line fits and up while the next size still
    // fits.
    int px = std::max(1, LineHeight * reference / refHeight);
    while (px > 1 && lineHeightAt(px) > LineHeight)
        --px;
    while (lineHeightAt(px + 1) <= LineHeight)
        ++px;
    f.setPixelSize(px);
    const qreal natural = QFontMetricsF(f).horizontalAdvance(QLatin1Char('X'));
    // The stretch percentage makes "X" advance CharWidth pixels, e.g. 8 wanted against 9.6 natural
    // gives 83; it is clamped to Qt's range of 1 to 4000.
    if (CharWidth > 0 && natural > 0)
        f.setStretch(std::clamp(qRound(100.0 * CharWidth / natural), 1, 4000));
    return f;
}

bool TOrvFontScaler::GetAdjustToFont()
{
    // With screen properties available the flag is recomputed on every call as the inverse of
    // FontAutoSize; otherwise the stored value stands.
    if (auto* screen = dynamic_cast<TScreenPropsHolder*>(FControl.data()))
        FAdjustToFont = !screen->ScreenProps().FontAutoSize();
    return FAdjustToFont;
}

// Height and Width are the cell; the character width is the cell width minus the spacing. The
// result is false when adjust-to-font is on or no listed size fits, and the control's own font is
// then measured and used.
bool TOrvFontScaler::ChangeFont(int Height, int Width)
{
    FCharHeight = Height;
    FCharWidth = Width - FSpacing;
    FCellWidth = Width;
    FCellHeight = Height;

    bool chosen = false;
    QFont regular;
    QFont bold;
    if (!GetAdjustToFont()) {
        FBoldUsable = false;
        if (FSizes.empty())
            EnumFontSizes();
        const TOrvFontSize* raster = nullptr;
        const TOrvFontSize* scaled = nullptr;
        int scaledHeight = 0;
        for (auto it = FSizes.rbegin(); it != FSizes.rend(); ++it) {
            // A scaled entry drops any raster candidate found before it. The scan stops at the
            // first scaled entry whose height fits; otherwise the scaled face is kept at the
            // character height and the scan goes on.
            if (it->Width == 0) {
                raster = nullptr;
                scaled = &*it;
                scaledHeight = FCharHeight;
                if (FCharHeight >= it->Height) {
                    scaledHeight = it->Height;
                    break;
                }
                continue;
            }
            if (it->Width > FCharWidth || it->Height > FCharHeight)
                continue;
            // Among strikes that fit, the first one met keeps its place, and a same-sized strike
            // replaces it only when it is lighter.
            if (!raster || (it->Height == raster->Height && it->Width == raster->Width && it->Weight < raster->Weight))
                raster = &*it;
        }
        if (raster) {
            regular = raster->Font;
            for (const TOrvFontSize& s : FSizes)
                if (s.Height == raster->Height && s.Width == raster->Width && s.Weight > 699) {
                    FBoldUsable = true;
                    bold = s.Font;
                }
            chosen = true;
        } else if (scaled && scaledHeight > 0) {
            regular = ScaledFont(scaled->Font, scaledHeight, FCharWidth);
            bold = regular;
            bold.setWeight(QFont::Bold);
            FBoldUsable = true;
            chosen = true;
        }
    }

    if (!chosen) {
        MeasureCurrentFont();
        ApplyFont(FFont, FFont);
        return false;
    }
    regular.setItalic(false);
    const auto strategy = FAntiAlias ? QFont::PreferAntialias : QFont::PreferDefault;
    regular.setStyleStrategy(strategy);
    bold.setStyleStrategy(strategy);
    // The control takes the font only while it is alive, which keeps its metrics matched to the
    // cells.
    if (FControl && !BeingDestroyed(FControl))
        FControl->setFont(regular);
    ApplyFont(regular, FBoldUsable ? bold : regular);
    return true;
}

void TOrvFontScaler::ApplyFont(const QFont& Regular, const QFont& Bold)
{
    FFont = Regular;
    FBoldFont = Bold;
    FRegular.Load(FFont, FCodePage);
    FBold.Load(FBoldFont, FCodePage);
}

void TOrvFontScaler::SetCodePage(int CodePage)
{
    if (CodePage == FCodePage)
        return;
    FCodePage = CodePage;
    FRegular.LoadGlyphs(CodePage);
    FBold.LoadGlyphs(CodePage);
}

bool TOrvFontScaler::SetClientArea(int Height, int Width)
{
    FClientHeight = Height;
    FClientWidth = Width;
    // During a change only the size is stored, and success is reported; e.g. 600 pixels over 24
    // rows gives a 25-pixel cell, and zero rows gives height 0.
    if (FBusy)
        return true;
    return ChangeFont(FRows > 0 ? Height / FRows : 0, FCols > 0 ? Width / FCols : 0);
}

void TOrvFontScaler::SetAntiAlias(bool Value)
{
    FAntiAlias = Value;
    ChangeFont(FCharHeight, FCharWidth);
}

void TOrvFontScaler::SetCols(int N)
{
    FCols = N;
    SetClientArea(FClientHeight, FClientWidth);
}

void TOrvFontScaler::SetRows(int N)
{
    FRows = N;
    SetClientArea(FClientHeight, FClientWidth);
}

// The dpi is read before the sizes are listed because they are computed from it, and ApplyFont
// then makes sure glyph tables exist.
void TOrvFontScaler::SetParent(QWidget* Control)
{
    FControl = Control;
    ReadPixelsPerInch();
    EnumFontSizes();
    SetDefaults();
    ApplyFont(FFont, FFont);
}

void TOrvFontScaler::TextOut(QPainter& Painter, int X, int Y, std::string_view Text, bool Bold)
{
    if (Text.empty())
        return;
    const TGlyphTable& table = Bold && FBoldUsable ? FBold : FRegular;
    const int cell = FCellWidth;
    const int n = static_cast<int>(Text.size());
    const QRect rect(X, Y, n * cell, FCellHeight);
    // The whole run's background is filled even when the raw font is not usable, so stale text is
    // cleared.
    Painter.fillRect(rect, Painter.background());
    if (!table.Raw.isValid())
        return;

    // Centres the character height in the cell vertically, then drops to the baseline by the
    // font's ascent.
    const int baseline = Y + (FCellHeight - FCharHeight) / 2 + table.Ascent;
    FRunGlyphs.resize(n);
    FRunPositions.resize(n);
    for (int i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(Text[static_cast<size_t>(i)]);
        const int width = table.Advance[byte];
        // Centred; the odd pixel goes before the glyph, and a glyph wider than its cell
        // starts at the cell's left edge.
        const int lead = std::max(0, (cell - width + 1) / 2);
        FRunGlyphs[i] = table.Glyph[byte];
        FRunPositions[i] = QPointF(X + i * cell + lead, baseline);
    }
    QGlyphRun run;
    run.setRawFont(table.Raw);
    run.setGlyphIndexes(FRunGlyphs);
    run.setPositions(FRunPositions);
    Painter.save();
    // The clip keeps wide glyphs inside the run and respects any clip the painter already has.
    Painter.setClipRect(rect, Painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    Painter.drawGlyphRun(QPointF(0, 0), run);
    Painter.restore();
}

void TOrvFontScaler::WriteXY(QPainter& Painter, int Col, int Row, std::string_view Text)
{
    // Col and Row are 1-based.
    TextOut(Painter, (Col - 1) * FCellWidth, (Row - 1) * FCellHeight, Text);
}

void TOrvFontScaler::WriteLines(QPainter& Painter, const std::vector<std::string>& Lines)
{
    for (size_t i = 0; i < Lines.size(); ++i)
        WriteXY(Painter, 1, static_cast<int>(i) + 1, Lines[i]);
}

void TOrvFontScaler::Write(QPainter& Painter, std::string_view Text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits on newlines and drops a trailing carriage return; text ending in a newline yields a
    // final empty line, which TextOut skips.
    while (start <= Text.size()) {
        size_t end = Text.find('\n', start);
        if (end == std::string_view::npos)
            end = Text.size();
        std::string_view line = Text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    WriteLines(Painter, lines);
}

void TOrvFontScaler::Clear(QPainter& Painter)
{
    // Painting blanks fills every row with the painter's background.
    const std::string blanks(static_cast<size_t>(std::max(0, FCols)), ' ');
    for (int row = 1; row <= FRows; ++row)
        WriteXY(Painter, 1, row, blanks);
}
