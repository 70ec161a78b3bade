/*
 * Prints through one QPrinter, aimed at the default or a named installed printer, or at a PDF file
 * chosen at construction. A factory registered at static initialisation makes devices, but only
 * inside a GUI application. The font and colour are kept on the object; BeginDoc hands them to a
 * new painter, and SetFont updates that painter while a document is open. A document runs
 * BeginDoc, then TextOut and NewPage, then EndDoc, and the destructor ends one left open. Every
 * size is in the printer's own device pixels, which Metrics measures against.
 */
#include "uOrvQtPrintDevice.h"

#include "ByteString.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinterInfo>

#include <algorithm>

namespace {

// Printer fonts outside this range of points are taken as its nearest end.
constexpr int kMinPoints = 1;
constexpr int kMaxPoints = 1000;

// Fonts and painting need a GUI application; a headless process has no printer.
[[maybe_unused]] const bool gRegistered = [] {
    // Runs once, as this file's statics are initialised, so the factory is in place before any
    // printer session asks for a device.
    SetPrintDeviceFactory([]() -> std::unique_ptr<TOrvPrintDevice> {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return nullptr;
        return std::make_unique<TOrvQtPrintDevice>();
    });
    return true;
}();

} // namespace

// An empty file name means a real printer, starting on the system default.
TOrvQtPrintDevice::TOrvQtPrintDevice(const QString& PdfFileName) : FPdf(!PdfFileName.isEmpty())
{
    if (FPdf) {
        FPrinter.setOutputFormat(QPrinter::PdfFormat);
        FPrinter.setOutputFileName(PdfFileName);
    } else {
        FPrinter.setPrinterName(QPrinterInfo::defaultPrinterName());
    }
}

TOrvQtPrintDevice::~TOrvQtPrintDevice()
{
    EndDoc();
}

std::vector<std::string> TOrvQtPrintDevice::Printers()
{
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        names.push_back(QStringToBytes(name));
    return names;
}

std::string TOrvQtPrintDevice::DefaultPrinter()
{
    return QStringToBytes(QPrinterInfo::defaultPrinterName());
}

void TOrvQtPrintDevice::SelectPrinter(const std::string& Name)
{
    // A PDF device stays on its file.
    if (FPdf)
        return;
    const QString name = BytesToQString(Name);
    // A name that is not installed falls back to the default printer rather than leaving an
    // unknown name on the QPrinter.
    FPrinter.setPrinterName(QPrinterInfo::availablePrinterNames().contains(name) ? name
                                                                                : QPrinterInfo::defaultPrinterName());
}

std::string TOrvQtPrintDevice::PrinterName()
{
    return FPdf ? std::string() : QStringToBytes(FPrinter.printerName());
}

bool TOrvQtPrintDevice::Valid()
{
    // A PDF device is always usable; a real one needs a name and a printer Qt accepts as valid.
    return FPdf || (!FPrinter.printerName().isEmpty() && FPrinter.isValid());
}

TPrinterOrientation TOrvQtPrintDevice::Orientation()
{
    return FPrinter.pageLayout().orientation() == QPageLayout::Portrait ? poPortrait : poLandscape;
}

void TOrvQtPrintDevice::SetOrientation(TPrinterOrientation Value)
{
    FPrinter.setPageOrientation(Value == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape);
}

int TOrvQtPrintDevice::PaperSize()
{
    return FPrinter.pageLayout().pageSize().windowsId();
}

void TOrvQtPrintDevice::SetPaperSize(int WindowsId)
{
    const QPageSize size(QPageSize::id(WindowsId));
    // A Windows id that Qt does not know maps to Custom, so the page size is left unchanged.
    if (size.isValid() && size.id() != QPageSize::Custom)
        FPrinter.setPageSize(size);
}

int TOrvQtPrintDevice::Copies()
{
    return FPrinter.copyCount();
}

void TOrvQtPrintDevice::SetCopies(int Value)
{
    // Counts of zero or less are ignored and the previous count stays.
    if (Value > 0)
        FPrinter.setCopyCount(Value);
}

void TOrvQtPrintDevice::SetFont(const TOrvPrintFont& Font)
{
    FFont = QFont(BytesToQString(Font.Name));
    // With the TypeWriter hint, a fixed-pitch face stands in when the named face is missing.
    FFont.setStyleHint(QFont::TypeWriter);
    // For example, a size of 0 prints at 1 point and 5000 at 1000.
    FFont.setPointSize(std::clamp(Font.Size, kMinPoints, kMaxPoints));
    // A Windows colour is 0x00BBGGRR; system colours (high byte set) print black.
    const auto c = static_cast<unsigned>(Font.Color);
    // For example, 0x000000FF gives (255, 0, 0), pure red.
    FColor = c >> 24 ? QColor(Qt::black) : QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
    if (FPainter) {
        FPainter->setFont(FFont);
        FPainter->setPen(FColor);
    }
}

QFontMetrics TOrvQtPrintDevice::Metrics() const
{
    // Measuring against the printer makes every width and height come out in its device pixels,
    // matching PageWidth, PageHeight and TextOut.
    return QFontMetrics(FFont, &FPrinter);
}

int TOrvQtPrintDevice::PageWidth()
{
    // This is the printable area inside the page margins, not the whole sheet.
    return FPrinter.pageLayout().paintRectPixels(FPrinter.resolution()).width();
}

int TOrvQtPrintDevice::PageHeight()
{
    return FPrinter.pageLayout().paintRectPixels(FPrinter.resolution()).height();
}

int TOrvQtPrintDevice::DpiX()
{
    return FPrinter.logicalDpiX();
}

int TOrvQtPrintDevice::DpiY()
{
    return FPrinter.logicalDpiY();
}

int TOrvQtPrintDevice::TextWidth(const QString& Text)
{
    return Metrics().horizontalAdvance(Text);
}

int TOrvQtPrintDevice::TextHeight()
{
    return Metrics().height();
}

int TOrvQtPrintDevice::AverageCharWidth()
{
    return Metrics().averageCharWidth();
}

bool TOrvQtPrintDevice::BeginDoc(const std::string& Title)
{
    // A second BeginDoc while printing is refused, as is one on an unusable printer.
    if (FPainter || !Valid())
        return false;
    FPrinter.setDocName(BytesToQString(Title));
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&FPrinter))
        return false;
    painter->setFont(FFont);
    painter->setPen(FColor);
    // The painter is stored only after begin succeeds, so Printing stays false when starting
    // fails.
    FPainter = std::move(painter);
    return true;
}

void TOrvQtPrintDevice::NewPage()
{
    if (FPainter)
        FPrinter.newPage();
}

void TOrvQtPrintDevice::EndDoc()
{
    if (!FPainter)
        return;
    // Ending the painter closes the print job or writes the PDF file; a later EndDoc does nothing.
    FPainter->end();
    FPainter.reset();
}

bool TOrvQtPrintDevice::Printing()
{
    return FPainter != nullptr;
}

void TOrvQtPrintDevice::TextOut(int X, int Y, const QString& Text)
{
    if (FPainter)
        FPainter->drawText(QPoint(X, Y + Metrics().ascent()), Text);
}
