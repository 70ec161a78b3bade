// The TN3270E session: negotiation tables against the fake host, the demo dialogue,
// keys and mnemonics, and the fake host checked against an independent client (s3270).

#include "hosts/FakeTn3270Host.h"
#include "support/TestSupport.h"
#include "uOrv3270Consts.h"
#include "uOrv3270e.h"

#include "Exception.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using FakeTn3270::TLog;
using FakeTn3270::TOptions;

namespace {

// A session connected to a fake host playing Script.
struct TRig {
    explicit TRig(TFakeScript Script, const std::string& Conn = "")
    {
        Port = Host.Start(std::move(Script));
        S.SetConnString((Conn.empty() ? std::string("127.0.0.1") : Conn) + ";PORT=" + std::to_string(Port));
        S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this](TObject*) { ++Screens; }), ceScreenChanged);
        S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this](TObject*) { ++Disconnects; }), ceSessionDisconnected);
        S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this](TObject*) { ++Fails; }), ceSessionConnectFail);
    }
    ~TRig()
    {
        S.Disconnect();
        WaitFor([this] { return !S.HasReader(); }, 5s);
        Host.Stop();
    }
    // Waits until the screen's first row holds Text.
    bool WaitScreen(const std::string& Text, int Row = 1)
    {
        return WaitFor(
            [&] {
                try {
                    return S.GetScreenRow(Row).find(Text) != std::string::npos;
                } catch (const std::exception&) {
                    return false;
                }
            },
            10s);
    }
    bool WaitUnlocked() { return WaitFor([this] { return !S.IsLocked(); }, 10s); }

    TFakeHost Host;
    int Port = 0;
    TOrv3270E S;
    std::atomic<int> Screens{0}, Disconnects{0}, Fails{0};
};

std::string Printable(const std::string& S)
{
    std::string r;
    for (char c : S)
        r += (c >= 0x20 && c < 0x7F) ? std::string(1, c) : "<" + std::to_string(static_cast<unsigned char>(c)) + ">";
    return r;
}

} // namespace

TEST(Tn3270Session, TerminalTypesAndConnectionString)
{
    TOrv3270E s;
    EXPECT_EQ(s.TerminalType(), tt3278m2E);
    EXPECT_EQ(s.GetTermType(), "IBM-3278-2-E");
    EXPECT_TRUE(s.Extended());
    s.SetTermType("ibm-3278-4-e");
    EXPECT_EQ(s.TerminalType(), tt3278m4E);
    EXPECT_EQ(s.Stream3270()->AlternateRows(), 43);
    EXPECT_EQ(s.Stream3270()->AlternateCols(), 80);
    EXPECT_THROW(s.SetTermType("IBM-3279-2"), Exception);
    // Plain TN3270 carries the device name in the terminal type.
    s.SetDeviceName("LUX");
    EXPECT_EQ(s.GetTermType(), "IBM-3278-4-E@LUX");

    s.SetConnString("myhost;TRM=IBM-3278-5;DEV=LU01;EXT=N;PORT=992");
    EXPECT_EQ(s.GetHost(), "myhost");
    EXPECT_EQ(s.Port(), 992);
    EXPECT_EQ(s.TerminalType(), tt3278m5);
    EXPECT_EQ(s.GetDeviceName(), "LU01");
    EXPECT_FALSE(s.Extended());
    // The defaults come back with every string: the plain model 2, no device name.
    s.SetConnString("other;EXT=y");
    EXPECT_EQ(s.TerminalType(), tt3278m2);
    EXPECT_EQ(s.GetDeviceName(), "");
    EXPECT_TRUE(s.Extended());
    EXPECT_EQ(s.Port(), 23);
}

TEST(Tn3270SessionThreads, DeviceTypeNegotiation)
{
    struct TCase {
        const char* Name;
        std::string Device;
        TOptions Host;
        std::vector<std::string> Requests; // the DEVICE-TYPE REQUESTs the host saw
        std::string Connected;             // the name the session holds, "" when it gave up
        std::string Error;
    };
    TOptions plain;
    TOptions rejectReason;
    rejectReason.RejectReason = 3;
    TOptions rejectBare;
    rejectBare.RejectWithoutReason = true;
    const std::vector<TCase> cases = {
        {"no device name", "", plain, {"IBM-3278-2-E"}, "LU000001", ""},
        {"device name", "MYLU", plain, {std::string("IBM-3278-2-E\x01MYLU")}, "MYLU", ""},
        {"reject with reason", "BADLU", rejectReason, {std::string("IBM-3278-2-E\x01" "BADLU")}, "", "Invalid device name"},
        {"reject without reason", "BUSY", rejectBare, {std::string("IBM-3278-2-E\x01" "BUSY"), "IBM-3278-2-E"}, "LU000001", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto log = std::make_shared<TLog>();
        TRig rig(FakeTn3270::NegotiationScript(c.Host, log));
        rig.S.SetTerminalType(tt3278m2E);
        rig.S.SetDeviceName(c.Device);
        rig.S.Connect();
        if (c.Connected.empty()) {
            ASSERT_TRUE(WaitFor([&] { return rig.Disconnects > 0; }, 10s));
            EXPECT_EQ(rig.S.LastErrMsg(), c.Error);
            EXPECT_EQ(rig.S.ConnectedDeviceName(), "");
        } else {
            ASSERT_TRUE(WaitFor([&] { return log->FunctionMessagesCopy().size() >= 2 || rig.S.ConnectedDeviceName() == c.Connected; }, 10s));
            ASSERT_TRUE(WaitFor([&] { return rig.S.ConnectedDeviceName() == c.Connected; }, 10s));
            EXPECT_EQ(rig.S.GetDeviceName(), c.Connected);
        }
        EXPECT_EQ(log->DeviceTypeRequestsCopy(), c.Requests);
        EXPECT_TRUE(rig.Host.Errors().empty()) << (rig.Host.Errors().empty() ? "" : rig.Host.Errors()[0]);
    }
}

TEST(Tn3270SessionThreads, FunctionsNegotiation)
{
    const std::string ours{0, 2, 3, 4};
    struct TCase {
        const char* Name;
        std::string HostSupports;
        std::optional<std::string> Counter;
        std::vector<std::string> Messages; // the session's FUNCTIONS messages (verb first)
        TOrv3270ExtendedFunctions Agreed;
    };
    const std::vector<TCase> cases = {
        // The host takes the session's list as it is.
        {"host agrees", std::string{0, 1, 2, 3, 4}, std::nullopt, {"\x07" + ours}, {efBindImage, efResponses, efScsCtlCodes, efSysReq}},
        // The host asks for a part of it: the session agrees with IS.
        {"subset", std::string{2, 4}, std::nullopt, {"\x07" + ours, std::string("\x04\x02\x04")}, {efResponses, efSysReq}},
        // The host asks for exactly the session's list: IS.
        {"equal", std::string{0, 2, 3, 4}, ours, {"\x07" + ours, "\x04" + ours}, {efBindImage, efResponses, efScsCtlCodes, efSysReq}},
        // The host asks for more: the session proposes what it has of it, the host agrees.
        {"superset", std::string{0, 1, 2, 3, 4}, std::string{0, 1, 2, 3, 4}, {"\x07" + ours, "\x07" + ours},
         {efBindImage, efResponses, efScsCtlCodes, efSysReq}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOptions o;
        o.Functions = c.HostSupports;
        o.CounterFunctions = c.Counter;
        auto log = std::make_shared<TLog>();
        TRig rig(FakeTn3270::NegotiationScript(o, log));
        rig.S.SetTerminalType(tt3278m2E);
        rig.S.Connect();
        ASSERT_TRUE(WaitFor(
            [&] {
                std::lock_guard<std::mutex> g(log->Lock);
                return log->Tn3270E || !rig.Host.Errors().empty();
            },
            10s));
        EXPECT_TRUE(rig.Host.Errors().empty()) << (rig.Host.Errors().empty() ? "" : rig.Host.Errors()[0]);
        EXPECT_EQ(log->FunctionMessagesCopy(), c.Messages);
        ASSERT_TRUE(WaitFor([&] { return rig.S.Functions() == c.Agreed; }, 5s));
    }
}

TEST(Tn3270SessionThreads, HostConfirmsAnotherModel)
{
    TOptions o;
    o.ConfirmType = "IBM-3278-5-E";
    auto log = std::make_shared<TLog>();
    TRig rig(FakeTn3270::NegotiationScript(o, log));
    rig.S.SetTerminalType(tt3278m2E);
    rig.S.Connect();
    ASSERT_TRUE(WaitFor([&] { return rig.S.Stream3270()->AlternateCols() == 132; }, 10s));
    EXPECT_EQ(rig.S.Stream3270()->AlternateRows(), 27);
    EXPECT_EQ(rig.S.GetRows(), 24); // the default screen until an Erase/Write Alternate
}

TEST(Tn3270SessionThreads, PlainTn3270TerminalTypeCarriesTheDeviceName)
{
    TOptions o;
    o.Tn3270E = false;
    auto log = std::make_shared<TLog>();
    TRig rig(FakeTn3270::DemoDialogue(o, log));
    rig.S.SetTerminalType(tt3278m2);
    rig.S.SetDeviceName("TERM7");
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitScreen("ORVKIT DEMO HOST"));
    {
        std::lock_guard<std::mutex> g(log->Lock);
        EXPECT_EQ(log->TerminalType, "IBM-3278-2@TERM7");
        EXPECT_FALSE(log->Tn3270E);
    }
    EXPECT_EQ(rig.S.GetSessionState(), ssLuLu);
    ASSERT_TRUE(rig.WaitUnlocked());
    rig.S.SendKeys("TN@E");
    ASSERT_TRUE(rig.WaitScreen("Welcome, TN.", 3));
}

TEST(Tn3270SessionThreads, WithdrawnTn3270EGoesOnAsPlainTn3270)
{
    // The host offers TN3270E, takes the offer back after the device-type request and
    // asks for the terminal type: the device name travels there now, and the records
    // both ways carry no TN3270E header.
    TOptions o;
    o.WithdrawTn3270E = true;
    auto log = std::make_shared<TLog>();
    TRig rig(FakeTn3270::DemoDialogue(o, log), "127.0.0.1;TRM=IBM-3278-2-E;DEV=LUX1");
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitScreen("ORVKIT DEMO HOST"));
    {
        std::lock_guard<std::mutex> g(log->Lock);
        EXPECT_EQ(log->DeviceTypeRequests, std::vector<std::string>{"IBM-3278-2-E\x01LUX1"});
        EXPECT_EQ(log->TerminalType, "IBM-3278-2-E@LUX1");
        EXPECT_FALSE(log->Tn3270E);
    }
    EXPECT_FALSE(rig.S.TN3270EMode());
    EXPECT_FALSE(rig.S.Stream3270()->TN3270EMode());
    ASSERT_TRUE(rig.WaitUnlocked());
    rig.S.SendKeys("TN@E");
    ASSERT_TRUE(rig.WaitScreen("Welcome, TN.", 3));
    EXPECT_EQ(rig.Host.Errors(), std::vector<std::string>());
    EXPECT_EQ(log->ErrorsCopy(), std::vector<std::string>());
}

TEST(Tn3270SessionThreads, HostBytesComeBackAsWritten)
{
    // A screen holding the data bytes 0xFF and 0x01, then Read Buffer: the screen shows
    // them as the code page has them, and the reply gives them back, 0xFF doubled.
    auto log = std::make_shared<TLog>();
    auto conv = std::make_shared<FakeTn3270::TTn3270Conversation>(TOptions(), log);
    TFakeScript s;
    s.Do(
        [conv](TFakeConnection& c, std::string& why) {
            FakeTn3270::TScreen screen;
            screen.At(1, 2).Field(FakeTn3270::Protected).Text("X");
            return conv->Negotiate(c, why) && conv->Send(c, screen.Data() + "\xFF\x01" + FakeTn3270::Ebcdic("Y"), why) &&
                   conv->Send(c, "\xF2", why) && conv->NextInput(c, 10000, why).has_value();
        },
        "read buffer");
    TRig rig(std::move(s));
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitScreen("X"));
    ASSERT_TRUE(WaitFor([&] { return log->InputsCopy().size() == 1; }, 10s));
    const char ff = static_cast<char>(rig.S.Stream3270()->EbcToAsc[0xFF]);
    EXPECT_EQ(ff, '\x9F');
    EXPECT_EQ(rig.S.GetScreenRow(1).substr(0, 7), std::string("  X") + ff + "\x01" "Y ");
    EXPECT_EQ(ToHex(log->InputsCopy()[0].Raw.substr(3, 8)), "00 1D 60 E7 FF 01 E8 00");
    EXPECT_NE(rig.Host.Received(0).find("\x1D\x60\xE7\xFF\xFF\x01\xE8"), std::string::npos);
    EXPECT_EQ(rig.Host.Errors(), std::vector<std::string>());
}

// One 32,000-byte record that arrives in hundreds of small TCP pieces is the host at work,
// not a negotiation loop: the burst guard lets it through and the screen shows it.
TEST(Tn3270SessionThreads, ABigRecordInSmallPiecesPasses)
{
    FakeTn3270::TScreen screen;
    std::string data = screen.Data();
    while (data.size() < 32000)
        data += FakeTn3270::TScreen(80, 0xF1).At(1, 1).Text(std::string(1919, 'x')).Data().substr(2);
    data += FakeTn3270::TScreen(80, 0xF1).At(1, 2).Field(FakeTn3270::Protected).Text("BIG RECORD DONE").Data().substr(2);
    TOptions options;
    options.AskResponses = false;
    auto log = std::make_shared<TLog>();
    auto conv = std::make_shared<FakeTn3270::TTn3270Conversation>(options, log);
    TFakeScript script;
    script.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    // 3270-DATA, no response asked for, sequence number 1.
    script.SendInPieces(FakeTelnet::Record(std::string("\0\0\0\0\x01", 5) + data), 100, 1);
    script.WaitClientClose(60000);
    TRig rig(std::move(script));
    rig.S.Connect();
    EXPECT_TRUE(WaitFor([&] { return rig.Disconnects > 0 || rig.S.GetScreenRow(1).find("BIG RECORD DONE") != std::string::npos; }, 60s))
        << rig.S.LastErrMsg();
    EXPECT_NE(rig.S.GetScreenRow(1).find("BIG RECORD DONE"), std::string::npos);
    EXPECT_EQ(rig.Disconnects.load(), 0);
    EXPECT_EQ(rig.S.LastErrMsg(), "");
    EXPECT_TRUE(rig.S.IsConnected());
    EXPECT_EQ(rig.Host.Errors(), std::vector<std::string>());
}

TEST(Tn3270SessionThreads, DemoDialogue)
{
    auto log = std::make_shared<TLog>();
    TRig rig(FakeTn3270::DemoDialogue(TOptions(), log));
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitScreen("ORVKIT DEMO HOST"));
    ASSERT_TRUE(rig.WaitUnlocked());
    EXPECT_EQ(rig.S.GetSessionState(), ssLuLu);

    // The field lists: the user id field under the cursor, the hidden password field.
    auto edit = rig.S.EditFields();
    ASSERT_EQ(edit->Count(), 2);
    EXPECT_EQ(edit->Items(0)->Pos(), FakeTn3270::DemoUserField + 1);
    EXPECT_EQ(edit->Items(0)->Len(), 8);
    EXPECT_EQ(edit->CursorPos, FakeTn3270::DemoUserField + 1);
    EXPECT_FALSE(edit->Items(1)->Visible());

    rig.S.SendKeys("DEMO@Tsecret@E");
    ASSERT_TRUE(rig.WaitScreen("Welcome, DEMO.", 3));
    const std::vector<FakeTn3270::TInput> in = log->InputsCopy();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].Aid, orv3270::AID_ENTER);
    EXPECT_EQ(in[0].FieldAt(FakeTn3270::DemoUserField), "DEMO");
    EXPECT_EQ(in[0].FieldAt(FakeTn3270::DemoPasswordField), "secret");
    // The cursor stood after the password typed.
    EXPECT_EQ(in[0].Cursor, FakeTn3270::DemoPasswordField + 6);
    EXPECT_EQ(rig.S.AidName(), "ENTER");

    // Menu: an option and ENTER, then PF3 ends the dialogue.
    ASSERT_TRUE(rig.WaitUnlocked());
    rig.S.SendKeys("1@E");
    ASSERT_TRUE(rig.WaitScreen("Option 1 is only a demo.", 23));
    ASSERT_TRUE(rig.WaitUnlocked());
    rig.S.SendAid("PF3");
    ASSERT_TRUE(rig.WaitScreen("Goodbye."));
    ASSERT_TRUE(WaitFor([&] { return rig.Disconnects > 0; }, 10s));
    // Every record asked for a response, and each one came with the right sequence number.
    std::lock_guard<std::mutex> g(log->Lock);
    EXPECT_TRUE(log->Errors.empty()) << (log->Errors.empty() ? "" : log->Errors[0]);
    // (the last screen's response may come after the host has stopped reading)
    EXPECT_GE(log->Responses.size() + 1, log->Seq);
    EXPECT_EQ(log->Functions, std::string({2, 4}));
}

TEST(Tn3270SessionThreads, KeysThatReachTheHost)
{
    // The bytes the host receives after the logon screen, for each key.
    struct TCase {
        const char* Name;
        std::function<void(TOrv3270E&)> Press;
        std::string Wire; // what follows on the connection (records with header and IAC EOR)
        bool Interrupts = false; // sets the transport's interrupt flag
    };
    const std::string eor = "\xFF\xEF";
    const std::vector<TCase> cases = {
        {"PF13 by mnemonic", [](TOrv3270E& s) { s.SendHllAid("@d"); }, std::string("\x00\x00\x00\x00\x01\xC1\x40\xC2", 8)},
        {"PA1", [](TOrv3270E& s) { s.SendAid("PA01"); }, std::string("\x00\x00\x00\x00\x01\x6C", 6)},
        {"CLEAR", [](TOrv3270E& s) { s.SendKeys("@C"); }, std::string("\x00\x00\x00\x00\x01\x6D", 6)},
        {"SYSREQ with the function agreed", [](TOrv3270E& s) { s.SendHllAid("@A@H"); }, "\xFF\xF5", true},
        {"ATTN", [](TOrv3270E& s) { s.SendKeys("@A@Q"); }, "\xFF\xF4", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto log = std::make_shared<TLog>();
        TFakeScript script = FakeTn3270::NegotiationScript(TOptions(), log);
        TRig rig(script.Do(
            [](TFakeConnection& conn, std::string&) {
                // The logon screen without asking for responses.
                conn.Send(FakeTelnet::Record(std::string("\x00\x00\x00\x00\x01", 5) + FakeTn3270::TScreen().At(1, 2).Field(0x40).Data()));
                return true;
            },
            "screen"));
        rig.S.Connect();
        ASSERT_TRUE(WaitFor([&] { return rig.Screens > 0; }, 10s));
        ASSERT_TRUE(rig.WaitUnlocked());
        const size_t before = rig.Host.Received(0).size();
        c.Press(rig.S);
        const std::string wire = c.Wire.size() > 2 && c.Wire[0] != '\xFF' ? c.Wire + eor : c.Wire;
        ASSERT_TRUE(rig.Host.WaitReceived(0, before + wire.size(), 5s));
        EXPECT_EQ(ToHex(rig.Host.Received(0).substr(before, wire.size())), ToHex(wire));
        EXPECT_EQ(rig.S.Interrupted(), c.Interrupts);
    }
}

TEST(Tn3270SessionThreads, OnlyTypedFieldsGoBackIntoTheBuffer)
{
    // A protected field the host marked modified, with a null inside its text, and an
    // input field the user types into. The protected field goes back as the host left it.
    auto log = std::make_shared<TLog>();
    TFakeScript script = FakeTn3270::NegotiationScript(TOptions(), log);
    TRig rig(script.Do(
        [](TFakeConnection& conn, std::string&) {
            const std::string screen = Hex("F5 C3 11 40 40 1D 61 C1 11 40 C3 C2 11 40 4A 1D 40");
            conn.Send(FakeTelnet::Record(std::string("\x00\x00\x00\x00\x01", 5) + screen));
            return true;
        },
        "screen"));
    rig.S.Connect();
    ASSERT_TRUE(WaitFor([&] { return rig.Screens > 0; }, 10s));
    ASSERT_TRUE(rig.WaitUnlocked());
    auto lists = rig.S.FieldLists();
    ASSERT_GE(lists->Fields.Count(), 2);
    EXPECT_EQ(lists->Fields.Items(0)->Data(), "A B");
    EXPECT_TRUE(lists->Fields.Items(0)->Modified());
    const size_t before = rig.Host.Received(0).size();
    rig.S.SendKeys("xy@E");
    const std::string want = Hex("00 00 00 00 01 7D 40 4D 11 40 C1 C1 C2 11 40 4B A7 A8 FF EF");
    ASSERT_TRUE(rig.Host.WaitReceived(0, before + want.size(), 5s));
    EXPECT_EQ(ToHex(rig.Host.Received(0).substr(before)), ToHex(want));
}

TEST(Tn3270SessionThreads, KeysA3270DoesNotHaveSendNothing)
{
    auto log = std::make_shared<TLog>();
    TRig rig(FakeTn3270::DemoDialogue(TOptions(), log));
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitScreen("ORVKIT DEMO HOST"));
    ASSERT_TRUE(rig.WaitUnlocked());
    const size_t before = log->InputsCopy().size();
    for (TOrvAidKey k : {akPgUp, akPgDown, akPgLeft, akPgRight, akPrint, akHelp, akRecordBackSpace})
        rig.S.SetAidKey(k);
    rig.S.SendHllAid("@R"); // RESET: an event, no data
    EXPECT_EQ(rig.S.AidName(), "RESET");
    EXPECT_THROW(rig.S.SendAid("PGUP"), Exception);
    try {
        rig.S.SendHllAid("@p");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "invalid aid key");
        EXPECT_EQ(rig.S.LastErrMsg(), "Invalid aid key");
    }
    // An ENTER after them is the first thing the host gets.
    rig.S.SetAidKey(akEnter);
    ASSERT_TRUE(WaitFor([&] { return log->InputsCopy().size() > before; }, 60s));
    const auto inputs = log->InputsCopy();
    ASSERT_EQ(inputs.size(), before + 1);
    EXPECT_EQ(inputs.back().Aid, 0x7D);
}

TEST(Tn3270SessionThreads, SendKeysMnemonics)
{
    auto log = std::make_shared<TLog>();
    TRig rig(FakeTn3270::DemoDialogue(TOptions(), log));
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitScreen("ORVKIT DEMO HOST"));
    ASSERT_TRUE(rig.WaitUnlocked());
    // What the session holds after each text: typing without an AID publishes it.
    auto edit = [&]() -> const TORVFields& { return rig.S.FieldLists()->EditFields; };
    auto cursorTo = [&](int Pos) {
        const auto typed = rig.S.TypedFields();
        typed->EditFields.CursorPos = static_cast<int16_t>(Pos);
        typed->Fields.CursorPos = static_cast<int16_t>(Pos);
        rig.S.PutFields(typed);
    };
    // Tab twice on two fields wraps back to the first; back tab from the first goes to the last.
    rig.S.SendKeys("ab@T@T");
    EXPECT_EQ(edit().CursorPos, edit().Items(0)->Pos());
    EXPECT_EQ(edit().Items(0)->Data(), "ab");
    rig.S.SendKeys("@B");
    EXPECT_EQ(edit().CursorPos, edit().Items(1)->Pos());
    EXPECT_EQ(rig.S.FieldLists()->Fields.CursorPos, edit().Items(1)->Pos());
    rig.S.SendKeys("xyz@<");
    EXPECT_EQ(edit().Items(1)->Data(), "xy");
    rig.S.SendKeys("@F");
    EXPECT_EQ(edit().Items(1)->Data(), "");
    EXPECT_TRUE(edit().Items(1)->Modified());
    // Typing from the middle of a field keeps what stands before the cursor.
    rig.S.SendKeys("@T");
    cursorTo(edit().Items(0)->Pos() + 4);
    rig.S.SendKeys("ZZ");
    EXPECT_EQ(edit().Items(0)->Data(), "ZZ"); // no "@": the base's form replaces the text
    cursorTo(1);
    EXPECT_THROW(rig.S.SendKeys("x@E"), Exception);
    cursorTo(edit().Items(0)->Pos() + 4);
    const size_t before = log->InputsCopy().size();
    rig.S.SendKeys("Q@Z@x"); // unknown mnemonic dropped; @x is PA1, sent
    ASSERT_TRUE(WaitFor([&] { return log->InputsCopy().size() > before; }));
    EXPECT_EQ(log->InputsCopy().back().Aid, orv3270::AID_PA[0]);
    EXPECT_EQ(rig.S.AidName(), "PA1");
}

// The fake host against an independent client: s3270 negotiates TN3270E with it, reads
// its screens and sends the user's input. (Not in the ThreadSanitizer run: starting a
// process from a threaded program is beyond it.)
// s3270 as a terminal of Model ("3278-2") running Script; its output, or empty when it did
// not finish.
std::string RunS3270(const QString& S3270, const std::string& Model, const std::string& Script)
{
    QProcess p;
    p.setProcessEnvironment(PeerEnvironment());
    p.start(S3270, {"-model", QString::fromStdString(Model)});
    if (!p.waitForStarted(5000))
        return std::string();
    p.write(Script.data(), static_cast<qint64>(Script.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return std::string();
    return p.readAllStandardOutput().toStdString();
}

// s3270 logs on to the demo host (at Target, "LU@host:port" naming a device) and leaves
// with PF3; its output, or empty when it did not finish.
std::string S3270DemoLogon(const QString& S3270, const std::string& Target)
{
    const std::string script = "Connect(" + Target + ")\n"
                               "Wait(10,InputField)\n"
                               "Ascii()\n"
                               "String(\"DEMO\")\n"
                               "Tab()\n"
                               "String(\"pw\")\n"
                               "Enter()\n"
                               "Wait(10,Unlock)\n"
                               "Ascii()\n"
                               "PF(3)\n"
                               "Wait(10,Disconnect)\n"
                               "Quit()\n";
    return RunS3270(S3270, "3278-2", script);
}

TEST(Tn3270Session, FakeHostAgainstS3270)
{
    const QString s3270 = QStandardPaths::findExecutable("s3270");
    if (s3270.isEmpty())
        GTEST_SKIP() << "s3270 is not installed";
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    const int port = host.Start(FakeTn3270::DemoDialogue(TOptions(), log));
    const std::string out = S3270DemoLogon(s3270, "127.0.0.1:" + std::to_string(port));
    EXPECT_NE(out.find("ORVKIT DEMO HOST"), std::string::npos) << out;
    EXPECT_NE(out.find("Welcome, DEMO."), std::string::npos) << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    host.Stop();
    std::lock_guard<std::mutex> g(log->Lock);
    EXPECT_TRUE(log->Tn3270E);
    ASSERT_EQ(log->DeviceTypeRequests.size(), 1u);
    EXPECT_EQ(log->DeviceTypeRequests[0].substr(0, 10), "IBM-3278-2") << Printable(log->DeviceTypeRequests[0]);
    ASSERT_GE(log->Inputs.size(), 2u);
    EXPECT_EQ(log->Inputs[0].Aid, orv3270::AID_ENTER);
    EXPECT_EQ(log->Inputs[0].FieldAt(FakeTn3270::DemoUserField), "DEMO");
    EXPECT_EQ(log->Inputs[0].FieldAt(FakeTn3270::DemoPasswordField), "pw");
    EXPECT_EQ(log->Inputs[1].Aid, 0xF3);
    EXPECT_TRUE(log->Errors.empty()) << (log->Errors.empty() ? "" : log->Errors[0]);
    EXPECT_EQ(log->Responses.size(), log->Seq - 1u) << "responses to all but the last screen";
    // s3270 asks for BIND-IMAGE, RESPONSES and SYSREQ; the host's counter-proposal of
    // RESPONSES and SYSREQ is agreed.
    EXPECT_EQ(log->Functions, std::string({2, 4}));
}

namespace {

// What a query reply tells of the screen sizes.
struct TQuerySizes {
    int AreaCols = -1, AreaRows = -1, AreaBuffer = -1;     // Usable Area
    int DefaultCols = -1, DefaultRows = -1;                // Implicit Partition
    int AlternateCols = -1, AlternateRows = -1;
    bool operator==(const TQuerySizes&) const = default;
};

int Word(const std::string& Reply, size_t At)
{
    return At + 1 < Reply.size() ? (static_cast<uint8_t>(Reply[At]) << 8) | static_cast<uint8_t>(Reply[At + 1]) : -1;
}

TQuerySizes SizesOf(const std::vector<std::string>& Replies)
{
    TQuerySizes q;
    for (const std::string& r : Replies) {
        if (FakeTn3270::QueryReplyCode(r) == 0x81) {
            q.AreaCols = Word(r, 6);
            q.AreaRows = Word(r, 8);
            q.AreaBuffer = Word(r, 21);
        } else if (FakeTn3270::QueryReplyCode(r) == 0xA6) {
            q.DefaultCols = Word(r, 9);
            q.DefaultRows = Word(r, 11);
            q.AlternateCols = Word(r, 13);
            q.AlternateRows = Word(r, 15);
        }
    }
    return q;
}

std::string CodesOf(const std::vector<std::string>& Replies)
{
    std::string codes;
    for (const std::string& r : Replies)
        codes.push_back(static_cast<char>(FakeTn3270::QueryReplyCode(r)));
    return codes;
}

// Our answer to a Read Partition Query, as the fake host received it.
std::string OurQueryReply(const std::string& TermType)
{
    auto log = std::make_shared<TLog>();
    TRig rig(FakeTn3270::QueryScript(TOptions(), log, {FakeTn3270::ReadPartitionQuery()}), "127.0.0.1;TRM=" + TermType);
    rig.S.Connect();
    if (!WaitFor([&] { return log->InputsCopy().size() == 1; }, 10s))
        return "<no answer>";
    return log->InputsCopy()[0].Raw;
}

} // namespace

TEST(Tn3270SessionThreads, QueryReplySummarisesAndSizesEveryModel)
{
    struct TCase {
        const char* Type;
        int Rows, Cols;
    };
    const TCase cases[] = {{"IBM-3278-2-E", 24, 80}, {"IBM-3278-3-E", 32, 80}, {"IBM-3278-4-E", 43, 80}, {"IBM-3278-5-E", 27, 132}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Type);
        const std::string raw = OurQueryReply(c.Type);
        EXPECT_EQ(raw.size(), 102u);
        const std::vector<std::string> replies = FakeTn3270::QueryReplies(raw);
        ASSERT_FALSE(replies.empty()) << ToHex(raw);
        // The summary comes first and names itself and every reply that follows.
        EXPECT_EQ(ToHex(CodesOf(replies)), "80 81 85 86 87 A6");
        EXPECT_EQ(replies[0].substr(4), CodesOf(replies));
        TQuerySizes want;
        want.AreaCols = want.AlternateCols = c.Cols;
        want.AreaRows = want.AlternateRows = c.Rows;
        want.AreaBuffer = c.Rows * c.Cols;
        want.DefaultCols = 80;
        want.DefaultRows = 24;
        EXPECT_TRUE(SizesOf(replies) == want);
    }
}

// The same query answered by an independent client: s3270 has more kinds of reply than we
// do, but ours come in its order and say the same of the screen.
TEST(Tn3270Session, QueryReplyAgreesWithS3270s)
{
    const QString s3270 = QStandardPaths::findExecutable("s3270");
    if (s3270.isEmpty())
        GTEST_SKIP() << "s3270 is not installed";
    for (const char* model : {"2", "3", "4", "5"}) {
        SCOPED_TRACE(model);
        auto log = std::make_shared<TLog>();
        TFakeHost host;
        const int port = host.Start(FakeTn3270::QueryScript(TOptions(), log, {FakeTn3270::ReadPartitionQuery()}));
        RunS3270(s3270, std::string("3278-") + model, "Connect(127.0.0.1:" + std::to_string(port) + ")\nWait(10,Disconnect)\nQuit()\n");
        host.Stop();
        ASSERT_EQ(log->InputsCopy().size(), 1u);
        const std::vector<std::string> theirs = FakeTn3270::QueryReplies(log->InputsCopy()[0].Raw);
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(FakeTn3270::QueryReplyCode(theirs[0]), 0x80);

        const std::vector<std::string> ours = FakeTn3270::QueryReplies(OurQueryReply(std::string("IBM-3278-") + model + "-E"));
        const std::string ourCodes = CodesOf(ours);
        std::string theirCodesWeHave;
        for (char c : CodesOf(theirs))
            if (ourCodes.find(c) != std::string::npos)
                theirCodesWeHave.push_back(c);
        EXPECT_EQ(ToHex(theirCodesWeHave), ToHex(ourCodes));
        EXPECT_TRUE(SizesOf(ours) == SizesOf(theirs));
    }
}

TEST(Tn3270Session, WithdrawnTn3270EAgainstS3270)
{
    // s3270 meets the withdrawal as the session does: WONT TN3270E, then the device name
    // in the terminal type.
    const QString s3270 = QStandardPaths::findExecutable("s3270");
    if (s3270.isEmpty())
        GTEST_SKIP() << "s3270 is not installed";
    TOptions o;
    o.WithdrawTn3270E = true;
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    const int port = host.Start(FakeTn3270::DemoDialogue(o, log));
    const std::string out = S3270DemoLogon(s3270, "LUX1@127.0.0.1:" + std::to_string(port));
    EXPECT_NE(out.find("Welcome, DEMO."), std::string::npos) << out;
    host.Stop();
    EXPECT_EQ(host.Errors(), std::vector<std::string>());
    std::lock_guard<std::mutex> g(log->Lock);
    EXPECT_EQ(log->TerminalType, "IBM-3278-2-E@LUX1");
    EXPECT_FALSE(log->Tn3270E);
    EXPECT_TRUE(log->Errors.empty()) << (log->Errors.empty() ? "" : log->Errors[0]);
}

TEST(Tn3270SessionThreads, CodePageChangesWhileTheHostWrites)
{
    // The application switches the code page while the reader translates screens with it.
    auto log = std::make_shared<TLog>();
    auto conv = std::make_shared<FakeTn3270::TTn3270Conversation>(TOptions(), log);
    TFakeScript script;
    script.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    script.Do(
        [conv](TFakeConnection& c, std::string& why) {
            for (int i = 0; i < 200; ++i) {
                FakeTn3270::TScreen s;
                s.At(1, 2).Field(FakeTn3270::Protected).Text("SCREEN " + std::to_string(i) + " [ ] ! | ^");
                if (!conv->Send(c, s.Data(), why))
                    return false;
            }
            FakeTn3270::TScreen last;
            last.At(1, 2).Field(FakeTn3270::Protected).Text("LAST SCREEN");
            return conv->Send(c, last.Data(), why);
        },
        "screens");
    script.WaitClientClose(10000);
    TRig rig(script);
    rig.S.Connect();
    for (int i = 0; !rig.S.GetScreenRow(1).starts_with(" LAST") && i < 100000; ++i)
        rig.S.SetCodePage(i % 2 ? "500" : "37");
    ASSERT_TRUE(rig.WaitScreen("LAST SCREEN"));
    rig.S.SetCodePage("37");
    EXPECT_EQ(rig.S.Stream3270()->EbcToAsc[0xC1], 'A');
}
