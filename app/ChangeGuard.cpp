#include "app/ChangeGuard.h"

namespace tw6::maker {

namespace {

// The alert's results for its three buttons, in the order they show.
constexpr int kSaveResult = 1;
constexpr int kDiscardResult = 2;

}  // namespace

GuardDecision guardDecision(const GuardFacts& facts) {
    if (facts.busy) return GuardDecision::Drop;
    if (!facts.mounted) return GuardDecision::Proceed;
    // Clip edits not yet applied are not counted as edits of the library, so
    // neither a save nor a discard could account for them.
    if (facts.sampleEditor.open && facts.sampleEditor.changed) return GuardDecision::SampleEditorBlocks;
    if (!facts.unsaved) return GuardDecision::Proceed;
    return GuardDecision::Ask;
}

PromptAnswer promptAnswer(int result) {
    if (result == kSaveResult) return PromptAnswer::Save;
    if (result == kDiscardResult) return PromptAnswer::Discard;
    return PromptAnswer::Cancel;
}

}  // namespace tw6::maker
