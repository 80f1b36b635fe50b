// The library editor's side of the clip editor: gathering one sample's
// complete audio into the clip editor's record, showing the editor over the
// overlay with the undo keys handed to it, and the callbacks through which an
// accepted edit comes back as one library command and the editor goes again.
#include <algorithm>
#include <climits>

#include "editing/FailureTexts.h"
#include "format/AddressSpace.h"
#include "ui/editor/overlay/ZovEditOverlay.h"
#include "ui/kit/FocusReturn.h"
#include "ui/kit/MessageBoxes.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

std::int64_t toFrame(std::uint64_t v) { return static_cast<std::int64_t>(std::min<std::uint64_t>(v, INT64_MAX)); }

}  // namespace

void ZovEditOverlay::openSampleEditor(std::uint64_t uid) {
    if (sampleEditor != nullptr) return;
    commitRename();
    if (viewModel.model.liveChip(uid) == nullptr) return;
    auto audio = viewModel.samplePcm(uid);
    if (!audio.ok()) {
        widgets::showMessage(
            widgets::MessageKind::Failure, "Cannot edit this sample",
            juce::String::fromUTF8((fmt::isOutOfMemory(audio.error()) ? core::usertext::outOfMemoryText(core::usertext::MemoryUse::Edit)
                                                                       : core::usertext::sampleNotEditableText())
                                       .c_str()),
            this, widgets::FocusReturn(this), deps.showStatus);
        return;
    }
    showSampleEditor(std::make_unique<SampleEditor>(sampleEditorDeps(uid, std::move(audio).value())));
}

SampleEditorDeps ZovEditOverlay::sampleEditorDeps(std::uint64_t uid, lib::DecodedHit audio) {
    const auto& m = viewModel.model;
    const logic::ZChip& chip = *m.liveChip(uid);
    SampleEditorDeps d;
    d.displayName = m.displayName(chip, 0);
    // A group id the model does not list leaves the detail empty.
    for (std::size_t i = 0; i < m.bandIds.size() && i < m.bands.size(); ++i)
        if (m.bandIds[i] == chip.band) d.detail = m.bands[i].name;
    d.accent = colourOf(hueToken(std::clamp(deps.accentHue, 0, 5))).getARGB();
    d.pcm = std::move(audio.samples);
    d.channels = static_cast<std::int32_t>(audio.channels);
    d.rate = static_cast<std::int32_t>(audio.rate);
    d.bits = static_cast<std::int32_t>(std::min<std::uint64_t>(chip.bits, INT32_MAX));
    d.playbackStart = toFrame(chip.playbackStart);
    d.playbackEnd = toFrame(chip.playbackEnd);
    d.playheadRate = deps.captureRate;
    d.play = [this](std::span<const float> samples, int channels, int rate) {
        if (deps.preview != nullptr) deps.preview->playPcm(samples, channels, rate);
    };
    d.stop = [this] {
        if (deps.preview != nullptr) deps.preview->stop();
    };
    if (deps.previewPlayhead) {
        d.playhead = [this] {
            const auto p = deps.previewPlayhead();
            return SampleEditorDeps::Playhead{p.playing, p.position, p.length};
        };
    }
    d.apply = [this, uid](std::vector<float> pcm, int channels, int rate, std::int64_t start, std::int64_t end) {
        bool done = false;
        if (start >= 0 && end >= 0) {
            const auto s = static_cast<std::uint64_t>(start);
            const auto e = static_cast<std::uint64_t>(end);
            done = pcm.empty() ? viewModel.model.setSamplePlaybackRange(uid, s, e)
                               : viewModel.replaceSampleAudio(uid, std::move(pcm), channels, rate, s, e);
        }
        viewModel.model.prepareHitSort();
        if (viewModel.model.structureCount == builtStructureGen)
            refreshVisible();
        else
            rebuildStructure();
        return done;
    };
    d.close = [this] {
        juce::Component::SafePointer<ZovEditOverlay> safe(this);
        juce::MessageManager::callAsync([safe] {
            if (safe == nullptr || safe->sampleEditor == nullptr) return;
            safe->closeSampleEditor();
            safe->grabKeyboardFocus();
            safe->refreshVisible();
        });
    };
    d.showStatus = deps.showStatus;
    return d;
}

void ZovEditOverlay::showSampleEditor(std::unique_ptr<SampleEditor> editor) {
    if (sampleEditor != nullptr) removeChildComponent(sampleEditor.get());
    sampleEditor = std::move(editor);
    if (sampleEditor == nullptr) return;
    addAndMakeVisible(*sampleEditor);
    sampleEditor->setBounds(0, 0, getWidth(), getHeight());
    sampleEditor->toFront(true);
    sampleEditor->grabKeyboardFocus();
    if (deps.setUndoManager) deps.setUndoManager(&sampleEditor->undoManager);
}

bool ZovEditOverlay::hasPendingClipEdit() const {
    return sampleEditor != nullptr && !(sampleEditor->edit == sampleEditor->baseline);
}

void ZovEditOverlay::closeSampleEditor(bool overlayGoing) {
    if (sampleEditor == nullptr) return;
    // The undo keys go back to the library before the editor's history goes.
    // When the overlay itself is being destroyed no hook is called: the shell
    // let go of the overlay's undo manager before destroying it, and may be
    // in its own destructor.
    if (!overlayGoing && deps.setUndoManager) deps.setUndoManager(&history.undoManager);
    removeChildComponent(sampleEditor.get());
    sampleEditor.reset();
}

}  // namespace tw6::ui::zovedit
