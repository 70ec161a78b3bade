#include "uOrvKeyboardMap.h"

#include "platform/ByteString.h"
#include "session/ui/uOrvPrompter.h"

#include <iterator>
#include <vector>

namespace {

constexpr int kRecordVersion = 1;
constexpr int kRecordBufSize = 4096;

// Side modifiers of a built-in combination.
enum : uint8_t { LS = 1, RS = 2, LC = 4, RC = 8, LA = 16, RA = 32 };

struct TCombo {
    uint8_t Mods;
    int Scan;
};

// A built-in function; combinations left {0, 0} are unused.
struct TBuiltIn {
    const char* Name;
    const char* Aid;
    bool Host;
    TCombo Keys[3];
};

constexpr bool kHost = true;
constexpr bool kLocal = false;

constexpr int kFKeys[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};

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

TOrvKeybFunction& AddFunction(TOrvKeyboard& Keyboard, const std::string& Name, const std::string& Aid, bool Host)
{
    TOrvKeybFunction* f = Keyboard.Add();
    f->SetFunctionName(Name);
    f->SetAidKey(Aid);
    f->SendToHost = Host;
    return *f;
}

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

// PF First ... PF First+11 on F1 ... F12 with the given modifiers.
void AddPfKeys(TOrvKeyboard& Keyboard, int First, uint8_t Mods)
{
    for (int i = 0; i < 12; ++i) {
        const std::string name = "PF" + std::to_string(First + i);
        AddCombo(AddFunction(Keyboard, name, name, kHost), Mods, kFKeys[i]);
    }
}

} // namespace

// ---- the unit's reader ----------------------------------------------------------------

void OrvKeyboardMap::TReader::ReadCollection(TCollection& Collection)
{
    CheckValue(vaCollection);
    ::TReader::ReadCollection(Collection);
}

// ---- TOrvKeybMap ------------------------------------------------------------------------

const TPropertyList& TOrvKeybMap::Properties() const
{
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

std::string TOrvKeybMap::DisplayName() const
{
    if (ScanCode == 0)
        return "New map";
    const std::pair<bool, const char*> parts[] = {
        {LShift, "Left Shift"}, {RShift, "Right Shift"}, {LControl, "Left Control"}, {RControl, "Right Control"},
        {LMenu, "Left Alt"},    {RMenu, "Right Alt"},    {NumLock, "Num Lock"},
    };
    std::string name;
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

bool TOrvKeybMap::SidesMatch(const TKeyState& KeyState) const
{
    auto down = [&](uint8_t vk) { return (KeyState[vk] & 0x80) != 0; };
    return LShift == down(OrvVk::LShift) && RShift == down(OrvVk::RShift) && LControl == down(OrvVk::LControl)
        && RControl == down(OrvVk::RControl) && LMenu == down(OrvVk::LMenu) && RMenu == down(OrvVk::RMenu);
}

// ---- TOrvKeybMaps -----------------------------------------------------------------------

std::string TOrvKeybMaps::DisplayName() const
{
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

void TOrvKeybFunction::SetFunctionName(const std::string& Value)
{
    FFunctionName = Value;
    if (FAidKey.empty())
        FAidKey = Value;
}

void TOrvKeybFunction::SetAidKey(const std::string& Value)
{
    FAidKey = Value;
    if (FFunctionName.empty())
        FFunctionName = Value;
}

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
    const std::string name = Trim(FFunctionName);
    return name.empty() ? FKeyMaps.DisplayName() : name;
}

// ---- TOrvKeybFunctions --------------------------------------------------------------------

TOrvKeybFunction* TOrvKeybFunctions::FindFunction(const std::string& Name) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->FunctionName(), Name))
            return Items(i);
    return nullptr;
}

TOrvKeybFunction* TOrvKeybFunctions::FunctionByName(const std::string& Name) const
{
    if (TOrvKeybFunction* f = FindFunction(Name))
        return f;
    throw Exception("Function not exists.");
}

// ---- TOrvKeyboard -------------------------------------------------------------------------

TOrvKeyboards* TOrvKeyboard::Keyboards() const { return static_cast<TOrvKeyboards*>(Collection()); }

const TPropertyList& TOrvKeyboard::Properties() const
{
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
    std::string candidate = Value;
    if (const TOrvKeyboards* list = Keyboards()) {
        while (list->IndexOfName(candidate) >= 0) {
            std::string answer = candidate;
            if (!OrvPrompter().InputQuery(nullptr, "Profile name already exist", "New profile name", answer)
                || answer.empty() || answer == candidate)
                throw EAbort("Operation aborted");
            candidate = answer;
        }
    }
    FKeyboardName = candidate;
}

void TOrvKeyboard::SetReadOnly(bool Value)
{
    if (const TOrvKeyboards* list = Keyboards(); list && list->FReading)
        FReadOnly = Value;
}

void TOrvKeyboard::Assign(const TOrvKeyboard& Source)
{
    if (&Source == this)
        return;
    CopyFunctions(Source);
    if (FKeyboardName.empty() && !Source.FKeyboardName.empty())
        SetKeyboardName(Source.FKeyboardName);
}

void TOrvKeyboard::CopyFunctions(const TOrvKeyboard& Source)
{
    FFunctions.Clear();
    for (int i = 0; i < Source.GetCount(); ++i)
        FFunctions.Add()->Assign(*Source.GetItems(i));
}

std::string TOrvKeyboard::DisplayName() const { return FKeyboardName.empty() ? std::string("TOrvKeyboard") : FKeyboardName; }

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

void TOrvKeyboard::LoadFromFile(const std::string&) { throw Exception("Keyboard files are not supported yet"); }

void TOrvKeyboard::SaveToFile(const std::string&) const { throw Exception("Keyboard files are not supported yet"); }

// ---- TOrvKeyboards ------------------------------------------------------------------------

int TOrvKeyboards::IndexOfName(const std::string& Name) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->KeyboardName(), Name))
            return i;
    return -1;
}

TOrvKeyboard* TOrvKeyboards::AddCopy(const TOrvKeyboard& Source)
{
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
    TOrvKeyboard* k = Add();
    k->FKeyboardName = Source.FKeyboardName;
    k->Enabled = Source.Enabled;
    k->FReadOnly = Source.FReadOnly;
    k->CopyFunctions(Source);
    return k;
}

// ---- TOrvCustomKeyboardMap ----------------------------------------------------------------

TOrvCustomKeyboardMap::TOrvCustomKeyboardMap(std::string SubKey) : FSubKey(std::move(SubKey)), FKeyboards(this) {}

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
    FKeyboardIndex = Source.FKeyboardIndex;
}

void TOrvCustomKeyboardMap::SetKeyboardIndex(int Index)
{
    if (Index >= 0 && Index < FKeyboards.Count())
        FKeyboardIndex = Index;
}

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

void TOrvCustomKeyboardMap::WriteCurrentProfile(const std::string& Name)
{
    const int index = FKeyboards.IndexOfName(Name);
    if (index < 0)
        throw Exception("Invalid profile");
    FKeyboardIndex = index;
    if (TOrvProfiles* store = OrvProfiles())
        store->SetCurrent(FSubKey, FKeyboards.Items(index)->KeyboardName());
}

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

void TOrvCustomKeyboardMap::LoadKeyboards() { FKeyboards.Clear(); }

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
    Reader.ReadInteger(); // the record version: any is taken
    TOrvKeyboards read;
    read.FReading = true;
    Reader.ReadCollection(read);
    const int index = Reader.ReadInteger();

    // Name the keyboards read against the ones that stay, before anything is replaced: a
    // cancelled name prompt then leaves the user's keyboards as they were.
    TOrvKeyboards staged;
    for (int i = 0; i < FKeyboards.Count(); ++i)
        if (FKeyboards.Items(i)->ReadOnly())
            staged.Add()->FKeyboardName = FKeyboards.Items(i)->KeyboardName();
    const int firstRead = staged.Count();
    for (int i = 0; i < read.Count(); ++i)
        staged.AddCopy(*read.Items(i));

    for (int i = FKeyboards.Count() - 1; i >= 0; --i)
        if (!FKeyboards.Items(i)->ReadOnly())
            FKeyboards.Delete(i);
    for (int i = firstRead; i < staged.Count(); ++i)
        FKeyboards.AddExact(*staged.Items(i));
    FKeyboardIndex = index >= 0 && index < FKeyboards.Count() ? index : 0;
}

void TOrvCustomKeyboardMap::WriteToWriter(TWriter& Writer, const std::string& Name)
{
    TOrvKeyboards stored;
    for (int i = 0; i < FKeyboards.Count(); ++i) {
        const TOrvKeyboard& k = *FKeyboards.Items(i);
        if (!k.ReadOnly() && k.Enabled && (Name.empty() || SameText(k.KeyboardName(), Name)))
            stored.AddExact(k);
    }
    Writer.WriteInteger(kRecordVersion);
    Writer.WriteCollection(stored);
    Writer.WriteInteger(FKeyboardIndex);
}

void TOrvCustomKeyboardMap::WriteToProfile()
{
    TOrvProfiles* store = OrvProfiles();
    if (!store)
        return;
    for (int i = FKeyboards.Count() - 1; i >= 0; --i) {
        const TOrvKeyboard& k = *FKeyboards.Items(i);
        // A nameless keyboard cannot be a profile (and its record would hold every keyboard).
        if (!k.Enabled || k.ReadOnly() || k.KeyboardName().empty())
            continue;
        TMemoryStream data;
        {
            TWriter writer(data, kRecordBufSize);
            WriteToWriter(writer, k.KeyboardName());
        }
        store->Write(FSubKey, k.KeyboardName(), data);
    }
    store->SetCurrent(FSubKey, GetCurrentProfile());
}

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
            reader.ReadInteger();
            TOrvKeyboards read;
            read.FReading = true;
            reader.ReadCollection(read);
            if (read.Count() > 0)
                FKeyboards.AddCopy(*read.Items(0));
        }
    } catch (...) {
        // A damaged profile (or a cancelled name prompt) ends the loading; what was read stays.
    }
}

void TOrvCustomKeyboardMap::LoadFromStream(TStream& Stream)
{
    try {
        OrvKeyboardMap::TReader reader(Stream, kRecordBufSize);
        ReadFromReader(reader);
    } catch (...) {
        // Form data that cannot be read leaves the keyboards as they were.
    }
}

void TOrvCustomKeyboardMap::SaveToStream(TStream& Stream)
{
    TWriter writer(Stream, kRecordBufSize);
    WriteToWriter(writer, "");
}

// ---- the two kinds ------------------------------------------------------------------------

TOrv3270KeyboardMap::TOrv3270KeyboardMap() : TOrvCustomKeyboardMap("TOrv3270KeyboardMap") { LoadKeyboards(); }

void TOrv3270KeyboardMap::LoadKeyboards() { LoadBuiltIn(LoadKbd3270_Default); }

TOrv5250KeyboardMap::TOrv5250KeyboardMap() : TOrvCustomKeyboardMap("TOrv5250KeyboardMap") { LoadKeyboards(); }

void TOrv5250KeyboardMap::LoadKeyboards() { LoadBuiltIn(LoadKbd5250_OFFICE); }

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

void LoadKbd3270_Std(TOrvKeyboard& Keyboard)
{
    AddFunctions(Keyboard, kArrows);
    AddFunctions(Keyboard, k3270Std);
}

void LoadKbd5250_OFFICE(TOrvKeyboard& Keyboard)
{
    AddFunctions(Keyboard, k5250OfficeHead);
    AddPfKeys(Keyboard, 1, 0);
    AddPfKeys(Keyboard, 13, LS);
    AddFunctions(Keyboard, k5250OfficeTail);
    LoadKbd5250_Std(Keyboard);
}

void LoadKbd5250_Std(TOrvKeyboard& Keyboard)
{
    AddFunctions(Keyboard, kArrows);
    AddFunctions(Keyboard, k5250Std);
}
