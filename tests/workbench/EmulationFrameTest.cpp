// The emulation frame's small forms: the connecting note, the character table that swaps
// two characters of a session's code tables, and the connection settings with one
// embedded editor per session kind.

#include "support/ModalCloser.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"

#include "hosts/FakeTn3270Host.h"
#include "uCharTable.h"
#include "uConnectingDlg.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"
#include "uOrvEmulator.h"
#include "uOrvStream.h"
#include "uOrvTelnetEd.h"
#include "uTelnetEditor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Hands Bytes to the session as one binary record through PlayRecord, which is how these tests
// paint a screen without a host. The record only points into Bytes, so the string has to stay
// alive for the whole call.
void PlayBytes(TOrvComApi& Session, const std::string& Bytes)
{
    TOrvRecord r;
    r.Data = reinterpret_cast<const uint8_t*>(Bytes.data());
    r.Len = Bytes.size();
    r.Binary = true;
    Session.PlayRecord(r);
}

// The row of the emulator from Col on, Len cells.
std::string Cells(TOrvEmulator& Emu, int Row, int Col, int Len)
{
    // Col counts from 1, so Col 2 with Len 6 takes characters 1 to 6 of the row string. A Col past
    // the end of the row makes substr throw std::out_of_range.
    return Emu.GetScreenRow(Row).substr(size_t(Col - 1), size_t(Len));
}

} // namespace

// Each case ends the same modal note in its own way and checks what exec returns. Cancel and
// Escape both give 3, and done with mrOk gives 1.
TEST(ConnectingDlg, CaptionLabelAndTheWaysItEnds)
{
    const struct {
        const char* Case;
        std::function<void(TfrmConnectingDlg&)> End;
        int Result;
    } cases[] = {
        { "Cancel button", [](TfrmConnectingDlg& d) { QTest::mouseClick(d.btnCancel, Qt::LeftButton); }, 3 },
        { "Escape cancels as well", [](TfrmConnectingDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 3 },
        { "the frame closes it once connected", [](TfrmConnectingDlg& d) { d.done(TfrmConnectingDlg::mrOk); }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TfrmConnectingDlg dlg;
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Connecting..."));
        EXPECT_EQ(dlg.Label1->text(), QStringLiteral("Connecting to "));
        EXPECT_EQ(dlg.btnCancel->text(), QStringLiteral("&Cancel"));
        // The title bar has no close button, so the note ends only through the three routes the
        // cases take.
        EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
        dlg.Label1->setText(QStringLiteral("Connecting to Production system on the far side of the lake"));
        // The callback runs while exec is still blocking on the shown note. It saves a picture of
        // the note and then ends it, so exec returns that case's result.
        TModalCloser closer([&](QWidget*) {
            dlg.grab().save(QString::fromStdString(TestOutputPath("workbench-connecting.png")));
            c.End(dlg);
        });
        EXPECT_EQ(dlg.exec(), c.Result);
    }
}

// CellChar maps a column and row to 32 + Row * 20 + Col and gives no value outside the 20 by 12
// grid or past 255. For example, (3, 11) is 32 + 220 + 3 = 255, while (4, 11) would be 256 and
// stays empty.
TEST(CharTable, CellsHoldThirtyTwoToTwoFiftyFive)
{
    const struct {
        int Col, Row;
        int Char;  // -1: empty
    } cases[] = {
        { 0, 0, 32 }, { 19, 0, 51 }, { 0, 1, 52 }, { 3, 11, 255 }, { 4, 11, -1 }, { 19, 11, -1 },
        { -1, 0, -1 }, { 20, 0, -1 }, { 0, 12, -1 },
    };
    for (const auto& c : cases) {
        const auto ch = TfrmCharTable::CellChar(c.Col, c.Row);
        EXPECT_EQ(ch ? int(*ch) : -1, c.Char) << c.Col << "," << c.Row;
    }
    TfrmCharTable table;
    EXPECT_EQ(table.StringGrid1->columnCount(), 20);
    EXPECT_EQ(table.StringGrid1->rowCount(), 12);
    // item takes the row first, then the column. So item(0, 1) is 32 + 0 + 1 = 33, which is '!',
    // and item(4, 16) is 32 + 80 + 16 = 128.
    EXPECT_EQ(table.StringGrid1->item(0, 1)->text(), QStringLiteral("!"));
    EXPECT_EQ(table.StringGrid1->item(11, 3)->text(), QString(QChar(0xFF)));
    EXPECT_EQ(table.StringGrid1->item(4, 16)->text(), QString(QChar(0x20AC))) << "byte 0x80 in the display code page";
    EXPECT_TRUE(table.StringGrid1->item(11, 4)->text().isEmpty());
}

// Each test gets a 3270 session bound to a shown emulator with two painted rows: "xyz xx" and
// "zzy", each from column 2. Column 1 of each row is taken by the field start.
class CharTableSwap : public testing::Test {
protected:
    void SetUp() override
    {
        Emu.SetOrvCom(&Session);
        Emu.resize(640, 400);
        Emu.show();
        PlayBytes(Session, FakeTn3270::TScreen().At(1, 1).Field(0x60).Text("xyz xx").At(2, 1).Field(0x60).Text("zzy").Data());
        // Waits until the played record is on screen, so every test starts from the painted text.
        ASSERT_TRUE(WaitFor([&] { return Emu.ShownScreen() && Cells(Emu, 1, 2, 6) == "xyz xx"; }));
    }
    // Returns Ch's entry in the first table the stream reads. The second table maps host codes
    // back to characters, as the swap test checks.
    uint8_t AscToEbc(uint8_t Ch) { return Session.Stream()->ReadTables().first[Ch]; }

    TOrv3270E Session;
    TOrvEmulator Emu;
};

TEST_F(CharTableSwap, DoubleClickSwapsTheCursorCharacterWithTheCell)
{
    // Host codes taken before the swap, so the test can show afterwards that 'x' and 'z' traded
    // them.
    const uint8_t ebcX = AscToEbc('x'), ebcZ = AscToEbc('z');
    // Cursor positions count from 0 with the attribute cell first, so 1 is the 'x' in column 2 of
    // row 1.
    Emu.SetCursorPos(1);  // the 'x' of row 1
    TfrmCharTable table;
    int result = -1;
    TModalCloser closer([&](QWidget*) {
        table.grab().save(QString::fromStdString(TestOutputPath("workbench-chartable.png")));
        // 'z' is 122: row (122 - 32) / 20, column (122 - 32) % 20.
        table.CellDoubleClicked(4, 10);
    });
    // Execute blocks until the double-click ends the form. Accepted means a swap took place.
    result = table.Execute(&Emu);
    EXPECT_EQ(result, QDialog::Accepted);
    // Every 'x' and 'z' on both rows trades places, not only the one under the cursor: "xyz xx"
    // becomes "zyx zz" and "zzy" becomes "xxy".
    EXPECT_EQ(Cells(Emu, 1, 2, 6), "zyx zz");
    EXPECT_EQ(Cells(Emu, 2, 2, 3), "xxy");
    EXPECT_EQ(AscToEbc('x'), ebcZ);
    EXPECT_EQ(AscToEbc('z'), ebcX);
    // The reverse table follows the swap as well, so ebcZ now reads back as 'x'.
    EXPECT_EQ(Session.Stream()->ReadTables().second[ebcZ], 'x');
}

TEST_F(CharTableSwap, AnEmptyCellOrACursorOffTheScreenChangesNothing)
{
    const uint8_t ebcX = AscToEbc('x');
    for (int cursor : { 1, -5 }) {
        SCOPED_TRACE(cursor);
        Emu.SetCursorPos(cursor);
        TfrmCharTable table;
        // Both double-clicks land past 255: (11, 10) is 32 + 220 + 10 = 262 and (11, 5) is 257. So
        // no character is picked, the form ends rejected, and screen and tables stay as they were.
        TModalCloser closer([&](QWidget*) { table.CellDoubleClicked(11, cursor == 1 ? 10 : 5); });
        EXPECT_EQ(table.Execute(&Emu), QDialog::Rejected);
        EXPECT_EQ(Cells(Emu, 1, 2, 6), "xyz xx");
        EXPECT_EQ(AscToEbc('x'), ebcX);
    }
}

// Sets up the connection editor over one 3270 and one 5250 session with known addresses. Chosen
// records every session the editor reports through OnCurrentSession.
class TelnetEditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        S3270.SetConnString("mainframe.example;PORT=23");
        S5250.SetConnString("as400.example;PORT=23");
        Editor = std::make_unique<TTelnetEditor>(nullptr, &S3270, &S5250);
        Editor->OnCurrentSession = [this](TOrvTelnet* S) { Chosen.push_back(S); };
    }
    // Returns the first embedded editor on a page that is not hidden, or nullptr when every one is
    // hidden. The tests use the nullptr result to see that an editor was closed.
    TOrvConnDlg* EditorOf(QWidget* Page)
    {
        for (auto* d : Page->findChildren<TOrvConnDlg*>())
            if (!d->isHidden())
                return d;
        return nullptr;
    }

    // Its Log is what the tests read to learn which messages the editor showed.
    TScriptedPrompter Prompter;
    TOrv3270E S3270;
    TOrv5250 S5250;
    std::unique_ptr<TTelnetEditor> Editor;
    std::vector<TOrvTelnet*> Chosen;
};

TEST_F(TelnetEditorTest, OkAppliesTheShownPageOnlyAndNamesItsSession)
{
    EXPECT_EQ(Editor->windowTitle(), QStringLiteral("Connections Settings"));
    EXPECT_EQ(Editor->PageControl1->tabText(0), QStringLiteral("TN3270E"));
    EXPECT_EQ(Editor->PageControl1->tabText(1), QStringLiteral("TN5250E"));
    // The 5250 page is chosen before exec, so the form opens on it.
    Editor->SelectSession(&S5250);
    TModalCloser closer([&](QWidget*) {
        TOrvConnDlg* on3270 = EditorOf(Editor->tsTN3270E);
        TOrvConnDlg* on5250 = EditorOf(Editor->tsTN5250E);
        ASSERT_NE(on3270, nullptr);
        ASSERT_NE(on5250, nullptr);
        EXPECT_EQ(Editor->PageControl1->currentWidget(), Editor->tsTN5250E) << "the page chosen before showing";
        EXPECT_EQ(on5250->eAddress->text(), QStringLiteral("as400.example"));
        Editor->grab().save(QString::fromStdString(TestOutputPath("workbench-telnet-editor.png")));
        // Both pages get an edit, but OK applies only the shown page.
        on3270->eAddress->setText("changed3270.example");
        on5250->eAddress->setText("changed5250.example");
        QTest::mouseClick(Editor->btnOk, Qt::LeftButton);
    });
    EXPECT_EQ(Editor->exec(), QDialog::Accepted);
    // rfind(..., 0) returning 0 means the connection string starts with the new address.
    EXPECT_EQ(S5250.GetConnString().rfind("changed5250.example", 0), 0u) << S5250.GetConnString();
    EXPECT_EQ(S3270.GetConnString().rfind("mainframe.example", 0), 0u) << "the hidden page's changes are dropped";
    EXPECT_EQ(Chosen, std::vector<TOrvTelnet*> { &S5250 });
    EXPECT_TRUE(Prompter.Log.empty());
    EXPECT_EQ(EditorOf(Editor->tsTN3270E), nullptr) << "the editor behind the shown page is closed too";
    EXPECT_EQ(EditorOf(Editor->tsTN5250E), nullptr);
}

TEST_F(TelnetEditorTest, CancelAppliesNothingButStillNamesTheShownPage)
{
    TModalCloser closer([&](QWidget*) {
        // Cancel drops this edit, yet OnCurrentSession still fires once with the page shown by
        // default, the 3270 one.
        EditorOf(Editor->tsTN3270E)->eAddress->setText("changed.example");
        QTest::mouseClick(Editor->btnCancel, Qt::LeftButton);
    });
    EXPECT_EQ(Editor->exec(), QDialog::Rejected);
    EXPECT_EQ(S3270.GetConnString().rfind("mainframe.example", 0), 0u);
    EXPECT_EQ(Chosen, std::vector<TOrvTelnet*> { &S3270 });
}

TEST_F(TelnetEditorTest, RefusedValuesKeepTheFormAndBothEditorsOpen)
{
    bool stayed = false;
    TModalCloser closer([&](QWidget*) {
        TOrvConnDlg* on3270 = EditorOf(Editor->tsTN3270E);
        // "23a" is refused as a port. OK shows a single error and leaves the form open with both
        // editors, and the valid port then lets the second OK through.
        on3270->ePort->setText("23a");
        QTest::mouseClick(Editor->btnOk, Qt::LeftButton);
        stayed = Editor->isVisible() && EditorOf(Editor->tsTN3270E) && EditorOf(Editor->tsTN5250E);
        on3270->ePort->setText("2323");
        QTest::mouseClick(Editor->btnOk, Qt::LeftButton);
    });
    EXPECT_EQ(Editor->exec(), QDialog::Accepted);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(Prompter.Log, std::vector<std::string> { "error:Invalid input value" });
    EXPECT_NE(S3270.GetConnString().find("PORT=2323"), std::string::npos) << S3270.GetConnString();
    EXPECT_EQ(Chosen, std::vector<TOrvTelnet*> { &S3270 });
}
