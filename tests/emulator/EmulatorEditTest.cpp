// Typing and local editing in the emulator: the 5250 field checks and mask cells, the
// editing keys with their X-LOCK codes, the input-inhibit lifecycle, field navigation
// and the 3270 typing rules, hex entry, and characters swapped over the whole screen.
#include "EmulatorSupport.h"
#include "support/ScriptedPrompter.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

// A 5250 screen with one input field of each kind on rows 3 to 8, columns 12 to 16.
T5250Screen KindsScreen()
{
    return T5250Screen()
        .Text(1, 2, "Kinds")
        .Input(3, 12, 5, 0x43, 0x00)  // numeric only
        .Input(4, 12, 5, 0x40, 0x00)  // made numeric below
        .Input(5, 12, 5, 0x47, 0x00)  // signed numeric
        .Input(6, 12, 5, 0x41, 0x00)  // alphabetic only
        .Input(7, 12, 5, 0x40, 0x20)  // monocase
        .Input(8, 12, 5, 0x46, 0x00)  // magnetic stripe
        .Cursor(3, 12);
}

void SendText(QWidget& Widget, const QString& Text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, Text);
    QCoreApplication::sendEvent(&Widget, &press);
}

} // namespace

TEST_F(EmulatorTest, FiveTwoFiftyFieldKindsWriteRefuseOrXLock)
{
    struct TCase {
        int Row, Col;
        char Ch;
        char Cell;  // what the cell shows afterwards ('.' empty)
        int XLock;  // operator error code, -1 none
    } cases[] = {
        { 3, 12, '5', '5', -1 }, { 3, 12, '-', '-', -1 }, { 3, 12, 'a', '.', 9 },   // numeric only
        { 4, 12, '7', '7', -1 }, { 4, 12, ',', ',', -1 }, { 4, 12, '+', '.', 10 },  // numeric
        { 5, 12, '3', '3', -1 }, { 5, 12, 'x', '.', 10 }, { 5, 16, '3', '.', -1 },  // signed, sign position
        { 6, 12, 'q', 'q', -1 }, { 6, 12, '\'', '\'', -1 }, { 6, 12, '7', '.', 8 }, // alphabetic only
        { 7, 12, 'q', 'Q', -1 },                                                    // monocase
        { 8, 12, 'q', '.', -1 },                                                    // magnetic stripe
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("row ") + std::to_string(c.Row) + " col " + std::to_string(c.Col) + " '" + c.Ch + "'");
        Open5250(KindsScreen());
        EditField(1)->SetAttr(EditField(1)->Attr() + TORVFieldAttribute { attNumeric });
        CursorAt(c.Row, c.Col);
        Type(std::string(1, c.Ch));
        EXPECT_EQ(Cells(c.Row, c.Col, 1), std::string(1, c.Cell));
        EXPECT_EQ(XLockCode(), c.XLock);
        if (c.XLock >= 0) {
            // The error line shows the text and the session has it for the help key.
            const std::string text = orvscreen::ErrorText(c.XLock);
            EXPECT_EQ(Emu->GetScreenRow(24).substr(1, text.size()), text);
            EXPECT_EQ(Session->ErrorStrings, std::vector<std::string> { text });
        }
    }
}

TEST_F(EmulatorTest, MaskCellsOfANumericFieldAreSkippedAndKept)
{
    const T5250Screen dateField = T5250Screen().Input(3, 12, 8, 0x43, 0x00, "  /  /  ").Cursor(3, 12);

    Open5250(dateField);
    Type("123199");
    EXPECT_EQ(Cells(3, 12, 8), "12/31/99");
    EXPECT_EQ(XLockCode(), -1);
    // Deleting moves the digits past the slashes, which stay.
    CursorAt(3, 12);
    Key("Delete");
    EXPECT_EQ(Cells(3, 12, 8), "23/19/9.");
    // Backspace from behind a slash takes the digit before it.
    CursorAt(3, 15);
    Key("BackSpace");
    EXPECT_EQ(Cells(3, 12, 8), "21/99/..");
    EXPECT_EQ(Cursor(), std::make_pair(3, 13));

    // Without masks the slashes are ordinary cells.
    Open5250(dateField);
    Emu->ScreenProps().SetUseInvalidCharsAsMask(false);
    Type("123199");
    EXPECT_EQ(Cells(3, 12, 8), "123199..");
}

TEST_F(EmulatorTest, EditingKeysChangeTheFieldOrRaiseTheirXLock)
{
    struct TCase {
        const char* Name;
        T5250Screen Screen;
        std::function<void()> Do;
        std::string Before, After; // the cells of row 3 from column 12
        int XLock;
        std::pair<int, int> CursorAfter;
    };
    auto field = [](int Len, uint8_t Ffw1, uint8_t Ffw2, std::string_view Data = {}) {
        return T5250Screen().Input(3, 12, Len, Ffw1, Ffw2, Data).Input(10, 12, 5, 0x40, 0x00).Cursor(3, 12);
    };
    const TCase cases[] = {
        { "insert into a full field", field(5, 0x40, 0, "ABCDE"), [&] { Key("Insert"); Type("x"); }, "ABCDE", "ABCDE",
            12, { 3, 12 } },
        { "insert with room", field(5, 0x40, 0, "ABC"), [&] { Key("Insert"); Type("x"); }, "ABC..", "xABC.", -1,
            { 3, 13 } },
        { "insert of a refused character takes the room back", field(5, 0x43, 0, "12"),
            [&] { Key("Insert"); Type("a"); }, "12...", "12...", 9, { 3, 12 } },
        { "field exit right-adjusts a right-zero field", field(5, 0x43, 0x05), [&] { Type("12"); Key("FieldExit"); },
            ".....", "00012", -1, { 10, 12 } },
        { "field exit right-adjusts a right-blank field", field(5, 0x40, 0x06), [&] { Type("ab"); Key("FieldExit"); },
            ".....", "   ab", -1, { 10, 12 } },
        { "field minus signs a signed-numeric field", field(5, 0x47, 0), [&] { Type("12"); Key("FieldMinus"); },
            ".....", "  12-", -1, { 10, 12 } },
        { "field minus marks a numeric-only field", field(5, 0x43, 0), [&] { Type("12"); Key("FieldMinus"); },
            ".....", "12..}", -1, { 10, 12 } },
        { "field minus elsewhere", field(5, 0x40, 0), [&] { Type("12"); Key("FieldMinus"); }, ".....", "12...", 16,
            { 3, 14 } },
        { "dup without dup enable", field(5, 0x40, 0, "AB"), [&] { Key("Dup"); }, "AB...", "AB...", 19, { 3, 12 } },
        { "dup fills the field", field(5, 0x50, 0, "AB"), [&] { CursorAt(3, 13); Key("Dup"); }, "AB...",
            "A\x1C\x1C\x1C\x1C", -1, { 3, 13 } },
        { "leaving a mandatory-fill field half filled", field(4, 0x40, 0x07), [&] { Type("12"); Key("NextField"); },
            "....", "12..", 14, { 3, 14 } },
        { "a filled mandatory-fill field lets the cursor go", field(4, 0x40, 0x07), [&] { Type("1234"); }, "....",
            "1234", -1, { 10, 12 } },
        { "a full field-exit-required field keeps its text", field(3, 0x40, 0x40), [&] { Type("abcd"); }, "...",
            "abc", 18, { 3, 14 } },
        { "field exit on it goes on", field(3, 0x40, 0x40), [&] { Type("abc"); Key("FieldExit"); }, "...", "abc", -1,
            { 10, 12 } },
        { "typing past the end goes to the next input field", field(3, 0x40, 0), [&] { Type("abc"); }, "...", "abc",
            -1, { 10, 12 } },
        { "backspace", field(5, 0x40, 0), [&] { Type("abc"); Key("BackSpace"); }, ".....", "ab...", -1, { 3, 14 } },
        { "delete closes the gap", field(5, 0x40, 0, "abcde"), [&] { CursorAt(3, 13); Key("Delete"); }, "abcde",
            "acde.", -1, { 3, 13 } },
        { "erase to end of field", field(5, 0x40, 0, "abcde"), [&] { CursorAt(3, 14); Key("EraseEof"); }, "abcde",
            "ab...", -1, { 3, 14 } },
        { "erase field", field(5, 0x40, 0, "abcde"), [&] { CursorAt(3, 14); Key("EraseField"); }, "abcde", ".....",
            -1, { 3, 12 } },
        { "typing on a protected cell", field(5, 0x40, 0), [&] { CursorAt(3, 5); Type("x"); }, ".....", ".....", 5,
            { 3, 5 } },
        { "inserting on a protected cell moves nothing", T5250Screen().Text(3, 12, "Label").Input(10, 12, 5, 0x40, 0),
            [&] { Key("Insert"); CursorAt(3, 13); Type("x"); }, "Label", "Label", 5, { 3, 13 } },
        { "left in column 1 goes to the row's last column", field(5, 0x40, 0), [&] { CursorAt(3, 1); Key("Left"); },
            ".....", ".....", -1, { 3, 80 } },
        { "right in the last column goes to column 1", field(5, 0x40, 0), [&] { CursorAt(3, 80); Key("Right"); },
            ".....", ".....", -1, { 3, 1 } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Open5250(c.Screen);
        const int len = static_cast<int>(c.Before.size());
        EXPECT_EQ(Cells(3, 12, len), c.Before);
        c.Do();
        EXPECT_EQ(Cells(3, 12, len), c.After);
        EXPECT_EQ(XLockCode(), c.XLock);
        EXPECT_EQ(Cursor(), c.CursorAfter);
    }
}

TEST_F(EmulatorTest, HomeOnTheFirstInputFieldAsksAFiveTwoFiftyHostForTheRecordBefore)
{
    Open5250(T5250Screen().Text(1, 2, "Title").Input(3, 12, 5, 0x40, 0).Input(5, 12, 5, 0x40, 0).Cursor(5, 14));
    Key("Home");
    EXPECT_EQ(Cursor(), std::make_pair(3, 12));
    EXPECT_TRUE(Session->Sent.empty());
    Key("Home");
    EXPECT_EQ(Cursor(), std::make_pair(3, 12));
    EXPECT_EQ(Session->Sent, std::vector<std::string> { "RECBACKSPACE" });

    // A 3270 has no such record.
    Open3270(FakeTn3270::TScreen().At(1, 2).Field(0x60).Text("Title").At(3, 11).Field(0x40).Cursor().At(3, 20).Field(0x60));
    Key("Home");
    EXPECT_EQ(Cursor(), std::make_pair(3, 12));
    EXPECT_TRUE(Session->Sent.empty());
}

TEST_F(EmulatorTest, AnXLockInAnLuLuSessionYieldsOnlyToReset)
{
    Open5250(KindsScreen());
    int delegateCalls = 0;
    int emitted = 0;
    Emu->SetOnInputInhibitChange(TNotifyEvent::FromCallable([&](TObject*) { ++delegateCalls; }));
    QObject::connect(Emu.get(), &TOrvCustomEmulator::InputInhibitChanged, [&] { ++emitted; });

    Type("a");
    ASSERT_EQ(XLockCode(), 9);
    EXPECT_EQ(Emu->InputInhibitMsg(), "X-LOCK");
    // An empty message does not free the keyboard; typing stays refused.
    Emu->SetInputInhibitMsg("", -1);
    EXPECT_EQ(XLockCode(), 9);
    Type("1");
    EXPECT_EQ(Cells(3, 12, 1), ".");
    // While the host holds the keyboard, Reset keeps the X-LOCK too.
    Session->SetLockedFlag(true);
    Reset();
    EXPECT_TRUE(Emu->InputInhibited());
    Session->SetLockedFlag(false);
    Reset();
    EXPECT_FALSE(Emu->InputInhibited());
    EXPECT_EQ(Emu->GetScreenRow(24), std::string(80, ' '));
    // The session drops the message too, so the next screen it builds does not bring it back.
    EXPECT_EQ(Session->ErrorStrings.back(), "");
    Type("1");
    EXPECT_EQ(Cells(3, 12, 1), "1");
    EXPECT_EQ(delegateCalls, emitted);
    EXPECT_EQ(delegateCalls, 3);

    // Outside an LU-LU session the empty message is enough.
    Open5250(KindsScreen());
    Session->SetState(ssSscpLu);
    Type("a");
    ASSERT_EQ(XLockCode(), 9);
    Emu->SetInputInhibitMsg("", -1);
    EXPECT_FALSE(Emu->InputInhibited());

    // Codes without a table text lock without text; nothing is read past the table.
    for (int code : { 30, 99, 1000 }) {
        Open5250(KindsScreen());
        Emu->SetInputInhibitMsg("X-LOCK", code);
        EXPECT_TRUE(Emu->InputInhibited());
        EXPECT_TRUE(Emu->XLockPending());
        EXPECT_TRUE(Session->ErrorStrings.empty());
        EXPECT_EQ(Emu->GeTOrvFields()->HeaderField()->Data(), "");
    }

    // Switched off, nothing inhibits.
    Open5250(KindsScreen());
    Emu->SetInputInhibitEnabled(false);
    Type("a");
    EXPECT_FALSE(Emu->InputInhibited());
}

TEST_F(EmulatorTest, HostErrorTextInhibitsUntilReset)
{
    TOrv5250 engine;
    PlayBytes(engine, KindsScreen().Record());
    engine.SetErrorString("CPF0001 Host says no");
    engine.Refresh();
    Bind("TN5250", engine);
    EXPECT_TRUE(Emu->InputInhibited());
    EXPECT_EQ(XLockCode(), 0);
    EXPECT_EQ(Emu->GetScreenRow(24).substr(1, 20), "CPF0001 Host says no");
    Reset();
    EXPECT_FALSE(Emu->InputInhibited());
    EXPECT_EQ(Session->ErrorStrings, std::vector<std::string> { "" });
}

TEST_F(EmulatorTest, TabGoesByPositionOrTabOrderAndPassesOverPiecesOfOneField)
{
    // B runs from row 4 column 75 into row 5: two pieces of one field.
    const T5250Screen screen = T5250Screen()
                                   .Text(1, 2, "Navigation")
                                   .Input(3, 12, 5, 0x40, 0)
                                   .Input(4, 75, 10, 0x40, 0)
                                   .Input(6, 12, 5, 0x40, 0)
                                   .Cursor(3, 12);
    Open5250(screen);
    ASSERT_EQ(Emu->GetEditFields()->Count(), 4);
    using P = std::pair<int, int>;
    std::vector<P> stops;
    for (int i = 0; i < 4; ++i) {
        Key("NextField");
        stops.push_back(Cursor());
    }
    EXPECT_EQ(stops, (std::vector<P> { { 4, 75 }, { 6, 12 }, { 3, 12 }, { 4, 75 } }));

    // Back: inside a field first to its start, then field by field; the second piece
    // belongs to the field that started on row 4.
    CursorAt(5, 3);
    Key("PriorField");
    EXPECT_EQ(Cursor(), P(5, 1));
    Key("PriorField");
    EXPECT_EQ(Cursor(), P(4, 75));
    Key("PriorField");
    EXPECT_EQ(Cursor(), P(3, 12));
    Key("PriorField");
    EXPECT_EQ(Cursor(), P(6, 12));

    // New line: the first input field starting on a later row.
    CursorAt(3, 20);
    Key("NextLine");
    EXPECT_EQ(Cursor(), P(4, 75));
    Key("NextLine");
    EXPECT_EQ(Cursor(), P(5, 1));

    // With tab orders, tab follows them: B 1, C 2, A 3, then the first by position.
    TORVFields* edit = static_cast<TORVFields*>(Emu->GetEditFields());
    edit->Items(0)->SetTabOrder(3);
    edit->Items(1)->SetTabOrder(1);
    edit->Items(2)->SetTabOrder(1);
    edit->Items(3)->SetTabOrder(2);
    Emu->Refresh();
    CursorAt(4, 75);
    stops.clear();
    for (int i = 0; i < 3; ++i) {
        Key("NextField");
        stops.push_back(Cursor());
    }
    EXPECT_EQ(stops, (std::vector<P> { { 6, 12 }, { 3, 12 }, { 4, 75 } }));
}

TEST_F(EmulatorTest, ThreeTwoSeventyTypingMovesOnByTheNextAttribute)
{
    // A and B unprotected and side by side, then an autoskip field, C, and a protected one.
    const FakeTn3270::TScreen screen = FakeTn3270::TScreen()
                                           .At(2, 10).Field(0x40).Cursor()
                                           .At(2, 14).Field(0x40)
                                           .At(2, 20).Field(0xF0)
                                           .At(3, 10).Field(0x40)
                                           .At(3, 14).Field(0x60);
    Open3270(screen);
    ASSERT_EQ(Cursor(), std::make_pair(2, 11));
    Type("abc");
    EXPECT_EQ(Cursor(), std::make_pair(2, 15)); // onto B past its attribute
    Type("defgh");
    EXPECT_EQ(Cursor(), std::make_pair(3, 11)); // over the autoskip field to C
    Type("ijk");
    EXPECT_EQ(Cursor(), std::make_pair(3, 14)); // on the protected field's attribute
    EXPECT_EQ(Cells(2, 10, 10), "|abc|defgh");
    EXPECT_EQ(Cells(3, 10, 5), "|ijk|");
    // Letters go into a 3270 field whatever its kind; the 5250 checks are not used.
    Open3270(FakeTn3270::TScreen().At(2, 10).Field(0x50).Cursor().At(2, 20).Field(0x60));
    Type("x1");
    EXPECT_EQ(Cells(2, 11, 2), "x1");
    EXPECT_EQ(XLockCode(), -1);
    // Dup sets the byte and goes to the next field.
    Open3270(screen);
    Key("Dup");
    EXPECT_EQ(Cells(2, 11, 1), "\x1C");
    EXPECT_TRUE(EditField(0)->Modified());
    EXPECT_EQ(Cursor(), std::make_pair(2, 15));
}

TEST_F(EmulatorTest, EndUpAndDownMoveTheCursorOverTheScreen)
{
    Open3270(FakeTn3270::TScreen().At(2, 10).Field(0x40).Text("abc").Cursor().At(2, 20).Field(0x60));
    CursorAt(2, 11);
    Key("End");
    EXPECT_EQ(Cursor(), std::make_pair(2, 14));
    CursorAt(1, 5);
    Key("Up");
    EXPECT_EQ(Cursor(), std::make_pair(24, 5));
    Key("Down");
    EXPECT_EQ(Cursor(), std::make_pair(1, 5));
    Emu->DoKeyDownLocal("Right", Qt::AltModifier);
    EXPECT_EQ(Cursor(), std::make_pair(1, 8));
    Key("ScreenEnd");
    EXPECT_EQ(Cursor(), std::make_pair(24, 80));
    Key("ScreenBegin");
    EXPECT_EQ(Cursor(), std::make_pair(1, 1));
    // The function without a name goes to the end of the field under the cursor.
    CursorAt(2, 12);
    Key("");
    EXPECT_EQ(Cursor(), std::make_pair(2, 19));
    Key("ViewRuler");
    EXPECT_EQ(Emu->RulerType(), orvscreen::rtCrossHair);
    Key("ViewRuler");
    EXPECT_EQ(Emu->RulerType(), orvscreen::rtNone);
}

TEST_F(EmulatorTest, HexEntryTypesAByteAndReportsAWrongDigitWithoutThrowingFromTheKeyHandler)
{
    TScriptedPrompter prompter;
    Open5250(T5250Screen().Input(3, 12, 5, 0x40, 0).Cursor(3, 12));
    Key("HEXA");
    SendText(*Emu, "c");
    SendText(*Emu, "1");
    EXPECT_EQ(Cells(3, 12, 1), "\xC1");
    EXPECT_FALSE(Emu->HexActive());

    for (const auto& [keys, message] : std::vector<std::pair<std::string, std::string>> {
             { "3", "Invalid hexa key. Valid ranges are 4..9 , A..F" },
             { "CG", "Invalid hexa key. Valid ranges are 0..9 , A..F" } }) {
        prompter.Log.clear();
        Key("HEXA");
        for (char k : keys)
            SendText(*Emu, QString(QChar(k)));
        EXPECT_EQ(prompter.Log, std::vector<std::string> { "error:" + message });
        EXPECT_FALSE(Emu->HexActive());
        EXPECT_EQ(Cells(3, 13, 1), ".");
    }

    // A program calling the typing function gets the exception itself.
    Key("HEXA");
    char key = 'z';
    EXPECT_EQ(ThrownMessage([&] { Emu->DoKeyPressLocal(key); }), "Invalid hexa key. Valid ranges are 4..9 , A..F");
}

TEST_F(EmulatorTest, KeyEventsTypeTextAndDropControlCharacters)
{
    Open3270(FakeTn3270::TScreen().At(2, 10).Field(0x40).Cursor().At(2, 30).Field(0x60));
    std::string pressed;
    QObject::connect(Emu.get(), &TOrvCustomEmulator::KeyPressed, [&](char Key) { pressed += Key; });
    for (const QString& text : { QString("a"), QString("\t"), QString("\x7f"), QString("\r"), QString::fromUtf8("é") })
        SendText(*Emu, text);
    EXPECT_EQ(Cells(2, 11, 3), "a\xE9.");
    EXPECT_EQ(pressed, "a\xE9");
    // Not connected: no typing.
    Session->Online = false;
    SendText(*Emu, "b");
    EXPECT_EQ(Cells(2, 13, 1), ".");
}

// Typed text goes into the cells in the code page of the session's table, and a monocase
// field takes the capital that code page has.
TEST_F(EmulatorTest, TypedLettersGoInTheSessionsCodePage)
{
    struct TCase {
        const char* CodePage;
        bool MonoCase; // the 5250 monocase field, else a 3270 input field
        const char16_t* Typed;
        std::string Cells;
    } cases[] = {
        { "CP037", false, u"\u00E9\u20AC", "\xE9\x80" },         // é€
        { "CP2979", false, u"\u0414\u043E\u043C", "\xC4\xEE\xEC" }, // Дом
        { "CP2979", false, u"\u00E9", "?" },                       // é: no such letter
        { "CP037", true, u"\u00FF\u00DF", "\x9F\xDF" },           // ÿ to Ÿ, ß kept
        { "CP2979", true, u"\u0434\u044F", "\xC4\xDF" },          // дя to ДЯ
        { "CP875", true, u"\u03BB\u03AC", "\xCB\xA2" },           // λά to ΛΆ
        { "CP2978", true, u"\u0142\u017C", "\xA3\xAF" },          // łż to ŁŻ
        { "CP850", true, u"\u00F5\u00FF", "\xE5\x98" },           // õ to Õ, ÿ kept: no Ÿ in PC 850
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.CodePage) + (c.MonoCase ? " monocase" : ""));
        if (c.MonoCase) {
            Open5250(KindsScreen());
            CursorAt(7, 12);
        } else {
            Open3270(FakeTn3270::TScreen().At(2, 10).Field(0x40).Cursor().At(2, 30).Field(0x60));
        }
        Session->SetCodePage(c.CodePage);
        SendText(*Emu, QString::fromUtf16(c.Typed));
        EXPECT_EQ(ToHex(Cells(c.MonoCase ? 7 : 2, c.MonoCase ? 12 : 11, static_cast<int>(c.Cells.size()))), ToHex(c.Cells));
    }
}

TEST_F(EmulatorTest, GlobalChangeCharSwapsEveryCellUpToTheLastRowAndColumn)
{
    Open3270(FakeTn3270::TScreen().At(1, 1).Field(0x60).Text("x-y").At(24, 70).Field(0x60).Text("yyyyyyyyyx"));
    Emu->GlobalChangeChar('x', 'y');
    EXPECT_EQ(Cells(1, 2, 3), "y-x");
    EXPECT_EQ(Cells(24, 71, 10), "xxxxxxxxxy");
    // Attribute cells are structure, not text.
    Emu->GlobalChangeChar('\x01', 'x');
    EXPECT_EQ(Cells(1, 1, 2), "|y");
}
