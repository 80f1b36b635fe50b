/*
 * Checks the JSON that a session gives about its open library, as a whole and for single groups
 * and samples. Each test mounts the same small library in memory, changes the edit model or the
 * session's own fields, and asks for the report again. The report must therefore follow the
 * present state and not what was mounted. Most changes are written straight into the fields; those
 * that go through commands also exercise band insertion, removal and undo.
 */
#include "tool/Session.h"

#include "editing/DynamicsArithmetic.h"
#include "editing/SampleEdits.h"
#include "editing/StructureEdits.h"
#include "editing/ZovEditModel.h"
#include "support/ToolLibraries.h"
#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tw6::maker::cli {
namespace {

using ui::zovedit::logic::AddBandCmd;
using ui::zovedit::logic::RemoveSamplesCmd;
using ui::zovedit::logic::ZovEditModel;

// A session on the tool library, mounted from memory: the report reads the
// model and the session, not a file.
std::unique_ptr<Session> toolSession() {
    auto s = std::make_unique<Session>(AudioReader{});
    Failure f;
    EXPECT_TRUE(s->mount(std::make_shared<const fmt::Zov6Model>(test::toolLibraryModel()), std::string(), f));
    return s;
}

// Keeps the order of the list, so callers check order and content at once. Each item must have a
// "name", since the result of find is used without a null check.
std::vector<std::string> names(const json::Value& list) {
    std::vector<std::string> out;
    for (const auto& item : list.items) out.push_back(item.find("name")->text);
    return out;
}

TEST(DocumentReport, SummaryIsTheFullFormWithoutSamples) {
    auto s = toolSession();
    json::Value full = s->describe(true);
    const json::Value summary = s->describe(false);
    ASSERT_NE(full.find("samples"), nullptr);
    EXPECT_EQ(full.find("samples")->items.size(), 4u);
    // Works only while "samples" is the last member of the full form. Comparing the dumps then
    // also proves that the remaining members have the same values in the same order.
    full.members.pop_back();
    EXPECT_EQ(full.dump(), summary.dump());
}

TEST(DocumentReport, InfoOverridesAndUnsavedEdits) {
    auto s = toolSession();
    EXPECT_EQ(s->describe(false).find("collection")->text, "Studio Kits");
    EXPECT_FALSE(s->describe(false).find("unsavedEdits")->boolean);
    // An empty text leaves the member out of the report altogether, so find gives a null pointer
    // below rather than an empty value.
    s->current.collection = "";  // removes the stored collection
    s->current.description = "Wet.";
    const json::Value r = s->describe(false);
    EXPECT_EQ(r.find("collection"), nullptr);
    EXPECT_EQ(r.find("description")->text, "Wet.");
    EXPECT_TRUE(r.find("unsavedEdits")->boolean);
    // Making saved equal to current clears the flag, which shows that it comes from comparing the
    // two and is not merely set by an edit.
    s->saved = s->current;
    EXPECT_FALSE(s->describe(false).find("unsavedEdits")->boolean);
    // An edit of the model counts as well.
    s->editModel().runCmd(RemoveSamplesCmd::forSamples(s->editModel(), {1}));
    EXPECT_TRUE(s->describe(false).find("unsavedEdits")->boolean);
}

TEST(DocumentReport, ProtectedOnlyWhileTheProtectedFileIsTheSource) {
    auto s = toolSession();
    // The flag depends on the two paths being equal, so giving the session another source is
    // enough to turn it off; the protected path itself stays set.
    s->sourcePath = "/libs/Kit.zov";
    s->protectedOriginalPath = "/libs/Kit.zov";
    EXPECT_TRUE(s->describe(false).find("protectedOriginal")->boolean);
    EXPECT_EQ(s->describe(false).find("file")->text, "/libs/Kit.zov");
    s->sourcePath = "/libs/Kit copy.zov";  // saved under another name
    EXPECT_FALSE(s->describe(false).find("protectedOriginal")->boolean);
}

TEST(DocumentReport, UnnamedFileGroupsAreShownByTheirPlace) {
    auto s = toolSession();
    ZovEditModel& m = s->editModel();
    EXPECT_EQ(names(s->groupsJson()), (std::vector<std::string>{"Soft", "Band 2", "Loud"}));
    auto add = std::make_unique<AddBandCmd>();
    add->index = 0;
    // Taking the id from the model's counter keeps it distinct from the ids already there. Samples
    // refer to their band by id, so putting a band in at index 0 does not move them to another
    // one.
    add->id = m.nextBandId++;
    add->bandName = "Ghost";
    // The command carries the old bounds and impulses next to the new ones, and they have to be
    // copied before it runs and changes the model.
    add->oldBounds = m.bounds;
    add->oldImpulses = m.impulses;
    // One impulse for each band after the insertion, four instead of three, in rising order; the
    // new bounds are worked out from them.
    add->newImpulses = {0.05, 0.15, 0.5, 0.85};
    add->newBounds = ui::zovedit::logic::boundsFromImpulses(add->newImpulses);
    ASSERT_TRUE(m.runCmd(std::move(add)));
    EXPECT_EQ(names(s->groupsJson()), (std::vector<std::string>{"Ghost", "Soft", "Band 3", "Loud"}));
    const json::Value groups = s->groupsJson();
    // The reported index counts from 1, so items[2] is group 3. An unnamed group takes its shown
    // name from the same number, which is why "Band 2" has become "Band 3".
    EXPECT_EQ(groups.items[2].find("index")->number, 3);
    EXPECT_EQ(groups.items[2].find("samples")->number, 2);
    EXPECT_EQ(groups.items[0].find("samples")->number, 0);
    EXPECT_EQ(groups.items[0].find("fromVelocity")->number, 0);
    EXPECT_EQ(groups.items[3].find("toVelocity")->number, 127);
    // Neighbouring groups share their border value, so the four ranges run from 0 to 127 without a
    // gap.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(groups.items[i].find("fromVelocity")->number, groups.items[i - 1].find("toVelocity")->number);
    }
    // The samples of the unnamed group follow it.
    for (const auto* chip : s->liveChips()) {
        if (chip->name == "hit 2") {
            EXPECT_EQ(s->sampleJson(*chip).find("groupName")->text, "Band 3");
        }
    }
}

TEST(DocumentReport, ChannelLevels) {
    auto s = toolSession();
    ZovEditModel& m = s->editModel();
    struct Case {
        double gain;
        double level;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The level is the gain held between 0 and 1, as a percentage rounded to one decimal: 0.12345
    // gives 12.345 and shows as 12.3, 0.00049 gives 0.049 and shows as 0, 0.00051 gives 0.051 and
    // shows as 0.1. levelGain keeps the value unclamped and unrounded.
    const Case cases[] = {{1.5, 100}, {0.5, 50}, {0.12345, 12.3}, {0.0, 0}, {-1.0, 0}, {0.00049, 0}, {0.00051, 0.1}};
    for (const Case& c : cases) {
        m.channels[1].editedLevel = c.gain;
        const json::Value room = s->describe(false).find("channels")->items[1];
        EXPECT_EQ(room.find("level")->number, c.level) << c.gain;
        EXPECT_EQ(room.find("levelGain")->number, c.gain);
    }
    // NaN compares false with everything, so a plain range check can let it through; the level
    // must still come out as 0.
    m.channels[1].editedLevel = nan;
    EXPECT_EQ(s->describe(false).find("channels")->items[1].find("level")->number, 0);
    // Without an edit the stored level counts; a channel made here is at 1.0.
    m.channels[1].editedLevel.reset();
    EXPECT_EQ(s->describe(false).find("channels")->items[1].find("levelGain")->number, 0.5);
    m.channels[1].sourceIndex = -1;
    EXPECT_EQ(s->describe(false).find("channels")->items[1].find("levelGain")->number, 1.0);
}

TEST(DocumentReport, SampleLengthsAndLostGroups) {
    auto s = toolSession();
    ZovEditModel& m = s->editModel();
    ui::zovedit::logic::ZChip& chip = m.chips[0];
    struct Case {
        std::uint64_t start, end, rate;
        double ms;
    };
    // The length is (end - start) * 1000 / rate, rounded to 0.1 ms. Three frames at 44100 are
    // 0.068 ms and show as 0.1, a single frame is 0.023 ms and shows as 0. A rate of 0 must give 0
    // rather than a division by zero.
    const Case cases[] = {{0, 4410, 44100, 100}, {10, 13, 44100, 0.1}, {0, 1, 44100, 0}, {0, 4410, 0, 0},
                          {0, 48, 48000, 1}};
    for (const Case& c : cases) {
        chip.playbackStart = c.start;
        chip.playbackEnd = c.end;
        chip.rate = c.rate;
        EXPECT_EQ(s->sampleJson(chip).find("lengthMs")->number, c.ms) << c.start << "-" << c.end << "@" << c.rate;
    }
    // No band has this id. The sample reports group 0, which no real group uses because their
    // numbers start at 1, and it is counted in no group: the sums come to 3 of the 4 samples.
    chip.band = 999;
    const json::Value lost = s->sampleJson(chip);
    EXPECT_EQ(lost.find("group")->number, 0);
    EXPECT_EQ(lost.find("groupName")->text, "");
    std::uint64_t counted = 0;
    for (const auto& g : s->groupsJson().items) counted += static_cast<std::uint64_t>(g.find("samples")->number);
    EXPECT_EQ(counted, 3u);
}

TEST(DocumentReport, RemovedSamplesAreInNoListUntilUndone) {
    auto s = toolSession();
    Failure f;
    ZovEditModel& m = s->editModel();
    // Opening and closing a history step around the command records it there, so that the "undo"
    // step below has something to take back.
    s->history->beginStep("delete-samples");
    // The number is a sample's id and not the one in its name: id 3 is "hit 2". It was the only
    // sample of the second articulation, whose count therefore drops to 0.
    ASSERT_TRUE(m.runCmd(RemoveSamplesCmd::forSamples(m, {3})));
    s->history->endStep();
    json::Value r = s->describe(true);
    EXPECT_EQ(r.find("sampleCount")->number, 3);
    EXPECT_EQ(names(*r.find("samples")), (std::vector<std::string>{"hit 1", "hit 3", "hit 4"}));
    EXPECT_EQ(r.find("articulations")->items[1].find("samples")->number, 0);
    ASSERT_TRUE(s->runStep(*json::parse("{\"do\": \"undo\"}"), f));
    r = s->describe(true);
    EXPECT_EQ(names(*r.find("samples")), (std::vector<std::string>{"hit 1", "hit 2", "hit 3", "hit 4"}));
}

TEST(DocumentReport, WordsForDrumTypesAndChannelKinds) {
    auto s = toolSession();
    // The position in the array is the stored drum type. Types 0 to 4 have words of their own; 5
    // and 6 check that a value beyond them reads "unknown".
    const char* words[] = {"kick", "snare", "hi-hat", "tom", "cymbal", "unknown", "unknown"};
    for (std::uint8_t t = 0; t < 7; ++t) {
        s->editModel().drumType = t;
        EXPECT_EQ(s->describe(false).find("drumType")->text, words[t]);
    }
    s->editModel().channels[1].storedKind = 6;
    EXPECT_EQ(s->describe(false).find("channels")->items[1].find("kind")->text, "custom");
}

}  // namespace
}  // namespace tw6::maker::cli
