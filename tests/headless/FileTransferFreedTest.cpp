// A file transfer's end event may free the transfer component or its session. In DFT
// mode the session's reader raises it from inside the transfer's handler and waits for
// it: the free does not wait for that reader, the reader touches neither freed object on
// its way back, and whatever was not freed goes on working. (Screen-frame mode raises it
// on the GUI thread from the session's own event; freeing the component there is checked
// too.)

#include "hosts/FakeIndFileHost.h"
#include "support/TestSupport.h"
#include "uOrv3270e.h"
#include "uOrvFtRun.h"

#include "Stream.h"

#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

struct TFreedCase {
    const char* Name;
    bool Cut;            // screen frames instead of DFT
    bool FreeSession;    // OnComplete frees the session, else the transfer component
    bool Synchronized;   // the component's events on the application's thread
};

// Named in the test list by its case alone.
void PrintTo(const TFreedCase& C, std::ostream* Out) { *Out << C.Name; }

class FileTransferFreedThreads : public ::testing::TestWithParam<TFreedCase> {};

TEST_P(FileTransferFreedThreads, FreedFromTheEndOfATransferNothingWaitsAndNothingTouchesIt)
{
    const TFreedCase& c = GetParam();
    const int readersBefore = OrvTelnet::TThSocketRead::LiveThreads();
    FakeIndFile::TOptions o;
    o.Cut = c.Cut;
    auto files = std::make_shared<FakeIndFile::THostFiles>();
    auto log = std::make_shared<FakeIndFile::TLog>();
    const std::string data(5000, 'x');
    files->Put("DATA A", data);
    TFakeHost host;
    const int port = host.Start(FakeIndFile::Dialogue(o, files, log));

    auto* s = new TOrv3270E;
    s->SetConnString("127.0.0.1;PORT=" + std::to_string(port));
    auto* ft = new TOrvFtTransfer;
    QPointer<QObject> session(s), transfer(ft);
    ft->SetOrvCom(s);
    ft->SetSynchronizeEvents(c.Synchronized);
    std::atomic<int> freed{0};
    ft->OnComplete = TNotifyEvent::FromCallable([&, s, ft](TObject*) {
        if (c.FreeSession)
            delete s;
        else
            delete ft;
        ++freed;
    });
    const auto commandLines = [&] {
        std::lock_guard<std::mutex> g(log->Lock);
        return log->Screens.size();
    };
    s->Connect();
    ASSERT_TRUE(WaitFor([&] { return commandLines() >= 1 && !s->IsLocked(); }));
    QTemporaryDir dir;
    const std::string local = dir.filePath("received").toStdString();
    ft->SetDirection(ftReceive);
    ft->SetAscii(false);
    ft->SetHostFileName("DATA A");
    ft->SetLocalFilename(local);
    const size_t screensBefore = commandLines();
    ft->run();
    ASSERT_TRUE(WaitFor([&] { return freed.load() == 1; }, 20s));
    EXPECT_TRUE(LoadFileBytes(local) == data) << "the file was complete before the event";
    if (c.FreeSession) {
        EXPECT_TRUE(session.isNull());
        EXPECT_EQ(ft->OrvCom(), nullptr);
        delete ft;
    } else {
        EXPECT_TRUE(transfer.isNull());
        // The session lives on: the host's command line comes back and can be answered.
        ASSERT_TRUE(WaitFor([&] { return commandLines() > screensBefore && !s->IsLocked(); }));
        EXPECT_TRUE(s->IsConnected());
        s->Disconnect();
        WaitFor([&] { return !s->HasReader(); }, 5s);
        delete s;
    }
    EXPECT_TRUE(WaitFor([&] { return OrvTelnet::TThSocketRead::LiveThreads() == readersBefore; }, 10s));
    host.Stop();
}

const TFreedCase kFreedCases[] = {
    {"DftFreesTheComponent", false, false, true},
    {"DftFreesTheComponentUnsynchronized", false, false, false},
    {"DftFreesTheSession", false, true, true},
    {"DftFreesTheSessionUnsynchronized", false, true, false},
    {"CutFreesTheComponent", true, false, true},
    {"CutFreesTheSession", true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileTransferFreedThreads, ::testing::ValuesIn(kFreedCases),
                         [](const ::testing::TestParamInfo<TFreedCase>& I) { return std::string(I.param.Name); });

} // namespace
