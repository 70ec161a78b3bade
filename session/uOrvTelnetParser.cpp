#include "uOrvTelnetParser.h"

#include <cstddef>

using namespace OrvTelnetWire;

void TTelnetParser::Reset()
{
    FPendingVerb = 0;
    FIacSeen = false;
    FInSub = false;
    FSubIac = false;
    FSubCount = 0;
    FRecordLength = 0;
}

void TTelnetParser::AddChar(uint8_t B)
{
    FRecord[static_cast<std::size_t>(FRecordLength++)] = B;
    if (FRecordLength >= RecordBufferSize)
        FlushBuffer();
}

void TTelnetParser::FlushBuffer()
{
    const int n = FRecordLength;
    FRecordLength = 0;
    if (n > 0)
        FSink.DataAvailable(FRecord.data(), n);
}

void TTelnetParser::ReceiveChar(uint8_t B)
{
    if (FPendingVerb != 0) {
        const uint8_t verb = FPendingVerb;
        FPendingVerb = 0;
        FSubCount = 0;
        FSink.NegociateOption(verb, B);
        return;
    }
    if (FInSub) {
        // Only IAC SE ends a sub-negotiation, and IAC IAC stands for one 0xFF: values such
        // as a random seed may hold 0xF0 and 0xFF bytes.
        if (FSubIac) {
            FSubIac = false;
            if (B == SE) {
                FInSub = false;
                const int n = FSubCount;
                FSubCount = 0;
                FSink.NegociateSubOption(FSub.data(), n);
                return;
            }
            if (B == IAC)
                return; // the first IAC is already kept as the data byte 0xFF
        } else if (B == IAC) {
            FSubIac = true;
        }
        if (FSubCount < SubNegotiationSize)
            FSub[static_cast<std::size_t>(FSubCount++)] = B;
        return;
    }
    if (FIacSeen) {
        FIacSeen = false;
        switch (B) {
        case EOR:
            FSink.EndOfRecord();
            break;
        case DM:
            FSink.DataMark();
            break;
        case SB:
            FInSub = true;
            FSubIac = false;
            FSubCount = 0;
            break;
        case WILL:
        case WONT:
        case DO:
        case DONT:
            FPendingVerb = B;
            break;
        case IAC:
            AddChar(IAC);
            break;
        default:
            break; // NOP, GA and the rest carry nothing for us
        }
        return;
    }
    if (B == IAC)
        FIacSeen = true;
    else
        AddChar(B);
}
