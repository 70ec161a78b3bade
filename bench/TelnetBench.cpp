// Receive path of the telnet layer: how fast host bytes become records and answers.
#include "uOrvTelnetParser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

class TCountSink : public TTelnetParserSink {
public:
    TTelnetParser Parser{*this};
    size_t Bytes = 0, Records = 0, Options = 0;
    void NegociateOption(uint8_t, uint8_t) override { ++Options; }
    void NegociateSubOption(const uint8_t*, int) override { ++Options; }
    void EndOfRecord(const TTelnetRecord& R) override
    {
        Bytes += static_cast<size_t>(R.Len);
        ++Records;
    }
    void DataMark() override {}
};

// Screens of 2000 bytes with a few doubled 0xFF, as a 3270 host sends them.
std::string Screens(int Count)
{
    std::string one;
    for (int i = 0; i < 2000; ++i)
        one.push_back(static_cast<char>(i % 97 == 0 ? 0xFF : 0x40 + i % 64));
    std::string wire;
    for (char c : one) {
        wire.push_back(c);
        if (c == '\xFF')
            wire.push_back(c);
    }
    wire += "\xFF\xEF";
    std::string all;
    for (int i = 0; i < Count; ++i)
        all += wire;
    return all;
}

void BM_ParseScreens(benchmark::State& State)
{
    const std::string wire = Screens(64);
    TCountSink sink;
    for (auto _ : State) {
        sink.Parser.Receive(reinterpret_cast<const uint8_t*>(wire.data()), static_cast<int>(wire.size()));
        benchmark::DoNotOptimize(sink.Bytes);
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_ParseScreens);

} // namespace
