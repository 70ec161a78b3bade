#pragma once
// The printer value tables of the TN5250E printer session (paper and envelope sources,
// host printer types) and the start-up response codes a TN5250E host answers with.
// Values are byte strings; 0xFF 0xFF is the two-byte value the TN5250E variables use for
// "none".

#include <array>
#include <string>

extern const std::array<const char*, 13> aPICPapers;
// The values of paper names 1 to 12 (index 0 is name 1).
extern const std::array<std::string, 12> aPICPaperValues;
extern const std::array<const char*, 8> aPICEnvelops;
// The values of envelope names 1 to 7 (index 0 is name 1).
extern const std::array<std::string, 7> aPICEnvelopValues;
extern const std::array<const char*, 23> aPICPrinterTypes;

extern const std::array<const char*, 3> SuccessResponseCodes;
extern const std::array<const char*, 3> SuccessResponseMessages;
extern const std::array<const char*, 26> ErrorResponseCodes;
extern const std::array<const char*, 26> ErrorResponseMessages;

// The value of paper name number Index (1-12), or of envelope name number Index (1-7);
// any other index gives 0xFF 0xFF.
std::string PaperValue(int Index);
std::string EnvValue(int Index);
