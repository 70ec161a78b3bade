// The captured-screen grid: template-field outlines and the cursor of the handed-over
// list, picking fields with the mouse, the bevels over picked fields, the cell under the
// mouse, areas drawn by the owner; and the bevel marker's styles.

#include "emulator/ScreenControlSupport.h"
#include "support/ScriptedPrompter.h"

#include "uBuilderScreenGrid.h"
#include "uTwBevel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>

#include <stdexcept>
#include <vector>

namespace {

// A template field at a 1-based row and column.
THostBasicField* NewTemplateField(int Row, int Col, int Len, std::string_view Data, uint8_t Template,
    THostTestFieldType Type, TORVFieldAttribute Attr = ProtNormal)
{
    // Made for an 80-column, 24-row screen; template 1 gives the orange outline and tfRequired or
    // tfNotRequired the red or yellow one, as the first test checks, while a field with neither
    // gets none.
    auto* f = new THostBasicField(80, 24);
    f->SetRow(Row);
    f->SetCol(Col);
    f->SetLen(Len);
    f->SetAttr(Attr);
    f->SetData(Data);
    f->SetTemplate(Template);
    f->SetTestFieldType(Type);
    return f;
}

// The list's cursor (1-based) on an empty cell, so that the caret covers no outline.
constexpr int ListCursor = 2 * 80 + 41;

// The outline colours: orange for a field kept as template field, red for required, yellow for not
// required.
const QColor Orange(255, 128, 0);
const QColor Red(255, 0, 0);
const QColor Yellow(255, 255, 0);

// Runs the shared screen-test setup against a builder grid and adds helpers that address cells by
// row and column and read back bevels and pixels.
class BuilderScreenGrid : public ScreenTest {
protected:
    std::unique_ptr<TOrvScreen> NewScreen() override { return std::make_unique<TBuilderScreenGrid>(); }
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Shown, as owners show it: resizes and focus reach it as they do there.
        Screen->show();
    }
    // NewScreen always makes a TBuilderScreenGrid, so the cast holds.
    TBuilderScreenGrid& Grid() { return static_cast<TBuilderScreenGrid&>(*Screen); }

    // A screen with one field of each outline kind, one plain field, and the cursor in
    // the second row.
    void ShowTemplateScreen(int CursorPos)
    {
        // List keeps the fields alive while the grid points at them; replacing it frees the old
        // fields, which ANewScreenEndsTheSelection relies on.
        List = ListOf({
            NewTemplateField(2, 5, 10, "CUSTOMER", 1, tfNone),
            NewTemplateField(4, 20, 8, "ACCOUNT", 0, tfRequired, InputNormal),
            NewTemplateField(6, 30, 6, "BRANCH", 0, tfNotRequired),
            NewTemplateField(8, 2, 5, "PLAIN", 0, tfNone),
        });
        // CursorPos counts from 1, and 0 or a negative value means no cursor, as
        // AListWithoutCursorShowsNoCaret checks.
        List->CursorPos = static_cast<int16_t>(CursorPos);
        Grid().SetOrvFields(List.get());
        Grid().DrawFieldMarkers();
    }
    TOrvField* GridField(int Index) { return Grid().GeTOrvFields()->Items(Index); }

    void Mouse(QEvent::Type Type, QPoint Pos, Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons)
    {
        // A press names the left button as the one that changed and a move names none, while
        // Buttons gives the buttons held after the event, so a release passes NoButton.
        QMouseEvent e(Type, QPointF(Pos), Screen->mapToGlobal(QPointF(Pos)),
            Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Buttons, Modifiers);
        // sendEvent delivers at once, so the grid has reacted by the time Mouse returns.
        QCoreApplication::sendEvent(Screen.get(), &e);
    }
    void Click(QPoint Pos, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonPress, Pos, Modifiers, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, Pos, Modifiers, Qt::NoButton);
    }
    // The middle of a 0-based cell, as the grid lays it out now.
    QPoint Centre(int Col, int Row) const { return Screen->CellRect(Col, Row).center(); }
    // The pixels a field's cells cover now (row and column from 1).
    QRect Cells(int Row, int Col, int Len) const
    {
        // Rows and columns from 1 become CellRect's 0-based ones, and the union runs from the
        // first cell to the last: row 2, column 5, length 10 spans cells 4 to 13 of row 1.
        return Screen->CellRect(Col - 1, Row - 1).united(Screen->CellRect(Col + Len - 2, Row - 1));
    }
    std::vector<TTwBevel*> Bevels()
    {
        const QList<TTwBevel*> found = Screen->findChildren<TTwBevel*>(Qt::FindDirectChildrenOnly);
        return { found.begin(), found.end() };
    }
    std::vector<QRect> BevelRects()
    {
        std::vector<QRect> rects;
        for (TTwBevel* b : Bevels())
            rects.push_back(b->geometry());
        return rects;
    }
    // Checks the outline of a field's cells in Image: the colour on all four edges, and
    // not one pixel outside the left edge.
    static void ExpectOutline(const QImage& Image, const QRect& R, const QColor& Colour)
    {
        const int midX = R.center().x();
        const int midY = R.center().y();
        EXPECT_EQ(Image.pixelColor(R.left(), midY), Colour) << "left edge";
        EXPECT_EQ(Image.pixelColor(R.right(), midY), Colour) << "right edge";
        EXPECT_EQ(Image.pixelColor(midX, R.top()), Colour) << "top edge";
        EXPECT_EQ(Image.pixelColor(midX, R.bottom()), Colour) << "bottom edge";
        // The pixel just left of the edge must differ, so the outline lies on the field's own
        // cells and not around them.
        EXPECT_NE(Image.pixelColor(R.left() - 1, midY), Colour) << "outside";
    }
};

} // namespace

TEST_F(BuilderScreenGrid, OutlinesTemplateFieldsByKindAndPlacesTheCursor)
{
    ShowTemplateScreen(ListCursor);
    const QImage image = Grab("builder-grid-markers.png");
    const struct {
        int Row, Col, Len;
        QColor Colour;
        const char* What;
    } outlines[] = {
        { 2, 5, 10, Orange, "kept as template field" },
        { 4, 20, 8, Red, "required" },
        { 6, 30, 6, Yellow, "not required" },
    };
    for (const auto& o : outlines) {
        SCOPED_TRACE(o.What);
        ExpectOutline(image, Cells(o.Row, o.Col, o.Len), o.Colour);
    }
    // The plain field's left edge carries none of the three colours.
    const QRect plain = Cells(8, 2, 5);
    for (const QColor& c : { Orange, Red, Yellow })
        EXPECT_NE(image.pixelColor(plain.left(), plain.center().y()), c) << "a field that tests nothing";

    EXPECT_TRUE(Grid().CaretShown());
    // The grid counts from 0: 2*80 + 41 = 201 becomes 200, which is row 2, column 40, an empty
    // cell, and the caret's cell below.
    EXPECT_EQ(Grid().GetCursorPos(), ListCursor - 1);
    EXPECT_EQ(Grid().CaretRect().topLeft(), Screen->CellRect(40, 2).topLeft());
}

TEST_F(BuilderScreenGrid, AListWithoutCursorShowsNoCaret)
{
    // 0 and a negative value both mean the list has no cursor; each case first shows a caret so
    // that its hiding is seen.
    for (int cursor : { 0, -3 }) {
        SCOPED_TRACE(cursor);
        ShowTemplateScreen(ListCursor);
        ASSERT_TRUE(Grid().CaretShown());
        ShowTemplateScreen(cursor);
        EXPECT_FALSE(Grid().CaretShown());
        EXPECT_TRUE(Grid().CaretRect().isEmpty());
    }
    // Neither a resize nor the focus a click gives brings the caret back.
    Screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Screen.get()));
    Grid().resize(640, 288);
    EXPECT_FALSE(Grid().CaretShown());
    Screen->clearFocus();
    // Cell (60, 12) holds no field, so the click gives focus without picking anything.
    Click(Centre(60, 12));
    EXPECT_TRUE(Screen->hasFocus());
    EXPECT_FALSE(Grid().CaretShown());
    Grab("builder-grid-no-caret.png");
}

TEST_F(BuilderScreenGrid, ClicksPickFieldsAndShiftOrCtrlAddAndRemove)
{
    ShowTemplateScreen(ListCursor);
    TOrvField* customer = GridField(0);
    TOrvField* account = GridField(1);
    std::vector<TOrvField*> raised;
    Grid().SetOnFieldSelected(
        TBuilderScreenGrid::TFieldSelectedEvent::FromCallable([&](TOrvField* f) { raised.push_back(f); }));
    const int cursor = Grid().GetCursorPos();

    const struct {
        TOrvField* Target;
        Qt::KeyboardModifiers Modifiers;
        std::vector<TOrvField*> Selected;
        bool Raised;
        const char* What;
    } steps[] = {
        { customer, Qt::NoModifier, { customer }, true, "a click picks a field" },
        { customer, Qt::NoModifier, { customer }, false, "the one picked field again: nothing" },
        { account, Qt::NoModifier, { account }, true, "a plain click replaces the selection" },
        { customer, Qt::ShiftModifier, { account, customer }, true, "Shift adds" },
        { account, Qt::ControlModifier, { customer }, true, "Ctrl on a picked field removes it" },
        { customer, Qt::ControlModifier, {}, true, "removing the only one still tells the owner" },
        { account, Qt::ControlModifier, { account }, true, "Ctrl on an unpicked field adds it" },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.What);
        raised.clear();
        // Row() - 1 turns the field's 1-based row into Centre's 0-based one, while Col() passed as
        // it is lands on the field's second cell; for the customer field at row 2, column 5 that
        // is cell (5, 1).
        Click(Centre(s.Target->Col(), s.Target->Row() - 1), s.Modifiers);
        EXPECT_EQ(Grid().SelectedFields(), s.Selected);
        // MultiSelect follows whether Shift or Ctrl was held on the last click.
        EXPECT_EQ(Grid().MultiSelect(), s.Modifiers != Qt::NoModifier);
        if (s.Raised)
            EXPECT_EQ(raised, std::vector<TOrvField*> { s.Target });
        else
            EXPECT_TRUE(raised.empty());
        // One bevel per picked field, in selection order, each of style 2, disabled, and sitting
        // exactly on the field's cells.
        ASSERT_EQ(Bevels().size(), s.Selected.size());
        for (size_t i = 0; i < s.Selected.size(); ++i) {
            EXPECT_EQ(Bevels()[i]->geometry(), Cells(s.Selected[i]->Row(), s.Selected[i]->Col(), s.Selected[i]->Len()));
            EXPECT_EQ(Bevels()[i]->Style(), 2);
            EXPECT_FALSE(Bevels()[i]->isEnabled());
        }
        EXPECT_EQ(Grid().GetCursorPos(), cursor) << "clicks never move the cursor";
    }
    Grab("builder-grid-selected.png");
}

TEST_F(BuilderScreenGrid, AClickBetweenFieldsChangesNothing)
{
    ShowTemplateScreen(ListCursor);
    int raised = 0;
    Grid().SetOnFieldSelected(TBuilderScreenGrid::TFieldSelectedEvent::FromCallable([&](TOrvField*) { ++raised; }));
    // Cell (8, 1) counted from 0 is row 2, column 9, inside the customer field, so one field is
    // picked first.
    Click(Centre(8, 1));
    ASSERT_EQ(raised, 1);
    const std::vector<TOrvField*> before = Grid().SelectedFields();
    const std::vector<QRect> bevels = BevelRects();
    const int cursor = Grid().GetCursorPos();
    for (Qt::KeyboardModifiers m :
        { Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier) }) {
        // Cells (60, 12) and (50, 3) hold no field; a click there, plain or with Ctrl, neither
        // clears nor changes the pick.
        Click(Centre(60, 12), m);
        Click(Centre(50, 3), m);
    }
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(Grid().SelectedFields(), before);
    EXPECT_EQ(BevelRects(), bevels);
    EXPECT_EQ(Grid().GetCursorPos(), cursor);
}

TEST_F(BuilderScreenGrid, ClicksOverTheMarkersReachTheGrid)
{
    ShowTemplateScreen(ListCursor);
    TOrvField* customer = GridField(0);
    Click(Centre(customer->Col(), 1));
    ASSERT_EQ(Bevels().size(), 1u);
    // The bevel lies over the field's cells; a click there must reach the grid.
    const QPoint corner = Cells(2, 5, 10).topLeft() + QPoint(1, 1);
    // No child is found at a point inside the bevel, so a click there is the grid's to handle.
    EXPECT_EQ(Screen->childAt(corner), nullptr);
}

TEST_F(BuilderScreenGrid, WhatAnOwnersHandlerThrowsIsShownNotPassedOn)
{
    ShowTemplateScreen(ListCursor);
    TScriptedPrompter prompter;
    Grid().SetOnFieldSelected(TBuilderScreenGrid::TFieldSelectedEvent::FromCallable(
        [](TOrvField*) { throw std::runtime_error("no such screen"); }));
    Grid().SetOnMouseCell(
        TBuilderScreenGrid::TMouseCellEvent::FromCallable([](TBuilderScreenGrid*, int, int) { throw 42; }));
    // Cell (4, 1) is the customer field's first cell, so the pick calls the throwing handler.
    Click(Centre(4, 1));
    Mouse(QEvent::MouseMove, Centre(0, 0), Qt::NoModifier, Qt::NoButton);
    // Each exception is shown through the prompter as error followed by its message; one not
    // derived from std::exception, here an int, is shown as Unknown error.
    EXPECT_EQ(prompter.Log, (std::vector<std::string> { "error:no such screen", "error:Unknown error" }));
    EXPECT_EQ(Grid().SelectedFields().size(), 1u) << "the pick stands";
}

TEST_F(BuilderScreenGrid, ANewScreenEndsTheSelection)
{
    ShowTemplateScreen(ListCursor);
    Click(Centre(4, 1));
    // A field also put in the sent list, to check that it too is emptied.
    Grid().SentFields().Add(GridField(1));
    ASSERT_EQ(Grid().SelectedFields().size(), 1u);
    // The old fields are freed with the old list: nothing may still point at them.
    ShowTemplateScreen(ListCursor);
    EXPECT_TRUE(Grid().SelectedFields().empty());
    EXPECT_EQ(Grid().SentFields().Count(), 0);
    EXPECT_TRUE(Bevels().empty());
    // A resize after the change must not bring back bevels for the freed fields.
    Grid().resize(640, 288);
    EXPECT_TRUE(Bevels().empty());
}

TEST_F(BuilderScreenGrid, ResizingKeepsBothMarkersOverTheirFields)
{
    ShowTemplateScreen(ListCursor);
    // Cell (4, 1) picks the customer field and Shift with cell (19, 3), row 4 column 20, adds the
    // account field, leaving the branch field outlined.
    Click(Centre(4, 1));
    Click(Centre(19, 3), Qt::ShiftModifier);
    const QRect before = Cells(6, 30, 6);

    Grid().SetFontAutoSize(true);
    Grid().resize(640, 288); // cells of 8 x 12
    const QRect after = Cells(6, 30, 6);
    ASSERT_NE(after, before) << "the cells moved";
    const QImage image = Grab("builder-grid-resized.png");
    // The picked fields under their bevels, the others outlined.
    const std::vector<QRect> picked { Cells(2, 5, 10), Cells(4, 20, 8) };
    EXPECT_EQ(BevelRects(), picked);
    // A style 2 bevel paints its left edge in the palette's Dark colour, so the picked fields show
    // the bevel and not their outline.
    const QColor shadow = Screen->palette().color(QPalette::Dark);
    for (const QRect& r : picked)
        EXPECT_EQ(image.pixelColor(r.left(), r.center().y()).rgb(), shadow.rgb());
    ExpectOutline(image, after, Yellow);
    // The caret follows the resize too, still on cell (40, 2).
    EXPECT_EQ(Grid().CaretRect().topLeft(), Screen->CellRect(40, 2).topLeft());
}

TEST_F(BuilderScreenGrid, MouseCellIsOneBased)
{
    ShowTemplateScreen(ListCursor);
    std::vector<QPoint> cells;
    Grid().SetOnMouseCell(
        TBuilderScreenGrid::TMouseCellEvent::FromCallable([&](TBuilderScreenGrid* g, int Col, int Row) {
            EXPECT_EQ(g, &Grid());
            cells.emplace_back(Col, Row);
        }));
    Mouse(QEvent::MouseMove, Centre(0, 0), Qt::NoModifier, Qt::NoButton);
    Mouse(QEvent::MouseMove, Centre(79, 23), Qt::NoModifier, Qt::NoButton);
    Mouse(QEvent::MouseMove, Screen->CellRect(10, 3).topLeft(), Qt::NoModifier, Qt::NoButton);
    // Cells are reported from 1, and a cell's top-left pixel belongs to that cell: cell (10, 3)
    // from 0 is reported as (11, 4).
    EXPECT_EQ(cells, (std::vector<QPoint> { { 1, 1 }, { 80, 24 }, { 11, 4 } }));
}

TEST_F(BuilderScreenGrid, DrawAreaCoversTheCellsFromCornerToCorner)
{
    // No cursor, so no caret is drawn over the area.
    ShowTemplateScreen(0);
    Grid().SetOnDrawHotAreas(TOrvScreen::TDrawHotAreasEvent::FromCallable([&](TObject*, QPainter& p) {
        p.setPen(QColor(0, 0, 255));
        p.setBrush(Qt::NoBrush);
        // The arguments are the 0-based corner cells, here columns 40 to 49 of rows 10 to 12.
        Grid().DrawArea(p, 40, 10, 49, 12);
    }));
    const QImage image = Grab("builder-grid-area.png");
    const QRect area = Screen->CellRect(40, 10).united(Screen->CellRect(49, 12));
    const QColor blue(0, 0, 255);
    EXPECT_EQ(image.pixelColor(area.topLeft()), blue);
    EXPECT_EQ(image.pixelColor(area.bottomRight()), blue);
    EXPECT_NE(image.pixelColor(area.bottomRight() + QPoint(1, 0)), blue) << "ends inside the last cell";
    EXPECT_NE(image.pixelColor(area.bottomRight() + QPoint(0, 1)), blue);
    EXPECT_NE(image.pixelColor(area.center()), blue) << "the pen outlines, the clear brush leaves the cells";
}

TEST_F(BuilderScreenGrid, DoubleClickSelectsTheFieldTextAndCtrlCCopiesIt)
{
    ShowTemplateScreen(0);
    // Cell (21, 3) from 0 is row 4, column 22, inside the 8-cell ACCOUNT field.
    const QPoint p = Centre(21, 3);
    Mouse(QEvent::MouseButtonPress, p, Qt::NoModifier, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, p, Qt::NoModifier, Qt::NoButton);
    Mouse(QEvent::MouseButtonDblClick, p, Qt::NoModifier, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, p, Qt::NoModifier, Qt::NoButton);
    ASSERT_TRUE(Screen->SelectionActive());
    // Clearing first shows that the text comes from this Ctrl+C.
    QGuiApplication::clipboard()->clear();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    QCoreApplication::sendEvent(Screen.get(), &key);
    // The whole field is copied, its 7 letters padded with one blank to its 8 cells, then a line
    // break.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ACCOUNT \n"));
}

TEST(TwBevel, StylesDrawTheirFrames)
{
    QWidget host;
    host.resize(260, 70);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, QColor(200, 200, 200));
    pal.setColor(QPalette::Dark, QColor(100, 100, 100));
    pal.setColor(QPalette::Light, QColor(255, 255, 255));
    host.setPalette(pal);
    host.setAutoFillBackground(true);
    std::vector<TTwBevel*> bevels;
    // Styles 1, 2, 3 and 0, each bevel placed 60 pixels after the one before; at the default 50x50
    // size they never overlap.
    for (int style : { 1, 2, 3, 0 }) {
        auto* b = new TTwBevel(&host);
        b->SetStyle(static_cast<uint8_t>(style));
        b->move(10 + 60 * static_cast<int>(bevels.size()), 10);
        bevels.push_back(b);
    }
    // A bevel with no settings is 50x50 and of style 2.
    EXPECT_EQ(TTwBevel().size(), QSize(50, 50));
    EXPECT_EQ(TTwBevel().Style(), 2);
    const QImage image = host.grab().toImage();
    image.save(QString::fromStdString(TestOutputPath("twbevel-styles.png")));

    const QColor black(0, 0, 0), face(200, 200, 200), dark(100, 100, 100), light(255, 255, 255);
    // Style 1 draws a black frame, style 2 dark top and left with light bottom and right, style 3
    // the same with an inverted inner line, and style 0 no frame at all.
    const struct {
        QColor TopLeft, BottomRight, InnerTopLeft, InnerBottomRight;
    } expected[] = {
        { black, black, face, face },
        { dark, light, face, face },
        { dark, light, light, dark },
        { face, face, face, face },
    };
    // Samples the middle of each outer edge and one pixel inside the left and right edges.
    for (size_t i = 0; i < bevels.size(); ++i) {
        SCOPED_TRACE(bevels[i]->Style());
        const QRect r = bevels[i]->geometry();
        EXPECT_EQ(image.pixelColor(r.left(), r.center().y()), expected[i].TopLeft);
        EXPECT_EQ(image.pixelColor(r.center().x(), r.top()), expected[i].TopLeft);
        EXPECT_EQ(image.pixelColor(r.right(), r.center().y()), expected[i].BottomRight);
        EXPECT_EQ(image.pixelColor(r.center().x(), r.bottom()), expected[i].BottomRight);
        EXPECT_EQ(image.pixelColor(r.left() + 1, r.center().y()), expected[i].InnerTopLeft);
        EXPECT_EQ(image.pixelColor(r.right() - 1, r.center().y()), expected[i].InnerBottomRight);
        EXPECT_EQ(image.pixelColor(r.center()), face) << "only the frame paints";
    }
}
