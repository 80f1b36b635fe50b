// set-channel-level on channels a recipe cannot make: a Custom channel, and a
// channel whose stored level is above 100 %.
#include "tool/Session.h"

#include "editing/ZovEditModel.h"
#include "support/ToolLibraries.h"
#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <memory>

namespace tw6::maker::cli {
namespace {

TEST(ChannelLevelStep, CustomChannelsCarryNoLevelAndStoredLevelsAboveOneShowAsHundred) {
    fmt::Zov6Model model = test::toolLibraryModel();
    model.mtad.layers[0].level = 1.5;  // Direct, louder than recorded
    model.mtad.layers[1].kind = 6;     // Room A stored as Custom
    Session s{AudioReader{}};
    Failure f;
    ASSERT_TRUE(s.mount(std::make_shared<const fmt::Zov6Model>(model), "", f)) << f.message;
    const auto step = [&](const std::string& text) { return s.runStep(json::parse(text).value(), f); };

    EXPECT_FALSE(step("{\"do\": \"set-channel-level\", \"channel\": 2, \"level\": 50}"));
    EXPECT_EQ(f.code, "refused");
    EXPECT_EQ(f.message, "Only Direct and Room A, B and C carry a default level.");
    EXPECT_TRUE(s.history->undoList.empty());

    const json::Value report = s.describe(false);
    EXPECT_EQ(report.find("channels")->items[0].find("level")->number, 100);
    // 100 % is a change from 150 %.
    const auto set = step("{\"do\": \"set-channel-level\", \"channel\": \"Direct\", \"level\": 100}");
    ASSERT_TRUE(set) << f.message;
    EXPECT_EQ(set->dump(), "{\n  \"channel\": \"Direct\",\n  \"level\": 100,\n  \"changed\": true\n}\n");
    EXPECT_EQ(s.editModel().channels[0].editedLevel, 1.0);
}

}  // namespace
}  // namespace tw6::maker::cli
