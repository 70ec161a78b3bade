#pragma once
// The printer device over Qt's printer: the installed (CUPS) printers at high
// resolution, or a PDF file. One QPrinter per object, so printer sessions print side by side.

#include "uOrvPrintDevice.h"

#include <QColor>
#include <QFont>
#include <QPrinter>

#include <memory>

class QPainter;

class TOrvQtPrintDevice : public TOrvPrintDevice {
public:
    // Prints on the default printer; with PdfFileName every document goes to that file.
    explicit TOrvQtPrintDevice(const QString& PdfFileName = {});
    ~TOrvQtPrintDevice() override;

    std::vector<std::string> Printers() override;
    std::string DefaultPrinter() override;
    void SelectPrinter(const std::string& Name) override;
    std::string PrinterName() override;
    bool Valid() override;

    TPrinterOrientation Orientation() override;
    void SetOrientation(TPrinterOrientation Value) override;
    int PaperSize() override;
    void SetPaperSize(int WindowsId) override;
    int Copies() override;
    void SetCopies(int Value) override;

    void SetFont(const TOrvPrintFont& Font) override;
    int PageWidth() override;
    int PageHeight() override;
    int DpiX() override;
    int DpiY() override;
    int TextWidth(const QString& Text) override;
    int TextHeight() override;
    int AverageCharWidth() override;

    bool BeginDoc(const std::string& Title) override;
    void NewPage() override;
    void EndDoc() override;
    bool Printing() override;
    void TextOut(int X, int Y, const QString& Text) override;

private:
    QFontMetrics Metrics() const;

    QPrinter FPrinter{QPrinter::HighResolution};
    bool FPdf = false;
    QFont FFont;
    QColor FColor{Qt::black};
    std::unique_ptr<QPainter> FPainter;
};
