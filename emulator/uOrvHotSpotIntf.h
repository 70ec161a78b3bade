#pragma once
// What the screen control needs of a hotspot component: each new host screen is handed to
// it, and it adds a TOrvHotSpotField for every piece of text one of its hotspots matches.
// The screen deletes those fields again before it shows the next screen.

#include "uOrvFields.h"

#include <cstdint>

// How a hotspot field looks; stored in TOrvHotSpotField::ViewAs as 0 to 3.
enum TOrvHotSpotViewAs : uint8_t { hsNone, hsPlain, hsLink, hsButton };

class IOrvHotSpots {
public:
    // Adds the hotspot fields of the screen that Fields describes to Fields.
    virtual void Execute(THostFields& Fields) = 0;

protected:
    ~IOrvHotSpots() = default;
};
