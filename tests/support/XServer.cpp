#include "XServer.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Whether the X server of display Number completes a connection setup on its local socket
// (the file, or Linux's abstract name when the file is missing): an unauthenticated
// setup request, answered by "success" (1).
bool AcceptsClients(const QString& Number)
{
    const std::string path = "/tmp/.X11-unix/X" + Number.toStdString();
    for (const bool abstract : {false, true}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0; // abstract: a leading NUL
        std::memcpy(a.sun_path + offset, path.data(), std::min(path.size(), sizeof a.sun_path - 1 - offset));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
        // Little-endian byte order, protocol 11.0, no authorization.
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        unsigned char answer = 0;
        timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0
                        && ::write(fd, setup, sizeof setup) == ssize_t(sizeof setup) && ::read(fd, &answer, 1) == 1 && answer == 1;
        ::close(fd);
        if (ok)
            return true;
    }
    return false;
}

} // namespace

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
    if (Xvfb().isEmpty()) {
        Why = "needs Xvfb";
        return false;
    }
    // Xvfb takes the first free display itself and writes its number on stdout. Without
    // -noreset it resets when its last client leaves, and the readiness probe below is such
    // a client: a program connecting just after it would meet the reset and be refused.
    FServer.start(Xvfb(), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), Size,
                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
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

    const bool answers = WaitFor([&] { return FServer.state() != QProcess::Running || AcceptsClients(number); }, 120s);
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

namespace xvfbchild {

namespace {
constexpr const char* ChildVariable = "ORV_XCB_CHILD";
}

bool IsChild() { return qEnvironmentVariableIsSet(ChildVariable); }

TResult RunChild(const QString& Filter, const QString& Screen, const QProcessEnvironment& Extra)
{
    TResult result;
    TXServer server;
    if (!server.Start(Screen, result.Skipped))
        return result;
    QProcess child;
    QProcessEnvironment env = server.Environment();
    env.insert(Extra);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0")); // the X and font libraries keep what they load
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + Filter, QStringLiteral("--gtest_also_run_disabled_tests")});
    child.waitForFinished(-1);
    result.Output = child.readAll().toStdString();
    result.ExitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return result;
}

} // namespace xvfbchild
