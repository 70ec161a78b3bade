#include "uOrvTelnetOptions.h"

#include "uOrvTelnetParser.h"

using namespace OrvTelnetWire;

bool TTelnetOptions::InEffect(uint8_t Verb, uint8_t Option) const
{
    switch (Verb) {
    case DO: return FLocal[Option];
    case DONT: return !FLocal[Option];
    case WILL: return FRemote[Option];
    case WONT: return !FRemote[Option];
    default: return false;
    }
}

void TTelnetOptions::Apply(uint8_t Verb, uint8_t Option)
{
    switch (Verb) {
    case DO: FLocal[Option] = true; break;
    case DONT: FLocal[Option] = false; break;
    case WILL: FRemote[Option] = true; break;
    case WONT: FRemote[Option] = false; break;
    default: break;
    }
}
