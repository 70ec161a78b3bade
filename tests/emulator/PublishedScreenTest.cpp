// The screen a session publishes stays as the host made it: the emulator shows and edits a
// copy of its own (hot spots, selection, typing, X-LOCK), a second reader sees the host's
// fields only, and what was typed reaches the session as a value with the AID. Also the
// 3270 and 5250 editing rules without a widget, and the local editing keys Erase Input and
// Erase EOL and the System Request command through the control.

#include "emulator/EmulatorSupport.h"
#include "emulator/EmulatorWindowSupport.h"
#include "uOrvEditRules.h"
#include "uOrvHotSpots.h"
#include "support/ScriptedPrompter.h"

#include <atomic>
#include <thread>

namespace {

using FakeTn3270::TScreen;

// Every field of a list as text: name, data, modified and template mark; the header's data.
std::vector<std::string> FieldsText(const THostFields& Fields)
{
    std::vector<std::string> out;
    for (int i = 0; i < Fields.Count(); ++i) {
        const TOrvField* f = Fields.Items(i);
        out.push_back(f->Name() + "=" + f->Data() + (f->Modified() ? " modified" : "") + " t"
            + std::to_string(f->Template()));
    }
    out.push_back("header=" + Fields.HeaderField()->Data());
    return out;
}

int HotSpotCount(const THostFields& Fields)
{
    int n = 0;
    for (int i = 0; i < Fields.Count(); ++i)
        n += dynamic_cast<const TOrvHotSpotField*>(Fields.Items(i)) != nullptr;
    return n;
}

void UseButtonSpot(TOrvHotSpots& Spots)
{
    TOrvHotSpot& button = *Spots.Items().Add();
    button.Pattern = "PF3";
    button.ViewAs = hsButton;
    button.ActionFieldData = "{PF3}";
}

} // namespace

TEST(EmulatorPublishedScreen, HotSpotsSelectionAndTypingLeaveThePublishedScreenAsTheHostMadeIt)
{
    TTestSession session("TN3270");
    session.SetState(ssLuLu);
    TOrvHotSpots spots;
    UseButtonSpot(spots);

    // A second reader, as the trace is: it reads the fields whenever the screen changes.
    std::vector<std::vector<std::string>> seen;
    session.RegisterNotification(nullptr,
        TNotifyEvent::FromCallable([&](TObject*) { seen.push_back(FieldsText(*session.OrvFields())); }),
        ceScreenChanged, false, 100);

    TEmulatorWindow w(&session);
    w.Emu->SetOrvHotSpots(&spots);
    Publish(session, Form("PF3=Exit", 5));
    ASSERT_TRUE(WaitFor([&] { return w.Emu->ShownScreen() && w.Emu->ShownScreen()->Sequence == session.Screen()->Sequence; }));

    const std::shared_ptr<const TOrvScreenSnapshot> published = session.Screen();
    const std::vector<std::string> host = FieldsText(published->Lists->Fields);
    const int hostCount = published->Lists->Fields.Count();
    const uint64_t sequence = published->Sequence;
    EXPECT_EQ(HotSpotCount(published->Lists->Fields), 0);
    EXPECT_EQ(w.Emu->GeTOrvFields()->Count(), hostCount + 1) << "the control shows its hot spot";
    EXPECT_EQ(HotSpotCount(*w.Emu->GeTOrvFields()), 1);

    // Repaints, a selection, typing, a key refused in a protected cell, Reset.
    for (int i = 0; i < 3; ++i) {
        w.Emu->Refresh();
        w.Emu->repaint();
    }
    w.Emu->DoKeyDownLocal("RightSelect", {});
    w.Emu->DoKeyDownLocal("DownSelect", {});
    w.Emu->Copy();
    w.Emu->SetCursorPos(4 * 80 + 10);
    for (char c : std::string("hello")) {
        char key = c;
        w.Emu->KeyPress(key);
    }
    w.Emu->repaint();
    const int cursor = w.Emu->GetCursorPos();
    w.Emu->SetCursorPos(1);
    char refused = 'x';
    w.Emu->KeyPress(refused);
    EXPECT_TRUE(w.Emu->InputInhibited());
    w.Emu->ProcessResetKey();
    w.Emu->SetCursorPos(cursor);
    EXPECT_EQ(w.Emu->GetScreenRow(5).substr(10, 5), "hello");

    EXPECT_EQ(session.Screen(), published) << "nothing was published again";
    EXPECT_EQ(published->Sequence, sequence);
    EXPECT_EQ(published->Lists->Fields.Count(), hostCount);
    EXPECT_EQ(FieldsText(published->Lists->Fields), host);
    EXPECT_EQ(FieldsText(*session.OrvFields()), host);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], host) << "the second reader sees exactly the host's fields";

    // ENTER: the typed field goes to the session as a value, and the reply is built from it.
    w.Emu->AidKeyPressed("ENTER");
    ASSERT_EQ(session.SentFields.size(), 1u);
    EXPECT_EQ(session.SentFields[0], "R5C11=hello @" + std::to_string(cursor + 1));
    EXPECT_EQ(FieldsText(published->Lists->Fields), host);
    EXPECT_EQ(session.PutFieldsPending(), nullptr) << "the AID took the typed fields";
}

// The trace reads the published fields on its own thread while screens arrive and the
// control lays, marks and paints its copy with a hot spot.
TEST(EmulatorPublishedScreenThreads, AReaderThreadWalksTheFieldsWhileTheControlPaints)
{
    TOrv3270E session; // fed with records, never connected
    TOrvHotSpots spots;
    UseButtonSpot(spots);
    TEmulatorWindow w(&session, false);
    w.Emu->SetOrvHotSpots(&spots);

    std::atomic<bool> done { false };
    std::atomic<int> walks { 0 };
    std::thread trace([&] {
        while (!done.load()) {
            const std::shared_ptr<const TORVFields> fields = session.OrvFields();
            size_t bytes = 0;
            for (int i = 0; i < fields->Count(); ++i)
                bytes += fields->Items(i)->Data().size() + (fields->Items(i)->Modified() ? 1 : 0);
            EXPECT_EQ(HotSpotCount(*fields), 0);
            walks.fetch_add(bytes > 0 ? 1 : 0);
        }
    });
    constexpr int Screens = 20;
    std::atomic<int> played { 0 };
    std::thread host([&] {
        for (int i = 0; i < Screens; ++i) {
            TScreen s = Form("PF3=Exit", 5);
            s.At(3, 2).Field(FakeTn3270::Protected).Text("SCREEN " + std::to_string(i));
            PlayBytes(session, s.Data());
            played.fetch_add(1);
        }
    });
    const bool all = WaitFor([&] {
        w.Emu->DoKeyDownLocal("RightSelect", {});
        w.Emu->repaint();
        return played.load() == Screens && w.Emu->ShownScreen()
            && w.Emu->ShownScreen()->Sequence == session.Screen()->Sequence;
    });
    host.join();
    EXPECT_TRUE(WaitFor([&] { return walks.load() > 0; }));
    done.store(true);
    trace.join();
    ASSERT_TRUE(all);
    EXPECT_EQ(HotSpotCount(*w.Emu->GeTOrvFields()), 1);
    EXPECT_EQ(w.Emu->GetScreenRow(3).substr(2, 9), "SCREEN 19");
}

// ---- the editing rules, without a widget ------------------------------------------------------

TEST(EditRules, ChosenOncePerSessionKind)
{
    EXPECT_STREQ(EditRulesFor("TN3270").Kind(), "TN3270");
    EXPECT_STREQ(EditRulesFor("tn3270").Kind(), "TN3270");
    EXPECT_STREQ(EditRulesFor("TN5250").Kind(), "TN5250");
    EXPECT_STREQ(EditRulesFor("").Kind(), "TN5250");
    EXPECT_EQ(&EditRulesFor("TN3270"), &EditRulesFor("Tn3270"));

    struct TRow {
        const char* Rule;
        bool (TOrvEditRules::*Ask)() const;
        bool In3270, In5250;
    };
    const TRow rows[] = {
        { "field formats", &TOrvEditRules::HasFieldFormats, false, true },
        { "error line", &TOrvEditRules::HasErrorLine, false, true },
        { "extended byte before the character", &TOrvEditRules::EabBeforeChar, false, true },
        { "skip by attribute", &TOrvEditRules::SkipsByAttribute, true, false },
        { "Home asks for the record before", &TOrvEditRules::HomeAsksRecordBackspace, false, true },
        { "Dup fills the field", &TOrvEditRules::DupFillsField, false, true },
        { "System Request asks for a command", &TOrvEditRules::SysReqAsksCommand, false, true },
        { "a new screen ends insert mode", &TOrvEditRules::NewScreenEndsInsert, false, true },
        { "Erase Input resets the modified flags", &TOrvEditRules::EraseInputResetsModified, true, false },
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Rule);
        EXPECT_EQ((EditRulesFor("TN3270").*r.Ask)(), r.In3270);
        EXPECT_EQ((EditRulesFor("TN5250").*r.Ask)(), r.In5250);
    }
}

TEST(EditRules, TypedCharactersByFieldFormat)
{
    using R = TOrvCharCheck;
    struct TCase {
        const char* Name;
        const char* Kind;
        TORVFieldAttribute Attr;
        char Ch;
        char Cell;
        bool Sign;
        bool Mask;
        TOrvCharCheck Expect;
    };
    const TCase cases[] = {
        { "3270 takes a letter in a numeric field", "TN3270", { attNumeric }, 'a', 0, false, true, {} },
        { "3270 takes anything on a format character", "TN3270", { attNumericOnly }, '1', '/', false, true, {} },
        { "5250 plain field", "TN5250", {}, 'a', 0, false, true, {} },
        { "5250 numeric only: digit", "TN5250", { attNumericOnly }, '7', 0, false, true, {} },
        { "5250 numeric only: sign", "TN5250", { attNumericOnly }, '-', 0, false, true, {} },
        { "5250 numeric only: letter", "TN5250", { attNumericOnly }, 'a', 0, false, true, { R::Lock, 9 } },
        { "5250 numeric only: on a date's slash", "TN5250", { attNumericOnly }, '1', '/', false, true, { R::Refuse } },
        { "5250 numeric only: slash without masks", "TN5250", { attNumericOnly }, '1', '/', false, false, {} },
        { "5250 numeric: plus", "TN5250", { attNumeric }, '+', 0, false, true, { R::Lock, 10 } },
        { "5250 numeric: comma", "TN5250", { attNumeric }, ',', 0, false, true, {} },
        { "5250 signed numeric: digit", "TN5250", { attSignedNumeric }, '4', 0, false, true, {} },
        { "5250 signed numeric: on the sign cell", "TN5250", { attSignedNumeric }, '4', 0, true, true, { R::Refuse } },
        { "5250 signed numeric: a dot", "TN5250", { attSignedNumeric }, '.', 0, false, true, { R::Lock, 10 } },
        { "5250 alphabetic only: apostrophe", "TN5250", { attAlphabeticOnly }, '\'', 0, false, true, {} },
        { "5250 alphabetic only: digit", "TN5250", { attAlphabeticOnly }, '3', 0, false, true, { R::Lock, 8 } },
        { "5250 Dup in a numeric field", "TN5250", { attNumericOnly }, '\x1C', 0, false, true, {} },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(EditRulesFor(c.Kind).CheckChar(c.Attr, static_cast<uint8_t>(c.Ch), static_cast<uint8_t>(c.Cell),
                      c.Sign, c.Mask),
            c.Expect);
    }
    EXPECT_FALSE(EditRulesFor("TN5250").ShowsTyped({ attMagneticStripe }));
    EXPECT_TRUE(EditRulesFor("TN3270").ShowsTyped({ attMagneticStripe }));
}

TEST(EditRules, TheTextATypedFieldGoesBackWith)
{
    struct TCase {
        const char* Name;
        std::string Cells;
        const char* In3270;
        const char* In5250;
    };
    const TCase cases[] = {
        { "empty cells inside", std::string("a\0b\0\0", 5), "ab", "a b" },
        { "all empty", std::string(4, '\0'), "", "    " },
        { "trailing blanks typed", "ab  ", "ab  ", "ab" },
        { "leading empty cell", std::string("\0x", 2), "x", " x" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(EditRulesFor("TN3270").FieldText(c.Cells), c.In3270);
        EXPECT_EQ(EditRulesFor("TN5250").FieldText(c.Cells), c.In5250);
    }
}

// ---- local editing keys through the control ---------------------------------------------------

TEST_F(EmulatorTest, EraseInputAndEraseEolByKind)
{
    // Two input fields on one 3270 screen; what goes out with ENTER after each key list.
    auto twoFields = [] {
        TScreen s;
        s.At(2, 10).Field(FakeTn3270::Unprotected).Cursor().Text("HOST");
        s.At(2, 21).Field(FakeTn3270::Protected);
        s.At(3, 10).Field(FakeTn3270::Unprotected);
        s.At(3, 21).Field(FakeTn3270::Protected);
        return s;
    };
    struct TCase {
        const char* Name;
        std::function<void()> Do;
        std::string Sent;
    };
    const TCase cases3270[] = {
        { "Erase Input empties both fields and the cursor goes to the first", [&] {
             Type("ab");
             Key("NextField");
             Type("cd");
             Key("EraseInput");
             EXPECT_EQ(Cells(2, 11, 6), "......");
             EXPECT_EQ(Cells(3, 11, 3), "...");
             EXPECT_EQ(Cursor(), std::make_pair(2, 11));
         },
            "@91" },
        { "only what is typed after it goes out", [&] {
             Type("abc");
             Key("EraseInput");
             Type("x");
         },
            "R2C11=x @92" },
        { "Erase EOL empties from the cursor to the field's end", [&] {
             Key("Right");
             Key("EraseEol");
             EXPECT_EQ(Cells(2, 11, 6), "H.....");
         },
            "R2C11=H @92" },
    };
    for (const TCase& c : cases3270) {
        SCOPED_TRACE(c.Name);
        Open3270(twoFields());
        c.Do();
        Emu->AidKeyPressed("ENTER");
        ASSERT_FALSE(Session->SentFields.empty());
        EXPECT_EQ(Session->SentFields.back(), c.Sent);
    }

    // 5250: the erased fields count as changed and go back as blanks.
    Open5250(T5250Screen().Input(2, 11, 5, 0x40, 0x00, "HOST").Input(3, 11, 5, 0x40, 0x00).Cursor(2, 11));
    Type("ab");
    Key("EraseInput");
    EXPECT_EQ(Cells(2, 11, 5), ".....");
    EXPECT_EQ(Cursor(), std::make_pair(2, 11));
    Emu->AidKeyPressed("ENTER");
    ASSERT_FALSE(Session->SentFields.empty());
    EXPECT_EQ(Session->SentFields.back(), "R2C11=      R3C11=      @91");

    // A row's end ends Erase EOL in a field that runs on.
    Open5250(T5250Screen().Input(2, 75, 10, 0x40, 0x00, "ABCDEFGHIJ").Cursor(2, 77));
    Key("EraseEol");
    EXPECT_EQ(Cells(2, 75, 6), "AB....");
    EXPECT_EQ(Cells(3, 1, 4), "GHIJ");
}

TEST_F(EmulatorTest, SystemRequestSendsTheTypedCommand)
{
    TScriptedPrompter prompter;
    prompter.Inputs = { "3", "<cancel>" };
    Open5250(T5250Screen().Input(2, 11, 5, 0x40, 0x00).Cursor(2, 11));
    Emu->AidKeyPressed("SYSREQ");
    Emu->AidKeyPressed("SYSREQ");
    EXPECT_EQ(prompter.Log, (std::vector<std::string> { "input:System Request|Command: |", "input:System Request|Command: |" }));
    EXPECT_EQ(Session->SysReqCommands, std::vector<std::string> { "3" }) << "a cancelled box sends nothing";
    EXPECT_EQ(Session->Sent, std::vector<std::string> { "SYSREQ" });
}
