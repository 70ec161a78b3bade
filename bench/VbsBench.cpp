// What the VBScript interpreter costs per statement: loops, calls and string building.
#include "VbsEngine.h"

#include <benchmark/benchmark.h>

namespace {

void RunScript(benchmark::State& state, const char* Text)
{
    TVbsEngine engine;
    const QString text = QString::fromLatin1(Text);
    for (auto _ : state) {
        const TScriptResult r = engine.Execute(text);
        if (r.Kind != TScriptResult::Success)
            state.SkipWithError(r.Description.toStdString().c_str());
    }
}

// The target: a million turns of a counting loop under 0.3 s.
void BM_ForLoopSum(benchmark::State& state)
{
    RunScript(state, "For i = 1 To 1000000 : s = s + i : Next");
}
BENCHMARK(BM_ForLoopSum)->Unit(benchmark::kMillisecond);

void BM_FunctionCalls(benchmark::State& state)
{
    RunScript(state, "Function Add(a, b)\n Add = a + b\nEnd Function\n"
                     "For i = 1 To 100000 : s = Add(s, i) : Next");
}
BENCHMARK(BM_FunctionCalls)->Unit(benchmark::kMillisecond);

void BM_StringAppend(benchmark::State& state)
{
    RunScript(state, "For i = 1 To 100000 : s = s & \"x\" & i : Next");
}
BENCHMARK(BM_StringAppend)->Unit(benchmark::kMillisecond);

} // namespace
