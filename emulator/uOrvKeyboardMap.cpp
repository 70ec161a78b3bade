/*
 * Builds, looks up and stores keyboard maps for the emulator's 3270 and 5250 keyboards. A
 * TOrvKeybMap is one key combination, a TOrvKeybFunction names a function and its AID over a list
 * of maps, a TOrvKeyboard holds functions and finds the map for a scan code and held modifiers,
 * and a TOrvCustomKeyboardMap owns the keyboards with a current index. The two kinds start from a
 * read-only "Default" keyboard filled from the built-in tables, then append the profile store's
 * records. Keyboards travel through form streams, per-keyboard store records, ini keyboard files
 * and IBM Personal Communications files. Renames go through SetKeyboardName, which prompts on a
 * clash and throws EAbort on cancel, so several paths build aside before touching the list.
 */
#include "uOrvKeyboardMap.h"

#include "uKeyboardEditor.h"

#include "platform/ByteString.h"
#include "platform/IniFile.h"
#include "session/uOrvConnString.h"
#include "session/ui/uOrvEditorGuard.h"
#include "session/ui/uOrvPrompter.h"

#include <QFileInfo>

#include <cstdio>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace {

// Written first in every record; ReadFromReader and ReadFromProfile read the number and accept any
// value.
constexpr int kRecordVersion = 1;
// Buffer size handed to every TReader and TWriter made here.
constexpr int kRecordBufSize = 4096;

// Side modifiers of a built-in combination.
enum : uint8_t { LS = 1, RS = 2, LC = 4, RC = 8, LA = 16, RA = 32 };

// Mods is an OR of the side flags above; AddFunctions skips a combination whose Mods and Scan are
// both zero.
struct TCombo {
    uint8_t Mods;
    int Scan;
};

// A built-in function; combinations left {0, 0} are unused.
struct TBuiltIn {
    // Name becomes FunctionName, Aid the AidKey and Host SendToHost; Keys holds up to four
    // combinations, added in order.
    const char* Name;
    const char* Aid;
    bool Host;
    TCombo Keys[4];
};

// Names for the Host column of the tables.
constexpr bool kHost = true;
constexpr bool kLocal = false;

// Used in order for the twelve PF keys of AddPfKeys; LoadKbd3270_Default also puts PA1 to PA3 on
// the first three with left control.
constexpr int kFKeys[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};

// Added by LoadKbd3270_Default after Clear and the PF and PA keys, and before LoadKbd3270_Std
// appends its own functions.
constexpr TBuiltIn k3270Default[] = {
    {"Field Mark", "FieldMark", kLocal, {{LC, 0x21}}},
    {"Erase End Of Field", "EraseEof", kLocal, {{LA, 0x14F}}},
    {"Reset", "Reset", kLocal, {{LC, 0x1D}, {LC, 0x13}}},
    {"Dup", "Dup", kLocal, {{LC, 0x20}}},
    {"System Request", "SysReq", kHost, {{LA, 0x137}, {LA, 0x37}, {LA, 0x00}}},
    {"Enter", "Enter", kHost, {{0, 0x1C}, {0, 0x11C}}},
};

// Cursor movement and editing, shared by the 3270 and 5250 keyboards.
constexpr TBuiltIn kArrows[] = {
    {"Up", "Up", kLocal, {{0, 0x148}, {0, 0x48}}},
    {"Down", "Down", kLocal, {{0, 0x150}, {0, 0x50}}},
    {"Left", "Left", kLocal, {{0, 0x14B}, {0, 0x4B}}},
    {"Right", "Right", kLocal, {{0, 0x14D}, {0, 0x4D}}},
    {"Up & Select", "UpSelect", kLocal, {{LS, 0x148}, {LS, 0x48}}},
    {"Down & Select", "DownSelect", kLocal, {{LS, 0x150}, {LS, 0x50}}},
    {"Left & Select", "LeftSelect", kLocal, {{LS, 0x14B}, {LS, 0x4B}}},
    {"Right & Select", "RightSelect", kLocal, {{LS, 0x14D}, {LS, 0x4D}}},
    {"Insert", "Insert", kLocal, {{0, 0x152}}},
    {"Delete", "Delete", kLocal, {{0, 0x153}}},
};

// Appended by LoadKbd3270_Std after kArrows.
constexpr TBuiltIn k3270Std[] = {
    {"Back Space", "BackSpace", kLocal, {{0, 0x0E}}},
    {"Beginning Of Screen", "ScreenBegin", kLocal, {{RC, 0x147}, {RC, 0x47}}},
    {"End Of Screen", "ScreenEnd", kLocal, {{LA, 0x14F}}},
    {"View Ruler", "ViewRuler", kLocal, {{LA, 0x151}}},
    {"New Line", "NextLine", kLocal, {{RS, 0x1C}, {RC, 0x1C}}},
    {"Prior Field", "PriorField", kLocal, {{LS, 0x0F}, {RS, 0x0F}}},
    {"Next Field", "NextField", kLocal, {{0, 0x0F}}},
    {"Home", "Home", kLocal, {{0, 0x147}, {0, 0x47}}},
    {"End", "End", kLocal, {{0, 0x14F}, {0, 0x4F}}},
    {"Erase Input", "EraseInput", kLocal, {{RC, 0x12}}},
    {"ATTN", "ATTN", kHost, {{LC, 0x1E}}},
};

// Added before the 24 PF functions of the 5250 default; k5250OfficeTail comes after them.
constexpr TBuiltIn k5250OfficeHead[] = {
    {"Help", "Help", kHost, {{0, 0x45}}},
    {"Home", "Home", kLocal, {{0, 0x147}, {0, 0x47}}},
    {"Roll Down", "PgDown", kHost, {{0, 0x151}, {0, 0x51}}},
    {"Roll Up", "PgUp", kHost, {{0, 0x149}, {0, 0x49}}},
    {"Field Minus", "FieldMinus", kLocal, {{0, 0x4A}}},
    {"Field Exit", "FieldExit", kLocal, {{0, 0x4E}}},
    {"Erase End Of Field", "EraseEof", kLocal, {{LC, 0x14F}}},
    {"System Request", "SysReq", kHost, {{LA, 0x57}}},
    {"Test Request", "TestReq", kHost, {{LA, 0x0E}}},
};

// Follows the PF keys; LoadKbd5250_Std then appends kArrows and k5250Std.
constexpr TBuiltIn k5250OfficeTail[] = {
    {"PA1", "PA1", kHost, {{LA, 0x152}}},
    {"PA2", "PA2", kHost, {{LA, 0x147}}},
    {"PA3", "PA3", kHost, {{LA, 0x149}}},
    {"New Line", "NextLine", kLocal, {{LS, 0x1C}}},
    {"Erase End Of Line", "EraseEol", kLocal, {{LS, 0x14F}}},
    {"Enter", "Enter", kHost, {{0, 0x11C}, {0, 0x1C}}},
    {"Page Up", "PgUp", kHost, {{0, 0x149}, {0, 0x49}}},
    {"Page Down", "PgDown", kHost, {{0, 0x151}, {0, 0x51}}},
    {"Page Left", "PgLeft", kHost, {{LS, 0x149}, {LS, 0x49}}},
    {"Page Right", "PgRight", kHost, {{LS, 0x151}, {LS, 0x51}}},
};

// Appended by LoadKbd5250_Std after kArrows.
constexpr TBuiltIn k5250Std[] = {
    {"BackSpace", "BackSpace", kLocal, {{0, 0x0E}}},
    {"Beginning Of Screen", "ScreenBegin", kLocal, {{LC, 0x147}, {LC, 0x47}}},
    {"End Of Screen", "ScreenEnd", kLocal, {{LC, 0x14F}, {LC, 0x4F}}},
    {"View Ruler", "ViewRuler", kLocal, {{LA, 0x151}}},
    {"Next Line", "NextLine", kLocal, {{RS, 0x1C}}},
    {"Prior Field", "PriorField", kLocal, {{RS, 0x0F}, {LS, 0x0F}}},
    {"Next Field", "NextField", kLocal, {{0, 0x0F}}},
    {"Home", "Home", kLocal, {{0, 0x147}, {0, 0x47}}},
    {"End", "End", kLocal, {{0, 0x14F}, {0, 0x4F}}},
    {"Erase Input", "EraseInput", kLocal, {{RC, 0x12}}},
    {"Erase Eof", "EraseEof", kLocal, {{RA, 0x14F}, {RA, 0x4F}}},
    {"ATTN", "ATTN", kHost, {{LC, 0x1E}}},
    {"Print", "Print", kHost, {{0, 0x137}}},
    {"Reset", "Reset", kLocal, {{LC, 0x1D}, {LC, 0x13}}},
    {"Dup", "Dup", kLocal, {{LC, 0x20}}},
    {"Field Mark", "FieldMark", kLocal, {{LC, 0x21}}},
};

// What an imported IBM Personal Communications keyboard starts from, before the file's
// entries move keys around. "[newline]" is our NextLine and "[home]" our local Home:
// the emulator knows no "NewLine", and ignores a "Home" that arrives as an AID.
constexpr TBuiltIn kPcHead[] = {
    {"[sys attn]", "ATTN", kHost, {{0, 0x01}}},
    {"[sys req]", "SysReq", kHost, {{LS, 0x01}}},
};

// Follows the head and the 24 "[pfN]" functions. An import looks up each file value with
// FindFunction against these Name strings, so the Name column is what a file entry must hold to
// reach a function.
constexpr TBuiltIn kPcTail[] = {
    {"[clear]", "Clear", kHost, {{0, 0x45}}},
    {"[backspace]", "Backspace", kLocal, {{0, 0x0E}, {LS, 0x45}}},
    {"[tab field]", "NextField", kLocal, {{0, 0x0F}, {0, 0x4E}}},
    {"[backtab]", "PriorField", kLocal, {{LS, 0x0F}, {RS, 0x0F}}},
    {"[newline]", "NextLine", kLocal, {{0, 0x1C}, {LS, 0x1C}}},
    {"[reset]", "Reset", kLocal, {{LC, 0x1D}, {LS | RC, 0x11D}}},
    {"[enter]", "Enter", kHost, {{RC, 0x11D}, {0, 0x11C}}},
    {"[insert]", "Insert", kLocal, {{0, 0x152}}},
    {"[dup]", "Dup", kLocal, {{LS, 0x152}}},
    {"[pa1]", "PA1", kHost, {{LA, 0x152}, {RA, 0x152}, {LC | LA, 0x152}, {RC | RA, 0x152}}},
    {"[pa2]", "PA2", kHost, {{LA, 0x147}, {RA, 0x147}, {LC | LA, 0x147}, {RC | RA, 0x147}}},
    {"[pa3]", "PA3", kHost, {{LS | LA, 0x149}}},
    {"[home]", "Home", kLocal, {{0, 0x147}}},
    {"[field mark]", "FieldMark", kLocal, {{LS, 0x147}}},
    {"[delete char]", "Delete", kLocal, {{0, 0x153}, {LS, 0x153}}},
    {"[erase eof]", "EraseEof", kLocal, {{0, 0x14F}}},
    {"[field mark]", "EraseField", kLocal, {{LS, 0x14F}}},
    {"[up]", "Up", kLocal, {{0, 0x148}, {0, 0x48}}},
    {"[down]", "Down", kLocal, {{0, 0x150}, {0, 0x50}}},
    {"[right]", "Right", kLocal, {{0, 0x14D}, {0, 0x4D}}},
    {"[left]", "Left", kLocal, {{0, 0x14B}, {0, 0x4B}}},
    {"[upSelect]", "UpSelect", kLocal, {{0, 0x148}, {0, 0x48}}},
    {"[downSelect]", "DownSelect", kLocal, {{0, 0x150}, {0, 0x50}}},
    {"[rightSelect]", "RightSelect", kLocal, {{0, 0x14D}, {0, 0x4D}}},
    {"[leftSelect]", "LeftSelect", kLocal, {{0, 0x14B}, {0, 0x4B}}},
};

// Appends one map to Function with each side flag taken from its bit. Any modifier makes the map
// act on key up: Mods = LS gives LShift and ProccessOnKeyUp true, while Mods = 0 leaves every flag
// set here false.
void AddCombo(TOrvKeybFunction& Function, uint8_t Mods, int Scan)
{
    TOrvKeybMap* m = Function.KeyMaps().Add();
    m->LShift = Mods & LS;
    m->RShift = Mods & RS;
    m->LControl = Mods & LC;
    m->RControl = Mods & RC;
    m->LMenu = Mods & LA;
    m->RMenu = Mods & RA;
    m->ScanCode = Scan;
    m->ProccessOnKeyUp = Mods != 0;
}

// The name is set before the AID: SetFunctionName fills an empty AID with the name, and SetAidKey
// then replaces it, so both end as given. The function belongs to Keyboard; the reference stays
// valid while it is in the list.
TOrvKeybFunction& AddFunction(TOrvKeyboard& Keyboard, const std::string& Name, const std::string& Aid, bool Host)
{
    TOrvKeybFunction* f = Keyboard.Add();
    f->SetFunctionName(Name);
    f->SetAidKey(Aid);
    f->SendToHost = Host;
    return *f;
}

// One function per row in table order, each followed by its nonzero combinations in the order
// listed.
template <size_t N>
void AddFunctions(TOrvKeyboard& Keyboard, const TBuiltIn (&Table)[N])
{
    for (const TBuiltIn& b : Table) {
        TOrvKeybFunction& f = AddFunction(Keyboard, b.Name, b.Aid, b.Host);
        for (const TCombo& c : b.Keys)
            if (c.Mods != 0 || c.Scan != 0)
                AddCombo(f, c.Mods, c.Scan);
    }
}

// PF First ... PF First+11 on F1 ... F12 with the given modifiers, named by Format
// ("PF%d", "[pf%d]").
void AddPfKeys(TOrvKeyboard& Keyboard, int First, uint8_t Mods, const char* Format = "PF%d")
{
    // First = 13 with Mods = LS gives functions PF13 to PF24, each on the matching kFKeys entry
    // with left shift held.
    for (int i = 0; i < 12; ++i) {
        char name[16];
        // The buffer takes 15 characters; Format must hold exactly one int conversion.
        std::snprintf(name, sizeof name, Format, First + i);
        // The AID is always "PF<n>" and sent to the host, whatever display name Format gives.
        AddCombo(AddFunction(Keyboard, name, "PF" + std::to_string(First + i), kHost), Mods, kFKeys[i]);
    }
}

// Reverses AddCombo's mapping of flags; NumLock and ProccessOnKeyUp play no part.
uint8_t ModsOf(const TOrvKeybMap& Map)
{
    return uint8_t((Map.LShift ? LS : 0) | (Map.RShift ? RS : 0) | (Map.LControl ? LC : 0)
                   | (Map.RControl ? RC : 0) | (Map.LMenu ? LA : 0) | (Map.RMenu ? RA : 0));
}

// A key state with exactly these side modifiers held and NumLock off.
TKeyState HeldState(uint8_t Mods)
{
    // Value-initialised, so every other key, NumLock included, reads as zero.
    TKeyState s{};
    const std::pair<uint8_t, uint8_t> sides[] = {{LS, OrvVk::LShift},   {RS, OrvVk::RShift}, {LC, OrvVk::LControl},
                                                 {RC, OrvVk::RControl}, {LA, OrvVk::LMenu},  {RA, OrvVk::RMenu}};
    for (const auto& [flag, vk] : sides)
        if (Mods & flag)
            s[vk] = 0x80;
    return s;
}

// ---- keyboard files -----------------------------------------------------------------------

constexpr const char* kKbdHelp0 = "Each keyboard mapping should be interpreted in the following way:";
constexpr const char* kKbdHelp1 = "lshift, rshift, lcontrol, rcontrol, lmenu, rmenu, numlock, process on keyup, scan code.";

// Nine comma-separated values in the order kKbdHelp1 lists; bools print as 0 or 1, so left shift
// with key up on scan 28 gives "1,0,0,0,0,0,0,1,28".
std::string MapLine(const TOrvKeybMap& m)
{
    char line[96];
    std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d,%d,%d,%d,%d", m.LShift, m.RShift, m.LControl, m.RControl, m.LMenu,
                  m.RMenu, m.NumLock, m.ProccessOnKeyUp, m.ScanCode);
    return line;
}

// A map line: numbers separated by commas, the last the scan code, those before it the
// flags in file order. Commas at either end count for nothing; a line of nothing but
// blanks and commas gives no map.
void AddMapLine(TOrvKeybFunction& Function, const std::string& Line)
{
    // Commas become line breaks so the Trim below can drop separators at the ends along with
    // blanks.
    std::string text = Line;
    for (char& c : text)
        if (c == ',')
            c = '\n';
    text = Trim(text);
    if (text.empty())
        return;
    std::vector<std::string> parts;
    // Empty parts between two commas are kept, so each value stays at its position.
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        parts.push_back(Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    TOrvKeybMap* m = Function.KeyMaps().Add();
    // The last part is always the scan code, however few values precede it: "1,28" gives ScanCode
    // 28 with LShift set and the other flags as Add left them.
    m->ScanCode = ConnIntValue(parts.back(), 0);
    bool* flags[] = {&m->LShift, &m->RShift,   &m->LControl, &m->RControl,
                     &m->LMenu,  &m->RMenu,    &m->NumLock,  &m->ProccessOnKeyUp};
    // At most eight flags are read; with ten parts, parts 0 to 7 are flags, part 8 is ignored and
    // part 9 is the scan code.
    for (size_t i = 0; i + 1 < parts.size() && i < std::size(flags); ++i)
        *flags[i] = ConnIntValue(parts[i], 0) != 0;
}

// The index of a "Map<n>" key, or -1.
int MapKeyIndex(const std::string& Key)
{
    // Four to twelve characters means the prefix plus one to nine digits, so the number fits an
    // int; the prefix is compared with SameText.
    if (Key.size() < 4 || Key.size() > 12 || !SameText(Key.substr(0, 3), "Map"))
        return -1;
    const std::string digits = Key.substr(3);
    // Leading zeros are refused, so "Map01" cannot take index 1 beside "Map1".
    if (digits.size() > 1 && digits[0] == '0')
        return -1;
    for (char c : digits)
        if (c < '0' || c > '9')
            return -1;
    // Only digits reach here; -1 comes back only when ConnIntValue cannot convert them.
    return ConnIntValue(digits, -1);
}

// The maps of a function's section. Only the keys the section holds are visited, so a
// huge Count costs nothing.
void ReadMapLines(const TIniFile& Ini, const std::string& Section, TOrvKeybFunction& Function)
{
    // Indices at or above Count are dropped, as are negative ones.
    const int count = Ini.ReadInteger(Section, "Count", 0);
    // The std::map orders lines by index rather than file order, and emplace keeps the first line
    // seen for an index. With Count 2 and keys Map1, Map0 and Map5, Map0 is added, then Map1, and
    // Map5 is dropped.
    std::map<int, std::string> lines;
    for (const std::string& key : Ini.ReadSection(Section)) {
        const int index = MapKeyIndex(key);
        if (index >= 0 && index < count)
            lines.emplace(index, Ini.ReadString(Section, key, ""));
    }
    for (const auto& [index, line] : lines)
        AddMapLine(Function, line);
}

// ---- IBM Personal Communications files -----------------------------------------------------

// An entry kind of such a file: the modifiers of its key, where the export looks for a
// function, which existing combinations an imported entry replaces, and which of a
// function's combinations already give it the key.
struct TPcKind {
    // Name is the entry prefix; the virtual-key number follows it, as in "S-KEY65".
    const char* Name;
    // Tried in order on export; the first set with a matching map names the function written.
    uint8_t Search[2];
    int SearchCount;
    // On import, maps of the key held with exactly each of these sets are deleted from every
    // function.
    uint8_t Removal[2];
    int RemovalCount;
    // Modifiers of the combination an import adds.
    uint8_t Added;
    // Accepts the modifiers of a combination that already gives the function this key, which makes
    // the import leave the keyboard as it is.
    bool (*Present)(uint8_t Mods);
};

// Both sides of each modifier, used by the Present tests.
constexpr uint8_t kShifts = LS | RS, kCtrls = LC | RC, kAlts = LA | RA;

// S-KEY exports a left-shift map first, then a right-shift one; an import removes either and adds
// left shift, but a function that already holds right shift alone on the key keeps it. G-KEY
// treats right alt and left control with left alt as the same key.
constexpr TPcKind kPcKinds[] = {
    {"KEY", {0}, 1, {0}, 1, 0, [](uint8_t m) { return m == 0; }},
    {"S-KEY", {LS, RS}, 2, {LS, RS}, 2, LS, [](uint8_t m) { return (m & kShifts) && !(m & (kCtrls | kAlts)); }},
    {"C-KEY", {LC, RC}, 2, {LC, RC}, 2, LC, [](uint8_t m) { return (m & kCtrls) && !(m & (kShifts | kAlts)); }},
    {"A-KEY", {LA}, 1, {LA}, 1, LA, [](uint8_t m) { return (m & kAlts) && !(m & (kShifts | kCtrls)); }},
    {"G-KEY", {RA}, 1, {RA, LC | LA}, 2, RA, [](uint8_t m) { return m == RA || m == (LC | LA); }},
    {"CS-KEY", {LC | LS, RC | RS}, 2, {LC | LS}, 1, LC | LS, [](uint8_t m) { return m == (LC | LS); }},
};

// Section of the personal communications file that holds the entries.
constexpr const char* kPcSection = "KEYBOARD";

// The new keyboard of an import, before the file's entries.
void LoadPcKeyboard(TOrvKeyboard& Keyboard)
{
    // Head, PF1 to PF12, shifted PF13 to PF24, then the tail: the shape of the built-in keyboards,
    // with bracketed names.
    AddFunctions(Keyboard, kPcHead);
    AddPfKeys(Keyboard, 1, 0, "[pf%d]");
    AddPfKeys(Keyboard, 13, LS, "[pf%d]");
    AddFunctions(Keyboard, kPcTail);
}

// One entry of an import: Function gets the key Scan with the kind's modifiers, which no
// other combination of the keyboard then holds.
void ImportPcEntry(TOrvKeyboard& Keyboard, TOrvKeybFunction& Function, const TPcKind& Kind, int Scan)
{
    // Return early when Function already has a combination of this kind on Scan; other functions'
    // maps of that key then stay too.
    const TOrvKeybMaps& own = Function.KeyMaps();
    for (int i = 0; i < own.Count(); ++i)
        if (own.Items(i)->ScanCode == Scan && Kind.Present(ModsOf(*own.Items(i))))
            return;
    // FindFirstMap runs again after each deletion, because Delete shifts the indices; Function's
    // own maps are removed like any other. HeldState leaves NumLock off, so for a code
    // IsNumLockKeypadCode accepts only maps without NumLock are found.
    for (int r = 0; r < Kind.RemovalCount; ++r) {
        const TKeyState state = HeldState(Kind.Removal[r]);
        while (TOrvKeybMap* m = Keyboard.FindFirstMap(Scan, &state))
            m->Collection()->Delete(m->Index());
    }
    // Added after the removals so they cannot take the new combination away.
    AddCombo(Function, Kind.Added, Scan);
}

} // namespace

// ---- the unit's reader ----------------------------------------------------------------

void OrvKeyboardMap::TReader::ReadCollection(TCollection& Collection)
{
    // The next stream value must be the collection marker, checked before the base reader reads
    // the items.
    CheckValue(vaCollection);
    ::TReader::ReadCollection(Collection);
}

// ---- TOrvKeybMap ------------------------------------------------------------------------

const TPropertyList& TOrvKeybMap::Properties() const
{
    // Built once on first call and shared by every map; these names are the keys the published
    // properties go by.
    static const TPropertyList list = TPublished<TOrvKeybMap>()
                                          .Boolean("LShift", &TOrvKeybMap::LShift)
                                          .Boolean("RShift", &TOrvKeybMap::RShift)
                                          .Boolean("LControl", &TOrvKeybMap::LControl)
                                          .Boolean("RControl", &TOrvKeybMap::RControl)
                                          .Boolean("LMenu", &TOrvKeybMap::LMenu)
                                          .Boolean("RMenu", &TOrvKeybMap::RMenu)
                                          .Boolean("NumLock", &TOrvKeybMap::NumLock)
                                          .Integer("ScanCode", &TOrvKeybMap::ScanCode)
                                          .Boolean("ProccessOnKeyUp", &TOrvKeybMap::ProccessOnKeyUp);
    return list;
}

// Copies all nine fields; the map's place in its collection stays.
void TOrvKeybMap::Assign(const TOrvKeybMap& Source)
{
    LShift = Source.LShift;
    RShift = Source.RShift;
    LControl = Source.LControl;
    RControl = Source.RControl;
    LMenu = Source.LMenu;
    RMenu = Source.RMenu;
    NumLock = Source.NumLock;
    ScanCode = Source.ScanCode;
    ProccessOnKeyUp = Source.ProccessOnKeyUp;
}

// A map without a scan code shows "New map". Otherwise the set flags come in fixed order, then
// KeyName: left shift and Num Lock give "Left Shift + Num Lock + " followed by the key's name.
std::string TOrvKeybMap::DisplayName() const
{
    if (ScanCode == 0)
        return "New map";
    const std::pair<bool, const char*> parts[] = {
        {LShift, "Left Shift"}, {RShift, "Right Shift"}, {LControl, "Left Control"}, {RControl, "Right Control"},
        {LMenu, "Left Alt"},    {RMenu, "Right Alt"},    {NumLock, "Num Lock"},
    };
    std::string name;
    // An empty part adds nothing, so an unnamed key leaves no trailing " + ".
    auto append = [&](const std::string& part) {
        if (part.empty())
            return;
        if (!name.empty())
            name += " + ";
        name += part;
    };
    for (const auto& [set, text] : parts)
        if (set)
            append(text);
    append(KeyName(ScanCode));
    return name;
}

TOrvKeybFunction* TOrvKeybMap::Function() const
{
    // The owning collection is taken to be a TOrvKeybMaps; a map outside any collection gives
    // nullptr.
    const auto* maps = static_cast<const TOrvKeybMaps*>(Collection());
    return maps ? maps->GetFunction() : nullptr;
}

// All six side flags must agree both ways: a left-shift map does not match a state with both
// shifts down. NumLock is not looked at here.
bool TOrvKeybMap::SidesMatch(const TKeyState& KeyState) const
{
    auto down = [&](uint8_t vk) { return (KeyState[vk] & 0x80) != 0; };
    return LShift == down(OrvVk::LShift) && RShift == down(OrvVk::RShift) && LControl == down(OrvVk::LControl)
        && RControl == down(OrvVk::RControl) && LMenu == down(OrvVk::LMenu) && RMenu == down(OrvVk::RMenu);
}

// ---- TOrvKeybMaps -----------------------------------------------------------------------

std::string TOrvKeybMaps::DisplayName() const
{
    // Each map's DisplayName, joined with " or "; an empty list gives an empty string.
    std::string name;
    for (int i = 0; i < Count(); ++i) {
        if (i > 0)
            name += " or ";
        name += Items(i)->DisplayName();
    }
    return name;
}

void TOrvKeybMaps::Assign(const TOrvKeybMaps& Source)
{
    // Without this check, Clear would empty the source before the copy.
    if (&Source == this)
        return;
    Clear();
    for (int i = 0; i < Source.Count(); ++i)
        Add()->Assign(*Source.Items(i));
}

// ---- TOrvKeybFunction ---------------------------------------------------------------------

const TPropertyList& TOrvKeybFunction::Properties() const
{
    static const TPropertyList list =
        TPublished<TOrvKeybFunction>()
            .String("FunctionName", &TOrvKeybFunction::FunctionName, &TOrvKeybFunction::SetFunctionName)
            .String("AidKey", &TOrvKeybFunction::AidKey, &TOrvKeybFunction::SetAidKey)
            .Boolean("SendToHost", &TOrvKeybFunction::SendToHost)
            .Collection("KeyMaps", [](TOrvKeybFunction& f) -> TCollection& { return f.KeyMaps(); });
    return list;
}

// Fills an empty AID with the name, so a function given only a name sends that name as its AID.
void TOrvKeybFunction::SetFunctionName(const std::string& Value)
{
    FFunctionName = Value;
    if (FAidKey.empty())
        FAidKey = Value;
}

// Fills an empty name with the AID.
void TOrvKeybFunction::SetAidKey(const std::string& Value)
{
    FAidKey = Value;
    if (FFunctionName.empty())
        FFunctionName = Value;
}

// Maps first, then the AID before the name. For an empty target and a source named "Roll Up" with
// AID "PgUp", SetAidKey sets both fields to "PgUp" and SetFunctionName then sets the name to "Roll
// Up".
void TOrvKeybFunction::Assign(const TOrvKeybFunction& Source)
{
    if (&Source == this)
        return;
    FKeyMaps.Assign(Source.FKeyMaps);
    SetAidKey(Source.FAidKey);
    SetFunctionName(Source.FFunctionName);
    SendToHost = Source.SendToHost;
}

std::string TOrvKeybFunction::DisplayName() const
{
    // The trimmed name, or the maps' display names when the name is blank.
    const std::string name = Trim(FFunctionName);
    return name.empty() ? FKeyMaps.DisplayName() : name;
}

// ---- TOrvKeybFunctions --------------------------------------------------------------------

TOrvKeybFunction* TOrvKeybFunctions::FindFunction(const std::string& Name) const
{
    // First function whose name matches ignoring case, or nullptr.
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->FunctionName(), Name))
            return Items(i);
    return nullptr;
}

TOrvKeybFunction* TOrvKeybFunctions::FunctionByName(const std::string& Name) const
{
    if (TOrvKeybFunction* f = FindFunction(Name))
        return f;
    // FindFunction's lookup, but an unknown name raises.
    throw Exception("Function not exists.");
}

// ---- TOrvKeyboard -------------------------------------------------------------------------

TOrvKeyboards* TOrvKeyboard::Keyboards() const { return static_cast<TOrvKeyboards*>(Collection()); }

const TPropertyList& TOrvKeyboard::Properties() const
{
    // ReadOnly goes through SetReadOnly, which takes a value only while the owning list is
    // reading.
    static const TPropertyList list =
        TPublished<TOrvKeyboard>()
            .String("KeyboardName", &TOrvKeyboard::KeyboardName, &TOrvKeyboard::SetKeyboardName)
            .Boolean("Enabled", &TOrvKeyboard::Enabled)
            .Boolean("ReadOnly", &TOrvKeyboard::ReadOnly, &TOrvKeyboard::SetReadOnly)
            .Collection("Functions", [](TOrvKeyboard& k) -> TCollection& { return k.Functions(); });
    return list;
}

void TOrvKeyboard::SetKeyboardName(const std::string& Value)
{
    // Prompts until no keyboard of the owning list carries the name; a keyboard outside a list
    // takes any value.
    std::string candidate = Value;
    if (const TOrvKeyboards* list = Keyboards()) {
        // The map, and this keyboard with it, may go while the box is open.
        const std::weak_ptr<const void> life = list->Map() ? list->Map()->Life() : std::weak_ptr<const void>();
        const bool mapped = list->Map() != nullptr;
        while (list->IndexOfName(candidate) >= 0) {
            std::string answer = candidate;
            // Cancel, a map that went, an empty answer or the same answer again throw EAbort with
            // the name unchanged. With "Default" and "Mine" in the list, "mine" prompts and
            // "Mine2" is taken.
            if (!OrvPrompter().InputQuery(nullptr, "Profile name already exist", "New profile name", answer)
                || (mapped && life.expired()) || answer.empty() || answer == candidate)
                throw EAbort("Operation aborted");
            candidate = answer;
        }
    }
    FKeyboardName = candidate;
}

void TOrvKeyboard::SetReadOnly(bool Value)
{
    // Values only take effect while the owning list is reading, so stream data sets ReadOnly and
    // later calls change nothing.
    if (const TOrvKeyboards* list = Keyboards(); list && list->FReading)
        FReadOnly = Value;
}

void TOrvKeyboard::Assign(const TOrvKeyboard& Source)
{
    if (&Source == this)
        return;
    // Functions are copied before naming, so an EAbort from the prompt leaves this keyboard with
    // the source's functions; a keyboard that already has a name keeps it.
    CopyFunctions(Source);
    if (FKeyboardName.empty() && !Source.FKeyboardName.empty())
        SetKeyboardName(Source.FKeyboardName);
}

void TOrvKeyboard::CopyFunctions(const TOrvKeyboard& Source)
{
    // Clears before copying, so Source must be another keyboard; Assign checks this, and the other
    // callers pass separate keyboards.
    FFunctions.Clear();
    for (int i = 0; i < Source.GetCount(); ++i)
        FFunctions.Add()->Assign(*Source.GetItems(i));
}

std::string TOrvKeyboard::DisplayName() const { return FKeyboardName.empty() ? std::string("TOrvKeyboard") : FKeyboardName; }

// Functions in list order, maps in order within each. With no KeyState the first map on the scan
// code wins; with one, the sides must match exactly and, for a NumLock keypad code, the map's
// NumLock must equal whether the state's NumLock entry is nonzero.
TOrvKeybMap* TOrvKeyboard::FindFirstMap(int ScanCode, const TKeyState* KeyState) const
{
    for (int f = 0; f < FFunctions.Count(); ++f) {
        const TOrvKeybMaps& maps = FFunctions.Items(f)->KeyMaps();
        for (int m = 0; m < maps.Count(); ++m) {
            TOrvKeybMap* map = maps.Items(m);
            if (map->ScanCode != ScanCode)
                continue;
            if (!KeyState)
                return map;
            if (!map->SidesMatch(*KeyState))
                continue;
            if (IsNumLockKeypadCode(ScanCode) && map->NumLock != ((*KeyState)[OrvVk::NumLock] != 0))
                continue;
            return map;
        }
    }
    return nullptr;
}

// Goes on after Map in FindFirstMap's order and checks only scan code and sides, not NumLock.
// Gives nullptr when Map is null, not in this keyboard, or the last match.
TOrvKeybMap* TOrvKeyboard::FindNextMap(const TOrvKeybMap* Map, const TKeyState* KeyState) const
{
    if (!Map)
        return nullptr;
    bool passed = false;
    for (int f = 0; f < FFunctions.Count(); ++f) {
        const TOrvKeybMaps& maps = FFunctions.Items(f)->KeyMaps();
        for (int m = 0; m < maps.Count(); ++m) {
            TOrvKeybMap* map = maps.Items(m);
            if (!passed) {
                passed = map == Map;
                continue;
            }
            if (map->ScanCode == Map->ScanCode && (!KeyState || map->SidesMatch(*KeyState)))
                return map;
        }
    }
    return nullptr;
}

// An empty file name does nothing. The file must have [Profile] id equal to "KBD", ignoring case.
void TOrvKeyboard::LoadFromFile(const std::string& FileName)
{
    if (FileName.empty())
        return;
    const TIniFile ini(FileName);
    if (!ini.ValueExists("Profile", "id") || !SameText(ini.ReadString("Profile", "id", ""), "KBD"))
        throw Exception("\"" + FileName + "\" is not a valid Orvane keyboard file");

    // Built aside so that a cancelled name prompt leaves this keyboard's functions alone.
    TOrvKeyboard read;
    // Each key of [Functions] is an AID whose value names the section holding SendToHost, Count
    // and the Map lines; an empty value skips the entry.
    for (const std::string& aid : ini.ReadSection("Functions")) {
        const std::string name = ini.ReadString("Functions", aid, "");
        if (name.empty())
            continue;
        TOrvKeybFunction* f = read.Add();
        f->SetAidKey(aid);
        f->SetFunctionName(name);
        f->SendToHost = ini.ReadBool(name, "SendToHost", false);
        ReadMapLines(ini, name, *f);
    }
    // A nameless keyboard could not be stored as a profile.
    const std::string description = ini.ReadString("Profile", "Description", "");
    // Named before the copy: a cancel throws here, before CopyFunctions replaces anything.
    SetKeyboardName(description.empty() ? "Orvane Keyboard" : description);
    CopyFunctions(read);
}

void TOrvKeyboard::SaveToFile(const std::string& FileName) const
{
    // Built in memory and written in one go at the end.
    TIniFile ini("");
    ini.WriteString("Profile", "id", "KBD");
    ini.WriteString("Profile", "Description", FKeyboardName);

    // The file keeps one function per AidKey (ini keys ignore case), so every function
    // with that AidKey goes into the section of the name the entry ends up with.
    std::vector<bool> written(size_t(GetCount()), false);
    for (int i = 0; i < GetCount(); ++i) {
        const TOrvKeybFunction& first = *GetItems(i);
        // Functions with no name or no AID are never written.
        if (written[size_t(i)] || first.FunctionName().empty() || first.AidKey().empty())
            continue;
        std::vector<const TOrvKeybFunction*> group;
        for (int j = i; j < GetCount(); ++j) {
            const TOrvKeybFunction& f = *GetItems(j);
            // The AID is compared ignoring case, the same way the ini keys are.
            if (!f.FunctionName().empty() && SameText(f.AidKey(), first.AidKey())) {
                group.push_back(&f);
                written[size_t(j)] = true;
            }
        }
        const TOrvKeybFunction& last = *group.back();
        const std::string& section = last.FunctionName();
        ini.WriteString("Functions", first.AidKey(), section);
        // The same two help lines, written again for each group.
        ini.WriteString("HELP", "H0", kKbdHelp0);
        ini.WriteString("HELP", "H1", kKbdHelp1);
        int count = 0;
        for (const TOrvKeybFunction* f : group)
            count += f->KeyMaps().Count();
        ini.WriteInteger(section, "Count", count);
        // SendToHost comes from the function whose name the section carries.
        ini.WriteBool(section, "SendToHost", last.SendToHost);
        int index = 0;
        for (const TOrvKeybFunction* f : group)
            for (int m = 0; m < f->KeyMaps().Count(); ++m)
                ini.WriteString(section, "Map" + std::to_string(index++), MapLine(*f->KeyMaps().Items(m)));
    }
    // SaveFileAtomically writes the whole text only after every section is built.
    SaveFileAtomically(FileName, ini.Text());
}

// ---- TOrvKeyboards ------------------------------------------------------------------------

int TOrvKeyboards::IndexOfName(const std::string& Name) const
{
    // Position of the first keyboard whose name matches ignoring case, or -1.
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->KeyboardName(), Name))
            return i;
    return -1;
}

TOrvKeyboard* TOrvKeyboards::AddCopy(const TOrvKeyboard& Source)
{
    // Assign on the fresh, nameless keyboard copies the functions and then names it, which prompts
    // on a clash. If it raises, the entry is removed again before the exception goes on, so the
    // list is as it was.
    TOrvKeyboard* k = Add();
    try {
        k->Assign(Source);
    } catch (...) {
        Delete(Count() - 1);
        throw;
    }
    return k;
}

TOrvKeyboard* TOrvKeyboards::AddExact(const TOrvKeyboard& Source)
{
    // Copies name, Enabled and ReadOnly straight into the fields: no prompt, no uniqueness check,
    // and ReadOnly bypasses SetReadOnly.
    TOrvKeyboard* k = Add();
    k->FKeyboardName = Source.FKeyboardName;
    k->Enabled = Source.Enabled;
    k->FReadOnly = Source.FReadOnly;
    k->CopyFunctions(Source);
    return k;
}

// ---- TOrvCustomKeyboardMap ----------------------------------------------------------------

TOrvCustomKeyboardMap::TOrvCustomKeyboardMap(std::string SubKey) : FSubKey(std::move(SubKey)), FKeyboards(this) {}

// Dropping FLife first makes every weak pointer from Life() report expired; std::exchange clears
// FEditorGuard so Release runs at most once.
TOrvCustomKeyboardMap::~TOrvCustomKeyboardMap()
{
    FLife.reset();
    if (TOrvEditorGuard* guard = std::exchange(FEditorGuard, nullptr))
        guard->Release();
}

// Only the guard registered here is forgotten; any other leaves FEditorGuard as it is.
void TOrvCustomKeyboardMap::DetachEditor(TOrvEditorGuard* Guard)
{
    if (FEditorGuard == Guard)
        FEditorGuard = nullptr;
}

// AddExact keeps every name and ReadOnly flag without prompts. The index is not touched;
// CurrentKeyboard clamps it when read.
void TOrvCustomKeyboardMap::SetKeyboards(const TOrvKeyboards& Value)
{
    if (&Value == &FKeyboards)
        return;
    FKeyboards.Clear();
    for (int i = 0; i < Value.Count(); ++i)
        FKeyboards.AddExact(*Value.Items(i));
}

void TOrvCustomKeyboardMap::Assign(const TOrvCustomKeyboardMap& Source)
{
    if (&Source == this)
        return;
    SetKeyboards(Source.FKeyboards);
    // Copied as is, even if out of range for the new list.
    FKeyboardIndex = Source.FKeyboardIndex;
}

// An out-of-range index is ignored.
void TOrvCustomKeyboardMap::SetKeyboardIndex(int Index)
{
    if (Index >= 0 && Index < FKeyboards.Count())
        FKeyboardIndex = Index;
}

// An index out of range falls back to 0 and is stored; an empty list gives nullptr.
TOrvKeyboard* TOrvCustomKeyboardMap::CurrentKeyboard()
{
    if (FKeyboards.Count() == 0)
        return nullptr;
    if (FKeyboardIndex < 0 || FKeyboardIndex >= FKeyboards.Count())
        FKeyboardIndex = 0;
    return FKeyboards.Items(FKeyboardIndex);
}

std::string TOrvCustomKeyboardMap::GetCurrentProfile()
{
    const TOrvKeyboard* k = CurrentKeyboard();
    return k ? k->KeyboardName() : std::string();
}

// Unknown names raise. The store records the keyboard's own spelling, so "default" is stored as
// "Default".
void TOrvCustomKeyboardMap::WriteCurrentProfile(const std::string& Name)
{
    const int index = FKeyboards.IndexOfName(Name);
    if (index < 0)
        throw Exception("Invalid profile");
    FKeyboardIndex = index;
    if (TOrvProfiles* store = OrvProfiles())
        store->SetCurrent(FSubKey, FKeyboards.Items(index)->KeyboardName());
}

// A different store clears the list and LoadKeyboards refills it; the same store only reselects.
// In both cases the store's current profile becomes current when it names a keyboard; a null store
// leaves the reloaded list without profiles.
void TOrvCustomKeyboardMap::SetOrvProfiles(TOrvProfiles* Store)
{
    if (Store != FOrvProfiles.data()) {
        FKeyboards.Clear();
        FOrvProfiles = Store;
        LoadKeyboards();
    }
    if (Store) {
        const int index = FKeyboards.IndexOfName(Store->GetCurrent(FSubKey));
        if (index >= 0)
            FKeyboardIndex = index;
    }
}

// Clears only; the two kinds build on this through LoadBuiltIn.
void TOrvCustomKeyboardMap::LoadKeyboards() { FKeyboards.Clear(); }

// The qualified call reaches the clearing base version. The built-in keyboard is named directly,
// without a prompt, and is read-only, so it is never stored, deleted or replaced by stream data;
// ReadFromProfile appends the store's keyboards after it.
void TOrvCustomKeyboardMap::LoadBuiltIn(void (*Fill)(TOrvKeyboard&))
{
    TOrvCustomKeyboardMap::LoadKeyboards();
    TOrvKeyboard* k = FKeyboards.Add();
    k->FKeyboardName = "Default";
    k->FReadOnly = true;
    k->Enabled = true;
    Fill(*k);
    SetKeyboardIndex(0);
    if (OrvProfiles())
        ReadFromProfile();
}

void TOrvCustomKeyboardMap::ReadFromReader(OrvKeyboardMap::TReader& Reader)
{
    // The record version is read and not checked.
    Reader.ReadInteger(); // the record version: any is taken
    TOrvKeyboards read;
    // FReading lets SetReadOnly accept the streamed ReadOnly values.
    read.FReading = true;
    Reader.ReadCollection(read);
    // The current index follows the collection in the record.
    const int index = Reader.ReadInteger();

    // Name the keyboards read against the ones that stay, before anything is replaced: a
    // cancelled name prompt then leaves the user's keyboards as they were.
    TOrvKeyboards staged;
    // The staged list holds only the names of the read-only keyboards, so copying the read ones
    // prompts on a clash with those names or with one another.
    for (int i = 0; i < FKeyboards.Count(); ++i)
        if (FKeyboards.Items(i)->ReadOnly())
            staged.Add()->FKeyboardName = FKeyboards.Items(i)->KeyboardName();
    const int firstRead = staged.Count();
    // With the built-in "Default" kept and a stream holding "Default" and "Mine", the copy of
    // "Default" prompts. A cancel throws EAbort here, before FKeyboards is touched, and
    // LoadFromStream catches it.
    for (int i = 0; i < read.Count(); ++i)
        staged.AddCopy(*read.Items(i));

    // Deleting from the end keeps the remaining indices valid; read-only keyboards stay.
    for (int i = FKeyboards.Count() - 1; i >= 0; --i)
        if (!FKeyboards.Items(i)->ReadOnly())
            FKeyboards.Delete(i);
    // AddExact keeps the names settled while staging.
    for (int i = firstRead; i < staged.Count(); ++i)
        FKeyboards.AddExact(*staged.Items(i));
    // A streamed index out of range falls back to 0.
    FKeyboardIndex = index >= 0 && index < FKeyboards.Count() ? index : 0;
}

void TOrvCustomKeyboardMap::WriteToWriter(TWriter& Writer, const std::string& Name)
{
    // Only enabled keyboards that are not read-only are written. An empty Name takes all of them;
    // otherwise only the keyboard whose name matches ignoring case.
    TOrvKeyboards stored;
    for (int i = 0; i < FKeyboards.Count(); ++i) {
        const TOrvKeyboard& k = *FKeyboards.Items(i);
        if (!k.ReadOnly() && k.Enabled && (Name.empty() || SameText(k.KeyboardName(), Name)))
            stored.AddExact(k);
    }
    Writer.WriteInteger(kRecordVersion);
    Writer.WriteCollection(stored);
    // The map's own current index is written after the keyboards.
    Writer.WriteInteger(FKeyboardIndex);
}

// Nothing happens without a store. Every keyboard is offered to WriteProfileOf, which skips those
// it cannot store, and the current keyboard's name is then recorded.
void TOrvCustomKeyboardMap::WriteToProfile()
{
    TOrvProfiles* store = OrvProfiles();
    if (!store)
        return;
    for (int i = FKeyboards.Count() - 1; i >= 0; --i)
        WriteProfileOf(*FKeyboards.Items(i));
    store->SetCurrent(FSubKey, GetCurrentProfile());
}

void TOrvCustomKeyboardMap::WriteProfileOf(const TOrvKeyboard& Keyboard)
{
    // A nameless keyboard cannot be a profile (and its record would hold every keyboard).
    if (!Keyboard.Enabled || Keyboard.ReadOnly() || Keyboard.KeyboardName().empty())
        return;
    // The writer's scope closes before Write so that everything it buffered is already in data.
    TMemoryStream data;
    {
        TWriter writer(data, kRecordBufSize);
        WriteToWriter(writer, Keyboard.KeyboardName());
    }
    // Each record holds the version, this one keyboard and the current index.
    OrvProfiles()->Write(FSubKey, Keyboard.KeyboardName(), data);
}

// nullptr when there is no store or the store is read-only.
TOrvProfiles* TOrvCustomKeyboardMap::WritableStore() const
{
    TOrvProfiles* store = OrvProfiles();
    return store && !store->ReadOnly() ? store : nullptr;
}

// Out-of-range and read-only keyboards are ignored. Deleting one before the current keyboard moves
// the index down, so current 3 with 1 deleted becomes 2; deleting the current one leaves the index
// on its successor, or past the end, where CurrentKeyboard clamps it to 0.
void TOrvCustomKeyboardMap::DeleteKeyboard(int Index)
{
    if (Index < 0 || Index >= FKeyboards.Count() || FKeyboards.Items(Index)->ReadOnly())
        return;
    const std::string name = FKeyboards.Items(Index)->KeyboardName();
    FKeyboards.Delete(Index);
    if (FKeyboardIndex > Index)
        --FKeyboardIndex;
    // The store record goes only for a named keyboard and a writable store.
    if (TOrvProfiles* store = WritableStore(); store && !name.empty())
        store->Delete(FSubKey, name);
}

// An index out of range does nothing. The rename comes first and may throw EAbort before the store
// is touched.
void TOrvCustomKeyboardMap::RenameKeyboard(int Index, const std::string& Name)
{
    if (Index < 0 || Index >= FKeyboards.Count())
        return;
    TOrvKeyboard& k = *FKeyboards.Items(Index);
    const std::string old = k.KeyboardName();
    k.SetKeyboardName(Name);
    TOrvProfiles* store = WritableStore();
    // Read-only or previously nameless keyboards, and a missing or read-only store, stop after the
    // in-memory rename.
    if (!store || k.ReadOnly() || old.empty())
        return;
    // The record names the keyboard too, so the profile is written anew under the new
    // name rather than moved.
    const bool wasCurrent = SameText(store->GetCurrent(FSubKey), old);
    // The new record is written before the old one is deleted, so a failed write leaves the old
    // record in place.
    WriteProfileOf(k);
    store->Delete(FSubKey, old);
    if (wasCurrent)
        store->SetCurrent(FSubKey, k.KeyboardName());
}

// A missing or unnamed file gives nullptr with nothing added.
TOrvKeyboard* TOrvCustomKeyboardMap::LoadFromIBMPersonalCommunications(const std::string& FileName)
{
    if (FileName.empty() || !QFileInfo::exists(BytesToFileName(FileName)))
        return nullptr;
    const TIniFile ini(FileName);
    TOrvKeyboard read;
    LoadPcKeyboard(read);
    // Every virtual-key code, and for each one every entry kind, in that order: a later entry can
    // remove maps an earlier one added.
    for (int vk = 0; vk < 256; ++vk) {
        // A code without a key would give combinations on "no key".
        const int scan = ScanCodeFromVirtualKey(vk);
        if (scan == 0)
            continue;
        for (const TPcKind& kind : kPcKinds) {
            // Virtual key 65 with kind S-KEY reads the entry "S-KEY65".
            const std::string entry = kind.Name + std::to_string(vk);
            if (!ini.ValueExists(kPcSection, entry))
                continue;
            // A value that names no function of the starting keyboard is skipped.
            if (TOrvKeybFunction* f = read.Functions().FindFunction(ini.ReadString(kPcSection, entry, "[pass]")))
                ImportPcEntry(read, *f, kind, scan);
        }
    }
    // Built aside and named last: a cancelled name prompt leaves no keyboard behind.
    const std::string description = Trim(ini.ReadString("Profile", "Description", ""));
    // Set directly, without a prompt; AddCopy prompts on a clash, and a cancel removes the new
    // entry and rethrows.
    read.FKeyboardName = description.empty() ? "IBM-PC Keyboard" : description;
    // The returned keyboard belongs to FKeyboards.
    return FKeyboards.AddCopy(read);
}

void TOrvCustomKeyboardMap::SaveToIBMPersonalCommunications(const std::string& FileName)
{
    // Only the current keyboard is exported; with no keyboards nothing is written.
    const TOrvKeyboard* k = CurrentKeyboard();
    if (!k)
        return;
    TIniFile ini("");
    ini.WriteString("Profile", "Id", "KMP");
    ini.WriteString("Profile", "Description", k->KeyboardName());
    for (int vk = 0; vk < 256; ++vk) {
        // A code without a key would list the combinations on "no key" under every such code.
        const int scan = ScanCodeFromVirtualKey(vk);
        if (scan == 0)
            continue;
        for (const TPcKind& kind : kPcKinds) {
            for (int i = 0; i < kind.SearchCount; ++i) {
                // First map in function order with exactly this kind's sides held and NumLock off;
                // the first search set that finds one names the function written.
                const TKeyState state = HeldState(kind.Search[i]);
                if (const TOrvKeybMap* m = k->FindFirstMap(scan, &state)) {
                    // The map was found among this keyboard's functions, so Function() is not
                    // null.
                    ini.WriteString(kPcSection, kind.Name + std::to_string(vk), m->Function()->FunctionName());
                    break;
                }
            }
        }
    }
    // Written as one text, like SaveToFile.
    SaveFileAtomically(FileName, ini.Text());
}

// Runs the modal editor with KeyboardEditor pointing at it; the inner scope destroys the editor
// before the result is decided, and MapGone is read while it still exists.
bool TOrvCustomKeyboardMap::ShowEditor()
{
    bool gone = false;
    {
        TKeyboardEditor editor;
        KeyboardEditor = &editor;
        editor.SetKeyboardMap(this);
        editor.Execute();
        KeyboardEditor = nullptr;
        gone = editor.MapGone();
    }
    // The map may have gone with its hook while the editor was open.
    if (gone || !OrvProfiles())
        return false;
    // Without a store the edits are not saved, and false is returned.
    WriteToProfile();
    return true;
}

// The store's records are appended after the keyboards already listed, one keyboard from each, and
// the index goes back to 0, the first keyboard.
void TOrvCustomKeyboardMap::ReadFromProfile()
{
    TOrvProfiles* store = OrvProfiles();
    if (!store)
        return;
    std::vector<std::string> names;
    store->Enum(FSubKey, names);
    FKeyboardIndex = 0;
    try {
        for (const std::string& name : names) {
            TMemoryStream data;
            store->Read(FSubKey, name, data);
            data.SetPosition(0);
            OrvKeyboardMap::TReader reader(data, kRecordBufSize);
            // Skips the record version.
            reader.ReadInteger();
            TOrvKeyboards read;
            read.FReading = true;
            reader.ReadCollection(read);
            // Only the first keyboard of a record is taken; AddCopy prompts when its name is
            // already listed.
            if (read.Count() > 0)
                FKeyboards.AddCopy(*read.Items(0));
        }
    } catch (...) {
        // A damaged profile (or a cancelled name prompt) ends the loading; what was read stays.
    }
}

// Any exception, EAbort from a cancelled prompt included, is swallowed; ReadFromReader only
// touches the list after staging succeeds.
void TOrvCustomKeyboardMap::LoadFromStream(TStream& Stream)
{
    try {
        OrvKeyboardMap::TReader reader(Stream, kRecordBufSize);
        ReadFromReader(reader);
    } catch (...) {
        // Form data that cannot be read leaves the keyboards as they were.
    }
}

// Every enabled keyboard that is not read-only, followed by the current index.
void TOrvCustomKeyboardMap::SaveToStream(TStream& Stream)
{
    TWriter writer(Stream, kRecordBufSize);
    WriteToWriter(writer, "");
}

// ---- the two kinds ------------------------------------------------------------------------

TOrv3270KeyboardMap::TOrv3270KeyboardMap() : TOrvCustomKeyboardMap("TOrv3270KeyboardMap") { LoadKeyboards(); }

// Replaces the list with the built-in 3270 keyboard, then the store's profiles.
void TOrv3270KeyboardMap::LoadKeyboards() { LoadBuiltIn(LoadKbd3270_Default); }

TOrv5250KeyboardMap::TOrv5250KeyboardMap() : TOrvCustomKeyboardMap("TOrv5250KeyboardMap") { LoadKeyboards(); }

// Replaces the list with the built-in 5250 keyboard, then the store's profiles.
void TOrv5250KeyboardMap::LoadKeyboards() { LoadBuiltIn(LoadKbd5250_OFFICE); }

// Clear, PF1 to PF12, PF13 to PF24 with left shift, PA1 to PA3 with left control on the first
// three PF keys, k3270Default, then the shared and 3270 standard functions.
void LoadKbd3270_Default(TOrvKeyboard& Keyboard)
{
    AddCombo(AddFunction(Keyboard, "Clear", "Clear", kHost), 0, 0x45);
    AddPfKeys(Keyboard, 1, 0);
    AddPfKeys(Keyboard, 13, LS);
    for (int i = 0; i < 3; ++i) {
        const std::string name = "PA" + std::to_string(i + 1);
        AddCombo(AddFunction(Keyboard, name, name, kHost), LC, kFKeys[i]);
    }
    AddFunctions(Keyboard, k3270Default);
    LoadKbd3270_Std(Keyboard);
}

// The shared arrow and selection functions, then the 3270 ones.
void LoadKbd3270_Std(TOrvKeyboard& Keyboard)
{
    AddFunctions(Keyboard, kArrows);
    AddFunctions(Keyboard, k3270Std);
}

// k5250OfficeHead, the two PF rows, k5250OfficeTail, then the 5250 standard functions.
void LoadKbd5250_OFFICE(TOrvKeyboard& Keyboard)
{
    AddFunctions(Keyboard, k5250OfficeHead);
    AddPfKeys(Keyboard, 1, 0);
    AddPfKeys(Keyboard, 13, LS);
    AddFunctions(Keyboard, k5250OfficeTail);
    LoadKbd5250_Std(Keyboard);
}

// The shared arrow and selection functions, then the 5250 ones.
void LoadKbd5250_Std(TOrvKeyboard& Keyboard)
{
    AddFunctions(Keyboard, kArrows);
    AddFunctions(Keyboard, k5250Std);
}
