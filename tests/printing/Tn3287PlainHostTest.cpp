// A printer host that speaks plain TN3270, as Hercules serves a 3287: it sends 3270 Write
// records, which this SCS printer session does not print. The session says so once, where
// an application looks (LastErrMsg, the log, the failure event), and prints nothing.

#include "PrinterSessionRig.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace FakeTn3270;

const char* const kRefusal =
    "the host sends 3270 data-stream print records, which this printer session does not print; it prints SCS over TN3270E";

} // namespace

TEST(Tn3287SessionThreads, PlainTn3270HostSaysWhatCame)
{
    TLogCapture logs(1);
    TFakeDeviceFactory device;
    auto log = std::make_shared<TLog>();
    // Write, WCC with start-print, set buffer address 0, the text; a second job after it.
    const std::string first = std::string("\xF1\x48\x11\x40\x40", 5) + Ebcdic("HELLO PRINTER");
    const std::string second = std::string("\xF1\x48\x11\x40\x40", 5) + Ebcdic("SECOND JOB");
    TPrinterRig rig(PlainPrinterScript(log, {first, second}));
    std::atomic<int> fails{0};
    rig.S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { ++fails; }), ceSessionConnectFail);
    rig.S.SetSendToPrinter(true);
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitPlayed(*log));
    EXPECT_EQ(rig.HostErrors(), "");
    ASSERT_TRUE(WaitFor([&] { return fails > 0; }));
    EXPECT_EQ(log->TerminalType, "IBM-3287-1");
    EXPECT_EQ(rig.S.LastErrMsg(), kRefusal);
    EXPECT_EQ(fails, 1) << "once for the connection, not once per record";
    EXPECT_TRUE(rig.S.IsConnected());
    EXPECT_EQ(rig.Log.Count("ceStartDocument"), 0);
    EXPECT_EQ(device.S->Documents, 0);
    EXPECT_NE(logs.Messages().find(kRefusal), std::string::npos) << logs.Messages();
}
