/*
 * Builds the (group, take, articulation, slot) entries by one of two routes. legacyPropsEntries
 * keeps the takes stored in the slots, so gaps in them survive, while cellEntries numbers the
 * takes itself and writes them back to the instrument. Both skip muted slots and turn array
 * position i into slot number i + 1.
 */
#include "legacy/SelectionEntries.h"

#include <algorithm>
#include <string>

namespace tw6::zov {
namespace {

constexpr int kArticulationCount = kSelectionArticulations;

std::string str(std::int64_t v) { return std::to_string(v); }

}  // namespace

std::vector<SelectionEntry> legacyPropsEntries(LegacyZovFile& file) {
    LegacyInstrument& in = file.instrument;
    const auto n = static_cast<std::size_t>(std::max(0, in.sampleCount));
    std::vector<SelectionEntry> entries;
    // With a single pass the stored articulation is not read, and every entry gets articulation 1.
    const int passes = in.multiArticulation ? kArticulationCount : 1;
    for (int a = 1; a <= passes; ++a) {
        for (std::size_t i = 0; i < n; ++i) {
            // In several passes, a slot whose articulation lies outside 1..16 matches none and is
            // left out without a warning.
            if (in.mute[i] != 0 || (in.multiArticulation && in.articulation[i] != a)) continue;
            const std::int32_t g = in.dynamicGroup[i], t = in.take[i];
            const auto slot = static_cast<std::int32_t>(i + 1);
            if (g < 1 || t < 1) {
                file.warnings.push_back("v4 legacy sample " + str(slot) + " has group " + str(g) + " / take " +
                                        str(t) + " — not selectable");
                continue;
            }
            auto same = std::find_if(entries.begin(), entries.end(), [&](const SelectionEntry& e) {
                return e.dynamicGroup == g && e.take == t && e.articulation == a;
            });
            if (same == entries.end()) {
                entries.push_back({g, t, a, slot});
                continue;
            }
            if (same->slot != slot) {
                file.warnings.push_back("v4 legacy lookup collision at (group " + str(g) + ", take " + str(t) +
                                        ", art " + str(a) + "): sample " + str(same->slot) + " -> " + str(slot) +
                                        " (last writer wins)");
            }
            // The entry keeps its place in the list; only its slot changes, so the key stays
            // unique.
            same->slot = slot;
        }
    }
    return entries;
}

std::vector<SelectionEntry> cellEntries(LegacyInstrument& in) {
    const auto n = static_cast<std::size_t>(std::max(0, in.sampleCount));
    const auto groups = static_cast<std::size_t>(in.dynamicCount);
    std::vector<std::vector<std::size_t>> cells(groups * kArticulationCount);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t g = in.dynamicGroup[i], a = in.articulation[i];
        // This check must precede cellOf, whose result indexes cells directly.
        if (g < 1 || g > in.dynamicCount || a < 1 || a > kArticulationCount) continue;
        if (in.mute[i] != 0 || in.roomIndex[i] != 0) continue;
        cells[static_cast<std::size_t>(SelectionIndex::cellOf(g, a))].push_back(i);
    }
    std::vector<SelectionEntry> entries;
    entries.reserve(n);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        // Inverts cellOf: group 2, articulation 3 is cell 18, and 18 / 16 + 1 = 2, 18 % 16 + 1 =
        // 3.
        const auto g = static_cast<std::int32_t>(c / kArticulationCount + 1);
        const auto a = static_cast<std::int32_t>(c % kArticulationCount + 1);
        std::int32_t k = 0;
        for (std::size_t i : cells[c]) {
            // Counting up from 1 leaves no gaps, as SelectionIndex::build demands; skipped slots
            // keep their old take.
            in.take[i] = ++k;
            entries.push_back({g, k, a, static_cast<std::int32_t>(i + 1)});
        }
    }
    return entries;
}

}  // namespace tw6::zov
