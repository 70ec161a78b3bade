#pragma once
// The EBCDIC-to-display half of a built-in code-page table, by its exact name.

#include "uOrvCodePage.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

inline TCodeTable BuiltInEbcToAsc(std::string_view Name)
{
    for (const TCodePageResource& r : CodePageResources())
        if (Name == r.Name) {
            TCodeTable t;
            std::copy(r.Data, r.Data + t.size(), t.begin());
            return t;
        }
    throw std::invalid_argument("no table " + std::string(Name));
}
