#pragma once
// Keystroke mnemonics of SendKeys and SendHllAid: an at sign followed by one character
// ("@E" Enter, "@1" PF1, "@T" tab), and the prefix "@A" that, followed by a second
// mnemonic, names a few more keys ("@A@Q" ATTN). This unit cuts a text into typed runs
// and mnemonics and looks mnemonic characters up in a table; each session kind (3270,
// 5250) builds its own tables, for SendKeys and for SendHllAid, from the shared base.

#include "uOrvFields.h"
#include "uOrvTypes.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What a mnemonic does.
enum class TKeyAction { None, Aid, Tab, BackTab, EraseField, Backspace };

struct TKeyMnemonic {
    TKeyAction Action = TKeyAction::None;
    TOrvAidKey Key = akNoOp; // for TKeyAction::Aid
    bool Valid() const { return Action != TKeyAction::None; }
};

class TKeyMnemonicMap {
public:
    // "@" Code.
    TKeyMnemonicMap& Add(char Code, TKeyAction Action);
    TKeyMnemonicMap& AddAid(char Code, TOrvAidKey Key);
    // "@A@" Code.
    TKeyMnemonicMap& AddPrefixedAid(char Code, TOrvAidKey Key);
    TKeyMnemonicMap& Remove(char Code);

    // None when the character names nothing.
    TKeyMnemonic Find(char Code) const { return FPlain[static_cast<unsigned char>(Code)]; }
    TKeyMnemonic FindPrefixed(char Code) const { return FPrefixed[static_cast<unsigned char>(Code)]; }

private:
    std::array<TKeyMnemonic, 256> FPlain{};
    std::array<TKeyMnemonic, 256> FPrefixed{};
};

// The AID mnemonics every session knows: 1-9 PF1-PF9, a-o PF10-PF24, x y z PA1-PA3,
// C Clear, E Enter; after the prefix A: H SysReq, Q ATTN.
TKeyMnemonicMap BaseAidMnemonics();

// One piece of a keystroke text.
struct TKeyPiece {
    enum TKind {
        Text,     // a run of characters to type
        Mnemonic, // "@" Code
        Prefixed, // "@A@" Code
        Prefix,   // "@A" not followed by a second mnemonic
    };
    TKind Kind = Text;
    std::string Run;
    char Code = 0; // "\0" for an at sign at the very end
};

// Cuts Text into runs and mnemonics, left to right.
std::vector<TKeyPiece> SplitKeyText(std::string_view Text);

// The SendHllAid form: "@" and a mnemonic of Map, or "@A@" and a prefixed one. Error is
// set for a text shorter than 2 characters, without the leading at sign, or naming no
// key of Map; "@A" with anything but a known second mnemonic names no key without error.
struct THllAid {
    bool Error = false;
    TKeyMnemonic Key;
};
THllAid ParseHllAid(std::string_view Text, const TKeyMnemonicMap& Map);

// "PF01".."PF24" and "PA1".."PA3" for those keys, else "".
std::string PfPaName(TOrvAidKey Key);
// The PF or PA key a SendAid name (upper case) gives: "PF1" or "PF01", "PA1", and "PA01"
// when PaTwoDigits; akNoOp for anything else.
TOrvAidKey PfPaFromName(std::string_view Name, bool PaTwoDigits);

// How a session kind types a keystroke text into its edit fields.
struct TKeyTextRules {
    bool CursorPastEndInField = false; // the cell just past a field's end still counts as in it
    bool TypeAtCursor = false;         // typing goes in at the cursor and moves it (else it replaces the text)
    bool AidEndsText = false;          // what follows an AID key is dropped
};

// Runs a keystroke text over a screen's field lists: typed runs, tabs, erase and backspace
// act on EditFields (the cursor moves in both lists); an AID key calls SendAid. Raises
// "Invalid Cursor Position" when a piece needs a field and the cursor is in none.
void RunKeyText(std::string_view Text, const TKeyMnemonicMap& Map, TORVFields& Fields, TORVFields& EditFields,
                const TKeyTextRules& Rules, const std::function<void(TOrvAidKey)>& SendAid);
