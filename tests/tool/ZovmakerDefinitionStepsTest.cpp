// The channel and articulation steps, run through zovmaker: results,
// failures, and undo and redo of each step as one transaction.
#include "support/BuiltPaths.h"
#include "support/StepRuns.h"
#include "support/ToolLibraries.h"
#include "support/ToolRuns.h"

#include <gtest/gtest.h>

namespace tw6::test {
namespace {

using maker::json::Value;

// Recipes from run() start on the tool library, and those from runNew() on a library made from the
// given "new" object. Neither puts a step in front, so the first step of a recipe has result index
// 0. aroundUndoRedo() does put one in front, so the step under test is then at index 1, the report
// after it at 2 and the report after the undo at 4.
class DefinitionStepsTest : public ToolLibraryRunTest {
protected:
    DefinitionStepsTest() : ToolLibraryRunTest(zovmakerPath()) {}

    // The tool library: Direct (level 1.0) and Room A (0.5); CENTER and EDGE;
    // hit 1, 2 and 4 on Direct, hit 3 on Room A; hit 2 on EDGE.

    // "name kind" (channels) or "name" (articulations) in display order.
    static std::vector<std::string> names(const Value& report, const char* list) {
        // The kind is added just where the entry has one, so one helper serves both lists: a
        // channel gives "Room A room A", an articulation plain "EDGE". The report must hold the
        // list, as the result of find() is used without a test.
        std::vector<std::string> out;
        for (const Value& d : report.find(list)->items) {
            const Value* kind = d.find("kind");
            out.push_back(d.find("name")->text + (kind ? " " + kind->text : std::string()));
        }
        return out;
    }

};

// A new channel takes its name from the number of channels, but its kind from the kinds still
// free; the two can differ once a channel was deleted.
TEST_F(DefinitionStepsTest, AddChannelNamesTheRoomByTheChannelCount) {
    const Value r = run(aroundUndoRedo("{\"do\": \"add-channel\"}"));
    // The whole result is compared as text, so the order of its members counts too. Two channels
    // exist, which makes the new one index 3 and its letter B.
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"index\": 3,\n  \"name\": \"Room B\",\n  \"kind\": \"room B\"\n}\n");
    expectOneTransaction(r, 0, "add-channel");

    // With "rooms": 0 just Direct exists: one channel gives the letter A and index 2.
    const Value one = runNew("{\"name\": \"K\", \"rooms\": 0}", "{\"do\": \"add-channel\"}");
    EXPECT_EQ(stepResult(one, 0).dump(), "{\n  \"index\": 2,\n  \"name\": \"Room A\",\n  \"kind\": \"room A\"\n}\n");

    // After deleting Room A of three channels, the letter still follows the
    // count: a second "Room B", of the free kind Room A.
    const Value reuse = runNew("{\"name\": \"K\", \"rooms\": 2}",
                               "{\"do\": \"delete-channel\", \"channel\": \"Room A\"}, {\"do\": \"add-channel\"}, "
                               "{\"do\": \"describe\", \"samples\": false}");
    // Direct, Room A and Room B lose Room A, which leaves two channels, and two again give the
    // letter B. Room B's kind is still taken, so the new channel gets kind room A. Two channels
    // now share a name and only the kind tells them apart.
    EXPECT_EQ(stepResult(reuse, 1).find("name")->text, "Room B");
    EXPECT_EQ(stepResult(reuse, 1).find("kind")->text, "room A");
    EXPECT_EQ(names(stepResult(reuse, 2), "channels"),
              (std::vector<std::string>{"Direct direct", "Room B room B", "Room B room A"}));

    // Three rooms and Direct make the four channels allowed, so the fifth is refused and the
    // program ends with status 1.
    const Value full = runNew("{\"name\": \"K\", \"rooms\": 3}", "{\"do\": \"add-channel\"}", 1);
    EXPECT_EQ(stepFailure(full, 0),
              "refused: ZOV Rudod supports Direct and Room A, B and C: a zov has at most 4 channels.");
}

TEST_F(DefinitionStepsTest, DeleteChannelTakesItsSamples) {
    // The channel is found although the recipe writes it in lower case; the result gives the
    // stored spelling. Its one sample, hit 3, goes with it.
    const Value r = run(aroundUndoRedo("{\"do\": \"delete-channel\", \"channel\": \"room a\"}"));
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"deleted\": \"Room A\",\n  \"samplesDeleted\": 1\n}\n");
    // Of four samples three are left right after the step.
    EXPECT_EQ(stepResult(r, 2).find("sampleCount")->number, 3);
    EXPECT_EQ(stepResult(r, 4).find("sampleCount")->number, 4);  // undo brings the sample back
    expectOneTransaction(r, 0, "delete-channel");

    // A room channel before another keeps the other's samples on it.
    const Value moved = run("{\"do\": \"move-channel\", \"channel\": 2, \"position\": 1}, {\"do\": \"add-channel\"}, "
                            "{\"do\": \"set-channel\", \"samples\": \"hit 4\", \"channel\": \"Room B\"}, "
                            "{\"do\": \"delete-channel\", \"channel\": \"Room A\"}, {\"do\": \"describe\"}");
    // Room A moves in front of Direct, and the added channel is Room B. Deleting Room A takes hit
    // 3 and shifts both other channels down one place. Hits 1 and 2 must still report Direct and
    // hit 4 Room B, which fails if samples keep the old position of their channel.
    for (const Value& s : stepResult(moved, 4).find("samples")->items) {
        const std::string name = s.find("name")->text;
        EXPECT_EQ(s.find("channel")->text, name == "hit 4" ? "Room B" : "Direct") << name;
    }

    EXPECT_EQ(stepFailure(run("{\"do\": \"delete-channel\", \"channel\": \"Direct\"}", 1), 0),
              "refused: The Direct channel can't be deleted.");
    // One channel: the count is tested before Direct.
    EXPECT_EQ(stepFailure(runNew("{\"name\": \"K\", \"rooms\": 0}", "{\"do\": \"delete-channel\", \"channel\": 1}", 1), 0),
              "refused: Keep the Direct channel and at least one channel.");
    // A new library's first channel is its Direct channel.
    EXPECT_EQ(stepFailure(runNew("{\"name\": \"K\", \"rooms\": 1}", "{\"do\": \"delete-channel\", \"channel\": 1}", 1), 0),
              "refused: The Direct channel can't be deleted.");
    // Ten characters are the length of "not_found:", so the test fixes the kind of failure and
    // leaves the wording after it free.
    EXPECT_EQ(stepFailure(run("{\"do\": \"delete-channel\", \"channel\": \"Room Z\"}", 1), 0).substr(0, 10),
              "not_found:");
}

TEST_F(DefinitionStepsTest, MoveChannelAndArticulation) {
    // Positions count from 1 and mean the place after the move, so Room A at 1 pushes Direct to 2.
    const Value r = run(aroundUndoRedo("{\"do\": \"move-channel\", \"channel\": \"Room A\", \"position\": 1}"));
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"name\": \"Room A\",\n  \"position\": 1\n}\n");
    EXPECT_EQ(names(stepResult(r, 2), "channels"), (std::vector<std::string>{"Room A room A", "Direct direct"}));
    expectOneTransaction(r, 0, "move-channel");

    // SIDESTICK is added so that a move can pass over more than one entry: CENTER goes from first
    // to last, the others close up, and the second move restores the first order. That move writes
    // "center", so case does not matter here either.
    const Value arts = run("{\"do\": \"add-articulation\"}, {\"do\": \"move-articulation\", \"articulation\": "
                           "\"CENTER\", \"position\": 3}, {\"do\": \"describe\", \"samples\": false}, "
                           "{\"do\": \"move-articulation\", \"articulation\": \"center\", \"position\": 1}, "
                           "{\"do\": \"describe\", \"samples\": false}");
    EXPECT_EQ(stepResult(arts, 1).dump(), "{\n  \"name\": \"CENTER\",\n  \"position\": 3\n}\n");
    EXPECT_EQ(names(stepResult(arts, 2), "articulations"), (std::vector<std::string>{"EDGE", "SIDESTICK", "CENTER"}));
    EXPECT_EQ(names(stepResult(arts, 4), "articulations"), (std::vector<std::string>{"CENTER", "EDGE", "SIDESTICK"}));

    // To its own position: no command, no transaction.
    const Value same = run("{\"do\": \"move-articulation\", \"articulation\": 2, \"position\": 2}, {\"do\": \"undo\"}", 1);
    // The step still succeeds and reports the position. The undo after it then finds nothing,
    // which is what ends this run with status 1.
    EXPECT_EQ(stepResult(same, 0).dump(), "{\n  \"name\": \"EDGE\",\n  \"position\": 2\n}\n");
    EXPECT_EQ(stepFailure(same, 1), "nothing_to_undo: There is nothing to undo.");
    // The library has two channels, so position 3 is out of range and is refused, not cut to 2.
    EXPECT_EQ(stepFailure(run("{\"do\": \"move-channel\", \"channel\": 1, \"position\": 3}", 1), 0).substr(0, 8),
              "invalid:");
}

TEST_F(DefinitionStepsTest, SetChannelLevel) {
    // The step takes a percentage while the library stores a gain: 25 stands for 0.25.
    const Value r = run(aroundUndoRedo("{\"do\": \"set-channel-level\", \"channel\": \"Room A\", \"level\": 25}"));
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"channel\": \"Room A\",\n  \"level\": 25,\n  \"changed\": true\n}\n");
    expectOneTransaction(r, 0, "set-channel-level");

    // Room A stores 0.5 already; 33.333 % keeps its one decimal in the report.
    const Value same = run("{\"do\": \"set-channel-level\", \"channel\": 2, \"level\": 50}, {\"do\": \"undo\"}", 1);
    // 50 % equals the stored 0.5, so "changed" is false and no transaction is left for the undo.
    EXPECT_EQ(stepResult(same, 0).dump(), "{\n  \"channel\": \"Room A\",\n  \"level\": 50,\n  \"changed\": false\n}\n");
    EXPECT_EQ(stepFailure(same, 1), "nothing_to_undo: There is nothing to undo.");
    const Value third = run("{\"do\": \"set-channel-level\", \"channel\": \"Direct\", \"level\": 33.333}, "
                            "{\"do\": \"describe\", \"samples\": false}");
    // Just the report is rounded, 33.333 to 33.3. The gain in the description keeps the full
    // 0.33333, so a level read back from the report is not exact.
    EXPECT_EQ(stepResult(third, 0).find("level")->number, 33.3);
    EXPECT_DOUBLE_EQ(stepResult(third, 1).find("channels")->items[0].find("levelGain")->number, 33.333 / 100);

    // One value below 0, one above 100, and a number written as a string, which is not converted.
    for (const char* level : {"-1", "100.5", "\"50\""}) {
        SCOPED_TRACE(level);
        const Value bad = run(std::string("{\"do\": \"set-channel-level\", \"channel\": 2, \"level\": ") + level + "}", 1);
        EXPECT_EQ(stepFailure(bad, 0).substr(0, 8), "invalid:");
    }
}

TEST_F(DefinitionStepsTest, AddArticulationNamesTheNextFreeOne) {
    // CENTER and EDGE are in use, so the next default name is SIDESTICK.
    const Value r = run(aroundUndoRedo("{\"do\": \"add-articulation\"}"));
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"index\": 3,\n  \"name\": \"SIDESTICK\"\n}\n");
    expectOneTransaction(r, 0, "add-articulation");

    struct Case {
        std::string names;
        int count;
        std::string expected;
    };
    // The first default name not in use is taken. "Edge" does not count as "EDGE", so EDGE is
    // still free in the second case. With the five names of the third case used up, the name is
    // built from the new index: 5 + 1 gives "ART 6".
    const Case cases[] = {
        {"[\"CENTER\"]", 1, "EDGE"},
        {"[\"CENTER\", \"Edge\"]", 2, "EDGE"},  // case matters
        {"[\"CENTER\", \"EDGE\", \"SIDESTICK\", \"FLAM\", \"RUFF\"]", 5, "ART 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        const Value one = runNew("{\"name\": \"K\", \"articulations\": " + std::to_string(c.count) +
                                     ", \"articulationNames\": " + c.names + "}",
                                 "{\"do\": \"add-articulation\"}");
        EXPECT_EQ(stepResult(one, 0).find("name")->text, c.expected);
        // A new articulation goes to the end of the list, so its index is one more than the old
        // count.
        EXPECT_EQ(stepResult(one, 0).find("index")->number, c.count + 1);
    }
    const Value full = runNew("{\"name\": \"K\", \"articulations\": 128}", "{\"do\": \"add-articulation\"}", 1);
    EXPECT_EQ(stepFailure(full, 0), "refused: A zov has at most 128 articulations.");
}

TEST_F(DefinitionStepsTest, DeleteArticulation) {
    // EDGE holds hit 2 alone, hence one deleted sample.
    const Value r = run(aroundUndoRedo("{\"do\": \"delete-articulation\", \"articulation\": \"EDGE\"}"));
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"deleted\": \"EDGE\",\n  \"samplesDeleted\": 1\n}\n");
    expectOneTransaction(r, 0, "delete-articulation");

    // Without an "articulations" member the new library has a single one, and the last one can't
    // be deleted.
    const Value one = runNew("{\"name\": \"K\"}", "{\"do\": \"delete-articulation\", \"articulation\": 1}", 1);
    EXPECT_EQ(stepFailure(one, 0), "refused: Keep at least one articulation.");
}

}  // namespace
}  // namespace tw6::test
