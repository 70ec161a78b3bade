#pragma once
// An Xvfb of a test's own, on a display it picks itself, for the tests that drive real X
// clients (Designer, xdotool).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <string>

// Ends a process a test started: asks first, then for good (each step bounded).
void EndProcess(QProcess& Process);

class TXServer {
public:
    ~TXServer() { Stop(); }

    // Starts Xvfb with one screen of Size ("1280x900x24") and returns once a client has
    // talked to it (xdotool asks for the screen's size), so a program started next finds
    // its display. False, with the reason in Why, when it did not come up.
    bool Start(const QString& Size, std::string& Why);
    void Stop();

    // ":n", and an environment with DISPLAY set to it.
    QString Display() const { return FDisplay; }
    QProcessEnvironment Environment() const;

    // Both programs this needs, found on PATH (empty when missing).
    static QString Xvfb();
    static QString Xdotool();

private:
    QProcess FServer;
    QString FDisplay;
};
