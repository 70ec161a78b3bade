// The trace component: a TN3270E session on the fake host traced to spool files, records
// in-process through EvMgr, pages remembered across session records, masking, activation
// rules, and where and how spool files are created.

#include "TraceSupport.h"

#include "hosts/FakeTn3270Host.h"
#include "uOrv3270e.h"
#include "uOrvFields.h"
#include "uOrvTraceInfo.h"
#include "uOrvTraceServer.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace FakeTn3270;

namespace {

std::string Dir(const QTemporaryDir& D) { return D.path().toStdString(); }

// T writes spool files into Folder for a server on the trace port, and switches on.
void ServeInto(TOrvTrace& T, const std::string& Folder, bool Purge = false)
{
    T.SetDirectory(Folder);
    T.SetPurgeTraceFiles(Purge);
    T.SetSocketPort(TraceServerPort());
    T.SetActive(true);
}

std::vector<std::string> SpoolFiles(const std::string& Folder)
{
    std::vector<std::string> names;
    for (const QString& n : QDir(QString::fromStdString(Folder)).entryList({"*.twt"}, QDir::Files | QDir::System, QDir::Name))
        names.push_back(n.toStdString());
    return names;
}

std::vector<TTraceRecord> Records(const std::string& FileName)
{
    std::vector<TTraceRecord> out;
    for (const std::string& e : SpoolEntries(FileName)) {
        std::optional<TTraceRecord> r = ReadTraceRecord(e);
        EXPECT_TRUE(r.has_value());
        if (r)
            out.push_back(std::move(*r));
    }
    return out;
}

// "kind:text" of each record; field lists as "kind:<fields>".
std::vector<std::string> Outline(const std::vector<TTraceRecord>& Records)
{
    std::vector<std::string> out;
    for (const TTraceRecord& r : Records)
        out.push_back(std::to_string(r.Kind) + ":" + (r.ValueType == TTraceValue::vtByteArray ? "<fields>" : r.Payload));
    return out;
}

// Whether Want appears in Have in this order (other records may stand between).
bool InOrder(const std::vector<std::string>& Have, const std::vector<std::string>& Want)
{
    size_t i = 0;
    for (const std::string& h : Have)
        if (i < Want.size() && h == Want[i])
            ++i;
    return i == Want.size();
}

// The data of the field at Row/Col (1-based) of a field-list payload.
std::string FieldData(const std::string& Payload, int Row, int Col)
{
    TMemoryStream s(Payload);
    THostFields fields;
    fields.LoadFromStream(s, FieldClassOf<THostBasicField>);
    TOrvField* f = fields.FindFieldAtXY(Row, Col);
    return f && f->Row() == Row && f->Col() == Col ? f->Data() : "<none>";
}

// A host with a hidden input field that already holds a secret; an AID brings a second
// screen, then the host ends the connection once Seen (the client has shown it).
TFakeScript TraceDialogue(std::shared_ptr<TLog> Log, std::shared_ptr<std::atomic<bool>> Seen)
{
    auto conv = std::make_shared<TTn3270Conversation>(TOptions(), Log);
    TFakeScript s;
    s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    s.Do(
        [conv, Seen](TFakeConnection& c, std::string& why) {
            TScreen first;
            first.At(1, 2).Field(ProtectedHigh).Text("TRACE HOST");
            first.At(5, 2).Field(Protected).Text("User");
            first.At(5, 21).Field(Unprotected).Cursor();
            first.At(5, 30).Field(Protected);
            first.At(6, 21).Field(UnprotectedHidden).Text("TOPSECRET");
            first.At(6, 31).Field(Protected);
            if (!conv->Send(c, first.Data(), why) || !conv->NextInput(c, 10000, why))
                return false;
            TScreen second;
            second.At(1, 2).Field(ProtectedHigh).Text("SECOND SCREEN");
            conv->Send(c, second.Data(), why);
            WaitFor([&] { return Seen->load(); }, 120s);
            c.Close();
            return true;
        },
        "dialogue");
    return s;
}

// A session traced by T through the dialogue: connect, two screens, ENTER, the host's end.
struct TTracedSession {
    explicit TTracedSession(TOrvTrace& T)
    {
        Port = Host.Start(TraceDialogue(std::make_shared<TLog>(), Seen), true);
        S.SetConnString("127.0.0.1;PORT=" + std::to_string(Port));
        S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this](TObject*) { ++Ends; }), ceSessionDisconnected);
        T.SetOrvCom(&S);
    }
    ~TTracedSession()
    {
        *Seen = true;
        S.Disconnect();
        WaitFor([this] { return !S.HasReader(); }, 60s);
        Host.Stop();
    }
    bool Row1(const std::string& Text)
    {
        return WaitFor([&] { return S.GetScreenRow(1).find(Text) != std::string::npos; }, 60s);
    }
    void Run()
    {
        const int ends = Ends.load();
        S.Connect();
        ASSERT_TRUE(Row1("TRACE HOST"));
        ASSERT_TRUE(WaitFor([this] { return !S.IsLocked(); }, 60s));
        S.SendKeys("DEMO@E");
        ASSERT_TRUE(Row1("SECOND SCREEN"));
        *Seen = true;
        ASSERT_TRUE(WaitFor([&] { return Ends.load() > ends; }, 60s));
    }

    std::shared_ptr<std::atomic<bool>> Seen = std::make_shared<std::atomic<bool>>(false);
    TFakeHost Host;
    int Port = 0;
    TOrv3270E S;
    std::atomic<int> Ends{0};
};

// What each open descriptor of this process names, by number.
std::map<int, std::string> OpenDescriptors()
{
    std::map<int, std::string> out;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& n : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t len = ::readlink(("/proc/self/fd/" + n.toStdString()).c_str(), target, sizeof target);
        out[n.toInt()] = len > 0 ? std::string(target, size_t(len)) : std::string();
    }
    return out;
}

// The soft limit of open files lowered while it lives, so that Spare more files can open.
class TOpenFileLimit {
public:
    explicit TOpenFileLimit(int Spare)
    {
        // A new descriptor takes the lowest free number, which must lie below the limit.
        const std::map<int, std::string> open = OpenDescriptors();
        rlim_t limit = 0;
        for (int free = 0; free < Spare; ++limit)
            free += !open.count(int(limit));
        ::getrlimit(RLIMIT_NOFILE, &FSaved);
        rlimit low = FSaved;
        low.rlim_cur = std::min(FSaved.rlim_cur, limit);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    }
    ~TOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &FSaved); }
    TOpenFileLimit(const TOpenFileLimit&) = delete;
    TOpenFileLimit& operator=(const TOpenFileLimit&) = delete;

private:
    rlimit FSaved{};
};

} // namespace

TEST(TraceSessionThreads, ASessionOnTheFakeHostGoesToNumberedSpoolFiles)
{
    TFixedTraceSeams seams;
    QTemporaryDir dir;
    TOrvTrace t;
    ServeInto(t, Dir(dir));
    TTracedSession session(t);
    session.Run();
    ASSERT_EQ(SpoolFiles(Dir(dir)), std::vector<std::string>{FixedSessionBase + "_00.twt"});

    const std::vector<TTraceRecord> records = Records(Dir(dir) + "/" + FixedSessionBase + "_00.twt");
    const std::vector<std::string> outline = Outline(records);
    ASSERT_FALSE(outline.empty());
    EXPECT_EQ(outline.front(), "11:127.0.0.1");
    const std::vector<std::string> want = {"8:OnConnect",      "8:OnScreenChange", "9:<fields>",   "13:ENTER",
                                           "10:<fields>",      "8:OnScreenChange", "9:<fields>",   "8:OnDisconnect",
                                           "12:"};
    EXPECT_TRUE(InOrder(outline, want)) << ::testing::PrintToString(outline);
    EXPECT_EQ(std::vector<std::string>(outline.end() - 2, outline.end()), (std::vector<std::string>{"8:OnDisconnect", "12:"}));
    for (const TTraceRecord& r : records) {
        EXPECT_EQ(r.SessionName, FixedSessionBase + "_00");
        EXPECT_EQ(r.Level, 5);
    }
    // The sent fields carry what was typed.
    for (const TTraceRecord& r : records)
        if (r.Kind == ttSendingFields)
            EXPECT_EQ(FieldData(r.Payload, 5, 22), "DEMO");

    // The next session is the next session record, numbered after the one the server holds.
    TTracedSession next(t);
    next.Run();
    EXPECT_EQ(SpoolFiles(Dir(dir)), (std::vector<std::string>{FixedSessionBase + "_00.twt", FixedSessionBase + "_01.twt"}));
    EXPECT_EQ(Outline(Records(Dir(dir) + "/" + FixedSessionBase + "_01.twt")).front(), "11:127.0.0.1");
}

TEST(TraceSessionThreads, ReconnectsUnderALowOpenFileLimitAllConnectAndEndedRecordsStayReadable)
{
    QTemporaryDir dir;
    TOrvTrace t;
    ServeInto(t, Dir(dir), true);
    TOrv3270E s;
    std::atomic<int> screens{0}, ends{0}, fails{0};
    const std::pair<TCallBackEvent, std::atomic<int>*> counted[] = {
        {ceScreenChanged, &screens}, {ceSessionDisconnected, &ends}, {ceSessionConnectFail, &fails}};
    for (const auto& [event, n] : counted)
        s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([counter = n](TObject*) { ++*counter; }), event);
    t.SetOrvCom(&s);

    // Twice as many sessions as there are spare descriptors: a descriptor held per ended
    // session runs out halfway.
    constexpr int Spare = 30, Cycles = 2 * Spare;
    // The undefined-behaviour checker needs a descriptor to look at a type it has not met,
    // such as those of the errors a connect or an accept without descriptors meets.
    EXPECT_EQ(ThrownMessage([] { throw ESocketResourceError("none left"); }), "none left");
    EXPECT_EQ(ThrownMessage([] { throw ESocketError("none left"); }), "none left");
    {
        TOpenFileLimit limit(Spare);
        for (int cycle = 1; cycle <= Cycles; ++cycle) {
            SCOPED_TRACE(cycle);
            // A host of its own each time, since the fake host keeps the descriptors of its
            // connections until it stops.
            TFakeHost host;
            const int port = host.Start(DemoDialogue(TOptions(), std::make_shared<TLog>()));
            s.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
            const int shown = screens.load();
            s.Connect();
            const auto firstScreen = [&] {
                return screens.load() > shown && s.GetScreenRow(1).find("DEMO HOST") != std::string::npos;
            };
            ASSERT_TRUE(WaitFor([&] { return fails.load() > 0 || firstScreen(); }, 10s));
            ASSERT_EQ(fails.load(), 0) << s.LastErrMsg();
            s.Disconnect();
            ASSERT_TRUE(WaitFor([&] { return ends.load() == cycle && !s.HasReader(); }, 10s));
        }
        int spoolsOpen = 0;
        for (const auto& [fd, name] : OpenDescriptors())
            spoolsOpen += name.rfind(Dir(dir) + "/", 0) == 0;
        EXPECT_EQ(spoolsOpen, 0) << "every session ended";
    }

    // Every session stays listed with its end, and a viewer reads the first from its start.
    const int port = TOrvTrace::Server()->ListeningPort();
    TTraceTestClient viewer(port);
    const auto list = ReadTraceSessionList(viewer.Frame().value_or(""));
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), size_t(Cycles));
    for (const TTraceSessionEntry& e : *list)
        EXPECT_NE(e.End.Date, 0) << e.Name;
    viewer.Send(list->front().Name);
    std::vector<TTraceRecord> read;
    while (const std::optional<std::string> frame = viewer.Frame()) {
        const std::optional<TTraceRecord> r = ReadTraceRecord(*frame);
        ASSERT_TRUE(r.has_value());
        read.push_back(*r);
        viewer.Send("OK");
    }
    const std::string first = TOrvTrace::Server()->GetTraceInfo(list->front().Name)->FileName();
    EXPECT_EQ(Outline(read), Outline(Records(first)));
    ASSERT_GE(read.size(), 2u);
    EXPECT_EQ(Outline(read).front(), "11:127.0.0.1");
    EXPECT_EQ(read.back().Kind, ttDisconnected);

    // A file put in the place of an ended session's file is not served as its records.
    const std::string last = TOrvTrace::Server()->GetTraceInfo(list->back().Name)->FileName();
    WriteTestFile(last + ".new", LoadFileBytes(last));
    ASSERT_EQ(::rename((last + ".new").c_str(), last.c_str()), 0);
    TTraceTestClient other(port);
    ASSERT_TRUE(other.Frame().has_value());
    other.Send(list->back().Name);
    EXPECT_EQ(other.Frame(), std::nullopt);

    t.SetActive(false);
    EXPECT_TRUE(SpoolFiles(Dir(dir)).empty());
}

TEST(TraceSessionThreads, HiddenInputIsMaskedInBothFieldListsUnlessAskedOtherwise)
{
    for (bool hide : {true, false}) {
        SCOPED_TRACE(hide);
        QTemporaryDir dir;
        TOrvTrace t;
        EXPECT_TRUE(t.HidePasswordFields()); // the default
        t.SetHidePasswordFields(hide);
        ServeInto(t, Dir(dir));
        TTracedSession session(t);
        session.Run();
        const std::vector<std::string> files = SpoolFiles(Dir(dir));
        ASSERT_EQ(files.size(), 1u);
        int lists = 0;
        for (const TTraceRecord& r : Records(Dir(dir) + "/" + files[0])) {
            if (r.Kind != ttFieldsReceived && r.Kind != ttSendingFields)
                continue;
            const std::string secret = FieldData(r.Payload, 6, 22);
            if (secret == "<none>")
                continue; // the second screen has no such field
            ++lists;
            EXPECT_EQ(secret, hide ? "*********" : "TOPSECRET") << r.Kind;
        }
        EXPECT_EQ(lists, 2); // the screen received and the fields sent
        if (hide)
            EXPECT_EQ(LoadFileBytes(Dir(dir) + "/" + files[0]).find("TOPSECRET"), std::string::npos);
    }
}

TEST(TraceComponent, InProcessRecordsReachTheEventManagerAndNoFile)
{
    TFixedTraceSeams seams;
    QTemporaryDir dir;
    TTraceEventCapture capture;
    TOrv3270E s;
    s.SetConnString("host.example;PORT=2023");
    {
        TOrvTrace t;
        t.SetDirectory(Dir(dir));
        t.SetSocketPort(0);
        t.SetOrvCom(&s);
        t.SetActive(true);
        s.NotifyEvent(ceConnecting);
        s.NotifyEvent(ceKbdLocked);
        s.NotifyEvent(ceSessionDisconnected);
        // After the session ended an in-process trace is off until activated again.
        EXPECT_FALSE(t.GetActive());
        EXPECT_FALSE(t.Trace("after the end"));
    }
    const auto events = capture.Copy();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_FALSE(events[0].has_value()); // clears the viewer
    std::vector<std::string> outline;
    for (size_t i = 1; i < events.size(); ++i) {
        ASSERT_TRUE(events[i].has_value());
        const std::optional<TTraceRecord> r = ReadTraceRecord(*events[i]);
        ASSERT_TRUE(r.has_value());
        outline.push_back(std::to_string(r->Kind) + ":" + r->Payload);
    }
    EXPECT_EQ(outline, (std::vector<std::string>{"11:host.example", "8:OnSystemLock", "8:OnDisconnect", "12:"}));
    EXPECT_TRUE(QDir(QString::fromStdString(Dir(dir))).isEmpty());
}

TEST(TraceComponent, ARememberedPageOpensTheNextSessionRecordOnce)
{
    TFixedTraceSeams seams;
    QTemporaryDir dir;
    TOrv3270E s;
    TOrvTrace t;
    t.SetOrvCom(&s);
    ServeInto(t, Dir(dir));
    t.Trace(ttStartPage, "Logon");
    t.Trace("one");
    s.NotifyEvent(ceSessionDisconnected);
    t.Trace("two");
    t.Trace("three");
    t.Trace(ttEndPage, "done");
    s.NotifyEvent(ceSessionDisconnected);
    t.Trace("four");

    auto outline = [&](int n) { return Outline(Records(Dir(dir) + "/" + FixedSessionBase + "_0" + std::to_string(n) + ".twt")); };
    EXPECT_EQ(outline(0), (std::vector<std::string>{"2:Logon", "1:one", "8:OnDisconnect", "12:"}));
    EXPECT_EQ(outline(1), (std::vector<std::string>{"2:Logon", "1:two", "1:three", "3:done", "8:OnDisconnect", "12:"}));
    EXPECT_EQ(outline(2), (std::vector<std::string>{"1:four"}));
}

TEST(TraceComponent, ActiveOnlyForAComponentThatWasActivated)
{
    QTemporaryDir dir;
    TOrvTrace a, b;
    a.SetDirectory(Dir(dir));
    b.SetDirectory(Dir(dir));
    a.SetSocketPort(TraceServerPort());
    a.SetActive(true);
    ASSERT_TRUE(a.GetActive());
    // b shares the listening server but was never switched on.
    EXPECT_FALSE(b.GetActive());
    EXPECT_FALSE(b.Trace("not traced"));
    EXPECT_EQ(b.TraceInfo(), nullptr);
}

TEST(TraceComponent, StoppingTheServerReleasesEveryRecordAndTheOthersStartAfresh)
{
    QTemporaryDir dir;
    TOrvTrace a, b;
    for (TOrvTrace* t : {&a, &b})
        t->SetDirectory(Dir(dir));
    a.SetSocketPort(TraceServerPort());
    a.SetActive(true);
    b.SetActive(true);
    ASSERT_TRUE(a.Trace("a1"));
    ASSERT_TRUE(b.Trace("b1"));
    const std::shared_ptr<TTraceInfo> old = b.TraceInfo();
    ASSERT_NE(old, nullptr);

    a.SetActive(false); // stops the process's server
    EXPECT_TRUE(old->Released());
    EXPECT_TRUE(SpoolFiles(Dir(dir)).empty()); // purged
    EXPECT_FALSE(b.GetActive());
    EXPECT_FALSE(b.Trace("b2"));

    a.SetActive(true);
    EXPECT_TRUE(b.GetActive());
    EXPECT_TRUE(b.Trace("b3"));
    ASSERT_NE(b.TraceInfo(), old);
    EXPECT_EQ(Outline(Records(b.TraceInfo()->FileName())), std::vector<std::string>{"1:b3"});
}

TEST(TraceComponent, ActiveSetWhileLoadingOrDesigningIsOnlyStored)
{
    {
        TOrvTrace t;
        t.SetSocketPort(TraceServerPort());
        t.BeginLoading();
        t.SetActive(true);
        EXPECT_EQ(TOrvTrace::Server(), nullptr);
        t.Loaded();
        ASSERT_NE(TOrvTrace::Server(), nullptr);
        EXPECT_TRUE(TOrvTrace::Server()->GetActive());
        // A second form loaded with an inactive trace leaves the first one's server alone.
        TOrvTrace idle;
        idle.BeginLoading();
        idle.SetActive(false);
        idle.Loaded();
        EXPECT_TRUE(TOrvTrace::Server()->GetActive());
    }
    EXPECT_EQ(TOrvTrace::Server(), nullptr); // gone with the last component
    TOrvTrace d;
    d.SetDesigning(true);
    d.SetActive(true);
    EXPECT_TRUE(d.GetActive());
    EXPECT_EQ(TOrvTrace::Server(), nullptr);
}

TEST(TraceComponent, SpoolPathsAndPurging)
{
    TFixedTraceSeams seams;
    QTemporaryDir dir;
    // With and without a trailing separator: one path.
    for (const std::string& d : {Dir(dir), Dir(dir) + "/"}) {
        TOrvTrace t;
        ServeInto(t, d, true);
        ASSERT_TRUE(t.Trace("x"));
        EXPECT_EQ(t.TraceInfo()->FileName(), Dir(dir) + "/" + FixedSessionBase + "_00.twt");
    }
    // A record keeps the purge setting it was made with.
    for (bool purge : {true, false}) {
        TOrvTrace t;
        ServeInto(t, Dir(dir), purge);
        ASSERT_TRUE(t.Trace("x"));
        const std::string file = t.TraceInfo()->FileName();
        t.SetPurgeTraceFiles(!purge);
        t.SetActive(false);
        EXPECT_EQ(QFile::exists(QString::fromStdString(file)), !purge) << purge;
        QFile::remove(QString::fromStdString(file));
    }
}

TEST(TraceComponent, SpoolFilesArePrivateAndNeverFollowALink)
{
    TFixedTraceSeams seams;
    {
        // No folder given: a private one of ours under the temporary folder.
        TOrvTrace t;
        t.SetSocketPort(TraceServerPort());
        t.SetActive(true);
        ASSERT_TRUE(t.Trace("x"));
        const std::string file = t.TraceInfo()->FileName();
        const std::string folder = t.TraceInfo()->Directory();
        EXPECT_EQ(folder.rfind(QDir::tempPath().toStdString() + "/", 0), 0u) << folder;
        struct stat st{};
        ASSERT_EQ(::lstat(folder.substr(0, folder.size() - 1).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // A link planted where the spool file would go is left alone; the record takes the next number.
    QTemporaryDir dir, elsewhere;
    const std::string target = Dir(elsewhere) + "/victim";
    WriteTestFile(target, "keep");
    const std::string planted = Dir(dir) + "/" + FixedSessionBase + "_00.twt";
    ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
    TOrvTrace t;
    ServeInto(t, Dir(dir), true);
    ASSERT_TRUE(t.Trace("x"));
    EXPECT_EQ(t.TraceInfo()->FileName(), Dir(dir) + "/" + FixedSessionBase + "_01.twt");
    EXPECT_EQ(t.TraceInfo()->Name(), FixedSessionBase + "_01");
    EXPECT_EQ(ReadTraceRecord(SpoolEntries(t.TraceInfo()->FileName()).at(0))->SessionName, FixedSessionBase + "_01");
    EXPECT_EQ(LoadFileBytes(target), "keep");
    struct stat st{};
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(TraceComponentThreads, WritersOnSeveralThreadsWriteWholeRecords)
{
    QTemporaryDir dir;
    TOrvTrace t;
    ServeInto(t, Dir(dir), true);
    constexpr int threads = 4, each = 50;
    std::vector<std::thread> writers;
    for (int w = 0; w < threads; ++w)
        writers.emplace_back([&t, w] {
            for (int i = 0; i < each; ++i)
                t.Trace(ttInfo, "w", {w, i});
        });
    for (std::thread& w : writers)
        w.join();
    // One session record took them all, each whole and each once.
    std::set<std::string> seen;
    for (const TTraceRecord& r : Records(t.TraceInfo()->FileName()))
        seen.insert(r.Payload);
    EXPECT_EQ(seen.size(), size_t(threads * each));
    EXPECT_EQ(TOrvTrace::Server()->Count(), 1);
}

TEST(TraceComponentThreads, FreedWhileItsSessionRaisesEventsOnAnotherThread)
{
    QTemporaryDir dir;
    TOrv3270E s;
    std::atomic<bool> stop{false};
    std::atomic<long> raised{0};
    auto t = std::make_unique<TOrvTrace>();
    t->SetOrvCom(&s);
    ServeInto(*t, Dir(dir), true);
    std::thread raiser([&] {
        while (!stop.load()) {
            s.NotifyEvent(ceKbdLocked);
            s.NotifyEvent(ceScreenChanged);
            ++raised;
        }
    });
    // A hundred more rounds of events.
    const auto rounds = [&] {
        const long mark = raised.load();
        WaitFor([&] { return raised.load() >= mark + 100; }, 60s);
    };
    ASSERT_TRUE(WaitFor([&] { return t->TraceInfo() != nullptr; }, 60s));
    rounds();
    t.reset();
    rounds();
    stop.store(true);
    raiser.join();
    EXPECT_EQ(s.OrvTrace(), nullptr);
    EXPECT_EQ(TOrvTrace::Server(), nullptr);
}

TEST(TraceComponent, ShowTraceOpensTheInstalledViewerAndRoutesRecordsToIt)
{
    struct TViewer : TOrvTraceViewer {
        explicit TViewer(int& Alive) : FAlive(Alive) { ++FAlive; }
        ~TViewer() override { --FAlive; }
        void Show() override { FShown = true; }
        bool Showing() const override { return FShown; }
        int& FAlive;
        bool FShown = false;
    };
    int alive = 0;
    SetTraceViewerFactory([&alive](TComponent*) { return std::make_unique<TViewer>(alive); });
    QTemporaryDir dir;
    TTraceEventCapture capture;
    {
        TOrvTrace t;
        ServeInto(t, Dir(dir), true);
        t.SetActive(false);
        EXPECT_FALSE(t.Visible());
        t.SetVisible(true);
        EXPECT_EQ(alive, 1);
        EXPECT_TRUE(t.Visible());
        EXPECT_TRUE(t.GetActive());
        EXPECT_EQ(t.GetSocketPort(), 0);
        EXPECT_TRUE(t.Trace("to the viewer"));
        EXPECT_EQ(capture.Copy().size(), 1u);
        t.HideTrace();
        EXPECT_EQ(alive, 0);
        EXPECT_FALSE(t.GetActive());
    }
    SetTraceViewerFactory({});
}
