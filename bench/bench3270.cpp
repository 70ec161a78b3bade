// Cost of one full-screen 3270 record: interpreting it into the display, and rebuilding
// the two field lists from the screen it leaves (what the reader thread does per record).

#include "uOrv3270Consts.h"
#include "uOrv3270Display.h"
#include "uOrv3270Stream.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Erase/Write (Alternate for a wide screen) filling the screen with fields of Spacing
// cells: alternately protected labels and unprotected inputs, each with text.
std::vector<uint8_t> FullScreen(int Rows, int Cols, int Spacing)
{
    const int size = Rows * Cols;
    std::vector<uint8_t> r{static_cast<uint8_t>(Rows == 24 ? 0xF5 : 0x7E), 0xC3};
    int n = 0;
    for (int pos = 0; pos + 1 < size; pos += Spacing, ++n) {
        uint8_t b1, b2;
        orv3270::EncodeAddress(pos, b1, b2);
        r.insert(r.end(), {orv3270::ORDER_SBA, b1, b2, orv3270::ORDER_SF, static_cast<uint8_t>(n % 2 ? 0x40 : 0x60)});
        for (int i = 1; i < Spacing - 2 && pos + i < size; ++i)
            r.push_back(static_cast<uint8_t>(0xC1 + (i + n) % 9));
    }
    return r;
}

void Run(benchmark::State& State, int Rows, int Cols, int Spacing, bool Process, bool Rebuild)
{
    TOrv3270stream s(Rows, Cols, false);
    const std::vector<uint8_t> record = FullScreen(Rows, Cols, Spacing);
    s.AddBuffer(record.data(), static_cast<int>(record.size()));
    s.ProcessData();
    TORVFields fields, edit;
    for (auto _ : State) {
        if (Process) {
            s.AddBuffer(record.data(), static_cast<int>(record.size()));
            s.ProcessData();
        }
        if (Rebuild) {
            const auto snap = Take3270Screen(*s.Display3270());
            Gen3270Fields(*snap, false, fields, edit);
        }
        benchmark::DoNotOptimize(fields.Count());
    }
    State.counters["fields"] = fields.Count();
    State.counters["bytes"] = static_cast<double>(record.size());
    edit.Clear();
}

void BM_Screen24x80(benchmark::State& State) { Run(State, 24, 80, 19, true, true); }
void BM_Screen27x132(benchmark::State& State) { Run(State, 27, 132, 12, true, true); }
void BM_Process24x80(benchmark::State& State) { Run(State, 24, 80, 19, true, false); }
void BM_Process27x132(benchmark::State& State) { Run(State, 27, 132, 12, true, false); }
void BM_Fields24x80(benchmark::State& State) { Run(State, 24, 80, 19, false, true); }
void BM_Fields27x132(benchmark::State& State) { Run(State, 27, 132, 12, false, true); }

} // namespace

BENCHMARK(BM_Screen24x80);
BENCHMARK(BM_Screen27x132);
BENCHMARK(BM_Process24x80);
BENCHMARK(BM_Process27x132);
BENCHMARK(BM_Fields24x80);
BENCHMARK(BM_Fields27x132);
