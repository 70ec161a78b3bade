#pragma once
// Host text, connection strings and stored strings are byte strings in the display code
// page (Windows-1252). They become QString only at a widget or a file name, here.

#include <QString>

#include <string>
#include <string_view>

// Windows-1252 bytes to text. The five bytes the code page leaves undefined map to the
// C1 controls of the same value, so every byte string round-trips.
QString BytesToQString(std::string_view Bytes);
// Text to Windows-1252 bytes; a character the code page lacks becomes '?'.
std::string QStringToBytes(const QString& Text);
// Whether Windows-1252 has every letter of Text, so that QStringToBytes keeps it whole.
// Text typed or taken for a stored string (a name in a store, a template's text) is
// refused where this is false, rather than kept with "?" for the letters it lacks.
bool FitsByteString(const QString& Text);

// A file name on disk from a stored byte string and back (file names are UTF-8 here).
QString BytesToFileName(std::string_view Bytes);

// Case-insensitive comparison of byte strings over the Windows-1252 letters.
bool SameText(std::string_view A, std::string_view B);
int CompareText(std::string_view A, std::string_view B);
std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);
std::string Trim(std::string_view S);
