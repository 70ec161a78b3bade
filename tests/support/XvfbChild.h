#pragma once
// Widget tests that need a real X server: the parent half starts a private Xvfb and runs
// one test of this program again on it (platform xcb); the child half does the work.
// Widget tests only.

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <string>

namespace xvfbchild {

constexpr const char* ChildVariable = "ORV_XCB_CHILD";

// Whether this process is the child half, started by RunChild.
inline bool IsChild() { return qEnvironmentVariableIsSet(ChildVariable); }

struct TResult {
    // Empty when the child ran; otherwise why it could not (a missing tool, no server).
    std::string Skipped;
    int ExitCode = -1;
    std::string Output;
};

// Starts Xvfb with a screen of Screen ("1280x900x24") and runs the tests of Filter of this
// program on it, with Extra added to the environment; waits for the child to end.
inline TResult RunChild(const QString& Filter, const QString& Screen, const QProcessEnvironment& Extra = {})
{
    TResult result;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        result.Skipped = "needs Xvfb";
        return result;
    }
    int display = -1;
    for (int n = 90 + int(QCoreApplication::applicationPid() % 100); n < 400 && display < 0; ++n)
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            display = n;
    if (display < 0) {
        result.Skipped = "no free X display number";
        return result;
    }
    QProcess server;
    server.start(xvfb, {QStringLiteral(":%1").arg(display), "-nolisten", "tcp", "-screen", "0", Screen});
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
    if (!server.waitForStarted(5000)
        || !WaitFor([&] { return QFile::exists(socket) || server.state() == QProcess::NotRunning; })
        || server.state() == QProcess::NotRunning) {
        result.Skipped = "Xvfb did not start: " + server.readAllStandardError().toStdString();
        return result;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(Extra);
    env.insert("DISPLAY", QStringLiteral(":%1").arg(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(ChildVariable, "1");
    env.insert("ASAN_OPTIONS", "detect_leaks=0"); // the X and font libraries keep what they load
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + Filter, "--gtest_also_run_disabled_tests"});
    child.waitForFinished(-1);
    result.Output = child.readAll().toStdString();
    result.ExitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    return result;
}

} // namespace xvfbchild
