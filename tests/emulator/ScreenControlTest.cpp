// The screen control: a field list laid into cells, colours of cells, painting (sampled
// per cell with the generated test face), the error line, profiles and hosting in a panel.

#include "emulator/ScreenControlSupport.h"
#include "uOrvPanel.h"
#include "uOrvProfiles.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTest>

namespace {

using orvscreen::TExtAttr;

struct TCellCase {
    int Col, Row;
    int Char;
    int Index;
};

class ScreenControl : public ScreenTest {
protected:
    // Cells that hold anything (a character or a field).
    int UsedCells() const
    {
        int n = 0;
        for (int c = 0; c < TScreenCells::MaxCols; ++c)
            for (int r = 0; r < TScreenCells::MaxRows; ++r)
                if (Screen->Cells().Char(c, r) != 0 || Screen->Cells().Index(c, r) != TScreenCells::NoField)
                    ++n;
        return n;
    }
};

// Adds hotspot fields as a hotspot component would.
class TFakeHotSpots : public IOrvHotSpots {
public:
    struct TSpot {
        int Col, Len;
        TOrvHotSpotViewAs ViewAs;
        TColor Fore, Back;
    };
    std::vector<TSpot> Spots;
    int Calls = 0;

    void Execute(THostFields& Fields) override
    {
        ++Calls;
        for (const TSpot& s : Spots) {
            auto* f = new TOrvHotSpotField(80, 24);
            f->SetRow(2);
            f->SetCol(s.Col);
            f->SetLen(s.Len);
            f->SetAttr(ProtNormal);
            f->SetData(std::string(static_cast<size_t>(s.Len), 'H'));
            f->SetViewAs(s.ViewAs);
            f->SetForeground(s.Fore);
            f->SetBackground(s.Back);
            Fields.Add(f);
        }
    }
};

} // namespace

TEST_F(ScreenControl, LaysEachFieldAfterItsAttributeCell)
{
    Show({
        NewField(3, 1, 4, "ABCD", ProtNormal), // attribute cell at the end of row 2
        NewField(1, 1, 2, "XY", ProtNormal), // attribute cell at the end of the last row
        NewField(5, 10, 3, "AAA", ProtNormal),
        NewField(5, 10, 2, "BB", ProtNormal), // claims the same attribute cell
        NewField(7, 2, 6, "PQ", InputNormal), // cells past its text stay empty
        NewField(7, 5, 2, "ZZ", InputNormal), // its attribute cell is a cell of the field before
    });
    const TCellCase cases[] = {
        { 79, 1, 1, 0 }, { 0, 2, 'A', 0 }, { 3, 2, 'D', 0 }, { 4, 2, 0, -1 },
        { 79, 23, 1, 1 }, { 0, 0, 'X', 1 }, { 1, 0, 'Y', 1 },
        { 8, 4, 1, 2 }, { 9, 4, 'B', 3 }, { 10, 4, 'B', 3 }, { 11, 4, 'A', 2 },
        { 0, 6, 1, 4 }, { 1, 6, 'P', 4 }, { 2, 6, 'Q', 4 }, { 3, 6, 0, 4 }, { 4, 6, 'Z', 5 }, { 5, 6, 'Z', 5 },
        { 6, 6, 0, 4 }, { 7, 6, 0, -1 },
    };
    for (const TCellCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.Col << "," << c.Row);
        EXPECT_EQ(Screen->Cells().Char(c.Col, c.Row), c.Char);
        EXPECT_EQ(Screen->Cells().Index(c.Col, c.Row), c.Index);
    }
}

TEST_F(ScreenControl, ClearsModifiedOnlyWhenTheTextIsAllFill)
{
    const struct {
        std::string Data;
        bool Modified;
    } cases[] = {
        { "", false },
        { "    ", false },
        { "\x01\x1B\x1D\x1F ", false },
        { "ab  ", true },
        { "\x1C", true }, // DUP
        { "\x1E  ", true }, // field mark
        { std::string("\0 ", 2), true },
        { "\x1D\x1C", true },
    };
    const TORVFieldAttribute modified { attUnProtected, attAlphanumeric, attNormal, attDisplay, attModified };
    std::vector<TOrvField*> fields;
    int row = 1;
    for (const auto& c : cases)
        fields.push_back(NewField(row++, 2, 10, c.Data, modified));
    Show(fields);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Screen->GeTOrvFields()->Items(static_cast<int>(i))->Modified(), cases[i].Modified) << "case " << i;
}

TEST(ScreenControlCounts, A5250ScreenGetsAnErrorLineAndCountsStayInsideTheGrid)
{
    const struct {
        const char* Type;
        int Rows;
        int Expected;
    } rows[] = {
        { "TN5250", 24, 25 }, { "TN3270", 24, 24 }, { "TN5250", 27, 27 }, { "TN3270", 1000, TScreenCells::MaxRows },
        { "TN5250", 1000, TScreenCells::MaxRows }, { "TN5250", 0, 24 }, { "TN3270", -5, 24 },
    };
    for (const auto& c : rows) {
        TOrvScreen screen;
        screen.SetEmulationType(c.Type);
        screen.SetRowCount(c.Rows);
        EXPECT_EQ(screen.RowCount(), c.Expected) << c.Type << " " << c.Rows;
        EXPECT_THROW(screen.GetScreenRow(screen.RowCount() + 1), Exception);
    }
    TOrvScreen wide;
    wide.SetColCount(200);
    EXPECT_EQ(wide.GetColCount(), TScreenCells::MaxCols);
    EXPECT_EQ(wide.GetScreenRow(1).size(), static_cast<size_t>(TScreenCells::MaxCols));
    wide.SetColCount(0);
    EXPECT_EQ(wide.GetColCount(), TScreenCells::MaxCols);
}

TEST_F(ScreenControl, ErrorTextLongerThanTheRowLeavesTheLastColumnEmpty)
{
    MakeScreen("TN5250");
    ASSERT_EQ(Screen->RowCount(), 25);
    List = ListOf({ NewField(25, 5, 3, "F25", ProtNormal), NewField(3, 2, 4, "MENU", ProtNormal) });
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "0123456789";
    THostBasicField* header = List->HeaderField();
    header->SetRow(25);
    header->SetCol(1);
    header->SetLen(80);
    header->SetData(text);
    Screen->SetOrvFields(List.get());

    EXPECT_EQ(Screen->GetScreenRow(25), text.substr(0, 79) + " ");
    EXPECT_EQ(Screen->Cells().Index(0, 24), TScreenCells::HeaderFieldIndex);
    EXPECT_EQ(Screen->Cells().Index(79, 24), TScreenCells::NoField);
    EXPECT_EQ(Screen->GetHostField(10, 24), Screen->GeTOrvFields()->HeaderField());
    Grab("screen-error-line.png");

    Screen->CleanErrorField();
    EXPECT_EQ(Screen->GetScreenRow(25).substr(0, 8), "    F25 ");
    EXPECT_EQ(Screen->Cells().Char(3, 24), TScreenCells::AttrChar);
    EXPECT_EQ(Screen->Cells().Index(3, 24), 0);
    EXPECT_EQ(Screen->Cells().Index(20, 24), TScreenCells::NoField) << "no cell shows the cleared text any more";
    EXPECT_EQ(Screen->GetScreenRow(3).substr(0, 5), " MENU");
}

TEST_F(ScreenControl, MalformedPositionsWriteNoCellOutsideTheGrid)
{
    const struct {
        int Row, Col, Len;
        const char* Data;
        int Used; // cells written
        TCellCase Probe;
    } cases[] = {
        { 0, 5, 10, "ROW ZERO", 0, { 4, 0, 0, -1 } },
        { -5, 3, 10, "NEGATIVE", 0, { 2, 0, 0, -1 } },
        { 1000, 3, 10, "FAR DOWN", 0, { 2, 44, 0, -1 } },
        { 2, 0, 10, "COLUMN0", 10, { 0, 1, 'O', 0 } }, // attribute cell at the end of row 1
        { 2, 200, 10, "COLUMN 200", 0, { 135, 1, 0, -1 } },
        { 3, -3, 10, "LEFTLEFTLE", 7, { 0, 2, 'L', 0 } }, // nothing spills into row 2
        { 4, 1, 0, "", 1, { 79, 2, 1, 0 } },
        { 5, 70, 10000, "LONG", 68, { 135, 4, 0, 0 } }, // stops at the planes' last column
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "field at " << c.Row << "," << c.Col << " length " << c.Len);
        Show({ NewField(c.Row, c.Col, c.Len, c.Data, ProtNormal) });
        EXPECT_EQ(UsedCells(), c.Used);
        EXPECT_EQ(Screen->Cells().Char(c.Probe.Col, c.Probe.Row), c.Probe.Char);
        EXPECT_EQ(Screen->Cells().Index(c.Probe.Col, c.Probe.Row), c.Probe.Index);
        EXPECT_EQ(Screen->GetScreenText(1, 0, true, true).size(), 2u * 24 * 80);
        Screen->grab();
    }
    // Headers at impossible places show nothing and hurt nothing.
    for (const int row : { 0, -5, 1000 }) {
        List = ListOf({});
        List->HeaderField()->SetRow(row);
        List->HeaderField()->SetCol(-5);
        List->HeaderField()->SetLen(300);
        List->HeaderField()->SetData("HEADER");
        Screen->SetOrvFields(List.get());
        Screen->CleanErrorField();
        Screen->grab();
    }
}

TEST_F(ScreenControl, ColoursOfACellFollowItsFieldAndTheLook)
{
    TScreenProps& props = Screen->ScreenProps();
    const TColor back = 0x0000A0;
    const TColor editBack = 0x0000B0;
    props.SetBackColor(back);
    props.SetEditBackColor(editBack);
    auto& basic = props.BasicColors();
    basic.ProtectedNormal = 0x000011;
    basic.ProtectedHigh = 0x000022;
    basic.UnprotectedNormal = 0x000033;
    basic.UnprotectedHigh = 0x000044;
    basic.ProtectedHighStyle = { fsBold };
    auto& ext = props.ExtendedColors();
    for (int i = 0; i < ExtendedColorCount; ++i) {
        ext.MapTo[static_cast<size_t>(i)] = 0x100000 * (i + 1);
        ext.MapToBack[static_cast<size_t>(i)] = clNone;
        ext.MapToStyle[static_cast<size_t>(i)] = {};
    }
    ext.Back(ecRed) = 0x00C000;
    ext.Style(ecYellow) = { fsBold };
    ext.Fore(ecAqua) = clNone;
    const auto host = [](int code) { return static_cast<uint8_t>(code << 3); };

    const TORVFieldAttribute hiddenProtected { attProtected, attAlphanumeric, attNormal, attInvisible, attNonDisplay };
    const struct {
        TOrvField* Field;
        TColor Fore, Back;
        bool Bold;
        TExtAttr Ext;
    } cases[] = {
        { NewField(0, 0, 1, "X", ProtNormal), basic.ProtectedNormal, back, false, {} },
        { NewField(0, 0, 1, "X", ProtHigh), basic.ProtectedHigh, back, true, {} },
        { NewField(0, 0, 1, "X", InputNormal), basic.UnprotectedNormal, editBack, false, {} },
        { NewField(0, 0, 1, "X", InputHigh), basic.UnprotectedHigh, editBack, false, {} },
        { NewField(0, 0, 1, "X", InputNormal + TORVFieldAttribute { attByPass }), basic.UnprotectedNormal, back, false, {} },
        { new TRawField({ attProtected, attAlphanumeric, attDisplay }), back, back, false, {} },
        { NewField(0, 0, 1, "X", ProtNormal, host(1)), ext.Fore(ecBlue), back, false, {} },
        { NewField(0, 0, 1, "X", ProtNormal, host(2)), ext.Fore(ecRed), 0x00C000, false, {} },
        { NewField(0, 0, 1, "X", ProtNormal, host(3)), ext.Fore(ecFuchsia), back, false, {} },
        { NewField(0, 0, 1, "X", ProtNormal, host(4)), ext.Fore(ecLime), back, false, {} },
        { NewField(0, 0, 1, "X", ProtNormal, host(5)), back, back, false, {} }, // no colour: the field's background
        { NewField(0, 0, 1, "X", ProtNormal, host(6)), ext.Fore(ecYellow), back, true, {} },
        { NewField(0, 0, 1, "X", ProtNormal, host(7)), ext.Fore(ecWhite), back, false, {} },
        { NewField(0, 0, 1, "X", InputNormal, host(1)), ext.Fore(ecBlue), editBack, false, {} },
        { NewField(0, 0, 1, "X", ProtHigh, host(1)), ext.Fore(ecBlue), back, true, {} },
        { NewField(0, 0, 1, "X", InputNormal, 0x80), editBack, basic.UnprotectedNormal, false, { orvscreen::eaReverse } },
        { NewField(0, 0, 1, "X", ProtNormal, 0x80), back, basic.ProtectedNormal, false, { orvscreen::eaReverse } },
        { NewField(0, 0, 1, "X", InputHidden), editBack, editBack, false, {} },
        { NewField(0, 0, 1, "X", ProtNormal, 0x04), basic.ProtectedNormal, back, false, { orvscreen::eaUnderline } },
        { new TRawField(hiddenProtected), back, back, false, {} },
        { NewField(0, 0, 1, "X", InputHidden, 0x04), editBack, editBack, false, { orvscreen::eaUnderline } },
        { NewField(0, 0, 1, "X", ProtNormal, 0x42), basic.ProtectedNormal, back, false,
            { orvscreen::eaBlinking, orvscreen::eaColumnSeparator } },
    };
    std::vector<TOrvField*> fields;
    int row = 1;
    for (const auto& c : cases) {
        c.Field->SetRow(row++);
        c.Field->SetCol(2);
        fields.push_back(c.Field);
    }
    cases[19].Field->SetEab(0x04);
    Show(fields);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        TColor fore, cellBack;
        TFontStyles style;
        TExtAttr extAttr;
        TOrvField* field = nullptr;
        Screen->GetAttrColor(1, static_cast<int>(i), fore, cellBack, style, extAttr, field);
        EXPECT_EQ(fore, cases[i].Fore);
        EXPECT_EQ(cellBack, cases[i].Back);
        EXPECT_EQ(style.Contains(fsBold), cases[i].Bold);
        EXPECT_EQ(extAttr, cases[i].Ext);
        EXPECT_EQ(field, Screen->GeTOrvFields()->Items(static_cast<int>(i)));
    }
    // An attribute cell and an empty cell take the screen's background.
    TColor fore, cellBack;
    TFontStyles style;
    TExtAttr extAttr;
    TOrvField* field = nullptr;
    Screen->GetAttrColor(0, 0, fore, cellBack, style, extAttr, field);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(cellBack, back);
}

TEST_F(ScreenControl, HotspotFieldsTakeTheirLookAndAreReplacedWithEachScreen)
{
    TScreenProps& props = Screen->ScreenProps();
    TFakeHotSpots spots;
    spots.Spots = {
        { 2, 3, hsLink, 0x123456, 0x123456 },
        { 6, 3, hsLink, clBlue, clBlue },
        { 10, 3, hsLink, 0x010101, 0x020202 },
        { 14, 3, hsPlain, 0x123456, 0x123456 },
        { 18, 3, hsButton, 0x123456, 0x123456 },
        { 22, 3, hsNone, 0x0F0F0F, 0x0F0F0F },
    };
    Screen->SetOrvHotSpots(&spots);
    int readyCount = -1;
    Screen->SetOnFieldsReady(TMethod<void(THostFields*)>::FromCallable([&](THostFields* f) { readyCount = f->Count(); }));
    Show({ NewField(2, 1, 40, "LINKS AND BUTTONS ON THIS ROW", InputNormal, 0x04) });
    EXPECT_EQ(readyCount, 7) << "the hook sees the hotspot fields";

    const struct {
        int Col;
        TColor Fore, Back;
        TExtAttr Ext;
    } cases[] = {
        { 1, clBlue, props.BackColor(), { orvscreen::eaUnderline } },
        { 5, clRed, props.BackColor(), { orvscreen::eaUnderline } },
        { 9, 0x010101, 0x020202, { orvscreen::eaUnderline } },
        { 13, props.BasicColors().ProtectedNormal, 0x123456, {} },
        { 17, clBtnText, clBtnFace, { orvscreen::eaButton } },
        { 21, props.BasicColors().ProtectedNormal, props.BackColor(), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.Col);
        TColor fore, back;
        TFontStyles style;
        TExtAttr ext;
        TOrvField* field = nullptr;
        Screen->GetAttrColor(c.Col, 1, fore, back, style, ext, field);
        EXPECT_NE(dynamic_cast<TOrvHotSpotField*>(field), nullptr);
        EXPECT_EQ(fore, c.Fore);
        EXPECT_EQ(back, c.Back);
        EXPECT_EQ(ext, c.Ext);
    }
    Grab("screen-hotspots.png");

    Screen->ShowScreen();
    EXPECT_EQ(spots.Calls, 2);
    EXPECT_EQ(Screen->GeTOrvFields()->Count(), 7) << "the hotspot fields of the screen before are gone";
    Screen->SetOrvHotSpots(nullptr);
    Screen->ShowScreen();
    EXPECT_EQ(Screen->GeTOrvFields()->Count(), 1);
}

TEST_F(ScreenControl, PaintsEachFieldInItsColours)
{
    const QColor grey(0x30, 0x30, 0x30);
    Screen->ScreenProps().SetEditBackColor(0x303030);
    Show({
        NewField(2, 3, 2, "AB", ProtNormal),
        NewField(4, 3, 2, "CD", InputHigh),
        NewField(6, 3, 2, "EF", InputNormal, 0x80),
        NewField(8, 3, 2, "GH", InputHidden),
        NewField(10, 3, 2, "IJ", ProtNormal, 6 << 3),
    });
    const QImage img = Grab("screen-colours.png");
    const struct {
        int Row;
        QColor Edge, Inside;
    } cells[] = {
        { 1, Qt::cyan, Qt::black },
        { 3, Qt::red, grey },
        { 5, grey, Qt::green }, // reverse: the field's colour becomes its background
        { 7, grey, grey }, // hidden text in its background colour
        { 9, Qt::yellow, Qt::black },
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << "row " << c.Row);
        EXPECT_EQ(Px(img, 2, c.Row, 0, 8), c.Edge);
        EXPECT_EQ(Px(img, 2, c.Row, 5, 8), c.Inside);
        EXPECT_EQ(Px(img, 1, c.Row, 5, 8), QColor(Qt::black)) << "attribute cell";
    }
}

TEST_F(ScreenControl, DrawsInputEdgesUnderlinesAndColumnSeparators)
{
    Screen->SetScreenStyle(spWindows);
    Show({
        NewField(5, 11, 5, "HELLO", InputNormal),
        NewField(7, 11, 5, "WORLD", ProtNormal),
        NewField(9, 11, 3, "A", ProtNormal, 0x04),
        NewField(11, 11, 3, "", ProtNormal, 0x02),
    });
    const QImage img = Grab("screen-decorations.png");
    const QPalette pal = QApplication::palette();
    const QColor face = ColorToQColor(clBtnFace);
    const QColor navy = ColorToQColor(clNavy);
    // The input field's extent: from two pixels left of its first cell to its end.
    const int left = 10 * 10 - 2;
    const int right = 15 * 10 - 1;
    const int top = 4 * 16;
    EXPECT_EQ(img.pixel(left, top + 8), pal.dark().color().rgb());
    EXPECT_EQ(img.pixel(left + 1, top + 8), pal.shadow().color().rgb());
    EXPECT_EQ(img.pixel(right, top + 8), pal.light().color().rgb());
    EXPECT_EQ(img.pixel(left + 20, top + 15), pal.light().color().rgb());
    EXPECT_EQ(img.pixel(left + 20, top), pal.dark().color().rgb());
    // A protected field has no edge.
    EXPECT_EQ(img.pixelColor(left, 6 * 16 + 8), face);

    // The underline runs along the bottom row of every cell, text or not.
    EXPECT_EQ(Px(img, 12, 8, 5, 15), navy);
    EXPECT_EQ(Px(img, 12, 8, 5, 14), face);
    // Column separators: a mark at the bottom of each of the four cell boundaries.
    for (int k = 0; k <= 3; ++k)
        EXPECT_EQ(Px(img, 10 + k, 10, 0, 15), navy) << "boundary " << k;
    EXPECT_EQ(Px(img, 10, 10, 5, 15), face);
}

TEST_F(ScreenControl, HiddenFieldsLeaveOnlyTheBackground)
{
    Show({ NewField(2, 3, 10, "SOME TEXT", ProtHigh), NewField(4, 3, 10, "INPUT", InputNormal, 0x80) });
    Screen->SetHideFields(true);
    const QImage hidden = Grab("screen-hidefields.png");
    int other = 0;
    for (int y = 0; y < hidden.height(); ++y)
        for (int x = 0; x < hidden.width(); ++x)
            other += hidden.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_EQ(other, 0);
    Screen->SetHideFields(false);
    EXPECT_EQ(Px(Grab("screen-hidefields-off.png"), 2, 1, 0, 8), QColor(Qt::white));
}

TEST_F(ScreenControl, BlinkingFieldsAlternateWithTheTimerAndKeepTheirText)
{
    Show({ NewField(3, 5, 5, "BLINK", ProtNormal, 0x40), NewField(4, 5, 6, "STEADY", ProtNormal) });
    Screen->SelectFieldFromPoint(5 * 10, 3 * 16 + 4);
    ASSERT_TRUE(Screen->SelectionActive());
    const QImage first = Grab("screen-blink-1.png");
    Screen->BlinkFields();
    const QImage second = Grab("screen-blink-2.png");
    Screen->BlinkFields();
    const QImage third = Grab("screen-blink-3.png");

    EXPECT_NE(Px(first, 4, 2, 0, 8), Px(second, 4, 2, 0, 8));
    EXPECT_EQ(Px(first, 4, 2, 0, 8), Px(third, 4, 2, 0, 8));
    EXPECT_TRUE(Px(first, 4, 2, 0, 8) == QColor(Qt::cyan) || Px(second, 4, 2, 0, 8) == QColor(Qt::cyan));
    for (const QImage* img : { &first, &second, &third })
        EXPECT_EQ(Px(*img, 5, 3, 0, 8), QColor(Qt::cyan)) << "the steady field does not blink";
    EXPECT_EQ(Screen->GetScreenRow(3).substr(4, 5), "BLINK") << "the text stays in the cells while hidden";
    Screen->BlinkFields();
    EXPECT_EQ(Screen->GetScreenRow(3).substr(4, 5), "BLINK");
    EXPECT_TRUE(Screen->SelectionActive()) << "blinking is no change of cells";
}

// An idle screen costs nothing: the blink timer runs only while something on it blinks.
TEST_F(ScreenControl, TheBlinkTimerRunsOnlyWhileABlinkingFieldIsShown)
{
    const auto steady = [] { return std::vector<TOrvField*> { NewField(4, 5, 6, "STEADY", ProtNormal) }; };
    Show(steady());
    EXPECT_FALSE(Screen->BlinkTimerActive());

    Show({ NewField(3, 5, 5, "BLINK", ProtNormal, 0x40), NewField(4, 5, 6, "STEADY", ProtNormal) });
    EXPECT_TRUE(Screen->BlinkTimerActive());
    // The timer's ticks are what make the field blink.
    const QColor lit = Px(Grab("screen-blink-timer.png"), 4, 2, 0, 8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Px(Screen->grab().toImage(), 4, 2, 0, 8) != lit; }));

    Screen->SetHideFields(true);
    EXPECT_FALSE(Screen->BlinkTimerActive()) << "hidden fields do not blink";
    Screen->SetHideFields(false);
    EXPECT_TRUE(Screen->BlinkTimerActive());

    Show(steady());
    EXPECT_FALSE(Screen->BlinkTimerActive());

    Show({ NewField(3, 5, 5, "BLINK", ProtNormal, 0x40) });
    Screen->ClearScreen();
    EXPECT_FALSE(Screen->BlinkTimerActive());
}

TEST_F(ScreenControl, OverlaysLeaveTheCellsAsTheyWere)
{
    const auto base = [] {
        return std::vector<TOrvField*> { NewField(3, 5, 10, "SELECT ME", ProtNormal), NewField(6, 2, 6, "SENT", InputNormal) };
    };
    Show(base());
    const QImage plain = Grab("screen-overlays-0.png");

    Screen->SelectFieldFromPoint(6 * 10, 2 * 16 + 3);
    const QImage selected = Grab("screen-overlays-selection.png");
    EXPECT_EQ(selected.pixelColor(4 * 10 - 1, 2 * 16 + 8), QColor(Qt::white)) << "one pixel left of the block";
    Screen->ClearSelection();
    EXPECT_EQ(Grab("screen-overlays-1.png"), plain);

    Screen->SetRulerCell(20, 10);
    Screen->SetRulerType(orvscreen::rtCrossHair);
    const QImage ruler = Grab("screen-overlays-ruler.png");
    EXPECT_EQ(ruler.pixelColor(200, 3), QColor(Qt::white));
    EXPECT_EQ(ruler.pixelColor(700, 11 * 16 - 1), QColor(Qt::white));
    Screen->SetRulerType(orvscreen::rtNone);
    EXPECT_EQ(Grab("screen-overlays-2.png"), plain);

    // The trace viewer's outlines: orange for a field the program sent, red for a required one.
    auto* sent = new THostBasicField(80, 24);
    sent->AssignField(List->Items(1));
    sent->SetTemplate(1);
    auto* required = new THostBasicField(80, 24);
    required->AssignField(List->Items(0));
    required->SetTestFieldType(tfRequired);
    Show({ sent, required });
    EXPECT_EQ(Grab("screen-overlays-3.png"), plain);
    Screen->ShowSentFields();
    const QImage shown = Grab("screen-overlays-sent.png");
    EXPECT_EQ(Px(shown, 5, 5, 5, 0), QColor(0xFF, 0x80, 0x00));
    EXPECT_EQ(Px(shown, 13, 2, 5, 15), QColor(Qt::red));
    Show(base());
    EXPECT_EQ(Grab("screen-overlays-4.png"), plain) << "a new screen drops the outlines";
}

namespace {

// Records what each paint event was asked to paint.
class TRecordingScreen : public TOrvScreen {
public:
    QRegion Painted;

protected:
    void paintEvent(QPaintEvent* Event) override
    {
        Painted += Event->region();
        TOrvScreen::paintEvent(Event);
    }
};

class ScreenUpdates : public ScreenTest {
protected:
    std::unique_ptr<TOrvScreen> NewScreen() override { return std::make_unique<TRecordingScreen>(); }
    QRegion PaintedNow()
    {
        auto& s = static_cast<TRecordingScreen&>(*Screen);
        s.Painted = {};
        QCoreApplication::processEvents();
        return s.Painted;
    }
};

} // namespace

TEST_F(ScreenUpdates, ChangesRepaintOnlyTheirCellsAndOverlaysTheirOutlines)
{
    Show({ NewField(3, 5, 10, "SELECT ME", ProtNormal) });
    Screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Screen.get()));
    PaintedNow();

    Screen->PaintCell(30, 10);
    Screen->RealPaint(false);
    EXPECT_EQ(PaintedNow().boundingRect(), Screen->CellRect(30, 10).adjusted(-2, 0, 0, 0));
    // Cells marked in any order are all repainted; a cell outside the grid marks nothing.
    Screen->PaintCell(40, 12);
    Screen->PaintCell(-1, -6);
    Screen->PaintCell(5, 3);
    Screen->RealPaint(false);
    const QRegion both = PaintedNow();
    EXPECT_TRUE(both.contains(Screen->CellRect(40, 12)));
    EXPECT_TRUE(both.contains(Screen->CellRect(5, 3)));

    Screen->SelectFieldFromPoint(60, 2 * 16 + 3);
    const QRect block(4 * 10 - 1, 2 * 16, 10 * 10 + 1, 16);
    QRegion painted = PaintedNow();
    EXPECT_TRUE(painted.contains(QRect(block.left(), block.top(), 1, block.height())));
    EXPECT_TRUE(painted.contains(QRect(block.right(), block.top(), 1, block.height())));
    EXPECT_FALSE(painted.contains(block.center())) << "the inside of the block keeps its pixels";

    Screen->ClearSelection();
    painted = PaintedNow();
    EXPECT_TRUE(painted.contains(QRect(block.left(), block.top(), block.width(), 1)));
    EXPECT_TRUE(painted.contains(QRect(block.left(), block.bottom(), block.width(), 1)));
}

TEST_F(ScreenControl, ProfilesGiveTheLookAndDefaultReturnsToTheFactoryLook)
{
    QTemporaryDir dir;
    TOrvProfiles profiles;
    profiles.SetFileName(dir.filePath("profiles.orv").toStdString());
    TScreenProps green;
    green.SetStyle(spStandard);
    green.SetBackColor(clGreen);
    TMemoryStream stream;
    green.SaveToStream(stream);
    profiles.Write("OrvScreen", "Green", stream);
    profiles.SetCurrent("OrvScreen", "Green");

    auto screen = std::make_unique<TOrvScreen>();
    EXPECT_EQ(screen->ProfileKey(), "OrvScreen");
    screen->BeginLoading();
    screen->SetOrvProfiles(&profiles);
    EXPECT_EQ(screen->ScreenProps().BackColor(), clBlack) << "nothing is read while loading";
    screen->Loaded();
    EXPECT_EQ(screen->ScreenProps().BackColor(), clGreen);
    EXPECT_EQ(screen->StyleName(), "Green");

    screen->ReadProfile("default");
    EXPECT_EQ(screen->ScreenProps().BackColor(), clBlack) << "the look the control had when loaded";
    screen->ReadProfile("Default GUI");
    EXPECT_EQ(screen->ScreenProps().BackColor(), clBtnFace);
    screen->ReadProfile("No such profile");
    EXPECT_EQ(screen->ScreenProps().BackColor(), clBtnFace);
    EXPECT_EQ(screen->StyleName(), "Default GUI");
    TMemoryStream damaged(std::string("\x02\x06", 2));
    profiles.Write("OrvScreen", "Damaged", damaged);
    screen->ReadProfile("Damaged");
    EXPECT_EQ(screen->ScreenProps().BackColor(), clBtnFace);
    screen->ReadProfile("Green");
    EXPECT_EQ(screen->ScreenProps().BackColor(), clGreen);

    auto freed = std::make_unique<TOrvProfiles>();
    screen->SetOrvProfiles(freed.get());
    freed.reset();
    EXPECT_EQ(screen->OrvProfiles(), nullptr);
    screen->ReadProfile("Green"); // harmless without a store
}

TEST_F(ScreenControl, TheFirstShowTakesTheFactorySnapshotWhenNobodyLoadedTheControl)
{
    TOrvScreen screen;
    EXPECT_TRUE(screen.ScreenProps().FactoryDefault().empty());
    screen.resize(800, 400);
    screen.show();
    EXPECT_FALSE(screen.ScreenProps().FactoryDefault().empty());
}

TEST(ScreenControlPanel, AHostedScreenPaintsThroughThePanelsScaler)
{
    TestScreenFace face;
    ASSERT_TRUE(face.Loaded());
    TOrvPanel panel;
    auto* screen = new TOrvScreen(nullptr, &panel);
    EXPECT_EQ(panel.Control(), screen);
    EXPECT_EQ(&screen->TextScaler(), &panel.Scaler());
    screen->SetRowCount(24);
    EXPECT_EQ(panel.Scaler().Rows(), 25) << "the error line is a row of the panel's grid";
    panel.resize(800 + 2 * panel.frameWidth(), 400 + 2 * panel.frameWidth());
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->size(), QSize(800, 400));
    EXPECT_EQ(screen->GetColWidth(), 10);
    EXPECT_EQ(screen->GetRowHeight(), 16);

    auto list = ListOf({ NewField(1, 2, 10, "IN A PANEL", ProtHigh) });
    screen->SetOrvFields(list.get());
    const QImage img = panel.grab().toImage();
    img.save(QString::fromStdString(TestOutputPath("screen-in-panel.png")));
    EXPECT_EQ(screen->grab().toImage().pixelColor(10, 8), QColor(Qt::white));
    delete screen;
    EXPECT_EQ(panel.Control(), nullptr);
}
