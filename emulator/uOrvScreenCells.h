#pragma once
// The cell grid behind a screen control: for every cell a display byte and the index of
// the field it belongs to, in planes of a fixed capacity (45 rows by 136 columns) stored
// column by column. Field lists reach the grid from sessions, trace files and the trace
// protocol, so every write is clipped to the planes: a field at row 0, at a negative
// column or longer than the screen simply leaves the cells outside untouched.

#include "uOrvFields.h"

#include <array>
#include <cstdint>
#include <string_view>

class TScreenCells {
public:
    static constexpr int MaxRows = 45;
    static constexpr int MaxCols = 136;
    // The character of the cell in front of a field (the cell that holds its attribute).
    static constexpr uint8_t AttrChar = 1;
    static constexpr int16_t NoField = -1;
    // The index of cells that show the field list's HeaderField (the 5250 error line).
    static constexpr int16_t HeaderFieldIndex = -2;

    TScreenCells() { Clear(); }

    static bool Inside(int Col, int Row) { return Col >= 0 && Col < MaxCols && Row >= 0 && Row < MaxRows; }
    // Both 0-based; a cell outside the planes reads as empty and without field.
    uint8_t Char(int Col, int Row) const { return Inside(Col, Row) ? FChars[At(Col, Row)] : 0; }
    int16_t Index(int Col, int Row) const { return Inside(Col, Row) ? FIndex[At(Col, Row)] : NoField; }
    bool IsAttr(int Col, int Row) const { return Char(Col, Row) == AttrChar; }

    void Set(int Col, int Row, uint8_t Char, int16_t Index);
    void SetChar(int Col, int Row, uint8_t Char);
    void SetIndex(int Col, int Row, int16_t Index);
    // Every cell empty and without field.
    void Clear();

    // Lays field number FieldIndex of a list into a screen of Rows x Cols: its attribute cell
    // (the cell before its first, wrapping to the end of the previous row, and from the
    // first row to the end of the last) unless an earlier field owns that cell already,
    // then Len cells of its text (empty beyond the text's end). An index that a cell
    // cannot hold lays nothing.
    void PutField(const TOrvField& Field, int FieldIndex, int Rows, int Cols);

private:
    static int At(int Col, int Row) { return Col * MaxRows + Row; }

    std::array<uint8_t, MaxRows * MaxCols> FChars {};
    std::array<int16_t, MaxRows * MaxCols> FIndex {};
};

// The attribute byte of a field as 5250 (Tn5250) or 3270 programs read it in row texts.
uint8_t ScreenAttrByte(const TOrvField& Field, bool InEditList, bool Tn5250);
// The extended attribute byte of a field's Eab in the same forms.
uint8_t ScreenExtByte(uint8_t Eab, bool Tn5250);

// Text without its trailing fill: bytes 0x01-0x1B, 0x1D, 0x1F and blanks at the end go;
// any other byte (0x00, DUP 0x1C and field mark 0x1E included) ends the stripping.
std::string_view StripTrailingFill(std::string_view Text);
