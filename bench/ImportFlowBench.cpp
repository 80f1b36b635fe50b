// The desktop program's import flow without its window: the import job
// (expand, order, decode, check, trim, measure) and the completion (placement
// by hit level, additions as one undo step) into a new four-group library.
// With TW6_IMPORT_BENCH_DIR set it imports that folder once, for
// bench/import_flow.sh, which times it beside zovmaker importing the same
// folder; without it, it imports 100 generated hits per iteration.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include "app/ImportCompletion.h"
#include "app/ImportJob.h"
#include "editing/NewLibraryModel.h"
#include "support/HitFiles.h"

namespace {

using namespace tw6;

juce::File benchFolder() {
    if (const char* dir = std::getenv("TW6_IMPORT_BENCH_DIR")) return juce::File(dir);
    static const juce::File made = [] {
        const juce::File f = juce::File::createTempFile("import-flow-bench");
        f.createDirectory();
        for (int i = 0; i < 100; ++i) {
            test::HitShape shape;
            shape.frames = 48000;
            shape.amplitude = 0.01 + 0.009 * i;
            shape.seed = static_cast<std::uint32_t>(i + 1);
            test::writeHitFile(f.getChildFile("hit " + juce::String(i).paddedLeft('0', 4) + ".wav")
                                   .getFullPathName()
                                   .toStdString(),
                               shape, 24);
        }
        return f;
    }();
    return made;
}

void importFlow(benchmark::State& state) {
    const juce::File folder = benchFolder();
    maker::Setup setup;
    setup.name = "Bench";
    setup.dynamics = 4;
    setup.articulations = 1;
    const auto model = std::make_shared<const fmt::Zov6Model>(maker::emptyModel(setup, {}));
    std::uint64_t added = 0;
    for (auto _ : state) {
        ui::zovedit::logic::ZovEditViewModel viewModel;
        ui::zovedit::JuceZovHistorySink history;
        viewModel.model.sink = &history;
        viewModel.openLegacyModel(model, "");
        maker::ImportJobInputs inputs;
        inputs.files = {folder};
        inputs.channelId = viewModel.model.channels[0].id;
        inputs.articulationId = viewModel.model.articulations[0].id;
        inputs.settings = maker::ImportSettings{true, -60, -90};
        std::atomic<bool> cancel{false};
        std::atomic<int> progress{0};
        maker::ImportResult result = maker::runImportJob(inputs, {}, cancel, progress);
        maker::ImportKeyMap keys;
        const maker::ImportOutcome outcome = maker::placeImportedSamples(viewModel, history, keys, result, 0, 0);
        added = outcome.added;
        benchmark::DoNotOptimize(added);
        viewModel.model.sink = nullptr;
    }
    state.counters["samples"] = static_cast<double>(added);
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(added) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    // The undo manager's notifications need the toolkit's message machinery;
    // no window is made, so no display is needed.
    juce::ScopedJuceInitialiser_GUI toolkit;
    auto* b = benchmark::RegisterBenchmark("ImportFlow", importFlow)->Unit(benchmark::kMillisecond)->UseRealTime();
    if (std::getenv("TW6_IMPORT_BENCH_DIR") != nullptr) b->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
