#include "IniFile.h"

#include "ByteString.h"
#include "Stream.h"

#include <cerrno>
#include <sys/stat.h>
#include <unordered_set>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A line break inside a written key or value would start new lines (other keys,
// other sections) in the file.
std::string OneLine(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

bool ParseInt(std::string_view s, int& out)
{
    if (s.empty())
        return false;
    size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size())
        return false;
    unsigned long long v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (base == 10) {
        if (v > (negative ? 0x80000000ull : 0x7FFFFFFFull))
            return false;
        out = negative ? int(-static_cast<long long>(v)) : int(v);
        return true;
    }
    // Hexadecimal covers the full 32 bits, as two's complement.
    const auto bits = static_cast<uint32_t>(v);
    out = static_cast<int>(negative ? uint32_t(0) - bits : bits);
    return true;
}

} // namespace

TIniFile::TIniFile(std::string FileName, unsigned NewFilePermissions)
    : FFileName(std::move(FileName)), FNewFilePermissions(NewFilePermissions)
{
    struct stat st {};
    if (!FFileName.empty() && ::stat(FFileName.c_str(), &st) == 0)
        SetText(LoadFileBytes(FFileName));
}

TIniFile::~TIniFile()
{
    if (!FModified)
        return;
    try {
        UpdateFile();
    } catch (...) {
        // A destructor cannot report; callers that must know call UpdateFile.
    }
}

TIniFile::TLine TIniFile::ParseLine(std::string Raw)
{
    TLine line;
    const std::string_view t = TrimBlanks(Raw);
    if (!t.empty() && t.front() == '[') {
        // The name runs to the last bracket, so a name that holds brackets ("[[pf1]]")
        // reads back as it was written.
        const size_t close = t.rfind(']');
        if (close != std::string_view::npos) {
            line.Kind = TLine::Header;
            line.Section = std::string(TrimBlanks(t.substr(1, close - 1)));
        }
    } else if (!t.empty() && t.front() != ';') {
        const size_t eq = t.find('=');
        if (eq != std::string_view::npos) {
            line.Kind = TLine::Entry;
            line.Key = std::string(TrimBlanks(t.substr(0, eq)));
        }
    }
    line.Raw = std::move(Raw);
    return line;
}

std::string TIniFile::ValueOf(const TLine& Line)
{
    std::string_view v = Line.Raw;
    v = TrimBlanks(v.substr(v.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

void TIniFile::SetText(std::string_view Bytes)
{
    FLines.clear();
    size_t start = 0;
    while (start < Bytes.size()) {
        size_t end = Bytes.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last)
            end = Bytes.size();
        std::string_view raw = Bytes.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        FLines.push_back(ParseLine(std::string(raw)));
        start = end + 1;
    }
    FModified = false;
}

std::string TIniFile::Text() const
{
    std::string out;
    for (const TLine& line : FLines) {
        out += line.Raw;
        out += "\r\n";
    }
    return out;
}

int TIniFile::FindSection(std::string_view Section) const
{
    const std::string_view name = TrimBlanks(Section);
    for (size_t i = 0; i < FLines.size(); ++i)
        if (FLines[i].Kind == TLine::Header && SameText(FLines[i].Section, name))
            return int(i);
    return -1;
}

size_t TIniFile::SectionEnd(size_t H) const
{
    size_t i = H + 1;
    while (i < FLines.size() && FLines[i].Kind != TLine::Header)
        ++i;
    return i;
}

int TIniFile::FindKey(int H, std::string_view Ident) const
{
    if (H < 0)
        return -1;
    const std::string_view key = TrimBlanks(Ident);
    const size_t end = SectionEnd(size_t(H));
    for (size_t i = size_t(H) + 1; i < end; ++i)
        if (FLines[i].Kind == TLine::Entry && SameText(FLines[i].Key, key))
            return int(i);
    return -1;
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const
{
    const int k = FindKey(FindSection(Section), Ident);
    return k < 0 ? std::string(Default) : ValueOf(FLines[size_t(k)]);
}

int TIniFile::ReadInteger(std::string_view Section, std::string_view Ident, int Default) const
{
    int v;
    return ParseInt(ReadString(Section, Ident, ""), v) ? v : Default;
}

bool TIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) const
{
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value)
{
    const std::string key = OneLine(TrimBlanks(Ident));
    const std::string raw = key + "=" + OneLine(Value);
    int h = FindSection(Section);
    if (h < 0) {
        std::string header(1, '[');
        header += OneLine(TrimBlanks(Section));
        header += ']';
        FLines.push_back(ParseLine(std::move(header)));
        FLines.push_back(ParseLine(raw));
        FModified = true;
        return;
    }
    const int k = FindKey(h, key);
    if (k >= 0) {
        // Keep the key as the file spells it.
        TLine& line = FLines[size_t(k)];
        const std::string updated = line.Key + "=" + OneLine(Value);
        if (line.Raw != updated) {
            line = ParseLine(updated);
            FModified = true;
        }
        return;
    }
    // After the section's last entry, so blank lines and comments before the next
    // section stay where they are.
    size_t at = size_t(h) + 1;
    const size_t end = SectionEnd(size_t(h));
    for (size_t i = size_t(h) + 1; i < end; ++i)
        if (FLines[i].Kind == TLine::Entry)
            at = i + 1;
    FLines.insert(FLines.begin() + std::ptrdiff_t(at), ParseLine(raw));
    FModified = true;
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Ident, int Value)
{
    WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value)
{
    WriteString(Section, Ident, Value ? "1" : "0");
}

std::vector<std::string> TIniFile::ReadSection(std::string_view Section) const
{
    std::vector<std::string> keys;
    for (size_t i : SectionEntries(Section))
        keys.push_back(FLines[i].Key);
    return keys;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const TLine& line : FLines)
        if (line.Kind == TLine::Header && seen.insert(UpperCase(line.Section)).second)
            names.push_back(line.Section);
    return names;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view Section) const
{
    std::vector<std::string> out;
    for (size_t i : SectionEntries(Section))
        out.push_back(FLines[i].Key + "=" + ValueOf(FLines[i]));
    return out;
}

std::vector<size_t> TIniFile::SectionEntries(std::string_view Section) const
{
    std::vector<size_t> lines;
    const int h = FindSection(Section);
    if (h < 0)
        return lines;
    std::unordered_set<std::string> seen;
    const size_t end = SectionEnd(size_t(h));
    for (size_t i = size_t(h) + 1; i < end; ++i)
        if (FLines[i].Kind == TLine::Entry && seen.insert(UpperCase(FLines[i].Key)).second)
            lines.push_back(i);
    return lines;
}

bool TIniFile::SectionExists(std::string_view Section) const
{
    return FindSection(Section) >= 0;
}

bool TIniFile::ValueExists(std::string_view Section, std::string_view Ident) const
{
    return FindKey(FindSection(Section), Ident) >= 0;
}

void TIniFile::EraseSection(std::string_view Section)
{
    for (int h = FindSection(Section); h >= 0; h = FindSection(Section)) {
        const size_t end = SectionEnd(size_t(h));
        FLines.erase(FLines.begin() + h, FLines.begin() + std::ptrdiff_t(end));
        FModified = true;
    }
}

void TIniFile::DeleteKey(std::string_view Section, std::string_view Ident)
{
    const int h = FindSection(Section);
    for (int k = FindKey(h, Ident); k >= 0; k = FindKey(h, Ident)) {
        FLines.erase(FLines.begin() + k);
        FModified = true;
    }
}

void TIniFile::UpdateFile()
{
    // An object without a file name is an ini text in memory only.
    if (!FModified || FFileName.empty())
        return;
    unsigned mode = FNewFilePermissions;
    struct stat st {};
    if (::stat(FFileName.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    SaveFileAtomically(FFileName, Text(), mode);
    FModified = false;
}
