#pragma once
// What the printer output needs of a printer: the installed devices, selection by name,
// page size and resolution, font metrics, text at a point, and documents of pages. The
// real one prints through Qt's printer (printing/ui); tests use a recording fake.
// All positions and sizes are device pixels; the page is the printable area, with (0, 0)
// at its top left.

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TPrinterOrientation { poPortrait, poLandscape };

// A printer font. Name is a byte string in the display code page; Color a Windows colour
// (0x00BBGGRR); Size in points.
struct TOrvPrintFont {
    std::string Name = "Courier New";
    int CharSet = 0;
    int Color = 0;
    int Size = 8;

    bool operator==(const TOrvPrintFont&) const = default;
};

class TOrvPrintDevice {
public:
    virtual ~TOrvPrintDevice() = default;

    // Names of the installed printers, and the one the system prints to by default ("" when none).
    virtual std::vector<std::string> Printers() = 0;
    virtual std::string DefaultPrinter() = 0;
    // Selects the installed printer of that name, or the default printer when none has it.
    virtual void SelectPrinter(const std::string& Name) = 0;
    // The selected printer ("" when none).
    virtual std::string PrinterName() = 0;
    // Whether anything can be printed: a printer (or an output file) is selected.
    virtual bool Valid() = 0;

    virtual TPrinterOrientation Orientation() = 0;
    virtual void SetOrientation(TPrinterOrientation Value) = 0;
    // The paper as a Windows paper number (0 when it has none).
    virtual int PaperSize() = 0;
    virtual void SetPaperSize(int WindowsId) = 0;
    // Copies of each document the printer makes (1 and up).
    virtual int Copies() = 0;
    virtual void SetCopies(int Value) = 0;

    virtual void SetFont(const TOrvPrintFont& Font) = 0;
    virtual int PageWidth() = 0;
    virtual int PageHeight() = 0;
    virtual int DpiX() = 0;
    virtual int DpiY() = 0;
    virtual int TextWidth(const QString& Text) = 0;
    // Height of a line of text in the font, the same for any text.
    virtual int TextHeight() = 0;
    virtual int AverageCharWidth() = 0;

    // False when the document cannot be started.
    virtual bool BeginDoc(const std::string& Title) = 0;
    virtual void NewPage() = 0;
    virtual void EndDoc() = 0;
    virtual bool Printing() = 0;
    // Y is the top of the line; the device places the baseline below it.
    virtual void TextOut(int X, int Y, const QString& Text) = 0;
};

// The device a new printer object gets. The UI part registers the Qt printer when the
// process has a GUI application; without one there is a device without printers.
using TOrvPrintDeviceFactory = std::function<std::unique_ptr<TOrvPrintDevice>()>;
void SetPrintDeviceFactory(TOrvPrintDeviceFactory Factory);
std::unique_ptr<TOrvPrintDevice> NewPrintDevice();
