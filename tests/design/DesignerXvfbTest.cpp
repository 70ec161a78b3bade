// Debian's Designer, started under Xvfb with the plugin: it loads the plugin, shows the
// "ORVANE" and "Samples" pages in its widget box and the holders of a form, and a double
// click on a session runs its connection editor. The screens are saved for a person to see.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#if defined(ORV_DESIGNER_PLUGIN) && defined(ORV_XGRAB)

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>

namespace {

using namespace std::chrono_literals;

QString DesignerProgram()
{
    const QString beside = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/designer");
    if (QFile::exists(beside))
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("designer"));
}

// Runs a program to its end (bounded) and gives its output.
QString RunProgram(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env)
{
    QProcess p;
    p.setProcessEnvironment(Env);
    p.start(Program, Args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Ends a process this test started, first asking, then for good.
void Stop(QProcess& Process)
{
    if (Process.state() == QProcess::NotRunning)
        return;
    Process.terminate();
    if (!Process.waitForFinished(5000)) {
        Process.kill();
        Process.waitForFinished(5000);
    }
}

class DesignerUnderXvfb : public testing::Test {
protected:
    void SetUp() override
    {
        FXvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        FXdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        FDesigner = DesignerProgram();
        if (FXvfb.isEmpty() || FXdotool.isEmpty() || FDesigner.isEmpty())
            GTEST_SKIP() << "needs Xvfb, xdotool and Debian's designer-qt6 (make deps installs them)";
        ASSERT_TRUE(FHome.isValid());

        // Xvfb picks a free display itself and tells it on stdout.
        FX.start(FXvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(FX.waitForStarted(10000));
        ASSERT_TRUE(WaitFor([this] { return FX.canReadLine() || FX.state() == QProcess::NotRunning; }, 20s));
        const QString display = QString::fromLatin1(FX.readLine()).trimmed();
        ASSERT_FALSE(display.isEmpty()) << "Xvfb gave no display";
        FEnv = QProcessEnvironment::systemEnvironment();
        FEnv.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + display);
        FEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        FEnv.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }

    void TearDown() override
    {
        Stop(FDesignerProcess);
        Stop(FX);
    }

    // A window of that exact title, or "".
    QString FindWindow(const QString& Title)
    {
        return RunProgram(FXdotool, {QStringLiteral("search"), QStringLiteral("--name"), QLatin1Char('^') + Title + QLatin1Char('$')}, FEnv)
            .section(QLatin1Char('\n'), 0, 0);
    }

    QImage Grab(const std::string& Name)
    {
        const QString file = QString::fromStdString(TestOutputPath(Name));
        QFile::remove(file);
        RunProgram(QStringLiteral(ORV_XGRAB), {file}, FEnv);
        return QImage(file);
    }

    QString FXvfb, FXdotool, FDesigner;
    QTemporaryDir FHome;
    QProcessEnvironment FEnv;
    QProcess FX;
    QProcess FDesignerProcess;
};

} // namespace

TEST_F(DesignerUnderXvfb, ShowsTheOrvanePageAndRunsTheEditorOnADoubleClick)
{
    // A fresh Designer, its standard widget box pages closed so that ours are in view.
    const QString config = FHome.path() + QStringLiteral("/config");
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/QtProject")));
    QFile settings(config + QStringLiteral("/QtProject/Designer.conf"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[WidgetBox]\nClosed%20categories=Layouts, Spacers, Buttons, Item Views (Model-Based), "
                   "Item Widgets (Item-Based), Containers, Input Widgets, Display Widgets\n");
    settings.close();

    QProcessEnvironment env = FEnv;
    env.insert(QStringLiteral("HOME"), FHome.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FHome.path());
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ORV_PLUGIN_ROOT));
    env.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
#ifdef ORV_DESIGNER_PRELOAD
    // Designer is not built with the sanitizer that built the plugin: its runtime comes
    // first. gnutls (reached through libcurl) is loaded at the start too: its initialiser
    // deadlocks in bindtextdomain when dlopen runs it under that runtime.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ORV_DESIGNER_PRELOAD));
#endif
    FDesignerProcess.setProcessEnvironment(env);
    FDesignerProcess.setProcessChannelMode(QProcess::MergedChannels);
    // A copy of the form, which Designer may save.
    const QString form = FHome.path() + QStringLiteral("/SessionForm.ui");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_SESSION_FORM), form));
    QFile::setPermissions(form, QFile::ReadOwner | QFile::WriteOwner);
    FDesignerProcess.start(FDesigner, {form});
    ASSERT_TRUE(FDesignerProcess.waitForStarted(10000));

    QString output;
    const bool up = WaitFor([&] {
        output += QString::fromLocal8Bit(FDesignerProcess.readAll());
        return FDesignerProcess.state() == QProcess::NotRunning || !FindWindow(QStringLiteral(".*Qt Designer")).isEmpty();
    }, 90s);
    output += QString::fromLocal8Bit(FDesignerProcess.readAll());
    ASSERT_TRUE(up) << "Designer showed no window";
    ASSERT_EQ(FDesignerProcess.state(), QProcess::Running) << output.right(3000).toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("liborvkit-designer.so\" loaded library"))) << output.right(3000).toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Cannot load library")) && output.contains(QStringLiteral("orvkit")));

    QThread::sleep(3);  // the widget box and the form are laid out
    const QImage shot = Grab("designer-orvane.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1280, 900));
    EXPECT_NE(shot.pixel(100, 300), shot.pixel(1200, 850)) << "the screen shows Designer, not an empty root";

    // A double click on the session of the form (its holder sits at 10,10 of the form)
    // runs the preferred action: the connection dialog.
    RunProgram(FXdotool, {QStringLiteral("mousemove"), QStringLiteral("231"), QStringLiteral("108"), QStringLiteral("click"),
                   QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")}, FEnv);
    const bool dialog = WaitFor([&] { return !FindWindow(QStringLiteral("Connection Setting")).isEmpty(); }, 30s);
    Grab("designer-connection-editor.png");
    ASSERT_TRUE(dialog) << "a double click on a session opens its connection dialog";

    // A host typed and taken with Enter reaches the form through Designer's cursor: saved,
    // the form holds it; undone and saved again, it is gone.
    RunProgram(FXdotool, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("host.example")}, FEnv);
    RunProgram(FXdotool, {QStringLiteral("key"), QStringLiteral("Return")}, FEnv);
    ASSERT_TRUE(WaitFor([&] { return FindWindow(QStringLiteral("Connection Setting")).isEmpty(); }, 20s));
    const auto saved = [&form] {
        QFile f(form);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Through the menus: a window manager would give the keyboard focus back, Xvfb has none.
    // The places are those of a fresh Designer on this screen, as the shots show.
    const auto menu = [&](const char* MenuX, const char* ItemX, const char* ItemY) {
        RunProgram(FXdotool, {QStringLiteral("mousemove"), QLatin1String(MenuX), QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("1")}, FEnv);
        QThread::msleep(700);
        RunProgram(FXdotool, {QStringLiteral("mousemove"), QLatin1String(ItemX), QLatin1String(ItemY), QStringLiteral("click"), QStringLiteral("1")}, FEnv);
    };
    const auto save = [&] { menu("19", "48", "97"); };
    const auto undo = [&] { menu("56", "110", "29"); };
    save();
    EXPECT_TRUE(WaitFor([&] { return saved().contains(QStringLiteral("host.example")); }, 20s)) << saved().toStdString();
    Grab("designer-form-changed.png");
    undo();
    QThread::msleep(500);
    save();
    EXPECT_TRUE(WaitFor([&] { return !saved().contains(QStringLiteral("host.example")); }, 20s)) << "undo takes the edit back";
}

#else

TEST(DesignerUnderXvfb, ShowsTheOrvanePageAndRunsTheEditorOnADoubleClick)
{
    GTEST_SKIP() << "orvkit-designer was not built: Qt's Designer development files (qt6-tools-dev) are missing";
}

#endif
