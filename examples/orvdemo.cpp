// orvdemo: connects a TN3270E session, prints each screen as text, types into the field
// under the cursor and sends ENTER.
//
//   orvdemo                          the bundled demo host on loopback (logon, menu, exit)
//   orvdemo host:port [text]         a real host: types text (default "DEMO"), ENTER, ends;
//                                    a first screen without an input field is only printed
//   orvdemo "host;PORT=23;TRM=IBM-3278-2-E" [text]   a connection string
//   orvdemo --serve [port]           only the demo host, on 127.0.0.1:port (0 or none: a
//                                    free port), for other programs, until Ctrl+C
//
// As a client it waits at most 20 seconds for any screen and always ends by itself.

#include "ByteString.h"
#include "hosts/FakeTn3270Host.h"
#include "uOrv3270e.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>

using namespace std::chrono;

namespace {

// A line for the terminal, in the locale's encoding. Host text becomes Qt text through the
// session (HostText, HostBytes), which knows the code page its table gives.
void Say(const QString& Line)
{
    std::printf("%s\n", Line.toLocal8Bit().constData());
}

std::atomic<int> gScreens{0};
std::atomic<bool> gDisconnected{false};

// Waits until Done() or the time runs out, keeping Qt's queued calls flowing.
template <class F>
bool WaitUntil(F Done, milliseconds Timeout = seconds(20))
{
    const auto end = steady_clock::now() + Timeout;
    while (!Done()) {
        if (steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// The next screen after Seen screens: it came, the keyboard is free, and the host has
// been quiet for a moment (a screen may come in several records).
bool WaitScreen(TOrv3270E& S, int Seen)
{
    if (!WaitUntil([&] { return (gScreens.load() > Seen && (!S.IsLocked() || gDisconnected.load())) || gDisconnected.load(); }))
        return false;
    if (gScreens.load() <= Seen)
        return false;
    int count = gScreens.load();
    for (;;) {
        std::this_thread::sleep_for(milliseconds(150));
        if (gScreens.load() == count)
            return true;
        count = gScreens.load();
    }
}

void PrintScreen(TOrv3270E& S, const char* Title)
{
    const int rows = S.GetRows(), cols = S.GetCols();
    std::printf("---- %s (%dx%d) %s\n", Title, rows, cols, std::string(cols > 40 ? cols - 30 : 10, '-').c_str());
    for (int r = 1; r <= rows; ++r) {
        std::string line = S.GetScreenRow(r);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        Say(S.HostText(line));
    }
    std::fflush(stdout);
}

// The demo host on its own: every connection plays the dialogue, until SIGINT or SIGTERM.
int Serve(const std::string& PortText)
{
    char* end = nullptr;
    const long port = std::strtol(PortText.c_str(), &end, 10);
    if (PortText.empty() || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "usage: orvdemo --serve [port]   (port 0 to 65535; 0 picks a free one)\n");
        return 2;
    }
    // The stop signals are taken by sigwait below, never by a thread of the host.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    TFakeHost host;
    int listening = 0;
    try {
        listening = host.Start(FakeTn3270::DemoDialogue(FakeTn3270::TOptions(), std::make_shared<FakeTn3270::TLog>()), true,
                               static_cast<int>(port));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The demo host cannot listen: %s\n", e.what());
        return 1;
    }
    std::printf("Demo host listening on 127.0.0.1:%d (Ctrl+C ends it)\n", listening);
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
    host.Stop();
    std::printf("Demo host stopped.\n");
    return 0;
}

std::string ConnectionString(const std::string& Arg)
{
    if (Arg.find(';') != std::string::npos)
        return Arg;
    const size_t colon = Arg.rfind(':');
    if (colon != std::string::npos && Arg.find(':') == colon)
        return Arg.substr(0, colon) + ";PORT=" + Arg.substr(colon + 1);
    return Arg;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--serve")
        return Serve(argc > 2 ? argv[2] : "0");
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments(); // decoded from the locale's encoding
    const bool demo = args.size() < 2 || args[1].isEmpty();
    const QString text = args.size() > 2 ? args[2] : QStringLiteral("DEMO");

    std::unique_ptr<TFakeHost> host;
    std::string conn;
    if (demo) {
        host = std::make_unique<TFakeHost>();
        const int port = host->Start(FakeTn3270::DemoDialogue(FakeTn3270::TOptions(), std::make_shared<FakeTn3270::TLog>()));
        conn = "127.0.0.1;PORT=" + std::to_string(port) + ";TRM=IBM-3278-2-E";
        std::printf("Demo host listening on 127.0.0.1:%d\n", port);
    } else {
        // A connection string is a component string: Windows-1252 bytes.
        conn = ConnectionString(QStringToBytes(args[1]));
    }

    TOrv3270E session;
    session.SetConnString(conn);
    session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([](TObject*) { ++gScreens; }), ceScreenChanged);
    session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([](TObject*) { gDisconnected = true; }), ceSessionDisconnected);
    session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([](TObject*) { gDisconnected = true; }), ceSessionConnectFail);
    Say(QStringLiteral("Connecting to ") + BytesToQString(session.GetHost()));
    session.Connect();

    int rc = 0;
    int seen = 0;
    auto step = [&](const char* Title) {
        if (!WaitScreen(session, seen)) {
            Say(QStringLiteral("No screen came (%1).")
                    .arg(session.LastErrMsg().empty() ? QStringLiteral("time-out") : BytesToQString(session.LastErrMsg())));
            return false;
        }
        seen = gScreens.load();
        PrintScreen(session, Title);
        return true;
    };
    try {
        if (!step("first screen")) {
            rc = 1;
        } else if (session.EditFields()->Count() == 0) {
            // A host may open with a banner or a message screen: nothing to type into is
            // not an error of the dialogue.
            std::printf("no input field on this screen; nothing typed\n");
        } else {
            Say(QStringLiteral("Typing \"%1\" into the field at the cursor and pressing ENTER.").arg(text));
            session.SendKeys(session.HostBytes(text) + "@E");
            if (!step("after ENTER"))
                rc = 1;
            else if (demo) {
                std::printf("Pressing PF3.\n");
                session.SendAid("PF3");
                if (step("after PF3"))
                    WaitUntil([] { return gDisconnected.load(); }, seconds(5));
                else
                    rc = 1;
            }
        }
    } catch (const std::exception& e) {
        std::printf("Error: %s\n", e.what());
        rc = 1;
    }
    session.Disconnect();
    WaitUntil([&] { return !session.HasReader(); }, seconds(5));
    if (host)
        host->Stop();
    std::printf(rc == 0 ? "Done.\n" : "Ended with an error.\n");
    return rc;
}
