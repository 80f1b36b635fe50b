// A block grown from 1 to 256 MiB in 1 MiB steps, as a library the desktop
// program loads may grow a buffer it fills, on a job thread under the
// program's room rule beside the same growth on the message thread, which
// the rule leaves alone, in the same run. The job thread's growth is checked
// step by step against the room kept free for the windows; the figure is
// the ratio of the two (goal: at most 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "app/ProgramMemory.h"
#include "bench/support/LoadAverage.h"
#include "format/SizedThread.h"

// The program's own allocation functions and memory rules, as in the
// program: the figures are those of the program users run.
#include "format/CAllocationFunctions.h"

namespace {

[[maybe_unused]] const bool kMemoryRules = (tw6::maker::useProgramMemoryRules(), true);

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kSteps = 256;

using Clock = std::chrono::steady_clock;

// The seconds one block takes to grow through every step, each new MiB
// written to as a buffer being filled; negative where a step failed.
double grow() {
    const auto start = Clock::now();
    char* block = nullptr;
    for (std::size_t step = 1; step <= kSteps; ++step) {
        auto* grown = static_cast<char*>(std::realloc(block, step * kMiB));
        if (grown == nullptr) {
            std::free(block);
            return -1;
        }
        block = grown;
        block[(step - 1) * kMiB] = static_cast<char>(step);
        benchmark::DoNotOptimize(block);
    }
    std::free(block);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double growOnJobThread() {
    double seconds = -1;
    tw6::fmt::SizedThread([&] { seconds = grow(); }).join();
    return seconds;
}

// Each iteration grows a block on each thread, alternating which goes
// first; the iteration's time is the job thread's.
void BM_GrowBlockOnJobThread(benchmark::State& state) {
    double jobSeconds = 0, messageSeconds = 0;
    bool messageFirst = false;
    for (auto _ : state) {
        double job = 0, message = 0;
        if (messageFirst) {
            message = grow();
            job = growOnJobThread();
        } else {
            job = growOnJobThread();
            message = grow();
        }
        messageFirst = !messageFirst;
        if (job < 0 || message < 0) {
            state.SkipWithError("a step of the growth failed");
            return;
        }
        jobSeconds += job;
        messageSeconds += message;
        state.SetIterationTime(job);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["job_thread_ms"] = 1e3 * jobSeconds / runs;
    state.counters["message_thread_ms"] = 1e3 * messageSeconds / runs;
    tw6::bench::noteLoad(state);
    state.counters["ratio"] = jobSeconds / messageSeconds;
    state.counters["goal"] = 2;
}
BENCHMARK(BM_GrowBlockOnJobThread)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
