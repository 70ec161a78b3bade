#include "IniFile.h"
#include "Stream.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

const char* const kSample =
    "; settings shared with a Windows installation\r\n"
    "[TN3270]\r\n"
    "LogLevel=5\r\n"
    "  LogDir = C:\\Logs\\tn\\ \r\n"
    "loglevel=9\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Eq=a=b\r\n"
    ";Hidden=1\r\n"
    "no equals sign here\r\n"
    "Hex=0x1F\r\n"
    "Dollar=$10\r\n"
    "Neg=-12\r\n"
    "Big=2147483648\r\n"
    "Junk=12abc\r\n"
    "Empty=\r\n"
    "\r\n"
    "[ Other ]\r\n"
    "Key=other\r\n"
    "[tn3270]\r\n"
    "LogLevel=7\r\n"
    "Extra=second section\r\n";

struct ReadCase {
    const char* Section;
    const char* Key;
    const char* Expected; // nullptr: missing (the default comes back)
};

TEST(IniFile, ReadsLikeTheProfileFunctions)
{
    TIniFile ini("");
    ini.SetText(kSample);
    const ReadCase cases[] = {
        {"TN3270", "LogLevel", "5"},            // first occurrence of a key wins
        {"tn3270", "LOGLEVEL", "5"},            // case-insensitive section and key
        {"TN3270", "LogDir", "C:\\Logs\\tn\\"}, // blanks trimmed, backslashes kept raw
        {"TN3270", "Quoted", "  padded  "},     // one pair of matching quotes removed
        {"TN3270", "Single", "x"},
        {"TN3270", "Half", "\"open"},           // unmatched quote stays
        {"TN3270", "Eq", "a=b"},                // value starts after the first "="
        {"TN3270", "Hidden", nullptr},          // comment line
        {"TN3270", ";Hidden", nullptr},
        {"TN3270", "no equals sign here", nullptr},
        {"TN3270", "Extra", nullptr},           // only the first section of a name counts
        {"TN3270", "Empty", ""},
        {"Other", "Key", "other"},              // blanks inside the brackets trimmed
        {"Missing", "Key", nullptr},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + "/" + c.Key);
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<default>"), c.Expected ? c.Expected : "<default>");
        EXPECT_EQ(ini.ValueExists(c.Section, c.Key), c.Expected != nullptr);
    }
}

TEST(IniFile, ReadsIntegersAndBooleans)
{
    TIniFile ini("");
    ini.SetText(kSample);
    const struct {
        const char* Key;
        int Expected;
    } cases[] = {
        {"LogLevel", 5}, {"Hex", 0x1F}, {"Dollar", 16}, {"Neg", -12},
        {"Big", -1}, // out of range
        {"Junk", -1}, {"Empty", -1}, {"Missing", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadInteger("TN3270", c.Key, -1), c.Expected) << c.Key;
    EXPECT_TRUE(ini.ReadBool("TN3270", "LogLevel", false));
    EXPECT_FALSE(ini.ReadBool("TN3270", "Junk", false));
    EXPECT_TRUE(ini.ReadBool("TN3270", "Missing", true));
}

TEST(IniFile, ListsSectionsAndKeysOnceInFileOrder)
{
    TIniFile ini("");
    ini.SetText(kSample);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"TN3270", "Other"}));
    EXPECT_EQ(ini.ReadSection("tn3270"),
              (std::vector<std::string>{"LogLevel", "LogDir", "Quoted", "Single", "Half", "Eq", "Hex", "Dollar", "Neg",
                                        "Big", "Junk", "Empty"}));
    EXPECT_EQ(ini.ReadSectionValues("Other"), (std::vector<std::string>{"Key=other"}));
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_FALSE(ini.SectionExists("Nope"));
    EXPECT_TRUE(ini.ReadSection("Nope").empty());
}

TEST(IniFile, WritesInPlaceAndKeepsEverythingElse)
{
    TIniFile ini("");
    ini.SetText("; head\r\n[A]\r\nk1=1\r\n; note\r\nK2 = 2\r\n\r\n[B]\r\nx=1\r\n");
    ini.WriteString("a", "k2", "two");        // existing key: in place, file's spelling kept
    ini.WriteString("A", "k3", "3");          // new key: after the last entry of A
    ini.WriteString("C", "Path", "C:\\x\\");  // new section: at the end, value raw
    ini.WriteInteger("B", "x", -7);
    ini.WriteBool("B", "flag", true);
    EXPECT_EQ(ini.Text(), "; head\r\n[A]\r\nk1=1\r\n; note\r\nK2=two\r\nk3=3\r\n\r\n[B]\r\nx=-7\r\nflag=1\r\n"
                          "[C]\r\nPath=C:\\x\\\r\n");
    EXPECT_EQ(ini.ReadString("C", "path", ""), "C:\\x\\");
}

TEST(IniFile, AValueCannotStartNewLines)
{
    TIniFile ini("");
    ini.WriteString("S", "K", "a\r\n[Evil]\r\nx=1");
    EXPECT_FALSE(ini.SectionExists("Evil"));
    EXPECT_EQ(ini.ReadSections().size(), 1u);
}

TEST(IniFile, EraseSectionAndDeleteKey)
{
    TIniFile ini("");
    ini.SetText("[S]\r\na=1\r\nA=2\r\nb=3\r\n[T]\r\nc=1\r\n[s]\r\nd=4\r\n");
    ini.DeleteKey("S", "a"); // every line of the key goes, so it reads as missing
    EXPECT_FALSE(ini.ValueExists("S", "A"));
    EXPECT_EQ(ini.ReadString("S", "b", ""), "3");
    ini.EraseSection("s"); // both sections of that name
    EXPECT_FALSE(ini.SectionExists("S"));
    EXPECT_EQ(ini.Text(), "[T]\r\nc=1\r\n");
    ini.DeleteKey("Missing", "x"); // no effect, no error
}

TEST(IniFile, FileRoundTripKeepsBytesAndPermissions)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/Telnet.ini";
    // Windows-1252 bytes, CR LF, blank lines and comments come back byte for byte.
    const std::string original = "[Sec]\r\n; comment \xE9\r\n\r\nName=Caf\xE9\r\n\r\n[Two]\r\nk=v\r\n";
    SaveFileAtomically(path, original, 0640);
    {
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadString("SEC", "name", ""), "Caf\xE9");
        ini.WriteString("Sec", "Name", "Caf\xE9"); // same value: nothing to save
        ini.UpdateFile();
    }
    EXPECT_EQ(LoadFileBytes(path), original);
    {
        TIniFile ini(path);
        ini.WriteString("Two", "k", "w");
        ini.UpdateFile();
    }
    EXPECT_EQ(LoadFileBytes(path), "[Sec]\r\n; comment \xE9\r\n\r\nName=Caf\xE9\r\n\r\n[Two]\r\nk=w\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IniFile, LfFilesAreReadAndSavedWithCrLf)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/lf.ini";
    SaveFileAtomically(path, "[S]\nk=v\nlast=x");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "v");
    EXPECT_EQ(ini.ReadString("S", "last", ""), "x");
    ini.WriteString("S", "k", "w");
    ini.UpdateFile();
    EXPECT_EQ(LoadFileBytes(path), "[S]\r\nk=w\r\nlast=x\r\n");
}

TEST(IniFile, MissingFileReadsEmptyAndIsCreatedOnSave)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/new.ini";
    {
        TIniFile ini(path, 0600);
        EXPECT_EQ(ini.ReadString("S", "k", "dflt"), "dflt");
        EXPECT_EQ(ini.ReadInteger("S", "k", 42), 42);
        EXPECT_TRUE(ini.ReadSections().empty());
        ini.UpdateFile(); // nothing changed: no file
        EXPECT_NE(::access(path.c_str(), F_OK), 0);
        ini.WriteString("S", "k", "v");
    } // unsaved changes are written when the object goes
    EXPECT_EQ(LoadFileBytes(path), "[S]\r\nk=v\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IniFile, FailedSaveRaisesAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    TIniFile ini(dir.path().toStdString() + "/no/such/folder/x.ini");
    ini.WriteString("S", "k", "v");
    EXPECT_THROW(ini.UpdateFile(), EStreamError);
}

} // namespace

TEST(IniFile, ASectionNameMayHoldBrackets)
{
    QTemporaryDir dir;
    const std::string name = dir.path().toStdString() + "/brackets.ini";
    {
        TIniFile ini(name);
        ini.WriteString("[pf1]", "Map1", "59");
        ini.WriteString("plain", "Key", "v");
        ini.UpdateFile();
    }
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("[pf1]", "Map1", ""), "59");
    EXPECT_EQ(ini.ReadString("plain", "Key", ""), "v");
}
