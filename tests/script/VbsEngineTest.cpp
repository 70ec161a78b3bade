// The VBScript interpreter: recorded fixture scripts, compile and run-time errors, host
// objects, the QObject adapter, the depth guard and aborting a run.

#include "VbsEngine.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The fixture scripts sit in the script/vbs folder beside the fixtures folder. Each name.vbs there
// is run and compared with name.out next to it.
QString FixtureDir() { return QStringLiteral(ORV_FIXTURES_DIR "/../script/vbs"); }

// The test-only WScript object: Echo prints its arguments as CStr gives them, joined by a
// space, one line per call.
class TEchoHost : public IScriptObject {
public:
    // Every Echo of the current run is appended here. RunScript reads it once Execute returns, so
    // lines echoed before an error still show.
    QString Out;

    QStringList PropertyNames() override { return {}; }
    QStringList MethodNames() override { return {QStringLiteral("Echo")}; }
    // The name is matched without regard to case, as script names are, so "wscript.echo" also
    // reaches Echo. Each argument becomes text through ScriptToString, and the parts are joined by
    // one space and ended with a newline: Echo "err", 5 adds "err 5\n". Any other name raises 438.
    // Echo returns an empty value.
    TScriptValue GetOrCall(const QString& Name, std::span<const TScriptValue> Args) override
    {
        if (Name.compare(QLatin1String("Echo"), Qt::CaseInsensitive) != 0)
            throw EScriptError(438);
        QStringList parts;
        for (const TScriptValue& a : Args)
            parts.append(ScriptToString(a));
        Out += parts.join(u' ') + u'\n';
        return TScriptValue();
    }
    // Any write to a WScript member, by Let or by Set, raises 438.
    void PutLet(const QString&, std::span<const TScriptValue>, const TScriptValue&) override { throw EScriptError(438); }
    void PutSet(const QString&, std::span<const TScriptValue>, const TScriptValue&) override { throw EScriptError(438); }
};

// One run's outcome, together with all the text the script echoed.
struct TRun {
    TScriptResult Result;
    QString Out;
};

// With a caller's engine, the named items it already holds stay available next to WScript;
// otherwise a fresh local engine is used. A new TEchoHost is registered on every call, so output
// never carries over from one run to the next.
TRun RunScript(const QString& Text, TVbsEngine* Engine = nullptr)
{
    TVbsEngine local;
    TVbsEngine& engine = Engine ? *Engine : local;
    auto echo = std::make_shared<TEchoHost>();
    engine.AddNamedItem(QStringLiteral("WScript"), echo);
    TRun r;
    r.Result = engine.Execute(Text);
    r.Out = echo->Out;
    return r;
}

// Formats a result for failure messages: kind, number, description in quotes, then line:column.
std::string Describe(const TScriptResult& R)
{
    return QStringLiteral("kind %1, %2 \"%3\" at %4:%5")
        .arg(R.Kind)
        .arg(R.Number)
        .arg(R.Description)
        .arg(R.Line)
        .arg(R.Column)
        .toStdString();
}

// A file that cannot be opened gives a marker text naming its path instead of throwing. A fixture
// then fails visibly rather than aborting the suite. Contents are read as UTF-8.
QString ReadText(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot read %1>").arg(Path);
    return QString::fromUtf8(f.readAll());
}

// ---- fixture scripts with outputs recorded by record.sh ------------------------------------

std::vector<std::string> FixtureNames()
{
    // Only files ending in .vbs are listed, sorted by name. chopped(4) drops the ".vbs" suffix, so
    // "loops.vbs" becomes "loops".
    std::vector<std::string> names;
    for (const QString& f : QDir(FixtureDir()).entryList({QStringLiteral("*.vbs")}, QDir::Files, QDir::Name))
        names.push_back(f.chopped(4).toStdString());
    return names;
}

class VbsFixture : public testing::TestWithParam<std::string> {};

// The actual output is written to the test output folder before it is checked, so a failing run
// can be inspected. Lines are compared up to the longer of the two lists. QStringList::value gives
// an empty string past the end, so a missing or extra line shows up as a mismatch against "".
TEST_P(VbsFixture, OutputMatchesRecording)
{
    const QString name = QString::fromStdString(GetParam());
    const TRun r = RunScript(ReadText(FixtureDir() + u'/' + name + QStringLiteral(".vbs")));
    WriteTestFile(TestOutputPath("vbs-" + GetParam() + ".out"), r.Out.toStdString());
    EXPECT_EQ(r.Result.Kind, TScriptResult::Success) << Describe(r.Result);
    const QStringList want = ReadText(FixtureDir() + u'/' + name + QStringLiteral(".out")).split(u'\n');
    const QStringList got = r.Out.split(u'\n');
    for (qsizetype i = 0; i < std::max(want.size(), got.size()); ++i)
        EXPECT_EQ(got.value(i).toStdString(), want.value(i).toStdString()) << name.toStdString() << " line " << i + 1;
}

// The fixture name itself becomes the test's name, so it has to be a valid gtest name (letters,
// digits and underscores).
INSTANTIATE_TEST_SUITE_P(Scripts, VbsFixture, testing::ValuesIn(FixtureNames()),
                         [](const testing::TestParamInfo<std::string>& P) { return P.param; });

// ---- compile errors: nothing runs ------------------------------------------------------------

TEST(VbsCompile, SyntaxErrorOnLine40RunsNothingAndReportsLine40)
{
    QString text;
    for (int i = 1; i < 40; ++i)
        text += QStringLiteral("WScript.Echo %1\n").arg(i);
    text += QStringLiteral("x = (1 +\nWScript.Echo 41\n");
    const TRun r = RunScript(text);
    EXPECT_EQ(r.Result.Kind, TScriptResult::Error);
    EXPECT_EQ(r.Result.Number, 1023) << Describe(r.Result);
    EXPECT_EQ(r.Result.Description, QStringLiteral("Expected expression"));
    EXPECT_EQ(r.Result.Line, 40);
    EXPECT_EQ(r.Result.Column, 9);
    EXPECT_EQ(r.Out, QString());
}

TEST(VbsCompile, ErrorsCarryNumberTextAndPosition)
{
    // Lines and columns are 1-based. In "x = 1 +* 2" the "*" is at column 8, where an expression
    // was expected. Block errors such as "Expected 'End'" point one line past the last line of
    // text, at column 1.
    struct TCase {
        const char* Text;
        int Number;
        const char* Description;
        int Line, Col;
    } cases[] = {
        {"x = 1 +* 2", 1023, "Expected expression", 1, 8},
        {"If x Then\nx = 1\n", 1014, "Expected 'End'", 3, 1},
        {"If x Then\nEnd Sub", 1012, "Expected 'If'", 2, 5},
        {"For i = 1 x 3\nNext", 1013, "Expected 'To'", 1, 11},
        {"For i = 1 To 3\n", 1020, "Expected 'Next'", 2, 1},
        {"Do\nx = 1\n", 1019, "Expected 'Loop'", 3, 1},
        {"While x\n", 1018, "Expected 'Wend'", 2, 1},
        {"x = (1", 1006, "Expected ')'", 1, 7},
        {"Sub (a)\nEnd Sub", 1010, "Expected identifier", 1, 5},
        {"Dim a(n)", 1026, "Expected integer constant", 1, 7},
        {"WScript.Echo(1, 2)", 1044, "Cannot use parentheses when calling a Sub", 1, 1},
        {"Exit Do", 1039, "Invalid 'exit' statement", 1, 6},
        {"Sub S\nExit Function\nEnd Sub", 1039, "Invalid 'exit' statement", 2, 6},
        {"x = \"abc", 1033, "Unterminated string constant", 1, 5},
        {"x = 1 $ 2", 1032, "Invalid character", 1, 7},
        {"x = 1 2", 1025, "Expected end of statement", 1, 7},
        {"x = 1\nOption Explicit", 1042, "Must be first statement on the line", 2, 1},
        {"Dim a\nDim a", 1041, "Name redefined", 2, 5},
        {"Sub S\nEnd Sub\nSub s\nEnd Sub", 1041, "Name redefined", 3, 5},
        {"Loop", 1038, "'loop' without 'do'", 1, 1},
        {"Next", 1055, "Unexpected 'Next'", 1, 1},
        {"Select Case x\nCase 1\nEnd If", 1022, "Expected 'Select'", 3, 5},
        {"Const c = x", 1045, "Expected literal constant", 1, 11},
        {"x = &H1G", 1031, "Invalid number", 1, 5},
        {"For Each v Of a\nNext", 1046, "Expected 'In'", 1, 12},
        {"Sub S\nSub T\nEnd Sub\nEnd Sub", 1024, "Expected statement", 2, 1},
    };
    // Each case runs on its own fresh engine, so a name defined in one case cannot cause "Name
    // redefined" in another.
    for (const TCase& c : cases) {
        const TRun r = RunScript(QString::fromUtf8(c.Text));
        EXPECT_EQ(r.Result.Kind, TScriptResult::Error) << c.Text;
        EXPECT_EQ(r.Result.Number, c.Number) << c.Text << ": " << Describe(r.Result);
        EXPECT_EQ(r.Result.Description.toStdString(), c.Description) << c.Text;
        EXPECT_EQ(r.Result.Line, c.Line) << c.Text;
        EXPECT_EQ(r.Result.Column, c.Col) << c.Text;
    }
}

TEST(VbsCompile, RefusedFeaturesNameTheirLine)
{
    // These constructs are refused when the script is compiled. That is why an Echo placed before
    // them, as in the Class case, still leaves Out empty.
    struct TCase {
        const char* Text;
        const char* Description;
        int Line;
    } cases[] = {
        {"WScript.Echo 1\nClass C\nEnd Class", "'Class' is not supported", 2},
        {"x = 1\n\nSet o = New Thing", "'New' is not supported", 3},
        {"Property Get P\nEnd Property", "'Property' is not supported", 1},
        {"x = 1\nExecute \"x = 2\"", "'Execute' is not supported", 2},
        {"ExecuteGlobal \"x = 2\"", "'ExecuteGlobal' is not supported", 1},
        {"x = Eval(\"1 + 1\")", "'Eval' is not supported", 1},
        {"Sub S\nEnd Sub\nSet r = GetRef(\"S\")", "'GetRef' is not supported", 3},
    };
    for (const TCase& c : cases) {
        const TRun r = RunScript(QString::fromUtf8(c.Text));
        EXPECT_EQ(r.Result.Kind, TScriptResult::Error) << c.Text;
        EXPECT_EQ(r.Result.Description.toStdString(), c.Description) << c.Text;
        EXPECT_EQ(r.Result.Line, c.Line) << c.Text;
        EXPECT_EQ(r.Out, QString()) << c.Text;
    }
}

// ---- run-time errors without a handler end the run ---------------------------------------------

TEST(VbsRuntime, UnhandledErrorReportsWhereItHappened)
{
    const TRun r = RunScript("WScript.Echo \"start\"\n"
                       "Sub Inner(v)\n"
                       "  WScript.Echo \"inner\"\n"
                       "    x = 1 / v\n"
                       "End Sub\n"
                       "Inner 0\n"
                       "WScript.Echo \"not reached\"\n");
    EXPECT_EQ(r.Out, QStringLiteral("start\ninner\n"));
    EXPECT_EQ(r.Result.Kind, TScriptResult::Error);
    EXPECT_EQ(r.Result.Number, 11);
    EXPECT_EQ(r.Result.Description, QStringLiteral("Division by zero"));
    EXPECT_EQ(r.Result.Source, QStringLiteral("Microsoft VBScript runtime error"));
    EXPECT_EQ(r.Result.Line, 4);
    EXPECT_EQ(r.Result.Column, 5);
}

TEST(VbsRuntime, UndefinedVariableUnderOptionExplicitStopsTheRun)
{
    const TRun r = RunScript("Option Explicit\nDim a\na = 1\nWScript.Echo a\nb = 2\nWScript.Echo b\n");
    EXPECT_EQ(r.Out, QStringLiteral("1\n"));
    EXPECT_EQ(r.Result.Number, 500);
    EXPECT_EQ(r.Result.Description, QStringLiteral("Variable is undefined"));
    EXPECT_EQ(r.Result.Line, 5);
}

TEST(VbsRuntime, ErrorAfterACallInTheSameStatementNamesTheCallersLine)
{
    const TRun r = RunScript("Function F()\n  F = 0\nEnd Function\n\nx = 1 / F()\n");
    EXPECT_EQ(r.Result.Number, 11);
    EXPECT_EQ(r.Result.Line, 5);
}

TEST(VbsRuntime, ExpressionsWidenAndFailAsTheLanguageDoes)
{
    // Each expression is wrapped in On Error Resume Next and reported as "err N", "Null", or its
    // CStr text and TypeName. For example, 32767 * 2 overflows Integer and widens to Long 65534,
    // and 2147483647 * 2 overflows Long and widens to Double.
    struct TCase {
        const char* Expr;
        const char* Want; // value and type name, "Null", or "err N"
    } cases[] = {
        {"32767 * 2", "65534 Long"},
        {"2147483647 * 2", "4294967294 Double"},
        {"&H7FFFFFFF + 1", "2147483648 Double"},
        {"CByte(255) * CByte(2)", "510 Integer"},
        {"10 Mod 3.6", "2 Long"},
        {"Not CByte(1)", "254 Byte"},
        {"True And 3", "3 Integer"},
        {"CByte(5) Or CByte(2)", "7 Byte"},
        {"\"5\" * \"2\"", "10 Double"},
        {"\"abc\" > 5", "True Boolean"},
        {"Empty * 5", "0 Integer"},
        {"\"a\" + Empty", "a String"},
        {"Null > 1", "Null"},
        {"InStr(Null, \"a\")", "Null"},
        {"StrComp(\"a\", Null)", "Null"},
        {"Len(\"\" & Null)", "0 Long"},
        {"CLng(\"&HFFFF\")", "-1 Long"},
        {"CInt(\"1e3\")", "1000 Integer"},
        {"Abs(-32768)", "32768 Long"},
        {"Int(\"2.5\")", "2 Double"},
        {"Hex(-1.5)", "FFFFFFFE String"},
        {"1E308 * 10", "err 6"},
        {"2 ^ 1024", "err 6"},
        {"5 \\ 0", "err 11"},
        {"5 Mod 0", "err 11"},
        {"0 / 0", "err 6"},
        {"\"x\" + 1", "err 13"},
        {"1 + \"\"", "err 13"},
        {"(-8) ^ (1 / 3)", "err 5"},
        {"CByte(256)", "err 6"},
        {"Chr(256)", "err 5"},
        {"Array(1)(1)", "err 9"},
        {"UBound(5)", "err 13"},
        {"Space(-1)", "err 5"},
    };
    // The expression is substituted for %1 in the wrapper script. trimmed() removes the newline
    // after the single echoed line.
    for (const TCase& c : cases) {
        const TRun r = RunScript(QStringLiteral("On Error Resume Next\nv = %1\n"
                                                "If Err.Number <> 0 Then\n  WScript.Echo \"err\", Err.Number\n"
                                                "ElseIf IsNull(v) Then\n  WScript.Echo \"Null\"\n"
                                                "Else\n  WScript.Echo CStr(v), TypeName(v)\nEnd If\n")
                                     .arg(QString::fromUtf8(c.Expr)));
        EXPECT_EQ(r.Out.trimmed().toStdString(), c.Want) << c.Expr << ": " << Describe(r.Result);
    }
}

TEST(VbsRuntime, AppendingToAStringKeepsItWhenAPartFails)
{
    // Traced: s becomes "aa1". s & "b" & Array(1) fails with 13 (an array cannot be joined to
    // text), and s keeps "aa1" rather than a partial "aa1b". n & "x" turns Integer 5 into "5x".
    const TRun r = RunScript("s = \"a\"\ns = s & s & 1\nOn Error Resume Next\ns = s & \"b\" & Array(1)\n"
                             "WScript.Echo s, Err.Number\nn = 5\nn = n & \"x\"\nWScript.Echo n\n");
    EXPECT_EQ(r.Out, QStringLiteral("aa1 13\n5x\n"));
}

// ---- the depth guard ---------------------------------------------------------------------------

TEST(VbsDepth, DeepRecursionEndsInOutOfStackSpace)
{
    // Down(100) returns within the guard and echoes 100. Down(100000) goes past the guard and ends
    // the run with error 28 instead of overflowing the native stack, so the second Echo prints
    // nothing.
    const TRun r = RunScript("Function Down(n)\n"
                       "  If n > 0 Then Down = Down(n - 1) + 1 Else Down = 0\n"
                       "End Function\n"
                       "WScript.Echo Down(100)\n"
                       "WScript.Echo Down(100000)\n");
    EXPECT_EQ(r.Out, QStringLiteral("100\n"));
    EXPECT_EQ(r.Result.Kind, TScriptResult::Error);
    EXPECT_EQ(r.Result.Number, 28) << Describe(r.Result);
    EXPECT_EQ(r.Result.Description, QStringLiteral("Out of stack space"));
}

TEST(VbsDepth, ResumeNextCatchesOutOfStackSpaceAndTheScriptGoesOn)
{
    // Out of stack space is an ordinary trappable error: Resume Next catches it after the
    // unbounded recursion, and the script reaches the Echo and ends with Success.
    const TRun r = RunScript("Sub Forever(n)\n"
                       "  Forever n + 1\n"
                       "End Sub\n"
                       "On Error Resume Next\n"
                       "Forever 0\n"
                       "WScript.Echo Err.Number, Err.Description\n");
    EXPECT_EQ(r.Result.Kind, TScriptResult::Success) << Describe(r.Result);
    EXPECT_EQ(r.Out, QStringLiteral("28 Out of stack space\n"));
}

TEST(VbsDepth, DeepNestingInTheTextIsACompileErrorNotACrash)
{
    // The texts are 100000 nested parentheses, a chain of 100000 additions, 100000 unary minuses,
    // and 100000 unclosed If blocks. The compiler must answer each one with error 28.
    for (const QString& text : {QStringLiteral("x = ") + QString(100000, u'(') + u'1' + QString(100000, u')'),
                                QStringLiteral("x = 1") + QStringLiteral(" + 1").repeated(100000),
                                QStringLiteral("x = ") + QStringLiteral("-").repeated(100000) + u'1',
                                QStringLiteral("If 1 Then\n").repeated(100000)}) {
        const TRun r = RunScript(text);
        EXPECT_EQ(r.Result.Kind, TScriptResult::Error);
        EXPECT_EQ(r.Result.Number, 28) << Describe(r.Result);
    }
}

// ---- host objects --------------------------------------------------------------------------------

// A host object as a session would be: members are found by name without regard to case,
// the object decides whether a name is read or called, and writes of names it does not list
// still reach it.
class TFakeHost : public IScriptObject {
public:
    // One recorded write: the member name as the script spelt it, whether it came through Set, and
    // the assigned value.
    struct TPut {
        QString Name;
        bool IsSet;
        TScriptValue Value;
    };
    // Writes arrive in script order. Sync in the Let test expects exactly two of them.
    std::vector<TPut> Puts;
    QString Data = QStringLiteral("field data");
    // Created on the first Field call and reused after that. Each call rewrites its Data, so every
    // reference to it sees the latest text.
    std::shared_ptr<TFakeHost> Child;

    QStringList PropertyNames() override { return {QStringLiteral("Data"), QStringLiteral("Ready")}; }
    QStringList MethodNames() override
    {
        return {QStringLiteral("Sum"), QStringLiteral("Field"), QStringLiteral("Fail"), QStringLiteral("Crash")};
    }

    TScriptValue GetOrCall(const QString& Name, std::span<const TScriptValue> Args) override
    {
        // Names are lowered so any spelling matches. An empty name is the default member and
        // yields Data; this is how a bare f or Orv3270 & "!" prints the data text. Sum adds its
        // arguments as Doubles, so Sum(1, 2.5) is 3.5. Field labels its child with its first
        // argument. Fail raises a script error carrying number, text and source. Crash throws a
        // plain std::runtime_error, which the engine reports as 440. Any other name raises 438.
        const QString n = Name.toLower();
        if (n == QLatin1String("data") || n.isEmpty())
            return TScriptValue::String(Data);
        if (n == QLatin1String("ready"))
            return TScriptValue::Boolean(true);
        if (n == QLatin1String("sum")) {
            double s = 0;
            for (const TScriptValue& a : Args)
                s += ScriptToDouble(a);
            return TScriptValue::Double(s);
        }
        if (n == QLatin1String("field")) {
            if (!Child)
                Child = std::make_shared<TFakeHost>();
            Child->Data = QStringLiteral("field %1").arg(ScriptToString(Args[0]));
            return TScriptValue::Object(Child);
        }
        if (n == QLatin1String("fail"))
            throw EScriptError(9, QStringLiteral("Invalid index"), QStringLiteral("FakeHost"));
        if (n == QLatin1String("crash"))
            throw std::runtime_error("host went away");
        throw EScriptError(438);
    }
    // Every write is recorded, including names PropertyNames does not list, such as OrvCom or
    // akEnter.
    void PutLet(const QString& Name, std::span<const TScriptValue>, const TScriptValue& Value) override
    {
        Puts.push_back({Name, false, Value});
    }
    void PutSet(const QString& Name, std::span<const TScriptValue>, const TScriptValue& Value) override
    {
        Puts.push_back({Name, true, Value});
    }
};

TEST(VbsHost, GetOrCallChainsAndConditions)
{
    // The engine is passed to RunScript, so Orv3270 is available next to WScript. ORV3270.data
    // shows that both the item name and the member name are matched without regard to case.
    TVbsEngine engine;
    auto host = std::make_shared<TFakeHost>();
    engine.AddNamedItem(QStringLiteral("Orv3270"), host);
    const TRun r = RunScript("WScript.Echo ORV3270.data, Orv3270.Sum(1, 2.5), Orv3270.Field(3).Data\n"
                       "If Orv3270.Ready Then WScript.Echo \"ready\"\n"
                       "With Orv3270\n  WScript.Echo .Sum(4), .Field(\"x\").Data\nEnd With\n"
                       "Set f = Orv3270.Field(7)\nWScript.Echo f.Data, f, TypeName(f), IsObject(f)\n"
                       "WScript.Echo Orv3270 & \"!\"\n",
                       &engine);
    EXPECT_EQ(r.Result.Kind, TScriptResult::Success) << Describe(r.Result);
    EXPECT_EQ(r.Out, QStringLiteral("field data 3.5 field 3\nready\n4 field x\nfield 7 field 7 Object True\nfield data!\n"));
}

TEST(VbsHost, LetOfAnObjectAndUnlistedNamesReachTheObject)
{
    // Both items are TFakeHost instances. Sync receives the writes to OrvCom and Link; session
    // receives only akEnter.
    TVbsEngine engine;
    auto sync = std::make_shared<TFakeHost>();
    auto session = std::make_shared<TFakeHost>();
    engine.AddNamedItem(QStringLiteral("OrvSync"), sync);
    engine.AddNamedItem(QStringLiteral("Orv5250"), session);
    const TRun r = RunScript("OrvSync.OrvCom = Orv5250\nOrv5250.akEnter = 0\nSet OrvSync.Link = Orv5250\n", &engine);
    EXPECT_EQ(r.Result.Kind, TScriptResult::Success) << Describe(r.Result);
    // The Integer type of akEnter's value comes from the literal 0.
    ASSERT_EQ(sync->Puts.size(), 2u);
    EXPECT_EQ(sync->Puts[0].Name, QStringLiteral("OrvCom"));
    EXPECT_FALSE(sync->Puts[0].IsSet);
    // The object itself, not its default value: the property decides what to take from it.
    EXPECT_EQ(sync->Puts[0].Value.Obj().get(), session.get());
    EXPECT_TRUE(sync->Puts[1].IsSet);
    EXPECT_EQ(sync->Puts[1].Value.Obj().get(), session.get());
    ASSERT_EQ(session->Puts.size(), 1u);
    EXPECT_EQ(session->Puts[0].Name, QStringLiteral("akEnter"));
    EXPECT_EQ(session->Puts[0].Value.Type(), TScriptType::Integer);
}

TEST(VbsHost, HostErrorsReachErr)
{
    TVbsEngine engine;
    engine.AddNamedItem(QStringLiteral("Host"), std::make_shared<TFakeHost>());
    const TRun r = RunScript("On Error Resume Next\n"
                       "Host.Fail\nWScript.Echo Err.Number, Err.Description, Err.Source\nErr.Clear\n"
                       "x = Host.Crash()\nWScript.Echo Err.Number, Err.Description\nErr.Clear\n"
                       "Host.Nope 1\nWScript.Echo Err.Number, Err.Description\n"
                       "On Error GoTo 0\nHost.Fail\nWScript.Echo \"not reached\"\n",
                       &engine);
    EXPECT_EQ(r.Out, QStringLiteral("9 Invalid index FakeHost\n"
                                    "440 host went away\n"
                                    "438 Object doesn't support this property or method\n"));
    EXPECT_EQ(r.Result.Kind, TScriptResult::Error);
    EXPECT_EQ(r.Result.Description, QStringLiteral("Invalid index"));
    EXPECT_EQ(r.Result.Line, 11);
}

TEST(VbsHost, NamedItemsLastUntilReset)
{
    // Named items survive from one Execute to the next on the same engine. After Reset, Host is no
    // longer known, so TypeName gives Empty. WScript still works because RunScript registers it
    // again.
    TVbsEngine engine;
    engine.AddNamedItem(QStringLiteral("Host"), std::make_shared<TFakeHost>());
    EXPECT_EQ(RunScript("WScript.Echo Host.Data", &engine).Out, QStringLiteral("field data\n"));
    EXPECT_EQ(RunScript("WScript.Echo Host.Sum(1)", &engine).Out, QStringLiteral("1\n"));
    engine.Reset();
    const TRun r = RunScript("WScript.Echo TypeName(Host)", &engine);
    EXPECT_EQ(r.Out, QStringLiteral("Empty\n"));
}

class TFakeUi : public IScriptUi {
public:
    // Each call to the host UI is recorded in order. MsgBox always answers 6, so the If branch in
    // the test is taken.
    QStringList Seen;
    int MsgBox(const QString& Prompt, int Buttons, const QString& Title) override
    {
        Seen << QStringLiteral("msg %1 %2 %3").arg(Prompt).arg(Buttons).arg(Title);
        return 6; // vbYes
    }
    QString InputBox(const QString& Prompt, const QString& Title, const QString& Default) override
    {
        Seen << QStringLiteral("input %1 %2 %3").arg(Prompt, Title, Default);
        return QStringLiteral("typed");
    }
};

// 36 is vbYesNo (4) plus vbQuestion (32). The omitted InputBox title arrives empty, which gives
// the two spaces in "input Name  def". A bare MsgBox passes buttons 0 and an empty title. The last
// run uses a fresh engine with no UI set, and there MsgBox raises 5.
TEST(VbsHost, MsgBoxAndInputBoxGoThroughTheHostUi)
{
    TVbsEngine engine;
    TFakeUi ui;
    engine.SetUi(&ui);
    const TRun r = RunScript("If MsgBox(\"Go on?\", vbYesNo + vbQuestion, \"Title\") = vbYes Then WScript.Echo InputBox(\"Name\", , \"def\")\n"
                       "MsgBox \"plain\"\n",
                       &engine);
    EXPECT_EQ(r.Result.Kind, TScriptResult::Success) << Describe(r.Result);
    EXPECT_EQ(r.Out, QStringLiteral("typed\n"));
    EXPECT_EQ(ui.Seen, QStringList({"msg Go on? 36 Title", "input Name  def", "msg plain 0 "}));
    EXPECT_EQ(RunScript("MsgBox \"x\"").Result.Number, 5) << "without a host UI";
}

// ---- the QObject adapter ----------------------------------------------------------------------------

class TScripted : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Text MEMBER FText)
    Q_PROPERTY(int Count MEMBER FCount)
    Q_PROPERTY(bool Ready MEMBER FReady)
    Q_PROPERTY(QObject* Peer MEMBER FPeer)
    Q_PROPERTY(int Fixed READ Fixed)
public:
    // Text, Count, Ready and Peer are readable and writable through their MEMBER bindings. Fixed
    // has only a READ accessor, so a script write to it must fail.
    QString FText = QStringLiteral("hello");
    int FCount = 2;
    bool FReady = true;
    QObject* FPeer = nullptr;
    int Fixed() const { return 7; }

    Q_INVOKABLE int Add(int A, int B) { return A + B; }
    Q_INVOKABLE QString Greet(const QString& Name) { return QStringLiteral("hi ") + Name; }
    Q_INVOKABLE QVariant Pass(const QVariant& V) { return V; }
    Q_INVOKABLE void Touch() { ++FCount; }
    // Throws the project's Exception type. The adapter turns it into error 440, carrying the
    // exception's message.
    Q_INVOKABLE void Throw() { throw Exception("no session"); }
    Q_INVOKABLE QObject* Self() { return this; }
};

TEST(VbsQObject, PropertiesAndInvokablesServeScripts)
{
    // Traced: Text = 12 is stored as "12". Count = "41" becomes 41, and Touch raises it to 42.
    // Add(2, 3) is 5. Pass(Null) keeps Null. The trapped part covers a wrong argument count (450),
    // a missing name (438), a write to the read-only Fixed (450), "many" for an int (13), and the
    // thrown Exception (440).
    TScripted target;
    TVbsEngine engine;
    engine.AddNamedItem(QStringLiteral("Obj"), std::make_shared<TQObjectScriptObject>(&target));
    const TRun r = RunScript("WScript.Echo obj.text, Obj.COUNT, Obj.Ready, Obj.Fixed\n"
                       "Obj.Text = 12\nObj.Count = \"41\"\nObj.Touch\n"
                       "WScript.Echo Obj.Text, Obj.Count, Obj.Add(2, 3), Obj.greet(\"you\")\n"
                       "WScript.Echo TypeName(Obj.Pass(Null)), Obj.Pass(2.5), Obj.Self().Count\n"
                       "If Obj.Ready Then WScript.Echo \"ready\"\n"
                       "Set Obj.Peer = Obj.Self\nWScript.Echo Obj.Peer.Text\n"
                       "On Error Resume Next\n"
                       "Obj.Add 1\nWScript.Echo Err.Number\nErr.Clear\n"
                       "Obj.Missing\nWScript.Echo Err.Number\nErr.Clear\n"
                       "Obj.Fixed = 1\nWScript.Echo Err.Number\nErr.Clear\n"
                       "Obj.Count = \"many\"\nWScript.Echo Err.Number\nErr.Clear\n"
                       "Obj.Throw\nWScript.Echo Err.Number, Err.Description\n",
                       &engine);
    EXPECT_EQ(r.Result.Kind, TScriptResult::Success) << Describe(r.Result);
    EXPECT_EQ(r.Out, QStringLiteral("hello 2 True 7\n12 42 5 hi you\nNull 2.5 42\nready\n12\n450\n438\n450\n13\n440 no session\n"));
    // Set Obj.Peer = Obj.Self stored the target's own pointer in the QObject* property.
    EXPECT_EQ(target.FPeer, &target);
}

TEST(VbsQObject, NameListsAndAVanishedObject)
{
    // objectName is inherited from QObject, so it appears among the properties. Only Q_INVOKABLE
    // methods count as methods. Once the target is destroyed, reading through the adapter must
    // raise EScriptError.
    auto target = std::make_unique<TScripted>();
    TQObjectScriptObject adapter(target.get());
    EXPECT_TRUE(adapter.PropertyNames().contains(QStringLiteral("Count")));
    EXPECT_TRUE(adapter.PropertyNames().contains(QStringLiteral("objectName")));
    const QStringList methods = adapter.MethodNames();
    EXPECT_TRUE(methods.contains(QStringLiteral("Greet")));
    EXPECT_FALSE(methods.contains(QStringLiteral("deleteLater"))) << "slots are not invokables";
    target.reset();
    EXPECT_THROW(adapter.GetOrCall(QStringLiteral("Count"), {}), EScriptError);
}

// ---- aborting a run ------------------------------------------------------------------------------------

TEST(VbsAbortThreads, AbortFromAnotherThreadEndsAnEmptyLoopWhileProgressKeepsItsPace)
{
    // The callback runs on the script's thread. Only beaten is shared with the stopper while the
    // run goes on, which is why it alone is atomic; beats and lines are read after join. The
    // stopper aborts after 60 s even if progress never reaches two.
    TVbsEngine engine;
    std::vector<std::chrono::steady_clock::time_point> beats;
    std::vector<int> lines;
    std::atomic<size_t> beaten{0};
    engine.SetProgressCallback([&](int Line) {
        beats.push_back(std::chrono::steady_clock::now());
        lines.push_back(Line);
        ++beaten;
    });
    // Stopped once the loop has reported progress twice.
    std::thread stopper([&] {
        WaitFor([&] { return beaten.load() >= 2; }, std::chrono::seconds(60));
        engine.Abort();
    });
    const TRun r = RunScript("x = 1\nDo : Loop\nWScript.Echo \"not reached\"\n", &engine);
    stopper.join();
    EXPECT_EQ(r.Result.Kind, TScriptResult::Aborted) << Describe(r.Result);
    EXPECT_EQ(r.Out, QString());
    ASSERT_GE(beats.size(), 2u);
    for (size_t i = 1; i < beats.size(); ++i)
        EXPECT_GE(beats[i] - beats[i - 1], std::chrono::milliseconds(45));
    EXPECT_EQ(lines.front(), 2);
}

TEST(VbsAbortThreads, AbortEndsALoopWithABody)
{
    // The stopper aborts as soon as the first progress call arrives. Abort must stop a loop whose
    // body keeps calling a built-in, and the result must be Aborted rather than an error.
    TVbsEngine engine;
    std::atomic<bool> looping{false};
    engine.SetProgressCallback([&](int) { looping = true; });
    std::thread stopper([&] {
        WaitFor([&] { return looping.load(); }, std::chrono::seconds(60));
        engine.Abort();
    });
    const TRun r = RunScript("n = 0\nDo While True\n  n = n + 1\n  s = Mid(\"abc\", 2)\nLoop\n", &engine);
    stopper.join();
    EXPECT_EQ(r.Result.Kind, TScriptResult::Aborted) << Describe(r.Result);
}

// A host call that waits and processes events, as the sync component's Wait does; the host
// stops the run from inside it (the second Run of the script frame).
class TPumpingHost : public IScriptObject {
public:
    // Set from the timer callback while Wait is still waiting. ThrowOnCancel chooses whether Wait
    // then ends by throwing an Exception or by returning False.
    std::atomic<bool> Cancelled{false};
    bool ThrowOnCancel = true;
    QStringList PropertyNames() override { return {}; }
    QStringList MethodNames() override { return {QStringLiteral("Wait")}; }
    TScriptValue GetOrCall(const QString&, std::span<const TScriptValue>) override
    {
        WaitFor([this] { return Cancelled.load(); }, std::chrono::seconds(600));
        if (ThrowOnCancel)
            throw Exception("wait cancelled");
        return TScriptValue::Boolean(false);
    }
    void PutLet(const QString&, std::span<const TScriptValue>, const TScriptValue&) override {}
    void PutSet(const QString&, std::span<const TScriptValue>, const TScriptValue&) override {}
};

TEST(VbsAbortThreads, AbortInsideAPumpingHostCallIsAnAbortNotAnError)
{
    // Both ways out of Wait are tried. Under On Error Resume Next, a thrown error would simply be
    // skipped and the Do loop would call Wait again. The Reset made inside the call must therefore
    // end the run as Aborted in both modes.
    for (bool throwOnCancel : {true, false}) {
        TVbsEngine engine;
        auto sync = std::make_shared<TPumpingHost>();
        sync->ThrowOnCancel = throwOnCancel;
        engine.AddNamedItem(QStringLiteral("OrvSync"), sync);
        // Events run only inside the host call's wait, so this runs there.
        QTimer::singleShot(0, [&] {
            sync->Cancelled = true;
            engine.Reset();
        });
        const TRun r = RunScript("On Error Resume Next\nDo\n  OrvSync.Wait 1000\nLoop\n", &engine);
        EXPECT_EQ(r.Result.Kind, TScriptResult::Aborted) << Describe(r.Result);
        // The reset asked for during the run drops the named items once it has ended.
        EXPECT_EQ(RunScript("WScript.Echo TypeName(OrvSync)", &engine).Out, QStringLiteral("Empty\n"));
    }
}

} // namespace

#include "VbsEngineTest.moc"
