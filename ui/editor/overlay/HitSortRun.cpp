// The editor's background hit analysis and auto-sort: one worker thread
// measures the samples that still lack a hit measurement, polled every 100 ms
// from the message thread, which alone stores the results into the model and
// sorts. Measurements found are cached by sample identity, so a sample that
// comes back unchanged (undo, redo) is not measured again.
#include "ui/editor/overlay/ZovEditOverlay.h"

#include <algorithm>

#include "editing/FailureTexts.h"
#include "editing/HitAnalysis.h"
#include "ui/editor/overlay/HeaderTexts.h"
#include "ui/kit/FocusReturn.h"
#include "ui/kit/MessageBoxes.h"
#include "ui/kit/Painters.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

// The progress card's size and the places of its parts.
constexpr int kCardWidth = 380;
constexpr int kCardHeight = 132;
constexpr int kCancelWidth = 90;
constexpr int kCancelHeight = 30;
// The progress card's cancel button uses the kit's variant 2 look.
constexpr std::int32_t kCancelVariant = 2;

using logic::ZovEditViewModel;

}  // namespace

ZovEditOverlay::HitSortProgress::HitSortProgress() {
    setSize(kCardWidth, kCardHeight);
    cancelButton.variant = kCancelVariant;
    addAndMakeVisible(bar);
    addAndMakeVisible(cancelButton);
}

void ZovEditOverlay::HitSortProgress::paint(juce::Graphics& g) {
    widgets::paintCard(g, getLocalBounds().toFloat(), static_cast<float>(Theme::instance().radiusL), Tok::card);
    g.setFont(widgets::designFont(type::laneName));
    g.setColour(colourOf(Tok::textStrong));
    g.drawText("Analyzing sample dynamics", juce::Rectangle<int>(16, 16, std::max(0, getWidth() - 32), 28),
               juce::Justification::centred, true);
}

void ZovEditOverlay::HitSortProgress::resized() {
    bar.setBounds(20, 52, getWidth() - 40, 20);
    cancelButton.setBounds((getWidth() - kCancelWidth) / 2, 88, kCancelWidth, kCancelHeight);
}

void ZovEditOverlay::startHitAnalysis(bool sort, bool optionHeld) {
    if (viewModel.openState != ZovEditViewModel::kOpened) return;
    if (hitSortWork != nullptr) {
        // A running analysis continues; a sort request makes its end sort.
        if (!sort || hitSortWork->cancel.load()) return;
        hitSortWork->sort = true;
        hitSortWork->optionHeld = optionHeld;
        showHitSortProgress();
        return;
    }
    auto& m = viewModel.model;
    analysisSampleStamp = m.sampleGeneration;
    analysisSourceStamp = viewModel.sourceGeneration;
    ZovEditViewModel::HitAnalysisJob job = logic::buildHitAnalysisJob(viewModel);
    if (job.items.empty()) {
        if (sort) {
            const std::size_t moved = m.autoSort(optionHeld);
            m.prepareHitSort();
            if (m.structureCount != builtStructureGen) rebuildStructure();
            else refreshVisible();
            if (deps.showStatus) deps.showStatus(logic::autoSortStatus(moved));
        } else {
            refreshVisible();  // cached measurements may have been applied
        }
        return;
    }
    auto work = std::make_shared<HitSortWork>();
    work->job = std::move(job);
    work->sort = sort;
    work->optionHeld = optionHeld;
    hitSortWork = work;
    if (sort) showHitSortProgress();
    // Every earlier run was joined when it finished.
    if (analysisThread.joinable()) analysisThread.join();
    try {
        std::function<void()> body = [work]() mutable {
            logic::runHitAnalysis(work->job, &work->cancel, &work->progress);
            work->finished.store(true);
            work.reset();
        };
        analysisThread = makeAnalysisThread ? makeAnalysisThread(std::move(body)) : fmt::SizedThread(std::move(body));
    } catch (const std::exception&) {
        // No thread (std::system_error where its stack does not fit under an
        // address-space limit, std::bad_alloc for its state): the run ends
        // here as one whose every sample ran out of memory. A silent run
        // tries again when the samples next change; a sort moves nothing
        // and says why.
        hitSortWork.reset();
        if (hitSortProgress != nullptr) {
            removeChildComponent(hitSortProgress.get());
            hitSortProgress.reset();
        }
        if (sort) showAnalysisFailure(static_cast<std::uint32_t>(work->job.items.size()), true);
    }
}

void ZovEditOverlay::showAnalysisFailure(std::uint32_t failed, bool outOfMemory) {
    // Samples measured without the memory they needed are not at fault.
    const juce::String text = juce::String::fromUTF8(
        (outOfMemory ? core::usertext::outOfMemoryText(core::usertext::MemoryUse::Analysis)
                     : core::usertext::zovEditAnalysisFailedText(failed))
            .c_str());
    widgets::showMessage(widgets::MessageKind::Failure, "Auto Sort", text, this, widgets::FocusReturn(this),
                         deps.showStatus);
}

void ZovEditOverlay::showHitSortProgress() {
    if (hitSortProgress != nullptr) return;
    hitSortProgress = std::make_unique<HitSortProgress>();
    hitSortProgress->cancelButton.onClick = [this] { cancelHitSort(); };
    addAndMakeVisible(*hitSortProgress);
    hitSortProgress->setCentrePosition(getWidth() / 2, getHeight() / 2);
    hitSortProgress->toFront(true);
}

void ZovEditOverlay::cancelHitSort() {
    if (hitSortWork != nullptr) {
        hitSortWork->cancel.store(true);
        hitSortWork->sort = false;
    }
    if (hitSortProgress == nullptr) return;
    auto& button = hitSortProgress->cancelButton;
    button.setEnabled(false);
    if (button.getButtonText() != "Canceling") {
        button.setButtonText("Canceling");
        button.repaint();
    }
}

void ZovEditOverlay::pollAnalysis() {
    auto& m = viewModel.model;
    if (hitSortWork == nullptr) {
        if (analysisSampleStamp != m.sampleGeneration || analysisSourceStamp != viewModel.sourceGeneration)
            startHitAnalysis(false, false);
        return;
    }
    const std::shared_ptr<HitSortWork> work = hitSortWork;  // kept until this tick ends
    if (hitSortProgress != nullptr && !work->job.items.empty()) {
        hitSortProgress->progress =
            static_cast<double>(work->progress.load()) / static_cast<double>(work->job.items.size());
        hitSortProgress->bar.repaint();
    }
    if (!work->finished.load()) return;
    if (analysisThread.joinable()) analysisThread.join();
    hitSortWork.reset();
    if (hitSortProgress != nullptr) {
        removeChildComponent(hitSortProgress.get());
        hitSortProgress.reset();
    }
    if (work->cancel.load()) return;
    const logic::HitAnalysisStore stored = logic::storeHitAnalysis(viewModel, work->job);
    if (stored == logic::HitAnalysisStore::SourceReplaced) {
        analysisSampleStamp = std::numeric_limits<std::uint64_t>::max();
        return;
    }
    m.prepareHitSort();
    refreshVisible();
    if (!work->sort) return;
    const std::uint32_t failed = logic::failedItems(work->job);
    const bool outOfMemory = logic::ranOutOfMemory(work->job);
    if (failed == 0) {
        // Everything measured sorts at once; samples still unmeasured (a
        // changed file stored nothing) start another sorting run.
        startHitAnalysis(true, work->optionHeld);
        return;
    }
    showAnalysisFailure(failed, outOfMemory);
}

}  // namespace tw6::ui::zovedit
