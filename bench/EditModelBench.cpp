// The editable model at library sizes: opening the metadata of 10,000 and
// 100,000 samples, and 10,000 single-sample moves between groups, all undone
// and all redone. A command must cost the same whatever the library's size
// (within 2x of the 10,000-sample figure), and opening 100,000 samples must
// take under 100 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>
#include <vector>

#include "bench/support/LoadAverage.h"
#include "editing/ZovEditModel.h"
#include "support/EditModelFixtures.h"

namespace {

using tw6::ui::zovedit::logic::ZovEditModel;

constexpr std::size_t kChannels = 2;
constexpr std::size_t kArticulations = 4;
constexpr std::size_t kGroups = 8;
constexpr int kMoves = 10000;
// The goals the figures are held against.
constexpr double kOpenGoalMs = 100.0;  // for 100,000 samples
constexpr double kSizeRatioGoal = 2.0;  // per-command cost, 100,000 vs 10,000 samples
constexpr std::int64_t kSmall = 10000;

// Every row carries a stored measurement, as a saved library's rows do.
const tw6::fmt::Zov6Model& library(std::size_t samples) {
    static std::map<std::size_t, tw6::fmt::Zov6Model> made;
    auto it = made.find(samples);
    if (it != made.end()) return it->second;
    tw6::fmt::Zov6Model lib = tw6::test::spreadLibrary(samples, kChannels, kArticulations, kGroups);
    for (std::size_t i = 0; i < lib.samples.size(); ++i) {
        auto m = tw6::test::measured(-40.0 + double(i % 40));
        tw6::lib::hitsort::writeMeasurement(lib.samples[i], m);
    }
    return made.emplace(samples, std::move(lib)).first->second;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Open(benchmark::State& state) {
    const auto& lib = library(static_cast<std::size_t>(state.range(0)));
    double totalMs = 0;
    for (auto _ : state) {
        ZovEditModel model;
        const auto t0 = std::chrono::steady_clock::now();
        model.openFromModel(lib);
        totalMs += msSince(t0);
        benchmark::DoNotOptimize(model.liveCount);
    }
    const double ms = totalMs / double(state.iterations());
    state.counters["open_ms"] = ms;
    if (state.range(0) == 100000) state.counters["vs_100ms_goal"] = ms / kOpenGoalMs;
}

// Per-command figures of the 10,000-sample run, for the larger run's ratios.
double smallMoveNs = 0, smallUndoNs = 0, smallRedoNs = 0;

void BM_MoveUndoRedo(benchmark::State& state) {
    const auto& lib = library(static_cast<std::size_t>(state.range(0)));
    double moveMs = 0, undoMs = 0, redoMs = 0;
    std::int64_t commands = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ZovEditModel model;
        model.openFromModel(lib);
        tw6::test::UndoSink sink;
        model.sink = &sink;
        std::mt19937_64 rng(42);
        std::vector<std::uint64_t> uids(kMoves);
        std::vector<std::uint32_t> steps(kMoves);
        for (int i = 0; i < kMoves; ++i) {
            uids[i] = 1 + rng() % lib.samples.size();
            steps[i] = 1 + static_cast<std::uint32_t>(rng() % (kGroups - 1));
        }
        state.ResumeTiming();

        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kMoves; ++i) {
            const std::int32_t from = model.bandPosition(model.liveChip(uids[i])->band);
            model.moveChips({uids[i]}, static_cast<std::int32_t>((from + steps[i]) % kGroups));
        }
        moveMs += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        while (sink.undo(model)) {
        }
        undoMs += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        while (sink.redo(model)) {
        }
        redoMs += msSince(t0);
        commands += static_cast<std::int64_t>(sink.done());

        state.PauseTiming();
        if (sink.done() != kMoves) state.SkipWithError("a move did not run");
        model.sink = nullptr;
        state.ResumeTiming();
    }
    const double n = double(commands);
    const double moveNs = moveMs * 1e6 / n, undoNs = undoMs * 1e6 / n, redoNs = redoMs * 1e6 / n;
    state.counters["move_ns"] = moveNs;
    state.counters["undo_ns"] = undoNs;
    state.counters["redo_ns"] = redoNs;
    if (state.range(0) == kSmall) {
        smallMoveNs = moveNs;
        smallUndoNs = undoNs;
        smallRedoNs = redoNs;
    } else if (smallMoveNs > 0) {
        // Ratios to the 10,000-sample run, each held against the 2x goal.
        tw6::bench::noteLoad(state);
        state.counters["move_vs_10k_per_2x"] = moveNs / smallMoveNs / kSizeRatioGoal;
        state.counters["undo_vs_10k_per_2x"] = undoNs / smallUndoNs / kSizeRatioGoal;
        state.counters["redo_vs_10k_per_2x"] = redoNs / smallRedoNs / kSizeRatioGoal;
    }
}

BENCHMARK(BM_Open)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveUndoRedo)->Arg(kSmall)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
