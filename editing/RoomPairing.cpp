/*
 * Settles which direct row each room row belongs to and writes the result back into the model's
 * rows. The main pairRoomSamples indexes the rows, collects the links stored on direct rows, then
 * those stored on room rows, and falls back on a name match only for rooms still without a link.
 * What it has accepted so far lives in one RoomPairing, filled through linkRoom, and the link
 * records are rewritten from it at the end. The overload that takes the edit derives channel kinds
 * and locks from it and hands over.
 */
#include "editing/RoomPairing.h"

#include <algorithm>
#include <limits>

#include "editing/ZovEditModel.h"
#include "format/SmplChunk.h"

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::fmt::SmplEntry;

// Cannot be mistaken for a real label end, which is at most the length of the text.
constexpr std::size_t kNoLabel = std::numeric_limits<std::size_t>::max();

// Channel kinds as the file stores them: 0 Direct, 1 to 3 Room A to C.
constexpr int kKindDirect = 0;
// A room's kind is also its slot number, and slot - 1 is its index in the array of three linked
// uids.
constexpr int kKindRoomFirst = 1;
constexpr int kKindRoomLast = 3;

// A row without a channel or articulation id belongs to id 1.
constexpr std::uint64_t kDefaultId = 1;

bool isSeparator(char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; }

// Only the byte-wise ASCII fold: names are UTF-8 and a locale-aware fold
// would make the key depend on the machine that saves.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A word label counts only as a whole word: "directional" holds no label.
std::size_t wordLabelEnd(const std::string& text, std::size_t position, const char* word) {
    const std::string_view w(word);
    // compare throws when position lies past the end of the text; micLabelEnd turns such positions
    // away before it calls here.
    if (text.compare(position, w.size(), w) != 0) return kNoLabel;
    const std::size_t end = position + w.size();
    if (end == text.size() || isSeparator(text[end])) return end;
    return kNoLabel;
}

// "room", then an optional slot name: "room", "room a", "room-2", "room.b"
// ("." closes the label, so ".b" stays), "room close" (the label stops
// before the last separator so that a following label still starts there).
std::size_t roomLabelEnd(const std::string& text, std::size_t position) {
    static constexpr std::string_view kRoom = "room";
    if (text.compare(position, kRoom.size(), kRoom) != 0) return kNoLabel;
    const std::size_t runStart = position + kRoom.size();
    std::size_t runEnd = runStart;
    while (runEnd < text.size() && (text[runEnd] == ' ' || text[runEnd] == '-' || text[runEnd] == '_')) ++runEnd;
    // Trailing separators belong to the label, so "room -" is consumed whole.
    if (runEnd == text.size()) return text.size();
    const char next = text[runEnd];
    const bool slotName = next == '1' || next == '2' || next == '3' || next == 'a' || next == 'b' || next == 'c';
    if (slotName && (runEnd + 1 == text.size() || isSeparator(text[runEnd + 1]))) return runEnd + 1;
    if (next == '.') return runEnd;
    // For "room close" the run is the space at 4 and runEnd is 5; 'c' is no slot name because 'l'
    // follows it, so the label ends at 4, on the space. Without any separator, as in "roomy",
    // there is no label.
    if (runEnd > runStart) return runEnd - 1;
    return kNoLabel;
}

int kindOf(const SmplEntry& row, const std::map<std::uint64_t, int>& kinds) {
    const auto it = kinds.find(row.layer_id.value_or(kDefaultId));
    return it == kinds.end() ? kKindDirect : it->second;
}

bool isRoomKind(int kind) { return kind >= kKindRoomFirst && kind <= kKindRoomLast; }

std::string displayName(const SmplEntry& row) { return row.name ? *row.name : std::string("room sample"); }

bool sameGroup(const SmplEntry& a, const SmplEntry& b) { return a.band_id == b.band_id; }

void sortExtras(SmplEntry& row) {
    // Stable, so extras that share a key keep their order among themselves.
    std::stable_sort(row.extras.begin(), row.extras.end(),
                     [](const tw6::fmt::RawKv& a, const tw6::fmt::RawKv& b) { return a.key < b.key; });
}

void removeRoomLinks(SmplEntry& row) {
    std::erase_if(row.extras, [](const tw6::fmt::RawKv& kv) { return kv.key == tw6::fmt::kSmplKeyRoomLinks; });
}

std::string lockedNote(const SmplEntry& room) {
    return "Manually placed room sample " + displayName(room) +
           " must share its direct sample's dynamic group before saving.";
}

// Slot must be 1 to 3. Callers check beforehand that no other room holds the slot, because the uid
// stored here replaces whatever was there.
void linkRoom(RoomPairing& pairing, SmplEntry& direct, SmplEntry& room, int slot) {
    auto [it, fresh] = pairing.links.try_emplace(direct.uid);
    if (fresh) it->second = {0, 0, 0};
    it->second[static_cast<std::size_t>(slot - 1)] = room.uid;
    pairing.takenSlots.insert({direct.uid, slot});
    // The same pair can arrive twice, once from the direct's record and once from the room's
    // direct_uid, so the direct is listed only if it is not there yet.
    auto& directs = pairing.directsOf[room.uid];
    if (std::find(directs.begin(), directs.end(), &direct) == directs.end()) directs.push_back(&direct);
}

// A room plays in the group of its directs when they agree on one; a locked
// room keeps its place and the save is held back by the note instead.
void alignRoomGroup(SmplEntry& room, const std::vector<SmplEntry*>& directs, bool locked,
                    std::vector<std::string>& notes) {
    // The list must not be empty. It never is here, since linkRoom creates the entry and adds a
    // direct to it in the same call.
    const SmplEntry& first = *directs.front();
    const bool agree = std::all_of(directs.begin(), directs.end(),
                                   [&](const SmplEntry* d) { return sameGroup(*d, first); });
    // When the directs disagree on a group, the room stays where it is and no note is added.
    if (agree && !sameGroup(room, first)) {
        if (locked)
            notes.push_back(lockedNote(room));
        else
            room.band_id = first.band_id;
    }
    const bool named = room.direct_uid && std::any_of(directs.begin(), directs.end(), [&](const SmplEntry* d) {
                           return d->uid == *room.direct_uid;
                       });
    // A direct_uid that already names one of the linked directs is kept; otherwise the direct
    // linked first takes its place.
    if (!named) room.direct_uid = first.uid;
}

}  // namespace

namespace detail {

std::size_t micLabelEnd(const std::string& text, std::size_t position) {
    if (position >= text.size()) return kNoLabel;
    for (const char* word : {"direct", "close"}) {
        const std::size_t end = wordLabelEnd(text, position, word);
        if (end != kNoLabel) return end;
    }
    if (const std::size_t end = roomLabelEnd(text, position); end != kNoLabel) return end;
    for (const char* word : {"oh", "overheads", "overhead"}) {
        const std::size_t end = wordLabelEnd(text, position, word);
        if (end != kNoLabel) return end;
    }
    return kNoLabel;
}

}  // namespace detail

// Folds case, cuts out the labels, then squeezes each run of separators to one space and trims the
// ends. "Room_Kick-OH.2" becomes "room_kick-oh.2", then " _kick .2" without its labels, and
// finally "kick 2".
std::string roomPairingKey(std::string name) {
    for (char& c : name) c = lowerAscii(c);

    std::string stripped;
    stripped.reserve(name.size());
    std::size_t i = 0;
    // The main loop looks for labels only behind a separator, so one at the very start of the name
    // needs its own check.
    if (const std::size_t end = detail::micLabelEnd(name, 0); end != kNoLabel) {
        stripped.push_back(' ');
        i = end;
    }
    while (i < name.size()) {
        if (isSeparator(name[i])) {
            const std::size_t end = detail::micLabelEnd(name, i + 1);
            if (end != kNoLabel) {
                stripped.push_back(' ');
                // A label ends at a separator or at the end of the text, so the next turn can find
                // another label right behind it: "snare room close" loses both and gives "snare".
                i = end;
                continue;
            }
        }
        stripped.push_back(name[i]);
        ++i;
    }

    std::string key;
    key.reserve(stripped.size());
    bool inRun = false;
    for (char c : stripped) {
        if (isSeparator(c)) {
            if (!inRun) key.push_back(' ');
            inRun = true;
        } else {
            key.push_back(c);
            inRun = false;
        }
    }
    const std::size_t first = key.find_first_not_of(' ');
    // A name made only of labels and separators gives the empty key, as a missing name does, so
    // "Room A" and "Direct" share a key.
    if (first == std::string::npos) return {};
    const std::size_t last = key.find_last_not_of(' ');
    return key.substr(first, last - first + 1);
}

DirectIndex indexDirects(tw6::fmt::Zov6Model& model, const std::map<std::uint64_t, int>& kinds) {
    DirectIndex index;
    // emplace keeps the first row when a uid occurs twice, so later lookups by that uid reach the
    // earlier row.
    for (SmplEntry& row : model.samples) index.rowsByUid.emplace(row.uid, &row);
    for (SmplEntry& row : model.samples) {
        if (kindOf(row, kinds) != kKindDirect) continue;
        const std::uint64_t articulation = row.articulation_id.value_or(kDefaultId);
        index.directsByName[{articulation, roomPairingKey(row.name.value_or(std::string()))}].push_back(&row);
    }
    return index;
}

SmplEntry* uniqueNameMatch(const DirectIndex& index, const SmplEntry& room) {
    // The lookup key must be built exactly as indexDirects builds it, with the same default
    // articulation, or rooms would stop finding their directs.
    const auto it = index.directsByName.find(
        {room.articulation_id.value_or(kDefaultId), roomPairingKey(room.name.value_or(std::string()))});
    if (it == index.directsByName.end() || it->second.size() != 1) return nullptr;
    return it->second.front();
}

void setRoomLinks(SmplEntry& row, const std::array<std::uint64_t, 3>& links) {
    // The old record goes first, so the row ends up with exactly one.
    removeRoomLinks(row);
    row.extras.push_back(tw6::fmt::makeRoomLinksKv(links));
    sortExtras(row);
}

std::vector<std::string> pairRoomSamples(tw6::fmt::Zov6Model& model, const std::map<std::uint64_t, int>& kinds,
                                         const SortLockQuery& sortLocked) {
    std::vector<std::string> notes;
    // The index and the pairing hold pointers into model.samples, so the passes below may change a
    // row's fields but must not add, remove or reorder rows.
    const DirectIndex index = indexDirects(model, kinds);
    RoomPairing pairing;
    // An empty query counts every room as unlocked.
    const auto locked = [&](const SmplEntry& row) { return sortLocked && sortLocked(row.uid); };

    // Pairs the file records on its direct rows, while the room still sits
    // on the channel of the slot it is linked in.
    for (SmplEntry& direct : model.samples) {
        if (kindOf(direct, kinds) != kKindDirect) continue;
        const auto stored = tw6::fmt::readRoomLinks(direct);
        if (!stored) continue;
        for (int slot = kKindRoomFirst; slot <= kKindRoomLast; ++slot) {
            const std::uint64_t uid = (*stored)[static_cast<std::size_t>(slot - 1)];
            if (uid == 0) continue;
            const auto it = index.rowsByUid.find(uid);
            // A recorded link to a missing row, or to a room since moved from Room A to Room B, is
            // dropped here; the room may still be paired by a later pass.
            if (it != index.rowsByUid.end() && kindOf(*it->second, kinds) == slot)
                linkRoom(pairing, direct, *it->second, slot);
        }
    }

    // Pairs the file records on its room rows, unless another room already
    // holds that slot of the direct.
    for (SmplEntry& room : model.samples) {
        const int slot = kindOf(room, kinds);
        if (!isRoomKind(slot) || !room.direct_uid) continue;
        const auto it = index.rowsByUid.find(*room.direct_uid);
        if (it == index.rowsByUid.end() || kindOf(*it->second, kinds) != kKindDirect) continue;
        SmplEntry& direct = *it->second;
        const auto links = pairing.links.find(direct.uid);
        // A slot already holding this same room is no conflict, so a pair recorded on both sides
        // passes through linkRoom again without harm.
        const bool takenByOther = pairing.takenSlots.count({direct.uid, slot}) != 0 &&
                                  (links == pairing.links.end() ||
                                   links->second[static_cast<std::size_t>(slot - 1)] != room.uid);
        if (!takenByOther) linkRoom(pairing, direct, room, slot);
    }

    // Clears the stored links from every row, rooms included, so that a dropped pair does not
    // survive in the file. This has to follow the first pass, which reads them.
    for (SmplEntry& row : model.samples) removeRoomLinks(row);

    for (SmplEntry& room : model.samples) {
        const int slot = kindOf(room, kinds);
        if (!isRoomKind(slot)) continue;
        if (const auto it = pairing.directsOf.find(room.uid); it != pairing.directsOf.end()) {
            alignRoomGroup(room, it->second, locked(room), notes);
            continue;
        }
        // A direct_uid that gave no link is stale, and it stays cleared if the name match fails as
        // well.
        room.direct_uid.reset();
        SmplEntry* direct = uniqueNameMatch(index, room);
        // Of two Room A rows with the same key, the first in row order takes the slot and the
        // second gets this note.
        if (direct == nullptr || pairing.takenSlots.count({direct->uid, slot}) != 0) {
            notes.push_back("No unique direct match for " + displayName(room));
            continue;
        }
        // A locked room in another group is not linked at all, unlike a recorded pair, which keeps
        // its link and only adds the note.
        if (locked(room) && !sameGroup(room, *direct)) {
            notes.push_back(lockedNote(room));
            continue;
        }
        linkRoom(pairing, *direct, room, slot);
        // Passing false is enough for locked, because a locked room that gets this far is already
        // in its direct's group and will not be moved.
        alignRoomGroup(room, pairing.directsOf[room.uid], false, notes);
    }

    // Written only now because the rooms of one direct may be linked in different passes, while
    // its record holds all three slots.
    for (SmplEntry& row : model.samples) {
        if (const auto it = pairing.links.find(row.uid); it != pairing.links.end()) setRoomLinks(row, it->second);
    }
    // The model has been changed in place even when notes are returned.
    return notes;
}

std::vector<std::string> pairRoomSamples(tw6::fmt::Zov6Model& model, const ZovEditModel& edit) {
    std::map<std::uint64_t, int> kinds;
    const std::vector<int> editKinds = edit.channelKinds(true);
    // Stops at the shorter of the two lists, and for a repeated channel id the first kind stands.
    for (std::size_t i = 0; i < edit.channels.size() && i < editKinds.size(); ++i)
        kinds.emplace(edit.channels[i].id, editKinds[i]);
    // A row that is no live sample cannot come out of a projection; it would
    // count as not locked.
    return pairRoomSamples(model, kinds, [&edit](std::uint64_t uid) {
        const ZChip* chip = edit.liveChip(uid);
        return chip != nullptr && chip->sortLocked;
    });
}

}  // namespace tw6::ui::zovedit::logic
