// The recipe runner's reply limit, under limits small enough to reach in a
// moment: it counts the bytes the steps' entries take in the reply, exactly,
// so a limit of just those bytes keeps them all and one byte less refuses the
// last, and the refusal names the limit.
#include "tool/RecipeRunner.h"

#include "editing/AudioReader.h"
#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <string>

namespace tw6::maker::cli {
namespace {

// A new library described `count` times.
json::Value describes(int count) {
    std::string steps;
    for (int i = 0; i < count; ++i) steps += std::string(i == 0 ? "" : ", ") + "{\"do\": \"describe\"}";
    auto recipe = json::parse("{\"new\": {\"name\": \"Kit\"}, \"steps\": [" + steps + "]}");
    EXPECT_TRUE(recipe.ok());
    return recipe.value();
}

// Where the entry of step `step` starts in a reply.
std::size_t entryStart(const std::string& reply, int step) {
    const std::size_t at = reply.find("    {\n      \"step\": " + std::to_string(step) + ",\n");
    EXPECT_NE(at, std::string::npos) << step;
    return at;
}

TEST(RecipeRunner, TheReplyLimitCountsTheEntriesBytesExactly) {
    // Entries of one and of two digits' step numbers.
    constexpr int kSteps = 12, kKept = 10;
    std::string whole;
    ASSERT_EQ(runRecipe(describes(kSteps), AudioReader{}, "1.2.0", whole), 0);
    const std::size_t keptBytes = entryStart(whole, kKept + 1) - entryStart(whole, 1);

    std::string exact;
    EXPECT_EQ(runRecipe(describes(kSteps), AudioReader{}, "1.2.0", exact, keptBytes), 1);
    auto reply = json::parse(exact);
    ASSERT_TRUE(reply.ok());
    const json::Value& steps = *reply->find("steps");
    ASSERT_EQ(steps.items.size(), std::size_t{kKept + 1});
    // The kept entries are those of the reply without a limit, byte for byte.
    EXPECT_EQ(exact.substr(entryStart(exact, 1), keptBytes), whole.substr(entryStart(whole, 1), keptBytes));
    const json::Value& refused = steps.items.back();
    EXPECT_EQ(refused.find("error")->text, "reply_too_large");
    EXPECT_EQ(refused.find("message")->text,
              "The results of the 11 steps so far, most of them the reports of 11 describe steps, would take the "
              "reply past " +
                  std::to_string(keptBytes) +
                  " bytes, so the result of step 11 was not kept and the run stopped there. Describe less often, "
                  "or split the recipe.");
    EXPECT_EQ(reply->find("failedStep")->number, kKept + 1);

    std::string short1;
    EXPECT_EQ(runRecipe(describes(kSteps), AudioReader{}, "1.2.0", short1, keptBytes - 1), 1);
    reply = json::parse(short1);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->find("failedStep")->number, kKept);
}

}  // namespace
}  // namespace tw6::maker::cli
