#pragma once
// TN5250 pieces for the fake telnet host: the option negotiation of a 5250 server
// (TERMINAL-TYPE, NEW-ENVIRON, END-OF-RECORD, BINARY), records with the RFC 1205 header,
// and the replies a workstation sends back; and a TN5250E printer mode (RFC 2877, RFC
// 4777): the start-up response, print records and the acknowledgements a printer owes.

#include "hosts/FakeHost.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// ---------------------------------------------------------------------------------------
// The printer mode. After the negotiation the host sends records with the printer
// pass-through header: bytes 0-1 the length, 2-3 the GDS identifier 12A0, 4-5 the data
// flow record, 6 the length of the header from there on, 7-8 flags, 9 the operation code.

// Job flags in a print record's header.
constexpr uint8_t JobContinues = 0x00, JobBegins = 0x10, JobEnds = 0x08, JobWhole = 0x18;

// A print record from the server: data flow 01 01 (printer record, server-originated),
// header length 4, JobFlags and a zero byte, operation code 01 (print), then Data. Type
// replaces the GDS identifier when given (a record a client must still answer).
std::string PrintRecord(uint8_t JobFlags, const std::string& Data, std::string_view Type = "\x12\xA0");
// What a client answers to Record: length 10, Record's bytes 2-3, data flow 01 02 (printer
// record, client-originated), header length 4, flags 00 00 or, when the client could not
// take the record, 81 81 (error), operation code 01.
std::string PrintAck(const std::string& Record, bool Failed = false);
// A start-up response record: data flow 90 00 (start-up confirmation with diagnostic
// information), header length 5, flags 60 06, zero filler up to byte 16, then in EBCDIC
// the response code (four characters), the system name (eight, padded with blanks) and
// the printer's device name (ten, padded).
std::string StartUpResponse(std::string_view Code, std::string_view SystemName, std::string_view DeviceName);

// One variable of a NEW-ENVIRON IS: VAR (0) or USERVAR (3), its name and, when a VALUE
// followed, its value, escapes undone.
struct TEnvVar {
    int Type = 0;
    std::string Name;
    std::optional<std::string> Value;
    bool operator==(const TEnvVar&) const = default;
};
// A NEW-ENVIRON IS read as RFC 1572 defines it, from the bytes between IAC SB and IAC SE
// as they came on the wire (IAC doubled); nothing when it is not well formed.
std::optional<std::vector<TEnvVar>> ParseEnvironIs(std::string_view Wire);

// What the printer client sent during the negotiation.
struct TPrinterLog {
    mutable std::mutex Lock;
    std::string TermType;
    std::string Environ; // the NEW-ENVIRON IS, as it came on the wire
    bool Played = false; // the script played all its records
};

// A record the host sends and the answer it then expects next on the wire, if any.
struct TPrintStep {
    std::string Record;
    std::optional<std::string> Answer;
    int PauseMs = 0;
};
// A print record with the SCS of Text (see FakeTn3270::ScsText) and its acknowledgement.
TPrintStep JobRecord(uint8_t JobFlags, std::string_view Text, int PauseMs = 0);

// The negotiation of a printer (terminal type, the printer's variables), noted in Log.
void PrinterNegotiate(TFakeScript& Script, const std::shared_ptr<TPrinterLog>& Log);
// Plays Steps, checks that QuietMs pass without a byte the client did not owe, and marks
// Log played.
void PlayPrintSteps(TFakeScript& Script, const std::shared_ptr<TPrinterLog>& Log, const std::vector<TPrintStep>& Steps, int QuietMs = 300);
// Both in one script.
TFakeScript PrinterScript(const std::shared_ptr<TPrinterLog>& Log, const std::vector<TPrintStep>& Steps, int QuietMs = 300);

} // namespace FakeTn5250
