#include "uOrvKeyMnemonics.h"

#include "Exception.h"
#include "uOrvFieldNavigator.h"

#include <algorithm>
#include <cstdio>

TKeyMnemonicMap& TKeyMnemonicMap::Add(char Code, TKeyAction Action)
{
    FPlain[static_cast<unsigned char>(Code)] = TKeyMnemonic{Action, akNoOp};
    return *this;
}

TKeyMnemonicMap& TKeyMnemonicMap::AddAid(char Code, TOrvAidKey Key)
{
    FPlain[static_cast<unsigned char>(Code)] = TKeyMnemonic{TKeyAction::Aid, Key};
    return *this;
}

TKeyMnemonicMap& TKeyMnemonicMap::AddPrefixedAid(char Code, TOrvAidKey Key)
{
    FPrefixed[static_cast<unsigned char>(Code)] = TKeyMnemonic{TKeyAction::Aid, Key};
    return *this;
}

TKeyMnemonicMap& TKeyMnemonicMap::Remove(char Code)
{
    FPlain[static_cast<unsigned char>(Code)] = TKeyMnemonic{};
    return *this;
}

TKeyMnemonicMap BaseAidMnemonics()
{
    TKeyMnemonicMap m;
    for (int i = 0; i < 9; ++i)
        m.AddAid(static_cast<char>('1' + i), static_cast<TOrvAidKey>(akPF1 + i));
    for (int i = 0; i < 15; ++i)
        m.AddAid(static_cast<char>('a' + i), static_cast<TOrvAidKey>(akPF10 + i));
    m.AddAid('x', akPA1).AddAid('y', akPA2).AddAid('z', akPA3);
    m.AddAid('C', akClear).AddAid('E', akEnter);
    m.AddPrefixedAid('H', akSysReq).AddPrefixedAid('Q', akATTN);
    return m;
}

std::vector<TKeyPiece> SplitKeyText(std::string_view Text)
{
    std::vector<TKeyPiece> pieces;
    size_t i = 0;
    const size_t n = Text.size();
    while (i < n) {
        if (Text[i] != '@') {
            const size_t at = Text.find('@', i);
            const size_t end = at == std::string_view::npos ? n : at;
            TKeyPiece p;
            p.Kind = TKeyPiece::Text;
            p.Run = std::string(Text.substr(i, end - i));
            pieces.push_back(std::move(p));
            i = end;
            continue;
        }
        TKeyPiece p;
        p.Code = i + 1 < n ? Text[i + 1] : '\0';
        i += 2;
        if (p.Code == 'A') {
            if (i + 1 < n && Text[i] == '@') {
                p.Kind = TKeyPiece::Prefixed;
                p.Code = Text[i + 1];
                i += 2;
            } else {
                p.Kind = TKeyPiece::Prefix;
            }
        } else {
            p.Kind = TKeyPiece::Mnemonic;
        }
        pieces.push_back(std::move(p));
    }
    return pieces;
}

THllAid ParseHllAid(std::string_view Text, const TKeyMnemonicMap& Map)
{
    THllAid r;
    if (Text.size() < 2 || Text[0] != '@') {
        r.Error = true;
        return r;
    }
    const char code = Text[1];
    if (code == 'A') {
        if (Text.size() == 4 && Text[2] == '@')
            r.Key = Map.FindPrefixed(Text[3]);
        return r;
    }
    r.Key = Map.Find(code);
    r.Error = !r.Key.Valid();
    return r;
}

void RunKeyText(std::string_view Text, const TKeyMnemonicMap& Map, TORVFields& Fields, TORVFields& EditFields,
                const TKeyTextRules& Rules, const std::function<void(TOrvAidKey)>& SendAid)
{
    TOrvFieldNavigator nav(Fields, EditFields, Rules.CursorPastEndInField);
    for (const TKeyPiece& p : SplitKeyText(Text)) {
        if (p.Kind == TKeyPiece::Text) {
            TOrvField* f = nav.CurrentField();
            if (!Rules.TypeAtCursor) {
                f->SetData(p.Run);
                continue;
            }
            std::string text = f->Data();
            text.resize(static_cast<size_t>(f->Len()), ' ');
            text.resize(static_cast<size_t>(std::clamp(nav.Cursor() - f->Pos(), 0, f->Len())));
            text += p.Run;
            f->SetData(text);
            nav.SetCursor(nav.Cursor() + static_cast<int>(p.Run.size()));
            continue;
        }
        if (p.Kind == TKeyPiece::Prefix)
            continue;
        const TKeyMnemonic m = p.Kind == TKeyPiece::Prefixed ? Map.FindPrefixed(p.Code) : Map.Find(p.Code);
        switch (m.Action) {
        case TKeyAction::Aid:
            SendAid(m.Key);
            if (Rules.AidEndsText)
                return;
            break;
        case TKeyAction::Tab:
            nav.Next();
            break;
        case TKeyAction::BackTab:
            nav.Previous();
            break;
        case TKeyAction::EraseField:
            nav.EraseField();
            break;
        case TKeyAction::Backspace:
            nav.Backspace();
            break;
        case TKeyAction::None:
            break;
        }
    }
}

std::string PfPaName(TOrvAidKey Key)
{
    char name[8];
    if (Key >= akPF1 && Key <= akPF24)
        std::snprintf(name, sizeof name, "PF%.2d", Key - akPF1 + 1);
    else if (Key >= akPA1 && Key <= akPA3)
        std::snprintf(name, sizeof name, "PA%d", Key - akPA1 + 1);
    else
        return {};
    return name;
}

TOrvAidKey PfPaFromName(std::string_view Name, bool PaTwoDigits)
{
    char a[8], b[8];
    for (int i = 1; i <= 24; ++i) {
        std::snprintf(a, sizeof a, "PF%d", i);
        std::snprintf(b, sizeof b, "PF%.2d", i);
        if (Name == a || (i < 10 && Name == b))
            return static_cast<TOrvAidKey>(akPF1 + i - 1);
    }
    for (int i = 1; i <= 3; ++i) {
        std::snprintf(a, sizeof a, "PA%d", i);
        std::snprintf(b, sizeof b, "PA%.2d", i);
        if (Name == a || (PaTwoDigits && Name == b))
            return static_cast<TOrvAidKey>(akPA1 + i - 1);
    }
    return akNoOp;
}
