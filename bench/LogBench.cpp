// What logging and the shared code-page tables cost on the data path.
#include "uOrvCodePage.h"
#include "uOrvLog.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// Sessions call MsgLog for every record whether or not logging is on.
void BM_MsgLogFilteredOut(benchmark::State& state)
{
    SetLogging(0);
    for (auto _ : state)
        MsgLog(6, "received record of 1920 bytes");
}
BENCHMARK(BM_MsgLogFilteredOut);

void BM_MsgLogWritten(benchmark::State& state)
{
    char dir[] = "/tmp/orvlogbenchXXXXXX";
    if (!mkdtemp(dir))
        return;
    SetLoggingDir(dir);
    SetLogging(6);
    for (auto _ : state)
        MsgLog(2, "received record of 1920 bytes");
    SetLogging(0);
    std::system((std::string("rm -rf ") + dir).c_str());
}
BENCHMARK(BM_MsgLogWritten);

void BM_SnaDumpWritten(benchmark::State& state)
{
    char dir[] = "/tmp/orvlogbenchXXXXXX";
    if (!mkdtemp(dir))
        return;
    SetLoggingDir(dir);
    SetLogging(6);
    const std::string record(1920, '\xC1');
    for (auto _ : state)
        SnaDump(6, "record", record);
    state.SetBytesProcessed(state.iterations() * int64_t(record.size()));
    SetLogging(0);
    std::system((std::string("rm -rf ") + dir).c_str());
}
BENCHMARK(BM_SnaDumpWritten);

// A screen's worth of EBCDIC through the process table: one snapshot per buffer, and
// one atomic load per byte.
void BM_TranslateSnapshot(benchmark::State& state)
{
    std::string buf(1920, '\xC1');
    for (auto _ : state) {
        const TCodeTable& t = gEbc2asc.Get();
        for (char& c : buf)
            c = char(t[uint8_t(c)]);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(buf.size()));
}
BENCHMARK(BM_TranslateSnapshot);

void BM_TranslatePerByte(benchmark::State& state)
{
    std::string buf(1920, '\xC1');
    for (auto _ : state) {
        for (char& c : buf)
            c = char(gEbc2asc[uint8_t(c)]);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(buf.size()));
}
BENCHMARK(BM_TranslatePerByte);

} // namespace
