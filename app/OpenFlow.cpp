// The open flow of the main component: the open dialog, and the open job on
// the worker slot that reads a working copy of the chosen library and mounts
// it on success.
#include "app/MainComponent.h"
#include "app/OpenLibrary.h"
#include "editing/FailureTexts.h"
#include "format/AllocationFaults.h"

namespace tw6::maker {

namespace {

using core::usertext::WindowShows;

// What a failed open leaves in the window: the library it shows, or none
// (the empty window, or an editor left without a library by an open whose
// editor could not read it).
WindowShows shownIn(const ui::zovedit::ZovEditOverlay* overlay) {
    return overlay != nullptr && overlay->viewModel.openState == ui::zovedit::logic::ZovEditViewModel::kOpened
               ? WindowShows::Library
               : WindowShows::NoLibrary;
}

}  // namespace

void MainComponent::chooseOpen() {
    if (busy()) return;
    if (refusedForRoom(kFileDialogThreadBytes)) return;
    fileChooser.reset();
    fileChooser = std::make_unique<juce::FileChooser>("Open zov", targetFile, "*.zov");
    juce::Component::SafePointer<MainComponent> self(this);
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             ui::widgets::returningFocus(focusReturn(), [self](const juce::FileChooser& chooser) {
                                 if (self == nullptr) return;
                                 const juce::File chosen = chooser.getResult();
                                 if (chosen.getFullPathName().isEmpty() || !chosen.existsAsFile()) return;
                                 self->openFile(chosen);
                             }));
}

void MainComponent::openFile(const juce::File& file) {
    if (busy()) return;
    fmt::reachFaultPoint(fmt::FaultPoint::Open);
    WorkingCopyFailure failure;
    std::shared_ptr<juce::TemporaryFile> copy = makeWorkingCopy(failure);
    if (copy == nullptr) {
        // No place for the copy that is the user's own: the open stops here,
        // as one whose copy could not be made.
        answerFailure("Cannot open zov", juce::String::fromUTF8(workingCopyFailedText(failure).c_str()));
        return;
    }
    startJob(false, "Opening zov...", [this, file, copy](const std::atomic<bool>&, std::atomic<int>&) {
        // Worker thread: files only. The outcome and the working copy travel
        // back in the completion, which runs only while this component lives
        // (the worker slot is one of its members and drops late results).
        auto outcome = std::make_shared<OpenOutcome>(openIntoWorkingCopy(file, copy->getFile()));
        return WorkerSlot::Completion([this, file, copy, outcome]() mutable {
            if (!outcome->error.empty()) {
                // The mounted library, its files, base model, working copy and
                // import keys stay as they were; the new copy goes with this
                // completion.
                answerFailure("Cannot open zov", juce::String::fromUTF8(outcome->error.c_str()));
                return;
            }
            OpenedZov& opened = outcome->opened;
            const bool legacy = opened.legacySource;
            const bool keep = opened.legacySource || opened.signedSource;
            fmt::Zov6Model model = legacy ? opened.model : fmt::Zov6Model{};
            baseModel = std::move(opened.model);
            if (legacy)
                mount(copy->getFile(), std::make_shared<const fmt::Zov6Model>(std::move(model)));
            else
                mount(copy->getFile(), nullptr);
            if (overlay == nullptr || overlay->viewModel.openState != ui::zovedit::logic::ZovEditViewModel::kOpened) {
                // The editor could not read the copy the worker read (memory
                // ran short in between, say): the open failed, and is said
                // to have failed. The editor that was shown has gone, so
                // nothing names a library any more.
                const juce::String text = overlay != nullptr
                                              ? ui::zovedit::ZovEditOverlay::failureText(overlay->viewModel.failure)
                                              : ui::zovedit::ZovEditOverlay::failureText();
                workingCopy.reset();
                baseModel = fmt::Zov6Model{};
                targetFile = juce::File();
                sourceFile = juce::File();
                importKeys.clear();
                answerFailure("Cannot open zov", text);
                return;
            }
            // The previous copy is released only now, after its editor has gone.
            workingCopy = std::move(copy);
            sourceFile = keep ? file : juce::File();
            targetFile = file;
            importKeys.clear();
            setStatus(file.getFileName());
        });
    }, [this] { openStopped(core::usertext::outOfMemoryText(core::usertext::MemoryUse::Open)); },
    [this](const juce::String& cause) {
        openStopped(core::usertext::makerJobFailedText(core::usertext::DesktopJob::Open, cause.toStdString(),
                                                       shownIn(overlay.get())));
    });
}

void MainComponent::openStopped(const std::string& text) {
    // What the window shows stays; the new working copy goes with the job.
    answerFailure("Cannot open zov", juce::String::fromUTF8(text.c_str()));
}

}  // namespace tw6::maker
