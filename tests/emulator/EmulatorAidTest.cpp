// AID keys in the emulator: the mandatory-entry check, the type-ahead buffer while the
// host holds the keyboard, the typed cells that reach the session's fields (PutFields and
// paste), and the 5250 system request.
#include "EmulatorSupport.h"
#include "support/ScriptedPrompter.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

namespace {

// A mandatory-entry field on row 3 and a plain one on row 5.
T5250Screen MandatoryScreen()
{
    return T5250Screen().Input(3, 12, 5, 0x40, 0x08).Input(5, 12, 5, 0x40, 0x00).Cursor(5, 12);
}

FakeTn3270::TScreen Line3270(int Len = 30)
{
    return FakeTn3270::TScreen().At(2, 10).Field(0x40).Cursor().At(2, 11 + Len).Field(0x60);
}

} // namespace

TEST_F(EmulatorTest, EnterWithAnEmptyMandatoryFieldStopsOnlyOnAModifiedScreen)
{
    struct TCase {
        const char* Name;
        std::string Typed; // into the plain field
        std::string Aid;
        bool Sent;
    } cases[] = {
        { "nothing modified", "", "ENTER", true },
        { "modified, enter", "x", "ENTER", false },
        { "modified, a PF key", "x", "PF3", false },
        { "modified, PA1 is not checked", "x", "PA1", true },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Open5250(MandatoryScreen());
        Type(c.Typed);
        EXPECT_EQ(Emu->AidKeyPressed(c.Aid), c.Sent);
        EXPECT_EQ(Session->Sent.size(), c.Sent ? 1u : 0u);
        if (!c.Sent) {
            EXPECT_EQ(Cursor(), std::make_pair(3, 12));
            EXPECT_EQ(XLockCode(), 21);
        }
    }
    // Filled in, the same key goes.
    Open5250(MandatoryScreen());
    Type("x");
    CursorAt(3, 12);
    Type("y");
    EXPECT_TRUE(Emu->AidKeyPressed("ENTER"));
    EXPECT_EQ(Session->SentFields, std::vector<std::string> { "R3C12=y R5C12=x @173" });
}

TEST_F(EmulatorTest, AidKeysThatDoNotGo)
{
    Open5250(MandatoryScreen());
    std::vector<std::string> announced;
    Emu->SetOnAidKeyPressed(TOrvCustomEmulator::TOnAidKeyPressed::FromCallable(
        [&](TObject*, const std::string& Aid, bool& Continue) {
            announced.push_back(Aid);
            Continue = Aid != "PF5";
        }));
    EXPECT_FALSE(Emu->AidKeyPressed("PF5")); // the application said no
    EXPECT_FALSE(Emu->AidKeyPressed("HOME"));
    EXPECT_FALSE(Emu->AidKeyPressed("END"));
    Emu->SetInputInhibitMsg("X-LOCK", 5);
    EXPECT_FALSE(Emu->AidKeyPressed("ENTER"));
    EXPECT_TRUE(Emu->AidKeyPressed("Help")); // help works while inhibited
    EXPECT_FALSE(Emu->AidKeyPressed("Reset"));
    EXPECT_FALSE(Emu->InputInhibited());
    EXPECT_EQ(announced, (std::vector<std::string> { "PF5", "HOME", "END", "ENTER", "Help", "Reset" }));
    EXPECT_EQ(Session->Sent, std::vector<std::string> { "HELP" });
    // Restore is a local function, also as an AID: the screen is shown again, later.
    EXPECT_FALSE(Emu->AidKeyPressed("Restore"));
    Key("Restore");
    EXPECT_EQ(Emu->ScreenChanges, 0);
    QCoreApplication::sendPostedEvents(Emu.get());
    EXPECT_EQ(Emu->ScreenChanges, 2);
    // Disconnected, nothing is even asked.
    Session->Online = false;
    EXPECT_FALSE(Emu->AidKeyPressed("ENTER"));
    EXPECT_EQ(announced.size(), 7u);
    EXPECT_EQ(Session->Sent, std::vector<std::string> { "HELP" });
}

TEST_F(EmulatorTest, TypeAheadKeepsKeysWhileTheHostHoldsTheKeyboard)
{
    Open3270(Line3270());
    Emu->HostLock();
    Type("hello");
    EXPECT_FALSE(Emu->AidKeyPressed("ENTER"));
    EXPECT_EQ(Cells(2, 11, 5), ".....");
    EXPECT_TRUE(Session->Sent.empty());
    EXPECT_EQ(Emu->TypeAheadCount(), 6);
    Emu->HostUnlock();
    EXPECT_EQ(Cells(2, 11, 5), "hello");
    EXPECT_EQ(Session->Sent, std::vector<std::string> { "ENTER" });
    EXPECT_EQ(Session->SentFields, std::vector<std::string> { "R2C11=hello @96" });
    EXPECT_FALSE(Emu->TypeAheadActive());
    EXPECT_EQ(Emu->TypeAheadCount(), 0);

    // The buffer holds 20 keys; the 21st takes the normal path at once.
    Open3270(Line3270());
    Emu->HostLock();
    Type("abcdefghijklmnopqrst");
    EXPECT_EQ(Emu->TypeAheadCount(), 20);
    Type("u");
    EXPECT_EQ(Cells(2, 11, 2), "u.");
    Emu->HostUnlock();
    EXPECT_EQ(Cells(2, 11, 22), "uabcdefghijklmnopqrst.");

    // Reset empties it.
    Open3270(Line3270());
    Emu->HostLock();
    Type("abc");
    Reset();
    Emu->HostUnlock();
    EXPECT_EQ(Cells(2, 11, 3), "...");
}

TEST_F(EmulatorTest, KeysTypedAfterAnAidWaitForTheAnswerToIt)
{
    Open3270(Line3270());
    Session->LockOnSend = true;
    Session->OnLock = [this] { Emu->HostLock(); };
    Emu->HostLock();
    Type("ab");
    Emu->AidKeyPressed("ENTER");
    Type("cd");
    Emu->HostUnlock();
    EXPECT_EQ(Session->SentFields, std::vector<std::string> { "R2C11=ab @93" });
    EXPECT_EQ(Cells(2, 11, 4), "ab..");
    EXPECT_EQ(Emu->TypeAheadCount(), 2);
    // The host answers and gives the keyboard back.
    Session->SetLockedFlag(false);
    Emu->HostUnlock();
    EXPECT_EQ(Cells(2, 11, 4), "abcd");
    EXPECT_EQ(Session->Sent.size(), 1u);
}

TEST_F(EmulatorTest, PutFieldsCopiesTheTypedCellsAndTheCursor)
{
    struct TCase {
        const char* Name;
        bool Tn5250;
        std::function<void()> Do;
        std::string Sent; // the session's typed fields when ENTER went out
    } cases[] = {
        { "3270 leaves empty cells out", false, [&] { Type("a"); Key("Right"); Type("b"); },
            "R2C11=ab @94" },
        { "5250 makes them blanks and drops the trailing fill", true, [&] { Type("a"); Key("Right"); Type("b"); },
            "R2C11=a b @94" },
        { "the cursor stays where the host put it when moved by the list", false,
            [&] {
                Type("a");
                Emu->GeTOrvFields()->CursorPos = 100;
                Emu->GetEditFields()->CursorPos = 100;
            },
            "R2C11=a @100" },
        { "nothing is put for a program that sends its own fields", false,
            [&] {
                Type("a");
                const std::shared_ptr<TOrvFieldLists> own = Session->TypedFields();
                own->EditFields.FieldsPut = true;
                Session->PutFields(own);
            },
            "@91" },
        { "5250 erased text goes back as blanks", true,
            [&] {
                Type("abc");
                Key("EraseField");
            },
            "R2C11=" + std::string(30, ' ') + " @91" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Tn5250)
            Open5250(T5250Screen().Input(2, 11, 30, 0x40, 0x00).Cursor(2, 11));
        else
            Open3270(Line3270());
        c.Do();
        Emu->AidKeyPressed("ENTER");
        EXPECT_EQ(Session->SentFields, std::vector<std::string> { c.Sent });
    }
}

TEST_F(EmulatorTest, PasteFillsRowsFromTheCursorColumnAndReachesTheSession)
{
    // Row 2's field starts left of column 5, row 3's exactly there.
    Open3270(FakeTn3270::TScreen()
                 .At(2, 1).Field(0x40).Cursor()
                 .At(2, 30).Field(0x60)
                 .At(3, 4).Field(0x40)
                 .At(3, 30).Field(0x60));
    QGuiApplication::clipboard()->setText("ab\r\ncd");
    CursorAt(2, 5);
    Emu->Paste();
    EXPECT_EQ(Cells(2, 1, 8), "|   ab..");
    EXPECT_EQ(Cells(3, 4, 5), "|cd..");
    EXPECT_EQ(Cursor(), std::make_pair(2, 5));
    EXPECT_TRUE(Emu->AidKeyPressed("ENTER"));
    EXPECT_EQ(Session->SentFields, std::vector<std::string> { "R2C2=   ab R3C5=cd @85" });

    // A lone line feed works the same; a character that meets a protected cell is dropped.
    Open3270(FakeTn3270::TScreen().At(2, 4).Field(0x40).Cursor().At(2, 7).Field(0x60).At(3, 4).Field(0x40));
    QGuiApplication::clipboard()->setText("abcd\nxy");
    CursorAt(2, 5);
    Emu->Paste();
    EXPECT_EQ(Cells(2, 4, 5), "|ab|.");
    EXPECT_EQ(Cells(3, 5, 2), "xy");
}

TEST_F(EmulatorTest, TheSystemRequestGoesOutOnceFromItsDialog)
{
    TScriptedPrompter prompter;
    Open5250(MandatoryScreen());
    prompter.Inputs = { "3" };
    EXPECT_FALSE(Emu->AidKeyPressed("SYSREQ"));
    EXPECT_EQ(prompter.Log, std::vector<std::string> { "input:System Request|Command: |" });
    EXPECT_EQ(Session->Sent, std::vector<std::string> { "SYSREQ" });
    // Cancelled, nothing goes.
    prompter.Inputs = { "<cancel>" };
    EXPECT_FALSE(Emu->AidKeyPressed("SYSREQ"));
    EXPECT_EQ(Session->Sent.size(), 1u);

    // A 3270 has no dialog: the key goes as any other.
    Open3270(Line3270());
    prompter.Log.clear();
    EXPECT_TRUE(Emu->AidKeyPressed("SYSREQ"));
    EXPECT_TRUE(prompter.Log.empty());
    EXPECT_EQ(Session->Sent, std::vector<std::string> { "SYSREQ" });
}
