/*
 * Checks how room samples are paired with the direct sample they belong to. A name is reduced to a
 * key by dropping its mic labels, and a room pairs with the one direct that has the same key and
 * articulation. Links already stored in the model are honoured before names are tried. Pairing
 * edits the rows in place, writing the room's direct_uid, the direct's link slots and the room's
 * group, and returns notes for the rooms it could not settle. The tests therefore build a fresh
 * model for each run and look at both the rows and the notes.
 */
#include "editing/RoomPairing.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <set>

#include "format/SmplChunk.h"

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::fmt::SmplEntry;
using tw6::fmt::Zov6Model;

// Expected from micLabelEnd when no label starts at the given position.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

struct KeyCase {
    const char* name;
    const char* key;
};

TEST(RoomPairingKey, StripsCaseAndMicLabels) {
    // Keys are lower case, and a run of separators becomes one space, with none left at either
    // end. Labels count only as whole words, so "Directional" and "Roomy" stay. In "Snare room.b"
    // the dot does not join the b to the label: only "room" goes and "snare b" is left, while
    // "Snare room b" loses both.
    const KeyCase cases[] = {
        {"Snare 3 Room A", "snare 3"},
        {"Snare_3_Direct", "snare 3"},
        {"SNARE 3 CLOSE", "snare 3"},
        {"Room A Snare 3", "snare 3"},
        {"Kick OH L", "kick l"},
        {"Directional Kick", "directional kick"},
        {"Snare room.b", "snare b"},
        {"Snare room b", "snare"},
        {"Room A", ""},
        // The room label stops before its last separator, so the next label
        // still starts behind one.
        {"Kick Room Close", "kick"},
        {"Kick Room-2", "kick"},
        {"Kick Room", "kick"},
        {"Kick Roomy", "kick roomy"},
        {"Snare RoomB", "snare"},  // a slot name needs no separator before it
        {"Drum Rooms", "drum rooms"},
        {"Room.Close Hat", "hat"},
        {"Kick Overheads", "kick"},
        {"Kick Overhead", "kick"},
        {"Kick  -- 1 __ Direct", "kick 1"},
        {"Tom.Close.2", "tom 2"},
        {"", ""},
        {"\xC3\x89tude Direct", "\xC3\x89tude"},  // non-ASCII bytes pass unchanged
    };
    for (const KeyCase& c : cases) EXPECT_EQ(roomPairingKey(c.name), c.key) << c.name;
}

TEST(RoomPairingKey, MicLabelEnds) {
    struct Case {
        const char* text;
        std::size_t position;
        std::size_t end;
    };
    // The result is the index just past the label. "room_3 x" gives 6: four letters, one separator
    // and a one-character slot name. In "room ab" the a runs on into b, so it is no slot name and
    // the label ends at 4. Position 5 of "snare room a" is the space before the label, and
    // position 5 of "x" lies past the text; neither starts a label.
    const Case cases[] = {
        {"direct", 0, 6},          {"direct ", 0, 6},       {"directs", 0, kNone},
        {"close-up", 0, 5},        {"oh", 0, 2},            {"ohm", 0, kNone},
        {"overheads l", 0, 9},     {"overhead l", 0, 8},    {"room", 0, 4},
        {"room  ", 0, 6},          {"room a", 0, 6},        {"room_3 x", 0, 6},
        {"room ab", 0, 4},         {"room.b", 0, 4},        {"roomx", 0, kNone},
        {"snare room a", 6, 12},   {"snare room a", 5, kNone}, {"x", 5, kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::micLabelEnd(c.text, c.position), c.end) << c.text << " @" << c.position;
}

// Channels: 1 Direct, 2 Room A, 3 Room B, 4 a second Direct channel.
const std::map<std::uint64_t, int> kKinds = {{1, 0}, {2, 1}, {3, 2}, {4, 0}};

// Builds a sample row. layer_id takes the channel, which kKinds turns into direct, Room A or Room
// B, and band_id takes the dynamic group that a pair has to share. Passing nullopt as the name
// makes an unnamed row.
SmplEntry row(std::uint64_t uid, std::optional<std::string> name, std::uint64_t channel, std::uint64_t band,
              std::uint64_t articulation = 1) {
    SmplEntry r;
    r.uid = uid;
    r.audi_uid = uid;
    r.name = std::move(name);
    r.layer_id = channel;
    r.articulation_id = articulation;
    r.band_id = band;
    return r;
}

// Reads the link slots of row i. Index 0 holds the uid of the Room A sample and index 1 that of
// Room B, with 0 for an empty slot. The result is empty when the row carries no links at all.
std::optional<std::array<std::uint64_t, 3>> linksOf(const Zov6Model& m, std::size_t i) {
    return tw6::fmt::readRoomLinks(m.samples[i]);
}

// The lambda keeps its own copy of the set, so the query stays valid after the argument is gone. A
// uid in the set is a manually placed row, whose group pairing must not change.
SortLockQuery lockedUids(std::set<std::uint64_t> uids) {
    return [uids](std::uint64_t uid) { return uids.count(uid) != 0; };
}

TEST(PairRoomSamples, NameMatchMovesAnUnlockedRoomIntoItsDirectsGroup) {
    Zov6Model m;
    // Both names reduce to "snare 3" in articulation 1, and only one direct has that key, so the
    // match is unique.
    m.samples = {row(1, "Snare 3 Direct", 1, 2), row(2, "Snare 3 Room A", 2, 1)};
    const auto notes = pairRoomSamples(m, kKinds, lockedUids({}));
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(m.samples[1].band_id, 2u);
    EXPECT_EQ(m.samples[1].direct_uid, 1u);
    // A pair is recorded on both sides: the room names its direct in direct_uid and the direct
    // names the room in a slot. The room itself carries no slots.
    EXPECT_EQ(linksOf(m, 0), (std::array<std::uint64_t, 3>{2, 0, 0}));
    EXPECT_FALSE(linksOf(m, 1));
}

TEST(PairRoomSamples, ALockedRoomInAnotherGroupIsNotedAndLeftUnpaired) {
    Zov6Model m;
    m.samples = {row(1, "Snare 3 Direct", 1, 2), row(2, "Snare 3 Room A", 2, 1)};
    const auto notes = pairRoomSamples(m, kKinds, lockedUids({2}));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0],
              "Manually placed room sample Snare 3 Room A must share its direct sample's dynamic group before saving.");
    // A refused pair leaves no half-written state: the group, direct_uid and the direct's slots
    // are all as before.
    EXPECT_EQ(m.samples[1].band_id, 1u);
    EXPECT_FALSE(m.samples[1].direct_uid);
    EXPECT_FALSE(linksOf(m, 0));
}

TEST(PairRoomSamples, ALockedRoomInTheSameGroupPairs) {
    Zov6Model m;
    m.samples = {row(1, "Snare 3 Direct", 1, 2), row(2, "Snare 3 Room A", 2, 2)};
    // The lock matters only when pairing would have to move the room. Here both rows are already
    // in group 2.
    EXPECT_TRUE(pairRoomSamples(m, kKinds, lockedUids({2})).empty());
    EXPECT_EQ(m.samples[1].direct_uid, 1u);
}

TEST(PairRoomSamples, NotesForAmbiguousTakenAndUnnamedRooms) {
    struct Case {
        const char* what;
        std::vector<SmplEntry> rows;
        std::vector<std::string> notes;
    };
    // In the first case Direct and Close are both stripped and channel 4 is also direct, so "kick
    // 1" names two directs and neither is chosen. In the second, "Room A" and "Room-A" give the
    // same key and slot, and the earlier row takes it. The articulation is part of the match, so
    // equal names in articulations 1 and 2 do not pair.
    const Case cases[] = {
        {"two directs share the key",
         {row(1, "Kick 1 Direct", 1, 1), row(2, "Kick 1 Close", 4, 1), row(3, "Kick 1 Room A", 2, 1)},
         {"No unique direct match for Kick 1 Room A"}},
        {"second room of one slot",
         {row(1, "Kick 1 Direct", 1, 1), row(2, "Kick 1 Room A", 2, 1), row(3, "Kick 1 Room-A", 2, 1)},
         {"No unique direct match for Kick 1 Room-A"}},
        {"room without a name", {row(1, "Kick 1 Direct", 1, 1), row(2, std::nullopt, 2, 1)},
         {"No unique direct match for room sample"}},
        {"no direct of that articulation", {row(1, "Kick 1 Direct", 1, 1, 1), row(2, "Kick 1 Room A", 2, 1, 2)},
         {"No unique direct match for Kick 1 Room A"}},
        {"notes in row order",
         {row(1, std::nullopt, 2, 1), row(2, "Tom Direct", 1, 1), row(3, "Kick Room B", 3, 1)},
         {"No unique direct match for room sample", "No unique direct match for Kick Room B"}},
    };
    for (const Case& c : cases) {
        Zov6Model m;
        m.samples = c.rows;
        EXPECT_EQ(pairRoomSamples(m, kKinds, lockedUids({})), c.notes) << c.what;
    }
}

TEST(PairRoomSamples, SecondRoomOfATakenSlotStaysUnpairedWhileTheFirstPairs) {
    Zov6Model m;
    m.samples = {row(1, "Kick 1 Direct", 1, 1), row(2, "Kick 1 Room A", 2, 1), row(3, "Kick 1 Room-A", 2, 1)};
    pairRoomSamples(m, kKinds, lockedUids({}));
    // Rooms are settled in row order, so row 2 gets the slot and row 3 keeps no direct_uid that
    // would claim it too.
    EXPECT_EQ(m.samples[1].direct_uid, 1u);
    EXPECT_FALSE(m.samples[2].direct_uid);
    EXPECT_EQ(linksOf(m, 0), (std::array<std::uint64_t, 3>{2, 0, 0}));
}

TEST(PairRoomSamples, RoomBTakesTheSecondSlot) {
    Zov6Model m;
    m.samples = {row(1, "Kick Direct", 1, 1), row(2, "Kick Room B", 3, 1)};
    EXPECT_TRUE(pairRoomSamples(m, kKinds, lockedUids({})).empty());
    // Channel 3 is kind 2, Room B, which belongs at index 1 of the links.
    EXPECT_EQ(linksOf(m, 0), (std::array<std::uint64_t, 3>{0, 2, 0}));
}

TEST(PairRoomSamples, AStoredLinkInTheWrongSlotIsDroppedAndTheRoomPairedByName) {
    Zov6Model m;
    m.samples = {row(1, "Kick Direct", 1, 1), row(2, "Kick Room A", 2, 1)};
    setRoomLinks(m.samples[0], {0, 2, 0});  // slot 2, but the room is on Room A
    EXPECT_TRUE(pairRoomSamples(m, kKinds, lockedUids({})).empty());
    // The dropped link does not block the name match: both names give "kick", so uid 2 ends up in
    // slot 1, where its channel belongs.
    EXPECT_EQ(linksOf(m, 0), (std::array<std::uint64_t, 3>{2, 0, 0}));
    EXPECT_EQ(m.samples[1].direct_uid, 1u);
}

TEST(PairRoomSamples, StoredPairsSurviveDifferentNamesAndRepeatedSaves) {
    // From the room's direct_uid alone, and from the direct's links alone.
    for (bool viaRoom : {true, false}) {
        Zov6Model m;
        // The keys "snare" and "something else" differ, so only the stored link can pair these
        // rows, whichever side holds it.
        m.samples = {row(1, "Snare Direct", 1, 2), row(2, "Something Else", 2, 1)};
        if (viaRoom)
            m.samples[1].direct_uid = 1;
        else
            setRoomLinks(m.samples[0], {2, 0, 0});
        // The second pass runs on the first one's output. It must change nothing, or each save
        // would alter the file again.
        for (int save = 0; save < 2; ++save) {
            EXPECT_TRUE(pairRoomSamples(m, kKinds, lockedUids({})).empty());
            EXPECT_EQ(m.samples[1].direct_uid, 1u);
            EXPECT_EQ(m.samples[1].band_id, 2u);
            EXPECT_EQ(linksOf(m, 0), (std::array<std::uint64_t, 3>{2, 0, 0}));
        }
    }
}

TEST(PairRoomSamples, AStoredRoomPairLosesToTheDirectsOwnLinkForThatSlot) {
    Zov6Model m;
    m.samples = {row(1, "Kick Direct", 1, 1), row(2, "Kick Room A", 2, 1), row(3, "Other", 2, 1)};
    setRoomLinks(m.samples[0], {2, 0, 0});
    m.samples[2].direct_uid = 1;  // claims the slot room 2 already holds
    // The direct's own slot wins, so row 3's claim fails. It is then tried by name, but "other"
    // matches no direct, so it gets a note and its direct_uid is cleared.
    const auto notes = pairRoomSamples(m, kKinds, lockedUids({}));
    EXPECT_EQ(notes, std::vector<std::string>{"No unique direct match for Other"});
    EXPECT_FALSE(m.samples[2].direct_uid);
    EXPECT_EQ(linksOf(m, 0), (std::array<std::uint64_t, 3>{2, 0, 0}));
}

TEST(PairRoomSamples, ALockedStoredPairInAnotherGroupKeepsThePairAndGetsANote) {
    Zov6Model m;
    m.samples = {row(1, "Kick Direct", 1, 2), row(2, "Kick Room A", 2, 1)};
    m.samples[1].direct_uid = 1;
    const auto notes = pairRoomSamples(m, kKinds, lockedUids({2}));
    ASSERT_EQ(notes.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix alone.
    EXPECT_EQ(notes[0].rfind("Manually placed room sample Kick Room A", 0), 0u);
    EXPECT_EQ(m.samples[1].band_id, 1u);
    // Unlike a new match by name, a stored pair survives the lock. Only the move to group 2 is
    // held back, and the note reports it.
    EXPECT_EQ(m.samples[1].direct_uid, 1u);
    EXPECT_EQ(linksOf(m, 0), (std::array<std::uint64_t, 3>{2, 0, 0}));
}

TEST(PairRoomSamples, ARoomLinkedFromTwoDirectsMovesOnlyWhenTheyAgree) {
    // With 3 both directs sit in group 3 and the room moves there from 1. With 4 they disagree, so
    // no group suits both and the room stays in 1, without a note.
    for (std::uint64_t secondBand : {3u, 4u}) {
        Zov6Model m;
        m.samples = {row(1, "A Direct", 1, 3), row(2, "B Direct", 4, secondBand), row(3, "Room", 2, 1)};
        setRoomLinks(m.samples[0], {3, 0, 0});
        setRoomLinks(m.samples[1], {3, 0, 0});
        EXPECT_TRUE(pairRoomSamples(m, kKinds, lockedUids({})).empty());
        EXPECT_EQ(m.samples[2].band_id, secondBand == 3 ? 3u : 1u);
        // direct_uid has room for one direct, here the first, while the second direct still keeps
        // its link to the room.
        EXPECT_EQ(m.samples[2].direct_uid, 1u);
        EXPECT_EQ(linksOf(m, 1), (std::array<std::uint64_t, 3>{3, 0, 0}));
    }
}

TEST(PairRoomSamples, GroupsCompareAsOptionalValues) {
    Zov6Model m;
    m.samples = {row(1, "Kick Direct", 1, 1), row(2, "Kick Room A", 2, 2)};
    m.samples[0].band_id.reset();
    pairRoomSamples(m, kKinds, lockedUids({}));
    // The room starts in group 2 and its direct in none. These differ, so the room takes over the
    // missing value; it is not read as some default group.
    EXPECT_FALSE(m.samples[1].band_id);  // absent, like its direct's
}

TEST(PairRoomSamples, ChannelAndArticulationIdsDefaultToOne) {
    Zov6Model m;
    m.samples = {row(1, "Kick Direct", 1, 1), row(2, "Kick Room A", 2, 1)};
    // With both fields absent, the row must still count as a direct in articulation 1, the
    // articulation that row() gives the room; otherwise no direct would match.
    m.samples[0].layer_id.reset();  // channel 1: Direct
    m.samples[0].articulation_id.reset();
    EXPECT_TRUE(pairRoomSamples(m, kKinds, lockedUids({})).empty());
    EXPECT_EQ(m.samples[1].direct_uid, 1u);
}

TEST(PairRoomSamples, ChannelsMissingFromTheKindMapAreDirect) {
    Zov6Model m;
    // Channel 9 has no entry in kKinds, yet its row serves as the direct.
    m.samples = {row(1, "Kick Direct", 9, 1), row(2, "Kick Room A", 2, 1)};
    EXPECT_TRUE(pairRoomSamples(m, kKinds, lockedUids({})).empty());
    EXPECT_EQ(m.samples[1].direct_uid, 1u);
}

TEST(PairRoomSamples, StaleLinksOnRowsOutsideAnyPairAreRemovedAndExtrasStaySorted) {
    Zov6Model m;
    m.samples = {row(1, "Kick Direct", 1, 1), row(2, "Tom Direct", 1, 1), row(3, "Kick Room A", 2, 1)};
    m.samples[1].extras.push_back(tw6::fmt::makeRoomLinksKv({77, 0, 0}));  // names no row
    // Row 1 already holds an extra with key 1003 when pairing adds its links under key 26.
    // Appending them would leave 1003 before 26, so they have to be inserted in key order.
    m.samples[0].extras.push_back({1003, {0xF5}});
    EXPECT_TRUE(pairRoomSamples(m, kKinds, lockedUids({})).empty());
    EXPECT_TRUE(m.samples[1].extras.empty());
    ASSERT_EQ(m.samples[0].extras.size(), 2u);
    EXPECT_EQ(m.samples[0].extras[0].key, 26u);
    EXPECT_EQ(m.samples[0].extras[1].key, 1003u);
}

TEST(DirectIndex, IndexesEveryRowByUidAndDirectsByKey) {
    Zov6Model m;
    m.samples = {row(5, "Kick Direct", 1, 1), row(6, "Kick Room A", 2, 1), row(7, std::nullopt, 1, 1, 2)};
    // The index points into m.samples, so anything that makes that vector reallocate leaves it
    // dangling.
    const DirectIndex index = indexDirects(m, kKinds);
    EXPECT_EQ(index.rowsByUid.size(), 3u);
    EXPECT_EQ(index.rowsByUid.at(6), &m.samples[1]);
    // The room is left out here, though it is found by uid. The unnamed direct is filed under an
    // empty key in articulation 2, so the two directs give two entries.
    EXPECT_EQ(index.directsByName.size(), 2u);
    EXPECT_EQ(index.directsByName.at({1, "kick"}).front(), &m.samples[0]);
    EXPECT_EQ(index.directsByName.at({2, ""}).front(), &m.samples[2]);
    EXPECT_EQ(uniqueNameMatch(index, m.samples[1]), &m.samples[0]);
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
