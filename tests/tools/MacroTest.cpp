// Macros: the macro stream against Free Pascal's writer, loading and saving through files
// and the profile store, and recording and playback through a TN3270E session on the fake
// host.

#include "MacroSupport.h"
#include "hosts/FakeTn3270Host.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "uOrv3270e.h"
#include "uOrvMacro.h"

#include "ByteString.h"
#include "Exception.h"
#include "GuiCall.h"
#include "Stream.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// An action as text: "none", "put 6,22 DEMO", "aid 502 ENTER".
std::string Describe(const TOrvCustomAction* Action)
{
    if (!Action)
        return "<null>";
    switch (Action->Kind()) {
    case atPutField: {
        const auto& p = static_cast<const TOrvPutFieldAction&>(*Action);
        return "put " + std::to_string(p.Row) + "," + std::to_string(p.Col) + " " + p.Text;
    }
    case atSendAid: {
        const auto& a = static_cast<const TSendAidAction&>(*Action);
        return "aid " + std::to_string(a.CursorPos) + " " + a.AidName;
    }
    default:
        return "none";
    }
}

std::vector<std::string> Actions(const TTMMacro& Macro)
{
    std::vector<std::string> r;
    for (int i = 0; i < Macro.GetActionCount(); ++i)
        r.push_back(Describe(Macro.GetAction(i)));
    return r;
}

void Put(TTMMacro& Macro, int Row, int Col, const std::string& Text)
{
    auto* p = static_cast<TOrvPutFieldAction*>(Macro.AddAction(atPutField));
    p->Row = Row;
    p->Col = Col;
    p->Text = Text;
}

void Aid(TTMMacro& Macro, int Cursor, const std::string& Name)
{
    auto* a = static_cast<TSendAidAction*>(Macro.AddAction(atSendAid));
    a->CursorPos = Cursor;
    a->AidName = Name;
}

const std::vector<std::string> kLogonActions = {"put 6,22 DEMO", "put 7,22 SECRET", "aid 502 ENTER", "none"};

// The macro of the golden file, built by hand.
void FillLogon(TTMMacro& Macro)
{
    Put(Macro, 6, 22, "DEMO");
    Put(Macro, 7, 22, "SECRET");
    Aid(Macro, 502, "ENTER");
    Macro.AddAction(atNone);
}

unsigned FileMode(const std::string& Name)
{
    struct stat st {};
    if (::stat(Name.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

std::string StreamBytes(const TTMMacro& Macro)
{
    TMemoryStream s;
    Macro.SaveToStream(s);
    return s.Bytes();
}

class MacroFiles : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string Path(const std::string& Name) const { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }
};

} // namespace

// ---- the macro stream ------------------------------------------------------------------------

// The bytes of a macro with an action of each kind are those Free Pascal's TWriter wrote,
// and the file reads back to the same macro.
TEST_F(MacroFiles, GoldenStreamFromFreePascal)
{
    const std::string golden = LoadFileBytes(FixturePath("macro/Logon.tnm"));
    TTMMacro built("Logon");
    built.SetDate("05/03/2024 14:07:09");
    FillLogon(built);
    EXPECT_EQ(ToHex(StreamBytes(built)), ToHex(golden));

    TTMMacro read;
    read.LoadFromFile(FixturePath("macro/Logon.tnm"));
    EXPECT_EQ(read.Name(), "Logon");
    EXPECT_EQ(read.Date(), "05/03/2024 14:07:09");
    EXPECT_FALSE(read.Flag());
    EXPECT_EQ(Actions(read), kLogonActions);
}

// Saved to a file and loaded again: the same actions in the same order and the date text
// as it was written; the file is the owner's alone, also when it replaced a readable one.
TEST_F(MacroFiles, FileRoundTripKeepsActionsAndDate)
{
    TTMMacro saved("Round");
    FillLogon(saved);
    Aid(saved, 1, "PF03");
    ASSERT_FALSE(saved.Date().empty());
    const std::string file = Path("round.tnm");
    WriteTestFile(file, "old");
    ::chmod(file.c_str(), 0644);
    saved.SaveToFile(file);
    EXPECT_EQ(FileMode(file), 0600u);

    TTMMacro loaded;
    loaded.LoadFromFile(file);
    EXPECT_EQ(loaded.Name(), "Round");
    EXPECT_EQ(loaded.Date(), saved.Date());
    std::vector<std::string> expected = kLogonActions;
    expected.push_back("aid 1 PF03");
    EXPECT_EQ(Actions(loaded), expected);
}

// The creation time reads as the locale writes a short date and a long time, without a
// time zone.
TEST(MacroStream, DateText)
{
    const QLocale saved;
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    for (const auto& [locale, text] : {std::pair{QLocale(QLocale::English, QLocale::UnitedStates), "3/5/24 2:07:09 PM"},
                                       std::pair{QLocale(QLocale::German, QLocale::Germany), "05.03.24 14:07:09"}}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(BytesToQString(MacroDateText(when)), QString::fromUtf8(text)) << locale.name().toStdString();
    }
    QLocale::setDefault(saved);
}

// Foreign records: kinds the format does not know carry no fields and make no action; a
// record that ends early or counts more actions than it holds raises and leaves the macro
// as it was.
TEST(MacroStream, ForeignRecords)
{
    // Integer, String, Boolean and list tags of the value stream.
    auto i8 = [](int v) { return std::string{'\x02', static_cast<char>(v)}; };
    auto str = [](const std::string& s) { return std::string{'\x06', static_cast<char>(s.size())} + s; };
    const std::string head = i8(1) + str("F") + str("today") + std::string{'\x08'};
    const std::string listBegin{'\x01'}, listEnd{'\x00'};

    struct TCase {
        const char* Name;
        std::string Bytes;
        bool Loads;
        std::vector<std::string> Actions;
    };
    const TCase cases[] = {
        {"unknown kinds read nothing", head + i8(3) + listBegin + i8(7) + i8(-1) + i8(2) + i8(5) + str("PF05") + listEnd,
         true, {"aid 5 PF05"}},
        {"negative count", head + i8(-4) + listBegin + listEnd, true, {}},
        {"count beyond the list", head + i8(100) + listBegin + i8(0) + listEnd, false, {}},
        {"huge count", head + std::string{'\x04', '\xFF', '\xFF', '\xFF', '\x7F'} + listBegin + i8(0) + i8(0), false, {}},
        {"cut inside a field put", head + i8(1) + listBegin + i8(1) + i8(6), false, {}},
        {"no list end", head + i8(1) + listBegin + i8(0), false, {}},
        {"empty", "", false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTMMacro macro("Kept");
        Put(macro, 1, 2, "old");
        TMemoryStream s(c.Bytes);
        if (c.Loads) {
            macro.LoadFromStream(s);
            EXPECT_EQ(macro.Name(), "F");
            EXPECT_EQ(Actions(macro), c.Actions);
        } else {
            EXPECT_THROW(macro.LoadFromStream(s), EReadError);
            EXPECT_EQ(macro.Name(), "Kept");
            EXPECT_EQ(Actions(macro), std::vector<std::string>{"put 1,2 old"});
        }
    }
}

// ---- the component: files, profiles, names -------------------------------------------------

namespace {

class MacroStore : public MacroFiles {
protected:
    void SetUp() override { Store.SetFileName(Path("profiles.dat")); }

    // Stores a macro of Count ENTERs under Name.
    void StoreMacro(const std::string& Name, int Count)
    {
        TTMMacro m(Name);
        for (int i = 0; i < Count; ++i)
            Aid(m, i + 1, "ENTER");
        ::StoreMacro(Store, Name, m);
    }

    TOrvProfiles Store;
};

} // namespace

// Loading into a component that holds actions leaves exactly the loaded ones, and
// exporting two macros in turn gives two files of one macro each.
TEST_F(MacroStore, LoadingReplacesAndExportsStaySeparate)
{
    StoreMacro("One", 1);
    StoreMacro("Two", 2);
    TOrvMacro macro;
    macro.SetOrvProfiles(&Store);
    for (int i = 0; i < 5; ++i)
        macro.Macro()->AddAction(atNone);
    macro.LoadFromFile(FixturePath("macro/Logon.tnm"));
    EXPECT_EQ(Actions(*macro.Macro()), kLogonActions);
    EXPECT_EQ(macro.MacroName(), FixturePath("macro/Logon.tnm"));

    macro.ReadProfile("One");
    macro.SaveToFile(Path("one.tnm"));
    macro.ReadProfile("Two");
    macro.SaveToFile(Path("two.tnm"));
    for (const auto& [file, name, count] : {std::tuple{"one.tnm", "One", 1}, std::tuple{"two.tnm", "Two", 2}}) {
        TTMMacro back;
        back.LoadFromFile(Path(file));
        EXPECT_EQ(back.Name(), name);
        EXPECT_EQ(back.GetActionCount(), count);
        EXPECT_EQ(FileMode(Path(file)), 0600u);
    }
    EXPECT_EQ(FileMode(Path("profiles.dat")), 0600u);
}

// A name loads the profile of that name, else the file; a name that is neither raises and
// the name stays. The profile key is the class name without its "T".
TEST_F(MacroStore, MacroNameLoadsProfileOrFile)
{
    StoreMacro("Logon", 3);
    TOrvMacro macro;
    EXPECT_EQ(macro.ProfileKey(), "OrvMacro");
    macro.SetOrvProfiles(&Store);
    macro.SetMacroName("Logon");
    EXPECT_EQ(macro.MacroName(), "Logon");
    EXPECT_EQ(macro.Macro()->GetActionCount(), 3);

    macro.SetMacroName(FixturePath("macro/Logon.tnm"));
    EXPECT_EQ(Actions(*macro.Macro()), kLogonActions);

    EXPECT_THROW(macro.SetMacroName(Path("missing.tnm")), EFOpenError);
    EXPECT_EQ(macro.MacroName(), FixturePath("macro/Logon.tnm"));

    // A store that names a current macro gives the component its macro.
    Store.SetCurrent("OrvMacro", "Logon");
    TOrvMacro other;
    other.SetOrvProfiles(&Store);
    EXPECT_EQ(other.MacroName(), "Logon");
    EXPECT_EQ(other.Macro()->GetActionCount(), 3);
}

// The properties take text: a profile is named by its Windows-1252 letters, a file by its
// UTF-8 ones, and the text reads back whichever it named. The name "Anmeldung-Jörg.tnm" is
// both a profile (3 actions) and a file in the working folder (1 action); "Отчёт.tnm" can
// only be a file (2 actions).
TEST_F(MacroStore, TextNamesAProfileInWindows1252AndAFileInUtf8)
{
    const QString oldFolder = QDir::currentPath();
    QDir::setCurrent(Dir.path());
    const auto back = qScopeGuard([&] { QDir::setCurrent(oldFolder); });
    const QString jorg = QString::fromUtf8("Anmeldung-J\u00f6rg.tnm");
    const QString report = QString::fromUtf8("\u041e\u0442\u0447\u0451\u0442.tnm");
    StoreMacro(QStringToBytes(jorg), 3);
    for (const auto& [name, count] : {std::pair{jorg, 1}, std::pair{report, 2}}) {
        TTMMacro m;
        for (int i = 0; i < count; ++i)
            Aid(m, i + 1, "ENTER");
        m.SaveToFile(name.toStdString());
    }

    const struct {
        const char* Case;
        bool WithStore;
        QString Name;
        int Actions;
        std::string Bytes;
    } cases[] = {
        {"a profile of that name", true, jorg, 3, QStringToBytes(jorg)},
        {"no store: the file of that name", false, jorg, 1, jorg.toStdString()},
        {"letters Windows-1252 lacks: a file", true, report, 2, report.toStdString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TOrvMacro macro;
        if (c.WithStore)
            macro.SetOrvProfiles(&Store);
        EXPECT_NO_THROW(macro.setProperty("MacroName", c.Name));
        EXPECT_EQ(macro.Macro()->GetActionCount(), c.Actions);
        EXPECT_EQ(macro.property("MacroName").toString(), c.Name);
        EXPECT_EQ(ToHex(macro.MacroName()), ToHex(c.Bytes));
    }

    // A file that is not there raises, naming it with its letters; the name stays.
    TOrvMacro macro;
    macro.setProperty("MacroName", report);
    const QString missing = QString::fromUtf8("Fehlt-\u00e4.tnm");
    const std::string thrown = ThrownMessage([&] { macro.setProperty("MacroName", missing); });
    EXPECT_NE(thrown.find(missing.toStdString()), std::string::npos) << thrown;
    EXPECT_EQ(macro.property("MacroName").toString(), report);

    // The auto-start macro is read when the session connects, by the same rule.
    TOrv3270E session;
    for (const auto& [name, count] : {std::pair{jorg, 3}, std::pair{report, 2}}) {
        TOrvMacro autoStart;
        autoStart.SetOrvProfiles(&Store);
        autoStart.SetOrvCom(&session);
        autoStart.setProperty("AutoStartMacro", name);
        EXPECT_EQ(autoStart.property("AutoStartMacro").toString(), name);
        session.NotifyEvent(ceSessionConnected);
        EXPECT_EQ(autoStart.Macro()->GetActionCount(), count) << name.toStdString();
        autoStart.SetOrvCom(nullptr);
    }
}

TEST_F(MacroStore, MissingStoreOrKey)
{
    TOrvMacro macro;
    std::vector<std::string> names;
    EXPECT_EQ(ThrownMessage([&] { macro.EnumMacros(names); }), "Property OrvProfiles is empty!");
    EXPECT_EQ(ThrownMessage([&] { macro.ReadProfile("Logon"); }), "Property OrvProfiles is empty!");
    StoreMacro("B", 1);
    StoreMacro("A", 1);
    macro.SetOrvProfiles(&Store);
    macro.EnumMacros(names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
    Store.SetKey("");
    EXPECT_EQ(ThrownMessage([&] { macro.EnumMacros(names); }), "Property Key is empty!");
    {
        // A freed store is forgotten.
        auto* gone = new TOrvProfiles;
        macro.SetOrvProfiles(gone);
        delete gone;
        EXPECT_EQ(macro.OrvProfiles(), nullptr);
    }
}

// Without a connected session recording and playback only say that they stopped.
TEST(Macro, NothingWithoutAConnectedSession)
{
    TOrvMacro macro;
    int stopRec = 0, stopPlay = 0, loads = 0;
    macro.OnStopRecording = TNotifyEvent::FromCallable([&](TObject*) { ++stopRec; });
    macro.OnStopPlaying = TNotifyEvent::FromCallable([&](TObject*) { ++stopPlay; });
    macro.OnLoadMacro = TOrvMacro::TLoadMacroEvent::FromCallable([&](TObject*, const std::string&, bool&) { ++loads; });
    macro.StartRecording();
    macro.StartPlaying("Anything");
    TOrv3270E session;
    macro.SetOrvCom(&session);
    macro.StartRecording();
    macro.StartPlaying("Anything");
    EXPECT_EQ(stopRec, 2);
    EXPECT_EQ(stopPlay, 2);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(macro.GetState(), msStopped);
    EXPECT_EQ(session.NotificationCount(), 7);
    macro.SetOrvCom(nullptr);

    // A freed session is forgotten.
    auto* gone = new TOrv3270E;
    macro.SetOrvCom(gone);
    delete gone;
    EXPECT_EQ(macro.OrvCom(), nullptr);
}

// ---- recording and playback on the fake host --------------------------------------------------

namespace {

using namespace FakeTn3270;

std::string Screen(const std::string& Text)
{
    TScreen s;
    s.At(1, 2).Field(ProtectedHigh).Text(Text);
    return s.Data();
}

// What a host connection saw.
struct THostNotes {
    std::mutex Lock;
    std::vector<std::string> Raw;     // each inbound record
    std::vector<std::string> Errors;  // what the client did wrong
    std::atomic<bool> FirstInput{false};
};

struct THostPlan {
    // The answer to the first AID: "WAIT" and, this much later, the option screen. Less
    // than 0: no answer at all.
    int SecondScreenMs = 400;
};

// The demo logon screen; the first AID is answered with two screens, "PLEASE WAIT" and
// the demo menu, every later one with "DONE".
// An AID that comes before the second screen is an error: the host had not unlocked for it.
TFakeScript MacroHost(std::shared_ptr<THostNotes> Notes, THostPlan Plan)
{
    TOptions options;
    options.AskResponses = false;
    auto conv = std::make_shared<TTn3270Conversation>(options, std::make_shared<TLog>());
    TFakeScript s;
    s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    s.Do(
        [conv, Notes, Plan](TFakeConnection& c, std::string& why) {
            auto note = [&](const TInput& in) {
                std::lock_guard<std::mutex> g(Notes->Lock);
                Notes->Raw.push_back(in.Raw);
            };
            if (!conv->Send(c, LogonScreen(""), why))
                return false;
            std::optional<TInput> in = conv->NextInput(c, 20000, why);
            if (!in)
                return c.ClientClosed();
            note(*in);
            Notes->FirstInput = true;
            if (Plan.SecondScreenMs < 0) {
                c.WaitClientClose(20000);
                return true;
            }
            conv->Send(c, Screen("PLEASE WAIT"), why);
            std::string ignored;
            if (std::optional<TInput> early = conv->NextInput(c, Plan.SecondScreenMs, ignored)) {
                note(*early);
                std::lock_guard<std::mutex> g(Notes->Lock);
                Notes->Errors.push_back("AID before the second screen");
            }
            conv->Send(c, MenuScreen("DEMO", ""), why);
            while ((in = conv->NextInput(c, 20000, ignored))) {
                note(*in);
                conv->Send(c, Screen("DONE"), why);
            }
            return true;
        },
        "macro host");
    return s;
}

// A session on the fake host, connected, the logon screen shown.
struct TRig {
    explicit TRig(THostPlan Plan = {}, bool Synchronized = false)
    {
        const int port = Host.Start(MacroHost(Notes, Plan));
        Session.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
        Session.SetXLockDelay(0);
        Session.SetSynchronizeEvents(Synchronized);
        Macro.SetOrvCom(&Session);
        Macro.SetPlayTimeout(60000);
        Macro.OnStartPlaying = TNotifyEvent::FromCallable([this](TObject*) { ++Starts; });
        Macro.OnStopPlaying = TNotifyEvent::FromCallable([this](TObject*) { ++Stops; });
    }
    ~TRig()
    {
        Macro.SetOrvCom(nullptr);
        Session.Disconnect();
        WaitFor([&] { return !Session.HasReader(); }, 5s);
        Host.Stop();
    }
    bool Shows(const std::string& Text) { return Session.GetScreenText(1, 0, false, false).find(Text) != std::string::npos; }
    bool ConnectToLogon()
    {
        Session.Connect();
        return WaitFor([&] { return Session.IsConnected() && Shows("DEMO HOST") && !Session.IsLocked(); }, 60s);
    }
    std::vector<std::string> Raw()
    {
        std::lock_guard<std::mutex> g(Notes->Lock);
        return Notes->Raw;
    }
    std::vector<std::string> Errors()
    {
        std::lock_guard<std::mutex> g(Notes->Lock);
        return Notes->Errors;
    }

    // Any message a playback shows lands here instead of in a modal box.
    TScriptedPrompter Prompter;
    std::shared_ptr<THostNotes> Notes = std::make_shared<THostNotes>();
    TFakeHost Host;
    TOrv3270E Session;
    TOrvMacro Macro;
    std::atomic<int> Starts{0}, Stops{0};
};

const std::vector<std::string> kRecorded = {"put 6,22 DEMO", "put 7,22 SECRET", "aid 502 ENTER", "none",
                                            "put 21,12 1",   "aid 1612 ENTER"};

// Records the whole dialogue into the file Name; returns the host's records.
std::vector<std::string> RecordDialogue(const std::string& File)
{
    TRig rig;
    EXPECT_TRUE(rig.ConnectToLogon());
    rig.Macro.StartRecording();
    EXPECT_EQ(rig.Macro.GetState(), msRecording);
    rig.Session.SendKeys("DEMO{TAB}SECRET{ENTER}");
    // The recorder notes the new screen on the reader thread, just after the unlock is
    // visible here; a person types no faster than that, so the test waits for it too.
    EXPECT_TRUE(WaitFor([&] {
        return rig.Shows("DEMO MENU") && !rig.Session.IsLocked() && rig.Macro.Macro()->GetActionCount() == 4;
    }));
    rig.Session.SendKeys("1{ENTER}");
    EXPECT_TRUE(WaitFor([&] { return rig.Shows("DONE") && !rig.Session.IsLocked(); }));
    rig.Macro.StopRecording(File);
    EXPECT_EQ(rig.Macro.GetState(), msStopped);
    EXPECT_EQ(Actions(*rig.Macro.Macro()), kRecorded);
    EXPECT_EQ(rig.Errors(), std::vector<std::string>());
    return rig.Raw();
}

} // namespace

// Typing into two fields and ENTER record two field puts and the AID with its cursor; the
// two screens of the answer add one screen wait. Played back (with the session's events
// on the reader thread or carried to this one), the host gets the same records, each
// after it unlocked for it, and the macro ends after its last action.
TEST(MacroThreads, RecordThenPlayBack)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("dialogue.tnm").toStdString();
    const std::vector<std::string> recorded = RecordDialogue(file);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(FileMode(file), 0600u);

    for (bool synchronized : {false, true}) {
        SCOPED_TRACE(synchronized ? "events on the GUI thread" : "events on the reader thread");
        TRig rig({}, synchronized);
        ASSERT_TRUE(rig.ConnectToLogon());
        rig.Macro.StartPlaying(file);
        EXPECT_EQ(rig.Macro.GetState(), msStopped);
        EXPECT_EQ(rig.Starts.load(), 1);
        EXPECT_EQ(rig.Stops.load(), 1);
        EXPECT_EQ(rig.Raw(), recorded);
        EXPECT_EQ(rig.Errors(), std::vector<std::string>());
        EXPECT_EQ(rig.Prompter.Log, std::vector<std::string>());
        EXPECT_TRUE(rig.Shows("DONE"));
    }
}

// The session shows the keyboard free before its handlers hear of the unlock, so the
// player may send its first AID while the unlock of the screen before is still on its way
// to the macro. That unlock must not count as a screen of the AID's answer: the player
// would type into "PLEASE WAIT" instead of waiting for the menu.
TEST(MacroThreads, AnUnlockHeardLateCountsNoScreenOfTheNextAid)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("dialogue.tnm").toStdString();
    RecordDialogue(file);

    // Holds the logon screen's unlock on the reader thread, ahead of the macro's handler,
    // until the player's AID is on its way; then lets it through before the macro hears
    // of the AID. It outlives the session, whose last events reach the handlers.
    std::atomic<int> state{0}; // 0 armed, 1 holding, 2 released, 3 the macro has heard it
    TRig rig;
    rig.Session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) {
        int armed = 0;
        if (state.compare_exchange_strong(armed, 1))
            WaitFor([&] { return state.load() >= 2; }, 60s);
    }), ceKbdUnLocked, false, 10);
    rig.Session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) {
        int released = 2;
        state.compare_exchange_strong(released, 3);
    }), ceKbdUnLocked, false, 0);
    rig.Session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) {
        int holding = 1;
        if (state.compare_exchange_strong(holding, 2))
            WaitFor([&] { return state.load() == 3; }, 60s);
    }), ceSendAid, false, 10);
    ASSERT_TRUE(rig.ConnectToLogon());
    ASSERT_EQ(state.load(), 1) << "the logon screen's unlock is held";
    rig.Macro.StartPlaying(file);
    EXPECT_EQ(state.load(), 3);
    EXPECT_EQ(rig.Prompter.Log, std::vector<std::string>());
    ASSERT_TRUE(WaitFor([&] { return rig.Raw().size() == 2; }, 10s));
    EXPECT_TRUE(rig.Shows("DONE"));
    EXPECT_EQ(rig.Errors(), std::vector<std::string>());
}

namespace {

// Logs on, waits for the two screens of the answer and picks 1 on the menu.
void SaveLogonAndMenuMacro(const std::string& File)
{
    TTMMacro m;
    for (const auto& put : {std::tuple{6, 22, "DEMO"}, std::tuple{7, 22, "SECRET"}})
        Put(m, std::get<0>(put), std::get<1>(put), std::get<2>(put));
    Aid(m, 502, "ENTER");
    m.AddAction(atNone);
    Put(m, 21, 12, "1");
    Aid(m, 1612, "ENTER");
    m.SaveToFile(File);
}

// Looks every 10 ms while events run, and runs Act once, the first time When holds.
void OnceWhen(QTimer& Poll, const std::function<bool()>& When, const std::function<void()>& Act)
{
    QObject::connect(&Poll, &QTimer::timeout, [&Poll, When, Act] {
        if (!When())
            return;
        Poll.stop();
        Act();
    });
    Poll.start(10);
}

} // namespace

// The user's AID while the macro waits for the host's second screen ends playback once,
// and the player sends nothing more.
TEST(MacroThreads, UsersAidStopsPlayback)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("dialogue.tnm").toStdString();
    SaveLogonAndMenuMacro(file);

    TRig rig(THostPlan{.SecondScreenMs = 1500});
    ASSERT_TRUE(rig.ConnectToLogon());
    QTimer user;
    OnceWhen(user, [&] { return rig.Shows("PLEASE WAIT") && !rig.Session.IsLocked(); },
             [&] { rig.Session.SendAid("PF3"); });
    rig.Macro.StartPlaying(file);
    EXPECT_EQ(rig.Stops.load(), 1);
    EXPECT_EQ(rig.Macro.GetState(), msStopped);
    ASSERT_TRUE(WaitFor([&] { return rig.Raw().size() == 2; }, 5s));
    EXPECT_EQ(static_cast<uint8_t>(rig.Raw()[1][0]), 0xF3); // the user's PF3, not the macro's ENTER
    // The next AID the host gets is the user's PF4 on the menu: the stopped macro sent none.
    ASSERT_TRUE(WaitFor([&] { return rig.Shows("MENU") && !rig.Session.IsLocked(); }, 60s));
    rig.Session.SendAid("PF4");
    ASSERT_TRUE(WaitFor([&] { return rig.Raw().size() >= 3; }, 60s));
    EXPECT_EQ(rig.Raw().size(), 3u);
    EXPECT_EQ(static_cast<uint8_t>(rig.Raw()[2][0]), 0xF4);
}

// The application's quit while the player waits for the host's answer ends the play at
// once, stopped and reported; the player sends nothing more, although the answer comes
// later. The application's loop still ends.
TEST(MacroThreads, TheApplicationsQuitEndsThePlay)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("quit.tnm").toStdString();
    SaveLogonAndMenuMacro(file);

    TRig rig(THostPlan{.SecondScreenMs = 3000});
    ASSERT_TRUE(rig.ConnectToLogon());
    QTimer quit;
    OnceWhen(quit, [&] { return rig.Notes->FirstInput.load(); }, [] { QCoreApplication::quit(); });
    std::optional<std::vector<std::string>> sentWhenEnded;
    QTimer program;
    program.setSingleShot(true);
    QObject::connect(&program, &QTimer::timeout, [&] {
        rig.Macro.StartPlaying(file);
        sentWhenEnded = rig.Raw();
    });
    program.start(0);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    ASSERT_TRUE(sentWhenEnded);
    EXPECT_EQ(sentWhenEnded->size(), 1u);
    EXPECT_EQ(rig.Macro.GetState(), msStopped);
    EXPECT_EQ(rig.Stops.load(), 1);
}

// A field that is not on the screen shows the error once and ends playback before any AID.
TEST(MacroThreads, MissingFieldShowsTheErrorOnce)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("wrong.tnm").toStdString();
    TTMMacro m;
    Put(m, 6, 22, "DEMO");
    Put(m, 10, 10, "NOWHERE");
    Aid(m, 1, "ENTER");
    m.SaveToFile(file);

    TRig rig;
    ASSERT_TRUE(rig.ConnectToLogon());
    rig.Macro.StartPlaying(file);
    EXPECT_EQ(rig.Prompter.Log, std::vector<std::string>{"error:An error occurred in the current macro!\r\n\r\nExecution aborted."});
    EXPECT_EQ(rig.Stops.load(), 1);
    EXPECT_EQ(rig.Macro.GetState(), msStopped);
    // The first AID the host gets is the user's PF3.
    rig.Session.SendAid("PF3");
    ASSERT_TRUE(WaitFor([&] { return rig.Notes->FirstInput.load(); }, 60s));
    EXPECT_EQ(static_cast<uint8_t>(rig.Raw()[0][0]), 0xF3);
}

// Played on a worker thread, the error still reaches the prompter on the GUI thread.
TEST(MacroThreads, ErrorOfAWorkerShowsOnTheGuiThread)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("wrong.tnm").toStdString();
    TTMMacro m;
    Put(m, 10, 10, "NOWHERE");
    m.SaveToFile(file);

    TRig rig;
    struct TThreadNotingPrompter : TScriptedPrompter {
        void ShowErrorText(QWidget* Parent, const QString& Message) override
        {
            OnGui = TGuiCallWindow::IsGuiThread();
            TScriptedPrompter::ShowErrorText(Parent, Message);
        }
        std::atomic<bool> OnGui{false};
    } prompter;
    ASSERT_TRUE(rig.ConnectToLogon());
    std::atomic<bool> done{false};
    std::thread player([&] {
        rig.Macro.StartPlaying(file);
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 10s));
    player.join();
    EXPECT_EQ(prompter.Log.size(), 1u);
    EXPECT_TRUE(prompter.OnGui.load());
    EXPECT_EQ(rig.Stops.load(), 1);
}

// A host that never answers: playback ends after the wait, stopped and reported.
TEST(MacroThreads, SilentHostEndsPlaybackAfterTheWait)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("silent.tnm").toStdString();
    TTMMacro m;
    Put(m, 6, 22, "DEMO");
    Aid(m, 502, "ENTER");
    Put(m, 21, 12, "1");
    Aid(m, 1612, "ENTER");
    m.SaveToFile(file);

    TRig rig(THostPlan{.SecondScreenMs = -1});
    rig.Macro.SetPlayTimeout(300);
    ASSERT_TRUE(rig.ConnectToLogon());
    const Clock::time_point start = Clock::now();
    rig.Macro.StartPlaying(file);
    EXPECT_GE(Clock::now() - start, 250ms);
    EXPECT_EQ(rig.Stops.load(), 1);
    EXPECT_EQ(rig.Macro.GetState(), msStopped);
    EXPECT_EQ(rig.Raw().size(), 1u);
}

// StartPlaying without a name plays MacroName, from the profile store.
TEST(MacroThreads, EmptyNamePlaysMacroName)
{
    QTemporaryDir dir;
    TOrvProfiles store;
    store.SetFileName(dir.filePath("profiles.dat").toStdString());
    const std::string file = dir.filePath("dialogue.tnm").toStdString();
    const std::vector<std::string> recorded = RecordDialogue(file);
    TTMMacro recordedMacro;
    recordedMacro.LoadFromFile(file);
    StoreMacro(store, "Logon", recordedMacro);
    TRig rig;
    rig.Macro.SetOrvProfiles(&store);
    rig.Macro.SetMacroName("Logon");
    std::vector<std::string> loaded;
    rig.Macro.OnLoadMacro = TOrvMacro::TLoadMacroEvent::FromCallable(
        [&](TObject*, const std::string& Name, bool&) { loaded.push_back(Name); });
    ASSERT_TRUE(rig.ConnectToLogon());
    rig.Macro.StartPlaying();
    EXPECT_EQ(loaded, std::vector<std::string>{"Logon"});
    EXPECT_EQ(rig.Raw(), recorded);
    EXPECT_EQ(rig.Stops.load(), 1);
    rig.Macro.SetOrvProfiles(nullptr);
}

// An auto start on connection loads the macro and marks it playing without sending
// anything of its own; the user's first AID ends it.
TEST(MacroThreads, AutoStartOnConnect)
{
    QTemporaryDir dir;
    TOrvProfiles store;
    store.SetFileName(dir.filePath("profiles.dat").toStdString());
    TTMMacro logon("Logon");
    FillLogon(logon);
    StoreMacro(store, "Logon", logon);
    TRig rig;
    rig.Macro.SetOrvProfiles(&store);
    rig.Macro.SetAutoStartMacro("Logon");
    ASSERT_TRUE(rig.ConnectToLogon());
    EXPECT_TRUE(WaitFor([&] { return rig.Starts.load() == 1; }, 5s));
    EXPECT_EQ(rig.Macro.GetState(), msPlaying);
    EXPECT_EQ(rig.Macro.MacroName(), "Logon");
    EXPECT_EQ(Actions(*rig.Macro.Macro()), kLogonActions);

    rig.Session.SendKeys("ME{ENTER}");
    EXPECT_EQ(rig.Stops.load(), 1);
    EXPECT_EQ(rig.Macro.GetState(), msStopped);
    ASSERT_TRUE(WaitFor([&] { return rig.Notes->FirstInput.load(); }, 60s));
    // The first AID the host got is the user's, with what the user typed.
    EXPECT_EQ(rig.Raw()[0].substr(0, 1), std::string(1, '\x7D'));
    EXPECT_NE(rig.Raw()[0].find("\xD4\xC5"), std::string::npos) << "ME in EBCDIC";
    rig.Macro.SetOrvProfiles(nullptr);
}
