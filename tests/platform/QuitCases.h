#pragma once
// The ways an application quits during a wait, or just before it while its loop is ending,
// for the tests of the waits that the quit ends.

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <vector>

struct TQuitCase {
    const char* Name;
    bool BeforeTheWait;
    std::function<void()> Quit;
    int Code; // what the application's loop returns
};

inline const std::vector<TQuitCase>& QuitCases()
{
    static const std::vector<TQuitCase> cases = {
        {"quit() during the wait", false, [] { QCoreApplication::quit(); }, 0},
        {"exit(5) during the wait", false, [] { QCoreApplication::exit(5); }, 5},
        {"quit() just before the wait", true, [] { QCoreApplication::quit(); }, 0},
    };
    return cases;
}

// Runs Program from the application's loop, as a program's code runs, with the quit of
// Case just before it or from the first event it handles. Right after the quit, Late makes
// the wait ready: a wait that went on would end ready. Returns the loop's code.
inline int RunQuitting(const TQuitCase& Case, const std::function<void()>& Late, const std::function<void()>& Program)
{
    QTimer late;
    late.setSingleShot(true);
    QObject::connect(&late, &QTimer::timeout, [&] {
        if (!Case.BeforeTheWait)
            Case.Quit();
        Late();
    });
    QTimer program;
    program.setSingleShot(true);
    QObject::connect(&program, &QTimer::timeout, [&] {
        late.start(0);
        if (Case.BeforeTheWait)
            Case.Quit();
        Program();
    });
    program.start(0);
    return QCoreApplication::exec();
}
