#include "uOrvCharSets.h"

#include "ByteString.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kAnsiCodePage = 1252;

constexpr std::array<TOrvCharSet, 19> kCharSets = {{
    {0, 1252, "Western"},
    {1, 1252, "Default"},
    {2, 1252, "Symbol"},
    {77, 10000, "Mac"},
    {128, 932, "Japanese"},
    {129, 949, "Hangul"},
    {130, 1361, "Johab"},
    {134, 936, "CHINESE_GB2312"},
    {136, 950, "CHINESE_BIG5"},
    {161, 1253, "Greek"},
    {162, 1254, "Turkish"},
    {163, 1258, "Vietnamese"},
    {177, 1255, "Hebrew"},
    {178, 1256, "Arabic"},
    {186, 1257, "Baltic"},
    {204, 1251, "Cyrillic"},
    {222, 874, "Thai"},
    {238, 1250, "Central European"},
    {255, 437, "OEM/DOS"},
}};

// glibc's name of a Windows code page.
std::string IconvName(int CodePage)
{
    switch (CodePage) {
    case 10000:
        return "MACINTOSH";
    case 1361:
        return "JOHAB";
    default:
        return CodePage >= 1250 && CodePage <= 1258 ? "WINDOWS-" + std::to_string(CodePage)
                                                    : "CP" + std::to_string(CodePage);
    }
}

QString Iconv(int CodePage, std::string_view Bytes)
{
    iconv_t cd = iconv_open("UTF-8", IconvName(CodePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return BytesToQString(Bytes);
    std::string in(Bytes);
    std::string out;
    char* ip = in.data();
    size_t il = in.size();
    char buf[1024];
    // A code page that composes characters holds the last one back until told to flush.
    auto flush = [&] {
        char* op = buf;
        size_t ol = sizeof buf;
        iconv(cd, nullptr, nullptr, &op, &ol);
        out.append(buf, static_cast<size_t>(op - buf));
    };
    while (il > 0) {
        char* op = buf;
        size_t ol = sizeof buf;
        const size_t r = iconv(cd, &ip, &il, &op, &ol);
        out.append(buf, static_cast<size_t>(op - buf));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // An undefined byte or a double-byte character cut at the end: mark it and go on.
            flush();
            out += "\xEF\xBF\xBD";
            ++ip;
            --il;
        }
    }
    flush();
    iconv_close(cd);
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

// The single-byte code pages read through a table of their 256 characters. 1255 and 1258
// are left out: their converter composes a letter with the accent that follows it.
constexpr std::array<int, 10> kSingleByte = {437, 850, 874, 1250, 1251, 1253, 1254, 1256, 1257, 10000};

struct TByteTable {
    bool Loaded = false;
    std::array<char16_t, 256> Text {};
    // The byte of each character the code page has, ordered by character.
    std::vector<std::pair<char16_t, char>> Bytes;
    TCapitalTable Capitals {};
};

std::optional<char> ByteOf(const TByteTable& Table, char16_t Ch)
{
    const auto it = std::lower_bound(Table.Bytes.begin(), Table.Bytes.end(), Ch,
                                     [](const auto& e, char16_t u) { return e.first < u; });
    return it != Table.Bytes.end() && it->first == Ch ? std::optional<char>(it->second) : std::nullopt;
}

// Text(b) is the character of byte b, Byte(c) the byte of character c if there is one.
// The simple (one-character) capital: a letter whose capital is two letters (ß) stays.
template <class TText, class TByte>
TCapitalTable BuildCapitals(TText Text, TByte Byte)
{
    TCapitalTable t;
    for (unsigned b = 0; b < 256; ++b) {
        const char16_t c = Text(b);
        const char16_t upper = QChar(c).toUpper().unicode();
        const std::optional<char> u = upper == c ? std::nullopt : Byte(upper);
        t[b] = static_cast<uint8_t>(u ? static_cast<unsigned char>(*u) : b);
    }
    return t;
}

// Each byte on its own through the converter: one UTF-16 unit, or U+FFFD.
TByteTable BuildTable(int CodePage)
{
    TByteTable t;
    iconv_t cd = iconv_open("UTF-16LE", IconvName(CodePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return t;
    for (unsigned b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char* ip = &in;
        size_t il = 1;
        unsigned char out[8];
        char* op = reinterpret_cast<char*>(out);
        size_t ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)
                        && iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
        t.Text[b] = ok && sizeof out - ol == 2 ? static_cast<char16_t>(out[0] | out[1] << 8) : char16_t(0xFFFD);
        if (t.Text[b] != 0xFFFD)
            t.Bytes.emplace_back(t.Text[b], static_cast<char>(b));
    }
    iconv_close(cd);
    std::stable_sort(t.Bytes.begin(), t.Bytes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    t.Capitals = BuildCapitals([&](unsigned b) { return t.Text[b]; }, [&](char16_t c) { return ByteOf(t, c); });
    t.Loaded = true;
    return t;
}

// The table of a code page, built at its first use; null when the code page has none.
// Never freed: a reader on another thread may hold one at exit.
const TByteTable* ByteTable(int CodePage)
{
    static auto* tables = new std::array<TByteTable, kSingleByte.size()>;
    static auto* once = new std::array<std::once_flag, kSingleByte.size()>;
    for (size_t i = 0; i < kSingleByte.size(); ++i) {
        if (kSingleByte[i] != CodePage)
            continue;
        std::call_once((*once)[i], [&] { (*tables)[i] = BuildTable(CodePage); });
        return (*tables)[i].Loaded ? &(*tables)[i] : nullptr;
    }
    return nullptr;
}

QString TableToQString(const TByteTable& Table, std::string_view Bytes)
{
    QString out(static_cast<qsizetype>(Bytes.size()), Qt::Uninitialized);
    for (size_t i = 0; i < Bytes.size(); ++i)
        out[static_cast<qsizetype>(i)] = QChar(Table.Text[static_cast<unsigned char>(Bytes[i])]);
    return out;
}

} // namespace

std::span<const TOrvCharSet> OrvCharSets()
{
    return kCharSets;
}

const TOrvCharSet* FindCharSet(int CharSet)
{
    for (const TOrvCharSet& c : kCharSets)
        if (c.CharSet == CharSet)
            return &c;
    return nullptr;
}

QString CharSetBytesToQString(int CharSet, std::string_view Bytes)
{
    const TOrvCharSet* c = FindCharSet(CharSet);
    const int codePage = c ? c->CodePage : kAnsiCodePage;
    if (codePage == kAnsiCodePage)
        return BytesToQString(Bytes);
    if (const TByteTable* t = ByteTable(codePage))
        return TableToQString(*t, Bytes);
    return Iconv(codePage, Bytes);
}

QString CodePageBytesToQString(int CodePage, std::string_view Bytes)
{
    const TByteTable* t = CodePage == kAnsiCodePage ? nullptr : ByteTable(CodePage);
    return t ? TableToQString(*t, Bytes) : BytesToQString(Bytes);
}

std::string QStringToCodePageBytes(int CodePage, const QString& Text)
{
    const TByteTable* t = CodePage == kAnsiCodePage ? nullptr : ByteTable(CodePage);
    if (!t)
        return QStringToBytes(Text);
    std::string out;
    out.reserve(static_cast<size_t>(Text.size()));
    for (QChar c : Text)
        out.push_back(ByteOf(*t, c.unicode()).value_or('?'));
    return out;
}

const TCapitalTable& CodePageCapitals(int CodePage)
{
    if (const TByteTable* t = CodePage == kAnsiCodePage ? nullptr : ByteTable(CodePage))
        return t->Capitals;
    static const TCapitalTable ansi = BuildCapitals(
        [](unsigned b) { return BytesToQString(std::string(1, static_cast<char>(b))).at(0).unicode(); },
        [](char16_t c) {
            const std::string b = QStringToBytes(QString(QChar(c)));
            return BytesToQString(b) == QString(QChar(c)) ? std::optional<char>(b[0]) : std::nullopt;
        });
    return ansi;
}

std::string CodePageUpperCase(int CodePage, std::string_view Bytes)
{
    const TCapitalTable& capitals = CodePageCapitals(CodePage);
    std::string out(Bytes);
    for (char& c : out)
        c = static_cast<char>(capitals[static_cast<unsigned char>(c)]);
    return out;
}
