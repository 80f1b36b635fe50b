// Mounting a 10,000-sample library in the editor and painting the whole
// editor once (a snapshot render of every visible column and chip). The goal
// of a paint is one frame at 60 Hz; the chip budget keeps the work to what
// is visible, so the size of the library must not show in the paint.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/support/LoadAverage.h"
#include "support/EditModelFixtures.h"
#include "ui/editor/overlay/ZovEditOverlay.h"
#include "ui/kit/T6LookAndFeel.h"

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;  // one frame at 60 Hz

// The toolkit lives from main's start to its end, around every benchmark.
void gui() {}

std::unique_ptr<tw6::ui::zovedit::ZovEditOverlay> mount(const std::shared_ptr<const tw6::fmt::Zov6Model>& model) {
    tw6::ui::zovedit::ZovEditDeps deps;
    deps.sourcePath = "/bench/converted.zov";
    deps.model = model;
    auto overlay = std::make_unique<tw6::ui::zovedit::ZovEditOverlay>(std::move(deps));
    overlay->model().filter = {0, 0};
    overlay->model().countAllBands();
    overlay->setSize(1280, 720);
    overlay->rebuildStructure();
    return overlay;
}

std::shared_ptr<const tw6::fmt::Zov6Model> library(std::int64_t samples) {
    return std::make_shared<const tw6::fmt::Zov6Model>(tw6::test::spreadLibrary(static_cast<std::size_t>(samples), 1, 1, 8));
}

void BM_MountLibrary(benchmark::State& state) {
    gui();
    const auto model = library(state.range(0));
    for (auto _ : state) {
        auto overlay = mount(model);
        benchmark::DoNotOptimize(overlay.get());
    }
    state.counters["samples"] = static_cast<double>(state.range(0));
}

void BM_PaintEditor(benchmark::State& state) {
    gui();
    auto overlay = mount(library(state.range(0)));
    int chips = 0;
    for (auto* c : overlay->columns) chips += c->shownChips();
    double totalMs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const juce::Image image = overlay->createComponentSnapshot(overlay->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize(image.getWidth());
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double perPaintMs = totalMs / static_cast<double>(state.iterations());
    state.counters["samples"] = static_cast<double>(state.range(0));
    state.counters["chips_painted"] = chips;
    state.counters["paint_ms"] = perPaintMs;
    state.counters["frame_ms"] = kFrameMs;
    tw6::bench::noteLoad(state);
    state.counters["paint_per_frame"] = perPaintMs / kFrameMs;  // goal: below 1
}

// A window's repaint through the kit's look, which draws at the window's
// origin on a canvas of its own and copies the repainted area to the
// window's image, against the toolkit's renderer drawing straight onto that
// image (the floor). Both paint the same area of the same editor, turn about.
void BM_RepaintThroughWindowCanvas(benchmark::State& state) {
    gui();
    auto overlay = mount(library(10000));
    tw6::ui::widgets::T6LookAndFeel look;
    // Arg 0: the whole editor; arg 1: one row of chips, as a hover repaints.
    const juce::Rectangle<int> area =
        state.range(0) == 0 ? overlay->getLocalBounds() : juce::Rectangle<int>(37, 183, 900, 22);
    juce::Image target(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    const juce::RectangleList<int> clip(area.withZeroOrigin());
    double canvasMs = 0.0, plainMs = 0.0;
    const auto paintWith = [&](std::unique_ptr<juce::LowLevelGraphicsContext> context) {
        const auto start = std::chrono::steady_clock::now();
        {
            juce::Graphics g(*context);
            overlay->paintEntireComponent(g, true);
        }
        context.reset();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        canvasMs += paintWith(look.createGraphicsContext(target, -area.getPosition(), clip));
        plainMs += paintWith(std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(target, -area.getPosition(), clip));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["canvas_ms"] = canvasMs / n;
    state.counters["plain_ms"] = plainMs / n;
    tw6::bench::noteLoad(state);
    state.counters["x_plain"] = canvasMs / plainMs;  // goal: at most 1.25
}

BENCHMARK(BM_MountLibrary)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintEditor)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintThroughWindowCanvas)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    juce::ScopedJuceInitialiser_GUI toolkit;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
