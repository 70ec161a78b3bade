// Script text comes from files the user opens: any bytes must lex, parse and bind without a
// fault, ending either in a program or in a compile error with a position inside the text.
#include "ByteString.h"
#include "VbsParser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const QString text = BytesToQString(std::string_view(reinterpret_cast<const char*>(Data), Size));
    TVbsBindContext context;
    context.NamedItems = {QStringLiteral("WScript"), QStringLiteral("Orv3270")};
    try {
        VbsCompile(text, context);
    } catch (const EVbsCompileError& e) {
        if (e.Line < 1 || e.Col < 1 || e.Description.isEmpty())
            std::abort();
    }
    return 0;
}
