#pragma once
// The receive side of the telnet protocol (RFC 854) as a pure byte machine: fed with the
// bytes of a connection, it strips commands, collects the data of the current record and
// tells its sink about option requests, sub-negotiations, record ends and data marks.
// It owns no socket, so tests and the fuzzer drive it directly; TOrvTelnet is its sink.
// Beside it lives the option table of the connection it reads, which the sink consults
// when it answers option requests.

#include "uOrvTelnetOptions.h"

#include <array>
#include <cstdint>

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

class TTelnetParserSink {
public:
    virtual ~TTelnetParserSink() = default;
    // IAC Verb Option (Verb one of WILL, WONT, DO, DONT).
    virtual void NegociateOption(uint8_t Verb, uint8_t Option) = 0;
    // The bytes between IAC SB and SE: the option first, then its data, ending with the
    // IAC that stood before SE (counted in Len). IAC IAC inside arrives as one 0xFF. At
    // most SubNegotiationSize bytes; the rest of a longer one is dropped.
    virtual void NegociateSubOption(const uint8_t* Data, int Len) = 0;
    // IAC EOR: the current record ended. The sink takes the rest of the record with
    // RecordLength / FlushBuffer.
    virtual void EndOfRecord() = 0;
    // IAC DM.
    virtual void DataMark() = 0;
    // A piece of the current record (the buffer filled up, or a flush).
    virtual void DataAvailable(const uint8_t* Buf, int Len) = 0;
};

class TTelnetParser {
public:
    static constexpr int RecordBufferSize = 8192;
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
    // Appends a data byte; a full buffer is handed to the sink at once.
    void AddChar(uint8_t B);
    // Hands the collected bytes to the sink (DataAvailable) and empties the buffer. The
    // bytes stay readable through RecordBuffer until more data arrives.
    void FlushBuffer();
    // Drops the collected bytes without handing them over.
    void DiscardRecord() { FRecordLength = 0; }

    int RecordLength() const { return FRecordLength; }
    const uint8_t* RecordBuffer() const { return FRecord.data(); }

    TTelnetOptions& Options() { return FOptions; }

private:
    TTelnetParserSink& FSink;
    uint8_t FPendingVerb = 0;
    bool FIacSeen = false;
    bool FInSub = false;
    bool FSubIac = false;
    int FSubCount = 0;
    std::array<uint8_t, SubNegotiationSize> FSub{};
    int FRecordLength = 0;
    std::array<uint8_t, RecordBufferSize> FRecord{};
    TTelnetOptions FOptions;
};
