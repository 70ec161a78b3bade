// Feeds arbitrary bytes to the macro loader, as a foreign *.tnm file or profile would: any
// count, any action kind, strings of any length. What it accepts must save and load again
// to the same bytes; what it refuses must leave the macro as it was.

#include "uOrvMacro.h"

#include "Exception.h"
#include "Stream.h"

#include <cstdlib>
#include <string>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string Saved(const TTMMacro& Macro)
{
    TMemoryStream s;
    Macro.SaveToStream(s);
    return s.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TTMMacro macro("Before");
    macro.AddAction(atNone);
    const std::string before = Saved(macro);
    TMemoryStream input(std::string_view(reinterpret_cast<const char*>(Data), Size));
    try {
        macro.LoadFromStream(input);
    } catch (const Exception&) {
        Check(Saved(macro) == before);
        return 0;
    }
    const std::string once = Saved(macro);
    TTMMacro again;
    TMemoryStream s(once);
    again.LoadFromStream(s);
    Check(Saved(again) == once && again.GetActionCount() == macro.GetActionCount());
    return 0;
}
