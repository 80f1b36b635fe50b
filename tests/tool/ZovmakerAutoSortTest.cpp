// The auto-sort step run through zovmaker: its result, undo and redo as one
// transaction, and its parameter's failure.
#include "support/StepRuns.h"
#include "support/ToolRuns.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tw6::test {
namespace {

using maker::json::Value;

class AutoSortRunTest : public ZovmakerRunTest {
protected:
    AutoSortRunTest() : ZovmakerRunTest(TW6_ZOVMAKER_PATH) {}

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

}  // namespace
}  // namespace tw6::test
