// A traced session freed by the application from a trace record's event: the record is
// written on the session's reader, whose event reaches the application through the event
// manager, on the reader or on the GUI thread while the reader waits. The free waits for
// nothing that waits for it, and the reader touches nothing of the session afterwards.

#include "TraceSupport.h"

#include "hosts/FakeTn3270Host.h"
#include "uOrv3270e.h"
#include "uOrvTrace.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct TTraceFreedCase {
    const char* Name;
    bool SessionSynchronized;
    bool HandlerSynchronized; // the event manager's delivery of the trace event
};

// Named in the test list by its case alone.
void PrintTo(const TTraceFreedCase& C, std::ostream* Out) { *Out << C.Name; }

class TraceFreedFromItsRecordThreads : public ::testing::TestWithParam<TTraceFreedCase> {};

TEST_P(TraceFreedFromItsRecordThreads, TheSessionFreedFromATraceEventLetsItsReaderGo)
{
    const TTraceFreedCase& c = GetParam();
    const int readersBefore = OrvTelnet::TThSocketRead::LiveThreads();
    TFakeHost host;
    const int port = host.Start(FakeTn3270::RepeatedScreen(FakeTn3270::TOptions(), std::make_shared<FakeTn3270::TLog>(),
                                                          FakeTn3270::TScreen().At(1, 2).Text("TRACED").Data()));
    TOrvTrace trace;
    trace.SetSocketPort(0); // records in-process, through the event manager
    trace.SetActive(true);
    auto* s = new TOrv3270E;
    QPointer<QObject> alive(s);
    s->SetConnString("127.0.0.1;PORT=" + std::to_string(port));
    s->SetSynchronizeEvents(c.SessionSynchronized);
    trace.SetOrvCom(s);

    std::atomic<bool> armed{false};
    std::atomic<int> freed{0};
    int token = 0;
    const TNotifyEvent handler = TNotifyEvent::FromCallable([&, s](TObject*) {
        if (!armed.exchange(false))
            return;
        delete s;
        ++freed;
    });
    EvMgr->RegisterNotification(&token, TraceEventId, handler, c.HandlerSynchronized);
    s->Connect();
    // Armed once Connect returned: what the reader records next frees the session.
    armed = true;
    const bool done = WaitFor([&] { return freed.load() == 1; }, 20s);
    EvMgr->UnRegisterNotification(TraceEventId, handler);
    EvMgr->UnRegisterNotificator(&token);
    ASSERT_TRUE(done);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(trace.OrvCom(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return OrvTelnet::TThSocketRead::LiveThreads() == readersBefore; }, 10s));
    host.Stop();
}

const TTraceFreedCase kTraceFreedCases[] = {
    {"OnTheReader", false, false},
    {"OnTheGuiThreadWhileTheReaderWaits", false, true},
    {"SynchronisedSession", true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, TraceFreedFromItsRecordThreads, ::testing::ValuesIn(kTraceFreedCases),
                         [](const ::testing::TestParamInfo<TTraceFreedCase>& I) { return std::string(I.param.Name); });

} // namespace
