#include "legacy/SelectionIndex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tw6 {

SelectionIndex SelectionIndex::build(int groupCount, const std::vector<float>& groupLevels,
                                     const std::vector<SelectionEntry>& entries) {
    SelectionIndex index;
    // A negative count describes no cells at all; nothing could be indexed.
    if (groupCount < 0 || groupLevels.size() < static_cast<std::size_t>(groupCount)) return index;

    index.groupCount = groupCount;
    index.groupLevels.assign(groupLevels.begin(), groupLevels.begin() + groupCount);

    const std::size_t cells = static_cast<std::size_t>(groupCount) * kSelectionArticulations;
    std::vector<int> counts(cells, 0);
    for (const SelectionEntry& e : entries) {
        if (e.dynamicGroup < 1 || e.dynamicGroup > groupCount || e.articulation < 1 ||
            e.articulation > kSelectionArticulations || e.take < 1 || e.slot < 1)
            return index;
        ++counts[static_cast<std::size_t>(cellOf(e.dynamicGroup, e.articulation))];
    }

    index.cellStart.assign(cells + 1, 0);
    for (std::size_t c = 0; c < cells; ++c) index.cellStart[c + 1] = index.cellStart[c] + counts[c];
    index.cellSlots.assign(entries.size(), 0);

    // Every take of a cell lands in its own position; a take past the cell's
    // count or a second entry for one take means the takes are not 1..n.
    for (const SelectionEntry& e : entries) {
        const auto cell = static_cast<std::size_t>(cellOf(e.dynamicGroup, e.articulation));
        if (e.take > counts[cell]) return index;
        int& position = index.cellSlots[static_cast<std::size_t>(index.cellStart[cell] + e.take - 1)];
        if (position != 0) return index;
        position = e.slot;
    }

    index.multiTake = std::any_of(counts.begin(), counts.end(), [](int n) { return n >= 2; });

    index.articulationEnd.push_back(0);
    std::vector<SelectionGroup> run;
    for (int a = 1; a <= kSelectionArticulations; ++a) {
        run.clear();
        for (int g = 1; g <= groupCount; ++g) {
            const auto cell = static_cast<std::size_t>(cellOf(g, a));
            const float level = index.groupLevels[static_cast<std::size_t>(g - 1)];
            // A level that is not a number cannot be ordered; such a group is
            // indexed but never offered by level.
            if (counts[cell] > 0 && std::isfinite(level)) run.push_back({g, level});
        }
        std::stable_sort(run.begin(), run.end(),
                         [](const SelectionGroup& x, const SelectionGroup& y) { return x.level < y.level; });
        run.erase(std::unique(run.begin(), run.end(),
                              [](const SelectionGroup& x, const SelectionGroup& y) { return x.level == y.level; }),
                  run.end());
        index.groupsByLevel.insert(index.groupsByLevel.end(), run.begin(), run.end());
        index.articulationEnd.push_back(index.groupsByLevel.size());
    }

    index.built = true;
    return index;
}

}  // namespace tw6
