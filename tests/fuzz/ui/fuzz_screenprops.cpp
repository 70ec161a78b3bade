// Feeds arbitrary bytes to the screen-look record reader (profiles and *.tns files). A
// record that loads must save and load again to the same bytes; one that fails must
// leave the look as it was.

#include "uOrvScreenProps.h"

#include <cstdlib>
#include <string>

namespace {

std::string RecordOf(const TScreenProps& p)
{
    TMemoryStream s;
    p.SaveToStream(s);
    return s.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TScreenProps props;
    props.SetStyle(spWindows);
    const std::string before = RecordOf(props);
    TMemoryStream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        props.LoadFromStream(in);
    } catch (const EReadError&) {
        if (RecordOf(props) != before)
            std::abort();
        return 0;
    }
    const std::string saved = RecordOf(props);
    TScreenProps again;
    TMemoryStream back(saved);
    again.LoadFromStream(back);
    if (RecordOf(again) != saved)
        std::abort();
    return 0;
}
