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

namespace tw6::maker::cli {

using ui::zovedit::logic::RenameSampleCmd;
using ui::zovedit::logic::ZovEditModel;

namespace {

void applyText(const std::optional<std::string>& text, std::optional<std::string>& field) {
    if (!text) return;
    if (text->empty()) field.reset();
    else field = *text;
}

}  // namespace

void applyInfo(const Session::Info& info, fmt::MtadModel& mtad) {
    applyText(info.collection, mtad.collection);
    applyText(info.description, mtad.description);
}

std::optional<std::string> Session::infoTooLong(const Info& info, bool collection, bool description) const {
    // The file is named at the save; until then the library's own name
    // stands for it.
    auto saved = savedMetadata(*viewModel, editModel().name);
    if (!saved.ok()) return std::nullopt;  // the save itself says what is wrong
    applyInfo(info, saved.value());
    // The texts the step sets are checked, so that the refusal names the one
    // that was given rather than one the library already held.
    if (collection) {
        if (auto refusal = infoTextTooLong(saved.value(), InfoText::Collection)) return refusal;
    }
    if (description) return infoTextTooLong(saved.value(), InfoText::Description);
    return std::nullopt;
}

std::optional<json::Value> Session::stepRenameSample(const json::Value& step, Failure& failure) {
    static const json::Value kAbsent;
    const json::Value* ref = step.find("sample");
    const auto uid = oneSample(ref ? *ref : kAbsent, failure);
    if (!uid) return std::nullopt;
    std::string text;
    if (!getString(step, "name", text, true, failure)) return std::nullopt;
    const std::string name = trimmed(text);
    if (name.empty()) return none(failure, "invalid", "A sample needs a name.");

    ZovEditModel& m = editModel();
    const auto* chip = m.chipByUid(*uid);
    if (chip == nullptr) return none(failure, "refused", "The sample could not be renamed.");
    const std::string oldName = chip->name;
    bool changed = false;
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
    const bool hasCollection = step.find("collection") != nullptr;
    const bool hasDescription = step.find("description") != nullptr;
    if (!hasCollection && !hasDescription)
        return none(failure, "invalid", "Give \"collection\" and/or \"description\".");
    std::string collection;
    std::string description;
    if (!getString(step, "collection", collection, false, failure)) return std::nullopt;
    if (!getString(step, "description", description, false, failure)) return std::nullopt;

    auto cmd = std::make_unique<SetInfoCmd>();
    cmd->session = this;
    cmd->before = current;
    cmd->after = current;
    // An empty text is kept as present: it removes the library's own value.
    if (hasCollection) cmd->after.collection = trimmed(collection);
    if (hasDescription) cmd->after.description = trimmed(description);
    // A text the file has no room for would otherwise fail the save later,
    // and without a word on which text or why.
    if (auto refusal = infoTooLong(cmd->after, hasCollection, hasDescription))
        return none(failure, "invalid", *refusal);
    if (!history->performCmd(std::move(cmd), editModel()))
        return none(failure, "refused", "The zov's info could not be set.");

    const json::Value report = describe(false);
    json::Value result = json::object();
    const json::Value* c = report.find("collection");
    const json::Value* d = report.find("description");
    result.set("collection", c ? *c : json::Value());
    result.set("description", d ? *d : json::Value());
    return result;
}

}  // namespace tw6::maker::cli
