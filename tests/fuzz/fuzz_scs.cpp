// Arbitrary print data through the SCS interpreter, split into two calls at a point the
// input chooses, and its text through the printer output on a fake device; the same bytes
// also as a printer settings record. Nothing may fault, hang or read outside its input.

#include "uOrvPrinter.h"
#include "uOrvScsDataStream.h"

#include "tests/printing/FakePrintDevice.h"

#include <cstdlib>
#include <string>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

TCodeTable Identity()
{
    TCodeTable t;
    for (unsigned i = 0; i < 256; ++i)
        t[i] = static_cast<uint8_t>(i);
    return t;
}

// Interprets Data in two calls, the second from where the first left the input.
std::string Interpret(TOrvScsDataStream& Scs, const std::string& Data, size_t Split)
{
    TMemoryStream first(Data.substr(0, Split));
    std::string text = Scs.ProcessScs(first, 0)->ReadRest();
    const int64_t left = first.Position();
    Check(left >= 0 && left <= static_cast<int64_t>(Split));
    TMemoryStream whole(Data);
    text += Scs.ProcessScs(whole, left)->ReadRest();
    Check(whole.Position() <= static_cast<int64_t>(Data.size()));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 2)
        return 0;
    const std::string data(reinterpret_cast<const char*>(Data) + 2, Size - 2);
    const size_t split = data.empty() ? 0 : Data[0] % (data.size() + 1);

    TOrvScsDataStream scs(Identity());
    scs.SetBm(Data[1]);
    const std::string text = Interpret(scs, data, split);
    Check(scs.Mpp() >= 1 && scs.Mpp() <= TOrvScsDataStream::MaxPrintPos);
    Check(scs.Mpl() >= 1 && scs.Mpl() <= TOrvScsDataStream::MaxPageLines);
    Check(scs.LeftMargin() >= 1 && scs.LeftMargin() <= scs.Mpp());

    // Without a reset in between, the same input gives the same text on a fresh interpreter.
    TOrvScsDataStream again(Identity());
    again.SetBm(Data[1]);
    Check(Interpret(again, data, split) == text);

    auto state = std::make_shared<TFakePrinterState>();
    state->PageHeight = 400;
    TOrvPrinter printer(std::make_unique<TFakePrintDevice>(state));
    TMemoryStream record(data);
    printer.LoadFromStream(record);
    // Keep the fuzzer fast: a record may ask for a page per character.
    if (text.size() > 4096)
        return 0;
    try {
        printer.BeginDoc();
        printer.SendBuffer(text.data(), static_cast<int>(text.size()));
        printer.EndDoc();
    } catch (const EPrinter&) {
        // a record may name no printer or leave the printer in PostScript mode: fine
    }
    Check(!printer.Printing() || state->Printing);
    return 0;
}
