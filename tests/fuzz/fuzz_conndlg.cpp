// Connection strings reach the connection dialog from sessions and profile files: any
// bytes must read without a fault, and a string the dialog built must read back into the
// same string.
#include "uOrvConnDlgModel.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    for (const char* kind : {"TN3270", "TN5250", "TN3287", "TN3812"}) {
        TOrvConnDlgModel m;
        m.Reset(kind, Size % 2 == 0);
        m.SetConnParam(text);
        std::string built;
        try {
            built = m.GetConnParam();
        } catch (const EConnParamError&) {
            continue;
        }
        TOrvConnDlgModel again;
        again.Reset(kind, Size % 2 == 0);
        again.SetConnParam(built);
        if (again.GetConnParam() != built)
            std::abort();
    }
    return 0;
}
