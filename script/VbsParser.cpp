/*
 * Turns VBScript source text into a TVbsProgram tree and binds every name in it. TParser keeps one
 * lookahead token in FTok and builds the tree top-down. Statements are parsed by recursive descent
 * and expressions by precedence climbing over the BinaryPrecedence table. Dim, Const and parameter
 * declarations fill a global scope or one scope per procedure as they are met, and every name node
 * is recorded in FUses. Only after the whole text is parsed does Bind resolve those uses, global
 * code first, and store the slot counts. The first error throws EVbsCompileError carrying a number
 * and a source position, so no partial program is ever returned.
 */
#include "VbsParser.h"

#include "VbsBuiltins.h"

#include <QHash>

namespace {

// Nesting of blocks and parenthesised or unary expressions the parser follows, and the
// height of an expression tree (a long chain of operators builds a tall tree).
constexpr int kMaxNesting = 200;
// Each node's Depth is one more than its tallest child. A chain such as a + b + c + ... therefore
// grows one level per operator while FNesting stays flat, and only SetDepth's check against this
// limit stops it.
constexpr int kMaxExprDepth = 1000;

// Vars maps lower-cased names to slot indexes, and Consts holds values fixed at parse time. Count
// is the next free slot and also the scope's final size. In a procedure's scope, slot 0 is
// reserved for the result, so the first parameter gets slot 1.
struct TScope {
    QHash<QString, int> Vars;
    QHash<QString, TScriptValue> Consts;
    int Count = 0;
};

// One record per name node, kept until Bind runs after parsing. Expr points into the tree owned by
// FProg; the node lives on the heap, so moving its unique_ptr around the tree does not move it.
struct TUse {
    TVbsNameExpr* Expr;
    TVbsProc* Proc; // null: global code
    // Set only for ReDim targets. It lets Resolve still create the variable under Option Explicit.
    bool Declares;  // ReDim creates a variable that does not exist yet
};

// Error 445, with a message naming the construct. It is used for New, Class and Property.
[[noreturn]] void Refuse(const TVbsToken& T, const QString& What)
{
    throw EVbsCompileError{445, T.Line, T.Col, QStringLiteral("'%1' is not supported").arg(What)};
}

// A colon and the end of the text end a statement just as a newline does.
bool IsEndOfStatement(TVbsTok K) { return K == TVbsTok::NewLine || K == TVbsTok::Colon || K == TVbsTok::Eof; }

// Words such as explicit, preserve, step, error, resume and goto arrive as plain identifiers, so
// they are matched case-insensitively here.
bool IsWord(const TVbsToken& T, const char* Word)
{
    return T.Kind == TVbsTok::Ident && T.Text.compare(QLatin1String(Word), Qt::CaseInsensitive) == 0;
}

// A higher number binds tighter, and 0 marks a token that ends the expression. Op is written only
// when the result is non-zero. For a + b * c, + has 9 and * has 12, so b * c is parsed first as
// the right operand of +.
int BinaryPrecedence(TVbsTok K, TVbsOp& Op)
{
    switch (K) {
    case TVbsTok::KwImp: Op = TVbsOp::Imp; return 1;
    case TVbsTok::KwEqv: Op = TVbsOp::Eqv; return 2;
    case TVbsTok::KwXor: Op = TVbsOp::Xor; return 3;
    case TVbsTok::KwOr: Op = TVbsOp::Or; return 4;
    case TVbsTok::KwAnd: Op = TVbsOp::And; return 5;
    case TVbsTok::Eq: Op = TVbsOp::Eq; return 7;
    case TVbsTok::Ne: Op = TVbsOp::Ne; return 7;
    case TVbsTok::Lt: Op = TVbsOp::Lt; return 7;
    case TVbsTok::Gt: Op = TVbsOp::Gt; return 7;
    case TVbsTok::Le: Op = TVbsOp::Le; return 7;
    case TVbsTok::Ge: Op = TVbsOp::Ge; return 7;
    case TVbsTok::KwIs: Op = TVbsOp::Is; return 7;
    case TVbsTok::Amp: Op = TVbsOp::Concat; return 8;
    case TVbsTok::Plus: Op = TVbsOp::Add; return 9;
    case TVbsTok::Minus: Op = TVbsOp::Sub; return 9;
    case TVbsTok::KwMod: Op = TVbsOp::Mod; return 10;
    case TVbsTok::Backslash: Op = TVbsOp::IntDiv; return 11;
    case TVbsTok::Star: Op = TVbsOp::Mul; return 12;
    case TVbsTok::Slash: Op = TVbsOp::Div; return 12;
    case TVbsTok::Caret: Op = TVbsOp::Pow; return 14;
    default: return 0;
    }
}
// Not sits between And (5) and the comparisons (7). Not a = b parses as Not (a = b), while Not a
// And b parses as (Not a) And b.
constexpr int kNotPrecedence = 6;
// Only ^ (14) ranks above unary minus. So -2 ^ 2 parses as -(2 ^ 2), but -a * b parses as (-a) *
// b, because * (12) stops the operand.
constexpr int kNegPrecedence = 13;

class TParser {
public:
    TParser(const QString& Text, const TVbsBindContext& Context) : FLex(Text), FContext(Context) {}

    // Binding waits until every statement is parsed. That way, calls to a procedure defined
    // further down the text, and uses of a Const that appears later, still resolve. The first
    // Advance primes FTok.
    std::unique_ptr<TVbsProgram> Run()
    {
        FProg = std::make_unique<TVbsProgram>();
        Advance();
        for (;;) {
            SkipSeparators();
            if (FTok.Kind == TVbsTok::Eof)
                break;
            // TopLevel is true only here. That is what allows Option Explicit, Sub, Function,
            // Public and Private.
            ParseStatement(FProg->Body, true);
            ExpectEndOfStatement();
        }
        Bind();
        return std::move(FProg);
    }

private:
    // ---- tokens ------------------------------------------------------------------------

    void Advance() { FTok = FLex.Next(); }
    // The error is reported at the position of the current lookahead token.
    [[noreturn]] void Fail(int Number) { ThrowVbsCompileError(Number, FTok.Line, FTok.Col); }
    void Expect(TVbsTok K, int Number)
    {
        if (FTok.Kind != K)
            Fail(Number);
        Advance();
    }
    void SkipSeparators()
    {
        while (FTok.Kind == TVbsTok::NewLine || FTok.Kind == TVbsTok::Colon)
            Advance();
    }
    // The separator is left unconsumed. The caller's loop skips it with SkipSeparators.
    void ExpectEndOfStatement()
    {
        if (!IsEndOfStatement(FTok.Kind))
            Fail(1025);
    }
    QString ExpectIdent()
    {
        if (FTok.Kind != TVbsTok::Ident)
            Fail(1010);
        QString name = FTok.Text;
        Advance();
        return name;
    }

    // ParseExpr, ParseBlock and ParseInline each hold one guard for their whole duration, and the
    // destructor gives the level back when they return or unwind. Entering the 201st level throws
    // error 28.
    struct TNestGuard {
        explicit TNestGuard(TParser& P) : FP(P)
        {
            if (++FP.FNesting > kMaxNesting)
                throw EVbsCompileError{28, P.FTok.Line, P.FTok.Col, ScriptErrorText(28)};
        }
        ~TNestGuard() { --FP.FNesting; }
        TParser& FP;
    };

    template <class T>
    std::unique_ptr<T> Node(int Line, int Col)
    {
        auto n = std::make_unique<T>();
        n->Line = Line;
        n->Col = Col;
        return n;
    }

    // The height is the tallest child's height plus one. Going past kMaxExprDepth throws error 28
    // at this node's position.
    void SetDepth(TVbsExpr& E, int ChildDepth)
    {
        E.Depth = ChildDepth + 1;
        if (E.Depth > kMaxExprDepth)
            throw EVbsCompileError{28, E.Line, E.Col, ScriptErrorText(28)};
    }
    // Omitted arguments (null) are skipped, so an empty or all-omitted list gives 0.
    static int ArgsDepth(const TVbsArgs& Args)
    {
        int d = 0;
        for (const auto& a : Args)
            if (a)
                d = std::max(d, a->Depth);
        return d;
    }

    // ---- expressions -------------------------------------------------------------------

    TVbsExprPtr ParseExpr(int MinPrec = 0)
    {
        // Parenthesised and unary operands come back through here, so this guard is what limits
        // their nesting.
        TNestGuard guard(*this);
        return ParseBinaryRest(ParseUnary(), MinPrec);
    }

    // Precedence climbing. The right operand is parsed with prec + 1, so operators of equal rank
    // group to the left. For a - b - c, the inner call parses b and stops at the second - (9 <
    // 10), and the loop then builds (a - b) - c. The same holds for ^, so 2 ^ 3 ^ 2 is (2 ^ 3) ^
    // 2.
    TVbsExprPtr ParseBinaryRest(TVbsExprPtr Lhs, int MinPrec)
    {
        for (;;) {
            TVbsOp op;
            const int prec = BinaryPrecedence(FTok.Kind, op);
            if (prec == 0 || prec < MinPrec)
                return Lhs;
            auto b = Node<TVbsBinaryExpr>(FTok.Line, FTok.Col);
            Advance();
            b->Op = op;
            b->A = std::move(Lhs);
            b->B = ParseExpr(prec + 1);
            SetDepth(*b, std::max(b->A->Depth, b->B->Depth));
            Lhs = std::move(b);
        }
    }

    // Unary plus creates no node. Its operand is parsed at negation rank and returned as it is.
    TVbsExprPtr ParseUnary()
    {
        const TVbsToken t = FTok;
        if (t.Kind == TVbsTok::KwNot || t.Kind == TVbsTok::Minus) {
            Advance();
            auto u = Node<TVbsUnaryExpr>(t.Line, t.Col);
            u->Op = t.Kind == TVbsTok::KwNot ? TVbsOp::Not : TVbsOp::Neg;
            // The operand is a full ParseExpr at the unary rank, so it absorbs every following
            // operator that ranks at least that high.
            u->A = ParseExpr(t.Kind == TVbsTok::KwNot ? kNotPrecedence : kNegPrecedence);
            SetDepth(*u, u->A->Depth);
            return u;
        }
        if (t.Kind == TVbsTok::Plus) {
            Advance();
            return ParseExpr(kNegPrecedence);
        }
        return ParsePostfix();
    }

    // Called with FTok on "(". Omitted positions become null entries: f(a,,b) gives [a, null, b],
    // f(,) gives [null, null], and f() gives an empty list.
    void ParseArgs(TVbsArgs& Args)
    {
        Advance(); // (
        if (FTok.Kind == TVbsTok::RParen) {
            Advance();
            return;
        }
        for (;;) {
            if (FTok.Kind == TVbsTok::Comma || FTok.Kind == TVbsTok::RParen)
                Args.push_back(nullptr);
            else
                Args.push_back(ParseExpr());
            if (FTok.Kind != TVbsTok::Comma)
                break;
            Advance();
        }
        Expect(TVbsTok::RParen, 1006);
    }

    // Every name node goes to FUses together with the procedure being parsed, or null in global
    // code. That is how Resolve knows which local scope to search.
    std::unique_ptr<TVbsNameExpr> NameNode(const TVbsToken& T, bool Declares = false)
    {
        auto n = Node<TVbsNameExpr>(T.Line, T.Col);
        n->Name = T.Text;
        FUses.push_back({n.get(), FProc, Declares});
        return n;
    }

    TVbsExprPtr ParsePrimary()
    {
        const TVbsToken t = FTok;
        switch (t.Kind) {
        case TVbsTok::Ident: {
            Advance();
            auto n = NameNode(t);
            // Name(args) stays a single Name node. Whether it is a call or an array element is
            // left to its binding.
            if (FTok.Kind == TVbsTok::LParen) {
                n->HasParens = true;
                ParseArgs(n->Args);
                SetDepth(*n, ArgsDepth(n->Args));
            }
            return n;
        }
        // A leading dot starts a member with no object, which is the member form used inside a
        // With block.
        case TVbsTok::Dot: {
            Advance();
            return ParseMember(nullptr, t);
        }
        case TVbsTok::Number:
        case TVbsTok::String:
        case TVbsTok::KwTrue:
        case TVbsTok::KwFalse:
        case TVbsTok::KwEmpty:
        case TVbsTok::KwNull:
        // For Empty, the inner switch does nothing, so Value is left as TVbsLiteralExpr constructs
        // it.
        case TVbsTok::KwNothing: {
            auto l = Node<TVbsLiteralExpr>(t.Line, t.Col);
            switch (t.Kind) {
            case TVbsTok::Number: l->Value = t.Value; break;
            case TVbsTok::String: l->Value = TScriptValue::String(t.Text); break;
            case TVbsTok::KwTrue: l->Value = TScriptValue::Boolean(true); break;
            case TVbsTok::KwFalse: l->Value = TScriptValue::Boolean(false); break;
            case TVbsTok::KwNull: l->Value = TScriptValue::Null(); break;
            case TVbsTok::KwNothing: l->Value = TScriptValue::Object(nullptr); break;
            default: break;
            }
            Advance();
            return l;
        }
        // The parentheses are kept as a node rather than dropped. The call-statement code below
        // relies on this node to mark an argument passed by value.
        case TVbsTok::LParen: {
            Advance();
            auto p = Node<TVbsParenExpr>(t.Line, t.Col);
            p->A = ParseExpr();
            Expect(TVbsTok::RParen, 1006);
            SetDepth(*p, p->A->Depth);
            return p;
        }
        // Refuse and Fail both throw, so no case falls through. Any token that cannot start an
        // operand gives 1023.
        case TVbsTok::KwNew: Refuse(t, QStringLiteral("New"));
        case TVbsTok::KwMe: Fail(1037);
        default: Fail(1023);
        }
    }

    // After the dot: the member name and its arguments.
    TVbsExprPtr ParseMember(TVbsExprPtr Object, const TVbsToken& Dot)
    {
        if (FTok.Kind != TVbsTok::Ident)
            Fail(1010);
        auto m = Node<TVbsMemberExpr>(Dot.Line, Dot.Col);
        m->Name = FTok.Text;
        Advance();
        m->Object = std::move(Object);
        if (FTok.Kind == TVbsTok::LParen) {
            m->HasParens = true;
            ParseArgs(m->Args);
        }
        // A member with no object (inside a With block) takes its depth from its arguments alone.
        SetDepth(*m, std::max(m->Object ? m->Object->Depth : 0, ArgsDepth(m->Args)));
        return m;
    }

    // A literal is returned at once, so nothing is chained onto it and the following token is left
    // to the caller. A dot preceded by a space is not member access: in a With block, Foo .Bar is
    // a call of Foo with the argument .Bar.
    TVbsExprPtr ParsePostfix()
    {
        TVbsExprPtr e = ParsePrimary();
        if (e->Kind == TVbsExprKind::Literal)
            return e;
        for (;;) {
            if (FTok.Kind == TVbsTok::Dot && !FTok.SpaceBefore) {
                const TVbsToken dot = FTok;
                Advance();
                e = ParseMember(std::move(e), dot);
            } else if (FTok.Kind == TVbsTok::LParen) {
                auto x = Node<TVbsIndexExpr>(FTok.Line, FTok.Col);
                ParseArgs(x->Args);
                x->Base = std::move(e);
                SetDepth(*x, std::max(x->Base->Depth, ArgsDepth(x->Args)));
                e = std::move(x);
            } else {
                return e;
            }
        }
    }

    static bool IsCallable(const TVbsExpr& E)
    {
        return E.Kind == TVbsExprKind::Name || E.Kind == TVbsExprKind::Member || E.Kind == TVbsExprKind::Index;
    }

    // Returns the node's argument list and, through HasParens, the address of its parentheses
    // flag. Index nodes have no flag of their own, so they get a static true. ParseSimpleStatement
    // writes through the flag only for Name and Member nodes, so that static stays true.
    static TVbsArgs* ArgsOf(TVbsExpr& E, bool** HasParens)
    {
        static bool always = true;
        switch (E.Kind) {
        case TVbsExprKind::Name: *HasParens = &static_cast<TVbsNameExpr&>(E).HasParens; return &static_cast<TVbsNameExpr&>(E).Args;
        case TVbsExprKind::Member: *HasParens = &static_cast<TVbsMemberExpr&>(E).HasParens; return &static_cast<TVbsMemberExpr&>(E).Args;
        case TVbsExprKind::Index: *HasParens = &always; return &static_cast<TVbsIndexExpr&>(E).Args;
        default: *HasParens = nullptr; return nullptr;
        }
    }

    // The depth is taken before A is moved into the node.
    TVbsExprPtr WrapParen(TVbsExprPtr A)
    {
        auto p = Node<TVbsParenExpr>(A->Line, A->Col);
        SetDepth(*p, A->Depth);
        p->A = std::move(A);
        return p;
    }

    // ---- statements --------------------------------------------------------------------

    void ParseBlock(TVbsBlock& Out)
    {
        TNestGuard guard(*this);
        // A token that closes or continues an enclosing construct ends the block without being
        // consumed, and the caller checks that it is the right one. A stray Wend inside a Do body
        // returns here, and ParseDo then fails with 1019.
        for (;;) {
            SkipSeparators();
            switch (FTok.Kind) {
            case TVbsTok::Eof:
            case TVbsTok::KwEnd:
            case TVbsTok::KwElse:
            case TVbsTok::KwElseIf:
            case TVbsTok::KwCase:
            case TVbsTok::KwNext:
            case TVbsTok::KwLoop:
            case TVbsTok::KwWend: return;
            default: break;
            }
            ParseStatement(Out, false);
            ExpectEndOfStatement();
        }
    }

    // Closers take two tokens, as in End If. A missing End gives 1014, and the wrong second word
    // gives Number.
    void ExpectEnd(TVbsTok What, int Number)
    {
        if (FTok.Kind != TVbsTok::KwEnd)
            Fail(1014);
        Advance();
        Expect(What, Number);
    }

    // Returns the raw pointer so the caller can keep filling the statement after Out has taken
    // ownership.
    template <class T>
    T* Add(TVbsBlock& Out, std::unique_ptr<T> S)
    {
        T* raw = S.get();
        Out.push_back(std::move(S));
        return raw;
    }

    void ParseStatement(TVbsBlock& Out, bool TopLevel)
    {
        const TVbsToken t = FTok;
        // The Option statement itself does not count, so Option Explicit may be repeated at the
        // start of the text. Any other statement before it, or Option inside a block, gives 1042.
        if (t.Kind != TVbsTok::KwOption)
            FSeenStatement = true;
        switch (t.Kind) {
        case TVbsTok::KwOption:
            Advance();
            if (!IsWord(FTok, "explicit"))
                Fail(1002);
            if (FSeenStatement || !TopLevel)
                ThrowVbsCompileError(1042, t.Line, t.Col);
            Advance();
            FProg->OptionExplicit = true;
            return;
        case TVbsTok::KwPublic:
        case TVbsTok::KwPrivate:
            // Public and Private are allowed only in global code outside procedures. After them,
            // Sub or Function starts a procedure, Const starts a constant, and anything else is
            // parsed as Dim. ParseProc and ParseConst are entered with FTok still on their
            // keyword.
            if (FProc || !TopLevel)
                Fail(1024);
            Advance();
            if (FTok.Kind == TVbsTok::KwSub || FTok.Kind == TVbsTok::KwFunction)
                return ParseProc();
            if (FTok.Kind == TVbsTok::KwConst)
                return ParseConst();
            return ParseDim(Out, t, false);
        case TVbsTok::KwDim: Advance(); return ParseDim(Out, t, false);
        case TVbsTok::KwReDim: Advance(); return ParseDim(Out, t, true);
        case TVbsTok::KwConst: return ParseConst();
        // Erase takes exactly one name.
        case TVbsTok::KwErase: {
            Advance();
            auto s = Node<TVbsEraseStmt>(t.Line, t.Col);
            if (FTok.Kind != TVbsTok::Ident)
                Fail(1010);
            s->Var = NameNode(FTok);
            Advance();
            Add(Out, std::move(s));
            return;
        }
        case TVbsTok::KwIf: return ParseIf(Out);
        case TVbsTok::KwSelect: return ParseSelect(Out);
        case TVbsTok::KwFor: return ParseFor(Out);
        case TVbsTok::KwDo: return ParseDo(Out);
        // While...Wend reuses the Do node with only Cond and Body set. FDoDepth is not raised
        // here, so Exit Do inside While...Wend is accepted only when an enclosing Do exists.
        case TVbsTok::KwWhile: {
            Advance();
            auto s = Node<TVbsDoStmt>(t.Line, t.Col);
            s->Cond = ParseExpr();
            ExpectEndOfStatement();
            ParseBlock(s->Body);
            Expect(TVbsTok::KwWend, 1018);
            Add(Out, std::move(s));
            return;
        }
        case TVbsTok::KwExit: return ParseExit(Out);
        case TVbsTok::KwWith: {
            Advance();
            auto s = Node<TVbsWithStmt>(t.Line, t.Col);
            s->Object = ParseExpr();
            ExpectEndOfStatement();
            ParseBlock(s->Body);
            ExpectEnd(TVbsTok::KwWith, 1029);
            Add(Out, std::move(s));
            return;
        }
        // A procedure may only start in global code, never inside a block or another procedure.
        case TVbsTok::KwSub:
        case TVbsTok::KwFunction:
            if (FProc || !TopLevel)
                Fail(1024);
            return ParseProc();
        case TVbsTok::KwCall: {
            Advance();
            auto s = Node<TVbsCallStmt>(t.Line, t.Col);
            // Only a postfix chain is parsed. With Call, arguments must be inside the parentheses,
            // and anything after the chain fails the end-of-statement check with 1025.
            s->Callee = ParsePostfix();
            if (!IsCallable(*s->Callee))
                ThrowVbsCompileError(1010, s->Callee->Line, s->Callee->Col);
            Add(Out, std::move(s));
            return;
        }
        case TVbsTok::KwSet:
        case TVbsTok::KwLet: {
            Advance();
            auto s = Node<TVbsAssignStmt>(t.Line, t.Col);
            // Let produces the same node as a plain assignment. Only Set is marked differently.
            s->Kind = t.Kind == TVbsTok::KwSet ? TVbsStmtKind::Set : TVbsStmtKind::Assign;
            if (FTok.Kind != TVbsTok::Ident && FTok.Kind != TVbsTok::Dot)
                Fail(1010);
            s->Target = ParsePostfix();
            Expect(TVbsTok::Eq, 1011);
            s->Value = ParseExpr();
            Add(Out, std::move(s));
            return;
        }
        case TVbsTok::KwOn: {
            Advance();
            if (!IsWord(FTok, "error"))
                Fail(1002);
            Advance();
            auto s = Node<TVbsOnErrorStmt>(t.Line, t.Col);
            // Resume is an identifier, but Next is the keyword token. GoTo accepts only the
            // integral literal 0, and that form leaves ResumeNext as the node constructs it.
            if (IsWord(FTok, "resume")) {
                Advance();
                Expect(TVbsTok::KwNext, 1002);
                s->ResumeNext = true;
            } else if (IsWord(FTok, "goto")) {
                Advance();
                if (FTok.Kind != TVbsTok::Number || !FTok.Value.IsIntegral() || FTok.Value.Int() != 0)
                    Fail(1002);
                Advance();
            } else {
                Fail(1002);
            }
            Add(Out, std::move(s));
            return;
        }
        // Class and Property are refused with 445. Me, Loop and Next outside their proper place
        // each fail with their own number.
        case TVbsTok::KwClass: Refuse(t, QStringLiteral("Class"));
        case TVbsTok::KwProperty: Refuse(t, QStringLiteral("Property"));
        case TVbsTok::KwMe: Fail(1037);
        case TVbsTok::KwLoop: Fail(1038);
        case TVbsTok::KwNext: Fail(1055);
        case TVbsTok::Ident:
        case TVbsTok::Dot: return ParseSimpleStatement(Out);
        default: Fail(1024);
        }
    }

    // An assignment or a call statement: both start with a name or member chain.
    void ParseSimpleStatement(TVbsBlock& Out)
    {
        const TVbsToken t = FTok;
        // The chain is parsed before the kind of statement is known. An "=" right after it makes
        // an assignment, so in statement position "=" never compares.
        TVbsExprPtr chain = ParsePostfix();
        if (FTok.Kind == TVbsTok::Eq) {
            Advance();
            auto s = Node<TVbsAssignStmt>(t.Line, t.Col);
            s->Kind = TVbsStmtKind::Assign;
            s->Target = std::move(chain);
            s->Value = ParseExpr();
            Add(Out, std::move(s));
            return;
        }
        if (!IsCallable(*chain))
            Fail(1024);
        bool* hasParens = nullptr;
        TVbsArgs* args = ArgsOf(*chain, &hasParens);
        auto s = Node<TVbsCallStmt>(t.Line, t.Col);
        // Else also ends the statement, so If c Then Foo(a) Else Bar works on one line.
        const bool ends = IsEndOfStatement(FTok.Kind) || FTok.Kind == TVbsTok::KwElse;
        if (ends) {
            // Foo(a): the parentheses belong to the argument, which is passed by value.
            if (*hasParens && args->size() > 1)
                ThrowVbsCompileError(1044, t.Line, t.Col);
            if (*hasParens && args->size() == 1 && (*args)[0])
                (*args)[0] = WrapParen(std::move((*args)[0]));
            s->Callee = std::move(chain);
            Add(Out, std::move(s));
            return;
        }
        // Arguments without parentheses. A parenthesised group right after the name was the
        // start of the first argument: Foo (a) + 1, b.
        TVbsArgs callArgs;
        // For Foo (a) + 1, b, ParsePrimary took (a) as Foo's own arguments. Here (a) is wrapped,
        // ParseBinaryRest adds + 1, and the arguments become [(a) + 1, b]. Foo then has no
        // parentheses.
        if (*hasParens) {
            // A group followed by more text must hold exactly one argument that is not omitted.
            // Foo(a, b) c and Foo() c both give 1025.
            if (args->size() != 1 || !(*args)[0])
                Fail(1025);
            TVbsExprPtr first = WrapParen(std::move((*args)[0]));
            args->clear();
            // f(x) (a), b calls what f(x) returns; a name or member loses its parentheses.
            if (chain->Kind != TVbsExprKind::Index)
                *hasParens = false;
            // MinPrec 0 lets the whole operator tail that follows the group join the first
            // argument.
            callArgs.push_back(ParseBinaryRest(std::move(first), 0));
            if (FTok.Kind == TVbsTok::Comma) {
                Advance();
                ParseArgList(callArgs);
            }
        } else {
            ParseArgList(callArgs);
        }
        *args = std::move(callArgs);
        // The argument list is stored back in the chain's own node. For f(x) (a), the Index node's
        // arguments become [(a)] while its Base, f(x), keeps [x].
        s->Callee = std::move(chain);
        Add(Out, std::move(s));
    }

    // a, , b up to the end of the statement.
    void ParseArgList(TVbsArgs& Args)
    {
        // A leading comma gives an omitted first argument, and a trailing comma adds an omitted
        // last one. Foo , b gives [null, b], and Foo a, gives [a, null].
        for (;;) {
            if (FTok.Kind == TVbsTok::Comma)
                Args.push_back(nullptr);
            else
                Args.push_back(ParseExpr());
            if (FTok.Kind != TVbsTok::Comma)
                return;
            Advance();
            if (IsEndOfStatement(FTok.Kind)) {
                Args.push_back(nullptr);
                return;
            }
        }
    }

    // One statement node holds every name on the line. Dim names are declared right away, so Dim
    // a, a fails with 1041. ReDim names are not declared; they are only flagged so Bind may create
    // them. Dim bounds must be integral literals (1026), ReDim bounds may be any expression, and
    // ReDim needs parentheses (1005). Dim a() gives an array with no bounds.
    void ParseDim(TVbsBlock& Out, const TVbsToken& T, bool ReDim)
    {
        auto s = std::make_unique<TVbsDimStmt>(ReDim ? TVbsStmtKind::ReDim : TVbsStmtKind::Dim);
        s->Line = T.Line;
        s->Col = T.Col;
        if (ReDim && IsWord(FTok, "preserve")) {
            s->Preserve = true;
            Advance();
        }
        for (;;) {
            if (FTok.Kind != TVbsTok::Ident)
                Fail(1010);
            const TVbsToken name = FTok;
            Advance();
            TVbsDimStmt::TVar v;
            v.Var = NameNode(name, ReDim);
            if (!ReDim)
                Declare(name);
            if (FTok.Kind == TVbsTok::LParen) {
                v.IsArray = true;
                Advance();
                if (FTok.Kind != TVbsTok::RParen) {
                    for (;;) {
                        if (ReDim) {
                            v.Bounds.push_back(ParseExpr());
                        } else {
                            if (FTok.Kind != TVbsTok::Number || !FTok.Value.IsIntegral())
                                Fail(1026);
                            auto l = Node<TVbsLiteralExpr>(FTok.Line, FTok.Col);
                            l->Value = FTok.Value;
                            v.Bounds.push_back(std::move(l));
                            Advance();
                        }
                        if (FTok.Kind != TVbsTok::Comma)
                            break;
                        Advance();
                    }
                }
                Expect(TVbsTok::RParen, 1006);
            } else if (ReDim) {
                Fail(1005);
            }
            s->Vars.push_back(std::move(v));
            if (FTok.Kind != TVbsTok::Comma)
                break;
            Advance();
        }
        Add(Out, std::move(s));
    }

    // No statement node is emitted. The value is computed now and stored in the current scope's
    // Consts. Because Bind runs after parsing, a use that comes before the Const line still
    // resolves to it. A sign is allowed only before a number: -5 is negated through VbsUnary, and
    // -"a" gives 1045.
    void ParseConst()
    {
        Advance();
        for (;;) {
            if (FTok.Kind != TVbsTok::Ident)
                Fail(1010);
            const TVbsToken name = FTok;
            Advance();
            Expect(TVbsTok::Eq, 1011);
            bool negative = false;
            if (FTok.Kind == TVbsTok::Minus || FTok.Kind == TVbsTok::Plus) {
                negative = FTok.Kind == TVbsTok::Minus;
                Advance();
                if (FTok.Kind != TVbsTok::Number)
                    Fail(1045);
            }
            TScriptValue value;
            switch (FTok.Kind) {
            case TVbsTok::Number: value = negative ? VbsUnary(TVbsOp::Neg, FTok.Value) : FTok.Value; break;
            case TVbsTok::String: value = TScriptValue::String(FTok.Text); break;
            case TVbsTok::KwTrue: value = TScriptValue::Boolean(true); break;
            case TVbsTok::KwFalse: value = TScriptValue::Boolean(false); break;
            case TVbsTok::KwNull: value = TScriptValue::Null(); break;
            // Empty leaves value as a default-constructed TScriptValue.
            case TVbsTok::KwEmpty: break;
            case TVbsTok::KwNothing: value = TScriptValue::Object(nullptr); break;
            default: Fail(1045);
            }
            Advance();
            TScope& scope = CurrentScope();
            const QString key = name.Text.toLower();
            // A clash with a variable or constant of the same scope gives 1041. Clashes between
            // procedures and globals are checked later, in Bind.
            if (scope.Vars.contains(key) || scope.Consts.contains(key))
                ThrowVbsCompileError(1041, name.Line, name.Col);
            scope.Consts.insert(key, value);
            if (FTok.Kind != TVbsTok::Comma)
                return;
            Advance();
        }
    }

    void ParseIf(TVbsBlock& Out)
    {
        auto s = Node<TVbsIfStmt>(FTok.Line, FTok.Col);
        // The raw pointer stays valid after Add moves the node into Out, and the branches are
        // filled through it.
        TVbsIfStmt* raw = s.get();
        Advance();
        TVbsIfStmt::TBranch first;
        first.Cond = ParseExpr();
        Expect(TVbsTok::KwThen, 1017);
        Add(Out, std::move(s));
        // Any token after Then other than a newline or the end of the text selects the single-line
        // form, which has no End If.
        if (FTok.Kind != TVbsTok::NewLine && FTok.Kind != TVbsTok::Eof) {
            // One line: If c Then a : b Else d
            ParseInline(first.Body);
            raw->Branches.push_back(std::move(first));
            if (FTok.Kind == TVbsTok::KwElse) {
                Advance();
                ParseInline(raw->Else);
            }
            return;
        }
        ParseBlock(first.Body);
        raw->Branches.push_back(std::move(first));
        while (FTok.Kind == TVbsTok::KwElseIf) {
            Advance();
            TVbsIfStmt::TBranch b;
            b.Cond = ParseExpr();
            Expect(TVbsTok::KwThen, 1017);
            ParseBlock(b.Body);
            raw->Branches.push_back(std::move(b));
        }
        if (FTok.Kind == TVbsTok::KwElse) {
            Advance();
            ParseBlock(raw->Else);
        }
        ExpectEnd(TVbsTok::KwIf, 1012);
    }

    // Colon-separated statements are parsed until a newline, the end of the text, or Else. In If a
    // Then If b Then x Else y, the inner call stops at Else, so the inner If takes it.
    void ParseInline(TVbsBlock& Out)
    {
        TNestGuard guard(*this);
        for (;;) {
            ParseStatement(Out, false);
            if (FTok.Kind != TVbsTok::Colon)
                return;
            while (FTok.Kind == TVbsTok::Colon)
                Advance();
            if (FTok.Kind == TVbsTok::NewLine || FTok.Kind == TVbsTok::Eof || FTok.Kind == TVbsTok::KwElse)
                return;
        }
    }

    void ParseSelect(TVbsBlock& Out)
    {
        auto s = Node<TVbsSelectStmt>(FTok.Line, FTok.Col);
        Advance();
        Expect(TVbsTok::KwCase, 1021);
        s->Test = ParseExpr();
        ExpectEndOfStatement();
        // Separators are skipped so the first Case can start on a following line. A statement
        // placed before the first Case reaches ExpectEnd and gives 1014.
        SkipSeparators();
        while (FTok.Kind == TVbsTok::KwCase) {
            Advance();
            // Case Else closes the list. A Case after it stops its block and then fails at
            // ExpectEnd.
            if (FTok.Kind == TVbsTok::KwElse) {
                Advance();
                s->HasElse = true;
                ParseBlock(s->Else);
                break;
            }
            TVbsSelectStmt::TCase c;
            for (;;) {
                TVbsSelectStmt::TItem item;
                if (FTok.Kind == TVbsTok::KwIs) {
                    Advance();
                    TVbsOp op;
                    // Only rank-7 operators other than Is are allowed, so Case Is > 10 is accepted
                    // but Case Is Is x gives 1002.
                    if (BinaryPrecedence(FTok.Kind, op) != 7 || op == TVbsOp::Is)
                        Fail(1002);
                    Advance();
                    item.Kind = TVbsSelectStmt::TItem::Is;
                    item.Op = op;
                    item.A = ParseExpr();
                } else {
                    // A plain item keeps the item kind it is constructed with, and To turns it
                    // into a range: Case 1 To 5, Is > 10, 7 gives three items.
                    item.A = ParseExpr();
                    if (FTok.Kind == TVbsTok::KwTo) {
                        Advance();
                        item.Kind = TVbsSelectStmt::TItem::Range;
                        item.B = ParseExpr();
                    }
                }
                c.Items.push_back(std::move(item));
                if (FTok.Kind != TVbsTok::Comma)
                    break;
                Advance();
            }
            ParseBlock(c.Body);
            s->Cases.push_back(std::move(c));
        }
        ExpectEnd(TVbsTok::KwSelect, 1022);
        Add(Out, std::move(s));
    }

    void ParseFor(TVbsBlock& Out)
    {
        const TVbsToken t = FTok;
        Advance();
        if (FTok.Kind == TVbsTok::KwEach) {
            Advance();
            auto s = Node<TVbsForEachStmt>(t.Line, t.Col);
            if (FTok.Kind != TVbsTok::Ident)
                Fail(1010);
            s->Var = NameNode(FTok);
            Advance();
            Expect(TVbsTok::KwIn, 1046);
            s->Group = ParseExpr();
            ExpectEndOfStatement();
            // FForDepth counts enclosing For loops so that Exit For can be checked at parse time.
            ++FForDepth;
            ParseBlock(s->Body);
            --FForDepth;
            Expect(TVbsTok::KwNext, 1020);
            Add(Out, std::move(s));
            return;
        }
        auto s = Node<TVbsForStmt>(t.Line, t.Col);
        if (FTok.Kind != TVbsTok::Ident)
            Fail(1010);
        s->Var = NameNode(FTok);
        Advance();
        Expect(TVbsTok::Eq, 1011);
        s->From = ParseExpr();
        Expect(TVbsTok::KwTo, 1013);
        s->To = ParseExpr();
        // Step is an identifier word, and the step expression is optional; Step stays null without
        // it.
        if (IsWord(FTok, "step")) {
            Advance();
            s->Step = ParseExpr();
        }
        ExpectEndOfStatement();
        ++FForDepth;
        ParseBlock(s->Body);
        --FForDepth;
        Expect(TVbsTok::KwNext, 1020);
        Add(Out, std::move(s));
    }

    void ParseDo(TVbsBlock& Out)
    {
        auto s = Node<TVbsDoStmt>(FTok.Line, FTok.Col);
        Advance();
        // The condition may come at the top or at the bottom, but not at both (1025). Without
        // either, the loop runs until an Exit.
        if (FTok.Kind == TVbsTok::KwWhile || FTok.Kind == TVbsTok::KwUntil) {
            s->Until = FTok.Kind == TVbsTok::KwUntil;
            Advance();
            s->Cond = ParseExpr();
        }
        if (!IsEndOfStatement(FTok.Kind))
            Fail(1027);
        ++FDoDepth;
        ParseBlock(s->Body);
        --FDoDepth;
        Expect(TVbsTok::KwLoop, 1019);
        if (FTok.Kind == TVbsTok::KwWhile || FTok.Kind == TVbsTok::KwUntil) {
            if (s->Cond)
                Fail(1025);
            s->Until = FTok.Kind == TVbsTok::KwUntil;
            // Only the bottom-test form sets TestFirst. The top-test and While forms keep the
            // value the node is constructed with.
            s->TestFirst = false;
            Advance();
            s->Cond = ParseExpr();
        }
        Add(Out, std::move(s));
    }

    void ParseExit(TVbsBlock& Out)
    {
        auto s = Node<TVbsExitStmt>(FTok.Line, FTok.Col);
        Advance();
        bool ok = false;
        // Each Exit is checked against its context: Do and For need an enclosing loop of that kind
        // inside the same procedure or global code. Exit Sub is allowed only inside a Sub, and
        // Exit Function only inside a Function. Otherwise the error is 1039.
        switch (FTok.Kind) {
        case TVbsTok::KwDo: s->What = TVbsExitStmt::Do; ok = FDoDepth > 0; break;
        case TVbsTok::KwFor: s->What = TVbsExitStmt::For; ok = FForDepth > 0; break;
        case TVbsTok::KwSub: s->What = TVbsExitStmt::Proc; ok = FProc && !FProc->IsFunction; break;
        case TVbsTok::KwFunction: s->What = TVbsExitStmt::Proc; ok = FProc && FProc->IsFunction; break;
        case TVbsTok::KwProperty: Refuse(FTok, QStringLiteral("Property"));
        default: break;
        }
        if (!ok)
            Fail(1039);
        Advance();
        Add(Out, std::move(s));
    }

    void ParseProc()
    {
        const TVbsToken t = FTok;
        Advance();
        auto proc = std::make_unique<TVbsProc>();
        proc->IsFunction = t.Kind == TVbsTok::KwFunction;
        proc->Line = t.Line;
        proc->Col = t.Col;
        const TVbsToken name = FTok;
        proc->Name = ExpectIdent();
        const QString key = proc->Name.toLower();
        // Procedure names are unique regardless of case. A second Sub foo after Function Foo gives
        // 1041.
        if (FProcs.contains(key))
            ThrowVbsCompileError(1041, name.Line, name.Col);
        FProcs.insert(key, proc.get());
        FProc = proc.get();
        TScope& scope = FLocals[proc.get()];
        // The result slot is reserved for a Sub as well, so locals always start at 1.
        scope.Count = 1; // the function result
        if (FTok.Kind == TVbsTok::LParen) {
            Advance();
            while (FTok.Kind != TVbsTok::RParen) {
                TVbsProc::TParam p;
                // Without ByVal or ByRef, ByVal keeps the value TParam is constructed with.
                if (FTok.Kind == TVbsTok::KwByVal || FTok.Kind == TVbsTok::KwByRef) {
                    p.ByVal = FTok.Kind == TVbsTok::KwByVal;
                    Advance();
                }
                const TVbsToken pn = FTok;
                p.Name = ExpectIdent();
                // An array parameter a() is accepted, and its parentheses are discarded.
                if (FTok.Kind == TVbsTok::LParen) {
                    Advance();
                    Expect(TVbsTok::RParen, 1006);
                }
                Declare(pn);
                proc->Params.push_back(p);
                if (FTok.Kind != TVbsTok::Comma)
                    break;
                Advance();
            }
            Expect(TVbsTok::RParen, 1006);
        }
        ExpectEndOfStatement();
        // The loop depths are saved and zeroed around the body, so Exit Do or Exit For inside the
        // procedure counts only the procedure's own loops.
        const int doDepth = FDoDepth, forDepth = FForDepth;
        FDoDepth = FForDepth = 0;
        ParseBlock(proc->Body);
        FDoDepth = doDepth;
        FForDepth = forDepth;
        ExpectEnd(proc->IsFunction ? TVbsTok::KwFunction : TVbsTok::KwSub, proc->IsFunction ? 1015 : 1016);
        // Cleared so that the statements after End Sub are treated as global code again.
        FProc = nullptr;
        FProg->Procs.push_back(std::move(proc));
    }

    // ---- names -------------------------------------------------------------------------

    TScope& CurrentScope() { return FProc ? FLocals[FProc] : FGlobal; }

    // Slots follow declaration order: in global code, Dim b, A gives b slot 0 and a slot 1.
    void Declare(const TVbsToken& Name)
    {
        TScope& scope = CurrentScope();
        const QString key = Name.Text.toLower();
        if (scope.Vars.contains(key) || scope.Consts.contains(key))
            ThrowVbsCompileError(1041, Name.Line, Name.Col);
        scope.Vars.insert(key, scope.Count++);
    }

    // No clash check is needed here, because Resolve calls this only after every lookup has
    // failed.
    static int DeclareImplicit(TScope& Scope, const QString& Key)
    {
        const int slot = Scope.Count++;
        Scope.Vars.insert(Key, slot);
        return slot;
    }

    void Bind()
    {
        // Procedure names are checked only against global variables and constants. A local with a
        // procedure's name is allowed and hides the procedure inside its own procedure, because
        // Resolve searches locals first.
        for (auto it = FProcs.cbegin(); it != FProcs.cend(); ++it)
            if (FGlobal.Vars.contains(it.key()) || FGlobal.Consts.contains(it.key()))
                ThrowVbsCompileError(1041, it.value()->Line, it.value()->Col);
        // Global code first: its implicit variables are globals that procedures then see.
        for (const TUse& u : FUses)
            if (!u.Proc)
                Resolve(u);
        // Procedure uses come second. A name first assigned implicitly anywhere in global code,
        // even below the procedure, is then a global there, not a new local.
        for (const TUse& u : FUses)
            if (u.Proc)
                Resolve(u);
        // The counts are read after resolution, so they include the implicitly created slots.
        FProg->GlobalCount = FGlobal.Count;
        for (auto& p : FProg->Procs)
            p->LocalCount = FLocals[p.get()].Count;
    }

    // A variable or constant of Scope.
    static bool FindIn(const TScope& Scope, const QString& Key, TVbsBind VarBind, TVbsNameExpr& N)
    {
        // Within one scope a name can only be a variable or a constant, because Declare and
        // ParseConst reject any clash.
        if (auto it = Scope.Vars.constFind(Key); it != Scope.Vars.constEnd()) {
            N.Bind = VarBind;
            N.Index = it.value();
            return true;
        }
        if (auto it = Scope.Consts.constFind(Key); it != Scope.Consts.constEnd()) {
            N.Bind = TVbsBind::Constant;
            N.Constant = it.value();
            return true;
        }
        return false;
    }

    // The lookup order is: the function's own name, locals, globals, procedures, named items, Err,
    // builtins, builtin constants, then refused names. After that the name is either Undefined or
    // implicitly declared. Any user variable, constant or procedure therefore hides a builtin of
    // the same name.
    void Resolve(const TUse& U)
    {
        TVbsNameExpr& n = *U.Expr;
        const QString key = n.Name.toLower();
        if (U.Proc) {
            // Inside Function F, a bare F (as in F = 3) is the result slot 0. F(1) or F() goes on
            // to bind the procedure itself.
            if (U.Proc->IsFunction && !n.HasParens && n.Args.empty() && key == U.Proc->Name.toLower()) {
                n.Bind = TVbsBind::Local;
                n.Index = 0;
                return;
            }
            if (FindIn(FLocals[U.Proc], key, TVbsBind::Local, n))
                return;
        }
        if (FindIn(FGlobal, key, TVbsBind::Global, n))
            return;
        if (auto it = FProcs.constFind(key); it != FProcs.constEnd()) {
            n.Bind = TVbsBind::Proc;
            n.Proc = it.value();
            return;
        }
        // Named items are matched case-insensitively, and Index is their position in NamedItems.
        for (size_t i = 0; i < FContext.NamedItems.size(); ++i)
            if (FContext.NamedItems[i].compare(n.Name, Qt::CaseInsensitive) == 0) {
                n.Bind = TVbsBind::NamedItem;
                n.Index = static_cast<int>(i);
                return;
            }
        if (key == QLatin1String("err")) {
            n.Bind = TVbsBind::Err;
            return;
        }
        if ((n.Fn = FindVbsBuiltin(n.Name))) {
            n.Bind = TVbsBind::Builtin;
            return;
        }
        if (FindVbsConstant(n.Name, n.Constant)) {
            n.Bind = TVbsBind::Constant;
            return;
        }
        // A refused builtin name gives 445 at the position of its use.
        if (IsVbsRefusedFunction(n.Name))
            throw EVbsCompileError{445, n.Line, n.Col, QStringLiteral("'%1' is not supported").arg(n.Name)};
        // Under Option Explicit, an unknown name is bound as Undefined instead of failing
        // compilation. ReDim targets are still created.
        if (FProg->OptionExplicit && !U.Declares) {
            n.Bind = TVbsBind::Undefined;
            return;
        }
        // Without Option Explicit, a use inside a procedure creates a local and a use in global
        // code creates a global.
        if (U.Proc) {
            n.Bind = TVbsBind::Local;
            n.Index = DeclareImplicit(FLocals[U.Proc], key);
        } else {
            n.Bind = TVbsBind::Global;
            n.Index = DeclareImplicit(FGlobal, key);
        }
    }

    // The lexer is pulled one token at a time by Advance.
    TVbsLexer FLex;
    // Held by reference, so the context must outlive the parser, as it does within VbsCompile.
    const TVbsBindContext& FContext;
    TVbsToken FTok;
    std::unique_ptr<TVbsProgram> FProg;
    TVbsProc* FProc = nullptr;
    int FNesting = 0;
    int FDoDepth = 0;
    int FForDepth = 0;
    bool FSeenStatement = false;
    // Holds raw pointers into the tree owned by FProg. Bind writes each node's binding through
    // them.
    std::vector<TUse> FUses;
    TScope FGlobal;
    // Local scopes are keyed by procedure. CurrentScope and Resolve create an entry on first
    // access.
    QHash<TVbsProc*, TScope> FLocals;
    // Keys are lower-cased names. Each pointer refers to a procedure whose ownership passes to
    // FProg->Procs at its End.
    QHash<QString, TVbsProc*> FProcs;
};

} // namespace

// A new parser is built for each call. The first error throws EVbsCompileError instead of
// returning a program.
std::unique_ptr<TVbsProgram> VbsCompile(const QString& Text, const TVbsBindContext& Context)
{
    TParser parser(Text, Context);
    return parser.Run();
}
