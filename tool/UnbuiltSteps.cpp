// The steps whose handlers are not part of this build yet. Each is in the
// catalog, so recipes that name it are checked like any other; running it
// fails plainly, before any command, so that no recipe ever reads as done
// when it was not. A handler leaves this list when it is built.
#include "tool/Session.h"

namespace tw6::maker::cli {

namespace {

// Fills the failure and returns the empty optional that tells the caller the step failed. The
// message promises that nothing was changed, which holds because these handlers touch no Session
// member; a handler that has already altered something must not end here.
std::optional<json::Value> notBuilt(Failure& failure, const char* step) {
    // The std::string at the front makes each + a concatenation; two bare literals could not be
    // added.
    return none(failure, "not_built",
                std::string("The step \"") + step + "\" is not built into this zovmaker yet. Nothing was changed.");
}

}  // namespace

// The step object is unnamed because it is not read: its parameters have no influence on the
// result here.
std::optional<json::Value> Session::stepSetDrumType(const json::Value&, Failure& failure) {
    return notBuilt(failure, "set-drum-type");
}

std::optional<json::Value> Session::stepAddGroup(const json::Value&, Failure& failure) {
    return notBuilt(failure, "add-group");
}

std::optional<json::Value> Session::stepDeleteGroup(const json::Value&, Failure& failure) {
    return notBuilt(failure, "delete-group");
}

std::optional<json::Value> Session::stepRenameGroup(const json::Value&, Failure& failure) {
    return notBuilt(failure, "rename-group");
}

// The literal is what the user sees in the message, and nothing ties it to the method's name, so a
// copied handler needs its own.
std::optional<json::Value> Session::stepMoveDivider(const json::Value&, Failure& failure) {
    return notBuilt(failure, "move-divider");
}

std::optional<json::Value> Session::stepAddChannel(const json::Value&, Failure& failure) {
    return notBuilt(failure, "add-channel");
}

std::optional<json::Value> Session::stepDeleteChannel(const json::Value&, Failure& failure) {
    return notBuilt(failure, "delete-channel");
}

std::optional<json::Value> Session::stepMoveChannel(const json::Value&, Failure& failure) {
    return notBuilt(failure, "move-channel");
}

std::optional<json::Value> Session::stepSetChannelLevel(const json::Value&, Failure& failure) {
    return notBuilt(failure, "set-channel-level");
}

std::optional<json::Value> Session::stepAddArticulation(const json::Value&, Failure& failure) {
    return notBuilt(failure, "add-articulation");
}

std::optional<json::Value> Session::stepDeleteArticulation(const json::Value&, Failure& failure) {
    return notBuilt(failure, "delete-articulation");
}

std::optional<json::Value> Session::stepMoveArticulation(const json::Value&, Failure& failure) {
    return notBuilt(failure, "move-articulation");
}

// No sample is looked up, so a step naming unknown samples ends with the same "not_built" failure
// as one naming real ones.
std::optional<json::Value> Session::stepMoveSamples(const json::Value&, Failure& failure) {
    return notBuilt(failure, "move-samples");
}

std::optional<json::Value> Session::stepSetChannel(const json::Value&, Failure& failure) {
    return notBuilt(failure, "set-channel");
}

std::optional<json::Value> Session::stepSetArticulation(const json::Value&, Failure& failure) {
    return notBuilt(failure, "set-articulation");
}

std::optional<json::Value> Session::stepSetMute(const json::Value&, Failure& failure) {
    return notBuilt(failure, "set-mute");
}

std::optional<json::Value> Session::stepSetSolo(const json::Value&, Failure& failure) {
    return notBuilt(failure, "set-solo");
}

std::optional<json::Value> Session::stepSetSortLock(const json::Value&, Failure& failure) {
    return notBuilt(failure, "set-sort-lock");
}

// Returns before any selection or deletion, so the library's samples stay as they were.
std::optional<json::Value> Session::stepDeleteSamples(const json::Value&, Failure& failure) {
    return notBuilt(failure, "delete-samples");
}

// The editor's own sort calls autoSort on its model; this handler does not reach that path.
std::optional<json::Value> Session::stepAutoSort(const json::Value&, Failure& failure) {
    return notBuilt(failure, "auto-sort");
}

std::optional<json::Value> Session::stepEditSample(const json::Value&, Failure& failure) {
    return notBuilt(failure, "edit-sample");
}

std::optional<json::Value> Session::stepRenameSample(const json::Value&, Failure& failure) {
    return notBuilt(failure, "rename-sample");
}

// importSettings is not called on this path, so thresholds in the step are neither read nor
// refused here.
std::optional<json::Value> Session::stepReplaceAudio(const json::Value&, Failure& failure) {
    return notBuilt(failure, "replace-audio");
}

// Like its neighbours, it replaces whatever the Failure held before, details included, since none
// goes through fail.
std::optional<json::Value> Session::stepSetInfo(const json::Value&, Failure& failure) {
    return notBuilt(failure, "set-info");
}

}  // namespace tw6::maker::cli
