// The program works the same whatever the person's locale. A Qt application hands LANG and
// LC_ALL to the C library; this test sets a German locale (decimal comma) and a Turkish one
// (where the C library's capital of "i" is "i") in the process and runs under each what
// once followed them: script numbers read and written, 5250 names and monocase fields upper-
// cased, AID-key and terminal-type names compared, numbers and system reasons in messages.

#include "Stream.h"
#include "VbsEngine.h"
#include "uOrv5250.h"
#include "uOrv5250Field.h"

#include "support/LoopbackPort.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <functional>
#include <string>
#include <vector>

namespace {

// The value a script computes into r, as CStr gives it. The script hands it back as the
// text of an error it raises; any other error comes back as its number and text.
std::string ScriptValue(const QString& Statements)
{
    TVbsEngine engine;
    const TScriptResult r = engine.Execute(Statements + QStringLiteral("\nErr.Raise 1000, , CStr(r)\n"));
    if (r.Kind == TScriptResult::Error && r.Number == 1000)
        return r.Description.toStdString();
    return "error " + std::to_string(r.Number) + ": " + r.Description.toStdString();
}

// A 5250 session that gives up connecting after TimeoutMs.
class TQuick5250 : public TOrv5250 {
public:
    explicit TQuick5250(int TimeoutMs) { FConnectTimeoutMs = TimeoutMs; }
};

// The session's message after a connect to Target fails.
std::string ConnectFailure(const std::string& Target, int TimeoutMs)
{
    TQuick5250 session(TimeoutMs);
    std::atomic<bool> failed{false};
    session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { failed = true; }),
                                 ceSessionConnectFail);
    session.SetConnString(Target);
    session.Connect();
    if (!WaitFor([&] { return failed.load(); }, std::chrono::seconds(20)))
        return "<no connect failure>";
    WaitFor([&] { return !session.HasReader() && session.LiveReaderCount() == 0; });
    return session.LastErrMsg();
}

std::string AidAfter(const std::string& Name)
{
    TOrv5250 session;
    const std::string thrown = ThrownMessage([&] { session.SendAid(Name); });
    return thrown == "<no error>" ? std::to_string(session.AidKey()) : thrown;
}

struct TCase {
    std::string Name;
    std::function<std::string()> Run;
    std::string Want; // under every locale; empty: as under the C locale (the system's text)
};

std::vector<TCase> Cases(int SilentPort, int RefusedPort)
{
    const std::string refused = "127.0.0.1:" + std::to_string(RefusedPort);
    const std::string silent = "127.0.0.1:" + std::to_string(SilentPort);
    // A label over 63 characters: no resolver can look the name up.
    const std::string unresolvable = std::string(64, 'a') + ".invalid";
    auto script = [](const char* Text) { return [Text] { return ScriptValue(QString::fromLatin1(Text)); }; };
    return {
        // Script literals and Doubles written as text.
        {"literal 0.5", script("r = 0.5"), "0.5"},
        {"literal 2.75 times 4", script("r = 2.75 * 4"), "11"},
        {"10 / 4", script("r = 10 / 4"), "2.5"},
        {"10 / 2", script("r = 10 / 2"), "5"},
        {"1e2", script("r = 1e2"), "100"},
        {"small Double", script("r = 1.5E-7 * 1"), "1.5E-07"},
        {"Double joined to text", script("r = \"Total: \" & 7 / 2"), "Total: 3.5"},
        {"Round(3.5), Round(2.5)", script("r = Round(3.5) & \" \" & Round(2.5)"), "4 2"},
        {"For Step 0.25",
         script("n = 0\nFor x = 0 To 1 Step 0.25\nn = n + 1\nIf n > 20 Then Exit For\nNext\nr = n & \" \" & x"), "5 1.25"},
        // Text read as a number.
        {"CDbl(\"1.5\")", script("r = CDbl(\"1.5\") * 2"), "3"},
        {"IsNumeric(\"1.5\")", script("r = IsNumeric(\"1.5\")"), "True"},
        {"\"2.5E+3\" + 1", script("r = \"2.5E+3\" + 1"), "2501"},
        // 5250 names and fields in capitals.
        {"DEV=dspini01",
         [] {
             TOrv5250 session;
             session.SetConnString("host;DEV=dspini01");
             return session.DeviceName();
         },
         "DSPINI01"},
        {"monocase field",
         [] {
             TOrv5250Field field(80, 24);
             field.SetLen(6);
             field.SetAttrSet({attUnProtected, attMonoCase});
             field.SetData("signon");
             return field.Data();
         },
         "SIGNON"},
        {"SendAid(\"Print\")", [] { return AidAfter("Print"); }, std::to_string(akPrint)},
        {"SendAid(\"PgRight\")", [] { return AidAfter("PgRight"); }, std::to_string(akPgRight)},
        {"SendAid(\"page-right\")", [] { return AidAfter("page-right"); }, std::to_string(akPgRight)},
        {"TRM=ibm-3477-fc",
         [] {
             TOrv5250 session;
             const std::string thrown = ThrownMessage([&] { session.SetConnString("host;TRM=ibm-3477-fc"); });
             return thrown + " " + session.GetTermType();
         },
         "<no error> IBM-3477-FC"},
        // Messages: numbers, and the system's reasons in the one language of the C locale.
        {"no answer", [=] { return ConnectFailure("127.0.0.1;PORT=" + std::to_string(SilentPort), 500); },
         "Can't establish the connection. " + silent + ": no answer in 0.5 s"},
        {"refused", [=] { return ConnectFailure("127.0.0.1;PORT=" + std::to_string(RefusedPort), 5000); },
         "Can't establish the connection. " + refused + ": Connection refused"},
        {"unresolvable", [=] { return ConnectFailure(unresolvable + ";PORT=23", 5000); }, ""},
        {"missing file",
         [] { return ThrownMessage([] { TFileStream file(TestOutputPath("no-such-folder/none.txt"), fmOpenRead); }); },
         ""},
    };
}

// Sets the whole locale of the process for its life, as the C library has it after a Qt
// application starts under LC_ALL=Name; the one before comes back at the end.
class TProcessLocale {
public:
    explicit TProcessLocale(const char* Name) : FBefore(std::setlocale(LC_ALL, nullptr))
    {
        FSet = std::setlocale(LC_ALL, Name) != nullptr;
    }
    ~TProcessLocale() { std::setlocale(LC_ALL, FBefore.c_str()); }
    bool Set() const { return FSet; }

private:
    std::string FBefore;
    bool FSet = false;
};

TEST(Locale, NumbersCaseNamesAndReasonsAreTheSameInEveryLocale)
{
    TSilentPort silentPort;
    const TLoopbackPort refusedPort;
    ASSERT_GT(silentPort.Port(), 0);
    ASSERT_GT(refusedPort.Port(), 0);
    const std::vector<TCase> cases = Cases(silentPort.Port(), refusedPort.Port());

    std::vector<std::string> reference;
    {
        const TProcessLocale c("C");
        ASSERT_TRUE(c.Set());
        for (const TCase& t : cases) {
            SCOPED_TRACE("C: " + t.Name);
            reference.push_back(t.Run());
            if (!t.Want.empty())
                EXPECT_EQ(reference.back(), t.Want);
        }
    }
    std::string missing;
    for (const char* name : {"de_DE.UTF-8", "tr_TR.UTF-8"}) {
        const TProcessLocale locale(name);
        if (!locale.Set()) {
            missing += std::string(missing.empty() ? "" : ", ") + name;
            continue;
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string(name) + ": " + cases[i].Name);
            EXPECT_EQ(cases[i].Run(), cases[i].Want.empty() ? reference[i] : cases[i].Want);
        }
    }
    if (!missing.empty())
        GTEST_SKIP() << "Locales not installed (make deps generates them): " << missing;
}

} // namespace
