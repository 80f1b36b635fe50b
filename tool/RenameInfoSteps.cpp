// The rename-sample and set-info steps: a sample's stored name, and the
// library's collection and description written at the next save.
#include "tool/Session.h"

#include "editing/MetadataRoom.h"
#include "editing/SampleEdits.h"
#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"
#include "tool/SetInfoCmd.h"

#include <memory>
#include <string>
#include <vector>

namespace tw6::maker::cli {

using ui::zovedit::logic::RenameSampleCmd;
using ui::zovedit::logic::ZovEditModel;

namespace {

// Three cases: no text leaves the field alone, an empty text clears it, and other text replaces
// it.
void applyText(const std::optional<std::string>& text, std::optional<std::string>& field) {
    if (!text) return;
    if (text->empty()) field.reset();
    else field = *text;
}

}  // namespace

// The save and the room checks both lay the session's texts over the metadata through this
// function, so what is checked matches what is written.
void applyInfo(const Session::Info& info, fmt::MtadModel& mtad) {
    applyText(info.collection, mtad.collection);
    applyText(info.description, mtad.description);
}

// Compares two versions of the metadata, one with the texts now in force and one with those in
// `info`, and returns the refusal text, or nothing when there is no objection. The two flags only
// choose which texts the message may name.
std::optional<std::string> Session::infoTooLong(const Info& info, bool collection, bool description) const {
    auto before = savedMetadataAfter(*viewModel, nullptr);
    // The caller takes an empty result as leave to go on, so metadata that cannot be built does
    // not stop the step.
    if (!before.ok()) return std::nullopt;  // the save itself says what is wrong
    // The copy is taken before the current texts are applied, so `after` carries only what `info`
    // sets.
    fmt::MtadModel after = before.value();
    applyInfo(current, before.value());
    applyInfo(info, after);
    // The texts the step sets are the ones named, rather than one the
    // library already held.
    std::vector<RecordText> texts;
    if (collection) texts.push_back(collectionText());
    if (description) texts.push_back(descriptionText());
    return metadataRefusal(after, texts, "this text", &before.value());
}

// The session's collection and description are held in `current`, outside the edit model, so the
// check is handed a function that lays them over the metadata it weighs.
std::optional<std::string> Session::noRoomFor(ui::zovedit::logic::ZovCmd& change, std::span<const RecordText> texts,
                                              std::string_view what) const {
    return editRefusal(*viewModel, change, texts, what, [this](fmt::MtadModel& mtad) { applyInfo(current, mtad); });
}

std::optional<json::Value> Session::stepRenameSample(const json::Value& step, Failure& failure) {
    static const json::Value kAbsent;
    // A missing "sample" goes to oneSample as a default value, so the resolver words the refusal.
    const json::Value* ref = step.find("sample");
    const auto uid = oneSample(ref ? *ref : kAbsent, failure);
    if (!uid) return std::nullopt;
    std::string text;
    if (!getString(step, "name", text, true, failure)) return std::nullopt;
    // Trimming comes before the empty test, so a name of spaces is refused, and " Kick " is stored
    // and reported as "Kick".
    const std::string name = trimmed(text);
    if (name.empty()) return none(failure, "invalid", "A sample needs a name.");

    ZovEditModel& m = editModel();
    const auto* chip = m.chipByUid(*uid);
    if (chip == nullptr) return none(failure, "refused", "The sample could not be renamed.");
    // Copied because the reply still needs the old name after the command has changed the sample.
    const std::string oldName = chip->name;
    bool changed = false;
    // The comparison is exact, so "kick" to "Kick" is a change. An equal name runs no command,
    // leaves no undo entry and still succeeds, with "changed" false.
    if (name != oldName) {
        auto cmd = std::make_unique<RenameSampleCmd>();
        cmd->uid = *uid;
        cmd->oldName = oldName;
        cmd->newName = name;
        if (!m.runCmd(std::move(cmd))) return none(failure, "refused", "The sample could not be renamed.");
        changed = true;
    }
    json::Value result = json::object();
    result.set("uid", json::number(static_cast<double>(*uid)));
    result.set("from", json::string(oldName));
    result.set("name", json::string(name));
    result.set("changed", json::boolean(changed));
    return result;
}

std::optional<json::Value> Session::stepSetInfo(const json::Value& step, Failure& failure) {
    // Presence is noted apart from the text, since an empty string alone could mean either a
    // missing key or a request to remove the value.
    const bool hasCollection = step.find("collection") != nullptr;
    const bool hasDescription = step.find("description") != nullptr;
    if (!hasCollection && !hasDescription)
        return none(failure, "invalid", "Give \"collection\" and/or \"description\".");
    std::string collection;
    std::string description;
    if (!getString(step, "collection", collection, false, failure)) return std::nullopt;
    if (!getString(step, "description", description, false, failure)) return std::nullopt;

    auto cmd = std::make_unique<SetInfoCmd>();
    // The command keeps a plain pointer to this session, so the history must not run it once the
    // session is gone.
    cmd->session = this;
    cmd->before = current;
    // Starting from the current texts keeps what an earlier step set: a step with only
    // "collection" leaves a changed description in force.
    cmd->after = current;
    // An empty text is kept as present: it removes the library's own value.
    if (hasCollection) cmd->after.collection = trimmed(collection);
    // A text of spaces is trimmed to an empty one and so also removes the value.
    if (hasDescription) cmd->after.description = trimmed(description);
    // A text the file has no room for would otherwise fail the save later,
    // and without a word on which text or why.
    if (auto refusal = infoTooLong(cmd->after, hasCollection, hasDescription))
        return none(failure, "invalid", *refusal);
    if (!history->performCmd(std::move(cmd), editModel()))
        return none(failure, "refused", "The zov's info could not be set.");

    // Read after the command, so the reply shows both texts as they now stand, including one this
    // step did not mention.
    const json::Value report = describe(false);
    json::Value result = json::object();
    const json::Value* c = report.find("collection");
    const json::Value* d = report.find("description");
    result.set("collection", c ? *c : json::Value());
    result.set("description", d ? *d : json::Value());
    return result;
}

}  // namespace tw6::maker::cli
