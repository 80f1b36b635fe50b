// zovmaker steps and zovmaker info, run as a user runs them.
#include "support/BuiltPaths.h"
#include "support/SpecialFiles.h"
#include "support/ToolLibraries.h"
#include "support/ToolRuns.h"
#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tw6::test {
namespace {

using maker::json::Value;

// Runs the zovmaker program with its steps and info commands and checks the exit status and the
// text it prints. The expected replies start from envelope(), which sets the leading fields, and
// are filled from the JSON literals below. Those literals pass through parsedText and are printed
// again with dump(), so their line breaks and indentation have no effect on the comparison, while
// their names, values and wording do. Libraries to inspect are written by the tests themselves
// before the program is started on them.
Value parsedText(const std::string& text) {
    auto r = maker::json::parse(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    // EXPECT_TRUE records a bad literal but does not leave the function, so a value is still
    // needed here. The default Value lets the calling test run on, with the parser's message
    // already in its output.
    return r.ok() ? r.value() : Value();
}

// The catalog as users read it, step by step, written out on its own so that
// a slip in the program's table shows here.
const char* const kExpectedSteps = R"json([
    {"do": "import", "help": "Import audio files and folders into one channel and articulation (IMPORT SAMPLES / IMPORT FOLDER / a drop). Without \"group\" the samples are auto-sorted into dynamic groups by their recorded hit level; with it they all go into that group and keep that placement. Folders are searched recursively; hidden files are skipped. A file already imported into the same channel and articulation is skipped.", "params": [{"name": "files", "type": "path or array of paths", "required": true, "help": "Audio files and/or folders (WAV, AIFF, FLAC, Ogg Vorbis and MP3; other formats are not read)."}, {"name": "channel", "type": "channel", "required": false, "default": "the only channel", "help": "Required when the zov has more than one channel."}, {"name": "articulation", "type": "articulation", "required": false, "default": "the only articulation", "help": "Required when the zov has more than one articulation."}, {"name": "group", "type": "group", "required": false, "default": "auto-sort", "help": "Put every sample in this dynamic group."}, {"name": "trimSilence", "type": "boolean", "required": false, "default": "true", "help": "Auto-trim each sample's playback bounds on import (the recording is kept whole)."}, {"name": "startDb", "type": "integer", "required": false, "default": "-60", "help": "Auto-trim start threshold: -24, -30, -36, -42, -48, -54, -60, -66 or -72 dBFS."}, {"name": "endDb", "type": "integer", "required": false, "default": "-90", "help": "Auto-trim end threshold: -60, -66, -72, -78, -84, -90, -96, -102, -108, -114 or -120 dBFS."}]},
    {"do": "set-drum-type", "help": "Set the DRUM TYPE.", "params": [{"name": "type", "type": "string", "required": true, "help": "kick, snare, hi-hat, tom, cymbal or unknown."}]},
    {"do": "add-group", "help": "Add a dynamic group (the ＋ button): splits the widest group in two.", "params": []},
    {"do": "delete-group", "help": "Delete a dynamic group; its samples move into the next quieter group (the first group's move into the new first).", "params": [{"name": "group", "type": "group", "required": true, "help": "The group."}]},
    {"do": "rename-group", "help": "Rename a dynamic group (surrounding spaces are removed and a first lowercase letter is capitalized).", "params": [{"name": "group", "type": "group", "required": true, "help": "The group."}, {"name": "name", "type": "string", "required": true, "help": "The new name."}]},
    {"do": "move-divider", "help": "Move the divider between two dynamic groups (dragging a boundary). It is kept at least 6 velocity steps from its neighbors, and between 6 and 121.", "params": [{"name": "divider", "type": "integer", "required": true, "help": "1 = between groups 1 and 2, and so on."}, {"name": "velocity", "type": "integer", "required": true, "help": "The new position, 0-127."}]},
    {"do": "add-channel", "help": "Add a room channel (the channel strip's ＋): Room A, then B, then C. At most 4 channels.", "params": []},
    {"do": "delete-channel", "help": "Delete a room channel and all its samples. The Direct channel is kept.", "params": [{"name": "channel", "type": "channel", "required": true, "help": "The channel."}]},
    {"do": "move-channel", "help": "Move a channel to another position in the channel strip (dragging a chip).", "params": [{"name": "channel", "type": "channel", "required": true, "help": "The channel."}, {"name": "position", "type": "integer", "required": true, "help": "Its new 1-based position."}]},
    {"do": "set-channel-level", "help": "Set a channel's default level (the Room Channel Default Levels panel): the level Thwackle's room channel mixer starts at when the zov is loaded. 100 is the channel's full recorded level.", "params": [{"name": "channel", "type": "channel", "required": true, "help": "The channel."}, {"name": "level", "type": "number", "required": true, "help": "The level in percent, 0-100."}]},
    {"do": "add-articulation", "help": "Add an articulation (the articulation strip's ＋): EDGE, SIDESTICK, FLAM, RUFF, then ART n. At most 128.", "params": []},
    {"do": "delete-articulation", "help": "Delete an articulation and all its samples. At least one articulation is kept.", "params": [{"name": "articulation", "type": "articulation", "required": true, "help": "The articulation."}]},
    {"do": "move-articulation", "help": "Move an articulation to another position in the articulation strip.", "params": [{"name": "articulation", "type": "articulation", "required": true, "help": "The articulation."}, {"name": "position", "type": "integer", "required": true, "help": "Its new 1-based position."}]},
    {"do": "move-samples", "help": "Move samples into a dynamic group (dragging chips, or Move to group). They keep that placement through AUTO-SORT.", "params": [{"name": "samples", "type": "samples", "required": true, "help": "The samples."}, {"name": "group", "type": "group", "required": true, "help": "The group."}]},
    {"do": "set-channel", "help": "Move samples to another channel (the Room channel menu).", "params": [{"name": "samples", "type": "samples", "required": true, "help": "The samples."}, {"name": "channel", "type": "channel", "required": true, "help": "The channel."}]},
    {"do": "set-articulation", "help": "Move samples to another articulation (the Articulation menu).", "params": [{"name": "samples", "type": "samples", "required": true, "help": "The samples."}, {"name": "articulation", "type": "articulation", "required": true, "help": "The articulation."}]},
    {"do": "set-mute", "help": "Mute or unmute samples.", "params": [{"name": "samples", "type": "samples", "required": true, "help": "The samples."}, {"name": "mute", "type": "boolean", "required": true, "help": "true to mute."}]},
    {"do": "set-solo", "help": "Solo or unsolo samples.", "params": [{"name": "samples", "type": "samples", "required": true, "help": "The samples."}, {"name": "solo", "type": "boolean", "required": true, "help": "true to solo."}]},
    {"do": "set-sort-lock", "help": "Keep samples in their dynamic group through AUTO-SORT (true), or include them in it again (false).", "params": [{"name": "samples", "type": "samples", "required": true, "help": "The samples."}, {"name": "locked", "type": "boolean", "required": true, "help": "true = Keep in this dynamic group."}]},
    {"do": "delete-samples", "help": "Delete samples.", "params": [{"name": "samples", "type": "samples", "required": true, "help": "The samples."}]},
    {"do": "auto-sort", "help": "AUTO-SORT: file every sample not kept in place into the dynamic group its measured attack level belongs to (per channel and articulation, each room sample with its direct sample).", "params": [{"name": "step", "type": "boolean", "required": false, "default": "false", "help": "Move only the first misfiled sample and its room family (Option-click)."}]},
    {"do": "edit-sample", "help": "The Clip Editor. Starts from the sample's current playback bounds; AUTO-TRIM or TRIM SILENCE runs first, then the other fields. Bounds alone change only the playback bounds (the recording is kept whole); fades, gain, normalize, reverse, DC removal or a channel mode are rendered into the audio inside the bounds.", "params": [{"name": "samples", "type": "samples", "required": true, "help": "The samples (each is edited the same way)."}, {"name": "start", "type": "integer", "required": false, "default": "current", "help": "Playback start, in frames."}, {"name": "end", "type": "integer", "required": false, "default": "current", "help": "Playback end (exclusive), in frames."}, {"name": "startMs", "type": "number", "required": false, "help": "Playback start in milliseconds (instead of start)."}, {"name": "endMs", "type": "number", "required": false, "help": "Playback end in milliseconds (instead of end)."}, {"name": "autoTrim", "type": "boolean", "required": false, "default": "false", "help": "AUTO-TRIM: bounds around the loudest hit, with 0.5 ms / 8 ms fades (needs 4096 frames)."}, {"name": "trimSilenceDb", "type": "number", "required": false, "help": "TRIM SILENCE at this threshold, -120 to 0 dBFS (the editor's default is -60)."}, {"name": "fadeInMs", "type": "number", "required": false, "default": "0", "help": "Fade in, 0-2000 ms."}, {"name": "fadeOutMs", "type": "number", "required": false, "default": "0", "help": "Fade out, 0-2000 ms."}, {"name": "fadeShape", "type": "string", "required": false, "default": "smooth", "help": "smooth, linear or exponential."}, {"name": "gainDb", "type": "number", "required": false, "default": "0", "help": "Gain, -24 to +24 dB (0.1 dB steps)."}, {"name": "normalize", "type": "boolean", "required": false, "default": "false", "help": "Normalize the region's peak to -0.3 dBFS."}, {"name": "reverse", "type": "boolean", "required": false, "default": "false", "help": "Reverse the region."}, {"name": "removeDc", "type": "boolean", "required": false, "default": "false", "help": "Remove DC offset."}, {"name": "channelMode", "type": "string", "required": false, "default": "as-is", "help": "as-is, swap (swap L / R) or mono (sum to mono); stereo samples only."}]},
    {"do": "undo", "help": "Undo whole steps.", "params": [{"name": "count", "type": "integer", "required": false, "default": "1", "help": "How many steps, 1-1000."}]},
    {"do": "redo", "help": "Redo undone steps.", "params": [{"name": "count", "type": "integer", "required": false, "default": "1", "help": "How many steps, 1-1000."}]},
    {"do": "reset", "help": "RESET: discard every edit and go back to the file last opened or saved (or to the new document).", "params": []},
    {"do": "save", "help": "SAVE / SAVE AS. The zov is named after its file. A Thwackle 5 zov or a signed library is never overwritten; save it under a new name.", "params": [{"name": "path", "type": "string", "required": false, "default": "the current file", "help": "Where to save (\".zov\" is added). Required for a new document or a protected original."}, {"name": "overwrite", "type": "boolean", "required": false, "default": "false", "help": "Allow replacing an existing file other than the current one."}]},
    {"do": "describe", "help": "Report the document (what `zovmaker info` shows).", "params": [{"name": "samples", "type": "boolean", "required": false, "default": "true", "help": "Include every sample."}]},
    {"do": "rename-sample", "help": "Rename one sample (the name the file stores; room samples pair with direct samples by it at save).", "params": [{"name": "sample", "type": "sample", "required": true, "help": "One sample."}, {"name": "name", "type": "string", "required": true, "help": "The new name (surrounding spaces removed)."}]},
    {"do": "replace-audio", "help": "Replace one sample's audio with an audio file, in place: it keeps its uid, name, channel, articulation, dynamic group, placement lock, mute and solo. The new audio's playback bounds come from the same auto-trim import uses; its hit level is measured again when AUTO-SORT next runs.", "params": [{"name": "sample", "type": "sample", "required": true, "help": "One sample."}, {"name": "file", "type": "string", "required": true, "help": "The audio file."}, {"name": "trimSilence", "type": "boolean", "required": false, "default": "true", "help": "Auto-trim the new audio's playback bounds (the recording is kept whole)."}, {"name": "startDb", "type": "integer", "required": false, "default": "-60", "help": "Auto-trim start threshold (import's choices)."}, {"name": "endDb", "type": "integer", "required": false, "default": "-90", "help": "Auto-trim end threshold (import's choices)."}]},
    {"do": "set-info", "help": "Set the zov's collection and/or description, written at the next save (an empty string removes the field).", "params": [{"name": "collection", "type": "string", "required": false, "help": "The collection (library) name."}, {"name": "description", "type": "string", "required": false, "help": "The description."}]}
])json";

// Goes under the "new" key of the steps reply, beside the step list. These entries have the same
// shape as a step's "params": a "default" appears on some optional parameters and is left out
// where there is no value to name, as for "articulationNames" and "collection".
const char* const kExpectedNew = R"json([
    {"name": "name", "type": "string", "required": true, "help": "The zov's name (the New ZOV dialog's ZOV NAME). A save names the zov after its file."},
    {"name": "dynamics", "type": "integer", "required": false, "default": "4", "help": "Dynamic groups, 1-127."},
    {"name": "rooms", "type": "integer", "required": false, "default": "0", "help": "Room channels besides Direct, 0-3 (Room A, B, C)."},
    {"name": "articulations", "type": "integer", "required": false, "default": "1", "help": "Articulations, 1-128."},
    {"name": "articulationNames", "type": "array of strings", "required": false, "help": "Names for the first articulations, in order (the rest are CENTER, ART 2, ART 3...)."},
    {"name": "collection", "type": "string", "required": false, "help": "The collection (library) name stored in the zov."},
    {"name": "description", "type": "string", "required": false, "help": "A description stored in the zov."}
])json";

// Plain text, not JSON: the adjacent literals join into one string that is wrapped in a Value
// directly and never goes through parsedText. The escaped quotes therefore belong to the sentence
// itself, and dump() has to escape them once more. Keep the space at the end of a piece, or two
// words run together.
const char* const kExpectedReferences =
    "A channel or articulation is its name (any case) or its 1-based position as info lists it. A group is its "
    "name or 1-based position. Samples are a uid, a name, \"*\" (all), an array of those, or an object "
    "{\"channel\", \"articulation\", \"group\", \"name\"} matching every sample it names.";

// The report of the tool library (support/ToolLibraries.h) without "file" and
// "samples".
const char* const kToolLibrarySummary = R"json({
    "name": "Test Kit", "drumType": "snare", "collection": "Studio Kits", "description": "Dry.",
    "file": "", "legacySource": false, "protectedOriginal": false, "unsavedEdits": false, "sampleCount": 4,
    "channels": [
        {"index": 1, "name": "Direct", "kind": "direct", "samples": 3, "level": 100, "levelGain": 1},
        {"index": 2, "name": "Room A", "kind": "room A", "samples": 1, "level": 50, "levelGain": 0.5}],
    "articulations": [{"index": 1, "name": "CENTER", "samples": 3}, {"index": 2, "name": "EDGE", "samples": 1}],
    "groups": [
        {"index": 1, "name": "Soft", "fromVelocity": 0, "toVelocity": 41, "impulse": 0.15, "samples": 1},
        {"index": 2, "name": "Band 2", "fromVelocity": 41, "toVelocity": 86, "impulse": 0.5, "samples": 2},
        {"index": 3, "name": "Loud", "fromVelocity": 86, "toVelocity": 127, "impulse": 0.85, "samples": 1}],
    "dividers": [41, 86]
})json";

// These four samples have to agree with the counts in the summary above. Direct holds uids 1, 3
// and 7 and Room A holds uid 5, giving 3 and 1; CENTER holds 1, 5 and 7 and EDGE holds 3; the
// groups hold 1, 2 and 1. The length follows from the frames: 4410 / 44100 = 0.1 s, reported as
// 100 ms. One sample is muted and another soloed, so a report that mixed up the two flags would
// not match.
const char* const kToolLibrarySamples = R"json([
    {"uid": 1, "name": "hit 1", "channel": "Direct", "articulation": "CENTER", "group": 1, "groupName": "Soft",
     "mute": false, "solo": false, "sortLocked": false, "rate": 44100, "channels": 1, "frames": 4410,
     "playbackStart": 0, "playbackEnd": 4410, "lengthMs": 100},
    {"uid": 3, "name": "hit 2", "channel": "Direct", "articulation": "EDGE", "group": 2, "groupName": "Band 2",
     "mute": true, "solo": false, "sortLocked": false, "rate": 44100, "channels": 1, "frames": 4410,
     "playbackStart": 0, "playbackEnd": 4410, "lengthMs": 100},
    {"uid": 5, "name": "hit 3", "channel": "Room A", "articulation": "CENTER", "group": 3, "groupName": "Loud",
     "mute": false, "solo": true, "sortLocked": false, "rate": 44100, "channels": 1, "frames": 4410,
     "playbackStart": 0, "playbackEnd": 4410, "lengthMs": 100},
    {"uid": 7, "name": "hit 4", "channel": "Direct", "articulation": "CENTER", "group": 2, "groupName": "Band 2",
     "mute": false, "solo": false, "sortLocked": false, "rate": 44100, "channels": 1, "frames": 4410,
     "playbackStart": 0, "playbackEnd": 4410, "lengthMs": 100}
])json";

// Builds the four fields that successful and failed replies share; the caller then adds what
// belongs to its command. The version is written out here and not taken from the program, so a new
// program version needs the same change in this line, or the tests that compare whole replies
// fail.
Value envelope(const char* command, bool ok) {
    Value v = maker::json::object();
    v.set("ok", maker::json::boolean(ok));
    v.set("tool", Value("zovmaker"));
    v.set("version", Value("1.2.0"));
    v.set("command", Value(command));
    return v;
}

// The path differs from run to run because the test makes its own file, so the literal carries an
// empty "file" that is filled in here. With full false the "samples" key is not added at all,
// which is different from an empty list; "sampleCount" stays 4 in both forms.
Value toolLibraryReport(const std::string& path, bool full) {
    Value zov = parsedText(kToolLibrarySummary);
    zov.set("file", maker::json::string(path));
    if (full) zov.set("samples", parsedText(kToolLibrarySamples));
    return zov;
}

class ZovmakerInfoTest : public ZovmakerRunTest {
protected:
    // Hands the program's path to the base class, so the tests below pass only the arguments,
    // beginning with the command word.
    ZovmakerInfoTest() : ZovmakerRunTest(zovmakerPath()) {}
};

// Compares the complete reply with the three texts written out above. A reworded help text, a
// changed default or a new parameter in the program needs the matching edit in those texts, since
// nothing here is read from the program's own table.
TEST_F(ZovmakerInfoTest, StepsPrintsTheWholeCatalogExactly) {
    const ProgramRun run = zovmaker({"steps"});
    EXPECT_EQ(run.status, 0);
    Value expected = envelope("steps", true);
    expected.set("new", parsedText(kExpectedNew));
    expected.set("steps", parsedText(kExpectedSteps));
    expected.set("references", Value(kExpectedReferences));
    // Comparing the whole output instead of picked fields means that a step the program has gained
    // fails the test just as a lost one does.
    EXPECT_EQ(run.out, expected.dump());

    // A surplus argument is a usage error and ends with status 2, whereas a zov that cannot be
    // opened ends with status 1 in the last test. The message can be looked up with reply(), so
    // even a usage error has to be answered in JSON.
    const ProgramRun extra = zovmaker({"steps", "all"});
    EXPECT_EQ(extra.status, 2);
    EXPECT_EQ(reply(extra).find("message")->text, "steps takes no arguments. Run \"zovmaker help\" for usage.");
}

// Writes one library and asks about it three times: once in full and twice as a summary with the
// option in different places. The file is compared at the end, after all three runs, so a change
// made by any of them shows.
TEST_F(ZovmakerInfoTest, InfoReportsAZov6LibraryInFullOrAsASummary) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    const ProgramRun full = zovmaker({"info", lib});
    EXPECT_EQ(full.status, 0);
    // The same object serves the full and the summary checks. Only "zov" differs between them, so
    // it is set a second time before the loop and has to take the place of the full report.
    Value expected = envelope("info", true);
    expected.set("zov", toolLibraryReport(lib, true));
    EXPECT_EQ(full.out, expected.dump());

    // The summary option may stand before or after the path, and more than once.
    expected.set("zov", toolLibraryReport(lib, false));
    // The vector type is spelled out for both entries because a range-for cannot deduce a type
    // from nested braces alone. The second entry repeats the option after the path: the repeat
    // must neither be refused nor be taken for a second path.
    for (const auto& args : {std::vector<std::string>{"info", "--summary", lib},
                             std::vector<std::string>{"info", lib, "--summary", "--summary"}}) {
        const ProgramRun summary = zovmaker(args);
        EXPECT_EQ(summary.status, 0);
        EXPECT_EQ(summary.out, expected.dump());
    }
    // The reference bytes come from writing the same library again in a directory of its own. This
    // works only while writeToolLibrary gives identical bytes on each call and puts neither the
    // time nor the file name into them, as this copy is called again.zov. The lambda's result is
    // read before the local directory object is destroyed, so the bytes outlive it.
    EXPECT_EQ(readFile(lib), [] {
        TempDir other;
        writeToolLibrary(other.file("again.zov"));
        return readFile(other.file("again.zov"));
    }()) << "info changed the library";
}

// Checks chosen fields and not the whole reply, so other details of the converted report may
// change without failing this test. The summary form is enough, as the samples themselves are not
// looked at.
TEST_F(ZovmakerInfoTest, InfoConvertsALegacyLibraryAndMarksItProtected) {
    const std::string lib = file("Brush.Tight.zov");
    writeLegacyToolLibrary(lib);
    const ProgramRun run = zovmaker({"info", "--summary", lib});
    EXPECT_EQ(run.status, 0);
    // The reference on the next line points into this value, so the reply has to be kept in a
    // named variable for as long as the fields are read.
    const Value r = reply(run);
    const Value& zov = *r.find("zov");
    // The file name has two dots on purpose: only the last extension may be removed. Cutting at
    // the first dot would give "Brush" instead of "Brush.Tight".
    EXPECT_EQ(zov.find("name")->text, "Brush.Tight");
    EXPECT_EQ(zov.find("file")->text, lib);
    EXPECT_TRUE(zov.find("legacySource")->boolean);
    EXPECT_TRUE(zov.find("protectedOriginal")->boolean);
    // Converting the older format while opening must not count as an edit, even though the
    // document in memory no longer has the form of the file on disk.
    EXPECT_FALSE(zov.find("unsavedEdits")->boolean);
    EXPECT_EQ(zov.find("sampleCount")->number, 2);
    // find() gives a null pointer for a key that is absent, so this asks for the key to be left
    // out, not for an empty list. The count on the line before is still reported.
    EXPECT_EQ(zov.find("samples"), nullptr);
    EXPECT_EQ(zov.find("channels")->items[0].find("kind")->text, "direct");
}

// Covers two kinds of failure: paths with no zov file behind them, answered with "not_found", and
// a regular file whose content cannot be read as a zov, answered with "unreadable". Both end with
// status 1 and a JSON reply.
TEST_F(ZovmakerInfoTest, InfoOfWhatCannotBeOpened) {
    const std::string junk = file("junk.zov");
    // The parentheses ask for 200 copies of one byte; braces could be read as a list of two
    // values. The file exists and is an ordinary one, so it gets past the checks on the path and
    // fails only when its content is read.
    writeFile(junk, Bytes(200, 0x5A));
    // A folder whose name ends in .zov shows that the name alone is not enough. It gets the same
    // answer as a missing file, while the named pipe gets a message that says what it is.
    std::filesystem::create_directory(file("folder.zov"));
    // Asked about before anything opens it: a named pipe must not block.
    ASSERT_TRUE(makeNode(NodeKind::NamedPipe, file("pipe.zov")));
    struct Case {
        // Passed to the program exactly as it stands and also expected back unchanged in the
        // reply's "zov" field.
        std::string path;
        // The short value of the reply's "error" field, which stays the same for several different
        // messages.
        const char* code;
        std::string message;
    };
    // The second case separates the path as typed from the path as shown. The argument keeps
    // "a/../missing.zov", but the message must name "missing.zov" with the detour removed. The
    // folder "a" is never created here, so tidying the path must not depend on it being there.
    const Case cases[] = {
        {file("missing.zov"), "not_found", "There is no zov at " + file("missing.zov") + "."},
        {file("a/../missing.zov"), "not_found", "There is no zov at " + file("missing.zov") + "."},
        {file("folder.zov"), "not_found", "There is no zov at " + file("folder.zov") + "."},
        {file("pipe.zov"), "not_found", file("pipe.zov") + " is a named pipe, not a zov file."},
        {junk, "unreadable",
         "This zov could not be opened in the editor. It may be damaged, or it may not be a Thwackle zov. "
         "(Error 420)"},
    };
    // The cases share one body, so the path is added to the status check to tell which of them
    // failed. The expectations do not stop the test, and the remaining cases still run.
    for (const Case& c : cases) {
        const ProgramRun run = zovmaker({"info", c.path});
        EXPECT_EQ(run.status, 1) << c.path;
        // On failure "zov" holds the path as a string, where a successful info puts the report
        // object under the same key. A reader of the reply therefore has to look at "ok" before
        // using it.
        Value expected = envelope("info", false);
        expected.set("zov", maker::json::string(c.path));  // as typed
        expected.set("error", Value(c.code));
        expected.set("message", maker::json::string(c.message));
        // Since the whole text is compared, a failed reply may not carry extra fields, such as
        // part of a report, beside the error and its message.
        EXPECT_EQ(run.out, expected.dump());
    }
}

}  // namespace
}  // namespace tw6::test
