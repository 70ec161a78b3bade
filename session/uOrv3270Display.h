#pragma once
// The 3270 screen image and the 3270 field.
//
// TOrv3270display gives the four planes of TOrvdisplay their 3270 meaning:
//   character plane  0 null, else a character in the display code page (already
//                    translated from EBCDIC); 0 at an attribute cell. Every value is a
//                    character, so whatever the host writes reads back unchanged.
//   attribute plane  at an attribute cell the attribute byte as the host sent it, else 0
//   cell-flag plane  0x80 attribute cell, 0x08 changed, 0x04 MDT, 0x10 protected,
//                    0x20 numeric, 0x03 the display bits (attribute bits 0x0C >> 2); every
//                    cell of a field carries the flags of its attribute cell (0x80 aside)
//   extended plane   the extended attribute byte (orv3270::EAB_*)
// Positions are linear, 0-based. Every operation takes the display lock and ignores
// positions outside the screen, so no host address can reach past the planes.
//
// The field-list builder (Gen3270Fields) turns a screen taken from the display into the
// session's two field lists; readers use the published screen, never the display itself.

#include "uOrvDisplay.h"
#include "uOrvFields.h"
#include "uOrvScreenSnapshot.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TOrv3270display : public TOrvdisplay {
public:
    static constexpr uint8_t FlagAttrCell = 0x80;
    static constexpr uint8_t FlagMdt = 0x04;
    static constexpr uint8_t FlagProtected = 0x10;
    static constexpr uint8_t FlagNumeric = 0x20;
    static constexpr uint8_t FlagDisplay = 0x03;

    TOrv3270display(int Rows, int Cols);

    // Drops what a batch still had to paint, then clears.
    void clear() override;
    void update() override;

    // One outbound record's writes. While a batch lives it holds the display lock, and an
    // attribute cell's flags and EABs reach the cells of its field only when the batch
    // ends or something reads them, so a screen of n fields written top to bottom costs
    // one pass over the buffer instead of n. The planes read the same as without a batch.
    class TBatch {
    public:
        explicit TBatch(TOrv3270display& Display);
        ~TBatch();
        TBatch(const TBatch&) = delete;
        TBatch& operator=(const TBatch&) = delete;

        const int Size;
        void insertFA(int Pos, uint8_t FA) { FD.InsertFA(Size, Pos, FA); }
        void setEFA(int Pos, uint8_t EAB) { FD.SetEFA(Size, Pos, EAB); }
        // A character: character, changed bit and EAB of one cell (Pos below Size).
        void WriteCell(int Pos, uint8_t Char, uint8_t Eab)
        {
            FD.CharPlane[Pos] = Char;
            FD.FlagPlane[Pos] |= CellChanged;
            FD.ExtPlane[Pos] = Eab;
            FD.FCellStamp[Pos] = ++FD.FStamp;
        }
        // The EAB of a cell, with what the batch has pending.
        uint8_t CellEab(int Pos) const { return FD.CellEab(Size, Pos); }

    private:
        TOrv3270display& FD;
        std::unique_lock<std::recursive_mutex> FLock;
    };

    // Paints what a batch has pending.
    void Flush();
    // Off: batches paint at once, as single operations do (to check one against the other).
    void SetBatching(bool Value) { FBatching = Value; }

    // The cell flags an attribute byte gives its field (changed bit included).
    static uint8_t FlagsOf(uint8_t FA);
    // Whether a cell with these flags holds a field attribute.
    static bool IsAttrCell(uint8_t Flags) { return Flags & FlagAttrCell; }
    // The same for a cell of the display; Pos on the screen, the lock held.
    bool AttrCellAt(int Pos) const { return FlagPlane[Pos] & FlagAttrCell; }

    bool isFA(int Pos) const;
    // Pos becomes an attribute cell with attribute FA; its flags cover the cells up to the
    // next attribute cell (with wrap, at most one turn of the buffer).
    void insertFA(int Pos, uint8_t FA);
    // Pos stops being an attribute cell (its character becomes a null); the cells up to
    // the next attribute cell take the flags of the field before it.
    void eraseFA(int Pos);
    // The attribute byte rebuilt from the flags of Pos (current MDT included).
    uint8_t getFA(int Pos) const;
    // The attribute byte as received.
    uint8_t getAttr(int Pos) const;
    uint8_t getEFA(int Pos) const;
    bool isFieldModified(int Pos) const;
    // First attribute cell at or after Pos (no wrap); -1 when none or unformatted.
    int findNextFA(int Pos) const;
    // Last attribute cell at or before Pos; -1 when none or unformatted.
    int findPrevFA(int Pos) const;
    int findNextUnprotectedAfterFA(int Pos) const;
    // EAB from Pos up to the next attribute cell or the end of the buffer (no wrap).
    void setEFA(int Pos, uint8_t EAB);
    void setBitModifiedInFA(int Pos, bool On);
    void setFieldModified(int Pos);
    // Writes an edited field back: Len cells from Start get Text (nulls beyond it), the
    // changed bit, and the field's MDT. Attribute cells in the span are left alone.
    void putField(int Start, int Len, std::string_view Text);
    // A character a program (not the user) answers the host with: taken only into a cell
    // of a field whose modified flag is on, which the host set, so that Read Modified sends
    // it whatever the field's protection. False when the cell is not such a cell.
    bool putModifiedCell(int Pos, uint8_t Char);
    // Clears the MDT of every field (and marks their cells changed).
    void resetAllModified();

private:
    void InsertFA(int Size, int Pos, uint8_t FA);
    // The first attribute cell in [From, To), or To when none.
    int ScanAttrCell(int From, int To) const;
    void SetEFA(int Size, int Pos, uint8_t EAB);
    uint8_t CellEab(int Size, int Pos) const;
    // A field paint the batch owes: EAB from the cell after Pos up to the next attribute
    // cell (Wrap: round the end of the buffer), for every cell not written after it.
    // A value-initialised TPaint is "no paint"; the tables below start zeroed in one go.
    struct TPaint {
        uint32_t Stamp;
        uint8_t Eab;
        bool Set;
    };
    void Pend(int Pos, uint8_t Eab, bool Wrap);
    // Gives the cells from From up to the first attribute cell before To the field flags
    // Flags and, where Paint reaches them (set and newer than the cell's own write), its
    // EAB; true when an attribute cell ended the run.
    bool PaintRun(int From, int To, uint8_t Flags, const TPaint& Paint);

    bool FBatch = false;
    bool FBatching = true;
    bool FPending = false;
    bool FPendingNonZero = false;
    uint32_t FStamp = 0;
    std::vector<int> FTouched;
    std::array<TPaint, PlaneSize> FWrapPaint{};   // by attribute cell
    std::array<TPaint, PlaneSize> FNoWrapPaint{}; // by attribute cell
    std::array<uint32_t, PlaneSize> FCellStamp{}; // when a cell's EAB was last written directly
};

class TOrv3270Field : public TOrvField {
public:
    TOrv3270Field() = default;
    TOrv3270Field(int ScreenCols, int ScreenRows) : TOrvField(ScreenCols, ScreenRows) {}

    // A text that differs from the current one marks the field modified.
    void SetData(std::string_view S) override;
    int GetHllApiAttr() const override;
    int GetHllApiEab() const override;

    // The attribute set exactly as given (no merge).
    void SetAttrExact(TORVFieldAttribute Value) { SetAttrRaw(Value); }

protected:
    std::unique_ptr<TOrvField> NewOfClass() const override { return std::make_unique<TOrv3270Field>(ScreenCols(), ScreenRows()); }
};

// The field attribute set of a 3270 attribute byte.
TORVFieldAttribute Attr3270(uint8_t FA);
// An EAB in the form of GetHllApiEab: 0x40 blink, 0x80 reverse, 0xC0 underscore, colour bits.
uint8_t HllApiEab(uint8_t Eab);

// Takes the display into a screen under the display lock: the engine planes as they are
// (Engine.Chars, Engine.Flags, Engine.Ext hold the character, cell-flag and extended
// planes), the planes every reader understands, cursor and operator status.
void Take3270Screen(const TOrv3270display& Display, TOrvScreenSnapshot& Screen);
std::shared_ptr<TOrvScreenSnapshot> Take3270Screen(const TOrv3270display& Display);

// One row (from 1) of a snapshot: a character per cell (a null and an attribute cell as
// a blank, or with ShowAttributes the cell's flags with 0xC0 set), each followed by its
// EAB in the HLLAPI form when WithAttributeBytes. Exception "Invalid row" outside the screen.
std::string ScreenRow3270(const TOrvScreenSnapshot& Snap, int Row, bool ShowAttributes, bool WithAttributeBytes);

// Builds the full and the edit field lists of a snapshot (Fields owns the fields,
// EditFields borrows the editable ones of a length above 0). Ebcdic: inner nulls of a
// field's text become 0x40 instead of a blank. Returns whether every field's text is blank.
bool Gen3270Fields(const TOrvScreenSnapshot& Snap, bool Ebcdic, TORVFields& Fields, TORVFields& EditFields);
