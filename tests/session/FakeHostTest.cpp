#include "hosts/FakeHost.h"

#include "Socket.h"

#include <gtest/gtest.h>

using namespace FakeTelnet;

namespace {

std::string ReadUntilEnd(TClientSocket& S, bool& Reset)
{
    std::string got;
    char buf[1024];
    Reset = false;
    for (int i = 0; i < 100; ++i) {
        if (S.WaitForData(100) != TClientSocket::wrReady)
            continue;
        int n;
        try {
            n = S.Receive(buf, sizeof buf);
        } catch (const ESocketError&) {
            Reset = true;
            break;
        }
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

} // namespace

TEST(FakeHostThreads, PlaysScriptsAndRecordsWhatItGot)
{
    TFakeHost host;
    TFakeScript first;
    first.Send(Cmd(DO, 24)).Expect(Cmd(WILL, 24)).SendRecord("A\xFF" "B").ExpectRecord("r\xFFs").Close();
    TFakeScript second;
    second.Expect("x", 2000).Reset();
    const int port = host.Start({first, second});

    TClientSocket a;
    a.Open("127.0.0.1", std::to_string(port), 5000);
    std::string got;
    char buf[64];
    while (got.size() < 3 && a.WaitForData(5000) == TClientSocket::wrReady)
        got.append(buf, static_cast<size_t>(a.Receive(buf, 3 - static_cast<int>(got.size()))));
    EXPECT_EQ(got.substr(0, 3), Cmd(DO, 24));
    a.Send(Cmd(WILL, 24).data(), 3);
    const std::string rec = Record("r\xFFs");
    a.Send(rec.data(), static_cast<int>(rec.size()));
    bool reset;
    got += ReadUntilEnd(a, reset);
    EXPECT_EQ(got, Cmd(DO, 24) + "A\xFF\xFF" "B\xFF\xEF");
    EXPECT_FALSE(reset);

    TClientSocket b;
    b.Open("127.0.0.1", std::to_string(port), 5000);
    b.Send("y", 1);
    ReadUntilEnd(b, reset);
    a.Close();
    b.Close();
    ASSERT_TRUE(host.WaitConnectionsDone(2));
    const auto errors = host.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("connection 1 step 1"), std::string::npos) << errors[0];
    EXPECT_EQ(host.Received(0), Cmd(WILL, 24) + rec);
    EXPECT_EQ(host.Received(1), "y");
}

TEST(FakeHostThreads, ResetReachesTheClientAsAnError)
{
    TFakeHost host;
    TFakeScript s;
    s.Send("hello").Pause(50).Reset();
    const int port = host.Start(s);
    TClientSocket c;
    c.Open("127.0.0.1", std::to_string(port), 5000);
    bool reset;
    EXPECT_EQ(ReadUntilEnd(c, reset), "hello");
    EXPECT_TRUE(reset);
}
