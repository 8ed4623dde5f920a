// The mapper file read at start-up, binds built and then dropped again (as
// at the end of the run): 100,000 binds on one line, spread over the key
// slots, and 60,000 lines of one bind each (about as many as fit the 1 MiB
// a mapper file may have).
#include <string>

#include <benchmark/benchmark.h>

#include "frontend/mapper.h"
#include "frontend/mapper_file.h"
#include "support/temp_folder.h"

namespace {

constexpr int KEYS = 300;

void ReadBindFile(benchmark::State& state, bool one_line)
{
    const int binds = one_line ? 100000 : 60000;
    TempFolder folder;
    std::string text = one_line ? "key_a" : "";
    for (int i = 0; i < binds; ++i) {
        const std::string bind = "\"key " + std::to_string(i % KEYS + 1) + "\"";
        text += one_line ? " " + bind : "key_a " + bind + "\n";
    }
    MAPPER_SetBindFilePath(folder.Write("binds.map", one_line ? text + "\n" : text));
    for (auto _ : state) {
        MAPPER_PrepareBindings(); // the last run's binds are dropped first
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * binds);
}

void BM_OneLine(benchmark::State& state)
{
    ReadBindFile(state, true);
}
void BM_OneLineEach(benchmark::State& state)
{
    ReadBindFile(state, false);
}
BENCHMARK(BM_OneLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneLineEach)->Unit(benchmark::kMillisecond);

} // namespace
