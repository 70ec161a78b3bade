// A TN5250 session against the fake 5250 host on loopback: negotiation with sign-on
// values, a screen, typing and Enter, and the password kept out of the dump log.

#include "hosts/FakeTn3270Host.h"
#include "hosts/FakeTn5250Host.h"
#include "support/TestSupport.h"
#include "uOrv5250.h"
#include "uOrvLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

TEST(Tn5250Host, SignOnScreenAndEnter)
{
    QTemporaryDir logs;
    SetLoggingDir(logs.path().toStdString());
    SetLogging(6);

    std::string termType, environ, reply;
    TFakeScript script;
    FakeTn5250::Negotiate(script, &termType, &environ, "\x10\x11\x12\x13\x14\x15\x16\x17");
    // Sign-on screen: a prompt and a 10-character input field, then Read MDT Fields.
    FakeTn5250::SendScreen(script, Hex("04 40 04 11 00 08 11 06 0A 20 E4 A2 85 99 11 06 14 1D 40 00 24 00 0A 04 52 00 08"));
    FakeTn5250::TakeRecord(script, &reply);
    script.Send(FakeTelnet::Record(FakeTn5250::Record(0x03, Hex("04 11 20 08 11 01 01 20 C4 96 95 85"))));
    script.WaitClientClose(10000);

    TFakeHost host;
    const int port = host.Start(script);
    TOrv5250 s;
    s.SetConnString("127.0.0.1;PORT=" + std::to_string(port) + ";USR=Quser;PWD=Secret99;DEV=dsp01");
    s.SetXLockDelay(20);
    int screens = 0;
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { ++screens; }), ceScreenChanged);
    s.Connect();
    const bool ready = WaitFor([&] { return screens >= 1 && !s.IsLocked() && s.EditFields()->Count() == 1; });
    ASSERT_TRUE(ready) << screens << " locked " << s.IsLocked() << " edit " << s.EditFields()->Count() << " err " << (host.Errors().empty() ? "" : host.Errors().front()) << " last " << s.LastErrMsg() << " recv " << ToHex(host.Received(0));
    EXPECT_EQ(termType, "IBM-3179-2");
    EXPECT_EQ(ToHex(environ), "27 00 00 55 53 45 52 01 51 75 73 65 72 03 49 42 4D 52 53 45 45 44 01 03 49 42 4D 53 55 42 53 50 57 01 "
                              "53 65 63 72 65 74 39 39 03 44 45 56 4E 41 4D 45 01 44 53 50 30 31");
    EXPECT_EQ(s.RandomSeed(), "1011121314151617    ");
    EXPECT_EQ(s.GetScreenRow(6).substr(9, 5), " User");

    const auto typed = s.TypedFields();
    typed->EditFields.Items(0)->SetData("qsecofr");
    s.PutFields(typed);
    s.SendAid("ENTER");
    ASSERT_TRUE(WaitFor([&] { return screens >= 2; }));
    EXPECT_EQ(ToHex(reply), ToHex(FakeTn5250::Record(0x03, Hex("06 15 F1 11 06 15 98 A2 85 83 96 86 99 40 40 40"))));
    EXPECT_EQ(s.GetScreenRow(1).substr(0, 5), " Done");
    s.Disconnect();
    EXPECT_TRUE(host.WaitConnectionsDone(1));
    EXPECT_TRUE(host.Errors().empty()) << (host.Errors().empty() ? "" : host.Errors().front());
    SetLogging(0);

    // The dump shows the NEW-ENVIRON answer with its values masked.
    std::string dumps;
    for (const QString& f : QDir(logs.path()).entryList({"*.DMP"}, QDir::Files)) {
        QFile file(logs.path() + "/" + f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        dumps += file.readAll().toStdString();
    }
    EXPECT_NE(dumps.find("TN STREAM SENT"), std::string::npos);
    EXPECT_EQ(dumps.find("Secret99"), std::string::npos);
    EXPECT_EQ(dumps.find("53 65 63 72 65 74"), std::string::npos);
}

// One 61,000-byte record that arrives in hundreds of small TCP pieces is the host at work,
// not a negotiation loop: the burst guard lets it through and the screen shows it.
TEST(Tn5250HostThreads, ABigRecordInSmallPiecesPasses)
{
    std::string data = Hex("04 40 04 11 00 08");
    while (data.size() < 60000)
        data += Hex("11 01 01") + std::string(1919, '\xE7');
    data += Hex("11 01 02") + FakeTn3270::Ebcdic("BIG RECORD DONE");
    const std::string record = FakeTelnet::Record(FakeTn5250::Record(3, data));
    ASSERT_GT(record.size(), 60000u);
    TFakeScript script;
    FakeTn5250::Negotiate(script, nullptr, nullptr);
    script.SendInPieces(record, 100, 1);
    script.WaitClientClose(60000);
    TFakeHost host;
    const int port = host.Start(script);
    TOrv5250 s;
    s.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
    std::atomic<int> ends{0};
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { ++ends; }), ceSessionDisconnected);
    s.Connect();
    EXPECT_TRUE(WaitFor([&] { return s.GetScreenRow(1).find("BIG RECORD DONE") != std::string::npos || ends > 0; }, 60s))
        << s.LastErrMsg();
    EXPECT_NE(s.GetScreenRow(1).find("BIG RECORD DONE"), std::string::npos);
    EXPECT_EQ(ends.load(), 0);
    EXPECT_EQ(s.LastErrMsg(), "");
    EXPECT_TRUE(s.IsConnected());
    s.Disconnect();
    EXPECT_TRUE(WaitFor([&] { return !s.HasReader(); }, 5s));
    EXPECT_EQ(host.Errors(), std::vector<std::string>());
}
