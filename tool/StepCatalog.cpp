/*
 * Holds the list of steps a session accepts and carries one step from its JSON object to the
 * method that does the work. The list serves name lookup, the check of a step's keys and the JSON
 * listing of the steps. A step enters through runStep, which first has checkStep refuse a
 * malformed object, then picks a method from a second table keyed by the same names and calls it,
 * for most steps between beginStep and endStep so that its commands become one undo entry. A name
 * can run only when both tables hold it. Both are built on first use and stay unchanged
 * afterwards.
 */
#include "tool/StepCatalog.h"

#include "tool/Cli.h"
#include "tool/Session.h"

#include <new>

namespace tw6::maker::cli {

// Each row gives a step's name, its help text and its parameters; a parameter gives its name, the
// kind of value, whether it is required, the default as text, and its help. Only the names and the
// required flag are enforced here, by checkStep. The kind, default and limits are words for the
// reader, and the handler holds the working values: stepUndo starts from its own count of 1 and
// passes 1 to 1000 to getInt, so a change to such a limit has to be made in both places. Rows are
// listed by catalogJson in the order written.
const std::vector<StepSpec>& stepCatalog() {
    // "\xEF\xBC\x8B" is the full-width plus sign of the editor's add buttons.
    static const std::vector<StepSpec> catalog = {
        {"import",
         "Import audio files and folders into one channel and articulation (IMPORT SAMPLES / IMPORT FOLDER / a drop). Without \"group\" the samples are auto-sorted into dynamic groups by their recorded hit level; with it they all go into that group and keep that placement. Folders are searched recursively; hidden files are skipped. A file already imported into the same channel and articulation is skipped.",
         {
             {"files", "path or array of paths", true, "", "Audio files and/or folders (WAV, AIFF, FLAC, Ogg Vorbis and MP3; other formats are not read)."},
             {"channel", "channel", false, "the only channel", "Required when the zov has more than one channel."},
             {"articulation", "articulation", false, "the only articulation", "Required when the zov has more than one articulation."},
             {"group", "group", false, "auto-sort", "Put every sample in this dynamic group."},
             {"trimSilence", "boolean", false, "true", "Auto-trim each sample's playback bounds on import (the recording is kept whole)."},
             {"startDb", "integer", false, "-60", "Auto-trim start threshold: -24, -30, -36, -42, -48, -54, -60, -66 or -72 dBFS."},
             {"endDb", "integer", false, "-90", "Auto-trim end threshold: -60, -66, -72, -78, -84, -90, -96, -102, -108, -114 or -120 dBFS."},
         }},
        {"set-drum-type",
         "Set the DRUM TYPE.",
         {
             {"type", "string", true, "", "kick, snare, hi-hat, tom, cymbal or unknown."},
         }},
        {"add-group",
         "Add a dynamic group (the \xEF\xBC\x8B" " button): splits the widest group in two.",
         {
         }},
        {"delete-group",
         "Delete a dynamic group; its samples move into the next quieter group (the first group's move into the new first).",
         {
             {"group", "group", true, "", "The group."},
         }},
        {"rename-group",
         "Rename a dynamic group (surrounding spaces are removed and a first lowercase letter is capitalized).",
         {
             {"group", "group", true, "", "The group."},
             {"name", "string", true, "", "The new name."},
         }},
        {"move-divider",
         "Move the divider between two dynamic groups (dragging a boundary). It is kept at least 6 velocity steps from its neighbors, and between 6 and 121.",
         {
             {"divider", "integer", true, "", "1 = between groups 1 and 2, and so on."},
             {"velocity", "integer", true, "", "The new position, 0-127."},
         }},
        {"add-channel",
         "Add a room channel (the channel strip's \xEF\xBC\x8B" "): Room A, then B, then C. At most 4 channels.",
         {
         }},
        {"delete-channel",
         "Delete a room channel and all its samples. The Direct channel is kept.",
         {
             {"channel", "channel", true, "", "The channel."},
         }},
        {"move-channel",
         "Move a channel to another position in the channel strip (dragging a chip).",
         {
             {"channel", "channel", true, "", "The channel."},
             {"position", "integer", true, "", "Its new 1-based position."},
         }},
        {"set-channel-level",
         "Set a channel's default level (the Room Channel Default Levels panel): the level Thwackle's room channel mixer starts at when the zov is loaded. 100 is the channel's full recorded level.",
         {
             {"channel", "channel", true, "", "The channel."},
             {"level", "number", true, "", "The level in percent, 0-100."},
         }},
        {"add-articulation",
         "Add an articulation (the articulation strip's \xEF\xBC\x8B" "): EDGE, SIDESTICK, FLAM, RUFF, then ART n. At most 128.",
         {
         }},
        {"delete-articulation",
         "Delete an articulation and all its samples. At least one articulation is kept.",
         {
             {"articulation", "articulation", true, "", "The articulation."},
         }},
        {"move-articulation",
         "Move an articulation to another position in the articulation strip.",
         {
             {"articulation", "articulation", true, "", "The articulation."},
             {"position", "integer", true, "", "Its new 1-based position."},
         }},
        {"move-samples",
         "Move samples into a dynamic group (dragging chips, or Move to group). They keep that placement through AUTO-SORT.",
         {
             {"samples", "samples", true, "", "The samples."},
             {"group", "group", true, "", "The group."},
         }},
        {"set-channel",
         "Move samples to another channel (the Room channel menu).",
         {
             {"samples", "samples", true, "", "The samples."},
             {"channel", "channel", true, "", "The channel."},
         }},
        {"set-articulation",
         "Move samples to another articulation (the Articulation menu).",
         {
             {"samples", "samples", true, "", "The samples."},
             {"articulation", "articulation", true, "", "The articulation."},
         }},
        {"set-mute",
         "Mute or unmute samples.",
         {
             {"samples", "samples", true, "", "The samples."},
             {"mute", "boolean", true, "", "true to mute."},
         }},
        {"set-solo",
         "Solo or unsolo samples.",
         {
             {"samples", "samples", true, "", "The samples."},
             {"solo", "boolean", true, "", "true to solo."},
         }},
        {"set-sort-lock",
         "Keep samples in their dynamic group through AUTO-SORT (true), or include them in it again (false).",
         {
             {"samples", "samples", true, "", "The samples."},
             {"locked", "boolean", true, "", "true = Keep in this dynamic group."},
         }},
        {"delete-samples",
         "Delete samples.",
         {
             {"samples", "samples", true, "", "The samples."},
         }},
        {"auto-sort",
         "AUTO-SORT: file every sample not kept in place into the dynamic group its measured attack level belongs to (per channel and articulation, each room sample with its direct sample).",
         {
             {"step", "boolean", false, "false", "Move only the first misfiled sample and its room family (Option-click)."},
         }},
        {"edit-sample",
         "The Clip Editor. Starts from the sample's current playback bounds; AUTO-TRIM or TRIM SILENCE runs first, then the other fields. Bounds alone change only the playback bounds (the recording is kept whole); fades, gain, normalize, reverse, DC removal or a channel mode are rendered into the audio inside the bounds.",
         {
             {"samples", "samples", true, "", "The samples (each is edited the same way)."},
             {"start", "integer", false, "current", "Playback start, in frames."},
             {"end", "integer", false, "current", "Playback end (exclusive), in frames."},
             {"startMs", "number", false, "", "Playback start in milliseconds (instead of start)."},
             {"endMs", "number", false, "", "Playback end in milliseconds (instead of end)."},
             {"autoTrim", "boolean", false, "false", "AUTO-TRIM: bounds around the loudest hit, with 0.5 ms / 8 ms fades (needs 4096 frames)."},
             {"trimSilenceDb", "number", false, "", "TRIM SILENCE at this threshold, -120 to 0 dBFS (the editor's default is -60)."},
             {"fadeInMs", "number", false, "0", "Fade in, 0-2000 ms."},
             {"fadeOutMs", "number", false, "0", "Fade out, 0-2000 ms."},
             {"fadeShape", "string", false, "smooth", "smooth, linear or exponential."},
             {"gainDb", "number", false, "0", "Gain, -24 to +24 dB (0.1 dB steps)."},
             {"normalize", "boolean", false, "false", "Normalize the region's peak to -0.3 dBFS."},
             {"reverse", "boolean", false, "false", "Reverse the region."},
             {"removeDc", "boolean", false, "false", "Remove DC offset."},
             {"channelMode", "string", false, "as-is", "as-is, swap (swap L / R) or mono (sum to mono); stereo samples only."},
         }},
        {"undo",
         "Undo whole steps.",
         {
             {"count", "integer", false, "1", "How many steps, 1-1000."},
         }},
        {"redo",
         "Redo undone steps.",
         {
             {"count", "integer", false, "1", "How many steps, 1-1000."},
         }},
        {"reset",
         "RESET: discard every edit and go back to the file last opened or saved (or to the new document).",
         {
         }},
        {"save",
         "SAVE / SAVE AS. The zov is named after its file. A Thwackle 5 zov or a signed library is never overwritten; save it under a new name.",
         {
             {"path", "string", false, "the current file", "Where to save (\".zov\" is added). Required for a new document or a protected original."},
             {"overwrite", "boolean", false, "false", "Allow replacing an existing file other than the current one."},
         }},
        {"describe",
         "Report the document (what `zovmaker info` shows).",
         {
             {"samples", "boolean", false, "true", "Include every sample."},
         }},
        {"rename-sample",
         "Rename one sample (the name the file stores; room samples pair with direct samples by it at save).",
         {
             {"sample", "sample", true, "", "One sample."},
             {"name", "string", true, "", "The new name (surrounding spaces removed)."},
         }},
        {"replace-audio",
         "Replace one sample's audio with an audio file, in place: it keeps its uid, name, channel, articulation, dynamic group, placement lock, mute and solo. The new audio's playback bounds come from the same auto-trim import uses; its hit level is measured again when AUTO-SORT next runs.",
         {
             {"sample", "sample", true, "", "One sample."},
             {"file", "string", true, "", "The audio file."},
             {"trimSilence", "boolean", false, "true", "Auto-trim the new audio's playback bounds (the recording is kept whole)."},
             {"startDb", "integer", false, "-60", "Auto-trim start threshold (import's choices)."},
             {"endDb", "integer", false, "-90", "Auto-trim end threshold (import's choices)."},
         }},
        {"set-info",
         "Set the zov's collection and/or description, written at the next save (an empty string removes the field).",
         {
             {"collection", "string", false, "", "The collection (library) name."},
             {"description", "string", false, "", "The description."},
         }},
    };
    return catalog;
}

// Scans the rows in order and returns the first exact match, so case and hyphens count: "Undo"
// does not find "undo". The pointer leads into the static catalog, so it stays valid after the
// call and the caller must not free it. An unknown or empty name gives null, which checkStep turns
// into "unknown_step".
const StepSpec* findStep(const std::string& name) {
    for (const StepSpec& s : stepCatalog()) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

// Builds the listing from the same rows that checkStep enforces, so a parameter added to the
// catalog is listed and accepted at once.
json::Value catalogJson() {
    json::Value v = json::object();
    // The parameters of a new document stand beside the steps, not among them, because "new" has
    // no row in the catalog: a step {"do": "new"} is refused as unknown.
    v.set("new", paramsJson(newDocumentParams()));
    json::Value steps = json::array();
    for (const StepSpec& s : stepCatalog()) {
        // A fresh object for each pass, since the push at the end of the loop moves it away.
        json::Value row = json::object();
        // The key is "do", the same one a step object uses to name its step, so the value can be
        // copied from the listing into a step as it stands.
        row.set("do", json::Value(s.name));
        row.set("help", json::Value(s.help));
        row.set("params", paramsJson(s.params));
        steps.push(std::move(row));
    }
    v.set("steps", std::move(steps));
    v.set("references", json::Value(kReferencesHelp));
    return v;
}

namespace {

// Undo, redo and reset move or replace whole transactions and describe only
// reads, so none of them may be filed into a step transaction of its own.
bool ungrouped(const std::string& name) {
    // Any other name is grouped, "save" included. That costs nothing for a step that performs no
    // command, because the transaction is created by the first performCmd and not by beginStep.
    // The names must be spelled as in the catalog, or the step would silently count as grouped.
    return name == "undo" || name == "redo" || name == "reset" || name == "describe";
}

}  // namespace

// Checks the shape of a step without touching the document or the history: it must be an object,
// name a known step, carry no unknown key and have each required one. Values are not looked at,
// apart from "do" itself. For example {"do": "undo", "count": 5000} passes here, and the limit of
// 1000 comes into play only in stepUndo. The first problem found fills in the failure and ends the
// check.
bool Session::checkStep(const json::Value& step, Failure& failure) {
    if (step.kind != json::Value::Kind::Object) {
        fail(failure, "invalid", "A step must be an object like {\"do\": \"import\", ...}.");
        return false;
    }
    // Both tests must come before the text is read below: the key may be absent, and a value of
    // another kind, such as {"do": 3}, is no step name.
    const json::Value* name = step.find("do");
    if (name == nullptr || name->kind != json::Value::Kind::String) {
        fail(failure, "invalid", "A step needs \"do\": the step's name.");
        return false;
    }
    const StepSpec* fileSpec = findStep(name->text);
    if (fileSpec == nullptr) {
        fail(failure, "unknown_step",
             "There is no step \"" + name->text + "\". Run \"zovmaker steps\" for the list.");
        return false;
    }
    // Unknown keys are refused before missing ones are looked for, so a misspelled key is reported
    // as itself. With {"do": "rename-group", "group": 1, "nam": "Soft"} the message is that there
    // is no parameter "nam", not that "name" is needed. For a step without parameters, such as
    // "add-group", any key besides "do" is refused.
    for (const auto& [key, value] : step.members) {
        if (key == "do") continue;
        bool known = false;
        // Once a match has set the flag, later parameters cannot clear it again.
        for (const ParamSpec& p : fileSpec->params) known = known || key == p.name;
        if (!known) {
            fail(failure, "invalid",
                 "The step \"" + name->text + "\" has no parameter \"" + key + "\".");
            return false;
        }
    }
    for (const ParamSpec& p : fileSpec->params) {
        // Only the presence of the key is tested; whether its value makes sense is left to the
        // step's handler.
        if (p.required && step.find(p.name) == nullptr) {
            fail(failure, "invalid", "The step \"" + name->text + "\" needs \"" + p.name + "\".");
            return false;
        }
    }
    return true;
}

// Runs one step and returns its result, or an empty optional with the failure filled in when the
// step is refused or memory runs out. It must not be called from inside a handler: the history
// keeps a single open flag, so the inner endStep would close the outer transaction, and the
// commands that follow would each be filed as an undo entry of their own.
std::optional<json::Value> Session::runStep(const json::Value& step, Failure& failure) {
    // A step refused here has not reached beginStep or performCmd, so the undo and redo lists stay
    // as they were.
    if (!checkStep(step, failure)) return std::nullopt;
    // The check above has proved that "do" exists and holds a string, which is why the pointer is
    // used without a test.
    const std::string name = step.find("do")->text;
    const auto found = handlers().find(name);
    if (found == handlers().end()) {
        // The catalog and the table are built from the same list; this stays
        // a failure rather than a crash should they ever part.
        return none(failure, "unknown_step",
                    "There is no step \"" + name + "\". Run \"zovmaker steps\" for the list.");
    }
    const bool grouped = !ungrouped(name);
    // From here on, the first command performed creates a transaction under the step's name and
    // later ones join it. An "import" that performs three commands therefore makes one entry
    // called "import", and one undo takes back all three in reverse order. Without this call each
    // command would be an entry under its own name, and the count given to undo would no longer
    // count steps.
    if (grouped) history->beginStep(name);
    // Declared outside the try block because it is returned after the transaction has been closed.
    std::optional<json::Value> result;
    try {
        // The table holds pointers to member functions, so the handler is called on this session.
        result = (this->*(found->second))(step, failure);
    } catch (const std::bad_alloc&) {
        // What the step built so far has been freed again; the run stops here
        // with a reply instead of ending without one.
        result.reset();
        failOutOfMemory(failure);
    }
    // Reached after success, after a failure the handler returned and after the caught bad_alloc
    // alike. If the transaction stayed open, a command performed later outside a step would be
    // added to this step's entry, or would take its name. Closing it takes nothing back: commands
    // already filed stay in the undo list.
    if (grouped) history->endStep();
    return result;
}

// Maps each step name to the method that carries it out. A new step needs an entry here and a row
// in stepCatalog: with the row alone, runStep ends in "unknown_step"; with the entry alone,
// checkStep refuses the name before this table is consulted. The order of entries has no effect,
// since the map sorts by name.
const std::map<std::string, Session::Handler>& Session::handlers() {
    static const std::map<std::string, Handler> table = {
        {"import", &Session::stepImport},
        {"set-drum-type", &Session::stepSetDrumType},
        {"add-group", &Session::stepAddGroup},
        {"delete-group", &Session::stepDeleteGroup},
        {"rename-group", &Session::stepRenameGroup},
        {"move-divider", &Session::stepMoveDivider},
        {"add-channel", &Session::stepAddChannel},
        {"delete-channel", &Session::stepDeleteChannel},
        {"move-channel", &Session::stepMoveChannel},
        {"set-channel-level", &Session::stepSetChannelLevel},
        {"add-articulation", &Session::stepAddArticulation},
        {"delete-articulation", &Session::stepDeleteArticulation},
        {"move-articulation", &Session::stepMoveArticulation},
        {"move-samples", &Session::stepMoveSamples},
        {"set-channel", &Session::stepSetChannel},
        {"set-articulation", &Session::stepSetArticulation},
        {"set-mute", &Session::stepSetMute},
        {"set-solo", &Session::stepSetSolo},
        {"set-sort-lock", &Session::stepSetSortLock},
        {"delete-samples", &Session::stepDeleteSamples},
        {"auto-sort", &Session::stepAutoSort},
        {"edit-sample", &Session::stepEditSample},
        {"undo", &Session::stepUndo},
        {"redo", &Session::stepRedo},
        {"reset", &Session::stepReset},
        {"save", &Session::stepSave},
        {"describe", &Session::stepDescribe},
        {"rename-sample", &Session::stepRenameSample},
        {"replace-audio", &Session::stepReplaceAudio},
        {"set-info", &Session::stepSetInfo},
    };
    return table;
}

}  // namespace tw6::maker::cli
