// What the host gets back when it reads the screen on its own: Read Screen and Save
// Screen as written and typed, secrets masked for whoever logs or traces the reply,
// repeated saves bounded, typed text included without an AID, output-only 5250 fields
// never typed into.
#include "Tn5250Helpers.h"
#include "hosts/FakeTn3270Host.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"
#include "uOrv5250Consts.h"
#include "uOrv5250Field.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The masked form of the last reply: what a dump or a trace shows.
std::string MaskedLast(TOrvStream& S)
{
    const std::vector<uint8_t> last = S.LastOutput();
    return MaskBytes(std::string(last.begin(), last.end()), S.LastOutputMasks(), '\x5C');
}

void Play(TOrvComApi& S, const std::string& Bytes)
{
    TOrvRecord r;
    r.Data = reinterpret_cast<const uint8_t*>(Bytes.data());
    r.Len = Bytes.size();
    S.PlayRecord(r);
}

} // namespace

TEST(HostReads, ReadScreenReturnsEachCellAsWrittenOrTyped)
{
    struct TCase {
        const char* What;
        const char* Typed; // typed into the field's first cells, or null
        const char* Cells; // reply cells 19..30 (hex)
    } cases[] = {
        // An input field at column 21 (attribute 0x24 in column 20) written with ABCDEFGHIJ.
        {"host text", nullptr, "00 24 C1 C2 C3 C4 C5 C6 C7 C8 C9 D1"},
        {"typed text", "QUSER", "00 24 D8 E4 E2 C5 D9 40 40 40 40 40"}, // typing replaces the field
    };
    for (const auto& c : cases) {
        T5250Rig r;
        r.Put(0x03, "04 40 04 11 00 08 11 01 15 1D 40 00 24 00 0A C1 C2 C3 C4 C5 C6 C7 C8 C9 D1");
        if (c.Typed)
            r.D().putField(21, static_cast<int>(std::string(c.Typed).size()), c.Typed);
        r.Out.clear();
        r.Put(0x03, "04 62");
        ASSERT_EQ(r.Out.size(), 1u) << c.What;
        EXPECT_EQ(ToHex(r.Out.back().substr(10 + 19, 12)), c.Cells) << c.What;
    }
}

TEST(HostReads, RepliesThatCarryNonDisplayCellsMaskThemForTheLog)
{
    // A non-display input field (attribute 0x27) at row 6 with a typed password, and "HI".
    // Read Screen sends the cells in EBCDIC; Save Screen keeps the display characters, as
    // runs (count, byte) in its character plane and whole in the field record.
    struct TCase {
        const char* Cmd;
        std::vector<std::string> Secret; // each must reach the host and be masked
        std::string Visible;             // must stay readable
    } cases[] = {
        {"04 62", {FakeTn3270::Ebcdic("Secret")}, FakeTn3270::Ebcdic("HI")},
        {"04 02", {std::string("\x01S\x01" "e\x01" "c"), std::string("Secret")}, std::string("\x01H\x01I")},
    };
    for (const auto& c : cases) {
        T5250Rig r;
        r.Put(0x03, "04 40 04 11 00 08 11 06 13 1D 40 00 27 00 08 11 01 02 20 C8 C9");
        r.D().putField(5 * 80 + 19, 6, "Secret");
        r.Out.clear();
        r.Put(0x03, c.Cmd);
        ASSERT_EQ(r.Out.size(), 1u) << c.Cmd;
        const std::string shown = MaskedLast(r.S);
        for (const std::string& secret : c.Secret) {
            EXPECT_NE(r.Out.back().find(secret), std::string::npos) << c.Cmd << " " << ToHex(secret);
            EXPECT_EQ(shown.find(secret), std::string::npos) << c.Cmd << " " << ToHex(secret);
        }
        EXPECT_NE(shown.find(c.Visible), std::string::npos) << c.Cmd;
    }
}

TEST(HostReads, ARecordOfRepeatedSaveScreensSendsOneSavedScreen)
{
    T5250Rig r;
    r.Put(0x03, "04 40 04 11 00 08 11 06 13 1D 40 00 24 00 08");
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "04 02 ";
    for (int record = 0; record < 4; ++record) {
        r.Out.clear();
        r.Put(0x03, many);
        ASSERT_EQ(r.Out.size(), 1u);
        EXPECT_EQ(static_cast<uint8_t>(r.Out.back()[9]), orv5250::opSaveScreen);
        EXPECT_LE(r.Out.back().size(), static_cast<size_t>(TOrv5250stream::MaxSaveSize() + 10));
    }
    // Outside a record each Save Screen still answers at once.
    r.Out.clear();
    r.S.SaveScreen();
    r.S.SaveScreen();
    EXPECT_EQ(r.Out.size(), 2u);
}

TEST(HostReads, TextTypedWithoutAnAidReachesAReadTheHostMakesOnItsOwn)
{
    // 5250: Read Immediate after typing.
    TOrv5250 f;
    std::vector<std::string> out5250;
    f.Stream5250()->SetOnOutput(TOrvOutputEvent::FromCallable(
        [&](const uint8_t* b, int n) { out5250.emplace_back(reinterpret_cast<const char*>(b), static_cast<size_t>(n)); }));
    Play(f, Rec5250(0x03, "04 40 04 11 00 08 11 02 01 20 D5 81 94 85 11 02 0B 1D 40 00 24 00 0A 04 52 00 08"));
    f.SendKeys("secret");
    EXPECT_EQ(f.GetScreenRow(2).substr(11, 6), "secret"); // the rows show it too
    out5250.clear();
    Play(f, Rec5250(0x03, "04 72"));
    ASSERT_EQ(out5250.size(), 1u);
    EXPECT_NE(out5250.back().find(FakeTn3270::Ebcdic("secret")), std::string::npos) << ToHex(out5250.back());

    // 3270: Read Modified sent by the host after typing.
    TOrv3270E t;
    std::vector<std::string> out3270;
    t.Stream3270()->SetOnOutput(TOrvOutputEvent::FromCallable(
        [&](const uint8_t* b, int n) { out3270.emplace_back(reinterpret_cast<const char*>(b), static_cast<size_t>(n)); }));
    FakeTn3270::TScreen screen;
    screen.At(1, 2).Field(FakeTn3270::Protected).Text("Name");
    screen.At(1, 10).Field(FakeTn3270::Unprotected).Cursor();
    screen.At(1, 20).Field(FakeTn3270::Protected);
    Play(t, screen.Data());
    t.SendKeys("alice");
    EXPECT_EQ(t.GetScreenRow(1).substr(10, 5), "alice");
    out3270.clear();
    Play(t, "\xF6"); // Read Modified
    ASSERT_EQ(out3270.size(), 1u);
    EXPECT_NE(out3270.back().find(FakeTn3270::Ebcdic("alice")), std::string::npos) << ToHex(out3270.back());
}

TEST(HostReads, FormatWordsGiveTheFieldItsAttributes)
{
    struct TCase {
        uint8_t Ffw1, Ffw2;
        bool Editable;
        TORVFieldAttribute Has;
    } cases[] = {
        {0x00, 0x00, false, {attProtected}},           // no format word: output only
        {0x24, 0x00, false, {attProtected}},           // an attribute byte, not a format word
        {0x40, 0x00, true, {attAlphanumericShift}},    // shift 0
        {0x43, 0x00, true, {attNumericOnly}},          // numeric only
        {0x47, 0x00, true, {attSignedNumeric}},        // signed numeric
        {0x60, 0x00, false, {attByPass}},              // bypass
        {0x40, 0x20, true, {attMonoCase}},             // monocase
        {0x40, 0x08, true, {attMandatory}},            // mandatory entry
        {0x40, 0x07, true, {attMandatoryFill}},        // mandatory fill
        {0x40, 0x05, true, {attRightZero}},            // right adjust, zero fill
        {0x48, 0x00, true, {attModified}},             // MDT on
    };
    for (const auto& c : cases) {
        TField5250 rec;
        rec.Ffw1 = c.Ffw1;
        rec.Ffw2 = c.Ffw2;
        uint8_t eab = 0;
        // As the field builder reads them: the format words, then the screen attribute.
        const TORVFieldAttribute a = Orv5250ScreenAttr(0x24, Orv5250FfwAttr(rec), eab);
        EXPECT_EQ(a.Contains(attUnProtected), c.Editable) << std::hex << int(c.Ffw1) << " " << int(c.Ffw2);
        EXPECT_EQ(a.Contains(attProtected), !c.Editable) << std::hex << int(c.Ffw1) << " " << int(c.Ffw2);
        for (TORVAttrTypes x : {attAlphanumericShift, attNumericOnly, attSignedNumeric, attByPass, attMonoCase,
                                attMandatory, attMandatoryFill, attRightZero, attModified})
            if (c.Has.Contains(x))
                EXPECT_TRUE(a.Contains(x)) << std::hex << int(c.Ffw1) << " " << int(c.Ffw2);
    }

    // A monocase field keeps what is typed in capitals.
    TOrv5250Field mono(80, 24);
    mono.SetLen(5);
    mono.SetAttrSet({attUnProtected, attMonoCase});
    mono.SetData("abc");
    EXPECT_EQ(mono.Data(), "ABC");

    // Screen attributes: colour and visibility of a field.
    struct TAttrCase {
        uint8_t Attr;
        bool Display;
        uint8_t Eab;
    } attrs[] = {{0x20, true, 0x20}, {0x22, true, 0x38}, {0x27, false, 0x00}, {0x28, true, 0x10},
                 {0x2F, false, 0x00}, {0x3A, true, 0x08}, {0x3F, false, 0x08}};
    for (const auto& c : attrs) {
        uint8_t eab = 0;
        const TORVFieldAttribute a = Orv5250ScreenAttr(c.Attr, Orv5250StartSet(), eab);
        EXPECT_EQ(a.Contains(attDisplay), c.Display) << std::hex << int(c.Attr);
        EXPECT_EQ(eab, c.Eab) << std::hex << int(c.Attr);
    }
}

TEST(HostReads, AFieldWithoutAFormatWordIsNoEditField)
{
    // Row 2: an output-only field (SF followed by the attribute itself), then an input field.
    TOrv5250 f;
    Play(f, Rec5250(0x03, "04 40 04 11 00 08 11 02 0B 1D 24 00 05 C1 C2 C3 C4 C5 11 04 0B 1D 40 00 24 00 05"));
    const auto edit = f.EditFields();
    ASSERT_EQ(edit->Count(), 1);
    EXPECT_EQ(edit->Items(0)->Row(), 4);
}
