// The "save" step (save and save as). The library is named after its file;
// a factory, publisher-signed or converted legacy original is never written
// over; an existing file other than the document's own is replaced only on
// request; and the new file is written beside the target under a temporary
// name with its physical profiles, reopened to verify it and only then
// renamed over the target, so that any failure leaves an earlier file exactly
// as it was.
#include "tool/Session.h"

#include "editing/FailureTexts.h"
#include "editing/SaveFile.h"
#include "editing/SaveName.h"
#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"
#include "format/AddressSpace.h"
#include "tool/SetInfoCmd.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

namespace tw6::maker::cli {

namespace {

namespace fs = std::filesystem;
using core::usertext::MakerSaveFailure;
using ui::zovedit::logic::ZChip;
using ui::zovedit::logic::ZovEditModel;

const char* const kNeedsNameText = "The zov needs a name.";

// The code of a save that failed for `kind`; memory that ran out, whichever
// kind it came with, gives the memory reply's code (its sentence, the
// save's own, says so too).
const char* failureCode(MakerSaveFailure kind, bool outOfMemory = false) {
    if (outOfMemory) return "out_of_memory";
    switch (kind) {
        case MakerSaveFailure::NoSamples: return "no_samples";
        case MakerSaveFailure::CustomChannel: return "custom_channel";
        case MakerSaveFailure::AudioUnreadable: return "sample_unreadable";
        case MakerSaveFailure::CannotWrite: return "write_failed";
        default: return "build_failed";
    }
}

// What the path names when that is not a file: "a folder" when it ends in a
// separator (or "." or ".."), else whatever is there now, through links, that
// is no regular file. A rename would put the zov in its place, or into a
// folder as a hidden file named ".zov".
std::optional<std::string> nonFileAt(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return "a folder";
    return notRegularFileKind(path.string());
}

std::string notAFileText(const fs::path& path, const std::string& kind) {
    // No file name would help when a folder on the way may not be searched.
    if (auto blocked = outOfReachText(kToolProgramName, path.string(), kind, core::usertext::PathUse::Save))
        return *blocked;
    return notAZovFileText(path.string(), kind) + " Give \"path\" a file name for the zov.";
}

std::string existsText(const std::string& target) {
    return target + " already exists. Add \"overwrite\": true to replace it.";
}

std::string pluralWas(std::size_t n) { return n == 1 ? " was" : "s were"; }

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

}  // namespace

std::optional<json::Value> Session::stepSave(const json::Value& step, Failure& failure) {
    std::string pathParam;
    bool overwrite = false;
    if (!getPath(step, "path", pathParam, false, failure)) return std::nullopt;
    if (!getBool(step, "overwrite", overwrite, false, failure)) return std::nullopt;

    // ---- Target ----
    fs::path target;
    // A blank name is refused as a new zov's blank name is: it would name the
    // working folder, or a file called " .zov".
    const bool pathGiven = step.find("path") != nullptr;
    if (pathGiven && trimmed(pathParam).empty()) return none(failure, "invalid", kNeedsNameText);
    if (step.find("path") != nullptr) {
        const fs::path given(absolute(pathParam));
        // A folder given without the extension is refused too: the user
        // meant the folder, not a zov beside it.
        if (nonFileAt(given) == "a folder") return none(failure, "invalid", notAFileText(given, "a folder"));
        target = given.parent_path() / zovFileName(given.filename().string(), reader.extensions);
    } else {
        if (sourcePath.empty()) return none(failure, "needs_path", kNeverSavedText);
        if (sourcePath == protectedOriginalPath)
            return none(failure, "protected_original", "Choose a new filename to preserve the original library.");
        target = sourcePath;
    }
    // Only a regular file, or nothing, is ever replaced, whatever "overwrite"
    // says: nothing is written when something else is there.
    if (const auto kind = nonFileAt(target)) return none(failure, "invalid", notAFileText(target, *kind));
    if (pathGiven && trimmed(target.stem().string()).empty()) return none(failure, "invalid", kNeedsNameText);
    const std::string targetText = target.string();
    // Saving over the document's own file needs no "overwrite".
    const bool mayReplace = overwrite || targetText == sourcePath;

    // The original is recognised by its file as well as by its spelling: a
    // link to it, or another path to the same file, must not replace it.
    if (sameFileOnDisk(targetText, protectedOriginalPath))
        return none(failure, "protected_original", "Choose a new filename to preserve the original library.");
    {
        std::error_code ec;
        const bool present = fs::exists(fs::status(target, ec));
        // A target the system failed to look at is refused by the write,
        // before anything is written (for both programs).
        if (!ec && present && !mayReplace) return none(failure, "exists", existsText(targetText));
    }
    const std::string name = target.stem().string();

    // ---- What the save removes, as the edit shows it now ----
    const ZovEditModel& m = editModel();
    const std::vector<const ZChip*> live = liveChips();
    json::Value removedGroups = json::array();
    std::vector<std::string> groupTexts;
    const json::Value groups = groupsJson();
    for (const json::Value& g : groups.items) {
        if (g.find("samples")->number != 0) continue;
        json::Value entry = json::object();
        entry.set("name", *g.find("name"));
        entry.set("fromVelocity", *g.find("fromVelocity"));
        entry.set("toVelocity", *g.find("toVelocity"));
        groupTexts.push_back(g.find("name")->text + " (velocity " +
                             std::to_string(static_cast<long long>(g.find("fromVelocity")->number)) + "-" +
                             std::to_string(static_cast<long long>(g.find("toVelocity")->number)) + ")");
        removedGroups.push(std::move(entry));
    }
    const auto unusedDefs = [&](bool channels) {
        std::vector<std::string> names;
        for (std::uint32_t i : m.displayOrder(channels)) {
            bool used = false;
            for (const ZChip* chip : live) used = used || (channels ? chip->channel : chip->articulation) == i;
            if (!used) names.push_back(m.defs(channels)[i].name);
        }
        return names;
    };
    const std::vector<std::string> unusedChannels = unusedDefs(true);
    const std::vector<std::string> unusedArticulations = unusedDefs(false);

    // ---- The export ----
    MakerSaveFailure kind = MakerSaveFailure::NotSaved;
    std::string failureText;
    auto exported = saveExport(*viewModel, name, &kind, &failureText);
    if (!exported.ok()) {
        const bool outOfMemory = fmt::isOutOfMemory(exported.error());
        // Audio the disk under the working copy failed to deliver is no
        // damage of the library: that disk is named.
        if (!outOfMemory && kind == MakerSaveFailure::AudioUnreadable &&
            failWorkingCopyRead(core::usertext::WorkingCopyUse::Save, failure))
            return std::nullopt;
        return none(failure, failureCode(kind, outOfMemory), failureText);
    }
    Export& out = exported.value();
    if (!out.notes.empty()) {
        std::string message;
        for (const std::string& note : out.notes) message += note + "\n";
        message += "Give each room recording the same name as its direct recording, apart from the mic label.";
        return none(failure, "room_pairing", message);
    }
    applyInfo(current, out.model.mtad);

    // ---- Profile, write, verify, replace ----
    {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);  // a failure shows in the write
    }
    int error = 0;
    const SaveFileStage stage = writeLibraryFile(targetText, out.model, out.payloads, &error,
                                                 mayReplace ? SaveReplace::Allowed : SaveReplace::Never);
    out.payloads.clear();
    out.payloads.shrink_to_fit();
    // A rename refused for a cause the system names (a sticky folder, a file
    // that may not be replaced) says it; any other keeps the tool's own
    // sentence.
    if (stage == SaveFileStage::ReplaceFailed)
        return none(failure, "write_failed",
                    saveFailureCauseText(stage, error, targetText)
                        .value_or("Could not replace the destination file. The previous zov is unchanged."));
    // A name that appeared while the zov was written, or that a failing
    // look took for nothing, is kept as it is.
    if (stage == SaveFileStage::TargetTaken) return none(failure, "exists", existsText(targetText));
    if (stage == SaveFileStage::NotAFile)
        return none(failure, "invalid", saveFailedText(stage, error, targetText, kToolProgramName));
    if (stage != SaveFileStage::Saved)
        return none(failure, failureCode(saveFailureOf(stage), error == ENOMEM),
                    saveFailedText(stage, error, targetText, kToolProgramName));

    // ---- Saved ----
    sourcePath = targetText;
    editModel().pruneEmptyGroups();
    editModel().markSaved();
    saved = current;

    std::error_code sizeError;
    const std::uintmax_t size = fs::file_size(target, sizeError);
    json::Value result = json::object();
    result.set("path", json::string(targetText));
    result.set("name", json::string(name));
    result.set("samples", json::number(static_cast<double>(out.model.samples.size())));
    result.set("groups", json::number(static_cast<double>(out.model.mtad.bands.size())));
    result.set("bytes", json::number(sizeError ? 0.0 : static_cast<double>(size)));
    json::Value removed = json::object();
    removed.set("groups", std::move(removedGroups));
    json::Value articulations = json::array();
    for (const std::string& n : unusedArticulations) articulations.push(json::string(n));
    removed.set("articulations", std::move(articulations));
    json::Value channels = json::array();
    for (const std::string& n : unusedChannels) channels.push(json::string(n));
    removed.set("channels", std::move(channels));
    result.set("removed", std::move(removed));
    json::Value dividers = json::array();
    for (int d : editModel().bounds) dividers.push(json::number(d));
    result.set("dividers", std::move(dividers));

    json::Value warnings = json::array();
    if (!groupTexts.empty()) {
        std::string w = std::to_string(groupTexts.size()) + " empty dynamic group" + pluralWas(groupTexts.size()) +
                        " removed: " + joined(groupTexts);
        if (editModel().bounds.empty()) {
            w += ". One group is left.";
        } else {
            w += ". The dividers are now";
            for (int d : editModel().bounds) w += " " + std::to_string(d);
            w += ".";
        }
        warnings.push(json::string(w));
    }
    if (!unusedArticulations.empty())
        warnings.push(json::string(std::to_string(unusedArticulations.size()) + " empty articulation" +
                                   pluralWas(unusedArticulations.size()) + " removed: " + joined(unusedArticulations) +
                                   "."));
    if (!unusedChannels.empty())
        warnings.push(json::string(std::to_string(unusedChannels.size()) + " empty channel" +
                                   pluralWas(unusedChannels.size()) + " removed: " + joined(unusedChannels) + "."));
    result.set("warnings", std::move(warnings));
    return result;
}

}  // namespace tw6::maker::cli
