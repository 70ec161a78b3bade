#include "uOrvCodePage.h"

#include "ByteString.h"
#include "Exception.h"
#include "IniFile.h"
#include "ModulePath.h"
#include "Stream.h"
#include "uOrvLog.h"

#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

// In uOrvCodePageTables.cpp (generated).
extern const TCodePageResource kCodePageResources[];
extern const std::size_t kCodePageResourceCount;
extern const TCodeTable kDefaultEbc2Asc;
extern const TCodeTable kDefaultAsc2Ebc;

constinit TSharedCodeTable gEbc2asc{&kDefaultEbc2Asc};
constinit TSharedCodeTable gAsc2ebc{&kDefaultAsc2Ebc};

namespace {

constexpr uint8_t kEbcdicSub = 0x3F;
constexpr const char* kAscSection = "Ascii-To-Ebcdic";
constexpr const char* kEbcSection = "Ebcdic-To-Ascii";

// Tables handed to readers are never freed: a reader may hold one while another thread
// replaces it. Equal tables share one copy, so the pool grows only with distinct
// tables, of which a process sees a handful.
const TCodeTable* Intern(const TCodeTable& Table)
{
    static std::mutex* lock = new std::mutex;
    static std::set<TCodeTable>* pool = new std::set<TCodeTable>;
    std::lock_guard guard(*lock);
    return &*pool->insert(Table).first;
}

// "CP037/2", "037/2", "37" -> number 37 and suffix "/2"; false when Name is no such form.
bool SplitNumber(std::string_view Name, unsigned& Number, std::string_view& Suffix)
{
    if (Name.size() >= 2 && (Name[0] == 'C' || Name[0] == 'c') && (Name[1] == 'P' || Name[1] == 'p'))
        Name.remove_prefix(2);
    size_t i = 0;
    Number = 0;
    while (i < Name.size() && Name[i] >= '0' && Name[i] <= '9' && i < 9)
        Number = Number * 10 + unsigned(Name[i++] - '0');
    if (i == 0)
        return false;
    Suffix = Name.substr(i);
    return true;
}

const TCodePageResource* FindResource(std::string_view Name)
{
    unsigned number = 0;
    std::string_view suffix;
    const bool numeric = SplitNumber(Name, number, suffix);
    for (const TCodePageResource& r : CodePageResources()) {
        if (SameText(r.Name, Name))
            return &r;
        unsigned rn = 0;
        std::string_view rs;
        if (numeric && SplitNumber(r.Name, rn, rs) && rn == number && SameText(rs, suffix))
            return &r;
    }
    return nullptr;
}

TCodeTable EbcHalf(const TCodePageResource& R)
{
    TCodeTable t;
    std::copy(R.Data, R.Data + 256, t.begin());
    return t;
}

// Inverse of the EBCDIC half over Base: where several EBCDIC codes give one display
// code, the highest stays.
TCodeTable InvertOver(const TCodeTable& EbcToAsc, TCodeTable Base)
{
    for (unsigned e = 0; e < 256; ++e)
        Base[EbcToAsc[e]] = uint8_t(e);
    return Base;
}

TCodeTable AscHalf(const TCodePageResource& R)
{
    TCodeTable base;
    if (R.Size >= 512)
        std::copy(R.Data + 256, R.Data + 512, base.begin());
    else
        base.fill(kEbcdicSub);
    return InvertOver(EbcHalf(R), base);
}

// A bare name lives in the library's folder, or in the user's data folder when the
// library's folder cannot take files.
std::string TablePath(const std::string& FileName, bool ForWriting)
{
    if (FileName.find('/') != std::string::npos)
        return FileName;
    const std::string module = ModuleDir() + FileName;
    if (ForWriting)
        return ::access(ModuleDir().c_str(), W_OK) == 0 ? module : UserDataDir() + FileName;
    struct stat st {};
    if (::stat(module.c_str(), &st) == 0)
        return module;
    const std::string user = UserDataDir() + FileName;
    return ::stat(user.c_str(), &st) == 0 ? user : module;
}

std::string HexByte(unsigned v)
{
    static const char kDigits[] = "0123456789ABCDEF";
    return {kDigits[(v >> 4) & 15], kDigits[v & 15]};
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Exactly two hexadecimal digits, or the identity value of the position. One pass over
// the section: a hostile file with many lines costs no more than reading it.
void ReadHalf(const TIniFile& Ini, const char* Section, TCodeTable& Table)
{
    for (unsigned i = 0; i < 256; ++i)
        Table[i] = uint8_t(i);
    for (const std::string& line : Ini.ReadSectionValues(Section)) {
        const size_t eq = line.find('=');
        const std::string_view key = std::string_view(line).substr(0, eq);
        const std::string_view v = std::string_view(line).substr(eq + 1);
        if (key.size() != 2 || HexDigit(key[0]) < 0 || HexDigit(key[1]) < 0)
            continue;
        if (v.size() == 2 && HexDigit(v[0]) >= 0 && HexDigit(v[1]) >= 0)
            Table[HexDigit(key[0]) * 16 + HexDigit(key[1])] = uint8_t(HexDigit(v[0]) * 16 + HexDigit(v[1]));
    }
}

} // namespace

std::span<const TCodePageResource> CodePageResources()
{
    return {kCodePageResources, kCodePageResourceCount};
}

void TSharedCodeTable::Set(const TCodeTable& Table)
{
    FTable.store(Intern(Table), std::memory_order_release);
}

const std::vector<TCodePageLine>& CodePages()
{
    static const std::vector<TCodePageLine> lines = [] {
        std::vector<TCodePageLine> out;
        for (const TORVCodePage& cp : CPs)
            out.push_back({std::string(cp.Country) + " [CP" + std::string(cp.CodePage) + "]", std::string(cp.CodePage)});
        return out;
    }();
    return lines;
}

const TCodePageResource* FindCodePage(std::string_view Name)
{
    while (!Name.empty() && Name.front() == ' ')
        Name.remove_prefix(1);
    while (!Name.empty() && Name.back() == ' ')
        Name.remove_suffix(1);
    const size_t open = Name.find('[');
    if (open != std::string_view::npos) {
        // A country line: the name between the brackets, taken as it stands.
        std::string_view inner = Name.substr(open + 1);
        const size_t close = inner.find(']');
        if (close != std::string_view::npos)
            inner = inner.substr(0, close);
        return FindResource(inner);
    }
    // The plain CP037 of the users' connection strings means the bracket layout of CP037/2.
    unsigned number = 0;
    std::string_view suffix;
    if (SplitNumber(Name, number, suffix) && number == 37 && suffix.empty())
        return FindResource("CP037/2");
    return FindResource(Name);
}

int TableCodePage(std::string_view Name)
{
    static constexpr struct {
        const char* Table;
        int CodePage;
    } kPages[] = {
        {"CP2979", 1251}, {"CP2979/2", 1251}, {"CP423", 1253}, {"CP875", 1253},
        {"CP2975", 1250}, {"CP2978", 1250},   {"CP850", 850},
    };
    const TCodePageResource* r = FindCodePage(Name);
    if (!r)
        return 0;
    for (const auto& p : kPages)
        if (SameText(r->Name, p.Table))
            return p.CodePage;
    return 1252;
}

TCodeTable InvertTable(const TCodeTable& EbcToAsc)
{
    TCodeTable base;
    base.fill(kEbcdicSub);
    return InvertOver(EbcToAsc, base);
}

void LoadTable(std::string_view Name, TCodeTable& AscToEbc, TCodeTable& EbcToAsc)
{
    try {
        const TCodePageResource* r = FindCodePage(Name);
        if (!r)
            return;
        const TCodeTable ebc = EbcHalf(*r);
        const TCodeTable asc = AscHalf(*r);
        gEbc2asc.Set(ebc);
        EbcToAsc = ebc;
        AscToEbc = asc;
    } catch (...) {
        // A failed load leaves both tables as they were.
    }
}

void LoadEbcTable(std::string_view Name, TCodeTable& EbcToAsc)
{
    const TCodePageResource* r = FindCodePage(Name);
    if (!r)
        throw Exception("Invalid table");
    const TCodeTable ebc = EbcHalf(*r);
    gEbc2asc.Set(ebc);
    EbcToAsc = ebc;
}

void LoadAscTable(std::string_view Name, TCodeTable& AscToEbc)
{
    const TCodePageResource* r = FindCodePage(Name);
    if (!r)
        throw Exception("Invalid table");
    const TCodeTable asc = AscHalf(*r);
    gAsc2ebc.Set(asc);
    AscToEbc = asc;
}

void LoadTableFromIni(const TIniFile& Ini, TCodeTable& AscToEbc, TCodeTable& EbcToAsc)
{
    TCodeTable asc, ebc;
    ReadHalf(Ini, kEbcSection, ebc);
    if (Ini.SectionExists(kAscSection))
        ReadHalf(Ini, kAscSection, asc);
    else
        asc = InvertTable(ebc);
    asc[0] = 0;
    AscToEbc = asc;
    EbcToAsc = ebc;
}

void LoadTableFromFile(const std::string& FileName, TCodeTable& AscToEbc, TCodeTable& EbcToAsc)
{
    if (FileName.empty())
        return;
    const auto isFile = [](const std::string& Path) {
        struct stat st {};
        return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    std::string path = TablePath(BytesToQString(FileName).toUtf8().toStdString(), false);
    if (!isFile(path)) {
        // Connection strings written before kept a path's UTF-8 bytes as they were.
        const std::string raw = TablePath(FileName, false);
        if (raw == path || !isFile(raw)) {
            MsgLog(1, "Conversion table " + path + " is no file; the tables stay as they were");
            return;
        }
        path = raw;
    }
    const TIniFile ini(path);
    LoadTableFromIni(ini, AscToEbc, EbcToAsc);
}

void SaveTableToFile(const std::string& FileName, const TCodeTable& AscToEbc, const TCodeTable& EbcToAsc)
{
    if (FileName.empty())
        return;
    TIniFile ini(TablePath(FileName, true));
    for (unsigned i = 0; i < 256; ++i)
        ini.WriteString(kEbcSection, HexByte(i), HexByte(EbcToAsc[i]));
    for (unsigned i = 0; i < 256; ++i)
        ini.WriteString(kAscSection, HexByte(i), HexByte(AscToEbc[i]));
    ini.UpdateFile();
}

void SaveTableToBinFile(const std::string& FileName, const TCodeTable& AscToEbc, const TCodeTable& EbcToAsc)
{
    if (FileName.empty())
        return;
    SaveFileAtomically(TablePath(FileName, true),
                       std::string_view(reinterpret_cast<const char*>(EbcToAsc.data()), EbcToAsc.size()));
}
