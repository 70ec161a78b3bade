// The emulator component on live sessions: the demo TN3270E host typed at through the
// AID-key hook and read back against s3270, the fake TN5250 host's error line and X-LOCK,
// AIDs sent by a program, the host ending the connection, a failed connection, a burst of
// screens from the reader thread, and hosts whose table gives Cyrillic, Greek or Polish
// letters.

#include "emulator/EmulatorWindowSupport.h"
#include "hosts/FakeTn3270Host.h"
#include "hosts/FakeTn5250Host.h"
#include "support/LoopbackPort.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QProcess>
#include <QRawFont>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace FakeTn3270;
using Rows = std::vector<std::string>;

// An emulator that notes, for each screen it shows, its own rows and the session's rows of
// the same snapshot, and the threads it painted and laid screens on.
class TProbeEmulator : public TOrvEmulator {
public:
    using TOrvEmulator::TOrvEmulator;

    void CMScreenChanged() override
    {
        TOrvEmulator::CMScreenChanged();
        ++Repaints;
        if (!OrvCom() || !ShownScreen())
            return;
        Rows mine, theirs;
        for (int r = 1; r <= ShownScreen()->Rows; ++r) {
            mine.push_back(TEmulatorWindow::RightTrimmed(GetScreenRow(r)));
            theirs.push_back(TEmulatorWindow::RightTrimmed(OrvCom()->ScreenRowOf(*ShownScreen(), r, false, false)));
        }
        Shown.push_back(mine);
        SessionShown.push_back(theirs);
    }
    void ShowScreen() override
    {
        Threads.insert(QThread::currentThread());
        TOrvEmulator::ShowScreen();
    }

    int Repaints = 0;
    std::vector<Rows> Shown;
    std::vector<Rows> SessionShown;
    std::set<QThread*> Threads;

protected:
    void paintEvent(QPaintEvent* Event) override
    {
        Threads.insert(QThread::currentThread());
        TOrvEmulator::paintEvent(Event);
    }
};

// The newest screen of the session is on the control and the host has let go of the keyboard.
bool Settled(TOrvComApi& Session, TOrvEmulator& Emu)
{
    const auto shown = Emu.ShownScreen();
    // The control hears of the unlock through a marshalled call of its own, after the
    // session has already unlocked: until then it would take keys as type-ahead.
    return Session.ScreenCount() > 0 && shown && shown->Sequence == Session.Screen()->Sequence && !Session.IsLocked() &&
           !Emu.InputInhibitedByHost() && Emu.TypeAheadCount() == 0;
}

std::string Conn(int Port)
{
    return "127.0.0.1;PORT=" + std::to_string(Port) + ";TRM=IBM-3278-2-E";
}

bool Blank(const Rows& R)
{
    return std::all_of(R.begin(), R.end(), [](const std::string& s) { return s.empty(); });
}

// The screens in order, a screen shown twice in a row once, blank screens left out.
std::vector<Rows> Distinct(const std::vector<Rows>& Screens)
{
    std::vector<Rows> out;
    for (const Rows& s : Screens)
        if (!Blank(s) && (out.empty() || out.back() != s))
            out.push_back(s);
    return out;
}

// s3270 through the same dialogue: the logon screen, "hello" and ENTER, the menu, PF3 and
// the last screen; each screen as Ascii() printed it.
std::vector<Rows> S3270Dialogue(const QString& S3270, int Port)
{
    const std::string script = "Connect(127.0.0.1:" + std::to_string(Port) + ")\n"
                               "Wait(10,InputField)\nAscii()\n"
                               "String(\"hello\")\nEnter()\nWait(10,Unlock)\nAscii()\n"
                               "PF(3)\nWait(10,Unlock)\nAscii()\nWait(10,Disconnect)\nQuit()\n";
    QProcess p;
    p.setProcessEnvironment(PeerEnvironment());
    p.start(S3270, { "-model", "3278-2" });
    if (!p.waitForStarted(5000))
        return {};
    p.write(script.data(), static_cast<qint64>(script.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return {};
    std::vector<Rows> screens;
    Rows current;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("data: ")) {
            if (!current.empty())
                screens.push_back(current);
            current.clear();
            continue;
        }
        current.push_back(TEmulatorWindow::RightTrimmed(line.mid(6).toStdString()));
    }
    return screens;
}

TOrvEmulator* MakeProbe(QWidget* Parent)
{
    return new TProbeEmulator(nullptr, Parent);
}

// A face with Cyrillic and Greek letters (the test face has ASCII only).
constexpr const char* LetterFace = "DejaVu Sans Mono";

TOrvEmulator* MakeWithLetters(QWidget* Parent)
{
    auto* emu = new TOrvEmulator(nullptr, Parent);
    emu->ScreenProps().SetFont({ LetterFace, 10, 0, fpFixed, false });
    return emu;
}

// A word in a protected field of its own at row 2, column 3, and an input field at row 4,
// column 3 with the cursor.
constexpr int WordCol = 2, WordRow = 1; // 0-based cell of the word's first letter
constexpr int InputAddress = 3 * 80 + 2;

std::string WordScreen(const std::string& WordEbcdic)
{
    TScreen screen;
    // Ascii() undoes the Ebcdic() that Text() applies: the word goes out as given.
    screen.At(2, 2).Field(Protected).Text(Ascii(WordEbcdic));
    screen.At(2, 3 + static_cast<int>(WordEbcdic.size())).Field(Protected);
    screen.At(4, 2).Field(Unprotected).Cursor();
    screen.At(4, 20).Field(Protected);
    return screen.Data();
}

} // namespace

TEST(EmulatorLive3270, TypedThroughTheHookShownAsS3270ReadsItAndClearedWhenTheHostCloses)
{
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    const int port = host.Start(DemoDialogue(TOptions(), log));
    TOrv3270E session;
    session.SetConnString(Conn(port));
    TEmulatorWindow w(&session, true, MakeProbe);
    auto& probe = static_cast<TProbeEmulator&>(*w.Emu);
    EXPECT_EQ(w.PanelText(0), "OFF-LINE");
    session.Connect();
    ASSERT_TRUE(WaitFor([&] { return Settled(session, *w.Emu); })) << session.LastErrMsg();
    EXPECT_EQ(w.Emu->RowCount(), 24);
    EXPECT_EQ(w.Emu->GetRowHeight() > 0, true);
    EXPECT_NE(w.PanelText(0), "OFF-LINE");
    EXPECT_EQ(w.PanelText(3), "06,22") << "the status bar follows the cursor the host placed";

    // The logon screen, cell by cell: labels in the protected colours, the empty input
    // field on the input background, the caret on the host's cursor.
    const QImage logon = w.Grab("emulator-3270-logon.png");
    const TScreenProps& props = w.Emu->ScreenProps();
    const QColor back = ColorToQColor(props.BackColor());
    const QColor high = ColorToQColor(props.BasicColors().ProtectedHigh);
    const QColor normal = ColorToQColor(props.BasicColors().ProtectedNormal);
    EXPECT_EQ(high, QColor(Qt::white));
    EXPECT_EQ(normal, QColor(Qt::cyan));
    auto colours = [&](const QImage& Img, int Col, int Row) {
        std::set<QRgb> seen;
        const QRect r = w.Emu->CellRect(Col, Row);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                seen.insert(Img.pixel(x, y) | 0xFF000000u);
        return seen;
    };
    struct TCell {
        const char* Name;
        int Col, Row; // 0-based
        QColor Fore;
    };
    const TCell cells[] = {
        { "'O' of the title (protected, intensified)", 2, 0, high },
        { "'P' of \"Please log on.\" (protected)", 2, 2, normal },
        { "'U' of the user id label (protected)", 2, 5, normal },
    };
    for (const TCell& c : cells) {
        SCOPED_TRACE(c.Name);
        const std::set<QRgb> seen = colours(logon, c.Col, c.Row);
        EXPECT_TRUE(seen.count(c.Fore.rgb())) << "no glyph pixels in the field's colour";
        for (QRgb px : seen)
            EXPECT_TRUE(px == c.Fore.rgb() || px == back.rgb()) << std::hex << px;
    }
    // The caret is a block over the cursor cell, drawn as the difference with white.
    const QRect caret = w.Emu->CaretRect();
    EXPECT_EQ(caret, w.Emu->CellRect(DemoUserField % 80, DemoUserField / 80));
    const std::set<QRgb> under = colours(logon, DemoUserField % 80 + 3, DemoUserField / 80);
    const std::set<QRgb> atCaret = colours(logon, DemoUserField % 80, DemoUserField / 80);
    EXPECT_EQ(under, std::set<QRgb> { ColorToQColor(props.EditBackColor()).rgb() });
    EXPECT_NE(atCaret, under) << "no caret on the host's cursor";

    // "hello" as key events with their X keycodes, then ENTER through the hook.
    const uint64_t before = w.Emu->ShownScreen()->Sequence;
    TEmulatorWindow::Type("hello");
    EXPECT_EQ(w.Emu->GetScreenRow(6).substr(21, 5), "hello");
    EXPECT_EQ(w.PanelText(3), "06,27");
    TEmulatorWindow::Key(XKey::Return, Qt::Key_Return, "\r");
    ASSERT_TRUE(WaitFor([&] { return Settled(session, *w.Emu) && w.Emu->ShownScreen()->Sequence > before; }));
    {
        const std::vector<TInput> in = log->InputsCopy();
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(ToHex(in[0].Raw), ToHex("\x7D" + Addr(DemoUserField + 5) + "\x11" + Addr(DemoUserField) + Ebcdic("hello")));
    }
    EXPECT_EQ(w.Rows()[2], "  Welcome, hello.");
    w.Grab("emulator-3270-menu.png");

    // PF3: the host says goodbye and ends the connection.
    TEmulatorWindow::Key(XKey::F3, Qt::Key_F3);
    ASSERT_TRUE(WaitFor([&] { return !session.IsConnected() && w.PanelText(0) == "OFF LINE"; }));
    EXPECT_TRUE(Blank(w.Rows())) << w.Rows()[0];
    EXPECT_FALSE(w.Emu->InputInhibited());
    EXPECT_FALSE(w.Emu->InputInhibitedByHost());
    EXPECT_EQ(w.Emu->GetCursorPos(), 0);
    EXPECT_EQ(w.PanelText(1), "");
    w.Grab("emulator-3270-closed.png");
    host.Stop();
    EXPECT_TRUE(log->ErrorsCopy().empty());

    // Every screen of the dialogue: the control, the session and s3270 read the same text.
    ASSERT_EQ(probe.Shown.size(), probe.SessionShown.size());
    for (size_t i = 0; i < probe.Shown.size(); ++i)
        EXPECT_EQ(probe.Shown[i], probe.SessionShown[i]) << "screen " << i;
    const std::vector<Rows> ours = Distinct(probe.Shown);
    ASSERT_EQ(ours.size(), 3u) << "logon, menu, goodbye";
    EXPECT_EQ(ours[2][0], "  Goodbye.");
    const QString s3270 = QStandardPaths::findExecutable("s3270");
    if (s3270.isEmpty())
        GTEST_SKIP() << "s3270 is not installed";
    TFakeHost other;
    const std::vector<Rows> theirs = S3270Dialogue(s3270, other.Start(DemoDialogue(TOptions(), std::make_shared<TLog>())));
    other.Stop();
    ASSERT_EQ(theirs.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(ours[i], theirs[i]) << "screen " << i;
}

// Editing keys on the demo logon screen, the bytes the host records from the control and
// from s3270 doing the same. The expected bytes are the ones s3270 sends.
TEST(EmulatorLive3270, EditingKeysSendWhatS3270Sends)
{
    struct TStep {
        const char* Local;  // a local function of the control, or empty
        const char* Typed;  // else text typed
        const char* Action; // the same for s3270
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
        std::string Sent;
    };
    const std::string x = Ebcdic("x");
    const TCase cases[] = {
        { "typed, Erase Input, typed again",
            { { "", "abc", "String(\"abc\")" }, { "EraseInput", "", "EraseInput()" }, { "", "x", "String(\"x\")" } },
            "\x7D" + Addr(DemoUserField + 1) + "\x11" + Addr(DemoUserField) + x },
        { "Erase EOF after moving back",
            { { "", "hello", "String(\"hello\")" }, { "Left", "", "Left()" }, { "Left", "", "Left()" },
                { "EraseEof", "", "EraseEOF()" } },
            "\x7D" + Addr(DemoUserField + 3) + "\x11" + Addr(DemoUserField) + Ebcdic("hel") },
        { "both fields typed, then Erase Input",
            { { "", "abc", "String(\"abc\")" }, { "NextField", "", "Tab()" }, { "", "pw", "String(\"pw\")" },
                { "EraseInput", "", "EraseInput()" } },
            "\x7D" + Addr(DemoUserField) },
    };
    const QString s3270 = QStandardPaths::findExecutable("s3270");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto log = std::make_shared<TLog>();
        TFakeHost host;
        TOrv3270E session;
        session.SetConnString(Conn(host.Start(DemoDialogue(TOptions(), log))));
        TEmulatorWindow w(&session);
        session.Connect();
        ASSERT_TRUE(WaitFor([&] { return Settled(session, *w.Emu); }));
        for (const TStep& step : c.Steps) {
            if (*step.Local)
                w.Emu->LocalKeyPressed(step.Local);
            for (const char* p = step.Typed; *p; ++p) {
                char key = *p;
                w.Emu->KeyPress(key);
            }
        }
        w.Emu->AidKeyPressed("Enter");
        ASSERT_TRUE(WaitFor([&] { return !log->InputsCopy().empty(); }));
        EXPECT_EQ(ToHex(log->InputsCopy()[0].Raw), ToHex(c.Sent)) << "the control";
        session.Disconnect();
        host.Stop();
        if (s3270.isEmpty())
            continue;

        auto theirLog = std::make_shared<TLog>();
        TFakeHost other;
        std::string script = "Connect(127.0.0.1:" + std::to_string(other.Start(DemoDialogue(TOptions(), theirLog)))
            + ")\nWait(10,InputField)\n";
        for (const TStep& step : c.Steps)
            script += std::string(step.Action) + "\n";
        script += "Enter()\nWait(10,Unlock)\nQuit()\n";
        QProcess p;
        p.setProcessEnvironment(PeerEnvironment());
        p.start(s3270, { "-model", "3278-2" });
        ASSERT_TRUE(p.waitForStarted(5000));
        p.write(script.data(), static_cast<qint64>(script.size()));
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        other.Stop();
        ASSERT_FALSE(theirLog->InputsCopy().empty());
        EXPECT_EQ(ToHex(theirLog->InputsCopy()[0].Raw), ToHex(c.Sent)) << "s3270";
    }
}

TEST(EmulatorLive3270, AProgramsAidCarriesTheTypedCellsAlsoAfterARefusedEnter)
{
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    const int port = host.Start(DemoDialogue(TOptions(), log));
    TOrv3270E session;
    session.SetConnString(Conn(port));
    TEmulatorWindow w(&session);
    session.Connect();
    ASSERT_TRUE(WaitFor([&] { return Settled(session, *w.Emu); }));

    // Typed into the control, sent by the program.
    TEmulatorWindow::Type("hello");
    uint64_t seen = w.Emu->ShownScreen()->Sequence;
    session.SendAid("ENTER");
    ASSERT_TRUE(WaitFor([&] { return Settled(session, *w.Emu) && w.Emu->ShownScreen()->Sequence > seen; }));
    ASSERT_EQ(log->InputsCopy().size(), 1u);
    EXPECT_EQ(log->InputsCopy()[0].FieldAt(DemoUserField), "hello");

    // On the menu: an option typed, then a key into a protected cell locks the keyboard
    // and the ENTER pressed next is refused. The program's ENTER still takes the option.
    TEmulatorWindow::Type("2");
    w.Emu->SetCursorPos(0);
    TEmulatorWindow::Type("a");
    ASSERT_TRUE(w.Emu->InputInhibited());
    EXPECT_EQ(w.PanelText(1), "X-LOCK");
    TEmulatorWindow::Key(XKey::Return, Qt::Key_Return, "\r");
    EXPECT_FALSE(WaitFor([&] { return log->InputsCopy().size() > 1; }, std::chrono::milliseconds(300)));
    seen = w.Emu->ShownScreen()->Sequence;
    session.SendAid("ENTER");
    ASSERT_TRUE(WaitFor([&] { return Settled(session, *w.Emu) && w.Emu->ShownScreen()->Sequence > seen; }));
    const std::vector<TInput> in = log->InputsCopy();
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[1].FieldAt(DemoOptionField), "2");
    EXPECT_EQ(w.Rows()[22], "  Option 2 is only a demo.");
    session.Disconnect();
    host.Stop();
}

TEST(EmulatorLive3270, AFailedConnectionShowsItsErrorUntilALaterConnection)
{
    // A port with nobody listening.
    const TLoopbackPort closed;
    const int deadPort = closed.Port();
    TOrv3270E session;
    session.SetConnString(Conn(deadPort));
    TEmulatorWindow w(&session);
    session.Connect();
    ASSERT_TRUE(WaitFor([&] { return w.PanelText(0) == "OFF LINE"; })) << w.PanelText(0) << " / " << w.PanelText(4) << " / " << session.LastErrMsg();
    EXPECT_FALSE(session.LastErrMsg().empty());
    EXPECT_EQ(w.PanelText(4), session.LastErrMsg());
    EXPECT_FALSE(w.PanelRaised(0));
    w.Grab("emulator-statusbar-connect-failed.png");

    TFakeHost host;
    session.SetConnString(Conn(host.Start(DemoDialogue(TOptions(), std::make_shared<TLog>()))));
    session.Connect();
    ASSERT_TRUE(WaitFor([&] { return Settled(session, *w.Emu); }));
    EXPECT_EQ(w.PanelText(4), "");
    EXPECT_TRUE(w.PanelRaised(0));
    EXPECT_NE(w.PanelText(0), "OFF LINE");
    session.Disconnect();
    host.Stop();
}

TEST(EmulatorLive5250, ErrorLineInRedAndAnXLockThatOutlivesAnUnlock)
{
    // A prompt and a numeric-only input field of five cells at row 3, column 11.
    const std::string screen = "04 40 04 11 00 08 11 01 02 20 " + ToHex(Ebcdic("Quantity")) +
                               " 11 03 0A 1D 43 00 24 00 05 11 03 10 20 13 03 0B";
    auto unlock = std::make_shared<std::atomic<bool>>(false);
    TFakeScript script;
    FakeTn5250::Negotiate(script, nullptr, nullptr);
    FakeTn5250::SendScreen(script, Hex(screen));
    script.Do(
        [unlock](TFakeConnection& C, std::string& Why) {
            if (!WaitFor([&] { return unlock->load(); }, std::chrono::seconds(120))) {
                Why = "the test never asked for the unlock";
                return false;
            }
            // A Write to Display that keeps the keyboard locked, then one that unlocks it.
            C.Send(FakeTelnet::Record(FakeTn5250::Record(3, Hex("04 11 20 00"))));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            C.Send(FakeTelnet::Record(FakeTn5250::Record(3, Hex("04 11 00 08"))));
            return true;
        },
        "unlock");
    script.WaitClientClose(20000);
    TFakeHost host;
    const int port = host.Start(script);

    TOrv5250 session;
    session.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
    session.SetXLockDelay(20);
    TEmulatorWindow w(&session);
    // Counted after the control's own handler has run.
    int unlocks = 0;
    session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { ++unlocks; }), ceKbdUnLocked, true);
    session.Connect();
    ASSERT_TRUE(WaitFor([&] { return Settled(session, *w.Emu); }));
    EXPECT_EQ(w.Emu->RowCount(), 25) << "24 rows and the error line";
    EXPECT_EQ(w.Emu->GetColCount(), 80);
    EXPECT_EQ(w.Emu->GetScreenRow(1).substr(2, 8), "Quantity");

    TEmulatorWindow::Type("a");
    EXPECT_TRUE(w.Emu->InputInhibited());
    // The host's message line (row 24) holds the operator error text.
    EXPECT_EQ(TEmulatorWindow::RightTrimmed(w.Emu->GetScreenRow(24)), " 0009 This field requires numeric characters");
    EXPECT_EQ(w.PanelText(1), "X-LOCK");
    // The text is red on the screen's background; it blinks, so a grab may catch it hidden.
    std::set<QRgb> seen;
    WaitFor([&] {
        const QImage img = w.Grab("emulator-5250-xlock.png");
        seen.clear();
        for (int col = 1; col < 5; ++col) {
            const QRect r = w.Emu->CellRect(col, 23);
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    seen.insert(img.pixel(x, y) | 0xFF000000u);
        }
        return seen.count(QColor(Qt::red).rgb()) > 0;
    }, std::chrono::seconds(60));
    EXPECT_EQ(seen, (std::set<QRgb> { QColor(Qt::red).rgb(), ColorToQColor(w.Emu->ScreenProps().BackColor()).rgb() }));

    // The host unlocks the keyboard: the operator's X-LOCK stays until Reset.
    const int before = unlocks;
    unlock->store(true);
    ASSERT_TRUE(WaitFor([&] { return unlocks > before && Settled(session, *w.Emu); }));
    EXPECT_FALSE(w.Emu->InputInhibitedByHost());
    EXPECT_EQ(w.PanelText(1), "X-LOCK");
    EXPECT_TRUE(w.Emu->InputInhibited());
    w.Emu->LocalKeyPressed("Reset");
    EXPECT_EQ(w.PanelText(1), "");
    EXPECT_FALSE(w.Emu->InputInhibited());
    EXPECT_EQ(TEmulatorWindow::RightTrimmed(w.Emu->GetScreenRow(24)), "");
    TEmulatorWindow::Type("2");
    EXPECT_EQ(w.Emu->GetScreenRow(3).substr(10, 1), "2");
    session.Disconnect();
    host.Stop();
}

TEST(EmulatorThreads, AHundredScreensBackToBackPaintTheLastOnTheGuiThread)
{
    auto log = std::make_shared<TLog>();
    auto conv = std::make_shared<TTn3270Conversation>(TOptions(), log);
    TFakeScript script;
    script.Do([conv](TFakeConnection& C, std::string& Why) { return conv->Negotiate(C, Why); }, "negotiate");
    script.Do(
        [conv](TFakeConnection& C, std::string& Why) {
            for (int i = 1; i <= 100; ++i) {
                char text[16];
                std::snprintf(text, sizeof text, "SCREEN %03d", i);
                TScreen s;
                s.At(1, 2).Field(Protected).Text(text);
                s.At(2 + i % 20, 2).Field(Protected).Text(text);
                if (!conv->Send(C, s.Data(), Why))
                    return false;
            }
            return true;
        },
        "screens");
    script.WaitClientClose(20000);
    TFakeHost host;
    const int port = host.Start(script);

    TOrv3270E session;
    session.SetConnString(Conn(port));
    TEmulatorWindow w(&session, true, MakeProbe);
    auto& probe = static_cast<TProbeEmulator&>(*w.Emu);
    session.Connect();
    ASSERT_TRUE(WaitFor(
        [&] { return Settled(session, *w.Emu) && w.Emu->GetScreenRow(1).substr(2, 10) == "SCREEN 100"; },
        std::chrono::seconds(20)))
        << w.Emu->GetScreenRow(1);
    EXPECT_EQ(TEmulatorWindow::RightTrimmed(w.Emu->GetScreenRow(2 + 100 % 20)), "  SCREEN 100");
    EXPECT_LE(probe.Repaints, 100);
    w.Grab("emulator-3270-burst.png");
    EXPECT_EQ(probe.Threads, std::set<QThread*> { QApplication::instance()->thread() });
    session.Disconnect();
    host.Stop();
}

// A host whose table gives another PC code page: the word it sends shows with its own
// glyphs and copies with its letters, and a word typed or pasted reaches it as the EBCDIC
// of that code page. The EBCDIC is glibc's for the IBM code page behind each table; CP037
// is the Windows-1252 case as before.
TEST(EmulatorLive3270, ATablesCodePageShowsCopiesTypesAndPastesItsLetters)
{
    if (!QFontDatabase::families().contains(QLatin1String(LetterFace)))
        GTEST_SKIP() << LetterFace << " is not installed (fonts-dejavu-core)";
    struct TCase {
        const char* CodePage;
        std::string WordEbcdic;
        const char16_t* Word;
        const char16_t* Typed;
        std::string TypedEbcdic;
    } cases[] = {
        { "2979", "\xDC\xAA\x8F\xAF\x8B\xAC", u"\u041F\u0440\u0438\u0432\u0435\u0442", // Привет
            u"\u0414\u043E\u043C", "\xBC\x9E\x9C" },                                       // Дом
        { "875", "\x51\x8A\x9E\x9A\x9F\xB2\xAE\x8A",
            u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1",                          // Καλημέρα
            u"\u039B\u03CC\u03B3\u03BF\u03C2", "\x52\xB6\x8C\xAC\xBA" },                 // Λόγος
        { "2978", "\xBA\xCE\x84\xB7", u"\u0141\u00F3d\u017A",                             // Łódź
            u"\u017B\u00F3\u0142w", "\xB4\xCE\x9A\xA6" },                                 // Żółw
        { "037", "\xE2\xA3\x99\x81\x59\x85", u"Stra\u00DFe", u"Gr\u00F6\u00DFe", "\xC7\x99\xCC\x59\x85" },
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("CP=") + c.CodePage);
        const QString word = QString::fromUtf16(c.Word);
        const QString typed = QString::fromUtf16(c.Typed);
        auto log = std::make_shared<TLog>();
        TFakeHost host;
        TOrv3270E session;
        session.SetConnString(Conn(host.Start(RepeatedScreen(TOptions(), log, WordScreen(c.WordEbcdic)))) + ";CP=" + c.CodePage);
        TEmulatorWindow w(&session, true, MakeWithLetters);
        session.Connect();
        ASSERT_TRUE(WaitFor([&] { return Settled(session, *w.Emu); })) << session.LastErrMsg();

        // The cells hold the code page's bytes; each is drawn with its letter's glyph.
        w.Grab(std::string("emulator-codepage-cp") + c.CodePage + ".png");
        const std::string row = w.Emu->GetScreenRow(WordRow + 1).substr(WordCol, c.WordEbcdic.size());
        EXPECT_EQ(session.HostText(row), word);
        const TOrvFontScaler& scaler = w.Emu->TextScaler();
        const QRawFont raw = QRawFont::fromFont(scaler.Font());
        for (qsizetype k = 0; k < word.size(); ++k) {
            const QList<quint32> glyph = raw.glyphIndexesForString(word.mid(k, 1));
            ASSERT_EQ(glyph.size(), 1);
            EXPECT_NE(glyph[0], 0u) << "the face lacks letter " << k;
            EXPECT_EQ(scaler.GlyphIndex(static_cast<uint8_t>(row[static_cast<size_t>(k)])), glyph[0]) << "letter " << k;
        }

        // Copy of the word's field.
        const QPoint at = w.Emu->CellRect(WordCol, WordRow).center();
        w.Emu->SelectFieldFromPoint(at.x(), at.y());
        w.Emu->Copy();
        EXPECT_EQ(clipboard->text(), word + QLatin1Char('\n'));

        // Typed as key events with their text, then ENTER.
        uint64_t seen = w.Emu->ShownScreen()->Sequence;
        for (QChar ch : typed)
            TEmulatorWindow::Key(0, Qt::Key_unknown, QString(ch));
        w.Emu->AidKeyPressed("Enter");
        ASSERT_TRUE(WaitFor([&] { return Settled(session, *w.Emu) && w.Emu->ShownScreen()->Sequence > seen; }));
        // Pasted into the fresh screen's input field, then ENTER.
        seen = w.Emu->ShownScreen()->Sequence;
        clipboard->setText(typed);
        w.Emu->Paste();
        w.Emu->AidKeyPressed("Enter");
        ASSERT_TRUE(WaitFor([&] { return Settled(session, *w.Emu) && w.Emu->ShownScreen()->Sequence > seen; }));

        const std::vector<TInput> in = log->InputsCopy();
        ASSERT_EQ(in.size(), 2u);
        const std::string field = "\x11" + Addr(InputAddress) + c.TypedEbcdic;
        EXPECT_EQ(ToHex(in[0].Raw), ToHex("\x7D" + Addr(InputAddress + static_cast<int>(typed.size())) + field)) << "typed";
        EXPECT_EQ(ToHex(in[1].Raw), ToHex("\x7D" + Addr(InputAddress) + field)) << "pasted";
        session.Disconnect();
        host.Stop();
        EXPECT_TRUE(log->ErrorsCopy().empty());
    }
}
