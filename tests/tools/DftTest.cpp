// The DFT handler request by request: the replies byte for byte, what it tells its owner,
// and what it writes to or reads from the transfer stream.

#include "hosts/FakeIndFileHost.h"
#include "support/TestSupport.h"
#include "uOrvDft.h"

#include "Exception.h"
#include "Stream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace FakeIndFile;

namespace {

// An owner that moves the state as the transfer component does and notes each call.
class TRecorder : public TOrvDftOwner {
public:
    TRecorder() : Dft(*this) {}
    void DftOpened(bool DataFile) override
    {
        Log.push_back(DataFile ? "open data" : "open message");
        if (DataFile)
            Dft.ChangeState({stAwaitAck}, stRunning);
    }
    void DftProgress() override { Log.push_back("progress " + std::to_string(Dft.FtLength())); }
    void DftAborting() override
    {
        Log.push_back("aborting " + Dft.FtMessage());
        Dft.ChangeState({stRunning, stAbortWait}, stAbortSent);
    }
    void DftComplete(const std::string& Message) override
    {
        Log.push_back("complete " + Message);
        Dft.SetState(stNone);
    }

    // The reply to one structured field (empty: none).
    std::string Request(const std::string& Field)
    {
        std::string in = Field;
        std::vector<char> out(static_cast<size_t>(TOrvDft::OutBufferSize()));
        int len = static_cast<int>(in.size());
        Dft.DftData(in.data(), out.data(), len);
        return std::string(out.data(), static_cast<size_t>(len));
    }
    std::string Logged()
    {
        std::string all;
        for (const std::string& l : Log)
            all += (all.empty() ? "" : "; ") + l;
        Log.clear();
        return all;
    }

    TOrvDft Dft;
    std::vector<std::string> Log;
};

std::string GetData(uint32_t Record, const std::string& Data)
{
    return std::string("\x88", 1) + Word(static_cast<int>(Data.size()) + 16) + std::string("\xD0\x46\x05\x63\x06", 5) + Long(Record) +
           std::string("\xC0\x80\x61", 3) + Word(static_cast<int>(Data.size()) + 5) + Data;
}

std::string ErrorReply(uint8_t Code) { return std::string("\x88\x00\x09\xD0", 4) + static_cast<char>(Code) + std::string("\x08\x69\x04\x01\x00", 5); }

} // namespace

// A receive: opens in both forms, inserts numbered from 1 again after each open, the
// completion message (its reply included), and the close.
TEST(Dft, ReceiveRequestsAndReplies)
{
    for (bool longOpen : {false, true}) {
        TRecorder r;
        TMemoryStream file;
        r.Dft.SetStream(&file);
        r.Dft.SetAscii(true);
        r.Dft.SetState(stAwaitAck);
        EXPECT_EQ(ToHex(r.Request(OpenSf(false, longOpen))), ToHex(OpenReply()));
        EXPECT_EQ(r.Logged(), "open data");
        EXPECT_EQ(r.Dft.State(), stRunning);
        EXPECT_EQ(r.Request(SetCursorSf()), "");
        EXPECT_EQ(r.Request(InsertRequestSf()), "");
        EXPECT_EQ(ToHex(r.Request(InsertSf("one\x1A" "two"))), ToHex(InsertReply(1))) << "0x1A inside a block stays";
        EXPECT_EQ(ToHex(r.Request(InsertSf("three\x1A"))), ToHex(InsertReply(2))) << "0x1A ending a block goes";
        EXPECT_EQ(ToHex(r.Request(InsertSf(""))), ToHex(InsertReply(3)));
        EXPECT_EQ(r.Logged(), "progress 7; progress 12");
        EXPECT_EQ(file.Bytes(), "one\x1Atwothree");
        EXPECT_EQ(r.Dft.FtLength(), 12);
        EXPECT_EQ(ToHex(r.Request(CloseSf())), ToHex(CloseReply()));
        // The message file: its record numbers start again; lower-case name counts too.
        std::string msgOpen = OpenSf(true, longOpen);
        msgOpen.replace(msgOpen.size() - 7, 7, "ft:msg ");
        EXPECT_EQ(ToHex(r.Request(msgOpen)), ToHex(OpenReply()));
        EXPECT_EQ(ToHex(r.Request(InsertSf("TRANS03 File transfer complete$\r\n"))), ToHex(InsertReply(1)));
        EXPECT_EQ(r.Logged(), "open message; complete ");
        EXPECT_EQ(r.Dft.State(), stNone);
        EXPECT_EQ(r.Request(CloseSf()), "") << "idle: no reply";
        EXPECT_EQ(file.Bytes(), "one\x1Atwothree") << "the message is not data";
    }
}

// Binary transfers keep a trailing 0x1A; the host's error text, cut before "$", ends it.
TEST(Dft, BinaryAndHostError)
{
    TRecorder r;
    TMemoryStream file;
    r.Dft.SetStream(&file);
    r.Dft.SetAscii(false);
    r.Dft.SetState(stAwaitAck);
    r.Request(OpenSf(false, false));
    r.Request(InsertSf(std::string("\x00\xFF\x1A", 3)));
    EXPECT_EQ(ToHex(file.Bytes()), "00 FF 1A");
    r.Request(OpenSf(true, false));
    r.Logged();
    EXPECT_EQ(ToHex(r.Request(InsertSf("TRANS17 Host file in use$ more"))), ToHex(InsertReply(1)));
    EXPECT_EQ(r.Logged(), "complete TRANS17 Host file in use");
}

// A send: gets of exactly the room of a reply, then end of file; an empty file.
TEST(Dft, SendRequestsAndReplies)
{
    struct TCase {
        int BufSize;
        int ReplyLimit;
        int FileSize;
        std::vector<int> Blocks; // data bytes of the data replies, before end of file
    };
    const std::vector<TCase> cases = {
        {8192, 8192, 8192 - 17, {8175, 0}},
        {8192, 8192, 8192 - 16, {8175, 1}},
        {1024, 8192, 2014, {1007, 1007, 0}},
        {8192, 2048, 2031, {2031, 0}}, // the size the session announced is the limit
        {8192, 8192, 0, {0}},
    };
    for (const TCase& c : cases) {
        TRecorder r;
        std::string bytes(static_cast<size_t>(c.FileSize), '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7);
        TMemoryStream file(bytes);
        r.Dft.SetStream(&file);
        r.Dft.SetBufSize(c.BufSize);
        r.Dft.SetReplyLimit(c.ReplyLimit);
        r.Dft.SetState(stAwaitAck);
        r.Request(OpenSf(false, false));
        size_t at = 0;
        uint32_t record = 1;
        for (int n : c.Blocks) {
            const std::string reply = r.Request(GetSf());
            EXPECT_EQ(ToHex(reply), ToHex(GetData(record++, bytes.substr(at, static_cast<size_t>(n))))) << c.FileSize;
            EXPECT_LE(static_cast<int>(reply.size()), std::min(c.BufSize, c.ReplyLimit));
            at += static_cast<size_t>(n);
        }
        EXPECT_EQ(ToHex(r.Request(GetSf())), ToHex(EofReply())) << c.FileSize;
        EXPECT_EQ(ToHex(r.Request(GetSf())), ToHex(EofReply()));
        EXPECT_EQ(r.Dft.FtLength(), c.FileSize);
        // A new open starts from record 1 with the end-of-file flag down.
        r.Request(OpenSf(false, false));
        file.SetPosition(0);
        if (c.FileSize > 0)
            EXPECT_EQ(r.Request(GetSf()).substr(8, 4), Long(1));
    }
}

// Refusals: the user's abort, requests that are cut short or too long, unknown types.
TEST(Dft, RefusedRequests)
{
    struct TCase {
        const char* Name;
        TFtState State;
        std::string Field;
        std::string Reply;
        std::string Logged;
    };
    std::string overlong = InsertSf(std::string(8193, 'x'));
    std::string pastEnd = InsertSf("abcdef");
    pastEnd.resize(pastEnd.size() - 2);
    pastEnd[1] = static_cast<char>(pastEnd.size());
    std::string shortOpen = OpenSf(false, false).substr(0, 0x22);
    shortOpen[1] = 0x22;
    const std::vector<TCase> cases = {
        {"insert while aborting", stAbortWait, InsertSf("data"), ErrorReply(0x47), "aborting cancelled by user."},
        {"get while aborting", stAbortWait, GetSf(), ErrorReply(0x46), "aborting cancelled by user."},
        {"insert of 8193 bytes", stRunning, overlong, ErrorReply(0x47), "aborting invalid request from host."},
        {"insert passing the field's end", stRunning, pastEnd, ErrorReply(0x47), "aborting invalid request from host."},
        {"insert without its length", stRunning, Dft(0x4704, "\xC0\x80"), ErrorReply(0x47), "aborting invalid request from host."},
        {"open shorter than its fixed part", stAwaitAck, shortOpen, ErrorReply(0x00), "aborting invalid request from host."},
        {"no request type", stRunning, std::string("\x00\x04\xD0\x46", 4), ErrorReply(0x00), "aborting invalid request from host."},
        {"insert after the abort was sent", stAbortSent, InsertSf("data"), ErrorReply(0x47), ""},
        {"get after the abort was sent", stAbortSent, GetSf(), ErrorReply(0x46), ""},
        {"idle", stNone, InsertSf("data"), "", ""},
        {"idle, unknown type", stNone, Dft(0x1234, ""), "", ""},
    };
    for (const TCase& c : cases) {
        TRecorder r;
        TMemoryStream file("abc");
        r.Dft.SetStream(&file);
        r.Dft.SetState(c.State);
        EXPECT_EQ(ToHex(r.Request(c.Field)), ToHex(c.Reply)) << c.Name;
        EXPECT_EQ(r.Logged(), c.Logged) << c.Name;
        EXPECT_EQ(file.Bytes(), "abc") << c.Name;
    }
    TRecorder r;
    r.Dft.SetState(stRunning);
    EXPECT_EQ(ThrownMessage([&] { r.Request(Dft(0x4F01, "")); }), "Unsupported(0x4f01)");
}

// Failures of the stream, and a message after this side aborted.
TEST(Dft, StreamFailuresAndAbortMessage)
{
    TRecorder r;
    r.Dft.SetState(stAwaitAck);
    r.Request(OpenSf(false, false));
    r.Logged();
    EXPECT_EQ(ToHex(r.Request(InsertSf("data"))), ToHex(ErrorReply(0x47))) << "no stream to write to";
    EXPECT_EQ(r.Logged(), "aborting error writing file");
    // The host reports its side in the message file; the message of this side stands.
    r.Request(OpenSf(true, false));
    EXPECT_EQ(ToHex(r.Request(InsertSf("TRANS13 Error writing file$"))), ToHex(InsertReply(1)));
    EXPECT_EQ(r.Logged(), "open message; complete error writing file");

    class TFailing : public TMemoryStream {
    public:
        int64_t Read(void*, int64_t) override { throw EReadError("disk gone"); }
    } failing;
    TRecorder g;
    g.Dft.SetStream(&failing);
    g.Dft.SetState(stRunning);
    g.Request(OpenSf(false, false));
    g.Logged();
    EXPECT_EQ(ToHex(g.Request(GetSf())), ToHex(ErrorReply(0x46)));
    EXPECT_EQ(g.Logged(), "aborting disk gone");
}

// Files in Dir besides the ones named.
QStringList Others(const QTemporaryDir& Dir, const QStringList& Names)
{
    QStringList others = QDir(Dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& n : Names)
        others.removeAll(n);
    return others;
}

// A received file is written as the bytes come, to a copy beside its target, which takes the
// target's place only on success; a copy that cannot take it goes, and so does a failed one.
TEST(Dft, ReceivedFileReplacedOnlyOnSuccess)
{
    QTemporaryDir dir;
    const std::string name = dir.filePath("target.txt").toStdString();
    for (bool success : {false, true}) {
        WriteTestFile(name, "the user's old file");
        TRecorder r;
        r.Dft.SetReceiveFile(std::make_unique<TReplacingFileStream>(name));
        r.Dft.SetState(stRunning);
        r.Request(OpenSf(false, false));
        r.Request(InsertSf("new "));
        r.Request(InsertSf("bytes"));
        EXPECT_EQ(LoadFileBytes(name), "the user's old file") << "untouched while running";
        const QStringList copies = Others(dir, {"target.txt"});
        ASSERT_EQ(copies.size(), 1) << "the copy the bytes go to";
        EXPECT_EQ(LoadFileBytes(dir.filePath(copies[0]).toStdString()), "new bytes") << "written as they came";
        EXPECT_EQ(r.Dft.FinishStream(success), "");
        EXPECT_EQ(LoadFileBytes(name), success ? "new bytes" : "the user's old file");
        EXPECT_FALSE(r.Dft.HasStream());
        EXPECT_EQ(Others(dir, {"target.txt"}), QStringList());
    }
    // A folder that appeared at the target's place meanwhile refuses the copy at the end.
    const std::string late = dir.filePath("late").toStdString();
    TRecorder r;
    r.Dft.SetReceiveFile(std::make_unique<TReplacingFileStream>(late));
    ASSERT_TRUE(QDir(dir.path()).mkpath("late/inside"));
    EXPECT_EQ(r.Dft.FinishStream(true), "error writing file");
    EXPECT_EQ(Others(dir, {"target.txt", "late"}), QStringList());
}

// The host's text becomes UTF-8 with LF block by block, also where a CR LF is split between
// two blocks, or the text ends in a CR of its own.
TEST(Dft, ReceivedTextConvertedAsItComes)
{
    QTemporaryDir dir;
    const std::string name = dir.filePath("text").toStdString();
    struct TCase {
        bool CrLf;
        std::vector<std::string> Blocks;
        std::string File;
    };
    const std::vector<TCase> cases = {
        {true, {"ab\r", "\ncd\r", "\r\n", "caf\xE9\r"}, "ab\ncd\r\ncaf\xC3\xA9\r"},
        {true, {"\r", "\r", "\n\r"}, "\r\n\r"},
        {false, {"ab\r", "\n"}, "ab\r\n"},
    };
    TCodeTable a2e, e2a;
    LoadTable("CP037", a2e, e2a);
    for (const TCase& c : cases) {
        TRecorder r;
        r.Dft.SetReceiveFile(std::make_unique<TReplacingFileStream>(name));
        ASSERT_EQ(r.Dft.SetTextFile(c.CrLf, a2e, e2a), "");
        r.Dft.SetAscii(true);
        r.Dft.SetState(stRunning);
        r.Request(OpenSf(false, false));
        for (const std::string& b : c.Blocks)
            EXPECT_EQ(ToHex(r.Request(InsertSf(b))).substr(0, 2), "88");
        EXPECT_EQ(r.Dft.FinishStream(true), "");
        EXPECT_EQ(ToHex(LoadFileBytes(name)), ToHex(c.File));
    }
}
