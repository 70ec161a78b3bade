/*
 * Runs a compiled VBScript program by walking its statement and expression trees.
 * TVbsEngine::Execute compiles the text against the registered named items and builds a TVbsRun
 * over the program. It then turns whatever the run throws into a TScriptResult with a number,
 * description, source and position. TVbsRun holds the globals, a pointer to the current procedure
 * frame, the Err object and the current statement; statements return a TFlow value that carries
 * Exit statements up to the construct that ends them, while errors travel as exceptions that On
 * Error Resume Next absorbs one statement at a time. Every block and compound expression passes a
 * depth and stack guard, and every statement and loop pass calls Tick, which watches the shared
 * abort flag and paces the progress callback.
 */
#include "VbsEngine.h"

#include "VbsBuiltins.h"
#include "VbsParser.h"

#include <chrono>

#include <pthread.h>

namespace {

// Units of nesting (procedure calls, blocks, compound expressions) before error 28. A simple
// recursive function spends four or five units a level. The count is the rule; the stack
// budget below only stands in where frames are larger than usual (sanitizer builds, small
// thread stacks), so that the guard still answers before the native stack runs out.
constexpr int kMaxDepth = 20000;
// Upper bound on the native stack one run may use (6 MiB); StackLimit lowers it further when the
// thread's stack is smaller.
constexpr size_t kMaxStackBudget = size_t(6) << 20;
// Space (256 KiB) left untouched at the low end of the thread's stack once the budget is taken.
constexpr size_t kStackReserve = size_t(256) << 10;

// Shortest time between two progress callbacks.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// Tick reads the clock only on every 16th call, so most ticks cost one atomic load and an
// increment.
constexpr unsigned kTicksPerClockRead = 16;
// Largest array a script may dimension, in elements.
constexpr int64_t kMaxArrayItems = int64_t(1) << 24;

// Thrown when the host aborts; On Error Resume Next does not catch it.
struct TVbsAbort {};

// Exit statements become these values; ExecBlock returns any value other than Normal at once,
// loops take ExitDo or ExitFor, and ExitProc rises to CallProc, which ignores it, or to Run.
enum class TFlow { Normal, ExitDo, ExitFor, ExitProc };

// The Err object.
class TErrObject : public IScriptObject {
public:
    // Stays zero until an error is recorded under On Error Resume Next or a script assigns it.
    int Number = 0;
    QString Description;
    QString Source;

    // Called by Err.Clear and by every On Error statement.
    void Clear()
    {
        Number = 0;
        Description.clear();
        Source.clear();
    }
    // Copies an error that ExecBlock caught while Resume Next was active.
    void Set(const EScriptError& E)
    {
        Number = E.Number();
        Description = E.Description();
        Source = E.Source();
    }

    QStringList PropertyNames() override
    {
        return {QStringLiteral("Number"), QStringLiteral("Description"), QStringLiteral("Source"),
                QStringLiteral("HelpFile"), QStringLiteral("HelpContext")};
    }
    QStringList MethodNames() override { return {QStringLiteral("Clear"), QStringLiteral("Raise")}; }

    // An empty name is the default member and reads Number. Raise never returns, so the checks
    // after it serve properties only. A property read with arguments gives 450, and an unknown
    // name gives 438.
    TScriptValue GetOrCall(const QString& Name, std::span<const TScriptValue> Args) override
    {
        const QString n = Name.toLower();
        if (n == QLatin1String("raise"))
            Raise(Args);
        if (n == QLatin1String("clear")) {
            Clear();
            return TScriptValue();
        }
        if (!Args.empty())
            throw EScriptError(450);
        if (n.isEmpty() || n == QLatin1String("number"))
            return TScriptValue::Long(Number);
        if (n == QLatin1String("description"))
            return TScriptValue::String(Description);
        if (n == QLatin1String("source"))
            return TScriptValue::String(Source);
        if (n == QLatin1String("helpfile"))
            return TScriptValue::String(QString());
        if (n == QLatin1String("helpcontext"))
            return TScriptValue::Long(0);
        throw EScriptError(438);
    }

    // Only Number, Description and Source can be written; HelpFile and HelpContext are read-only
    // here and give 438, as does any other name.
    void PutLet(const QString& Name, std::span<const TScriptValue> Args, const TScriptValue& Value) override
    {
        const QString n = Name.toLower();
        if (!Args.empty())
            throw EScriptError(450);
        if (n.isEmpty() || n == QLatin1String("number"))
            Number = ScriptToLong(Value);
        else if (n == QLatin1String("description"))
            Description = ScriptToString(Value);
        else if (n == QLatin1String("source"))
            Source = ScriptToString(Value);
        else
            throw EScriptError(438);
    }
    // Err holds no object references, so Set on any of its members fails.
    void PutSet(const QString&, std::span<const TScriptValue>, const TScriptValue&) override { throw EScriptError(438); }

private:
    // Always throws. The script's own Err.Raise arrives as an EScriptError that On Error Resume
    // Next can then catch like any other.
    [[noreturn]] static void Raise(std::span<const TScriptValue> Args)
    {
        // Takes one to five arguments with the number present; only the first three are read, so a
        // help file and help context are accepted and dropped.
        if (Args.empty() || Args.size() > 5 || Args[0].IsMissing())
            throw EScriptError(450);
        const int number = ScriptToLong(Args[0]);
        // Zero cannot be raised and becomes error 5 instead.
        if (number == 0)
            throw EScriptError(5);
        // Argument i as a string when given and not omitted, otherwise Default.
        auto text = [&](size_t i, const QString& Default) {
            return Args.size() > i && !Args[i].IsMissing() ? ScriptToString(Args[i]) : Default;
        };
        // The description defaults to the known text for the number, or a generic text when
        // ScriptErrorText has none.
        QString known = ScriptErrorText(number);
        if (known.isEmpty())
            known = QStringLiteral("Unknown runtime error");
        const QString source = text(1, QString::fromLatin1(kScriptRuntimeSource));
        throw EScriptError(number, text(2, known), source);
    }
};

// One run of one program.
class TVbsRun {
public:
    // Holds references to the program, items, abort flag and progress callback, so all four must
    // outlive the run; Execute keeps them in its own scope.
    TVbsRun(const TVbsProgram& Program, const std::vector<std::shared_ptr<IScriptObject>>& Items,
            std::atomic<bool>& AbortFlag, const std::function<void(int)>& Progress, IScriptUi* Ui)
        : FProg(Program), FItems(Items), FAbort(AbortFlag), FProgress(Progress), FGlobals(Program.GlobalCount),
          FErr(std::make_shared<TErrObject>()), FLastProgress(std::chrono::steady_clock::now())
    {
        // Passed to every builtin through FContext.
        FContext.Ui = Ui;
        // Taken here so the budget is measured from the frame in which the run starts.
        FStackLimit = StackLimit();
    }

    // The global frame has no locals of its own; global variables live in FGlobals, and procedure
    // frames replace FFrame while they run.
    void Run()
    {
        TFrame global;
        FFrame = &global;
        ExecBlock(FProg.Body);
    }

    const TVbsStmt* Current() const { return FCur; }

private:
    // The lowest frame address the run may reach: the budget below here, within this thread's
    // stack and short of its end by a reserve for the host and the C++ runtime.
    static char* StackLimit()
    {
        // The limit lies below this frame, so the scheme assumes a stack that grows toward lower
        // addresses.
        char* here = static_cast<char*>(__builtin_frame_address(0));
        size_t budget = kMaxStackBudget;
        pthread_attr_t attr;
        // pthread_getattr_np is a GNU extension; if it fails, the fixed 6 MiB budget stands alone.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* low = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &low, &size) == 0 && low && here > static_cast<char*>(low)) {
                const size_t left = static_cast<size_t>(here - static_cast<char*>(low));
                // Example: with 7 MiB left below here, 7 MiB minus 256 KiB exceeds 6 MiB and the
                // budget stays at 6 MiB; with 300 KiB left, which is less than 512 KiB, the budget
                // becomes half of it, 150 KiB.
                budget = std::min(budget, left > 2 * kStackReserve ? left - kStackReserve : left / 2);
            }
            pthread_attr_destroy(&attr);
        }
        return here - budget;
    }

    // One call of a procedure, or the top level.
    struct TFrame {
        // Owned storage for locals; slot 0 holds a function's return value and parameters start at
        // slot 1.
        std::vector<TScriptValue> Values;
        // Where each local really lives: its own slot in Values, or a caller's variable passed
        // ByRef. Slot reads every local through this.
        std::vector<TScriptValue*> Refs;
        // Stack of With objects, one entry per open With block in this frame only, so a called
        // procedure cannot see its caller's With object.
        std::vector<TScriptValue> With;
        // Set by On Error; each frame starts without it, so errors in a callee rise to the
        // caller's ExecBlock.
        bool ResumeNext = false;
    };

    // Counts one unit of nesting for as long as it lives and fails with error 28 when either the
    // unit count or the native stack passes its limit.
    struct TDepthGuard {
        explicit TDepthGuard(TVbsRun& R) : FR(R)
        {
            // The address of this constructor's frame approximates how deep the native stack has
            // grown.
            if (++FR.FDepth > kMaxDepth || static_cast<char*>(__builtin_frame_address(0)) < FR.FStackLimit) {
                // A throwing constructor never runs its destructor, so the count is undone by hand
                // here.
                --FR.FDepth;
                throw EScriptError(28);
            }
        }
        ~TDepthGuard() { --FR.FDepth; }
        TVbsRun& FR;
    };

    // ---- pacing --------------------------------------------------------------------------

    void Tick()
    {
        // Checked on every tick, so an abort is seen before the next statement or loop pass.
        if (FAbort.load(std::memory_order_relaxed))
            throw TVbsAbort{};
        if (++FTicks >= kTicksPerClockRead) {
            FTicks = 0;
            const auto now = std::chrono::steady_clock::now();
            // With 16 ticks per clock read and a 50 ms interval, the callback runs at most about
            // 20 times a second, and only when the run reaches ticks.
            if (now - FLastProgress >= kProgressInterval) {
                FLastProgress = now;
                // Reports the line of the current statement, or 0 before the first one.
                if (FProgress)
                    FProgress(FCur ? FCur->Line : 0);
                // Checked again because the callback may have requested the abort.
                if (FAbort.load(std::memory_order_relaxed))
                    throw TVbsAbort{};
            }
        }
    }

    // ---- statements ----------------------------------------------------------------------

    TFlow ExecBlock(const TVbsBlock& Block)
    {
        // Each nested block costs one depth unit.
        TDepthGuard guard(*this);
        // FCur is set before each statement so that errors and progress point at it.
        for (const TVbsStmtPtr& s : Block) {
            Tick();
            FCur = s.get();
            TFlow flow;
            // Without Resume Next, errors propagate straight out to the caller.
            if (!FFrame->ResumeNext) {
                flow = Exec(*s);
            } else {
                try {
                    flow = Exec(*s);
                } catch (const EScriptError& e) {
                    // An error raised because the host aborted must still end the run, not be
                    // absorbed.
                    if (FAbort.load())
                        throw TVbsAbort{};
                    // The failed statement is skipped and the run goes on with the next one in
                    // this block.
                    FErr->Set(e);
                    continue;
                } catch (const std::bad_alloc&) {
                    // Running out of memory inside a statement becomes error 7 and is absorbed
                    // like any other error.
                    FErr->Set(EScriptError(7));
                    continue;
                }
            }
            // Exit flows stop the block and travel outward.
            if (flow != TFlow::Normal)
                return flow;
        }
        return TFlow::Normal;
    }

    TFlow Exec(const TVbsStmt& S)
    {
        switch (S.Kind) {
        case TVbsStmtKind::Assign: ExecAssign(static_cast<const TVbsAssignStmt&>(S)); return TFlow::Normal;
        case TVbsStmtKind::Set: ExecSet(static_cast<const TVbsAssignStmt&>(S)); return TFlow::Normal;
        case TVbsStmtKind::Call: ExecCall(*static_cast<const TVbsCallStmt&>(S).Callee); return TFlow::Normal;
        case TVbsStmtKind::If: return ExecIf(static_cast<const TVbsIfStmt&>(S));
        case TVbsStmtKind::Select: return ExecSelect(static_cast<const TVbsSelectStmt&>(S));
        case TVbsStmtKind::For: return ExecFor(static_cast<const TVbsForStmt&>(S));
        case TVbsStmtKind::ForEach: return ExecForEach(static_cast<const TVbsForEachStmt&>(S));
        case TVbsStmtKind::Do: return ExecDo(static_cast<const TVbsDoStmt&>(S));
        // Any Exit other than Do or For leaves the current procedure.
        case TVbsStmtKind::Exit:
            switch (static_cast<const TVbsExitStmt&>(S).What) {
            case TVbsExitStmt::Do: return TFlow::ExitDo;
            case TVbsExitStmt::For: return TFlow::ExitFor;
            default: return TFlow::ExitProc;
            }
        case TVbsStmtKind::Dim:
        case TVbsStmtKind::ReDim: ExecDim(static_cast<const TVbsDimStmt&>(S)); return TFlow::Normal;
        case TVbsStmtKind::Erase: ExecErase(static_cast<const TVbsEraseStmt&>(S)); return TFlow::Normal;
        case TVbsStmtKind::OnError:
            // Both forms of On Error clear Err; only Resume Next makes ExecBlock absorb errors.
            FFrame->ResumeNext = static_cast<const TVbsOnErrorStmt&>(S).ResumeNext;
            FErr->Clear();
            return TFlow::Normal;
        case TVbsStmtKind::With: return ExecWith(static_cast<const TVbsWithStmt&>(S));
        }
        return TFlow::Normal;
    }

    // Each statement has its own function so that the recursive path keeps small frames.
    [[gnu::noinline]] void ExecAssign(const TVbsAssignStmt& A)
    {
        // The general path evaluates the whole right side before storing, which copies the string
        // at each concatenation.
        if (!AppendInPlace(A))
            Assign(*A.Target, Eval(*A.Value), false);
    }

    [[gnu::noinline]] void ExecSet(const TVbsAssignStmt& A)
    {
        TScriptValue v = Eval(*A.Value);
        // Set requires an object value, or error 424.
        if (!v.IsObject())
            throw EScriptError(424);
        Assign(*A.Target, std::move(v), true);
    }

    [[gnu::noinline]] void ExecCall(const TVbsExpr& Callee)
    {
        // Any other callee, or a name with arguments, is evaluated for its side effects and the
        // result dropped.
        if (Callee.Kind == TVbsExprKind::Name) {
            const auto& n = static_cast<const TVbsNameExpr&>(Callee);
            if ((n.Bind == TVbsBind::Local || n.Bind == TVbsBind::Global || n.Bind == TVbsBind::Constant) &&
                n.Args.empty()) {
                // A bare variable as a statement calls its object's default member.
                const TScriptValue v = n.Bind == TVbsBind::Constant ? n.Constant : Slot(n);
                // A bare non-object used as a statement gives error 13.
                if (!v.IsObject())
                    throw EScriptError(13);
                HostCall(v, QString(), {});
                return;
            }
        }
        // A procedure name evaluates through EvalName, which runs CallProc.
        Eval(Callee);
    }

    [[gnu::noinline]] TFlow ExecIf(const TVbsIfStmt& S)
    {
        // The branches are tested in order, and the first true condition wins.
        for (const auto& b : S.Branches)
            if (Condition(*b.Cond))
                return ExecBlock(b.Body);
        // With no true branch the Else block runs, which may hold no statements.
        return ExecBlock(S.Else);
    }

    [[gnu::noinline]] void ExecErase(const TVbsEraseStmt& S)
    {
        // Erase needs a real variable holding an array.
        TScriptValue& v = Variable(*S.Var);
        if (!v.IsArray())
            throw EScriptError(13);
        TScriptArray& a = v.MutableArr();
        // An array dimensioned with bounds by Dim keeps its shape and has each element reset to
        // Empty.
        if (a.Fixed) {
            for (TScriptValue& item : a.Items)
                item = TScriptValue();
        } else {
            // A dynamic array loses all dimensions and elements.
            a.Bounds.clear();
            a.Items.clear();
        }
    }

    [[gnu::noinline]] TFlow ExecWith(const TVbsWithStmt& W)
    {
        // The object is evaluated once and reused by every member reference without an object in
        // the block.
        FFrame->With.push_back(Eval(*W.Object));
        // Pops the With entry on every exit, including an exception or an Exit flow.
        struct TPop {
            std::vector<TScriptValue>& V;
            ~TPop() { V.pop_back(); }
        } pop{FFrame->With};
        return ExecBlock(W.Body);
    }

    bool Condition(const TVbsExpr& E)
    {
        const TScriptValue v = Eval(E);
        // Null counts as false.
        return !v.IsNull() && ScriptToBoolean(v);
    }

    TFlow ExecSelect(const TVbsSelectStmt& S)
    {
        // The test expression is evaluated once; case items are evaluated lazily, only until one
        // matches.
        const TScriptValue test = Eval(*S.Test);
        for (const auto& c : S.Cases) {
            for (const auto& item : c.Items) {
                bool match;
                switch (item.Kind) {
                // A VbsCompare result of 2, as with a Null operand, is never 0, so it does not
                // match.
                case TVbsSelectStmt::TItem::Value: match = VbsCompare(test, Eval(*item.A)) == 0; break;
                // Example: Case 3 To 7 with a test of 5 compares 5 against 3 and gets at least 0,
                // then against 7 and gets at most 0, so it matches; the upper bound is evaluated
                // only when the lower one passes.
                case TVbsSelectStmt::TItem::Range: {
                    const int lo = VbsCompare(test, Eval(*item.A));
                    match = lo != 2 && lo >= 0;
                    if (match) {
                        const int hi = VbsCompare(test, Eval(*item.B));
                        match = hi != 2 && hi <= 0;
                    }
                    break;
                }
                default: {
                    // Case Is <op> x applies the operator with the test on the left; a Null or
                    // false result does not match.
                    const TScriptValue r = VbsBinary(item.Op, test, Eval(*item.A));
                    match = !r.IsNull() && ScriptToBoolean(r);
                }
                }
                if (match)
                    return ExecBlock(c.Body);
            }
        }
        return S.HasElse ? ExecBlock(S.Else) : TFlow::Normal;
    }

    static TScriptValue LoopNumber(const TScriptValue& V)
    {
        // Loop bounds must convert to a number; a Null result gives error 94.
        const TScriptValue n = ScriptToNumber(V);
        if (n.IsNull())
            throw EScriptError(94);
        return n;
    }

    TFlow ExecFor(const TVbsForStmt& S)
    {
        // The variable is bound once, so the loop always writes the same slot.
        TScriptValue& var = Variable(*S.Var);
        const TScriptValue from = LoopNumber(Eval(*S.From));
        const TScriptValue to = LoopNumber(Eval(*S.To));
        // The end and step are evaluated once, before the first pass; without a Step clause the
        // step is Integer 1.
        const TScriptValue step = S.Step ? LoopNumber(Eval(*S.Step)) : TScriptValue::Integer(1);
        // The sign of the step picks the direction of the end test.
        const bool down = ScriptToDouble(step) < 0;
        var = from;
        for (;;) {
            Tick();
            // Example: For i = 1 To 3 runs with 1, 2 and 3; adding the step then gives 4, the
            // compare returns more than 0, and the loop ends. With Step -1 from 3 to 1, it ends
            // when i is 0.
            const int c = VbsCompare(var, to);
            // An incomparable result ends the loop.
            if (c == 2 || (down ? c < 0 : c > 0))
                break;
            const TFlow flow = ExecBlock(S.Body);
            if (flow == TFlow::ExitFor)
                break;
            if (flow != TFlow::Normal)
                return flow;
            // Uses the language's addition, so the variable's type follows VbsBinary's rules.
            var = VbsBinary(TVbsOp::Add, var, step);
        }
        return TFlow::Normal;
    }

    TFlow ExecForEach(const TVbsForEachStmt& S)
    {
        TScriptValue& var = Variable(*S.Var);
        const TScriptValue group = Eval(*S.Group);
        // Nothing gives 91; any other non-array gives 451.
        if (!group.IsArray())
            throw EScriptError(group.IsNothing() ? 91 : 451);
        // The loop walks the array as it was; the body changing the variable copies it.
        const std::shared_ptr<TScriptArray> items = group.Arr();
        // The shared pointer keeps this array alive and unchanged in place while the body runs.
        for (const TScriptValue& item : items->Items) {
            Tick();
            var = item;
            const TFlow flow = ExecBlock(S.Body);
            if (flow == TFlow::ExitFor)
                break;
            if (flow != TFlow::Normal)
                return flow;
        }
        return TFlow::Normal;
    }

    TFlow ExecDo(const TVbsDoStmt& S)
    {
        for (;;) {
            Tick();
            // With TestFirst, Condition equal to Until ends the loop: a While form stops on false,
            // an Until form on true. Without Cond, only Exit Do or an error ends it.
            if (S.TestFirst && S.Cond && Condition(*S.Cond) == S.Until)
                break;
            const TFlow flow = ExecBlock(S.Body);
            if (flow == TFlow::ExitDo)
                break;
            if (flow != TFlow::Normal)
                return flow;
            // The test-after form runs the body at least once.
            if (!S.TestFirst && S.Cond && Condition(*S.Cond) == S.Until)
                break;
        }
        return TFlow::Normal;
    }

    void ExecDim(const TVbsDimStmt& S)
    {
        // The statement's variables are handled in order; a plain Dim of a scalar needs no action
        // here.
        for (const auto& v : S.Vars) {
            if (!v.IsArray)
                continue;
            TScriptValue& slot = Variable(*v.Var);
            std::vector<int32_t> upper;
            for (const auto& b : v.Bounds)
                upper.push_back(ScriptToLong(Eval(*b)));
            // Dim a(n) gives a fixed array; Dim a() with no bounds gives an empty dynamic array.
            if (S.Kind == TVbsStmtKind::Dim) {
                slot = TScriptValue::Array(NewArray(upper, !upper.empty()));
                continue;
            }
            // ReDim of an array made by Dim with bounds gives error 10.
            if (slot.IsArray() && slot.Arr()->Fixed)
                throw EScriptError(10);
            // Without Preserve, or when the old value has no dimensions, ReDim starts fresh.
            if (!S.Preserve || !slot.IsArray() || slot.Arr()->Bounds.empty()) {
                slot = TScriptValue::Array(NewArray(upper, false));
                continue;
            }
            // Preserve may change only the last dimension, which is the outermost in storage.
            const TScriptArray& old = *slot.Arr();
            // Preserve keeps the number of dimensions, or gives error 9.
            if (old.Bounds.size() != upper.size())
                throw EScriptError(9);
            // Each dimension but the last must keep its size.
            for (size_t d = 0; d + 1 < upper.size(); ++d)
                if (old.Bounds[d].Lower != 0 || old.Bounds[d].Count != upper[d] + 1)
                    throw EScriptError(9);
            // Example: a(2,3) has 12 items; ReDim Preserve a(2,5) builds 18 and copies the first
            // 12 by flat position, which keeps every old element at its index because only the
            // last dimension grew.
            auto grown = NewArray(upper, false);
            // When shrinking, only the items that still fit are kept.
            const size_t keep = std::min(old.Items.size(), grown->Items.size());
            for (size_t i = 0; i < keep; ++i)
                grown->Items[i] = old.Items[i];
            slot = TScriptValue::Array(std::move(grown));
        }
    }

    static std::shared_ptr<TScriptArray> NewArray(const std::vector<int32_t>& Upper, bool Fixed)
    {
        // Every dimension has lower bound 0 and count upper plus 1.
        auto a = std::make_shared<TScriptArray>();
        a->Fixed = Fixed;
        int64_t total = 1;
        for (int32_t u : Upper) {
            // An upper bound of -1 gives an empty dimension; anything lower gives error 9.
            if (u < -1)
                throw EScriptError(9);
            a->Bounds.push_back({0, u + 1});
            total *= u + 1;
            // Checked after each dimension, so the 64-bit product never grows past 2^24 times 2^31
            // before the check stops it.
            if (total > kMaxArrayItems)
                throw EScriptError(7);
        }
        // With no bounds at all the array has no items, even though total is 1.
        a->Items.resize(Upper.empty() ? 0 : static_cast<size_t>(total));
        return a;
    }

    // ---- variables and assignment --------------------------------------------------------

    TScriptValue& Slot(const TVbsNameExpr& N)
    {
        // Locals go through Refs so that a ByRef parameter reaches the caller's variable.
        return N.Bind == TVbsBind::Local ? *FFrame->Refs[N.Index] : FGlobals[N.Index];
    }

    // The variable a name stands for; 500 or 501 when it is no variable.
    TScriptValue& Variable(const TVbsNameExpr& N)
    {
        if (N.Bind == TVbsBind::Local || N.Bind == TVbsBind::Global)
            return Slot(N);
        // An undefined name gives 500; a constant, procedure, builtin or other binding gives 501.
        throw EScriptError(N.Bind == TVbsBind::Undefined ? 500 : 501);
    }

    // s = s & a & "b": appends to s where it stands instead of copying it each time. Only
    // when the other operands cannot change s.
    bool AppendInPlace(const TVbsAssignStmt& A)
    {
        // Only a plain variable target with a concatenation on the right qualifies.
        if (A.Target->Kind != TVbsExprKind::Name || A.Value->Kind != TVbsExprKind::Binary)
            return false;
        const auto& target = static_cast<const TVbsNameExpr&>(*A.Target);
        if ((target.Bind != TVbsBind::Local && target.Bind != TVbsBind::Global) || !target.Args.empty() ||
            target.HasParens)
            return false;
        const TVbsExpr* e = A.Value.get();
        // Holds up to 16 right operands; longer chains take the general path.
        const TVbsExpr* parts[16];
        int n = 0;
        // Concatenation nests to the left, so s & a & "b" is ((s & a) & "b"): the walk collects
        // "b", then a, and stops at s.
        while (e->Kind == TVbsExprKind::Binary && static_cast<const TVbsBinaryExpr*>(e)->Op == TVbsOp::Concat) {
            const auto* b = static_cast<const TVbsBinaryExpr*>(e);
            // Each appended operand must be a literal or a plain variable or constant, so
            // evaluating it cannot run code that changes s.
            if (n == 16 || !IsPlain(*b->B))
                return false;
            parts[n++] = b->B.get();
            e = b->A.get();
        }
        if (n == 0 || e->Kind != TVbsExprKind::Name)
            return false;
        const auto& first = static_cast<const TVbsNameExpr&>(*e);
        // The leftmost operand must be the target itself.
        if (first.Bind != target.Bind || first.Index != target.Index || !first.Args.empty() || first.HasParens)
            return false;
        TScriptValue& slot = Slot(target);
        // A target that is not already a string uses the general path, which handles conversion.
        if (!slot.IsString())
            return false;
        // The tail is built first so that a failing part leaves s as it was.
        QString tail;
        // parts holds the operands from right to left, so walking down restores their written
        // order.
        for (int i = n - 1; i >= 0; --i) {
            const TScriptValue v = Eval(*parts[i]);
            // A Null operand adds nothing, as Null joins as an empty string here.
            if (!v.IsNull())
                tail += ScriptToString(v);
        }
        slot.MutableStr() += tail;
        return true;
    }

    static bool IsPlain(const TVbsExpr& E)
    {
        if (E.Kind == TVbsExprKind::Literal)
            return true;
        if (E.Kind != TVbsExprKind::Name)
            return false;
        const auto& n = static_cast<const TVbsNameExpr&>(E);
        return n.Args.empty() && !n.HasParens &&
               (n.Bind == TVbsBind::Local || n.Bind == TVbsBind::Global || n.Bind == TVbsBind::Constant);
    }

    // The value a Let stores: an object's default value.
    static TScriptValue LetValue(TScriptValue V) { return V.IsObject() ? ScriptDefaultValue(V) : V; }

    void Assign(const TVbsExpr& Target, TScriptValue Value, bool IsSet)
    {
        switch (Target.Kind) {
        case TVbsExprKind::Name: {
            const auto& n = static_cast<const TVbsNameExpr&>(Target);
            TScriptValue& slot = Variable(n);
            // A plain name takes the value directly; Set keeps the object, while Let keeps its
            // default value.
            if (n.Args.empty() && !n.HasParens) {
                slot = IsSet ? std::move(Value) : LetValue(std::move(Value));
                return;
            }
            // v(args) = x on an object variable writes the object's default member.
            if (slot.IsObject()) {
                const std::vector<TScriptValue> args = EvalArgs(n.Args);
                HostPut(slot, QString(), args, Value, IsSet);
                return;
            }
            if (!slot.IsArray())
                throw EScriptError(13);
            // The Let conversion happens before the indexes are evaluated.
            if (!IsSet)
                Value = LetValue(std::move(Value));
            const std::vector<int32_t> idx = EvalIndexes(n.Args);
            // The indexes may have run code that replaced the variable: take it again.
            TScriptValue& again = Variable(n);
            // Replacing the variable with a non-array while evaluating the indexes gives error 13.
            if (!again.IsArray())
                throw EScriptError(13);
            // Bounds checking is left to At.
            again.MutableArr().At(idx.data(), idx.size()) = std::move(Value);
            return;
        }
        case TVbsExprKind::Member: {
            const auto& m = static_cast<const TVbsMemberExpr&>(Target);
            // A member without an object, as in .Name = x, targets the innermost With object.
            const TScriptValue obj = m.Object ? Eval(*m.Object) : WithObject();
            const std::vector<TScriptValue> args = EvalArgs(m.Args);
            HostPut(obj, m.Name, args, Value, IsSet);
            return;
        }
        case TVbsExprKind::Index: {
            const auto& x = static_cast<const TVbsIndexExpr&>(Target);
            const TScriptValue base = Eval(*x.Base);
            // Only objects accept an indexed assignment through an expression base.
            if (!base.IsObject())
                throw EScriptError(501);
            const std::vector<TScriptValue> args = EvalArgs(x.Args);
            HostPut(base, QString(), args, Value, IsSet);
            return;
        }
        // Literals, operators and parentheses cannot be assigned to.
        default: throw EScriptError(501);
        }
    }

    // ---- expressions ---------------------------------------------------------------------

    TScriptValue Eval(const TVbsExpr& E)
    {
        // A Literal returns a copy of its stored value.
        switch (E.Kind) {
        case TVbsExprKind::Literal: return static_cast<const TVbsLiteralExpr&>(E).Value;
        case TVbsExprKind::Name: {
            const auto& n = static_cast<const TVbsNameExpr&>(E);
            // The common case of reading a plain variable skips the depth guard and EvalName.
            if ((n.Bind == TVbsBind::Local || n.Bind == TVbsBind::Global) && n.Args.empty() && !n.HasParens)
                return Slot(n);
            return EvalName(n);
        }
        case TVbsExprKind::Binary: return EvalBinary(static_cast<const TVbsBinaryExpr&>(E));
        case TVbsExprKind::Unary: return EvalUnary(static_cast<const TVbsUnaryExpr&>(E));
        case TVbsExprKind::Paren: return EvalParen(static_cast<const TVbsParenExpr&>(E));
        case TVbsExprKind::Member: return EvalMember(static_cast<const TVbsMemberExpr&>(E));
        case TVbsExprKind::Index: return EvalIndex(static_cast<const TVbsIndexExpr&>(E));
        }
        return TScriptValue();
    }

    [[gnu::noinline]] TScriptValue EvalBinary(const TVbsBinaryExpr& B)
    {
        TDepthGuard guard(*this);
        // The left operand is evaluated before the right, and both are always evaluated; nothing
        // short-circuits.
        const TScriptValue x = Eval(*B.A);
        return VbsBinary(B.Op, x, Eval(*B.B));
    }

    [[gnu::noinline]] TScriptValue EvalUnary(const TVbsUnaryExpr& U)
    {
        TDepthGuard guard(*this);
        return VbsUnary(U.Op, Eval(*U.A));
    }

    [[gnu::noinline]] TScriptValue EvalParen(const TVbsParenExpr& P)
    {
        TDepthGuard guard(*this);
        return Eval(*P.A);
    }

    [[gnu::noinline]] TScriptValue EvalIndex(const TVbsIndexExpr& X)
    {
        // Applies the arguments to whatever the base evaluates to.
        TDepthGuard guard(*this);
        return Apply(Eval(*X.Base), X.Args);
    }

    [[gnu::noinline]] TScriptValue EvalName(const TVbsNameExpr& N)
    {
        TDepthGuard guard(*this);
        switch (N.Bind) {
        case TVbsBind::Local:
        case TVbsBind::Global: return Apply(Slot(N), N.Args);
        case TVbsBind::Constant:
            if (!N.Args.empty())
                throw EScriptError(13);
            return N.Constant;
        // A procedure name always runs the procedure, with or without parentheses.
        case TVbsBind::Proc: return CallProc(*N.Proc, N.Args);
        case TVbsBind::NamedItem: {
            // Named items are found by the index the compiler assigned, which matches the item
            // order Execute passes in.
            const TScriptValue item = TScriptValue::Object(FItems[N.Index]);
            if (N.Args.empty() && !N.HasParens)
                return item;
            // With arguments or parentheses, the item's default member is called.
            return HostCall(item, QString(), EvalArgs(N.Args));
        }
        case TVbsBind::Err: {
            const TScriptValue err = TScriptValue::Object(FErr);
            if (N.Args.empty() && !N.HasParens)
                return err;
            return HostCall(err, QString(), EvalArgs(N.Args));
        }
        case TVbsBind::Builtin: {
            // Omitted arguments arrive as Missing; the count must lie between MinArgs and MaxArgs.
            const std::vector<TScriptValue> args = EvalArgs(N.Args);
            const int count = static_cast<int>(args.size());
            if (count < N.Fn->MinArgs || count > N.Fn->MaxArgs)
                throw EScriptError(450);
            // Required arguments may not be omitted, as in f(, 2).
            for (int i = 0; i < N.Fn->MinArgs; ++i)
                if (args[i].IsMissing())
                    throw EScriptError(450);
            return N.Fn->Fn(FContext, args);
        }
        case TVbsBind::Undefined: throw EScriptError(500);
        // An unbound name falls through to error 51.
        case TVbsBind::Unbound: break;
        }
        throw EScriptError(51);
    }

    // Value(Args): an element of an array or the default member of an object.
    TScriptValue Apply(const TScriptValue& V, const TVbsArgs& Args)
    {
        // Array indexing evaluates all indexes first; At checks them against the bounds.
        if (V.IsArray()) {
            const std::vector<int32_t> idx = EvalIndexes(Args);
            // Taken after the indexes, so the array being read stays alive until the element is
            // copied.
            const std::shared_ptr<TScriptArray> keep = V.Arr();
            return keep->At(idx.data(), idx.size());
        }
        if (V.IsObject())
            return HostCall(V, QString(), EvalArgs(Args));
        // Applying arguments to any other value gives error 13.
        throw EScriptError(13);
    }

    [[gnu::noinline]] TScriptValue EvalMember(const TVbsMemberExpr& M)
    {
        TDepthGuard guard(*this);
        const TScriptValue obj = M.Object ? Eval(*M.Object) : WithObject();
        return HostCall(obj, M.Name, EvalArgs(M.Args));
    }

    TScriptValue WithObject()
    {
        // A leading-dot member outside any With block of this frame gives error 424.
        if (FFrame->With.empty())
            throw EScriptError(424);
        return FFrame->With.back();
    }

    std::vector<TScriptValue> EvalArgs(const TVbsArgs& Args)
    {
        std::vector<TScriptValue> out;
        out.reserve(Args.size());
        // An omitted argument becomes Missing so the callee can tell it apart from Empty.
        for (const auto& a : Args)
            out.push_back(a ? Eval(*a) : TScriptValue::Missing());
        return out;
    }

    std::vector<int32_t> EvalIndexes(const TVbsArgs& Args)
    {
        std::vector<int32_t> out;
        out.reserve(Args.size());
        for (const auto& a : Args) {
            // An omitted array index gives error 9.
            if (!a)
                throw EScriptError(9);
            out.push_back(ScriptToLong(Eval(*a)));
        }
        return out;
    }

    // ---- calls ---------------------------------------------------------------------------

    TScriptValue CallProc(const TVbsProc& P, const TVbsArgs& Args)
    {
        // The argument count must match the parameter count exactly; there are no optional
        // parameters.
        if (Args.size() != P.Params.size())
            throw EScriptError(450);
        // A fresh frame per call keeps recursion and ResumeNext separate for each level.
        TFrame frame;
        // Values must not be resized after this point, because Refs points into it.
        frame.Values.resize(static_cast<size_t>(P.LocalCount));
        frame.Refs.resize(static_cast<size_t>(P.LocalCount));
        // Every local starts pointing at its own slot, and ByRef parameters are redirected below.
        for (size_t i = 0; i < frame.Values.size(); ++i)
            frame.Refs[i] = &frame.Values[i];
        // Arguments are taken in the caller's frame; a plain variable passed ByRef is shared.
        for (size_t i = 0; i < Args.size(); ++i) {
            const TVbsExpr* a = Args[i].get();
            // An omitted argument in a procedure call gives error 450.
            if (!a)
                throw EScriptError(450);
            if (!P.Params[i].ByVal && a->Kind == TVbsExprKind::Name) {
                const auto& n = static_cast<const TVbsNameExpr&>(*a);
                // Only a plain variable can be shared; any other ByRef argument is passed as a
                // copy of its value.
                if ((n.Bind == TVbsBind::Local || n.Bind == TVbsBind::Global) && n.Args.empty() && !n.HasParens) {
                    // Example: for Sub S(a, ByVal b) called as S x, y + 1, Refs[1] points at x's
                    // slot and Values[2] gets the value of y + 1.
                    frame.Refs[i + 1] = &Slot(n);
                    continue;
                }
            }
            // Arguments are evaluated in the caller's frame, since FFrame is switched only after
            // this loop.
            frame.Values[i + 1] = Eval(*a);
        }
        // The caller's frame comes back on every exit, including an exception.
        struct TRestore {
            TVbsRun& R;
            TFrame* Frame;
            ~TRestore() { R.FFrame = Frame; }
        } restore{*this, FFrame};
        const TVbsStmt* caller = FCur;
        FFrame = &frame;
        ExecBlock(P.Body);
        // Restored only on a normal return; after an error FCur still names the failing statement
        // inside the procedure, which Execute reports.
        FCur = caller;
        // Slot 0 holds the function's return value; a Sub returns Empty.
        return P.IsFunction ? std::move(frame.Values[0]) : TScriptValue();
    }

    TScriptValue HostCall(const TScriptValue& Obj, const QString& Name, const std::vector<TScriptValue>& Args)
    {
        IScriptObject& o = Target(Obj);
        try {
            // Errors thrown by the host object are translated by Rethrow.
            return o.GetOrCall(Name, Args);
        } catch (...) {
            Rethrow();
        }
    }

    void HostPut(const TScriptValue& Obj, const QString& Name, const std::vector<TScriptValue>& Args,
                 const TScriptValue& Value, bool IsSet)
    {
        IScriptObject& o = Target(Obj);
        try {
            if (IsSet)
                o.PutSet(Name, Args, Value);
            else
                o.PutLet(Name, Args, Value);
        } catch (...) {
            Rethrow();
        }
    }

    static IScriptObject& Target(const TScriptValue& Obj)
    {
        // A non-object gives 424; an object value with no object behind it, which is Nothing,
        // gives 91.
        if (!Obj.IsObject())
            throw EScriptError(424);
        if (!Obj.Obj())
            throw EScriptError(91);
        return *Obj.Obj();
    }

    // What a host object threw, as the script sees it: an abort ends the run, a script error
    // stays, anything else becomes error 440 with its message.
    [[noreturn]] void Rethrow()
    {
        // An abort wins over whatever the host threw.
        if (FAbort.load())
            throw TVbsAbort{};
        try {
            // Rethrows the exception currently in flight so it can be sorted by type; an exception
            // of any type not listed passes out unchanged and ends in Execute's catch-all.
            throw;
        } catch (const EScriptError&) {
            throw;
        } catch (const TVbsAbort&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw EScriptError(7);
        } catch (const std::exception& e) {
            // A standard exception's message becomes the description of error 440, with an empty
            // source.
            throw EScriptError(440, QString::fromStdString(e.what()), QString());
        }
    }

    // These four references belong to Execute's scope.
    const TVbsProgram& FProg;
    const std::vector<std::shared_ptr<IScriptObject>>& FItems;
    std::atomic<bool>& FAbort;
    const std::function<void(int)>& FProgress;
    // Sized once from the program's global count and never resized.
    std::vector<TScriptValue> FGlobals;
    // Shared so the Err object can also be handed to the script as a value.
    std::shared_ptr<TErrObject> FErr;
    TVbsCallContext FContext;
    // The frame in which names bound as Local are resolved.
    TFrame* FFrame = nullptr;
    // Read by Tick for progress and by Execute for the error position.
    const TVbsStmt* FCur = nullptr;
    // Units of nesting in use, checked by TDepthGuard against kMaxDepth.
    int FDepth = 0;
    char* FStackLimit = nullptr;
    // Ticks since the clock was last read.
    unsigned FTicks = 0;
    std::chrono::steady_clock::time_point FLastProgress;
};

} // namespace

TVbsEngine::TVbsEngine() = default;
TVbsEngine::~TVbsEngine() = default;

// Exposes the nesting limit to callers of the engine.
int TVbsEngine::MaxDepth() { return kMaxDepth; }

// During a run the items cannot be removed, so the run is aborted and the clearing waits for
// Execute to finish.
void TVbsEngine::Reset()
{
    if (FRunning) {
        FAbort = true;
        FResetPending = true;
        return;
    }
    FItems.clear();
}

// Names compare case-insensitively; a repeated name replaces the object and keeps its position,
// otherwise the item is appended.
void TVbsEngine::AddNamedItem(const QString& Name, std::shared_ptr<IScriptObject> Object)
{
    for (TItem& item : FItems)
        if (item.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            item.Object = std::move(Object);
            return;
        }
    FItems.push_back({Name, std::move(Object)});
}

// Takes effect at the next tick or host call; an abort set before Execute starts is cleared by it.
void TVbsEngine::Abort() { FAbort = true; }

void TVbsEngine::SetProgressCallback(std::function<void(int Line)> Callback) { FProgress = std::move(Callback); }

void TVbsEngine::SetUi(IScriptUi* Ui) { FUi = Ui; }

// Runs one script text from start to end and reports the outcome without letting exceptions
// escape.
TScriptResult TVbsEngine::Execute(const QString& Text)
{
    TScriptResult result;
    auto fail = [&](int Number, const QString& Description, const QString& Source, int Line, int Col) {
        result.Kind = TScriptResult::Error;
        result.Number = Number;
        result.Description = Description;
        result.Source = Source;
        result.Line = Line;
        result.Column = Col;
    };
    // A nested call, such as one from a host object during a run, gets error 5 and leaves the
    // running script alone.
    if (FRunning) {
        fail(5, ScriptErrorText(5), QString::fromLatin1(kScriptRuntimeSource), 0, 0);
        return result;
    }
    FRunning = true;
    // A fresh run starts unaborted.
    FAbort = false;
    // Clears the running state and performs any deferred Reset on every return path.
    struct TEnd {
        TVbsEngine& E;
        ~TEnd()
        {
            E.FRunning = false;
            if (E.FResetPending) {
                E.FResetPending = false;
                E.FItems.clear();
            }
        }
    } end{*this};

    TVbsBindContext context;
    std::vector<std::shared_ptr<IScriptObject>> items;
    // Names and objects go in the same order, so the compiler's item indexes match the run's item
    // vector.
    for (const TItem& item : FItems) {
        context.NamedItems.push_back(item.Name);
        items.push_back(item.Object);
    }
    std::unique_ptr<TVbsProgram> program;
    try {
        program = VbsCompile(Text, context);
    } catch (const EVbsCompileError& e) {
        // Compile errors carry their own line and column.
        fail(e.Number, e.Description, QStringLiteral("Microsoft VBScript compilation error"), e.Line, e.Col);
        return result;
    } catch (const std::bad_alloc&) {
        fail(7, ScriptErrorText(7), QStringLiteral("Microsoft VBScript compilation error"), 0, 0);
        return result;
    }

    // The run exists only for this call; its globals and Err start fresh each time.
    TVbsRun run(*program, items, FAbort, FProgress, FUi);
    // Reports the statement that was running when the run ended, or 0 if none had started.
    auto position = [&] {
        const TVbsStmt* s = run.Current();
        result.Line = s ? s->Line : 0;
        result.Column = s ? s->Col : 0;
    };
    try {
        run.Run();
    } catch (const TVbsAbort&) {
        result.Kind = TScriptResult::Aborted;
        position();
    } catch (const EScriptError& e) {
        // An error raised while the abort flag is set reports as an abort, not as that error.
        if (FAbort.load()) {
            result.Kind = TScriptResult::Aborted;
        } else {
            result.Kind = TScriptResult::Error;
            result.Number = e.Number();
            result.Description = e.Description();
            result.Source = e.Source();
        }
        position();
    } catch (const std::bad_alloc&) {
        // Out of memory outside any Resume Next becomes error 7.
        fail(7, ScriptErrorText(7), QString::fromLatin1(kScriptRuntimeSource), 0, 0);
        position();
    } catch (const std::exception& e) {
        // Other standard exceptions become error 440 with their message.
        if (FAbort.load())
            result.Kind = TScriptResult::Aborted;
        else
            fail(440, QString::fromStdString(e.what()), QString(), 0, 0);
        position();
    } catch (...) {
        // An exception of any other type gives error 51.
        fail(51, ScriptErrorText(51), QString::fromLatin1(kScriptRuntimeSource), 0, 0);
        position();
    }
    return result;
}
