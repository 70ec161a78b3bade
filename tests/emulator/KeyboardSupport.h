#pragma once
// Shared by the keyboard tests: key states by side modifiers, and what a lookup found.

#include "uOrvKeyboardMap.h"

#include <string>
#include <utility>

enum : unsigned { LS = 1, RS = 2, LC = 4, RC = 8, LA = 16, RA = 32, NUM = 64 };

// A key state with the given side modifiers held (and NumLock on with NUM).
inline TKeyState State(unsigned Flags)
{
    TKeyState s{};
    const std::pair<unsigned, uint8_t> sides[] = {{LS, OrvVk::LShift},   {RS, OrvVk::RShift}, {LC, OrvVk::LControl},
                                                  {RC, OrvVk::RControl}, {LA, OrvVk::LMenu},  {RA, OrvVk::RMenu}};
    for (const auto& [flag, vk] : sides)
        if (Flags & flag)
            s[vk] = 0x80;
    if (Flags & NUM)
        s[OrvVk::NumLock] = 0x01;
    return s;
}

// The side modifiers and NumLock of a combination, as State takes them.
inline unsigned FlagsOf(const TOrvKeybMap& Map)
{
    return (Map.LShift ? LS : 0) | (Map.RShift ? RS : 0) | (Map.LControl ? LC : 0) | (Map.RControl ? RC : 0)
        | (Map.LMenu ? LA : 0) | (Map.RMenu ? RA : 0) | (Map.NumLock ? NUM : 0);
}

// The name of the function a lookup found, or "<none>".
inline std::string FunctionOf(const TOrvKeybMap* Map) { return Map ? Map->Function()->FunctionName() : "<none>"; }
