#include "HangUpHost.h"

#include "TestSupport.h"

THangUpHost::THangUpHost(FakeTn3270::TOptions Options, std::string Screen)
{
    auto conv =
        std::make_shared<FakeTn3270::TTn3270Conversation>(std::move(Options), std::make_shared<FakeTn3270::TLog>());
    TFakeScript script;
    script.Do([conv](TFakeConnection& C, std::string& Why) { return conv->Negotiate(C, Why); }, "negotiate");
    if (!Screen.empty())
        script.Do([conv, Screen](TFakeConnection& C, std::string& Why) { return conv->Send(C, Screen, Why); },
                  "screen");
    script.Do(
        [hangUp = FHangUp](TFakeConnection&, std::string& Why) {
            if (WaitFor([&] { return hangUp->load(); }, std::chrono::seconds(120)))
                return true;
            Why = "the test never hung up";
            return false;
        },
        "wait for the hang-up");
    script.Close();
    FPort = FHost.Start(std::move(script));
}

THangUpHost::~THangUpHost()
{
    HangUp();
    FHost.Stop();
}

std::string THangUpHost::ConnString() const
{
    return "127.0.0.1;PORT=" + std::to_string(FPort);
}
