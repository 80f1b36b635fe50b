// Commands that change samples of the editable model: add one, remove
// several, move samples between groups, reassign a channel or articulation,
// mute and solo, lock a placement against auto-sort, and replace a sample's
// audio facts or playback range. The creator fills each command's fields; the
// command trusts them. Undo labels are the texts name() returns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/HitMeasurement.h"
#include "editing/ZovCmd.h"
#include "editing/ZovEditModel.h"
#include "format/Checksums.h"

namespace tw6::ui::zovedit::logic {

// Adds `image` as a live sample. The first perform appends it to `chips`;
// undo leaves a tombstone there and redo revives that same entry.
class AddSampleCmd final : public ZovCmd {
public:
    ZChip image;                         // the sample as it must appear
    // Its encoded audio payload, held by the view model and shared here, not
    // copied: only its size counts, towards the history's limit.
    std::shared_ptr<const void> payload;
    std::uint64_t payloadBytes = 0;
    std::int32_t chipIndex = -1;         // its place in `chips` once performed

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override;
    const char* name() const override { return "Add sample"; }
};

// Removes samples; each stays in `chips` as a tombstone. Undo brings back
// exactly the samples its perform removed, at the chips it removed them from.
class RemoveSamplesCmd final : public ZovCmd {
public:
    struct Rec {
        std::uint64_t uid = 0;
        std::uint32_t band = 0;        // group id at creation
        std::uint64_t positionKey = 0; // position key at creation
    };
    std::vector<Rec> entries;

    // One entry per live sample among `uids`, in list order; uids that are
    // not live, and any uid named again, are left out.
    static std::unique_ptr<RemoveSamplesCmd> forSamples(const ZovEditModel& model,
                                                        const std::vector<std::uint64_t>& uids);

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override;
    const char* name() const override { return "Delete sample"; }

private:
    // The entries the last perform found live, with their place in `chips`.
    struct Removed {
        std::size_t entry = 0;
        std::uint32_t chipIndex = 0;
    };
    std::vector<Removed> removed_;
};

// Moves samples between groups, optionally setting their sort lock.
class MoveSamplesCmd final : public ZovCmd {
public:
    struct Rec {
        std::uint64_t uid = 0;
        std::uint32_t fromBand = 0;
        std::uint64_t fromKey = 0;
        std::uint32_t toBand = 0;
        std::uint64_t toKey = 0;
        bool oldLocked = false;
        bool newLocked = false;
        bool setLock = false;  // when false the lock is left alone both ways
    };
    std::vector<Rec> entries;

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override;
    const char* name() const override { return "Move samples"; }
};

// Reassigns a sample's channel ('l') or articulation ('a'); it keeps its
// group and takes `newKey` there.
class AssignFieldCmd final : public ZovCmd {
public:
    std::uint64_t uid = 0;
    char field = 'l';
    std::uint64_t oldValue = 0;
    std::uint64_t newValue = 0;
    std::uint64_t oldKey = 0;
    std::uint64_t newKey = 0;

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override { return sizeof(*this); }
    const char* name() const override { return "Reassign sample"; }

private:
    bool apply(ZovEditModel& model, std::uint64_t value, std::uint64_t key) const;
};

// Sets a sample's mute (isMute) or solo flag.
class SetFlagCmd final : public ZovCmd {
public:
    std::uint64_t uid = 0;
    bool isMute = true;
    bool oldValue = false;
    bool newValue = false;

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override { return sizeof(*this); }
    const char* name() const override { return isMute ? "Mute sample" : "Solo sample"; }

private:
    bool apply(ZovEditModel& model, bool value) const;
};

// Locks (or frees) a sample's placement against auto-sort.
class SetSortLockCmd final : public ZovCmd {
public:
    std::uint64_t uid = 0;
    bool oldValue = false;
    bool newValue = false;

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override { return sizeof(*this); }
    const char* name() const override {
        return newValue ? "Preserve dynamic assignment" : "Allow automatic sorting";
    }

private:
    bool apply(ZovEditModel& model, bool value) const;
};

// Renames a sample. The name is what the library stores for it and what
// pairs a room sample with its direct sample when the library is saved.
class RenameSampleCmd final : public ZovCmd {
public:
    std::uint64_t uid = 0;
    std::string oldName;
    std::string newName;

    bool perform(ZovEditModel& model) override { return apply(model, newName); }
    bool undo(ZovEditModel& model) override { return apply(model, oldName); }
    std::size_t bytes() const override { return oldName.size() + newName.size() + 64; }
    const char* name() const override { return "Rename sample"; }

private:
    bool apply(ZovEditModel& model, const std::string& text) const;
};

// Swaps a sample's audio facts; the sample keeps its group and position.
class ReplaceAudioCmd final : public ZovCmd {
public:
    struct Facts {
        std::uint64_t rate = 0;
        std::uint64_t bits = 0;
        std::uint64_t channels = 0;
        std::uint64_t frames = 0;
        double level = 0.0;
        std::uint32_t audioVersion = 0;
        std::uint64_t playbackStart = 0;
        std::uint64_t playbackEnd = 0;
        std::optional<fmt::Hash128> contentHash;
        lib::hitsort::Measurement measurement;

        static Facts of(const ZChip& chip);
    };
    std::uint64_t uid = 0;
    Facts before;
    Facts after;

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override { return sizeof(*this); }
    const char* name() const override { return "Edit sample audio"; }

private:
    bool apply(ZovEditModel& model, const Facts& facts) const;
};

}  // namespace tw6::ui::zovedit::logic
