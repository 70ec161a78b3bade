// Feeds arbitrary bytes to the workbench's preferences record. A record that reads must
// save, and read back from what it saved to the same preferences; one that does not read
// leaves the preferences as they were.

#include "Stream.h"
#include "uORVPreferences.h"

#include <cstdlib>
#include <string>

namespace {

std::string Saved(const TORVPreferences& Prefs)
{
    TMemoryStream m;
    Prefs.SaveToStream(m);
    return m.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TORVPreferences prefs;
    prefs.ConnectionName = "kept";
    const std::string before = Saved(prefs);
    TMemoryStream input(std::string_view(reinterpret_cast<const char*>(Data), Size));
    try {
        prefs.LoadFromStream(input);
    } catch (const std::exception&) {
        if (Saved(prefs) != before)
            std::abort();  // a broken record changed the preferences
        return 0;
    }
    const std::string once = Saved(prefs);
    TORVPreferences again;
    TMemoryStream back(once);
    again.LoadFromStream(back);
    if (Saved(again) != once)
        std::abort();
    return 0;
}
