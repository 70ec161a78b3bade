// Keystroke mnemonics: cutting texts and looking mnemonics up.

#include "uOrvKeyMnemonics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pieces as text: runs in quotes, mnemonics as @x, prefixed as @A@x, a lone prefix as @A.
std::string Show(const std::vector<TKeyPiece>& Pieces)
{
    std::string r;
    for (const TKeyPiece& p : Pieces) {
        if (!r.empty())
            r += ' ';
        switch (p.Kind) {
        case TKeyPiece::Text: r += "'" + p.Run + "'"; break;
        case TKeyPiece::Mnemonic: r += p.Code ? std::string("@") + p.Code : std::string("@<end>"); break;
        case TKeyPiece::Prefixed: r += std::string("@A@") + p.Code; break;
        case TKeyPiece::Prefix: r += "@A"; break;
        }
    }
    return r;
}

} // namespace

TEST(KeyMnemonics, SplitKeyText)
{
    struct TCase {
        const char* Text;
        const char* Want;
    };
    const TCase cases[] = {
        {"abc@E", "'abc' @E"},
        {"user@Tpass@E", "'user' @T 'pass' @E"},
        {"@A@Q", "@A@Q"},
        {"@A@Hrest", "@A@H 'rest'"},
        {"@Ax", "@A 'x'"},
        {"@A", "@A"},
        {"x@", "'x' @<end>"},
        {"@@", "@@"},
        {"", ""},
        {"no mnemonics", "'no mnemonics'"},
        {"@<@F@B", "@< @F @B"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Show(SplitKeyText(c.Text)), c.Want) << c.Text;
}

TEST(KeyMnemonics, BaseTableAndHllAid)
{
    TKeyMnemonicMap m = BaseAidMnemonics();
    m.AddAid('R', akReset);
    struct TCase {
        const char* Text;
        bool Error;
        TOrvAidKey Key; // akNoOp: no key
    };
    const TCase cases[] = {
        {"@E", false, akEnter}, {"@C", false, akClear}, {"@1", false, akPF1},  {"@9", false, akPF9},
        {"@a", false, akPF10},  {"@o", false, akPF24},  {"@x", false, akPA1},  {"@z", false, akPA3},
        {"@R", false, akReset}, {"@A@H", false, akSysReq}, {"@A@Q", false, akATTN}, {"@A@E", false, akNoOp},
        {"@A", false, akNoOp},  {"@A@Hx", false, akNoOp}, {"@p", true, akNoOp}, {"E", true, akNoOp},
        {"@", true, akNoOp},    {"", true, akNoOp},     {"x@E", true, akNoOp}, {"@T", true, akNoOp},
    };
    for (const TCase& c : cases) {
        const THllAid r = ParseHllAid(c.Text, m);
        EXPECT_EQ(r.Error, c.Error) << c.Text;
        EXPECT_EQ(r.Key.Valid() ? r.Key.Key : akNoOp, c.Key) << c.Text;
    }
    m.Add('T', TKeyAction::Tab).Remove('R');
    EXPECT_EQ(m.Find('T').Action, TKeyAction::Tab);
    EXPECT_FALSE(m.Find('R').Valid());
}
