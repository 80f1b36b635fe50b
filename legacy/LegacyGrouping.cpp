#include "legacy/LegacyGrouping.h"

#include <algorithm>
#include <cmath>

namespace tw6::zov {
namespace {

constexpr int kArticulations = 16;
constexpr int kTable = kGroupingTableSize + 1;  // groups and takes 0..48

// How loud a level is, as a distance from full scale in dB. Levels above full
// scale count by their magnitude too, so +6 dB and -6 dB are equally loud.
float loudness(float level) {
    const float db = level > 0.0f ? 20.0f * std::log10(level) : kGroupingFloorDb;
    return db < kGroupingFloorDb ? -kGroupingFloorDb : std::fabs(db);
}

}  // namespace

LegacyGroupingOut runLegacyGrouping(int count, double tolerance, int articulationMode,
                                    const std::vector<int>& articulation, const std::vector<std::uint8_t>& mute,
                                    const std::vector<std::uint8_t>& useAltLevel,
                                    const std::vector<float>& nativePeak, const std::vector<float>& altLevel) {
    LegacyGroupingOut out;
    const std::size_t slots = count > 0 ? static_cast<std::size_t>(count) : 0;
    out.group.assign(slots + 1, 0);
    out.take.assign(slots + 1, 0);
    // "Not above 0" also catches a NaN tolerance.
    out.tolerance = tolerance > 0.0 ? tolerance : kDefaultGroupingTolerance;
    out.tolerance = std::min(out.tolerance, kMaxGroupingTolerance);
    if (slots == 0) return out;

    std::vector<float> level(slots + 1, 0.0f);
    std::vector<float> magnitude(slots + 1, 0.0f);
    for (std::size_t s = 1; s <= slots; ++s) {
        level[s] = useAltLevel[s] != 0 ? altLevel[s] : nativePeak[s];
        magnitude[s] = loudness(level[s]);
    }

    // slotAt[pass][group][take] and levelAt[pass][group], zero-filled.
    std::vector<int> slotAt(static_cast<std::size_t>(kArticulations + 1) * kTable * kTable, 0);
    std::vector<float> levelAt(static_cast<std::size_t>(kArticulations + 1) * kTable, 0.0f);
    auto slotCell = [&](int pass, int g, int t) -> int& {
        return slotAt[(static_cast<std::size_t>(pass) * kTable + static_cast<std::size_t>(g)) * kTable +
                      static_cast<std::size_t>(t)];
    };

    const int passes = articulationMode <= 0 ? 1 : kArticulations;
    std::vector<std::size_t> eligible;
    eligible.reserve(slots);
    std::vector<int> ordinalOf(slots + 1, 0);  // the seed ordinal that grouped each slot
    std::vector<int> takesOf(slots + 1, 0);    // takes handed out per ordinal
    std::vector<int> renumbered(slots + 1, 0);
    for (int pass = 1; pass <= passes; ++pass) {
        eligible.clear();
        for (std::size_t s = 1; s <= slots; ++s) {
            const bool inPass = articulationMode <= 0 || articulation[s] == pass;
            if (inPass && mute[s] == 0) eligible.push_back(s);
        }

        // Seeding: every eligible slot, in slot order, opens a group of the
        // ungrouped slots within tolerance of it, itself included. A seed
        // grouped by an earlier seed still opens its own group.
        std::fill(takesOf.begin(), takesOf.end(), 0);
        for (std::size_t c = 1; c <= eligible.size(); ++c) {
            const double seed = magnitude[eligible[c - 1]];
            for (std::size_t s : eligible) {
                if (out.group[s] != 0) continue;  // a grouped slot is never moved
                if (std::fabs(static_cast<double>(magnitude[s]) - seed) < out.tolerance) {
                    ordinalOf[s] = static_cast<int>(c);
                    out.group[s] = static_cast<int>(c);  // marks the slot grouped; renumbered below
                    out.take[s] = ++takesOf[c];
                }
            }
        }

        // Compacting: ordinals that received no slot are dropped, so groups
        // run 1..G in the order of their seeds.
        int next = 0;
        for (std::size_t c = 1; c <= eligible.size(); ++c) renumbered[c] = takesOf[c] > 0 ? ++next : 0;
        int highest = 0;
        for (std::size_t s : eligible) {
            if (out.group[s] == 0) continue;
            out.group[s] = renumbered[static_cast<std::size_t>(ordinalOf[s])];
            highest = std::max(highest, out.group[s]);
            if (out.group[s] <= kGroupingTableSize && out.take[s] <= kGroupingTableSize)
                slotCell(pass, out.group[s], out.take[s]) = static_cast<int>(s);
        }
        out.groupsPerArticulation[static_cast<std::size_t>(pass)] = highest;

        for (int g = 1; g <= std::min(highest, kGroupingTableSize); ++g) {
            const int first = slotCell(pass, g, 1);
            if (first >= 1 && static_cast<std::size_t>(first) <= slots)
                levelAt[static_cast<std::size_t>(pass) * kTable + static_cast<std::size_t>(g)] =
                    level[static_cast<std::size_t>(first)];
        }
    }

    for (int a = 1; a <= kArticulations; ++a) {
        const int groups = std::min(out.groupsPerArticulation[static_cast<std::size_t>(a)], kGroupingTableSize);
        for (int g = 1; g <= groups; ++g) {
            const float value = levelAt[static_cast<std::size_t>(a) * kTable + static_cast<std::size_t>(g)];
            if (std::find(out.groupLevels.begin(), out.groupLevels.end(), value) == out.groupLevels.end())
                out.groupLevels.push_back(value);
        }
    }
    out.groupCount = static_cast<int>(out.groupLevels.size());
    return out;
}

}  // namespace tw6::zov
