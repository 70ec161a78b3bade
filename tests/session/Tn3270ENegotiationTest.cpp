// The TN3270E negotiation as the host answers it, one table for the display and the
// printer session alike: device type and name, REJECT with and without a reason, the
// functions the two sides settle on.

#include "hosts/FakeTn3270Host.h"
#include "support/TestSupport.h"
#include "uOrv3270e.h"
#include "uOrv3287.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using FakeTn3270::TLog;
using FakeTn3270::TOptions;

namespace {

template <class TSession>
struct TNegotiationRig {
    explicit TNegotiationRig(TFakeScript Script, const std::string& Device)
    {
        const int port = Host.Start(std::move(Script));
        S.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
        S.SetDeviceName(Device);
        S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this](TObject*) { ++Disconnects; }), ceSessionDisconnected);
    }
    ~TNegotiationRig()
    {
        S.Disconnect();
        WaitFor([this] { return !S.HasReader(); }, 5s);
        Host.Stop();
    }

    TFakeHost Host;
    TSession S;
    std::atomic<int> Disconnects{0};
};

template <class TSession>
class Tn3270ENegotiationThreads : public ::testing::Test {
public:
    static std::string TermType();
};
template <>
std::string Tn3270ENegotiationThreads<TOrv3270E>::TermType()
{
    return "IBM-3278-2"; // a connection string's default
}
template <>
std::string Tn3270ENegotiationThreads<TOrv3287>::TermType()
{
    return TOrv3287::TermType;
}

using TSessions = ::testing::Types<TOrv3270E, TOrv3287>;
TYPED_TEST_SUITE(Tn3270ENegotiationThreads, TSessions);

TYPED_TEST(Tn3270ENegotiationThreads, HostAnswers)
{
    const std::string type = TestFixture::TermType();
    const std::string ours{0, 2, 3, 4};
    const auto host = [](auto Change) {
        TOptions o;
        Change(o);
        return o;
    };
    struct TCase {
        const char* Name;
        std::string Device;
        TOptions Host;
        std::vector<std::string> Requests;  // the DEVICE-TYPE REQUESTs the host saw
        std::vector<std::string> Functions; // the session's FUNCTIONS messages (verb first)
        std::string Connected;              // the name the host assigned; "" when the session ended
        std::string Error;                  // LastErrMsg when it ended
        TOrv3270ExtendedFunctions Agreed;
    };
    const std::vector<TCase> cases = {
        {"the host names the device", "", host([](TOptions&) {}), {type}, {"\x07" + ours, "\x04\x02\x04"}, "LU000001", "", {efResponses, efSysReq}},
        {"the device asked for", "LU01", host([](TOptions&) {}), {type + "\x01LU01"}, {"\x07" + ours, "\x04\x02\x04"}, "LU01", "",
         {efResponses, efSysReq}},
        {"every function agreed", "", host([](TOptions& o) { o.Functions = std::string{0, 1, 2, 3, 4}; }), {type}, {"\x07" + ours}, "LU000001", "",
         {efBindImage, efResponses, efScsCtlCodes, efSysReq}},
        // The host's proposal holds a function the session lacks: it proposes its part of it.
        {"counter-proposal", "", host([](TOptions& o) { o.Functions = std::string{1, 2}; o.CounterFunctions = std::string{1, 2}; }), {type},
         {"\x07" + ours, std::string("\x07\x02")}, "LU000001", "", {efResponses}},
        {"reject with a reason", "BUSY", host([](TOptions& o) { o.RejectReason = 1; }), {type + "\x01" "BUSY"}, {}, "", "Device in use", {}},
        {"reject with a reason of no name", "", host([](TOptions& o) { o.RejectReason = 9; }), {type}, {}, "", "Device type rejected, reason 9", {}},
        // Without a reason the session asks once more, for the type alone.
        {"reject once without a reason", "BUSY", host([](TOptions& o) { o.RejectWithoutReason = 1; }), {type + "\x01" "BUSY", type},
         {"\x07" + ours, "\x04\x02\x04"}, "LU000001", "", {efResponses, efSysReq}},
        // A host that keeps refusing is not asked for ever.
        {"reject without a reason, again and again", "BUSY", host([](TOptions& o) { o.RejectWithoutReason = 1000; }),
         {type + "\x01" "BUSY", type}, {}, "", "Device type rejected", {}},
        {"reject the type alone without a reason, twice", "", host([](TOptions& o) { o.RejectWithoutReason = 1000; }), {type, type}, {}, "",
         "Device type rejected", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto log = std::make_shared<TLog>();
        TNegotiationRig<TypeParam> rig(FakeTn3270::NegotiationScript(c.Host, log), c.Device);
        rig.S.Connect();
        if (c.Connected.empty()) {
            ASSERT_TRUE(WaitFor([&] { return rig.Disconnects > 0; }, 10s));
            EXPECT_EQ(rig.S.LastErrMsg(), c.Error);
            EXPECT_EQ(rig.S.ConnectedDeviceName(), "");
            EXPECT_TRUE(WaitFor([&] {
                std::lock_guard<std::mutex> g(log->Lock);
                return log->ClientGaveUp;
            }));
        } else {
            ASSERT_TRUE(WaitFor([&] { return rig.S.Functions() == c.Agreed && log->FunctionMessagesCopy().size() == c.Functions.size(); }, 10s))
                << rig.Host.Errors().size();
            EXPECT_EQ(rig.S.ConnectedDeviceName(), c.Connected);
            EXPECT_EQ(rig.S.LastErrMsg(), "");
        }
        EXPECT_EQ(log->DeviceTypeRequestsCopy(), c.Requests);
        EXPECT_EQ(log->FunctionMessagesCopy(), c.Functions);
        EXPECT_TRUE(rig.Host.Errors().empty()) << rig.Host.Errors().front();
    }
}

} // namespace
