#pragma once
// What the printer settings dialog does, without widgets: it works on one printer object
// directly. Every choice (printer, face, size, character set, orientation, lines,
// columns, spacing) reaches the object the moment it is made; the margins only when the
// person confirms them with Accept. The dialog binds its controls to this model and the
// tests drive it.
//
// Fonts and the default printer come from a TOrvPrinterEdSystem, so that the model needs
// no GUI library. GUI thread only; the printer object guards itself against its session.

#include "uOrvPrinter.h"

#include <QLocale>
#include <QString>

#include <array>
#include <map>
#include <string>
#include <vector>

// A character set that a face offers, with the script name the list shows.
struct TOrvFaceCharSet {
    int CharSet;
    std::string Script;
    bool operator==(const TOrvFaceCharSet&) const = default;
};

// A fixed-pitch face and its character sets, in the order they are listed.
struct TOrvPrintFace {
    std::string Name;
    std::vector<TOrvFaceCharSet> CharSets;
};

// The point sizes of a face: a smoothly scalable one takes any size; another has its own.
struct TOrvFaceSizes {
    bool Scalable = true;
    std::vector<int> Points;
};

// What the machine offers the dialog.
class TOrvPrinterEdSystem {
public:
    virtual ~TOrvPrinterEdSystem() = default;
    // The fixed-pitch faces, in any order; names are byte strings in the display code page.
    virtual std::vector<TOrvPrintFace> FixedPitchFaces() = 0;
    virtual TOrvFaceSizes FaceSizes(const std::string& Face) = 0;
    // The printer a printer object prints on while its device name names no installed one.
    virtual std::string DefaultPrinter() = 0;
};

// What the printer setup dialog edits: the printer and its device settings.
struct TOrvPrintSetup {
    std::string Printer;
    TPrinterOrientation Orientation = poPortrait;
    int PaperSize = 0; // a Windows paper number; 0: the printer's own
    int Copies = 1;
};

enum TOrvMarginSide { msLeft, msRight, msTop, msBottom };

class TOrvPrinterEdModel {
public:
    static constexpr int MinLines = 20;
    static constexpr int MinCols = 20;
    static constexpr int MinLineSpacing = 0;
    // Device pixels; well beyond any useful gap between lines.
    static constexpr int MaxLineSpacing = 999;
    // The sizes a scalable face offers, in the order listed.
    static const std::array<int, 16>& ScalableSizes();

    // A margin as shown: at most two decimals, the third rounding the second half up,
    // without trailing zeros, with Locale's decimal separator and no group separators.
    static QString FormatMargin(double Cms, const QLocale& Locale);
    // A margin as typed in Locale; false when the text is no finite number.
    static bool ParseMargin(const QString& Text, const QLocale& Locale, double& Cms);

    explicit TOrvPrinterEdModel(TOrvPrinterEdSystem& System) : FSystem(System) {}

    // The printer object to edit; neither owned nor freed.
    void SetOrvPrinter(TOrvPrinter* Printer) { FPrinter = Printer; }
    TOrvPrinter* OrvPrinter() const { return FPrinter; }
    // Margins are shown and read in this locale.
    void SetLocale(const QLocale& Locale) { FLocale = Locale; }

    // Fills every list from the printer object and the machine, and takes the listed
    // printer; nothing happens without a printer object.
    void Open();

    const std::vector<std::string>& Printers() const { return FPrinters; }
    int PrinterIndex() const { return FPrinterIndex; }
    void ChoosePrinter(int Index);

    const std::vector<std::string>& Faces() const { return FFaces; }
    int FaceIndex() const { return FFaceIndex; }
    void ChooseFace(int Index);

    const std::vector<TOrvFaceCharSet>& CharSets() const { return FCharSets; }
    int CharSetIndex() const { return FCharSetIndex; }
    void ChooseCharSet(int Index);

    const std::vector<int>& Sizes() const { return FSizes; }
    int SizeIndex() const { return FSizeIndex; }
    void ChooseSize(int Index);

    TPrinterOrientation Orientation() const { return FOrientation; }
    void ChooseOrientation(TPrinterOrientation Value);

    // The numbers as the controls show them. A change outside the control's range is
    // refused (false) and changes nothing.
    int Lines() const { return FLines; }
    int MaxLines() const { return FMaxLines; }
    bool ChangeLines(int Value);
    int Cols() const { return FCols; }
    int MaxCols() const { return FMaxCols; }
    bool ChangeCols(int Value);
    int LineSpacing() const { return FLineSpacing; }
    bool ChangeLineSpacing(int Value);

    // The margin edits: shown from the printer object, typed by the person.
    const QString& MarginText(TOrvMarginSide Side) const { return FMarginTexts[Side]; }
    void SetMarginText(TOrvMarginSide Side, const QString& Text) { FMarginTexts[Side] = Text; }
    // Takes the four margins over, all or none: false when a text is no number or the
    // printer object refuses a margin, with the side at fault and the message to show.
    bool Accept(TOrvMarginSide& FailedSide, std::string& Error);

    // The printer setup dialog starts from this and hands back what the person chose.
    TOrvPrintSetup SetupSelection() const;
    void ApplySetup(const TOrvPrintSetup& Setup);

private:
    void BuildFonts();
    void ApplyFace(bool KeepCharSet);
    void BuildSizes(TOrvPrintFont& Font);
    void UpdateNumbers(bool WithLineSpacing);
    bool ChangeCount(int Value, int Min, int Max, void (TOrvPrinter::*Set)(int), int& Shown);
    void SetFont(const TOrvPrintFont& Font);

    TOrvPrinterEdSystem& FSystem;
    TOrvPrinter* FPrinter = nullptr;
    QLocale FLocale;

    std::vector<std::string> FPrinters;
    int FPrinterIndex = -1;
    std::vector<std::string> FFaces;
    std::map<std::string, std::vector<TOrvFaceCharSet>> FFaceCharSets;
    int FFaceIndex = -1;
    std::vector<TOrvFaceCharSet> FCharSets;
    int FCharSetIndex = -1;
    std::vector<int> FSizes;
    int FSizeIndex = -1;
    TPrinterOrientation FOrientation = poPortrait;

    int FLines = MinLines;
    int FMaxLines = MinLines;
    int FCols = MinCols;
    int FMaxCols = MinCols;
    int FLineSpacing = 2;
    std::array<QString, 4> FMarginTexts{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                        QStringLiteral("0")};
};
