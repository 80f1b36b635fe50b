// The writing half of a save: the export of the edit is built on the message
// thread, the worker profiles it, writes it beside the target, verifies it and
// only then renames it over the target; the completion retargets the library,
// drops empty groups as one undo step and marks the edit saved.
#include "app/MainComponent.h"
#include "app/OpenLibrary.h"
#include "app/SaveTarget.h"
#include "app/SaveWrite.h"

#include "editing/FailureTexts.h"
#include "editing/SaveFile.h"
#include "editing/SaveSnapshot.h"
#include "format/AllocationFaults.h"

namespace tw6::maker {

namespace {

using core::usertext::MakerSaveFailure;

constexpr const char* kRoomAdvice = "Give each room recording the same name as its direct recording, apart from the mic label.";

juce::String utf8(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

constexpr const char* kRoomNotesTitle = "Match room samples";

// The room samples that could not be paired, one a line, and the advice.
juce::String roomNotesText(const std::vector<std::string>& notes) {
    juce::String text;
    for (const std::string& note : notes) text << (text.isEmpty() ? "" : "\n") << utf8(note);
    text << "\n\n" << kRoomAdvice;
    return text;
}

}  // namespace

bool isPreservedOriginal(const juce::File& target, const juce::File& source) {
    if (sameFile(target, source)) return true;
    // Another path to the same file (a link, a second name) is that file too.
    return source.getFullPathName().isNotEmpty() &&
           sameFileOnDisk(target.getFullPathName().toStdString(), source.getFullPathName().toStdString());
}

bool MainComponent::refusedAsNoFile(const juce::File& target) {
    // Only a regular file, or nothing, is ever replaced: a folder, device,
    // named pipe or socket at the target (or where its link leads) is
    // refused before anything is asked, built or written.
    const std::string targetPath = target.getFullPathName().toStdString();
    const auto what = notRegularFileKind(targetPath);
    if (!what) return false;
    // No file name would help when a folder on the way may not be searched.
    if (const auto blocked = outOfReachText(kDesktopProgramName, targetPath, *what, core::usertext::PathUse::Save))
        message(MessageKind::Failure, "Cannot save zov", utf8(*blocked));
    else
        message(MessageKind::Failure, "Cannot save zov",
                utf8(notAZovFileText(targetPath, *what)) + " " + kChooseAFileText);
    return true;
}

void MainComponent::saveChosen(const juce::File& target, std::function<void()> then) {
    if (overlay == nullptr || busy()) return;
    if (refusedAsNoFile(target)) return;
    // The preserved original is refused by write without a question first;
    // the question names the file that is replaced, which is the .zov the
    // answer became, not the name typed into the dialog.
    // A name where nothing was is saved without a question, and so never
    // replaces what another program puts there while the save runs.
    if (!target.exists()) {
        write(target, std::move(then), SaveReplace::Never);
        return;
    }
    if (isPreservedOriginal(target, sourceFile)) {
        write(target, std::move(then));
        return;
    }
    juce::Component::SafePointer<MainComponent> self(this);
    // A replace is the one question whose wrong answer loses a file: it
    // carries the warning icon.
    ask(MessageKind::Failure, kReplaceTitle, replaceQuestion(target), {kReplaceButton, kKeepButton},
        [self, target, then = std::move(then)](int result) mutable {
            if (self != nullptr && result == 1) self->write(target, std::move(then));
        });
}

void MainComponent::write(const juce::File& target, std::function<void()> then, SaveReplace replace) {
    if (overlay == nullptr || busy()) return;
    if (isPreservedOriginal(target, sourceFile)) {
        message(MessageKind::Failure, kSaveACopyTitle, kSaveACopyText);
        return;
    }
    if (refusedAsNoFile(target)) return;
    commitTyping();
    fmt::reachFaultPoint(fmt::FaultPoint::Save);
    const std::string name = target.getFileNameWithoutExtension().toStdString();
    const std::uint64_t editAt = overlay->model().editCount;
    MakerSaveFailure kind = MakerSaveFailure::NotSaved;
    auto plan = planSnapshot(overlay->viewModel, name, &kind);
    if (!plan.ok()) {
        message(MessageKind::Failure, "Cannot save zov",
                utf8(saveExportFailureText(overlay->viewModel, kind, 0, plan.error())));
        return;
    }
    if (!plan.value().readsLibraryFile()) {
        // Only audio the edit holds: the export is ready at once, and what
        // stops the save is shown before anything starts.
        std::uint64_t unreadable = 0;
        auto exported = finishSaveExport(std::move(plan.value()), &kind, &unreadable);
        if (!exported.ok()) {
            message(MessageKind::Failure, "Cannot save zov",
                    utf8(saveExportFailureText(overlay->viewModel, kind, unreadable, exported.error())));
            return;
        }
        if (!exported.value().notes.empty()) {
            showRoomNotes(exported.value().notes);
            return;
        }
        writeExport(target, name, std::make_shared<Export>(std::move(exported.value())), editAt, std::move(then),
                    replace);
        return;
    }
    // Audio read from the library file: thousands of samples take a while,
    // so they are read on the worker, with the window answering meanwhile.
    // The plan holds all it needs; the editor is disabled while the save
    // runs, and an edit that still comes in is caught by `editAt`.
    auto job = std::make_shared<SnapshotPlan>(std::move(plan.value()));
    const juce::String statusBefore = status();
    startJob(false, "Saving and verifying zov...",
             [this, job, target, name, statusBefore, editAt, replace, then = std::move(then)](
                 const std::atomic<bool>&, std::atomic<int>& progress) mutable -> WorkerSlot::Completion {
                 MakerSaveFailure failedKind = MakerSaveFailure::NotSaved;
                 std::uint64_t unreadable = 0;
                 auto exported = finishSaveExport(std::move(*job), &failedKind, &unreadable, &progress);
                 job.reset();
                 if (!exported.ok() || !exported.value().notes.empty()) {
                     std::vector<std::string> notes;
                     fmt::Error error;
                     if (exported.ok())
                         notes = std::move(exported.value().notes);
                     else
                         error = exported.error();
                     return [this, failedKind, unreadable, notes = std::move(notes), error = std::move(error),
                             statusBefore] {
                         // Nothing was written: the window is as it was before the
                         // save, but for the answer in the status line. The status
                         // before is not set on the way (it is traced as set, and
                         // may read "Saved ..." from an earlier save).
                         if (!notes.empty()) {
                             answerFailure(kRoomNotesTitle, roomNotesText(notes));
                         } else if (overlay != nullptr) {
                             answerFailure("Cannot save zov",
                                           utf8(saveExportFailureText(overlay->viewModel, failedKind, unreadable, error)));
                         } else {
                             setStatus(statusBefore);
                             refreshEnabled();
                         }
                     };
                 }
                 Export out = std::move(exported.value());
                 return writeOnWorker(target, name, out, editAt, std::move(then), replace);
             },
             [this] { saveStopped(core::usertext::makerSaveOutOfMemoryText()); },
             [this](const juce::String& cause) {
                 saveStopped(core::usertext::makerJobFailedText(core::usertext::DesktopJob::Save, cause.toStdString()));
             });
}

void MainComponent::saveStopped(const std::string& text) {
    // Any earlier file at the target is as it was, and the edit stays
    // unsaved.
    answerFailure("Cannot save zov", utf8(text));
}

void MainComponent::showRoomNotes(const std::vector<std::string>& notes) {
    message(MessageKind::Failure, kRoomNotesTitle, roomNotesText(notes));
}

void MainComponent::writeExport(const juce::File& target, const std::string& name, std::shared_ptr<Export> job,
                                std::uint64_t editAt, std::function<void()> then, SaveReplace replace) {
    startJob(false, "Saving and verifying zov...",
             [this, job, target, name, editAt, replace, then = std::move(then)](const std::atomic<bool>&,
                                                                               std::atomic<int>&) mutable {
                 // Worker thread: only the export, which the message thread no
                 // longer touches, and files.
                 return writeOnWorker(target, name, *job, editAt, std::move(then), replace);
             },
             [this] { saveStopped(core::usertext::makerSaveOutOfMemoryText()); },
             [this](const juce::String& cause) {
                 saveStopped(core::usertext::makerJobFailedText(core::usertext::DesktopJob::Save, cause.toStdString()));
             });
}

WorkerSlot::Completion MainComponent::writeOnWorker(const juce::File& target, const std::string& name, Export& job,
                                                    std::uint64_t editAt, std::function<void()> then,
                                                    SaveReplace replace) {
    SaveWriteOutcome written =
        writeDesktopSave(target.getFullPathName().toStdString(), job.model, job.payloads, replace);
    return [this, written = std::move(written), target, name, editAt, then = std::move(then)]() {
        if (written.stage != SaveFileStage::Saved) {
            answerFailure("Cannot save zov", utf8(written.failureText));
            return;
        }
        targetFile = target;
        if (overlay != nullptr) {
            auto& m = overlay->model();
            // An edit made after the export was taken is not in the file: the
            // library stays unsaved, and quitting still asks.
            const bool asWritten = m.editCount == editAt;
            overlay->adoptLibraryName(name);
            m.pruneEmptyGroups();
            if (asWritten) m.markSaved();
        }
        setStatus("Saved " + target.getFileName());
        refreshEnabled();
        if (then) then();
    };
}

}  // namespace tw6::maker
