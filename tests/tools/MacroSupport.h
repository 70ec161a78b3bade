#pragma once
// Shared by the macro tests: a macro put into a profile store as the component keeps it.

#include "uOrvMacro.h"

#include "Stream.h"

#include <string>

inline void StoreMacro(TOrvProfiles& Store, const std::string& Name, const TTMMacro& Macro)
{
    TMemoryStream s;
    Macro.SaveToStream(s);
    Store.Write("OrvMacro", Name, s);
}
