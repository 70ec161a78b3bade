#pragma once
// The field class of TN5250 sessions and the two mappings that give a 5250 field its
// attribute set: the field format word (FFW) of its record, then the 5250 screen
// attribute byte, which also gives its extended attribute byte (EAB).

#include "uOrvFields.h"

#include <cstdint>

struct TField5250;

class TOrv5250Field : public TOrvField {
public:
    TOrv5250Field() = default;
    TOrv5250Field(int ScreenCols, int ScreenRows) : TOrvField(ScreenCols, ScreenRows) {}

    // Copies the two words and the text's code page too from another TOrv5250Field (the
    // words become 0 from any other field).
    void Assign(const TOrvField& Source) override;
    // A changed text marks the field modified; an unprotected monocase field keeps the
    // capitals of TextCodePage.
    void SetData(std::string_view Text) override;
    // 0 while both words are 0; otherwise the HLLAPI attribute byte of the field.
    int GetHllApiAttr() const override;
    int GetHllApiEab() const override;

    bool Bypass() const { return Attr().Contains(attByPass); }
    bool MonoCase() const { return Attr().Contains(attMonoCase); }
    bool AutoEnter() const { return Attr().Contains(attAutoEnter); }

    // The attribute set exactly as given (the session computes it with the mappings below).
    void SetAttrSet(TORVFieldAttribute Value) { SetAttrRaw(Value); }

    // The code page of the field's text: the TextCodePage of the session that built it.
    int TextCodePage() const { return FTextCodePage; }
    void SetTextCodePage(int Value) { FTextCodePage = Value; }

    uint16_t Word1 = 0;
    uint16_t Word2 = 0;

protected:
    std::unique_ptr<TOrvField> NewOfClass() const override { return std::make_unique<TOrv5250Field>(ScreenCols(), ScreenRows()); }

private:
    int FTextCodePage = 1252;
};

// The set a 5250 field starts from, before its FFW.
TORVFieldAttribute Orv5250StartSet();
// The FFW mapping: the starting set changed by the record's format words.
TORVFieldAttribute Orv5250FfwAttr(const TField5250& Record);
// The screen-attribute mapping applied to Set; Eab receives the field's EAB (left as it
// is for attributes that give none). Non-display attributes (0x27, 0x2F, 0x37, 0x3F and
// bytes outside 0x20-0x3F) always hide the field.
TORVFieldAttribute Orv5250ScreenAttr(uint8_t Attribute, TORVFieldAttribute Set, uint8_t& Eab);
// Whether a 5250 screen attribute hides what it covers.
bool Orv5250NonDisplay(uint8_t Attribute);
// The HLLAPI attribute byte for an attribute set (EditField adds 0x80).
uint8_t Orv5250HllApiAttr(TORVFieldAttribute Set, bool EditField);
// The HLLAPI form of an EAB.
uint8_t Orv5250HllApiEab(uint8_t Eab);
