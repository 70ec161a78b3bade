#pragma once
// Fits a screen font to a grid of rows and columns and draws text one character per cell.
//
// Use from a screen control:
//   - SetParent(this) once the control exists, then SetRows/SetCols when the grid changes
//     and SetClientArea(height, width) on every resize; the return value tells whether a
//     size of the font fits the cells.
//   - CellWidth()/CellHeight() are the grid's column width and row height.
//   - EnumFontSizes() after the control's font family changed (profile or settings).
//   - In paintEvent: set the painter's background brush and pen, then TextOut() each run;
//     pass Bold only for runs drawn bold, which takes effect when BoldUsable().
// A fitted size becomes the control's QFont (a pixel size of the same face), so the
// control gets a FontChange event; the face to fit stays in its TScreenProps::Font().
//
// The scaler asks Qt only for the sizes the face lists. A raster face offers its strikes
// as they are (Qt would hand out the nearest strike, larger ones included, for any other
// size); a scalable face offers the scaled sizes of 4 to 72 points, each standing for a
// line height in pixels, and reaches the cell width through QFont::setStretch. Everything
// runs on the GUI thread.

#include <QFont>
#include <QGlyphRun>
#include <QPointer>
#include <QRawFont>
#include <QWidget>

#include <array>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

// One size the font offers: a raster strike, or one scaled size of a scalable face
// (Width 0). Heights are line heights in pixels.
struct TOrvFontSize {
    int Height = 0;
    int Width = 0; // advance of "X"; 0 for a scaled size
    int Weight = 400; // QFont::Weight scale: 400 normal, 700 bold
    QFont Font; // a strike at its exact pixel size and weight; for a scaled size the face
};

class TOrvFontScaler {
public:
    // Control: the widget whose font the scaler sets and measures (none: the scaler keeps
    // its font to itself). Spacing is added to the measured character width.
    explicit TOrvFontScaler(QWidget* Control = nullptr, int Spacing = 0);

    // Empties the size list.
    void ClearLogFonts();
    // Lists the sizes of the current font's face, ascending by width, height and weight.
    void EnumFontSizes();
    // Measures the current font as it is.
    void SetDefaults();
    // Picks the largest size whose cells fit Height x Width pixels and makes it the
    // control's font; false when none fits, in which case the font stays as it is and the
    // cells grow to what it needs.
    bool ChangeFont(int Height, int Width);

    // Draws Text (bytes of CodePage()) from X, Y with each character centred in a cell:
    // one glyph run, filled first with the painter's background brush and clipped to the
    // run's cells, in the painter's pen. A glyph wider than the cell still advances by one
    // cell. Bold draws with the bold face when BoldUsable().
    void TextOut(QPainter& Painter, int X, int Y, std::string_view Text, bool Bold = false);
    // TextOut at the 1-based cell.
    void WriteXY(QPainter& Painter, int Col, int Row, std::string_view Text);
    // Line i (1-based) at row i.
    void WriteLines(QPainter& Painter, const std::vector<std::string>& Lines);
    // Text split at its line breaks (LF or CR LF), then WriteLines.
    void Write(QPainter& Painter, std::string_view Text);
    // A row of blanks on every row.
    void Clear(QPainter& Painter);

    void SetHeight(int H) { ChangeFont(H, FCharWidth); }
    void SetWidth(int W) { ChangeFont(FCharHeight, W); }
    // Stores the area and fits the font to it (true while busy).
    bool SetClientArea(int Height, int Width);
    bool SetClientHeight(int H) { return SetClientArea(H, FClientWidth); }
    bool SetClientWidth(int W) { return SetClientArea(FClientHeight, W); }
    void SetAntiAlias(bool Value);
    void SetCols(int N);
    void SetRows(int N);
    // Takes the control, lists its font's sizes and measures the font.
    void SetParent(QWidget* Control);
    // The single-byte code page (1252, 1251, 850...) that TextOut reads bytes in; the
    // glyphs of the 256 bytes are looked up again only when it changes.
    void SetCodePage(int CodePage);
    int CodePage() const { return FCodePage; }
    // True for a screen control whose look has FontAutoSize off: the font is then only
    // measured, never chosen.
    bool GetAdjustToFont();

    // While busy (the screen control's construction) enumeration and area changes are skipped.
    void SetBusy(bool Value) { FBusy = Value; }
    bool Busy() const { return FBusy; }

    int CharHeight() const { return FCharHeight; }
    int CharWidth() const { return FCharWidth; }
    int CellHeight() const { return FCellHeight; }
    int CellWidth() const { return FCellWidth; }
    int Rows() const { return FRows; }
    int Cols() const { return FCols; }
    int ClientHeight() const { return FClientHeight; }
    int ClientWidth() const { return FClientWidth; }
    bool AntiAlias() const { return FAntiAlias; }
    // A bold face of the chosen size exists: any size of a scalable face, for a raster
    // face a bold strike of exactly the chosen size.
    bool BoldUsable() const { return FBoldUsable; }
    QWidget* Control() const { return FControl; }
    // The font text is drawn with (the chosen size, or the control's font when none fits).
    const QFont& Font() const { return FFont; }
    const std::vector<TOrvFontSize>& Sizes() const { return FSizes; }
    // The advance in pixels of each byte value in the current font.
    int CharAdvance(unsigned char Byte) const { return FRegular.Advance[Byte]; }
    // The glyph TextOut draws for a byte in the regular face (0: the face has none).
    quint32 GlyphIndex(unsigned char Byte) const { return FRegular.Glyph[Byte]; }
    // Vertical logical pixels per inch of the last control measured.
    static int PixelsPerInch();

private:
    // Glyphs and advances of the 256 byte values of a code page in one face.
    struct TGlyphTable {
        QRawFont Raw;
        std::array<quint32, 256> Glyph {};
        std::array<int, 256> Advance {};
        int Ascent = 0;
        void Load(const QFont& Font, int CodePage);
        // The glyphs again for another code page, the face kept.
        void LoadGlyphs(int CodePage);
    };

    QFont CurrentFont() const;
    void ReadPixelsPerInch();
    void MeasureCurrentFont();
    void ApplyFont(const QFont& Regular, const QFont& Bold);
    QFont ScaledFont(const QFont& Face, int LineHeight, int CharWidth) const;

    std::vector<TOrvFontSize> FSizes;
    int FCharHeight = 0;
    int FCharWidth = 0;
    int FCellWidth = 0;
    int FCellHeight = 0;
    bool FAntiAlias = false;
    bool FAdjustToFont = false;
    int FSpacing = 0;
    int FRows = 24;
    int FCols = 80;
    int FClientHeight = 0;
    int FClientWidth = 0;
    QPointer<QWidget> FControl;
    bool FBusy = false;
    bool FBoldUsable = false;
    int FCodePage = 1252;
    QFont FFont;
    QFont FBoldFont;
    TGlyphTable FRegular;
    TGlyphTable FBold;
    // Reused by TextOut so that a run allocates nothing once they have grown.
    QList<quint32> FRunGlyphs;
    QList<QPointF> FRunPositions;
};
