#include "uOrvFtText.h"

#include "Exception.h"

#include <QString>

#include <cstdio>

namespace {

constexpr char32_t kBadUtf8 = 0xFFFFFFFF;

// The code point that starts at Text[At], strictly (no overlong forms, no surrogates);
// kBadUtf8 when the bytes there are not UTF-8. At moves past what was read.
char32_t NextCodePoint(std::string_view Text, size_t& At)
{
    const auto lead = static_cast<uint8_t>(Text[At++]);
    if (lead < 0x80)
        return lead;
    int more = 0;
    char32_t cp = 0, least = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, cp = lead & 0x07, least = 0x10000;
    } else {
        return kBadUtf8;
    }
    for (int i = 0; i < more; ++i) {
        if (At >= Text.size() || (static_cast<uint8_t>(Text[At]) & 0xC0) != 0x80)
            return kBadUtf8;
        cp = cp << 6 | (static_cast<uint8_t>(Text[At++]) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kBadUtf8;
    return cp;
}

[[noreturn]] void Refuse(size_t Line, size_t Column, const std::string& What)
{
    throw Exception("Line " + std::to_string(Line) + ", column " + std::to_string(Column) + ": " + What);
}

std::string CodePointName(char32_t Cp)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(Cp));
    return name;
}

} // namespace

std::string FtTextToHost(std::string_view File, bool CrLf, const TCodeTable& AscToEbc, const TCodeTable& EbcToAsc)
{
    std::string host;
    host.reserve(File.size() + File.size() / 16);
    size_t at = File.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    size_t line = 1, column = 1;
    bool afterCr = false;
    while (at < File.size()) {
        const char32_t cp = NextCodePoint(File, at);
        if (cp == kBadUtf8)
            Refuse(line, column, "the file is not UTF-8 text");
        if (cp == U'\n') {
            if (CrLf && !afterCr)
                host += '\r';
            host += '\n';
            ++line, column = 1, afterCr = false;
            continue;
        }
        afterCr = cp == U'\r';
        // A character beyond Latin-1, or a graphic that the host code page has only as a
        // control (or not at all), cannot be sent as it is.
        const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
        const auto b = static_cast<uint8_t>(cp);
        if (cp > 0xFF || EbcToAsc[AscToEbc[b]] != b || (!control && AscToEbc[b] < 0x40))
            Refuse(line, column, "the character " + CodePointName(cp) + " has no place in the host code page");
        host += static_cast<char>(b);
        ++column;
    }
    return host;
}

std::string FtTextFromHost(std::string_view Host, bool CrLf)
{
    QString text = QString::fromLatin1(Host.data(), static_cast<qsizetype>(Host.size()));
    if (CrLf)
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}
