#include "KeyboardSupport.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "uOrvAidHook.h"
#include "uOrvKeyboardMap.h"

#include "platform/IniFile.h"
#include "platform/Stream.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {

// One line per function: name, AidKey, host or local, then its combinations.
std::string Describe(const TOrvKeyboard& K)
{
    std::string out;
    for (int i = 0; i < K.GetCount(); ++i) {
        const TOrvKeybFunction& f = *K.GetItems(i);
        out += f.FunctionName() + "|" + f.AidKey() + "|" + (f.SendToHost ? "host" : "local");
        for (int m = 0; m < f.KeyMaps().Count(); ++m) {
            const TOrvKeybMap& map = *f.KeyMaps().Items(m);
            out += "|" + std::to_string(FlagsOf(map)) + ":" + std::to_string(map.ScanCode)
                + (map.ProccessOnKeyUp ? "u" : "");
        }
        out += "\n";
    }
    return out;
}

// "Mine" of the fixture mine.kbd.
void AddMine(TOrvKeyboard& K)
{
    auto add = [&](const char* name, const char* aid, bool host) {
        TOrvKeybFunction* f = K.Add();
        f->SetFunctionName(name);
        f->SetAidKey(aid);
        f->SendToHost = host;
        return f;
    };
    auto map = [](TOrvKeybFunction* f, unsigned flags, int scan, bool keyUp) {
        TOrvKeybMap* m = f->KeyMaps().Add();
        m->LControl = flags & LC;
        m->NumLock = flags & NUM;
        m->ScanCode = scan;
        m->ProccessOnKeyUp = keyUp;
    };
    TOrvKeybFunction* enter = add("Enter", "Enter", true);
    map(enter, LC, 0x1C, true);
    map(enter, 0, 0x11C, false);
    map(add("Cursor Up", "Up", false), NUM, 0x48, true);
    K.Add(); // nameless: not written
    map(add("Jump Home", "Home", false), 0, 0x147, false);
    map(add("Home Again", "HOME", false), 0, 0x47, false);
}

class KeyboardFiles : public ::testing::Test {
protected:
    std::string PathOf(const std::string& Name) const { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }
    std::string Write(const std::string& Name, const std::string& Text)
    {
        const std::string path = PathOf(Name);
        WriteTestFile(path, Text);
        return path;
    }

    QTemporaryDir Dir;
    TScriptedPrompter Prompter;
};

TEST_F(KeyboardFiles, SavedFileIsTheHandWrittenOne)
{
    TOrv3270KeyboardMap map;
    TOrvKeyboard* k = map.Keyboards().Add();
    k->SetKeyboardName("Mine");
    AddMine(*k);
    const std::string path = PathOf("out.kbd");
    WriteTestFile(path, "[Old]\r\nstale=1\r\n"); // replaced, not merged
    k->SaveToFile(path);
    TMemoryStream saved, fixture;
    saved.LoadFromFile(path);
    fixture.LoadFromFile(FixturePath("keyboardfiles/mine.kbd"));
    EXPECT_EQ(saved.Bytes(), fixture.Bytes());
}

TEST_F(KeyboardFiles, ReadingTheHandWrittenFile)
{
    TOrv3270KeyboardMap map;
    TOrvKeyboard* k = map.Keyboards().Add();
    k->LoadFromFile(FixturePath("keyboardfiles/mine.kbd"));
    EXPECT_EQ(k->KeyboardName(), "Mine");
    EXPECT_EQ(Describe(*k), "Enter|Enter|host|4:28u|0:284\n"
                            "Cursor Up|Up|local|64:72u\n"
                            "Home Again|Home|local|0:327|0:71\n");
    EXPECT_TRUE(Prompter.Log.empty());
}

// Each case is a whole keyboard file; the keyboard it is read into starts as "Before" with
// one function, which a failed load must leave as it was.
TEST_F(KeyboardFiles, ReadingTable)
{
    const std::string head = "[Profile]\r\nid=KBD\r\nDescription=Read\r\n[Functions]\r\nF=Fn\r\n[Fn]\r\n";
    struct TCase {
        const char* What;
        std::string Text;
        std::string Expected; // Describe() after reading, or the error text
        std::string Name = "Read";
    };
    const TCase cases[] = {
        {"three numbers: the last is the scan code", head + "Count=1\r\nMap0=0,0,59\r\n", "Fn|F|local|0:59\n"},
        {"a scan code alone", head + "Count=1\r\nMap0=59\r\n", "Fn|F|local|0:59\n"},
        {"all nine fields, blanks around them",
         head + "Count=1\r\nSendToHost=1\r\nMap0= 1 , 0 , 1 , 0 , 1 , 0 , 1 , 1 , 83 \r\n", "Fn|F|host|85:83u\n"},
        {"non-numbers clear a flag and give scan code 0", head + "Count=1\r\nMap0=x,1,y\r\n", "Fn|F|local|2:0\n"},
        {"more fields than flags: the extra ones count for nothing",
         head + "Count=1\r\nMap0=1,1,1,1,1,1,1,1,1,1,30\r\n", "Fn|F|local|127:30u\n"},
        {"blanks and commas only: no map", head + "Count=2\r\nMap0= , ,\r\nMap1=\r\n", "Fn|F|local\n"},
        {"a missing Map entry is skipped", head + "Count=3\r\nMap0=1\r\nMap2=3\r\n", "Fn|F|local|0:1|0:3\n"},
        {"entries past Count and odd spellings are not maps",
         head + "Count=2\r\nMap00=7\r\nMap+1=8\r\nmap1=9\r\nMap2=10\r\n", "Fn|F|local|0:9\n"},
        {"no Count: no maps", head + "Map0=1\r\n", "Fn|F|local\n"},
        {"a huge Count reads what is there, at once", head + "Count=2147483647\r\nMap0=5\r\n", "Fn|F|local|0:5\n"},
        {"a function without a name is left out",
         "[Profile]\r\nid=KBD\r\nDescription=Read\r\n[Functions]\r\nG=\r\nF=Fn\r\n[Fn]\r\nCount=1\r\nMap0=5\r\n",
         "Fn|F|local|0:5\n"},
        {"no description", "[Profile]\r\nid=kbd\r\n", "", "Orvane Keyboard"},
        {"not a keyboard file", "[Profile]\r\nid=KMP\r\nDescription=X\r\n",
         "\"%s\" is not a valid Orvane keyboard file", "Before"},
        {"no id", "[Profile]\r\nDescription=X\r\n", "\"%s\" is not a valid Orvane keyboard file", "Before"},
    };
    for (const TCase& c : cases) {
        TOrv3270KeyboardMap map;
        TOrvKeyboard* k = map.Keyboards().Add();
        k->SetKeyboardName("Before");
        k->Add()->SetFunctionName("Old");
        const std::string path = Write("case.kbd", c.Text);
        std::string expected = c.Expected;
        if (const size_t at = expected.find("%s"); at != std::string::npos) {
            expected.replace(at, 2, path);
            EXPECT_EQ(ThrownMessage([&] { k->LoadFromFile(path); }), expected) << c.What;
            EXPECT_EQ(Describe(*k), "Old|Old|local\n") << c.What;
        } else {
            k->LoadFromFile(path);
            EXPECT_EQ(Describe(*k), expected) << c.What;
        }
        EXPECT_EQ(k->KeyboardName(), c.Name) << c.What;
    }
}

TEST_F(KeyboardFiles, ClashingDescriptionCancelledLeavesTheKeyboard)
{
    TOrv3270KeyboardMap map;
    TOrvKeyboard* k = map.Keyboards().Add();
    k->SetKeyboardName("Mine"); // the file's description: the keyboard itself counts
    k->Add()->SetFunctionName("Old");
    Prompter.Inputs = {"<cancel>"};
    EXPECT_THROW(k->LoadFromFile(FixturePath("keyboardfiles/mine.kbd")), EAbort);
    EXPECT_EQ(k->KeyboardName(), "Mine");
    EXPECT_EQ(Describe(*k), "Old|Old|local\n");
    EXPECT_EQ(Prompter.Log, std::vector<std::string>{"input:Profile name already exist|New profile name|Mine"});

    // Answered, the keyboard takes the file.
    Prompter.Inputs = {"Mine too"};
    k->LoadFromFile(FixturePath("keyboardfiles/mine.kbd"));
    EXPECT_EQ(k->KeyboardName(), "Mine too");
    EXPECT_EQ(k->GetCount(), 3);

    k->LoadFromFile(""); // nothing
    EXPECT_EQ(k->KeyboardName(), "Mine too");
}

// Every key combination of the original keyboard, looked up the way the hook does,
// finds a function with the same AidKey and kind in the keyboard read back.
TEST_F(KeyboardFiles, BuiltInKeyboardsRoundTrip)
{
    TOrv3270KeyboardMap map3270;
    TOrv5250KeyboardMap map5250;
    for (TOrvCustomKeyboardMap* map : {static_cast<TOrvCustomKeyboardMap*>(&map3270), static_cast<TOrvCustomKeyboardMap*>(&map5250)}) {
        const TOrvKeyboard& original = *map->Keyboards().Items(0);
        const std::string path = PathOf(map->SubKey() + ".kbd");
        original.SaveToFile(path);
        TOrvKeyboard* back = map->Keyboards().Add();
        Prompter.Inputs = {"Back"};
        back->LoadFromFile(path);
        int checked = 0;
        for (int f = 0; f < original.GetCount(); ++f) {
            const TOrvKeybMaps& maps = original.GetItems(f)->KeyMaps();
            for (int m = 0; m < maps.Count(); ++m) {
                const TKeyState state = State(FlagsOf(*maps.Items(m)));
                const TOrvKeybMap* want = original.FindFirstMap(maps.Items(m)->ScanCode, &state);
                const TOrvKeybMap* got = back->FindFirstMap(maps.Items(m)->ScanCode, &state);
                ASSERT_NE(got, nullptr) << map->SubKey() << " " << maps.Items(m)->DisplayName();
                EXPECT_EQ(got->Function()->AidKey(), want->Function()->AidKey())
                    << map->SubKey() << " " << maps.Items(m)->DisplayName();
                EXPECT_EQ(got->Function()->SendToHost, want->Function()->SendToHost);
                EXPECT_EQ(got->ProccessOnKeyUp, want->ProccessOnKeyUp);
                ++checked;
            }
        }
        EXPECT_GT(checked, 60) << map->SubKey();
    }

    // In the 5250 file one entry stands for each AidKey, under the last function's name,
    // and its section holds the keys of all of them.
    const TIniFile ini(PathOf("TOrv5250KeyboardMap.kbd"));
    EXPECT_EQ(ini.ReadString("Functions", "PgDown", ""), "Page Down");
    EXPECT_EQ(ini.ReadString("Functions", "EraseEof", ""), "Erase Eof");
    EXPECT_EQ(ini.ReadInteger("Page Down", "Count", 0), 4);
    EXPECT_EQ(ini.ReadString("Erase Eof", "Map0", ""), "0,0,1,0,0,0,0,1,335") << "Left Ctrl + End";
    EXPECT_EQ(ini.ReadString("Next Line", "Map0", ""), "1,0,0,0,0,0,0,1,28") << "Left Shift + Enter";
    EXPECT_FALSE(ini.SectionExists("Roll Down"));
}

TEST_F(KeyboardFiles, HookLoadsItsKeyboardFileIntoTheCurrentKeyboard)
{
    TOrvAidHook hook;
    TOrvCustomKeyboardMap& map = hook.CurrentMap();
    map.Keyboards().Add()->SetKeyboardName("Target");
    map.SetKeyboardIndex(1);
    hook.SetKeyboardFile(FixturePath("keyboardfiles/mine.kbd"));
    EXPECT_EQ(hook.KeyboardFile(), FixturePath("keyboardfiles/mine.kbd"));
    EXPECT_EQ(map.CurrentKeyboard()->KeyboardName(), "Mine");
    const TKeyState ctrl = State(LC);
    EXPECT_EQ(FunctionOf(map.CurrentKeyboard()->FindFirstMap(0x1C, &ctrl)), "Enter");
}

// ---- IBM Personal Communications files ------------------------------------------------------

TEST(VirtualKeys, UsScanCodesAreTheNonExtendedOnes)
{
    const std::pair<int, int> cases[] = {
        {0x24, 0x47}, {0x67, 0x47}, {0x26, 0x48}, {0x2D, 0x52}, {0x2E, 0x53}, {0x6F, 0x35}, {0x0D, 0x1C},
        {0x70, 0x3B}, {0x7B, 0x58}, {0x41, 0x1E}, {0x5A, 0x2C}, {0x30, 0x0B}, {0xA3, 0x1D}, {0xA5, 0x38},
        {0xE2, 0x56}, {0xC0, 0x29}, {0x6A, 0x37}, {0x00, 0},    {0x07, 0},    {0x5B, 0},    {0xFF, 0},
    };
    for (const auto& [vk, scan] : cases)
        EXPECT_EQ(ScanCodeFromVirtualKey(vk), scan) << "VK " << vk;
}

TEST_F(KeyboardFiles, PersonalCommunicationsExport)
{
    TOrv3270KeyboardMap map3270;
    map3270.SaveToIBMPersonalCommunications(PathOf("3270.kmp"));
    TOrv5250KeyboardMap map5250;
    map5250.SaveToIBMPersonalCommunications(PathOf("5250.kmp"));
    const TIniFile ini3270(PathOf("3270.kmp"));
    const TIniFile ini5250(PathOf("5250.kmp"));
    EXPECT_EQ(ini3270.ReadString("Profile", "Id", ""), "KMP");
    EXPECT_EQ(ini3270.ReadString("Profile", "Description", ""), "Default");

    struct TCase {
        const TIniFile* Ini;
        const char* Entry;
        const char* Function; // "" for no entry
    };
    const TCase cases[] = {
        {&ini3270, "KEY112", "PF1"},                 // F1
        {&ini3270, "S-KEY112", "PF13"},              // Shift + F1
        {&ini3270, "C-KEY112", "PA1"},               // Ctrl + F1
        {&ini3270, "A-KEY106", "System Request"},    // Alt + keypad *
        {&ini3270, "KEY36", "Home"},                 // the Home code is keypad 7's scan code
        {&ini3270, "C-KEY36", "Beginning Of Screen"}, // found with Right Ctrl
        {&ini3270, "S-KEY13", "New Line"},           // found with Right Shift
        {&ini3270, "C-KEY17", "Reset"},              // Ctrl itself
        {&ini3270, "C-KEY65", "ATTN"},
        {&ini3270, "KEY65", ""},                     // A: not mapped
        {&ini3270, "KEY45", ""},                     // Insert: the keypad 0 code, not mapped
        {&ini3270, "A-KEY0", ""},                    // no key: nothing, though Alt + "no key" is mapped
        {&ini3270, "A-KEY7", ""},
        {&ini5250, "G-KEY35", "Erase Eof"},          // Right Alt + End
        {&ini5250, "KEY34", "Roll Down"},            // the first of two functions on Page Down
        {&ini5250, "C-KEY35", "End Of Screen"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Ini->ReadString("KEYBOARD", c.Entry, ""), c.Function) << c.Entry;

    // Every entry names a code that has a key.
    for (const std::string& key : ini3270.ReadSection("KEYBOARD")) {
        const int vk = std::stoi(key.substr(key.find_first_of("0123456789")));
        EXPECT_NE(ScanCodeFromVirtualKey(vk), 0) << key;
    }
}

TEST_F(KeyboardFiles, PersonalCommunicationsImportStartsFromThePrefilledKeyboard)
{
    TOrv3270KeyboardMap map;
    TOrvKeyboard* pass = map.LoadFromIBMPersonalCommunications(FixturePath("keyboardfiles/pass.kmp"));
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->KeyboardName(), "IBM-PC Keyboard");
    EXPECT_TRUE(pass->Enabled);
    EXPECT_EQ(map.KeyboardIndex(), 0) << "the current keyboard stays";
    ASSERT_EQ(pass->GetCount(), 51);

    // A file without entries gives the same keyboard.
    Prompter.Inputs = {"Empty"};
    TOrvKeyboard* empty = map.LoadFromIBMPersonalCommunications(Write("empty.kmp", "[Profile]\r\nId=KMP\r\n"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Describe(*pass), Describe(*empty));

    // Rows of the table; Enter's "[newline]" and "[home]" are functions the emulator runs.
    const std::set<std::string> rows = {
        "[sys attn]|ATTN|host|0:1",
        "[sys req]|SysReq|host|1:1u",
        "[pf12]|PF12|host|0:88",
        "[pf13]|PF13|host|1:59u",
        "[backspace]|Backspace|local|0:14|1:69u",
        "[newline]|NextLine|local|0:28|1:28u",
        "[reset]|Reset|local|4:29u|9:285u",
        "[enter]|Enter|host|8:285u|0:284",
        "[pa1]|PA1|host|16:338u|32:338u|20:338u|40:338u",
        "[pa3]|PA3|host|17:329u",
        "[home]|Home|local|0:327",
        "[field mark]|EraseField|local|1:335u",
        "[leftSelect]|LeftSelect|local|0:331|0:75",
    };
    std::set<std::string> lines;
    const std::string all = Describe(*pass);
    for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        lines.insert(all.substr(start, end - start));
    for (const std::string& row : rows)
        EXPECT_EQ(lines.count(row), 1u) << row;

    // A missing file does nothing.
    EXPECT_EQ(map.LoadFromIBMPersonalCommunications(PathOf("none.kmp")), nullptr);
    EXPECT_EQ(map.Keyboards().Count(), 3);
}

TEST_F(KeyboardFiles, PersonalCommunicationsImportEntries)
{
    TOrv5250KeyboardMap map;
    TOrvKeyboard* k = map.LoadFromIBMPersonalCommunications(FixturePath("keyboardfiles/entries.kmp"));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->KeyboardName(), "Host Keys");
    struct TCase {
        unsigned Held;
        int Scan;
        const char* Function;
    };
    const TCase cases[] = {
        {0, 0x3B, "[clear]"},          // KEY: moved from [pf1]
        {LS, 0x3B, "[pf13]"},          // other kinds on the key stay
        {0, 0x01, "[sys attn]"},       // KEY, present already
        {LS, 0x0F, "[tab field]"},     // S-KEY
        {RS, 0x0F, "<none>"},          // S-KEY removes the Right Shift one too
        {LC | LS, 0x0F, "[backtab]"},  // CS-KEY
        {LC, 0x13, "[reset]"},         // C-KEY, new
        {LC, 0x1D, "[reset]"},         // C-KEY, present already
        {LA, 0x47, "[insert]"},        // A-KEY: the second entry on the code takes it over
        {RA, 0x47, "[home]"},          // G-KEY
        {0, 0x1E, "<none>"},           // [pass]
        {0, 0x30, "<none>"},           // an unknown function
    };
    for (const TCase& c : cases) {
        const TKeyState state = State(c.Held);
        EXPECT_EQ(FunctionOf(k->FindFirstMap(c.Scan, &state)), c.Function) << c.Scan << "/" << c.Held;
    }
    const std::map<std::string, int> counts = {
        {"[pf1]", 0}, {"[clear]", 2}, {"[backtab]", 1}, {"[reset]", 3}, {"[dup]", 1}, {"[home]", 2}, {"[insert]", 2},
    };
    for (const auto& [name, count] : counts)
        EXPECT_EQ(k->Functions().FindFunction(name)->KeyMaps().Count(), count) << name;
    // Added keys come up with their modifier, not alone.
    EXPECT_FALSE(k->Functions().FindFunction("[clear]")->KeyMaps().Items(1)->ProccessOnKeyUp);
    EXPECT_TRUE(k->Functions().FindFunction("[reset]")->KeyMaps().Items(2)->ProccessOnKeyUp);
}

TEST_F(KeyboardFiles, PersonalCommunicationsImportNameClash)
{
    TOrv3270KeyboardMap map;
    const std::string path = Write("clash.kmp", "[Profile]\r\nId=KMP\r\nDescription=default\r\n");
    Prompter.Inputs = {"<cancel>"};
    EXPECT_THROW(map.LoadFromIBMPersonalCommunications(path), EAbort);
    EXPECT_EQ(map.Keyboards().Count(), 1) << "no nameless keyboard stays behind";
    Prompter.Inputs = {"Imported"};
    EXPECT_EQ(map.LoadFromIBMPersonalCommunications(path)->KeyboardName(), "Imported");
    EXPECT_EQ(map.Keyboards().Count(), 2);
}

} // namespace
