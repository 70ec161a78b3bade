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
    DiscardRecord();
}

void TTelnetParser::DiscardRecord()
{
    FRecord.clear();
    FTruncated = false;
    FDropped = 0;
    // A huge record (or a host that never ends one) gives its memory back.
    if (FRecord.capacity() > 4 * RecordBufferSize)
        FRecord.shrink_to_fit();
}

void TTelnetParser::AddChar(uint8_t B)
{
    ++FDataBytes;
    if (FRecord.size() >= static_cast<std::size_t>(MaxRecordSize)) {
        FTruncated = true;
        ++FDropped;
        return;
    }
    if (FRecord.capacity() == 0)
        FRecord.reserve(RecordBufferSize);
    FRecord.push_back(B);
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
        case EOR: {
            // The finished record moves aside first, so the parser is ready for the next one
            // even when the sink raises.
            FDone.swap(FRecord);
            FRecord.clear();
            const TTelnetRecord record{FDone.data(), static_cast<int>(FDone.size()), FTruncated,
                                       static_cast<long long>(FDone.size()) + FDropped};
            FTruncated = false;
            FDropped = 0;
            FSink.EndOfRecord(record);
            break;
        }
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
