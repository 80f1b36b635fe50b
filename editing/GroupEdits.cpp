#include "editing/GroupEdits.h"

#include <vector>

#include "editing/DynamicsArithmetic.h"

namespace tw6::ui::zovedit::logic {

std::string normaliseGroupName(const std::string& typed) {
    const auto first = typed.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = typed.find_last_not_of(" \t");
    std::string name = typed.substr(first, last - first + 1);
    // Only ASCII: the first byte of a multi-byte letter must stay as it is.
    if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

std::int32_t deletionDestination(std::int32_t position) { return position > 0 ? position - 1 : 1; }

std::unique_ptr<DeleteBandCmd> deleteBandCommand(ZovEditModel& model, std::int32_t position) {
    if (model.bands.size() < 2 || position < 0 || static_cast<std::size_t>(position) >= model.bands.size())
        return nullptr;
    const std::size_t index = static_cast<std::size_t>(position);
    const ZovEditModel::Band& band = model.bands[index];
    const std::uint32_t to = model.bandIds[static_cast<std::size_t>(deletionDestination(position))];

    auto cmd = std::make_unique<DeleteBandCmd>();
    cmd->index = position;
    cmd->id = band.id;
    cmd->bandName = band.name;
    cmd->impulse = band.impulse;
    cmd->fileRecord = band.fileRecord;
    // Every page: a sample hidden by the filter must not be left in a group
    // that no longer exists.
    const FilterState all;
    std::vector<std::uint32_t> rows;
    band.index.slice(all, 0, band.index.visibleCount(all), rows);
    for (std::uint32_t row : rows) {
        const ZChip& chip = model.chips[row];
        // The lock fields stay clear: a moved sample keeps its lock both ways.
        cmd->moves.entries.push_back(
            MoveSamplesCmd::Rec{chip.uid, band.id, chip.positionKey, to, model.takePositionKey(), false, false, false});
    }
    std::vector<int> dividers = model.bounds;
    const std::size_t gone = index == 0 ? 0 : index - 1;
    if (gone < dividers.size()) dividers.erase(dividers.begin() + static_cast<std::ptrdiff_t>(gone));
    ImpulseSolution solved = solveImpulses(dividers);
    cmd->oldBounds = model.bounds;
    cmd->oldImpulses = model.impulses;
    cmd->newBounds = solved.exact ? std::move(dividers) : std::move(solved.bounds);
    cmd->newImpulses = std::move(solved.impulses);
    return cmd;
}

}  // namespace tw6::ui::zovedit::logic
