// Feeds arbitrary bytes to the trace viewer's core: split into records at 4-byte length
// prefixes as a spool file would be, each record decoded into the tree, and each field
// list checked as a screen would be before showing it.

#include "uOrvTraceDecoder.h"

#include <string>

namespace {

struct TCheckingSink : traceframe::TTraceSink {
    void ScreenShown(const std::string& FieldList) override { traceframe::LoadTraceScreen(FieldList); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view in(reinterpret_cast<const char*>(Data), Size);
    TCheckingSink sink;
    traceframe::TTraceDecoder d(&sink);
    // The workbench's way of closing nodes when the input's length is odd.
    d.AidClosesConnection = d.RenameToEndText = Size % 2 == 1;
    size_t at = 0;
    while (Size - at >= 4) {
        const uint32_t n = uint32_t(Data[at]) | uint32_t(Data[at + 1]) << 8 | uint32_t(Data[at + 2]) << 16 | uint32_t(Data[at + 3]) << 24;
        if (n > Size - at - 4)
            break;
        d.Process(in.substr(at + 4, n));
        at += 4 + n;
    }
    (void)d.TreeText();
    return 0;
}
