// IND$FILE in a program without widgets (this one links the engine alone and runs a
// QCoreApplication): TOrvFtTransfer moves files both ways through the fake host, in DFT
// mode and in screen-frame (CUT) mode.

#include "hosts/FakeIndFileHost.h"
#include "support/TestSupport.h"
#include "uOrv3270e.h"
#include "uOrvFtRun.h"

#include "Stream.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// One case of the table: Send picks an upload (the local file is written first) or a download (the
// host file is put first), Ascii picks text mode, Bytes is the content and HostFile the name given
// in the IND$FILE command.
struct TXfer {
    const char* Name;
    bool Send;
    bool Ascii;
    std::string Bytes;
    std::string HostFile;
};

// Builds bytes from a fixed formula, so every run sends the same content: byte i is (i*131 +
// i/256) & 0xFF, so byte 1 is 131 and byte 2 is 262 & 0xFF = 6. Since 131 is odd, each block of
// 256 bytes holds every value, 0 and 0xFF included.
std::string Binary(size_t Size)
{
    std::string s(Size, '\0');
    for (size_t i = 0; i < Size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    return s;
}

// Numbered lines ending in CRLF, so a text download can be compared with the LF-only form WithLf
// makes.
std::string Text(int Lines)
{
    std::string s;
    for (int line = 0; line < Lines; ++line)
        s += "Line " + std::to_string(line) + " of a text file.\r\n";
    return s;
}

// A text file received here ends its lines with LF alone.
std::string WithLf(std::string s)
{
    // Erasing only the CR of each CRLF leaves at on the LF, where the next search resumes; for
    // example "a\r\nb" becomes "a\nb".
    for (size_t at = 0; (at = s.find("\r\n", at)) != std::string::npos;)
        s.erase(at, 1);
    return s;
}

} // namespace

TEST(HeadlessTransfer, BothWaysInDftAndCut)
{
    const std::vector<TXfer> cases = {
        {"text, send", true, true, Text(120), "TEXT UP A"},
        {"text, receive", false, true, Text(150), "TEXT DOWN A"},
        {"binary, send", true, false, Binary(9000), "BIN UP A"},
        {"binary, receive", false, false, Binary(12000), "BIN DOWN A"},
    };
    // The whole session runs twice, each time with a fresh fake host and client: once in DFT mode
    // and once in CUT mode. The four cases run one after another in each session.
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "CUT" : "DFT");
        FakeIndFile::TOptions o;
        o.Cut = cut;
        auto files = std::make_shared<FakeIndFile::THostFiles>();
        auto log = std::make_shared<FakeIndFile::TLog>();
        TFakeHost host;
        // The host plays one IND$FILE dialogue script on a free loopback port, and the client is
        // pointed at that port.
        const int port = host.Start(FakeIndFile::Dialogue(o, files, log));
        TOrv3270E s;
        s.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
        TOrvFtTransfer ft;
        ft.SetOrvCom(&s);
        std::atomic<int> completed{0}, aborted{0};
        ft.OnComplete = TNotifyEvent::FromCallable([&](TObject*) { ++completed; });
        ft.OnAborting = TNotifyEvent::FromCallable([&](TObject*) { ++aborted; });
        s.Connect();
        QTemporaryDir dir;
        // The host's command line, shown once more after each transfer.
        const auto commandLine = [&](size_t Count) {
            return WaitFor([&] {
                std::lock_guard<std::mutex> g(log->Lock);
                return log->Screens.size() >= Count && !s.IsLocked() && s.GetScreenRow(1).find("IND$FILE HOST") != std::string::npos;
            });
        };
        for (size_t i = 0; i < cases.size(); ++i) {
            const TXfer& x = cases[i];
            SCOPED_TRACE(x.Name);
            // Before case i the host must have shown its command screen i+1 times (once at the
            // start and once after each earlier transfer), so one transfer never starts while
            // another runs.
            ASSERT_TRUE(commandLine(i + 1));
            const std::string local = dir.filePath(QString::number(i)).toStdString();
            if (x.Send)
                WriteTestFile(local, x.Bytes);
            else
                files->Put(x.HostFile, x.Bytes);
            ft.SetDirection(x.Send ? ftSend : ftReceive);
            ft.SetAscii(x.Ascii);
            ft.SetHostFileName(x.HostFile);
            ft.SetLocalFilename(local);
            // Taken before run, so the wait below sees this transfer end and not an earlier one.
            // Either callback ends the wait; the empty-message check then tells a completion from
            // an abort.
            const int ends = completed + aborted;
            ft.run();
            ASSERT_TRUE(WaitFor([&] { return completed + aborted > ends; }, 60s));
            ASSERT_EQ(ft.FtMessage(), "");
            if (x.Send)
                EXPECT_TRUE(files->Get(x.HostFile) == x.Bytes);
            else
                EXPECT_TRUE(LoadFileBytes(local) == (x.Ascii ? WithLf(x.Bytes) : x.Bytes));
        }
        // The command screen shown once more after the last case proves the host has left its last
        // run and is back at the command line.
        ASSERT_TRUE(commandLine(cases.size() + 1));
        EXPECT_EQ(completed, static_cast<int>(cases.size()));
        EXPECT_EQ(aborted, 0);
        const std::vector<FakeIndFile::TTransfer> done = log->TransfersCopy();
        ASSERT_EQ(done.size(), cases.size());
        for (const FakeIndFile::TTransfer& t : done) {
            EXPECT_EQ(t.Message, FakeIndFile::CompleteText) << t.Command;
            // DFT mode answers the host's query; CUT mode is chosen by the host and has none.
            EXPECT_EQ(t.InboundLimit > 0, !cut) << t.Command;
        }
        EXPECT_TRUE(log->ErrorsCopy().empty()) << log->ErrorsCopy().front();
        s.Disconnect();
        // The result of this wait is ignored; Stop then closes the connections and joins the
        // host's threads.
        WaitFor([&] { return !s.HasReader(); }, 5s);
        host.Stop();
    }
}
