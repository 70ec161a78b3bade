#include "uOrvScreenCells.h"

#include <algorithm>
#include <limits>

void TScreenCells::Set(int Col, int Row, uint8_t Char, int16_t Index)
{
    if (!Inside(Col, Row))
        return;
    FChars[At(Col, Row)] = Char;
    FIndex[At(Col, Row)] = Index;
}

void TScreenCells::SetChar(int Col, int Row, uint8_t Char)
{
    if (Inside(Col, Row))
        FChars[At(Col, Row)] = Char;
}

void TScreenCells::SetIndex(int Col, int Row, int16_t Index)
{
    if (Inside(Col, Row))
        FIndex[At(Col, Row)] = Index;
}

void TScreenCells::Clear()
{
    FChars.fill(0);
    FIndex.fill(NoField);
}

void TScreenCells::PutField(const TOrvField& Field, int FieldIndex, int Rows, int Cols)
{
    if (FieldIndex < 0 || FieldIndex > std::numeric_limits<int16_t>::max())
        return;
    const auto index = static_cast<int16_t>(FieldIndex);

    int attrCol = Field.Col() - 2;
    int attrRow = Field.Row() - 1;
    if (attrCol < 0) {
        attrCol = Cols - 1;
        attrRow = Field.Row() == 1 ? Rows - 1 : attrRow - 1;
    }
    if (Inside(attrCol, attrRow) && Index(attrCol, attrRow) == NoField)
        Set(attrCol, attrRow, AttrChar, index);

    const int row = Field.Row() - 1;
    if (row < 0 || row >= MaxRows)
        return;
    const std::string& data = Field.Data();
    const int first = Field.Col() - 1;
    const int from = std::max(0, -first);
    const int to = std::min<int>(Field.Len(), MaxCols - first);
    for (int k = from; k < to; ++k) {
        const auto ch = k < static_cast<int>(data.size()) ? static_cast<uint8_t>(data[static_cast<size_t>(k)]) : uint8_t(0);
        Set(first + k, row, ch, index);
    }
}

uint8_t ScreenAttrByte(const TOrvField& Field, bool InEditList, bool Tn5250)
{
    const TORVFieldAttribute a = Field.Attr();
    int b = 0;
    if (a.Contains(attProtected))
        b |= 0x20;
    if (a.Contains(attModified))
        b |= 0x01;
    if (Tn5250) {
        if (InEditList)
            b |= 0x80;
        if (a.Contains(attDisplay))
            b |= 0x40;
        if (a.Contains(attHigh))
            b |= 0x10;
        static constexpr struct {
            TORVAttrTypes Attr;
            int Shift;
        } Shifts[] = { { attAlphabeticOnly, 0x02 }, { attNumericShift, 0x04 }, { attNumericOnly, 0x06 },
            { attDigits, 0x0A }, { attMagneticStripe, 0x0C }, { attSignedNumeric, 0x0E } };
        for (const auto& s : Shifts)
            if (a.Contains(s.Attr))
                b |= s.Shift;
    } else {
        if (InEditList)
            b |= 0xC0;
        if (a.Contains(attNumeric))
            b |= 0x10;
        if (a.Contains(attNormal) && a.Contains(attDisplay))
            b += 0x04;
        if (a.Contains(attHigh) && a.Contains(attDisplay))
            b += 0x08;
        if (a.Contains(attInvisible) && a.Contains(attNonDisplay))
            b += 0x0C;
    }
    return static_cast<uint8_t>(b);
}

uint8_t ScreenExtByte(uint8_t Eab, bool Tn5250)
{
    int b = 0;
    if (Tn5250) {
        if (Eab & 0x80)
            b |= 0x80;
        if (Eab & 0x04)
            b |= 0x40;
        if (Eab & 0x40)
            b |= 0x20;
        if (Eab & 0x02)
            b |= 0x01;
    } else {
        if (Eab & 0x80)
            b |= 0x80;
        if (Eab & 0x04)
            b |= 0xC0;
        if (Eab & 0x40)
            b |= 0x40;
        b |= Eab & 0x38;
    }
    return static_cast<uint8_t>(b);
}

std::string_view StripTrailingFill(std::string_view Text)
{
    const auto fill = [](unsigned char b) { return b == ' ' || (b >= 0x01 && b <= 0x1B) || b == 0x1D || b == 0x1F; };
    while (!Text.empty() && fill(static_cast<unsigned char>(Text.back())))
        Text.remove_suffix(1);
    return Text;
}
