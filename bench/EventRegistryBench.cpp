// Cost of raising an event to N handlers on the raising thread, and of a handler's
// register / unregister / next raise cycle while N others are registered (the list is
// copied on write, and the raise drops the cleared entry).
#include "uOrvEvMgr.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Counter {
    long Calls = 0;
    void Handle(TObject*) { ++Calls; }
};

void BM_NotifyEvent(benchmark::State& state)
{
    TOrvEvMgr mgr;
    std::vector<Counter> counters(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < counters.size(); ++i)
        mgr.RegisterNotification(&counters[i], 1, TNotifyEvent(&counters[i], &Counter::Handle), false,
                                 static_cast<int>(i % 3));
    // Entries of other ids are passed over by every walk.
    Counter other;
    for (int i = 0; i < 20; ++i)
        mgr.RegisterNotification(&other, 2 + i, TNotifyEvent(&other, &Counter::Handle));
    for (auto _ : state)
        mgr.NotifyEvent(nullptr, 1);
    benchmark::DoNotOptimize(counters.front().Calls);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NotifyEvent)->Arg(1)->Arg(8)->Arg(64);

void BM_RegisterUnregister(benchmark::State& state)
{
    TOrvEvMgr mgr;
    std::vector<Counter> counters(static_cast<size_t>(state.range(0)));
    for (auto& c : counters)
        mgr.RegisterNotification(&c, 1, TNotifyEvent(&c, &Counter::Handle));
    Counter churn;
    const TNotifyEvent method(&churn, &Counter::Handle);
    for (auto _ : state) {
        mgr.RegisterNotification(&churn, 1, method, false, 5);
        mgr.UnRegisterNotification(1, method);
        mgr.NotifyEvent(nullptr, 1);
    }
}
BENCHMARK(BM_RegisterUnregister)->Arg(8)->Arg(64);

} // namespace
