#pragma once
// TOrvScreenSnapshot: one host screen as a session publishes it after a record. Everything a
// reader needs (the emulator, trace, sync, macros, GetScreenRow, the field lists) comes
// from one object, so rows, cursor, operator status and fields always belong to the same
// record. Planes are Rows x Cols bytes, row by row, with one meaning for both engines:
//
//   Chars      the character shown, in the display code page; 0 where nothing shows
//              (a null cell or an attribute cell)
//   FieldAttr  faAttrCell at a cell that holds a field attribute, else the flags of the
//              cell's field: protected, numeric, modified, hidden, intensified
//   Fore/Back  colour: 0 the default, then the host colours blue, red, pink, green,
//              turquoise, yellow, white (1-7)
//   Highlight  blink, reverse, underscore, column separator
//
// Engine holds the planes in the engine's own terms, for the engine's row and field
// functions; no other reader needs them.

#include "uOrvFields.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The two field lists of one screen: EditFields borrows its fields from Fields.
struct TOrvFieldLists {
    TORVFields Fields;     // every field of the screen, owned
    TORVFields EditFields; // the editable fields of Fields with a length above 0
    ~TOrvFieldLists() { EditFields.Clear(); }
    // A copy with fields of its own, to type into: the edit list borrows from the copy's
    // fields; cursors, header and sizes come along.
    std::shared_ptr<TOrvFieldLists> Copy() const;
};

enum TOrvFieldAttrBits : uint8_t {
    faProtected = 0x01,
    faNumeric = 0x02,
    faModified = 0x04,
    faHidden = 0x08,
    faIntensified = 0x10,
    faAttrCell = 0x80,
};

enum TOrvHighlightBits : uint8_t {
    hlBlink = 0x01,
    hlReverse = 0x02,
    hlUnderscore = 0x04,
    hlColumnSeparator = 0x08,
};

enum TOrvColor : uint8_t { clrDefault, clrBlue, clrRed, clrPink, clrGreen, clrTurquoise, clrYellow, clrWhite };

// Why the keyboard is locked, as bits; set and cleared by the engines in one place each.
enum TOrvLockReason : uint32_t {
    lrSystem = 0x01,   // the host has the keyboard (a write that kept it locked)
    lrSending = 0x02,  // an AID went out and the answer has not come
    lrWaiting = 0x04,  // a 5250 host has not yet unlocked the keyboard
    lrOperator = 0x08, // an operator error; only Reset clears it
};

struct TOrvOperatorStatus {
    uint32_t LockReasons = 0;
    int ErrorCode = 0; // with lrOperator
    bool InsertMode = false;
    bool MessageWaiting = false;

    bool Locked() const { return LockReasons != 0; }
    // The host, not the operator, holds the keyboard.
    bool SystemWait() const { return (LockReasons & (lrSystem | lrSending | lrWaiting)) != 0; }
    // The engines' status text: "SYSTEM", "SENDING", "WAITING", "X-LOCK" or empty.
    std::string Text() const { return LockText(LockReasons); }
    // The status text of a set of lock reasons (empty for none).
    static std::string LockText(uint32_t Reasons);

    bool operator==(const TOrvOperatorStatus&) const = default;
};

// Rows (0-based, inclusive) whose cells differ from the screen published before; empty
// when First > Last.
struct TOrvScreenRegion {
    int First = 0;
    int Last = -1;
    bool Empty() const { return First > Last; }
};

struct TOrvScreenSnapshot {
    uint64_t Sequence = 0; // counts the screens a session published
    int Rows = 0;
    int Cols = 0;
    int Cursor = 0; // linear, 0-based
    std::vector<uint8_t> Chars, FieldAttr, Fore, Back, Highlight;
    TOrvScreenRegion Changed;
    TOrvOperatorStatus Status;
    // The keyboard lock the session has announced (ceKbdLocked / ceKbdUnLocked) while this
    // screen is the published one; IsLocked() reads it.
    bool Locked = false;
    // A plain-text record (no data stream) is shown; its lines fill the first rows.
    bool PlainText = false;
    int PlainTextLines = 0;
    struct {
        std::vector<uint8_t> Chars, Flags, Ext;
    } Engine;
    // Never null in a published screen, and never changed after it: typing works on a
    // copy (TOrvFieldLists::Copy) that goes back to the session with the AID.
    std::shared_ptr<const TOrvFieldLists> Lists;

    // Sizes every plane for Rows x Cols (zero-filled).
    void Resize(int Rows, int Cols);
    int Size() const { return Rows * Cols; }
    // One row (from 0) of Chars as text, blanks for what shows nothing.
    std::string RowText(int Row) const;
    // Sets Changed from the rows that differ from Before (all rows when the size differs).
    void DiffFrom(const TOrvScreenSnapshot* Before);
};
