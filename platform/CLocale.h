#pragma once
// The C library's numbers and texts as the C locale has them. A Qt application object hands
// the person's LANG and LC_ALL to the C library; what is stored, sent, compared or shown in
// a component string must not follow it (a decimal comma, a reason in the person's language).

#include <string>

// strtod in the C locale: a decimal point whatever the locale. A value too small for a
// double reads as 0 or a denormal, one too large as infinity, as strtod reads them.
double CLocaleStrToDouble(const char* Text, char** End);

// The system's reason for errno value Err ("Connection refused"), the same in every locale.
std::string SystemErrorText(int Err);

// The resolver's reason for getaddrinfo's result Code, the same in every locale.
std::string ResolverErrorText(int Code);
