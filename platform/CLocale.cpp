#include "CLocale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <netdb.h>

namespace {

// Made once and kept for the program's life: every thread may use it at once. Null only
// when the system could not make it (no memory); the callers then use the plain calls.
locale_t CLocaleObject()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

} // namespace

double CLocaleStrToDouble(const char* Text, char** End)
{
    const locale_t c = CLocaleObject();
    return c ? strtod_l(Text, End, c) : std::strtod(Text, End);
}

std::string SystemErrorText(int Err)
{
    const locale_t c = CLocaleObject();
    return c ? strerror_l(Err, c) : std::strerror(Err);
}

std::string ResolverErrorText(int Code)
{
    // gai_strerror has no locale argument: it translates by the calling thread's locale,
    // so this thread takes the C locale for the call.
    const locale_t c = CLocaleObject();
    if (!c)
        return gai_strerror(Code);
    const locale_t before = uselocale(c);
    std::string text = gai_strerror(Code);
    uselocale(before);
    return text;
}
