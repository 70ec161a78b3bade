// The emulator's keystroke language: brace tokens worked off field by field across host
// screens, "@" mnemonics typed at once, and hotspot clicks that send their action keys.
#include "EmulatorSupport.h"
#include "emulator/ScreenControlSupport.h"
#include "uOrvHotSpotIntf.h"

namespace {

// Three input fields of 10 cells on rows 2, 4 and 6, the cursor in the one given.
FakeTn3270::TScreen ThreeFields(int CursorRow)
{
    FakeTn3270::TScreen s;
    for (int row : { 2, 4, 6 }) {
        s.At(row, 10).Field(0x40);
        if (row == CursorRow)
            s.Cursor();
        s.At(row, 21).Field(0x60);
    }
    return s;
}

T5250Screen ThreeFields5250()
{
    return T5250Screen().Input(2, 11, 10, 0x40, 0).Input(4, 11, 10, 0x40, 0).Input(6, 11, 10, 0x40, 0).Cursor(2, 11);
}

// Adds one button over row 1, columns 2 to 6, that sends Keys.
class TOneButton : public IOrvHotSpots {
public:
    explicit TOneButton(std::string Keys) : FKeys(std::move(Keys)) {}
    void Execute(THostFields& Fields) override
    {
        auto* f = new TOrvHotSpotField(80, 24);
        f->SetRow(1);
        f->SetCol(2);
        f->SetLen(5);
        f->SetData("PRESS");
        f->SetViewAs(hsButton);
        f->SetForeground(clNone);
        f->SetBackground(clNone);
        f->SetActionData(FKeys);
        Fields.Add(f);
    }

private:
    std::string FKeys;
};

} // namespace

TEST_F(EmulatorTest, SendKeysCountsEachAidOnce)
{
    struct TCase {
        const char* Name;
        bool Tn5250;
        int CursorRow;
        std::string Keys;
        std::vector<std::string> Sent; // the session's typed fields for each AID sent
        std::string Row2;              // the first field's cells afterwards
        int Left;                      // items still waiting
    } cases[] = {
        { "data, enter, data", false, 2, "ABC{ENTER}DEF", { "R2C11=ABC @91" }, "ABC.......", 1 },
        { "mnemonics stop at the aid", false, 2, "ab@Ecd", { "R2C11=ab @93" }, "ab........", 0 },
        { "alternate Q is attention", false, 2, "@A@Q", { "@91" }, "..........", 0 },
        { "alternate E is nothing", false, 2, "@A@Ex", {}, "x.........", 0 },
        { "tab from the last field goes to the first", false, 6, "{TAB}X", {}, "X.........", 0 },
        { "back tab from the first goes to the last", false, 2, "{LEFTTAB}Y{TAB}Z", {}, "Z.........", 0 },
        { "pf keys by token", false, 2, "{pf3}", { "@91" }, "..........", 0 },
        { "erase field and backspace", false, 2, "abc{ERASEFIELD}xyz{BACKSPACE}", {}, "xy........", 0 },
        { "a 3270 sends no help and raises nothing", false, 2, "{HELP}rest", {}, "..........", 1 },
        { "5250 attention goes once", true, 2, "{ATTN}", { "@91" }, "..........", 0 },
        { "5250 help goes once", true, 2, "{HELP}", { "@91" }, "..........", 0 },
        { "mnemonic tab and typing", false, 2, "a@Tb@Bc@E", { "R2C11=a R4C11=c @252" }, "a.........", 0 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Tn5250)
            Open5250(ThreeFields5250());
        else
            Open3270(ThreeFields(c.CursorRow));
        Emu->SendKeys(c.Keys);
        EXPECT_EQ(Session->SentFields, c.Sent);
        EXPECT_EQ(Cells(2, 11, 10), c.Row2);
        EXPECT_EQ(Emu->SendKeyListCount(), c.Left);
    }
}

TEST_F(EmulatorTest, TheRestOfASendKeyListWaitsForTheNextScreen)
{
    Open3270(ThreeFields(2));
    Emu->SendKeys("ABC{ENTER}DEF{PF1}");
    ASSERT_EQ(Session->Sent, std::vector<std::string> { "ENTER" });
    // The host answers with the cursor in the second field.
    Next3270(ThreeFields(4));
    EXPECT_EQ(Cells(4, 11, 10), "DEF.......");
    EXPECT_EQ(Session->Sent, (std::vector<std::string> { "ENTER", "PF01" }));
    EXPECT_EQ(Session->SentFields.back(), "R4C11=DEF @251");
    EXPECT_EQ(Emu->SendKeyListCount(), 0);

    // Started while the host holds the keyboard, the list waits for the screen after.
    Open3270(ThreeFields(2));
    Emu->HostLock();
    Emu->SendKeys("XY{ENTER}");
    EXPECT_TRUE(Session->Sent.empty());
    EXPECT_EQ(Cells(2, 11, 2), "..");
    Emu->HostUnlock();
    Next3270(ThreeFields(2));
    EXPECT_EQ(Session->SentFields, std::vector<std::string> { "R2C11=XY @91" });

    // A field token without any edit field raises; the list is used up.
    Open3270(FakeTn3270::TScreen().At(1, 1).Field(0x60).Text("No input"));
    EXPECT_EQ(ThrownMessage([&] { Emu->SendKeys("{TAB}x"); }), "Invalid Cursor Position");
}

TEST_F(EmulatorTest, AHotspotClickSendsItsActionKeys)
{
    TOneButton button("{PF3}");
    Open3270(ThreeFields(2));
    Emu->SetOrvHotSpots(&button);
    Emu->Refresh();
    const QPoint onButton(3 * 10 + 5, 8);
    const QPoint elsewhere(30 * 10 + 5, 5 * 16 + 8);

    SendMouse(*Emu, QEvent::MouseButtonPress, onButton, Qt::LeftButton, Qt::LeftButton);
    SendMouse(*Emu, QEvent::MouseButtonRelease, elsewhere, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(Session->Sent.empty());
    EXPECT_EQ(Cursor(), std::make_pair(2, 11));

    SendMouse(*Emu, QEvent::MouseButtonPress, onButton, Qt::LeftButton, Qt::LeftButton);
    SendMouse(*Emu, QEvent::MouseMove, onButton + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(*Emu, QEvent::MouseButtonRelease, onButton, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Session->Sent, std::vector<std::string> { "PF03" });
    EXPECT_FALSE(Emu->SelectionActive());

    // A click elsewhere still places the cursor.
    SendMouse(*Emu, QEvent::MouseButtonPress, elsewhere, Qt::LeftButton, Qt::LeftButton);
    SendMouse(*Emu, QEvent::MouseButtonRelease, elsewhere, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Cursor(), std::make_pair(6, 31));
    Emu->SetOrvHotSpots(nullptr);
}
