/*
 * Gives tests a scripted telnet peer. TFakeHost listens on loopback, and its accept thread gives
 * each new connection its own server thread that plays one TFakeScript. A script is a list of
 * named steps; each step works on a TFakeConnection, which buffers everything read in FIn. A
 * cursor in the connection marks how far earlier expectations have consumed, so each expectation
 * starts where the previous one stopped. Failed steps go into the host's error list under FLock,
 * and a condition variable wakes tests waiting for connections to finish.
 */
#include "FakeHost.h"

#include "support/TestSupport.h"


#include <algorithm>
#include <latch>

using TClock = std::chrono::steady_clock;

namespace FakeTelnet {

std::string Cmd(char Verb, int Option)
{
    // Three bytes: IAC, then the verb, then the option code narrowed to a char.
    return std::string{IAC, Verb, static_cast<char>(Option)};
}

std::string Sub(const std::string& Data)
{
    // The sub-negotiation frame. Data is not escaped here, so callers must not put IAC bytes in
    // it.
    return std::string{IAC, SB} + Data + std::string{IAC, SE};
}

// Doubles each IAC so the receiver can tell data from commands, then ends the record: data 41 FF
// becomes 41 FF FF, then IAC EOR.
std::string Record(const std::string& Data)
{
    std::string out;
    for (char c : Data) {
        out.push_back(c);
        if (c == IAC)
            out.push_back(IAC);
    }
    return out + std::string{IAC, EOR};
}

} // namespace FakeTelnet

// ---------------------------------------------------------------------------------------
// TFakeConnection

TFakeConnection::TFakeConnection(std::unique_ptr<TClientSocket> Socket, int Index) : FSocket(std::move(Socket)), FIndex(Index) {}

void TFakeConnection::Send(const std::string& Bytes)
{
    FSocket->Send(Bytes.data(), static_cast<int>(Bytes.size()));
}

// Appends what arrived within TimeoutMs. It returns true only when bytes were added. A plain
// time-out returns false and leaves FEof clear, so callers loop until their own deadline. A closed
// socket, a receive error or a zero-length receive all mark the end for good.
bool TFakeConnection::ReadMore(int TimeoutMs)
{
    if (FEof)
        return false;
    const TClientSocket::TWaitResult w = FSocket->WaitForData(TimeoutMs);
    if (w == TClientSocket::wrClosed) {
        // This side closed the connection: nothing more can come.
        std::lock_guard<std::mutex> g(FLock);
        FEof = true;
        return false;
    }
    if (w != TClientSocket::wrReady)
        return false;
    char buf[8192];
    int n = 0;
    // A receive error counts as the end of input, the same as a zero-byte read.
    try {
        n = FSocket->Receive(buf, sizeof buf);
    } catch (const ESocketError&) {
        n = 0;
    }
    std::lock_guard<std::mutex> g(FLock);
    if (n <= 0) {
        FEof = true;
        return false;
    }
    FIn.append(buf, static_cast<size_t>(n));
    return true;
}

// Compares the Bytes.size() bytes after the cursor with Bytes. A full match moves the cursor past
// them. Once enough bytes are in, or the input has ended, any difference fails. A partial arrival
// that already differs fails at once without waiting. A partial arrival that agrees so far goes on
// reading until the deadline.
bool TFakeConnection::Expect(const std::string& Bytes, int TimeoutMs, std::string& Why)
{
    const auto deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FLock);
            const std::string have = FIn.substr(FCursor, Bytes.size());
            if (have.size() == Bytes.size() || FEof) {
                if (have == Bytes) {
                    FCursor += Bytes.size();
                    return true;
                }
                if (Bytes.compare(0, have.size(), have) != 0 || FEof) {
                    Why = "expected [" + ToHex(Bytes) + "] got [" + ToHex(FIn.substr(FCursor, Bytes.size() + 16)) + "]" +
                          (FEof ? " and the end" : "");
                    return false;
                }
            } else if (Bytes.compare(0, have.size(), have) != 0) {
                Why = "expected [" + ToHex(Bytes) + "] got [" + ToHex(have) + "]";
                return false;
            }
        }
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count());
        if (left <= 0) {
            std::lock_guard<std::mutex> g(FLock);
            Why = "expected [" + ToHex(Bytes) + "] but only [" + ToHex(FIn.substr(FCursor)) + "] came in time";
            return false;
        }
        // Reads in slices of at most 100 ms so the deadline is checked often, even when nothing
        // arrives.
        ReadMore(std::min(left, 100));
    }
}

// Unlike Expect, this skips any bytes before the match; the cursor lands just past the first
// occurrence. A search runs before the end-of-input check, so bytes received before the client
// closed still count.
bool TFakeConnection::ExpectSomewhere(const std::string& Bytes, int TimeoutMs, std::string& Why)
{
    const auto deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FLock);
            const size_t at = FIn.find(Bytes, FCursor);
            if (at != std::string::npos) {
                FCursor = at + Bytes.size();
                return true;
            }
        }
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count());
        if (left <= 0 || FEof) {
            std::lock_guard<std::mutex> g(FLock);
            Why = "expected [" + ToHex(Bytes) + "] somewhere in [" + ToHex(FIn.substr(FCursor)) + "]";
            return false;
        }
        ReadMore(std::min(left, 100));
    }
}

// Passes when the time runs out, or when the client closes, with nothing beyond the cursor. Any
// unconsumed byte, even one that arrived before the call, fails it.
bool TFakeConnection::ExpectNothing(int Ms, std::string& Why)
{
    const auto deadline = TClock::now() + std::chrono::milliseconds(Ms);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FLock);
            if (FCursor < FIn.size()) {
                Why = "unexpected [" + ToHex(FIn.substr(FCursor)) + "]";
                return false;
            }
        }
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count());
        if (left <= 0)
            return true;
        // ReadMore also returns false on a plain time-out, so only a false result together with
        // the end of input stops early.
        if (!ReadMore(std::min(left, 100)) && FEof)
            return true;
    }
}

// Rescans from the cursor on every pass and moves the cursor only when IAC EOR completes a record.
// That way a command cut off at the end of the buffer, or a record that is not finished, is
// retried whole after more input arrives. Skipped commands are consumed together with the record
// they precede.
std::optional<std::string> TFakeConnection::NextRecord(int TimeoutMs)
{
    using namespace FakeTelnet;
    const auto deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FLock);
            std::string data;
            size_t i = FCursor;
            while (i < FIn.size()) {
                const char c = FIn[i];
                if (c != IAC) {
                    data.push_back(c);
                    ++i;
                    continue;
                }
                // A lone IAC at the end of the buffer: its verb has not arrived yet.
                if (i + 1 >= FIn.size())
                    break;
                const char v = FIn[i + 1];
                if (v == IAC) {
                    data.push_back(IAC);
                    i += 2;
                } else if (v == EOR) {
                    FCursor = i + 2;
                    return data;
                } else if (v == DO || v == DONT || v == WILL || v == WONT) {
                    if (i + 2 >= FIn.size())
                        break;
                    i += 3;
                } else if (v == SB) {
                    // Skips the whole sub-negotiation up to its IAC SE; without the end marker the
                    // record waits for more input.
                    const size_t end = FIn.find(std::string{IAC, SE}, i + 2);
                    if (end == std::string::npos)
                        break;
                    i = end + 2;
                } else {
                    // Any other two-byte command (NOP, GA and so on) is dropped from the record.
                    i += 2;
                }
            }
        }
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count());
        // On time-out or end of input the cursor stays where it was, so the partly received record
        // is still pending.
        if (left <= 0 || FEof)
            return std::nullopt;
        ReadMore(std::min(left, 100));
    }
}

// Takes the first IAC SB after the cursor and its closing IAC SE. Everything before the IAC SB is
// discarded along with the sub-negotiation itself.
std::optional<std::string> TFakeConnection::NextSubNegotiation(int TimeoutMs)
{
    using namespace FakeTelnet;
    const auto deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FLock);
            const size_t sb = FIn.find(std::string{IAC, SB}, FCursor);
            if (sb != std::string::npos) {
                const size_t se = FIn.find(std::string{IAC, SE}, sb + 2);
                if (se != std::string::npos) {
                    FCursor = se + 2;
                    return FIn.substr(sb + 2, se - sb - 2);
                }
            }
        }
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count());
        if (left <= 0 || FEof)
            return std::nullopt;
        ReadMore(std::min(left, 100));
    }
}

// Reading goes on while waiting, so anything the client sends before closing is still recorded in
// FIn.
bool TFakeConnection::WaitClientClose(int TimeoutMs)
{
    const auto deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!FEof) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count());
        if (left <= 0)
            return false;
        ReadMore(std::min(left, 100));
    }
    return true;
}

void TFakeConnection::Close()
{
    FSocket->Close();
}

void TFakeConnection::Reset()
{
    FSocket->Reset();
}

std::string TFakeConnection::Received() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FIn;
}

std::string TFakeConnection::Pending() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FIn.substr(FCursor);
}

// ---------------------------------------------------------------------------------------
// TFakeScript

TFakeScript& TFakeScript::Send(const std::string& Bytes)
{
    // Each builder method only appends a step; nothing is sent until Serve plays the script.
    // Lambdas capture their arguments by value, so the script owns its data.
    return Do(
        [Bytes](TFakeConnection& c, std::string&) {
            c.Send(Bytes);
            return true;
        },
        "send " + ToHex(Bytes.substr(0, 16)));
}

TFakeScript& TFakeScript::SendRecord(const std::string& Data)
{
    return Send(FakeTelnet::Record(Data));
}

TFakeScript& TFakeScript::Expect(const std::string& Bytes, int TimeoutMs)
{
    return Do([Bytes, TimeoutMs](TFakeConnection& c, std::string& why) { return c.Expect(Bytes, TimeoutMs, why); },
              "expect " + ToHex(Bytes.substr(0, 16)));
}

TFakeScript& TFakeScript::ExpectSomewhere(const std::string& Bytes, int TimeoutMs)
{
    return Do([Bytes, TimeoutMs](TFakeConnection& c, std::string& why) { return c.ExpectSomewhere(Bytes, TimeoutMs, why); },
              "expect somewhere " + ToHex(Bytes.substr(0, 16)));
}

TFakeScript& TFakeScript::ExpectRecord(const std::string& Data, int TimeoutMs)
{
    return Do(
        [Data, TimeoutMs](TFakeConnection& c, std::string& why) {
            const std::optional<std::string> r = c.NextRecord(TimeoutMs);
            if (r && *r == Data)
                return true;
            why = r ? "record [" + ToHex(*r) + "] instead of [" + ToHex(Data) + "]" : "no record";
            return false;
        },
        "expect record");
}

TFakeScript& TFakeScript::ExpectNothing(int Ms)
{
    return Do([Ms](TFakeConnection& c, std::string& why) { return c.ExpectNothing(Ms, why); }, "expect nothing");
}

// Adds one Send step per piece, with a Pause between pieces and none after the last: 10 bytes in
// pieces of 4 become sends of 4, 4 and 2 bytes with two pauses.
TFakeScript& TFakeScript::SendInPieces(const std::string& Bytes, size_t Piece, int PauseMs)
{
    for (size_t at = 0; at < Bytes.size(); at += Piece) {
        Send(Bytes.substr(at, Piece));
        if (at + Piece < Bytes.size())
            Pause(PauseMs);
    }
    return *this;
}

TFakeScript& TFakeScript::Pause(int Ms)
{
    return Do(
        [Ms](TFakeConnection&, std::string&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
            return true;
        },
        "pause");
}

TFakeScript& TFakeScript::Close()
{
    return Do(
        [](TFakeConnection& c, std::string&) {
            c.Close();
            return true;
        },
        "close");
}

TFakeScript& TFakeScript::Reset()
{
    return Do(
        [](TFakeConnection& c, std::string&) {
            c.Reset();
            return true;
        },
        "reset");
}

TFakeScript& TFakeScript::WaitClientClose(int TimeoutMs)
{
    return Do(
        [TimeoutMs](TFakeConnection& c, std::string& why) {
            if (c.WaitClientClose(TimeoutMs))
                return true;
            why = "the client did not close";
            return false;
        },
        "wait for the client to close");
}

// Appends the step; each builder returns *this so calls can be chained.
TFakeScript& TFakeScript::Do(TAction Action, std::string Name)
{
    FSteps.push_back({std::move(Name), std::move(Action)});
    return *this;
}

// ---------------------------------------------------------------------------------------
// TFakeHost

TFakeHost::TFakeHost() = default;

TFakeHost::~TFakeHost()
{
    Stop();
}

void TFakeHost::UseTls(const std::string& CertFile, const std::string& KeyFile)
{
    FTls = std::make_unique<TTlsServerContext>(CertFile, KeyFile);
}

// Connection i gets script i by accept order. The scripts are stored before the accept thread
// starts, and Serve keeps pointers into FScripts, so they must not change while the host runs.
int TFakeHost::Start(std::vector<TFakeScript> Scripts, bool RepeatLast, int Port)
{
    FScripts = std::move(Scripts);
    FRepeatLast = RepeatLast;
    FListener.Listen("127.0.0.1", Port);
    // With Port 0 the listener picks a free port, and this reads back the real one.
    FPort = FListener.Port();
    // Start returns once the accept thread runs, so that a test that then takes the
    // process's descriptors away finds no thread still on its way in.
    std::latch running(1);
    FAcceptThread = std::thread([this, &running] {
        running.count_down();
        AcceptLoop();
    });
    running.wait();
    return FPort;
}

// Order matters here. The listener closes and the accept thread is joined first, so no server
// thread can be added after FServers is taken. Connections are copied and server threads joined
// outside FLock, because Serve takes FLock as it ends. Closing the connections makes their
// WaitClientClose loops end.
void TFakeHost::Stop()
{
    FStop = true;
    FListener.Close();
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    std::vector<std::shared_ptr<TFakeConnection>> conns;
    std::vector<std::thread> servers;
    {
        std::lock_guard<std::mutex> g(FLock);
        conns = FConnections;
        servers.swap(FServers);
    }
    // Closing each connection ends its server's reading so the joins below can finish.
    for (auto& c : conns)
        c->Close();
    for (auto& t : servers)
        t.join();
}

void TFakeHost::Fail(const std::string& Text)
{
    std::lock_guard<std::mutex> g(FLock);
    FErrors.push_back(Text);
    FChanged.notify_all();
}

// Accept waits at most 200 ms, so FStop is checked regularly. A failed accept is recorded and the
// loop goes on until FStop is set.
void TFakeHost::AcceptLoop()
{
    while (!FStop) {
        std::unique_ptr<TClientSocket> s;
        try {
            s = FListener.Accept(200, FTls.get());
        } catch (const std::exception& e) {
            Fail(std::string("accept: ") + e.what());
            continue;
        }
        if (!s)
            continue;
        std::lock_guard<std::mutex> g(FLock);
        const int index = static_cast<int>(FConnections.size());
        auto conn = std::make_shared<TFakeConnection>(std::move(s), index);
        FConnections.push_back(conn);
        // A connection beyond the scripts plays the last one under RepeatLast; otherwise it gets
        // no script, and Serve closes it at once.
        const TFakeScript* script = nullptr;
        if (index < static_cast<int>(FScripts.size()))
            script = &FScripts[static_cast<size_t>(index)];
        else if (FRepeatLast && !FScripts.empty())
            script = &FScripts.back();
        // The server thread shares ownership of the connection, so the connection outlives a Stop
        // that runs while its steps are still playing.
        FServers.emplace_back([this, conn, script] { Serve(conn, script); });
        FChanged.notify_all();
    }
}

// Plays the steps in order and stops at the first failure, which is recorded with its 1-based step
// number and name. An exception in a step counts as a failure with its text as the reason. After
// the steps, or at once without a script, the thread reads until the client closes or the host
// stops. Only then does it count the connection as done.
void TFakeHost::Serve(std::shared_ptr<TFakeConnection> Conn, const TFakeScript* Script)
{
    if (Script) {
        size_t n = 0;
        for (const TFakeScript::TStep& step : Script->Steps()) {
            std::string why;
            bool ok = false;
            try {
                ok = step.Action(*Conn, why);
            } catch (const std::exception& e) {
                why = e.what();
            }
            ++n;
            if (!ok) {
                Fail("connection " + std::to_string(Conn->Index()) + " step " + std::to_string(n) + " (" + step.Name + "): " + why);
                break;
            }
            if (FStop)
                break;
        }
    } else {
        Conn->Close();
    }
    // Keep reading (and recording) until the client goes or the host stops.
    while (!FStop && !Conn->WaitClientClose(100)) {
    }
    Conn->Close();
    std::lock_guard<std::mutex> g(FLock);
    ++FDone;
    FChanged.notify_all();
}

// Wakes on each notify from Serve or Fail and returns whether at least Count connections finished
// before the time-out.
bool TFakeHost::WaitConnectionsDone(int Count, std::chrono::milliseconds Timeout)
{
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, Timeout, [&] { return FDone >= Count; });
}

int TFakeHost::ConnectionsAccepted() const
{
    std::lock_guard<std::mutex> g(FLock);
    return static_cast<int>(FConnections.size());
}

int TFakeHost::ConnectionsDone() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FDone;
}

std::vector<std::string> TFakeHost::Errors() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FErrors;
}

// The connection pointer is copied under FLock and read outside it, so the host's lock is not held
// while the connection locks its own buffer.
std::string TFakeHost::Received(int Index) const
{
    std::shared_ptr<TFakeConnection> c;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (Index < 0 || Index >= static_cast<int>(FConnections.size()))
            return std::string();
        c = FConnections[static_cast<size_t>(Index)];
    }
    return c->Received();
}

// Polls every 5 ms and checks once more after the deadline, so bytes that arrived at the last
// moment still count.
bool TFakeHost::WaitReceived(int Index, size_t Bytes, std::chrono::milliseconds Timeout) const
{
    const auto deadline = TClock::now() + Timeout;
    while (TClock::now() < deadline) {
        if (Received(Index).size() >= Bytes)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Received(Index).size() >= Bytes;
}
