// Room pairing: every room sample (Room A, B or C) plays together with one
// direct sample. A save derives the pairs afresh from the rows it is about to
// write: pairs the file already records are kept while they still hold, any
// other room sample is matched by name (case and mic label ignored) with the
// only direct sample of its articulation, and moves into that sample's dynamic
// group unless its placement is locked. What cannot be paired becomes a note;
// a save with notes is not carried out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "format/Zov6Model.h"

namespace tw6::ui::zovedit::logic {

class ZovEditModel;

// The name two samples of one take share once case and mic label are gone:
// "Snare 3 Room A", "Snare_3_Direct" and "SNARE 3 CLOSE" all give "snare 3".
std::string roomPairingKey(std::string name);

namespace detail {
// End of the mic label ("direct", "close", a room label, "oh", "overheads",
// "overhead") that starts at `position` of the lower-cased `text`, or the
// largest size_t when none starts there.
std::size_t micLabelEnd(const std::string& text, std::size_t position);
}  // namespace detail

// The direct rows of one model by (articulation id, pairing key), and every
// row by uid. It points into the model's row list: valid while that list is
// not resized; changing a row's fields leaves it valid.
struct DirectIndex {
    std::map<std::pair<std::uint64_t, std::string>, std::vector<tw6::fmt::SmplEntry*>> directsByName;
    std::map<std::uint64_t, tw6::fmt::SmplEntry*> rowsByUid;
};

// `kinds` maps channel id to channel kind; a channel id it lacks counts as
// Direct, and a row without a channel id has channel 1.
DirectIndex indexDirects(tw6::fmt::Zov6Model& model, const std::map<std::uint64_t, int>& kinds);

// The one direct row under the room row's articulation and pairing key, or
// null when there is none or more than one.
tw6::fmt::SmplEntry* uniqueNameMatch(const DirectIndex& index, const tw6::fmt::SmplEntry& room);

// Replaces the row's room links (extension 26) with `links`, keeping the
// extras in ascending key order.
void setRoomLinks(tw6::fmt::SmplEntry& row, const std::array<std::uint64_t, 3>& links);

// The working state of one pairing.
struct RoomPairing {
    std::map<std::uint64_t, std::array<std::uint64_t, 3>> links;       // direct uid -> Room A, B, C uids
    std::set<std::pair<std::uint64_t, int>> takenSlots;                 // (direct uid, slot 1..3)
    std::map<std::uint64_t, std::vector<tw6::fmt::SmplEntry*>> directsOf;  // room uid -> its directs, link order
};

// Whether the sample with this uid is locked in its dynamic group.
using SortLockQuery = std::function<bool(std::uint64_t uid)>;

// Pairs every room row of `model` in place and returns the notes, in row
// order: "No unique direct match for <name>" and "Manually placed room sample
// <name> must share its direct sample's dynamic group before saving.".
// `kinds` maps channel id to kind (0 Direct, 1 to 3 Room A to C); rows of any
// other kind are neither direct nor room and are left alone.
std::vector<std::string> pairRoomSamples(tw6::fmt::Zov6Model& model, const std::map<std::uint64_t, int>& kinds,
                                         const SortLockQuery& sortLocked);

// The pairing of a save: each channel's kind as the edit gives it for a
// library of this system (`channelKinds(true)`, by channel id), and each
// room sample's lock from its live sample in the edit.
std::vector<std::string> pairRoomSamples(tw6::fmt::Zov6Model& model, const ZovEditModel& edit);

// The advice that follows the notes wherever a save shows them.
inline constexpr const char* kRoomPairingAdvice =
    "Give each room recording the same name as its direct recording, apart from the mic label.";

}  // namespace tw6::ui::zovedit::logic
