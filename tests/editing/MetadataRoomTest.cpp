// The room the metadata leaves its texts: the record an edit is judged by is
// the one a save writes, trying an edit leaves the library alone, and a
// refusal names the text to shorten.
#include "editing/MetadataRoom.h"

#include "editing/DynamicsArithmetic.h"
#include "editing/SaveSnapshot.h"
#include "editing/StructureEdits.h"
#include "editing/ZovEditViewModel.h"
#include "support/EditModelFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw6::maker {
namespace {

using namespace ui::zovedit::logic;

// Every kind of command a step or the editor checks, each on top of the
// ones before it: the record tried on the copy equals the record the save
// makes once the command has run, and the trial itself counts no edit.
TEST(MetadataRoom, TheRecordTriedOnACopyIsTheOneASaveWrites) {
    ZovEditViewModel vm;
    ASSERT_TRUE(vm.openLegacyModel(std::make_shared<const fmt::Zov6Model>(test::spreadLibrary(6, 2, 2, 3)), ""));
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<ZovCmd>(ZovEditModel&)>>> commands = {
        {"rename a group",
         [](ZovEditModel& m) {
             auto cmd = std::make_unique<RenameBandCmd>();
             cmd->id = m.bands[1].id;
             cmd->oldName = m.bands[1].name;
             cmd->newName = "Middle of the road";
             return cmd;
         }},
        {"move a divider",
         [](ZovEditModel& m) {
             auto cmd = std::make_unique<SetBoundsCmd>();
             const ImpulseSolution solved = solveImpulses({37, 90});
             cmd->oldBounds = m.bounds;
             cmd->oldImpulses = m.impulses;
             cmd->newBounds = solved.bounds;
             cmd->newImpulses = solved.impulses;
             return cmd;
         }},
        {"add a group",
         [](ZovEditModel& m) {
             auto cmd = std::make_unique<AddBandCmd>();
             const ImpulseSolution solved = solveImpulses({37, 64, 90});
             cmd->index = 2;
             cmd->id = m.nextBandId++;
             cmd->bandName = "New";
             cmd->oldBounds = m.bounds;
             cmd->oldImpulses = m.impulses;
             cmd->newBounds = solved.bounds;
             cmd->newImpulses = solved.impulses;
             return cmd;
         }},
        {"add an articulation",
         [](ZovEditModel&) {
             auto cmd = std::make_unique<AddDefCmd>();
             cmd->isChannel = false;
             cmd->defName = "FLAM";
             cmd->id = 9;
             return cmd;
         }},
        {"set a channel's level",
         [](ZovEditModel&) {
             auto cmd = std::make_unique<SetChannelLevelCmd>();
             cmd->index = 1;
             cmd->newLevel = 0.333;
             return cmd;
         }},
        {"set the drum type",
         [](ZovEditModel& m) {
             auto cmd = std::make_unique<SetDrumTypeCmd>();
             cmd->oldType = m.drumType;
             cmd->newType = 4;
             return cmd;
         }},
    };
    for (const auto& [what, make] : commands) {
        SCOPED_TRACE(what);
        std::unique_ptr<ZovCmd> cmd = make(vm.model);
        const std::uint64_t edits = vm.model.editCount;
        auto tried = savedMetadataAfter(vm, cmd.get());
        ASSERT_TRUE(tried.ok());
        EXPECT_EQ(vm.model.editCount, edits);
        ASSERT_TRUE(vm.model.runCmd(std::move(cmd)));
        auto saved = savedModel(vm, vm.model.name);
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(tried.value(), saved.value().mtad);
        auto now = savedMetadataAfter(vm, nullptr);
        ASSERT_TRUE(now.ok());
        EXPECT_EQ(now.value(), saved.value().mtad);
    }
}

TEST(MetadataRoom, ARecordTooLargeNamesItsLongestText) {
    fmt::MtadModel small;
    small.bands = {test::bandRecord(1, "Soft"), test::bandRecord(2, "Loud")};
    small.description = "A kit";
    const RecordText texts[] = {collectionText(), descriptionText(), groupNameText(1)};
    const std::uint64_t room = metadataTextRoom(small, descriptionText());
    ASSERT_GT(room, 60000u);
    // The room is exact: at it the record fits, one byte past it not.
    fmt::MtadModel at = small, past = small;
    at.description = std::string(room, 'd');
    past.description = std::string(room + 1, 'd');
    EXPECT_TRUE(metadataFits(at));
    EXPECT_FALSE(metadataFits(past));
    fmt::MtadModel longName = small;
    longName.bands[1].name = std::string(70000, 'n');
    fmt::MtadModel longerDescription = past;
    longerDescription.description->push_back('d');
    // Two texts that each fill the record: neither has any room beside the other.
    fmt::MtadModel crowded = small;
    crowded.collection = std::string(70000, 'c');
    crowded.description = std::string(70000, 'd');
    ASSERT_EQ(metadataTextRoom(crowded, collectionText()), 0u);

    const std::string noRoom = noRoomText("another group");
    const struct {
        const char* what;
        const fmt::MtadModel* after;
        std::span<const RecordText> texts;
        const fmt::MtadModel* before;
        std::optional<std::string> refusal;
    } cases[] = {
        {"a record that fits", &at, texts, nullptr, std::nullopt},
        {"the text past its room", &past, texts, nullptr, textTooLongText("description", room)},
        {"the longest text is named", &longName, texts, nullptr,
         textTooLongText("group name", metadataTextRoom(longName, groupNameText(1)))},
        {"no text of the step in the record", &past, {}, nullptr, noRoom},
        {"too large, and no larger than before", &past, texts, &longerDescription, std::nullopt},
        {"too large, and larger than before", &longerDescription, texts, &past,
         textTooLongText("description", room)},
        {"no room left beside the other texts", &crowded, texts, nullptr,
         "There is no room left for the collection: a zov's metadata must fit in its first 65536 bytes, and the "
         "zov's other names and texts already fill them. Shorten those first."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(metadataRefusal(*c.after, c.texts, "another group", c.before), c.refusal);
    }
    // A text the record has no place for has no room.
    EXPECT_EQ(metadataTextRoom(small, groupNameText(2)), 0u);
}

}  // namespace
}  // namespace tw6::maker
