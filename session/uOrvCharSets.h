#pragma once
// Windows font character sets: the number a printer font carries, the code page its
// bytes are in and the script name shown for it. Job text is bytes in the display code
// page; it becomes text for drawing through the font's character set.

#include <QString>

#include <span>
#include <string_view>

struct TOrvCharSet {
    int CharSet;
    int CodePage;
    const char* Script;
};

// In the order a font list shows them.
std::span<const TOrvCharSet> OrvCharSets();
// The entry of a character-set number; unknown numbers give nullptr.
const TOrvCharSet* FindCharSet(int CharSet);

// Bytes in the code page of CharSet (Windows-1252 for unknown numbers) to text. A byte
// sequence the code page does not define becomes U+FFFD; nothing is dropped silently.
QString CharSetBytesToQString(int CharSet, std::string_view Bytes);
