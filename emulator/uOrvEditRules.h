#pragma once
// TOrvEditRules: the typing rules in which 3270 and 5250 screens differ. The emulator
// chooses one object per session kind (EditRulesFor) and asks it at each use, instead of
// comparing terminal-type texts. Each rule is a decision on a field's attributes and the
// bytes of its cells, so tests drive them without a widget.

#include "uOrvFields.h"

#include <cstdint>
#include <string>
#include <string_view>

// What a typed character does to the cell it is typed into.
struct TOrvCharCheck {
    enum TResult { Write, Refuse, Lock };
    TResult Result = Write;
    int ErrorCode = -1; // the operator error (X-LOCK) with Lock

    bool operator==(const TOrvCharCheck&) const = default;
};

class TOrvEditRules {
public:
    virtual ~TOrvEditRules() = default;

    // The emulation type the rules are for: "TN3270" or "TN5250".
    virtual const char* Kind() const = 0;
    // Ch typed into a cell that holds Cell, of a field with Attr. SignCell: the cell is
    // the last of its field (a signed-numeric field's sign position). Mask: cells holding
    // a format character (a date's slashes) refuse typing (UseInvalidCharsAsMask).
    virtual TOrvCharCheck CheckChar(TORVFieldAttribute Attr, uint8_t Ch, uint8_t Cell, bool SignCell, bool Mask) const = 0;
    // Whether a cell holding Ch is a format character of the field, which typing,
    // deleting and the cursor pass over (never with Mask off).
    virtual bool IsMaskCell(TORVFieldAttribute Attr, uint8_t Ch, bool Mask) const = 0;
    // Whether an accepted character shows in its cell (a magnetic-stripe field keeps it
    // out of sight).
    virtual bool ShowsTyped(TORVFieldAttribute Attr) const = 0;
    // The text a typed field goes back to the host with, from its cells (0 = empty).
    virtual std::string FieldText(std::string_view Cells) const = 0;

    // The rules that are a plain yes or no per session kind.
    struct TTraits {
        // Fields carry format words (numeric only, signed numeric, alphabetic only, mask
        // cells) that typing is checked against.
        bool HasFieldFormats = false;
        // The screen has an operator error line below the host's rows, where X-LOCK shows
        // its error text.
        bool HasErrorLine = false;
        // In a row text with attribute bytes, a cell's extended byte stands before its
        // character (5250's screen attribute) rather than after it (3270).
        bool EabBeforeChar = false;
        // Where the cursor goes when typing fills a field: on by the next attribute cell
        // into the next field (3270), or to the next input field (5250).
        bool SkipsByAttribute = false;
        // Home on the first input field asks the host for the record before.
        bool HomeAsksRecordBackspace = false;
        // Dup and Field Mark fill the rest of a field that allows them (5250), or take one
        // cell of any input field and move on (3270).
        bool DupFillsField = false;
        // The System Request key asks for a command that goes out with it.
        bool SysReqAsksCommand = false;
        // A new screen with input fields ends insert mode.
        bool NewScreenEndsInsert = false;
        // Erase Input resets the fields' modified flags (the 3270's MDT), so that only what
        // is typed afterwards goes out; otherwise the erased fields count as changed and go
        // out blank.
        bool EraseInputResetsModified = false;
    };
    bool HasFieldFormats() const { return FTraits.HasFieldFormats; }
    bool HasErrorLine() const { return FTraits.HasErrorLine; }
    bool EabBeforeChar() const { return FTraits.EabBeforeChar; }
    bool SkipsByAttribute() const { return FTraits.SkipsByAttribute; }
    bool HomeAsksRecordBackspace() const { return FTraits.HomeAsksRecordBackspace; }
    bool DupFillsField() const { return FTraits.DupFillsField; }
    bool SysReqAsksCommand() const { return FTraits.SysReqAsksCommand; }
    bool NewScreenEndsInsert() const { return FTraits.NewScreenEndsInsert; }
    bool EraseInputResetsModified() const { return FTraits.EraseInputResetsModified; }

protected:
    explicit TOrvEditRules(const TTraits& Traits) : FTraits(Traits) {}

private:
    const TTraits FTraits;
};

// The rules for a session kind: 3270 for "TN3270" (any case), 5250 for any other.
const TOrvEditRules& EditRulesFor(std::string_view SessionKind);
