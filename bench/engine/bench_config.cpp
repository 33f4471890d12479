// Loading the engine configuration: files of 1,000 to 40,000 aliases (each
// a DB INFO section with TYPE and PATH and a DB OPEN section with a comment
// and two values), read and their alias names listed. The fitted
// complexity shows how the time grows with the count.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/config.h"

namespace {

std::string configOf(int aliases) {
    std::string text = "# aliases of a large site\n[\\SYSTEM\\INIT]\nDEFAULT DRIVER=PARADOX\n";
    for (int i = 0; i < aliases; ++i) {
        const std::string name = "ALIAS" + std::to_string(i);
        text += "\n[\\DATABASES\\" + name + "\\DB INFO]\nTYPE=STANDARD\nPATH=/srv/data/branch" + std::to_string(i) + "\n";
        text += "# opened by the clerks\n[\\DATABASES\\" + name + "\\DB OPEN]\nDEFAULT DRIVER=PARADOX\nLANGDRIVER=936\n";
    }
    return text;
}

void BM_LoadConfig(benchmark::State& state) {
    const int aliases = static_cast<int>(state.range(0));
    char dir[] = "/tmp/bench_config-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("cannot make a folder");
        return;
    }
    const std::string path = std::string(dir) + "/engine.cfg";
    const std::string text = configOf(aliases);
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : state) {
        const engine::ConfigTree t = engine::ConfigTree::load(path);
        const auto names = engine::aliasNames(t);
        if (names.size() != static_cast<std::size_t>(aliases)) state.SkipWithError("wrong alias count");
        benchmark::DoNotOptimize(names.data());
    }
    state.SetComplexityN(aliases);
    state.counters["bytes"] = static_cast<double>(text.size());
    unlink(path.c_str());
    rmdir(dir);
}
BENCHMARK(BM_LoadConfig)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
