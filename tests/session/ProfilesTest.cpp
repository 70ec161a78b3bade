#include "uOrvProfiles.h"

#include "ModulePath.h"
#include "uOrvCD.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Profiles : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    TOrvProfiles Store;
    std::string File;

    void SetUp() override
    {
        File = Path("profiles.dat");
        Store.SetFileName(File);
    }
    std::string Path(const std::string& Name) const { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }

    void Put(TOrvProfiles& S, const std::string& Kind, const std::string& Name, const std::string& Bytes)
    {
        TMemoryStream m(Bytes);
        S.Write(Kind, Name, m);
    }
    void Put(const std::string& Kind, const std::string& Name, const std::string& Bytes) { Put(Store, Kind, Name, Bytes); }
    std::string Get(TOrvProfiles& S, const std::string& Kind, const std::string& Name)
    {
        TMemoryStream m;
        S.Read(Kind, Name, m);
        return m.Bytes();
    }
    std::string Get(const std::string& Kind, const std::string& Name) { return Get(Store, Kind, Name); }
    std::vector<std::string> Names(TOrvProfiles& S, const std::string& Kind)
    {
        std::vector<std::string> out{"stale entry"};
        S.Enum(Kind, out);
        return out;
    }
    std::vector<std::string> Names(const std::string& Kind) { return Names(Store, Kind); }
};

TEST_F(Profiles, WriteReadEnumAndCurrent)
{
    EXPECT_TRUE(Names("OrvCom").empty());
    EXPECT_EQ(Store.GetCurrent("OrvCom"), "");
    Store.SetCurrent("OrvCom", "Host A"); // no file yet: nothing happens
    EXPECT_FALSE(QFile::exists(QString::fromStdString(File)));

    const std::string binary("\x00\x01\xFF profile bytes\x00", 18);
    Put("OrvCom", "Host A", "PORT=23;USR=me;PWD=secret");
    Put("OrvCom", "Host B", binary);
    Put("OrvScreen", "Green", std::string(3 * 1024 * 1024 + 5, 'g'));
    Store.SetCurrent("OrvCom", "Host B");

    // Profile files hold passwords: readable by their owner only.
    struct stat st {};
    ASSERT_EQ(::stat(File.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TOrvProfiles other; // a second store on the same file sees the same
    other.SetFileName(File);
    EXPECT_EQ(Get(other, "OrvCom", "Host A"), "PORT=23;USR=me;PWD=secret");
    EXPECT_EQ(Get(other, "OrvCom", "host b"), binary);
    EXPECT_EQ(Get(other, "OrvScreen", "Green"), std::string(3 * 1024 * 1024 + 5, 'g'));
    EXPECT_EQ(Names(other, "OrvCom"), (std::vector<std::string>{"Host A", "Host B"}));
    EXPECT_EQ(other.GetCurrent("OrvCom"), "Host B");
    EXPECT_EQ(other.GetCurrent("OrvScreen"), "");

    // The layout: Key \ SubKey \ name \ "Data", and "Current" beside the profiles.
    TRootStorage root(File, amRead, smDenyWrite, tmDirect, false);
    TStorage key("Default", &root, amRead, tmDirect, false);
    TStorage kind("OrvCom", &key, amRead, tmDirect, false);
    std::vector<std::string> streams;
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

TEST_F(Profiles, WritingReplacesAndReadingAppends)
{
    Put("Kind", "P", "first, and longer");
    TMemoryStream source(std::string_view("second"));
    source.Seek(0, soEnd); // a stream at its end is still stored whole
    Store.Write("Kind", "P", source);
    TMemoryStream target(std::string_view("head:"));
    target.Seek(0, soEnd);
    Store.Read("Kind", "P", target);
    EXPECT_EQ(target.Bytes(), "head:second");
}

TEST_F(Profiles, CurrentNameIsCutAt255Bytes)
{
    Put("Kind", "P", "x");
    Store.SetCurrent("Kind", std::string(300, 'c'));
    EXPECT_EQ(Store.GetCurrent("Kind"), std::string(255, 'c'));
}

TEST_F(Profiles, DeleteAndRenameKeepTheCurrentNameRight)
{
    for (const char* n : {"One", "Two", "Three"})
        Put("Kind", n, n);
    Store.SetCurrent("Kind", "Two");

    Store.Delete("Kind", "One"); // another profile: Two stays current
    EXPECT_EQ(Store.GetCurrent("Kind"), "Two");
    Store.Delete("Kind", "Missing"); // no error
    EXPECT_EQ(Names("Kind"), (std::vector<std::string>{"Two", "Three"}));

    Store.Rename("Kind", "Three", "Four"); // another profile: Two stays current
    EXPECT_EQ(Store.GetCurrent("Kind"), "Two");
    Store.Rename("Kind", "TWO", "Deux"); // the current one: its new name is current
    EXPECT_EQ(Store.GetCurrent("Kind"), "Deux");
    EXPECT_EQ(Get("Kind", "Deux"), "Two");

    Store.Delete("Kind", "deux"); // the current one: no current profile any more
    EXPECT_EQ(Store.GetCurrent("Kind"), "");
    EXPECT_EQ(Names("Kind"), std::vector<std::string>{"Four"});

    EXPECT_TRUE(ThrownMessage([&] { Store.Rename("Kind", "Missing", "X"); }).starts_with("failed to rename element: "));
    Put("Kind", "Five", "5");
    EXPECT_TRUE(ThrownMessage([&] { Store.Rename("Kind", "Four", "five"); }).starts_with("failed to rename element: "));
    EXPECT_TRUE(ThrownMessage([&] { Put("Kind", "Bad:Name", "x"); }).starts_with("storage create failed: "));
}

TEST_F(Profiles, ManyProfilesDeepPathsRenameDeleteThenReopen)
{
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 500; ++i) {
        const std::string name = "Profile " + std::to_string(i);
        const std::string bytes = "HOST=host" + std::to_string(i) + ";PORT=" + std::to_string(1000 + i) + std::string(size_t(i * 13 % 700), '.');
        Put("OrvCom", name, bytes);
        expected[name] = bytes;
    }
    const std::string deep = "Level1\\Level2\\Level3\\Level4\\Level5\\Level6\\Level7\\Level8";
    {
        TMemoryStream m(std::string_view("deep bytes"));
        Store.WriteEx(deep, "Bottom", m);
    }
    for (int i = 0; i < 500; i += 7) {
        const std::string name = "Profile " + std::to_string(i);
        Store.Rename("OrvCom", name, "Renamed " + std::to_string(i));
        expected["Renamed " + std::to_string(i)] = expected[name];
        expected.erase(name);
    }
    for (int i = 3; i < 500; i += 11) {
        const std::string name = expected.count("Profile " + std::to_string(i)) ? "Profile " + std::to_string(i) : "Renamed " + std::to_string(i);
        Store.Delete("OrvCom", name);
        expected.erase(name);
    }
    Store.SetCurrent("OrvCom", "Profile 100");

    TOrvProfiles reopened;
    reopened.SetFileName(File);
    std::vector<std::string> names = Names(reopened, "OrvCom");
    EXPECT_EQ(names.size(), expected.size());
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
    reopened.EnumEx("Level1\\Level2\\Level3\\Level4\\Level5\\Level6\\Level7", level);
    EXPECT_EQ(level, std::vector<std::string>{"Level8"});
}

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

TEST_F(Profiles, ErrorsReachTheCaller)
{
    EXPECT_TRUE(ThrownMessage([&] { Get("Kind", "P"); }).starts_with("not a storage file: "));
    Put("Kind", "P", "x");
    EXPECT_TRUE(ThrownMessage([&] { Get("Kind", "Q"); }).starts_with("storage open failed: "));
    EXPECT_TRUE(ThrownMessage([&] { Get("Nothing", "P"); }).starts_with("storage open failed: "));
}

TEST_F(Profiles, AnotherOrDamagedFileIsNeverReplaced)
{
    Put("Kind", "P", std::string(20000, 'p'));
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
            EXPECT_TRUE(LoadFileBytes(File) == c.Bytes);
        }
        EXPECT_FALSE(ThrownMessage([&] { Get("Kind", "P"); }).empty());
        EXPECT_TRUE(Names("Kind").empty());
        EXPECT_EQ(Store.GetCurrent("Kind"), "");
        // Not a compound file: nothing happens; a damaged one: the error.
        EXPECT_EQ(ThrownMessage([&] { Store.SetCurrent("Kind", "P"); }) == "<no error>", c.Bytes == cases[0].Bytes);
        EXPECT_TRUE(LoadFileBytes(File) == c.Bytes);
    }
}

TEST_F(Profiles, ReadersShareTheFileAndWritersHoldItAlone)
{
    Put("Kind", "P", "shared");
    {
        TRootStorage reader(File, amRead, smDenyWrite, tmDirect, false);
        EXPECT_EQ(Get("Kind", "P"), "shared");
        EXPECT_EQ(Names("Kind"), std::vector<std::string>{"P"});
        const std::string msg = ThrownMessage([&] { Put("Kind", "P", "changed"); });
        EXPECT_TRUE(msg.starts_with("root storage open failed: " + cfb::ResultText(cfb::STG_E_SHAREVIOLATION))) << msg;
        EXPECT_TRUE(ThrownMessage([&] { Store.Delete("Kind", "P"); }).starts_with("root storage open failed: "));
    }
    {
        TRootStorage writer(File, amReadWrite, smExclusive, tmDirect, false);
        EXPECT_TRUE(ThrownMessage([&] { Get("Kind", "P"); }).starts_with("root storage open failed: "));
        EXPECT_TRUE(Names("Kind").empty());
        EXPECT_EQ(Store.GetCurrent("Kind"), "");
    }
    EXPECT_EQ(Get("Kind", "P"), "shared");
}

TEST_F(Profiles, BareNamesLiveBesideTheModule)
{
    const std::string bare = "orvkit-profiles-test-" + std::to_string(::getpid()) + ".dat";
    TOrvProfiles s;
    s.SetFileName(bare);
    const std::string local = s.LocalFileName();
    EXPECT_TRUE(local == ModuleDir() + bare || local == UserConfigDir() + bare) << local;
    Put(s, "Kind", "P", "beside the module");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(local)));
    EXPECT_EQ(Get(s, "Kind", "P"), "beside the module");
    QFile::remove(QString::fromStdString(local));
    // A name with a folder is used as it is.
    s.SetFileName(File);
    EXPECT_EQ(s.LocalFileName(), File);
}

TEST_F(Profiles, ReadOnlyFilesIgnoreWriteAndSetCurrent)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind root";
    Put("Kind", "P", "original");
    Store.SetCurrent("Kind", "P");
    ASSERT_EQ(::chmod(File.c_str(), 0400), 0);
    TOrvProfiles ro;
    ro.SetFileName(File);
    EXPECT_TRUE(ro.ReadOnly());
    Put(ro, "Kind", "P", "changed");
    ro.SetCurrent("Kind", "Other");
    EXPECT_EQ(Get(ro, "Kind", "P"), "original");
    EXPECT_EQ(ro.GetCurrent("Kind"), "P");
    EXPECT_TRUE(ThrownMessage([&] { ro.Delete("Kind", "P"); }).starts_with("root storage open failed: "));
    EXPECT_TRUE(ThrownMessage([&] { ro.Rename("Kind", "P", "Q"); }).starts_with("root storage open failed: "));
}

// --- profile files named by an address ---------------------------------------------------

class ProfilesFromTheWeb : public Profiles {
protected:
    std::string Served; // what the fake server answers with
    int Status = 200;
    std::vector<std::string> Asked;

    void SetUp() override
    {
        Profiles::SetUp();
        Put("OrvCom", "Remote", "HOST=remote");
        Store.SetCurrent("OrvCom", "Remote");
        Served = LoadFileBytes(File);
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
    EXPECT_EQ(ThrownMessage([&] { Web.SetFileName("http://example.test/missing.dat"); }), "<html>Not here</html>");
    EXPECT_EQ(ThrownMessage([&] { Web.SetFileName("http://unreachable.test/p.dat"); }), "Cannot connect to the server");
    // An address the client refuses is taken as a file name.
    Web.SetFileName("HTTP:not an address");
    EXPECT_FALSE(Web.ReadOnly());
    EXPECT_EQ(Web.LocalFileName().substr(Web.LocalFileName().rfind('/') + 1), "HTTP:not an address");
    // Names that only look similar are file names.
    TOrvProfiles s;
    s.SetFileName(Path("http.dat"));
    EXPECT_EQ(s.LocalFileName(), Path("http.dat"));
}

} // namespace
