/*
 * Converts between Windows-1252 byte strings and QString, one byte to one UTF-16 unit, and
 * compares, case-folds and trims byte strings without any locale. The kHigh table serves both
 * directions: BytesToQString indexes it for bytes 0x80..0x9F, and ToByte searches it to go back.
 * FitsByteString runs both conversions in turn to learn whether the text survives them.
 */
#include "ByteString.h"

#include <array>

namespace {

// 0x80..0x9F of Windows-1252; undefined positions keep their own value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Below 0x80 and in 0xA0..0xFF the code point equals the byte; any other unit is found by a linear
// search of kHigh, whose index plus 0x80 is the byte.
char ToByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c)
            return static_cast<char>(0x80 + i);
    // Any other unit becomes '?'. This includes each half of a surrogate pair, so a character
    // outside the BMP yields two.
    return '?';
}

// Maps a byte to its uppercase form: ASCII and 0xE0..0xFE sit 32 above their capitals, the three
// paired letters in 0x9A..0x9E sit 16 above, and 0xFF pairs with 0x9F; 0xF7 is left as it is.
unsigned char Fold(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 32;
    if (c == 0x9A || c == 0x9C || c == 0x9E)
        return c - 16;
    if (c == 0xFF)
        return 0x9F;
    return c;
}

// The inverse of Fold over the same pairs, so 0xC9 becomes 0xE9; 0xD7 is left as it is.
unsigned char Lower(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c == 0x8A || c == 0x8C || c == 0x8E)
        return c + 16;
    if (c == 0x9F)
        return 0xFF;
    return c;
}

} // namespace

QString BytesToQString(std::string_view Bytes)
{
    QString out;
    out.resize(static_cast<qsizetype>(Bytes.size()));
    for (size_t i = 0; i < Bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(Bytes[i]);
        out[static_cast<qsizetype>(i)] = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
    }
    return out;
}

std::string QStringToBytes(const QString& Text)
{
    std::string out;
    out.reserve(static_cast<size_t>(Text.size()));
    for (QChar c : Text)
        out.push_back(ToByte(c.unicode()));
    return out;
}

bool FitsByteString(const QString& Text)
{
    // A '?' already in Text maps back to itself, so only characters that ToByte replaces make this
    // false.
    return BytesToQString(QStringToBytes(Text)) == Text;
}

QString BytesToFileName(std::string_view Bytes)
{
    return QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
}

// Returns the difference of the first differing folded bytes, so "abc" against "ABD" gives 0x43 -
// 0x44 = -1. When one string is a prefix of the other, the shorter sorts first.
int CompareText(std::string_view A, std::string_view B)
{
    const size_t n = std::min(A.size(), B.size());
    for (size_t i = 0; i < n; ++i) {
        const int a = Fold(static_cast<unsigned char>(A[i]));
        const int b = Fold(static_cast<unsigned char>(B[i]));
        if (a != b)
            return a - b;
    }
    return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
}

bool SameText(std::string_view A, std::string_view B)
{
    // The size test comes first so that strings of different length fail without a scan.
    return A.size() == B.size() && CompareText(A, B) == 0;
}

std::string UpperCase(std::string_view S)
{
    std::string out(S);
    for (char& c : out)
        c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
    return out;
}

std::string LowerCase(std::string_view S)
{
    std::string out(S);
    for (char& c : out)
        c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
    return out;
}

std::string Trim(std::string_view S)
{
    size_t b = 0, e = S.size();
    // Every byte up to and including the space counts as blank, so control bytes are trimmed but
    // 0xA0 is not; an all-blank string gives an empty result.
    while (b < e && static_cast<unsigned char>(S[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ')
        --e;
    return std::string(S.substr(b, e - b));
}
