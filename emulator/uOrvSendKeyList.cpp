/*
 * Splits a send-key text into items kept in a deque, which TakeFront hands out front first. It
 * also recognises brace tokens, maps token names to AID keys, and builds the mnemonic table once,
 * on first use.
 */
#include "uOrvSendKeyList.h"

void TOrvSendKeyList::Assign(const std::string& Text)
{
    FItems.clear();
    size_t dataFrom = 0;
    size_t from = 0;
    for (;;) {
        const size_t open = Text.find('{', from);
        // A missing "{" carries npos into close, so a single test ends the loop. An unclosed "{"
        // therefore falls to the tail as text.
        const size_t close = open == std::string::npos ? open : Text.find('}', open + 1);
        if (close == std::string::npos)
            break;
        from = close + 1;
        // Here dataFrom stays put, so "{}" joins the text around it: "ab{}c{ENTER}" yields "ab{}c"
        // and "{ENTER}".
        if (close - open < 2)
            continue; // "{}" is text
        if (open > dataFrom)
            FItems.push_back(Text.substr(dataFrom, open - dataFrom));
        FItems.push_back(Text.substr(open, close - open + 1));
        dataFrom = close + 1;
    }
    if (dataFrom < Text.size())
        FItems.push_back(Text.substr(dataFrom));
}

std::string TOrvSendKeyList::TakeFront()
{
    // Assign never stores an empty item, so an empty result means the list is empty.
    if (FItems.empty())
        return std::string();
    std::string item = std::move(FItems.front());
    FItems.pop_front();
    return item;
}

bool TOrvSendKeyList::IsToken(const std::string& Item)
{
    // The length of at least 3 rejects "{}", as Assign does.
    return Item.size() >= 3 && Item.front() == '{' && Item.back() == '}';
}

TOrvAidKey TOrvSendKeyList::TokenAid(const std::string& Name)
{
    static const std::pair<const char*, TOrvAidKey> Named[] = { { "ATTN", akATTN }, { "SYSREQ", akSysReq },
        { "CLEAR", akClear }, { "ENTER", akEnter }, { "HELP", akHelp }, { "PRINT", akPrint }, { "PGUP", akPgUp },
        { "PGDOWN", akPgDown } };
    for (const auto& [name, key] : Named)
        if (Name == name)
            return key;
    return PfPaFromName(Name, false);
}

const TKeyMnemonicMap& TOrvSendKeyList::Mnemonics()
{
    // A function-local static, so the table is built once.
    static const TKeyMnemonicMap map = [] {
        TKeyMnemonicMap m = BaseAidMnemonics();
        m.AddAid('H', akHelp).AddAid('P', akPrint).AddAid('u', akPgUp).AddAid('v', akPgDown);
        m.Add('<', TKeyAction::Backspace).Add('B', TKeyAction::BackTab);
        m.Add('F', TKeyAction::EraseField).Add('T', TKeyAction::Tab);
        return m;
    }();
    return map;
}
