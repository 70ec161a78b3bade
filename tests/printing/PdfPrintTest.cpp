// A host print job end to end: SCS data through the interpreter, printed through Qt's
// printer into a PDF file, read back with poppler's tools.
#include "uOrvPrinter.h"
#include "uOrvScsDataStream.h"

#include "printing/ui/uOrvQtPrintDevice.h"
#include "uOrvCodePage.h"

#include "CodeTables.h"
#include "PdfTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

namespace {

std::string ToEbcdic(const TCodeTable& Ebc2Asc, const std::string& Text)
{
    const TCodeTable asc2ebc = InvertTable(Ebc2Asc);
    std::string out;
    for (unsigned char c : Text)
        out.push_back(static_cast<char>(asc2ebc[c]));
    return out;
}

TEST(PdfPrint, ThreePageScsJob)
{
    const QString pdf = QString::fromStdString(TestOutputPath("scs-job.pdf"));
    QFile::remove(pdf);
    auto device = std::make_unique<TOrvQtPrintDevice>(pdf);
    device->SetPaperSize(9); // A4
    TOrvPrinter printer(std::move(device));
    printer.SetOrientation(poPortrait);
    printer.SetFont({"Courier New", 0, 0, 10});
    printer.SetMarginLeft(2);
    printer.SetMarginTop(2);
    ASSERT_GE(printer.GetMaxLines(), 20);
    printer.SetLines(20);

    // Three host pages of 20 lines (SVF), five lines of text each, ended by form feeds.
    const TCodeTable table = BuiltInEbcToAsc("CP037");
    std::string scs = "\x2B\xC2\x02\x14";
    std::vector<QStringList> expected(3);
    for (int page = 1; page <= 3; ++page) {
        for (int line = 1; line <= 5; ++line) {
            const std::string text = "Page " + std::to_string(page) + " line " + std::to_string(line) + " $%&";
            scs += ToEbcdic(table, text) + "\x15";
            expected[size_t(page - 1)] << QString::fromStdString(text);
        }
        scs += "\x0C";
    }
    TOrvScsDataStream interpreter(table);
    interpreter.SetBm(printer.GetLines());
    TMemoryStream in(scs);
    const std::string text = interpreter.ProcessScs(in, 0)->ReadRest();

    printer.SetTitle("Orvane Printer");
    printer.BeginDoc();
    printer.SendBuffer(text.data(), static_cast<int>(text.size()));
    printer.EndDoc();

    const QString info = RunTool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Orvane Printer\\n"))) << info.toStdString();
    for (int page = 1; page <= 3; ++page) {
        const QString n = QString::number(page);
        const QString pageText = RunTool("pdftotext", {"-layout", "-f", n, "-l", n, pdf, "-"});
        EXPECT_EQ(Lines(pageText), expected[size_t(page - 1)]) << "page " << page;
    }
    const QString fonts = RunTool("pdffonts", {pdf});
    EXPECT_TRUE(fonts.contains("LiberationMono")) << "Courier New is Liberation Mono here:\n" << fonts.toStdString();

    // The first page as a picture, for a person to look at.
    const QString png = QString::fromStdString(TestOutputPath("scs-job-page1"));
    RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf, png});
    EXPECT_TRUE(QFile::exists(png + ".png"));
}

} // namespace
