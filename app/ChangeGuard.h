// The unsaved-changes guard's decisions: whether an action that would replace
// or close the open library runs now, is refused, or waits for the user's
// Save / Discard / Cancel answer, and what that answer leads to. Pure, so the
// main component only carries the decisions out.
#pragma once

namespace tw6::maker {

// The clip editor as the guard sees it: open or not, and whether its current
// edit differs from the one it started from.
struct SampleEditorState {
    bool open = false;
    bool changed = false;
};

// What the guard reads, gathered on the message thread.
struct GuardFacts {
    bool busy = false;     // a job holds the worker slot
    bool mounted = false;  // a library editor is mounted
    SampleEditorState sampleEditor;
    bool unsaved = false;  // the edit counter differs from the saved counter
};

enum class GuardDecision {
    Drop,                // a job runs: the action is dropped without a word
    Proceed,             // nothing can be lost: the action runs now
    SampleEditorBlocks,  // the clip editor holds changes: say so, drop the action
    Ask,                 // unsaved edits: Save, Discard or Cancel
};

GuardDecision guardDecision(const GuardFacts& facts);

// The prompt's answer, from the alert's result: the first button (Save)
// gives 1, the second (Discard) 2, Cancel and a dismissed box 0.
enum class PromptAnswer { Save, Discard, Cancel };

PromptAnswer promptAnswer(int result);

inline constexpr const char* kUnsavedTitle = "Unsaved changes";
inline constexpr const char* kUnsavedText = "Save changes to this zov?";
inline constexpr const char* kSaveButton = "Save";
inline constexpr const char* kDiscardButton = "Discard";
inline constexpr const char* kCancelButton = "Cancel";

inline constexpr const char* kSampleEditorTitle = "Sample editor";
inline constexpr const char* kLeaveSampleEditorText =
    "Press DONE in the sample editor to apply or discard its changes before leaving this zov.";
inline constexpr const char* kSaveSampleEditorText = "Press APPLY and DONE in the sample editor before saving the zov.";

}  // namespace tw6::maker
