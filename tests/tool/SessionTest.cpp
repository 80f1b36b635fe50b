/*
 * Drives a Session through its steps and checks the document, the undo history and the files on
 * disk after each. A session gets its document from createNew, open or mount; steps then change it
 * through commands, which the history groups into one transaction per step for undo and redo.
 * NameCmd stands in for real edits, because the library's name shows at once which commands have
 * run or been undone. The tests on failure fill the session with marked state first and then check
 * that none of it moved. The others follow the private working copy that an opened library is read
 * from.
 */
#include "tool/Session.h"

#include "editing/StructureEdits.h"
#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"
#include "support/PrivateTmpTest.h"
#include "support/LibraryFiles.h"
#include "support/ToolLibraries.h"
#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace tw6::maker::cli {
namespace {

namespace fs = std::filesystem;
using ui::zovedit::logic::SetDrumTypeCmd;
using ui::zovedit::logic::ZovCmd;
using ui::zovedit::logic::ZovEditModel;

// Bad text records a failure and yields a default value, so the test goes on to its own checks.
json::Value parsed(const std::string& text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value() : json::Value();
}

// A command that renames the library and logs its own destruction, so that
// tests see what the History performs, undoes and destroys.
class NameCmd final : public ZovCmd {
public:
    // With works false, perform() refuses, which stands for an edit that cannot be made. The log
    // may be null.
    NameCmd(std::string to, std::vector<std::string>* log = nullptr, bool works = true)
        : to_(std::move(to)), log_(log), works_(works) {}
    // The order of these entries shows in which order the history destroys its commands. The
    // vector has to outlive the commands that hold it.
    ~NameCmd() override {
        if (log_) log_->push_back("~" + to_);
    }
    // Refuses before it touches the model. The old name is taken when the command runs, not when
    // it is built, so stacked commands each go back one step: Kit, a, b.
    bool perform(ZovEditModel& model) override {
        if (!works_) return false;
        from_ = model.name;
        model.name = to_;
        return true;
    }
    // Right only if later commands have been undone first, since it puts back the name that
    // perform() found.
    bool undo(ZovEditModel& model) override {
        model.name = from_;
        return true;
    }
    std::size_t bytes() const override { return sizeof(*this); }
    // Becomes the transaction's name when the command runs outside a step.
    const char* name() const override { return "Rename library"; }

private:
    std::string to_, from_;
    // Not owned.
    std::vector<std::string>* log_;
    bool works_;
};

// Every test gets a private temporary folder as TMPDIR, which must be empty
// again when its sessions are gone.
class SessionTest : public test::PrivateTmpTest {
protected:
    // Counts what is left in the private temporary folder, so it also notices a copy the session
    // no longer lists.
    std::size_t copiesNow() const {
        return test::scratchEntries(tmp_);
    }
    // A failed createNew is reported, but the session is returned all the same.
    std::unique_ptr<Session> newSession(const std::string& recipeNew = "{\"name\": \"Kit\"}") {
        auto s = std::make_unique<Session>(AudioReader{});
        Failure f;
        EXPECT_TRUE(s->createNew(parsed(recipeNew), f)) << f.message;
        return s;
    }
    // Runs the named step's commands inside its transaction, as the dispatcher does.
    static void recordStep(Session& s, const std::string& step, std::vector<std::string> names) {
        // beginStep and endStep must enclose the commands: without them, each would become a
        // transaction of its own. An empty list of names records nothing.
        s.history->beginStep(step);
        for (auto& n : names) s.editModel().runCmd(std::make_unique<NameCmd>(n));
        s.history->endStep();
    }
    // A failed step gives a default value without members, so look at the Failure before using
    // what find() returns.
    static json::Value run(Session& s, const std::string& step, Failure& f) {
        auto r = s.runStep(parsed(step), f);
        return r ? *r : json::Value();
    }
};

// Three steps leave two transactions: the first holds a and b, the second c, and the step without
// commands adds none.
TEST_F(SessionTest, StepCommandsGroupUnderTheStepName) {
    auto s = newSession();
    recordStep(*s, "import", {"a", "b"});
    recordStep(*s, "import", {"c"});
    recordStep(*s, "set-drum-type", {});  // no command: no transaction
    ASSERT_EQ(s->history->undoList.size(), 2u);
    EXPECT_EQ(s->history->undoList[0].name, "import");
    EXPECT_EQ(s->history->undoList[0].commands.size(), 2u);
    EXPECT_EQ(s->history->undoList[1].commands.size(), 1u);
    EXPECT_FALSE(s->history->txnOpen);
    // The name of the last step stays set after endStep, even where that step recorded nothing;
    // txnOpen is what tells whether one is running.
    EXPECT_EQ(s->history->txnName, "set-drum-type");
    // Outside a step a command is a transaction of its own, named by it.
    s->editModel().runCmd(std::make_unique<NameCmd>("d"));
    EXPECT_EQ(s->history->undoList.back().name, "Rename library");
}

// An edit that did not happen must not cost the user the redo list, so that list is emptied when a
// command is recorded, not when a step begins.
TEST_F(SessionTest, RefusedCommandsAreNotRecordedAndKeepRedo) {
    auto s = newSession();
    recordStep(*s, "import", {"a"});
    Failure f;
    run(*s, "{\"do\": \"undo\"}", f);
    ASSERT_EQ(s->history->redoList.size(), 1u);
    s->history->beginStep("rename-group");
    EXPECT_FALSE(s->editModel().runCmd(std::make_unique<NameCmd>("x", nullptr, false)));
    // A null command is refused with false, like one whose perform() fails.
    EXPECT_FALSE(s->history->performCmd(nullptr, s->editModel()));
    s->history->endStep();
    // The import was undone above and the refused commands were not recorded, so nothing is left
    // to undo.
    EXPECT_TRUE(s->history->undoList.empty());
    EXPECT_EQ(s->history->redoList.size(), 1u);
    // A recorded command empties the redo list.
    recordStep(*s, "set-mute", {"y"});
    EXPECT_TRUE(s->history->redoList.empty());
    EXPECT_TRUE(run(*s, "{\"do\": \"redo\"}", f).members.empty());
    EXPECT_EQ(f.code, "nothing_to_redo");
    EXPECT_EQ(f.message, "There is nothing to redo.");
}

TEST_F(SessionTest, UndoAndRedoWorkOnWholeStepsNewestFirst) {
    auto s = newSession();
    recordStep(*s, "import", {"a", "b"});
    recordStep(*s, "set-drum-type", {"c"});
    Failure f;
    // The names run Kit, a, b, c. Undoing two steps takes back c, then b and a within the import,
    // and ends at Kit; the steps are reported newest first.
    const json::Value undone = run(*s, "{\"do\": \"undo\", \"count\": 2}", f);
    EXPECT_EQ(undone.dump(), "{\n  \"undone\": [\n    \"set-drum-type\",\n    \"import\"\n  ]\n}\n");
    EXPECT_EQ(s->editModel().name, "Kit");  // each command undone, last first
    // The import was undone last, so it is the first to be redone; both its commands run again and
    // the name is b.
    const json::Value redone = run(*s, "{\"do\": \"redo\", \"count\": 1}", f);
    EXPECT_EQ(redone.dump(), "{\n  \"redone\": [\n    \"import\"\n  ]\n}\n");
    EXPECT_EQ(s->editModel().name, "b");
    // More than there is: what can be done is done and reported.
    const json::Value rest = run(*s, "{\"do\": \"redo\", \"count\": 1000}", f);
    // One step was left to redo. A count of 1000 is within the limit and is cut down to what there
    // is.
    EXPECT_EQ(rest.find("redone")->items.size(), 1u);
    EXPECT_EQ(s->editModel().name, "c");
    // Undo and redo open no transaction of their own.
    EXPECT_EQ(s->history->undoList.size(), 2u);
}

TEST_F(SessionTest, CountsOutsideTheRangeFailInTheReader) {
    auto s = newSession();
    // A count must be whole and from 1 to 1000. The values 0 and 1001 lie just outside on either
    // side, and 1 is not accepted for "samples" of describe.
    const char* steps[] = {"{\"do\": \"undo\", \"count\": 0}", "{\"do\": \"undo\", \"count\": 1001}",
                           "{\"do\": \"redo\", \"count\": 1.5}", "{\"do\": \"describe\", \"samples\": 1}"};
    for (const char* step : steps) {
        Failure f;
        EXPECT_FALSE(s->runStep(parsed(step), f)) << step;
        EXPECT_EQ(f.code, "invalid") << step;
    }
    Failure f;
    // The largest count gets past the reader, so the answer is now that the history is empty, not
    // that the value is invalid.
    EXPECT_FALSE(s->runStep(parsed("{\"do\": \"undo\", \"count\": 1000}"), f));
    EXPECT_EQ(f.code, "nothing_to_undo");
    EXPECT_EQ(f.message, "There is nothing to undo.");
}

TEST_F(SessionTest, TheSixtyFirstTransactionDropsTheOldest) {
    auto s = newSession();
    std::vector<std::string> log;
    s->history->beginStep("first");
    s->editModel().runCmd(std::make_unique<NameCmd>("1a", &log));
    s->editModel().runCmd(std::make_unique<NameCmd>("1b", &log));
    s->history->endStep();
    // Steps 2 to 61 make 60 more transactions, 61 with the first. The history holds 60, so the
    // first is dropped with both its commands.
    for (int i = 2; i <= 61; ++i) recordStep(*s, "step " + std::to_string(i), {std::to_string(i)});
    ASSERT_EQ(s->history->undoList.size(), 60u);
    EXPECT_EQ(s->history->undoList.front().name, "step 2");
    EXPECT_EQ(log, (std::vector<std::string>{"~1b", "~1a"}));  // a transaction goes last command first
    Failure f;
    // Each undo takes back one step, so the 60 that were kept succeed and the next finds nothing.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(s->runStep(parsed("{\"do\": \"undo\"}"), f)) << i;
    EXPECT_FALSE(s->runStep(parsed("{\"do\": \"undo\"}"), f));
    EXPECT_EQ(f.code, "nothing_to_undo");
}

TEST_F(SessionTest, GroupedStepsFailingKeepWhatTheyDid) {
    auto s = newSession();
    // A step that fails before any command: nothing recorded.
    Failure f;
    // "banjo" is refused while the parameters are read, before a command runs.
    EXPECT_FALSE(s->runStep(parsed("{\"do\": \"set-drum-type\", \"type\": \"banjo\"}"), f));
    EXPECT_EQ(f.code, "invalid");
    EXPECT_EQ(f.message, "\"type\" must be kick, snare, hi-hat, tom, cymbal or unknown.");
    EXPECT_TRUE(s->history->undoList.empty());
    // The step was begun, as its name shows, and must be closed on failure too; otherwise later
    // commands would join it.
    EXPECT_FALSE(s->history->txnOpen);
    EXPECT_EQ(s->history->txnName, "set-drum-type");
    // runStep checks the step again before it dispatches.
    EXPECT_FALSE(s->runStep(parsed("{\"do\": \"undo\", \"n\": 1}"), f));
    EXPECT_EQ(f.message, "The step \"undo\" has no parameter \"n\".");
}

TEST_F(SessionTest, CreateNewReadsTheNewObject) {
    // The names are trimmed and empty ones dropped before they are given out: "" goes, EDGE and
    // RIM take the first two places, and the third articulation gets the default ART 3.
    auto s = newSession("{\"name\": \" Snare \", \"articulations\": 3, \"rooms\": 2, \"dynamics\": 2, "
                        "\"articulationNames\": [\"\", \" EDGE \", \"RIM\"], \"collection\": \" C \"}");
    const ZovEditModel& m = s->editModel();
    EXPECT_EQ(m.name, "Snare");
    ASSERT_EQ(m.articulations.size(), 3u);
    EXPECT_EQ(m.articulations[0].name, "EDGE");
    EXPECT_EQ(m.articulations[1].name, "RIM");
    EXPECT_EQ(m.articulations[2].name, "ART 3");
    // The two rooms come on top of the direct channel.
    EXPECT_EQ(m.channels.size(), 3u);
    EXPECT_EQ(m.bands.size(), 2u);
    EXPECT_EQ(s->baseModel.mtad.collection, " C ");  // not trimmed
    EXPECT_EQ(m.filter.channel, 0);
    EXPECT_EQ(m.filter.articulation, 0);
    EXPECT_TRUE(s->hasDocument);
    // A new document has no file yet, which describe reports as null, not as a missing field.
    EXPECT_EQ(s->describe(false).find("file")->kind, json::Value::Kind::Null);
    // Without "articulations" there is one, so B finds no place.
    auto extra = newSession("{\"name\": \"One\", \"articulationNames\": [\"A\", \"B\"]}");
    ASSERT_EQ(extra->editModel().articulations.size(), 1u);  // names beyond the count are ignored
    EXPECT_EQ(extra->editModel().articulations[0].name, "A");

    struct Case {
        const char* value;
        const char* message;
    };
    // Unknown fields are reported before wrong values, as "extra" beside the numeric name shows. A
    // name made of blanks is empty once trimmed. Where the message is null, just the code is
    // checked.
    const Case cases[] = {
        {"\"Snare\"", "\"new\" must be an object."},
        {"{\"extra\": 1, \"name\": 5}", "\"new\" has no field \"extra\"."},
        {"{\"name\": \" \\t \"}", "The zov needs a name."},
        {"{\"name\": \"A\", \"articulationNames\": [\"x\", 1]}", "\"articulationNames\" must be an array of strings."},
        {"{\"name\": \"A\", \"articulationNames\": \"x\"}", "\"articulationNames\" must be an array of strings."},
        {"{}", nullptr},
        {"{\"name\": \"A\", \"dynamics\": 128}", nullptr},
        {"{\"name\": \"A\", \"rooms\": 4}", nullptr},
        {"{\"name\": \"A\", \"articulations\": 0}", nullptr},
        {"{\"name\": \"A\", \"collection\": 3}", nullptr},
    };
    for (const Case& c : cases) {
        Failure f;
        EXPECT_FALSE(s->createNew(parsed(c.value), f)) << c.value;
        EXPECT_EQ(f.code, "invalid") << c.value;
        if (c.message) {
            EXPECT_EQ(f.message, c.message) << c.value;
        }
        // One session serves the whole table, so a createNew that replaced the document before it
        // had read everything would show here.
        EXPECT_EQ(s->editModel().name, "Snare") << "a failed createNew changed the document";
        EXPECT_EQ(s->baseModel.mtad.name, "Snare");
    }
}

TEST_F(SessionTest, ResetOfANewDocumentRestoresWhatCreateNewBuilt) {
    auto s = newSession("{\"name\": \"Kit\", \"articulations\": 2, \"articulationNames\": [\"RIM\"]}");
    recordStep(*s, "import", {"changed"});
    Failure f;
    // There is no file to reopen, so the reset goes back to what createNew built, articulation
    // names included, and drops the history with the edit.
    const json::Value r = run(*s, "{\"do\": \"reset\"}", f);
    EXPECT_EQ(r.find("reopened")->text, "the new document");
    EXPECT_EQ(s->editModel().name, "Kit");
    EXPECT_EQ(s->editModel().articulations[0].name, "RIM");
    EXPECT_TRUE(s->history->undoList.empty());
    EXPECT_TRUE(s->history->redoList.empty());
}

// A recipe with such a save is refused before it runs; the step still
// answers for itself.
TEST_F(SessionTest, ASaveWithoutPathOfANewDocumentNeedsOne) {
    auto s = newSession();
    Failure f;
    // "overwrite" permits replacing a file but does not say which, so the step fails for want of a
    // path.
    EXPECT_FALSE(s->runStep(parsed("{\"do\": \"save\", \"overwrite\": true}"), f));
    EXPECT_EQ(f.code, "needs_path");
    EXPECT_EQ(f.message, kNeverSavedText);
}

TEST_F(SessionTest, OpenMakesOnePrivateWorkingCopyAndDestructionRemovesIt) {
    const std::string lib = dir_.file("Kit.zov");
    test::writeToolLibrary(lib);
    auto s = std::make_unique<Session>(AudioReader{});
    Failure f;
    ASSERT_TRUE(s->open(lib, f)) << f.message;
    ASSERT_EQ(s->workingCopies.size(), 1u);
    const std::string copy = s->workingCopies[0];
    EXPECT_EQ(fs::path(copy).parent_path(), test::workingCopyFolderIn(tmp_));
    // rfind with position 0 looks for a match at the start alone, so this is a test of the prefix,
    // which carries the process id.
    EXPECT_EQ(fs::path(copy).filename().string().rfind("zovmaker-" + std::to_string(getpid()) + "-", 0), 0u);
    struct stat st {};
    // lstat does not follow links, so a symbolic link in place of the copy would be seen as one.
    ASSERT_EQ(lstat(copy.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Readable and writable by the owner and nobody else, since the temporary folder may be
    // shared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test::readFile(copy), test::readFile(lib));
    EXPECT_EQ(s->sourcePath, lib);
    EXPECT_FALSE(s->legacySource);
    EXPECT_TRUE(s->protectedOriginalPath.empty());

    // Reopening makes a new copy and deletes the old one.
    EXPECT_TRUE(s->open(lib, f)) << f.message;
    // Still one: the old copy is gone from the list as well as from the disk.
    ASSERT_EQ(s->workingCopies.size(), 1u);
    EXPECT_NE(s->workingCopies[0], copy);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(copiesNow(), 1u);
    // Destroying the session removes its copy, which the fixture relies on when it wants the
    // folder empty.
    s.reset();
    EXPECT_EQ(copiesNow(), 0u);
}

TEST_F(SessionTest, FailedOpensChangeNothing) {
    const std::string lib = dir_.file("Kit.zov");
    test::writeToolLibrary(lib);
    const std::string junk = dir_.file("junk.zov");
    test::writeFile(junk, test::Bytes(100, 0x41));
    const std::string shortZov6 = dir_.file("short.zov");
    // A file that ends after its first eight bytes, so it starts as ZOV6 but has no content to
    // read.
    test::writeFile(shortZov6, test::Bytes{'Z', 'O', 'V', '6', 0x0D, 0x0A, 0x1A, 0x0A});
    fs::create_directory(dir_.path() / "folder.zov");

    auto s = std::make_unique<Session>(AudioReader{});
    Failure f;
    ASSERT_TRUE(s->open(lib, f));
    const std::string copy = s->workingCopies[0];
    // The override, the edit and its transaction mark the state that a failed open must leave
    // alone.
    s->current.collection = "kept";
    recordStep(*s, "import", {"edited"});

    struct Case {
        std::string path;
        const char* code;
        std::string message;
    };
    const std::string cannotOpen =
        "This zov could not be opened in the editor. It may be damaged, or it may not be a Thwackle zov. (Error 420)";
    // The messages carry the normalised path: "sub/../missing.zov" is reported without "sub/..",
    // although no folder "sub" was made here. A folder counts as no zov at all, whatever its name
    // ends in.
    const Case cases[] = {
        {dir_.file("missing.zov"), "not_found", "There is no zov at " + dir_.file("missing.zov") + "."},
        {dir_.file("folder.zov"), "not_found", "There is no zov at " + dir_.file("folder.zov") + "."},
        {dir_.file("sub/../missing.zov"), "not_found", "There is no zov at " + dir_.file("missing.zov") + "."},
        {junk, "unreadable", cannotOpen},
        {shortZov6, "unreadable", cannotOpen},
        // A file whose reads fail as a failing disk's do (address 0 of this
        // process is never mapped): the library is blamed, not the
        // temporary folder its copy was written to.
        {"/proc/self/mem", "unreadable",
         "zovmaker could not make a working copy of this zov. /proc/self/mem could not be read: Input/output error. "
         "The disk or share that holds it failed to deliver its bytes; check it, or open a copy of the zov kept "
         "elsewhere. (Error 426)"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(s->open(c.path, f)) << c.path;
        EXPECT_EQ(f.code, c.code) << c.path;
        EXPECT_EQ(f.message, c.message) << c.path;
        // The old copy must still be listed and on disk, because the open document depends on it,
        // and the copy begun for the failed open must be gone: one entry in total.
        EXPECT_EQ(s->workingCopies, std::vector<std::string>{copy});
        EXPECT_EQ(copiesNow(), 1u);
        EXPECT_EQ(s->editModel().name, "edited");
        EXPECT_EQ(s->history->undoList.size(), 1u);
        EXPECT_EQ(s->current.collection, "kept");
        EXPECT_EQ(s->sourcePath, lib);
    }
}

TEST_F(SessionTest, AFailedMountChangesNothing) {
    const std::string junk = dir_.file("junk.zov");
    test::writeFile(junk, test::Bytes(100, 0x41));
    auto s = newSession("{\"name\": \"Kit\"}");
    recordStep(*s, "import", {"edited"});
    // Together with the edit above and the description below, this fills what a successful mount
    // empties.
    s->importedKeys["a.wav"] = 1;
    s->current.description = "kept";
    const auto* before = s->viewModel.get();
    // The first pair has no model and a file that cannot be read, the second has neither model nor
    // path.
    for (const auto& [model, path] : {std::pair<std::shared_ptr<const fmt::Zov6Model>, std::string>{nullptr, junk},
                                      {nullptr, std::string()}}) {
        Failure f;
        EXPECT_FALSE(s->mount(model, path, f)) << path;
        EXPECT_EQ(f.code, "unreadable");
        EXPECT_EQ(f.message, "This zov could not be opened in the editor. It may be damaged, or it may not be a "
                             "Thwackle zov. (Error 420)");
        // Compares the pointer: the same view model must survive, not an equal one built anew.
        EXPECT_EQ(s->viewModel.get(), before);
        EXPECT_EQ(s->editModel().name, "edited");
        EXPECT_EQ(s->history->undoList.size(), 1u);
        EXPECT_EQ(s->importedKeys.size(), 1u);
        EXPECT_EQ(s->current.description, "kept");
    }
    // A successful mount empties the history, the imported files and the overrides.
    Failure f;
    // A ready model mounts without a path, so no file is needed for the document to be replaced.
    ASSERT_TRUE(s->mount(std::make_shared<const fmt::Zov6Model>(test::toolLibraryModel()), std::string(), f));
    EXPECT_EQ(s->editModel().name, "Test Kit");
    EXPECT_TRUE(s->history->undoList.empty());
    EXPECT_TRUE(s->importedKeys.empty());
    EXPECT_FALSE(s->current.description);
    EXPECT_FALSE(s->saved.description);
}

TEST_F(SessionTest, ResetWhoseFileIsGoneFailsAndKeepsTheDocument) {
    const std::string lib = dir_.file("Kit.zov");
    test::writeToolLibrary(lib);
    auto s = std::make_unique<Session>(AudioReader{});
    Failure f;
    ASSERT_TRUE(s->open(lib, f));
    recordStep(*s, "import", {"edited"});
    const std::size_t samples = s->liveChips().size();
    // The session works on its private copy, so the document stays usable after the original is
    // deleted; reset needs the original and fails.
    fs::remove(lib);
    EXPECT_FALSE(s->runStep(parsed("{\"do\": \"reset\"}"), f));
    EXPECT_EQ(f.code, "not_found");
    EXPECT_EQ(f.message, "There is no zov at " + lib + ".");
    EXPECT_EQ(s->editModel().name, "edited");
    EXPECT_EQ(s->liveChips().size(), samples);
    EXPECT_EQ(s->history->undoList.size(), 1u);
    EXPECT_EQ(s->sourcePath, lib);
    // With the file back, reset reopens it on a new working copy.
    test::writeToolLibrary(lib);
    // Kept to show below that reset made a new copy instead of mounting the old one again.
    const std::string before = s->workingCopies[0];
    const json::Value r = run(*s, "{\"do\": \"reset\"}", f);
    EXPECT_EQ(r.find("reopened")->text, lib);
    EXPECT_EQ(s->editModel().name, "Test Kit");
    EXPECT_NE(s->workingCopies[0], before);
    EXPECT_TRUE(s->history->undoList.empty());
}

TEST_F(SessionTest, LegacyFilesAreConvertedAndProtected) {
    const std::string lib = dir_.file("Brush.Tight.zov");
    test::writeLegacyToolLibrary(lib);
    auto s = std::make_unique<Session>(AudioReader{});
    Failure f;
    ASSERT_TRUE(s->open(lib, f)) << f.message;
    EXPECT_TRUE(s->legacySource);
    // For a legacy source the original's path is recorded as protected, where it stays empty for a
    // zov 6 library.
    EXPECT_EQ(s->protectedOriginalPath, lib);
    // The name comes from the file name without its last extension, so "Brush.Tight.zov" gives
    // "Brush.Tight".
    EXPECT_EQ(s->editModel().name, "Brush.Tight");
    EXPECT_EQ(s->liveChips().size(), 2u);
    // The converted library reads its audio from the working copy.
    ASSERT_NE(s->viewModel->source(), nullptr);
    EXPECT_EQ(s->viewModel->source()->path(), s->workingCopies[0]);

    // Cutting the extension from this name would leave nothing, so the whole of it is kept.
    const std::string dotOnly = dir_.file(".zov");
    test::writeLegacyToolLibrary(dotOnly);
    ASSERT_TRUE(s->open(dotOnly, f)) << f.message;
    EXPECT_EQ(s->editModel().name, ".zov");
    // Two libraries were opened in turn, and the copy of the first went when the second was
    // mounted.
    EXPECT_EQ(copiesNow(), 1u);
}

TEST_F(SessionTest, WorkingCopiesNeverGoThroughATakenName) {
    const std::string lib = dir_.file("Kit.zov");
    test::writeToolLibrary(lib);
    const std::string victim = dir_.file("victim");
    test::writeFile(victim, test::Bytes{1, 2, 3});
    const std::string link = (tmp_ / "taken-link").string();
    // Opening this name for writing in the ordinary way would follow the link and overwrite the
    // victim.
    fs::create_symlink(victim, link);
    const std::string plain = (tmp_ / "taken-file").string();
    test::writeFile(plain, test::Bytes{4});
    const std::string fresh = (tmp_ / "fresh").string();
    // The order matters: both taken names are offered before the free one, so each has to be
    // refused without being written to.
    std::vector<std::string> names = {link, plain, fresh};
    std::size_t next = 0;
    // The function is asked for another name after each one that is taken. The list holds three,
    // so a further call would read past its end.
    const auto copy = makeWorkingCopy(lib, [&] { return names[next++]; });
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->path, fresh);
    EXPECT_TRUE(maker::scratchFileInUse(fresh));  // held as in use while the copy lives
    // Checks the link's target: had the copy been written through the link, these three bytes
    // would have been replaced.
    EXPECT_EQ(test::readFile(victim), (test::Bytes{1, 2, 3}));
    EXPECT_EQ(test::readFile(plain), (test::Bytes{4}));
    EXPECT_EQ(test::readFile(fresh), test::readFile(lib));
    // A source that cannot be read leaves no copy behind.
    EXPECT_FALSE(makeWorkingCopy(dir_.file("missing"), [&] { return (tmp_ / "never").string(); }));
    EXPECT_FALSE(fs::exists(tmp_ / "never"));
    // No session owns these entries, so the test removes them itself to leave the temporary folder
    // empty.
    fs::remove(link);
    fs::remove(plain);
    fs::remove(fresh);
}

TEST_F(SessionTest, AbsoluteIsLexicallyNormal) {
    // "b/.." cancels out, the double slash becomes one and "./" disappears. It works on the text
    // alone, so the folders need not exist.
    EXPECT_EQ(absolute("/a/b/../c//d/./e.zov"), "/a/c/d/e.zov");
    // A relative path is taken from the current folder.
    EXPECT_EQ(absolute("x.zov"), (fs::current_path() / "x.zov").string());
}

}  // namespace
}  // namespace tw6::maker::cli
