// The writing half of a save.
#include "app/MainComponent.h"

namespace tw6::maker {

// STAND-IN for the save writer: only the refusal of the preserved original
// is built here; the export, the worker's write and verify and the
// completion come with the save writer, which replaces this body.
void MainComponent::write(const juce::File& target, std::function<void()> then) {
    if (sameFile(target, sourceFile)) {
        message(kSaveACopyTitle, kSaveACopyText);
        return;
    }
    juce::ignoreUnused(then);  // a save that did not happen never runs its continuation
    message("Save", "Writing a zov is not available in this build yet.");
}

}  // namespace tw6::maker
