#pragma once
// The look of a screen control: colours, input-field and reverse-video styles, caret
// shape, font and options, with the record in which a look is stored as a screen profile
// or a *.tns file. Also the visible part of the host screen (TScreenViewport).
//
// Colours stay framework colour values (TColor: 0x00BBGGRR, 0xFF0000nn for system colour
// nn, clNone) everywhere in the model; ColorToQColor makes a QColor only at paint time.
// The font likewise is a small value (TScreenFont) that ScreenFontToQFont turns into a
// QFont when painting, since a QFont keeps neither the character set nor the three-way
// pitch that the record carries.

#include "platform/Delegate.h"
#include "platform/EnumSet.h"
#include "uOrvFields.h" // TColor
#include "uOrvValueStream.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPoint>

#include <array>
#include <string>

// Framework colour values the looks use.
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
inline constexpr TColor clBtnText = static_cast<TColor>(0xFF000012);

// A framework colour as a QColor: system colours through the palette's matching role,
// clNone as an invalid QColor (callers substitute a background before painting).
QColor ColorToQColor(TColor Color, const QPalette& Palette);
QColor ColorToQColor(TColor Color);

// The three factory colour sets.
enum TScreenStyle : int { spStandard, spWindows, spWhite };
// Border style of input fields and reverse-video runs.
enum TEBStyle : int { ebsNone, ebsPlain, ebs3D };

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
// Stored only as "holds fsBold".
using TFontStyles = TEnumSet<TFontStyle>;

// As the framework numbers font pitches.
enum TFontPitch : int { fpDefault, fpVariable, fpFixed };

// The screen font as the record keeps it.
struct TScreenFont {
    std::string Name; // display code page bytes
    int Size = 10; // points
    int Charset = 0;
    TFontPitch Pitch = fpDefault;
    bool Bold = false;

    bool operator==(const TScreenFont&) const = default;
};

// The QFont to paint with (a size that is not positive keeps Qt's default size).
QFont ScreenFontToQFont(const TScreenFont& Font);

// Tells the face "ORVANE" from the fallback: true when that face is installed or this
// process has registered it.
bool OrvaneFontAvailable();
// Folder in which the screen font file "orvane.fon" is looked for: the library's folder,
// unless a test set another (an empty Dir restores the library's folder).
std::string OrvaneFontDir();
void SetOrvaneFontDir(const std::string& Dir);
// How many TScreenProps objects hold the font file registered (0: not registered).
int OrvaneFontRegistrations();

// The face the system paints a screen font with, and whether it is monospaced.
struct TScreenFaceCheck {
    std::string Family;
    bool FixedPitch = false;
};
// Resolves Font (needs a QGuiApplication) and logs the face used; a face that is not
// monospaced is also warned of on stderr. The first TScreenProps made on the GUI thread
// runs it for its font, once per process.
TScreenFaceCheck CheckScreenFace(const TScreenFont& Font);

// The visible part of the host screen: 1-based, inclusive rows and columns.
class TScreenViewport {
public:
    // Changed is the screen's handler that recomputes its row and column counts; it runs
    // after each setter.
    explicit TScreenViewport(TMethod<void()> Changed = {});

    int TopRow() const { return FTopRow; }
    int BottomRow() const { return FBottomRow; }
    int LeftCol() const { return FLeftCol; }
    int RightCol() const { return FRightCol; }
    void SetTopRow(int Value);
    void SetBottomRow(int Value);
    void SetLeftCol(int Value);
    void SetRightCol(int Value);

    // A 0-based cell (x column, y row) clamped into the visible part; the upper bound is
    // applied first, so a viewport whose bounds cross yields its lower bound.
    QPoint Restrict(QPoint Cell) const;

private:
    void Changed();

    TMethod<void()> FChanged;
    int FTopRow = 1;
    int FBottomRow = 24;
    int FLeftCol = 1;
    int FRightCol = 80;
};

namespace orvscreen {

// The colours of protected and unprotected fields at normal and high intensity (the field
// model has a class of the same name with another job).
class THostBasicColors {
public:
    TColor ProtectedNormal = 0;
    TColor ProtectedHigh = 0;
    TColor UnprotectedNormal = 0;
    TColor UnprotectedHigh = 0;
    TFontStyles ProtectedNormalStyle;
    TFontStyles ProtectedHighStyle;
    TFontStyles UnprotectedNormalStyle;
    TFontStyles UnprotectedHighStyle;

    void Assign(const THostBasicColors& Source) { *this = Source; }
    void WriteToWriter(TWriter& Writer) const;
    // Leaves this object unchanged when the record is truncated or damaged.
    void ReadFromReader(TReader& Reader);
    // At the stream's current position (the load does not rewind).
    void SaveToStream(TStream& Stream) const;
    void LoadFromStream(TStream& Stream);

    bool operator==(const THostBasicColors&) const = default;
};

} // namespace orvscreen

// The seven host extended colours, in the order of every list of THostExtendedColors.
enum TTWExtendedColors { ecLime, ecBlue, ecAqua, ecRed, ecYellow, ecFuchsia, ecWhite };
inline constexpr int ExtendedColorCount = 7;

// The extended colour of a host colour code (bits 3-5 of a 3270 extended attribute
// byte: 1 blue, 2 red, 3 fuchsia, 4 lime, 5 aqua, 6 yellow, 7 white); false for 0 and
// anything outside 1-7.
bool HostColorToExtended(int Code, TTWExtendedColors& Color);

// For each host extended colour: the display colour, the background (clNone: the field's
// ordinary background) and the style used when the basic colours gave no bold.
class THostExtendedColors {
public:
    std::array<TColor, ExtendedColorCount> MapTo {};
    std::array<TColor, ExtendedColorCount> MapToBack {};
    std::array<TFontStyles, ExtendedColorCount> MapToStyle {};

    TColor& Fore(TTWExtendedColors C) { return MapTo[C]; }
    TColor Fore(TTWExtendedColors C) const { return MapTo[C]; }
    TColor& Back(TTWExtendedColors C) { return MapToBack[C]; }
    TColor Back(TTWExtendedColors C) const { return MapToBack[C]; }
    TFontStyles& Style(TTWExtendedColors C) { return MapToStyle[C]; }
    TFontStyles Style(TTWExtendedColors C) const { return MapToStyle[C]; }

    void Assign(const THostExtendedColors& Source) { *this = Source; }
    // Writes the current layout: version 1, seven colours, seven backgrounds, seven styles.
    void WriteToWriter(TWriter& Writer) const;
    // Reads every layout: a first Integer of 1..10 is a version (backgrounds follow the
    // colours only up to 9); any other value is the first colour of the oldest layout,
    // which has no backgrounds. Leaves this object unchanged on a truncated record.
    void ReadFromReader(TReader& Reader);
    void SaveToStream(TStream& Stream) const;
    void LoadFromStream(TStream& Stream);

    bool operator==(const THostExtendedColors&) const = default;
};

// The look of one screen control, and the record stored as a screen profile's "Data"
// stream and as a *.tns file (written as version 6; versions 1 to 5 are read too).
//
// Creating the object chooses the screen font: the face "ORVANE" when installed, else the
// file "orvane.fon" from OrvaneFontDir() registered for this process (one registration
// shared by every object, removed with the last of them), else "Courier New".
class TScreenProps {
public:
    static constexpr int RecordVersion = 6;

    // EmulationType: the owning screen's type text at creation.
    explicit TScreenProps(std::string EmulationType = "TN5250");
    ~TScreenProps();
    TScreenProps(const TScreenProps&) = delete;
    TScreenProps& operator=(const TScreenProps&) = delete;

    // Copies every value and the factory-default snapshot; not the font registration.
    void Assign(const TScreenProps& Source);

    orvscreen::THostBasicColors& BasicColors() { return FBasicColors; }
    const orvscreen::THostBasicColors& BasicColors() const { return FBasicColors; }
    THostExtendedColors& ExtendedColors() { return FExtendedColors; }
    const THostExtendedColors& ExtendedColors() const { return FExtendedColors; }

    TEBStyle ReverseStyle() const { return FReverseStyle; }
    void SetReverseStyle(TEBStyle Value) { FReverseStyle = Value; }
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor Value) { FBackColor = Value; }
    TColor EditBackColor() const { return FEditBackColor; }
    void SetEditBackColor(TColor Value) { FEditBackColor = Value; }
    TEBStyle EditBorderStyle() const { return FEditBorderStyle; }
    void SetEditBorderStyle(TEBStyle Value) { FEditBorderStyle = Value; }
    // Caret shape: 0 block, 1 vertical bar, 2 underline. "Cursor" is a second name for it.
    int CursorKind() const { return FCursorKind; }
    void SetCursorKind(int Value) { FCursorKind = Value; }
    int Cursor() const { return FCursorKind; }
    void SetCursor(int Kind) { FCursorKind = Kind; }
    const TScreenFont& Font() const { return FFont; }
    void SetFont(const TScreenFont& Value) { FFont = Value; }
    // Edited by the settings dialog and stored; painting does not use it.
    int CharSpacing() const { return FCharSpacing; }
    void SetCharSpacing(int Value) { FCharSpacing = Value; }
    bool FontAutoSize() const { return FFontAutoSize; }
    void SetFontAutoSize(bool Value) { FFontAutoSize = Value; }
    bool UseInvalidCharsAsMask() const { return FUseInvalidCharsAsMask; }
    void SetUseInvalidCharsAsMask(bool Value) { FUseInvalidCharsAsMask = Value; }
    // The settings dialog's "fixed-pitch fonts only" choice; stored, not used for painting.
    bool MonoSpacedOnly() const { return FMonoSpacedOnly; }
    void SetMonoSpacedOnly(bool Value) { FMonoSpacedOnly = Value; }
    const std::string& EmulationType() const { return FEmulationType; }
    // Whether this object holds a share of the "orvane.fon" registration.
    bool FontAdded() const { return FFontAdded; }

    // Applies a factory colour set; a value outside the three sets changes nothing.
    void SetStyle(TScreenStyle Style);

    void WriteToWriter(TWriter& Writer) const;
    // Reads a record of any version. A truncated or damaged record raises EReadError and
    // leaves every value as it was.
    void ReadFromReader(TReader& Reader);
    // Writes at the stream's current position.
    void SaveToStream(TStream& Stream) const;
    // Reads from the start of the stream.
    void LoadFromStream(TStream& Stream);

    // Replaces the factory-default snapshot with the current values.
    void SaveFactoryDefault();
    // spWindows applies that colour set over the current values; any other style returns
    // to the snapshot (taking it first when there is none, so that nothing changes).
    void RevertToFactoryDefault(TScreenStyle Style);
    // The snapshot's record bytes (empty until taken).
    std::string FactoryDefault() const { return FFactoryDefault.Bytes(); }

private:
    orvscreen::THostBasicColors FBasicColors;
    THostExtendedColors FExtendedColors;
    TEBStyle FReverseStyle = ebsNone;
    TColor FBackColor = 0;
    TColor FEditBackColor = 0;
    TEBStyle FEditBorderStyle = ebsNone;
    int FCursorKind = 0;
    TScreenFont FFont;
    int FCharSpacing = 0;
    bool FFontAutoSize = true;
    bool FUseInvalidCharsAsMask = true;
    bool FMonoSpacedOnly = true;
    TMemoryStream FFactoryDefault;
    bool FFontAdded = false;
    std::string FEmulationType;
};

// A control that carries a screen look (the screen control): the font scaler and the
// screen panel find its TScreenProps through this.
class TScreenPropsHolder {
public:
    virtual TScreenProps& ScreenProps() = 0;

protected:
    ~TScreenPropsHolder() = default;
};
