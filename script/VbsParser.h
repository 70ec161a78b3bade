#pragma once
// The VBScript syntax tree and the parser that builds it from a whole text before anything runs.

#include "VbsLexer.h"
#include "VbsOperators.h"

#include <memory>
#include <vector>

struct TVbsProc;
struct TVbsBuiltin;

enum class TVbsExprKind : uint8_t { Literal, Name, Member, Index, Unary, Binary, Paren };

struct TVbsExpr {
    TVbsExprKind Kind;
    int Line = 0;
    int Col = 0;
    int Depth = 1; // height of the tree below, for the nesting limit
    explicit TVbsExpr(TVbsExprKind K) : Kind(K) {}
    virtual ~TVbsExpr() = default;
};
using TVbsExprPtr = std::unique_ptr<TVbsExpr>;
// Call arguments; a null entry is an argument left out (f(a, , c)).
using TVbsArgs = std::vector<TVbsExprPtr>;

struct TVbsLiteralExpr : TVbsExpr {
    TScriptValue Value;
    TVbsLiteralExpr() : TVbsExpr(TVbsExprKind::Literal) {}
};

// What a name stands for, settled once the whole text and the named items are known.
enum class TVbsBind : uint8_t {
    Unbound, Local, Global, Proc, NamedItem, Builtin, Constant, Err, Undefined,
};

// A name, optionally followed by an argument list in parentheses.
struct TVbsNameExpr : TVbsExpr {
    QString Name;
    bool HasParens = false;
    TVbsArgs Args;
    TVbsBind Bind = TVbsBind::Unbound;
    int Index = 0;                     // Local, Global, NamedItem
    const TVbsProc* Proc = nullptr;    // Proc
    const TVbsBuiltin* Fn = nullptr;   // Builtin
    TScriptValue Constant;             // Constant
    TVbsNameExpr() : TVbsExpr(TVbsExprKind::Name) {}
};

// Object.Name[(Args)]; a null Object is the object of the enclosing With.
struct TVbsMemberExpr : TVbsExpr {
    TVbsExprPtr Object;
    QString Name;
    bool HasParens = false;
    TVbsArgs Args;
    TVbsMemberExpr() : TVbsExpr(TVbsExprKind::Member) {}
};

// Base(Args) where Base is not a plain name: a(1)(2), f()(1).
struct TVbsIndexExpr : TVbsExpr {
    TVbsExprPtr Base;
    TVbsArgs Args;
    TVbsIndexExpr() : TVbsExpr(TVbsExprKind::Index) {}
};

struct TVbsUnaryExpr : TVbsExpr {
    TVbsOp Op = TVbsOp::Neg;
    TVbsExprPtr A;
    TVbsUnaryExpr() : TVbsExpr(TVbsExprKind::Unary) {}
};

struct TVbsBinaryExpr : TVbsExpr {
    TVbsOp Op = TVbsOp::Add;
    TVbsExprPtr A, B;
    TVbsBinaryExpr() : TVbsExpr(TVbsExprKind::Binary) {}
};

// (A): as an argument it passes A by value.
struct TVbsParenExpr : TVbsExpr {
    TVbsExprPtr A;
    TVbsParenExpr() : TVbsExpr(TVbsExprKind::Paren) {}
};

enum class TVbsStmtKind : uint8_t {
    Assign, Set, Call, If, Select, For, ForEach, Do, Exit, Dim, ReDim, Erase, OnError, With,
};

struct TVbsStmt {
    TVbsStmtKind Kind;
    int Line = 0;
    int Col = 0;
    explicit TVbsStmt(TVbsStmtKind K) : Kind(K) {}
    virtual ~TVbsStmt() = default;
};
using TVbsStmtPtr = std::unique_ptr<TVbsStmt>;
using TVbsBlock = std::vector<TVbsStmtPtr>;

// Target = Value (Assign) and Set Target = Value (Set).
struct TVbsAssignStmt : TVbsStmt {
    TVbsExprPtr Target, Value;
    explicit TVbsAssignStmt(TVbsStmtKind K = TVbsStmtKind::Assign) : TVbsStmt(K) {}
};

// A call statement; Callee is a name, member or index expression carrying the arguments.
struct TVbsCallStmt : TVbsStmt {
    TVbsExprPtr Callee;
    TVbsCallStmt() : TVbsStmt(TVbsStmtKind::Call) {}
};

struct TVbsIfStmt : TVbsStmt {
    struct TBranch {
        TVbsExprPtr Cond;
        TVbsBlock Body;
    };
    std::vector<TBranch> Branches;
    TVbsBlock Else;
    TVbsIfStmt() : TVbsStmt(TVbsStmtKind::If) {}
};

struct TVbsSelectStmt : TVbsStmt {
    struct TItem {
        enum TKind : uint8_t { Value, Range, Is } Kind = Value;
        TVbsOp Op = TVbsOp::Eq; // Is
        TVbsExprPtr A, B;
    };
    struct TCase {
        std::vector<TItem> Items;
        TVbsBlock Body;
    };
    TVbsExprPtr Test;
    std::vector<TCase> Cases;
    bool HasElse = false;
    TVbsBlock Else;
    TVbsSelectStmt() : TVbsStmt(TVbsStmtKind::Select) {}
};

struct TVbsForStmt : TVbsStmt {
    std::unique_ptr<TVbsNameExpr> Var;
    TVbsExprPtr From, To, Step;
    TVbsBlock Body;
    TVbsForStmt() : TVbsStmt(TVbsStmtKind::For) {}
};

struct TVbsForEachStmt : TVbsStmt {
    std::unique_ptr<TVbsNameExpr> Var;
    TVbsExprPtr Group;
    TVbsBlock Body;
    TVbsForEachStmt() : TVbsStmt(TVbsStmtKind::ForEach) {}
};

// Do/Loop and While/Wend; no condition loops until Exit Do.
struct TVbsDoStmt : TVbsStmt {
    TVbsExprPtr Cond;
    bool TestFirst = true;
    bool Until = false;
    TVbsBlock Body;
    TVbsDoStmt() : TVbsStmt(TVbsStmtKind::Do) {}
};

struct TVbsExitStmt : TVbsStmt {
    enum TWhat : uint8_t { Do, For, Proc } What = Do;
    TVbsExitStmt() : TVbsStmt(TVbsStmtKind::Exit) {}
};

// Dim and ReDim [Preserve]: each name with its bounds (an empty list with IsArray for Dim a()).
struct TVbsDimStmt : TVbsStmt {
    struct TVar {
        std::unique_ptr<TVbsNameExpr> Var;
        bool IsArray = false;
        std::vector<TVbsExprPtr> Bounds;
    };
    std::vector<TVar> Vars;
    bool Preserve = false;
    explicit TVbsDimStmt(TVbsStmtKind K = TVbsStmtKind::Dim) : TVbsStmt(K) {}
};

struct TVbsEraseStmt : TVbsStmt {
    std::unique_ptr<TVbsNameExpr> Var;
    TVbsEraseStmt() : TVbsStmt(TVbsStmtKind::Erase) {}
};

struct TVbsOnErrorStmt : TVbsStmt {
    bool ResumeNext = false;
    TVbsOnErrorStmt() : TVbsStmt(TVbsStmtKind::OnError) {}
};

struct TVbsWithStmt : TVbsStmt {
    TVbsExprPtr Object;
    TVbsBlock Body;
    TVbsWithStmt() : TVbsStmt(TVbsStmtKind::With) {}
};

struct TVbsProc {
    QString Name;
    bool IsFunction = false;
    int Line = 0;
    int Col = 0;
    struct TParam {
        QString Name;
        bool ByVal = false;
    };
    std::vector<TParam> Params;
    TVbsBlock Body;
    // Local slots: 0 is the function result, then the parameters, then the other locals.
    int LocalCount = 0;
};

struct TVbsProgram {
    bool OptionExplicit = false;
    TVbsBlock Body;
    std::vector<std::unique_ptr<TVbsProc>> Procs;
    int GlobalCount = 0;
};

// What binding needs to know of the host: the named items' names.
struct TVbsBindContext {
    std::vector<QString> NamedItems;
};

// Parses and binds Text; throws EVbsCompileError.
std::unique_ptr<TVbsProgram> VbsCompile(const QString& Text, const TVbsBindContext& Context);
