// The script frame: scripts run against a session on the fake TN3270 host through the
// objects the frame hands them, errors and questions go through the prompter, and a script
// that waits or loops for ever can be stopped with a second Run.

#include "FolderContents.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"

#include "hosts/FakeTn3270Host.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"
#include "uOrvEvMgr.h"
#include "uOrvIndfile.h"
#include "uOrvMainFrame.h"
#include "uOrvProfiles.h"
#include "uOrvScriptFrame.h"
#include "uOrvSync.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace {

using namespace FakeTn3270;

std::string Conn(int Port) { return "127.0.0.1;PORT=" + std::to_string(Port) + ";TRM=IBM-3278-2-E"; }

class ScriptFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Emulation = std::make_unique<TOrvaneForm>(nullptr, &Holder);
        for (TOrvProfiles* s : { Emulation->OrvProfilesM, Emulation->OrvProfilesS, Emulation->OrvProfilesC,
                                 Emulation->OrvProfilesK, Emulation->OrvProfilesB, Emulation->OrvProfilesT,
                                 Emulation->OrvProfiles1 })
            s->SetFileName(Path(s->GetFileName()));
        Emulation->GeometryFile = Path("orvkit.ini");
        Emulation->Loaded();
        Emulation->OrvSync1->SetFirstUnlockTimeout(60000);
        if (!Emulation->OrvSync1->OrvCom())
            Emulation->OrvSync1->SetOrvCom(Emulation->ORV3270E1);
        Frame = std::make_unique<TScriptFrame>(nullptr, nullptr);
        Frame->BindComponents(Emulation->OrvSync1, Emulation->ORV3270E1, Emulation->Orv52501, Emulation->OrvIndFile1);
        Frame->resize(640, 360);
    }
    void TearDown() override
    {
        if (Emulation->ORV3270E1->IsConnected()) {
            Emulation->ORV3270E1->Disconnect();
            WaitFor([&] { return !Emulation->ORV3270E1->IsConnected(); }, std::chrono::seconds(5));
        }
        Frame.reset();
        Emulation.reset();
    }
    std::string Path(const std::string& Name) { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }

    // Runs Text; a run still going after two minutes is stopped so that no test hangs.
    void Run(const std::string& Text)
    {
        Frame->mScript->setText(QString::fromStdString(Text));
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            ADD_FAILURE() << "the script did not end";
            Frame->actRun->trigger();
        });
        watchdog.start(120000);
        Frame->actRun->trigger();
    }
    // The prompter's log since the last call.
    std::vector<std::string> Said()
    {
        std::vector<std::string> s;
        s.swap(Prompter.Log);
        return s;
    }
    // What the script showed with MsgBox, one entry per box.
    std::vector<std::string> Boxes()
    {
        std::vector<std::string> out;
        for (const std::string& l : Said())
            out.push_back(l.rfind("box:Interactive Script|", 0) == 0 ? l.substr(23) : l);
        return out;
    }
    // The frame is idle again: Run unchecked and the commands back.
    void ExpectIdle()
    {
        EXPECT_FALSE(Frame->ScriptRunning());
        EXPECT_FALSE(Frame->actRun->isChecked());
        for (QAction* a : { Frame->actNew, Frame->actOpen, Frame->actSearch, Frame->actUndo, Frame->actRedo })
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    }

    QTemporaryDir Dir;
    TScriptedPrompter Prompter;
    QWidget Holder;
    std::unique_ptr<TOrvaneForm> Emulation;
    std::unique_ptr<TScriptFrame> Frame;
};

TEST_F(ScriptFrameTest, AScriptLogsOnThroughTheSyncObjectAndSendsEnter)
{
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    Emulation->ORV3270E1->SetConnString(Conn(host.Start(DemoDialogue(TOptions(), log))));

    // Time-outs of a minute: only a session that would never get there reaches them.
    Run("If Not OrvSync.Connect(60000) Then Err.Raise 1000, , \"no connection\"\n"
        "MsgBox OrvSync.WaitFor(\"Please log on\", 60000)\n"
        "MsgBox Orv3270.IsConnected & \" \" & Orv3270.SessionState & \" \" & Telnet.IsConnected\n"
        "Set f = Orv3270.EditFields(0)\n"
        "MsgBox f.Row & \",\" & f.Col & \",\" & f.Name & \",\" & Orv3270.HostFields(f.Name).Editable\n"
        "OrvSync.SendKeys \"alice{ENTER}\"\n"
        "MsgBox OrvSync.WaitFor(\"ORVKIT DEMO MENU\", 60000)\n"
        "MsgBox Trim(Orv3270.ScreenRow(3))\n"
        "before = Orv3270.ScreenId\n"
        "Orv3270.akEnter = 0\n"
        "MsgBox OrvSync.Wait(60000) And Orv3270.ScreenId > before\n"
        "MsgBox (OrvSync.OrvCom = Orv3270.GetControlHandle) & \" \" & (OrvSync.TelnetControl <> 0)\n");
    ExpectIdle();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{ "True", "True 2 True", "6,22,R6C22,True", "True",
                                                  "Welcome, alice.", "True", "True True" }));
    const auto inputs = log->InputsCopy();
    ASSERT_GE(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].Aid, 0x7D);
    EXPECT_EQ(inputs[0].FieldAt(DemoUserField), "alice");
    EXPECT_EQ(inputs[1].Aid, 0x7D); // akEnter on the menu

    Frame->grab().save(QString::fromStdString(TestOutputPath("workbench-script-frame.png")));
}

TEST_F(ScriptFrameTest, WaitForTakesTheTextFirstAndTheTimeoutLast)
{
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    Emulation->ORV3270E1->SetConnString(Conn(host.Start(DemoDialogue(TOptions(), log))));
    Emulation->OrvSync1->SetWaitTimeout(600000);
    Run("OrvSync.Connect 60000\nOrvSync.WaitFor \"Please log on\", 60000\n");
    ASSERT_EQ(Said(), std::vector<std::string>{});

    // A wrong order would wait the ten minutes of WaitTimeout, and the watchdog would fail.
    struct TCase {
        const char* Line;
        const char* Shown;
    } cases[] = {
        { "MsgBox OrvSync.WaitFor(\"never shown\", 300)", "False" },
        { "MsgBox OrvSync.WaitFor(\"300\")", "False" },         // the text is also the time-out
        { "MsgBox OrvSync.WaitFor(\"please LOG ON\")", "True" }, // -1: WaitTimeout
        { "MsgBox OrvSync.WaitForUnlock(\"x\") & OrvSync.Wait()", "TrueTrue" },
    };
    for (const TCase& c : cases) {
        Run(c.Line);
        EXPECT_EQ(Boxes(), std::vector<std::string>{ c.Shown }) << c.Line;
    }
}

// A session whose table gives Windows-1251: the script reads the host's Cyrillic from the
// screen rows, the field data and WaitFor, and its SendKeys type Cyrillic, both through the
// session and through the sync component. The EBCDIC is glibc's IBM-1025.
TEST_F(ScriptFrameTest, HostTextOfACyrillicSessionKeepsItsLetters)
{
    const int inputAddress = 3 * 80 + 2;
    TScreen screen;
    screen.At(2, 2).Field(Protected).Text(Ascii("\xDC\xAA\x8F\xAF\x8B\xAC")); // Привет
    screen.At(2, 9).Field(Protected);
    screen.At(4, 2).Field(Unprotected).Text(Ascii("\xCF\x8F\xAA")).Cursor(); // Мир
    screen.At(4, 20).Field(Protected);
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    Emulation->ORV3270E1->SetConnString(Conn(host.Start(RepeatedScreen(TOptions(), log, screen.Data()))) + ";CP=2979");

    Run("OrvSync.Connect 60000\n"
        "MsgBox OrvSync.Wait(60000)\n"
        "MsgBox OrvSync.WaitFor(\"\u041f\u0440\u0438\u0432\u0435\u0442\", 0)\n"
        "MsgBox InStr(Orv3270.ScreenRow(2), \"\u041f\u0440\u0438\u0432\u0435\u0442\")\n"
        "MsgBox Left(Orv3270.EditFields(0).Data, 3) = \"\u041c\u0438\u0440\"\n"
        "Orv3270.SendKeys \"\u0414\u043e\u043c{ENTER}\"\n"
        "MsgBox OrvSync.Wait(60000)\n"
        "OrvSync.SendKeys \"\u0414\u043e\u043c{ENTER}\"\n"
        "MsgBox OrvSync.Wait(60000)\n");
    ExpectIdle();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{ "True", "True", "3", "True", "True", "True" }));
    const std::vector<TInput> in = log->InputsCopy();
    ASSERT_EQ(in.size(), 2u);
    for (const TInput& i : in)
        EXPECT_EQ(ToHex(i.Raw.substr(3)), ToHex("\x11" + Addr(inputAddress) + "\xBC\x9E\x9C")); // Дом
}

TEST_F(ScriptFrameTest, MsgBoxInputBoxAndSearchAskThePrompter)
{
    Prompter.Inputs = { "bob", "<cancel>" };
    Prompter.Answer = TOrvPrompter::paNo;
    Run("MsgBox InputBox(\"Name?\") & \"|\" & InputBox(\"Again?\", \"T\", \"d\") & \"|\"\n"
        "MsgBox MsgBox(\"Go on?\", vbYesNo + vbQuestion, \"Ask\") = vbNo\n");
    EXPECT_EQ(Said(), (std::vector<std::string>{ "input:Interactive Script|Name?|", "input:T|Again?|d",
                                                 "box:Interactive Script|bob||", "box:Ask|Go on?",
                                                 "box:Interactive Script|True" }));

    Frame->mScript->setText(QStringLiteral("x = 1\nOrvSync.Wait 10\n"));
    Prompter.Inputs = { "orvsync", "absent" };
    Frame->SearchExecute();
    EXPECT_EQ(Frame->mScript->selectedText(), QStringLiteral("OrvSync"));
    Frame->SearchExecute();
    EXPECT_EQ(Said(), (std::vector<std::string>{ "input:Search|Text to find:|", "input:Search|Text to find:|OrvSync",
                                                 "box:Search|Search string 'absent' not found" }));
}

// A script's strings are Unicode: its boxes show every letter, and what the person types
// comes back whole, also letters no code page of the stores holds.
TEST_F(ScriptFrameTest, TheScriptsBoxesKeepEveryLetterBothWays)
{
    struct TCase {
        const char* Script;
        std::deque<std::string> Typed;
        std::vector<std::string> Said;
    } cases[] = {
        { "MsgBox \"Größe\", 0, \"Maß\"", {}, { "box:Maß|Größe" } },
        { "a = InputBox(\"Name?\", , \"Jörg\")\nMsgBox Len(a) & \" \" & (a = \"Müller\") & \" \" & a",
          { "Müller" },
          { "input:Interactive Script|Name?|Jörg", "box:Interactive Script|6 True Müller" } },
        { "a = InputBox(\"Имя?\", \"Вход\")\nMsgBox Len(a) & \" \" & a", { "Иван" },
          { "input:Вход|Имя?|", "box:Interactive Script|4 Иван" } },
        { "x = 1\nErr.Raise 1000, , \"Größe ungültig\"", {}, { "error:Line 2: Größe ungültig (error 1000)" } },
    };
    for (const TCase& c : cases) {
        Prompter.Inputs = c.Typed;
        Run(c.Script);
        EXPECT_EQ(Said(), c.Said) << c.Script;
        ExpectIdle();
    }
}

// The editor's search looks for the text as typed, and its "not found" names it so.
TEST_F(ScriptFrameTest, SearchFindsEveryLetter)
{
    Frame->mScript->setText(QStringLiteral("MsgBox \"Größe\", 0, \"Maß\"\n"));
    struct TCase {
        const char* Typed;
        const char* Selected; // "" when not found
    } cases[] = {
        { "Maß", "Maß" },
        { "ö", "ö" },
        { "Иван", "" },
    };
    for (const TCase& c : cases) {
        Frame->mScript->setCursorPosition(0, 0);
        Prompter.Inputs = { c.Typed };
        Frame->SearchExecute();
        const std::string selected = c.Selected;
        EXPECT_EQ(Frame->mScript->selectedText().toStdString(), selected) << c.Typed;
        std::vector<std::string> said { "input:Search|Text to find:|" };
        if (selected.empty())
            said.push_back("box:Search|Search string '" + std::string(c.Typed) + "' not found");
        EXPECT_EQ(Said(), said) << c.Typed;
    }
}

TEST_F(ScriptFrameTest, ScriptErrorsReachThePrompterWithTheirLine)
{
    struct TCase {
        const char* Script;
        const char* Error;
    } cases[] = {
        { "x = 1\nIf x Then\n", "error:Line 3: Expected 'End' (error 1014)" },
        { "x = 1\n\nErr.Raise 1000, , \"stopped here\"\n", "error:Line 3: stopped here (error 1000)" },
        { "Set f = Orv3270.HostFields(999)\n", "error:Line 1: Invalid index (error 9)" },
        { "x = 1\nMsgBox Orv3270.ScreenRow(0)\n", "error:Line 2: Invalid index (error 9)" },
        { "Orv3270.AidKey = 4000\n", "error:Line 1: Invalid AID key (error 5)" },
    };
    for (const TCase& c : cases) {
        Run(c.Script);
        EXPECT_EQ(Said(), std::vector<std::string>{ c.Error }) << c.Script;
        ExpectIdle();
    }
}

TEST_F(ScriptFrameTest, WhatTheTypeInfosHideIsOutOfReach)
{
    // Each line runs alone; "-" means the line must fail (a hidden method is no method, so
    // a call with arguments is refused as a property with arguments), "" that it shows nothing
    // and does nothing (a session reads every unknown property as empty).
    struct TCase {
        const char* Line;
        const char* Shown;
    } cases[] = {
        { "MsgBox OrvSync.WaitTimeout", "-" },
        { "OrvSync.CancelWait", "-" },
        { "OrvSync.WaitForStartDoc 100", "-" },
        { "MsgBox OrvSync.EmptyScreenDelay", "-" },
        { "Orv3270.Connect", "" },
        { "Orv3270.Connect()", "" },
        { "Orv5250.ShowEditor Nothing", "-" },
        { "MsgBox IsEmpty(Orv3270.Host) & IsEmpty(Orv5250.Extended)", "TrueTrue" },
        { "MsgBox OrvIndFile.HostFileName", "-" },
        { "OrvIndFile.Abort", "-" },
        { "OrvIndFile.SetStream Nothing", "-" },
        { "Orv3270.HostFields(0).Data = \"x\"", "-" },
    };
    for (const TCase& c : cases) {
        Run(c.Line);
        const auto said = Boxes();
        const std::string shown = c.Shown;
        if (shown.empty()) {
            EXPECT_EQ(said, std::vector<std::string>{}) << c.Line;
            continue;
        }
        ASSERT_EQ(said.size(), 1u) << c.Line;
        if (shown == "-")
            EXPECT_EQ(said[0].rfind("error:Line 1: ", 0), 0u) << c.Line << ": " << said[0];
        else
            EXPECT_EQ(said[0], shown) << c.Line;
    }
    EXPECT_FALSE(Emulation->ORV3270E1->IsConnected());

    // Published properties stay writable where the type info leaves writes to the base.
    Run("OrvSync.WaitTimeout = 250\nOrvIndFile.HostFileName = \"DATA SET\"\nMsgBox OrvSync.WaitFor(\"not there\")");
    EXPECT_EQ(Emulation->OrvSync1->WaitTimeout(), 250);
    EXPECT_EQ(Emulation->OrvIndFile1->property("HostFileName").toString(), QStringLiteral("DATA SET"));
    EXPECT_EQ(Boxes(), std::vector<std::string>{ "False" }); // no session: the -1 wait gives up
}

TEST_F(ScriptFrameTest, AssigningASessionToOrvComBindsTheSyncComponent)
{
    Run("MsgBox IsObject(Telnet)\nOrvSync.OrvCom = Orv5250\nMsgBox OrvSync.OrvCom = Orv5250.GetControlHandle");
    EXPECT_EQ(Boxes(), (std::vector<std::string>{ "True", "True" }));
    Run("MsgBox TypeName(Telnet.ScreenRow(1))"); // the session bound when the run starts
    EXPECT_EQ(Boxes(), std::vector<std::string>{ "String" });
    EXPECT_EQ(Emulation->OrvSync1->OrvCom(), Emulation->Orv52501);

    // An object that is no session hands no handle the frame gave out.
    Run("OrvSync.OrvCom = OrvIndFile");
    const auto said = Said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("error:Line 1:", 0), 0u) << said[0];
    EXPECT_EQ(Emulation->OrvSync1->OrvCom(), Emulation->Orv52501);
    EXPECT_EQ(ScriptSessionOfHandle(0), nullptr);
    EXPECT_EQ(ScriptSessionOfHandle(-7), nullptr);
    EXPECT_EQ(ScriptSessionOfHandle(1 << 30), nullptr);

    // Without a session the script has no "Telnet".
    Emulation->OrvSync1->SetOrvCom(nullptr);
    Run("MsgBox IsEmpty(Telnet) & \" \" & OrvSync.OrvCom");
    EXPECT_EQ(Boxes(), std::vector<std::string>{ "True 0" });
}

TEST_F(ScriptFrameTest, NewOpenAndSaveGoThroughThePrompterFileChoices)
{
    const std::string file = Path("first.vbs");
    Frame->mScript->setText(QStringLiteral("MsgBox \"é\"\n"));

    Frame->SaveExecute(); // cancelled: nothing written, no name kept
    EXPECT_EQ(Said(), std::vector<std::string>{ "save:VbScript files (*.vbs)|vbs|" });
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));

    Prompter.File = file;
    Frame->SaveExecute();
    EXPECT_EQ(Frame->ScriptFileName(), file);
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("MsgBox \"é\"\n"));
    f.close();
    Frame->SaveExecute(); // preset with the remembered name
    EXPECT_EQ(Said().back(), "save:VbScript files (*.vbs)|vbs|" + file);

    Frame->NewExecute();
    EXPECT_TRUE(Frame->mScript->text().isEmpty());
    Frame->OpenExecute();
    EXPECT_EQ(Said(), std::vector<std::string>{ "open:VbScript files (*.vbs)" });
    EXPECT_EQ(Frame->mScript->text(), QStringLiteral("MsgBox \"é\"\n"));

    // A file that cannot be read is reported and leaves editor and name alone.
    Prompter.File = Path("missing.vbs");
    Frame->OpenExecute();
    const auto said = Said();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1].rfind("error:Cannot open file", 0), 0u) << said[1];
    EXPECT_EQ(Frame->ScriptFileName(), file);
    EXPECT_EQ(Frame->mScript->text(), QStringLiteral("MsgBox \"é\"\n"));
}

// File names have any letters: the script is saved and opened by them, and a message
// names the file as the person chose it.
TEST_F(ScriptFrameTest, FileNamesAndTheirMessagesKeepTheirLetters)
{
    for (const char* name : { "Größe.vbs", "Отчёт.vbs" }) {
        const std::string file = Path(name);
        Frame->mScript->setText(QStringLiteral("MsgBox \"Maß\"\n"));
        Prompter.File = file;
        Frame->SaveExecute();
        ASSERT_TRUE(QFile::exists(QString::fromUtf8(file))) << name;
        Frame->NewExecute();
        Frame->OpenExecute();
        EXPECT_EQ(Frame->mScript->text(), QStringLiteral("MsgBox \"Maß\"\n")) << name;
        EXPECT_EQ(Frame->ScriptFileName(), file);

        Prompter.File = Path(std::string("missing-") + name);
        Said();
        Frame->OpenExecute();
        const auto said = Said();
        ASSERT_EQ(said.size(), 2u) << name;
        EXPECT_EQ(said[1].rfind("error:Cannot open file \"" + Prompter.File + "\". ", 0), 0u) << said[1];
    }
}

// Save writes the script beside the old one and renames it over: a save that fails leaves
// the old file whole and says so, and the text stays marked changed and unnamed. The one
// that succeeds keeps the file's permissions and writes through a link.
TEST_F(ScriptFrameTest, ASaveThatFailsKeepsTheOldScript)
{
    const std::string folder = Dir.path().toStdString();
    const std::string file = Path("keep.vbs");
    WriteTestFile(file, "MsgBox \"old\"\n");
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    std::filesystem::create_symlink("keep.vbs", Path("link.vbs"));
    const std::map<std::string, std::string> before = FolderContents(folder);
    const QString text = QStringLiteral("MsgBox \"new\"\n") + QString(200, QLatin1Char('\''));
    Frame->mScript->setText(text);

    struct Case {
        const char* Name;
        bool FullDisk;
        const char* Why;
    };
    for (const Case& c : {Case{"keep.vbs", true, "File too large"}, Case{"link.vbs", true, "File too large"},
                          Case{"keep.vbs/new.vbs", false, "Not a directory"},
                          Case{"gone/new.vbs", false, "No such file or directory"}}) {
        Prompter.File = Path(c.Name);
        {
            std::optional<TFileSizeLimit> full;
            if (c.FullDisk)
                full.emplace(64);
            Frame->actSave->trigger();
        }
        const std::vector<std::string> said = Said();
        ASSERT_EQ(said.size(), 2u) << c.Name;
        EXPECT_EQ(said[1].rfind("error:", 0), 0u) << said[1];
        EXPECT_NE(said[1].find(c.Why), std::string::npos) << said[1];
        EXPECT_EQ(FolderContents(folder), before) << c.Name;
        EXPECT_TRUE(Frame->Modified()) << c.Name;
        EXPECT_TRUE(Frame->ScriptFileName().empty()) << c.Name;
    }

    Prompter.File = Path("link.vbs");
    Frame->actSave->trigger();
    EXPECT_EQ(Said().size(), 1u);
    EXPECT_FALSE(Frame->Modified());
    EXPECT_EQ(Frame->ScriptFileName(), Path("link.vbs"));
    std::map<std::string, std::string> after = before;
    after["keep.vbs"] = FileFingerprint(text.toStdString());
    EXPECT_EQ(FolderContents(folder), after);
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0640));
}

// Text that was typed is not dropped by New or Open without asking; Cancel keeps it, and
// so does Yes when the save is cancelled.
TEST_F(ScriptFrameTest, NewAndOpenAskBeforeDroppingChangedText)
{
    const std::string ask = "box:Interactive Script|Save changes to the script?";
    Frame->mScript->setText(QStringLiteral("MsgBox 1"));
    ASSERT_TRUE(Frame->Modified());

    Prompter.Answer = TOrvPrompter::paCancel;
    Frame->NewExecute();
    EXPECT_EQ(Said(), std::vector<std::string>{ ask });
    EXPECT_EQ(Frame->mScript->text(), QStringLiteral("MsgBox 1"));

    Prompter.Answer = TOrvPrompter::paYes; // and then no file chosen
    Frame->NewExecute();
    EXPECT_EQ(Said(), (std::vector<std::string>{ ask, "save:VbScript files (*.vbs)|vbs|" }));
    EXPECT_EQ(Frame->mScript->text(), QStringLiteral("MsgBox 1"));
    EXPECT_TRUE(Frame->Modified());

    const std::string file = Path("kept.vbs");
    Prompter.File = file;
    Frame->NewExecute(); // Yes saves, then the editor is emptied
    EXPECT_EQ(Said(), (std::vector<std::string>{ ask, "save:VbScript files (*.vbs)|vbs|" }));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(file)));
    EXPECT_TRUE(Frame->mScript->text().isEmpty());
    EXPECT_FALSE(Frame->Modified());

    Frame->mScript->setText(QStringLiteral("MsgBox 2"));
    Prompter.Answer = TOrvPrompter::paNo;
    Frame->OpenExecute(); // No drops the change and opens the file
    EXPECT_EQ(Said(), (std::vector<std::string>{ "open:VbScript files (*.vbs)", ask }));
    EXPECT_EQ(Frame->mScript->text(), QStringLiteral("MsgBox 1"));
    EXPECT_FALSE(Frame->Modified());
}

TEST_F(ScriptFrameTest, ASecondRunStopsALoopingOrWaitingScriptSilently)
{
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    Emulation->ORV3270E1->SetConnString(Conn(host.Start(DemoDialogue(TOptions(), log))));

    // Each is stopped once it is where it loops or waits: running, and the second one
    // logged on to the host.
    const auto running = [&] { return Frame->ScriptRunning(); };
    const auto waiting = [&] {
        return Frame->ScriptRunning() && Emulation->ORV3270E1->IsConnected()
            && Emulation->ORV3270E1->GetScreenText(1, 0, false, false).find("Please log on") != std::string::npos;
    };
    const std::pair<const char*, std::function<bool()>> scripts[] = {
        { "Do\nLoop\n", running },
        { "OrvSync.Connect 60000\nOrvSync.WaitFor \"never shown\", 600000\nMsgBox \"after the wait\"\n", waiting },
    };
    for (const auto& [script, there] : scripts) {
        bool sawRunning = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&, there = there] {
            if (!there())
                return;
            poll.stop();
            sawRunning = Frame->ScriptRunning() && Frame->actRun->isChecked() && !Frame->actNew->isEnabled();
            Frame->actRun->trigger();
        });
        poll.start(10);
        Run(script);
        EXPECT_TRUE(sawRunning) << script;
        EXPECT_EQ(Said(), std::vector<std::string>{}) << script;
        ExpectIdle();
    }
}

TEST_F(ScriptFrameTest, TheEditorsFocusLendsTheHiddenBarsToTheMainWindow)
{
    std::vector<std::string> seen;
    char tag = 0;
    EvMgr->RegisterNotification(&tag, TScriptFrame::evMergeToolbars, TNotifyEvent::Bind(&tag, &tag, [&](QObject* Sender) {
                                    seen.push_back(Sender->objectName().toStdString() + ":" +
                                                   (Frame->Toolbar->isVisibleTo(Frame->TBDock) ? "shown" : "hidden"));
                                }),
                                true, 0);
    Frame->mScriptEnter();
    EvMgr->UnRegisterNotification(TScriptFrame::evMergeToolbars, TNotifyEvent::Bind(&tag, &tag, [](QObject*) {}));
    EvMgr->UnRegisterNotificator(&tag);
    EXPECT_EQ(seen, std::vector<std::string>{ "TBDock:shown" });
    EXPECT_FALSE(Frame->Toolbar->isVisibleTo(Frame->TBDock));
    EXPECT_FALSE(Frame->Menubar->isVisibleTo(Frame->TBDock));

    // The merge keys: the frame's own bar stays (Tag 1), the lent items carry their groups.
    EXPECT_EQ(Frame->Toolbar1->property("Tag").toInt(), 1);
    std::vector<int> groups;
    for (QAction* a : Frame->Toolbar->actions())
        if (!a->isSeparator())
            groups.push_back(a->property("GroupIndex").toInt());
    EXPECT_EQ(groups, (std::vector<int>{ 1, 2, 2, 2, 2, 7, 8, 10 }));
    ASSERT_EQ(Frame->Menubar->actions().size(), 1);
    EXPECT_EQ(Frame->Menubar->actions()[0]->property("GroupIndex").toInt(), 2);
}

} // namespace
