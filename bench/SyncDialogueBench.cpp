// A scripted 3270 dialogue on loopback driven through the sync component: each round types
// a text into the input field with the Enter mnemonic (SendKeys) and waits until the host
// has answered and freed the keyboard (Wait), a thousand times. s3270 plays the same
// dialogue against the same fake TN3270E host in the same run. The host times both alike,
// from the first input to the input after the last timed answer, so start-up, negotiation
// and shutdown do not count. Without s3270 only our time is reported.
//
// Counters: sync_ms and s3270_ms per dialogue, ratio = sync_ms / s3270_ms.

#include "hosts/FakeTn3270Host.h"
#include "uOrv3270e.h"
#include "uOrvSync.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRoundTrips = 1000;
constexpr int kFieldRow = 3, kFieldCol = 9; // attribute cell of the input field, 1-based
constexpr int kFieldAddress = (kFieldRow - 1) * 80 + kFieldCol;
const char* const kS3270 = "/usr/bin/s3270";

std::string Typed(int Round)
{
    return "R" + std::to_string(Round);
}

std::string Title(int Round)
{
    return Round == 0 ? std::string("READY") : "ANSWER " + std::to_string(Round) + ": " + Typed(Round);
}

std::string Screen(const std::string& Heading)
{
    FakeTn3270::TScreen s;
    s.At(1, 2).Field(FakeTn3270::Protected).Text(Heading + " ");
    s.At(kFieldRow, 2).Field(FakeTn3270::Protected).Text("INPUT");
    s.At(kFieldRow, kFieldCol).Field(FakeTn3270::Unprotected).Cursor();
    s.At(kFieldRow, kFieldCol + 20).Field(FakeTn3270::Protected);
    return s.Data();
}

// When each input reached the host, and the first thing that went wrong.
struct TTimings {
    std::mutex Lock;
    std::vector<Clock::time_point> Inputs;
    std::string Error;

    void Note(const std::string& Why)
    {
        std::lock_guard<std::mutex> g(Lock);
        if (Error.empty())
            Error = Why;
    }
    std::optional<double> Seconds(int Rounds)
    {
        std::lock_guard<std::mutex> g(Lock);
        if (!Error.empty() || static_cast<int>(Inputs.size()) <= Rounds)
            return std::nullopt;
        return std::chrono::duration<double>(Inputs[static_cast<size_t>(Rounds)] - Inputs[0]).count();
    }
};

// The host: the first screen, then for each input a screen naming the round and the text.
TFakeScript EchoHost(std::shared_ptr<TTimings> T, bool AskResponses)
{
    FakeTn3270::TOptions options;
    options.AskResponses = AskResponses;
    auto conv = std::make_shared<FakeTn3270::TTn3270Conversation>(options, std::make_shared<FakeTn3270::TLog>());
    TFakeScript s;
    s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    s.Do(
        [conv, T](TFakeConnection& c, std::string& why) {
            if (!conv->Send(c, Screen(Title(0)), why))
                return false;
            for (int round = 1;; ++round) {
                const std::optional<FakeTn3270::TInput> in = conv->NextInput(c, 10000, why);
                if (!in)
                    return c.ClientClosed();
                {
                    std::lock_guard<std::mutex> g(T->Lock);
                    T->Inputs.push_back(Clock::now());
                }
                if (in->Aid != 0x7D || in->FieldAt(kFieldAddress) != Typed(round))
                    T->Note("round " + std::to_string(round) + ": the host got \"" + in->FieldAt(kFieldAddress) + "\"");
                if (!conv->Send(c, Screen(Title(round)), why))
                    return false;
            }
        },
        "echo");
    return s;
}

// Ours: SendKeys, then Wait, with XLockDelay 0.
std::string RunSync(int Port, int Rounds)
{
    TOrv3270E session;
    session.SetConnString("127.0.0.1;PORT=" + std::to_string(Port) + ";TRM=IBM-3278-2-E");
    session.SetXLockDelay(0);
    TOrvSync sync;
    sync.SetOrvCom(&session);
    std::string error;
    if (!sync.Connect(10000) || !sync.WaitFor(Title(0), 10000))
        error = "sync: no first screen";
    for (int round = 1; round <= Rounds && error.empty(); ++round) {
        sync.SendKeys(Typed(round) + "@E");
        if (!sync.Wait(10000))
            error = "sync: no unlock in round " + std::to_string(round) + " (session locked: " +
                    (session.IsLocked() ? "yes" : "no") + ", status \"" + session.GetStatus() + "\", row 1: \"" +
                    session.Screen()->RowText(0) + "\")";
    }
    if (error.empty() && !sync.WaitFor(Title(Rounds), 10000))
        error = "sync: the last answer is not on the screen";
    sync.Disconnect(10000);
    return error;
}

// s3270 with the whole dialogue as its script on stdin, its unlock delay off as our
// XLockDelay is 0.
std::string RunS3270(int Port, int Rounds)
{
    std::string script = "Connect(127.0.0.1:" + std::to_string(Port) + ")\nWait(10,InputField)\n";
    for (int round = 1; round <= Rounds; ++round)
        script += "String(\"" + Typed(round) + "\")\nEnter()\nWait(10,Unlock)\n";
    script += "Ascii(0,0,80)\nDisconnect()\nQuit()\n";
    QProcess p;
    p.start(kS3270, {"-model", "3278-2", "-xrm", "s3270.unlockDelay: false"});
    if (!p.waitForStarted(10000))
        return "s3270 did not start";
    p.write(script.data(), static_cast<qint64>(script.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return "s3270 did not finish";
    }
    const std::string out = p.readAllStandardOutput().toStdString();
    if (out.find("\nerror") != std::string::npos || out.rfind("error", 0) == 0)
        return "s3270 reported an error";
    if (out.find(Title(Rounds)) == std::string::npos)
        return "s3270 did not see the last answer";
    return {};
}

// One dialogue against a fresh host; the host's time of kRoundTrips round trips.
std::optional<double> Dialogue(std::string (*Client)(int, int), bool AskResponses, std::string& Error)
{
    auto t = std::make_shared<TTimings>();
    TFakeHost host;
    const int port = host.Start(EchoHost(t, AskResponses));
    // One round more than timed: its input stops the clock.
    Error = Client(port, kRoundTrips + 1);
    host.Stop();
    for (const std::string& e : host.Errors())
        if (Error.empty())
            Error = "host: " + e;
    if (Error.empty() && !t->Error.empty())
        Error = "host: " + t->Error;
    const std::optional<double> s = t->Seconds(kRoundTrips);
    if (!Error.empty() || !s)
        return std::nullopt;
    return s;
}

void BM_SyncDialogue1000(benchmark::State& State)
{
    const bool withS3270 = access(kS3270, X_OK) == 0;
    const bool responses = State.range(0) != 0;
    double ours = 0, theirs = 0;
    for (auto _ : State) {
        std::string error;
        const std::optional<double> sync = Dialogue(RunSync, responses, error);
        if (!sync) {
            State.SkipWithError(error.empty() ? "sync: the dialogue did not finish" : error.c_str());
            return;
        }
        State.SetIterationTime(*sync);
        ours += *sync;
        if (withS3270) {
            const std::optional<double> peer = Dialogue(RunS3270, responses, error);
            if (!peer) {
                State.SkipWithError(error.empty() ? "s3270: the dialogue did not finish" : error.c_str());
                return;
            }
            theirs += *peer;
        }
    }
    const double n = static_cast<double>(State.iterations());
    State.counters["round_trips"] = kRoundTrips;
    State.counters["sync_ms"] = ours / n * 1000;
    if (theirs > 0) {
        State.counters["s3270_ms"] = theirs / n * 1000;
        State.counters["ratio"] = ours / theirs;
    }
}
// With TN3270E responses asked for each host record, and without.
BENCHMARK(BM_SyncDialogue1000)->ArgName("responses")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
