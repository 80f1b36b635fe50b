// Fixtures of the editor tests: libraries in memory and on disk, a preview
// output that records what it was asked to play, and a mounted-looking
// overlay of a given size.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/EditModelFixtures.h"
#include "support/LibraryFiles.h"
#include "ui/editor/overlay/ZovEditOverlay.h"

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
    LibraryLayout fileLayout;
    fileLayout.samples = samples;
    const juce::File file = folder.getChildFile("fixture.zov");
    writeFile(file.getFullPathName().toStdString(), writeLibrary(makeLibrary(fileLayout)));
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

// Checks that every sample inside the overlay's viewport has its chip, at the
// place and width its rank gives it inside its column, and that no chip
// outside the viewport is shown. Computed from the model and the scroll
// position, not from what the columns report about themselves.
inline void expectViewportFilled(ui::zovedit::ZovEditOverlay& o, const std::string& where) {
    namespace logic = ui::zovedit::logic;
    const auto& m = o.model();
    const int top = static_cast<int>(o.vScrollBar.getCurrentRangeStart());
    const int viewH = o.columnsBounds.getHeight();
    ASSERT_EQ(static_cast<std::size_t>(o.columns.size()), m.bands.size()) << where;
    for (int i = 0; i < o.columns.size(); ++i) {
        const auto& column = *o.columns[i];
        const std::uint32_t n = m.bands[static_cast<std::size_t>(i)].index.visibleCount(m.filter);
        const logic::LaneLayout lanes = logic::laneLayout(n, viewH);
        const logic::RowSpan rows = logic::visibleRows(top, top + viewH, lanes.rowsPerLane);
        unsigned unlimited = ~0u;
        const std::vector<std::uint32_t> ranks = logic::visibleRanks(lanes, rows, n, unlimited);
        std::vector<std::uint32_t> wanted;
        m.bands[static_cast<std::size_t>(i)].index.slice(m.filter, 0, n, wanted);
        std::set<std::uint64_t> expected;
        for (std::uint32_t r : ranks) expected.insert(m.chips[wanted[r]].uid);
        std::set<std::uint64_t> shown;
        for (const auto* chip : column.chips) {
            if (!chip->isVisible()) continue;
            shown.insert(chip->uid);
            const std::uint32_t rank = m.rankOf(*m.liveChip(chip->uid));
            const logic::ChipRect r = logic::chipBounds(rank, lanes, column.getWidth());
            EXPECT_EQ(chip->getBounds(), juce::Rectangle<int>(r.x, r.y, r.w, r.h)) << where << ", group " << i;
            EXPECT_GE(chip->getX(), 0) << where << ", group " << i;
            EXPECT_LE(chip->getRight(), column.getWidth()) << where << ", group " << i << ": cut off at the edge";
        }
        EXPECT_EQ(shown, expected) << where << ", group " << i << " of " << o.columns.size();
    }
}

}  // namespace tw6::test
