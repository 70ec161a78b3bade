#pragma once
// Keyboard maps: which key combinations stand for which terminal functions.
//
// A map (TOrv3270KeyboardMap, TOrv5250KeyboardMap) holds named keyboards; index 0 is
// always the built-in, read-only keyboard "Default". A keyboard holds functions in
// order; a function holds the key combinations (TOrvKeybMap) that trigger it, the name
// shown to the user, the AID or local-function name it hands on (AidKey) and whether
// that goes to the host (SendToHost). A key is found by walking the functions and their
// combinations in order: the first that matches wins.
//
// A map is stored as the keyboard-map record in the value stream (the AID-key hook's
// form data) and as one profile per user keyboard under the map's class name in a
// profile store. A keyboard also travels as a keyboard file (*.kbd, an ini file of our
// own layout), and a map reads and writes the keyboard files of IBM Personal
// Communications. Everything here runs on the GUI thread.

#include "platform/Exception.h"
#include "platform/KeyTranslation.h"
#include "session/uOrvProfiles.h"
#include "session/uOrvValueStream.h"

#include <QPointer>

#include <memory>
#include <string>

// The silent abort: the operation stops, nobody is told (a cancelled name prompt).
ORV_EXCEPTION(EAbort, Exception);

class TOrvEditorGuard;
class TOrvKeybFunction;
class TOrvKeyboard;
class TOrvCustomKeyboardMap;

// The value-stream reader of keyboard-map records: its ReadCollection takes the
// collection tag itself, so a collection can be read right after other values.
namespace OrvKeyboardMap {
class TReader : public ::TReader {
public:
    using ::TReader::TReader;
    void ReadCollection(TCollection& Collection);
};
} // namespace OrvKeyboardMap

// One key combination. ScanCode 0 means no key assigned yet.
class TOrvKeybMap : public TCollectionItem {
public:
    bool LShift = false;
    bool RShift = false;
    bool LControl = false;
    bool RControl = false;
    bool LMenu = false;
    bool RMenu = false;
    // For keypad keys: the NumLock state that must hold.
    bool NumLock = false;
    int ScanCode = 0;
    // Carried with the map only; the hook decides key-up handling by the key itself.
    bool ProccessOnKeyUp = false;

    const TPropertyList& Properties() const override;
    void Assign(const TOrvKeybMap& Source);
    // "Left Control + End", or "New map" while no key is assigned.
    std::string DisplayName() const;
    // The six side-modifier flags equal the down bits of the key state.
    bool SidesMatch(const TKeyState& KeyState) const;
    // The function whose combination this is, or null for a loose one.
    TOrvKeybFunction* Function() const;
};

class TOrvKeybMaps : public TCollectionOf<TOrvKeybMap> {
public:
    explicit TOrvKeybMaps(TOrvKeybFunction* Owner) : FOwner(Owner) {}
    TOrvKeybFunction* GetFunction() const { return FOwner; }
    // The maps' display names joined by " or ".
    std::string DisplayName() const;
    // Replaces the maps with copies of Source's.
    void Assign(const TOrvKeybMaps& Source);

private:
    TOrvKeybFunction* FOwner;
};

class TOrvKeybFunction : public TCollectionItem {
public:
    TOrvKeybFunction() : FKeyMaps(this) {}

    const std::string& FunctionName() const { return FFunctionName; }
    // Also sets AidKey while that is empty.
    void SetFunctionName(const std::string& Value);
    const std::string& AidKey() const { return FAidKey; }
    // Also sets FunctionName while that is empty.
    void SetAidKey(const std::string& Value);
    bool SendToHost = false;
    TOrvKeybMaps& KeyMaps() { return FKeyMaps; }
    const TOrvKeybMaps& KeyMaps() const { return FKeyMaps; }
    void SetKeyMaps(const TOrvKeybMaps& Value) { FKeyMaps.Assign(Value); }

    const TPropertyList& Properties() const override;
    void Assign(const TOrvKeybFunction& Source);
    // The trimmed FunctionName, or the maps' display name when it is empty.
    std::string DisplayName() const;

private:
    std::string FFunctionName;
    std::string FAidKey;
    TOrvKeybMaps FKeyMaps;
};

class TOrvKeybFunctions : public TCollectionOf<TOrvKeybFunction> {
public:
    explicit TOrvKeybFunctions(TOrvKeyboard* Owner) : FOwner(Owner) {}
    TOrvKeyboard* Keyboard() const { return FOwner; }
    // The first function of that name (ignoring case), or null.
    TOrvKeybFunction* FindFunction(const std::string& Name) const;
    // As FindFunction; Exception "Function not exists." when there is none.
    TOrvKeybFunction* FunctionByName(const std::string& Name) const;

private:
    TOrvKeyboard* FOwner;
};

class TOrvKeyboards;

class TOrvKeyboard : public TCollectionItem {
public:
    TOrvKeyboard() : FFunctions(this) {}

    const std::string& KeyboardName() const { return FKeyboardName; }
    // The name must be unique in the collection (ignoring case): while it is not, the
    // prompter asks for another ("Profile name already exist"); an empty or unchanged
    // answer raises EAbort.
    void SetKeyboardName(const std::string& Value);
    bool Enabled = true;
    bool ReadOnly() const { return FReadOnly; }
    // Stored only while a record is being read into the keyboard's collection: only the
    // built-in keyboard is read-only, and the map marks it so itself.
    void SetReadOnly(bool Value);
    TOrvKeybFunctions& Functions() { return FFunctions; }
    const TOrvKeybFunctions& Functions() const { return FFunctions; }

    TOrvKeybFunction* Add() { return FFunctions.Add(); }
    int GetCount() const { return FFunctions.Count(); }
    TOrvKeybFunction* GetItems(int Index) const { return FFunctions.Items(Index); }

    // The first combination, in function order, on ScanCode that KeyState (a key state by
    // virtual-key code, or null) satisfies: the six side modifiers as held, and for the
    // keypad keys that NumLock switches the NumLock state. Without a key state the first
    // combination on the code. Null when none.
    TOrvKeybMap* FindFirstMap(int ScanCode, const TKeyState* KeyState) const;
    // The next combination after Map on the same code whose side modifiers match KeyState
    // (when given); NumLock is not looked at.
    TOrvKeybMap* FindNextMap(const TOrvKeybMap* Map, const TKeyState* KeyState) const;

    // Keyboard files. Loading replaces the functions and the name (through the uniqueness
    // rule) only once the whole file was read and the name settled: a file that is not a
    // keyboard file ("\"<name>\" is not a valid Orvane keyboard file") or a cancelled
    // name prompt (EAbort) leaves the keyboard as it was. An empty name does nothing.
    void LoadFromFile(const std::string& FileName);
    // Functions that share an AidKey share one entry of the file, so their combinations
    // are written together under the last one's name. Nameless functions are left out.
    void SaveToFile(const std::string& FileName) const;

    const TPropertyList& Properties() const override;
    // Replaces the functions with copies of Source's; takes Source's name (through the
    // uniqueness rule) only while this one has none. Enabled and ReadOnly stay.
    void Assign(const TOrvKeyboard& Source);
    // KeyboardName, or the class name when it is empty.
    std::string DisplayName() const;

private:
    friend class TOrvCustomKeyboardMap;
    friend class TOrvKeyboards;
    TOrvKeyboards* Keyboards() const;
    void CopyFunctions(const TOrvKeyboard& Source);

    std::string FKeyboardName;
    bool FReadOnly = false;
    TOrvKeybFunctions FFunctions;
};

class TOrvKeyboards : public TCollectionOf<TOrvKeyboard> {
public:
    explicit TOrvKeyboards(TOrvCustomKeyboardMap* Owner = nullptr) : FOwner(Owner) {}
    TOrvCustomKeyboardMap* Map() const { return FOwner; }
    // The index of the keyboard of that name (ignoring case), or -1.
    int IndexOfName(const std::string& Name) const;
    // A copy of Source appended, named through the uniqueness rule.
    TOrvKeyboard* AddCopy(const TOrvKeyboard& Source);

private:
    friend class TOrvKeyboard;
    friend class TOrvCustomKeyboardMap;
    // A copy of Source with its name and flags as they are: for copies of a whole list,
    // whose names are unique already.
    TOrvKeyboard* AddExact(const TOrvKeyboard& Source);

    TOrvCustomKeyboardMap* FOwner;
    bool FReading = false; // a record is being read into this collection
};

class TOrvCustomKeyboardMap : public TPersistent {
public:
    // SubKey: the profile sub-key, the map's class name.
    explicit TOrvCustomKeyboardMap(std::string SubKey);
    // An editor open on the map closes as if cancelled.
    ~TOrvCustomKeyboardMap() override;
    TOrvCustomKeyboardMap(const TOrvCustomKeyboardMap&) = delete;
    TOrvCustomKeyboardMap& operator=(const TOrvCustomKeyboardMap&) = delete;

    const std::string& SubKey() const { return FSubKey; }

    TOrvKeyboards& Keyboards() { return FKeyboards; }
    const TOrvKeyboards& Keyboards() const { return FKeyboards; }
    // Replaces the keyboards with copies of Value's, read-only and disabled ones as such.
    void SetKeyboards(const TOrvKeyboards& Value);
    // The keyboards and the current index of Source; the profile store stays.
    void Assign(const TOrvCustomKeyboardMap& Source);

    int KeyboardIndex() const { return FKeyboardIndex; }
    // Takes Index only when it lies within the keyboard list.
    void SetKeyboardIndex(int Index);
    // The keyboard at the current index (the index goes back to 0 when past the end);
    // null only while there are no keyboards.
    TOrvKeyboard* CurrentKeyboard();

    // The current keyboard's name.
    std::string GetCurrentProfile();
    // Makes the keyboard of that name (ignoring case) current and records it as the
    // store's current profile; Exception "Invalid profile" when there is none.
    void WriteCurrentProfile(const std::string& Name);

    TOrvProfiles* OrvProfiles() const { return FOrvProfiles.data(); }
    // A different store rebuilds the list: the built-in keyboard, then one per stored
    // profile; then the store's current profile becomes the current keyboard. When a
    // store is freed the map stops using it and keeps its keyboards.
    void SetOrvProfiles(TOrvProfiles* Store);

    // The built-in keyboard (and, with a store, the stored ones).
    virtual void LoadKeyboards();
    // A keyboard-map record. The user's keyboards are replaced only when the whole record
    // was read and every keyboard named; otherwise they stay and the error is raised.
    virtual void ReadFromReader(OrvKeyboardMap::TReader& Reader);
    // The record of every enabled user keyboard, or (Name not empty) of that one only.
    virtual void WriteToWriter(TWriter& Writer, const std::string& Name);

    // One profile per enabled user keyboard, then the current name.
    void WriteToProfile();
    // Appends the first keyboard of each stored profile; stops quietly at the first error.
    void ReadFromProfile();

    // The record through a 4096-byte buffer. LoadFromStream swallows every error.
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream);

    // Removes the keyboard at Index and, with a writable store, its profile (so that it
    // does not come back from the store). The built-in keyboard stays.
    void DeleteKeyboard(int Index);
    // Names the keyboard at Index through the uniqueness rule (the keyboard itself counts)
    // and moves its profile in a writable store to the new name.
    void RenameKeyboard(int Index, const std::string& Name);

    // An IBM Personal Communications keyboard file. Loading appends a keyboard built from
    // it (named by the file's description through the uniqueness rule) and returns it; a
    // missing file does nothing and gives null. Saving writes the current keyboard.
    TOrvKeyboard* LoadFromIBMPersonalCommunications(const std::string& FileName);
    void SaveToIBMPersonalCommunications(const std::string& FileName);

    // The keyboard mapping editor on this map, modal; then, with a store, the profiles are
    // written and the result is true. A map freed while the editor is open (with the hook
    // that owns it) gives false.
    bool ShowEditor();
    // The editor bound to this map, told when the map goes; Detach forgets it only when it
    // is still the one attached.
    void AttachEditor(TOrvEditorGuard* Guard) { FEditorGuard = Guard; }
    void DetachEditor(TOrvEditorGuard* Guard);
    // Expires when the map goes: what waits in a box on the map's behalf checks it after.
    std::weak_ptr<const void> Life() const { return FLife; }

protected:
    // What the kinds' LoadKeyboards do: only the read-only keyboard "Default", filled by
    // Fill, made current; then, with a store, the stored keyboards.
    void LoadBuiltIn(void (*Fill)(TOrvKeyboard&));

private:
    // The store when it takes writes, else null.
    TOrvProfiles* WritableStore() const;
    void WriteProfileOf(const TOrvKeyboard& Keyboard);

    std::string FSubKey;
    TOrvKeyboards FKeyboards;
    int FKeyboardIndex = 0;
    QPointer<TOrvProfiles> FOrvProfiles;
    TOrvEditorGuard* FEditorGuard = nullptr;
    std::shared_ptr<const int> FLife = std::make_shared<const int>(0);
};

class TOrv3270KeyboardMap : public TOrvCustomKeyboardMap {
public:
    TOrv3270KeyboardMap();
    void LoadKeyboards() override;
};

class TOrv5250KeyboardMap : public TOrvCustomKeyboardMap {
public:
    TOrv5250KeyboardMap();
    void LoadKeyboards() override;
};

// The built-in keyboards' functions, appended to Keyboard.
void LoadKbd3270_Default(TOrvKeyboard& Keyboard);
void LoadKbd3270_Std(TOrvKeyboard& Keyboard);
void LoadKbd5250_OFFICE(TOrvKeyboard& Keyboard);
void LoadKbd5250_Std(TOrvKeyboard& Keyboard);
