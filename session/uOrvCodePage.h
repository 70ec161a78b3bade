#pragma once
// EBCDIC code pages: the pairs of 256-byte tables (EBCDIC to display code, display code
// to EBCDIC) that every data stream translates through, the built-in tables, table
// files, the list of country code pages and the process-wide default pair.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TIniFile;

using TCodeTable = std::array<uint8_t, 256>;

// A built-in table: 256 bytes (EBCDIC to display code) or 512 (followed by the display
// code to EBCDIC half).
struct TCodePageResource {
    const char* Name;
    const uint8_t* Data;
    std::size_t Size;
};
std::span<const TCodePageResource> CodePageResources();

// A process-wide table that other threads read while it is replaced. Each table a
// reader gets is complete and immutable and stays valid for the life of the process;
// to translate a whole buffer with one table, take Get() once.
class TSharedCodeTable {
public:
    constexpr explicit TSharedCodeTable(const TCodeTable* Initial) : FTable(Initial) {}
    TSharedCodeTable(const TSharedCodeTable&) = delete;
    TSharedCodeTable& operator=(const TSharedCodeTable&) = delete;

    uint8_t operator[](uint8_t Code) const noexcept { return (*FTable.load(std::memory_order_acquire))[Code]; }
    const TCodeTable& Get() const noexcept { return *FTable.load(std::memory_order_acquire); }
    void Set(const TCodeTable& Table);

private:
    std::atomic<const TCodeTable*> FTable;
};

// The module-wide default pair, CP037/2 at start. Every load of a built-in EBCDIC-to-
// display half (LoadTable, LoadEbcTable) also lands in gEbc2asc, every LoadAscTable in
// gAsc2ebc: they hold the code page that a session loaded last.
extern TSharedCodeTable gEbc2asc;
extern TSharedCodeTable gAsc2ebc;

struct TORVCodePage {
    std::string_view Country;
    std::string_view CodePage;
};

// The country code pages offered to users, in this order.
inline constexpr std::array<TORVCodePage, 44> CPs = {{
    {"Australia", "037"},       {"Austria", "273"},         {"Austria", "1141"},
    {"Belgium", "500"},         {"Belgium", "1148"},        {"Canada", "037"},
    {"Canada", "1047"},         {"Canada", "1140"},         {"Czech", "2975"},
    {"Denmark", "277"},         {"Denmark", "1142"},        {"Finland", "278"},
    {"Finland", "1143"},        {"France", "297"},          {"France", "1147"},
    {"Germany", "273"},         {"Germany", "1141"},        {"Greece", "423"},
    {"Greece", "875"},          {"International", "850"},   {"Iceland", "871"},
    {"Iceland", "1149"},        {"Italy", "280"},           {"Italy", "1144"},
    {"Latin America", "284"},   {"Latin America", "1145"},  {"Netherlands", "037"},
    {"Norway", "277"},          {"Norway", "1142"},         {"Poland", "2978"},
    {"Portugal", "037"},        {"Russian", "2979"},        {"Spain", "284"},
    {"Spain", "1145"},          {"Sweden", "278"},          {"Sweden", "1143"},
    {"Switzerland", "500"},     {"Switzerland", "1148"},    {"United Kingdom", "285"},
    {"United Kingdom", "1146"}, {"United States", "037"},   {"United States", "037/2"},
    {"United States", "1047"},  {"United States", "1140"},
}};

// One line of the country list: Text "United States [CP037/2]", Number "037/2".
struct TCodePageLine {
    std::string Text;
    std::string Number;
};
// The lines of CPs, in the same order.
const std::vector<TCodePageLine>& CodePages();

// The built-in table that a code-page name means, or nullptr. Accepted: a table name
// ("CP1141", any case), a bare number ("1141", "037/2"), and a country line
// ("Germany [CP1141]"). The bare name "CP037" (or "037") means CP037/2; in a country
// line (Australia's) CP037 stays CP037.
const TCodePageResource* FindCodePage(std::string_view Name);

// The PC code page whose bytes the built-in table of Name gives: 1251 for the Russian
// tables, 1253 for the Greek, 1250 for the Czech and Polish, 850 for CP850, 1252 for all
// others. 0 when Name is no built-in table (loading it changes nothing).
int TableCodePage(std::string_view Name);

// For each display code, the highest EBCDIC code that gives it; display codes that no
// EBCDIC code gives take the EBCDIC substitute 0x3F.
TCodeTable InvertTable(const TCodeTable& EbcToAsc);

// Fills the pair from a built-in table; gEbc2asc takes the EBCDIC half. AscToEbc is the
// inverse of EbcToAsc, filled for the codes it does not reach from the table's own
// second half where it has one. An unknown name changes nothing; never raises.
void LoadTable(std::string_view Name, TCodeTable& AscToEbc, TCodeTable& EbcToAsc);
// EBCDIC half only (also into gEbc2asc); an unknown name raises "Invalid table".
void LoadEbcTable(std::string_view Name, TCodeTable& EbcToAsc);
// Display-to-EBCDIC half only (also into gAsc2ebc), as LoadTable makes it; an unknown
// name raises "Invalid table".
void LoadAscTable(std::string_view Name, TCodeTable& AscToEbc);

// Table files: ini files with the sections "Ascii-To-Ebcdic" and "Ebcdic-To-Ascii", keys
// and values of two hexadecimal digits. A file name without "/" is taken in the
// library's folder (or, when that is not writable, the user's data folder).
// Reading: a missing file or an empty name changes nothing (a missing file is logged); a
// missing or malformed entry keeps its identity value; AscToEbc[0] is always 0. A file
// without the "Ascii-To-Ebcdic" section gets that half by inverting the other.
// LoadTableFromFile takes the name as a connection string's TBL gives it, Windows-1252
// text, and opens the file of those letters; a name whose letters name no file is tried
// as UTF-8 bytes, the way a file name comes from C++ (and older strings kept one).
void LoadTableFromFile(const std::string& FileName, TCodeTable& AscToEbc, TCodeTable& EbcToAsc);
void LoadTableFromIni(const TIniFile& Ini, TCodeTable& AscToEbc, TCodeTable& EbcToAsc);
// Writes both sections (into the file's other content, saved atomically). An empty name
// writes nothing; errors raise.
void SaveTableToFile(const std::string& FileName, const TCodeTable& AscToEbc, const TCodeTable& EbcToAsc);
// Writes the 256 bytes of EbcToAsc as a raw file.
void SaveTableToBinFile(const std::string& FileName, const TCodeTable& AscToEbc, const TCodeTable& EbcToAsc);
