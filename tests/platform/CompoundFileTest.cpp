#include "CompoundFile.h"
#include "Stream.h"
#include "support/TestSupport.h"
#include "support/ThreadState.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace cfb;

namespace {

// Byte i of a generated stream is (i * 7 + n) mod 251, n being its size (as the fixture script).
std::string Gen(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + n) % 251);
    return s;
}

std::u16string U(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }
std::string N(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

// A tree from "A/B/name" -> content; a path ending in "/" is an (empty) storage.
TNodePtr MakeTree(const std::vector<std::pair<std::string, std::string>>& Items)
{
    auto root = std::make_shared<TNode>();
    root->Type = etRoot;
    for (const auto& [path, content] : Items) {
        TNode* at = root.get();
        const QStringList parts = QString::fromStdString(path).split('/');
        for (int i = 0; i < parts.size(); ++i) {
            if (parts[i].isEmpty())
                continue;
            const bool leaf = i == parts.size() - 1;
            const std::u16string name = parts[i].toStdU16String();
            auto it = std::find_if(at->Children.begin(), at->Children.end(), [&](const TNodePtr& c) { return CompareNames(c->Name, name) == 0; });
            if (it == at->Children.end()) {
                auto n = std::make_shared<TNode>();
                n->Name = name;
                n->Type = leaf ? etStream : etStorage;
                n->Data = leaf ? content : std::string();
                auto pos = std::lower_bound(at->Children.begin(), at->Children.end(), n,
                                            [](const TNodePtr& a, const TNodePtr& b) { return CompareNames(a->Name, b->Name) < 0; });
                it = at->Children.insert(pos, n);
            }
            at = it->get();
        }
    }
    return root;
}

// One line per element below Root, as Line gives it for the element and its path
// ("A/B/name"), sorted.
std::vector<std::string> SortedLines(const TNode& Root, const std::function<std::string(const TNode&, const std::string&)>& Line)
{
    std::vector<std::string> out;
    std::function<void(const TNode&, const std::string&)> walk = [&](const TNode& n, const std::string& prefix) {
        for (auto& c : n.Children) {
            const std::string path = prefix + N(c->Name);
            out.push_back(Line(*c, path));
            if (c->Type != etStream)
                walk(*c, path + "/");
        }
    };
    walk(Root, "");
    std::sort(out.begin(), out.end());
    return out;
}

// "d path" for storages, "f path size md5" for streams, sorted.
std::vector<std::string> Listing(const TNode& Root)
{
    return SortedLines(Root, [](const TNode& c, const std::string& path) {
        if (c.Type != etStream)
            return "d " + path;
        return "f " + path + " " + std::to_string(c.Data.size()) + " " +
               QCryptographicHash::hash(QByteArray::fromStdString(c.Data), QCryptographicHash::Md5).toHex().toStdString();
    });
}

struct TToolRun {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

TToolRun RunTool(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.setProcessEnvironment(PeerEnvironment());
    p.start(Program, Args);
    TToolRun r;
    if (!p.waitForStarted(10000))
        return r;
    p.waitForFinished(120000);
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput().toStdString();
    r.Err = p.readAllStandardError().toStdString();
    return r;
}

bool HaveOlefile()
{
    static const bool have = RunTool("/usr/bin/python3", {"-c", "import olefile"}).ExitCode == 0;
    return have;
}

bool HaveGsf()
{
    static const bool have = RunTool("gsf", {"--version"}).ExitCode == 0;
    return have;
}

// The listing python3-olefile gives, in the form of Listing(); olefile is told to raise
// on every defect it notices.
std::vector<std::string> OlefileListing(const std::string& File)
{
    const char* script = R"(
import sys, hashlib, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
for e in ole.listdir(streams=True, storages=True):
    p = '/'.join(e)
    if ole.get_type(e) == olefile.STGTY_STREAM:
        d = ole.openstream(e).read()
        print('f', p, len(d), hashlib.md5(d).hexdigest())
    else:
        print('d', p)
)";
    const TToolRun r = RunTool("/usr/bin/python3", {"-c", script, QString::fromStdString(File)});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<std::string> out;
    for (const QString& line : QString::fromStdString(r.Out).split('\n', Qt::SkipEmptyParts))
        out.push_back(line.toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

// "f path size" / "d path" from gsf list, without the root.
std::vector<std::string> GsfListing(const std::string& File)
{
    const TToolRun r = RunTool("gsf", {"list", QString::fromStdString(File)});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<std::string> out;
    // "f  2024-01-02 03:04:05        10 a/b c" or "d                 0 a": type, [date time], size, path.
    static const QRegularExpression line(R"(^([fd]) +(?:\S+ \S+ +)?(\d+) (.+)$)");
    for (const QString& text : QString::fromStdString(r.Out).split('\n', Qt::SkipEmptyParts)) {
        const auto m = line.match(text);
        if (!m.hasMatch() || m.captured(3) == "*root*")
            continue;
        out.push_back(m.captured(1) == "d" ? "d " + m.captured(3).toStdString()
                                             : "f " + m.captured(3).toStdString() + " " + m.captured(2).toStdString());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// What gsf list should show for a tree: no hashes, and gsf lists an empty storage as an
// empty file ("f name 0").
std::vector<std::string> GsfExpected(const TNode& Root)
{
    return SortedLines(Root, [](const TNode& c, const std::string& path) {
        if (c.Type == etStream)
            return "f " + path + " " + std::to_string(c.Data.size());
        return c.Children.empty() ? "f " + path + " 0" : "d " + path;
    });
}

// Equal listings, or a failure that names the lines only one side has.
void ExpectSameLines(const std::vector<std::string>& Got, const std::vector<std::string>& Want, const char* Who)
{
    std::vector<std::string> extra, missing;
    std::set_difference(Got.begin(), Got.end(), Want.begin(), Want.end(), std::back_inserter(extra));
    std::set_difference(Want.begin(), Want.end(), Got.begin(), Got.end(), std::back_inserter(missing));
    for (size_t i = 0; i < extra.size() && i < 10; ++i)
        ADD_FAILURE() << Who << " shows " << extra[i] << ", which was not written";
    for (size_t i = 0; i < missing.size() && i < 10; ++i)
        ADD_FAILURE() << Who << " misses " << missing[i];
}

std::string ReadFile(const std::string& Name) { return LoadFileBytes(Name); }

uint32_t Get32(const std::string& b, size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24; }
void Put32(std::string& b, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i)); }

// A small independent look at a version-3 file written by us: FAT (header DIFAT only)
// and the directory entries as raw 128-byte records.
struct TRawFile {
    std::string Bytes;
    std::vector<uint32_t> Fat;
    std::vector<uint32_t> DirSectors;

    explicit TRawFile(std::string B) : Bytes(std::move(B))
    {
        const uint32_t numFat = Get32(Bytes, 44);
        for (uint32_t i = 0; i < numFat && i < 109; ++i) {
            const size_t at = (Get32(Bytes, 76 + 4 * i) + 1) * 512;
            for (size_t k = 0; k < 128; ++k)
                Fat.push_back(Get32(Bytes, at + 4 * k));
        }
        for (uint32_t s = Get32(Bytes, 48); s != 0xFFFFFFFE && DirSectors.size() < 100000; s = Fat.at(s))
            DirSectors.push_back(s);
    }
    size_t EntryCount() const { return DirSectors.size() * 4; }
    size_t EntryOffset(size_t Id) const { return (DirSectors.at(Id / 4) + 1) * 512 + (Id % 4) * 128; }
    std::u16string Name(size_t Id) const
    {
        const size_t at = EntryOffset(Id);
        const size_t len = (uint8_t(Bytes[at + 64]) | uint8_t(Bytes[at + 65]) << 8) / 2;
        std::u16string n;
        for (size_t i = 0; i + 1 < len; ++i)
            n.push_back(char16_t(uint8_t(Bytes[at + 2 * i]) | uint8_t(Bytes[at + 2 * i + 1]) << 8));
        return n;
    }
    size_t Find(const std::u16string& Name_) const
    {
        for (size_t i = 0; i < EntryCount(); ++i)
            if (Name(i) == Name_)
                return i;
        return size_t(-1);
    }
    uint32_t Field(size_t Id, size_t Off) const { return Get32(Bytes, EntryOffset(Id) + Off); }
    void SetField(size_t Id, size_t Off, uint32_t V) { Put32(Bytes, EntryOffset(Id) + Off, V); }
    size_t FatOffset(uint32_t Sector) const { return (Get32(Bytes, 76 + 4 * (Sector / 128)) + 1) * 512 + (Sector % 128) * 4; }
    void SetFat(uint32_t Sector, uint32_t V) { Put32(Bytes, FatOffset(Sector), V); }
};

// Checks one storage's sibling tree: ordered by the format's name order, black top,
// no red node with a red child, the same number of black nodes on every path.
void CheckSiblingTree(const TRawFile& F, uint32_t Top, size_t Expected)
{
    std::vector<std::u16string> inOrder;
    std::function<int(uint32_t, bool)> walk = [&](uint32_t id, bool parentRed) -> int {
        if (id == 0xFFFFFFFF)
            return 1;
        const bool red = uint8_t(F.Bytes[F.EntryOffset(id) + 67]) == 0;
        EXPECT_FALSE(red && parentRed) << "red entry " << id << " under a red parent";
        const int left = walk(F.Field(id, 68), red);
        inOrder.push_back(F.Name(id));
        const int right = walk(F.Field(id, 72), red);
        EXPECT_EQ(left, right) << "black heights differ under entry " << id;
        return left + (red ? 0 : 1);
    };
    ASSERT_NE(Top, 0xFFFFFFFFu);
    EXPECT_EQ(F.Bytes[F.EntryOffset(Top) + 67], 1) << "the top of a sibling tree is black";
    walk(Top, false);
    ASSERT_EQ(inOrder.size(), Expected);
    for (size_t i = 1; i < inOrder.size(); ++i)
        EXPECT_LT(CompareNames(inOrder[i - 1], inOrder[i]), 0) << N(inOrder[i - 1]) << " before " << N(inOrder[i]);
}

// The result code f fails with, or S_OK when it does not.
int32_t ResultOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ECompoundFile& e) {
        return e.Code();
    }
    return S_OK;
}

class CompoundFile : public ::testing::Test {
protected:
    // The conflicts here are meant: they fail at once instead of waiting for the lock.
    void SetUp() override { SetLockWait(std::chrono::milliseconds(0)); }
    void TearDown() override { SetLockWait(FSavedWait); }
    QTemporaryDir Dir;
    std::string Path(const std::string& Name) const { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }

private:
    std::chrono::milliseconds FSavedWait = LockWait();
};

// --- the format ---------------------------------------------------------------------

TEST(CompoundFormat, NameOrderIsShorterFirstThenUpperCase)
{
    struct Case {
        const char16_t* A;
        const char16_t* B;
        int Sign;
    } cases[] = {
        {u"B", u"AA", -1},     {u"abc", u"ABD", -1}, {u"abc", u"ABC", 0}, {u"Data", u"DATA", 0},
        {u"é", u"É", 0},       {u"Z", u"a", 1},      {u"Current", u"Data", 1}, {u"a_", u"aB", 1}, // '_' sorts after 'B'
    };
    for (const auto& c : cases) {
        const int r = CompareNames(c.A, c.B);
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << N(c.A) << " vs " << N(c.B);
        EXPECT_EQ(-((r > 0) - (r < 0)), (CompareNames(c.B, c.A) > 0) - (CompareNames(c.B, c.A) < 0));
    }
}

TEST(CompoundFormat, ValidNames)
{
    EXPECT_TRUE(IsValidName(u"Data"));
    EXPECT_TRUE(IsValidName(std::u16string(31, u'x')));
    EXPECT_TRUE(IsValidName(u"\x05SummaryInformation"));
    for (const std::u16string& bad : {std::u16string(), std::u16string(32, u'x'), std::u16string(u"a/b"), std::u16string(u"a\\b"),
                                     std::u16string(u"a:b"), std::u16string(u"a!b"), std::u16string(u"a\0b", 3)})
        EXPECT_FALSE(IsValidName(bad)) << N(bad);
}

TEST(CompoundFormat, RoundTripsStreamsAroundEveryBoundary)
{
    std::vector<std::pair<std::string, std::string>> items;
    for (size_t n : {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 65536, 3 * 1024 * 1024 + 7})
        items.push_back({"S" + std::to_string(n), Gen(n)});
    items.push_back({"Empty/", ""});
    const TNodePtr tree = MakeTree(items);
    const std::string bytes = WriteCompoundFile(*tree);
    EXPECT_EQ(bytes.size() % 512, 0u);
    const TNodePtr back = ParseCompoundFile(bytes);
    EXPECT_EQ(Listing(*back), Listing(*tree));
    // Writing what we read gives the same bytes: nothing is lost or reordered.
    EXPECT_EQ(WriteCompoundFile(*back), bytes);
}

TEST(CompoundFormat, DeepStoragesAndManySiblingsRoundTrip)
{
    std::vector<std::pair<std::string, std::string>> items;
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "L" + std::to_string(i) + "/";
    items.push_back({deep + "Leaf", "at the bottom"});
    for (int i = 0; i < 1500; ++i)
        items.push_back({"Many/P" + std::to_string(i) + "/Data", Gen(size_t(i % 300))});
    const TNodePtr tree = MakeTree(items);
    const TNodePtr back = ParseCompoundFile(WriteCompoundFile(*tree));
    EXPECT_EQ(Listing(*back), Listing(*tree));
}

TEST(CompoundFormat, SiblingTreesAreValidRedBlackTreesInNameOrder)
{
    for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 31, 33, 100, 500}) {
        std::vector<std::pair<std::string, std::string>> items;
        for (size_t i = 0; i < n; ++i)
            items.push_back({(i % 3 ? "p" : "Prof") + std::to_string(i * 7919 % 1000), "x"});
        const TNodePtr tree = MakeTree(items);
        const TRawFile raw(WriteCompoundFile(*tree));
        SCOPED_TRACE("siblings: " + std::to_string(tree->Children.size()));
        CheckSiblingTree(raw, raw.Field(0, 76), tree->Children.size());
    }
}

TEST(CompoundFormat, FilesOfManyFatSectorsUseTheDifat)
{
    // More than 109 FAT sectors (about 7 MB) needs DIFAT sectors.
    const TNodePtr tree = MakeTree({{"Huge", Gen(8 * 1024 * 1024 + 3)}, {"Small", "s"}});
    const std::string bytes = WriteCompoundFile(*tree);
    EXPECT_GT(Get32(bytes, 44), 109u);
    EXPECT_GE(Get32(bytes, 72), 1u);
    EXPECT_EQ(Listing(*ParseCompoundFile(bytes)), Listing(*tree));

    // A damaged DIFAT: every sector it names is checked, and its walk ends.
    const uint32_t difat = Get32(bytes, 68);
    const size_t difatNext = (size_t(difat) + 1) * 512 + 508;
    struct Case {
        const char* What;
        std::function<void(std::string&)> Damage;
        const char* Detail;
    };
    const std::vector<Case> cases = {
        {"first DIFAT sector beyond the file", [](std::string& b) { Put32(b, 68, 0x00FFFFFF); }, "beyond the end"},
        {"DIFAT ends before the FAT does", [](std::string& b) { Put32(b, 44, 109 + 127 + 1); }, "the DIFAT ends"},
        {"DIFAT longer than its count", [&](std::string& b) { Put32(b, 44, 109 + 127 + 1); Put32(b, difatNext, difat); }, "longer than"},
        {"DIFAT loops", [&](std::string& b) { Put32(b, 44, 109 + 127 + 1); Put32(b, 72, 2); Put32(b, difatNext, difat); }, "second time"},
    };
    for (const auto& c : cases) {
        std::string damaged = bytes;
        c.Damage(damaged);
        try {
            ParseCompoundFile(damaged);
            ADD_FAILURE() << c.What << ": no error";
        } catch (const ECompoundFile& e) {
            EXPECT_EQ(e.Code(), STG_E_DOCFILECORRUPT) << c.What << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Detail), std::string::npos) << c.What << ": " << e.what();
        }
    }
}

TEST(CompoundFormat, NestingAsDeepAsTheFileAllowsIsReadAndFreedWithoutRecursion)
{
    // Depth comes from the file: 60000 storages one inside the other would overflow the
    // stack of any reader or destructor that recursed once per level.
    constexpr int kDepth = 60000;
    auto root = std::make_shared<TNode>();
    root->Type = etRoot;
    TNode* at = root.get();
    for (int i = 0; i < kDepth; ++i) {
        auto n = std::make_shared<TNode>();
        n->Name = u"S";
        at->Children.push_back(n);
        at = n.get();
    }
    const std::string bytes = WriteCompoundFile(*root);
    root.reset();
    TNodePtr back = ParseCompoundFile(bytes);
    int depth = 0;
    for (const TNode* n = back.get(); !n->Children.empty(); n = n->Children.front().get())
        ++depth;
    EXPECT_EQ(depth, kDepth);
    back.reset();
}

// --- independent readers and writers --------------------------------------------------

TEST_F(CompoundFile, IndependentReadersSeeWhatWeWrite)
{
    if (!HaveOlefile() && !HaveGsf())
        GTEST_SKIP() << "neither python3-olefile nor gsf is installed";
    std::vector<std::pair<std::string, std::string>> items;
    for (size_t n : {0, 1, 63, 64, 4095, 4096, 4097, 5 * 1024 * 1024 + 1})
        items.push_back({"Sizes/S" + std::to_string(n), Gen(n)});
    std::string deep = "Deep";
    for (int i = 0; i < 30; ++i)
        deep += "/D" + std::to_string(i);
    items.push_back({deep + "/Data", "bottom"});
    for (int i = 0; i < 300; ++i)
        items.push_back({"Default/OrvCom/Profile " + std::to_string(i) + "/Data", "PORT=23;HOST=h" + std::to_string(i)});
    items.push_back({"Default/OrvCom/Current", "Profile 7"});
    items.push_back({"Ünïcødé Ω/Strömung", "non-ASCII names"});
    items.push_back({"Empty/", ""});
    const TNodePtr tree = MakeTree(items);
    const std::string file = Path("ours.cfb");
    {
        auto root = CreateStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        // Through the handles, as the toolkit writes.
        std::function<void(const TNode&, TCfStorage&)> put = [&](const TNode& n, TCfStorage& s) {
            for (auto& c : n.Children) {
                if (c->Type == etStream) {
                    auto st = s.CreateStream(c->Name, STGM_WRITE | STGM_SHARE_EXCLUSIVE);
                    st->Write(c->Data.data(), int64_t(c->Data.size()));
                } else {
                    auto sub = s.CreateStorage(c->Name, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
                    put(*c, *sub);
                }
            }
        };
        put(*tree, *root);
        root->Commit();
    }
    if (HaveOlefile())
        ExpectSameLines(OlefileListing(file), Listing(*tree), "olefile");
    else
        std::cout << "python3-olefile missing: skipped that reader\n";
    if (HaveGsf()) {
        ExpectSameLines(GsfListing(file), GsfExpected(*tree), "gsf list");
        for (size_t n : {4095, 4096, 5 * 1024 * 1024 + 1}) {
            const TToolRun r = RunTool("gsf", {"cat", QString::fromStdString(file), QString("Sizes/S%1").arg(n)});
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_TRUE(r.Out == Gen(n)) << "gsf cat of S" << n << " differs";
        }
        const TToolRun r = RunTool("gsf", {"cat", QString::fromStdString(file), "Default/OrvCom/Current"});
        EXPECT_EQ(r.Out, "Profile 7");
    } else {
        std::cout << "gsf missing: skipped that reader\n";
    }
}

TEST_F(CompoundFile, ReadsFilesWrittenByGsf)
{
    // tests/fixtures/compound/make-gsf-fixtures.sh made this file with "gsf createole".
    auto root = OpenStorageFile(FixturePath("compound/gsf-tree.ole"), STGM_READ | STGM_SHARE_DENY_WRITE);
    auto tree = root->OpenStorage(u"Tree", STGM_READ | STGM_SHARE_EXCLUSIVE);
    auto read = [](TCfStorage& s, const std::u16string& name) {
        auto st = s.OpenStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE);
        std::string out(size_t(st->Stat().Size), '\0');
        EXPECT_EQ(st->Read(out.data(), int64_t(out.size())), int64_t(out.size()));
        return out;
    };
    EXPECT_EQ(read(*tree, u"Small"), "hello");
    EXPECT_EQ(read(*tree, u"Zero"), "");
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(read(*tree, U("P" + std::to_string(i))), "profile " + std::to_string(i));
    auto sub = tree->OpenStorage(u"Sub", STGM_READ | STGM_SHARE_EXCLUSIVE);
    EXPECT_TRUE(read(*sub, u"Mini63") == Gen(63));
    EXPECT_TRUE(read(*sub, u"mini4095") == Gen(4095)); // names compare without case
    EXPECT_TRUE(read(*sub, u"Big4096") == Gen(4096));
    auto deeper = sub->OpenStorage(u"Deeper", STGM_READ | STGM_SHARE_EXCLUSIVE);
    EXPECT_TRUE(read(*deeper, u"Big4097") == Gen(4097));
    auto deepest = deeper->OpenStorage(u"Deepest", STGM_READ | STGM_SHARE_EXCLUSIVE);
    EXPECT_TRUE(read(*deepest, u"Large") == Gen(200000));
    // Listed in the format's name order: shorter names first.
    std::vector<std::string> names;
    for (const auto& e : tree->Elements())
        names.push_back(N(e.Name));
    ASSERT_EQ(names.size(), 43u);
    EXPECT_EQ(names.front(), "P0");
    EXPECT_EQ(names.back(), "Small");
}

TEST_F(CompoundFile, ReadsWhatGsfWritesFromAFolder)
{
    if (!HaveGsf())
        GTEST_SKIP() << "gsf is not installed";
    QTemporaryDir src;
    const QString top = src.filePath("Top");
    QDir().mkpath(top + "/A/B");
    const std::map<QString, std::string> files = {{"/x", Gen(4095)}, {"/A/y", Gen(4096)}, {"/A/B/z", Gen(300001)}};
    for (const auto& [name, bytes] : files)
        WriteTestFile((top + name).toStdString(), bytes);
    const std::string file = Path("gsf.ole");
    ASSERT_EQ(RunTool("gsf", {"createole", QString::fromStdString(file), top}).ExitCode, 0);
    const TNodePtr back = ParseCompoundFile(ReadFile(file));
    EXPECT_EQ(Listing(*back), Listing(*MakeTree({{"Top/x", Gen(4095)}, {"Top/A/y", Gen(4096)}, {"Top/A/B/z", Gen(300001)}})));
}

// --- damaged files -------------------------------------------------------------------

TEST(CompoundFormat, DamagedFilesGiveClearErrors)
{
    const TNodePtr tree = MakeTree({{"Big", Gen(5000)}, {"Sml", Gen(100)}, {"Sub/T", "t"}});
    const std::string good = WriteCompoundFile(*tree);
    const TRawFile base(good);
    const size_t big = base.Find(u"Big"), sml = base.Find(u"Sml"), sub = base.Find(u"Sub");
    ASSERT_NE(big, size_t(-1));
    ASSERT_NE(sml, size_t(-1));
    const uint32_t bigStart = base.Field(big, 116);
    const uint32_t miniFatSector = Get32(good, 60);
    const uint32_t fatSector = Get32(good, 76);

    struct Case {
        const char* What;
        std::function<void(TRawFile&)> Damage;
        int32_t Code;
        const char* Detail;
    };
    const std::vector<Case> cases = {
        {"shorter than a header", [](TRawFile& f) { f.Bytes.resize(300); }, STG_E_INVALIDHEADER, "shorter"},
        {"no signature", [](TRawFile& f) { f.Bytes[0] = 'M'; }, STG_E_INVALIDHEADER, "signature"},
        {"unknown version", [](TRawFile& f) { f.Bytes[26] = 5; }, STG_E_INVALIDHEADER, "version"},
        {"cut in half", [](TRawFile& f) { f.Bytes.resize(f.Bytes.size() / 2); }, STG_E_DOCFILECORRUPT, "sector"},
        {"only the header", [](TRawFile& f) { f.Bytes.resize(512); }, STG_E_DOCFILECORRUPT, "FAT sectors"},
        {"FAT chain loops", [&](TRawFile& f) { f.SetFat(bigStart + 3, bigStart + 1); }, STG_E_DOCFILECORRUPT, "second time"},
        {"FAT chain loops onto itself", [&](TRawFile& f) { f.SetFat(bigStart, bigStart); }, STG_E_DOCFILECORRUPT, "second time"},
        {"sector number beyond the file", [&](TRawFile& f) { f.SetFat(bigStart + 2, 0x00FFFFFF); }, STG_E_DOCFILECORRUPT, "not a sector"},
        {"special value inside a chain", [&](TRawFile& f) { f.SetFat(bigStart + 2, 0xFFFFFFFD); }, STG_E_DOCFILECORRUPT, "not a sector"},
        {"chain runs into the FAT", [&](TRawFile& f) { f.SetFat(bigStart + 9, fatSector); }, STG_E_DOCFILECORRUPT, "second time"},
        {"chain shorter than the size", [&](TRawFile& f) { f.SetFat(bigStart + 5, 0xFFFFFFFE); }, STG_E_DOCFILECORRUPT, "sectors for 5000"},
        {"size beyond the chain", [&](TRawFile& f) { f.SetField(big, 120, 9000); }, STG_E_DOCFILECORRUPT, "sectors for 9000"},
        {"size of 4 GiB", [&](TRawFile& f) { f.SetField(big, 120, 0xFFFFFFF0); }, STG_E_DOCFILECORRUPT, "claims"},
        {"FAT sector number out of range", [](TRawFile& f) { Put32(f.Bytes, 76, 0xFFFFFFF0); }, STG_E_DOCFILECORRUPT, "sector"},
        {"FAT count beyond the file", [](TRawFile& f) { Put32(f.Bytes, 44, 0x7FFFFFFF); }, STG_E_DOCFILECORRUPT, "FAT sectors"},
        {"FAT count beyond the header without DIFAT", [](TRawFile& f) { Put32(f.Bytes, 44, 200); }, STG_E_DOCFILECORRUPT, ""},
        {"directory sector out of range", [](TRawFile& f) { Put32(f.Bytes, 48, 99999); }, STG_E_DOCFILECORRUPT, "directory"},
        {"directory index out of range", [&](TRawFile& f) { f.SetField(0, 76, 5000); }, STG_E_DOCFILECORRUPT, "directory index"},
        {"directory loops to the root", [&](TRawFile& f) { f.SetField(big, 68, 0); }, STG_E_DOCFILECORRUPT, "twice"},
        {"directory loops onto itself", [&](TRawFile& f) { f.SetField(sub, 76, uint32_t(sub)); }, STG_E_DOCFILECORRUPT, "twice"},
        {"root of the wrong type", [](TRawFile& f) { f.Bytes[f.EntryOffset(0) + 66] = 1; }, STG_E_DOCFILECORRUPT, "element type"},
        {"element of unknown type", [&](TRawFile& f) { f.Bytes[f.EntryOffset(sml) + 66] = 7; }, STG_E_DOCFILECORRUPT, "element type"},
        {"name length too long", [&](TRawFile& f) { f.Bytes[f.EntryOffset(sml) + 64] = 66; }, STG_E_DOCFILECORRUPT, "name length"},
        {"odd name length", [&](TRawFile& f) { f.Bytes[f.EntryOffset(sml) + 64] = 7; }, STG_E_DOCFILECORRUPT, "name length"},
        {"two elements of one name", [&](TRawFile& f) { f.Bytes[f.EntryOffset(sml) + 2] = 'I'; f.Bytes[f.EntryOffset(sml) + 4] = 'G'; f.Bytes[f.EntryOffset(sml)] = 'b'; }, STG_E_DOCFILECORRUPT, "two elements"},
        {"mini chain loops", [&](TRawFile& f) { Put32(f.Bytes, (miniFatSector + 1) * 512 + 4 * 0, 0); }, STG_E_DOCFILECORRUPT, "mini"},
        {"mini sector outside the mini stream", [&](TRawFile& f) { Put32(f.Bytes, (miniFatSector + 1) * 512 + 4 * 0, 5000); }, STG_E_DOCFILECORRUPT, "mini"},
        {"mini stream size beyond its chain", [&](TRawFile& f) { f.SetField(0, 120, 100000); }, STG_E_DOCFILECORRUPT, "mini stream"},
        {"mini FAT count wrong", [](TRawFile& f) { Put32(f.Bytes, 64, 3); }, STG_E_DOCFILECORRUPT, "mini FAT"},
    };
    for (const auto& c : cases) {
        TRawFile f(good);
        c.Damage(f);
        try {
            ParseCompoundFile(f.Bytes);
            ADD_FAILURE() << c.What << ": no error";
        } catch (const ECompoundFile& e) {
            EXPECT_EQ(e.Code(), c.Code) << c.What << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Detail), std::string::npos) << c.What << ": " << e.what();
        }
    }
}

TEST(CompoundFormat, EveryTruncationIsRejectedOrReadable)
{
    const std::string good = WriteCompoundFile(*MakeTree({{"Big", Gen(9000)}, {"Sml", Gen(100)}, {"Sub/T", "t"}}));
    for (size_t len = 0; len < good.size(); len += 97) {
        try {
            ParseCompoundFile(std::string_view(good).substr(0, len));
            ADD_FAILURE() << "a file cut to " << len << " bytes was accepted";
        } catch (const ECompoundFile& e) {
            EXPECT_TRUE(e.Code() == STG_E_INVALIDHEADER || e.Code() == STG_E_DOCFILECORRUPT) << e.what();
        }
    }
}

// --- files, handles and share modes ----------------------------------------------------

TEST_F(CompoundFile, OpenReportsMissingAndForeignFiles)
{
    EXPECT_EQ(IsStorageFile(Path("missing")), STG_E_FILENOTFOUND);
    EXPECT_EQ(ResultOf([&] { OpenStorageFile(Path("missing"), STGM_READ | STGM_SHARE_DENY_WRITE); }), STG_E_FILENOTFOUND);
    WriteTestFile(Path("text"), std::string(2000, 'x'));
    EXPECT_EQ(IsStorageFile(Path("text")), S_FALSE);
    EXPECT_EQ(ResultOf([&] { OpenStorageFile(Path("text"), STGM_READ | STGM_SHARE_DENY_WRITE); }), STG_E_INVALIDHEADER);
    // Creating without the create flag never touches an existing file.
    EXPECT_EQ(ResultOf([&] { CreateStorageFile(Path("text"), STGM_READWRITE | STGM_SHARE_EXCLUSIVE); }), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(ReadFile(Path("text")), std::string(2000, 'x'));
    EXPECT_EQ(ResultOf([&] { CreateStorageFile(Path("no/such/folder/f"), STGM_READWRITE | STGM_SHARE_EXCLUSIVE); }), STG_E_PATHNOTFOUND);
}

TEST_F(CompoundFile, ShareModesHoldBetweenHandles)
{
    const std::string file = Path("shared.cfb");
    CreateStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE)->Commit();
    const uint32_t readShared = STGM_READ | STGM_SHARE_DENY_WRITE;
    const uint32_t readAny = STGM_READ | STGM_SHARE_DENY_NONE;
    const uint32_t readAlone = STGM_READ | STGM_SHARE_EXCLUSIVE;
    const uint32_t writer = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    const uint32_t writerDenyNone = STGM_READWRITE | STGM_SHARE_DENY_NONE;
    struct Case {
        uint32_t First, Second;
        bool SecondOpens;
    } cases[] = {
        {readShared, readShared, true},      {readShared, writer, false},      {writer, readShared, false},
        {writer, writer, false},             {writer, readAny, false},         {readAny, writer, true},
        {readAlone, readShared, false},      {readShared, readAlone, false},   {writerDenyNone, writerDenyNone, false},
        {readAny, readAny, true},
    };
    for (const auto& c : cases) {
        auto first = OpenStorageFile(file, c.First);
        bool opened = true;
        try {
            OpenStorageFile(file, c.Second);
        } catch (const ECompoundFile& e) {
            opened = false;
            EXPECT_EQ(e.Code(), STG_E_SHAREVIOLATION);
        }
        EXPECT_EQ(opened, c.SecondOpens) << std::hex << "first 0x" << c.First << ", second 0x" << c.Second;
    }
    // The writer keeps the file to itself across its own saves.
    auto w = OpenStorageFile(file, writer);
    w->CreateStream(u"S", STGM_WRITE | STGM_SHARE_EXCLUSIVE)->Write("abc", 3);
    w->Commit();
    EXPECT_THROW(OpenStorageFile(file, readShared), ECompoundFile);
    w.reset();
    EXPECT_NO_THROW(OpenStorageFile(file, readShared));
}

TEST(CompoundFileThreads, AnOpenWaitsForALockHeldElsewhereButNotForEver)
{
    using namespace std::chrono;
    QTemporaryDir dir;
    const std::string file = dir.filePath("locked.cfb").toStdString();
    CreateStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE)->Commit();
    const milliseconds saved = LockWait();

    // A writer that lets go once the reader waits: the reader opens after it.
    SetLockWait(seconds(600));
    auto writer = OpenStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    std::atomic<bool> released{false};
    std::thread release([&writer, &released, reader = ThisThreadId()] {
        WaitFor([&] { return ThreadSleeps(reader); }, seconds(60));
        released = true;
        writer.reset();
    });
    EXPECT_EQ(ResultOf([&] { OpenStorageFile(file, STGM_READ | STGM_SHARE_DENY_WRITE); }), S_OK);
    EXPECT_TRUE(released);
    release.join();

    // One that keeps it: the open gives up after the wait.
    SetLockWait(milliseconds(300));
    auto holder = OpenStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    const auto start = steady_clock::now();
    EXPECT_EQ(ResultOf([&] { OpenStorageFile(file, STGM_READ | STGM_SHARE_DENY_NONE); }), STG_E_SHAREVIOLATION);
    EXPECT_GE(steady_clock::now() - start, milliseconds(300));
    SetLockWait(saved);
}

TEST_F(CompoundFile, SavesReplaceTheFileAtomicallyAndKeepItsMode)
{
    const std::string file = Path("atomic.cfb");
    {
        auto root = CreateStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0600);
        root->CreateStream(u"S", STGM_WRITE | STGM_SHARE_EXCLUSIVE)->Write("old", 3);
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second name for the old file shows it is never written in place.
    ASSERT_EQ(::link(file.c_str(), Path("old-copy").c_str()), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    {
        auto root = OpenStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        auto s = root->CreateStream(u"S", STGM_WRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE);
        s->Write("new", 3);
        root->Commit();
    }
    auto value = [](const std::string& f) {
        auto r = OpenStorageFile(f, STGM_READ | STGM_SHARE_DENY_WRITE);
        auto s = r->OpenStream(u"S", STGM_READ | STGM_SHARE_EXCLUSIVE);
        char buf[8] = {};
        s->Read(buf, 8);
        return std::string(buf);
    };
    EXPECT_EQ(value(file), "new");
    EXPECT_EQ(value(Path("old-copy")), "old");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary files are left behind.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 2);
    // A link stays a link; the file it points to gets the new content.
    ASSERT_EQ(::symlink(file.c_str(), Path("link").c_str()), 0);
    {
        auto root = OpenStorageFile(Path("link"), STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        root->CreateStream(u"S", STGM_WRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE)->Write("via", 3);
        root->Commit();
    }
    struct stat lst {};
    ASSERT_EQ(::lstat(Path("link").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(value(file), "via");
}

TEST_F(CompoundFile, DirectAndTransactedModes)
{
    const std::string file = Path("modes.cfb");
    auto value = [&](const std::u16string& name) -> std::string {
        auto r = OpenStorageFile(file, STGM_READ | STGM_SHARE_DENY_WRITE);
        try {
            auto s = r->OpenStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE);
            std::string out(size_t(s->Stat().Size), '\0');
            s->Read(out.data(), int64_t(out.size()));
            return out;
        } catch (const ECompoundFile&) {
            return "<none>";
        }
    };
    const uint32_t w = STGM_WRITE | STGM_SHARE_EXCLUSIVE;
    {
        // Direct: what was written is in the file once the handles are released.
        auto root = CreateStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        root->CreateStream(u"Direct", w)->Write("d", 1);
    }
    EXPECT_EQ(value(u"Direct"), "d");
    {
        auto root = OpenStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED);
        root->CreateStream(u"Dropped", w)->Write("x", 1);
    }
    EXPECT_EQ(value(u"Dropped"), "<none>");
    {
        auto root = OpenStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED);
        root->CreateStream(u"Kept", w)->Write("k", 1);
        root->Commit();
        root->CreateStream(u"Reverted", w)->Write("r", 1);
        root->Revert();
        EXPECT_EQ(root->Elements().size(), 2u);
    }
    EXPECT_EQ(value(u"Kept"), "k");
    EXPECT_EQ(value(u"Reverted"), "<none>");
    {
        // A transacted child gives its changes to the parent only when committed.
        auto root = OpenStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        {
            auto sub = root->CreateStorage(u"Sub", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED);
            sub->CreateStream(u"A", w)->Write("a", 1);
            sub->Commit();
            sub->CreateStream(u"B", w)->Write("b", 1);
        }
        auto sub = root->OpenStorage(u"Sub", STGM_READ | STGM_SHARE_EXCLUSIVE);
        ASSERT_EQ(sub->Elements().size(), 1u);
        EXPECT_EQ(N(sub->Elements()[0].Name), "A");
    }
}

TEST_F(CompoundFile, TemporaryFileGoesWithItsLastHandle)
{
    std::string name;
    {
        auto root = CreateStorageFile("", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE);
        name = root->FileName();
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(IsStorageFile(name), S_OK);
        root->CreateStream(u"S", STGM_WRITE | STGM_SHARE_EXCLUSIVE)->Write("x", 1);
    }
    EXPECT_EQ(IsStorageFile(name), STG_E_FILENOTFOUND);
}

TEST_F(CompoundFile, ElementRules)
{
    auto root = CreateStorageFile(Path("rules.cfb"), STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    const uint32_t rw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    auto a = root->CreateStorage(u"A", rw);
    auto s = a->CreateStream(u"S", rw);
    s->Write("hello", 5);
    EXPECT_EQ(ResultOf([&] { a->OpenStream(u"s", rw); }), STG_E_ACCESSDENIED) << "already open";
    EXPECT_EQ(ResultOf([&] { a->CreateStream(u"S", rw); }), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(ResultOf([&] { a->CreateStream(u"S", rw | STGM_CREATE); }), STG_E_ACCESSDENIED) << "open elements are not replaced";
    EXPECT_EQ(ResultOf([&] { a->CreateStream(u"Bad:Name", rw); }), STG_E_INVALIDNAME);
    EXPECT_EQ(ResultOf([&] { a->CreateStream(std::u16string(32, u'n'), rw); }), STG_E_INVALIDNAME);
    EXPECT_EQ(ResultOf([&] { a->OpenStream(u"Missing", rw); }), STG_E_FILENOTFOUND);
    EXPECT_EQ(ResultOf([&] { root->OpenStream(u"A", rw); }), STG_E_FILENOTFOUND) << "a storage is no stream";
    EXPECT_EQ(ResultOf([&] { a->OpenStorage(u"X", STGM_READWRITE | STGM_SHARE_DENY_NONE); }), STG_E_INVALIDFLAG);

    // A clone has its own position on the same bytes.
    auto c = s->Clone();
    c->Seek(1, 0);
    char two[3] = {};
    c->Read(two, 2);
    EXPECT_STREQ(two, "el");
    EXPECT_EQ(s->Seek(0, 1), 5u);
    EXPECT_EQ(ResultOf([&] { s->Seek(-6, 1); }), STG_E_INVALIDFUNCTION);

    // Deleting an open element leaves its handles failing cleanly.
    a->DestroyElement(u"s");
    EXPECT_EQ(ResultOf([&] { s->Write("x", 1); }), STG_E_REVERTED);
    EXPECT_EQ(ResultOf([&] { c->Stat(); }), STG_E_REVERTED);
    EXPECT_EQ(ResultOf([&] { a->DestroyElement(u"S"); }), STG_E_FILENOTFOUND);

    // Rename keeps content; a clash is refused; a change of case is allowed.
    a->CreateStream(u"One", rw)->Write("1", 1);
    a->CreateStream(u"Two", rw)->Write("2", 1);
    EXPECT_EQ(ResultOf([&] { a->RenameElement(u"One", u"TWO"); }), STG_E_FILEALREADYEXISTS);
    a->RenameElement(u"One", u"ONE");
    a->RenameElement(u"Two", u"Three");
    std::vector<std::string> names;
    for (auto& e : a->Elements())
        names.push_back(N(e.Name));
    EXPECT_EQ(names, (std::vector<std::string>{"ONE", "Three"}));

    // Moving a storage into itself is refused; copying into one's own child ends.
    auto b = a->CreateStorage(u"B", rw);
    EXPECT_EQ(ResultOf([&] { root->MoveElementTo(u"A", *b, u"A2", false); }), STG_E_ACCESSDENIED);
    a->CopyTo(*b);
    std::vector<std::string> inB;
    for (auto& e : b->Elements())
        inB.push_back(N(e.Name));
    EXPECT_EQ(inB, (std::vector<std::string>{"B", "ONE", "Three"}));
    a->MoveElementTo(u"ONE", *root, u"Moved", false);
    EXPECT_EQ(a->Elements().size(), 2u);
    EXPECT_EQ(root->Elements().size(), 2u);
}

TEST_F(CompoundFile, ReadOnlyHandlesRefuseChanges)
{
    const std::string file = Path("ro.cfb");
    CreateStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE)->CreateStorage(u"A", STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    auto root = OpenStorageFile(file, STGM_READ | STGM_SHARE_DENY_WRITE);
    EXPECT_EQ(ResultOf([&] { root->CreateStream(u"S", STGM_WRITE | STGM_SHARE_EXCLUSIVE); }), STG_E_ACCESSDENIED);
    EXPECT_EQ(ResultOf([&] { root->OpenStorage(u"A", STGM_READWRITE | STGM_SHARE_EXCLUSIVE); }), STG_E_ACCESSDENIED);
    EXPECT_EQ(ResultOf([&] { root->DestroyElement(u"A"); }), STG_E_ACCESSDENIED);
    EXPECT_EQ(ResultOf([&] { root->RenameElement(u"A", u"B"); }), STG_E_ACCESSDENIED);
}

} // namespace
