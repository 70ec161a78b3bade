// Cost of one full-screen 5250 record: interpreting it into the display, and rebuilding
// the two field lists from the screen it leaves (what the reader thread does per record),
// together as the session pays for them and each on its own.

#include "uOrv5250.h"
#include "uOrv5250Stream.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Clear unit (wide for 132 columns), then a write to display that fills every row with
// labels and input fields in turn: a label is a screen attribute and its text, an input
// field a start-field order and its text. The last label of a row ends on the row's last
// column, so the rows' field counts add up: 24 x 80 gives 24 x (2 labels + 2 inputs) =
// 96 fields, 27 x 132 gives 27 x (6 labels + 5 inputs) = 297.
std::vector<uint8_t> FullScreen(int Rows, int Cols)
{
    const bool wide = Cols == 132;
    std::vector<uint8_t> d = {0x04, static_cast<uint8_t>(wide ? 0x20 : 0x40)};
    if (wide)
        d.push_back(0x00);
    d.insert(d.end(), {0x04, 0x11, 0x00, 0x08});
    // Per row: {label length, input length} pairs, then a closing label when nonzero.
    const int labels = wide ? 6 : 2;
    const int inputs = wide ? 5 : 2;
    const int labelLen = wide ? 11 : 14;
    const int inputLen = wide ? 11 : 24;
    int n = 0;
    for (int r = 1; r <= Rows; ++r) {
        d.insert(d.end(), {0x11, static_cast<uint8_t>(r), 0x01});
        for (int k = 0; k < labels; ++k, ++n) {
            d.push_back(0x20);
            for (int i = 0; i < labelLen; ++i)
                d.push_back(static_cast<uint8_t>(0xC1 + (i + n) % 9));
            if (k < inputs) {
                // Shifts alternate alphanumeric and numeric only; some inputs underlined.
                d.insert(d.end(), {0x1D, 0x40, static_cast<uint8_t>(k % 2 ? 0x03 : 0x00), static_cast<uint8_t>(k % 3 ? 0x24 : 0x20),
                                   0x00, static_cast<uint8_t>(inputLen)});
                for (int i = 0; i < inputLen - 4; ++i)
                    d.push_back(static_cast<uint8_t>(0xF0 + (i + n) % 10));
                d.insert(d.end(), 4, 0x40);
            }
        }
    }
    d.insert(d.end(), {0x04, 0x52, 0x00, 0x08});
    const size_t ll = d.size() + 10;
    std::vector<uint8_t> rec = {static_cast<uint8_t>(ll >> 8), static_cast<uint8_t>(ll), 0x12, 0xA0, 0, 0, 4, 0, 0, 3};
    rec.insert(rec.end(), d.begin(), d.end());
    return rec;
}

void Run(benchmark::State& State, TOrv5250TerminalType Type, bool Process, bool Rebuild)
{
    TOrv5250 session;
    session.SetTerminalType(Type);
    const TOrv5250TermInfo& info = Orv5250TermInfo(Type);
    const std::vector<uint8_t> rec = FullScreen(info.Rows, info.Cols);
    TOrv5250stream* s = session.Stream5250().get();
    s->AddBuffer(rec.data(), static_cast<int>(rec.size()));
    s->ProcessData();
    session.GenHostFields();
    for (auto _ : State) {
        if (Process) {
            s->AddBuffer(rec.data(), static_cast<int>(rec.size()));
            s->ProcessData();
        }
        if (Rebuild)
            session.GenHostFields();
        benchmark::DoNotOptimize(s->Display5250()->CharPlane.data());
    }
    State.counters["fields"] = static_cast<double>(session.OrvFields()->Count());
    State.counters["inputs"] = static_cast<double>(s->Display5250()->getcountFldList());
    State.counters["bytes"] = static_cast<double>(rec.size());
}

void BM_Screen24x80(benchmark::State& State) { Run(State, tt3179m2, true, true); }
void BM_Screen27x132(benchmark::State& State) { Run(State, tt3477mFC, true, true); }
void BM_Process24x80(benchmark::State& State) { Run(State, tt3179m2, true, false); }
void BM_Process27x132(benchmark::State& State) { Run(State, tt3477mFC, true, false); }
void BM_Fields24x80(benchmark::State& State) { Run(State, tt3179m2, false, true); }
void BM_Fields27x132(benchmark::State& State) { Run(State, tt3477mFC, false, true); }

} // namespace

BENCHMARK(BM_Screen24x80);
BENCHMARK(BM_Screen27x132);
BENCHMARK(BM_Process24x80);
BENCHMARK(BM_Process27x132);
BENCHMARK(BM_Fields24x80);
BENCHMARK(BM_Fields27x132);
