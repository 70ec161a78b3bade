#pragma once
// Running other programs from the tests of the library as its users meet it: CMake and
// the compiler on an installed package, the example programs, make.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

struct TProgramRun {
    int ExitCode = -1;  // -1: it crashed, could not start or did not end in time
    std::string Output; // standard output and error together
};

using TEnvironment = std::vector<std::pair<QString, QString>>;

// Runs Program with Args in Dir (empty: here), this process's environment with Env on
// top; after TimeoutMs it is killed.
inline TProgramRun RunProgram(const QString& Program, const QStringList& Args, const QString& Dir = QString(),
                              const TEnvironment& Env = {}, int TimeoutMs = 120000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : Env)
        env.insert(name, value);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!Dir.isEmpty())
        p.setWorkingDirectory(Dir);
    p.start(Program, Args);
    TProgramRun run;
    if (!p.waitForStarted(10000)) {
        run.Output = "could not start " + Program.toStdString();
        return run;
    }
    const bool ended = p.waitForFinished(TimeoutMs);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    run.Output = p.readAll().toStdString();
    if (ended && p.exitStatus() == QProcess::NormalExit)
        run.ExitCode = p.exitCode();
    else if (!ended)
        run.Output += "\n[killed after " + std::to_string(TimeoutMs / 1000) + " s]";
    return run;
}

inline bool Says(const TProgramRun& Run, const std::string& Text) { return Run.Output.find(Text) != std::string::npos; }
