/*
 * Checks what the edit model works out from its channels, groups, samples and filter, from channel
 * kinds and names to a sample's rank and the next room to offer. Some tests fill a bare model's
 * lists by hand; others open a small library first, since ranks, room offers and the checks for
 * empty groups depend on its samples. The tables stream each case's text, so a failure tells which
 * row broke.
 */
#include <gtest/gtest.h>

#include "editing/ZovEditModel.h"
#include "support/EditModelFixtures.h"
#include "support/EditModelInvariants.h"

namespace tw6::ui::zovedit::logic {
namespace {

using test::layerDef;
using test::sampleRow;

struct Chan {
    bool fromFile;
    std::optional<std::uint64_t> kind;  // stored kind (file) or editor kind
};

// A channel from the file gets a source index and has its kind in storedKind; one made in the
// editor keeps the default source index and has its kind in editorKind.
ZovEditModel::NamedDef makeChannel(const Chan& c, std::size_t i) {
    ZovEditModel::NamedDef d;
    d.id = i + 1;
    d.name = "c" + std::to_string(i);
    if (c.fromFile) {
        d.sourceIndex = static_cast<std::int32_t>(i);
        d.storedKind = c.kind;
    } else {
        d.editorKind = c.kind;
    }
    return d;
}

TEST(ModelQueries, ChannelKinds) {
    const std::optional<std::uint64_t> none;
    struct Case {
        const char* what;
        std::vector<Chan> channels;
        bool importMode;
        std::vector<int> kinds;
    };
    // In the first row, channel 0 has no stored kind and reads as 6, channel 1 is stored as 6 and
    // takes the free 0, and channel 2, also stored as 6, takes the next free kind, 1. In these
    // rows a stored 6 stays 6 only when 0 to 3 are all taken, and -1 stands for a channel that
    // gets no kind.
    const Case cases[] = {
        {"custom file channels: the first becomes Direct", {{true, none}, {true, 6}, {true, 6}}, false, {6, 0, 1}},
        {"library made here: absent is Direct", {{true, 1}, {true, none}, {true, none}}, true, {1, 0, 0}},
        {"opened file: absent is Custom", {{true, 1}, {true, none}, {true, none}}, false, {1, 6, 6}},
        {"kind too large for the list", {{true, 0}, {true, std::uint64_t{1} << 31}}, false, {0, -1}},
        {"kind too large, import mode: a room", {{true, 0}, {true, std::uint64_t{1} << 31}}, true, {0, 1}},
        {"editor room channel, import mode", {{true, 0}, {false, 3}}, true, {0, 1}},
        {"editor room channel, opened file", {{true, 0}, {false, 3}}, false, {0, 3}},
        {"editor channel without a room kind", {{true, 0}, {false, 5}, {false, none}}, false, {0, 1, 2}},
        {"custom beside a Direct", {{true, 0}, {true, 6}}, false, {0, 1}},
        {"custom when the rooms are taken", {{true, 0}, {true, 1}, {true, 2}, {true, 3}, {true, 6}}, false,
         {0, 1, 2, 3, 6}},
        {"no room left for an editor channel", {{true, 0}, {true, 1}, {true, 2}, {true, 3}, {false, none}}, true,
         {0, 1, 2, 3, -1}},
        {"editor Direct stays Direct in import mode", {{false, 0}, {false, 1}}, true, {0, 1}},
    };
    for (const Case& c : cases) {
        ZovEditModel m;
        for (std::size_t i = 0; i < c.channels.size(); ++i) m.channels.push_back(makeChannel(c.channels[i], i));
        EXPECT_EQ(m.channelKinds(c.importMode), c.kinds) << c.what;
    }
}

TEST(ModelQueries, DisplayOrderIsStableById) {
    ZovEditModel m;
    for (std::uint64_t id : {3, 1, 3, 2}) {
        ZovEditModel::NamedDef d;
        d.id = id;
        m.articulations.push_back(d);
    }
    // The result holds positions, not ids. Ids 3, 1, 3, 2 sort to positions 1, 3, 0, 2: the two 3s
    // keep their order, 0 before 2, which an unstable sort would not promise.
    EXPECT_EQ(m.displayOrder(false), (std::vector<std::uint32_t>{1, 3, 0, 2}));
    EXPECT_TRUE(m.displayOrder(true).empty());
}

TEST(ModelQueries, DisplayName) {
    ZovEditModel m;
    m.newZov();
    ZChip chip;
    chip.band = m.bandIds[1];
    EXPECT_EQ(m.displayName(chip, 0), "Soft 1");
    EXPECT_EQ(m.displayName(chip, 2), "Soft 3");
    // No group has this id, so the name falls back to "Sample". Positions count from 0 and names
    // from 1, so 4 gives 5. A name of the chip's own, set below, replaces all of this.
    chip.band = 77;
    EXPECT_EQ(m.displayName(chip, 4), "Sample 5");
    chip.name = "Rimshot";
    EXPECT_EQ(m.displayName(chip, 4), "Rimshot");
}

TEST(ModelQueries, RankAndRangeSelectionFollowTheFilter) {
    ZovEditModel m;
    // One group; samples alternate between channels 0 and 1.
    test::openModel(m, test::spreadLibrary(8, 2, 1, 1));
    for (std::uint64_t uid = 1; uid <= 8; ++uid) EXPECT_EQ(m.rankOf(*m.liveChip(uid)), uid - 1);
    m.filter = {1, -1};  // uids 2, 4, 6, 8
    // Rank counts the shown samples ahead of this one: uids 2 and 4 come before 6, giving 2, and
    // the same two come before the hidden 5.
    EXPECT_EQ(m.rankOf(*m.liveChip(6)), 2u);
    EXPECT_EQ(m.rankOf(*m.liveChip(5)), 2u) << "a hidden sample: the row it would take";
    EXPECT_EQ(m.rankOf(*m.liveChip(1)), 0u);
    m.selection = {1};
    m.anchorUid = 1;
    // The ends come in reverse order and still select 4 to 8. The hidden 5 and 7 are left out, the
    // earlier selection is dropped and the anchor stays where it was.
    m.selectRange(*m.liveChip(8), *m.liveChip(4));
    EXPECT_EQ(m.selection, (std::unordered_set<std::uint64_t>{4, 6, 8}));
    EXPECT_EQ(m.anchorUid, 1u);
    m.filter = {};
    m.selectRange(*m.liveChip(3), *m.liveChip(3));
    EXPECT_EQ(m.selection, (std::unordered_set<std::uint64_t>{3}));
    ZChip stranger;
    stranger.band = 99;
    EXPECT_EQ(m.rankOf(stranger), 0u);
}

TEST(ModelQueries, NextRoomChannel) {
    struct Case {
        const char* what;
        std::vector<fmt::LayerDef> layers;
        std::vector<std::uint64_t> sampleLayers;  // one sample per entry
        std::vector<std::size_t> shown;           // channel indices marked shown
        RoomOffer offer;
    };
    // An offer holds the room's kind, the position of an existing channel to reuse or -1 for none,
    // and whether there is a room to offer at all. In the last row A and C have samples and B is
    // shown, so kinds 1 to 3 are gone.
    const Case cases[] = {
        {"only Direct", {layerDef(1, "D", 0)}, {1}, {}, {1, -1, true}},
        {"Room A hidden and empty", {layerDef(1, "D", 0), layerDef(2, "A", 1)}, {1}, {}, {1, 1, true}},
        {"Room A in use", {layerDef(1, "D", 0), layerDef(2, "A", 1)}, {1, 2}, {}, {2, -1, true}},
        {"Room A shown", {layerDef(1, "D", 0), layerDef(2, "A", 1)}, {1}, {1}, {2, -1, true}},
        {"every room used or shown",
         {layerDef(1, "D", 0), layerDef(2, "A", 1), layerDef(3, "B", 2), layerDef(4, "C", 3)}, {1, 2, 4}, {2},
         {0, 0, false}},
    };
    for (const Case& c : cases) {
        fmt::Zov6Model lib;
        lib.mtad.layers = c.layers;
        std::uint64_t uid = 1;
        for (std::uint64_t layer : c.sampleLayers) lib.samples.push_back(sampleRow(uid++, layer, std::nullopt, std::nullopt));
        lib.mtad.next_uid = uid;
        ZovEditModel m;
        test::openModel(m, lib);
        // Marked only after opening, which is what fills the channel list.
        for (std::size_t i : c.shown) m.channels[i].shown = true;
        EXPECT_EQ(m.nextRoomChannel(), c.offer) << c.what;
    }
}

// The check for empty groups covers channels and articulations alike. One model is reopened as the
// library grows, so its answer has to follow the current contents.
TEST(ModelQueries, EmptyGroupsAndReplacedAudio) {
    fmt::Zov6Model lib;
    lib.mtad.layers = {layerDef(1, "Direct", 0), layerDef(2, "Room A", 1)};
    lib.samples = {sampleRow(1, 1, std::nullopt, std::nullopt)};
    lib.mtad.next_uid = 2;
    ZovEditModel m;
    test::openModel(m, lib);
    EXPECT_TRUE(m.hasEmptyGroups()) << "Room A has no sample";
    lib.samples.push_back(sampleRow(2, 2, std::nullopt, std::nullopt));
    lib.mtad.next_uid = 3;
    test::openModel(m, lib);
    EXPECT_FALSE(m.hasEmptyGroups());
    lib.mtad.articulations = {test::articulationDef(1), test::articulationDef(2)};
    test::openModel(m, lib);
    EXPECT_TRUE(m.hasEmptyGroups()) << "articulation 2 has no sample";
    m.resetAll();
    EXPECT_FALSE(m.hasEmptyGroups()) << "nothing to be empty";

    test::openModel(m, test::spreadLibrary(3, 1, 1, 1));
    EXPECT_FALSE(m.anyAudioReplaced());
    ASSERT_TRUE(m.replaceSampleAudio(2, 44100, 32, 1, 100, 0.1, 3, 0, 0, std::nullopt, {}));
    EXPECT_TRUE(m.anyAudioReplaced());
    // A removed sample's replaced audio does not count.
    m.retireLive(2);
    EXPECT_FALSE(m.anyAudioReplaced());
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
