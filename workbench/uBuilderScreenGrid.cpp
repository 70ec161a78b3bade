/*
 * Shows a captured host screen with no session behind it and adds template work on top of the
 * emulator's painting. An owner sizes the grid with SizeForScreen and hands a field list to
 * SetOrvFields. SetOrvFields empties the sent and selected lists and removes the bevels before the
 * base class takes the list. The owner then calls DrawFieldMarkers, which outlines the fields and
 * places the caret from the list's cursor. Mouse presses add or toggle fields in FSelectedFields
 * and rebuild one bevel per selected field, and a resize rebuilds both the bevels and the markers
 * so they stay over their cells.
 */
#include "uBuilderScreenGrid.h"

#include "uOrvPrompter.h"
#include "uTwBevel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>

#include <algorithm>

TBuilderScreenGrid::TBuilderScreenGrid(TComponent* AOwner, QWidget* Parent)
    : TOrvCustomEmulator(AOwner, Parent)
{
    ScreenProps().SetCursor(0);
    // A click picks fields; the cursor stays where the captured screen had it.
    SetMoveCursorOnMouseUp(false);
}

TBuilderScreenGrid::~TBuilderScreenGrid()
{
    // Both lists only borrow fields of the grid's own list.
    FSentFields.Clear();
    FSelectedFields.clear();
}

void TBuilderScreenGrid::SetOrvFields(const THostFields* Fields)
{
    // These are cleared before the base class takes the new list, so no bevel stays over a field
    // of the old one. With an empty selection, DrawSelectionMarkers only deletes the bevels.
    FSentFields.Clear();
    FSelectedFields.clear();
    DrawSelectionMarkers();
    KeepCellsReadable();
    TOrvCustomEmulator::SetOrvFields(Fields);
}

void TBuilderScreenGrid::SizeForScreen(const THostFields& Fields, int DefaultRows, int DefaultCols)
{
    // Both counts come from the list only when it names both. A list with Rows 24 and Cols 0 gets
    // DefaultRows x DefaultCols, not 24 rows.
    const int rows = Fields.Rows && Fields.Cols ? Fields.Rows : DefaultRows;
    const int cols = Fields.Rows && Fields.Cols ? Fields.Cols : DefaultCols;
    // The grid is resized only on a change, so repeated calls for the same screen leave it alone.
    if (rows != RowCount() || cols != GetColCount()) {
        SetColCount(cols);
        SetRowCount(rows);
    }
}

QScrollArea* TBuilderScreenGrid::ScrollWhenSmall()
{
    // The scroll area takes the grid's parent, and setWidget moves the grid into the area. The
    // owner must therefore place the returned area in its layout instead of the grid.
    auto* scroll = new QScrollArea(parentWidget());
    scroll->setObjectName(objectName() + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(this);
    // FScrolls switches on the minimum size in KeepCellsReadable, which SetOrvFields calls again
    // later. For example, 24 rows x 80 columns give a minimum of 560 x 336 pixels.
    FScrolls = true;
    KeepCellsReadable();
    return scroll;
}

void TBuilderScreenGrid::KeepCellsReadable()
{
    // A grid that is not in a scroll area keeps no minimum size and can shrink freely.
    if (FScrolls)
        setMinimumSize(GetColCount() * MinCellWidth, RowCount() * MinCellHeight);
}

void TBuilderScreenGrid::SetSelectedFields(const std::vector<TOrvField*>& Fields)
{
    FSelectedFields.clear();
    // Fields are matched by pointer against the grid's own list, so a field of another list is
    // dropped even if it names the same cells.
    const TORVFields* own = GeTOrvFields();
    for (TOrvField* f : Fields)
        if (own && own->IndexOf(f) >= 0)
            FSelectedFields.push_back(f);
    DrawSelectionMarkers();
}

QRect TBuilderScreenGrid::FieldRect(const TOrvField& Field) const
{
    // Field rows and columns count from 1, while CellRect counts from 0. A field at column 10 with
    // Len 5 spans cells 9 to 13, and the width runs to last.right() + 1 because QRect's right edge
    // is inclusive.
    const int row = Field.Row() - 1;
    const QRect first = CellRect(Field.Col() - 1, row);
    const QRect last = CellRect(Field.Col() + Field.Len() - 2, row);
    return { first.left(), first.top(), last.right() + 1 - first.left(), first.height() };
}

bool TBuilderScreenGrid::HasListCursor()
{
    const TORVFields* fields = GeTOrvFields();
    // CursorPos counts from 1, and zero or less means the list has no cursor. DrawFieldMarkers
    // therefore turns CursorPos 1 into position 0.
    return fields && fields->CursorPos > 0;
}

void TBuilderScreenGrid::DrawFieldMarkers()
{
    // The screen control outlines the template fields itself and keeps the outlines over
    // their cells whatever the control's size.
    ShowSentFields();
    if (!HasListCursor()) {
        SetCaret(false);
        return;
    }
    SetCursorPos(GeTOrvFields()->CursorPos - 1);
    SetCaret(true);
}

void TBuilderScreenGrid::RecreateCaret()
{
    // The base class shows the caret again when it remakes it, so it is hidden afterwards for a
    // list without a cursor.
    TOrvCustomEmulator::RecreateCaret();
    if (!HasListCursor())
        SetCaret(false);
}

void TBuilderScreenGrid::DrawSelectionMarkers()
{
    // Every bevel that is a direct child is deleted and rebuilt, so the marks match
    // FSelectedFields and the current cell sizes.
    for (TTwBevel* bevel : findChildren<TTwBevel*>(Qt::FindDirectChildrenOnly))
        delete bevel;
    // Only fields still on the screen are marked; the others are no longer selected.
    const TORVFields* fields = GeTOrvFields();
    // A field stays selected if the list holds it or if it is the list's header field. With no
    // list at all, every selection is dropped.
    std::erase_if(FSelectedFields,
        [fields](TOrvField* f) { return !fields || (fields->IndexOf(f) < 0 && f != fields->HeaderField()); });
    for (TOrvField* f : FSelectedFields) {
        auto* bevel = new TTwBevel(this);
        bevel->SetStyle(2);
        bevel->setEnabled(false);
        bevel->setGeometry(FieldRect(*f));
        bevel->show();
    }
}

void TBuilderScreenGrid::DrawArea(QPainter& Painter, int Col1, int Row1, int Col2, int Row2)
{
    // Only the first cell's rectangle is asked for, and every cell is taken to have its size. For
    // example, columns 2 to 4 of 7-pixel cells starting at x = 14 give right = 14 + 7 * 3 = 35.
    const QRect first = CellRect(Col1, Row1);
    const int right = first.left() + first.width() * (Col2 - Col1 + 1);
    const int bottom = first.top() + first.height() * (Row2 - Row1 + 1);
    // The right and bottom edges are the next cells' first pixels, outside the area.
    Painter.drawRect(first.left(), first.top(), right - first.left() - 1, bottom - first.top() - 1);
}

void TBuilderScreenGrid::resizeEvent(QResizeEvent* Event)
{
    // The base class lays out the cells first, so the bevels and the caret are placed by the new
    // cell sizes.
    TOrvCustomEmulator::resizeEvent(Event);
    DrawSelectionMarkers();
    DrawFieldMarkers();
}

void TBuilderScreenGrid::mousePressEvent(QMouseEvent* Event)
{
    TOrvCustomEmulator::mousePressEvent(Event);
    if (!FSelectField)
        return;
    // This is recorded before the hit test, so MultiSelect reflects this press even when the press
    // hits no field.
    FMultiSelect = Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    const QPoint pos = Event->position().toPoint();
    const QPoint cell = MouseCoord(pos.x(), pos.y());
    TOrvField* field = GetHostField(cell.x(), cell.y());
    if (!field)
        return;
    // A plain click replaces the selection. Clicking the only selected field again returns early,
    // so the field stays selected and the handler is not called.
    if (!FMultiSelect) {
        if (FSelectedFields.size() == 1 && FSelectedFields.front() == field)
            return;
        FSelectedFields.clear();
    }
    // After a plain click has cleared the selection, or with Shift or Ctrl held, the field
    // toggles. A field that is already selected is removed, so the handler may get a field that is
    // no longer selected.
    const auto at = std::find(FSelectedFields.begin(), FSelectedFields.end(), field);
    if (at == FSelectedFields.end())
        FSelectedFields.push_back(field);
    else
        FSelectedFields.erase(at);
    DrawSelectionMarkers();
    // An owner's handler runs inside a mouse event; what it throws is shown, not passed on.
    if (FOnFieldSelected)
        ShowErrorOf(this, [&] { FOnFieldSelected(field); });
}

void TBuilderScreenGrid::mouseMoveEvent(QMouseEvent* Event)
{
    TOrvCustomEmulator::mouseMoveEvent(Event);
    if (!FOnMouseCell)
        return;
    const QPoint pos = Event->position().toPoint();
    const QPoint cell = MouseCoord(pos.x(), pos.y());
    // The handler gets column and row counting from 1, so cell (0, 0) is reported as 1, 1.
    ShowErrorOf(this, [&] { FOnMouseCell(this, cell.x() + 1, cell.y() + 1); });
}

void TBuilderScreenGrid::keyPressEvent(QKeyEvent* Event)
{
    TOrvCustomEmulator::keyPressEvent(Event);
    // The base class sees the key first. Only Ctrl on its own counts here, so Ctrl+Shift+C is
    // ignored.
    if (Event->modifiers() != Qt::ControlModifier)
        return;
    if (Event->key() == Qt::Key_C)
        Copy();
    else if (Event->key() == Qt::Key_V)
        Paste();
}
