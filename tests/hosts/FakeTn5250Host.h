#pragma once
// TN5250 pieces for the fake telnet host: the option negotiation of a 5250 server
// (TERMINAL-TYPE, NEW-ENVIRON, END-OF-RECORD, BINARY), records with the RFC 1205 header,
// and the replies a workstation sends back.

#include "hosts/FakeHost.h"

#include <string>

namespace FakeTn5250 {

// A record: length, 12 A0, 00 00, variable header length 04, the two flag bytes, the
// opcode, then Data.
std::string Record(int Opcode, const std::string& Data, int Flags7 = 0, int Byte4 = 0);

// Negotiation up to binary mode. The client's terminal type and NEW-ENVIRON answer are
// stored in *TermType and *Environ (the bytes between IAC SB and IAC SE) when given.
// Seed, when not empty, is sent as the IBMRSEED value of the NEW-ENVIRON SEND.
void Negotiate(TFakeScript& Script, std::string* TermType, std::string* Environ, const std::string& Seed = std::string());

// A screen sent as one record (opcode Put/Get).
void SendScreen(TFakeScript& Script, const std::string& Data);

// Waits for the next record from the client and stores it, header included.
void TakeRecord(TFakeScript& Script, std::string* Into, int TimeoutMs = 5000);

} // namespace FakeTn5250
