#pragma once
// The receive side of the telnet protocol (RFC 854) as a pure byte machine: fed with the
// bytes of a connection, it strips commands, collects the data of the current record and
// hands its sink option requests, sub-negotiations, data marks and each finished record.
// It owns no socket, so tests and the fuzzer drive it directly; TOrvTelnet is its sink.
// Beside it lives the option table of the connection it reads, which the sink consults
// when it answers option requests.

#include "uOrvTelnetOptions.h"

#include <array>
#include <cstdint>
#include <vector>

namespace OrvTelnetWire {
// RFC 854 commands.
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, GA = 249, SE = 240, DM = 242,
                  NOP = 241, BRK = 243, IP = 244, AO = 245, EOR = 239;
// Options.
constexpr uint8_t BINARY = 0, SUPPRESS_GO_AHEAD = 3, TIMING_MARK = 6, SEND_LOCATION = 23, TERMINAL_TYPE = 24,
                  END_OF_RECORD = 25, NEW_ENVIRON = 39, TN3270E = 40, GATEWAY = 128;
// Sub-negotiation verbs.
constexpr uint8_t IS = 0, SEND = 1, INFO = 2;
} // namespace OrvTelnetWire

// One finished record: its data bytes (IAC IAC undoubled), readable during the call.
// Truncated: the host sent more than MaxRecordSize bytes (SentLen in all); the rest was
// dropped.
struct TTelnetRecord {
    const uint8_t* Data = nullptr;
    int Len = 0;
    bool Truncated = false;
    long long SentLen = 0;
};

class TTelnetParserSink {
public:
    virtual ~TTelnetParserSink() = default;
    // IAC Verb Option (Verb one of WILL, WONT, DO, DONT).
    virtual void NegociateOption(uint8_t Verb, uint8_t Option) = 0;
    // The bytes between IAC SB and SE: the option first, then its data, ending with the
    // IAC that stood before SE (counted in Len). IAC IAC inside arrives as one 0xFF. At
    // most SubNegotiationSize bytes; the rest of a longer one is dropped.
    virtual void NegociateSubOption(const uint8_t* Data, int Len) = 0;
    // IAC EOR: the record collected since the last one.
    virtual void EndOfRecord(const TTelnetRecord& Record) = 0;
    // IAC DM.
    virtual void DataMark() = 0;
};

class TTelnetParser {
public:
    // A record grows in steps of this size, up to MaxRecordSize; bytes beyond are dropped.
    static constexpr int RecordBufferSize = 8192;
    static constexpr int MaxRecordSize = 1 << 20;
    static constexpr int SubNegotiationSize = 100;

    explicit TTelnetParser(TTelnetParserSink& Sink) : FSink(Sink) {}

    // No pending command, no partial record (a fresh connection, or bytes dropped after a
    // failure). The option table stays: it belongs to the connection.
    void Reset();
    void ReceiveChar(uint8_t B);
    void Receive(const uint8_t* Buf, int Len)
    {
        for (int i = 0; i < Len; ++i)
            ReceiveChar(Buf[i]);
    }
    // Appends a data byte to the current record.
    void AddChar(uint8_t B);
    // Drops the collected bytes without handing them over.
    void DiscardRecord();

    // Data bytes of a record not yet ended.
    int PendingLength() const { return static_cast<int>(FRecord.size()); }
    // Data bytes taken since the parser was made, dropped ones of an over-size record
    // included: what a chunk added tells record data from telnet commands.
    unsigned long long DataBytes() const { return FDataBytes; }

    TTelnetOptions& Options() { return FOptions; }

private:
    TTelnetParserSink& FSink;
    uint8_t FPendingVerb = 0;
    bool FIacSeen = false;
    bool FInSub = false;
    bool FSubIac = false;
    int FSubCount = 0;
    std::array<uint8_t, SubNegotiationSize> FSub{};
    bool FTruncated = false;
    long long FDropped = 0; // bytes of the current record beyond MaxRecordSize
    unsigned long long FDataBytes = 0;
    std::vector<uint8_t> FRecord;
    std::vector<uint8_t> FDone; // the record the sink is reading
    TTelnetOptions FOptions;
};
