#pragma once
// Host print jobs as text on a printer: a fixed font, lines broken at the printable
// width, a limit of lines per page, extra line spacing, orientation and page margins in
// centimetres. The settings travel as a versioned record in the value stream.
//
// Threads: a printer session's reader thread prints while the settings dialog may change
// the settings on the GUI thread. Every public operation holds the object's lock for
// its own length and calls nothing that waits for another thread.

#include "Exception.h"
#include "uOrvPrintDevice.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TStream;
class TReader;
class TWriter;

ORV_EXCEPTION(EPrinter, Exception);

enum TPrinterPrintMode { pmText, pmPostScript };

class TOrvPrinter {
public:
    // The record version written.
    static constexpr int RecordVersion = 4;
    // The Windows device-mode block written into the record, and the largest one read.
    static constexpr int DevModeSize = 156;
    static constexpr int MaxDevModeSize = 64 * 1024;
    // The most copies a record asks for that are taken.
    static constexpr int MaxCopies = 9999;

    // On the device that NewPrintDevice gives, or on Device.
    TOrvPrinter();
    explicit TOrvPrinter(std::unique_ptr<TOrvPrintDevice> Device);
    virtual ~TOrvPrinter();
    TOrvPrinter(const TOrvPrinter&) = delete;
    TOrvPrinter& operator=(const TOrvPrinter&) = delete;

    void BeginDoc();
    void EndDoc();
    // Prints Length bytes of job text (display code page); returns how many were taken.
    virtual int SendBuffer(const char* Buffer, int Length);
    void SendTextBuffer(const std::string& Text);
    bool Printing();
    // Raises unless the printer's printing state is Expected.
    void CheckPrinting(bool Expected);
    // Never true: text is what jobs print with, so no job passes PostScript through.
    bool IsPostScriptPrinter();

    // The job title of the next document.
    std::string GetTitle();
    void SetTitle(const std::string& Title);

    std::vector<std::string> Printers();
    std::string GetDeviceName();
    void SetDevice(const std::string& Name);
    TOrvPrintFont GetFont();
    void SetFont(const TOrvPrintFont& Font);
    TPrinterOrientation GetOrientation();
    void SetOrientation(TPrinterOrientation Value);
    // The paper as a Windows paper number (0: the printer's own), and the copies of each
    // document: device settings that the printer setup dialog chooses and the record keeps.
    int GetPaperSize();
    void SetPaperSize(int WindowsId);
    int GetCopies();
    void SetCopies(int Value);
    TPrinterPrintMode GetPrintMode();
    void SetPrintMode(TPrinterPrintMode Value);
    int GetLineSpacing();
    void SetLineSpacing(int Value);
    int GetLines();
    void SetLines(int Value);
    int GetCols();
    void SetCols(int Value);
    int GetMaxLines();
    int GetMaxCols();

    double GetMarginLeft();
    void SetMarginLeft(double Cms);
    double GetMarginRight();
    void SetMarginRight(double Cms);
    double GetMarginTop();
    void SetMarginTop(double Cms);
    double GetMarginBottom();
    void SetMarginBottom(double Cms);

    // Measures the font's character cell and recalculates the maxima; never raises.
    void Refresh();
    // A change of the computed maxima resets Lines and Cols to them; unchanged maxima
    // keep the user's values.
    void RecalcLinesAndCols();
    // Centimetres to device pixels, horizontally for the axis 'X' (either case).
    int CmsToPixels(char Axis, double Cms);

    // The settings record. Reading never raises: what was read before damage stays.
    void SaveToStream(TStream& Stream);
    void LoadFromStream(TStream& Stream);
    void WriteToWriter(TWriter& Writer);
    void ReadFromReader(TReader& Reader);

private:
    using TLock = std::lock_guard<std::recursive_mutex>;

    void SetMargin(double& Margin, double Cms);
    void ReadRecord(TReader& Reader);
    std::string DevMode();
    void ApplyDevMode(const std::string& Block);
    void ApplyFont();

    // The text device.
    void TextOut(const QString& Text);
    void PrintRun(const QString& Run);
    void Tab();
    void NewLine();
    void NewPage();

    std::recursive_mutex FLock;
    std::unique_ptr<TOrvPrintDevice> FDevice;

    TPrinterPrintMode FPrintMode = pmText;
    std::string FDeviceName;
    std::string FTitle;
    TOrvPrintFont FFont;
    TPrinterOrientation FOrientation = poLandscape;
    int FLineSpacing = 2;
    int FLines = 0;
    int FCols = 0;
    int FMaxLines = 0;
    int FMaxCols = 0;
    int FCellHeight = 0;
    int FCellWidth = 0;
    double FMarginLeft = 0;
    double FMarginRight = 0;
    double FMarginTop = 0;
    double FMarginBottom = 0;

    // Text output, in device pixels.
    int64_t FX = 0;
    int64_t FY = 0;
    int64_t FLeftLimit = 0;
    int64_t FTopLimit = 0;
    int64_t FRightLimit = 0;
    int64_t FBottomLimit = 0;
    int64_t FLineHeight = 0;
    int64_t FLineNo = 1;
    bool FPageHasText = false;
    // A page ended and the device starts the next one with its first text, so that a job
    // ending at a page boundary leaves no blank sheet.
    bool FPagePending = false;
};
