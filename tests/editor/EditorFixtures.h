// Fixtures of the editor tests: libraries in memory and on disk, a preview
// output that records what it was asked to play, and a mounted-looking
// overlay of a given size.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "support/EditModelFixtures.h"
#include "support/LibraryFiles.h"
#include "ui/editor/ZovEditOverlay.h"

namespace tw6::test {

struct RecordingPreview : lib::PreviewService {
    struct Pcm {
        std::size_t samples;
        int channels, rate;
    };
    std::vector<std::pair<std::string, int>> plays;
    std::vector<Pcm> pcms;
    int stops = 0;
    float gain = 1.0f;
    bool play(const std::string& path, int articulation) override {
        plays.emplace_back(path, articulation);
        return true;
    }
    void stop() override { ++stops; }
    bool playPcm(std::span<const float> samples, int channels, int rate) override {
        pcms.push_back({samples.size(), channels, rate});
        return true;
    }
    void setLevel(float l) override { gain = l; }
    float level() const override { return gain; }
};

// A library on disk with `samples` rows of 100 frames.
inline juce::File writeFixtureLibrary(const juce::File& folder, int samples) {
    LibrarySpec fileSpec;
    fileSpec.samples = samples;
    const juce::File file = folder.getChildFile("fixture.zov");
    writeFile(file.getFullPathName().toStdString(), writeLibrary(makeLibrary(fileSpec)));
    return file;
}

// An overlay showing `model` as a converted library, sized and laid out.
inline std::unique_ptr<ui::zovedit::ZovEditOverlay> overlayOn(const fmt::Zov6Model& model, int w = 1200, int h = 760,
                                                              lib::PreviewService* preview = nullptr) {
    ui::zovedit::ZovEditDeps deps;
    deps.sourcePath = "/nonexistent/converted.zov";
    deps.model = std::make_shared<const fmt::Zov6Model>(model);
    deps.preview = preview;
    auto overlay = std::make_unique<ui::zovedit::ZovEditOverlay>(std::move(deps));
    overlay->model().filter.channel = 0;
    overlay->model().filter.articulation = 0;
    overlay->setSize(w, h);
    overlay->rebuildStructure();
    return overlay;
}

// Chips laid out over all columns.
inline int shownChips(ui::zovedit::ZovEditOverlay& o) {
    int n = 0;
    for (auto* c : o.columns) n += c->shownChips();
    return n;
}

}  // namespace tw6::test
