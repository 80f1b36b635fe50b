// The auto-sort step run through zovmaker: its result, undo and redo as one
// transaction, its parameter's failure, and groups that keep the order of the
// levels after a group was added.
#include "support/BuiltPaths.h"
#include "support/HitFiles.h"
#include "support/StepRuns.h"
#include "support/ToolRuns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

namespace tw6::test {
namespace {

using maker::json::Value;

class AutoSortRunTest : public ZovmakerRunTest {
protected:
    AutoSortRunTest() : ZovmakerRunTest(zovmakerPath()) {}

    void SetUp() override {
        ZovmakerRunTest::SetUp();
        std::filesystem::create_directory(file("hits"));
        const double peaks[] = {0.01, 0.03, 0.1, 0.3, 1.0};
        for (int i = 0; i < 5; ++i)
            writeFloatWav(file("hits/hit" + std::to_string(i + 1) + ".wav"),
                          drumHit(22050, 1, 44100, peaks[i], 100, static_cast<std::uint32_t>(i + 1)), 1, 44100);
    }

    // A new library whose five hits sit in group 1, free to be sorted.
    Value run(const std::string& steps, int status = 0) {
        const ProgramRun r = runRecipe(
            "{\"new\": {\"name\": \"Kit\", \"dynamics\": 3}, \"steps\": [{\"do\": \"import\", \"files\": " +
            jsonText(file("hits")) + ", \"group\": 1}, {\"do\": \"set-sort-lock\", \"samples\": \"*\", \"locked\": "
            "false}, " + steps + "]}");
        EXPECT_EQ(r.status, status) << r.out;
        return reply(r);
    }
};

TEST_F(AutoSortRunTest, SortsAsOneTransaction) {
    const Value r = run(aroundUndoRedo("{\"do\": \"auto-sort\"}"));
    const Value& result = stepResult(r, 3);
    ASSERT_EQ(result.members.size(), 2u);
    EXPECT_EQ(result.members[0].first, "movedCount");
    EXPECT_EQ(result.members[1].first, "moved");
    ASSERT_EQ(result.find("movedCount")->number, static_cast<double>(result.find("moved")->items.size()));
    ASSERT_GE(result.find("moved")->items.size(), 2u);
    const Value& loudest = result.find("moved")->items.back();
    EXPECT_EQ(loudest.dump(), "{\n  \"uid\": 5,\n  \"name\": \"hit5\",\n  \"from\": 1,\n  \"to\": 3\n}\n");
    expectOneTransaction(r, 2, "auto-sort");
}

TEST_F(AutoSortRunTest, AStepValueThatIsNoBooleanFailsFirst) {
    const Value r = run("{\"do\": \"auto-sort\", \"step\": \"yes\"}", 1);
    EXPECT_EQ(stepFailure(r, 2).substr(0, 8), "invalid:");
    // Nothing was measured or moved: every hit is still in group 1.
    for (const Value& s : r.find("zov")->find("groups")->items)
        EXPECT_EQ(s.find("samples")->number, s.find("index")->number == 1 ? 5 : 0);
}

// Sixty hits rising 0.6 dB at a time, placed by level into four groups; a
// fifth group splits one of them, so the samples near its old edges are the
// ones the recommendation cannot place clearly. They go by their place too:
// no softer hit may end above a louder one.
TEST_F(AutoSortRunTest, AfterAGroupIsAddedTheGroupsStillRiseWithTheLevel) {
    std::filesystem::create_directory(file("rising"));
    for (int i = 0; i < 60; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "rising/hit_%04d.wav", i + 1);
        const double peak = std::pow(10.0, (-38.0 + 0.6 * i) / 20.0);
        writeFloatWav(file(name), drumHit(22050, 1, 44100, peak, 100, static_cast<std::uint32_t>(i + 1)), 1, 44100);
    }
    const ProgramRun r = runRecipe("{\"new\": {\"name\": \"Kit\", \"dynamics\": 4}, \"steps\": [{\"do\": \"import\", "
                                   "\"files\": " + jsonText(file("rising")) + "}, {\"do\": \"add-group\"}, "
                                   "{\"do\": \"auto-sort\"}, {\"do\": \"describe\"}]}");
    ASSERT_EQ(r.status, 0) << r.out;
    const Value reply = this->reply(r);
    ASSERT_NE(stepResult(reply, 2).find("movedCount"), nullptr);
    EXPECT_GT(stepResult(reply, 2).find("movedCount")->number, 0.0);
    const Value* samples = stepResult(reply, 3).find("samples");
    ASSERT_NE(samples, nullptr);
    std::map<std::string, int> groupOf;  // the names sort as the levels rise
    for (const Value& s : samples->items)
        groupOf[s.find("name")->text] = static_cast<int>(s.find("group")->number);
    ASSERT_EQ(groupOf.size(), 60u);
    test::expectGroupsRiseWithLevel(groupOf, 1, 5);
}

}  // namespace
}  // namespace tw6::test
