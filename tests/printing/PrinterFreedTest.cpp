// A printer session freed by the application from inside one of its own events: from the
// reader thread, from the GUI thread while the reader waits for the handler, and from the
// end-of-job timer's tick. The free waits for nothing that waits for it, and nothing
// touches the freed session, its stream or its timer afterwards (AddressSanitizer and
// UBSan watch the way back).

#include "PrinterSessionRig.h"

#include "hosts/FakeTn5250Host.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

using namespace FakeTn3270;

enum class TPrinterKind { Tn3287, Tn3812 };
enum class TFreeing { EndOfJob, EndByTimeOut, DataAvailable, Disconnect };

struct TPrinterCase {
    const char* Name;
    TPrinterKind Kind;
    TFreeing On;
    bool Synchronized;
};

// Named in the test list by its case alone.
void PrintTo(const TPrinterCase& C, std::ostream* Out) { *Out << C.Name; }

TFakeScript Script(const TPrinterCase& C)
{
    if (C.Kind == TPrinterKind::Tn3812) {
        auto log = std::make_shared<FakeTn5250::TPrinterLog>();
        return FakeTn5250::PrinterScript(log, {FakeTn5250::JobRecord(FakeTn5250::JobBegins, "FIRST LINE\n"),
                                               FakeTn5250::JobRecord(FakeTn5250::JobEnds, "LAST LINE\n")})
            .Close();
    }
    std::vector<TPrintRecord> records = {ScsRecord(1, NO_RESPONSE, "FIRST LINE\n"), ScsRecord(2, NO_RESPONSE, "LAST LINE\n")};
    if (C.On != TFreeing::EndByTimeOut)
        records.push_back(EojRecord(3, NO_RESPONSE));
    TFakeScript s = PrinterScript(PrinterHost(), std::make_shared<TLog>(), records);
    if (C.On == TFreeing::EndByTimeOut)
        s.WaitClientClose(20000);
    return s.Close();
}

template <class TSession>
TGuardedEvent<TNotifyEvent>& EventOf(TSession& S, TFreeing On)
{
    switch (On) {
    case TFreeing::DataAvailable: return S.OnDataAvailable();
    case TFreeing::Disconnect: return S.OnDisconnect;
    default: return S.OnEndDocument();
    }
}

template <class TSession>
void FreeFromItsEvent(const TPrinterCase& C)
{
    const int readersBefore = OrvTelnet::TThSocketRead::LiveThreads();
    TFakeDeviceFactory device;
    TFakeHost host;
    const int port = host.Start(Script(C));
    auto* s = new TSession;
    QPointer<QObject> alive(s);
    s->SetConnString("127.0.0.1;PORT=" + std::to_string(port) + (C.Kind == TPrinterKind::Tn3812 ? ";DEV=PRT01" : ""));
    s->SetSynchronizeEvents(C.Synchronized);
    if constexpr (std::is_same_v<TSession, TOrv3287>)
        s->PrintStream()->SetEndOfJobMs(C.On == TFreeing::EndByTimeOut ? 100 : 20000);
    std::atomic<int> calls{0}, freed{0};
    EventOf(*s, C.On) = TNotifyEvent::FromCallable([&, s](TObject*) {
        if (calls++ > 0)
            return;
        delete s;
        ++freed;
    });
    s->Connect();
    // A free that waited for the reader or the timer inside their own event would hold up here.
    ASSERT_TRUE(WaitFor([&] { return freed.load() == 1; }, 20s));
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(WaitFor([&] { return OrvTelnet::TThSocketRead::LiveThreads() == readersBefore; }, 10s));
    host.Stop();
}

class PrinterFreedFromOwnEventThreads : public ::testing::TestWithParam<TPrinterCase> {};

TEST_P(PrinterFreedFromOwnEventThreads, TheFreeWaitsForNothingAndNothingTouchesTheSession)
{
    const TPrinterCase& c = GetParam();
    if (c.Kind == TPrinterKind::Tn3812)
        FreeFromItsEvent<TOrv3812>(c);
    else
        FreeFromItsEvent<TOrv3287>(c);
}

const TPrinterCase kPrinterCases[] = {
    {"Tn3287EndOfJob", TPrinterKind::Tn3287, TFreeing::EndOfJob, false},
    {"Tn3287EndOfJobSync", TPrinterKind::Tn3287, TFreeing::EndOfJob, true},
    {"Tn3287DataAvailable", TPrinterKind::Tn3287, TFreeing::DataAvailable, false},
    {"Tn3287DataAvailableSync", TPrinterKind::Tn3287, TFreeing::DataAvailable, true},
    {"Tn3287Disconnect", TPrinterKind::Tn3287, TFreeing::Disconnect, false},
    {"Tn3287DisconnectSync", TPrinterKind::Tn3287, TFreeing::Disconnect, true},
    {"Tn3287EndByTimeOut", TPrinterKind::Tn3287, TFreeing::EndByTimeOut, false},
    {"Tn3287EndByTimeOutSync", TPrinterKind::Tn3287, TFreeing::EndByTimeOut, true},
    {"Tn3812EndOfJob", TPrinterKind::Tn3812, TFreeing::EndOfJob, false},
    {"Tn3812EndOfJobSync", TPrinterKind::Tn3812, TFreeing::EndOfJob, true},
    {"Tn3812Disconnect", TPrinterKind::Tn3812, TFreeing::Disconnect, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, PrinterFreedFromOwnEventThreads, ::testing::ValuesIn(kPrinterCases),
                         [](const ::testing::TestParamInfo<TPrinterCase>& I) { return std::string(I.param.Name); });

} // namespace
