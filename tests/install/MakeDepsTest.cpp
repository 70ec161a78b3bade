// The Makefile's two package sets: `make run` needs only what builds the library and the
// example, `make test` adds the test peers and tools; root installs what is missing,
// anyone else is told what to install. dpkg-query, apt-get and `id -u` are stand-ins
// here, so each case says which packages are on the machine and who runs make.

#include "Programs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void WriteScript(const QString& Path, const char* Text)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

struct TCase {
    const char* Name;
    QStringList Args;
    const char* Uid;
    const char* Missing; // packages the machine lacks
    bool Succeeds;
    std::vector<std::string> Says, DoesNotSay;
    std::string AptCalls; // what apt-get was asked, one call a line
};

TEST(MakeDependencies, EachCommandChecksItsOwnSet)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString bin = tmp.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    WriteScript(bin + "/dpkg-query", "#!/bin/sh\n"
                                     "for p; do :; done\n"
                                     "for m in $ORV_FAKE_MISSING; do [ \"$m\" = \"$p\" ] && exit 1; done\n"
                                     "printf 'install ok installed'\n");
    WriteScript(bin + "/apt-get", "#!/bin/sh\necho \"$*\" >> \"$ORV_FAKE_APT_LOG\"\n");
    WriteScript(bin + "/id", "#!/bin/sh\n[ \"$1\" = -u ] && exec echo \"$ORV_FAKE_UID\"\nexec /usr/bin/id \"$@\"\n");

    const std::vector<TCase> cases = {
        {"make run without the test peers, not root", {"deps-build"}, "1000", "hercules s3270 pr3287 fp-compiler", true,
         {}, {"hercules", "s3270", "Missing"}, ""},
        {"make test without the test peers, not root", {"deps-test"}, "1000", "hercules s3270", false,
         {"Missing Debian packages: s3270 hercules", "sudo apt-get install s3270 hercules"}, {"qt6-base-dev"}, ""},
        {"a build package missing, not root", {"deps-build"}, "1000", "libssl-dev hercules", false,
         {"Missing Debian packages: libssl-dev\n"}, {"hercules"}, ""},
        {"a build package missing, root", {"deps-build"}, "0", "libssl-dev hercules", true, {"Installing: libssl-dev"},
         {"hercules"}, "update -qq\ninstall -y -qq --no-install-recommends libssl-dev\n"},
        {"nothing missing, root", {"deps-test"}, "0", "", true, {}, {"Installing"}, ""},
        // A dry run shows the chain of commands: the check of run's set, the build, the
        // example; install takes the prefix given.
        {"make run's chain", {"-n", "run"}, "1000", "", true, {"qt6-base-dev", "examples/orvdemo"},
         {"hercules", "s3270", "libgtest-dev", "clang"}, ""},
        {"make install's chain", {"-n", "install", "PREFIX=/opt/orv"}, "1000", "", true,
         {"cmake --install build --prefix /opt/orv"}, {"hercules"}, ""},
        {"make test's chain", {"-n", "test"}, "1000", "", true, {"qt6-base-dev", "hercules", "s3270", "libgtest-dev"},
         {}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString aptLog = tmp.filePath("apt.log");
        QFile::remove(aptLog);
        QStringList args = {"--no-print-directory", "-f", ORV_SOURCE_DIR "/Makefile"};
        args << c.Args;
        const TProgramRun run = RunProgram("make", args, tmp.path(),
                                           {{"PATH", bin + ":" + qEnvironmentVariable("PATH")},
                                            {"ORV_FAKE_MISSING", c.Missing},
                                            {"ORV_FAKE_UID", c.Uid},
                                            {"ORV_FAKE_APT_LOG", aptLog}});
        EXPECT_EQ(run.ExitCode == 0, c.Succeeds) << run.Output;
        for (const std::string& text : c.Says)
            EXPECT_TRUE(Says(run, text)) << text << "\n" << run.Output;
        for (const std::string& text : c.DoesNotSay)
            EXPECT_FALSE(Says(run, text)) << text << "\n" << run.Output;
        QFile apt(aptLog);
        const std::string calls = apt.open(QIODevice::ReadOnly) ? apt.readAll().toStdString() : std::string();
        EXPECT_EQ(calls, c.AptCalls);
    }
}

// `make deps` also generates the locales the suite runs under: only those `locale -a` does not
// list (in its own spelling), by enabling them in the locale list (uncommenting a line, or
// adding one) and running locale-gen once; as root only.
TEST(MakeDependencies, DepsGeneratesTheTestLocales)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString bin = tmp.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    WriteScript(bin + "/dpkg-query", "#!/bin/sh\nprintf 'install ok installed'\n");
    WriteScript(bin + "/apt-get", "#!/bin/sh\necho \"apt-get $*\" >> \"$ORV_FAKE_LOG\"\n");
    WriteScript(bin + "/locale", "#!/bin/sh\n[ \"$1\" = -a ] && printf '%s\\n' C C.utf8 POSIX $ORV_FAKE_LOCALES\n");
    WriteScript(bin + "/locale-gen", "#!/bin/sh\necho locale-gen >> \"$ORV_FAKE_LOG\"\n");
    WriteScript(bin + "/id", "#!/bin/sh\n[ \"$1\" = -u ] && exec echo \"$ORV_FAKE_UID\"\nexec /usr/bin/id \"$@\"\n");
    const std::string list = "# de_DE ISO-8859-1\n# de_DE.UTF-8 UTF-8\n# fr_FR.UTF-8 UTF-8\n";

    const struct {
        const char* Name;
        const char* Uid;
        const char* Present; // what locale -a lists beside C and POSIX
        bool Succeeds;
        std::string Says, Calls, List;
    } cases[] = {
        {"both there", "0", "de_DE.utf8 tr_TR.utf8", true, "", "", list},
        {"both missing, root", "0", "", true, "Generating locales: de_DE.UTF-8 tr_TR.UTF-8", "locale-gen\n",
         "# de_DE ISO-8859-1\nde_DE.UTF-8 UTF-8\n# fr_FR.UTF-8 UTF-8\ntr_TR.UTF-8 UTF-8\n"},
        {"one missing, root", "0", "de_DE.utf8", true, "Generating locales: tr_TR.UTF-8", "locale-gen\n",
         list + "tr_TR.UTF-8 UTF-8\n"},
        {"one missing, not root", "1000", "tr_TR.utf8", false, "Missing locales: de_DE.UTF-8\n", "", list},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString log = tmp.filePath("calls.log");
        const QString gen = tmp.filePath("locale.gen");
        QFile::remove(log);
        QFile::remove(gen);
        {
            QFile f(gen);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(list.c_str());
        }
        const TProgramRun run = RunProgram("make",
                                           {"--no-print-directory", "-f", ORV_SOURCE_DIR "/Makefile", "deps",
                                            "LOCALE_GEN=" + gen},
                                           tmp.path(),
                                           {{"PATH", bin + ":" + qEnvironmentVariable("PATH")},
                                            {"ORV_FAKE_LOCALES", c.Present},
                                            {"ORV_FAKE_UID", c.Uid},
                                            {"ORV_FAKE_LOG", log}});
        EXPECT_EQ(run.ExitCode == 0, c.Succeeds) << run.Output;
        if (!c.Says.empty())
            EXPECT_TRUE(Says(run, c.Says)) << run.Output;
        QFile calls(log), after(gen);
        EXPECT_EQ(calls.open(QIODevice::ReadOnly) ? calls.readAll().toStdString() : std::string(), c.Calls);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll().toStdString(), c.List);
    }
}

} // namespace
