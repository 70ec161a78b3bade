#pragma once
// A printer device with fixed metrics that records what is printed: 254 dots per inch
// (100 pixels a centimetre), a 1000 x 2000 pixel page, every character 10 pixels wide
// unless the test says otherwise, lines 20 pixels high.

#include "uOrvPrintDevice.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct TFakeText {
    int X;
    int Y;
    QString Text;
    bool operator==(const TFakeText&) const = default;
};

// What the device was told; shared with the test after the printer object owns the device.
struct TFakePrinterState {
    std::vector<std::string> Installed{"Fake Laser", "Fake Matrix"};
    std::string Default = "Fake Laser";
    std::string Selected = "Fake Laser";
    TPrinterOrientation Orientation = poPortrait;
    int Paper = 9;
    int Copies = 1;
    int PageWidth = 1000;
    int PageHeight = 2000;
    int DpiX = 254;
    int DpiY = 254;
    int CharWidth = 10;
    int LineHeight = 20;
    std::map<QChar, int> Widths; // characters of another width
    TOrvPrintFont Font;

    std::string Title;
    bool Printing = false;
    int Documents = 0;
    std::vector<std::vector<TFakeText>> Pages; // of the last document

    // The text of page Page as lines, by their y.
    std::vector<QString> Lines(size_t Page) const
    {
        std::map<int, QString> rows;
        for (const TFakeText& t : Pages.at(Page))
            rows[t.Y] += t.Text;
        std::vector<QString> out;
        for (auto& [y, text] : rows)
            out.push_back(text);
        return out;
    }
};

class TFakePrintDevice : public TOrvPrintDevice {
public:
    explicit TFakePrintDevice(std::shared_ptr<TFakePrinterState> State) : S(std::move(State)) {}

    std::vector<std::string> Printers() override { return S->Installed; }
    std::string DefaultPrinter() override { return S->Default; }
    void SelectPrinter(const std::string& Name) override
    {
        S->Selected = S->Default;
        for (const std::string& p : S->Installed)
            if (p == Name)
                S->Selected = Name;
    }
    std::string PrinterName() override { return S->Selected; }
    bool Valid() override { return !S->Selected.empty(); }
    TPrinterOrientation Orientation() override { return S->Orientation; }
    void SetOrientation(TPrinterOrientation Value) override { S->Orientation = Value; }
    int PaperSize() override { return S->Paper; }
    void SetPaperSize(int WindowsId) override { S->Paper = WindowsId; }
    int Copies() override { return S->Copies; }
    void SetCopies(int Value) override { S->Copies = Value; }
    void SetFont(const TOrvPrintFont& Font) override { S->Font = Font; }
    int PageWidth() override { return Valid() ? S->PageWidth : 0; }
    int PageHeight() override { return Valid() ? S->PageHeight : 0; }
    int DpiX() override { return Valid() ? S->DpiX : 0; }
    int DpiY() override { return Valid() ? S->DpiY : 0; }
    int TextWidth(const QString& Text) override
    {
        int w = 0;
        for (QChar c : Text) {
            const auto it = S->Widths.find(c);
            w += it == S->Widths.end() ? S->CharWidth : it->second;
        }
        return Valid() ? w : 0;
    }
    int TextHeight() override { return Valid() ? S->LineHeight : 0; }
    int AverageCharWidth() override { return Valid() ? S->CharWidth : 0; }
    bool BeginDoc(const std::string& Title) override
    {
        if (!Valid() || S->Printing)
            return false;
        S->Title = Title;
        S->Printing = true;
        ++S->Documents;
        S->Pages.assign(1, {});
        return true;
    }
    void NewPage() override { S->Pages.emplace_back(); }
    void EndDoc() override { S->Printing = false; }
    bool Printing() override { return S->Printing; }
    void TextOut(int X, int Y, const QString& Text) override { S->Pages.back().push_back({X, Y, Text}); }

private:
    std::shared_ptr<TFakePrinterState> S;
};
