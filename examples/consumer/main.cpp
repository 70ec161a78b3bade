// orvconsumer host:port [user]: logs on to the demo host's logon screen with a user id and
// prints the screen that answers. The demo host runs on its own with `orvdemo --serve PORT`.

#include <OrvkitVersion.h>
#include <uOrv3270e.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <string>

// Set when the connection failed or ended; LastErrMsg then says why.
static std::atomic<bool> gEnded{false};

// Runs Qt's events until Text is on the screen and the keyboard is free (20 s at most), or
// the connection fails or ends.
static bool WaitFor(TOrv3270E& Session, const std::string& Text)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000 && !gEnded.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!Session.IsLocked() && Session.GetScreenText(1, 1 << 16, false, false).find(Text) != std::string::npos)
            return true;
        QThread::msleep(20);
    }
    const std::string why = Session.LastErrMsg();
    if (gEnded.load())
        std::printf("The connection ended: %s\n", why.empty() ? "the host closed it." : why.c_str());
    else
        std::printf("\"%s\" did not come (%s)\n", Text.c_str(), why.empty() ? "time-out" : why.c_str());
    return false;
}

static void Print(TOrv3270E& Session)
{
    for (int row = 1; row <= Session.GetRows(); ++row)
        std::printf("%s\n", Session.GetScreenRow(row).c_str());
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string hostPort = argc > 1 ? argv[1] : "";
    const std::string user = argc > 2 ? argv[2] : "DEMO";
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) {
        std::fprintf(stderr, "usage: orvconsumer host:port [user]\n");
        return 2;
    }
    std::printf("orvkit %s\n", ORVKIT_VERSION_STRING);

    TOrv3270E session;
    session.SetConnString(hostPort.substr(0, colon) + ";PORT=" + hostPort.substr(colon + 1) + ";TRM=IBM-3278-2-E");
    // A failed connect says why at once ("Can't establish the connection. host:port: ...").
    session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([](TObject*) { gEnded = true; }), ceSessionConnectFail);
    session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([](TObject*) { gEnded = true; }), ceSessionDisconnected);
    session.Connect();
    if (!WaitFor(session, "User ID"))
        return 1;
    session.SendKeys(user + "@E"); // into the field at the cursor, then ENTER
    if (!WaitFor(session, "Welcome, " + user + "."))
        return 1;
    Print(session);
    session.Disconnect();
    return 0;
}
