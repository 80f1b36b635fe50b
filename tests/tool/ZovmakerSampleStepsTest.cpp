// The sample placement and flag steps and the rename-sample and set-info
// steps, run through zovmaker: results, failures, and undo and redo of each
// step as one transaction.
#include "support/BuiltPaths.h"
#include "support/StepRuns.h"
#include "support/ToolLibraries.h"
#include "support/ToolRuns.h"

#include <gtest/gtest.h>

#include <map>

namespace tw6::test {
namespace {

using maker::json::Value;

// Runs each sample step through the tool on a small four-sample library and checks its reply, its
// effect and its undo. The tests wrap a step with aroundUndoRedo and then pick replies by
// position: 1 is the step itself, 2 the report after it, 4 the report once undone and 6 the report
// once redone. Refusals and steps that change nothing are run directly, with 1 as the second
// argument of run wherever a step is due to fail. The expected uids, groups and flags come from
// the library described below, so a change to it breaks these tests.
class SampleStepsTest : public ToolLibraryRunTest {
protected:
    SampleStepsTest() : ToolLibraryRunTest(zovmakerPath()) {}

    // The tool library: hit 1 (uid 1) Direct CENTER Soft; hit 2 (uid 3)
    // Direct EDGE group 2, muted; hit 3 (uid 5) Room A CENTER Loud, soloed;
    // hit 4 (uid 7) Direct CENTER group 2.

    // The samples of a full report by name.
    static std::map<std::string, Value> samples(const Value& report) {
        // Values are copied into the map, so it does not depend on the report staying alive. Names
        // act as keys: if two samples shared one, only the later would remain.
        std::map<std::string, Value> out;
        for (const Value& s : report.find("samples")->items) out[s.find("name")->text] = s;
        return out;
    }

};

TEST_F(SampleStepsTest, MoveSamplesLocksWhatItMoves) {
    const Value r = run(aroundUndoRedo("{\"do\": \"move-samples\", \"samples\": [1, 3, 7], \"group\": 2}"));
    // The reply lists every sample referred to, by uid, though only hit 1 changes group: hit 2 and
    // hit 4 are in group 2 from the start.
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"samples\": [\n    1,\n    3,\n    7\n  ],\n  \"group\": 2\n}\n");
    auto after = samples(stepResult(r, 2));
    EXPECT_EQ(after["hit 1"].find("group")->number, 2);
    EXPECT_TRUE(after["hit 1"].find("sortLocked")->boolean);
    EXPECT_FALSE(after["hit 2"].find("sortLocked")->boolean);  // already there: untouched
    EXPECT_FALSE(after["hit 4"].find("sortLocked")->boolean);
    auto undone = samples(stepResult(r, 4));
    // One undo brings back both the group and the lock, so the move and its lock belong to the
    // same transaction.
    EXPECT_EQ(undone["hit 1"].find("group")->number, 1);
    EXPECT_FALSE(undone["hit 1"].find("sortLocked")->boolean);
    expectOneTransaction(r, 0, "move-samples");

    // The samples failure comes first when both references are wrong.
    EXPECT_EQ(stepFailure(run("{\"do\": \"move-samples\", \"samples\": \"nope\", \"group\": 9}", 1), 0).substr(0, 10),
              "not_found:");
    // With a sample that resolves, the group is what fails: 9 is beyond the library's 3 groups.
    EXPECT_EQ(stepFailure(run("{\"do\": \"move-samples\", \"samples\": 1, \"group\": 9}", 1), 0),
              "not_found: There is no dynamic group 9; there are 3.");
}

TEST_F(SampleStepsTest, SetChannelAndArticulation) {
    // Samples can be given by name, and the channel name matches whatever its case: "room a" is
    // answered as "Room A". Hit 3 is on that channel already but is still listed, as uid 5.
    const Value r = run(aroundUndoRedo("{\"do\": \"set-channel\", \"samples\": [\"hit 1\", \"hit 3\"], \"channel\": "
                                       "\"room a\"}"));
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"samples\": [\n    1,\n    5\n  ],\n  \"channel\": \"Room A\"\n}\n");
    auto after = samples(stepResult(r, 2));
    EXPECT_EQ(after["hit 1"].find("channel")->text, "Room A");
    EXPECT_EQ(after["hit 1"].find("group")->number, 1);  // keeps its group
    expectOneTransaction(r, 0, "set-channel");

    // An articulation can be given by its number, counted from 1, so 2 is EDGE. A single sample
    // needs no array, yet the reply still lists it in one.
    const Value a = run(aroundUndoRedo("{\"do\": \"set-articulation\", \"samples\": 7, \"articulation\": 2}"));
    EXPECT_EQ(stepResult(a, 1).dump(), "{\n  \"samples\": [\n    7\n  ],\n  \"articulation\": \"EDGE\"\n}\n");
    EXPECT_EQ(samples(stepResult(a, 2))["hit 4"].find("articulation")->text, "EDGE");
    expectOneTransaction(a, 0, "set-articulation");

    // Already there: success, and nothing for undo.
    const Value same = run("{\"do\": \"set-channel\", \"samples\": [1, 3], \"channel\": \"Direct\"}, {\"do\": \"undo\"}", 1);
    EXPECT_EQ(stepResult(same, 0).find("channel")->text, "Direct");
    EXPECT_EQ(stepFailure(same, 1), "nothing_to_undo: There is nothing to undo.");
    EXPECT_EQ(stepFailure(run("{\"do\": \"set-articulation\", \"samples\": 1, \"articulation\": \"RIM\"}", 1), 0),
              "not_found: There is no articulation called \"RIM\".");
}

TEST_F(SampleStepsTest, MuteSoloAndSortLock) {
    // hit 2 is muted already: one command, for hit 1 only.
    const Value r = run(aroundUndoRedo("{\"do\": \"set-mute\", \"samples\": [1, 3], \"mute\": true}"));
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"samples\": [\n    1,\n    3\n  ],\n  \"mute\": true\n}\n");
    EXPECT_TRUE(samples(stepResult(r, 2))["hit 1"].find("mute")->boolean);
    // Undo restores the earlier state rather than clearing the flag: hit 1 is unmuted, while hit 2
    // stays muted as it was before the step.
    auto undone = samples(stepResult(r, 4));
    EXPECT_FALSE(undone["hit 1"].find("mute")->boolean);
    EXPECT_TRUE(undone["hit 2"].find("mute")->boolean);
    expectOneTransaction(r, 0, "set-mute");

    // "*" refers to all four samples. Only hit 3 is soloed, so it is the one whose flag changes.
    const Value solo = run(aroundUndoRedo("{\"do\": \"set-solo\", \"samples\": \"*\", \"solo\": false}"));
    EXPECT_FALSE(stepResult(solo, 1).find("solo")->boolean);
    EXPECT_EQ(stepResult(solo, 1).find("samples")->items.size(), 4u);
    EXPECT_FALSE(samples(stepResult(solo, 2))["hit 3"].find("solo")->boolean);
    expectOneTransaction(solo, 0, "set-solo");

    const Value lock = run(aroundUndoRedo("{\"do\": \"set-sort-lock\", \"samples\": 5, \"locked\": true}"));
    EXPECT_EQ(stepResult(lock, 1).dump(), "{\n  \"samples\": [\n    5\n  ],\n  \"locked\": true\n}\n");
    expectOneTransaction(lock, 0, "set-sort-lock");

    // Neither sample is locked to begin with, so the step succeeds without a transaction and the
    // undo after it fails.
    const Value none = run("{\"do\": \"set-sort-lock\", \"samples\": [1, 3], \"locked\": false}, {\"do\": \"undo\"}", 1);
    EXPECT_FALSE(stepResult(none, 0).find("locked")->boolean);
    EXPECT_EQ(stepFailure(none, 1), "nothing_to_undo: There is nothing to undo.");

    // The flag must be a JSON boolean; the number 1 is not taken for true.
    EXPECT_EQ(stepFailure(run("{\"do\": \"set-mute\", \"samples\": 1, \"mute\": 1}", 1), 0).substr(0, 8), "invalid:");
    // The samples reference is resolved before the flag is read.
    EXPECT_EQ(stepFailure(run("{\"do\": \"set-solo\", \"samples\": \"nope\", \"solo\": 1}", 1), 0).substr(0, 10),
              "not_found:");
}

TEST_F(SampleStepsTest, DeleteSamples) {
    // A number is a uid, not a position: 3 is hit 2, while "hit 3" is uid 5. That leaves hit 1 and
    // hit 4.
    const Value r = run(aroundUndoRedo("{\"do\": \"delete-samples\", \"samples\": [3, \"hit 3\"]}"));
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"deleted\": [\n    3,\n    5\n  ]\n}\n");
    auto after = samples(stepResult(r, 2));
    EXPECT_EQ(after.size(), 2u);
    // Uses count because operator[] would add an empty entry for the missing name.
    EXPECT_EQ(after.count("hit 2"), 0u);
    expectOneTransaction(r, 0, "delete-samples");

    // Deleted samples no longer resolve.
    const Value gone = run("{\"do\": \"delete-samples\", \"samples\": 3}, {\"do\": \"set-mute\", \"samples\": 3, "
                           "\"mute\": true}",
                           1);
    EXPECT_EQ(stepFailure(gone, 1).substr(0, 10), "not_found:");
}

TEST_F(SampleStepsTest, RenameSample) {
    // The doubled backslash leaves a JSON tab escape in the recipe. Spaces and tab are trimmed
    // from the ends, and the space inside "Kick A" stays.
    const Value r = run(aroundUndoRedo("{\"do\": \"rename-sample\", \"sample\": 1, \"name\": \"  Kick A\\t\"}"));
    EXPECT_EQ(stepResult(r, 1).dump(),
              "{\n  \"uid\": 1,\n  \"from\": \"hit 1\",\n  \"name\": \"Kick A\",\n  \"changed\": true\n}\n");
    expectOneTransaction(r, 0, "rename-sample");

    // The name is trimmed before it is compared, so " hit 2 " equals the current name and makes no
    // transaction.
    const Value same = run("{\"do\": \"rename-sample\", \"sample\": \"hit 2\", \"name\": \" hit 2 \"}, {\"do\": \"undo\"}", 1);
    EXPECT_FALSE(stepResult(same, 0).find("changed")->boolean);
    EXPECT_EQ(stepFailure(same, 1), "nothing_to_undo: There is nothing to undo.");
    // The comparison minds case, so changing only the case counts as a rename.
    const Value caseOnly = run("{\"do\": \"rename-sample\", \"sample\": 3, \"name\": \"HIT 2\"}");
    EXPECT_TRUE(stepResult(caseOnly, 0).find("changed")->boolean);

    EXPECT_EQ(stepFailure(run("{\"do\": \"rename-sample\", \"sample\": 1, \"name\": \"   \"}", 1), 0),
              "invalid: A sample needs a name.");
    // Two samples of one name: a reference by it names no single sample.
    const Value twice = run("{\"do\": \"rename-sample\", \"sample\": 3, \"name\": \"hit 1\"}, "
                            "{\"do\": \"rename-sample\", \"sample\": \"hit 1\", \"name\": \"x\"}",
                            1);
    // The first rename succeeds, as duplicate names are allowed; the second step is the one that
    // fails, and its message must quote the ambiguous name.
    EXPECT_NE(stepFailure(twice, 1).find("hit 1"), std::string::npos);
    // A list is refused even though both of its uids exist, since this step takes one sample.
    EXPECT_EQ(stepFailure(run("{\"do\": \"rename-sample\", \"sample\": [1, 3], \"name\": \"x\"}", 1), 0).substr(0, 8),
              "invalid:");
}

TEST_F(SampleStepsTest, SetInfo) {
    // The text is trimmed, and the description, which the step leaves out, keeps its value "Dry.".
    const Value r = run(aroundUndoRedo("{\"do\": \"set-info\", \"collection\": \" Live Kits \"}"));
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"collection\": \"Live Kits\",\n  \"description\": \"Dry.\"\n}\n");
    expectOneTransaction(r, 0, "set-info");
    // Undone, the document has no unsaved edits again.
    EXPECT_FALSE(stepResult(r, 4).find("unsavedEdits")->boolean);
    EXPECT_TRUE(stepResult(r, 6).find("unsavedEdits")->boolean);

    // An empty text removes the value; the same values still make a transaction.
    const Value cleared = run("{\"do\": \"set-info\", \"collection\": \"\", \"description\": \"Dry.\"}, {\"do\": \"undo\"}");
    EXPECT_EQ(stepResult(cleared, 0).dump(), "{\n  \"collection\": null,\n  \"description\": \"Dry.\"\n}\n");
    EXPECT_EQ(stepResult(cleared, 1).find("undone")->items[0].text, "set-info");

    EXPECT_EQ(stepFailure(run("{\"do\": \"set-info\"}", 1), 0),
              "invalid: Give \"collection\" and/or \"description\".");
    // Null is refused, although the reply shows a removed value as null; an empty text is the way
    // to remove one.
    EXPECT_EQ(stepFailure(run("{\"do\": \"set-info\", \"collection\": null}", 1), 0).substr(0, 8), "invalid:");
    EXPECT_EQ(stepFailure(run("{\"do\": \"set-info\", \"description\": 7}", 1), 0).substr(0, 8), "invalid:");
}

}  // namespace
}  // namespace tw6::test
