// A scripted 3270 dialogue on loopback: the client types a text into the input field,
// sends ENTER and waits until the host's answer is on the screen and the keyboard is
// free again, a thousand times. Our TN3270E session (XLockDelay 0, woken by its own
// events) and s3270 (driven through its script interface on stdin) talk to the same
// fake TN3270E host in the same run; the host times both the same way, from the
// first input to the input that follows the last answer, so neither client's start-up,
// negotiation or shutdown counts. Without s3270 only our time is reported.
//
// The same session also plays the dialogue through the sync component (SendKeys, then
// Wait), as a program or script drives it.
//
// Counters: orv_ms, sync_ms and s3270_ms per dialogue, ratio = orv_ms / s3270_ms and
// sync_ratio = sync_ms / s3270_ms (goal: 0.5 or less).
//
// What loopback itself costs, measured in the same run with bare sockets and nothing else:
// floor2_ms for 1,000 round trips where the thread that sends also reads the answer (as
// s3270 does, one thread beside the host's), floor3_ms where a reader thread of its own
// reads it and wakes the sending thread (as a session with its reader thread does). On
// a virtual machine each thread woken costs tens of microseconds, so floor3_ms is the
// least any client with its own reader thread can take.

#include "hosts/FakeTn3270Host.h"
#include "uOrv3270e.h"
#include "uOrvSync.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace std::chrono;

namespace {

constexpr int kRoundTrips = 1000;
constexpr int kInputRow = 3, kInputCol = 9; // the input field's attribute cell (1-based)
constexpr int kInputAddress = (kInputRow - 1) * 80 + kInputCol;
const char* const kS3270 = "/usr/bin/s3270";

std::string Typed(int Round)
{
    return "T" + std::to_string(Round);
}

// What row 1 shows after the host answered round Round.
std::string Answer(int Round)
{
    return "ANSWER " + std::to_string(Round) + ": " + Typed(Round) + " ";
}

std::string Screen(const std::string& Title)
{
    FakeTn3270::TScreen s;
    s.At(1, 2).Field(FakeTn3270::Protected).Text(Title + " ");
    s.At(kInputRow, 2).Field(FakeTn3270::Protected).Text("INPUT");
    s.At(kInputRow, kInputCol).Field(FakeTn3270::Unprotected).Cursor();
    s.At(kInputRow, kInputCol + 20).Field(FakeTn3270::Protected);
    return s.Data();
}

// What the host saw of one dialogue.
struct TDialogue {
    std::mutex Lock;
    std::vector<steady_clock::time_point> Inputs; // when each input arrived
    std::string Error;                            // the first thing that went wrong
    void Fail(const std::string& Why)
    {
        std::lock_guard<std::mutex> g(Lock);
        if (Error.empty())
            Error = Why;
    }
    // Time of Rounds full round trips, or nothing when the dialogue did not get that far.
    std::optional<duration<double>> Elapsed(int Rounds)
    {
        std::lock_guard<std::mutex> g(Lock);
        if (!Error.empty() || static_cast<int>(Inputs.size()) <= Rounds)
            return std::nullopt;
        return Inputs[static_cast<size_t>(Rounds)] - Inputs[0];
    }
};

// The host's side: a first screen, then one answer per input carrying the input's round
// number and text, until the client leaves.
TFakeScript EchoDialogue(std::shared_ptr<TDialogue> D, bool AskResponses)
{
    FakeTn3270::TOptions options;
    options.AskResponses = AskResponses;
    auto conv = std::make_shared<FakeTn3270::TTn3270Conversation>(options, std::make_shared<FakeTn3270::TLog>());
    TFakeScript s;
    s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    s.Do(
        [conv, D](TFakeConnection& c, std::string& why) {
            if (!conv->Send(c, Screen("READY"), why))
                return false;
            for (int round = 1;; ++round) {
                const std::optional<FakeTn3270::TInput> in = conv->NextInput(c, 10000, why);
                if (!in)
                    return c.ClientClosed();
                {
                    std::lock_guard<std::mutex> g(D->Lock);
                    D->Inputs.push_back(steady_clock::now());
                }
                const std::string text = in->FieldAt(kInputAddress);
                if (in->Aid != 0x7D || text != Typed(round))
                    D->Fail("round " + std::to_string(round) + ": the host got \"" + text + "\"");
                if (!conv->Send(c, Screen("ANSWER " + std::to_string(round) + ": " + text), why))
                    return false;
            }
        },
        "echo");
    return s;
}

// Our session: every round waits on the session's own events (screen changed, keyboard
// unlocked), never on a timer.
std::string RunOrv(int Port, int Rounds)
{
    TOrv3270E s;
    s.SetConnString("127.0.0.1;PORT=" + std::to_string(Port) + ";TRM=IBM-3278-2-E");
    s.SetXLockDelay(0);
    std::mutex m;
    std::condition_variable cv;
    uint64_t events = 0;
    bool gone = false;
    auto note = [&](bool Gone) {
        {
            std::lock_guard<std::mutex> g(m);
            ++events;
            gone = gone || Gone;
        }
        cv.notify_all();
    };
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { note(false); }), ceScreenChanged);
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { note(false); }), ceKbdUnLocked);
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { note(true); }), ceSessionDisconnected);
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { note(true); }), ceSessionConnectFail);

    // Until the keyboard is free and row 1 shows Expected; an event wakes each check.
    auto await = [&](const std::string& Expected) -> bool {
        const auto deadline = steady_clock::now() + seconds(10);
        uint64_t seen = 0;
        for (;;) {
            if (!s.IsLocked()) {
                try {
                    if (s.GetScreenRow(1).find(Expected) != std::string::npos)
                        return true;
                } catch (const std::exception&) {
                    // No screen yet.
                }
            }
            std::unique_lock<std::mutex> l(m);
            if (!cv.wait_until(l, deadline, [&] { return events != seen || gone; }) || gone)
                return false;
            seen = events;
        }
    };

    std::string error;
    s.Connect();
    if (!await("READY ")) {
        error = "ours: no first screen";
    } else {
        try {
            for (int round = 1; round <= Rounds && error.empty(); ++round) {
                s.SendKeys(Typed(round) + "@E");
                if (!await(Answer(round)))
                    error = "ours: no answer in round " + std::to_string(round) + " (row 1: \"" + s.GetScreenRow(1) + "\")";
            }
        } catch (const std::exception& e) {
            error = std::string("ours: ") + e.what();
        }
    }
    s.Disconnect();
    for (int i = 0; i < 500 && s.HasReader(); ++i)
        std::this_thread::sleep_for(milliseconds(10));
    return error;
}

// Our session through the sync component: SendKeys, then Wait, each woken by the session's
// events.
std::string RunSync(int Port, int Rounds)
{
    TOrv3270E s;
    s.SetConnString("127.0.0.1;PORT=" + std::to_string(Port) + ";TRM=IBM-3278-2-E");
    s.SetXLockDelay(0);
    TOrvSync sync;
    sync.SetOrvCom(&s);
    std::string error;
    if (!sync.Connect(10000) || !sync.WaitFor("READY ", 10000))
        error = "sync: no first screen";
    for (int round = 1; round <= Rounds && error.empty(); ++round) {
        sync.SendKeys(Typed(round) + "@E");
        if (!sync.Wait(10000))
            error = "sync: no unlock in round " + std::to_string(round) + " (session " +
                    (s.IsLocked() ? "locked" : "unlocked") + ", row 1: \"" + s.Screen()->RowText(0) + "\")";
    }
    if (error.empty() && !sync.WaitFor(Answer(Rounds), 10000))
        error = "sync: the last answer is not on the screen";
    sync.Disconnect(10000);
    return error;
}

// s3270 with the whole dialogue as its script on stdin. Its unlock delay is off, as our
// XLockDelay is 0, so both take the keyboard back as soon as the host frees it.
std::string RunS3270(int Port, int Rounds, const std::string& Dir)
{
    std::ostringstream script;
    script << "Connect(127.0.0.1:" << Port << ")\nWait(10,InputField)\n";
    for (int round = 1; round <= Rounds; ++round)
        script << "String(\"" << Typed(round) << "\")\nEnter()\nWait(10,Unlock)\n";
    script << "Ascii(0,0,80)\nDisconnect()\nQuit()\n";
    const std::string in = Dir + "/s3270.in", out = Dir + "/s3270.out";
    std::ofstream(in) << script.str();

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{kS3270, "-model", "3278-2", "-xrm", "s3270.unlockDelay: false"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kS3270, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return "s3270 did not start";
    const auto deadline = steady_clock::now() + seconds(120);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "s3270 did not finish";
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    std::ifstream f(out);
    std::stringstream text;
    text << f.rdbuf();
    const std::string result = text.str();
    if (result.find("\nerror") != std::string::npos || result.starts_with("error"))
        return "s3270 reported an error";
    if (result.find(Answer(Rounds)) == std::string::npos)
        return "s3270 did not see the last answer";
    return {};
}

// Reads until Want bytes came; false when the peer closed or nothing came for 10 s.
bool ReadAll(int Fd, size_t Want)
{
    char buf[4096];
    for (size_t got = 0; got < Want;) {
        pollfd p{Fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            return false;
        const ssize_t n = recv(Fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// kRoundTrips round trips of bare sockets on loopback: a short input, a screen-sized
// answer from a host thread. With ReaderThread the answer is read on a thread of its own,
// which wakes the sending thread through a condition variable.
std::optional<double> LoopbackFloor(bool ReaderThread)
{
    constexpr size_t kInput = 16, kAnswer = 400;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listener >= 0)
            close(listener);
        return std::nullopt;
    }
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const int host = connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    if (host < 0) {
        close(client);
        return std::nullopt;
    }
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::thread echo([host] {
        const std::string answer(kAnswer, 'A');
        while (ReadAll(host, kInput))
            if (send(host, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
                return;
    });
    std::mutex m;
    std::condition_variable cv;
    int answers = 0;
    bool failed = false;
    std::thread reader;
    if (ReaderThread)
        reader = std::thread([&] {
            for (int i = 0; i < kRoundTrips; ++i) {
                const bool ok = ReadAll(client, kAnswer);
                {
                    std::lock_guard<std::mutex> g(m);
                    ++answers;
                    failed = !ok;
                }
                cv.notify_all();
                if (!ok)
                    return;
            }
        });
    const std::string input(kInput, 'I');
    bool ok = true;
    const auto start = steady_clock::now();
    for (int i = 0; i < kRoundTrips && ok; ++i) {
        ok = send(client, input.data(), input.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(input.size());
        if (ok && ReaderThread) {
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [&] { return answers > i || failed; });
            ok = !failed;
        } else if (ok) {
            ok = ReadAll(client, kAnswer);
        }
    }
    const duration<double> took = steady_clock::now() - start;
    shutdown(client, SHUT_RDWR);
    shutdown(host, SHUT_RDWR);
    if (reader.joinable())
        reader.join();
    echo.join();
    close(client);
    close(host);
    if (!ok)
        return std::nullopt;
    return took.count();
}

// One dialogue of Client against a fresh host; the host's time of kRoundTrips round trips.
template <class F>
std::optional<double> Dialogue(F Client, bool AskResponses, std::string& Error)
{
    auto d = std::make_shared<TDialogue>();
    TFakeHost host;
    const int port = host.Start(EchoDialogue(d, AskResponses));
    // One round more than timed: the input after the last timed answer ends the clock.
    Error = Client(port, kRoundTrips + 1);
    host.Stop();
    for (const std::string& e : host.Errors())
        if (Error.empty())
            Error = "host: " + e;
    if (Error.empty() && !d->Error.empty())
        Error = "host: " + d->Error;
    const auto t = d->Elapsed(kRoundTrips);
    if (!Error.empty() || !t)
        return std::nullopt;
    return t->count();
}

void BM_Dialogue1000(benchmark::State& State)
{
    char dirTemplate[] = "/tmp/orvdialogueXXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    const bool withS3270 = dir && access(kS3270, X_OK) == 0;
    const bool responses = State.range(0) != 0;
    double orvTotal = 0, syncTotal = 0, s3270Total = 0, floor2Total = 0, floor3Total = 0;
    for (auto _ : State) {
        std::string error;
        const auto orv = Dialogue([](int Port, int Rounds) { return RunOrv(Port, Rounds); }, responses, error);
        if (!orv) {
            State.SkipWithError(error.empty() ? "ours: the dialogue did not finish" : error.c_str());
            break;
        }
        State.SetIterationTime(*orv);
        orvTotal += *orv;
        const auto sync = Dialogue([](int Port, int Rounds) { return RunSync(Port, Rounds); }, responses, error);
        if (!sync) {
            State.SkipWithError(error.empty() ? "sync: the dialogue did not finish" : error.c_str());
            break;
        }
        syncTotal += *sync;
        if (withS3270) {
            const auto peer = Dialogue([&](int Port, int Rounds) { return RunS3270(Port, Rounds, dir); }, responses, error);
            if (!peer) {
                State.SkipWithError(error.empty() ? "s3270: the dialogue did not finish" : error.c_str());
                break;
            }
            s3270Total += *peer;
        }
        const auto floor2 = LoopbackFloor(false);
        const auto floor3 = LoopbackFloor(true);
        if (!floor2 || !floor3) {
            State.SkipWithError("the loopback floor could not be measured");
            break;
        }
        floor2Total += *floor2;
        floor3Total += *floor3;
    }
    if (dir) {
        std::remove((std::string(dir) + "/s3270.in").c_str());
        std::remove((std::string(dir) + "/s3270.out").c_str());
        rmdir(dir);
    }
    const double n = static_cast<double>(State.iterations());
    if (n == 0)
        return;
    State.counters["round_trips"] = kRoundTrips;
    State.counters["orv_ms"] = orvTotal / n * 1000;
    State.counters["sync_ms"] = syncTotal / n * 1000;
    State.counters["floor2_ms"] = floor2Total / n * 1000;
    State.counters["floor3_ms"] = floor3Total / n * 1000;
    if (withS3270 && s3270Total > 0) {
        State.counters["s3270_ms"] = s3270Total / n * 1000;
        State.counters["ratio"] = orvTotal / s3270Total;
        State.counters["sync_ratio"] = syncTotal / s3270Total;
    }
}

} // namespace

// responses:1 has the host ask for a TN3270E response to every screen. s3270 then sends
// two small writes per round trip without TCP_NODELAY and waits out the host's delayed
// acknowledgement each time (about 45 ms), so that form runs once only.
BENCHMARK(BM_Dialogue1000)->ArgName("responses")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Dialogue1000)->ArgName("responses")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // The session's objects expect an application object, as in any Qt program.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
