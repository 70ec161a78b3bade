#pragma once
// TBuilderScreenGrid: a read-only view of a captured host screen. It is bound to no
// session: its owner hands it a field list (a trace record's screen, a template screen)
// and then calls DrawFieldMarkers. On top of the emulator's painting it outlines the
// fields that matter to templates, lets the user pick fields with the mouse (Shift or Ctrl
// adds and removes), marks the picked fields with bevels, reports the cell under the
// mouse, and lets its owner draw areas over cells from OnDrawHotAreas.

#include "uOrvCustomEmulator.h"

#include <vector>

class QPainter;
class QScrollArea;
class TTwBevel;

class TBuilderScreenGrid : public TOrvCustomEmulator {
    Q_OBJECT
    Q_PROPERTY(bool SelectField READ SelectField WRITE SetSelectField)

public:
    // The field that was clicked; the selection may be empty by then (a field clicked
    // off again).
    using TFieldSelectedEvent = TMethod<void(TOrvField* Field)>;
    // Column and row from 1.
    using TMouseCellEvent = TMethod<void(TBuilderScreenGrid* Grid, int Col, int Row)>;

    explicit TBuilderScreenGrid(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);
    ~TBuilderScreenGrid() override;

    // Nothing to fetch: the owner hands the screen over.
    void OnScreenAvailable(TObject*) override { }
    // A new list also ends the selection: the old fields are gone with it.
    void SetOrvFields(const THostFields* Fields) override;
    // The focus and a resize make the caret again; a list without cursor still shows none.
    void RecreateCaret() override;

    // Outlines the template fields of the list and puts the cursor where the list has
    // it (no caret when it has none).
    void DrawFieldMarkers();
    // One bevel over each selected field.
    void DrawSelectionMarkers();
    // Draws, with the painter's pen and brush, one rectangle over the cells Col1, Row1 to
    // Col2, Row2 (0-based).
    void DrawArea(QPainter& Painter, int Col1, int Row1, int Col2, int Row2);

    // Gives the grid the rows and columns of the screen Fields were taken from; a list that
    // names no size gets DefaultRows x DefaultCols. Call it before handing the fields over.
    void SizeForScreen(const THostFields& Fields, int DefaultRows, int DefaultCols);

    // The smallest cell a scrolling grid is drawn with.
    static constexpr int MinCellWidth = 7, MinCellHeight = 14;
    // Puts the grid into a scroll area, returned for the owner's layout and named after the
    // grid with "Scroll": in a short or narrow panel the screen keeps readable cells and
    // scrolls instead of squeezing them. Set the rows and columns before the fields.
    QScrollArea* ScrollWhenSmall();

    bool SelectField() const { return FSelectField; }
    void SetSelectField(bool Value) { FSelectField = Value; }
    // The selected fields, all of them fields of the grid's own list.
    const std::vector<TOrvField*>& SelectedFields() const { return FSelectedFields; }
    // Selects Fields (those not in the grid's own list are left out) and redraws the marks.
    void SetSelectedFields(const std::vector<TOrvField*>& Fields);
    // True while Shift or Ctrl was held at the last mouse press.
    bool MultiSelect() const { return FMultiSelect; }
    // Fields of the grid's own list that the owner keeps apart; the list only borrows them.
    THostFields& SentFields() { return FSentFields; }

    TFieldSelectedEvent OnFieldSelected() const { return FOnFieldSelected; }
    void SetOnFieldSelected(TFieldSelectedEvent Value) { FOnFieldSelected = std::move(Value); }
    TMouseCellEvent OnMouseCell() const { return FOnMouseCell; }
    void SetOnMouseCell(TMouseCellEvent Value) { FOnMouseCell = std::move(Value); }

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    // The pixels of a field's cells (its row and column from 1).
    QRect FieldRect(const TOrvField& Field) const;
    bool HasListCursor();

    // The scrolling grid is never squeezed below the smallest cells.
    void KeepCellsReadable();

    bool FScrolls = false;
    bool FSelectField = true;
    bool FMultiSelect = false;
    std::vector<TOrvField*> FSelectedFields;
    THostFields FSentFields;
    TFieldSelectedEvent FOnFieldSelected;
    TMouseCellEvent FOnMouseCell;
};
