// orvconsumer host:port [user]: logs on to the demo host's logon screen with a user id and
// prints the screen that answers. The demo host runs on its own with `orvdemo --serve PORT`.

#include <ByteString.h>
#include <OrvkitVersion.h>
#include <uOrv3270e.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <string>

// The terminal's text (argv, what is printed) is in the locale's encoding; the session takes
// and gives host text (keys typed, screen text) in the code page its table gives, and
// converts it to and from Qt text itself (HostBytes, HostText).
static void Say(const QString& Line) { std::printf("%s\n", Line.toLocal8Bit().constData()); }

// Set when the connection failed or ended; LastErrMsg then says why.
static std::atomic<bool> gEnded{false};

// Runs Qt's events until Text is on the screen and the keyboard is free (20 s at most), or
// the connection fails or ends.
static bool WaitFor(TOrv3270E& Session, const QString& Text)
{
    const std::string wanted = Session.HostBytes(Text);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000 && !gEnded.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!Session.IsLocked() && Session.GetScreenText(1, 1 << 16, false, false).find(wanted) != std::string::npos)
            return true;
        QThread::msleep(20);
    }
    // A message of the library is a component string: Windows-1252 bytes.
    const QString why = BytesToQString(Session.LastErrMsg());
    if (gEnded.load())
        Say(QStringLiteral("The connection ended: %1").arg(why.isEmpty() ? QStringLiteral("the host closed it.") : why));
    else
        Say(QStringLiteral("\"%1\" did not come (%2)").arg(Text, why.isEmpty() ? QStringLiteral("time-out") : why));
    return false;
}

static void Print(TOrv3270E& Session)
{
    for (int row = 1; row <= Session.GetRows(); ++row)
        Say(Session.HostText(Session.GetScreenRow(row)));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments(); // decoded from the locale's encoding
    // host:port goes into the connection string, a component string (Windows-1252 bytes).
    const std::string hostPort = args.size() > 1 ? QStringToBytes(args[1]) : std::string();
    const QString user = args.size() > 2 ? args[2] : QStringLiteral("DEMO");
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
    if (!WaitFor(session, QStringLiteral("User ID")))
        return 1;
    session.SendKeys(session.HostBytes(user) + "@E"); // into the field at the cursor, then ENTER
    if (!WaitFor(session, QStringLiteral("Welcome, %1.").arg(user)))
        return 1;
    Print(session);
    session.Disconnect();
    return 0;
}
