// What the 5250 stream sends: AID replies in each read mode, the special keys, the
// immediate replies, and the refusal while the workstation is not invited.

#include "Tn5250Helpers.h"
#include "uOrv5250Consts.h"
#include "uOrv5250Field.h"

#include <gtest/gtest.h>

namespace {

// One input field of length 5 at row 6, column 20 (FFW byte 1 given), read command Cmd.
void FieldAt6x20(T5250Rig& R, const char* Ffw1 = "40", const char* Cmd = "52")
{
    R.Put(0x03, std::string("04 40 04 11 00 08 11 06 13 1D ") + Ffw1 + " 00 20 00 05 04 " + Cmd + " 00 08");
}

void Type(T5250Rig& R, int Pos, const std::string& Text)
{
    R.D().putField(Pos, static_cast<int>(Text.size()), Text);
}

std::string Aid(T5250Rig& R, uint8_t Aid)
{
    R.Out.clear();
    R.S.SetAidByte(Aid);
    R.S.readModifiedCommand();
    return R.Out.empty() ? std::string() : ToHex(R.Out.back());
}

} // namespace

TEST(Tn5250Replies, EnterInEachReadMode)
{
    struct TCase {
        const char* Cmd;
        const char* Reply;
    };
    const TCase cases[] = {
        {"52", "00 12 12 A0 00 00 04 00 00 03 06 16 F1 11 06 14 C1 C2"},
        {"82", "00 12 12 A0 00 00 04 00 00 03 06 16 F1 11 06 14 C1 C2"},
        {"42", "00 12 12 A0 00 00 04 00 00 03 06 16 F1 C1 C2 00 00 00"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Cmd);
        T5250Rig r;
        FieldAt6x20(r, "40", c.Cmd);
        // The two letters in the field's first cells; the rest stays null.
        TField5250* f = r.D().Field(1);
        f->Data[0] = 'A';
        f->Data[1] = 'B';
        f->Mdt = 1;
        r.D().SetCursorPosition(5 * 80 + 21);
        EXPECT_EQ(Aid(r, 0xF1), c.Reply);
        EXPECT_EQ(r.S.GetStatus(), "WAITING");
        EXPECT_FALSE(r.S.MaySend());
    }
}

TEST(Tn5250Replies, ReadMdtFieldsTurnsInnerNullsIntoBlanksAndAlternateKeepsThem)
{
    for (const char* cmd : {"52", "82"}) {
        SCOPED_TRACE(cmd);
        T5250Rig r;
        FieldAt6x20(r, "40", cmd);
        TField5250* f = r.D().Field(1);
        f->Data = {0, 'A', 0, 'B', 0};
        f->Mdt = 1;
        r.D().SetCursorPosition(5 * 80 + 19);
        const std::string data = std::string(cmd) == "52" ? "40 C1 40 C2" : "00 C1 00 C2";
        EXPECT_EQ(Aid(r, 0xF1).substr(30), "06 14 F1 11 06 14 " + data);
    }
}

TEST(Tn5250Replies, ReadInputFieldsSendsEveryInputFieldAtFullLength)
{
    T5250Rig r;
    r.Put(0x03, "04 40 04 11 00 08 11 02 01 1D 40 00 20 00 03 11 03 01 1D 40 00 20 00 02"
                " 11 04 01 1D 24 00 04 C5 C5 C5 C5 04 42 00 08");
    r.D().SetCursorPosition(81);
    // Nothing modified: cursor and AID only.
    EXPECT_EQ(Aid(r, 0xF1).substr(30), "02 02 F1");
    r.S.SetMaySend(true);
    Type(r, 161, "Z");
    const std::string reply = Aid(r, 0xF1);
    EXPECT_EQ(reply.substr(30), "02 02 F1 00 00 00 E9 40");
}

TEST(Tn5250Replies, SignedNumericFieldsNeverSendTheSignPosition)
{
    struct TCase {
        std::vector<uint8_t> Data;
        const char* Mdt;  // reply data in read mode 0
        const char* Rif;  // in read mode 2
    };
    const TCase cases[] = {
        {{'1', '2', '-', 0, 0}, "F1 D2", "F1 D2 00 00"},
        {{'0', '1', '2', ' ', '-'}, "F0 F1 D2 40", "F0 F1 D2 40"},
        {{' ', ' ', '1', '2', '-'}, "40 40 F1 D2", "40 40 F1 D2"},
        {{'0', '0', '1', '2', ' '}, "F0 F0 F1 F2", "F0 F0 F1 F2"},
        {{'0', '0', '1', '2', '+'}, "F0 F0 F1 F2", "F0 F0 F1 F2"},
    };
    for (const TCase& c : cases) {
        for (const char* cmd : {"52", "42"}) {
            SCOPED_TRACE(std::string(cmd) + " " + std::string(c.Data.begin(), c.Data.end()));
            T5250Rig r;
            FieldAt6x20(r, "47", cmd);
            TField5250* f = r.D().Field(1);
            f->Data = c.Data;
            f->Mdt = 1;
            r.D().SetCursorPosition(5 * 80 + 19);
            const std::string head = std::string(cmd) == "52" ? "06 14 F1 11 06 14 " : "06 14 F1 ";
            EXPECT_EQ(Aid(r, 0xF1).substr(30), head + (std::string(cmd) == "52" ? c.Mdt : c.Rif));
        }
    }
}

TEST(Tn5250Replies, EachAidKey)
{
    struct TCase {
        uint8_t Aid;
        const char* Reply; // after the record header
        const char* Header;
    };
    const TCase cases[] = {
        {0xF1, "06 14 F1 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0x31, "06 14 31 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0xBC, "06 14 BC 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0x6C, "06 14 6C 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0x6E, "06 14 6E 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0x6B, "06 14 6B 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0xBD, "06 14 BD 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0xF4, "06 14 F4 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0xF5, "06 14 F5 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0xDA, "06 14 DA 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0xD9, "06 14 D9 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0xF8, "06 14 F8 11 06 14 C1 40 40 40 40", "00 00 03"},
        {0xF6, "06 14 F6", "00 00 03"},
        {0xF3, "06 14 F3", "00 00 03"},
        {0x60, "", "40 00 00"},
        {0x00, "", "04 00 00"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Aid);
        T5250Rig r;
        FieldAt6x20(r);
        Type(r, 5 * 80 + 19, "A");
        r.D().SetCursorPosition(5 * 80 + 19);
        const std::string rep = Aid(r, c.Aid);
        ASSERT_FALSE(rep.empty());
        EXPECT_EQ(rep.substr(21, 8), c.Header);
        EXPECT_EQ(rep.size() > 30 ? rep.substr(30) : std::string(), c.Reply);
    }
}

TEST(Tn5250Replies, CommandKeysMaskedByTheStartOfHeaderSendNoFields)
{
    struct TCase {
        const char* Soh; // bytes 5-7
        uint8_t Aid;
        bool Data;
    };
    const TCase cases[] = {
        {"00 00 04", 0x33, false}, {"00 00 04", 0x34, true}, {"00 00 01", 0x31, false},
        {"00 01 00", 0x39, false}, {"00 08 00", 0x3C, false}, {"00 10 00", 0xB1, false},
        {"00 80 00", 0xB4, false}, {"00 80 00", 0x3C, true},  {"01 00 00", 0xB5, false},
        {"80 00 00", 0xBC, false}, {"80 00 00", 0xF1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Soh) + " " + std::to_string(c.Aid));
        T5250Rig r;
        r.Put(0x03, std::string("04 40 04 11 00 08 01 07 00 00 00 00 ") + c.Soh +
                        " 11 06 13 1D 40 00 20 00 05 04 52 00 08");
        Type(r, 5 * 80 + 19, "A");
        r.D().SetCursorPosition(5 * 80 + 19);
        const std::string rep = Aid(r, c.Aid);
        EXPECT_EQ(rep.size() > 39, c.Data) << rep;
    }
}

TEST(Tn5250Replies, HelpWithAMessageSendsItsCode)
{
    T5250Rig r;
    FieldAt6x20(r);
    r.S.SetMessageText("0005 Help me");
    EXPECT_EQ(Aid(r, 0xF3), "00 0C 12 A0 00 00 04 01 00 00 00 05");
}

TEST(Tn5250Replies, NothingIsSentUnlessInvited)
{
    T5250Rig r;
    r.Put(0x00, "04 40 04 11 00 08 11 06 13 1D 40 00 20 00 05");
    EXPECT_FALSE(r.S.Invited());
    EXPECT_EQ(Aid(r, 0xF1), "");
    // Attention and system request need no invitation.
    EXPECT_EQ(Aid(r, 0x60), "00 0A 12 A0 00 00 04 40 00 00");
    EXPECT_EQ(Aid(r, 0x00), "00 0A 12 A0 00 00 04 04 00 00");
    // Invited, one reply until the host writes again.
    r.Put(0x03, "04 52 00 08");
    EXPECT_NE(Aid(r, 0xF1), "");
    EXPECT_EQ(Aid(r, 0xF1), "");
    r.Put(0x03, "04 11 00 08");
    EXPECT_NE(Aid(r, 0xF1), "");
}

TEST(Tn5250Replies, ReadImmediateCarriesCursorAndAid)
{
    T5250Rig r;
    r.Put(0x03, "04 40 04 11 00 08 11 02 01 1D 40 00 20 00 03 11 03 01 1D 40 00 20 00 02");
    r.D().SetCursorPosition(81);
    r.Out.clear();
    r.Put(0x03, "04 72");
    ASSERT_EQ(r.Out.size(), 1u);
    EXPECT_EQ(r.LastHex(), "00 0D 12 A0 00 00 04 00 00 03 02 02 00");
    Type(r, 161, "Z");
    r.Put(0x03, "04 72");
    EXPECT_EQ(r.LastHex().substr(30), "02 02 00 00 00 00 E9 40");
    r.Put(0x03, "04 83");
    EXPECT_EQ(r.LastHex().substr(30), "02 02 00 11 03 02 E9 40");
}

TEST(Tn5250Replies, ReadScreenSendsEveryCell)
{
    T5250Rig r;
    r.Put(0x03, "04 40 04 11 00 00 11 01 01 22 C1 C2");
    r.Put(0x03, "04 62");
    ASSERT_EQ(r.Out.size(), 1u);
    const std::string& s = r.Out.back();
    EXPECT_EQ(s.size(), 10u + 1920u);
    EXPECT_EQ(static_cast<uint8_t>(s[9]), 0x08);
    EXPECT_EQ(ToHex(s.substr(10, 4)), "22 C1 C2 00");
}

TEST(Tn5250Replies, NonDisplayFieldDataIsMaskedInTheDump)
{
    // A field with attribute 0x27: its data goes to the host, never into the log.
    T5250Rig r;
    FieldAt6x20(r, "40", "52");
    r.D().Field(1)->Attr = 0x27;
    Type(r, 5 * 80 + 19, "SECRT");
    r.D().SetCursorPosition(5 * 80 + 19);
    ASSERT_FALSE(Aid(r, 0xF1).empty());
    EXPECT_EQ(r.LastHex().substr(30), "06 14 F1 11 06 14 E2 C5 C3 D9 E3");
}
