/*
 * Supplies the two sets of typing rules the emulator picks by session kind. The 3270 set accepts
 * every character and shows typed text in every field, while the 5250 set checks typed characters
 * against the field format and does not show typed text in magnetic-stripe fields. Each set also
 * turns a field's cells into reply text. Each set is one const object built on first use and
 * shared by every caller. Flags passed to the base constructor switch the behaviours that need no
 * code here.
 */
#include "uOrvEditRules.h"

#include "platform/ByteString.h"
#include "uOrvScreenCells.h"

namespace {

bool IsDigit(uint8_t Ch)
{
    return Ch >= '0' && Ch <= '9';
}

bool OneOf(uint8_t Ch, std::string_view Set)
{
    return Set.find(static_cast<char>(Ch)) != std::string_view::npos;
}

bool IsLetter(uint8_t Ch)
{
    return (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z');
}

// Dup and Field Mark fill cells as marks, whatever the field takes as characters.
bool IsMarkByte(uint8_t Ch)
{
    return Ch == 0x1C || Ch == 0x1E;
}

class T3270EditRules final : public TOrvEditRules {
public:
    T3270EditRules() : TOrvEditRules({ .SkipsByAttribute = true, .EraseInputResetsModified = true }) {}
    const char* Kind() const override { return "TN3270"; }
    // Every character gets the empty result, the same one the 5250 rules give an accepted
    // character.
    TOrvCharCheck CheckChar(TORVFieldAttribute, uint8_t, uint8_t, bool, bool) const override { return {}; }
    bool IsMaskCell(TORVFieldAttribute, uint8_t, bool) const override { return false; }
    bool ShowsTyped(TORVFieldAttribute) const override { return true; }
    std::string FieldText(std::string_view Cells) const override
    {
        // Nulls are not sent: what the operator left empty stays out of the reply.
        std::string text;
        for (char c : Cells)
            if (c != 0)
                text += c;
        return text;
    }
};

class T5250EditRules final : public TOrvEditRules {
public:
    T5250EditRules()
        : TOrvEditRules({ .HasFieldFormats = true,
              .HasErrorLine = true,
              .EabBeforeChar = true,
              .HomeAsksRecordBackspace = true,
              .DupFillsField = true,
              .SysReqAsksCommand = true,
              .NewScreenEndsInsert = true })
    {
    }
    const char* Kind() const override { return "TN5250"; }
    TOrvCharCheck CheckChar(TORVFieldAttribute Attr, uint8_t Ch, uint8_t Cell, bool SignCell, bool Mask) const override
    {
        using R = TOrvCharCheck;
        // Mark bytes pass before any format check, so Dup and Field Mark work even in numeric-only
        // fields.
        if (IsMarkByte(Ch))
            return {};
        // Formats are tested in this order and the first one present decides, so '+' passes in a
        // numeric-only field but gives Lock 10 in a numeric one.
        if (Attr.Contains(attNumericOnly)) {
            if (!(IsDigit(Ch) || OneOf(Ch, " +,-.")))
                return { R::Lock, 9 };
            // A valid character is still refused when the cell it would overwrite holds a mask
            // byte, such as a '/' already in a numeric field while a mask is in use.
            return IsMaskCell(Attr, Cell, Mask) ? R { R::Refuse } : R {};
        }
        if (Attr.Contains(attNumeric)) {
            if (!(IsDigit(Ch) || OneOf(Ch, " ,.")))
                return { R::Lock, 10 };
            return IsMaskCell(Attr, Cell, Mask) ? R { R::Refuse } : R {};
        }
        if (Attr.Contains(attSignedNumeric)) {
            // The last cell holds the sign, which only Field Minus writes.
            if (SignCell)
                return { R::Refuse };
            return IsDigit(Ch) ? R {} : R { R::Lock, 10 };
        }
        // Letters and " ',-." pass, so typing '7' here gives Lock 8.
        if (Attr.Contains(attAlphabeticOnly) && !(IsLetter(Ch) || OneOf(Ch, " ',-.")))
            return { R::Lock, 8 };
        return {};
    }
    bool IsMaskCell(TORVFieldAttribute Attr, uint8_t Ch, bool Mask) const override
    {
        if (!Mask)
            return false;
        if (Attr.Contains(attNumericOnly))
            return !(Ch == 0 || IsDigit(Ch) || OneOf(Ch, " +,-.}"));
        if (Attr.Contains(attNumeric))
            return !(Ch == 0 || IsDigit(Ch) || OneOf(Ch, " ,."));
        return false;
    }
    bool ShowsTyped(TORVFieldAttribute Attr) const override { return !Attr.Contains(attMagneticStripe); }
    std::string FieldText(std::string_view Cells) const override
    {
        // Empty cells inside the field are blanks; trailing fill goes, unless nothing else
        // is left (an erased field goes back as blanks).
        std::string text;
        for (char c : Cells)
            text += c != 0 ? c : ' ';
        // For example, three null cells become three blanks and are sent back as such.
        const std::string_view kept = StripTrailingFill(text);
        return kept.empty() ? text : std::string(kept);
    }
};

} // namespace

const TOrvEditRules& EditRulesFor(std::string_view SessionKind)
{
    static const T3270EditRules rules3270;
    static const T5250EditRules rules5250;
    // Any kind other than TN3270, an empty one included, gets the 5250 rules.
    if (SameText(SessionKind, "TN3270"))
        return rules3270;
    return rules5250;
}
