#include "uOrvCharSets.h"

#include "ByteString.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <string>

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
    return codePage == kAnsiCodePage ? BytesToQString(Bytes) : Iconv(codePage, Bytes);
}
