// Running the hotspots on a new host screen: 20 active hotspots over a 27 x 132 screen of
// 300 fields, as the screen control does before it shows each screen. Every run compiles
// the patterns again, rebuilds the screen text and makes the fields; the made fields are
// freed outside the timing.

#include "uOrvHotSpots.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

const int Rows = 27;
const int Cols = 132;
const int FieldCount = 300;

// Texts a busy host screen shows: function-key labels, commands, dates, amounts, names.
const char* const Words[] = { "PF3=Exit", "F12=Cancel", "PA1", "Command", "12/05/24", "1,234.56", "ENTER",
    "Customer", "PF7=Up", "PF8=Down", "Opt", "SEL", "ACME Ltd", "A123-77", "F4=Prompt", "Status: OK" };

// Fields fill the screen column by column: 12 columns of fields, each 11 cells wide with
// its attribute cell, on all 27 rows.
std::unique_ptr<THostFields> BusyScreen()
{
    const int width = Cols / 12;
    auto list = std::make_unique<THostFields>();
    for (int n = 0; n < FieldCount; ++n) {
        auto* f = new TOrvField(Cols, Rows);
        f->SetRow(n % Rows + 1);
        f->SetCol(n / Rows * width + 2);
        f->SetLen(width - 1);
        f->SetAttr({ attProtected, attAlphanumeric, attNormal, attDisplay, attNonModified });
        f->SetEab(static_cast<uint8_t>((n % 8) << 3));
        f->SetData(Words[n % std::size(Words)]);
        list->Add(f);
    }
    return list;
}

void AddHotSpots(TOrvHotSpots& Spots)
{
    const struct {
        const char* Pattern;
        const char* Action;
        TOrvHotSpotViewAs ViewAs;
    } spots[] = {
        { "PF ?(\\d+)", "{PF$1}", hsButton }, { "\\bF(\\d+)=", "{PF$1}", hsButton }, { "PA([1-3])", "{PA$1}", hsButton },
        { "ENTER", "{ENTER}", hsButton }, { "\\d\\d/\\d\\d/\\d\\d", "$0", hsLink }, { "[A-Z]\\d{3}-\\d\\d", "$0{ENTER}", hsLink },
        { "Command", "{HOME}", hsPlain }, { "\\d{1,3}(,\\d{3})*\\.\\d\\d", "$&", hsLink }, { "Status: (\\w+)", "$1", hsPlain },
        { "\\bSEL\\b", "S{ENTER}", hsButton }, { "Opt", "{TAB}", hsPlain }, { "Customer", "{PF4}", hsLink },
        { "Up", "{PF7}", hsButton }, { "Down", "{PF8}", hsButton }, { "Exit", "{PF3}", hsLink },
        { "Cancel", "{PF12}", hsLink }, { "Prompt", "{PF4}", hsLink }, { "ACME\\s+\\w+", "$0", hsLink },
        { "[A-Z]{4,}", "$0", hsPlain }, { "(\\d+)\\s*$", "$1", hsLink },
    };
    for (const auto& s : spots) {
        TOrvHotSpot& h = *Spots.Items().Add();
        h.Pattern = s.Pattern;
        h.ActionFieldData = s.Action;
        h.ViewAs = s.ViewAs;
    }
}

void BM_ExecuteBusyScreen(benchmark::State& State)
{
    TOrvHotSpots spots;
    AddHotSpots(spots);
    auto screen = BusyScreen();
    const int hostCount = screen->Count();
    int made = 0;
    for (auto _ : State) {
        spots.Execute(*screen);
        State.PauseTiming();
        made = screen->Count() - hostCount;
        for (int i = screen->Count() - 1; i >= hostCount; --i) {
            TOrvField* f = screen->Items(i);
            screen->Delete(i);
            delete f;
        }
        State.ResumeTiming();
    }
    State.counters["made"] = made;
}
BENCHMARK(BM_ExecuteBusyScreen)->Unit(benchmark::kMicrosecond);

} // namespace
