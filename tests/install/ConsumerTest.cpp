// The library from a program of someone else's: installed with `cmake --install` and found
// with find_package, taken into a parent project with add_subdirectory, and used through
// pkg-config. Each builds a real program and runs it.

#include "Programs.h"
#include "hosts/FakeTn3270Host.h"
#include "support/LoopbackPort.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kSource = ORV_SOURCE_DIR;
const QString kBuild = ORV_BUILD_DIR;
const QString kCMake = ORV_CMAKE;
const QString kLibDir = ORV_INSTALL_LIBDIR;
// This build's sanitizers: a program linking its library needs their runtimes.
const QString kSanitizeFlags = ORV_SANITIZE_FLAGS;

// A folder of this build's for one test's files, emptied first. It stays at the same place
// from run to run, so that the compiler launcher (ccache) finds what it compiled there.
QString FreshFolder(const QString& Name)
{
    const QString dir = kBuild + "/install-test/" + Name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

// CMake settings every consumer build gets: this build's compilers and generator.
QStringList ToolchainArgs()
{
    return {"-G", ORV_GENERATOR, "-DCMAKE_MAKE_PROGRAM=" ORV_MAKE_PROGRAM, "-DCMAKE_C_COMPILER=" ORV_C_COMPILER,
            "-DCMAKE_CXX_COMPILER=" ORV_CXX_COMPILER, "-DCMAKE_CXX_COMPILER_LAUNCHER=" ORV_CXX_LAUNCHER};
}

// Configures and builds examples/consumer in Dir, the program and what it links only; the
// program's path, or empty (with the failing step's output in the test log).
QString BuildConsumer(const QString& Dir, QStringList CacheArgs)
{
    QStringList configure = {"-S", kSource + "/examples/consumer", "-B", Dir};
    configure << ToolchainArgs() << CacheArgs;
    const TProgramRun c = RunProgram(kCMake, configure, QString(), {}, 300000);
    EXPECT_EQ(c.ExitCode, 0) << c.Output;
    if (c.ExitCode != 0)
        return QString();
    const TProgramRun b = RunProgram(kCMake, {"--build", Dir, "--target", "orvconsumer", "-j", QString::number(QThread::idealThreadCount())},
                                     QString(), {}, 900000);
    EXPECT_EQ(b.ExitCode, 0) << b.Output;
    return b.ExitCode == 0 ? Dir + "/orvconsumer" : QString();
}

// Runs the consumer against the demo host with a user id of its own: it must log on and
// show the menu that greets that user. The id comes as the terminal's text (UTF-8), the
// host gets its letters (the demo host reads them back as Windows-1252) and the greeting
// is printed as the terminal's text again.
void ExpectDialogue(const QString& Program, const TEnvironment& Env = {})
{
    const struct {
        const char* Typed;
        std::string Received;
    } users[] = {{"OTHERS", "OTHERS"}, {"Jörg", "J\xF6rg"}};
    for (const auto& user : users) {
        SCOPED_TRACE(user.Typed);
        auto log = std::make_shared<FakeTn3270::TLog>();
        TFakeHost host;
        const int port = host.Start(FakeTn3270::DemoDialogue(FakeTn3270::TOptions(), log));
        const TProgramRun run =
            RunProgram(Program, {"127.0.0.1:" + QString::number(port), QString::fromUtf8(user.Typed)}, QString(), Env);
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_TRUE(Says(run, "orvkit " ORV_VERSION)) << run.Output;
        EXPECT_TRUE(Says(run, std::string("Welcome, ") + user.Typed + ".")) << run.Output;
        EXPECT_TRUE(host.WaitConnectionsDone(1));
        const auto inputs = log->InputsCopy();
        ASSERT_FALSE(inputs.empty());
        EXPECT_EQ(inputs[0].FieldAt(FakeTn3270::DemoUserField), user.Received);
        EXPECT_EQ(host.Errors(), std::vector<std::string>());
    }
}

// Runs the consumer against the demo host running on its own (`orvdemo --serve 0`, a
// process of its own, as the README shows a newcomer), and against a port where nobody
// listens: the cause of the failure comes at once.
void ExpectDemoHostOnItsOwn(const QString& Program)
{
    QProcess demo;
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(ORV_DEMO_PROGRAM, {"--serve", "0"});
    ASSERT_TRUE(demo.waitForStarted(10000));
    const QRegularExpression listening("Demo host listening on 127\\.0\\.0\\.1:(\\d+)");
    QString said;
    QRegularExpressionMatch m;
    while (!(m = listening.match(said)).hasMatch() && demo.waitForReadyRead(30000))
        said += QString::fromLocal8Bit(demo.readAll());
    ASSERT_TRUE(m.hasMatch()) << said.toStdString();
    const QString port = m.captured(1);
    for (const char* user : {"OTHERS", "AGAIN"}) {
        const TProgramRun run = RunProgram(Program, {"127.0.0.1:" + port, user});
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_TRUE(Says(run, std::string("Welcome, ") + user + ".")) << run.Output;
    }
    demo.terminate();
    EXPECT_TRUE(demo.waitForFinished(10000));
    EXPECT_EQ(demo.exitCode(), 0);
    said += QString::fromLocal8Bit(demo.readAll());
    EXPECT_TRUE(said.contains("Demo host stopped.")) << said.toStdString();

    const TLoopbackPort nobody;
    const int refused = nobody.Port();
    const TProgramRun run = RunProgram(Program, {"127.0.0.1:" + QString::number(refused)});
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_TRUE(Says(run, "The connection ended: Can't establish the connection. 127.0.0.1:" + std::to_string(refused) +
                              ": Connection refused"))
        << run.Output;
}

// Installs this build into a prefix in Dir, as `make install PREFIX=...` does, and moves
// the prefix elsewhere: the package must find its parts from where it lies. The prefix
// used, or empty.
QString Install(const QString& Dir)
{
    const TProgramRun run = RunProgram(kCMake, {"--install", kBuild, "--prefix", Dir + "/installed"});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    const QString prefix = Dir + "/prefix";
    if (run.ExitCode != 0 || !QDir().rename(Dir + "/installed", prefix))
        return QString();
    return prefix;
}

TEST(InstalledPackage, FindPackageBuildsAProgramThatLogsOnToTheDemoHost)
{
    const QString dir = FreshFolder("find-package");
    const QString prefix = Install(dir);
    ASSERT_FALSE(prefix.isEmpty());

    // The package's parts where users and tools look for them; the library known by its
    // major-version SONAME.
    for (const QString& file : {QString("include/orvkit/session/uOrv3270e.h"), QString("include/orvkit/platform/Component.h"),
                                QString("include/orvkit/OrvkitVersion.h"), kLibDir + "/cmake/orvkit/orvkitConfig.cmake",
                                kLibDir + "/cmake/orvkit/orvkitConfigVersion.cmake", kLibDir + "/pkgconfig/orvkit.pc"})
        EXPECT_TRUE(QFileInfo::exists(prefix + "/" + file)) << file.toStdString();
    const QString soname = "liborvkit.so." ORV_VERSION_MAJOR;
    EXPECT_TRUE(QFileInfo::exists(prefix + "/" + kLibDir + "/" + soname));
    // readelf translates its headings: read them in the C locale.
    const TProgramRun elf = RunProgram("readelf", {"-d", prefix + "/" + kLibDir + "/liborvkit.so"}, QString(),
                                       {{"LC_ALL", "C"}});
    EXPECT_TRUE(Says(elf, "Library soname: [" + soname.toStdString() + "]")) << elf.Output;

    const QString program = BuildConsumer(dir + "/build", {"-DCMAKE_PREFIX_PATH=" + prefix,
                                                                  "-DCMAKE_EXE_LINKER_FLAGS=" + kSanitizeFlags});
    ASSERT_FALSE(program.isEmpty());
    ExpectDialogue(program);
    ExpectDemoHostOnItsOwn(program);
}

TEST(InstalledPackage, AddSubdirectoryBuildsTheLibraryWithTheProgram)
{
    // A parent project that takes the source tree in: the library is built from its
    // sources with the program (nothing else of the tree: neither the tests, the benchmarks
    // nor the examples come along). It is built in a folder of this build's, so a later run
    // compiles only what changed.
    const QString build = kBuild + "/install-test/add-subdirectory";
    for (const char* folder : {"orvkit/tests", "orvkit/bench", "orvkit/examples"})
        QDir(build + "/" + folder).removeRecursively();
    const QString program = BuildConsumer(build, {"-DORVKIT_SOURCE_DIR=" + kSource});
    ASSERT_FALSE(program.isEmpty());
    for (const char* folder : {"orvkit/tests", "orvkit/bench", "orvkit/examples"})
        EXPECT_FALSE(QFileInfo::exists(build + "/" + folder)) << folder;
    ExpectDialogue(program);
}

TEST(InstalledPackage, PkgConfigFlagsCompileAndLinkOneFile)
{
    const QString dir = FreshFolder("pkg-config");
    const QString prefix = Install(dir);
    ASSERT_FALSE(prefix.isEmpty());
    const TEnvironment pcPath = {{"PKG_CONFIG_PATH", prefix + "/" + kLibDir + "/pkgconfig"}};
    const TProgramRun cflags = RunProgram("pkg-config", {"--cflags", "orvkit", "orvkit_script"}, QString(), pcPath);
    ASSERT_EQ(cflags.ExitCode, 0) << cflags.Output;
    const TProgramRun libs = RunProgram("pkg-config", {"--libs", "orvkit", "orvkit_script"}, QString(), pcPath);
    ASSERT_EQ(libs.ExitCode, 0) << libs.Output;
    const auto words = [](const TProgramRun& Run) {
        return QString::fromStdString(Run.Output).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    };

    // Every installed header, by its unit name, in one file: each one compiles as the
    // documented include path finds it, and none clashes with another.
    std::string source;
    QDirIterator headers(prefix + "/include/orvkit", {"*.h"}, QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (headers.hasNext()) {
        source += "#include <" + QFileInfo(headers.next()).fileName().toStdString() + ">\n";
        ++count;
    }
    EXPECT_GT(count, 50);
    source += R"(
#include <QCoreApplication>
#include <cstdio>
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TOrv3270E session;
    session.SetConnString("mainframe.example;PORT=992");
    std::printf("%s %s\n", session.GetHost().c_str(), ORVKIT_VERSION_STRING);
    return 0;
}
)";
    const QString file = dir + "/one.cpp";
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(source.data(), static_cast<qint64>(source.size()));
    out.close();

    // Compiled through this build's compiler launcher, as the CMake builds above, then linked.
    const QStringList sanitize = kSanitizeFlags.split(' ', Qt::SkipEmptyParts);
    QStringList args = QString(ORV_CXX_LAUNCHER).split(';', Qt::SkipEmptyParts);
    args << ORV_CXX_COMPILER << "-std=c++20" << "-c" << file << "-o" << dir + "/one.o" << sanitize << words(cflags);
    const QString compiler = args.takeFirst();
    const TProgramRun compile = RunProgram(compiler, args, QString(), {}, 300000);
    ASSERT_EQ(compile.ExitCode, 0) << compile.Output;
    const TProgramRun link =
        RunProgram(ORV_CXX_COMPILER, QStringList{dir + "/one.o", "-o", dir + "/one"} << sanitize << words(libs));
    ASSERT_EQ(link.ExitCode, 0) << link.Output;
    const TProgramRun run =
        RunProgram(dir + "/one", {}, QString(), {{"LD_LIBRARY_PATH", prefix + "/" + kLibDir}});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(Says(run, "mainframe.example " ORV_VERSION)) << run.Output;
}

} // namespace
