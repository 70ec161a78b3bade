// A full host screen through the 5250 stream: the record of a 24 x 80 and a 27 x 132
// screen filled with fields and text, and the rebuilding of the field lists from it.

#include "uOrv5250.h"
#include "uOrv5250Stream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Clear, then every other row: a prompt of 20 characters and an input field to the row's
// end; the rows between are filled with text.
std::vector<uint8_t> FullScreen(int Rows, int Cols)
{
    std::vector<uint8_t> d = {0x04, static_cast<uint8_t>(Cols == 132 ? 0x20 : 0x40)};
    if (Cols == 132)
        d.push_back(0x00);
    d.insert(d.end(), {0x04, 0x11, 0x00, 0x08});
    for (int r = 1; r <= Rows; ++r) {
        d.insert(d.end(), {0x11, static_cast<uint8_t>(r), 0x01, 0x22});
        for (int i = 0; i < 20; ++i)
            d.push_back(static_cast<uint8_t>(0xC1 + i % 9));
        if (r % 2) {
            const int len = Cols - 23;
            d.insert(d.end(), {0x1D, 0x40, 0x00, 0x24, 0x00, static_cast<uint8_t>(len)});
            for (int i = 0; i < len; ++i)
                d.push_back(static_cast<uint8_t>(0x81 + i % 9));
        } else {
            for (int i = 0; i < Cols - 22; ++i)
                d.push_back(static_cast<uint8_t>(0xF0 + i % 10));
        }
    }
    d.insert(d.end(), {0x04, 0x52, 0x00, 0x08});
    const size_t ll = d.size() + 10;
    std::vector<uint8_t> rec = {static_cast<uint8_t>(ll >> 8), static_cast<uint8_t>(ll), 0x12, 0xA0, 0, 0, 4, 0, 0, 3};
    rec.insert(rec.end(), d.begin(), d.end());
    return rec;
}

void Process(benchmark::State& State, int Rows, int Cols)
{
    TOrv5250stream s(Rows, false, Cols);
    const std::vector<uint8_t> rec = FullScreen(Rows, Cols);
    for (auto _ : State) {
        s.AddBuffer(rec.data(), static_cast<int>(rec.size()));
        s.ProcessData();
        benchmark::DoNotOptimize(s.Display5250()->CharPlane.data());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * rec.size()));
}

void Rebuild(benchmark::State& State, TOrv5250TerminalType Type, int Rows, int Cols)
{
    TOrv5250 session;
    session.SetTerminalType(Type);
    const std::vector<uint8_t> rec = FullScreen(Rows, Cols);
    session.Stream()->AddBuffer(rec.data(), static_cast<int>(rec.size()));
    session.Stream()->ProcessData();
    for (auto _ : State) {
        session.GenHostFields();
        benchmark::DoNotOptimize(session.OrvFields().get());
    }
    State.counters["fields"] = static_cast<double>(session.OrvFields()->Count());
}

} // namespace

BENCHMARK_CAPTURE(Process, screen_24x80, 24, 80);
BENCHMARK_CAPTURE(Process, screen_27x132, 27, 132);
BENCHMARK_CAPTURE(Rebuild, fields_24x80, tt3179m2, 24, 80);
BENCHMARK_CAPTURE(Rebuild, fields_27x132, tt3477mFC, 27, 132);
