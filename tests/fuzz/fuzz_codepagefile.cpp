// Table files come from users and installations: any bytes must load without a fault,
// and what loads must save and load back to the same pair.
#include "IniFile.h"
#include "uOrvCodePage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TIniFile ini("");
    ini.SetText(std::string_view(reinterpret_cast<const char*>(Data), Size));
    TCodeTable asc, ebc;
    LoadTableFromIni(ini, asc, ebc);
    if (asc[0] != 0)
        std::abort();

    static const char kDigits[] = "0123456789ABCDEF";
    auto hex = [](unsigned v) { return std::string{kDigits[v >> 4], kDigits[v & 15]}; };
    std::string text = "[Ebcdic-To-Ascii]\r\n";
    for (unsigned i = 0; i < 256; ++i)
        text += hex(i) + "=" + hex(ebc[i]) + "\r\n";
    text += "[Ascii-To-Ebcdic]\r\n";
    for (unsigned i = 0; i < 256; ++i)
        text += hex(i) + "=" + hex(asc[i]) + "\r\n";
    TIniFile back("");
    back.SetText(text);
    TCodeTable asc2, ebc2;
    LoadTableFromIni(back, asc2, ebc2);
    if (asc2 != asc || ebc2 != ebc)
        std::abort();

    // The rest of the ini interface on the same text.
    const std::vector<std::string> sections = ini.ReadSections();
    for (size_t i = 0; i < sections.size() && i < 8; ++i)
        (void)ini.ReadSectionValues(sections[i]);
    ini.WriteString("Ebcdic-To-Ascii", "C1", "41");
    ini.DeleteKey("Ascii-To-Ebcdic", "00");
    ini.EraseSection("x");
    (void)ini.Text();
    return 0;
}
