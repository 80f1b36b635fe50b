// The editable form of one library: its name, drum type, channel and
// articulation definitions, dynamic groups with their dividers and impulses,
// and every sample ever entered in this edit. The model holds no audio; a
// sample's audio is reached through its uid, its row in the opened library and
// the view model's store of added or replaced audio.
//
// Three choices shape it. A removed sample is never erased: it stays in
// `chips` as a tombstone and only `liveIndex` forgets it, so undo brings it
// back at the same index and chip indices held elsewhere stay valid. Each
// group keeps a BandIndex of its samples, so the editor's counts, ranks and
// row windows need no scan. Counters and generations mark what changed, so
// the view, the dirty test and the hit-sort cache redo only stale work.
//
// Every edit is a ZovCmd handed to runCmd; opening, resetting and storing hit
// measurements are not commands. The model belongs to one thread.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/DynamicsRecommendation.h"
#include "analysis/HitMeasurement.h"
#include "editing/BandIndex.h"
#include "editing/ZovCmd.h"
#include "editing/ZovEditDataSource.h"
#include "editing/ZovEditFailure.h"
#include "format/Checksums.h"
#include "format/Definitions.h"
#include "format/Zov6Writer.h"

namespace tw6::ui::zovedit::logic {

// One sample of the edit.
struct ZChip {
    std::uint64_t uid = 0;             // SMPL uid: the sample's identity
    std::string name;                  // its own name; may be empty
    std::uint32_t channel = 0;         // index into the model's `channels`
    std::uint32_t articulation = 0;    // index into the model's `articulations`
    std::uint32_t band = 0;            // id of its group
    std::uint64_t positionKey = 0;     // order within the group
    double level = 0.0;                // SMPL rms, else peak, else 0
    lib::hitsort::Measurement measurement;
    std::optional<fmt::Hash128> contentHash;  // BLAKE2b-128 of its packed audio
    std::array<std::uint64_t, 3> roomLinks{}; // Room A, B, C samples; 0 = none
    bool sortLocked = false;           // auto-sort must not move it
    bool authored = false;             // loaded from the library (or saved since)
    double gain = 0.0;                 // dB
    double tune = 0.0;                 // semitones
    bool mute = false;
    bool solo = false;
    std::uint64_t rate = 0;
    std::uint64_t bits = 0;
    std::uint64_t channels = 0;        // audio channels of the sample
    std::uint64_t frames = 0;
    std::uint64_t playbackStart = 0;
    std::uint64_t playbackEnd = 0;     // exclusive
    bool rangeEdited = false;          // the playback range changed in this edit
    std::uint32_t sourceRow = 0;       // its SMPL row in the opened library
    std::uint32_t audioVersion = 0;    // 0: the library's audio; else a held replacement
    std::uint32_t savedAudioVersion = 0;  // the version the library holds

    bool operator==(const ZChip&) const = default;
};

// The room channel the editor's channel strip offers to add next.
struct RoomOffer {
    std::uint32_t kind = 0;              // 1 to 3; 0 when nothing is offered
    std::int32_t definitionIndex = -1;   // a hidden unused channel to show; -1: make one
    bool available = false;

    bool operator==(const RoomOffer&) const = default;
};

// A measurement is settled for its audio when it is version 1, final and not
// cancelled (a level is not required). Samples without one need attention.
bool measurementUsable(const lib::hitsort::Measurement& m);

struct ZovEditModel {
    // One channel or articulation definition. Articulations use only `id`,
    // `name` and `sourceIndex`.
    struct NamedDef {
        std::uint64_t id = 0;               // also the display order key
        std::string name;
        std::int32_t sourceIndex = -1;      // position in the opened library's list; -1 made here
        bool storedRoom = false;            // the library gave it a room kind (1 to 3)
        std::optional<std::uint64_t> storedKind;
        std::optional<double> storedLevel;  // 1.0 = 100 %
        std::optional<double> editedLevel;  // set in this edit; wins over storedLevel
        std::optional<std::uint64_t> editorKind;  // kind of a channel made here
        bool shown = false;                 // shown even without samples

        bool operator==(const NamedDef&) const = default;
    };

    // One dynamic group.
    struct Band {
        std::uint32_t id = 0;
        std::string name;
        double impulse = 0.0;
        BandIndex index;
        std::optional<fmt::DynamicsBand> fileRecord;  // the opened library's record
    };

    // A sample to add from imported audio, as the view model gathers it
    // before it becomes an AddSampleCmd. `group` is a group position.
    struct NewSample {
        std::string name;
        std::uint32_t channel = 0;
        std::uint32_t articulation = 0;
        std::int32_t group = 0;
        double level = 0.0;
        std::uint64_t rate = 44100;
        std::uint64_t bits = 32;
        std::uint64_t channels = 1;
        std::uint64_t frames = 0;
        fmt::PayloadBlob payload;            // the encoded audio payload, its floats shared
        lib::hitsort::Measurement measurement;  // unmeasured
        bool sortLocked = false;
        bool authored = false;
        std::optional<fmt::Hash128> contentHash;
    };

    // Placeholder names and levels used where the library says nothing.
    static constexpr std::uint8_t kDrumTypeUnknown = 5;
    static constexpr std::uint64_t kDefaultRate = 44100;
    static constexpr std::uint64_t kDefaultBits = 16;
    static constexpr std::uint64_t kDefaultChannels = 1;

    ZovEditModel() = default;
    ZovEditModel(const ZovEditModel&) = delete;
    ZovEditModel& operator=(const ZovEditModel&) = delete;

    // ---- Filling ----

    // Empties the model and destroys every command of `history`. Leaves
    // `nextBandId`, `structureCount`, `editCount`, `savedCount`,
    // `hintGeneration` and `sink` alone.
    void resetAll();
    // The editor's placeholder: "Untitled", a Direct channel, CENTER and the
    // four groups Ghost, Soft, Medium, Hard, no sample.
    void newZov();
    // Fills the model from the opened library's metadata. Never fails and
    // leaves `failure` untouched: anything missing or out of range gets a
    // default, and references that do not resolve land on the first
    // definition or the nearest group.
    void openFromDataSource(ZovEditDataSource& source, ZovEditFailure& failure);
    // The same from a metadata model directly.
    void openFromModel(const fmt::Zov6Model& m);

    // ---- Storage primitives used by the open and by commands ----

    // Sets the sample's group and key and enters it, live, into that group's
    // index; a group id no group has changes only the two fields. The uid
    // must be in `liveIndex` already.
    void attachToBand(ZChip& chip, std::uint32_t bandId, std::uint64_t positionKey);
    // The same with the group's position in `bands` already known (-1: none).
    void attachAtPosition(ZChip& chip, std::int32_t position, std::uint32_t bandId, std::uint64_t positionKey);
    // Takes a live sample out of its group's index and out of `attention`.
    void detachFromBand(const ZChip& chip);
    // Detaches a live sample and forgets it as live (selection and anchor
    // included); it stays in `chips` as a tombstone.
    void retireLive(std::uint64_t uid);
    // Stores the dividers and copies each impulse into its group.
    void applyBoundsAndImpulses(const std::vector<int>& bounds, const std::vector<double>& impulses);
    // `impulses` = every group's impulse, in group order.
    void refreshImpulseCache();
    // Counts a change of the group's column, when the id is a group's.
    void countBand(std::uint32_t bandId);
    void countAllBands();
    // Notes a sample whose shown facts changed (uid 0 is never noted).
    void noteChanged(std::uint64_t uid);
    // Hands out the next position key.
    std::uint64_t takePositionKey() { return nextPositionKey++; }

    // ---- Lookups ----

    bool isLive(std::uint64_t uid) const { return liveIndex.count(uid) != 0; }
    // The live sample with this uid, or null.
    ZChip* liveChip(std::uint64_t uid);
    const ZChip* liveChip(std::uint64_t uid) const;
    // The live sample with this uid, or null; removed samples are not found.
    const ZChip* chipByUid(std::uint64_t uid) const;
    // Position of the group with this id in `bands`, or -1.
    std::int32_t bandPosition(std::uint32_t bandId) const;
    // `channels` or `articulations`.
    std::vector<NamedDef>& defs(bool isChannel) { return isChannel ? channels : articulations; }
    const std::vector<NamedDef>& defs(bool isChannel) const { return isChannel ? channels : articulations; }
    bool hasUnsavedChanges() const { return editCount != savedCount; }

    // ---- Queries ----

    // One kind per channel (0 Direct, 1 to 3 Room A to C, 6 Custom, -1
    // none). `importMode` reads the channels as a library made by this
    // system (every channel Direct or a room) rather than as an opened file.
    std::vector<int> channelKinds(bool importMode) const;
    // Definition indices sorted by id, stably.
    std::vector<std::uint32_t> displayOrder(bool channels) const;
    // The sample's own name, else its group's name (or "Sample") and row + 1.
    std::string displayName(const ZChip& chip, std::uint32_t row) const;
    // Visible samples of the chip's group, under `filter`, that come before it.
    std::uint32_t rankOf(const ZChip& chip) const;
    RoomOffer nextRoomChannel() const;
    // Replaces the selection with the visible samples between two samples of
    // one group, both included (rows taken from `from`'s group).
    void selectRange(const ZChip& from, const ZChip& to);
    // A group, channel or articulation without a live sample.
    bool hasEmptyGroups() const;
    bool anyAudioReplaced() const;

    // ---- Hit measurements and auto-sort ----

    // Stores a measurement that arrived from the analysis; not a command:
    // neither undoable nor counted as an edit. Unknown uids and cancelled
    // runs change nothing.
    void setHitMeasurement(std::uint64_t uid, const lib::hitsort::Measurement& m);
    // Brings `hints` and `units` up to date with `sortGeneration`; computes
    // nothing while a live sample is unmeasured or uids are 0 or repeated.
    void prepareHitSort() const;
    // Moves every sample whose hint says so as one command (one undo step);
    // `step` moves only the first linked unit that has a move. Nothing to
    // move runs no command. Returns how many samples the command moved.
    std::size_t autoSort(bool step);

    // ---- Edits ----

    // Hands the command to `sink`, or to `history` while no sink is set.
    // `editCount` grows by 1 first, whether or not the command is performed.
    bool runCmd(std::unique_ptr<ZovCmd> cmd);

    void setChipMute(std::uint64_t uid, bool value);
    void setChipSolo(std::uint64_t uid, bool value);
    // 'l' reassigns the channel, 'a' the articulation; the sample goes to the
    // end of its group.
    void setField(std::uint64_t uid, char field, std::uint32_t value);
    // Moves live samples not in the target group there, in list order, after
    // its last sample, and locks them against auto-sort.
    void moveChips(const std::vector<std::uint64_t>& uids, std::int32_t group);
    // Swaps a sample's audio facts; `playbackEnd` 0 means `frames`. False
    // when the uid is not live, `frames` is 0, the end passes `frames` or the
    // start is not below the end.
    bool replaceSampleAudio(std::uint64_t uid, std::uint64_t rate, std::uint64_t bits, std::uint64_t channels,
                            std::uint64_t frames, double level, std::uint32_t audioVersion,
                            std::uint64_t playbackStart, std::uint64_t playbackEnd,
                            const std::optional<fmt::Hash128>& contentHash,
                            const lib::hitsort::Measurement& measurement);
    // An audio replacement that keeps the audio and clears the measurement;
    // false when the uid is not live or the range is the current one.
    bool setSamplePlaybackRange(std::uint64_t uid, std::uint64_t playbackStart, std::uint64_t playbackEnd);
    // Moves definition `from` just before (or after) `to` in display order;
    // afterwards the ids are 1..n in the new order.
    void reorderDef(bool isChannel, std::uint32_t from, std::uint32_t to, bool after);
    // Deletes a channel (or articulation) definition with its samples as one
    // command; samples on later definitions move down one index. False, with
    // nothing made, for the only definition of its kind or an index past the
    // list, and when the command is not performed.
    bool deleteDef(bool isChannel, std::uint32_t index);
    // Removes every empty group and unused definition as one command.
    void pruneEmptyGroups();
    // The current state is the saved one; every live sample counts as authored.
    void markSaved();

    // ---- Data ----

    std::string name;
    std::uint8_t drumType = kDrumTypeUnknown;   // tw6::lib::DrumType
    std::vector<NamedDef> channels;             // in creation order
    std::vector<NamedDef> articulations;        // in creation order
    std::vector<Band> bands;                    // softest first
    std::vector<std::uint32_t> bandIds;         // id of each group, parallel to `bands`
    std::uint32_t nextBandId = 1;               // never reset: ids differ across opens
    std::vector<int> bounds;                    // dividers on the 0 to 127 scale
    std::vector<double> impulses;               // copy of each group's impulse
    bool groupsEdited = false;                  // a group name, the bounds or impulses changed
    bool defsEdited = false;                    // a definition was deleted or reordered
    // The opened library's group records were not exactly ids 1..n in list
    // order: some record's id differs from its 1-based position, or a record
    // was ignored (id outside 1..n) or replaced by a later one with its id.
    bool bandRecordsIrregular = false;
    std::vector<ZChip> chips;                   // every sample ever entered, tombstones included
    std::unordered_set<std::uint64_t> attention;  // live samples without a usable measurement
    std::uint64_t sampleGeneration = 0;
    std::uint64_t sortGeneration = 0;
    // The hint cache: recomputed by a const query, so mutable.
    mutable std::uint64_t hintGeneration = std::numeric_limits<std::uint64_t>::max();
    mutable std::unordered_map<std::uint64_t, lib::hitsort::Recommendation> hints;
    mutable std::unordered_map<std::uint64_t, std::uint64_t> units;
    std::unordered_map<std::uint64_t, std::uint32_t> liveIndex;  // live uid -> index in `chips`
    std::uint64_t liveCount = 0;
    std::uint64_t maxOpenedUid = 0;
    std::uint64_t nextUid = 1;
    std::uint64_t nextPositionKey = 1;
    FilterState filter;
    std::unordered_set<std::uint64_t> selection;
    bool selectAllVisible = false;
    std::uint64_t anchorUid = 0;                // 0 = none
    std::int32_t dropTargetGroup = -1;          // editor view state
    std::int32_t draggedDivider = -1;           // editor view state
    std::vector<int> dragBounds;                // editor view state
    std::uint64_t structureCount = 0;
    std::unordered_map<std::uint32_t, std::uint64_t> bandChanges;  // group id -> redraw counter
    std::vector<std::uint64_t> changedUids;
    std::uint64_t editCount = 0;
    std::uint64_t savedCount = 0;
    ZovEditHistory history;
    ZovHistorySink* sink = nullptr;             // not owned; null: `history`
};

}  // namespace tw6::ui::zovedit::logic
