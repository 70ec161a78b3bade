#pragma once
// Windows font character sets: the number a printer font carries, the code page its
// bytes are in and the script name shown for it. Job text is bytes in the display code
// page; it becomes text for drawing through the font's character set.
//
// Also the text of the single-byte code pages that a session's host text may be in
// (Windows-1250, 1251, 1252, 1253, PC 850, ...), one character per byte.

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <string>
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

// Bytes of a single-byte code page to text and back. 1252 is BytesToQString and
// QStringToBytes exactly. In the others a byte the code page leaves undefined becomes
// U+FFFD, and a character the code page lacks becomes '?'. A code page that has no such
// table here (a double-byte one, or one that composes characters) is read as 1252.
QString CodePageBytesToQString(int CodePage, std::string_view Bytes);
std::string QStringToCodePageBytes(int CodePage, const QString& Text);

// The capital of each byte of a single-byte code page, read as QStringToCodePageBytes and
// CodePageBytesToQString read it: the byte of the letter's one-character capital where
// the code page has that capital, else the byte itself. Built once per code page.
using TCapitalTable = std::array<uint8_t, 256>;
const TCapitalTable& CodePageCapitals(int CodePage);
// Bytes of that code page with each letter in capitals.
std::string CodePageUpperCase(int CodePage, std::string_view Bytes);
