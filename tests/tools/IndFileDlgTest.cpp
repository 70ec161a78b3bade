// The file-transfer settings dialog, offscreen: the direction filter, the host-kind rule,
// the validation, the stored transfers, and pictures of both panels for each host kind.

#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "uOrvIndFileDlg.h"
#include "uOrvIndfile.h"
#include "uOrvProfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Dir is declared first so the temporary folder exists when the constructor names the store's file
// there, and it outlives the store and the component that use it; each test therefore starts with
// no stored transfers and leaves none behind.
struct TStore {
    TStore()
    {
        Profiles.SetFileName(Dir.filePath("transfers.orv").toStdString());
        Ft.SetOrvProfiles(&Profiles);
    }
    // A stored transfer, written through the component (whose settings it changes).
    void Put(const std::string& Name, TFtDirection Direction, THostKind Host, const std::string& Pc, const std::string& HostFile)
    {
        // Put changes the component's own direction, host kind and file names, so a test that
        // needs particular settings sets them after its last Put.
        Ft.SetDirection(Direction);
        Ft.SetHostKind(Host);
        Ft.SetLocalFilename(Pc);
        Ft.SetHostFileName(HostFile);
        Ft.WriteProfile(Name);
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> n;
        // Records are listed under the component's SubKey, the same key WriteProfile wrote them
        // under.
        Profiles.Enum(Ft.SubKey(), n);
        return n;
    }
    QTemporaryDir Dir;
    TOrvProfiles Profiles;
    TOrvIndFile Ft;
};

// Each row holds the first four column texts, for example {"down1", "two.bin", "<--", "TSO:
// 'USER.TWO'"}: record name, local name without its folder, direction arrow, host kind and host
// file.
std::vector<std::vector<std::string>> Rows(QTreeWidget* List)
{
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < List->topLevelItemCount(); ++i) {
        std::vector<std::string> r;
        for (int c = 0; c < 4; ++c)
            r.push_back(List->topLevelItem(i)->text(c).toStdString());
        rows.push_back(r);
    }
    return rows;
}

} // namespace

// Opened for a receive, the list holds only receive records (up1 is left out) and the send button
// is disabled.
TEST(IndFileDlg, OpenedFromReceive)
{
    TStore s;
    s.Put("up1", ftSend, hVM, "/data/one.txt", "ONE TEXT A");
    s.Put("down1", ftReceive, hTSO, "/data/two.bin", "'USER.TWO'");
    s.Put("down2", ftReceive, hCics, "/tmp/three", "THREE");
    s.Ft.SetDirection(ftReceive);
    s.Ft.SetHostKind(hVM);
    s.Ft.SetLocalFilename("/home/me/mine.txt");
    s.Ft.SetHostFileName("MINE TEXT A");
    TOrvIndFileSettings d(&s.Ft, fiReceive);
    d.show();
    EXPECT_TRUE(d.rbReceive->isChecked());
    EXPECT_FALSE(d.rbSend->isEnabled());
    // Column 0 is hidden, yet Rows still reads the record name from it.
    EXPECT_TRUE(d.lvFiles->isColumnHidden(0));
    EXPECT_EQ(Rows(d.lvFiles), (std::vector<std::vector<std::string>>{{"down1", "two.bin", "<--", "TSO: 'USER.TWO'"},
                                                                        {"down2", "three", "<--", "CICS: THREE"}}));
    // Listing the records left the component's own settings alone.
    EXPECT_EQ(s.Ft.LocalFilename(), "/home/me/mine.txt");
    EXPECT_EQ(d.ePcFile->text(), "/home/me/mine.txt");
    // A double click loads the record into the component and the controls.
    d.lvFilesDblClick(d.lvFiles->topLevelItem(0));
    EXPECT_EQ(s.Ft.HostFileName(), "'USER.TWO'");
    EXPECT_EQ(d.cbHostKind->currentText(), "TSO");
    EXPECT_TRUE(d.gbSpace->isEnabled());

    // fiNone lists every record, send and receive alike, and leaves both directions open.
    TOrvIndFileSettings all(&s.Ft, fiNone);
    all.show();
    EXPECT_EQ(all.lvFiles->topLevelItemCount(), 3);
    EXPECT_TRUE(all.rbSend->isEnabled() && all.rbReceive->isEnabled());
    // Without a store the list and its buttons are hidden.
    TOrvIndFile bare;
    TOrvIndFileSettings none(&bare, fiSend);
    none.show();
    EXPECT_TRUE(none.rbSend->isChecked());
    EXPECT_FALSE(none.rbReceive->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{none.lvFiles, none.bAdd, none.bReplace, none.bDelete})
        EXPECT_FALSE(w->isVisibleTo(&none));
}

TEST(IndFileDlg, HostKindRule)
{
    TOrvIndFile ft;
    TOrvIndFileSettings d(&ft);
    d.show();
    struct TRow {
        int Kind;
        bool Record, Undefined, Space, Block, Append;
    };
    // The last VM row follows TSO, so it checks that the controls TSO turned on are turned off
    // again on the way back; the combo index is taken as the host kind itself.
    for (const TRow& r : {TRow{hVM, true, false, false, false, false}, TRow{hTSO, true, true, true, true, true},
                          TRow{hCics, false, false, false, false, false}, TRow{hVM, true, false, false, false, false}}) {
        d.cbHostKind->setCurrentIndex(r.Kind);
        EXPECT_EQ(d.rbFixed->isEnabled(), r.Record) << r.Kind;
        EXPECT_EQ(d.udLRecl->isEnabled(), r.Record) << r.Kind;
        EXPECT_EQ(d.rbUndefined->isEnabled(), r.Undefined) << r.Kind;
        EXPECT_EQ(d.udSpace->isEnabled(), r.Space) << r.Kind;
        EXPECT_EQ(d.udIncrement->isEnabled(), r.Space) << r.Kind;
        EXPECT_EQ(d.rbCylinders->isEnabled(), r.Space) << r.Kind;
        EXPECT_EQ(d.udBlkSize->isEnabled(), r.Block) << r.Kind;
        // Append is checked for visibility, not enablement, because it is hidden for the other
        // kinds.
        EXPECT_EQ(d.cbAppend->isVisibleTo(&d), r.Append) << r.Kind;
    }
}

TEST(IndFileDlg, StartValidatesAndApplies)
{
    // The scripted prompter shows no box; it records each message box in Log as "box:title|text".
    TScriptedPrompter prompter;
    TOrvIndFile ft;
    // Emptying the program name makes it the third complaint below.
    ft.SetFtCommand("");
    TOrvIndFileSettings d(&ft);
    d.show();
    // All three empty names come in one box, one line each; the dialog stays open and its result
    // stays Rejected.
    d.bOkClick();
    ASSERT_EQ(prompter.Log.size(), 1u);
    EXPECT_EQ(prompter.Log[0], "box:File Transfer Settings|The host file name can't be empty\nThe local file name can't be empty\n"
                               "The Transfer program name can't be empty");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);

    d.eHostFile->setText("'USER.DATA'");
    d.ePcFile->setText("/tmp/data.bin");
    d.eProgram->setText("IND$FILE");
    d.cbHostKind->setCurrentIndex(hTSO);
    d.rbSend->setChecked(true);
    d.udBlkSize->setValue(27920);
    d.udSpace->setValue(10);
    d.udIncrement->setValue(5);
    d.rbTracks->setChecked(true);
    d.rbVariable->setChecked(true);
    d.udLRecl->setValue(255);
    d.cbAscii->setChecked(false);
    d.cbCrLf->setChecked(false);
    // With every name filled in, no second box appears and the dialog is accepted.
    d.bOkClick();
    EXPECT_EQ(prompter.Log.size(), 1u);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(ft.BlkSize(), 27920) << "a real block size fits";
    // TSO sends PUT with the block size, SPACE(10,5), TRACKS, RECFM(V) and LRECL(255); ASCII and
    // CRLF are absent because both boxes were cleared.
    EXPECT_EQ(ft.BuildParams(), "IND$FILE PUT 'USER.DATA' BLKSIZE(27920) SPACE(10,5) TRACKS RECFM(V) LRECL(255)");
    // The dialog shows what it applied.
    TOrvIndFileSettings again(&ft);
    again.show();
    EXPECT_EQ(again.udBlkSize->value(), 27920);
    EXPECT_TRUE(again.rbTracks->isChecked());
    EXPECT_TRUE(again.rbVariable->isChecked());
    // Average blocks have no button: none is checked, and none applied gives them back.
    ft.SetUnits(uAvBlock);
    TOrvIndFileSettings avg(&ft);
    avg.show();
    EXPECT_FALSE(avg.rbBlocks->isChecked() || avg.rbTracks->isChecked() || avg.rbCylinders->isChecked());
    avg.ApplyChanges(ft);
    EXPECT_EQ(ft.Units(), uAvBlock);
}

TEST(IndFileDlg, StoredTransfers)
{
    TScriptedPrompter prompter;
    TStore s;
    TOrvIndFileSettings d(&s.Ft);
    d.show();
    d.eHostFile->setText("FIRST DATA A");
    d.ePcFile->setText("/tmp/first.dat");
    d.rbSend->setChecked(true);
    // Two adds within the same second get two records.
    d.bAddClick();
    d.bAddClick();
    std::vector<std::string> names = s.Names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(names[0].substr(0, 14).find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(d.lvFiles->topLevelItemCount(), 2);
    // Replace rewrites the selected record and its row.
    d.lvFiles->setCurrentItem(d.lvFiles->topLevelItem(1));
    d.eHostFile->setText("SECOND DATA A");
    d.rbReceive->setChecked(true);
    d.bReplaceClick();
    EXPECT_EQ(d.lvFiles->topLevelItem(1)->text(3), "CMS: SECOND DATA A");
    EXPECT_EQ(d.lvFiles->topLevelItem(1)->text(2), "<--");
    // Delete takes the record and the row away.
    d.lvFiles->setCurrentItem(d.lvFiles->topLevelItem(0));
    d.bDeleteClick();
    EXPECT_EQ(s.Names().size(), 1u);
    EXPECT_EQ(d.lvFiles->topLevelItemCount(), 1);
    // An add with a name missing stores nothing.
    d.eHostFile->clear();
    d.bAddClick();
    EXPECT_EQ(s.Names().size(), 1u);
    EXPECT_EQ(prompter.Log.back(), "box:File Transfer Settings|The host file name can't be empty");

    // Browsing: the open box when sending, the save box when receiving.
    prompter.File = "/tmp/chosen.txt";
    d.rbSend->setChecked(true);
    d.bOpenDlgClick();
    EXPECT_EQ(prompter.Log.back(), "open:All Files (*)");
    EXPECT_EQ(d.ePcFile->text(), "/tmp/chosen.txt");
    d.rbReceive->setChecked(true);
    prompter.File = "/tmp/saved.txt";
    d.bOpenDlgClick();
    EXPECT_EQ(prompter.Log.back().substr(0, 19), "save:All Files (*)|");
    EXPECT_EQ(d.ePcFile->text(), "/tmp/saved.txt");
}

// A downloaded store is read-only: Add says so and stores nothing.
TEST(IndFileDlg, ReadOnlyStore)
{
    TScriptedPrompter prompter;
    TOrvProfiles store;
    // The store gets its file through this fetcher, which answers every name with the same fixed
    // result and empty text; a name starting with HTTP makes the store read-only.
    store.SetFetcher([](const std::string&) { return TProfileDownload{true, 200, std::string()}; });
    store.SetFileName("HTTP://example.invalid/transfers.orv");
    ASSERT_TRUE(store.ReadOnly());
    TOrvIndFile ft;
    ft.SetOrvProfiles(&store);
    TOrvIndFileSettings d(&ft);
    d.show();
    d.eHostFile->setText("DATA A");
    d.ePcFile->setText("/tmp/data");
    d.bAddClick();
    // Both names are filled in, so the read-only message is the only box shown.
    EXPECT_EQ(prompter.Log, std::vector<std::string>{"box:File Transfer Settings|The transfer queue is read-only"});
    EXPECT_EQ(d.lvFiles->topLevelItemCount(), 0);
}

TEST(IndFileDlg, Pictures)
{
    TStore s;
    s.Put("20260101120000", ftSend, hVM, "/data/report.txt", "REPORT TEXT A");
    s.Put("20260101120001", ftReceive, hTSO, "/data/ledger.bin", "'ACCT.LEDGER'");
    s.Ft.SetLocalFilename("/home/me/report.txt");
    s.Ft.SetHostFileName("REPORT TEXT A");
    TOrvIndFileSettings d(&s.Ft);
    d.show();
    // kKinds is indexed by the host kind itself, so the loop from hVM to hCics takes the three
    // kinds as 0, 1 and 2.
    static const char* const kKinds[] = {"vm", "tso", "cics"};
    for (int kind = hVM; kind <= hCics; ++kind) {
        d.cbHostKind->setCurrentIndex(kind);
        for (int tab = 0; tab < 2; ++tab) {
            d.TabControl1->setCurrentIndex(tab);
            // The tab bar drives the stacked pages, so each picture shows the page of its tab.
            EXPECT_EQ(d.Pages->currentIndex(), tab);
            // Six pictures, for example indfile-settings-tso-advanced.png for TSO on the second
            // tab.
            const std::string file = std::string("indfile-settings-") + kKinds[kind] + (tab ? "-advanced" : "-transfers") + ".png";
            EXPECT_TRUE(d.grab().save(QString::fromStdString(TestOutputPath(file))));
        }
    }
}
