// The drum type and dynamic-group steps, run through zovmaker as a user runs
// them: each step's result, its failures, and undo and redo of the step as
// one transaction.
#include "support/BuiltPaths.h"
#include "support/StepRuns.h"
#include "support/ToolLibraries.h"
#include "support/ToolRuns.h"

#include <gtest/gtest.h>

namespace tw6::test {
namespace {

using maker::json::Value;

class GroupStepsTest : public ToolLibraryRunTest {
protected:
    GroupStepsTest() : ToolLibraryRunTest(zovmakerPath()) {}

    // The tool library: groups Soft 0-41, Band 2 41-86, Loud 86-127; hit 1
    // Soft, hits 2 and 4 Band 2, hit 3 Loud.

    // "name from-to samples" of every group in a groups list.
    static std::vector<std::string> groups(const Value& list) {
        std::vector<std::string> out;
        for (const Value& g : list.items)
            out.push_back(g.find("name")->text + " " + std::to_string(int(g.find("fromVelocity")->number)) + "-" +
                          std::to_string(int(g.find("toVelocity")->number)) + " " +
                          std::to_string(int(g.find("samples")->number)));
        return out;
    }

};

TEST_F(GroupStepsTest, SetDrumType) {
    const Value r = run(aroundUndoRedo("{\"do\": \"set-drum-type\", \"type\": \"  HiHat\\r\\n\"}"));
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"drumType\": \"hi-hat\"\n}\n");
    EXPECT_EQ(stepResult(r, 0).find("drumType")->text, "snare");
    expectOneTransaction(r, 0, "set-drum-type");

    // The type it already has: the word, and no transaction for undo to find.
    const Value same = run("{\"do\": \"set-drum-type\", \"type\": \"HH\"}, {\"do\": \"set-drum-type\", \"type\": "
                           "\"hihat\"}, {\"do\": \"undo\"}, {\"do\": \"undo\"}",
                           1);
    EXPECT_EQ(stepResult(same, 1).dump(), "{\n  \"drumType\": \"hi-hat\"\n}\n");
    EXPECT_EQ(stepFailure(same, 3), "nothing_to_undo: There is nothing to undo.");
    const Value unknown = run("{\"do\": \"set-drum-type\", \"type\": \"Unknown\"}");
    EXPECT_EQ(stepResult(unknown, 0).dump(), "{\n  \"drumType\": \"unknown\"\n}\n");

    const std::string wrong = "invalid: \"type\" must be kick, snare, hi-hat, tom, cymbal or unknown.";
    for (const char* type : {"\"hi hat\"", "\"\\u000bkick\"", "\"banjo\"", "\"\""}) {
        SCOPED_TRACE(type);
        const Value failed = run(std::string("{\"do\": \"set-drum-type\", \"type\": ") + type + "}", 1);
        EXPECT_EQ(stepFailure(failed, 0), wrong);
    }
    EXPECT_EQ(stepFailure(run("{\"do\": \"set-drum-type\", \"type\": 2}", 1), 0).substr(0, 8), "invalid:");
}

TEST_F(GroupStepsTest, AddGroupSplitsTheWidestGroup) {
    const Value r = run(aroundUndoRedo("{\"do\": \"add-group\"}"));
    // Widths 41, 45, 41: Band 2 splits at lround(63.5) = 64; its samples stay.
    EXPECT_EQ(groups(*stepResult(r, 1).find("groups")),
              (std::vector<std::string>{"Soft 0-41 1", "Band 2 41-64 2", "New 64-86 0", "Loud 86-127 1"}));
    EXPECT_EQ(stepResult(r, 1).members.size(), 1u);
    expectOneTransaction(r, 0, "add-group");

    // One group covering 0 to 127 splits at 64; two in a row are both "New".
    const Value one = runNew("{\"name\": \"K\", \"dynamics\": 1}", "{\"do\": \"add-group\"}, {\"do\": \"add-group\"}");
    EXPECT_EQ(groups(*stepResult(one, 0).find("groups")), (std::vector<std::string>{"Dynamic 1 0-64 0", "New 64-127 0"}));
    EXPECT_EQ(groups(*stepResult(one, 1).find("groups")),
              (std::vector<std::string>{"Dynamic 1 0-32 0", "New 32-64 0", "New 64-127 0"}));

    // Dividers 32, 64, 96 (widths 32, 32, 32, 31): the first group splits at 16.
    const Value four = runNew("{\"name\": \"K\", \"dynamics\": 4}",
                              "{\"do\": \"move-divider\", \"divider\": 3, \"velocity\": 96}, {\"do\": \"add-group\"}");
    EXPECT_EQ(groups(*stepResult(four, 1).find("groups")),
              (std::vector<std::string>{"Dynamic 1 0-16 0", "New 16-32 0", "Dynamic 2 32-64 0", "Dynamic 3 64-96 0",
                                        "Dynamic 4 96-127 0"}));

    // Every group narrower than 12 steps: nothing to split.
    const Value narrow = runNew("{\"name\": \"K\", \"dynamics\": 12}", "{\"do\": \"add-group\"}", 1);
    EXPECT_EQ(stepFailure(narrow, 0),
              "refused: The widest dynamic group is narrower than 12 velocity steps, so it can't be split.");
}

TEST_F(GroupStepsTest, DeleteGroupMovesItsSamplesToTheNextQuieterGroup) {
    const Value first = run(aroundUndoRedo("{\"do\": \"delete-group\", \"group\": \"soft\"}"));
    // The first group's samples go to the new first group, which starts at 0.
    EXPECT_EQ(groups(*stepResult(first, 1).find("groups")),
              (std::vector<std::string>{"Band 1 0-86 3", "Loud 86-127 1"}));
    expectOneTransaction(first, 0, "delete-group");

    const Value last = run("{\"do\": \"set-sort-lock\", \"samples\": \"hit 3\", \"locked\": true}, "
                           "{\"do\": \"delete-group\", \"group\": 3}, {\"do\": \"describe\"}");
    EXPECT_EQ(groups(*stepResult(last, 1).find("groups")),
              (std::vector<std::string>{"Soft 0-41 1", "Band 2 41-127 3"}));
    for (const Value& s : stepResult(last, 2).find("samples")->items) {
        if (s.find("name")->text != "hit 3") continue;
        EXPECT_EQ(s.find("group")->number, 2);
        EXPECT_TRUE(s.find("sortLocked")->boolean);  // kept as it was
    }

    const Value alone = runNew("{\"name\": \"K\", \"dynamics\": 1}", "{\"do\": \"delete-group\", \"group\": 1}", 1);
    EXPECT_EQ(stepFailure(alone, 0), "refused: A zov keeps at least one dynamic group.");
    // The reference is resolved first, even with one group.
    const Value missing = runNew("{\"name\": \"K\", \"dynamics\": 1}", "{\"do\": \"delete-group\", \"group\": 9}", 1);
    EXPECT_EQ(stepFailure(missing, 0).substr(0, 10), "not_found:");
}

TEST_F(GroupStepsTest, RenameGroup) {
    const Value r = run(aroundUndoRedo("{\"do\": \"rename-group\", \"group\": 1, \"name\": \"  ghost \"}"));
    EXPECT_EQ(stepResult(r, 1).dump(), "{\n  \"group\": 1,\n  \"name\": \"Ghost\",\n  \"changed\": true\n}\n");
    expectOneTransaction(r, 0, "rename-group");

    struct Case {
        std::string group, name, expected;
        bool changed;
    };
    const Case cases[] = {
        {"3", "\"\\tsoft\"", "Soft", true},
        {"3", "\"\\u00e9lan\"", "\xC3\xA9lan", true},  // a first byte outside a-z stays
        {"1", "\"soft\"", "Soft", false},              // the stored name after capitalising
        {"2", "\"band 2\"", "Band 2", false},           // an unnamed group was named by its place
        {"\"Loud\"", "\"LOUD\"", "LOUD", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value one = run("{\"do\": \"rename-group\", \"group\": " + c.group + ", \"name\": " + c.name +
                              "}, {\"do\": \"undo\"}",
                              c.changed ? 0 : 1);
        EXPECT_EQ(stepResult(one, 0).find("name")->text, c.expected);
        EXPECT_EQ(stepResult(one, 0).find("changed")->boolean, c.changed);
        if (!c.changed) {
            EXPECT_EQ(stepFailure(one, 1), "nothing_to_undo: There is nothing to undo.");
        }
    }
    EXPECT_EQ(stepFailure(run("{\"do\": \"rename-group\", \"group\": 1, \"name\": \" \\t \"}", 1), 0),
              "invalid: A dynamic group needs a name.");
    EXPECT_EQ(stepFailure(run("{\"do\": \"rename-group\", \"group\": 7, \"name\": \"x\"}", 1), 0).substr(0, 10),
              "not_found:");
}

TEST_F(GroupStepsTest, MoveDividerKeepsItsDistance) {
    const Value r = run(aroundUndoRedo("{\"do\": \"move-divider\", \"divider\": 1, \"velocity\": 30}"));
    const Value& moved = stepResult(r, 1);
    EXPECT_EQ(moved.find("divider")->number, 1);
    EXPECT_EQ(moved.find("requested")->number, 30);
    EXPECT_EQ(moved.find("from")->number, 41);
    EXPECT_EQ(moved.find("to")->number, 30);
    EXPECT_EQ(groups(*moved.find("groups")),
              (std::vector<std::string>{"Soft 0-30 1", "Band 2 30-86 2", "Loud 86-127 1"}));
    expectOneTransaction(r, 0, "move-divider");

    // Dividers 32, 64, 96 of a new library moved as a drag moves them.
    struct Case {
        int divider, velocity, to;
    };
    const Case cases[] = {{2, 40, 40}, {2, 35, 38}, {2, 100, 90}, {1, 0, 6}, {3, 127, 121}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.divider) + " to " + std::to_string(c.velocity));
        const Value one = runNew("{\"name\": \"K\", \"dynamics\": 4}",
                                 "{\"do\": \"move-divider\", \"divider\": 3, \"velocity\": 96}, {\"do\": \"move-divider\", "
                                 "\"divider\": " + std::to_string(c.divider) + ", \"velocity\": " +
                                     std::to_string(c.velocity) + "}");
        EXPECT_EQ(stepResult(one, 1).find("to")->number, c.to);
    }

    // To where it is: from = to and no transaction.
    const Value same = run("{\"do\": \"move-divider\", \"divider\": 2, \"velocity\": 86}, {\"do\": \"undo\"}", 1);
    EXPECT_EQ(stepResult(same, 0).find("from")->number, 86);
    EXPECT_EQ(stepResult(same, 0).find("to")->number, 86);
    EXPECT_EQ(stepFailure(same, 1), "nothing_to_undo: There is nothing to undo.");

    // One group: refused before the divider number is read.
    const Value alone = runNew("{\"name\": \"K\", \"dynamics\": 1}",
                               "{\"do\": \"move-divider\", \"divider\": 5, \"velocity\": 500}", 1);
    EXPECT_EQ(stepFailure(alone, 0), "refused: A zov with one dynamic group has no divider.");
    EXPECT_EQ(stepFailure(run("{\"do\": \"move-divider\", \"divider\": 3, \"velocity\": 50}", 1), 0).substr(0, 8),
              "invalid:");
    EXPECT_EQ(stepFailure(run("{\"do\": \"move-divider\", \"divider\": 1, \"velocity\": 128}", 1), 0).substr(0, 8),
              "invalid:");
}

}  // namespace
}  // namespace tw6::test
