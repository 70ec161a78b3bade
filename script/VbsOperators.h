#pragma once
// The VBScript operators over variants: type widening, Null propagation, comparison rules.

#include "ScriptValue.h"

enum class TVbsOp : uint8_t {
    Imp, Eqv, Xor, Or, And, Not,
    Eq, Ne, Lt, Gt, Le, Ge, Is,
    Concat, Add, Sub, Mod, IntDiv, Mul, Div, Neg, Pow,
};

TScriptValue VbsBinary(TVbsOp Op, const TScriptValue& A, const TScriptValue& B);
TScriptValue VbsUnary(TVbsOp Op, const TScriptValue& A);
// -1, 0 or 1; 2 when either side is Null. TextCompare ignores case between two strings.
int VbsCompare(const TScriptValue& A, const TScriptValue& B, bool TextCompare = false);
// Compares two strings as the functions' compare modes do (0 binary, 1 text).
int VbsCompareStrings(const QString& A, const QString& B, bool TextCompare);
