#pragma once
// TOrvSendKeyList: the emulator's send-key list. A text of "{NAME}" tokens and the runs
// of text between them becomes a list of items that the control works off one by one;
// an AID among them stops the work until the screen it brings. Also the emulator's
// keystroke mnemonics for the "@" form of a send-key text.

#include "uOrvKeyMnemonics.h"
#include "uOrvTypes.h"

#include <deque>
#include <string>

class TOrvSendKeyList {
public:
    // Replaces the list with the items of Text ("{}" is text, and so is a "{" never
    // closed).
    void Assign(const std::string& Text);
    bool Empty() const { return FItems.empty(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    std::string TakeFront();

    static bool IsToken(const std::string& Item);
    // The AID key a token's name (without braces, in capitals) stands for; akNoOp for the
    // others.
    static TOrvAidKey TokenAid(const std::string& Name);
    // The AID keys every session knows, help, print and the roll keys, and four editing
    // keys that run local functions.
    static const TKeyMnemonicMap& Mnemonics();

private:
    std::deque<std::string> FItems;
};
