#include "KeyboardSupport.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "uOrvKeyboardMap.h"
#include "uOrvPrompter.h"
#include "uOrvProfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>

namespace {

std::string Names(const TOrvCustomKeyboardMap& Map)
{
    std::string out;
    for (int i = 0; i < Map.Keyboards().Count(); ++i)
        out += (i ? "," : "") + Map.Keyboards().Items(i)->KeyboardName();
    return out;
}

TOrvKeyboard* AddKeyboard(TOrvCustomKeyboardMap& Map, const std::string& Name)
{
    TOrvKeyboard* k = Map.Keyboards().Add();
    k->SetKeyboardName(Name);
    return k;
}

TOrvKeybMap* AddMap(TOrvKeybFunction& F, unsigned Flags, int Scan, bool KeyUp)
{
    TOrvKeybMap* m = F.KeyMaps().Add();
    m->LControl = Flags & LC;
    m->NumLock = Flags & NUM;
    m->ScanCode = Scan;
    m->ProccessOnKeyUp = KeyUp;
    return m;
}

// The keyboard of the Free Pascal fixture onekeyboard.bin.
void AddMine(TOrvCustomKeyboardMap& Map)
{
    TOrvKeyboard* k = AddKeyboard(Map, "Mine");
    TOrvKeybFunction* enter = k->Add();
    enter->SetFunctionName("Enter");
    enter->SendToHost = true;
    AddMap(*enter, LC, 0x1C, true);
    AddMap(*enter, 0, 0x11C, false);
    AddMap(*k->Add(), NUM, 0x48, true);
}

std::string Fixture()
{
    TMemoryStream s;
    s.LoadFromFile(FixturePath("keyboardmap/onekeyboard.bin"));
    return s.Bytes();
}

std::string Saved(TOrvCustomKeyboardMap& Map)
{
    TMemoryStream s;
    Map.SaveToStream(s);
    return s.Bytes();
}

void Load(TOrvCustomKeyboardMap& Map, const std::string& Bytes)
{
    TMemoryStream s(Bytes);
    Map.LoadFromStream(s);
}

TEST(KeyboardMap, BuiltInKeyboards)
{
    TOrv3270KeyboardMap m3270;
    TOrv5250KeyboardMap m5250;
    const std::pair<TOrvCustomKeyboardMap*, int> kinds[] = {{&m3270, 55}, {&m5250, 69}};
    for (const auto& [map, functions] : kinds) {
        SCOPED_TRACE(map->SubKey());
        ASSERT_EQ(map->Keyboards().Count(), 1);
        TOrvKeyboard* k = map->CurrentKeyboard();
        EXPECT_EQ(k->KeyboardName(), "Default");
        EXPECT_TRUE(k->ReadOnly());
        EXPECT_TRUE(k->Enabled);
        EXPECT_EQ(k->GetCount(), functions);
        for (int f = 0; f < k->GetCount(); ++f) {
            const TOrvKeybMaps& maps = k->GetItems(f)->KeyMaps();
            ASSERT_GT(maps.Count(), 0);
            for (int i = 0; i < maps.Count(); ++i) {
                const TOrvKeybMap& m = *maps.Items(i);
                const bool modifier = m.LShift || m.RShift || m.LControl || m.RControl || m.LMenu || m.RMenu;
                EXPECT_EQ(m.ProccessOnKeyUp, modifier) << k->GetItems(f)->FunctionName();
                EXPECT_FALSE(m.NumLock);
            }
        }
    }
    EXPECT_EQ(m3270.SubKey(), "TOrv3270KeyboardMap");
    EXPECT_EQ(m5250.SubKey(), "TOrv5250KeyboardMap");
    // Both built-in keyboards leave records and profiles alone.
    EXPECT_EQ(ToHex(Saved(m3270)), "02 01 0E 00 02 00");
}

TEST(KeyboardMap, LookupWalksFunctionsInOrder)
{
    TOrv3270KeyboardMap m3270;
    TOrv5250KeyboardMap m5250;
    struct TCase {
        const char* Name;
        TOrvCustomKeyboardMap* Map;
        int Scan;
        std::optional<unsigned> Flags; // no value: no key state
        const char* Function;
    };
    const TCase cases[] = {
        {"3270 LAlt+End: the earlier of two functions", &m3270, 0x14F, LA, "Erase End Of Field"},
        {"3270 End alone", &m3270, 0x14F, 0u, "End"},
        {"3270 RCtrl+Home", &m3270, 0x147, RC, "Beginning Of Screen"},
        {"3270 LCtrl+Home: sides are told apart", &m3270, 0x147, LC, "<none>"},
        {"3270 LShift+F1", &m3270, 0x3B, LS, "PF13"},
        {"3270 RShift+F1", &m3270, 0x3B, RS, "<none>"},
        {"3270 a modifier too many", &m3270, 0x3B, LS | LC, "<none>"},
        {"3270 Left Ctrl itself", &m3270, 0x1D, LC, "Reset"},
        {"3270 keypad 8, NumLock off", &m3270, 0x48, 0u, "Up"},
        {"3270 keypad 8, NumLock on", &m3270, 0x48, NUM, "<none>"},
        {"3270 cursor Up ignores NumLock", &m3270, 0x148, NUM, "Up"},
        {"3270 no key state: the first map on the code", &m3270, 0x14F, std::nullopt, "Erase End Of Field"},
        {"3270 no key state on Left Ctrl", &m3270, 0x1D, std::nullopt, "Reset"},
        {"3270 nothing on the code", &m3270, 0x2E, 0u, "<none>"},
        {"5250 LCtrl+End", &m5250, 0x14F, LC, "Erase End Of Field"},
        {"5250 LCtrl+keypad End", &m5250, 0x4F, LC, "End Of Screen"},
        {"5250 RAlt+End", &m5250, 0x14F, RA, "Erase Eof"},
        {"5250 Page Down: the earlier row", &m5250, 0x151, 0u, "Roll Down"},
        {"5250 Home: the earlier row", &m5250, 0x147, 0u, "Home"},
        {"5250 keypad - with NumLock off", &m5250, 0x4A, 0u, "Field Minus"},
        {"5250 keypad - with NumLock on", &m5250, 0x4A, NUM, "Field Minus"},
        {"5250 keypad + with NumLock on", &m5250, 0x4E, NUM, "Field Exit"},
        {"5250 keypad 9 with NumLock on", &m5250, 0x49, NUM, "<none>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TKeyState state = State(c.Flags.value_or(0));
        const TOrvKeybMap* map = c.Map->CurrentKeyboard()->FindFirstMap(c.Scan, c.Flags ? &state : nullptr);
        EXPECT_EQ(FunctionOf(map), c.Function);
    }

    // The next map on the same code and sides; NumLock is not looked at.
    const TOrvKeyboard& k = *m3270.CurrentKeyboard();
    const TKeyState la = State(LA);
    const TOrvKeybMap* first = k.FindFirstMap(0x14F, &la);
    EXPECT_EQ(FunctionOf(k.FindNextMap(first, &la)), "End Of Screen");
    EXPECT_EQ(FunctionOf(k.FindNextMap(k.FindNextMap(first, &la), &la)), "<none>");
    EXPECT_EQ(FunctionOf(k.FindNextMap(first, nullptr)), "End Of Screen");
    const TKeyState num = State(NUM);
    EXPECT_EQ(FunctionOf(k.FindNextMap(k.FindFirstMap(0x48, nullptr), &num)), "<none>");
    EXPECT_EQ(FunctionOf(k.FindNextMap(k.FindFirstMap(0x148, nullptr), nullptr)), "Up & Select");
}

TEST(KeyboardMap, NamesAndFunctionLookup)
{
    TOrv3270KeyboardMap map;
    TOrvKeyboard& k = *map.CurrentKeyboard();
    EXPECT_EQ(k.Functions().FunctionByName("reset")->AidKey(), "Reset");
    EXPECT_EQ(k.Functions().FindFunction("No such"), nullptr);
    EXPECT_EQ(ThrownMessage([&] { k.Functions().FunctionByName("No such"); }), "Function not exists.");
    EXPECT_EQ(k.Functions().FunctionByName("New Line")->KeyMaps().DisplayName(),
              "Right Shift + Enter or Right Control + Enter");

    TOrvKeybFunction& f = *k.Add();
    EXPECT_EQ(f.DisplayName(), "");
    TOrvKeybMap& m = *f.KeyMaps().Add();
    EXPECT_EQ(f.DisplayName(), "New map");
    m.LMenu = m.NumLock = true;
    m.ScanCode = 0x48;
    EXPECT_EQ(f.DisplayName(), "Left Alt + Num Lock + Keypad 8");
    f.SetAidKey("Mine");
    EXPECT_EQ(f.FunctionName(), "Mine"); // each name fills the other while it is empty
    f.SetFunctionName("  Shown  ");
    EXPECT_EQ(f.AidKey(), "Mine");
    EXPECT_EQ(f.DisplayName(), "Shown");

    TOrvKeyboards loose;
    EXPECT_EQ(loose.Add()->DisplayName(), "TOrvKeyboard");
}

TEST(KeyboardMap, KeyboardNamesStayUniqueThroughThePrompter)
{
    TScriptedPrompter prompter;
    TOrv3270KeyboardMap map;
    TOrvKeyboard* k = AddKeyboard(map, "Mine");

    // A clash, answered by a free name.
    prompter.Inputs = {"DEFAULT", "Other"};
    TOrvKeyboard* second = map.Keyboards().Add();
    second->SetKeyboardName("default");
    EXPECT_EQ(second->KeyboardName(), "Other");
    EXPECT_EQ(prompter.Log, (std::vector<std::string>{"input:Profile name already exist|New profile name|default",
                                                      "input:Profile name already exist|New profile name|DEFAULT"}));

    // Cancelled, empty or unchanged answers abort silently and leave the name.
    for (const char* answer : {"<cancel>", "", "mine"}) {
        prompter.Inputs = {answer};
        EXPECT_THROW(k->SetKeyboardName("mine"), EAbort) << answer;
        EXPECT_EQ(k->KeyboardName(), "Mine");
    }

    // A copy takes the source's name only while it has none.
    TOrvKeyboards other;
    TOrvKeyboard* copy = other.AddCopy(*map.Keyboards().Items(0));
    EXPECT_EQ(copy->KeyboardName(), "Default");
    EXPECT_FALSE(copy->ReadOnly());
    EXPECT_EQ(copy->GetCount(), 55);
    copy->Assign(*k);
    EXPECT_EQ(copy->KeyboardName(), "Default");
    EXPECT_EQ(copy->GetCount(), 0);
}

TEST(KeyboardMap, RecordBytesEqualFreePascalsWriter)
{
    TOrv3270KeyboardMap map;
    AddMine(map);
    AddKeyboard(map, "Off")->Enabled = false;
    map.SetKeyboardIndex(1);
    // The read-only and the disabled keyboards are not written.
    EXPECT_EQ(ToHex(Saved(map)), ToHex(Fixture()));

    // Read back into a fresh map: the same keyboard after the built-in one, and the index.
    TOrv5250KeyboardMap back;
    Load(back, Fixture());
    EXPECT_EQ(Names(back), "Default,Mine");
    EXPECT_EQ(back.CurrentKeyboard()->KeyboardName(), "Mine");
    const TOrvKeyboard& mine = *back.CurrentKeyboard();
    ASSERT_EQ(mine.GetCount(), 2);
    EXPECT_EQ(mine.GetItems(0)->AidKey(), "Enter");
    EXPECT_TRUE(mine.GetItems(0)->SendToHost);
    EXPECT_EQ(mine.GetItems(0)->KeyMaps().DisplayName(), "Left Control + Enter or Keypad Enter");
    EXPECT_EQ(mine.GetItems(1)->FunctionName(), "");
    EXPECT_TRUE(mine.GetItems(1)->KeyMaps().Items(0)->NumLock);
    EXPECT_EQ(ToHex(Saved(back)), ToHex(Fixture()));

    // The record of one keyboard by name, as a profile holds it.
    AddKeyboard(map, "Two");
    TMemoryStream one;
    {
        TWriter w(one, 4096);
        map.WriteToWriter(w, "mine");
    }
    EXPECT_EQ(ToHex(one.Bytes()), ToHex(Fixture()));
}

TEST(KeyboardMap, ReadingARecordReplacesTheUserKeyboardsOnlyWhenItSucceeds)
{
    TScriptedPrompter prompter;
    const std::string good = Fixture();
    std::string clash = good; // the stored keyboard is named like the built-in one
    clash.replace(clash.find("\x06\x04Mine"), 6, "\x06\x07" "DEFAULT");
    std::string badTag = good;
    badTag[badTag.find("ScanCode") + 8] = 6; // a string where an integer belongs

    struct TCase {
        const char* Name;
        std::string Bytes;
        std::deque<std::string> Answers;
        std::string Names;
        int Index;
    };
    const TCase cases[] = {
        {"a good record", good, {}, "Default,Mine", 1},
        {"cut in the first value", good.substr(0, 1), {}, "Default,Old,Older", 2},
        {"cut inside a keyboard", good.substr(0, 200), {}, "Default,Old,Older", 2},
        {"cut before the index", good.substr(0, good.size() - 2), {}, "Default,Old,Older", 2},
        {"a wrong tag", badTag, {}, "Default,Old,Older", 2},
        {"empty", "", {}, "Default,Old,Older", 2},
        {"a clashing name, the prompt cancelled", clash, {"<cancel>"}, "Default,Old,Older", 2},
        {"a clashing name, renamed", clash, {"Imported"}, "Default,Imported", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOrv3270KeyboardMap map;
        AddKeyboard(map, "Old");
        AddKeyboard(map, "Older");
        map.SetKeyboardIndex(2);
        prompter.Inputs = c.Answers;
        Load(map, c.Bytes);
        EXPECT_EQ(Names(map), c.Names);
        EXPECT_EQ(map.KeyboardIndex(), c.Index);
        EXPECT_TRUE(map.Keyboards().Items(0)->ReadOnly());
        EXPECT_EQ(map.Keyboards().Items(0)->GetCount(), 55);
    }
}

TEST(KeyboardMap, EveryCutAndByteChangeOfARecordLeavesAWholeMap)
{
    TScriptedPrompter prompter; // no answers: any name prompt is cancelled
    const std::string good = Fixture();
    std::vector<std::string> damaged;
    for (size_t n = 0; n < good.size(); ++n)
        damaged.push_back(good.substr(0, n));
    for (size_t i = 0; i < good.size(); ++i)
        for (char b : {'\x00', '\x0E', '\xFF'}) {
            std::string d = good;
            d[i] = b;
            damaged.push_back(d);
        }
    for (const std::string& bytes : damaged) {
        TOrv3270KeyboardMap map;
        AddKeyboard(map, "Old");
        map.SetKeyboardIndex(1);
        Load(map, bytes);
        // Either nothing changed or the record was taken whole; the built-in keyboard stays.
        const std::string names = Names(map);
        ASSERT_TRUE(names == "Default,Old" || names.find(",Old") == std::string::npos) << ToHex(bytes);
        ASSERT_TRUE(map.Keyboards().Items(0)->ReadOnly());
        ASSERT_EQ(map.Keyboards().Items(0)->GetCount(), 55);
        ASSERT_GE(map.KeyboardIndex(), 0);
        ASSERT_LT(map.KeyboardIndex(), map.Keyboards().Count());
        if (names != "Default,Old") { // a changed record that still reads: saved again, it reads the same
            TOrv3270KeyboardMap again;
            Load(again, Saved(map));
            ASSERT_EQ(ToHex(Saved(again)), ToHex(Saved(map))) << ToHex(bytes);
        }
    }
}

TEST(KeyboardMap, AnIndexPastTheNewListSelectsTheFirstKeyboard)
{
    TOrv3270KeyboardMap map;
    AddKeyboard(map, "A");
    AddKeyboard(map, "B");
    map.SetKeyboardIndex(2);
    std::string bytes = Fixture();
    bytes.back() = 2; // index 2 of a list that will hold two keyboards
    Load(map, bytes);
    EXPECT_EQ(Names(map), "Default,Mine");
    EXPECT_EQ(map.KeyboardIndex(), 0);

    map.SetKeyboardIndex(5); // out of the list: ignored
    EXPECT_EQ(map.KeyboardIndex(), 0);
    map.SetKeyboardIndex(1);
    map.Keyboards().Delete(1);
    EXPECT_EQ(map.CurrentKeyboard()->KeyboardName(), "Default");
    EXPECT_EQ(map.KeyboardIndex(), 0);
}

class KeyboardMapProfiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Store = std::make_unique<TOrvProfiles>();
        Store->SetFileName(Dir.filePath("profiles.tnp").toStdString());
    }

    QTemporaryDir Dir;
    std::unique_ptr<TOrvProfiles> Store;
};

TEST_F(KeyboardMapProfiles, OneProfilePerKeyboardRoundTrip)
{
    TOrv3270KeyboardMap map;
    map.SetOrvProfiles(Store.get());
    EXPECT_EQ(Names(map), "Default");
    AddMine(map);
    AddKeyboard(map, "Two")->Add()->SetAidKey("Clear");
    AddKeyboard(map, "Off")->Enabled = false;
    map.WriteCurrentProfile("two");
    map.WriteToProfile();

    std::vector<std::string> profiles;
    Store->Enum(map.SubKey(), profiles);
    std::vector<std::string> sorted = profiles;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"Mine", "Two"}));
    EXPECT_EQ(Store->GetCurrent(map.SubKey()), "Two");
    TMemoryStream mine;
    Store->Read(map.SubKey(), "Mine", mine);
    std::string expected = Fixture();
    expected.back() = 2; // the current index at the time
    EXPECT_EQ(ToHex(mine.Bytes()), ToHex(expected));

    // Another map on the store: the built-in keyboard, one per profile, the current one.
    TOrv3270KeyboardMap other;
    other.SetOrvProfiles(Store.get());
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(Names(other), "Default," + profiles[0] + "," + profiles[1]); // in the store's listing order
    EXPECT_EQ(other.GetCurrentProfile(), "Two");
    EXPECT_EQ(other.CurrentKeyboard()->GetItems(0)->AidKey(), "Clear");
    // The 5250 kind keeps its own profiles.
    TOrv5250KeyboardMap m5250;
    m5250.SetOrvProfiles(Store.get());
    EXPECT_EQ(Names(m5250), "Default");

    // Detaching leaves the built-in keyboard only.
    other.SetOrvProfiles(nullptr);
    EXPECT_EQ(Names(other), "Default");

    EXPECT_EQ(ThrownMessage([&] { map.WriteCurrentProfile("Nobody"); }), "Invalid profile");
    EXPECT_EQ(map.GetCurrentProfile(), "Two");
}

TEST_F(KeyboardMapProfiles, ADamagedProfileEndsTheLoadingAndKeepsWhatCameBefore)
{
    TMemoryStream good(Fixture());
    Store->Write("TOrv3270KeyboardMap", "A", good);
    TMemoryStream bad(Fixture().substr(0, 40));
    Store->Write("TOrv3270KeyboardMap", "B", bad);
    TMemoryStream late(Fixture());
    Store->Write("TOrv3270KeyboardMap", "C", late);

    TScriptedPrompter prompter;
    prompter.Inputs = {"Mine2"}; // C's keyboard is "Mine" too; never asked, B stops it first
    TOrv3270KeyboardMap map;
    map.SetOrvProfiles(Store.get());
    EXPECT_EQ(Names(map), "Default,Mine");
    EXPECT_TRUE(prompter.Log.empty());
}

TEST_F(KeyboardMapProfiles, WhenTheStoreGoesTheMapKeepsItsKeyboards)
{
    TOrv3270KeyboardMap map;
    map.SetOrvProfiles(Store.get());
    AddMine(map);
    map.WriteToProfile();
    Store.reset();
    EXPECT_EQ(map.OrvProfiles(), nullptr);
    EXPECT_EQ(Names(map), "Default,Mine");
    map.WriteToProfile(); // no store: nothing to do
    map.WriteCurrentProfile("Mine");
    map.SetOrvProfiles(nullptr); // the same (no) store: the keyboards stay
    EXPECT_EQ(Names(map), "Default,Mine");
}

} // namespace
