#pragma once
// The VBScript functions and vb constants the interpreter offers.

#include "ScriptValue.h"

#include <span>

class IScriptUi;

struct TVbsCallContext {
    IScriptUi* Ui = nullptr;
};

using TVbsBuiltinFn = TScriptValue (*)(TVbsCallContext& Context, std::span<const TScriptValue> Args);

struct TVbsBuiltin {
    const char* Name;
    TVbsBuiltinFn Fn;
    int MinArgs;
    int MaxArgs;
};

// Case-insensitive look-ups; nullptr / false when the name is not one of them.
const TVbsBuiltin* FindVbsBuiltin(const QString& Name);
bool FindVbsConstant(const QString& Name, TScriptValue& Value);
// Functions of the language that this interpreter refuses (dynamic code and references).
bool IsVbsRefusedFunction(const QString& Name);
