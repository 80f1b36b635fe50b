// The writing half of a save: the export of the edit is built on the message
// thread, the worker profiles it, writes it beside the target, verifies it and
// only then renames it over the target; the completion retargets the library,
// drops empty groups as one undo step and marks the edit saved.
#include "app/MainComponent.h"
#include "app/SaveTarget.h"

#include "editing/FailureTexts.h"
#include "editing/SaveFile.h"

namespace tw6::maker {

namespace {

using core::usertext::MakerSaveFailure;

constexpr const char* kRoomAdvice = "Give each room recording the same name as its direct recording, apart from the mic label.";

juce::String utf8(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

}  // namespace

bool isPreservedOriginal(const juce::File& target, const juce::File& source) {
    if (sameFile(target, source)) return true;
    // Another path to the same file (a link, a second name) is that file too.
    return source.getFullPathName().isNotEmpty() &&
           sameFileOnDisk(target.getFullPathName().toStdString(), source.getFullPathName().toStdString());
}

void MainComponent::write(const juce::File& target, std::function<void()> then) {
    if (overlay == nullptr || busy()) return;
    if (isPreservedOriginal(target, sourceFile)) {
        message(kSaveACopyTitle, kSaveACopyText);
        return;
    }
    // Only a regular file, or nothing, is ever replaced: a folder, device,
    // named pipe or socket at the target (or where its link leads) is
    // refused before anything is built or written.
    const std::string targetPath = target.getFullPathName().toStdString();
    if (const auto what = notRegularFileKind(targetPath)) {
        message("Cannot save zov", utf8(notAZovFileText(targetPath, *what)));
        return;
    }
    const std::string name = target.getFileNameWithoutExtension().toStdString();
    MakerSaveFailure kind = MakerSaveFailure::NotSaved;
    std::string failureText;
    auto exported = saveExport(overlay->viewModel, name, &kind, &failureText);
    if (!exported.ok()) {
        message("Cannot save zov", utf8(failureText));
        return;
    }
    if (!exported.value().notes.empty()) {
        juce::String text;
        for (const std::string& note : exported.value().notes) text << (text.isEmpty() ? "" : "\n") << utf8(note);
        text << "\n\n" << kRoomAdvice;
        message("Match room samples", text);
        return;
    }
    auto job = std::make_shared<Export>(std::move(exported.value()));
    startJob(false, "Saving and verifying zov...",
             [this, job, target, name, then = std::move(then)](const std::atomic<bool>&, std::atomic<int>&) mutable {
                 // Worker thread: only the export, which the message thread no
                 // longer touches, and files.
                 int error = 0;
                 const SaveFileStage stage =
                     writeLibraryFile(target.getFullPathName().toStdString(), job->model, job->payloads, &error);
                 return WorkerSlot::Completion([this, stage, error, target, name, then = std::move(then)]() {
                     if (stage != SaveFileStage::Saved) {
                         setStatus("Could not save " + target.getFileName());
                         message("Cannot save zov",
                                 utf8(saveFailedText(stage, error, target.getFullPathName().toStdString())));
                         return;
                     }
                     targetFile = target;
                     if (overlay != nullptr) {
                         overlay->adoptLibraryName(name);
                         overlay->model().pruneEmptyGroups();
                         overlay->model().markSaved();
                     }
                     setStatus("Saved " + target.getFileName());
                     refreshEnabled();
                     if (then) then();
                 });
             });
}

}  // namespace tw6::maker
