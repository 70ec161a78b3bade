/*
 * Gives a 5250 field its attribute set in two stages, then turns that set into HLLAPI bytes, and
 * implements the field class's copy, text and HLLAPI methods. Orv5250FfwAttr starts from
 * Orv5250StartSet and applies one add/remove step per format-word bit. Orv5250ScreenAttr then
 * applies the display kind of the screen attribute byte, sets the EAB and settles pairs that
 * contradict each other. Orv5250HllApiAttr and Orv5250HllApiEab turn the final set and EAB into
 * the bytes that GetHllApiAttr and GetHllApiEab report.
 */
#include "uOrv5250Field.h"

#include "uOrv5250Display.h"
#include "uOrvCharSets.h"

// The base copy runs first. From a source that is not a 5250 field both words become 0, so
// GetHllApiAttr then returns 0 for the copy.
void TOrv5250Field::Assign(const TOrvField& Source)
{
    TOrvField::Assign(Source);
    if (const auto* f = dynamic_cast<const TOrv5250Field*>(&Source)) {
        Word1 = f->Word1;
        Word2 = f->Word2;
        FTextCodePage = f->FTextCodePage;
    } else {
        Word1 = Word2 = 0;
    }
}

void TOrv5250Field::SetData(std::string_view Text)
{
    // Capitals are applied only when the field is both monocase and editable; a protected monocase
    // field keeps its text as given.
    const std::string s = MonoCase() && Editable() ? CodePageUpperCase(FTextCodePage, Text) : std::string(Text);
    // Only the first 255 characters of the new text take part in the comparison. Modified is only
    // ever set here, never cleared, so an unchanged text keeps an earlier mark.
    if (std::string_view(s).substr(0, 255) != std::string_view(GetData()))
        SetModified(true);
    SetRawData(s);
}

int TOrv5250Field::GetHllApiAttr() const
{
    if (Word1 == 0 && Word2 == 0)
        return 0;
    return Orv5250HllApiAttr(Attr(), Editable());
}

int TOrv5250Field::GetHllApiEab() const
{
    return Orv5250HllApiEab(Eab());
}

TORVFieldAttribute Orv5250StartSet()
{
    return {attProtected, attAlphanumeric, attNormal, attDisplay, attNonModified};
}

namespace {

struct TStep {
    TORVFieldAttribute Add;
    TORVFieldAttribute Remove;
};

// Adds first, then removes, so an attribute named in both Add and Remove ends up absent.
void Apply(TORVFieldAttribute& Set, const TStep& Step)
{
    Set = Set + Step.Add - Step.Remove;
}

} // namespace

TORVFieldAttribute Orv5250FfwAttr(const TField5250& R)
{
    TORVFieldAttribute s = Orv5250StartSet();
    const uint8_t f1 = R.Ffw1;
    const uint8_t f2 = R.Ffw2;
    // A field started without a format word (its first byte lacks the 01 identifier bits)
    // is output only: protected, never typed into, never sent back.
    if ((f1 & 0xC0) != 0x40) {
        // For example, a first byte of 0x00 fails the identifier check. The field returns as the
        // protected start set, with no shift, adjust or entry attributes.
        Apply(s, {{attProtected}, {attUnProtected}});
        return s;
    }
    if (f1 & 0x20)
        Apply(s, {{attByPass, attProtected}, {attUnProtected}});
    if (f1 & 0x10)
        Apply(s, {{attUnProtected, attDupEnable}, {}});
    if (f1 & 0x08)
        Apply(s, {{attUnProtected, attModified}, {attProtected, attNonModified}});
    // Always true here, since the identifier check requires bit 0x40. Example Ffw1 0x60: bypass
    // adds ByPass and Protected, this step swaps Protected back to UnProtected, and
    // Orv5250ScreenAttr later forces Protected again because ByPass remains.
    if (f1 & 0x40)
        Apply(s, {{attUnProtected}, {attProtected}});
    static const TStep kShift[8] = {
        {{attUnProtected, attAlphanumericShift}, {attProtected, attAlphanumeric}},
        {{attUnProtected, attAlphabeticOnly}, {attProtected, attAlphanumeric}},
        {{attUnProtected, attAlphanumeric}, {attProtected, attNumeric}},
        {{attUnProtected, attNumericOnly}, {attProtected, attAlphanumeric}},
        {{attUnProtected, attKataShift}, {attProtected, attAlphanumeric}},
        {{attUnProtected, attDigits}, {attProtected, attAlphanumeric}},
        {{attUnProtected, attMagneticStripe}, {attProtected, attAlphanumeric}},
        {{attUnProtected, attSignedNumeric}, {attProtected, attAlphanumeric}},
    };
    // The low three bits index kShift, e.g. Ffw1 0x47 selects entry 7, which replaces
    // attAlphanumeric with attSignedNumeric. Entry 2 removes attNumeric and keeps attAlphanumeric.
    Apply(s, kShift[f1 & 0x07]);
    // When both bits are set, field-exit-required wins and auto enter is not added.
    if (f2 & 0x40)
        Apply(s, {{attUnProtected, attFieldExitRequired}, {attProtected}});
    else if (f2 & 0x80)
        Apply(s, {{attUnProtected, attAutoEnter}, {attProtected}});
    if (f2 & 0x20)
        Apply(s, {{attUnProtected, attMonoCase}, {attProtected}});
    if (f2 & 0x08)
        Apply(s, {{attUnProtected, attMandatory}, {attProtected}});
    // The adjust value is tested from the most specific pattern. 7 gives mandatory fill, 6 right
    // blank, 5 right zero and 0 no adjust; values 1 to 4 add nothing.
    if ((f2 & 0x07) == 0x07)
        Apply(s, {{attUnProtected, attMandatoryFill}, {attProtected}});
    else if ((f2 & 0x06) == 0x06)
        s.Include(attRightBlank);
    else if ((f2 & 0x05) == 0x05)
        s.Include(attRightZero);
    else if ((f2 & 0x07) == 0)
        s.Include(attNoAdjust);
    return s;
}

// Hidden are bytes outside 0x20-0x3F and any byte whose low three bits are all set, i.e. 0x27,
// 0x2F, 0x37 and 0x3F.
bool Orv5250NonDisplay(uint8_t A)
{
    return A < 0x20 || A > 0x3F || (A & 0x07) == 0x07;
}

namespace {

enum TDisplayKind : uint8_t { dkUnchanged, dkNormal, dkInvisible, dkNonDisplay };

struct TAttrEntry {
    int Eab; // -1: not set
    TDisplayKind Kind;
};

// Screen attributes 0x20-0x3F.
constexpr TAttrEntry kAttr[32] = {
    {0x20, dkUnchanged}, {0xA0, dkNormal},    {0x38, dkUnchanged}, {0xB8, dkNormal},    // 20-23
    {0x24, dkNormal},    {0xA4, dkNormal},    {0x3C, dkNormal},    {0x00, dkInvisible}, // 24-27
    {0x10, dkUnchanged}, {0x90, dkNormal},    {0x50, dkNormal},    {0xD0, dkNormal},    // 28-2B
    {0x14, dkNormal},    {0x94, dkNormal},    {0x54, dkNormal},    {-1, dkNonDisplay},  // 2C-2F
    {0x2A, dkUnchanged}, {0xAA, dkNormal},    {0x32, dkUnchanged}, {0xB2, dkNormal},    // 30-33
    {0x2C, dkNormal},    {0xAC, dkNormal},    {0x34, dkNormal},    {0x00, dkNonDisplay}, // 34-37
    {0x18, dkUnchanged}, {0x98, dkNormal},    {0x08, dkUnchanged}, {0x88, dkNormal},    // 38-3B
    {0x1C, dkNormal},    {0x9C, dkNormal},    {0x0C, dkNormal},    {0x08, dkNonDisplay}, // 3C-3F
};

} // namespace

TORVFieldAttribute Orv5250ScreenAttr(uint8_t A, TORVFieldAttribute s, uint8_t& Eab)
{
    // What each display kind adds and takes away, by kind (dkUnchanged changes nothing).
    struct TChange {
        TORVFieldAttribute Add, Remove;
    };
    static constexpr TChange kChange[] = {
        {{}, {}},
        {{attNormal, attDisplay}, {attHigh, attInvisible, attNonDisplay}},
        {{attInvisible, attNonDisplay}, {attHigh, attNormal, attDisplay}},
        {{attInvisible, attNonDisplay}, {attDisplay}},
    };
    // A byte outside the table is treated as non-display with no EAB, so Eab keeps the caller's
    // value.
    const TAttrEntry e = A >= 0x20 && A <= 0x3F ? kAttr[A - 0x20] : TAttrEntry{-1, dkNonDisplay};
    if (e.Eab >= 0)
        Eab = static_cast<uint8_t>(e.Eab);
    // The display kind indexes kChange in enum order, so both must keep the same order.
    const TChange& c = kChange[e.Kind];
    s = s + c.Add - c.Remove;
    // The cleanup runs after the kind change. The bypass rule comes late, so a bypass field ends
    // protected even though its FFW mapping made it unprotected.
    if (s.Contains(attUnProtected))
        s.Exclude(attProtected);
    if (s.Contains(attInvisible))
        s.Exclude(attDisplay);
    if (s.Contains(attNonDisplay))
        s.Exclude(attDisplay);
    if (s.Contains(attHigh))
        s.Exclude(attNormal);
    if (s.Contains(attByPass)) {
        s.Exclude(attUnProtected);
        s.Include(attProtected);
    }
    if (s.Contains(attNumeric))
        s.Exclude(attAlphanumeric);
    return s;
}

// Shift codes are ORed, not assigned: each yields its listed value only when the set holds one
// shift attribute. For example, attDigits alone gives 0x0A, and with attEditField and attDisplay
// gives 0xCA.
uint8_t Orv5250HllApiAttr(TORVFieldAttribute s, bool EditField)
{
    uint8_t b = 0;
    if (EditField)
        b |= 0x80;
    if (s.Contains(attDisplay))
        b |= 0x40;
    if (s.Contains(attProtected))
        b |= 0x20;
    if (s.Contains(attHigh))
        b |= 0x10;
    if (s.Contains(attAlphabeticOnly))
        b |= 0x02;
    if (s.Contains(attNumericShift))
        b |= 0x04;
    if (s.Contains(attNumericOnly))
        b |= 0x06;
    if (s.Contains(attDigits))
        b |= 0x0A;
    if (s.Contains(attMagneticStripe))
        b |= 0x0C;
    if (s.Contains(attSignedNumeric))
        b |= 0x0E;
    if (s.Contains(attModified))
        b |= 0x01;
    return b;
}

// Moves four EAB bits to their HLLAPI positions and drops the rest, e.g. EAB 0x84 gives 0xC0.
uint8_t Orv5250HllApiEab(uint8_t Eab)
{
    uint8_t b = 0;
    if (Eab & 0x80)
        b |= 0x80;
    if (Eab & 0x40)
        b |= 0x20;
    if (Eab & 0x04)
        b |= 0x40;
    if (Eab & 0x02)
        b |= 0x01;
    return b;
}
