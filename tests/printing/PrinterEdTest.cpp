#include "uOrvPrintEd.h"
#include "uOrvPrinterEdModel.h"

#include "uOrv3287.h"
#include "uOrvQtPrintDevice.h"

#include "FakePrintDevice.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <map>
#include <thread>

namespace {

// Two printers with pages of different sizes (portrait, in pixels at 100 a centimetre),
// and character cells that grow with the font: 2 x size + 4 high, size + 2 wide. At
// size 8 with spacing 2 the laser page holds 92 lines of 99 columns.
class TTwoPrinterDevice : public TFakePrintDevice {
public:
    explicit TTwoPrinterDevice(std::shared_ptr<TFakePrinterState> State) : TFakePrintDevice(State), S(std::move(State))
    {
        SetFont(S->Font);
    }
    void SetFont(const TOrvPrintFont& Font) override
    {
        TFakePrintDevice::SetFont(Font);
        S->LineHeight = 2 * Font.Size + 4;
        S->CharWidth = Font.Size + 2;
    }
    int PageWidth() override { return Side(Orientation() == poPortrait); }
    int PageHeight() override { return Side(Orientation() != poPortrait); }

private:
    int Side(bool Width)
    {
        static const std::map<std::string, std::pair<int, int>> pages{{"Fake Laser", {1000, 2000}},
                                                                      {"Fake Matrix", {1500, 1800}}};
        const auto it = pages.find(S->Selected);
        if (!Valid() || it == pages.end())
            return 0;
        return Width ? it->second.first : it->second.second;
    }
    std::shared_ptr<TFakePrinterState> S;
};

struct TFakeEdSystem : TOrvPrinterEdSystem {
    std::vector<TOrvPrintFace> Faces{
        {"Liberation Mono", {{0, "Western"}, {161, "Greek"}, {204, "Cyrillic"}}},
        {"Fixedsys", {{0, "Western"}, {204, "Cyrillic"}}},
        {"andale mono", {{0, "Western"}, {238, "Central European"}}},
        {"Terminal", {{255, "OEM/DOS"}}},
    };
    std::map<std::string, TOrvFaceSizes> Sizes{{"Fixedsys", {false, {12, 9, 12, 0, 10}}}, {"Terminal", {false, {}}}};
    std::string Default = "Fake Laser";

    std::vector<TOrvPrintFace> FixedPitchFaces() override { return Faces; }
    TOrvFaceSizes FaceSizes(const std::string& Face) override
    {
        const auto it = Sizes.find(Face);
        return it == Sizes.end() ? TOrvFaceSizes{} : it->second;
    }
    std::string DefaultPrinter() override { return Default; }
};

// A printer object on the two fake printers, and the model on it.
struct TEdRig {
    std::shared_ptr<TFakePrinterState> S = std::make_shared<TFakePrinterState>();
    TOrvPrinter P{std::make_unique<TTwoPrinterDevice>(S)};
    TFakeEdSystem System;
    TOrvPrinterEdModel M{System};

    TEdRig() { M.SetOrvPrinter(&P); }
    std::vector<std::string> FaceNames() const { return M.Faces(); }
    std::string Face() const { return M.FaceIndex() < 0 ? "" : M.Faces()[size_t(M.FaceIndex())]; }
    int CharSet() const { return M.CharSetIndex() < 0 ? -1 : M.CharSets()[size_t(M.CharSetIndex())].CharSet; }
    int Size() const { return M.SizeIndex() < 0 ? -1 : M.Sizes()[size_t(M.SizeIndex())]; }
    void SetFont(const std::string& Name, int CharSet, int Size)
    {
        TOrvPrintFont font = P.GetFont();
        font.Name = Name;
        font.CharSet = CharSet;
        font.Size = Size;
        P.SetFont(font);
    }
};

const std::vector<int> kScalable(TOrvPrinterEdModel::ScalableSizes().begin(), TOrvPrinterEdModel::ScalableSizes().end());

TEST(PrinterEdModel, OpeningSelectsTheNamedPrinterOrTheDefaultOne)
{
    struct {
        const char* Device;
        const char* Default;
        int Index;
    } const cases[] = {
        {"Fake Laser", "Fake Matrix", 0}, // the first installed printer
        {"Fake Matrix", "Fake Laser", 1},
        {"", "Fake Matrix", 1},
        {"Gone Printer", "Fake Matrix", 1},
        {"", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Device);
        TEdRig r;
        r.P.SetDevice(c.Device);
        r.System.Default = c.Default;
        r.M.Open();
        EXPECT_EQ(r.M.Printers(), (std::vector<std::string>{"Fake Laser", "Fake Matrix"}));
        EXPECT_EQ(r.M.PrinterIndex(), c.Index);
        if (c.Index >= 0) {
            EXPECT_EQ(r.P.GetDeviceName(), r.M.Printers()[size_t(c.Index)]);
            EXPECT_EQ(r.S->Selected, r.M.Printers()[size_t(c.Index)]);
        }
    }
}

TEST(PrinterEdModel, FacesAreSortedAndThePrinterFontIsMatchedToThem)
{
    struct {
        const char* Name;
        int CharSet;
        const char* Face;
        int ExpectedCharSet;
    } const cases[] = {
        {"Liberation Mono", 204, "Liberation Mono", 204},
        {"LIBERATION MONO", 161, "Liberation Mono", 161}, // the listed spelling is taken
        {"Liberation Mono", 222, "Liberation Mono", 0},   // a character set the face lacks: its first
        {"Courier New", 238, "andale mono", 238},         // an unlisted face: the first face
        {"Courier New", 204, "andale mono", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.CharSet));
        TEdRig r;
        r.SetFont(c.Name, c.CharSet, 10);
        r.M.Open();
        EXPECT_EQ(r.FaceNames(), (std::vector<std::string>{"andale mono", "Fixedsys", "Liberation Mono", "Terminal"}));
        EXPECT_EQ(r.Face(), c.Face);
        EXPECT_EQ(r.CharSet(), c.ExpectedCharSet);
        EXPECT_EQ(r.P.GetFont().Name, c.Face);
        EXPECT_EQ(r.P.GetFont().CharSet, c.ExpectedCharSet);
    }

    // A face the person picks starts at its first character set.
    TEdRig r;
    r.SetFont("Liberation Mono", 204, 10);
    r.M.Open();
    r.M.ChooseFace(1);
    EXPECT_EQ(r.P.GetFont().Name, "Fixedsys");
    EXPECT_EQ(r.M.CharSets(), (std::vector<TOrvFaceCharSet>{{0, "Western"}, {204, "Cyrillic"}}));
    EXPECT_EQ(r.P.GetFont().CharSet, 0);
    r.M.ChooseCharSet(1);
    EXPECT_EQ(r.P.GetFont().CharSet, 204);
}

TEST(PrinterEdModel, SizesOfScalableAndBitmapFaces)
{
    struct {
        const char* Face;
        int Size;
        std::vector<int> Sizes;
        int Selected;
    } const cases[] = {
        {"Liberation Mono", 11, kScalable, 11},
        {"Liberation Mono", 13, kScalable, 8},   // a size the face lacks: its first
        {"Fixedsys", 10, {9, 10, 12}, 10},       // its own sizes, ascending, each once
        {"Fixedsys", 11, {9, 10, 12}, 9},
        {"Terminal", 72, kScalable, 72},         // a bitmap face that names no sizes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Face) + " " + std::to_string(c.Size));
        TEdRig r;
        r.SetFont(c.Face, 0, c.Size);
        r.M.Open();
        EXPECT_EQ(r.M.Sizes(), c.Sizes);
        EXPECT_EQ(r.Size(), c.Selected);
        EXPECT_EQ(r.P.GetFont().Size, c.Selected);
    }
}

TEST(PrinterEdModel, WithoutFixedPitchFacesTheListsAreEmptyAndTheFontStays)
{
    TEdRig r;
    r.System.Faces.clear();
    r.SetFont("Courier New", 204, 11);
    r.M.Open();
    EXPECT_TRUE(r.M.Faces().empty());
    EXPECT_TRUE(r.M.CharSets().empty());
    EXPECT_TRUE(r.M.Sizes().empty());
    EXPECT_EQ(r.P.GetFont(), (TOrvPrintFont{"Courier New", 204, 0, 11}));
    r.M.ChooseFace(0);
    r.M.ChooseSize(0);
    r.M.ChooseCharSet(0);
    EXPECT_EQ(r.P.GetFont(), (TOrvPrintFont{"Courier New", 204, 0, 11}));
}

TEST(PrinterEdModel, NumbersFollowPrinterFontOrientationAndSpacing)
{
    TEdRig r;
    r.SetFont("Liberation Mono", 0, 8);
    r.M.Open();
    EXPECT_EQ(r.M.MaxLines(), 92);
    EXPECT_EQ(r.M.MaxCols(), 99);
    ASSERT_TRUE(r.M.ChangeLines(60));
    ASSERT_TRUE(r.M.ChangeCols(70));

    // Another printer, size, orientation or spacing changes the page: the counts become the new maxima.
    r.M.ChoosePrinter(1); // 1500 x 1800
    EXPECT_EQ(r.S->Selected, "Fake Matrix");
    EXPECT_EQ(std::make_pair(r.M.Lines(), r.M.MaxLines()), std::make_pair(83, 83));
    EXPECT_EQ(std::make_pair(r.M.Cols(), r.M.MaxCols()), std::make_pair(149, 149));
    r.M.ChooseSize(4); // 12 points: cells 28 x 14
    EXPECT_EQ(std::make_pair(r.M.Lines(), r.P.GetMaxLines()), std::make_pair(1800 / 30 + 2, 1800 / 30 + 2));
    r.M.ChooseOrientation(poLandscape);
    EXPECT_EQ(r.P.GetOrientation(), poLandscape);
    EXPECT_EQ(r.M.Orientation(), poLandscape);
    EXPECT_EQ(r.M.Lines(), 1500 / 30 + 2);
    EXPECT_EQ(r.M.Cols(), 1800 / 14 - 1);
    ASSERT_TRUE(r.M.ChangeLineSpacing(22));
    EXPECT_EQ(r.P.GetLineSpacing(), 22);
    EXPECT_EQ(std::make_pair(r.M.Lines(), r.P.GetLines()), std::make_pair(1500 / 50 + 2, 1500 / 50 + 2));
}

TEST(PrinterEdModel, CountsStayWithinTheirRanges)
{
    TEdRig r;
    r.M.Open();
    ASSERT_EQ(r.M.MaxLines(), 92);
    struct {
        bool (TOrvPrinterEdModel::*Change)(int);
        int (TOrvPrinter::*Get)();
        int Value;
        bool Taken;
    } const cases[] = {
        {&TOrvPrinterEdModel::ChangeLines, &TOrvPrinter::GetLines, 19, false}, // the printer object takes 0
        {&TOrvPrinterEdModel::ChangeLines, &TOrvPrinter::GetLines, 0, false},
        {&TOrvPrinterEdModel::ChangeLines, &TOrvPrinter::GetLines, 20, true},
        {&TOrvPrinterEdModel::ChangeLines, &TOrvPrinter::GetLines, 92, true},
        {&TOrvPrinterEdModel::ChangeLines, &TOrvPrinter::GetLines, 93, false},
        {&TOrvPrinterEdModel::ChangeCols, &TOrvPrinter::GetCols, 19, false},
        {&TOrvPrinterEdModel::ChangeCols, &TOrvPrinter::GetCols, 20, true},
        {&TOrvPrinterEdModel::ChangeCols, &TOrvPrinter::GetCols, 100, false},
        {&TOrvPrinterEdModel::ChangeLineSpacing, &TOrvPrinter::GetLineSpacing, -1, false},
        {&TOrvPrinterEdModel::ChangeLineSpacing, &TOrvPrinter::GetLineSpacing, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const int before = (r.P.*c.Get)();
        EXPECT_EQ((r.M.*c.Change)(c.Value), c.Taken);
        EXPECT_EQ((r.P.*c.Get)(), c.Taken ? c.Value : before);
    }
}

TEST(PrinterEdModel, MarginDisplay)
{
    struct {
        double Cms;
        const char* Point;
        const char* Comma;
    } const cases[] = {
        {1.005, "1.01", "1,01"}, {1.004, "1", "1"},         {2.5, "2.5", "2,5"},     {150, "150", "150"},
        {0, "0", "0"},           {0.995, "1", "1"},         {1.999, "2", "2"},       {12.345, "12.35", "12,35"},
        {1.1, "1.1", "1,1"},     {2500.25, "2500.25", "2500,25"},
    };
    const QLocale point(QLocale::English, QLocale::UnitedStates);
    const QLocale comma(QLocale::German, QLocale::Germany);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cms);
        EXPECT_EQ(TOrvPrinterEdModel::FormatMargin(c.Cms, point), QString::fromLatin1(c.Point));
        EXPECT_EQ(TOrvPrinterEdModel::FormatMargin(c.Cms, comma), QString::fromLatin1(c.Comma));
    }
}

TEST(PrinterEdModel, MarginTexts)
{
    struct {
        QLocale Locale;
        const char* Text;
        bool Ok;
        double Cms;
    } const cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), " 1.5 ", true, 1.5},
        {QLocale(QLocale::English, QLocale::UnitedStates), "1,500", false, 0},
        {QLocale(QLocale::English, QLocale::UnitedStates), "", false, 0},
        {QLocale(QLocale::English, QLocale::UnitedStates), "abc", false, 0},
        {QLocale(QLocale::English, QLocale::UnitedStates), "inf", false, 0},
        {QLocale(QLocale::English, QLocale::UnitedStates), "nan", false, 0},
        {QLocale(QLocale::German, QLocale::Germany), "1,5", true, 1.5},
        {QLocale(QLocale::German, QLocale::Germany), "1.500", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        double cms = -7;
        EXPECT_EQ(TOrvPrinterEdModel::ParseMargin(QString::fromLatin1(c.Text), c.Locale, cms), c.Ok);
        EXPECT_DOUBLE_EQ(cms, c.Ok ? c.Cms : -7);
    }
}

TEST(PrinterEdModel, AcceptTakesAllFourMarginsOrNone)
{
    TEdRig r;
    r.M.SetLocale(QLocale::c());
    r.P.SetMarginLeft(0.5);
    r.M.Open();
    EXPECT_EQ(r.M.MarginText(msLeft), "0.5");
    r.M.SetMarginText(msLeft, "1");
    r.M.SetMarginText(msRight, "2");
    r.M.SetMarginText(msTop, "3");
    r.M.SetMarginText(msBottom, "x4");
    TOrvMarginSide failed = msLeft;
    std::string error;
    EXPECT_FALSE(r.M.Accept(failed, error));
    EXPECT_EQ(failed, msBottom);
    EXPECT_EQ(error, "'x4' is not a valid number");
    auto margins = [&] {
        return std::vector<double>{r.P.GetMarginLeft(), r.P.GetMarginRight(), r.P.GetMarginTop(), r.P.GetMarginBottom()};
    };
    EXPECT_EQ(margins(), (std::vector<double>{0.5, 0, 0, 0}));

    // While a job prints the printer object refuses margins.
    r.M.SetMarginText(msBottom, "4");
    r.P.BeginDoc();
    EXPECT_FALSE(r.M.Accept(failed, error));
    EXPECT_EQ(failed, msLeft);
    EXPECT_EQ(error, "The printer is alredy printing");
    r.P.EndDoc();
    EXPECT_EQ(margins(), (std::vector<double>{0.5, 0, 0, 0}));

    EXPECT_TRUE(r.M.Accept(failed, error));
    EXPECT_EQ(margins(), (std::vector<double>{1, 2, 3, 4}));
}

TEST(PrinterEdModel, AcceptWithALargerTopMarginTakesTheNewLineCount)
{
    TEdRig r;
    // The margin fields follow the person's locale: this one writes a decimal point.
    r.M.SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    r.M.Open();
    ASSERT_TRUE(r.M.ChangeLines(50));
    r.M.SetMarginText(msTop, "4.4"); // 440 pixels: 1560 / 22 + 2 lines
    TOrvMarginSide failed;
    std::string error;
    ASSERT_TRUE(r.M.Accept(failed, error));
    EXPECT_EQ(r.P.GetMaxLines(), 1560 / 22 + 2);
    EXPECT_EQ(r.P.GetLines(), r.P.GetMaxLines());
    EXPECT_EQ(r.M.Lines(), r.P.GetMaxLines());
}

TEST(PrinterEdModel, PrinterSetupHandsItsChoiceToThePrinterObject)
{
    TEdRig r;
    r.M.Open();
    TOrvPrintSetup setup = r.M.SetupSelection();
    EXPECT_EQ(setup.Printer, "Fake Laser");
    EXPECT_EQ(setup.Orientation, poPortrait);
    EXPECT_EQ(setup.PaperSize, 9); // A4
    EXPECT_EQ(setup.Copies, 1);

    setup = {"Fake Matrix", poLandscape, 1 /* letter */, 3};
    r.M.ApplySetup(setup);
    EXPECT_EQ(r.P.GetPaperSize(), 1);
    EXPECT_EQ(r.P.GetCopies(), 3);
    EXPECT_EQ(r.M.SetupSelection().PaperSize, 1);
    EXPECT_EQ(r.P.GetDeviceName(), "Fake Matrix");
    EXPECT_EQ(r.S->Selected, "Fake Matrix");
    EXPECT_EQ(r.M.PrinterIndex(), 1);
    EXPECT_EQ(r.M.Orientation(), poLandscape);
    EXPECT_EQ(r.M.MaxLines(), 1500 / 22 + 2);

    // No printer named (printing to a file): the printer stays.
    r.M.ApplySetup({"", poPortrait});
    EXPECT_EQ(r.S->Selected, "Fake Matrix");
    EXPECT_EQ(r.M.Orientation(), poPortrait);
}

// --- the dialog -----------------------------------------------------------------------------

struct TDialogRig : TEdRig {
    TScriptedPrompter Prompter;
    TOrvPrinterEd Dlg{nullptr, &System};

    TDialogRig() { Dlg.SetOrvPrinter(&P); }
    void Open()
    {
        Dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    }
    static void Type(QLineEdit* Edit, const QString& Text)
    {
        Edit->selectAll();
        QTest::keyClicks(Edit, Text);
    }
    static void TypeNumber(QSpinBox* Box, const QString& Text)
    {
        Box->selectAll();
        QTest::keyClicks(Box, Text);
    }
};

TEST(PrinterEd, ShowsThePrinterObject)
{
    TDialogRig r;
    r.P.SetDevice("Fake Matrix");
    r.SetFont("Liberation Mono", 204, 12);
    r.P.SetLineSpacing(4);
    r.P.SetMarginTop(1.005);
    r.Open();
    EXPECT_EQ(r.Dlg.windowTitle(), "Printer Parameters");
    EXPECT_EQ(r.Dlg.cbPrinter->currentText(), "Fake Matrix");
    EXPECT_EQ(r.Dlg.cbFont->currentText(), "Liberation Mono");
    EXPECT_EQ(r.Dlg.cbFontSize->count(), 16);
    EXPECT_EQ(r.Dlg.cbFontSize->currentText(), "12");
    EXPECT_EQ(r.Dlg.cbCharSet->currentText(), "Cyrillic");
    EXPECT_TRUE(r.Dlg.rbPortrait->isChecked());
    EXPECT_EQ(r.Dlg.udLines->value(), r.P.GetLines());
    EXPECT_EQ(r.Dlg.udLines->maximum(), r.P.GetMaxLines());
    EXPECT_EQ(r.Dlg.udLines->minimum(), 20);
    EXPECT_EQ(r.Dlg.udCols->value(), r.P.GetCols());
    EXPECT_EQ(r.Dlg.udCols->minimum(), 20);
    EXPECT_EQ(r.Dlg.udLineSpacing->value(), 4);
    EXPECT_EQ(r.Dlg.edTop->text(), QLocale().toString(1.01));
    EXPECT_EQ(r.Dlg.edLeft->text(), "0");
    EXPECT_EQ(r.Dlg.lbTest->text(), "Sample");
    EXPECT_EQ(r.Dlg.lbTest->font().family(), "Liberation Mono");
    EXPECT_EQ(r.Dlg.lbTest->font().pointSize(), 12);
    EXPECT_TRUE(r.Dlg.btnCancel->isDefault());
    EXPECT_FALSE(r.Dlg.btnOk->isDefault());
    EXPECT_EQ(r.Dlg.btnOk->text(), "&Ok");
    EXPECT_EQ(r.Dlg.btnCancel->text(), "&Cancel");
}

TEST(PrinterEd, CancelKeepsTheChoicesAndDropsTheMargins)
{
    TDialogRig r;
    r.SetFont("Liberation Mono", 0, 8);
    r.Open();
    QTest::keyClick(r.Dlg.cbPrinter, Qt::Key_Down); // Fake Matrix
    QTest::keyClick(r.Dlg.cbFont, Qt::Key_Up);      // Fixedsys
    QTest::keyClick(r.Dlg.cbFontSize, Qt::Key_End); // 12
    QTest::keyClick(r.Dlg.cbCharSet, Qt::Key_Down); // Cyrillic
    r.Dlg.rbLandscape->click();
    r.Dlg.udLineSpacing->stepBy(3);
    r.Dlg.udLines->stepDown();
    r.Dlg.udCols->stepBy(-2);
    TDialogRig::Type(r.Dlg.edLeft, "2.5");
    TDialogRig::Type(r.Dlg.edBottom, "1");
    r.Dlg.btnCancel->click();

    EXPECT_EQ(r.Dlg.result(), QDialog::Rejected);
    EXPECT_EQ(r.P.GetDeviceName(), "Fake Matrix");
    EXPECT_EQ(r.P.GetFont(), (TOrvPrintFont{"Fixedsys", 204, 0, 12}));
    EXPECT_EQ(r.P.GetOrientation(), poLandscape);
    EXPECT_EQ(r.P.GetLineSpacing(), 5);
    // Landscape 1800 x 1500, cells 28 + 5 by 14.
    EXPECT_EQ(r.P.GetMaxLines(), 1500 / 33 + 2);
    EXPECT_EQ(r.P.GetLines(), r.P.GetMaxLines() - 1);
    EXPECT_EQ(r.P.GetCols(), r.P.GetMaxCols() - 2);
    EXPECT_EQ(r.P.GetMarginLeft(), 0);
    EXPECT_EQ(r.P.GetMarginBottom(), 0);
    EXPECT_TRUE(r.Prompter.Log.empty());
}

TEST(PrinterEd, LinesAndColumnsStopAtTwenty)
{
    TDialogRig r;
    r.Open();
    r.Dlg.udLines->setValue(20);
    r.Dlg.udCols->setValue(20);
    r.Dlg.udLines->stepDown();
    r.Dlg.udCols->stepBy(-5);
    EXPECT_EQ(r.P.GetLines(), 20);
    EXPECT_EQ(r.P.GetCols(), 20);
}

TEST(PrinterEd, TypedCountsReachThePrinterObject)
{
    TDialogRig r;
    r.Open();
    ASSERT_EQ(r.P.GetLines(), 92);
    TDialogRig::TypeNumber(r.Dlg.udLines, "30");
    EXPECT_EQ(r.P.GetLines(), 92); // not before the number is complete
    // Enter takes the number, then works the default button: Cancel, which keeps it.
    QTest::keyClick(r.Dlg.udLines, Qt::Key_Return);
    EXPECT_EQ(r.P.GetLines(), 30);
    EXPECT_FALSE(r.Dlg.isVisible());
    EXPECT_EQ(r.Dlg.result(), QDialog::Rejected);

    // Spacing typed changes the page's counts; a count below the minimum is refused.
    r.Open();
    TDialogRig::TypeNumber(r.Dlg.udLineSpacing, "8");
    r.Dlg.udLineSpacing->interpretText();
    EXPECT_EQ(r.P.GetLineSpacing(), 8);
    EXPECT_EQ(r.P.GetLines(), 2000 / 28 + 2);
    EXPECT_EQ(r.Dlg.udLines->value(), 2000 / 28 + 2);
    TDialogRig::TypeNumber(r.Dlg.udCols, "15");
    r.Dlg.udCols->interpretText();
    EXPECT_EQ(r.P.GetCols(), 99);
}

TEST(PrinterEd, OkChecksAllMarginsBeforeItSetsAny)
{
    TDialogRig r;
    // The margin fields follow the dialog's locale: this one writes a decimal point.
    r.Dlg.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    r.Open();
    TDialogRig::Type(r.Dlg.edLeft, "1");
    TDialogRig::Type(r.Dlg.edRight, "1");
    TDialogRig::Type(r.Dlg.edTop, "1");
    TDialogRig::Type(r.Dlg.edBottom, "1..5");
    r.Dlg.btnOk->click();
    EXPECT_EQ(r.Prompter.Log, (std::vector<std::string>{"error:'1..5' is not a valid number"}));
    EXPECT_TRUE(r.Dlg.isVisible());
    EXPECT_EQ(r.Dlg.focusWidget(), r.Dlg.edBottom);
    EXPECT_EQ(r.P.GetMarginLeft(), 0);
    EXPECT_EQ(r.P.GetMarginRight(), 0);
    EXPECT_EQ(r.P.GetMarginTop(), 0);
    EXPECT_EQ(r.P.GetMarginBottom(), 0);

    TDialogRig::Type(r.Dlg.edBottom, "2");
    TDialogRig::Type(r.Dlg.edTop, "4.4");
    r.Dlg.btnOk->click();
    EXPECT_EQ(r.Dlg.result(), QDialog::Accepted);
    EXPECT_EQ(r.P.GetMarginTop(), 4.4);
    EXPECT_EQ(r.P.GetMarginBottom(), 2);
    EXPECT_EQ(r.P.GetMaxLines(), (2000 - 640) / 22 + 2);
    EXPECT_EQ(r.P.GetLines(), r.P.GetMaxLines());
}

TEST(PrinterEd, MarginsInALocaleWithADecimalComma)
{
    TDialogRig r;
    r.Dlg.setLocale(QLocale(QLocale::German, QLocale::Germany));
    r.P.SetMarginLeft(1.005);
    r.P.SetMarginRight(2.5);
    r.Open();
    EXPECT_EQ(r.Dlg.edLeft->text(), "1,01");
    EXPECT_EQ(r.Dlg.edRight->text(), "2,5");
    TDialogRig::Type(r.Dlg.edTop, "0,75");
    r.Dlg.btnOk->click();
    EXPECT_EQ(r.Dlg.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(r.P.GetMarginTop(), 0.75);
    EXPECT_DOUBLE_EQ(r.P.GetMarginLeft(), 1.01);
    EXPECT_TRUE(r.Prompter.Log.empty());
}

TEST(PrinterEd, SetupButtonRunsTheReplaceableSetupDialog)
{
    TDialogRig r;
    std::vector<std::string> asked;
    bool confirm = false;
    SetOrvPrintSetupDialog([&](QWidget* Parent, TOrvPrintSetup& Setup) {
        EXPECT_EQ(Parent, &r.Dlg);
        asked.push_back(Setup.Printer);
        Setup = {"Fake Matrix", poLandscape, 8 /* A3 */, 2};
        return confirm;
    });
    r.Open();
    r.Dlg.btnSetup->click(); // cancelled
    EXPECT_EQ(r.P.GetDeviceName(), "Fake Laser");
    EXPECT_EQ(r.P.GetOrientation(), poPortrait);
    confirm = true;
    r.Dlg.btnSetup->click();
    SetOrvPrintSetupDialog(nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"Fake Laser", "Fake Laser"}));
    EXPECT_EQ(r.P.GetDeviceName(), "Fake Matrix");
    EXPECT_EQ(r.Dlg.cbPrinter->currentText(), "Fake Matrix");
    EXPECT_TRUE(r.Dlg.rbLandscape->isChecked());
    EXPECT_EQ(r.Dlg.udLines->maximum(), 1500 / 22 + 2);

    // The device settings chosen there travel with the printer's settings record.
    EXPECT_EQ(r.P.GetPaperSize(), 8);
    EXPECT_EQ(r.P.GetCopies(), 2);
    TMemoryStream record;
    r.P.SaveToStream(record);
    auto loaded = std::make_shared<TFakePrinterState>();
    TOrvPrinter again(std::make_unique<TFakePrintDevice>(loaded));
    record.SetPosition(0);
    again.LoadFromStream(record);
    EXPECT_EQ(again.GetDeviceName(), "Fake Matrix");
    EXPECT_EQ(again.GetPaperSize(), 8);
    EXPECT_EQ(again.GetCopies(), 2);
    EXPECT_EQ(again.GetOrientation(), poLandscape);
}

TEST(PrinterEd, SetupButtonOpensQtsPrintDialogByDefault)
{
    TDialogRig r;
    r.Open();
    r.P.SetPaperSize(5); // legal
    QString shown;
    int shownPaper = 0;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = QString::fromLatin1(modal->metaObject()->className());
            if (auto* dialog = qobject_cast<QPrintDialog*>(modal))
                shownPaper = dialog->printer()->pageLayout().pageSize().windowsId();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
    });
    r.Dlg.btnSetup->click();
    EXPECT_EQ(shown, "QPrintDialog");
    EXPECT_EQ(shownPaper, 5) << "the dialog starts from the printer's paper";
    EXPECT_EQ(r.P.GetDeviceName(), "Fake Laser");
    EXPECT_EQ(r.P.GetOrientation(), poPortrait);
    EXPECT_TRUE(r.Prompter.Log.empty());
}

TEST(PrinterEd, TheMachinesFixedPitchFaces)
{
    TOrvQtPrinterEdSystem system;
    const std::vector<TOrvPrintFace> faces = system.FixedPitchFaces();
    auto find = [&](const char* Name) {
        return std::find_if(faces.begin(), faces.end(), [&](const TOrvPrintFace& F) { return F.Name == Name; });
    };
    const auto mono = find("Liberation Mono");
    ASSERT_NE(mono, faces.end());
    EXPECT_EQ(find("Liberation Sans"), faces.end());
    EXPECT_EQ(find("DejaVu Sans"), faces.end());
    ASSERT_FALSE(mono->CharSets.empty());
    EXPECT_EQ(mono->CharSets.front(), (TOrvFaceCharSet{0, "Western"}));
    auto offers = [&](int CharSet) {
        return std::any_of(mono->CharSets.begin(), mono->CharSets.end(),
                           [&](const TOrvFaceCharSet& C) { return C.CharSet == CharSet; });
    };
    EXPECT_TRUE(offers(204));
    EXPECT_TRUE(offers(161));
    EXPECT_FALSE(offers(128));

    // A smoothly scalable face offers exactly the sixteen sizes.
    TEdRig r;
    TOrvPrinterEdModel model(system);
    model.SetOrvPrinter(&r.P);
    r.SetFont("Liberation Mono", 204, 13);
    model.Open();
    EXPECT_EQ(model.Sizes(), kScalable);
    EXPECT_EQ(r.P.GetFont(), (TOrvPrintFont{"Liberation Mono", 204, 0, 8}));
}

TEST(PrinterEd, WithoutInstalledPrintersFacesAndMarginsCanStillBeEdited)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has printers";
    TScriptedPrompter prompter;
    TOrvPrinter printer(std::make_unique<TOrvQtPrintDevice>());
    TOrvPrinterEd dlg;
    dlg.SetOrvPrinter(&printer);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.cbPrinter->count(), 0);
    const int face = dlg.cbFont->findText("Liberation Mono");
    ASSERT_GE(face, 0);
    dlg.cbFont->setCurrentIndex(face);
    emit dlg.cbFont->activated(face);
    QTest::keyClick(dlg.cbFontSize, Qt::Key_End);
    dlg.rbPortrait->click();
    dlg.udLineSpacing->stepUp();
    TDialogRig::Type(dlg.edLeft, QLocale().toString(1.5));
    dlg.btnOk->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(printer.GetFont().Name, "Liberation Mono");
    EXPECT_EQ(printer.GetFont().Size, 72);
    EXPECT_EQ(printer.GetLineSpacing(), 3);
    EXPECT_EQ(printer.GetMarginLeft(), 1.5);
    EXPECT_TRUE(prompter.Log.empty());
}

TEST(PrinterEd, PrinterSessionsOpenTheDialogOnTheirPrinterObject)
{
    TScriptedPrompter prompter;
    std::vector<TOrvPrinter*> shown;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dlg = qobject_cast<TOrvPrinterEd*>(QApplication::activeModalWidget())) {
            shown.push_back(dlg->Model().OrvPrinter());
            dlg->reject();
        }
    });
    closer.start();

    InstallPrinterEditor();
    TOrv3287 session;
    session.ShowPrinterEditor();
    ASSERT_EQ(shown, (std::vector<TOrvPrinter*>{session.Printer()}));

    // Asked from another thread, the dialog still runs on the GUI thread.
    std::atomic<bool> done{false};
    std::thread asker([&] {
        ShowOrvPrinterEditor(*session.Printer());
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    asker.join();
    EXPECT_EQ(shown, (std::vector<TOrvPrinter*>{session.Printer(), session.Printer()}));
}

TEST(PrinterEd, Screenshot)
{
    TScriptedPrompter prompter;
    TEdRig r;
    TOrvQtPrinterEdSystem system;
    TOrvPrinterEd dlg(nullptr, &system);
    r.P.SetDevice("Fake Matrix");
    r.SetFont("Liberation Mono", 0, 10);
    r.P.SetMarginLeft(1.25);
    r.P.SetMarginTop(1.005);
    dlg.SetOrvPrinter(&r.P);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QString file = QString::fromStdString(TestOutputPath("printer-editor.png"));
    ASSERT_TRUE(dlg.grab().save(file));
}

} // namespace
