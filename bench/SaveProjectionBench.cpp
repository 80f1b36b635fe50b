// The metadata half of a save: projecting an edit onto its library's model
// and pairing its room samples, for libraries of 1,000 and 10,000 samples
// (half of them room samples paired by name, one group edit, one deleted
// sample so that the dangling-reference pass runs). The growth must stay
// within n log n; each run also reports its time against a plain copy of the
// source model, the least any projection has to do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/support/LoadAverage.h"
#include "editing/RoomPairing.h"
#include "editing/SaveProjection.h"
#include "editing/ZovEditModel.h"
#include "format/SmplChunk.h"

namespace {

using tw6::fmt::Zov6Model;
using tw6::ui::zovedit::logic::ZovEditModel;

Zov6Model library(std::int64_t samples) {
    Zov6Model m;
    m.mtad.name = "Bench";
    tw6::fmt::LayerDef direct;
    direct.id = 1;
    direct.name = "Direct";
    direct.kind = 0;
    tw6::fmt::LayerDef room = direct;
    room.id = 2;
    room.name = "Room A";
    room.kind = 1;
    m.mtad.layers = {direct, room};
    tw6::fmt::ArticulationDef center;
    center.id = 1;
    center.name = "CENTER";
    m.mtad.articulations = {center};
    for (std::uint64_t b = 1; b <= 4; ++b) {
        tw6::fmt::DynamicsBand band;
        band.band = b;
        band.name = "Dynamic " + std::to_string(b);
        m.mtad.bands.push_back(band);
    }
    const std::int64_t pairs = samples / 2;
    for (std::int64_t i = 0; i < samples; ++i) {
        const bool isRoom = i >= pairs;
        const std::int64_t take = isRoom ? i - pairs : i;
        tw6::fmt::SmplEntry row;
        row.uid = static_cast<std::uint64_t>(i) + 1;
        row.audi_uid = row.uid;
        row.name = "Snare take " + std::to_string(take) + (isRoom ? " Room A" : " Direct");
        row.layer_id = isRoom ? 2 : 1;
        row.articulation_id = 1;
        row.band_id = static_cast<std::uint64_t>(take % 4) + 1;
        row.rate = 48000;
        row.bits = 24;
        row.channels = 1;
        row.frames = 48000;
        row.rms = 0.1;
        m.samples.push_back(std::move(row));
    }
    m.mtad.next_uid = static_cast<std::uint64_t>(samples) + 1;
    return m;
}

void BM_ProjectAndPair(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const Zov6Model source = library(n);
    ZovEditModel model;
    model.openFromModel(source);
    model.groupsEdited = true;
    model.retireLive(1);

    double workNs = 0.0, copyNs = 0.0;
    std::size_t notes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto projected = tw6::ui::zovedit::logic::projectForSave(model, source);
        notes = tw6::ui::zovedit::logic::pairRoomSamples(projected.value(), model).size();
        const auto t1 = std::chrono::steady_clock::now();
        Zov6Model copy = source;
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(copy);
        benchmark::DoNotOptimize(projected);
        workNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        copyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetComplexityN(n);
    state.counters["ns_per_sample"] = workNs / iterations / static_cast<double>(n);
    state.counters["copy_floor_ns_per_sample"] = copyNs / iterations / static_cast<double>(n);
    tw6::bench::noteLoad(state);
    state.counters["ratio_to_copy"] = workNs / copyNs;
    // Only the room whose direct was deleted stays unpaired.
    state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_ProjectAndPair)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
