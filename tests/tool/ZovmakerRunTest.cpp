// zovmaker run, as a user runs it: the whole-recipe checks, the run reply
// and its exit statuses, and the working copies a run leaves (none).
#include "support/BuiltPaths.h"
#include "support/HitFiles.h"
#include "support/PrivateTmpDir.h"
#include "support/SpecialFiles.h"
#include "support/ToolLibraries.h"
#include "support/ToolRuns.h"
#include "tool/Cli.h"
#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw6::test {
namespace {

namespace fs = std::filesystem;
using maker::json::Value;

// Drives the built zovmaker program from outside: a test composes a recipe as JSON text, runs the
// program on it, then checks the exit status, the parsed reply and the files left on disk. Three
// outcomes recur in the statuses: 0 for a run that did what was asked, 1 for an open, step or save
// that failed, and 2 for a request refused as malformed. Replies are compared by member order as
// well as content, so reordering or adding a member breaks these tests. Tests that need another
// temporary folder, user or output start the program themselves instead of going through
// runRecipe.
class ZovmakerRecipeTest : public ZovmakerRunTest {
protected:
    ZovmakerRecipeTest() : ZovmakerRunTest(zovmakerPath()) {}

    // The members of the reply, in order.
    static std::vector<std::string> keys(const Value& v) {
        // Order is kept because callers compare the result with a whole vector: a missing, extra
        // or moved member fails the comparison alike.
        std::vector<std::string> out;
        for (const auto& m : v.members) out.push_back(m.first);
        return out;
    }
};

// The answer both to no document at all and to two of them, since "exactly one" is broken either
// way.
const char* const kOneDocument =
    "A recipe starts with exactly one of \"new\" (a new zov) or \"open\" (a zov's path).";
// Expected for the recipe's own "save" member and for a save step alike; the callers put "save" or
// the step number in front.
const std::string kNeverSaved = "This zov has never been saved: give \"path\".";

// Many of these recipes hold two faults, and the one reported shows which check runs first. Read
// from the rows, the order is: unknown members, exactly one document, the type of "open",
// "report", the type of "steps", the type of "save", then each step, and last the parameters of
// the save.
TEST_F(ZovmakerRecipeTest, EveryRecipeCheckRunsBeforeAnythingInItsOrder) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    const Bytes original = readFile(lib);
    // A bare member without braces, so that a row can set it beside others in whatever order it
    // needs.
    const std::string open = "\"open\": " + jsonText(lib);
    const std::string out = jsonText(file("out.zov"));
    // The message is held without the closing hint about "zovmaker help", which the loop appends
    // to every row.
    struct Case {
        std::string recipe;
        std::string message;
    };
    const Case cases[] = {
        {"[]", "A recipe is a JSON object."},
        {"\"Kit.zov\"", "A recipe is a JSON object."},
        {"{}", kOneDocument},
        // Unknown members come first, in the recipe's order, even beside a
        // valid document.
        {"{\"new\": {\"name\": \"K\"}, \"steps\": [], \"output\": 1, \"extra\": 2}",
         "A recipe has no field \"output\" (it takes new or open, steps, save and report)."},
        {"{" + open + ", \"new\": {}, \"Steps\": []}",
         "A recipe has no field \"Steps\" (it takes new or open, steps, save and report)."},
        {"{" + open + ", \"new\": {\"name\": \"K\"}}", kOneDocument},
        {"{\"steps\": [], \"save\": " + out + "}", kOneDocument},
        {"{\"open\": 5, \"report\": \"x\"}", "\"open\" must be a zov's path."},
        {"{" + open + ", \"report\": \"Full\", \"steps\": {}}", "\"report\" must be \"summary\", \"full\" or \"none\"."},
        {"{" + open + ", \"report\": true}", "\"report\" must be \"summary\", \"full\" or \"none\"."},
        {"{" + open + ", \"steps\": {}, \"save\": null}", "\"steps\" must be an array of steps."},
        {"{" + open + ", \"save\": null, \"steps\": [{}]}", "\"save\" must be a path or {\"path\": ..., \"overwrite\": ...}."},
        {"{" + open + ", \"save\": true}", "\"save\" must be a path or {\"path\": ..., \"overwrite\": ...}."},
        // Steps 1 and 2 are valid; the third has no "do", so nothing opens.
        {"{" + open + ", \"steps\": [{\"do\": \"describe\"}, {\"do\": \"undo\"}, {\"count\": 1}], \"save\": " + out + "}",
         "Step 3: A step needs \"do\": the step's name."},
        {"{" + open + ", \"steps\": [{\"do\": \"bogus\"}], \"save\": {\"format\": 1}}",
         "Step 1: There is no step \"bogus\". Run \"zovmaker steps\" for the list."},
        {"{" + open + ", \"steps\": [{\"do\": \"set-mute\", \"mute\": true}]}",
         "Step 1: The step \"set-mute\" needs \"samples\"."},
        {"{" + open + ", \"save\": {\"path\": " + out + ", \"format\": \"zov\"}}",
         "\"save\": The step \"save\" has no parameter \"format\"."},
        // A new zov has no file to save over: a save must name one.
        {"{\"new\": {\"name\": \"K\"}, \"save\": {}}", "\"save\": " + kNeverSaved},
        {"{\"save\": {\"overwrite\": true}, \"new\": {\"name\": \"K\"}}", "\"save\": " + kNeverSaved},
        {"{\"new\": {\"name\": \"K\"}, \"steps\": [{\"do\": \"describe\"}, {\"do\": \"save\"}], \"save\": " + out + "}",
         "Step 2: " + kNeverSaved},
    };
    for (const Case& c : cases) {
        // Each recipe goes through the real program, so a row proves the refusal and also that the
        // program wrote nothing while refusing.
        const ProgramRun run = runRecipe(c.recipe);
        EXPECT_EQ(run.status, 2) << c.recipe;
        // The whole text of the reply is compared, not chosen members. A refusal that also carried
        // "document" or "steps" would therefore fail, which is how the test knows that no work was
        // begun.
        Value expected = maker::json::object();
        expected.set("ok", maker::json::boolean(false));
        expected.set("tool", Value("zovmaker"));
        expected.set("version", Value("1.2.0"));
        // The command is "usage" here, although the program was asked to run. Replies to recipes
        // that got as far as their document say "run" instead.
        expected.set("command", Value("usage"));
        expected.set("error", Value("usage"));
        expected.set("message", maker::json::string(c.message + " Run \"zovmaker help\" for usage."));
        EXPECT_EQ(run.out, expected.dump()) << c.recipe;
        // Several rows name out.zov as their save target, so its absence shows that the refusal
        // came before the save.
        EXPECT_FALSE(fs::exists(file("out.zov"))) << c.recipe;
    }
    // Checked once after all rows, since one changed byte from any of them would still show here.
    EXPECT_EQ(readFile(lib), original);
}

// The same document is described before and after a reset. Equal reports on both sides show that
// the reset went back to the document as "new" made it, with its name and articulations.
TEST_F(ZovmakerRecipeTest, ANewDocumentWithDescribeAndReset) {
    // Two articulations but only one name: the first takes "RIM", and the second falls back to a
    // numbered name, "ART 2".
    const ProgramRun run = runRecipe(
        "{\"new\": {\"name\": \"Snare\", \"articulations\": 2, \"articulationNames\": [\"RIM\"]},"
        " \"steps\": [{\"do\": \"describe\", \"samples\": false}, {\"do\": \"reset\"}, {\"do\": \"describe\"}]}");
    EXPECT_EQ(run.status, 0);
    const Value r = reply(run);
    // "saved" is present even though the recipe asks for no save; it then holds a sentence saying
    // so. "failedStep" appears only in replies where a step failed.
    EXPECT_EQ(keys(r), (std::vector<std::string>{"ok", "tool", "version", "command", "document", "steps", "saved",
                                                 "zov"}));
    EXPECT_TRUE(r.find("ok")->boolean);
    EXPECT_EQ(r.find("command")->text, "run");
    EXPECT_EQ(r.find("document")->dump(), "{\n  \"source\": \"new\",\n  \"ok\": true\n}\n");
    EXPECT_EQ(r.find("saved")->text, "nothing saved: the recipe has no \"save\"");
    const Value& steps = *r.find("steps");
    // Must stop the test on a mismatch, because the loop and the checks below index three items.
    ASSERT_EQ(steps.items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(keys(steps.items[i]), (std::vector<std::string>{"step", "do", "ok", "result"}));
        // Steps count from 1 in the reply, as they do in the messages of the recipe check, while
        // the items count from 0.
        EXPECT_EQ(steps.items[i].find("step")->number, static_cast<double>(i + 1));
    }
    EXPECT_EQ(steps.items[1].find("do")->text, "reset");
    // A new document has no path to name, so the reset answers with a phrase; a reset of an opened
    // zov gives its path.
    EXPECT_EQ(steps.items[1].find("result")->dump(), "{\n  \"reopened\": \"the new document\"\n}\n");
    // Describe gives the document report; without samples it is the summary
    // that ends the reply, and with them the summary plus an empty list.
    const Value& summary = *steps.items[0].find("result");
    EXPECT_EQ(summary.dump(), r.find("zov")->dump());
    EXPECT_EQ(summary.find("name")->text, "Snare");
    // Null rather than absent: the member stays in the report of a document that has no file yet.
    EXPECT_EQ(summary.find("file")->kind, Value::Kind::Null);
    EXPECT_EQ(summary.find("articulations")->items[0].find("name")->text, "RIM");
    EXPECT_EQ(summary.find("articulations")->items[1].find("name")->text, "ART 2");
    EXPECT_EQ(summary.find("groups")->items.size(), 4u);
    // A copy, so that adding the empty list does not touch the reply being checked. The list has
    // to come last, since the dumps are compared as text.
    Value full = summary;
    full.set("samples", maker::json::array());
    EXPECT_EQ(steps.items[2].find("result")->dump(), full.dump());
}

// A step that has nothing to act on is a failure and not a quiet success, so the steps after it do
// not run. The exit status is 1, because the recipe itself was well formed.
TEST_F(ZovmakerRecipeTest, UndoAndRedoWithNothingToDoFailTheRun) {
    const ProgramRun undo = runRecipe(
        "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"undo\", \"count\": 1000}, {\"do\": \"describe\"}]}");
    EXPECT_EQ(undo.status, 1);
    const Value r = reply(undo);
    // With a failed step and no "save" in the recipe there is no "saved" member at all;
    // "failedStep" stands in its place.
    EXPECT_EQ(keys(r), (std::vector<std::string>{"ok", "tool", "version", "command", "document", "steps",
                                                 "failedStep", "zov"}));
    EXPECT_FALSE(r.find("ok")->boolean);
    EXPECT_EQ(r.find("failedStep")->number, 1);
    // One entry for two steps: the list ends with the step that failed, and the describe after it
    // leaves no trace.
    ASSERT_EQ(r.find("steps")->items.size(), 1u);
    EXPECT_EQ(r.find("steps")->items[0].dump(),
              "{\n  \"step\": 1,\n  \"do\": \"undo\",\n  \"ok\": false,\n  \"error\": \"nothing_to_undo\",\n"
              "  \"message\": \"There is nothing to undo.\"\n}\n");

    const std::string target = file("Kit.zov");
    // This recipe does ask for a save and turns the report off, so the reply gains "saved" and
    // loses "zov" compared with the one above.
    const ProgramRun redo = runRecipe("{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"redo\"}], \"save\": " +
                                      jsonText(target) + ", \"report\": \"none\"}");
    EXPECT_EQ(redo.status, 1);
    const Value rr = reply(redo);
    EXPECT_EQ(keys(rr), (std::vector<std::string>{"ok", "tool", "version", "command", "document", "steps",
                                                  "failedStep", "saved"}));
    EXPECT_EQ(rr.find("steps")->items[0].find("error")->text, "nothing_to_redo");
    EXPECT_EQ(rr.find("steps")->items[0].find("message")->text, "There is nothing to redo.");
    // Plain text here, because the save was never tried. A save that was tried and failed gives an
    // object with an error instead.
    EXPECT_EQ(rr.find("saved")->text, "not saved: a step failed");
    // The sentence alone would not prove it: the target must also be missing from the disk.
    EXPECT_FALSE(fs::exists(target));

    // A count outside 1 to 1000 fails in the step, not in the recipe check.
    const ProgramRun zero = runRecipe("{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"undo\", \"count\": 0}]}");
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(reply(zero).find("steps")->items[0].find("error")->text, "invalid");
}

// "banjo" passes the recipe check, which looks for a known step and its needed parameters but
// leaves this value to the step itself. The first step has therefore run by the time the second
// fails, and the status is 1, not 2.
TEST_F(ZovmakerRecipeTest, TheSecondOfThreeStepsFails) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    const ProgramRun run = runRecipe("{\"open\": " + jsonText(lib) +
                                     ", \"steps\": [{\"do\": \"describe\"}, {\"do\": \"set-drum-type\", \"type\": \"banjo\"},"
                                     " {\"do\": \"describe\"}], \"report\": \"full\"}");
    EXPECT_EQ(run.status, 1);
    const Value r = reply(run);
    EXPECT_EQ(keys(r), (std::vector<std::string>{"ok", "tool", "version", "command", "document", "steps",
                                                 "failedStep", "zov"}));
    EXPECT_EQ(r.find("document")->find("source")->text, lib);
    // Two of three: the describe that succeeded and the step that failed. The third is not listed
    // as skipped.
    EXPECT_EQ(r.find("steps")->items.size(), 2u);
    EXPECT_EQ(r.find("failedStep")->number, 2);
    const Value& failed = r.find("steps")->items[1];
    EXPECT_EQ(failed.find("error")->text, "invalid");
    EXPECT_EQ(failed.find("message")->text, "\"type\" must be kick, snare, hi-hat, tom, cymbal or unknown.");
    // The full report carries the samples; it equals what describe gave.
    EXPECT_EQ(r.find("zov")->find("samples")->items.size(), 4u);
    // The describe ran before the failing step and the report was made after it, so equal text
    // shows that the failed step changed nothing in the document.
    EXPECT_EQ(r.find("zov")->dump(), r.find("steps")->items[0].find("result")->dump());
}

// A new kit without samples cannot be saved. The failure belongs to the recipe's "save" member, so
// "steps" stays empty, "failedStep" is absent and the error sits under "saved".
TEST_F(ZovmakerRecipeTest, ASaveThatFailsIsReportedAsTheSave) {
    const std::string target = file("Out.zov");
    // Compared as exact text, so the order matters: here "ok" comes last, whereas in a step's
    // entry it comes before the error.
    const std::string noSamples =
        "{\n  \"error\": \"no_samples\",\n  \"message\": \"Import samples before saving the zov.\",\n  \"ok\": false\n}\n";
    // The short form and the object form of "save" must fail alike; allowing an overwrite does not
    // get round the need for samples.
    const std::pair<std::string, std::string> cases[] = {
        {jsonText(target), noSamples},
        {"{\"path\": " + jsonText(target) + ", \"overwrite\": true}", noSamples},
    };
    for (const auto& [save, saved] : cases) {
        const ProgramRun run = runRecipe("{\"new\": {\"name\": \"Kit\"}, \"save\": " + save + "}");
        EXPECT_EQ(run.status, 1) << save;
        const Value r = reply(run);
        EXPECT_EQ(keys(r), (std::vector<std::string>{"ok", "tool", "version", "command", "document", "steps",
                                                     "saved", "zov"}));
        EXPECT_FALSE(r.find("ok")->boolean);
        EXPECT_TRUE(r.find("steps")->items.empty());
        EXPECT_EQ(r.find("saved")->dump(), saved);
        EXPECT_FALSE(fs::exists(target));
    }
}

// When the document cannot be made or opened, nothing after it has a meaning, so the reply stops
// there. It has no "steps", "saved" or "zov", even where the recipe asks for steps, a save or a
// full report.
TEST_F(ZovmakerRecipeTest, DocumentFailuresEndTheReplyAfterTheDocument) {
    const std::string junk = file("junk.zov");
    writeFile(junk, Bytes(300, 0x33));
    // An empty document text means that only the error code is checked, not the wording.
    struct Case {
        std::string recipe;
        int status;
        std::string document;
    };
    const std::string missing = file("missing.zov");
    // A bad "new" gives status 2, since the fault is in the recipe, while a path that cannot be
    // opened gives 1. Both are still replies of the command "run", unlike the refusals made by the
    // recipe check.
    const Case cases[] = {
        {"{\"new\": \"Kit\", \"steps\": [{\"do\": \"describe\"}], \"report\": \"full\"}", 2,
         R"({"source": "new", "ok": false, "error": "invalid", "message": "\"new\" must be an object."})"},
        {"{\"new\": {\"name\": \"K\", \"rooms\": 9}}", 2, ""},
        {"{\"open\": " + jsonText(missing) + ", \"save\": \"x.zov\"}", 1,
         "{\"source\": " + jsonText(missing) + ", \"ok\": false, \"error\": \"not_found\", \"message\": " +
             jsonText("There is no zov at " + missing + ".") + "}"},
        {"{\"open\": " + jsonText(junk) + "}", 1,
         "{\"source\": " + jsonText(junk) +
             ", \"ok\": false, \"error\": \"unreadable\", \"message\": \"This zov could not be opened in the editor. "
             "It may be damaged, or it may not be a Thwackle zov. (Error 420)\"}"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runRecipe(c.recipe);
        EXPECT_EQ(run.status, c.status) << c.recipe;
        const Value r = reply(run);
        EXPECT_EQ(keys(r), (std::vector<std::string>{"ok", "tool", "version", "command", "document"})) << c.recipe;
        EXPECT_FALSE(r.find("ok")->boolean);
        EXPECT_EQ(r.find("command")->text, "run");
        if (!c.document.empty()) {
            // Parsed and dumped again, so that the one-line text of the table and the indented
            // text of the reply meet in the same layout.
            auto expected = maker::json::parse(c.document);
            // Guards the value() below: a mistake in the table should end the test with the
            // offending text.
            ASSERT_TRUE(expected.ok()) << c.document;
            EXPECT_EQ(r.find("document")->dump(), expected.value().dump());
        } else {
            EXPECT_EQ(r.find("document")->find("error")->text, "invalid");
        }
    }
}

// Recipes with no steps and no save are valid and succeed: they open the zov and report on it.
// Leaving "report" out must give the same as "summary".
TEST_F(ZovmakerRecipeTest, ReportLevelsAndAnEmptyRecipe) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    struct Case {
        const char* report;  // null: no "report" member
        bool zov;
        bool samples;
    };
    const Case cases[] = {{nullptr, true, false}, {"summary", true, false}, {"full", true, true}, {"none", false, false}};
    for (const Case& c : cases) {
        std::string recipe = "{\"open\": " + jsonText(lib);
        if (c.report) recipe += std::string(", \"report\": \"") + c.report + "\"";
        recipe += "}";
        const ProgramRun run = runRecipe(recipe);
        EXPECT_EQ(run.status, 0) << recipe;
        const Value r = reply(run);
        EXPECT_TRUE(r.find("ok")->boolean);
        EXPECT_TRUE(r.find("steps")->items.empty());
        EXPECT_EQ(r.find("saved")->text, "nothing saved: the recipe has no \"save\"");
        // Stops the test on a mismatch, because the lines below follow the pointer whenever a
        // report is expected.
        ASSERT_EQ(r.find("zov") != nullptr, c.zov) << recipe;
        if (c.zov) {
            // Both levels carry a report; only the full one has the "samples" member. The summary
            // leaves it out altogether rather than giving an empty list.
            EXPECT_EQ(r.find("zov")->find("samples") != nullptr, c.samples) << recipe;
            EXPECT_EQ(r.find("zov")->find("file")->text, lib);
        }
    }
}

// The same recipe is given once as a file named on the command line and once through runRecipe.
// The two outputs must be identical to the byte, so a reply may not mention where its recipe came
// from.
TEST_F(ZovmakerRecipeTest, RelativePathsAndStandardInputOrAFile) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    const std::string recipePath = file("recipe.json");
    const std::string text = "{\"open\": " + jsonText(lib) + ", \"steps\": [{\"do\": \"reset\"}]}";
    writeFile(recipePath, Bytes(text.begin(), text.end()));
    const ProgramRun run = zovmaker({"run", recipePath});
    EXPECT_EQ(run.status, 0);
    const Value r = reply(run);
    EXPECT_EQ(r.find("steps")->items[0].find("result")->find("reopened")->text, lib);
    EXPECT_EQ(run.out, runRecipe(text).out);
}

// A working copy that cannot be written whole (here: a file-size limit, as a
// full disk would) fails the open and is removed, not left in the folder.
TEST_F(ZovmakerRecipeTest, AWorkingCopyThatCannotBeWrittenIsRemoved) {
    // Written before the limit is lowered, because this process is bound by the limit too.
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    // The zov has to be well above the 4096 bytes allowed below; a smaller one would be copied
    // whole and the open would succeed.
    ASSERT_GT(readFile(lib).size(), 8192u);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without privileges.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends a process that writes past the limit. An ignored signal stays
    // ignored in a program started from here, as the limit itself is inherited, so the write in
    // zovmaker fails with an error it can report.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ProgramRun run = runRecipe("{\"open\": " + jsonText(lib) + "}");
    // Limit and signal are put back before the checks, so that later tests in this process write
    // files under normal conditions.
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(run.status, 1);
    const Value r = reply(run);
    EXPECT_EQ(r.find("document")->find("error")->text, "write_failed");
    EXPECT_EQ(r.find("document")->find("message")->text,
              "zovmaker could not make a working copy of this zov. The zov is larger than the file size this process "
              "may write (ulimit -f). Raise the limit (ulimit -f unlimited) and try again. (Error 426)");
    // The first part of the copy fitted under the limit, so a file may have been begun; an empty
    // temporary folder shows that it was removed.
    EXPECT_EQ(tmpEntries(), 0u);
}

// A library whose disk fails to deliver its bytes is said to be unreadable,
// with the cause, not as a working copy that could not be written: the
// temporary folder is fine. zovmaker's own memory at address 0, which is
// never mapped, reads as a failing disk does (EIO) after the open succeeded.
TEST_F(ZovmakerRecipeTest, ALibraryWhoseReadFailsIsUnreadableNotAFailedWrite) {
    // The same sentence is expected from both commands. The error number is also the one used when
    // a copy cannot be written, so the code "unreadable" and the named cause are what tell the two
    // apart.
    const std::string expected =
        "zovmaker could not make a working copy of this zov. /proc/self/mem could not be read: Input/output error. "
        "The disk or share that holds it failed to deliver its bytes; check it, or open a copy of the zov kept "
        "elsewhere. (Error 426)";
    const ProgramRun info = zovmaker({"info", "/proc/self/mem"});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(reply(info).find("error")->text, "unreadable") << info.out;
    EXPECT_EQ(reply(info).find("message")->text, expected);
    // "info" puts the error at the top of its reply, while a run puts it inside "document".
    const ProgramRun run = runRecipe("{\"open\": \"/proc/self/mem\"}");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(reply(run).find("document")->find("error")->text, "unreadable") << run.out;
    EXPECT_EQ(reply(run).find("document")->find("message")->text, expected);
    EXPECT_EQ(tmpEntries(), 0u);
}

// Working copies go only into the program's own folder in TMPDIR. When that
// is a link, open to others or another user's, no copy is made there: the
// open fails as one whose copy could not be made, saying what is wrong with
// the folder, and the folder (and where a link leads) is left exactly as it
// was.
TEST_F(ZovmakerRecipeTest, AWorkingCopyFolderThatIsNotPrivateIsRefusedAndLeftAlone) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    // The very path the program will want to use; the test occupies it with something unfit before
    // each run.
    const fs::path own = workingCopyFolderIn(tmp_);
    const fs::path elsewhere = file("elsewhere");
    for (const ForeignFolder kind : kForeignFolders) {
        SCOPED_TRACE(foreignFolderName(kind));
        // Not every kind can be set up in every run: giving a folder to another user, for one,
        // takes root.
        if (!mayMakeForeignFolder(kind)) continue;
        const std::string copyFailed = "zovmaker could not make a working copy of this zov. Its folder for working "
                                       "copies, " + own.string() + ", " + foreignFolderProblem(kind, "zovmaker") +
                                       " (Error 426)";
        ASSERT_TRUE(makeForeignFolder(kind, own.string(), elsewhere.string()));
        // Taken after the folder is made and before the program runs, so that a change of its
        // identity by the program shows in the comparison below.
        const NodeIdentity before = nodeIdentity(own.string());
        // The guard lasts until the call returns, so the program starts with tmp_ as its temporary
        // folder and the test's own setting comes back afterwards.
        const auto runWithTmp = [&](const std::vector<std::string>& args, const std::string& input) {
            const PrivateTmpDir privateTmp(tmp_.string());
            return runProgram(program(), args, input);
        };
        const ProgramRun info = runWithTmp({"info", lib}, "");
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(reply(info).find("error")->text, "write_failed");
        EXPECT_EQ(reply(info).find("message")->text, copyFailed);
        // An empty "save" is valid beside "open", since an opened zov has a path to save over. The
        // recipe therefore passes its check and fails only at the document.
        const ProgramRun run = runWithTmp({"run", "-"}, "{\"open\": " + jsonText(lib) + ", \"save\": {}}");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(reply(run).find("document")->find("error")->text, "write_failed");
        EXPECT_EQ(reply(run).find("document")->find("message")->text, copyFailed);
        EXPECT_EQ(nodeIdentity(own.string()), before);
        EXPECT_TRUE(foreignFolderIsEmpty(own.string(), elsewhere.string()));
        // Clears both places, so that the next kind can be made at the same path.
        removeForeignFolder(own.string(), elsewhere.string());
    }
}

// Opening something that is there but is no file says what it is, as a save
// refused there does; only a path that names nothing, or a folder, has no zov.
TEST_F(ZovmakerRecipeTest, OpeningWhatIsNoFileSaysWhatItIs) {
    const std::string pipe = file("pipe.zov"), socket = file("s.zov"), toPipe = file("to-pipe.zov"),
                      device = file("device.zov"), folder = file("folder.zov"), loop = file("loop.zov");
    // The links to the pipe and to the device make the program look at what a link leads to, not
    // at the link.
    ASSERT_TRUE(makeNode(NodeKind::NamedPipe, pipe));
    ASSERT_TRUE(makeNode(NodeKind::Socket, socket));
    ASSERT_TRUE(makeNode(NodeKind::Folder, folder));
    fs::create_symlink(pipe, toPipe);
    fs::create_symlink("/dev/zero", device);
    // A link to itself: resolving it can never end at a file, which is a different case from a
    // missing one.
    fs::create_symlink(loop, loop);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {pipe, pipe + " is a named pipe, not a zov file."},
        {toPipe, toPipe + " is a named pipe, not a zov file."},
        {socket, socket + " is a socket, not a zov file."},
        {device, device + " is a device, not a zov file."},
        {loop, loop + " is a loop of symbolic links, not a zov file."},
        {folder, "There is no zov at " + folder + "."},
        {file("missing.zov"), "There is no zov at " + file("missing.zov") + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A blocking open of a named pipe without a writer would wait for ever, so for those rows
        // it already matters that a reply comes back at all.
        const ProgramRun info = zovmaker({"info", c.path});
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(reply(info).find("error")->text, "not_found");
        EXPECT_EQ(reply(info).find("message")->text, c.message);
        const ProgramRun run = runRecipe("{\"open\": " + jsonText(c.path) + "}");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(reply(run).find("document")->find("message")->text, c.message);
    }
}

// A temporary folder that is not there, or is a file, is named as such: the
// user set TMPDIR, and it is the one thing to mend.
TEST_F(ZovmakerRecipeTest, ATemporaryFolderThatIsNotThereIsNamed) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    const std::string aFile = file("not-a-folder");
    writeFile(aFile, Bytes(10, 1));
    // The folder for working copies is named after the effective user: with an id of 1000 and
    // TMPDIR set to /nonexistent, the message names /nonexistent/zovmaker-1000.
    const std::string uid = std::to_string(::geteuid());
    const struct {
        std::string tmpdir;
        std::string cause;
    } cases[] = {
        {"/nonexistent", "the temporary folder /nonexistent does not exist. Set TMPDIR to a folder that does."},
        {file("gone/deeper"),
         "the temporary folder " + file("gone/deeper") + " does not exist. Set TMPDIR to a folder that does."},
        {aFile, "the temporary folder " + aFile + " is not a folder. Set TMPDIR to a folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        const std::string expected = "zovmaker could not make a working copy of this zov. Its folder for working "
                                     "copies, " + c.tmpdir + "/zovmaker-" + uid + ", could not be made: " + c.cause +
                                     " (Error 426)";
        // Declared outside the block below, so that the results outlive the guard and are checked
        // with the usual temporary folder back in place.
        ProgramRun info, run;
        {
            const PrivateTmpDir elsewhere(c.tmpdir);
            info = runProgram(program(), {"info", lib});
            run = runProgram(program(), {"run", "-"}, "{\"open\": " + jsonText(lib) + "}");
        }
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(reply(info).find("error")->text, "write_failed");
        EXPECT_EQ(reply(info).find("message")->text, expected);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(reply(run).find("document")->find("message")->text, expected);
    }
    // Neither "gone" nor "deeper" existed before; the program must report the missing folder and
    // not create the path to it.
    EXPECT_FALSE(fs::exists(file("gone")));
}

// A path through a folder this user may not search tells nothing of what is
// there: the refusal names that folder (the first one on the way, also where
// a link leads) and says that its permissions stop the program, at an open
// and at a save. As root, who may search anything, the program runs as an
// unprivileged user.
TEST_F(ZovmakerRecipeTest, APathThroughAFolderThatMayNotBeSearchedNamesThatFolder) {
    // Permission bits do not stop root, so the check needs another user in that case. Otherwise
    // the test takes the search permission away from its own user: the mode is then 0600, while
    // root's folder gets 0700, which shuts out everybody else.
    const bool root = ::geteuid() == 0;
    // A trial run of a harmless command. Where the tool is absent or may not change the user, the
    // test is skipped, since root would simply see everything.
    if (root && std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "cannot run as another user here";
    const fs::path locked = file("locked");
    fs::create_directories(locked / "inner");
    writeToolLibrary((locked / "Kit.zov").string());
    writeToolLibrary((locked / "inner" / "Kit.zov").string());
    // The link lies in a folder that can be searched but leads into the locked one, so the refusal
    // must name the folder at the far end.
    fs::create_symlink(locked / "inner", file("shortcut"));
    // The test's folder may be passed through; only `locked` stops the run.
    fs::permissions(dir_.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    ::chmod(locked.c_str(), root ? 0700 : 0600);
    // For root the command is wrapped: {"info", path} becomes setpriv with its three options, then
    // the program, then "info" and the path. Any other user runs the program directly.
    const auto asUser = [&](const std::vector<std::string>& args, const std::string& input) {
        if (!root) return runProgram(program(), args, input);
        std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", program()};
        all.insert(all.end(), args.begin(), args.end());
        return runProgram("/usr/bin/setpriv", all, input);
    };
    const std::string cause =
        ": the permissions of the folder " + locked.string() +
        " stop zovmaker from looking inside it (this user may not search it). ";
    const std::string openAdvice =
        "Ask for search permission on that folder, or open a copy of the zov from another place.";
    const std::string saveAdvice =
        "Choose a file in another folder, or ask for search permission on that one. Any earlier file with that name "
        "is unchanged.";
    // Straight in the locked folder, one level deeper, and through the link. All three must name
    // the locked folder, the first that refuses, and not "inner".
    for (const std::string& path :
         {(locked / "Kit.zov").string(), (locked / "inner" / "Kit.zov").string(), file("shortcut/Kit.zov")}) {
        SCOPED_TRACE(path);
        const ProgramRun info = asUser({"info", path}, "");
        EXPECT_EQ(info.status, 1) << info.out << info.err;
        // The reason an import gives a file behind the same folder.
        EXPECT_EQ(reply(info).find("error")->text, "out_of_reach");
        EXPECT_EQ(reply(info).find("message")->text, path + " could not be opened" + cause + openAdvice);
        const ProgramRun opened = asUser({"run", "-"}, "{\"open\": " + jsonText(path) + "}");
        EXPECT_EQ(opened.status, 1);
        EXPECT_EQ(reply(opened).find("document")->find("error")->text, "out_of_reach");
        EXPECT_EQ(reply(opened).find("document")->find("message")->text,
                  path + " could not be opened" + cause + openAdvice);
        // This new kit has no samples, which would also refuse the save; the expected message is
        // about the folder, so the path is judged first.
        const ProgramRun saved =
            asUser({"run", "-"}, "{\"new\": {\"name\": \"Kit\"}, \"save\": " + jsonText(path) + "}");
        EXPECT_EQ(saved.status, 1);
        const Value savedReply = reply(saved);
        const Value* save = savedReply.find("saved");
        ASSERT_NE(save, nullptr) << saved.out;
        // The same folder gives "invalid" at a save but "out_of_reach" at an open.
        EXPECT_EQ(save->find("error")->text, "invalid");
        EXPECT_EQ(save->find("message")->text, path + " could not be saved" + cause + saveAdvice);
    }
    ::chmod(locked.c_str(), 0700);
    // Nothing was written where the run could not look.
    std::vector<std::string> inside;
    // Works because the folder has just been given back its search permission; without it the user
    // of the test could not list it either.
    for (const auto& e : fs::recursive_directory_iterator(locked)) inside.push_back(e.path().filename().string());
    // Directory entries come in no fixed order. Sorted by bytes, capitals come first, hence
    // "Kit.zov" before "inner".
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, (std::vector<std::string>{"Kit.zov", "Kit.zov", "inner"}));
}

// A reply that cannot be written is never taken for one that was: whatever
// the command, one line on standard error names the cause and the status is
// its own. A run's saved library stays saved, and nothing is left behind.
// The cause is the failed write's also where every allocation that succeeds
// sets errno anew (as any successful call may): the program preloaded with a
// malloc that sets ENOMEM, where the build has one.
TEST_F(ZovmakerRecipeTest, AReplyThatCannotBeWrittenIsSaidOnStandardErrorWithItsOwnStatus) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    const std::string saved = file("Saved.zov");
    const std::string saves = file("saves.json");
    const std::string fails = file("fails.json");
    const auto writeRecipe = [](const std::string& path, const std::string& text) {
        writeFile(path, Bytes(text.begin(), text.end()));
    };
    const std::string hit = file("hit.wav");
    // The saving recipe imports this file because a kit without samples is refused; with it the
    // run can end in a real saved zov.
    writeHitFile(hit, {}, 16);
    writeRecipe(saves, "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " +
                           jsonText(hit) + "}, {\"do\": \"set-drum-type\", \"type\": \"snare\"}], \"save\": " +
                           jsonText(saved) + "}");
    // Nothing has been done to the opened zov, so the undo fails and the run gives status 1 after
    // its document was opened.
    writeRecipe(fails, "{\"open\": " + jsonText(lib) + ", \"steps\": [{\"do\": \"undo\"}]}");
    struct Command {
        std::vector<std::string> args;
        int status;  // with the reply read
    };
    // Covers all the ordinary statuses 0, 1 and 2, so that the status for a lost reply is seen to
    // replace each of them.
    const Command commands[] = {
        {{"version"}, 0}, {{"help"}, 0}, {{"formats"}, 0},   {{"steps"}, 0},      {{"info", lib}, 0},
        {{}, 2},          {{"bogus"}, 2}, {{"run", fails}, 1}, {{"run", saves}, 0},
    };
    struct Place {
        LostOutput where;
        const char* name;
        int error;
    };
    // Each place makes a write fail with its own errno. A write to a pipe without a reader also
    // raises SIGPIPE, which by default ends a process, so the last row can pass only when that
    // signal does not end the program.
    const Place places[] = {
        {LostOutput::FullDevice, "a full device", ENOSPC},
        {LostOutput::Closed, "a closed output", EBADF},
        {LostOutput::ReaderGone, "a pipe whose reader has gone", EPIPE},
    };
    // Empty where the build has no such library; the second half of the loop is then passed over.
    const std::string errnoOnAllocation = errnoOnAllocationPath();
    for (const Command& c : commands) {
        // First with the output read as usual, to prove that the command does give its ordinary
        // status here.
        const ProgramRun read = zovmaker(c.args);
        ASSERT_EQ(read.status, c.status) << read.out;
        for (const Place& p : places) {
            for (const bool allocationsSetErrno : {false, true}) {
                if (allocationsSetErrno && errnoOnAllocation.empty()) continue;
                SCOPED_TRACE((c.args.empty() ? std::string("no arguments") : c.args[0]) + " to " + p.name +
                             (allocationsSetErrno ? ", every allocation setting errno" : ""));
                // The run above, or an earlier place, may have left this file. Removing it makes
                // sure that the one examined below was saved by the run whose reply was lost.
                fs::remove(saved);
                // The preloaded program is started by env, which hands it on
                // whatever it was given.
                std::vector<std::string> args = c.args;
                // Gives env the arguments LD_PRELOAD=..., the program and then the command's own.
                // Only the program started by env gets the preload, not this test process.
                if (allocationsSetErrno) args.insert(args.begin(), {"LD_PRELOAD=" + errnoOnAllocation, program()});
                ProgramRun run;
                {
                    const PrivateTmpDir privateTmp(tmp_.string());
                    run = runProgramLosingOutput(allocationsSetErrno ? "/usr/bin/env" : program(), args, p.where);
                }
                // One status for every command, whether its own would have been 0, 1 or 2.
                EXPECT_EQ(run.status, maker::cli::kReplyNotWrittenStatus);
                EXPECT_EQ(run.err, std::string("zovmaker: the reply could not be written to standard output: ") +
                                       std::strerror(p.error) + ".\n");
                EXPECT_EQ(tmpEntries(), 0u) << "a working copy outlived the run";
                // Only the saving recipe has a file to look at. The size is tested first, because
                // some commands have no second argument.
                if (c.args.size() == 2 && c.args[1] == saves) {
                    // Opened by a separate run: the zov must be whole and hold the drum type and
                    // the one imported sample, although the run that saved it ended with an error
                    // status.
                    const Value info = reply(zovmaker({"info", saved, "--summary"}));
                    ASSERT_NE(info.find("zov"), nullptr);
                    EXPECT_EQ(info.find("zov")->find("drumType")->text, "snare");
                    EXPECT_EQ(info.find("zov")->find("sampleCount")->number, 1);
                }
            }
        }
    }
}

}  // namespace
}  // namespace tw6::test
