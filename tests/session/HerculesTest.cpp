// The 3270 session against an independent host: the Hercules emulator's console server,
// which speaks plain TN3270 and shows its logo screen to a 3270 terminal without any
// guest system. The screen we read is compared with a recorded fixture and with what s3270
// reads from the same host.
// (Hercules and s3270 are started with posix_spawn: ThreadSanitizer cannot follow Qt's
// clone, and this suite is not in the ThreadSanitizer run anyway.)

#include "support/LoopbackPort.h"
#include "support/TestSupport.h"
#include "uOrv3270e.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;

namespace {

const char* const kHercules = "/usr/bin/hercules";
const char* const kS3270 = "/usr/bin/s3270";

std::string ReadWholeFile(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string TrimRight(std::string S)
{
    while (!S.empty() && (S.back() == ' ' || S.back() == '\r' || S.back() == '\n'))
        S.pop_back();
    return S;
}

// Ends a child: politely first, then for sure; never waits unbounded for a live one.
void EndChild(pid_t Pid, std::chrono::milliseconds Grace)
{
    if (Pid <= 0)
        return;
    kill(Pid, SIGTERM);
    if (!WaitFor([Pid] { return waitpid(Pid, nullptr, WNOHANG) != 0; }, Grace)) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
}

// Hercules in daemon mode in a temporary folder (its working folder, so no stray run-command
// or logo file is picked up), its console server on a loopback port kept for it, 3270 devices as
// listed. Its messages go to hercules.log there. Ends with the object.
class THercules {
public:
    explicit THercules(const std::vector<std::string>& Devices) : FDevices(Devices) {}
    ~THercules() { Stop(); }
    THercules(const THercules&) = delete;
    THercules& operator=(const THercules&) = delete;

    // Starts it and waits until the console server listens. Hercules cannot be asked for
    // port 0: it gets one the system chose and this object keeps; should it still find
    // the port taken, another is tried.
    bool Start()
    {
        for (int attempt = 0; attempt < 3 && FDir.isValid(); ++attempt) {
            Stop();
            FHeld = std::make_unique<TLoopbackPort>(true);
            Spawn(FHeld->Port());
            if (FPid <= 0)
                return false;
            // HHCTE003I: listening; HHCTE002W: waiting for the port to become free.
            const auto seen = [this](const char* Id) { return Log().find(Id) != std::string::npos; };
            if (!WaitFor([&] { return seen("HHCTE003I") || seen("HHCTE002W"); }, 60s))
                return false;
            if (seen("HHCTE003I"))
                return true;
        }
        return false;
    }
    void Stop()
    {
        EndChild(FPid, 2s);
        FPid = -1;
    }

    int Port() const { return FPort; }
    std::string Log() const { return ReadWholeFile(FLog); }
    // Waits until Text has appeared Count times in the log.
    bool WaitLog(const std::string& Text, int Count = 1) const
    {
        return FPid > 0 && WaitFor(
                               [&] {
                                   const std::string log = Log();
                                   int n = 0;
                                   for (size_t p = log.find(Text); p != std::string::npos; p = log.find(Text, p + 1))
                                       ++n;
                                   return n >= Count;
                               },
                               30s);
    }

private:
    void Spawn(int Port)
    {
        FPort = Port;
        const std::string dir = FDir.path().toStdString();
        {
            std::ofstream cfg(dir + "/test.cnf");
            cfg << "ARCHMODE ESA/390\nMAINSIZE 2\nNUMCPU 1\nCNSLPORT 127.0.0.1:" << FPort << "\n";
            for (const std::string& d : FDevices)
                cfg << d << " 3270\n";
        }
        FLog = dir + "/hercules.log";
        std::vector<std::string> args{kHercules, "-d", "-f", dir + "/test.cnf"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, FLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    std::vector<std::string> FDevices;
    QTemporaryDir FDir;
    std::string FLog;
    pid_t FPid = -1;
    int FPort = 0;
    std::unique_ptr<TLoopbackPort> FHeld;
};

// Runs s3270 for a terminal of Model ("3278-2") with Script on its standard input; its
// standard output, or "" when it did not end in time (it is killed then).
std::string RunS3270(const std::string& Model, const std::string& Script, std::chrono::milliseconds Timeout)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return "";
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return "";
    }
    std::vector<std::string> args{kS3270, "-model", Model};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return "";
    }
    // A short script fits in the pipe; closing it is s3270's end of input.
    const ssize_t written = write(in[1], Script.data(), Script.size());
    close(in[1]);
    std::string result;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    while (written == static_cast<ssize_t>(Script.size()) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) {
            ended = true;
            break;
        }
        result.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    EndChild(pid, 1s);
    return ended ? result : "";
}

// What s3270 read: the screen rows (Ascii()), the attribute byte of each attribute cell
// (ReadBuffer(Ascii), -1 elsewhere) and the cursor address (Query(Cursor)).
struct TS3270Screen {
    std::vector<std::string> Rows;
    std::vector<int> Fa;
    int Cursor = -1;
};

// Parses the answers of the script Ascii(), ReadBuffer(Ascii), Query(Cursor): each answer
// is its "data: " lines, then a status line and "ok".
TS3270Screen ParseS3270(const std::string& Output, int Cols)
{
    std::vector<std::vector<std::string>> answers;
    std::vector<std::string> data;
    std::istringstream s(Output);
    for (std::string line; std::getline(s, line);) {
        if (line.rfind("data: ", 0) == 0) {
            data.push_back(line.substr(6));
        } else if (line == "ok" || line == "error") {
            if (!data.empty())
                answers.push_back(std::move(data));
            data.clear();
        }
    }
    TS3270Screen r;
    if (answers.size() != 3)
        return r;
    for (const std::string& row : answers[0])
        r.Rows.push_back(TrimRight(row));
    for (const std::string& row : answers[1]) {
        std::istringstream cells(row);
        for (std::string cell; cells >> cell;) {
            if (cell.rfind("SA(", 0) == 0) // a character attribute takes no cell of its own
                continue;
            const size_t fa = cell.find("c0=");
            const bool sf = cell.rfind("SF(", 0) == 0 && fa != std::string::npos;
            r.Fa.push_back(sf ? static_cast<int>(std::strtol(cell.substr(fa + 3, 2).c_str(), nullptr, 16)) : -1);
        }
    }
    int row = 0, col = 0;
    if (answers[2].size() == 1 && std::sscanf(answers[2][0].c_str(), "%d %d", &row, &col) == 2)
        r.Cursor = row * Cols + col;
    return r;
}

// A session connected to the Hercules console, with its events counted.
struct TSessionRig {
    explicit TSessionRig(const std::string& Conn)
    {
        S.SetConnString(Conn);
        S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this](TObject*) { ++Screens; }), ceScreenChanged);
        S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this](TObject*) { ++Fails; }), ceSessionConnectFail);
        S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this](TObject*) { ++Disconnects; }), ceSessionDisconnected);
    }
    ~TSessionRig()
    {
        S.Disconnect();
        WaitFor([this] { return !S.HasReader(); }, 5s);
    }
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (int r = 1; r <= S.GetRows(); ++r)
            rows.push_back(TrimRight(S.GetScreenRow(r)));
        return rows;
    }
    // Waits for a screen whose rows hold Text somewhere.
    bool WaitText(const std::string& Text)
    {
        return WaitFor(
            [&] {
                if (Screens == 0)
                    return false;
                for (const std::string& r : Rows())
                    if (r.find(Text) != std::string::npos)
                        return true;
                return false;
            },
            5s);
    }

    TOrv3270E S;
    std::atomic<int> Screens{0}, Fails{0}, Disconnects{0};
};

std::string Joined(const std::vector<std::string>& Rows)
{
    std::string s;
    for (const std::string& r : Rows)
        s += r + "\n";
    return s;
}

// A field of ours as the test compares it.
struct TOurField {
    int Pos;
    TORVFieldAttribute Attr;
};

// What the 3270 attribute byte FA says, in our attribute names.
void ExpectAttrOf(uint8_t Fa, TORVFieldAttribute Attr)
{
    EXPECT_EQ(Attr.Contains(attProtected), (Fa & 0x20) != 0);
    EXPECT_EQ(Attr.Contains(attNumeric), (Fa & 0x10) != 0);
    EXPECT_EQ(Attr.Contains(attNonDisplay), (Fa & 0x0C) == 0x0C);
    EXPECT_EQ(Attr.Contains(attHigh), (Fa & 0x0C) == 0x08);
    EXPECT_EQ(Attr.Contains(attModified), (Fa & 0x01) != 0);
}

} // namespace

// Hercules' console, with two 3270 devices, shows its logo screen to each terminal that
// connects. The session reads it in several set-ups; each time the screen must match the
// recorded one and what s3270 reads in the same set-up: text, cursor and field attributes.
TEST(Hercules, ConsoleScreenAgainstFixtureAndS3270)
{
    if (access(kHercules, X_OK) != 0)
        GTEST_SKIP() << "hercules is not installed";
    const bool withS3270 = access(kS3270, X_OK) == 0;

    // The recorded screen (device 0010). A row ending in ':' holds a label whose value
    // depends on the version or the machine; only the label is compared.
    std::vector<std::string> fixture;
    {
        std::istringstream s(ReadWholeFile(FixturePath("hercules/logo-0010.txt")));
        for (std::string line; std::getline(s, line);)
            fixture.push_back(TrimRight(line));
    }
    ASSERT_EQ(fixture.size(), 24u);
    constexpr int kDeviceRow = 7, kSubchannelRow = 8;

    THercules herc({"0010", "0011"});
    ASSERT_TRUE(herc.Start()) << herc.Log();
    const std::string port = std::to_string(herc.Port());

    struct TCase {
        const char* Name;
        std::string Conn;        // after host and port
        std::string Model;       // s3270's
        std::string DeviceName;  // asked for
        std::string Device;      // the device Hercules gives
    };
    const std::vector<TCase> cases = {
        {"plain TN3270", ";TRM=IBM-3278-2;EXT=N", "3278-2", "", "0010"},
        {"TN3270E offered, the host goes on in TN3270", ";TRM=IBM-3278-2-E;EXT=Y", "3278-2", "", "0010"},
        {"a device asked for by name", ";TRM=IBM-3278-2;DEV=0011;EXT=N", "3278-2", "0011", "0011"},
        {"model 4 written in its default size", ";TRM=IBM-3278-4;EXT=N", "3278-4", "", "0010"},
        {"model 5 written in its default size", ";TRM=IBM-3278-5;EXT=N", "3278-5", "", "0010"},
    };
    int closed = 0; // connections Hercules has seen end
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> ours;
        std::vector<TOurField> fields;
        int cursor = 0;
        {
            TSessionRig rig("127.0.0.1;PORT=" + port + c.Conn);
            rig.S.Connect();
            ASSERT_TRUE(rig.WaitText("Device number")) << Joined(rig.Rows()) << herc.Log();
            EXPECT_EQ(rig.Fails, 0);
            EXPECT_FALSE(rig.S.TN3270EMode());
            ours = rig.Rows();

            // The field list covers the screen row by row and agrees with the rows' text.
            auto lists = rig.S.FieldLists();
            ASSERT_TRUE(lists);
            ASSERT_GT(lists->Fields.Count(), 0);
            for (int i = 0; i < lists->Fields.Count(); ++i) {
                const TOrvField* f = lists->Fields.Items(i);
                SCOPED_TRACE("field " + f->Name());
                ASSERT_GE(f->Row(), 1);
                ASSERT_LE(f->Row(), rig.S.GetRows());
                ASSERT_GE(f->Col(), 1);
                ASSERT_LE(f->Col() + f->Len() - 1, rig.S.GetCols());
                EXPECT_GT(f->Len(), 0);
                EXPECT_EQ(f->Pos(), (f->Row() - 1) * rig.S.GetCols() + f->Col());
                if (f->Visible())
                    EXPECT_EQ(TrimRight(f->Data()), TrimRight(rig.S.GetScreenRow(f->Row()).substr(f->Col() - 1, f->Len())));
                fields.push_back({f->Pos(), f->Attr()});
            }
            cursor = lists->Fields.CursorPos;
        }
        ASSERT_TRUE(herc.WaitLog("HHCTE007I", ++closed)) << herc.Log();
        std::ofstream(TestOutputPath("hercules-" + c.Device + "-" + c.Model + ".txt")) << Joined(ours);

        ASSERT_EQ(ours.size(), 24u) << Joined(ours);
        for (size_t r = 0; r < 24; ++r) {
            SCOPED_TRACE("row " + std::to_string(r + 1));
            const bool deviceRow = r + 1 == kDeviceRow || r + 1 == kSubchannelRow;
            if (!fixture[r].empty() && fixture[r].back() == ':')
                EXPECT_EQ(ours[r].substr(0, fixture[r].size()), fixture[r]);
            else if (!deviceRow || c.Device == "0010")
                EXPECT_EQ(ours[r], fixture[r]);
        }
        EXPECT_EQ(ours[kDeviceRow - 1], " Device number     : " + c.Device);

        // s3270 on the same host, as the same terminal, reads the same screen.
        if (!withS3270)
            continue;
        const std::string host = (c.DeviceName.empty() ? "" : c.DeviceName + "@") + "127.0.0.1:" + port;
        const std::string out = RunS3270(c.Model,
                                         "Connect(" + host + ")\n"
                                         "Wait(5,Unlock)\n"
                                         "Ascii()\n"
                                         "ReadBuffer(Ascii)\n"
                                         "Query(Cursor)\n"
                                         "Disconnect()\n"
                                         "Quit()\n",
                                         8s);
        ASSERT_TRUE(herc.WaitLog("HHCTE007I", ++closed)) << herc.Log();
        const TS3270Screen theirs = ParseS3270(out, 80);
        EXPECT_EQ(Joined(ours), Joined(theirs.Rows)) << out;
        EXPECT_EQ(cursor, theirs.Cursor + 1);

        // Field by field: our attributes are those of the attribute byte s3270 holds for
        // the field's cells, and every attribute byte s3270 holds starts one of our fields.
        const int size = static_cast<int>(ours.size()) * 80;
        ASSERT_EQ(static_cast<int>(theirs.Fa.size()), size) << out;
        std::vector<int> inEffect(static_cast<size_t>(size), -1);
        int fa = -1;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < size; ++i) {
                if (theirs.Fa[static_cast<size_t>(i)] >= 0)
                    fa = theirs.Fa[static_cast<size_t>(i)];
                inEffect[static_cast<size_t>(i)] = fa;
            }
        ASSERT_GE(fa, 0) << "s3270 saw an unformatted screen";
        std::vector<int> starts;
        for (const TOurField& f : fields) {
            SCOPED_TRACE("field at " + std::to_string(f.Pos));
            EXPECT_EQ(theirs.Fa[static_cast<size_t>(f.Pos - 1)], -1) << "a field starts on an attribute cell";
            ExpectAttrOf(static_cast<uint8_t>(inEffect[static_cast<size_t>(f.Pos - 1)]), f.Attr);
            starts.push_back(f.Pos);
        }
        for (int i = 0; i + 1 < size; ++i)
            if (theirs.Fa[static_cast<size_t>(i)] >= 0 && theirs.Fa[static_cast<size_t>(i + 1)] < 0)
                EXPECT_NE(std::find(starts.begin(), starts.end(), i + 2), starts.end())
                    << "no field after the attribute at " << i;
    }
}

// Hercules ending while a terminal is connected: the session sees the host close.
TEST(Hercules, HostEndsTheSession)
{
    if (access(kHercules, X_OK) != 0)
        GTEST_SKIP() << "hercules is not installed";
    THercules herc({"0010"});
    ASSERT_TRUE(herc.Start()) << herc.Log();
    TSessionRig rig("127.0.0.1;PORT=" + std::to_string(herc.Port()) + ";TRM=IBM-3278-2;EXT=N");
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitText("Device number")) << herc.Log();
    herc.Stop();
    ASSERT_TRUE(WaitFor([&] { return rig.Disconnects > 0 && !rig.S.HasReader(); }, 5s));
    EXPECT_FALSE(rig.S.IsConnected());
    EXPECT_EQ(rig.S.GetSessionState(), ssNoSession);
    EXPECT_EQ(rig.Disconnects, 1);
    EXPECT_EQ(rig.Fails, 0);
}
