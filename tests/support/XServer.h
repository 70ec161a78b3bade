#pragma once
// An Xvfb of a test's own, on a display it picks itself, for the tests that drive real X
// clients (Designer, xdotool, this program's own windows on the xcb platform).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <string>

// Ends a process a test started: asks first, then for good (each step bounded).
void EndProcess(QProcess& Process);

class TXServer {
public:
    ~TXServer() { Stop(); }

    // Starts Xvfb with one screen of Size ("1280x900x24") and returns once it has answered
    // a client's connection setup, so a program started next finds its display. False,
    // with the reason in Why, when it did not come up.
    bool Start(const QString& Size, std::string& Why);
    void Stop();

    // ":n", and an environment with DISPLAY set to it.
    QString Display() const { return FDisplay; }
    QProcessEnvironment Environment() const;

    // The programs the tests use, found on PATH (empty when missing).
    static QString Xvfb();
    static QString Xdotool();

private:
    QProcess FServer;
    QString FDisplay;
};

// Widget tests on a real X server: the parent half starts a TXServer and runs one test of
// this program again on it (platform xcb); the child half does the work.
namespace xvfbchild {

// Whether this process is the child half, started by RunChild.
bool IsChild();

struct TResult {
    // Empty when the child ran; otherwise why it could not (a missing tool, no server).
    std::string Skipped;
    int ExitCode = -1;
    std::string Output;
};

// Starts an X server with a screen of Screen ("1280x900x24") and runs the tests of Filter of
// this program on it, with Extra added to the environment; waits for the child to end.
TResult RunChild(const QString& Filter, const QString& Screen, const QProcessEnvironment& Extra = {});

} // namespace xvfbchild
