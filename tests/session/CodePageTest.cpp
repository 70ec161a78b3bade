/*
 * Checks the built-in EBCDIC code page tables and the functions that find, load, invert, save and
 * apply them. The expected tables are built independently from glibc's iconv by Recipes and
 * Expected, then compared with the first 256 bytes of each resource, read through Resource and
 * Half. Later tests resolve names and country lines through FindCodePage and load tables into
 * caller arrays and the process-wide gEbc2asc and gAsc2ebc. They also map tables to PC code pages
 * for text and capitals, and read and write INI table files. Loading changes the shared process
 * tables, so tests that load restore the CP037/2 pair when they finish.
 */
#include "uOrvCodePage.h"

#include "uOrvCharSets.h"

#include "ByteString.h"
#include "Exception.h"
#include "IniFile.h"
#include "Stream.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <iconv.h>
#include <map>
#include <optional>
#include <thread>

namespace {

// --- the tables against glibc's iconv ------------------------------------------------

std::optional<std::string> Iconv(const char* from, const char* to, const std::string& in)
{
    // Converts a whole short string from one iconv encoding to another. It returns nullopt if
    // iconv cannot open the pair, rejects a byte, or leaves input unconsumed. The 16-byte output
    // buffer is enough for the single characters used here: one byte to UCS-4BE gives 4 bytes.
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return std::nullopt;
    // iconv advances a non-const input pointer, so it works on a copy of the caller's string.
    std::string src = in;
    char out[16];
    char* ip = src.data();
    size_t il = src.size();
    char* op = out;
    size_t ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // When il is not zero, part of the input was not converted, for example an incomplete sequence
    // at the end. That counts as a failure just like an error return.
    if (r == size_t(-1) || il != 0)
        return std::nullopt;
    return std::string(out, size_t(op - out));
}

std::optional<uint32_t> CodePoint(const char* ibm, unsigned e)
{
    // One EBCDIC byte in the named IBM code page becomes one UCS-4BE code point. Bytes that iconv
    // does not map give nullopt.
    const auto u = Iconv(ibm, "UCS-4BE", std::string(1, char(e)));
    if (!u || u->size() != 4)
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(u->data());
    // Reassembles the big-endian bytes, so 00 00 20 AC gives 0x20AC.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Latin1 uses a code point below 256 directly as the display byte. Euro does the same but
// exchanges the euro sign and 0x80. Charset re-encodes the code point through the Display
// character set.
enum Form { Latin1, Euro, Charset };

// Swaps are EBCDIC-to-display entries that Expected writes over everything else once both filling
// passes are done.
struct Recipe {
    const char* Name;
    const char* Ibm;
    Form Kind;
    const char* Display; // for Charset
    std::map<unsigned, unsigned> Swaps;
};

// What each built-in table is: the EBCDIC code page in iconv and how its characters land
// on the display side. Codes that iconv cannot carry take the lowest free display codes.
const std::vector<Recipe>& Recipes()
{
    // Built once on first call. The first test requires exactly one recipe per built-in resource.
    static const std::vector<Recipe> r = {
        {"CP037", "IBM037", Latin1, nullptr, {}},
        {"CP037/2", "IBM037", Latin1, nullptr, {{0xAD, 0x5B}, {0xBD, 0x5D}, {0xBA, 0xDD}, {0xBB, 0xA8}}},
        {"CP1047", "IBM1047", Latin1, nullptr, {}},
        {"CP273", "IBM273", Latin1, nullptr, {}},
        {"CP500", "IBM500", Latin1, nullptr, {}},
        {"CP277", "IBM277", Latin1, nullptr, {}},
        {"CP278", "IBM278", Latin1, nullptr, {}},
        {"CP280", "IBM280", Latin1, nullptr, {}},
        {"CP284", "IBM284", Latin1, nullptr, {}},
        {"CP285", "IBM285", Latin1, nullptr, {}},
        {"CP297", "IBM297", Latin1, nullptr, {}},
        {"CP871", "IBM871", Latin1, nullptr, {}},
        {"CP1140", "IBM1140", Euro, nullptr, {}},
        {"CP1141", "IBM1141", Euro, nullptr, {}},
        {"CP1142", "IBM1142", Euro, nullptr, {}},
        {"CP1143", "IBM1143", Euro, nullptr, {}},
        {"CP1144", "IBM1144", Euro, nullptr, {}},
        {"CP1145", "IBM1145", Euro, nullptr, {}},
        {"CP1146", "IBM1146", Euro, nullptr, {}},
        {"CP1147", "IBM1147", Euro, nullptr, {}},
        {"CP1148", "IBM1148", Euro, nullptr, {}},
        {"CP1149", "IBM1149", Euro, nullptr, {}},
        {"CP850", "IBM037", Charset, "IBM850", {}},
        {"CP2975", "IBM870", Charset, "WINDOWS-1250", {}},
        {"CP2978", "IBM1153", Charset, "WINDOWS-1250", {}},
        {"CP2979", "IBM1025", Charset, "WINDOWS-1251", {}},
        {"CP2979/2", "IBM1154", Charset, "WINDOWS-1251", {}},
        {"CP423", "IBM423", Charset, "WINDOWS-1253", {}},
        {"CP875", "IBM875", Charset, "WINDOWS-1253", {}},
    };
    return r;
}

// Builds the table a resource should hold, in three steps. The first pass maps each EBCDIC code by
// Kind and skips any display byte that a lower EBCDIC code already claimed, so the table stays
// one-to-one. The second pass gives each code left unmapped the lowest free display byte, in
// ascending EBCDIC order, and counts these codes in *unconvertible. The last step applies Swaps.
TCodeTable Expected(const Recipe& r, int* unconvertible)
{
    std::array<int, 256> out;
    out.fill(-1);
    // Linear search over all 256 entries. The fill value -1 never equals a candidate, because
    // candidates are only tested when they are 0 or more.
    auto taken = [&](int v) { return std::find(out.begin(), out.end(), v) != out.end(); };
    for (unsigned e = 0; e < 256; ++e) {
        const auto cp = CodePoint(r.Ibm, e);
        int v = -1;
        // A Euro recipe sends U+20AC to display 0x80 and sends code point 0x80 to 0xA4, so neither
        // of the two is lost.
        if (cp && r.Kind == Euro && *cp == 0x20AC)
            v = 0x80;
        else if (cp && r.Kind == Euro && *cp == 0x80)
            v = 0xA4;
        else if (cp && r.Kind != Charset && *cp < 256)
            v = int(*cp);
        else if (cp && r.Kind == Charset) {
            // Re-encodes the code point as four big-endian bytes, the input form that iconv
            // expects for UCS-4BE.
            const std::string u = {char(*cp >> 24), char(*cp >> 16), char(*cp >> 8), char(*cp)};
            const auto b = Iconv("UCS-4BE", r.Display, u);
            // Only a single-byte result fits a one-byte display table. Anything longer, or a
            // failed conversion, leaves the code unmapped.
            if (b && b->size() == 1)
                v = static_cast<unsigned char>((*b)[0]);
        }
        // The first EBCDIC code to reach a display byte keeps it. A later code that gives the same
        // byte falls through to the second pass.
        if (v >= 0 && !taken(v))
            out[e] = v;
    }
    // next persists across the loop, so the search never goes back. If display bytes 0x00 to 0x03
    // are taken, the first unmapped code gets 0x04, and the search for the next one starts there.
    int next = 0;
    *unconvertible = 0;
    for (unsigned e = 0; e < 256; ++e) {
        if (out[e] >= 0)
            continue;
        ++*unconvertible;
        while (taken(next))
            ++next;
        out[e] = next;
    }
    // The swaps for CP037/2 exchange values between entries that CP037 already holds, so the
    // result stays a permutation.
    for (const auto& [e, v] : r.Swaps)
        out[e] = int(v);
    TCodeTable t;
    for (unsigned e = 0; e < 256; ++e)
        t[e] = uint8_t(out[e]);
    return t;
}

// Copies 256 bytes starting at offset. An offset of 256 reads the second half of a 512-byte
// resource.
TCodeTable Half(const TCodePageResource& r, unsigned offset = 0)
{
    TCodeTable t;
    std::copy(r.Data + offset, r.Data + offset + 256, t.begin());
    return t;
}

// The name must match exactly, including case. An unknown name throws, which fails the calling
// test.
const TCodePageResource& Resource(const char* name)
{
    for (const TCodePageResource& r : CodePageResources())
        if (std::string(r.Name) == name)
            return r;
    throw std::runtime_error(std::string("no table ") + name);
}

TEST(CodePage, EveryTableEqualsIconv)
{
    // Together with the lookup by name below, this ties every resource to exactly one recipe.
    ASSERT_EQ(CodePageResources().size(), Recipes().size());
    for (const Recipe& r : Recipes()) {
        SCOPED_TRACE(r.Name);
        const TCodePageResource& res = Resource(r.Name);
        int unconvertible = 0;
        const TCodeTable expected = Expected(r, &unconvertible);
        EXPECT_EQ(Half(res), expected);
        // Every table is a permutation, so the pair round-trips.
        TCodeTable sorted = Half(res);
        // A permutation of 0 to 255, once sorted, reads 0, 1, 2 and so on, which the loop checks
        // entry by entry.
        std::sort(sorted.begin(), sorted.end());
        for (unsigned i = 0; i < 256; ++i)
            ASSERT_EQ(sorted[i], i);
        // The Latin-1 tables need at most IBM 285's overline placed by hand; the other
        // character sets lack the C1 controls and some graphics of their code pages.
        if (r.Kind != Charset)
            EXPECT_LE(unconvertible, 1);
        // Only CP423 and CP875 store 512 bytes. Their second half must equal the inversion of the
        // first.
        EXPECT_EQ(res.Size, std::string(r.Name) == "CP423" || std::string(r.Name) == "CP875" ? 512u : 256u);
        if (res.Size == 512)
            EXPECT_EQ(Half(res, 256), InvertTable(Half(res)));
    }
}

TEST(CodePage, KeyCharactersOfEachTableAndTheSwapsBetweenVariants)
{
    const struct {
        const char* Table;
        unsigned Ebcdic;
        unsigned Display;
    } cases[] = {
        {"CP037", 0x40, 0x20},   {"CP037", 0xC1, 0x41},   {"CP037", 0x4A, 0xA2},   {"CP037", 0x5F, 0xAC},
        {"CP037", 0x04, 0x9C},   {"CP037", 0xAD, 0xDD},   {"CP037", 0xBA, 0x5B},   {"CP037/2", 0xAD, 0x5B},
        {"CP037/2", 0xBD, 0x5D}, {"CP037/2", 0xBA, 0xDD}, {"CP037/2", 0xBB, 0xA8}, {"CP285", 0x5B, 0xA3},
        {"CP277", 0x5B, 0xC5},   {"CP277", 0x7B, 0xC6},   {"CP277", 0x7C, 0xD8},   {"CP1140", 0x9F, 0x80},
        {"CP1140", 0x20, 0xA4},  {"CP1142", 0x5A, 0x80},  {"CP1143", 0x5A, 0x80},  {"CP1149", 0x9F, 0x80},
        {"CP850", 0xC1, 0x41},   {"CP850", 0x4A, 0xBD},   {"CP2979", 0xC1, 0x41},  {"CP875", 0xC1, 0x41},
    };
    // Spot checks of single entries, including the four exchanged positions that tell CP037/2
    // apart from CP037.
    for (const auto& c : cases)
        EXPECT_EQ(Half(Resource(c.Table))[c.Ebcdic], c.Display) << c.Table << " " << std::hex << c.Ebcdic;

    // Lists the EBCDIC codes, in ascending order, where two tables give different display bytes.
    auto differences = [](const char* a, const char* b) {
        std::vector<unsigned> d;
        for (unsigned e = 0; e < 256; ++e)
            if (Half(Resource(a))[e] != Half(Resource(b))[e])
                d.push_back(e);
        return d;
    };
    // CP1047 differs from CP037 at exactly six positions.
    EXPECT_EQ(differences("CP037", "CP1047"), (std::vector<unsigned>{0x5F, 0xAD, 0xB0, 0xBA, 0xBB, 0xBD}));
    EXPECT_EQ(differences("CP037", "CP037/2"), (std::vector<unsigned>{0xAD, 0xBA, 0xBB, 0xBD}));
    // The euro forms differ from their base tables at the euro sign and at 0x20, and
    // where IBM's own code pages differ beyond the euro: 1143 swaps the backslash and "É" of 278
    // (0x71, 0xE0), 1149 swaps "þ" and "Þ" of 871 (0x4A, 0xC0).
    const struct {
        const char* Euro;
        const char* Base;
        std::vector<unsigned> Differences;
    } euro[] = {
        {"CP1140", "CP037", {0x20, 0x9F}}, {"CP1141", "CP273", {0x20, 0x9F}},
        {"CP1142", "CP277", {0x20, 0x5A}}, {"CP1143", "CP278", {0x20, 0x5A, 0x71, 0xE0}},
        {"CP1144", "CP280", {0x20, 0x9F}}, {"CP1145", "CP284", {0x20, 0x9F}},
        {"CP1146", "CP285", {0x20, 0x9F}}, {"CP1147", "CP297", {0x20, 0x9F}},
        {"CP1148", "CP500", {0x20, 0x9F}}, {"CP1149", "CP871", {0x20, 0x4A, 0x9F, 0xC0}},
    };
    for (const auto& c : euro)
        EXPECT_EQ(differences(c.Euro, c.Base), c.Differences) << c.Euro;
}

// --- names ------------------------------------------------------------------------------

TEST(CodePage, NamesResolveTheSameForEveryLoader)
{
    const struct {
        const char* Name;
        const char* Table; // nullptr: none
    } cases[] = {
        {"CP037", "CP037/2"},                   // the bare CP037 means CP037/2
        {"037", "CP037/2"},
        {"37", "CP037/2"},
        {"cp037", "CP037/2"},
        {"United States [CP037/2]", "CP037/2"}, // a country line
        {"Australia [CP037]", "CP037"},         // in a country line CP037 stays CP037
        {"Germany [CP1141]", "CP1141"},
        {"Greece [CP875]", "CP875"},
        {"  Russian [CP2979]  ", "CP2979"},
        {"[CP500", "CP500"},
        {"Nowhere [CP999]", nullptr},
        {"cp1141", "CP1141"},
        {"1141", "CP1141"},
        {"CP2979/2", "CP2979/2"},
        {"2979/2", "CP2979/2"},
        {"037/2", "CP037/2"},
        {"CP037/3", nullptr},
        {"CP", nullptr},
        {"", nullptr},
        {"Latin America [CP1145]", "CP1145"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // FindCodePage returns null for a name it does not know, and the expected table is null in
        // exactly those cases.
        const TCodePageResource* r = FindCodePage(c.Name);
        ASSERT_EQ(r == nullptr, c.Table == nullptr);
        if (!r)
            continue;
        EXPECT_STREQ(r->Name, c.Table);
        TCodeTable a, e, a2, e2;
        // All three loaders, given the same name, must agree with FindCodePage.
        LoadTable(c.Name, a, e);
        LoadEbcTable(c.Name, e2);
        LoadAscTable(c.Name, a2);
        EXPECT_EQ(e, Half(*r));
        EXPECT_EQ(e2, e);
        EXPECT_EQ(a2, a);
        // The ASCII side that LoadTable produces is the inversion of its EBCDIC side.
        EXPECT_EQ(a, InvertTable(e));
    }
    // This test has no fixture, so it leaves the process tables on CP037/2 itself.
    TCodeTable a, e;
    LoadTable("CP037/2", a, e);
}

TEST(CodePage, CountryListResolvesLineByLine)
{
    // The country list has 44 lines. Each line's Number must match CPs at the same index and
    // resolve to "CP" plus that number, so "037/2" resolves to CP037/2.
    const auto& lines = CodePages();
    ASSERT_EQ(lines.size(), 44u);
    EXPECT_EQ(lines[0].Text, "Australia [CP037]");
    EXPECT_EQ(lines[19].Text, "International [CP850]");
    EXPECT_EQ(lines[20].Text, "Iceland [CP871]");
    EXPECT_EQ(lines[41].Text, "United States [CP037/2]");
    EXPECT_EQ(lines[41].Number, "037/2");
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].Number, CPs[i].CodePage);
        const TCodePageResource* r = FindCodePage(lines[i].Text);
        ASSERT_NE(r, nullptr) << lines[i].Text;
        EXPECT_EQ(std::string(r->Name), "CP" + lines[i].Number);
    }
}

// --- loading --------------------------------------------------------------------------

class Tables : public ::testing::Test {
protected:
    // Reloads CP037/2 and also sets gAsc2ebc from the loaded ASCII half, so both process tables
    // start from that pair in the next test.
    void TearDown() override
    {
        TCodeTable a, e;
        LoadTable("CP037/2", a, e);
        gAsc2ebc.Set(a);
    }
};

TEST_F(Tables, LoadTableFillsThePairAndTheProcessTable)
{
    TCodeTable asc{}, ebc{};
    LoadTable("CP037", asc, ebc);
    // The bare name CP037 loads CP037/2, so 0x5B goes to 0xAD, the position its swap gives, rather
    // than to 0xBA.
    EXPECT_EQ(asc[0x5B], 0xAD);
    EXPECT_EQ(asc[0x5D], 0xBD);
    EXPECT_EQ(gEbc2asc.Get(), ebc);

    // Loading into the caller's own tables still sets the process table.
    TCodeTable a2{}, e2{};
    // A second load replaces the process table, even though the caller passes new arrays of its
    // own.
    LoadTable("CP500", a2, e2);
    EXPECT_EQ(gEbc2asc.Get(), Half(Resource("CP500")));
    EXPECT_EQ(gEbc2asc[0x4A], 0x5B); // CP500's "["

    // An unknown name changes nothing anywhere.
    const TCodeTable before = a2;
    // Both an unknown country line and an empty name return without touching the caller's arrays
    // or the process table.
    LoadTable("Nowhere [CP999]", a2, e2);
    LoadTable("", a2, e2);
    EXPECT_EQ(a2, before);
    EXPECT_EQ(e2, Half(Resource("CP500")));
    EXPECT_EQ(gEbc2asc.Get(), Half(Resource("CP500")));
}

TEST_F(Tables, SingleHalfLoaders)
{
    TCodeTable t;
    t.fill(7);
    try {
        // An unknown name throws Exception with the text "Invalid table", and t keeps its filled
        // value of 7.
        LoadEbcTable("CP999", t);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid table");
    }
    EXPECT_THROW(LoadAscTable("Nowhere [CP1]", t), Exception);
    EXPECT_EQ(t[0], 7);

    LoadAscTable("Germany [CP1141]", t); // a country line works for the keyboard side too
    EXPECT_EQ(t, InvertTable(Half(Resource("CP1141"))));
    EXPECT_EQ(gAsc2ebc.Get(), t);
    // For a table with two halves, the ASCII side comes from the stored second half rather than
    // from an inversion.
    LoadAscTable("CP423", t); // a table with both halves
    EXPECT_EQ(t, Half(Resource("CP423"), 256));
    EXPECT_EQ(gAsc2ebc.Get(), t);
    // Lower-case names resolve like upper-case ones.
    LoadEbcTable("cp875", t);
    EXPECT_EQ(t, Half(Resource("CP875")));
    EXPECT_EQ(gEbc2asc.Get(), t);
}

// A host word through each table and then the PC code page the table names, both ways.
// The EBCDIC is glibc's for the IBM code page of the table, so neither side is taken from
// the tables under test.
TEST_F(Tables, EachTableGivesTheLettersOfItsPcCodePage)
{
    for (const Recipe& r : Recipes()) {
        const std::string display = r.Display ? r.Display : "";
        // The expected code page is 1252 for the Latin1 and Euro recipes and 850 for IBM850.
        // Otherwise it is the number after the eight characters of "WINDOWS-", so "WINDOWS-1251"
        // gives 1251. An unknown or empty name gives 0.
        const int expected = r.Kind != Charset ? 1252 : display == "IBM850" ? 850 : std::stoi(display.substr(8));
        EXPECT_EQ(TableCodePage(r.Name), expected) << r.Name;
    }
    const struct {
        const char* Name;
        int CodePage;
    } names[] = {{"Russian [CP2979]", 1251}, {"875", 1253}, {"cp2978", 1250}, {"CP037", 1252},
                 {"Australia [CP037]", 1252}, {"CP999", 0}, {"", 0}};
    for (const auto& n : names)
        EXPECT_EQ(TableCodePage(n.Name), n.CodePage) << n.Name;

    const struct {
        const char* Table;
        std::string Ebcdic;
        const char16_t* Text;
    } words[] = {
        {"CP2979", "\xDC\xAA\x8F\xAF\x8B\xAC", u"Привет"}, // Привет
        {"CP2979/2", "\xDC\xAA\x8F\xAF\x8B\xAC", u"Привет"},
        {"CP423", "\x41\x48\x47\x54\x41", u"ΑΘΗΝΑ"}, // ΑΘΗΝΑ
        {"CP875", "\x51\x8A\x9E\x9A\x9F\xB2\xAE\x8A", u"Καλημέρα"}, // Καλημέρα
        {"CP2975", "\xBA\xCE\x84\xB7", u"Łódź"}, // Łódź
        {"CP2978", "\xB4\xCE\x9A\xA6", u"Żółw"}, // Żółw
        {"CP850", "\xC7\x99\xCC\x59\x85", u"Größe"},
        {"CP037", "\xE2\xA3\x99\x81\x59\x85", u"Straße"},
        {"CP1141", "\xF5\x40\x9F", u"5 €"},
    };
    // Each host word goes through e2a and is decoded in the table's PC code page. The text then
    // goes the other way: it is encoded in that code page and sent through a2e. Hex is compared so
    // that a failure shows readable bytes.
    for (const auto& w : words) {
        SCOPED_TRACE(w.Table);
        TCodeTable a2e, e2a;
        LoadTable(w.Table, a2e, e2a);
        const int codePage = TableCodePage(w.Table);
        std::string host;
        for (char c : w.Ebcdic)
            host.push_back(static_cast<char>(e2a[static_cast<uint8_t>(c)]));
        EXPECT_EQ(CodePageBytesToQString(codePage, host), QString::fromUtf16(w.Text));
        std::string sent;
        for (char c : QStringToCodePageBytes(codePage, QString::fromUtf16(w.Text)))
            sent.push_back(static_cast<char>(a2e[static_cast<uint8_t>(c)]));
        EXPECT_EQ(ToHex(sent), ToHex(w.Ebcdic));
    }
}

// Each PC code page a table gives has its own capitals; Windows-1252 keeps the rule of the
// stored strings byte for byte, and a code page without a table here reads as 1252.
TEST(CodePage, CapitalsFollowTheCodePage)
{
    // The 1252 capitals must equal UpperCase applied to each byte on its own.
    for (unsigned b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(CodePageCapitals(1252)[b], static_cast<uint8_t>(UpperCase(one)[0])) << "byte " << b;
    }
    // Code pages without a capitals table of their own, such as 1255 and 932, fall back to 1252.
    EXPECT_EQ(CodePageCapitals(1255), CodePageCapitals(1252));
    EXPECT_EQ(CodePageCapitals(932), CodePageCapitals(1252));

    const struct {
        int CodePage;
        const char16_t* Small;
        const char16_t* Capital;
    } words[] = {
        {1251, u"чай яблоко ёж", u"ЧАЙ ЯБЛОКО ЁЖ"},
        {1250, u"łódź żółw ščř", u"ŁÓDŹ ŻÓŁW ŠČŘ"},
        {850, u"café résumé õ ç", u"CAFÉ RÉSUMÉ Õ Ç"},
        {1253, u"καλημέρα ς", u"ΚΑΛΗΜΈΡΑ Σ"},
        {1252, u"müller ÿ œ", u"MÜLLER Ÿ Œ"},
        // Letters whose capital the code page lacks, or whose capital is two letters, stay.
        {850, u"ÿß", u"ÿß"},
        {1252, u"ßµ", u"ßµ"},
        {1251, u"1-2 ?", u"1-2 ?"},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.CodePage);
        // The ASSERT first checks that the code page round-trips each small letter. Otherwise the
        // check on the capitals would test nothing.
        const std::string small = QStringToCodePageBytes(w.CodePage, QString::fromUtf16(w.Small));
        ASSERT_EQ(CodePageBytesToQString(w.CodePage, small), QString::fromUtf16(w.Small)) << "the code page has each letter";
        EXPECT_EQ(CodePageBytesToQString(w.CodePage, CodePageUpperCase(w.CodePage, small)).toStdString(),
                  QString::fromUtf16(w.Capital).toStdString());
    }
}

// When two EBCDIC codes give the same display byte, InvertTable keeps the higher code, 0xC1 over
// 0x10. A display byte that no code gives, here 0x10 and 0xC1, becomes 0x3F.
TEST(CodePage, InvertKeepsTheHighestCodeAndMarksTheRest)
{
    TCodeTable e;
    for (unsigned i = 0; i < 256; ++i)
        e[i] = uint8_t(i);
    e[0x10] = 0x41; // two EBCDIC codes give "A"; 0x10 is never given
    e[0xC1] = 0x41;
    const TCodeTable a = InvertTable(e);
    EXPECT_EQ(a[0x41], 0xC1);
    EXPECT_EQ(a[0x10], 0x3F);
    EXPECT_EQ(a[0xC1], 0x3F);
    EXPECT_EQ(a[0x20], 0x20);
}

// --- table files ------------------------------------------------------------------------

class TableFiles : public Tables {
protected:
    // Files live in a temporary directory that belongs to each fixture instance and goes away with
    // it.
    std::string Path(const char* name) const { return Dir.path().toStdString() + "/" + name; }
    std::string Write(const char* name, const std::string& text) const
    {
        SaveFileAtomically(Path(name), text);
        return Path(name);
    }
    QTemporaryDir Dir;
};

TEST_F(TableFiles, EntriesOfTwoHexDigitsOnly)
{
    // Keys and values are read as hex in either case, and spaces around "=" and quotes around a
    // value are accepted. Only a value of exactly two hex digits replaces the identity entry.
    const std::string file = Write("t.ini", "[Ascii-To-Ebcdic]\r\n00=40\r\n41=c1\r\n42=C\r\n43=0C3\r\n44=zz\r\n"
                                            "[Ebcdic-To-Ascii]\r\nc1 = 41\r\nC2=\"42\"\r\nC3=4\r\n40=20\r\n");
    TCodeTable asc, ebc;
    asc.fill(9);
    ebc.fill(9);
    LoadTableFromFile(file, asc, ebc);
    // The ASCII entry for 0 stays 0 even though the file maps it to 40.
    EXPECT_EQ(asc[0], 0);    // always 0
    EXPECT_EQ(asc[0x41], 0xC1); // lower case accepted
    EXPECT_EQ(asc[0x42], 0x42); // one digit: identity
    EXPECT_EQ(asc[0x43], 0x43); // three characters: identity
    EXPECT_EQ(asc[0x44], 0x44);
    // Both arrays were filled with 9, so entries the file leaves out start from identity, not from
    // the caller's contents.
    EXPECT_EQ(asc[0x45], 0x45); // missing: identity
    EXPECT_EQ(ebc[0xC1], 0x41);
    EXPECT_EQ(ebc[0xC2], 0x42);
    EXPECT_EQ(ebc[0xC3], 0xC3);
    EXPECT_EQ(ebc[0x40], 0x20);
}

TEST_F(TableFiles, MissingFileOrNameChangesNothing)
{
    TCodeTable asc, ebc;
    asc.fill(9);
    ebc.fill(8);
    // A missing file, an empty path and a directory all leave both arrays untouched.
    LoadTableFromFile(Path("none.ini"), asc, ebc);
    LoadTableFromFile("", asc, ebc);
    LoadTableFromFile(Dir.path().toStdString(), asc, ebc); // a folder
    EXPECT_EQ(asc[5], 9);
    EXPECT_EQ(ebc[5], 8);
}

TEST_F(TableFiles, FileWithoutTheAsciiSectionIsInverted)
{
    // The file has no Ascii-To-Ebcdic section, so the ASCII side is the inversion of the loaded
    // EBCDIC side. 0x41 comes from the C1 entry, 0xC1 from the 41 entry, and 0x42 stays identity.
    const std::string file = Write("e.ini", "[Ebcdic-To-Ascii]\r\nC1=41\r\n41=C1\r\n");
    TCodeTable asc, ebc;
    LoadTableFromFile(file, asc, ebc);
    EXPECT_EQ(ebc[0xC1], 0x41);
    EXPECT_EQ(asc[0x41], 0xC1);
    EXPECT_EQ(asc[0xC1], 0x41);
    EXPECT_EQ(asc[0x42], 0x42);
    EXPECT_EQ(asc, InvertTable(ebc));
}

TEST_F(TableFiles, SaveAndLoadGiveBackThePair)
{
    // A pair whose halves are not each other's inverse must come back as it was.
    TCodeTable asc, ebc;
    LoadTable("CP037/2", asc, ebc);
    // These edits make the halves no longer each other's inverse, so the reload must read both
    // sections rather than invert one.
    asc[0x7E] = 0x3F;
    ebc[0x10] = 0x7A;
    const std::string file = Path("pair.ini");
    // Content already in the file, such as the comment and [Other], must survive the save.
    Write("pair.ini", "; mine\r\n[Other]\r\nk=v\r\n");
    SaveTableToFile(file, asc, ebc);
    TCodeTable asc2{}, ebc2{};
    LoadTableFromFile(file, asc2, ebc2);
    EXPECT_EQ(asc2, asc);
    EXPECT_EQ(ebc2, ebc);
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Other", "k", ""), "v"); // the rest of the file stays
    EXPECT_EQ(ini.ReadString("Ebcdic-To-Ascii", "C1", ""), "41");
    EXPECT_EQ(ini.ReadString("Ascii-To-Ebcdic", "5B", ""), "AD");
    // The save writes all 256 ASCII entries, with upper-case hex keys and values.
    EXPECT_EQ(ini.ReadSection("Ascii-To-Ebcdic").size(), 256u);

    SaveTableToBinFile(Path("pair.bin"), asc, ebc);
    // The binary file holds only the EBCDIC half, 256 raw bytes.
    EXPECT_EQ(LoadFileBytes(Path("pair.bin")), std::string(ebc.begin(), ebc.end()));

    // An empty path is a silent no-op, while a path inside a missing directory throws
    // EStreamError.
    SaveTableToFile("", asc, ebc); // writes nothing, raises nothing
    EXPECT_THROW(SaveTableToFile(Path("no/such/dir.ini"), asc, ebc), EStreamError);
}

// --- the process table while it is replaced ---------------------------------------------

TEST(CodePageThreads, ReadersNeverSeeAHalfWrittenTable)
{
    const TCodeTable a = Half(Resource("CP037")), b = Half(Resource("CP500"));
    gEbc2asc.Set(a);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                // Readers take the current table by reference while the writer keeps replacing it.
                // Any state equal to neither table counts as bad.
                const TCodeTable& now = gEbc2asc.Get();
                if (now != a && now != b)
                    ++bad;
                (void)gEbc2asc[0x4A];
            }
        });
    }
    TCodeTable asc, ebc;
    for (int i = 0; i < 2000; ++i)
        LoadTable(i % 2 ? "CP500" : "Australia [CP037]", asc, ebc);
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(bad, 0);
    // Leaves the process table on CP037/2 for the tests that follow.
    LoadTable("CP037/2", asc, ebc);
}

} // namespace
