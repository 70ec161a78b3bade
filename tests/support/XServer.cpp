#include "XServer.h"

#include "TestSupport.h"

#include <QStandardPaths>

using namespace std::chrono_literals;

QString TXServer::Xvfb() { return QStandardPaths::findExecutable(QStringLiteral("Xvfb")); }
QString TXServer::Xdotool() { return QStandardPaths::findExecutable(QStringLiteral("xdotool")); }

QProcessEnvironment TXServer::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    return env;
}

bool TXServer::Start(const QString& Size, std::string& Why)
{
    if (Xvfb().isEmpty() || Xdotool().isEmpty()) {
        Why = "needs Xvfb and xdotool";
        return false;
    }
    // Xvfb takes the first free display itself and writes its number on stdout.
    FServer.start(Xvfb(), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), Size,
                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!FServer.waitForStarted(60000)) {
        Why = "Xvfb did not start";
        return false;
    }
    WaitFor([this] { return FServer.canReadLine() || FServer.state() == QProcess::NotRunning; }, 120s);
    const QString number = QString::fromLatin1(FServer.readLine()).trimmed();
    if (number.isEmpty()) {
        Why = "Xvfb gave no display: " + FServer.readAllStandardError().toStdString();
        Stop();
        return false;
    }
    FDisplay = QStringLiteral(":") + number;

    const QProcessEnvironment env = Environment();
    const bool answers = WaitFor([&] {
        if (FServer.state() != QProcess::Running)
            return true;
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(Xdotool(), {QStringLiteral("getdisplaygeometry")});
        return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }, 120s);
    if (!answers || FServer.state() != QProcess::Running) {
        Why = "Xvfb on " + FDisplay.toStdString() + " accepts no client: " + FServer.readAllStandardError().toStdString();
        Stop();
        return false;
    }
    return true;
}

void EndProcess(QProcess& Process)
{
    if (Process.state() == QProcess::NotRunning)
        return;
    Process.terminate();
    if (!Process.waitForFinished(10000)) {
        Process.kill();
        Process.waitForFinished(10000);
    }
}

void TXServer::Stop() { EndProcess(FServer); }
