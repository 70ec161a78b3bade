// Addresses given to the HTTP client come from applications and profile file names: any
// text must be taken apart or refused without a fault, and a refused one leaves the
// previous address in place.
#include "uAdvHttp.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    TAdvHttp http;
    http.SetRaiseExceptions(false);
    http.SetURL("http://previous.example/");
    http.SetURL(text);
    if (http.GetURL() != text && http.GetURL() != "http://previous.example/")
        std::abort();
    if (http.GetURL() == text) {
        // The parts rebuild an address, or are put back.
        http.SetExtraInfo(http.GetExtraInfo());
        http.SetPort(http.GetPort());
        if (http.GetHostName().empty())
            std::abort();
    }
    (void)http.GetText();
    return 0;
}
