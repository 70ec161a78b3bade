#pragma once
// The 5250 screen image: the base planes of TOrvdisplay with their 5250 meaning, a table
// of up to 256 input-field records, a plane of field numbers and a window rectangle.
//
//   character plane   0 null; 1 attribute cell; other values characters (display code page)
//   cell-flag plane   screen attribute at attribute cells and host characters, 0x08 in a
//                     field's data cells, 0x20 at an end-of-field marker; bit 0x04 = MDT
//   ext. attr. plane  the screen attribute (0x20-0x3F) in effect for the cell
//
// Positions are 0-based linear addresses. Callers hold Lock() across a sequence of calls
// that must see one consistent screen (the stream does while it applies a record).

#include "uOrv5250Field.h"
#include "uOrvDisplay.h"
#include "uOrvScreenSnapshot.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One input field as the host defined it with a start-field order.
struct TField5250 {
    uint8_t Ffw1 = 0;     // 0x40 FFW present; 0x20 bypass; 0x10 dup; 0x08 MDT; 0x07 shift/edit
    uint8_t Ffw2 = 0;     // 0x80 auto enter; 0x40 field exit required; 0x20 monocase; 0x08 mandatory enter; 0x07 adjust
    uint8_t Fcw1 = 0;
    uint8_t Fcw2 = 0;
    uint8_t Attr = 0;     // screen attribute
    uint8_t StartRow = 0; // 1-based
    uint8_t StartCol = 0;
    uint8_t EndRow = 0;
    uint8_t EndCol = 0;
    uint16_t Length = 0;
    uint8_t Rows = 0;     // rows spanned
    uint8_t Mdt = 0;      // 1 = modified
    uint8_t Seq = 0;      // sequence number from a resequencing FCW, else 0
    std::vector<uint8_t> Data; // Length characters (0 = null)

    bool Bypass() const { return Ffw1 & 0x20; }
    int Shift() const { return Ffw1 & 0x07; }
    bool SignedNumeric() const { return (Ffw1 & 0x40) && Shift() == 7; }
};

class TOrv5250display : public TOrvdisplay {
public:
    static constexpr int MaxFields = 256;
    static constexpr uint8_t AttrCell = 1;
    static constexpr uint8_t MdtBit = 0x04;
    static constexpr uint8_t EndMarker = 0x20;

    TOrv5250display(int Rows, int Cols);
    ~TOrv5250display() override;

    void clear() override;

    int WinTop() const { return FWinTop; }
    int WinLeft() const { return FWinLeft; }
    int WinBottom() const { return FWinBottom; }
    int WinRight() const { return FWinRight; }
    int WinWidth() const { return FWinWidth; }
    int WinHeight() const { return FWinHeight; }
    void SetWinTop(int Value);
    void SetWinBottom(int Value);
    void SetWinLeft(int Value);
    void SetWinRight(int Value);

    // Enters a field record in slot Number (0: the first free slot) and writes its
    // attribute cell, data cells and end marker. The record's start row and column give
    // the first data cell; its length is cut so that every data cell lies on the screen.
    // Fields whose cells the new one covers are erased first. Raises "Invalid field
    // address" when the attribute cell would lie before the buffer start. Returns the
    // field's number, or 0 when the table is full or the field starts off the screen
    // (nothing is written then).
    int insertFA(const TField5250& Field, int Number);
    void eraseFA(int Pos);
    // Slots 1 to 256 only; others are ignored.
    void eraseFldNum(int Number);
    void clearFldList();
    int getcountFldList() const;

    // The screen attribute of the cell's field, or the cell's flag byte outside a field.
    uint8_t getFA(int Pos) const;
    uint8_t getEFA(int Pos) const;
    bool isFieldModified(int Pos) const;
    void setBitModifiedInFA(int Pos, bool On);
    void setFieldModified(int Pos);
    void clearMDTs();
    // Writes user input into the field that holds Pos, from Pos to the field's end.
    void putField(int Pos, int Len, const std::string& Text);

    // The field record in slot Number (1-256), or null.
    TField5250* Field(int Number) const
    {
        return Number >= 1 && Number <= MaxFields ? FFields[static_cast<size_t>(Number)].get() : nullptr;
    }
    // The number of the field whose attribute or data cell Pos is, 0 for none.
    int FieldNumAt(int Pos) const;
    // FieldNumAt for a position the caller has checked (0 <= Pos < size), display locked.
    int FieldNumAtFast(int Pos) const { return FFieldNum[static_cast<size_t>(Pos)]; }
    // First data position of a field record.
    int FirstDataPos(const TField5250& Field) const;
    // Sets the field number of a cell without touching a record (used when restoring).
    void SetFieldNumAt(int Pos, int Number);

    // Columns written by the last host record.
    std::array<uint8_t, 132> ColumnMarks{};

private:
    bool ValidPos(int Pos) const { return Pos >= 0 && Pos < GetSize(); }

    int FWinTop = 0;
    int FWinLeft = 0;
    int FWinBottom = 0;
    int FWinRight = 0;
    int FWinWidth = 1;
    int FWinHeight = 1;
    std::array<std::unique_ptr<TField5250>, MaxFields + 1> FFields; // slot 0 unused
    // Every slot below this one is taken, so the search for a free slot starts here.
    int FFreeFrom = 1;
    // Erased records kept for the next fields, since every full-screen record replaces them all.
    std::vector<std::unique_ptr<TField5250>> FSpare;
    std::array<uint16_t, PlaneSize> FFieldNum{};                     // holds 1..256
};

// Characters an input field's text does not end with (controls and blanks).
bool TrailingJunk(uint8_t C);

// What the field builder needs beyond the planes, taken with them: per cell the number of
// its field record, per record the attribute set its format words give and its tab order.
struct T5250FieldInfo {
    struct TRec {
        TORVFieldAttribute Set;
        int Seq = 0;
        bool Has = false;
    };
    std::vector<uint16_t> Nums;
    std::array<TRec, TOrv5250display::MaxFields + 1> Recs{}; // by record number, 0 unused
    uint8_t LastCellFA = 0; // the screen attribute at the last cell
};

// Takes the display into a screen under the display lock: the engine planes as they are
// (Engine.Chars the character plane, Engine.Flags the cell flags, Engine.Ext the screen
// attribute in effect), the planes every reader understands, cursor and operator status.
void Take5250Screen(const TOrv5250display& Display, TOrvScreenSnapshot& Screen, T5250FieldInfo& Info);

// Builds the full and the edit field lists of a screen (Fields owns the fields, EditFields
// borrows the editable ones of a length above 0), with the message line as the header
// field. ExcludeEmpty drops output fields without text. Returns whether every field's
// text is blank.
bool Gen5250Fields(const TOrvScreenSnapshot& Screen, const T5250FieldInfo& Info, bool Ebcdic, bool ExcludeEmpty,
                   int ErrorRow, const std::string& MessageText, TORVFields& Fields, TORVFields& EditFields);

// One row (from 1) of a screen: a character per cell (a null, an attribute cell and a cell
// under a non-display attribute as a blank; with ShowAttributes an attribute cell as the
// attribute byte of the field it starts), each followed by its EAB in the HLLAPI form
// when WithAttributeBytes. Exception "Invalid row" outside the screen.
std::string ScreenRow5250(const TOrvScreenSnapshot& Screen, const TOrvFieldLists* Lists, int Row, bool ShowAttributes,
                          bool WithAttributeBytes);
