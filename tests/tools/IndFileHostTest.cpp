// Files moved with IND$FILE in DFT mode through the fake host: first by an independent
// terminal (s3270's Transfer action), which checks the host; then by TOrvIndFile, which
// must move the same files the same way.

#include "hosts/FakeIndFileHost.h"
#include "support/ModalCloser.h"
#include "support/TestSupport.h"
#include "uOrv3270e.h"
#include "uOrvCut.h"
#include "uOrvIndFileRun.h"
#include "uOrvIndfile.h"

#include "Stream.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <sstream>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

std::string Text(size_t Size)
{
    std::string s;
    for (int line = 0; s.size() < Size; ++line)
        s += "Line " + std::to_string(line) + " of a text file.\n";
    s.resize(Size);
    return s;
}

std::string Binary(size_t Size)
{
    std::string s(Size, '\0');
    for (size_t i = 0; i < Size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    return s;
}

struct TXfer {
    const char* Name;
    bool Send;
    THostKind Host;
    bool Ascii;
    bool CrLf;
    int BufSize;
    bool LongOpen;
    std::string Bytes;
    std::string HostFile;
};

// What both terminals move. A receive in ASCII mode gets a file that the host ends with
// 0x1A, which both drop. (s3270 turns CR LF into LF on a CRLF receive, which ours leaves
// alone, so CRLF is sent only.)
std::vector<TXfer> Cases()
{
    return {
        {"empty text, send", true, hVM, true, false, 8192, false, "", "EMPTY TEXT A"},
        {"empty binary, receive", false, hTSO, false, false, 8192, false, "", "'USER.EMPTY'"},
        {"one byte, send", true, hCics, false, false, 1024, true, "x", "ONE"},
        {"text with CRLF, send", true, hVM, true, true, 8192, false, "one\r\ntwo\r\nthree\r\n", "LINES TEXT A"},
        {"text, receive", false, hVM, true, false, 4096, true, Text(30000), "BIG TEXT A"},
        {"binary of one full reply, send", true, hTSO, false, false, 8192, false, Binary(8192 - 17), "'USER.FULL'"},
        {"binary, send, small buffer", true, hVM, false, false, 1024, true, Binary(20000), "BIN DATA A"},
        {"binary, receive, small buffer", false, hVM, false, false, 1024, false, Binary(20000), "BIN DATA B"},
        {"binary, receive", false, hTSO, false, false, 8192, true, Binary(100000), "'USER.BIN'"},
    };
}

// The local file of case I: a send's bytes are written there, a receive's go to the host.
std::string Stage(const TXfer& X, const QTemporaryDir& Dir, size_t I, FakeIndFile::THostFiles& Files)
{
    const std::string local = Dir.filePath(QString::number(I)).toStdString();
    if (X.Send)
        WriteTestFile(local, X.Bytes);
    else
        Files.Put(X.HostFile, X.Bytes);
    return local;
}

// s3270 in a UTF-8 locale, as a Linux user runs it.
std::string RunS3270(const std::string& Script, const QStringList& MoreArgs = {})
{
    QProcess p;
    p.setProcessEnvironment(PeerEnvironment());
    p.start(QStandardPaths::findExecutable("s3270"), QStringList{"-model", "3278-2"} + MoreArgs);
    if (!p.waitForStarted(5000))
        return "<not started>";
    p.write(Script.data(), static_cast<qint64>(Script.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished(2000);
        return "<timeout>";
    }
    return p.readAllStandardOutput().toStdString();
}

std::string S3270Transfer(const TXfer& X, const std::string& Local)
{
    static const char* const kHosts[] = {"vm", "tso", "cics"};
    return std::string("Transfer(Direction=") + (X.Send ? "send" : "receive") + ",LocalFile=" + Local + ",\"HostFile=" + X.HostFile +
           "\",Host=" + kHosts[X.Host] + ",Mode=" + (X.Ascii ? "ascii" : "binary") + (X.Ascii ? (X.CrLf ? ",Cr=auto" : ",Cr=keep") : "") +
           ",BufferSize=" + std::to_string(X.BufSize) + ")\n";
}

FakeIndFile::TOptions HostOptions(bool LongOpen)
{
    FakeIndFile::TOptions o;
    o.LongOpen = LongOpen;
    o.CtrlZ = true;
    return o;
}

} // namespace

TEST(IndFileHost, FilesMovedByS3270)
{
    if (QStandardPaths::findExecutable("s3270").isEmpty())
        GTEST_SKIP() << "s3270 is not installed";
    std::vector<TXfer> cases = Cases();
    for (bool longOpen : {false, true}) {
        QTemporaryDir dir;
        auto files = std::make_shared<FakeIndFile::THostFiles>();
        auto log = std::make_shared<FakeIndFile::TLog>();
        TFakeHost host;
        const int port = host.Start(FakeIndFile::Dialogue(HostOptions(longOpen), files, log));
        std::string script = "Connect(127.0.0.1:" + std::to_string(port) + ")\nWait(10,InputField)\n";
        for (size_t i = 0; i < cases.size(); ++i) {
            script += S3270Transfer(cases[i], Stage(cases[i], dir, i, *files));
        }
        const std::string out = RunS3270(script + "PF(3)\nQuit()\n");
        host.Stop();
        for (size_t i = 0; i < cases.size(); ++i) {
            const TXfer& x = cases[i];
            const std::string local = dir.filePath(QString::number(i)).toStdString();
            if (x.Send)
                EXPECT_TRUE(files->Get(x.HostFile) == x.Bytes) << x.Name;
            else
                // s3270 keeps the host's closing 0x1A of an ASCII file (ours drops it).
                EXPECT_TRUE(QFile::exists(QString::fromStdString(local)) && LoadFileBytes(local) == x.Bytes + (x.Ascii ? "\x1A" : ""))
                    << x.Name << ": " << ToHex(LoadFileBytes(local).substr(x.Bytes.size() > 8 ? x.Bytes.size() - 8 : 0));
        }
        EXPECT_TRUE(log->ErrorsCopy().empty()) << log->ErrorsCopy().front();
        const std::vector<FakeIndFile::TTransfer> done = log->TransfersCopy();
        ASSERT_EQ(done.size(), cases.size()) << out;
        EXPECT_EQ(done[0].InboundLimit, 8192) << "the buffer size s3270 announces";
        for (const FakeIndFile::TTransfer& t : done)
            EXPECT_EQ(t.Message, FakeIndFile::CompleteText) << t.Command;
    }
}

namespace {

// A session and a transfer component on the fake host's command screen.
struct TRig {
    explicit TRig(const FakeIndFile::TOptions& Options = HostOptions(false))
    {
        Port = Host.Start(FakeIndFile::Dialogue(Options, Files, Log));
        S.SetConnString("127.0.0.1;PORT=" + std::to_string(Port));
        Ft.SetShowEditor(false);
        Ft.SetShowDialog(false);
        Ft.SetOrvCom(&S);
        Ft.OnRunning = TNotifyEvent::FromCallable([this](TObject*) { ++Running; });
        Ft.OnUpdateLength = TNotifyEvent::FromCallable([this](TObject*) {
            ++Updates;
            if (OnUpdate)
                OnUpdate();
        });
        Ft.OnComplete = TNotifyEvent::FromCallable([this](TObject*) { ++Completed; });
        Ft.OnAborting = TNotifyEvent::FromCallable([this](TObject*) {
            ++Aborted;
            Messages.push_back(Ft.FtMessage());
        });
        S.Connect();
        Ready = WaitForScreen(1);
    }
    ~TRig()
    {
        S.Disconnect();
        WaitFor([this] { return !S.HasReader(); }, 5s);
        Host.Stop();
    }
    // The host's command screen, shown for the Count-th time, with the keyboard free.
    bool WaitForScreen(size_t Count)
    {
        return WaitFor(
            [&] {
                std::lock_guard<std::mutex> g(Log->Lock);
                return Log->Screens.size() >= Count && !S.IsLocked() && S.GetScreenRow(1).find("IND$FILE HOST") != std::string::npos;
            },
            10s);
    }
    // Runs one transfer to its end (complete or aborted).
    bool Transfer(const TXfer& X, const std::string& Local)
    {
        Prepare(X, Local);
        return Run();
    }
    // The component's settings for X.
    void Prepare(const TXfer& X, const std::string& Local)
    {
        Ft.SetDirection(X.Send ? ftSend : ftReceive);
        Ft.SetHostKind(X.Host);
        Ft.SetAscii(X.Ascii);
        Ft.SetCrLf(X.CrLf);
        Ft.SetBufSize(X.BufSize);
        Ft.SetHostFileName(X.HostFile);
        Ft.SetLocalFilename(Local);
    }
    bool Run()
    {
        const int ends = Completed + Aborted;
        Ft.run();
        return WaitFor([&] { return Completed + Aborted > ends; }, 120s);
    }

    std::shared_ptr<FakeIndFile::THostFiles> Files = std::make_shared<FakeIndFile::THostFiles>();
    std::shared_ptr<FakeIndFile::TLog> Log = std::make_shared<FakeIndFile::TLog>();
    TFakeHost Host;
    int Port = 0;
    TOrv3270E S;
    TOrvIndFile Ft;
    bool Ready = false;
    std::atomic<int> Running{0}, Updates{0}, Completed{0}, Aborted{0};
    std::vector<std::string> Messages;
    std::function<void()> OnUpdate;
};

// Runs the cases one after another from the host's command line, checking each moved file
// and that every run ended complete.
void MoveAll(TRig& r, const std::vector<TXfer>& cases)
{
    QTemporaryDir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        const TXfer& x = cases[i];
        const std::string local = Stage(x, dir, i, *r.Files);
        ASSERT_TRUE(r.WaitForScreen(i + 1)) << x.Name;
        ASSERT_TRUE(r.Transfer(x, local)) << x.Name;
        EXPECT_EQ(r.Ft.FtMessage(), "") << x.Name;
        EXPECT_EQ(r.Ft.State(), stNone);
        EXPECT_EQ(r.Ft.FtLength(), static_cast<int64_t>(x.Bytes.size())) << x.Name;
        if (x.Send)
            EXPECT_TRUE(r.Files->Get(x.HostFile) == x.Bytes) << x.Name;
        else
            EXPECT_TRUE(LoadFileBytes(local) == x.Bytes) << x.Name << ": " << LoadFileBytes(local).size() << " bytes" << [&] {
                const std::string got = LoadFileBytes(local);
                size_t i = 0;
                while (i < got.size() && i < x.Bytes.size() && got[i] == x.Bytes[i])
                    ++i;
                return " differ at " + std::to_string(i) + " [" + ToHex(got.substr(i > 4 ? i - 4 : 0, 12)) + "] vs [" + ToHex(x.Bytes.substr(i > 4 ? i - 4 : 0, 12)) + "]";
            }();
    }
    EXPECT_EQ(r.Completed, static_cast<int>(cases.size()));
    EXPECT_EQ(r.Aborted, 0) << r.Messages.front();
    EXPECT_EQ(r.Running, static_cast<int>(cases.size()));
    EXPECT_TRUE(r.Log->ErrorsCopy().empty()) << r.Log->ErrorsCopy().front();
}

} // namespace

TEST(IndFile, FilesMovedAsS3270MovedThem)
{
    for (bool longOpen : {false, true}) {
        TRig r(HostOptions(longOpen));
        ASSERT_TRUE(r.Ready);
        const std::vector<TXfer> cases = Cases();
        MoveAll(r, cases);
        ASSERT_TRUE(r.WaitForScreen(cases.size() + 1));
        const std::vector<FakeIndFile::TTransfer> done = r.Log->TransfersCopy();
        ASSERT_EQ(done.size(), cases.size());
        EXPECT_EQ(done[3].Command, "IND$FILE PUT LINES TEXT A (ASCII CRLF RECFM F LRECL 80");
        EXPECT_EQ(done[1].Command, "IND$FILE GET 'USER.EMPTY'");
        EXPECT_EQ(done[0].InboundLimit, 8192);
        EXPECT_EQ(done[2].InboundLimit, 1024) << "the buffer size reaches the query reply";
    }
}

// The time of this test is the time of 4 MB each way (GoogleTest prints it).
TEST(IndFile, FourMegabytesEachWay)
{
    TRig r;
    ASSERT_TRUE(r.Ready);
    QTemporaryDir dir;
    const std::string bytes = Binary(4 << 20);
    const std::string up = dir.filePath("up").toStdString(), down = dir.filePath("down").toStdString();
    WriteTestFile(up, bytes);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(r.Transfer({"4 MB send", true, hVM, false, false, 8192, false, bytes, "FOUR MB A"}, up));
    const qint64 sendMs = t.restart();
    ASSERT_TRUE(r.WaitForScreen(2));
    t.restart();
    ASSERT_TRUE(r.Transfer({"4 MB receive", false, hVM, false, false, 8192, false, bytes, "FOUR MB A"}, down));
    const qint64 receiveMs = t.elapsed();
    EXPECT_EQ(r.Completed, 2) << (r.Messages.empty() ? "" : r.Messages.front());
    EXPECT_TRUE(r.Files->Get("FOUR MB A") == bytes);
    EXPECT_TRUE(LoadFileBytes(down) == bytes);
    EXPECT_TRUE(r.S.IsConnected()) << "the burst guard let it through";
    RecordProperty("SendMs", static_cast<int>(sendMs));
    RecordProperty("ReceiveMs", static_cast<int>(receiveMs));
    std::printf("4 MB: send %lld ms, receive %lld ms\n", static_cast<long long>(sendMs), static_cast<long long>(receiveMs));
}

// Ways a transfer ends early, and what each leaves behind.
TEST(IndFile, TransfersEndingEarly)
{
    QTemporaryDir dir;
    const std::string local = dir.filePath("kept.txt").toStdString();
    const TXfer bigReceive{"receive", false, hVM, false, false, 8192, false, Binary(200000), "BIG DATA A"};

    // The user aborts mid-transfer: the next insert is refused, the host reports back.
    {
        FakeIndFile::TOptions o;
        o.MaxInsert = 1000;
        TRig r(o);
        ASSERT_TRUE(r.Ready);
        r.Files->Put(bigReceive.HostFile, bigReceive.Bytes);
        WriteTestFile(local, "the user's old file");
        r.OnUpdate = [&] {
            if (r.Updates == 3)
                r.Ft.Abort();
        };
        ASSERT_TRUE(r.Transfer(bigReceive, local));
        ASSERT_TRUE(r.WaitForScreen(2));
        EXPECT_EQ(r.Messages.front(), "cancelled by user.");
        EXPECT_EQ(r.Ft.FtMessage(), "cancelled by user.") << "the host's report does not replace it";
        EXPECT_EQ(LoadFileBytes(local), "the user's old file");
        const std::vector<FakeIndFile::TTransfer> done = r.Log->TransfersCopy();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_TRUE(done[0].Cancelled);
        EXPECT_EQ(done[0].Records, 2) << "the third insert was refused";
    }
    // The host drops the line mid-receive.
    {
        FakeIndFile::TOptions o;
        o.MaxInsert = 1000;
        o.DropAfterRecords = 2;
        TRig r(o);
        ASSERT_TRUE(r.Ready);
        r.Files->Put(bigReceive.HostFile, bigReceive.Bytes);
        WriteTestFile(local, "the user's old file");
        ASSERT_TRUE(r.Transfer(bigReceive, local));
        EXPECT_EQ(r.Ft.FtMessage(), "Host disconnected.");
        EXPECT_EQ(r.Ft.State(), stNone);
        EXPECT_EQ(LoadFileBytes(local), "the user's old file");
    }
    // The user's AID while the host is quiet ends the transfer on this side.
    {
        FakeIndFile::TOptions o;
        o.StallAfterRecords = 1;
        TRig r(o);
        ASSERT_TRUE(r.Ready);
        WriteTestFile(local, Binary(50000));
        r.Ft.SetDirection(ftSend);
        r.Ft.SetAscii(false); // binary bytes are no text file
        r.Ft.SetHostFileName("STALL DATA A");
        r.Ft.SetLocalFilename(local);
        r.Ft.run();
        ASSERT_TRUE(WaitFor([&] { return r.Ft.FtLength() > 0; }, 10s));
        // The keyboard stays locked through a DFT transfer; the key gets through as a
        // program's would.
        gOrvDll.store(true);
        r.S.SendAid("PA1");
        gOrvDll.store(false);
        ASSERT_TRUE(WaitFor([&] { return r.Aborted > 0; }, 10s));
        EXPECT_EQ(r.Ft.State(), stAbortSent);
        ASSERT_TRUE(r.WaitForScreen(2));
        const std::vector<uint8_t> aids = r.Log->AidsCopy();
        EXPECT_NE(std::find(aids.begin(), aids.end(), 0x6C), aids.end()) << "the host got the user's PA1";
    }
    // The host goes quiet: the time-out, checked every second, ends it.
    {
        FakeIndFile::TOptions o;
        o.StallAfterRecords = 0;
        TRig r(o);
        ASSERT_TRUE(r.Ready);
        WriteTestFile(local, "data");
        r.Ft.SetTimeOut(1);
        ASSERT_TRUE(r.Transfer({"send", true, hVM, false, false, 8192, false, "data", "QUIET DATA A"}, local));
        EXPECT_EQ(r.Ft.FtMessage(), "Timeout.");
        EXPECT_EQ(r.Ft.State(), stAbortSent);
    }
}

TEST(IndFile, RunsThatNeverStart)
{
    QTemporaryDir dir;
    const std::string local = dir.filePath("f").toStdString();
    WriteTestFile(local, "data");
    // Not connected.
    {
        TOrv3270E s;
        TOrvIndFile ft;
        ft.SetShowEditor(false);
        ft.SetShowDialog(false);
        ft.SetOrvCom(&s);
        std::string seen;
        ft.OnAborting = TNotifyEvent::FromCallable([&](TObject*) { seen = ft.FtMessage(); });
        ft.SetLocalFilename(local);
        ft.run();
        EXPECT_EQ(seen, "not connected.");
        EXPECT_EQ(ft.State(), stNone);
    }
    TRig r;
    ASSERT_TRUE(r.Ready);
    r.Ft.SetLocalFilename(local);
    // A command longer than the input field is not typed at all.
    r.Ft.SetHostFileName(std::string(FakeIndFile::CommandFieldLength, 'N'));
    r.Ft.run();
    EXPECT_EQ(r.Messages.back(), "command longer than the input field.");
    EXPECT_EQ(r.Ft.State(), stNone);
    // A host without the transfer program: Abort before it answers, and the 9-second limit.
    r.Ft.SetFtCommand("NOSUCH");
    r.Ft.SetHostFileName("X");
    r.Ft.run();
    EXPECT_EQ(r.Ft.State(), stAwaitAck);
    r.Ft.Abort();
    EXPECT_EQ(r.Messages.back(), "can't start.");
    EXPECT_EQ(r.Ft.State(), stAbortWait);
    ASSERT_TRUE(r.WaitForScreen(2));
    r.Ft.run();
    ASSERT_TRUE(WaitFor([&] { return r.Aborted == 3; }, 15s));
    EXPECT_EQ(r.Messages.back(), "can't start.");
    EXPECT_TRUE(r.Log->TransfersCopy().empty());
}

// A host file name with "@" is typed as it stands (no keystroke mnemonic).
TEST(IndFile, HostFileNameWithAt)
{
    TRig r;
    ASSERT_TRUE(r.Ready);
    QTemporaryDir dir;
    const std::string local = dir.filePath("f").toStdString();
    WriteTestFile(local, "at sign");
    ASSERT_TRUE(r.Transfer({"send", true, hVM, true, true, 8192, false, "", "MY@FILE D@TA A"}, local));
    EXPECT_EQ(r.Ft.FtMessage(), "");
    EXPECT_TRUE(r.Files->Get("MY@FILE D@TA A") == std::string("at sign"));
}

// ---------------------------------------------------------------------------------------
// The same component against the host's screen-frame mode.

namespace {

FakeIndFile::TOptions CutHost(int FrameChars = 300)
{
    FakeIndFile::TOptions o;
    o.Cut = true;
    o.CtrlZ = true;
    o.CutFrameChars = FrameChars;
    return o;
}

// Every byte value, then a stretch that switches quadrants often.
std::string AllBytes(size_t Size)
{
    std::string s;
    for (int b = 0; b < 256; ++b)
        s.push_back(static_cast<char>(b));
    return s + Binary(Size > 256 ? Size - 256 : 0);
}

// What s3270 and ours move in CUT mode.
std::vector<TXfer> CutCases()
{
    return {
        {"text, send", true, hVM, true, false, 8192, false, Text(3000), "CUT TEXT A"},
        {"text, receive", false, hTSO, true, false, 8192, false, Text(3000), "'USER.CUT.TEXT'"},
        {"binary, send", true, hVM, false, false, 8192, false, AllBytes(2500), "CUT BIN A"},
        {"binary, receive", false, hCics, false, false, 8192, false, AllBytes(2500), "CUTBIN"},
        {"empty, send", true, hVM, false, false, 8192, false, "", "CUT EMPTY A"},
        {"binary of full frames, receive", false, hVM, false, false, 8192, false, Binary(6000), "CUT FULL A"},
    };
}

// The terminal's data answers of a send as the host read them (from the echoed character
// to the last data character), one line each, after the case's name and a tab.
std::string DataAnswers(const std::string& Name, const FakeIndFile::TTransfer& T)
{
    std::string lines;
    for (const std::string& c : T.CutAnswers)
        if (c[0] == 'B') {
            const int n = TOrvCut::From6(c[5]) * 64 + TOrvCut::From6(c[6]);
            lines += Name + "\t" + c.substr(3, static_cast<size_t>(4 + std::min(n, FakeIndFile::CutAnswerLimit))) + "\n";
        }
    return lines;
}

// What s3270 answered to the host's data requests in CutCases' sends, recorded by
// IndFileCutHost.FilesMovedByS3270.
const std::string kS3270Answers = "indfile/cut-s3270-answers.txt";

} // namespace

TEST(IndFileCut, FilesMoved)
{
    const std::vector<TXfer> cases = CutCases();
    // Frames as full as the host may make them.
    TRig r(CutHost(FakeIndFile::CutFrameLimit - 1));
    ASSERT_TRUE(r.Ready);
    MoveAll(r, cases);
    ASSERT_TRUE(r.WaitForScreen(cases.size() + 1)) << "the host is back at its command line";
    const std::vector<FakeIndFile::TTransfer> done = r.Log->TransfersCopy();
    ASSERT_EQ(done.size(), cases.size());
    EXPECT_GE(done[5].Records, 4) << "several frames";
    for (const FakeIndFile::TTransfer& t : done)
        EXPECT_EQ(t.Message, FakeIndFile::CompleteText) << t.Command;
}

// A program that starts the next transfer before the host has freed the keyboard: as soon
// as the host's command line is back on the screen, which it learns from the screen change
// (the session shows the keyboard free only after XLockDelay ms of quiet), or at once from
// OnComplete, when the answer to the last frame has just gone out. A program on a busy
// machine finds the host at either moment; the command goes out once the keyboard is free.
TEST(IndFile, NextTransferStartedBeforeTheKeyboardIsFree)
{
    struct TStart {
        const char* Name;
        bool Cut;
        bool FromComplete;
    };
    for (const TStart& start : {TStart{"DFT, on the command line", false, false}, TStart{"CUT, on the command line", true, false},
                                TStart{"DFT, from OnComplete", false, true}, TStart{"CUT, from OnComplete", true, true}}) {
        SCOPED_TRACE(start.Name);
        TRig r(start.Cut ? CutHost() : HostOptions(false));
        ASSERT_TRUE(r.Ready);
        QTemporaryDir dir;
        const TXfer first{"send", true, hVM, false, false, 8192, false, Binary(3000), "FIRST DATA A"};
        const TXfer next{"receive", false, hVM, false, false, 8192, false, Binary(2000), "NEXT DATA A"};
        const std::string firstLocal = Stage(first, dir, 0, *r.Files);
        const std::string nextLocal = Stage(next, dir, 1, *r.Files);

        bool started = false;
        bool lockedAtStart = false;
        const auto startNext = [&] {
            started = true;
            lockedAtStart = r.S.IsLocked() || r.S.OperatorStatus().SystemWait();
            r.Prepare(next, nextLocal);
            r.Ft.run();
        };
        if (start.FromComplete) {
            const TNotifyEvent counted = r.Ft.OnComplete.Get();
            r.Ft.OnComplete = TNotifyEvent::FromCallable([&, counted](TObject* Sender) {
                counted(Sender);
                if (!started)
                    startNext();
            });
        } else {
            // The command line shown after the first transfer (its end is counted before).
            r.S.OnScreenChange = TNotifyEvent::FromCallable([&](TObject*) {
                if (!started && r.Completed == 1 && r.S.GetScreenRow(1).find("IND$FILE HOST") != std::string::npos)
                    startNext();
            });
        }
        ASSERT_TRUE(r.Transfer(first, firstLocal));
        ASSERT_TRUE(WaitFor([&] { return r.Completed + r.Aborted >= 2; }, 120s));
        r.S.OnScreenChange = TNotifyEvent();
        ASSERT_TRUE(started);
        EXPECT_TRUE(lockedAtStart) << "started before the host freed the keyboard";
        EXPECT_EQ(r.Completed, 2) << r.Ft.FtMessage();
        EXPECT_EQ(r.Ft.FtLength(), static_cast<int64_t>(next.Bytes.size()));
        EXPECT_TRUE(r.Files->Get(first.HostFile) == first.Bytes);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(nextLocal)) && LoadFileBytes(nextLocal) == next.Bytes);
        EXPECT_TRUE(r.WaitForScreen(3)) << "the host is back at its command line";
        EXPECT_EQ(r.Log->TransfersCopy().size(), 2u);
        EXPECT_TRUE(r.Log->ErrorsCopy().empty()) << r.Log->ErrorsCopy().front();
    }
}

namespace {

// TOrvCut on its own, for its conversions.
struct TCutAlone : TOrvDftOwner, TOrvCutOwner {
    TCutAlone()
    {
        TCodeTable a2e, e2a;
        LoadTable("CP037", a2e, e2a);
        Cut.SetTables(a2e, e2a);
    }
    void DftOpened(bool) override {}
    void DftProgress() override {}
    void DftAborting() override {}
    void DftComplete(const std::string&) override {}
    void CutSendAid(const std::string&) override {}
    void CutPutCell(int, char) override {}
    void CutRunning() override {}
    void CutProgress() override {}
    void CutAborting() override { Aborted = true; }
    void CutComplete(const std::string&) override {}

    TOrvDft Dft{*this};
    TOrvCut Cut{Dft, *this};
    bool Aborted = false;
};

} // namespace

// s3270 encodes otherwise than ours (its first "L" comes from quadrant 1, its answers fill
// 1912 cells), so its recorded answers are decoded here: the characters of one transfer,
// frame after frame with the quadrant carried over, give back the file it sent.
TEST(IndFileCut, DecodesWhatS3270Encoded)
{
    std::map<std::string, std::string> decoded;
    std::istringstream in(LoadFileBytes(FixturePath(kS3270Answers)));
    std::map<std::string, TCutAlone> rigs;
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string name = line.substr(0, tab);
        std::string chars = line.substr(tab + 5);
        ASSERT_EQ(static_cast<int>(chars.size()), TOrvCut::From6(line[tab + 3]) * 64 + TOrvCut::From6(line[tab + 4])) << name;
        if (chars == "*z")
            continue;
        TCutAlone& r = rigs[name];
        const int n = r.Cut.UploadConvert(chars.data(), static_cast<int>(chars.size()));
        ASSERT_GE(n, 0) << name;
        decoded[name] += chars.substr(0, static_cast<size_t>(n));
        EXPECT_FALSE(r.Aborted) << name;
    }
    int sends = 0;
    for (const TXfer& x : CutCases())
        if (x.Send) {
            ++sends;
            EXPECT_TRUE(decoded[x.Name] == x.Bytes) << x.Name << ": " << decoded[x.Name].size() << " bytes";
        }
    EXPECT_EQ(sends, 3);
    EXPECT_GT(rigs.size(), 1u);
}

TEST(IndFileCut, TransfersEndingEarly)
{
    QTemporaryDir dir;
    const std::string local = dir.filePath("kept").toStdString();
    // The user aborts: the next frame gets the abort answer, the host confirms with its
    // own abort frame, which is answered, and the host is back at its command line. The
    // answer goes into the frame's autoskip field, whose modified flag brings it to the
    // host; a host that opens an input field for it gets it there.
    struct TAbortCase {
        bool Send;
        bool AnswerField;
    };
    for (const TAbortCase ac : {TAbortCase{false, false}, TAbortCase{true, false}, TAbortCase{false, true}}) {
        SCOPED_TRACE(std::string(ac.Send ? "send" : "receive") + (ac.AnswerField ? ", answer field" : ""));
        const bool send = ac.Send;
        FakeIndFile::TOptions o = CutHost(200);
        o.CutAbortField = ac.AnswerField;
        TRig r(o);
        ASSERT_TRUE(r.Ready);
        const TXfer x{"abort", send, hVM, false, false, 8192, false, Binary(20000), "ABORT DATA A"};
        if (send)
            WriteTestFile(local, x.Bytes);
        else {
            r.Files->Put(x.HostFile, x.Bytes);
            WriteTestFile(local, "the user's old file");
        }
        r.OnUpdate = [&] {
            if (r.Updates == 4)
                r.Ft.Abort();
        };
        ASSERT_TRUE(r.Transfer(x, local));
        ASSERT_TRUE(WaitFor([&] { return r.Ft.State() == stNone; }, 10s)) << "the host's confirming frame was answered";
        EXPECT_EQ(r.Messages.front(), "ftUserCancel");
        EXPECT_EQ(r.Ft.FtMessage(), "ftUserCancel") << "the host's text does not replace it";
        ASSERT_TRUE(r.WaitForScreen(2));
        const std::vector<FakeIndFile::TTransfer> done = r.Log->TransfersCopy();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_TRUE(done[0].Cancelled);
        EXPECT_EQ(done[0].CutAbortCode, FakeIndFile::CutAbortFile);
        if (!send)
            EXPECT_EQ(LoadFileBytes(local), "the user's old file");
        EXPECT_TRUE(r.Log->ErrorsCopy().empty()) << r.Log->ErrorsCopy().front();
        // The host took the next command: it had left its transfer program.
        r.Files->Put("NEXT FILE A", "next");
        ASSERT_TRUE(r.Transfer({"next", false, hVM, false, false, 8192, false, "next", "NEXT FILE A"}, local));
        EXPECT_EQ(r.Ft.FtMessage(), "");
        EXPECT_EQ(LoadFileBytes(local), "next");
    }
    // The host gives up with its message; the local file stays as it was.
    {
        FakeIndFile::TOptions o = CutHost(200);
        o.CutHostAbortAfter = 2;
        TRig r(o);
        ASSERT_TRUE(r.Ready);
        r.Files->Put("HOST ABORT A", Binary(5000));
        WriteTestFile(local, "the user's old file");
        ASSERT_TRUE(r.Transfer({"host abort", false, hVM, false, false, 8192, false, "", "HOST ABORT A"}, local));
        EXPECT_EQ(r.Ft.FtMessage(), "TRANS99 Host program stopped the transfer");
        EXPECT_EQ(r.Ft.State(), stNone);
        EXPECT_EQ(LoadFileBytes(local), "the user's old file");
        EXPECT_TRUE(r.WaitForScreen(2));
    }
    // A host file that does not exist: the host's abort before it acknowledged.
    {
        TRig r(CutHost());
        ASSERT_TRUE(r.Ready);
        ASSERT_TRUE(r.Transfer({"missing", false, hVM, false, false, 8192, false, "", "NO SUCH A"}, local));
        EXPECT_EQ(r.Ft.FtMessage(), "TRANS34 Host file not found: file transfer canceled");
        EXPECT_EQ(r.Running, 0);
        EXPECT_TRUE(r.WaitForScreen(2));
    }
}

// A run with the progress window: it shows the transfer, closes itself after the end (its
// 3 seconds shortened here) and gives the application its handlers back.
TEST(IndFileCut, ProgressWindow)
{
    TRig r(CutHost(200));
    ASSERT_TRUE(r.Ready);
    QTemporaryDir dir;
    const std::string local = dir.filePath("shown").toStdString();
    r.Files->Put("SHOWN DATA A", Binary(3000));
    r.Ft.SetShowDialog(true);
    r.Ft.SetDirection(ftReceive);
    r.Ft.SetAscii(false);
    r.Ft.SetHostFileName("SHOWN DATA A");
    r.Ft.SetLocalFilename(local);

    // The window is followed through what it shows at its own moments: the text it opens
    // with, and the text after each of the transfer's events, which it takes while open.
    // A look every few milliseconds would miss a text the next event replaced at once.
    std::vector<std::string> texts;
    QElapsedTimer sinceComplete;
    bool pictured = false;
    TModalShows opened([&](QWidget* W) {
        auto* run = qobject_cast<TfrmRun*>(W);
        if (!run)
            return;
        // The window has its first text and the transfer's events now, and has run none.
        run->Timer1.setInterval(300);
        texts.push_back(run->lMessage->text().toStdString());
        // Each of the window's handlers is followed by a look at its text.
        const auto follow = [&, run](TGuardedEvent<TNotifyEvent>& Event, bool Complete) {
            const TNotifyEvent shown = Event.Get();
            Event = TNotifyEvent::FromCallable([&, run, shown, Complete](TObject* Sender) {
                shown(Sender);
                const std::string text = run->lMessage->text().toStdString();
                if (texts.back() != text)
                    texts.push_back(text);
                if (!Complete)
                    return;
                sinceComplete.start(); // as the window's closing timer starts
                EXPECT_EQ(run->windowTitle(), "");
                EXPECT_EQ(run->size(), QSize(296, 71));
                pictured = run->grab().save(QString::fromStdString(TestOutputPath("indfile-progress.png")));
            });
        };
        follow(r.Ft.OnRunning, false);
        follow(r.Ft.OnUpdateLength, false);
        follow(r.Ft.OnComplete, true);
    });
    r.Ft.run();
    const qint64 closedAfter = sinceComplete.isValid() ? sinceComplete.elapsed() : -1;

    EXPECT_TRUE(LoadFileBytes(local) == Binary(3000));
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front(), "Starting file transfer...");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "File transfer started: 3000 bytes received."), texts.end());
    EXPECT_EQ(texts.back(), "File Transfer Complete.");
    EXPECT_GE(closedAfter, 250);
    EXPECT_TRUE(pictured);
    // The window had the events while it was open; the application's are back now.
    EXPECT_EQ(r.Completed + r.Aborted + r.Running, 0);
    r.Ft.OnComplete(&r.Ft);
    r.Ft.OnAborting(&r.Ft);
    r.Ft.OnRunning(&r.Ft);
    const int updates = r.Updates;
    r.Ft.OnUpdateLength(&r.Ft);
    EXPECT_EQ(r.Completed, 1);
    EXPECT_EQ(r.Aborted, 1);
    EXPECT_EQ(r.Running, 1);
    EXPECT_EQ(r.Updates, updates + 1);
    EXPECT_TRUE(r.WaitForScreen(2));
}


// The same host's CUT mode checked by s3270.

namespace {

// s3270 fed line by line: in CUT mode its Transfer action returns at the host's first
// frame (the keyboard is free between frames), so the next line waits until the host has
// ended the transfer and shows its command line again.
class TS3270Lines {
public:
    explicit TS3270Lines(int Port)
    {
        FP.setProcessEnvironment(PeerEnvironment());
        FP.start(QStandardPaths::findExecutable("s3270"), {"-model", "3278-2"});
        FStarted = FP.waitForStarted(5000);
        Line("Connect(127.0.0.1:" + std::to_string(Port) + ")");
    }
    ~TS3270Lines()
    {
        if (FP.state() != QProcess::NotRunning) {
            FP.kill();
            FP.waitForFinished(2000);
        }
    }
    bool Started() const { return FStarted; }
    void Line(const std::string& Text)
    {
        const std::string l = Text + "\n";
        FP.write(l.data(), static_cast<qint64>(l.size()));
        FP.waitForBytesWritten(2000);
    }
    // Quits and returns what s3270 wrote.
    std::string Finish()
    {
        Line("Quit()");
        FP.closeWriteChannel();
        if (!FP.waitForFinished(20000))
            FP.kill();
        FP.waitForFinished(2000);
        return FP.readAllStandardOutput().toStdString();
    }

private:
    QProcess FP;
    bool FStarted = false;
};

// The host's Count-th transfer has ended and its command screen is shown again.
bool TransferEnded(const FakeIndFile::TLog& Log, size_t Count)
{
    return WaitFor(
        [&] {
            std::lock_guard<std::mutex> g(Log.Lock);
            return Log.Transfers.size() >= Count && Log.Screens.size() >= Count + 1;
        },
        60s);
}

} // namespace

TEST(IndFileCutHost, FilesMovedByS3270)
{
    if (QStandardPaths::findExecutable("s3270").isEmpty())
        GTEST_SKIP() << "s3270 is not installed";
    const std::vector<TXfer> cases = CutCases();
    QTemporaryDir dir;
    auto files = std::make_shared<FakeIndFile::THostFiles>();
    auto log = std::make_shared<FakeIndFile::TLog>();
    TFakeHost host;
    const int port = host.Start(FakeIndFile::Dialogue(CutHost(FakeIndFile::CutFrameLimit - 1), files, log));
    TS3270Lines s3270(port);
    ASSERT_TRUE(s3270.Started());
    for (size_t i = 0; i < cases.size(); ++i) {
        const TXfer& x = cases[i];
        const std::string local = Stage(x, dir, i, *files);
        // The host's command screen may still be on its way.
        s3270.Line("Wait(10,InputField)");
        s3270.Line(S3270Transfer(x, local));
        ASSERT_TRUE(TransferEnded(*log, i + 1)) << x.Name;
        if (x.Send)
            EXPECT_TRUE(files->Get(x.HostFile) == x.Bytes) << x.Name;
        else {
            // s3270 keeps the host's closing 0x1A of an ASCII file here too (ours drops it).
            const std::string expected = x.Bytes + (x.Ascii ? "\x1A" : "");
            EXPECT_TRUE(WaitFor([&] { return LoadFileBytes(local) == expected; }, 5s))
                << x.Name << ": " << LoadFileBytes(local).size() << " bytes";
        }
    }
    const std::string out = s3270.Finish();
    host.Stop();
    EXPECT_TRUE(log->ErrorsCopy().empty()) << log->ErrorsCopy().front();
    const std::vector<FakeIndFile::TTransfer> done = log->TransfersCopy();
    ASSERT_EQ(done.size(), cases.size()) << out;
    EXPECT_GE(done[5].Records, 4) << "several frames";
    std::string answers;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(done[i].Message, FakeIndFile::CompleteText) << done[i].Command;
        if (cases[i].Send)
            answers += DataAnswers(cases[i].Name, done[i]);
    }
    // ORV_WRITE_FIXTURES=1 records them anew (after a change of the cases or the host).
    if (qEnvironmentVariableIsSet("ORV_WRITE_FIXTURES"))
        WriteTestFile(FixturePath(kS3270Answers), answers);
    EXPECT_TRUE(answers == LoadFileBytes(FixturePath(kS3270Answers))) << answers.substr(0, 400);
}

// s3270 cancels at the next frame (its abort answer there, which the host confirms), and
// answers the host's own abort frame; each time the host is back at its command line.
TEST(IndFileCutHost, S3270EndsEarly)
{
    if (QStandardPaths::findExecutable("s3270").isEmpty())
        GTEST_SKIP() << "s3270 is not installed";
    FakeIndFile::TOptions o = CutHost(200);
    o.CutHostAbortAfter = 3;
    QTemporaryDir dir;
    auto files = std::make_shared<FakeIndFile::THostFiles>();
    auto log = std::make_shared<FakeIndFile::TLog>();
    TFakeHost host;
    const int port = host.Start(FakeIndFile::Dialogue(o, files, log));
    TS3270Lines s3270(port);
    ASSERT_TRUE(s3270.Started());
    const std::string local = dir.filePath("file").toStdString();
    const std::vector<TXfer> cases = {
        {"cancelled receive", false, hVM, false, false, 8192, false, Binary(20000), "CANCEL DATA A"},
        {"cancelled send", true, hVM, false, false, 8192, false, Binary(20000), "CANCEL DATA B"},
        {"host abort", false, hVM, false, false, 8192, false, Binary(20000), "HOST ABORT A"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const TXfer& x = cases[i];
        if (x.Send)
            WriteTestFile(local, x.Bytes);
        else {
            QFile::remove(QString::fromStdString(local));
            files->Put(x.HostFile, x.Bytes);
        }
        s3270.Line("Wait(10,InputField)");
        s3270.Line(S3270Transfer(x, local));
        // The Transfer action has returned at the first frame.
        if (i < 2)
            s3270.Line("Transfer(Cancel)");
        ASSERT_TRUE(TransferEnded(*log, i + 1)) << x.Name;
    }
    const std::string out = s3270.Finish();
    host.Stop();
    EXPECT_TRUE(log->ErrorsCopy().empty()) << log->ErrorsCopy().front();
    const std::vector<FakeIndFile::TTransfer> done = log->TransfersCopy();
    ASSERT_EQ(done.size(), cases.size()) << out;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(done[i].Cancelled) << cases[i].Name;
        EXPECT_EQ(done[i].CutAbortCode, FakeIndFile::CutAbortFile) << cases[i].Name;
        EXPECT_LT(done[i].Records, 3) << cases[i].Name;
    }
    EXPECT_FALSE(files->Get("CANCEL DATA B")) << "the host keeps no part of a cancelled send";
    EXPECT_TRUE(done[2].HostAborted);
    EXPECT_FALSE(done[2].Cancelled);
    EXPECT_EQ(done[2].Message, "TRANS99 Host program stopped the transfer");
    // s3270 keeps the part it got before the host's abort (ours keeps the file as it was).
    const std::string part = LoadFileBytes(local);
    EXPECT_TRUE(!part.empty() && part.size() < 20000 && Binary(20000).compare(0, part.size(), part) == 0) << part.size();
}

// ---- text files ------------------------------------------------------------------------------

namespace {

// Text files with accents and LF line ends (a Linux user's text files) and the host's text
// in the display code page with CR LF, moved as text and as binary. What s3270 moved for
// each (in a UTF-8 locale, host code page CP037) is kept in tests/fixtures/indfile/text/:
// for a send the host's file, for a receive the local file.
// scripts/refresh-peer-fixtures.sh records them again where s3270 is installed.
struct TTextCase {
    TXfer X;
    const char* Fixture;
    std::string Ours; // what ours leaves: a send's host file, a receive's local file
};

std::vector<TTextCase> TextCases()
{
    const std::string utf8 = "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                             "e\nna\xC3\xAFve \xC2\xA3"
                             "10 \xC2\xB1"
                             "1 \xC3\x9C\xC3\x9F\n\nlast line\n";
    std::string utf8Crlf;
    for (char c : utf8)
        utf8Crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string hostText = "Caf\xE9 cr\xE8me br\xFBl\xE9"
                                 "e\r\nna\xEFve \xA3"
                                 "10 \xB1"
                                 "1 \xDC\xDF\r\n\r\nlast line\r\n";
    return {
        {{"accented text with LF, send", true, hVM, true, true, 8192, false, utf8, "ACCENTS LF A"}, "send-lf.txt", hostText},
        {{"accented text with CR LF, send", true, hVM, true, true, 8192, false, utf8Crlf, "ACCENTS DOS A"}, "send-crlf.txt", hostText},
        {{"accented text, receive", false, hVM, true, true, 8192, false, hostText, "ACCENTS TEXT A"}, "receive.txt", utf8},
        {{"accented bytes, binary send", true, hVM, false, false, 8192, false, utf8, "ACCENTS BIN A"}, "send-binary.bin", utf8},
        {{"accented bytes, binary receive", false, hVM, false, false, 8192, false, hostText, "ACCENTS BIN B"}, "receive-binary.bin",
         hostText},
    };
}

std::string TextFixture(const TTextCase& C)
{
    return FixturePath(std::string("indfile/text/") + C.Fixture);
}

// The host ends no file with 0x1A here: s3270 would keep it in the file it writes.
FakeIndFile::TOptions TextHost()
{
    return FakeIndFile::TOptions{};
}

// What s3270 moved for the cases, recorded again into the fixtures.
void RecordS3270TextFixtures()
{
    const std::vector<TTextCase> cases = TextCases();
    QTemporaryDir dir;
    auto files = std::make_shared<FakeIndFile::THostFiles>();
    auto log = std::make_shared<FakeIndFile::TLog>();
    TFakeHost host;
    const int port = host.Start(FakeIndFile::Dialogue(TextHost(), files, log));
    std::string script = "Connect(127.0.0.1:" + std::to_string(port) + ")\nWait(10,InputField)\n";
    for (size_t i = 0; i < cases.size(); ++i)
        script += S3270Transfer(cases[i].X, Stage(cases[i].X, dir, i, *files));
    const std::string out = RunS3270(script + "PF(3)\nQuit()\n", {"-codepage", "cp037"});
    host.Stop();
    EXPECT_TRUE(log->ErrorsCopy().empty()) << out;
    for (size_t i = 0; i < cases.size(); ++i) {
        const TXfer& x = cases[i].X;
        const std::optional<std::string> moved =
            x.Send ? files->Get(x.HostFile) : std::optional<std::string>(LoadFileBytes(dir.filePath(QString::number(i)).toStdString()));
        ASSERT_TRUE(moved) << x.Name << ": s3270 moved nothing\n" << out;
        WriteTestFile(TextFixture(cases[i]), *moved);
    }
}

} // namespace

// Text with each character beyond ASCII shown as '~': a UTF-8 file (Utf8) or host text (one
// byte a character).
std::string Shape(const std::string& Text, bool Utf8)
{
    std::string shape;
    for (size_t i = 0; i < Text.size(); ++i) {
        const auto c = static_cast<uint8_t>(Text[i]);
        if (c < 0x80) {
            shape += static_cast<char>(c);
            continue;
        }
        shape += '~';
        while (Utf8 && i + 1 < Text.size() && (static_cast<uint8_t>(Text[i + 1]) & 0xC0) == 0x80)
            ++i;
    }
    return shape;
}

// Ours moves the text files as s3270 does: LF or CR LF lines become the host's records, the
// host's text becomes a UTF-8 file with LF, one character for one; binary stays byte for
// byte. The accented characters themselves differ: s3270 speaks the ASCII of IND$FILE's
// own default table (it sends e-acute as 0xA9), ours Latin-1 (0xE9), each coming back as
// it went (the unit tests of uOrvFtText hold ours).
TEST(IndFile, TextFilesAsS3270MovesThem)
{
    if (qEnvironmentVariableIsSet("ORV_WRITE_FIXTURES")) {
        ASSERT_FALSE(QStandardPaths::findExecutable("s3270").isEmpty()) << "s3270 is not installed";
        RecordS3270TextFixtures();
    }
    const std::vector<TTextCase> cases = TextCases();
    TRig r(TextHost());
    ASSERT_TRUE(r.Ready);
    QTemporaryDir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        const TXfer& x = cases[i].X;
        const std::string local = Stage(x, dir, i, *r.Files);
        ASSERT_TRUE(r.WaitForScreen(i + 1)) << x.Name;
        ASSERT_TRUE(r.Transfer(x, local)) << x.Name;
        EXPECT_EQ(r.Ft.FtMessage(), "") << x.Name;
        const std::string peer = LoadFileBytes(TextFixture(cases[i]));
        const std::string got = x.Send ? r.Files->Get(x.HostFile).value_or("<none>") : LoadFileBytes(local);
        EXPECT_EQ(ToHex(got), ToHex(cases[i].Ours)) << x.Name;
        if (x.Ascii)
            EXPECT_EQ(Shape(got, !x.Send), Shape(peer, !x.Send)) << x.Name;
        else
            EXPECT_EQ(ToHex(got), ToHex(peer)) << x.Name << ": binary moves byte for byte, as s3270 moves it";
    }
    EXPECT_EQ(r.Completed, static_cast<int>(cases.size()));
    EXPECT_TRUE(r.Log->ErrorsCopy().empty()) << r.Log->ErrorsCopy().front();
}

// A character the host's code page cannot hold stops the send before the host hears of it,
// and the message says where it stands; nothing is dropped in silence.
TEST(IndFile, TextTheHostCannotHoldIsRefused)
{
    TRig r(TextHost());
    ASSERT_TRUE(r.Ready);
    QTemporaryDir dir;
    const TXfer x{"euro sign", true, hVM, true, true, 8192, false, "price\n10 \xE2\x82\xAC\n", "EURO TEXT A"};
    const std::string local = Stage(x, dir, 0, *r.Files);
    ASSERT_TRUE(r.Transfer(x, local));
    EXPECT_EQ(r.Messages, std::vector<std::string>{"Line 2, column 4: the character U+20AC has no place in the host code page"});
    EXPECT_FALSE(r.Files->Get(x.HostFile));
    EXPECT_TRUE(r.Log->TransfersCopy().empty()) << "no command reached the host";

    // The same file as binary moves as it is.
    const TXfer bin{"euro sign, binary", true, hVM, false, false, 8192, false, x.Bytes, "EURO BIN A"};
    ASSERT_TRUE(r.Transfer(bin, local));
    EXPECT_EQ(r.Files->Get(bin.HostFile), x.Bytes);
}

// ---- the local file of a receive ------------------------------------------------------------

namespace {

// Files in Dir besides Name.
QStringList OthersBeside(const QTemporaryDir& Dir, const QString& Name)
{
    QStringList others = QDir(Dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    others.removeAll(Name);
    return others;
}

} // namespace

// A local file that cannot be created, or no name at all, stops the run before the host
// hears of it, with the file's error; the next good receive runs as ever.
TEST(IndFile, LocalFileRefusedBeforeTheCommand)
{
    TRig r;
    ASSERT_TRUE(r.Ready);
    QTemporaryDir dir;
    const std::string plain = dir.filePath("plain").toStdString();
    WriteTestFile(plain, "a regular file");
    ASSERT_TRUE(QDir(dir.path()).mkpath("folder"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("readonly"));
    QFile::setPermissions(dir.filePath("readonly"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    struct TCase {
        const char* Name;
        TFtDirection Direction;
        std::string Local;
        std::string Message; // the start of it
    };
    const auto cannotCreate = [](const std::string& Path) { return "Cannot create file \"" + Path + "\". "; };
    std::vector<TCase> cases = {
        {"under a regular file", ftReceive, plain + "/f", cannotCreate(plain + "/f") + "Not a directory"},
        {"in a missing folder", ftReceive, dir.filePath("none/f").toStdString(),
         cannotCreate(dir.filePath("none/f").toStdString()) + "No such file or directory"},
        {"a folder", ftReceive, dir.filePath("folder").toStdString(), cannotCreate(dir.filePath("folder").toStdString()) + "Is a directory"},
        {"no name, receive", ftReceive, "", "The local file name can't be empty"},
        {"no name, send", ftSend, "", "The local file name can't be empty"},
    };
    // The owner of a folder may write into it whatever its mode says.
    if (geteuid() != 0)
        cases.push_back({"in a read-only folder", ftReceive, dir.filePath("readonly/f").toStdString(),
                         cannotCreate(dir.filePath("readonly/f").toStdString()) + "Permission denied"});
    r.Files->Put("GOOD DATA A", "from the host");
    r.Ft.SetHostFileName("GOOD DATA A");
    r.Ft.SetAscii(false);
    for (const TCase& c : cases) {
        r.Ft.SetDirection(c.Direction);
        r.Ft.SetLocalFilename(c.Local);
        EXPECT_EQ(ThrownMessage([&] { r.Ft.run(); }), c.Message) << c.Name;
        EXPECT_EQ(r.Ft.State(), stNone) << c.Name;
    }
    EXPECT_TRUE(r.Log->TransfersCopy().empty()) << "no command reached the host";
    EXPECT_TRUE(r.Log->AidsCopy().empty());
    EXPECT_EQ(r.Completed + r.Aborted + r.Running, 0);
    EXPECT_EQ(LoadFileBytes(plain), "a regular file");
    EXPECT_EQ(OthersBeside(dir, "plain"), QStringList({"folder", "readonly"})) << "nothing left behind";

    const std::string good = dir.filePath("good").toStdString();
    WriteTestFile(good, "the user's old file");
    ASSERT_TRUE(r.Transfer({"good", false, hVM, false, false, 8192, false, "", "GOOD DATA A"}, good));
    EXPECT_EQ(r.Completed, 1) << r.Ft.FtMessage();
    EXPECT_EQ(LoadFileBytes(good), "from the host");
}

// A receive writes the bytes as they come, to a copy beside the local file that takes its
// place at the end; a disk that fills up meanwhile ends the transfer there, tells the host,
// reports no success and leaves the old file as it was.
TEST(IndFile, ReceiveOntoAFillingDisk)
{
    struct TCase {
        const char* Name;
        bool Cut;
        unsigned long long Limit; // 0: no limit
        std::string Message;      // the start of it
    };
    const std::vector<TCase> cases = {
        {"DFT", false, 0, ""},
        {"CUT", true, 0, ""},
        {"DFT, disk full", false, 30000, "error writing file"},
        {"CUT, disk full", true, 3000, "write("},
    };
    std::map<bool, int> wholeRecords; // by protocol
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeIndFile::TOptions o = c.Cut ? CutHost(200) : HostOptions(false);
        o.MaxInsert = 1000;
        TRig r(o);
        ASSERT_TRUE(r.Ready);
        QTemporaryDir dir;
        const std::string local = dir.filePath("kept").toStdString();
        WriteTestFile(local, "the user's old file");
        const TXfer x{"receive", false, hVM, false, false, 8192, false, Binary(c.Cut ? 10000 : 100000), "FILL DATA A"};
        r.Files->Put(x.HostFile, x.Bytes);
        // Halfway through, the bytes so far are on the disk beside the old file.
        std::string halfway;
        r.OnUpdate = [&] {
            if (!halfway.empty() || r.Ft.FtLength() < 2000)
                return;
            const QStringList copies = OthersBeside(dir, "kept");
            halfway = copies.size() == 1 ? LoadFileBytes(dir.filePath(copies[0]).toStdString()) : "<" + copies.join(",").toStdString() + ">";
            EXPECT_TRUE(halfway == x.Bytes.substr(0, static_cast<size_t>(r.Ft.FtLength())))
                << (halfway[0] == '<' ? halfway : std::to_string(halfway.size()) + " bytes") << " beside the old file at " << r.Ft.FtLength();
            EXPECT_EQ(LoadFileBytes(local), "the user's old file");
        };
        {
            std::optional<TFileSizeLimit> full;
            if (c.Limit)
                full.emplace(c.Limit);
            ASSERT_TRUE(r.Transfer(x, local));
            ASSERT_TRUE(WaitFor([&] { return r.Ft.State() == stNone; }, 10s)) << "the host's closing report was answered";
        }
        ASSERT_TRUE(r.WaitForScreen(2)) << "the host left its transfer program";
        EXPECT_FALSE(halfway.empty());
        const std::vector<FakeIndFile::TTransfer> done = r.Log->TransfersCopy();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_TRUE(r.Log->ErrorsCopy().empty()) << r.Log->ErrorsCopy().front();
        EXPECT_EQ(OthersBeside(dir, "kept"), QStringList()) << "no copy left behind";
        if (!c.Limit) {
            EXPECT_EQ(r.Completed, 1) << r.Ft.FtMessage();
            EXPECT_TRUE(LoadFileBytes(local) == x.Bytes);
            wholeRecords[c.Cut] = done[0].Records;
            continue;
        }
        EXPECT_EQ(r.Completed, 0);
        ASSERT_GE(r.Aborted, 1);
        for (const std::string& m : r.Messages)
            EXPECT_EQ(m.rfind(c.Message, 0), 0u) << m;
        if (c.Cut) {
            EXPECT_EQ(r.Ft.FtMessage(), "write(" + local + "): File too large");
            EXPECT_EQ(done[0].CutAbortCode, FakeIndFile::CutAbortFile);
        }
        EXPECT_TRUE(done[0].Cancelled) << "the host was told at the failed write";
        EXPECT_LT(done[0].Records, wholeRecords[c.Cut] / 2) << "it stopped at the failed write";
        EXPECT_EQ(LoadFileBytes(local), "the user's old file");
    }
}
