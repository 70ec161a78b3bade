/*
 * Tests a store that keeps named binary profiles, grouped by kind under a top key, in one compound
 * storage file. Each fixture test points a fresh store at a file in a temporary folder, then
 * writes, reads, lists, renames and deletes profiles and checks the result. The tests also check
 * the current-profile name, file permissions, error messages, locking between readers and writers,
 * and read-only and damaged files. A second group starts this program again as worker processes to
 * test concurrent writers and a writer killed mid-save. A last group gives the store a stub
 * fetcher and checks file names that are web addresses.
 */
#include "uOrvProfiles.h"

#include "ModulePath.h"
#include "uOrvCD.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed on whole to each worker so it runs with the same settings plus
// its job variables.
extern char** environ;

namespace {

// Fixture: each test gets its own temporary folder and a store on profiles.dat inside it, which
// does not exist until something writes it.
class Profiles : public ::testing::Test {
protected:
    // Removed with everything in it when the fixture is destroyed, so tests leave no files behind.
    QTemporaryDir Dir;
    TOrvProfiles Store;
    std::string File;

    // The store must have its file name before any other call; the lock wait is zero for the test
    // and restored afterwards.
    void SetUp() override
    {
        File = Path("profiles.dat");
        Store.SetFileName(File);
        // The conflicts here are meant: they fail at once instead of waiting for the lock.
        cfb::SetLockWait(std::chrono::milliseconds(0));
    }
    // Puts back the lock wait that was in force when the fixture was built, so later tests see the
    // usual value.
    void TearDown() override { cfb::SetLockWait(FSavedWait); }
    // Initialised when the fixture is constructed, which is before SetUp sets the wait to zero, so
    // it holds the earlier value.
    std::chrono::milliseconds FSavedWait = cfb::LockWait();
    // Full path of Name inside this test's temporary folder.
    std::string Path(const std::string& Name) const { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }

    void Put(TOrvProfiles& S, const std::string& Kind, const std::string& Name, const std::string& Bytes)
    {
        TMemoryStream m(Bytes);
        S.Write(Kind, Name, m);
    }
    void Put(const std::string& Kind, const std::string& Name, const std::string& Bytes) { Put(Store, Kind, Name, Bytes); }
    // Reads into an empty stream; since Read appends, the result is exactly the stored bytes.
    std::string Get(TOrvProfiles& S, const std::string& Kind, const std::string& Name)
    {
        TMemoryStream m;
        S.Read(Kind, Name, m);
        return m.Bytes();
    }
    std::string Get(const std::string& Kind, const std::string& Name) { return Get(Store, Kind, Name); }
    // Seeded with a dummy entry, so an empty result proves Enum cleared the list instead of
    // appending to it.
    std::vector<std::string> Names(TOrvProfiles& S, const std::string& Kind)
    {
        std::vector<std::string> out{"stale entry"};
        S.Enum(Kind, out);
        return out;
    }
    std::vector<std::string> Names(const std::string& Kind) { return Names(Store, Kind); }
};

// Round trip through two stores on one file, plus a direct look at the storage layout.
TEST_F(Profiles, WriteReadEnumAndCurrent)
{
    EXPECT_TRUE(Names("OrvCom").empty());
    EXPECT_EQ(Store.GetCurrent("OrvCom"), "");
    Store.SetCurrent("OrvCom", "Host A"); // no file yet: nothing happens
    EXPECT_FALSE(QFile::exists(QString::fromStdString(File)));

    // Length is given because the bytes contain NULs; built from the literal alone, the string
    // would stop at the first one.
    const std::string binary("\x00\x01\xFF profile bytes\x00", 18);
    Put("OrvCom", "Host A", "PORT=23;USR=me;PWD=secret");
    Put("OrvCom", "Host B", binary);
    // A profile of just over 3 MiB, to cover data that spans many storage sectors.
    Put("OrvScreen", "Green", std::string(3 * 1024 * 1024 + 5, 'g'));
    Store.SetCurrent("OrvCom", "Host B");

    // Profile files hold passwords: readable by their owner only.
    struct stat st {};
    ASSERT_EQ(::stat(File.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TOrvProfiles other; // a second store on the same file sees the same
    other.SetFileName(File);
    EXPECT_EQ(Get(other, "OrvCom", "Host A"), "PORT=23;USR=me;PWD=secret");
    // Looked up as "host b": names match regardless of case.
    EXPECT_EQ(Get(other, "OrvCom", "host b"), binary);
    EXPECT_EQ(Get(other, "OrvScreen", "Green"), std::string(3 * 1024 * 1024 + 5, 'g'));
    EXPECT_EQ(Names(other, "OrvCom"), (std::vector<std::string>{"Host A", "Host B"}));
    EXPECT_EQ(other.GetCurrent("OrvCom"), "Host B");
    // The current name is kept per kind; a kind with no current name gives an empty string.
    EXPECT_EQ(other.GetCurrent("OrvScreen"), "");

    // The layout: Key \ SubKey \ name \ "Data", and "Current" beside the profiles.
    TRootStorage root(File, amRead, smDenyWrite, tmDirect, false);
    TStorage key("Default", &root, amRead, tmDirect, false);
    TStorage kind("OrvCom", &key, amRead, tmDirect, false);
    std::vector<std::string> streams;
    // Only "Current" is a stream at kind level; the profiles themselves are child storages, so
    // they are not listed here.
    kind.ListStreams(streams);
    EXPECT_EQ(streams, std::vector<std::string>{"Current"});
    TStorage prof("Host A", &kind, amRead, tmDirect, false);
    TStorageStream data("Data", &prof, amRead, false);
    EXPECT_EQ(data.ReadRest(), "PORT=23;USR=me;PWD=secret");
}

TEST_F(Profiles, EveryOperationThatCreatesTheFileMakesItPrivate)
{
    // Delete and Rename open or create the file as a write does.
    const std::vector<std::pair<const char*, std::function<void(TOrvProfiles&)>>> ops = {
        {"write", [&](TOrvProfiles& s) { Put(s, "Kind", "P", "PWD=secret"); }},
        {"delete", [](TOrvProfiles& s) { s.Delete("Kind", "P"); }},
        {"rename", [](TOrvProfiles& s) { ThrownMessage([&] { s.Rename("Kind", "P", "Q"); }); }},
    };
    // Each operation gets its own new file, so each one is the call that creates it.
    for (const auto& [what, op] : ops) {
        const std::string file = Path(std::string(what) + ".dat");
        TOrvProfiles s;
        s.SetFileName(file);
        op(s);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << what;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << what;
    }
}

// Write replaces the whole old content, even a longer one, and Read adds to what the target
// already holds.
TEST_F(Profiles, WritingReplacesAndReadingAppends)
{
    Put("Kind", "P", "first, and longer");
    TMemoryStream source(std::string_view("second"));
    source.Seek(0, soEnd); // a stream at its end is still stored whole
    Store.Write("Kind", "P", source);
    TMemoryStream target(std::string_view("head:"));
    // Target positioned after "head:", so the profile is added behind it and nothing is
    // overwritten.
    target.Seek(0, soEnd);
    Store.Read("Kind", "P", target);
    EXPECT_EQ(target.Bytes(), "head:second");
}

// The current name is kept to at most 255 bytes: 300 'c' characters read back as 255.
TEST_F(Profiles, CurrentNameIsCutAt255Bytes)
{
    Put("Kind", "P", "x");
    Store.SetCurrent("Kind", std::string(300, 'c'));
    EXPECT_EQ(Store.GetCurrent("Kind"), std::string(255, 'c'));
}

// Names match regardless of case, and the current name follows a rename or goes away with a
// delete.
TEST_F(Profiles, DeleteAndRenameKeepTheCurrentNameRight)
{
    for (const char* n : {"One", "Two", "Three"})
        Put("Kind", n, n);
    Store.SetCurrent("Kind", "Two");

    Store.Delete("Kind", "One"); // another profile: Two stays current
    EXPECT_EQ(Store.GetCurrent("Kind"), "Two");
    Store.Delete("Kind", "Missing"); // no error
    // By name, whatever order the file keeps (there: by name length).
    EXPECT_EQ(Names("Kind"), (std::vector<std::string>{"Three", "Two"}));

    Store.Rename("Kind", "Three", "Four"); // another profile: Two stays current
    EXPECT_EQ(Store.GetCurrent("Kind"), "Two");
    Store.Rename("Kind", "TWO", "Deux"); // the current one: its new name is current
    EXPECT_EQ(Store.GetCurrent("Kind"), "Deux");
    EXPECT_EQ(Get("Kind", "Deux"), "Two");

    Store.Delete("Kind", "deux"); // the current one: no current profile any more
    EXPECT_EQ(Store.GetCurrent("Kind"), "");
    EXPECT_EQ(Names("Kind"), std::vector<std::string>{"Four"});

    // Renaming a missing name fails, and so does renaming onto a name that differs only in case
    // ("five" against "Five").
    EXPECT_TRUE(ThrownMessage([&] { Store.Rename("Kind", "Missing", "X"); }).starts_with("failed to rename element: "));
    Put("Kind", "Five", "5");
    EXPECT_TRUE(ThrownMessage([&] { Store.Rename("Kind", "Four", "five"); }).starts_with("failed to rename element: "));
    // A colon is not allowed in a storage name, so the create fails.
    EXPECT_TRUE(ThrownMessage([&] { Put("Kind", "Bad:Name", "x"); }).starts_with("storage create failed: "));
}

// Bulk test: data length i*13%700 varies the size, e.g. i=60 gives 780%700=80 dots, and every
// result is checked in a second store.
TEST_F(Profiles, ManyProfilesDeepPathsRenameDeleteThenReopen)
{
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 500; ++i) {
        const std::string name = "Profile " + std::to_string(i);
        const std::string bytes = "HOST=host" + std::to_string(i) + ";PORT=" + std::to_string(1000 + i) + std::string(size_t(i * 13 % 700), '.');
        Put("OrvCom", name, bytes);
        expected[name] = bytes;
    }
    // WriteEx takes a backslash-separated path of nested storages, here eight levels deep.
    const std::string deep = "Level1\\Level2\\Level3\\Level4\\Level5\\Level6\\Level7\\Level8";
    {
        TMemoryStream m(std::string_view("deep bytes"));
        Store.WriteEx(deep, "Bottom", m);
    }
    // Every seventh profile is renamed (0, 7, ... 497, 72 in all), moving its expected bytes to
    // the new name.
    for (int i = 0; i < 500; i += 7) {
        const std::string name = "Profile " + std::to_string(i);
        Store.Rename("OrvCom", name, "Renamed " + std::to_string(i));
        expected["Renamed " + std::to_string(i)] = expected[name];
        expected.erase(name);
    }
    // Deletes i=3, 14, 25 ... 498 (46 profiles); some, like 14, were renamed before, so the
    // current name is looked up first. That leaves 454 profiles.
    for (int i = 3; i < 500; i += 11) {
        const std::string name = expected.count("Profile " + std::to_string(i)) ? "Profile " + std::to_string(i) : "Renamed " + std::to_string(i);
        Store.Delete("OrvCom", name);
        expected.erase(name);
    }
    // 100 is neither a multiple of 7 nor 3 plus a multiple of 11, so "Profile 100" still exists
    // under that name.
    Store.SetCurrent("OrvCom", "Profile 100");

    TOrvProfiles reopened;
    reopened.SetFileName(File);
    std::vector<std::string> names = Names(reopened, "OrvCom");
    EXPECT_EQ(names.size(), expected.size());
    // Sorted so the comparison with the map's byte order does not depend on the order Enum
    // returns.
    std::sort(names.begin(), names.end());
    std::vector<std::string> want;
    for (const auto& [n, b] : expected)
        want.push_back(n);
    EXPECT_EQ(names, want);
    for (const auto& [n, b] : expected)
        ASSERT_EQ(Get(reopened, "OrvCom", n), b) << n;
    EXPECT_EQ(reopened.GetCurrent("OrvCom"), "Profile 100");
    TMemoryStream m;
    reopened.ReadEx(deep, "Bottom", m);
    EXPECT_EQ(m.Bytes(), "deep bytes");
    std::vector<std::string> level;
    // EnumEx lists the child storages at a path: the seventh level holds only Level8.
    reopened.EnumEx("Level1\\Level2\\Level3\\Level4\\Level5\\Level6\\Level7", level);
    EXPECT_EQ(level, std::vector<std::string>{"Level8"});
}

// SetKey picks another top storage in the same file; profiles under one key are not seen under
// another.
TEST_F(Profiles, KeyChoosesTheTopStorage)
{
    Put("Kind", "P", "default key");
    Store.SetKey("Other");
    EXPECT_TRUE(Names("Kind").empty());
    Put("Kind", "P", "other key");
    EXPECT_EQ(Get("Kind", "P"), "other key");
    Store.SetKey("Default");
    EXPECT_EQ(Get("Kind", "P"), "default key");
}

// With no file yet, reading reports that there is no storage file; with a file, a missing profile
// or kind reports a failed open.
TEST_F(Profiles, ErrorsReachTheCaller)
{
    EXPECT_TRUE(ThrownMessage([&] { Get("Kind", "P"); }).starts_with("not a storage file: "));
    Put("Kind", "P", "x");
    EXPECT_TRUE(ThrownMessage([&] { Get("Kind", "Q"); }).starts_with("storage open failed: "));
    EXPECT_TRUE(ThrownMessage([&] { Get("Nothing", "P"); }).starts_with("storage open failed: "));
}

// Non-profile or damaged file content must never be overwritten by a write, delete or rename.
TEST_F(Profiles, AnotherOrDamagedFileIsNeverReplaced)
{
    Put("Kind", "P", std::string(20000, 'p'));
    // The damaged case is the first half of a real profile file.
    std::string damaged = LoadFileBytes(File);
    damaged.resize(damaged.size() / 2);
    struct Case {
        const char* What;
        std::string Bytes;
        std::string Error; // of Write, Delete and Rename
    } cases[] = {
        {"a text file", "a text file that happens to have this name\n", "root storage create failed: "},
        {"a damaged profile file", damaged, "root storage open failed: " + cfb::ResultText(cfb::STG_E_DOCFILECORRUPT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QFile f(QString::fromStdString(File));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Bytes.data(), qint64(c.Bytes.size()));
        f.close();
        for (const auto& op : std::vector<std::function<void()>>{
                 [&] { Put("Kind", "P", "x"); }, [&] { Store.Delete("Kind", "P"); }, [&] { Store.Rename("Kind", "P", "Q"); }}) {
            const std::string msg = ThrownMessage(op);
            EXPECT_TRUE(msg.starts_with(c.Error)) << msg;
            // After each failed operation the file must still hold exactly the bytes put there.
            EXPECT_TRUE(LoadFileBytes(File) == c.Bytes);
        }
        EXPECT_FALSE(ThrownMessage([&] { Get("Kind", "P"); }).empty());
        // Another kind of file holds no profiles; a damaged profile file is an error.
        std::vector<std::string> names{"stale entry"};
        // Enum succeeds with no names on a file of another kind but throws on a damaged profile
        // file; the list is cleared in both cases.
        EXPECT_EQ(ThrownMessage([&] { Store.Enum("Kind", names); }) == "<no error>", c.Bytes == cases[0].Bytes);
        EXPECT_TRUE(names.empty());
        // GetCurrent gives an empty name in both cases instead of throwing.
        EXPECT_EQ(Store.GetCurrent("Kind"), "");
        // Not a compound file: nothing happens; a damaged one: the error.
        EXPECT_EQ(ThrownMessage([&] { Store.SetCurrent("Kind", "P"); }) == "<no error>", c.Bytes == cases[0].Bytes);
        EXPECT_TRUE(LoadFileBytes(File) == c.Bytes);
    }
}

// A deny-write reader lets the store read but not write; an exclusive writer blocks both.
TEST_F(Profiles, ReadersShareTheFileAndWritersHoldItAlone)
{
    Put("Kind", "P", "shared");
    {
        TRootStorage reader(File, amRead, smDenyWrite, tmDirect, false);
        EXPECT_EQ(Get("Kind", "P"), "shared");
        EXPECT_EQ(Names("Kind"), std::vector<std::string>{"P"});
        // With a zero lock wait, the share violation turns into an error at once.
        const std::string msg = ThrownMessage([&] { Put("Kind", "P", "changed"); });
        EXPECT_TRUE(msg.starts_with("root storage open failed: " + cfb::ResultText(cfb::STG_E_SHAREVIOLATION))) << msg;
        EXPECT_TRUE(ThrownMessage([&] { Store.Delete("Kind", "P"); }).starts_with("root storage open failed: "));
    }
    {
        TRootStorage writer(File, amReadWrite, smExclusive, tmDirect, false);
        EXPECT_TRUE(ThrownMessage([&] { Get("Kind", "P"); }).starts_with("root storage open failed: "));
        // A list that could not be read is no empty list.
        EXPECT_TRUE(ThrownMessage([&] { Names("Kind"); }).starts_with("root storage open failed: "));
        // Unlike Enum, GetCurrent gives an empty name when the file cannot be opened.
        EXPECT_EQ(Store.GetCurrent("Kind"), "");
    }
    // With both holders gone, the file is usable again and unchanged.
    EXPECT_EQ(Get("Kind", "P"), "shared");
}

// A name without a folder resolves to the module's folder or the user's configuration folder.
TEST_F(Profiles, BareNamesLiveBesideTheModule)
{
    // The process id keeps parallel runs apart, since this file lives outside the temporary
    // folder.
    const std::string bare = "orvkit-profiles-test-" + std::to_string(::getpid()) + ".dat";
    TOrvProfiles s;
    s.SetFileName(bare);
    const std::string local = s.LocalFileName();
    EXPECT_TRUE(local == ModuleDir() + bare || local == UserConfigDir() + bare) << local;
    Put(s, "Kind", "P", "beside the module");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(local)));
    EXPECT_EQ(Get(s, "Kind", "P"), "beside the module");
    // Removed by hand, because the temporary folder does not clean up this path.
    QFile::remove(QString::fromStdString(local));
    // A name with a folder is used as it is.
    s.SetFileName(File);
    EXPECT_EQ(s.LocalFileName(), File);
}

TEST_F(Profiles, ReadOnlyFilesIgnoreWriteAndSetCurrent)
{
    // Root can write a 0400 file, so this test cannot see the read-only behaviour when run as
    // root.
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind root";
    Put("Kind", "P", "original");
    Store.SetCurrent("Kind", "P");
    // Owner-read-only, so a store opened on it afterwards reports ReadOnly.
    ASSERT_EQ(::chmod(File.c_str(), 0400), 0);
    TOrvProfiles ro;
    ro.SetFileName(File);
    EXPECT_TRUE(ro.ReadOnly());
    // On a read-only file, Write and SetCurrent return without error and change nothing, while
    // Delete and Rename throw.
    Put(ro, "Kind", "P", "changed");
    ro.SetCurrent("Kind", "Other");
    EXPECT_EQ(Get(ro, "Kind", "P"), "original");
    EXPECT_EQ(ro.GetCurrent("Kind"), "P");
    EXPECT_TRUE(ThrownMessage([&] { ro.Delete("Kind", "P"); }).starts_with("root storage open failed: "));
    EXPECT_TRUE(ThrownMessage([&] { ro.Rename("Kind", "P", "Q"); }).starts_with("root storage open failed: "));
}

// After a save, a file that group or others can read is cut to 0600 whenever any profile in it,
// old or new, holds a password.
TEST_F(Profiles, ASaveThatLeavesAPasswordNarrowsAFileOthersMayRead)
{
    struct TCase {
        const char* What;
        unsigned Mode;       // of the file before the save
        std::string Earlier; // a profile already in the file
        std::string Written;
        unsigned After;
    };
    // The password keys are matched regardless of case (PWD, gwpwd, Pwd). Only the case with no
    // password keeps 0644.
    const TCase cases[] = {
        {"a password into a file anyone may read", 0644, "HOST=h", "HOST=h;USR=u;PWD=secret", 0600},
        {"a gateway password into a group's file", 0640, "HOST=h", "h;gwpwd=x", 0600},
        {"a password written earlier", 0644, "h;Pwd=old", "HOST=h", 0600},
        {"no password anywhere", 0644, "HOST=h", "HOST=other", 0644},
        {"a file that is private already", 0600, "HOST=h", "PWD=x", 0600},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string file = Path(std::string(c.What) + ".dat");
        TOrvProfiles s;
        s.SetFileName(file);
        Put(s, "Kind", "Earlier", c.Earlier);
        ASSERT_EQ(::chmod(file.c_str(), c.Mode), 0);
        TLogCapture log(1);
        Put(s, "Kind", "New", c.Written);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.After);
        // A warning is logged exactly when the save changed the mode.
        EXPECT_EQ(log.Messages().find("holds a password and could be read by others") != std::string::npos, c.Mode != c.After);
        EXPECT_EQ(Get(s, "Kind", "New"), c.Written);
    }
}

// --- other processes on the same file ----------------------------------------------------

// The work a second process does: this test program run again with only this test.
TEST(ProfilesWorker, DISABLED_Job)
{
    // Job, file and worker id come from the variables StartWorker sets; run in any other way, the
    // test is skipped.
    const char* job = std::getenv("ORV_PROFILES_JOB");
    const char* file = std::getenv("ORV_PROFILES_FILE");
    const char* id = std::getenv("ORV_PROFILES_ID");
    if (!job || !file || !id)
        GTEST_SKIP() << "run by the tests that need a second process";
    TOrvProfiles s;
    s.SetFileName(file);
    if (std::string(job) == "race") {
        // Writes and lists while the other workers do the same. Four writers that poll for
        // the lock can keep one waiting for seconds on a busy machine: it waits as long as
        // it takes, and only a writer that never lets go fails it.
        cfb::SetLockWait(std::chrono::minutes(2));
        // Each worker writes 50 profiles named after its id, so four workers give 200 distinct
        // names.
        for (int i = 0; i < 50; ++i) {
            TMemoryStream m("HOST=h;PWD=" + std::to_string(i));
            EXPECT_EQ(ThrownMessage([&] { s.Write("Kind", std::string(id) + "-" + std::to_string(i), m); }), "<no error>") << i;
            std::vector<std::string> names;
            EXPECT_EQ(ThrownMessage([&] { s.Enum("Kind", names); }), "<no error>") << i;
            // The list includes at least the profile this worker has just written, so it can never
            // be empty.
            EXPECT_FALSE(names.empty()) << i;
        }
    } else if (std::string(job) == "big") {
        // Saves a large profile again and again, until the test kills this process.
        for (int i = 0;; ++i) {
            // 48 MiB per save makes each save slow enough that a kill can land while its copy is
            // being written; the letter changes from a to z each round.
            TMemoryStream m(std::string(48 * 1024 * 1024, char('a' + i % 26)));
            s.Write("Kind", "Big", m);
        }
    }
}

namespace {

// Starts the worker job Job on File; what it prints goes to Output.
pid_t StartWorker(const std::string& Job, const std::string& File, const std::string& Id, const std::string& Output)
{
    // Runs this same program with only the worker test; the extra flag is needed because the
    // DISABLED_ prefix skips it otherwise.
    std::vector<std::string> args{ProgramFileName(), "--gtest_filter=ProfilesWorker.DISABLED_Job", "--gtest_also_run_disabled_tests"};
    // Job variables come first, followed by a copy of the whole parent environment.
    std::vector<std::string> env{"ORV_PROFILES_JOB=" + Job, "ORV_PROFILES_FILE=" + File, "ORV_PROFILES_ID=" + Id};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The worker's stdout goes to Output, created or truncated with mode 0600; the next action
    // points stderr at the same file.
    posix_spawn_file_actions_addopen(&actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // argv[0] is used as the path, since posix_spawn does not search PATH; on failure -1 is
    // returned so the caller's check fails.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Whole file as bytes, used to show a worker's output when it fails.
std::string FileText(const std::string& Name)
{
    std::ifstream in(Name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// Four concurrent writers, each waiting up to two minutes for the lock, must keep all 4×50
// profiles.
TEST(ProfilesProcesses, WritersWaitForEachOtherAndListsNeverComeBackEmpty)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("shared.dat").toStdString();
    std::vector<pid_t> workers;
    for (int i = 0; i < 4; ++i) {
        workers.push_back(StartWorker("race", file, "w" + std::to_string(i), file + ".out" + std::to_string(i)));
        ASSERT_GT(workers.back(), 0);
    }
    for (size_t i = 0; i < workers.size(); ++i) {
        int status = -1;
        ASSERT_EQ(::waitpid(workers[i], &status, 0), workers[i]);
        // A worker that failed or crashed has its captured output printed with the failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << FileText(file + ".out" + std::to_string(i));
    }
    TOrvProfiles s;
    s.SetFileName(file);
    std::vector<std::string> names;
    s.Enum("Kind", names);
    std::string all;
    for (auto& n : names) all += n + " ";
    // Names are collected into one string so a short count shows which writes are missing.
    EXPECT_EQ(names.size(), 200u) << "every write kept" << all;
}

TEST(ProfilesProcesses, CopiesThatAKilledWriterLeftAreRemovedByTheNextOpen)
{
    QTemporaryDir dir, outputs;
    const std::string file = dir.filePath("profiles.dat").toStdString();
    TOrvProfiles store;
    store.SetFileName(file);
    TMemoryStream kept(std::string("HOST=h;PWD=kept"));
    store.Write("Kind", "Kept", kept);
    // Counts every file in the folder, hidden ones included, so a copy left beside profiles.dat is
    // counted too.
    auto files = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(); };

    // Killed while its copy is being written: the copy stays beside the file. (A save may
    // finish just before the kill; then the writer is started again.)
    bool left = false;
    for (int attempt = 0; attempt < 5 && !left; ++attempt) {
        const pid_t pid = StartWorker("big", file, "1", outputs.filePath("out").toStdString());
        ASSERT_GT(pid, 0);
        // A second file appears once the worker's save has its copy; up to 60 seconds are allowed
        // for it.
        const bool seen = WaitFor([&] { return files() > 1; }, std::chrono::seconds(60));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ASSERT_TRUE(seen) << FileText(outputs.filePath("out").toStdString());
        // Checked again after the kill, since the save may have finished and removed its copy in
        // the meantime.
        left = files() > 1;
    }
    ASSERT_TRUE(left);

    // The next open of the store takes it away; the profiles are what was saved last.
    std::vector<std::string> names;
    // This open of the store is what must remove the copy the killed worker left.
    store.Enum("Kind", names);
    EXPECT_EQ(files(), 1);
    EXPECT_NE(std::find(names.begin(), names.end(), "Kept"), names.end());
    TMemoryStream got;
    store.Read("Kind", "Kept", got);
    // The kept profile still holds the last completed save, untouched by the interrupted one.
    EXPECT_EQ(got.Bytes(), "HOST=h;PWD=kept");
}

// --- profile files named by an address ---------------------------------------------------

class ProfilesFromTheWeb : public Profiles {
protected:
    // Set in SetUp to the bytes of a real profile file holding one current profile, "Remote".
    std::string Served; // what the fake server answers with
    int Status = 200;
    std::vector<std::string> Asked;

    void SetUp() override
    {
        Profiles::SetUp();
        Put("OrvCom", "Remote", "HOST=remote");
        Store.SetCurrent("OrvCom", "Remote");
        Served = LoadFileBytes(File);
        // Stub fetcher: records every address; an address with a space gives an empty reply,
        // "unreachable" throws, and anything else gets Status and Served.
        Web.SetFetcher([this](const std::string& url) {
            Asked.push_back(url);
            if (url.find(' ') != std::string::npos)
                return TProfileDownload{}; // the client refuses such an address
            if (url.find("unreachable") != std::string::npos)
                throw Exception("Cannot connect to the server");
            return TProfileDownload{true, Status, Served};
        });
    }
    TOrvProfiles Web;
};

TEST_F(ProfilesFromTheWeb, DownloadsOnceIntoAPrivateReadOnlyCopy)
{
    // Setting an address downloads at once into a local copy that the store treats as read-only.
    Web.SetFileName("https://example.test/profiles.dat");
    EXPECT_EQ(Asked, std::vector<std::string>{"https://example.test/profiles.dat"});
    EXPECT_TRUE(Web.ReadOnly());
    const std::string copy = Web.LocalFileName();
    EXPECT_NE(copy, File);
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(Get(Web, "OrvCom", "Remote"), "HOST=remote");
    EXPECT_EQ(Names(Web, "OrvCom"), std::vector<std::string>{"Remote"});
    EXPECT_EQ(Web.GetCurrent("OrvCom"), "Remote");
    // On the read-only copy, both calls change nothing, as for a read-only local file.
    Put(Web, "OrvCom", "Remote", "changed"); // ignored
    Web.SetCurrent("OrvCom", "Other");       // ignored
    EXPECT_EQ(Get(Web, "OrvCom", "Remote"), "HOST=remote");
    EXPECT_EQ(Web.GetCurrent("OrvCom"), "Remote");
    EXPECT_EQ(Asked.size(), 1u); // no second download

    // The copy goes when the store is done with it: another file name, or the store's end.
    Web.SetFileName(File);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(copy)));
    std::string second;
    {
        TOrvProfiles s;
        s.SetFetcher([this](const std::string&) { return TProfileDownload{true, 200, Served}; });
        s.SetFileName("HTTP://example.test/p");
        second = s.LocalFileName();
        EXPECT_TRUE(QFile::exists(QString::fromStdString(second)));
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(second)));
}

TEST_F(ProfilesFromTheWeb, ServerErrorsAndRefusedAddresses)
{
    Status = 404;
    Served = std::string("<html>Not here</html>\0trailing", 30);
    // A 404 reply turns into an error whose text is the body up to its first NUL byte.
    EXPECT_EQ(ThrownMessage([&] { Web.SetFileName("http://example.test/missing.dat"); }), "<html>Not here</html>");
    EXPECT_EQ(ThrownMessage([&] { Web.SetFileName("http://unreachable.test/p.dat"); }), "Cannot connect to the server");
    // An address the client refuses is taken as a file name.
    Web.SetFileName("HTTP:not an address");
    EXPECT_FALSE(Web.ReadOnly());
    // Resolved like any bare name: the text after the last slash is the given name unchanged.
    EXPECT_EQ(Web.LocalFileName().substr(Web.LocalFileName().rfind('/') + 1), "HTTP:not an address");
    // Names that only look similar are file names.
    TOrvProfiles s;
    // A name that starts with "http" but has no scheme separator stays a plain path.
    s.SetFileName(Path("http.dat"));
    EXPECT_EQ(s.LocalFileName(), Path("http.dat"));
}

} // namespace
