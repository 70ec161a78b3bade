// The example program as `make run` starts it: with the bundled demo host, and against a
// host whose first screen offers nothing to type into.

#include "Programs.h"
#include "hosts/FakeTn3270Host.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kOrvDemo = ORV_DEMO_PROGRAM;

TEST(OrvDemo, BundledDemoHostDialogueEndsWell)
{
    const TProgramRun run = RunProgram(kOrvDemo, {});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    for (const char* text : {"ORVKIT DEMO HOST", "Welcome, DEMO.", "Goodbye.", "Done."})
        EXPECT_TRUE(Says(run, text)) << text << "\n" << run.Output;
}

// The text to type comes as the terminal's text (UTF-8) and the screens go back as it: a
// name of eight letters fills the eight places of the user id field, whatever bytes its
// letters take in UTF-8.
TEST(OrvDemo, ANameBeyondAsciiIsTypedAndShownWithItsLetters)
{
    const TProgramRun run = RunProgram(kOrvDemo, {QString(), QStringLiteral("Ångström")});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    for (const char* text : {"Typing \"Ångström\"", "Welcome, Ångström.", "Goodbye."})
        EXPECT_TRUE(Says(run, text)) << text << "\n" << run.Output;
}

TEST(OrvDemo, ScreenWithoutInputFieldIsPrintedAndNothingTyped)
{
    // A banner of protected fields only: typing has nowhere to go, which is no error.
    auto log = std::make_shared<FakeTn3270::TLog>();
    auto conv = std::make_shared<FakeTn3270::TTn3270Conversation>(FakeTn3270::TOptions(), log);
    TFakeScript script;
    script.Do(
        [conv](TFakeConnection& c, std::string& why) {
            FakeTn3270::TScreen banner;
            banner.At(1, 2).Field(FakeTn3270::ProtectedHigh).Text("SYSTEM BANNER");
            banner.At(3, 2).Field(FakeTn3270::Protected).Text("Maintenance until 06:00.");
            return conv->Negotiate(c, why) && conv->Send(c, banner.Data(), why);
        },
        "banner");
    script.WaitClientClose(30000);
    TFakeHost host;
    const int port = host.Start(std::move(script));

    const TProgramRun run = RunProgram(kOrvDemo, {"127.0.0.1:" + QString::number(port)});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(Says(run, "SYSTEM BANNER")) << run.Output;
    EXPECT_TRUE(Says(run, "Maintenance until 06:00.")) << run.Output;
    EXPECT_TRUE(Says(run, "no input field on this screen; nothing typed")) << run.Output;
    EXPECT_FALSE(Says(run, "Error")) << run.Output;
    EXPECT_TRUE(host.WaitConnectionsDone(1));
    EXPECT_TRUE(log->InputsCopy().empty());
    EXPECT_EQ(host.Errors(), std::vector<std::string>());
}

} // namespace
