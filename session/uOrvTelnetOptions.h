#pragma once
// The state of the telnet options of one connection: for every option, whether we perform
// it (the host's DO was agreed) and whether the host performs it (its WILL was agreed).
//
// Both ends of a telnet connection answer requests, so a request for a mode already in
// effect must not be answered again or the two ends acknowledge each other forever
// (RFC 854, RFC 1143). The session consults the table before it answers and records every
// change it agrees to. It never asks for an option itself, so an option is simply on or
// off on each side; the pending states of RFC 1143 never arise.

#include <bitset>
#include <cstdint>

class TTelnetOptions {
public:
    // Every option off on both sides: a fresh connection.
    void Reset()
    {
        FLocal.reset();
        FRemote.reset();
    }

    // We perform Option (we sent WILL to the host's DO).
    bool Local(uint8_t Option) const { return FLocal[Option]; }
    // The host performs Option (we sent DO to its WILL).
    bool Remote(uint8_t Option) const { return FRemote[Option]; }

    // Whether Verb (WILL, WONT, DO, DONT) asks for the state its side of Option is in
    // already: DO for an option we perform, DONT for one we do not, likewise WILL and
    // WONT for the host's side. Such a request gets no answer.
    bool InEffect(uint8_t Verb, uint8_t Option) const;

    // Records the state an agreed Verb gives its side of Option: DO and WILL turn it on,
    // DONT and WONT off.
    void Apply(uint8_t Verb, uint8_t Option);

private:
    std::bitset<256> FLocal;
    std::bitset<256> FRemote;
};
