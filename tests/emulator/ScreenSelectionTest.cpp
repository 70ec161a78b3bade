// The screen control's passive services: mouse selection, copy, row and range texts with
// attribute bytes, and the screen print (read back from a PDF with pdftotext).

#include "emulator/ScreenControlSupport.h"
#include "platform/Exception.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <map>

namespace {

// Records the clicks that reach a cell, and lends the screen an edit list.
class TCursorScreen : public TOrvScreen {
public:
    std::vector<QPoint> Clicked;
    THostFields* Edit = nullptr;

    bool SelectCell(int Col, int Row) override
    {
        Clicked.emplace_back(Col, Row);
        return true;
    }
    THostFields* GetEditFields() override { return Edit; }
};

class ScreenSelection : public ScreenTest {
protected:
    std::unique_ptr<TOrvScreen> NewScreen() override { return std::make_unique<TCursorScreen>(); }
    TCursorScreen& Cursor() { return static_cast<TCursorScreen&>(*Screen); }

    void Press(QPoint P) { SendMouse(*Screen, QEvent::MouseButtonPress, P, Qt::LeftButton, Qt::LeftButton); }
    void Drag(QPoint P) { SendMouse(*Screen, QEvent::MouseMove, P, Qt::NoButton, Qt::LeftButton); }
    void Release(QPoint P) { SendMouse(*Screen, QEvent::MouseButtonRelease, P, Qt::LeftButton, Qt::NoButton); }
    void DoubleClick(QPoint P)
    {
        Press(P);
        Release(P);
        SendMouse(*Screen, QEvent::MouseButtonDblClick, P, Qt::LeftButton, Qt::LeftButton);
        Release(P);
    }
    static QPoint Centre(int Col, int Row) { return { Col * 10 + 5, Row * 16 + 8 }; }
};

} // namespace

TEST_F(ScreenSelection, DoubleClickSelectsTheWholeField)
{
    Show({ NewField(3, 5, 10, "TEN CELLS", InputNormal) });
    std::vector<QRect> areas;
    Screen->SetOnAreaSelected(TNotifyEvent::FromCallable([&](TObject*) { areas.push_back(Screen->SelectedArea()); }));
    DoubleClick(Centre(8, 2));
    EXPECT_TRUE(Screen->SelectionActive());
    EXPECT_EQ(Screen->SelStart(), QPoint(4, 2));
    EXPECT_EQ(Screen->SelEnd(), QPoint(13, 2));
    ASSERT_FALSE(areas.empty());
    EXPECT_EQ(areas.back(), QRect(QPoint(4, 2), QPoint(13, 2)));

    DoubleClick(Centre(40, 10));
    EXPECT_FALSE(Screen->SelectionActive()) << "no field under the point";
}

TEST_F(ScreenSelection, ADragStartsASelectionOnlyPastHalfACell)
{
    Show({ NewField(3, 5, 10, "TEN CELLS", InputNormal) });
    const struct {
        int Dx, Dy;
        bool Active;
    } moves[] = { { 4, 0, false }, { 5, 0, false }, { 6, 0, true }, { -6, 0, true }, { 0, 8, false }, { 0, 9, true } };
    const QPoint down(52, 40); // cell 5, 2, two pixels from its left edge
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << "moved " << m.Dx << "," << m.Dy);
        Cursor().Clicked.clear();
        Press(down);
        const QPoint up = down + QPoint(m.Dx, m.Dy);
        Drag(up);
        Release(up);
        EXPECT_EQ(Screen->SelectionActive(), m.Active);
        ASSERT_EQ(Cursor().Clicked.size(), 1u);
        EXPECT_EQ(Cursor().Clicked[0], Screen->MouseCoord(up.x(), up.y())) << "the click goes to the cell";
        if (!m.Active) {
            EXPECT_EQ(Screen->SelStart(), QPoint());
            EXPECT_EQ(Screen->SelEnd(), QPoint());
        }
    }
    Press(down);
    Drag(Centre(9, 4));
    Drag(Centre(200, 4)); // beyond the screen: the end stays in the viewport
    Release(Centre(200, 4));
    EXPECT_EQ(Screen->SelectedArea(), QRect(QPoint(5, 2), QPoint(79, 4)));
}

TEST_F(ScreenSelection, CopyGivesSpacesForHiddenCellsAndEndsEachRowWithLf)
{
    Show({
        NewField(1, 1, 1, "Z", ProtNormal),
        NewField(2, 2, 4, "USER", ProtNormal),
        NewField(2, 10, 6, "SECRET", InputHidden),
        NewField(3, 2, 4, "NEXT", ProtNormal),
        NewField(3, 8, 5, "\x80uro", InputNormal),
    });
    QClipboard* clipboard = QGuiApplication::clipboard();
    Screen->Copy();
    EXPECT_EQ(clipboard->text(), QStringLiteral("Z\n")) << "without a selection: the first cell";

    Press(Centre(1, 1));
    Drag(Centre(15, 2));
    Release(Centre(15, 2));
    Screen->Copy();
    const QString expected = QStringLiteral("USER") + QString(11, ' ') + QStringLiteral("\n") + QStringLiteral("NEXT  ")
        + QString::fromUtf8("\u20acuro") + QString(5, ' ') + QStringLiteral("\n");
    EXPECT_EQ(clipboard->text(), expected);
}

TEST_F(ScreenSelection, ScreenTextTakesLinearPositionsAcrossRows)
{
    std::string row1(80, 'a');
    std::string row2(80, 'b');
    row2.replace(0, 4, "ROW2");
    Show({ NewField(1, 2, 79, row1.substr(1), ProtNormal), NewField(2, 1, 80, row2, ProtNormal) });
    row1[0] = ' '; // the second field's attribute cell
    row1[79] = 'a';
    const std::string screen = Screen->GetScreenText(1, 0, false, false);
    ASSERT_EQ(screen.size(), 24u * 80);
    EXPECT_EQ(screen.substr(80, 80), row2);

    const struct {
        int Start, End;
        std::string Text;
    } cases[] = {
        { 81, 160, row2 },
        { 79, 82, screen.substr(78, 4) },
        { 0, 3, screen.substr(0, 3) },
        { -5, 3, screen.substr(0, 3) },
        { 1900, 5000, screen.substr(1899) },
        { 160, 81, "" },
        { 1921, 0, "" },
        { 5000, 6000, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Screen->GetScreenText(c.Start, c.End, false, false), c.Text) << c.Start << ".." << c.End;
    EXPECT_EQ(Screen->GetScreenText(81, 82, false, true).size(), 4u);
    EXPECT_EQ(Screen->GetScreenText(81, 82, false, true), std::string("R\0O\0", 4));

    for (const int row : { 0, 25, -1 })
        EXPECT_EQ(ThrownMessage([&] { Screen->GetScreenRowEx(row, true, true); }), "Invalid row") << row;
}

TEST_F(ScreenSelection, RowTextsCarryTheAttributeAndExtendedBytesOfEachEngine)
{
    const TORVFieldAttribute numericInput { attUnProtected, attNumeric, attNormal, attDisplay, attModified };
    const auto input = [](TORVAttrTypes Shift) {
        return TORVFieldAttribute { attUnProtected, Shift, attNormal, attDisplay, attModified };
    };
    struct TCase {
        TOrvField* Field;
        bool InEditList;
        int Attr; // the attribute cell as the row text shows it
        int Ext; // the extended byte of the field's cells
    };
    const auto check = [&](const char* Type, const std::vector<TCase>& Cases) {
        SCOPED_TRACE(Type);
        MakeScreen(Type);
        const bool tn5250 = std::string(Type) == "TN5250";
        std::vector<TOrvField*> fields;
        TORVFields edit;
        int row = 1;
        for (const TCase& c : Cases) {
            c.Field->SetRow(row++);
            c.Field->SetCol(3);
            fields.push_back(c.Field);
        }
        Show(fields);
        for (size_t i = 0; i < Cases.size(); ++i)
            if (Cases[i].InEditList)
                edit.Add(Screen->GeTOrvFields()->Items(static_cast<int>(i)));
        Cursor().Edit = &edit;
        for (size_t i = 0; i < Cases.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "case " << i);
            const int rowNo = static_cast<int>(i) + 1;
            EXPECT_EQ(static_cast<uint8_t>(Screen->GetScreenRowEx(rowNo, true, false)[1]), Cases[i].Attr);
            EXPECT_EQ(Screen->GetScreenRowEx(rowNo, false, false)[1], ' ') << "without attributes";
            const std::string s = Screen->GetScreenRowEx(rowNo, true, true);
            ASSERT_EQ(s.size(), 2u * 80);
            const size_t ch = tn5250 ? 1 : 0;
            const size_t ext = tn5250 ? 0 : 1;
            EXPECT_EQ(static_cast<uint8_t>(s[2 + ch]), Cases[i].Attr);
            EXPECT_EQ(static_cast<uint8_t>(s[2 + ext]), Cases[i].Ext);
            EXPECT_EQ(s[4 + ch], 'D');
            EXPECT_EQ(static_cast<uint8_t>(s[4 + ext]), Cases[i].Ext);
            EXPECT_EQ(s[0 + ext], '\0') << "a cell without field";
        }
        Cursor().Edit = nullptr;
        edit.Clear();
    };
    const auto f = [](TORVFieldAttribute A, uint8_t Eab = 0) { return NewField(0, 0, 1, "D", A, Eab); };
    const auto raw = [](TORVFieldAttribute A) { return new TRawField(A, "D"); };

    check("TN3270",
        {
            { f(ProtNormal), false, 0x24, 0 },
            { f(ProtHigh), false, 0x28, 0 },
            { f(InputNormal), false, 0x04, 0 },
            { f(InputHidden), false, 0x0C, 0 },
            { f(numericInput), false, 0x15, 0 },
            { f(InputNormal), true, 0xC4, 0 },
            { raw({ attUnProtected, attAlphanumeric, attDisplay }), false, ' ', 0 },
            { f(ProtNormal, 0x80), false, 0x24, 0x80 },
            { f(ProtNormal, 0x04), false, 0x24, 0xC0 },
            { f(ProtNormal, 0x40), false, 0x24, 0x40 },
            { f(ProtNormal, 0x28), false, 0x24, 0x28 },
            { f(ProtNormal, 0x02), false, 0x24, 0x00 },
        });
    check("TN5250",
        {
            { f(ProtNormal), false, 0x60, 0 },
            { f(ProtHigh), false, 0x70, 0 },
            { f(InputNormal), false, 0x40, 0 },
            { f(InputHidden), false, ' ', 0 },
            { f(input(attAlphabeticOnly)), false, 0x43, 0 },
            { f(input(attNumericShift)), false, 0x45, 0 },
            { f(input(attNumericOnly)), false, 0x47, 0 },
            { f(input(attDigits)), false, 0x4B, 0 },
            { raw({ attUnProtected, attMagneticStripe, attNormal, attDisplay }), false, 0x4C, 0 },
            { f(input(attSignedNumeric)), false, 0x4F, 0 },
            { f(ProtNormal), true, 0xE0, 0 },
            { f(ProtNormal, 0x80), false, 0x60, 0x80 },
            { f(ProtNormal, 0x04), false, 0x60, 0x40 },
            { f(ProtNormal, 0x40), false, 0x60, 0x20 },
            { f(ProtNormal, 0x02), false, 0x60, 0x01 },
            { f(ProtNormal, 0x28), false, 0x60, 0x00 },
        });
}

TEST_F(ScreenSelection, MouseCellsFollowTheViewportAndMargins)
{
    Screen->SetLeftMargin(7);
    Screen->SetTopMargin(3);
    EXPECT_EQ(Screen->MouseCoord(7, 3), QPoint(0, 0));
    EXPECT_EQ(Screen->MouseCoord(6, 2), QPoint(-1, -1));
    EXPECT_EQ(Screen->CellRect(2, 1), QRect(27, 19, 10, 16));
    TScreenViewport& v = Screen->Viewport();
    v.SetLeftCol(11);
    v.SetTopRow(3);
    EXPECT_EQ(Screen->MouseCoord(7, 3), QPoint(10, 2));
    EXPECT_EQ(Screen->CellRect(10, 2).topLeft(), QPoint(7, 3)) << "the viewport's first cell at the grid's origin";

    TOrvScreen plain;
    plain.SetEmulationType("TN3270");
    plain.SetRowCount(24);
    const struct {
        int Pos, Col, Row;
    } cases[] = { { 0, 0, 0 }, { 81, 1, 1 }, { 1919, 79, 23 }, { 1920, 0, 0 } };
    for (const auto& c : cases) {
        int col = -1, row = -1;
        plain.CalcColRow(c.Pos, col, row);
        EXPECT_EQ(QPoint(col, row), QPoint(c.Col, c.Row)) << c.Pos;
    }
}

namespace {

struct TPdfWord {
    double XMin, YMin;
};

// The words of page 1 as pdftotext -bbox reads them.
std::map<std::string, TPdfWord> PdfWords(const QString& Pdf)
{
    std::map<std::string, TPdfWord> words;
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), Pdf, QStringLiteral("-") });
    if (!p.waitForFinished(30000))
        return words;
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words[m.captured(3).toStdString()] = { m.captured(1).toDouble(), m.captured(2).toDouble() };
    }
    return words;
}

} // namespace

TEST_F(ScreenSelection, PrintPutsRowOneACellDownAndColumnOneTwoCellsIn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    Show({
        NewField(1, 1, 7, "TOPLEFT", ProtHigh),
        NewField(3, 11, 6, "HIDDEN", InputHidden),
        NewField(3, 20, 5, "SHOWN", InputNormal),
        NewField(24, 70, 10, "LASTROW", ProtNormal),
    });
    const QString pdf = QString::fromStdString(TestOutputPath("screen-print.pdf"));
    QRectF area; // the usable area of the page, in points
    double cw = 0;
    double ch = 0;
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 20, 15, 20), QPageLayout::Millimeter);
        Screen->Print(writer);
        area = writer.pageLayout().paintRect(QPageLayout::Point);
        const double toPoints = 72.0 / writer.resolution();
        int w = writer.width();
        int h = w / 3 * 2;
        if (writer.height() < h) {
            h = writer.height();
            w = h / 2 * 3;
        }
        cw = (w / 84) * toPoints;
        ch = (h / 26) * toPoints;
    }
    const auto words = PdfWords(pdf);
    const struct {
        const char* Word;
        int Col, Row; // 1-based
    } expected[] = { { "TOPLEFT", 1, 1 }, { "SHOWN", 20, 3 }, { "LASTROW", 70, 24 } };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Word);
        ASSERT_TRUE(words.count(e.Word));
        const TPdfWord& word = words.at(e.Word);
        EXPECT_NEAR(word.XMin, area.left() + (e.Col + 1) * cw, 1.0);
        EXPECT_NEAR(word.YMin, area.top() + e.Row * ch, 2.0);
    }
    EXPECT_FALSE(words.count("HIDDEN")) << "non-display cells are not printed";
}

// A print without a printer must not spoil the printer object: Qt refuses every change to
// a printer it left active, so choosing a PDF file afterwards would fail until restart.
TEST_F(ScreenSelection, APrintWithoutAPrinterLeavesThePrinterReadyForAFile)
{
    Show({ NewField(1, 1, 7, "TOPLEFT", ProtHigh) });
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    ASSERT_TRUE(printer.outputFileName().isEmpty());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Screen->Print(printer);
            ADD_FAILURE() << "printed without a destination";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "No printer is set up");
        }
        EXPECT_NE(printer.printerState(), QPrinter::Active);
    }

    const QString pdf = QString::fromStdString(TestOutputPath("screen-print-after-failure.pdf"));
    QFile::remove(pdf);
    printer.setOutputFileName(pdf);
    ASSERT_EQ(printer.outputFileName(), pdf) << "the printer takes a file after the failed print";
    Screen->Print(printer);
    EXPECT_EQ(printer.printerState(), QPrinter::Idle);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
}
