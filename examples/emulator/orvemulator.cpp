// orvemulator: a window with the emulator control, its AID-key hook and the status bar,
// bound to a TN3270E session.
//
//   orvemulator                      the bundled demo host on loopback (logon, menu, exit)
//   orvemulator "host;PORT=23;TRM=IBM-3278-2-E"   a connection string
//
// On the offscreen platform (QT_QPA_PLATFORM=offscreen) it grabs the window to
// orvemulator.png, in $ORV_TEST_OUTPUT_DIR or the current folder, once the first screen
// is shown, and ends: 0 when a screen came within 20 seconds, 1 otherwise.

#include "hosts/FakeTn3270Host.h"
#include "uOrv3270e.h"
#include "uOrvAidHook.h"
#include "uOrvEmulator.h"
#include "uOrvPanel.h"
#include "uOrvStatusBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The first screen is on the control: painted from the session's newest snapshot, and the
// host has let go of the keyboard.
bool FirstScreenShown(TOrv3270E& Session, TOrvEmulator& Emulator)
{
    const auto shown = Emulator.ShownScreen();
    return Session.ScreenCount() > 0 && shown && shown->Sequence == Session.Screen()->Sequence && !Session.IsLocked();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool offscreen = QGuiApplication::platformName() == "offscreen";

    std::unique_ptr<TFakeHost> host;
    std::string conn = argc > 1 ? argv[1] : "";
    if (conn.empty()) {
        host = std::make_unique<TFakeHost>();
        const int port = host->Start(FakeTn3270::DemoDialogue(FakeTn3270::TOptions(), std::make_shared<FakeTn3270::TLog>()));
        conn = "127.0.0.1;PORT=" + std::to_string(port) + ";TRM=IBM-3278-2-E";
        std::printf("Demo host listening on 127.0.0.1:%d\n", port);
        std::fflush(stdout);
    }

    int rc = 0;
    {
        TOrv3270E session;
        session.SetConnString(conn);

        QMainWindow window;
        window.setWindowTitle("orvkit emulator");
        auto* panel = new TOrvPanel(nullptr, &window);
        window.setCentralWidget(panel);
        auto* emulator = new TOrvEmulator(nullptr, panel);
        TOrvAidHook hook;
        auto* status = new TOrvStatusBar(nullptr, &window);
        window.setStatusBar(status);

        emulator->SetOrvAidHook(&hook);
        emulator->SetOrvCom(&session);
        status->SetOrvCom(&session);
        status->SetOrvEmulator(emulator);
        window.resize(800, 480);
        window.show();
        emulator->setFocus();
        session.Connect();

        QElapsedTimer clock;
        QTimer poll;
        if (offscreen) {
            clock.start();
            poll.setInterval(50);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (FirstScreenShown(session, *emulator)) {
                    poll.stop();
                    const QString dir = qEnvironmentVariableIsEmpty("ORV_TEST_OUTPUT_DIR")
                        ? QDir::currentPath() : qEnvironmentVariable("ORV_TEST_OUTPUT_DIR");
                    const QString file = QDir(dir).filePath("orvemulator.png");
                    if (!window.grab().save(file)) {
                        std::printf("Could not write %s\n", qPrintable(file));
                        rc = 1;
                    } else {
                        std::printf("First screen grabbed to %s\n", qPrintable(file));
                    }
                    app.quit();
                } else if (clock.elapsed() > 20000) {
                    poll.stop();
                    std::printf("No screen came (%s).\n", session.LastErrMsg().empty() ? "time-out" : session.LastErrMsg().c_str());
                    rc = 1;
                    app.quit();
                }
            });
            poll.start();
        }
        app.exec();

        status->SetOrvCom(nullptr);
        emulator->SetOrvCom(nullptr);
        session.Disconnect();
        QElapsedTimer wait;
        wait.start();
        while (session.HasReader() && wait.elapsed() < 5000)
            app.processEvents(QEventLoop::AllEvents, 20);
    }
    if (host)
        host->Stop();
    std::fflush(stdout);
    return rc;
}
