// Every handler of the hotspot editor, the screen settings dialog and the workbench's
// connection settings that writes or reads a store or a file, clicked as a person clicks
// it while the store cannot be written (a full disk), is damaged, or the file's folder
// cannot be: the error comes in the standard prompter's box, and the program goes on with
// the dialog as it was and the store's file untouched.

#include "support/ModalCloser.h"
#include "support/TestSupport.h"

#include "Stream.h"
#include "uOrvHotSpotsDlg.h"
#include "uOrv3270e.h"
#include "uOrvMainFrame.h"
#include "uOrvProfiles.h"
#include "uOrvScreenControl.h"
#include "uScrSettings.h"
#include "uTelnetEditor.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A full disk: no file may grow past one byte while it lives.
struct TFullDisk : TFileSizeLimit {
    TFullDisk() : TFileSizeLimit(1) {}
};

void Click(QWidget& Dialog, const QString& Caption)
{
    for (auto* b : Dialog.findChildren<QPushButton*>())
        if (b->text() == Caption && b->isVisibleTo(&Dialog))
            return QTest::mouseClick(b, Qt::LeftButton);
    ADD_FAILURE() << "no button " << Caption.toStdString();
}

// "&File" > Caption of the editors' tool bar.
void FileMenu(QWidget& Dialog, const QString& Caption)
{
    auto* file = Dialog.findChild<QToolButton*>();
    ASSERT_TRUE(file && file->menu());
    for (QAction* a : file->menu()->actions())
        if (a->text() == Caption)
            return a->trigger();
    ADD_FAILURE() << "no menu item " << Caption.toStdString();
}

std::string FileBytes(const QString& Path)
{
    return QFileInfo(Path).isFile() ? LoadFileBytes(Path.toStdString()) : std::string("<none>");
}

// A profile record whose hotspot id is no GUID.
std::string Damaged(std::string Record)
{
    Record[Record.rfind('{') + 1] = 'Z';
    return Record;
}

// The hotspot editor on a store holding "Main" (current: "Keys", "Menu"), "Other" and the
// damaged "Broken".
struct THotSpotsStage {
    explicit THotSpotsStage(const QTemporaryDir& Dir) : File(Dir.filePath("hotspots.ovp"))
    {
        Store.SetFileName(File.toStdString());
        TOrvHotSpots writer;
        writer.SetOrvProfiles(&Store);
        for (const char* d : { "Keys", "Menu" }) {
            TOrvHotSpot* h = writer.Items().Add();
            h->Description = d;
            h->Pattern = "F(\\d+)";
        }
        writer.WriteProfile("Main");
        writer.Items().Delete(1);
        writer.WriteProfile("Other");
        TMemoryStream main;
        Store.Read(writer.SubKey(), "Main", main);
        TMemoryStream broken(Damaged(main.Bytes()));
        Store.Write(writer.SubKey(), "Broken", broken);
        Store.SetCurrent(writer.SubKey(), "Main");
        HotSpots.SetOrvProfiles(&Store);
        Dialog = std::make_unique<TOrvHotSpotsDlg>(HotSpots);
        Dialog->show();
    }
    // Whether the dialog is open and what it shows: profiles, the current one, hot spots,
    // the selected one, its description; and the component's count of hot spots.
    std::string Shown()
    {
        std::string s = Dialog->isVisible() ? "open " : "closed ";
        for (QComboBox* list : { Dialog->ProfileList(), Dialog->SpotList() }) {
            for (int i = 0; i < list->count(); ++i)
                s += list->itemText(i).toStdString() + ",";
            s += "[" + list->currentText().toStdString() + "] ";
        }
        return s + Dialog->DescriptionEdit()->text().toStdString() + " " + std::to_string(HotSpots.Items().Count());
    }

    QString File;
    TOrvProfiles Store;
    TOrvHotSpots HotSpots;
    std::unique_ptr<TOrvHotSpotsDlg> Dialog;
};

// The screen settings on a store holding the looks "A" (current) and "B".
struct TScreenStage {
    explicit TScreenStage(const QTemporaryDir& Dir) : File(Dir.filePath("screen.ovp"))
    {
        Store.SetFileName(File.toStdString());
        for (auto [name, back] : { std::pair { "A", clGreen }, std::pair { "B", clNavy } }) {
            TScreenProps look;
            look.Assign(Screen.ScreenProps());
            look.SetBackColor(back);
            TMemoryStream stream;
            look.SaveToStream(stream);
            Store.Write(Screen.ProfileKey(), name, stream);
        }
        Store.SetCurrent(Screen.ProfileKey(), "A");
        Screen.SetOrvProfiles(&Store);
        Screen.ReadProfile("A");
        Dialog = std::make_unique<TScrSettings>(Screen);
        Dialog->show();
        // The person's change, which a failed step must not lose.
        Dialog->BackBox()->SetColor(clMaroon);
    }
    // Whether the dialog is open, its looks, the current one, the person's background; the
    // screen's background and look.
    std::string Shown()
    {
        std::string s = Dialog->isVisible() ? "open " : "closed ";
        for (int i = 0; i < Dialog->LookList()->count(); ++i)
            s += Dialog->LookList()->item(i)->text().toStdString() + ",";
        return s + "[" + Dialog->LookList()->currentItem()->text().toStdString() + "] "
            + std::to_string(Dialog->BackBox()->Color()) + " screen " + std::to_string(Screen.ScreenProps().BackColor())
            + " " + Screen.StyleName();
    }

    QString File;
    TOrvProfiles Store;
    orvscreen::TOrvScreen Screen;
    std::unique_ptr<TScrSettings> Dialog;
};

// orvdesk's emulation frame whose Connections.ovp is damaged in its header, or is a folder.
struct TFrameStage {
    TFrameStage(const QTemporaryDir& Dir, bool Folder) : File(Dir.filePath("Connections.ovp"))
    {
        WorkbenchMode = 1;
        if (Folder) {
            QDir().mkpath(File);
        } else {
            TOrvProfiles store;
            store.SetFileName(File.toStdString());
            TMemoryStream s(std::string("mainframe.example"));
            store.Write("ORV3270E", "Host", s);
            std::string bytes = LoadFileBytes(File.toStdString());
            bytes[0x1E] = '\x7F'; // the sector size
            WriteTestFile(File.toStdString(), bytes);
        }
        Frame = std::make_unique<TOrvaneForm>(nullptr, &Panel);
        for (TOrvProfiles* s : { Frame->OrvProfilesM, Frame->OrvProfilesS, Frame->OrvProfilesC, Frame->OrvProfilesK,
                                 Frame->OrvProfilesB, Frame->OrvProfilesT, Frame->OrvProfiles1 })
            s->SetFileName(Dir.filePath(QString::fromStdString(s->GetFileName())).toStdString());
        Frame->GeometryFile = Dir.filePath("orvkit.ini").toStdString();
        Frame->Loaded();
        Frame->StartInteractiveMode();
    }
    ~TFrameStage()
    {
        Frame.reset();
        WorkbenchMode = 0;
    }
    // The session in use, whether a connection form is still about, the settings command.
    std::string Shown()
    {
        const bool on3270 = Frame->CurrentSession() == static_cast<TOrvTelnet*>(Frame->ORV3270E1);
        return std::string(on3270 ? "3270 " : "other ") + std::to_string(Frame->findChildren<TTelnetEditor*>().size())
            + (Frame->actConnSettings->isEnabled() ? " settings" : "");
    }

    QString File;
    QWidget Panel;
    std::unique_ptr<TOrvaneForm> Frame;
};

template <class TStage>
struct TCase {
    const char* Name;
    std::deque<TModalAnswers::TAnswer> Answers; // before the error box
    bool FullDisk;
    // Clicks; may add answers that need the case's folder.
    std::function<void(TStage&, const QTemporaryDir&, TModalAnswers&)> Act;
    const char* Box; // part of the error box's text
};

// Runs each case on a stage of its own: one error box, then the dialog and the store as
// they were, and the stage's dialog still open.
template <class TStage, class... TArgs>
void RunCases(const std::vector<TCase<TStage>>& Cases, TArgs... Args)
{
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        TStage stage(dir, Args...);
        const std::string shown = stage.Shown();
        const std::string stored = FileBytes(stage.File);
        TModalAnswers person(c.Answers);
        person.Answers.push_back(TModalAnswers::Close());
        {
            std::optional<TFullDisk> full;
            if (c.FullDisk)
                full.emplace();
            c.Act(stage, dir, person);
        }
        ASSERT_FALSE(person.Boxes.isEmpty());
        EXPECT_TRUE(person.Boxes.back().contains(QString::fromUtf8(c.Box))) << person.Boxes.back().toStdString();
        EXPECT_TRUE(person.Answers.empty() && person.Unanswered.isEmpty()) << person.Unanswered.join(",").toStdString();
        EXPECT_EQ(stage.Shown(), shown);
        EXPECT_TRUE(FileBytes(stage.File) == stored) << "the store's file changed";
    }
}

template <class TStage>
std::function<void(TStage&, const QTemporaryDir&, TModalAnswers&)> Clicks(const char* Caption)
{
    return [Caption](TStage& S, auto&, auto&) { Click(*S.Dialog, Caption); };
}

TEST(DialogStoreErrors, EveryHandlerShowsTheErrorInABoxAndTheProgramGoesOnAsItWas)
{
    using H = THotSpotsStage;
    const std::vector<TCase<H>> hotSpots = {
        { "hot spot Add", {}, true,
          [](H& S, auto&, auto&) {
              S.Dialog->DescriptionEdit()->setText("New");
              Click(*S.Dialog, "Add");
              S.Dialog->DescriptionEdit()->setText("Keys");
          },
          "could not be written" },
        { "hot spot Modify", {}, true,
          [](H& S, auto&, auto&) {
              S.Dialog->PatternEdit()->setText("PF(\\d+)");
              Click(*S.Dialog, "Modify");
              EXPECT_EQ(S.HotSpots.Items().GetItem(0)->Pattern, "F(\\d+)");
          },
          "could not be written" },
        { "hot spot Delete", { TModalAnswers::Yes() }, true, Clicks<H>("Delete"), "could not be written" },
        { "Set as default", { TModalAnswers::Yes() }, true,
          [](H& S, auto&, auto&) {
              S.Dialog->ShowPage(1);
              S.Dialog->findChildren<QSpinBox*>().front()->setValue(7);
              Click(*S.Dialog, "Set as default");
              EXPECT_EQ(S.HotSpots.StartRow(), 0);
              S.Dialog->findChildren<QSpinBox*>().front()->setValue(0);
              S.Dialog->ShowPage(0);
          },
          "could not be written" },
        { "profile Add", { TModalAnswers::Type("Fresh") }, true, Clicks<H>("&Add"), "could not be written" },
        { "profile Rename", { TModalAnswers::Type("Renamed") }, true, Clicks<H>("&Rename"), "could not be written" },
        { "profile Delete", { TModalAnswers::Yes() }, true, Clicks<H>("&Delete"), "could not be written" },
        { "choosing a damaged profile", {}, false,
          [](H& S, auto&, auto&) { QTest::keyClick(S.Dialog->ProfileList(), Qt::Key_Up); }, "Invalid property value" },
        { "Export into a folder that cannot be", {}, false,
          [](H& S, const QTemporaryDir& Dir, TModalAnswers& Person) {
              WriteTestFile(Dir.filePath("plain").toStdString(), "a file, no folder");
              Person.Answers.push_front(TModalAnswers::File(Dir.filePath("plain/spots.tnh")));
              FileMenu(*S.Dialog, "&Export");
          },
          "spots.tnh" },
    };
    RunCases(hotSpots);

    using C = TScreenStage;
    const std::vector<TCase<C>> screen = {
        { "choosing another look saves the one left", {}, true,
          [](C& S, auto&, auto&) {
              QListWidget* list = S.Dialog->LookList();
              QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
          },
          "could not be written" },
        { "Ok", {}, true, Clicks<C>("&Ok"), "could not be written" },
        { "look Add", { TModalAnswers::Type("C") }, true, Clicks<C>("&Add"), "could not be written" },
        { "look Rename", { TModalAnswers::Type("A2") }, true, Clicks<C>("&Rename"), "could not be written" },
        { "look Delete", { TModalAnswers::Yes() }, true, Clicks<C>("&Delete"), "could not be written" },
    };
    RunCases(screen);

    using F = TFrameStage;
    const std::vector<TCase<F>> frame = {
        { "Settings > Connections", {}, false, [](F& S, auto&, auto&) { S.Frame->actConnSettings->trigger(); },
          "not a valid compound file" },
        { "Connect > &Settings", {}, false,
          [](F& S, auto&, auto&) {
              QMenu menu;
              S.Frame->BuildConnectMenu(&menu);
              menu.findChild<QAction*>("miConnSettings")->trigger();
          },
          "not a valid compound file" },
    };
    RunCases(frame, false);
    const std::vector<TCase<F>> folder = {
        { "Settings > Connections, a folder in the file's place", {}, false,
          [](F& S, auto&, auto&) { S.Frame->actConnSettings->trigger(); }, "Connections.ovp" },
    };
    RunCases(folder, true);
}

} // namespace

namespace {

// An import stores the file's hotspots as a profile of their own, then into the current
// profile. When only that second write fails, the box shows the store's error and the
// editor keeps the current profile as the store still holds it.
TEST(DialogStoreErrors, AnImportWhoseSecondWriteFailsKeepsTheCurrentProfile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("big.tnh").toStdString();
    TOrvProfiles store;
    store.SetFileName(dir.filePath("hotspots.ovp").toStdString());
    {
        TOrvHotSpots writer;
        writer.SetOrvProfiles(&store);
        writer.Items().Add()->Description = "Keys";
        writer.WriteProfile("Main");
        store.SetCurrent(writer.SubKey(), "Main");
        // Enough hotspots that each profile holding them takes sectors of its own.
        writer.Items().Clear();
        for (int i = 0; i < 40; ++i) {
            TOrvHotSpot* h = writer.Items().Add();
            h->Description = "Spot " + std::to_string(i);
            h->Pattern = std::string(100, 'x');
        }
        writer.SaveToFile(file);
    }
    // The size the store reaches with the file's own profile, learnt on a copy.
    const QString copy = dir.filePath("copy.ovp");
    ASSERT_TRUE(QFile::copy(dir.filePath("hotspots.ovp"), copy));
    {
        TOrvProfiles probeStore;
        probeStore.SetFileName(copy.toStdString());
        TOrvHotSpots probe;
        probe.LoadFromFile(file);
        TMemoryStream record;
        probe.SaveToStream(record);
        probeStore.Write(probe.SubKey(), "big", record);
    }
    const auto firstWrite = QFileInfo(copy).size();

    TOrvHotSpots hotSpots;
    hotSpots.SetOrvProfiles(&store);
    TOrvHotSpotsDlg dialog(hotSpots);
    dialog.show();
    TModalAnswers person({ TModalAnswers::File(QString::fromStdString(file)), TModalAnswers::Close() });
    {
        TFileSizeLimit limit(firstWrite);
        FileMenu(dialog, "&Import");
    }
    ASSERT_EQ(person.Boxes.size(), 1);
    EXPECT_TRUE(person.Boxes[0].contains("could not be written")) << person.Boxes[0].toStdString();
    EXPECT_TRUE(person.Answers.empty() && person.Unanswered.isEmpty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.ProfileList()->currentText(), "Main");
    EXPECT_EQ(dialog.SpotList()->count(), 1);
    EXPECT_EQ(hotSpots.Items().Count(), 1);
    TOrvHotSpots stored;
    stored.SetOrvProfiles(&store);
    stored.ReadProfile("Main");
    EXPECT_EQ(stored.Items().Count(), 1) << "the current profile as it was";
    stored.ReadProfile("big");
    EXPECT_EQ(stored.Items().Count(), 40) << "the file's own profile was stored before";
}

} // namespace
