// The library editor's side of the clip editor: opening (and not opening)
// an editor, the undo keys handed to the shell and back, and what an
// accepted edit does to the library: a trim is a playback range, rendered
// audio a new version of the sample, each one "Edit sample audio" step.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../ui/GuiTestSupport.h"
#include "EditorFixtures.h"
#include "editing/NewLibraryModel.h"

namespace tw6::ui::zovedit {
namespace {

struct Bridge {
    test::RecordingPreview preview;
    std::vector<juce::UndoManager*> handedOver;
    std::unique_ptr<ZovEditOverlay> overlay;
    std::uint64_t uid = 0;

    Bridge() {
        ZovEditDeps deps;
        deps.preview = &preview;
        deps.setUndoManager = [this](juce::UndoManager* m) { handedOver.push_back(m); };
        deps.previewPlayhead = [] { return ZovEditDeps::PreviewPlayhead{true, 10, 100}; };
        overlay = std::make_unique<ZovEditOverlay>(std::move(deps));
        overlay->setSize(1200, 760);
        overlay->model().filter = {0, 0};
        std::vector<float> audio(2 * 6000);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
        tw6::lib::hitsort::Measurement unmeasured;
        uid = overlay->viewModel.addExtractedSample("Kick 1", std::move(audio), 2, 48000, 0.2, 0, 0, 1, unmeasured,
                                                    false);
        overlay->model().setSamplePlaybackRange(uid, 100, 5000);
        overlay->undoManager().clearUndoHistory();
        overlay->rebuildStructure();
    }
    const logic::ZChip& chip() { return *overlay->model().liveChip(uid); }
};

TEST(ClipBridge, OpensTheSampleWithItsAudioRangeAndNames) {
    Bridge b;
    b.overlay->openClipEditor(b.uid);
    ASSERT_NE(b.overlay->sampleEditor, nullptr);
    SampleEditor& e = *b.overlay->sampleEditor;
    EXPECT_EQ(e.getParentComponent(), b.overlay.get());
    EXPECT_EQ(e.getBounds(), b.overlay->getLocalBounds());
    EXPECT_EQ(e.deps.displayName, "Kick 1");
    EXPECT_EQ(e.deps.detail, b.overlay->model().bands[1].name);
    EXPECT_EQ(e.deps.channels, 2);
    EXPECT_EQ(e.deps.rate, 48000);
    EXPECT_EQ(e.totalFrames, 6000);
    EXPECT_EQ(e.edit.start, 100);
    EXPECT_EQ(e.edit.end, 5000);
    EXPECT_EQ(e.deps.accent, colourOf(Tok::hue1).getARGB());
    EXPECT_TRUE(e.deps.playhead != nullptr);
    ASSERT_EQ(b.handedOver.size(), 1u);
    EXPECT_EQ(b.handedOver.back(), &e.undoManager);  // the shell's undo keys act on the clip edit

    // A second open while one is open does nothing; nor does an unknown uid.
    SampleEditor* first = b.overlay->sampleEditor.get();
    b.overlay->openSampleEditor(b.uid);
    EXPECT_EQ(b.overlay->sampleEditor.get(), first);
    EXPECT_EQ(b.handedOver.size(), 1u);

    // Play and stop reach the preview; the playhead is the shell's.
    e.startPlayback();
    ASSERT_EQ(b.preview.pcms.size(), 1u);
    EXPECT_EQ(b.preview.pcms[0].samples, 2u * 4900u);
    EXPECT_EQ(e.deps.playhead().position, 10);
    e.stopPlayback();
    EXPECT_EQ(b.preview.stops, 1);

    // The overlay keeps the editor at its full size.
    b.overlay->setSize(900, 600);
    EXPECT_EQ(e.getBounds(), b.overlay->getLocalBounds());
}

TEST(ClipBridge, UnknownOrUnreadableSamplesOpenNothing) {
    Bridge b;
    b.overlay->openSampleEditor(b.uid + 999);
    EXPECT_EQ(b.overlay->sampleEditor, nullptr);

    // A converted library whose file is gone: its audio cannot be read.
    auto overlay = test::overlayOn(test::spreadLibrary(2, 1, 1, 2));
    const std::uint64_t uid = overlay->model().liveIndex.begin()->first;
    overlay->openSampleEditor(uid);
    EXPECT_EQ(overlay->sampleEditor, nullptr);
    test::pumpMessages(30);
    auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Cannot edit this sample");
    box->exitModalState(0);
    test::pumpMessages(30);
}

TEST(ClipBridge, ATrimIsAPlaybackRangeStepAndClosingHandsTheKeysBack) {
    Bridge b;
    b.overlay->openSampleEditor(b.uid);
    SampleEditor& e = *b.overlay->sampleEditor;
    const auto& deps = e.deps;
    // The range it already has: nothing to change, no step.
    EXPECT_FALSE(deps.apply({}, 2, 48000, 100, 5000));
    EXPECT_FALSE(b.overlay->undoManager().canUndo());
    EXPECT_TRUE(deps.apply({}, 2, 48000, 200, 4000));
    EXPECT_EQ(b.chip().playbackStart, 200u);
    EXPECT_EQ(b.chip().playbackEnd, 4000u);
    EXPECT_EQ(b.overlay->undoManager().getUndoDescription(), "Edit sample audio");
    // A range the audio does not hold is refused.
    EXPECT_FALSE(deps.apply({}, 2, 48000, 200, 9000));

    deps.close();
    EXPECT_NE(b.overlay->sampleEditor, nullptr);  // closing is posted, never inside the editor's callback
    test::pumpMessages(30);
    EXPECT_EQ(b.overlay->sampleEditor, nullptr);
    ASSERT_EQ(b.handedOver.size(), 2u);
    EXPECT_EQ(b.handedOver.back(), &b.overlay->undoManager());
    b.overlay->undoManager().undo();  // the library's own history again
    EXPECT_EQ(b.chip().playbackStart, 100u);
}

TEST(ClipBridge, RenderedAudioBecomesTheSamplesNextVersionAndOpensAgain) {
    Bridge b;
    b.overlay->openSampleEditor(b.uid);
    SampleEditor& e = *b.overlay->sampleEditor;
    logic::SampleEdit louder = e.edit;
    louder.gainDb = 6.0;
    e.commit(louder, "Gain");
    e.closeAnswered(1);
    EXPECT_EQ(b.chip().bits, 32u);
    EXPECT_EQ(b.chip().frames, 6000u);
    EXPECT_EQ(b.chip().playbackStart, 100u);
    EXPECT_EQ(b.overlay->undoManager().getUndoDescription(), "Edit sample audio");
    test::pumpMessages(30);
    ASSERT_EQ(b.overlay->sampleEditor, nullptr);

    // It opens again with the replaced audio, not the first.
    b.overlay->openSampleEditor(b.uid);
    ASSERT_NE(b.overlay->sampleEditor, nullptr);
    SampleEditor& again = *b.overlay->sampleEditor;
    EXPECT_EQ(again.deps.bits, 32);
    const std::size_t at = 2 * 3000;
    EXPECT_NEAR(again.deps.pcm[at], 0.3f * std::sin(0.01f * static_cast<float>(at)) * std::pow(10.0f, 0.3f), 1e-5);

    // Refused audio (a rate that is not positive) changes nothing.
    EXPECT_FALSE(again.deps.apply(std::vector<float>(12000, 0.1f), 2, 0, 0, 6000));
    EXPECT_EQ(b.chip().bits, 32u);
}

TEST(ClipBridge, DestroyingTheOverlayWithAnEditorOpenCallsNoHookOfTheShell) {
    Bridge b;
    b.overlay->openSampleEditor(b.uid);
    EXPECT_FALSE(b.overlay->hasPendingClipEdit());
    SampleEditor& e = *b.overlay->sampleEditor;
    logic::SampleEdit trimmed = e.edit;
    trimmed.end = 4000;
    e.commit(trimmed, "Trim");
    EXPECT_TRUE(b.overlay->hasPendingClipEdit());
    ASSERT_EQ(b.handedOver.size(), 1u);
    b.overlay.reset();
    // The shell let go of the overlay's undo manager before destroying it
    // (it may be in its own destructor): the editor goes without a call.
    EXPECT_EQ(b.handedOver.size(), 1u);
}

TEST(ClipBridge, AChipDoubleClickOpensTheEditor) {
    Bridge b;
    BandColumn* column = nullptr;
    for (auto* c : b.overlay->columns)
        if (c->callbacks.onChipOpen) column = c;
    ASSERT_NE(column, nullptr);
    column->callbacks.onChipOpen(b.uid);
    EXPECT_NE(b.overlay->sampleEditor, nullptr);
}

}  // namespace
}  // namespace tw6::ui::zovedit
