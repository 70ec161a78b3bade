// Feeds arbitrary bytes to the telnet receive parser and checks what it hands over.
#include "uOrvTelnetParser.h"

#include <cstdlib>

namespace {

class TCheckSink : public TTelnetParserSink {
public:
    TTelnetParser Parser{*this};
    void NegociateOption(uint8_t Verb, uint8_t) override
    {
        if (Verb < OrvTelnetWire::WILL)
            std::abort();
    }
    void NegociateSubOption(const uint8_t* Data, int Len) override
    {
        if (Len < 0 || Len > TTelnetParser::SubNegotiationSize)
            std::abort();
        for (int i = 0; i < Len; ++i)
            FSum += Data[i];
    }
    void EndOfRecord(const TTelnetRecord& R) override
    {
        if (R.Len < 0 || R.Len > TTelnetParser::MaxRecordSize || (R.Len > 0 && !R.Data))
            std::abort();
        for (int i = 0; i < R.Len; ++i)
            FSum += R.Data[i];
    }
    void DataMark() override {}
    unsigned FSum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TCheckSink sink;
    // The first byte splits the input in two deliveries, as two socket chunks would.
    const size_t cut = Size ? Data[0] % (Size + 1) : 0;
    sink.Parser.Receive(Data, static_cast<int>(cut));
    sink.Parser.Receive(Data + cut, static_cast<int>(Size - cut));
    return 0;
}
