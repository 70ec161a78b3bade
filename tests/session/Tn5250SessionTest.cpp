// The TN5250 session without a socket: NEW-ENVIRON answers, terminal types, connection
// string keys, field lists rebuilt from the 5250 screen, AID keys and plain-text records.

#include "Tn5250Helpers.h"
#include "uOrv5250.h"
#include "uOrv5250Consts.h"
#include "uOrv5250Field.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

std::string Bytes(const std::vector<uint8_t>& V) { return std::string(V.begin(), V.end()); }

struct TSessionRig {
    TSessionRig()
    {
        gOrvDll = true;
        Wire();
    }
    ~TSessionRig() { gOrvDll = false; }
    void Wire()
    {
        S.Stream5250()->SetOnOutput(TOrvOutputEvent::FromCallable(
            [this](const uint8_t* b, int n) { Out.emplace_back(reinterpret_cast<const char*>(b), static_cast<size_t>(n)); }));
    }
    void Put(uint8_t Opcode, const std::string& DataHex)
    {
        const std::string r = Rec5250(Opcode, DataHex);
        auto st = S.Stream5250();
        st->AddBuffer(reinterpret_cast<const uint8_t*>(r.data()), static_cast<int>(r.size()));
        st->ProcessData();
        S.GenHostFields();
    }
    std::string LastData() const { return Out.empty() ? std::string() : ToHex(Out.back().substr(10)); }

    TOrv5250 S;
    std::vector<std::string> Out;
};

} // namespace

TEST(Tn5250Session, NewEnvironAnswer)
{
    struct TCase {
        const char *User, *Password, *Device;
        const char* Is; // between IAC SB 27 00 and IAC SE
    };
    const TCase cases[] = {
        {"", "", "", ""},
        {"joe", "", "", "00 55 53 45 52 01 6A 6F 65"},
        {"", "", "DSP01", "03 44 45 56 4E 41 4D 45 01 44 53 50 30 31"},
        {"Joe", "pW", "",
         "00 55 53 45 52 01 4A 6F 65 03 49 42 4D 52 53 45 45 44 01 03 49 42 4D 53 55 42 53 50 57 01 70 57"},
        // Bytes 00-03 are escaped, IAC doubled.
        {"a\x01" "b", "x\xFFy\x03", "",
         "00 55 53 45 52 01 61 02 01 62 03 49 42 4D 52 53 45 45 44 01 03 49 42 4D 53 55 42 53 50 57 01 78 FF FF 79 02 03"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Is);
        EXPECT_EQ(ToHex(Bytes(Orv5250::NewEnvironIs(c.User, c.Password, c.Device))),
                  ToHex(Hex(std::string("FF FA 27 00 ") + c.Is + " FF F0")));
    }
}

TEST(Tn5250Session, RandomSeedFromSend)
{
    struct TCase {
        const char* Send;
        const char* Seed;
    };
    const TCase cases[] = {
        {"27 01 00 03 FF", ""},
        {"27 01 03 49 42 4D 52 53 45 45 44 10 11 12 13 14 15 16 17 03 49 42 4D 53 55 42 53 50 57 FF",
         "1011121314151617    "},
        // A seed that begins with letters, and an escaped byte inside it.
        {"27 01 00 55 53 45 52 03 49 42 4D 52 53 45 45 44 41 42 02 03 44 45 46 47 48 FF", "4142034445464748    "},
        {"27 01 03 49 42 4D 52 53 45 45 44 01 02 FF", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Send);
        const std::string d = Hex(c.Send);
        EXPECT_EQ(Orv5250::RandomSeedOf(reinterpret_cast<const uint8_t*>(d.data()), static_cast<int>(d.size())), c.Seed);
    }
}

TEST(Tn5250Session, TerminalTypesAndConnectionString)
{
    TOrv5250 s;
    EXPECT_EQ(s.TerminalType(), tt3179m2);
    EXPECT_EQ(s.GetTermType(), "IBM-3179-2");
    s.SetTermType("ibm-5211-2");
    EXPECT_EQ(s.TerminalType(), tt5211m2);
    EXPECT_EQ(s.GetRows(), 24);
    EXPECT_EQ(s.GetCols(), 80);
    EXPECT_THROW(s.SetTermType("IBM-3278-2"), Exception);

    s.SetConnString("myhost;USR= joe ;PWD=Secret;DEV= qpadev01;TRM=IBM-3477-FC;PORT=992;EXT=N");
    EXPECT_EQ(s.GetHost(), "myhost");
    EXPECT_EQ(s.UserId(), "joe");
    EXPECT_EQ(s.Password(), "Secret");
    EXPECT_EQ(s.DeviceName(), "QPADEV01");
    EXPECT_EQ(s.TerminalType(), tt3477mFC);
    EXPECT_EQ(s.Port(), 992);
    EXPECT_EQ(s.Stream5250()->TermTypeText(), "IBM-3477-FC");
    // Properties keep the case of user and password too.
    s.SetUserId("Mary");
    s.SetPassword(" pa55Word ");
    EXPECT_EQ(s.UserId(), "Mary");
    EXPECT_EQ(s.Password(), "pa55Word");
    s.SetConnString("other");
    EXPECT_EQ(s.UserId(), "");
    EXPECT_EQ(s.Password(), "");
    EXPECT_EQ(s.TerminalType(), tt3179m2);
}

TEST(Tn5250Session, FieldListsFromTheScreen)
{
    TSessionRig r;
    // A prompt, an input field of 10 at row 2 column 12, a non-display input field, and an
    // input field that wraps from row 3 onto row 4.
    r.Put(0x03, "04 40 04 11 00 08 11 02 01 20 D5 81 94 85"
                " 11 02 0B 1D 40 00 24 00 0A"
                " 11 03 01 1D 40 00 27 00 05 E2 C5 C3"
                " 11 03 46 1D 40 00 20 00 14");
    auto lists = r.S.OrvFields();
    auto edit = r.S.EditFields();
    ASSERT_EQ(edit->Count(), 4);
    EXPECT_EQ(edit->Items(0)->Row(), 2);
    EXPECT_EQ(edit->Items(0)->Col(), 12);
    EXPECT_EQ(edit->Items(0)->Len(), 10);
    EXPECT_TRUE(edit->Items(0)->Attr().Contains(attUnProtected));
    EXPECT_EQ(edit->Items(0)->Eab(), 0x24);
    EXPECT_FALSE(edit->Items(1)->Visible());
    EXPECT_EQ(edit->Items(2)->Row(), 3);
    EXPECT_EQ(edit->Items(2)->Len(), 10);
    EXPECT_EQ(edit->Items(3)->Row(), 4);
    EXPECT_EQ(edit->Items(3)->Len(), 10);
    EXPECT_EQ(edit->Items(2)->NextPiece(), 3);
    EXPECT_EQ(edit->Items(3)->LogicalField(), edit->Items(2)->LogicalField());
    EXPECT_EQ(edit->CursorPos, 2 * 80 - 80 + 12);
    EXPECT_FALSE(r.S.ScreenIsEmpty());
    // The non-display field's text is in the list but never in the row text.
    EXPECT_EQ(r.S.GetScreenRow(3).substr(0, 6), "      ");
    EXPECT_EQ(r.S.GetScreenRow(2).substr(0, 5), " Name");
    EXPECT_EQ(lists->HeaderField()->Row(), 24);

    // Typing into the second part of the wrapped field and Enter send both parts.
    r.S.Stream5250()->SetMaySend(true);
    const auto typed = r.S.TypedFields();
    typed->EditFields.Items(3)->SetData("XY");
    typed->EditFields.CursorPos = static_cast<int16_t>(typed->EditFields.Items(3)->Pos());
    r.S.PutFields(typed);
    r.S.SendAid("ENTER");
    EXPECT_EQ(r.S.AidName(), "ENTER");
    const std::string reply = r.LastData();
    EXPECT_EQ(reply, "04 01 F1 11 03 47 40 40 40 40 40 40 40 40 40 40 E7 E8 40 40 40 40 40 40 40 40");
}

TEST(Tn5250Session, AidKeysByName)
{
    struct TCase {
        const char* Name;
        const char* AidName;
        const char* Reply; // first three data bytes
    };
    const TCase cases[] = {
        {"pa2", "PA2", "02 02 6E"},   {"PF1", "PF01", "02 02 31"},     {"pf13", "PF13", "02 02 B1"},
        {"PF09", "PF09", "02 02 39"}, {"page-up", "PGUP", "02 02 F4"}, {"PGDOWN", "PGDOWN", "02 02 F5"},
        {"PG-LEFT", "PGLEFT", "02 02 DA"}, {"pageright", "PGRIGHT", "02 02 D9"}, {"CLEAR", "CLEAR", "02 02 BD"},
        {"RECBACKSPACE", "RECBACKSPACE", "02 02 F8"}, {"PRINT", "PRINT", "02 02 F6"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSessionRig r;
        r.Put(0x03, "04 40 04 11 00 08 11 02 01 1D 40 00 20 00 05 04 52 00 08");
        r.S.SendAid(c.Name);
        EXPECT_EQ(r.S.AidName(), c.AidName);
        EXPECT_EQ(r.LastData().substr(0, 8), c.Reply);
    }
    TSessionRig r;
    EXPECT_THROW(r.S.SendAid("PF25"), Exception);
    EXPECT_THROW(r.S.SetAidKey(static_cast<TOrvAidKey>(40)), Exception);
    r.S.SendAid("ATTN");
    EXPECT_EQ(ToHex(r.Out.back()), "00 0A 12 A0 00 00 04 40 00 00");
    r.S.SendAid("SYSREQ");
    EXPECT_EQ(ToHex(r.Out.back()), "00 0A 12 A0 00 00 04 04 00 00");
}

// The system request carries the command typed for it, in EBCDIC, at most a row of it; the
// test request goes out with its own flag; neither leaves anything for the next request.
TEST(Tn5250Session, SystemRequestCommandAndTestRequest)
{
    struct TCase {
        const char* Name;
        std::function<void(TOrv5250&)> Send;
        std::string Record;
    };
    const TCase cases[] = {
        {"a command", [](TOrv5250& S) { S.SendSysReq("3"); }, "00 0B 12 A0 00 00 04 04 00 00 F3"},
        {"a longer one", [](TOrv5250& S) { S.SendSysReq("WRKJOB"); }, "00 10 12 A0 00 00 04 04 00 00 E6 D9 D2 D1 D6 C2"},
        {"no command", [](TOrv5250& S) { S.SendSysReq(std::string()); }, "00 0A 12 A0 00 00 04 04 00 00"},
        {"the key alone after a command", [](TOrv5250& S) { S.SendSysReq("3"); S.SendAid("SYSREQ"); },
         "00 0A 12 A0 00 00 04 04 00 00"},
        {"a command of more than a row", [](TOrv5250& S) { S.SendSysReq(std::string(100, '1')); }, [] {
             std::string h = "00 5A 12 A0 00 00 04 04 00 00";
             for (int i = 0; i < 80; ++i)
                 h += " F1";
             return h;
         }()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSessionRig r;
        r.Put(0x03, "04 40 04 11 00 08 11 02 01 1D 40 00 20 00 05 04 52 00 08");
        c.Send(r.S);
        ASSERT_FALSE(r.Out.empty());
        EXPECT_EQ(ToHex(r.Out.back()), c.Record);
        EXPECT_EQ(r.S.AidName(), "SYSREQ");
    }
    TSessionRig r;
    r.Put(0x03, "04 40 04 11 00 08 11 02 01 1D 40 00 20 00 05 04 52 00 08");
    r.S.SendAid("TestReq");
    EXPECT_EQ(r.S.AidName(), "TESTREQ");
    ASSERT_FALSE(r.Out.empty());
    EXPECT_EQ(static_cast<uint8_t>(r.Out.back()[7]), orv5250::FlagTestReq);
}

TEST(Tn5250Session, ExcludeEmptyFields)
{
    TSessionRig r;
    r.S.SetExcludeEmptyFields(true);
    r.Put(0x03, "04 40 04 11 00 08 11 02 01 20 C1 11 03 01 1D 40 00 20 00 05");
    auto full = r.S.OrvFields();
    for (int i = 0; i < full->Count(); ++i)
        EXPECT_TRUE(full->Items(i)->Editable() || !full->Items(i)->Data().empty()) << i;
    EXPECT_EQ(r.S.EditFields()->Count(), 1);
}

TEST(Tn5250Session, PlainTextRecordShowsItsLines)
{
    TOrv5250 s;
    int screens = 0;
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { ++screens; }), ceScreenChanged);
    TOrvRecord plain;
    plain.Data = reinterpret_cast<const uint8_t*>("Hello\r\nWorld\0\0");
    plain.Len = 14;
    plain.Binary = false;
    s.PlayRecord(plain);
    auto full = s.OrvFields();
    ASSERT_EQ(full->Count(), 2);
    EXPECT_EQ(full->Items(0)->Row(), 1);
    EXPECT_EQ(full->Items(0)->Data(), "Hello");
    EXPECT_EQ(full->Items(1)->Row(), 2);
    EXPECT_EQ(full->Items(1)->Data(), "World");
    EXPECT_EQ(screens, 1);
    // The rows show what the fields hold.
    EXPECT_EQ(s.GetScreenRow(2).substr(0, 6), "World ");
}

namespace {

// A prompt and two input fields: A at row 2 column 12 (10 cells), B at row 4 column 12 (5
// cells); the host invites input. The cursor starts in A.
constexpr const char* kTwoFields = "04 40 04 11 00 08 11 02 01 20 D5 81 94 85 11 02 0B 1D 40 00 24 00 0A"
                                   " 11 04 0B 1D 40 00 24 00 05 04 52 00 08";
constexpr int kPosA = 92, kPosB = 252;

std::string ErrorOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const Exception& e) {
        return e.what();
    }
    return std::string();
}

} // namespace

TEST(Tn5250Session, SendKeysMnemonics)
{
    struct TCase {
        const char* Keys;
        int Cursor; // where the cursor stands before; 0 leaves it in A
        const char *A, *B;
        int CursorAfter;
        const char* Aid;   // AID name sent, "" for none
        const char* Reply; // the reply's data, "" for none
        const char* Error;
    };
    const TCase cases[] = {
        // A run replaces the field's whole text and leaves the cursor where it was.
        {"abc@E", 0, "abc", "", kPosA, "ENTER", "02 0C F1 11 02 0C 81 82 83 40 40 40 40 40 40 40", ""},
        {"zz@E", kPosA + 4, "zz", "", kPosA + 4, "ENTER", "02 10 F1 11 02 0C A9 A9 40 40 40 40 40 40 40 40", ""},
        // The cell just past a field belongs to it.
        {"q@E", kPosA + 10, "q", "", kPosA + 10, "ENTER", "02 16 F1 11 02 0C 98 40 40 40 40 40 40 40 40 40", ""},
        {"abc@Txy@E", 0, "abc", "xy", kPosB, "ENTER", "04 0C F1 11 02 0C 81 82 83 40 40 40 40 40 40 40 11 04 0C A7 A8 40 40 40", ""},
        {"@T@T", 0, "", "", kPosA, "", "", ""},
        {"@B", 0, "", "", kPosB, "", "", ""},
        {"@T", 1, "", "", kPosA, "", "", ""},
        {"@B", 1, "", "", kPosB, "", "", ""},
        {"abcd@<@<", 0, "ab", "", kPosA, "", "", ""},
        {"abc@F", 0, "", "", kPosA, "", "", ""},
        // Keys beside Enter; the text goes on after a key.
        {"@1", 0, "", "", kPosA, "PF01", "02 0C 31", ""},
        {"@o", 0, "", "", kPosA, "PF24", "02 0C BC", ""},
        {"@y", 0, "", "", kPosA, "PA2", "02 0C 6E", ""},
        {"@C", 0, "", "", kPosA, "CLEAR", "02 0C BD", ""},
        {"@H", 0, "", "", kPosA, "HELP", "02 0C F3", ""},
        {"@u", 0, "", "", kPosA, "PGUP", "02 0C F4", ""},
        {"@v", 0, "", "", kPosA, "PGDOWN", "02 0C F5", ""},
        {"@P", 0, "", "", kPosA, "PRINT", "02 0C F6", ""},
        {"@A@H", 0, "", "", kPosA, "SYSREQ", "", ""},
        {"@A@Q", 0, "", "", kPosA, "ATTN", "", ""},
        {"a@Eb", 0, "b", "", kPosA, "ENTER", "02 0C F1 11 02 0C 81 40 40 40 40 40 40 40 40 40", ""},
        // Mnemonics the typing form does not know are dropped.
        {"x@R@A@L@A@t@Z@y", 0, "x", "", kPosA, "PA2", "02 0C 6E 11 02 0C A7 40 40 40 40 40 40 40 40 40", ""},
        {"@Ax@E", 0, "x", "", kPosA, "ENTER", "02 0C F1 11 02 0C A7 40 40 40 40 40 40 40 40 40", ""},
        // No field under the cursor.
        {"abc@E", 1, "", "", 1, "", "", "Invalid Cursor Position"},
        {"@F", 1, "", "", 1, "", "", "Invalid Cursor Position"},
        {"@<", kPosB + 6, "", "", kPosB + 6, "", "", "Invalid Cursor Position"},
        // Without an at sign the tokens of the base class apply.
        {"one{TAB}two", 0, "one", "two", kPosB, "", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Keys + std::string(" at ") + std::to_string(c.Cursor));
        TSessionRig r;
        r.Put(0x03, kTwoFields);
        const auto published = r.S.FieldLists();
        ASSERT_EQ(published->EditFields.Count(), 2);
        ASSERT_EQ(published->EditFields.Items(0)->Pos(), kPosA);
        ASSERT_EQ(published->EditFields.Items(1)->Pos(), kPosB);
        if (c.Cursor) {
            const auto typed = r.S.TypedFields();
            typed->EditFields.CursorPos = static_cast<int16_t>(c.Cursor);
            typed->Fields.CursorPos = static_cast<int16_t>(c.Cursor);
            r.S.PutFields(typed);
        }
        const size_t before = r.Out.size();
        EXPECT_EQ(ErrorOf([&] { r.S.SendKeys(c.Keys); }), c.Error);
        // Typing without an AID shows in the screen published after it; with an AID the
        // reply carries it.
        if (c.Aid[0] == 0) {
            const auto now = r.S.FieldLists();
            EXPECT_EQ(now->EditFields.Items(0)->Data(), c.A);
            EXPECT_EQ(now->EditFields.Items(1)->Data(), c.B);
            EXPECT_EQ(now->EditFields.CursorPos, c.CursorAfter);
            EXPECT_EQ(now->Fields.CursorPos, c.CursorAfter);
        }
        EXPECT_EQ(published->EditFields.Items(0)->Data(), "") << "the screen published before stays as it was";
        EXPECT_EQ(r.S.AidName(), c.Aid);
        EXPECT_EQ(r.Out.size() > before ? r.LastData() : std::string(), c.Reply);
    }
}

// Keys a macro or a script types into a monocase field come out in the capitals of the
// code page the session's table gives; the plain field beside it keeps what was typed.
TEST(Tn5250Session, MonocaseFieldTakesTheCapitalsOfTheTablesCodePage)
{
    // Field A is monocase (FFW 40 20), field B is not.
    const std::string screen = "04 40 04 11 00 08 11 02 01 20 D5 81 94 85 11 02 0B 1D 40 20 24 00 0A"
                               " 11 04 0B 1D 40 00 24 00 05 04 52 00 08";
    const struct {
        const char* Table;
        const char16_t* Typed;
        const char16_t* Monocase;
    } cases[] = {
        {"CP2979", u"чая", u"ЧАЯ"},
        {"CP2978", u"łźż", u"ŁŹŻ"},
        {"CP850", u"õé", u"ÕÉ"},
        // Their capitals are not in the code page, or are two letters.
        {"CP850", u"ÿß", u"ÿß"},
        {"CP037", u"üÿß", u"ÜŸß"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        TSessionRig r;
        r.S.SetCodePage(c.Table);
        r.Put(0x03, screen);
        const std::string typed = r.S.HostBytes(QString::fromUtf16(c.Typed));
        ASSERT_EQ(r.S.HostText(typed), QString::fromUtf16(c.Typed)) << "the code page has each letter";
        r.S.SendKeys(typed + "@T" + typed);
        const auto now = r.S.FieldLists();
        EXPECT_EQ(r.S.HostText(now->EditFields.Items(0)->Data()).toStdString(), QString::fromUtf16(c.Monocase).toStdString());
        EXPECT_EQ(r.S.HostText(now->EditFields.Items(1)->Data()).toStdString(), QString::fromUtf16(c.Typed).toStdString());
    }
}

TEST(Tn5250Session, SendHllAidMnemonics)
{
    struct TCase {
        const char* Mnemonic;
        const char* Aid;   // "" for none
        const char* Reply; // first data bytes of the record sent, "" for none
        bool Error;
    };
    const TCase cases[] = {
        {"@E", "ENTER", "02 0C F1", false},    {"@3", "PF03", "02 0C 33", false},
        {"@x", "PA1", "02 0C 6C", false},      {"@H", "HELP", "02 0C F3", false},
        {"@u", "PGUP", "02 0C F4", false},     {"@v", "PGDOWN", "02 0C F5", false},
        {"@A@L", "PGLEFT", "02 0C DA", false}, {"@A@R", "PGRIGHT", "02 0C D9", false},
        {"@A@t", "PRINT", "02 0C F6", false},  {"@A@H", "SYSREQ", "", false},
        {"@R", "RESET", "", false},
        // Known only to the typing form, or to nothing.
        {"@P", "", "", true},  {"@T", "", "", true},  {"@F", "", "", true}, {"@q", "", "", true},
        {"E", "", "", true},   {"@", "", "", true},   {"", "", "", true},
        // After the prefix an unknown key sends nothing and is no error.
        {"@A@P", "", "", false}, {"@A@E", "", "", false}, {"@A", "", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mnemonic);
        TSessionRig r;
        r.Put(0x03, kTwoFields);
        const size_t before = r.Out.size();
        EXPECT_EQ(ErrorOf([&] { r.S.SendHllAid(c.Mnemonic); }), c.Error ? "invalid aid key" : "");
        EXPECT_EQ(r.S.LastErrMsg(), c.Error ? "Invalid aid key" : "");
        EXPECT_EQ(r.S.AidName(), c.Aid);
        EXPECT_EQ(r.Out.size() > before ? r.LastData().substr(0, 8) : std::string(), c.Reply);
    }
}

TEST(Tn5250Session, ScreenRowAttributeBytes)
{
    TSessionRig r;
    r.Put(0x03, kTwoFields);
    // An attribute cell shows the field it starts, as on a 3270 screen: the input field's
    // byte (edit 0x80, display 0x40) stands before its cells; a protected field's (display
    // 0x40, protected 0x20) before the prompt and after the input field, where the
    // protected rest of the row begins.
    std::string want(80, ' ');
    want.replace(0, 5, "\x60Name");
    want[10] = '\xC0';
    want[21] = '\x60';
    EXPECT_EQ(ToHex(r.S.GetScreenRowEx(2, true, false)), ToHex(want));
    EXPECT_EQ(r.S.GetScreenRowEx(2, false, false), " Name" + std::string(75, ' '));

    // With the extended bytes each cell is two: the character, then the cell's EAB (0x40
    // for the underscore of the input field, its attribute cell included).
    const std::string row4 = r.S.GetScreenRowEx(4, true, true);
    ASSERT_EQ(row4.size(), 160u);
    EXPECT_EQ(ToHex(row4.substr(18, 16)), "20 00 C0 40 20 40 20 40 20 40 20 40 20 40 60 00");

    EXPECT_EQ(ErrorOf([&] { r.S.GetScreenRowEx(0, true, false); }), "Invalid row");
    EXPECT_EQ(ErrorOf([&] { r.S.GetScreenRowEx(25, true, false); }), "Invalid row");
}

// An output-only field (a start field without a format word) at row 6, columns 11-20, and
// an input field whose start-field order stands on the output field's last cell (column
// 20), its data from column 21. The input field begins at column 21, whether the operator
// types where the cursor was put, tabs into it or uses the tab token; an independent client
// answers 06 15 ... E7 E8 E9 to the same screen.
TEST(Tn5250Session, InputFieldAfterAnOutputFieldStartsWhereTheHostPutIt)
{
    const char* screen = "04 40 04 11 00 08"
                         " 11 06 0A 1D 20 00 0A E4 A2 85 99 40 4B 4B 4B 40 7A" // output field and its prompt
                         " 11 06 14 1D 40 00 24 00 0A"                         // the input field
                         " 13 06 15";                                          // the cursor on its first cell
    constexpr int kFirst = 5 * 80 + 21;
    const struct {
        const char* Keys;
        int Cursor; // 0 leaves it where the host put it
    } cases[] = {{"XYZ@E", 0}, {"@TXYZ@E", 1}, {"{TAB}XYZ{ENTER}", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys);
        TSessionRig r;
        r.Put(0x03, screen);
        auto edit = r.S.EditFields();
        ASSERT_EQ(edit->Count(), 1);
        EXPECT_EQ(edit->Items(0)->Row(), 6);
        EXPECT_EQ(edit->Items(0)->Col(), 21);
        EXPECT_EQ(edit->Items(0)->Len(), 10);
        EXPECT_EQ(edit->CursorPos, kFirst);
        EXPECT_EQ(r.S.GetScreenRow(6).substr(10, 20), "User ...            ");
        if (c.Cursor) {
            const auto typed = r.S.TypedFields();
            typed->EditFields.CursorPos = static_cast<int16_t>(c.Cursor);
            typed->Fields.CursorPos = static_cast<int16_t>(c.Cursor);
            r.S.PutFields(typed);
        }
        r.S.Stream5250()->SetMaySend(true);
        EXPECT_EQ(ErrorOf([&] { r.S.SendKeys(c.Keys); }), "");
        ASSERT_FALSE(r.Out.empty());
        const std::string reply = r.LastData();
        EXPECT_EQ(reply.substr(0, 8), "06 15 F1") << reply;
        EXPECT_NE(reply.find("11 06 15 E7 E8 E9"), std::string::npos) << reply;
    }
}

// The ATTN and SysReq keys from an application thread while the reader thread applies
// records and rebuilds the field lists; the GUI thread pumps meanwhile, as a session's
// events may wait for it.
TEST(Tn5250SessionThreads, AttnAndSysReqKeysWhileTheReaderWrites)
{
    TSessionRig r;
    std::mutex outLock;
    std::vector<std::string> out;
    r.S.Stream5250()->SetOnOutput(TOrvOutputEvent::FromCallable([&](const uint8_t* b, int n) {
        std::lock_guard<std::mutex> g(outLock);
        out.emplace_back(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
    }));
    constexpr int Rounds = 100;
    std::atomic<int> done{0};
    std::string readerError, appError;
    std::thread reader([&] {
        try {
            for (int i = 0; i < Rounds; ++i) {
                r.Put(0x03, "04 40 04 11 00 08 11 01 01 1D 40 00 20 00 05 11 03 01 C1 02 03 0A C2");
                r.Put(0x03, "04 11 00 00 11 19 01 C1"); // refused: bad row
                r.Put(0x03, "04 62");
            }
        } catch (const std::exception& e) {
            readerError = e.what();
        }
        ++done;
    });
    std::thread app([&] {
        try {
            for (int i = 0; i < Rounds; ++i) {
                r.S.SetAidKey(akATTN);
                r.S.SetAidKey(akSysReq);
            }
        } catch (const std::exception& e) {
            appError = e.what();
        }
        ++done;
    });
    const bool finished = WaitFor([&] { return done.load() == 2; }, std::chrono::seconds(60));
    reader.join();
    app.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(readerError, "");
    EXPECT_EQ(appError, "");
    int attn = 0, sysreq = 0, refused = 0, screens = 0;
    for (const std::string& o : out) {
        ASSERT_GE(o.size(), 10u);
        const uint8_t flags = static_cast<uint8_t>(o[7]);
        if (flags == 0x40)
            ++attn;
        else if (flags == 0x04)
            ++sysreq;
        else if (flags == 0x80)
            ++refused;
        else if (o[9] == 0x08)
            ++screens;
    }
    EXPECT_EQ(attn, Rounds);
    EXPECT_EQ(sysreq, Rounds);
    EXPECT_EQ(refused, Rounds);
    EXPECT_EQ(screens, Rounds);
}

TEST(Tn5250Session, NewEnvironAnswersOnlyWhatTheSendAsksFor)
{
    // SEND requests (after IAC SB): 27 01, then VAR (00) / USERVAR (03) entries.
    const std::string seed = "\x03IBMRSEED\x11\x22\x33\x44\x55\x66\x77\x88";
    struct TCase {
        const char* What;
        std::string Send;
        bool User, Password, Device;
    } cases[] = {
        {"empty SEND", "", true, true, true},
        {"VAR USER", std::string("\x00USER", 5), true, false, false},
        {"every VAR", std::string("\x00", 1), true, false, false},
        {"every USERVAR", "\x03", false, true, true},
        {"USER, seed and password", std::string("\x00USER", 5) + seed + "\x03IBMSUBSPW", true, true, false},
        {"DEVNAME", "\x03" "DEVNAME", false, false, true},
        {"a seed without the password", seed, false, false, false},
    };
    for (const auto& c : cases) {
        const std::string data = std::string("\x27\x01", 2) + c.Send;
        const auto asked = Orv5250::EnvRequestOf(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()));
        const std::vector<uint8_t> is = Orv5250::NewEnvironIs("joe", "pw9", "DSP01", asked);
        const std::string text(is.begin(), is.end());
        EXPECT_EQ(text.find("USER") != std::string::npos, c.User) << c.What;
        EXPECT_EQ(text.find("pw9") != std::string::npos, c.Password) << c.What;
        EXPECT_EQ(text.find("IBMSUBSPW") != std::string::npos, c.Password) << c.What;
        EXPECT_EQ(text.find("DSP01") != std::string::npos, c.Device) << c.What;
    }
}
