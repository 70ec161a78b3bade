// Compound files and the profile store: what one profile operation costs in a file of
// many profiles (each operation reads the whole file and a write saves it anew).
#include "CompoundFile.h"
#include "uOrvProfiles.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

cfb::TNodePtr ProfileTree(int Count)
{
    auto root = std::make_shared<cfb::TNode>();
    root->Type = cfb::etRoot;
    auto key = std::make_shared<cfb::TNode>();
    key->Name = u"Default";
    auto kind = std::make_shared<cfb::TNode>();
    kind->Name = u"OrvCom";
    for (int i = 0; i < Count; ++i) {
        auto p = std::make_shared<cfb::TNode>();
        p->Name = QString("Profile %1").arg(i).toStdU16String();
        auto data = std::make_shared<cfb::TNode>();
        data->Name = u"Data";
        data->Type = cfb::etStream;
        data->Data = "HOST=host.example.test;PORT=23;TRM=IBM-3278-2-E;USR=user;PWD=secret" + std::string(size_t(i % 200), ' ');
        p->Children.push_back(data);
        kind->Children.push_back(p);
    }
    std::sort(kind->Children.begin(), kind->Children.end(),
              [](const cfb::TNodePtr& a, const cfb::TNodePtr& b) { return cfb::CompareNames(a->Name, b->Name) < 0; });
    key->Children.push_back(kind);
    root->Children.push_back(key);
    return root;
}

void WriteProfileFile(benchmark::State& state)
{
    const auto tree = ProfileTree(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(cfb::WriteCompoundFile(*tree));
}
BENCHMARK(WriteProfileFile)->Arg(10)->Arg(500);

void ParseProfileFile(benchmark::State& state)
{
    const std::string bytes = cfb::WriteCompoundFile(*ProfileTree(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(cfb::ParseCompoundFile(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(ParseProfileFile)->Arg(10)->Arg(500);

void ParseLargeStream(benchmark::State& state)
{
    auto root = std::make_shared<cfb::TNode>();
    root->Type = cfb::etRoot;
    auto s = std::make_shared<cfb::TNode>();
    s->Name = u"Big";
    s->Type = cfb::etStream;
    s->Data.assign(8 * 1024 * 1024, 'x');
    root->Children.push_back(s);
    const std::string bytes = cfb::WriteCompoundFile(*root);
    for (auto _ : state)
        benchmark::DoNotOptimize(cfb::ParseCompoundFile(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(ParseLargeStream);

// A profile store in Dir holding 500 profiles, on the disk.
void Fill500(TOrvProfiles& Store, const QTemporaryDir& Dir)
{
    Store.SetFileName(Dir.filePath("p.dat").toStdString());
    for (int i = 0; i < 500; ++i) {
        TMemoryStream m(std::string_view("HOST=h;PORT=23"));
        Store.Write("OrvCom", "Profile " + std::to_string(i), m);
    }
}

// One Read / Write of the profile store in a file of 500 profiles, on the disk (a write
// includes its fsync and rename).
void StoreReadIn500(benchmark::State& state)
{
    QTemporaryDir dir;
    TOrvProfiles store;
    Fill500(store, dir);
    for (auto _ : state) {
        TMemoryStream m;
        store.Read("OrvCom", "Profile 250", m);
        benchmark::DoNotOptimize(m.Size());
    }
}
BENCHMARK(StoreReadIn500)->Unit(benchmark::kMicrosecond);

void StoreWriteIn500(benchmark::State& state)
{
    QTemporaryDir dir;
    TOrvProfiles store;
    Fill500(store, dir);
    for (auto _ : state) {
        TMemoryStream m(std::string_view("HOST=changed;PORT=992"));
        store.Write("OrvCom", "Profile 250", m);
    }
}
BENCHMARK(StoreWriteIn500)->Unit(benchmark::kMicrosecond);

} // namespace
