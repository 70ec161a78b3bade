#include "uOrvCD.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

std::string StreamText(TStorage& S, const std::string& Name)
{
    TStorageStream st(Name, &S, amRead, false);
    return st.ReadRest();
}

void PutStream(TStorage& S, const std::string& Name, const std::string& Bytes)
{
    TStorageStream st(Name, &S, amWrite, true);
    st.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

class Storage : public ::testing::Test {
protected:
    // The conflicts here are meant: they fail at once instead of waiting for the lock.
    void SetUp() override { cfb::SetLockWait(std::chrono::milliseconds(0)); }
    void TearDown() override { cfb::SetLockWait(FSavedWait); }
    QTemporaryDir Dir;
    std::string Path(const std::string& Name) const { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }

private:
    std::chrono::milliseconds FSavedWait = cfb::LockWait();
};

TEST_F(Storage, ChildCreateNewOpensWhatExistsAndCreatesWhatIsMissing)
{
    const std::string file = Path("a.cfb");
    {
        TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true);
        TStorage kept("Kept", &root, amReadWrite, tmDirect, true);
        PutStream(kept, "Data", "old content");
    }
    TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true);
    {
        TStorage kept("KEPT", &root, amReadWrite, tmDirect, true); // names compare without case
        EXPECT_EQ(StreamText(kept, "Data"), "old content");
        EXPECT_EQ(kept.GetName(), "KEPT");
    }
    TStorage fresh("Fresh", &root, amReadWrite, tmDirect, true);
    std::vector<std::string> names;
    fresh.ListStreams(names);
    fresh.ListStorages(names);
    EXPECT_TRUE(names.empty());
    // A stream of that name is reported, never replaced by a storage.
    PutStream(root, "Stream", "bytes");
    EXPECT_TRUE(ThrownMessage([&] { TStorage s("Stream", &root, amReadWrite, tmDirect, true); }).starts_with("storage create failed: " + cfb::ResultText(cfb::STG_E_FILEALREADYEXISTS)));
    EXPECT_EQ(StreamText(root, "Stream"), "bytes");
}

TEST_F(Storage, OpenOrCreateNeverReplacesAFileThatFailedToOpen)
{
    const std::string text = Path("notes.txt");
    WriteTestFile(text, "my notes, not a compound file");
    const std::string damaged = Path("damaged.cfb");
    {
        TRootStorage root(damaged, amReadWrite, smExclusive, tmDirect, true);
        PutStream(root, "Big", std::string(10000, 'b'));
    }
    QFile::resize(QString::fromStdString(damaged), 3000);
    const std::string busy = Path("busy.cfb");
    auto holder = std::make_unique<TRootStorage>(busy, amReadWrite, smExclusive, tmDirect, true);
    PutStream(*holder, "S", "held");
    holder->Commit();

    struct Case {
        std::string File;
        std::string Prefix;
    } cases[] = {
        {text, "root storage create failed: " + cfb::ResultText(cfb::STG_E_FILEALREADYEXISTS)},
        {damaged, "root storage open failed: " + cfb::ResultText(cfb::STG_E_DOCFILECORRUPT)},
        {busy, "root storage open failed: " + cfb::ResultText(cfb::STG_E_SHAREVIOLATION)},
    };
    for (const auto& c : cases) {
        const std::string before = LoadFileBytes(c.File);
        const std::string msg = ThrownMessage([&] { TRootStorage r(c.File, amReadWrite, smExclusive, tmDirect, true); });
        EXPECT_TRUE(msg.starts_with(c.Prefix)) << msg;
        EXPECT_EQ(LoadFileBytes(c.File), before) << c.File;
    }
    // An empty file holds nothing to lose: it becomes a compound file.
    const std::string empty = Path("empty.cfb");
    WriteTestFile(empty, "");
    { TRootStorage r(empty, amReadWrite, smExclusive, tmDirect, true); }
    EXPECT_TRUE(FileIsCompoundDoc(empty));
}

TEST_F(Storage, NewFilesGetTheRequestedMode)
{
    const std::string file = Path("secret.cfb");
    { TRootStorage r(file, amReadWrite, smExclusive, tmDirect, true, 0600); }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Storage, OpenOrCreateIsExclusiveWhateverTheShareMode)
{
    const std::string file = Path("x.cfb");
    { TRootStorage create(file, amReadWrite, smExclusive, tmDirect, true); }
    TRootStorage first(file, amRead, smDenyNone, tmDirect, true);
    const std::string msg = ThrownMessage([&] { TRootStorage second(file, amRead, smDenyNone, tmDirect, false); });
    EXPECT_TRUE(msg.starts_with("root storage open failed: " + cfb::ResultText(cfb::STG_E_SHAREVIOLATION))) << msg;
}

TEST_F(Storage, OpenOnlyNamesWhatIsWrong)
{
    const std::string text = Path("plain.txt");
    WriteTestFile(text, std::string(1000, 'p'));
    EXPECT_TRUE(ThrownMessage([&] { TRootStorage r(text, amRead, smDenyWrite, tmDirect, false); }).starts_with("not a storage file: " + cfb::ResultText(1)));
    EXPECT_TRUE(ThrownMessage([&] { TRootStorage r(Path("missing"), amRead, smDenyWrite, tmDirect, false); }).starts_with("not a storage file: " + cfb::ResultText(cfb::STG_E_FILENOTFOUND)));
    EXPECT_EQ(ThrownMessage([&] { TRootStorage r("", amRead, smDenyWrite, tmDirect, false); }), "no storage name given: Unspecified error");
    EXPECT_EQ(ThrownMessage([&] { TStorage s("A", nullptr, amRead, tmDirect, false); }), "no parent storage speciified: Unspecified error");
    TRootStorage root(Path("r.cfb"), amReadWrite, smExclusive, tmDirect, true);
    EXPECT_TRUE(ThrownMessage([&] { TStorage s("Nope", &root, amRead, tmDirect, false); }).starts_with("storage open failed: "));
    EXPECT_EQ(ThrownMessage([&] { TStorage s("", &root, amRead, tmDirect, false); }), "no storage name given: Unspecified error");
    EXPECT_TRUE(ThrownMessage([&] { TStorageStream s("Nope", &root, amRead, false); }).starts_with("stream open failed: "));
    EXPECT_EQ(ThrownMessage([&] { TStorageStream s("", &root, amRead, false); }), "no stream name given: Unspecified error");
    EXPECT_TRUE(ThrownMessage([&] { TStorageStream s("", &root, amWrite, true); }).starts_with("stream create failed: "));
    EXPECT_EQ(ThrownMessage([&] { TStorageStream s("S", nullptr, amRead, false); }), "stream open failed: Unspecified error (no storage)");
    EXPECT_EQ(ThrownMessage([&] { TStorageStream s("S", nullptr, amWrite, true); }), "stream create failed: Unspecified error (no storage)");
    EXPECT_EQ(ThrownMessage([&] { TStorageStream s("", nullptr, amRead, false); }), "no stream name given: Unspecified error");
    // The kinds: storages raise ECDStorageError, streams ECDStreamError, both ECompDocError.
    EXPECT_THROW(TStorage("Nope", &root, amRead, tmDirect, false), ECDStorageError);
    EXPECT_THROW(TStorageStream("Nope", &root, amRead, false), ECDStreamError);
    EXPECT_THROW(TStorageStream("Nope", &root, amRead, false), ECompDocError);
}

TEST_F(Storage, StreamsAndLists)
{
    TRootStorage root(Path("s.cfb"), amReadWrite, smExclusive, tmDirect, true);
    PutStream(root, "One", "first content");
    PutStream(root, "One", "2nd");
    EXPECT_EQ(StreamText(root, "One"), "2nd"); // a stream created over an old one starts empty
    PutStream(root, "Two", "");
    { TStorage sub("Sub", &root, amReadWrite, tmDirect, true); }
    std::vector<std::string> list{"already there"};
    root.ListStorages(list);
    EXPECT_EQ(list, (std::vector<std::string>{"already there", "Sub"}));
    list.clear();
    root.ListStreams(list);
    EXPECT_EQ(list, (std::vector<std::string>{"One", "Two"}));

    // A clone reads the same bytes from its own position.
    TStorageStream s("One", &root, amReadWrite, false);
    TStorageStream c(s);
    EXPECT_EQ(c.GetName(), "One");
    s.Seek(1, soBeginning);
    EXPECT_EQ(c.ReadRest(), "2nd");
    EXPECT_EQ(s.ReadRest(), "nd");
}

TEST_F(Storage, AFailedStreamReportsThroughItsResults)
{
    TRootStorage root(Path("f.cfb"), amReadWrite, smExclusive, tmDirect, true);
    PutStream(root, "S", "abc");
    TStorageStream s("S", &root, amRead, false);
    char buf[4];
    EXPECT_EQ(s.Write("x", 1), 0); // open for reading only
    EXPECT_EQ(s.ResultCode(), cfb::STG_E_ACCESSDENIED);
    EXPECT_EQ(s.Read(buf, 3), 3);
    EXPECT_EQ(s.ResultCode(), 0);
    EXPECT_EQ(s.Seek(-10, soCurrent), -1);
    root.DeleteElement("S");
    EXPECT_EQ(s.Read(buf, 3), 0);
    EXPECT_EQ(s.Seek(0, soBeginning), -1);
    EXPECT_EQ(s.ResultCode(), cfb::STG_E_REVERTED);
    EXPECT_EQ(ThrownMessage([&] { s.CheckError("what failed"); }), "what failed: " + cfb::ResultText(cfb::STG_E_REVERTED) + " (stream \"S\")");
}

TEST_F(Storage, NamesOfRootsAndTemporaryFiles)
{
    std::string tempName;
    {
        TRootStorage temp("", amReadWrite, smExclusive, tmDirect, true);
        tempName = temp.GetName();
        EXPECT_FALSE(tempName.empty());
        EXPECT_TRUE(FileIsCompoundDoc(tempName));
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tempName)));
    const std::string file = Path("named.cfb");
    TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true);
    EXPECT_EQ(root.GetName(), file);
}

TEST_F(Storage, ClassIdsTimesCopyMoveAndTransactions)
{
    const std::string file = Path("c.cfb");
    const QUuid clsid("{00020906-0000-0000-C000-000000000046}");
    {
        TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true);
        TStorage a("A", &root, amReadWrite, tmDirect, true);
        a.SetCLSID(clsid);
        PutStream(a, "S", "content");
        root.CopyElement("A", "B", &root);
        root.MoveElement("B", "C", &a);
        root.RenameElement("A", "Alpha");
    }
    {
        TRootStorage root(file, amRead, smDenyWrite, tmDirect, false);
        TStorage alpha("Alpha", &root, amRead, tmDirect, false);
        EXPECT_EQ(alpha.GetCLSID(), clsid);
        TStorage c("C", &alpha, amRead, tmDirect, false);
        EXPECT_EQ(StreamText(c, "S"), "content");
        EXPECT_EQ(c.GetCLSID(), clsid);
        std::vector<std::string> top;
        root.ListStorages(top);
        EXPECT_EQ(top, std::vector<std::string>{"Alpha"});
        EXPECT_NE(alpha.GetTimes().CreationTime, 0u);
    }
    // The class id is stored in the Windows byte order: first three groups little-endian.
    const std::string bytes = LoadFileBytes(file);
    EXPECT_NE(bytes.find(Hex("06 09 02 00 00 00 00 00 C0 00 00 00 00 00 00 46")), std::string::npos);

    // Transacted storages keep their changes only when committed.
    {
        TRootStorage root(file, amReadWrite, smExclusive, tmTransacted, false);
        PutStream(root, "Committed", "yes");
        root.Commit();
        PutStream(root, "Reverted", "no");
        root.Revert();
        PutStream(root, "Dropped", "no");
    }
    TRootStorage root(file, amRead, smDenyWrite, tmDirect, false);
    std::vector<std::string> streams;
    root.ListStreams(streams);
    EXPECT_EQ(streams, std::vector<std::string>{"Committed"});
}

TEST_F(Storage, FileTimes)
{
    const std::string file = Path("t.cfb");
    { TRootStorage r(file, amReadWrite, smExclusive, tmDirect, true); }
    // 2020-01-02 03:04:05 UTC as a file time.
    const uint64_t when = (1577934245ull + 11644473600ull) * 10000000ull;
    SetTimesOfCompoundDoc(file, {0, when, when});
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1577934245);
    TRootStorage root(file, amRead, smDenyWrite, tmDirect, false);
    EXPECT_EQ(root.GetTimes().LastWriteTime, when);
    EXPECT_EQ(ThrownMessage([&] { SetTimesOfCompoundDoc(Path("missing"), {0, when, when}); }), "set times failed");
}

TEST_F(Storage, ConvertAndPack)
{
    const std::string plain = Path("plain.dat");
    WriteTestFile(plain, "ordinary bytes\n");
    ConvertFileToCompoundDoc(plain);
    {
        TRootStorage root(plain, amRead, smDenyWrite, tmDirect, false);
        EXPECT_EQ(StreamText(root, "CONTENTS"), "ordinary bytes\n");
    }
    const std::string before = LoadFileBytes(plain);
    EXPECT_EQ(ThrownMessage([&] { ConvertFileToCompoundDoc(plain); }), "already compound");
    EXPECT_EQ(LoadFileBytes(plain), before);
    EXPECT_EQ(ThrownMessage([&] { TRootStorage r(plain, amReadWrite, smExclusive, tmDirect); }), "already a storage file");

    const std::string file = Path("pack.cfb");
    const QUuid clsid = QUuid::createUuid();
    {
        TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true);
        root.SetCLSID(clsid);
        TStorage a("A", &root, amReadWrite, tmDirect, true);
        PutStream(a, "Keep", std::string(5000, 'k'));
        PutStream(root, "Gone", std::string(200000, 'g'));
    }
    {
        TRootStorage root(file, amReadWrite, smExclusive, tmDirect, false);
        root.DeleteElement("Gone");
    }
    PackCompoundDoc(file);
    TRootStorage root(file, amRead, smDenyWrite, tmDirect, false);
    EXPECT_EQ(root.GetCLSID(), clsid);
    TStorage a("A", &root, amRead, tmDirect, false);
    EXPECT_EQ(StreamText(a, "Keep"), std::string(5000, 'k'));
    EXPECT_LT(LoadFileBytes(file).size(), 10000u);
}

} // namespace
