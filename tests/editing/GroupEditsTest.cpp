// Group edits shared by the desktop editor and the recipe tool: the typed
// name's normal form and the command that deletes a group.
#include "editing/GroupEdits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing/DynamicsArithmetic.h"
#include "support/EditModelFixtures.h"
#include "support/EditModelInvariants.h"

namespace tw6::ui::zovedit::logic {
namespace {

TEST(GroupEdits, NormalisesTypedNames) {
    const struct {
        const char* typed;
        const char* name;
    } rows[] = {
        {"  soft\t", "Soft"},                  // spaces and tabs go, first letter up
        {" \t ", ""},                          // blanks only: nothing
        {"", ""},
        {"\xc3\xa9lan", "\xc3\xa9lan"},        // a non-ASCII first letter stays
        {"1st hit", "1st hit"},
        {"medium loud", "Medium loud"},        // only the first letter changes
        {"\nsoft\n", "\nsoft\n"},              // other blanks are part of the name
        {"Hard", "Hard"},
    };
    for (const auto& r : rows) EXPECT_EQ(normaliseGroupName(r.typed), r.name) << '"' << r.typed << '"';
}

TEST(GroupEdits, DestinationIsTheLeftNeighbourOrTheSecondGroup) {
    EXPECT_EQ(deletionDestination(0), 1);
    EXPECT_EQ(deletionDestination(1), 0);
    EXPECT_EQ(deletionDestination(4), 3);
}

class DeleteBand : public ::testing::Test {
protected:
    // 24 samples over 2 channels, 3 articulations and 4 groups: every group
    // holds samples on every page, uids 1..24.
    void SetUp() override {
        test::openModel(model, test::spreadLibrary(24, 2, 3, 4));
        model.sink = &sink;
        model.filter.channel = 0;
        model.filter.articulation = 0;
    }
    std::vector<std::uint64_t> uidsOf(std::size_t position) const {
        std::vector<std::uint32_t> rows;
        const FilterState all;
        const BandIndex& index = model.bands[position].index;
        index.slice(all, 0, index.visibleCount(all), rows);
        std::vector<std::uint64_t> out;
        for (auto r : rows) out.push_back(model.chips[r].uid);
        return out;
    }
    ZovEditModel model;
    test::UndoSink sink;
};

TEST_F(DeleteBand, RefusesTheLastGroupAndPositionsOutside) {
    EXPECT_EQ(deleteBandCommand(model, -1), nullptr);
    EXPECT_EQ(deleteBandCommand(model, 4), nullptr);
    ZovEditModel single;
    test::openModel(single, test::spreadLibrary(3, 1, 1, 1));
    EXPECT_EQ(deleteBandCommand(single, 0), nullptr);
}

TEST_F(DeleteBand, MovesEveryPageAndRemovesTheSharedDivider) {
    const std::vector<int> before = model.bounds;
    ASSERT_EQ(before.size(), 3u);
    struct Case {
        int position;
        int destination;      // position before the deletion
        std::size_t dividerGone;
    };
    for (const Case c : {Case{0, 1, 0}, Case{2, 1, 1}, Case{3, 2, 2}}) {
        SCOPED_TRACE(c.position);
        const auto moved = uidsOf(static_cast<std::size_t>(c.position));
        auto kept = uidsOf(static_cast<std::size_t>(c.destination));
        ASSERT_EQ(moved.size(), 6u);  // hidden by the filter too: all pages
        const std::uint32_t destinationId = model.bandIds[static_cast<std::size_t>(c.destination)];
        auto cmd = deleteBandCommand(model, c.position);
        ASSERT_NE(cmd, nullptr);
        EXPECT_EQ(cmd->index, c.position);
        std::vector<int> expected = before;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.dividerGone));
        EXPECT_EQ(cmd->newBounds, expected);
        ASSERT_TRUE(model.runCmd(std::move(cmd)));
        EXPECT_EQ(sink.lastDone()->name(), std::string("Delete dynamic"));
        ASSERT_EQ(model.bands.size(), 3u);
        EXPECT_EQ(model.bounds, expected);
        // The destination's own samples first, then the moved ones in order.
        const std::int32_t at = model.bandPosition(destinationId);
        ASSERT_GE(at, 0);
        kept.insert(kept.end(), moved.begin(), moved.end());
        EXPECT_EQ(uidsOf(static_cast<std::size_t>(at)), kept);
        EXPECT_TRUE(test::checkInvariants(model).empty());
        ASSERT_TRUE(sink.undo(model));
        EXPECT_EQ(model.bounds, before);
        EXPECT_EQ(model.bands.size(), 4u);
        EXPECT_EQ(uidsOf(static_cast<std::size_t>(c.position)), moved);
    }
}

TEST_F(DeleteBand, FirstGroupGivesItsRangeToTheSecondAndLastToThePrevious) {
    ASSERT_TRUE(model.runCmd(deleteBandCommand(model, 0)));
    EXPECT_EQ(model.bounds.size(), 2u);  // the second group now starts at 0
    const std::vector<int> twoLeft = model.bounds;
    ASSERT_TRUE(model.runCmd(deleteBandCommand(model, 2)));
    ASSERT_EQ(model.bounds.size(), 1u);  // the previous group now ends at 127
    EXPECT_EQ(model.bounds.front(), twoLeft.front());
}

TEST_F(DeleteBand, StoresTheDividersTheImpulsesGiveWhenInexact) {
    ZovEditModel six;
    test::openModel(six, test::spreadLibrary(6, 1, 1, 6));
    const std::vector<int> bounds = {14, 18, 50, 97, 126};
    six.applyBoundsAndImpulses(bounds, {0.05, 0.12, 0.3, 0.55, 0.9, 0.995});
    auto cmd = deleteBandCommand(six, 3);  // takes the divider 50 away
    ASSERT_NE(cmd, nullptr);
    const ImpulseSolution s = solveImpulses({14, 18, 97, 126});
    ASSERT_FALSE(s.exact);
    EXPECT_EQ(cmd->newBounds, s.bounds);
    EXPECT_EQ(cmd->newImpulses, s.impulses);
    EXPECT_EQ(cmd->oldBounds, bounds);
}

TEST_F(DeleteBand, KeepsSortLocksOfMovedSamples) {
    model.liveChip(uidsOf(1).front())->sortLocked = true;
    auto cmd = deleteBandCommand(model, 1);
    ASSERT_NE(cmd, nullptr);
    for (const auto& e : cmd->moves.entries) EXPECT_FALSE(e.setLock);
    const std::uint64_t locked = uidsOf(1).front();
    ASSERT_TRUE(model.runCmd(std::move(cmd)));
    EXPECT_TRUE(model.liveChip(locked)->sortLocked);
    EXPECT_FALSE(model.liveChip(uidsOf(0).front())->sortLocked);
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
