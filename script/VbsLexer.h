#pragma once
// VBScript tokens, read on demand so that the first error in the text is the one reported.

#include "ScriptValue.h"

#include <QString>

enum class TVbsTok : uint8_t {
    Eof, NewLine, Colon, Ident, Number, String,
    LParen, RParen, Comma, Dot,
    Plus, Minus, Star, Slash, Backslash, Caret, Amp, Eq, Ne, Lt, Gt, Le, Ge,
    KwAnd, KwByRef, KwByVal, KwCall, KwCase, KwClass, KwConst, KwDim, KwDo, KwEach, KwElse, KwElseIf,
    KwEmpty, KwEnd, KwEqv, KwErase, KwExit, KwFalse, KwFor, KwFunction, KwIf, KwImp, KwIn, KwIs,
    KwLet, KwLoop, KwMe, KwMod, KwNew, KwNext, KwNot, KwNothing, KwNull, KwOn, KwOption, KwOr,
    KwPrivate, KwProperty, KwPublic, KwReDim, KwSelect, KwSet, KwSub, KwThen, KwTo, KwTrue,
    KwUntil, KwWend, KwWhile, KwWith, KwXor,
};

struct TVbsToken {
    TVbsTok Kind = TVbsTok::Eof;
    int Line = 1;
    int Col = 1;
    bool SpaceBefore = false; // a blank before a dot makes it the dot of a With member
    QString Text;       // identifiers and keywords as written, the contents of strings
    TScriptValue Value; // numbers
};

// A compile error: nothing of the text runs.
struct EVbsCompileError {
    int Number;
    int Line;
    int Col;
    QString Description;
};

// "Syntax error", "Expected ')'", ... for a compile error number.
QString VbsCompileErrorText(int Number);
[[noreturn]] void ThrowVbsCompileError(int Number, int Line, int Col);

class TVbsLexer {
public:
    explicit TVbsLexer(const QString& Text) : FText(Text) {}
    TVbsToken Next();

private:
    QChar At(qsizetype I) const { return I < FText.size() ? FText[I] : QChar(); }
    void Word(TVbsToken& T);
    void NumberLiteral(TVbsToken& T);
    void RadixLiteral(TVbsToken& T);

    const QString& FText;
    qsizetype FPos = 0;
    int FLine = 1;
    qsizetype FLineStart = 0;
    TVbsTok FPrev = TVbsTok::NewLine;
};
