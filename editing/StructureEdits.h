// Commands that change the structure of the editable model rather than single
// samples: dynamic groups (add, delete, rename, move a divider), channel and
// articulation definitions (add, delete, reorder, show a hidden room channel,
// set a room channel's default level), the drum type, and the composite that
// removes every empty group and unused definition after a save. Creators
// compute the fields (new dividers and impulses with the dynamics
// arithmetic); the commands trust them. In the fields below `defs` means the
// channels when `isChannel` is true and the articulations otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editing/SampleEdits.h"
#include "editing/ZovCmd.h"
#include "editing/ZovEditModel.h"
#include "format/Definitions.h"

namespace tw6::ui::zovedit::logic {

// Inserts an empty group at `index` with the id the creator took from
// `nextBandId`.
class AddBandCmd final : public ZovCmd {
public:
    std::int32_t index = 0;
    std::uint32_t id = 0;
    std::string bandName;  // the group's name (name() is the undo label)
    std::vector<int> oldBounds, newBounds;
    std::vector<double> oldImpulses, newImpulses;

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override;
    const char* name() const override { return "Add dynamic"; }
};

// Deletes a group after `moves` has taken its samples to the group that
// receives them; holds a copy of the group so that undo rebuilds it.
class DeleteBandCmd final : public ZovCmd {
public:
    std::int32_t index = 0;
    std::uint32_t id = 0;
    std::string bandName;  // the group's name (name() is the undo label)
    double impulse = 0.0;
    std::optional<fmt::DynamicsBand> fileRecord;
    MoveSamplesCmd moves;  // empty when the group has no sample
    std::vector<int> oldBounds, newBounds;
    std::vector<double> oldImpulses, newImpulses;

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override;
    const char* name() const override { return "Delete dynamic"; }
};

class RenameBandCmd final : public ZovCmd {
public:
    std::uint32_t id = 0;
    std::string oldName, newName;

    bool perform(ZovEditModel& model) override { return apply(model, newName); }
    bool undo(ZovEditModel& model) override { return apply(model, oldName); }
    std::size_t bytes() const override { return sizeof(*this) + oldName.size() + newName.size(); }
    const char* name() const override { return "Rename dynamic"; }

private:
    bool apply(ZovEditModel& model, const std::string& value) const;
};

class SetBoundsCmd final : public ZovCmd {
public:
    std::vector<int> oldBounds, newBounds;
    std::vector<double> oldImpulses, newImpulses;

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override;
    const char* name() const override { return "Move dynamics boundary"; }
};

// Appends a definition made in the editor; `id` is also its display order key.
class AddDefCmd final : public ZovCmd {
public:
    bool isChannel = true;
    std::string defName;  // the definition's name (name() is the undo label)
    std::uint64_t id = 0;
    std::optional<std::uint64_t> editorKind;  // a new channel's kind

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override { return sizeof(*this) + defName.size(); }
    const char* name() const override { return isChannel ? "Add layer" : "Add articulation"; }
};

// Deletes a definition: the samples on it become tombstones, the samples on
// later definitions shift down by one index. The creator makes one entry for
// each live sample, in `chips` order, whose index of that kind is at least
// `index`, and refuses to delete the only definition of its kind.
class DeleteDefCmd final : public ZovCmd {
public:
    struct Rec {
        std::uint32_t chipIndex = 0;
        std::uint32_t kind = 0;  // 1: on the deleted definition, removed; 0: shifted down
    };
    static constexpr std::uint32_t kShifted = 0;
    static constexpr std::uint32_t kRemoved = 1;

    bool isChannel = true;
    std::uint32_t index = 0;
    ZovEditModel::NamedDef def;
    std::vector<Rec> entries;
    FilterState savedFilter;

    bool perform(ZovEditModel& model) override { return run(model, false); }
    bool undo(ZovEditModel& model) override { return run(model, true); }
    std::size_t bytes() const override { return sizeof(*this) + def.name.size() + 8 * entries.size(); }
    const char* name() const override { return isChannel ? "Delete room channel" : "Delete articulation"; }

private:
    bool run(ZovEditModel& model, bool undoing);
};

// Sets every definition's id (its display order key), indexed by list position.
class ReorderDefsCmd final : public ZovCmd {
public:
    bool isChannel = true;
    std::vector<std::uint64_t> oldKeys, newKeys;

    bool perform(ZovEditModel& model) override { return apply(model, newKeys); }
    bool undo(ZovEditModel& model) override { return apply(model, oldKeys); }
    std::size_t bytes() const override { return sizeof(*this) + 8 * (oldKeys.size() + newKeys.size()); }
    const char* name() const override { return isChannel ? "Reorder room channels" : "Reorder articulations"; }

private:
    bool apply(ZovEditModel& model, const std::vector<std::uint64_t>& keys) const;
};

// Shows a hidden room channel that has no samples instead of making a new one.
class ShowLayerCmd final : public ZovCmd {
public:
    std::uint32_t index = 0;

    bool perform(ZovEditModel& model) override { return apply(model, true); }
    bool undo(ZovEditModel& model) override { return apply(model, false); }
    std::size_t bytes() const override { return sizeof(*this); }
    const char* name() const override { return "Add room channel"; }

private:
    bool apply(ZovEditModel& model, bool shown) const;
};

// Sets a channel's default level (1.0 = 100 %). Undo gives the channel back
// exactly the edited level it had before, absent included, so a level the
// library never stored is not written by a later save.
class SetChannelLevelCmd final : public ZovCmd {
public:
    std::uint32_t index = 0;
    double oldLevel = 1.0;
    double newLevel = 1.0;

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override { return sizeof(*this); }
    const char* name() const override { return "Set room channel default level"; }

private:
    std::optional<double> priorEdited_;  // the channel's editedLevel before the last perform
};

class SetDrumTypeCmd final : public ZovCmd {
public:
    std::uint8_t oldType = ZovEditModel::kDrumTypeUnknown;
    std::uint8_t newType = ZovEditModel::kDrumTypeUnknown;

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override { return sizeof(*this); }
    const char* name() const override { return "Set drum type"; }
};

// Deletes every group without a live sample and every unused channel and
// articulation, as one undo step. The first perform builds and performs its
// children one by one, each seeing the model as the ones before it left it;
// redo and undo replay the same children.
class PruneEmptyGroupsCmd final : public ZovCmd {
public:
    std::vector<std::unique_ptr<ZovCmd>> children;  // DeleteBandCmd and DeleteDefCmd
    bool built = false;

    bool perform(ZovEditModel& model) override;
    bool undo(ZovEditModel& model) override;
    std::size_t bytes() const override;
    const char* name() const override { return "Remove empty groups"; }
};

}  // namespace tw6::ui::zovedit::logic
