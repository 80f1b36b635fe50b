#include "analysis/DynamicsRecommendation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace tw6::lib::hitsort {
namespace {

// The velocity scale the groups divide: dividers lie strictly inside it.
constexpr int kScaleTop = 127;

// Cluster strategy.
// Levels within 1 dB of a cluster's first level are one dynamic: the spread
// of repeated hits at the same strength.
constexpr double kClusterWidthDb = 1.0;
// Below 6 dB between the softest and loudest references there is not enough
// dynamic range to spread samples over groups.
constexpr double kMinSpreadDb = 6.0;
// With five or more clusters, an end cluster further than max(3 x median
// inner gap, 12 dB) from its neighbour is an outlier and not a reference.
constexpr std::size_t kOutlierMinClusters = 5;
constexpr double kOutlierGapFactor = 3.0;
constexpr double kOutlierFloorDb = 12.0;
// Clearance from a divider, on top of half the cluster's width, that a
// cluster needs to be placed with confidence.
constexpr double kMarginPadDb = 0.75;

// Template strategy.
constexpr int kMaxAuthoredPasses = 8;
constexpr std::size_t kReliableLevels = 3;   // a template of fewer is thin
constexpr double kMadToSigma = 1.4826;       // MAD of a normal distribution -> its deviation
constexpr double kOrderSlackDb = 0.75;       // louder groups may sit this much below softer ones
constexpr double kOwnGroupMadFactor = 4.0;   // an authored sample stays when within this many MADs
constexpr double kOwnGroupFloorDb = 3.0;
constexpr double kMatchMadFactor = 2.5;      // a template matches within this many MADs
constexpr double kMatchFloorDb = 1.25;
constexpr double kSlackDb = 0.75;            // added to every tolerance above
constexpr double kThinMatchDb = 0.75;        // a thin template matches only this close
constexpr double kThinSeparationDb = 6.0;    // and only beside a template this far away

bool boundsValid(std::span<const int> bounds) {
    int previous = 0;
    for (int b : bounds) {
        if (b <= previous || b >= kScaleTop) return false;
        previous = b;
    }
    return true;
}

// Centre of group k from its integer ends: (bounds[k-1], bounds[k]], with 0
// below the first group and 127 above the last.
double groupCentre(std::span<const int> bounds, std::size_t k) {
    const int lower = k == 0 ? 0 : bounds[k - 1];
    const int upper = k == bounds.size() ? kScaleTop : bounds[k];
    return (lower + upper) / 2.0;
}

// The group a position falls in: the first divider at or above it.
std::size_t groupAt(std::span<const int> bounds, double position) {
    for (std::size_t k = 0; k < bounds.size(); ++k)
        if (bounds[k] >= position) return k;
    return bounds.size();
}

// Middle value, or the mean of the two middle values; sorts `values`.
double medianOf(std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

Recommendation defaultFor(const Record& r) {
    Recommendation rec;
    rec.band = r.band;
    return rec;
}

struct Cluster {
    std::size_t first = 0;  // into the family's sorted usable list
    std::size_t end = 0;    // exclusive
    double centre = 0.0;
    double width = 0.0;
};

void clusterFamily(std::span<const Record> records, std::span<const std::size_t> family,
                   std::span<const int> bounds, std::vector<Recommendation>& out) {
    // Sorted by (level, uid), the record index making the order total. The
    // levels are copied next to their keys so that the sort compares
    // contiguous values instead of chasing every record.
    struct Point {
        double level;
        std::uint64_t uid;
        std::size_t index;
    };
    std::vector<Point> sorted;
    sorted.reserve(family.size());
    for (std::size_t i : family)
        if (usable(records[i].measurement)) sorted.push_back({records[i].measurement.level, records[i].uid, i});
    std::sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) {
        if (a.level != b.level) return a.level < b.level;
        if (a.uid != b.uid) return a.uid < b.uid;
        return a.index < b.index;
    });
    auto levelAt = [&](std::size_t pos) { return sorted[pos].level; };

    std::vector<Cluster> clusters;
    for (std::size_t pos = 0; pos < sorted.size();) {
        Cluster c;
        c.first = pos;
        const double firstLevel = levelAt(pos);
        std::size_t next = pos + 1;
        while (next < sorted.size() && levelAt(next) - firstLevel <= kClusterWidthDb) ++next;
        c.end = next;
        const double lastLevel = levelAt(next - 1);
        c.centre = (firstLevel + lastLevel) / 2.0;
        c.width = lastLevel - firstLevel;
        clusters.push_back(c);
        pos = next;
    }
    const std::size_t n = clusters.size();
    if (n < 2) return;

    std::size_t low = 0;
    std::size_t high = n - 1;
    if (n >= kOutlierMinClusters) {
        // Inner gaps only: the two end gaps are the ones under suspicion.
        std::vector<double> gaps;
        for (std::size_t k = 2; k + 2 <= n; ++k) gaps.push_back(clusters[k].centre - clusters[k - 1].centre);
        const double limit = std::max(kOutlierGapFactor * medianOf(gaps), kOutlierFloorDb);
        if (clusters[1].centre - clusters[0].centre > limit) low = 1;
        if (clusters[n - 1].centre - clusters[n - 2].centre > limit) high = n - 2;
    }
    const double spread = clusters[high].centre - clusters[low].centre;
    if (spread < kMinSpreadDb) return;

    for (const Cluster& c : clusters) {
        const double w =
            std::clamp((c.centre - clusters[low].centre) * kScaleTop / spread, 0.0, static_cast<double>(kScaleTop));
        const std::size_t k = groupAt(bounds, w);
        const double margin = (c.width / 2.0 + kMarginPadDb) * kScaleTop / spread;
        const bool clearBelow = k == 0 || w - bounds[k - 1] > margin;
        const bool clearAbove = k == bounds.size() || bounds[k] - w > margin;
        const bool clear = clearBelow && clearAbove;
        for (std::size_t pos = c.first; pos < c.end; ++pos) {
            const std::size_t i = sorted[pos].index;
            out[i].position = w;
            out[i].placed = true;
            if (clear && !records[i].sortLocked) {
                out[i].band = k;
                out[i].clear = true;
                out[i].moved = k != records[i].band;
            }
        }
    }
}

void authoredFamily(std::span<const Record> records, std::span<const std::size_t> family,
                    std::span<const int> bounds, std::vector<Recommendation>& out) {
    std::vector<Record> work;
    work.reserve(family.size());
    for (std::size_t i : family) work.push_back(records[i]);

    std::vector<Recommendation> last;
    bool settled = false;
    for (int pass = 0; pass < kMaxAuthoredPasses && !settled; ++pass) {
        last = detail::authoredPass(work, bounds);
        settled = true;
        for (std::size_t j = 0; j < work.size(); ++j) {
            if (last[j].moved) {
                work[j].band = last[j].band;
                settled = false;
            }
        }
    }
    // A family that keeps moving after the last pass has no stable answer.
    if (!settled) return;

    std::vector<Recommendation> result(work.size());
    for (std::size_t j = 0; j < work.size(); ++j) {
        const Record& original = records[family[j]];
        result[j] = last[j];
        result[j].band = work[j].band;
        result[j].moved = work[j].band != original.band;
        // A move that the settled state no longer vouches for is not made,
        // and then none of the family's moves is, since they were made together.
        if (result[j].band != original.band && !last[j].clear) return;
    }
    for (std::size_t j = 0; j < work.size(); ++j) out[family[j]] = result[j];
}

}  // namespace

namespace detail {

std::vector<Recommendation> authoredPass(std::span<const Record> records, std::span<const int> bounds) {
    std::vector<Recommendation> out;
    out.reserve(records.size());
    for (const Record& r : records) out.push_back(defaultFor(r));

    const std::size_t groups = bounds.size() + 1;
    struct Template {
        std::vector<double> levels;
        double median = 0.0;
        double mad = 0.0;
        bool reliable = false;
        bool ordered = true;
    };
    std::vector<Template> templates(groups);
    bool anyTemplate = false;
    for (const Record& r : records) {
        if (r.authored && usable(r.measurement) && r.band < groups) {
            templates[r.band].levels.push_back(r.measurement.level);
            anyTemplate = true;
        }
    }
    if (!anyTemplate) return out;

    for (Template& t : templates) {
        if (t.levels.empty()) continue;
        std::vector<double> sorted = t.levels;
        t.median = medianOf(sorted);
        std::vector<double> deviations;
        deviations.reserve(sorted.size());
        for (double v : sorted) deviations.push_back(std::fabs(v - t.median));
        t.mad = medianOf(deviations) * kMadToSigma;
        t.reliable = t.levels.size() >= kReliableLevels;
    }
    for (std::size_t i = 0; i < groups; ++i) {
        if (!templates[i].reliable) continue;
        for (std::size_t j = i + 1; j < groups; ++j) {
            if (!templates[j].reliable) continue;
            if (templates[i].median > templates[j].median + kOrderSlackDb) {
                templates[i].ordered = false;
                templates[j].ordered = false;
            }
        }
    }
    auto tolerance = [&](std::size_t g) { return std::max(kMatchMadFactor * templates[g].mad, kMatchFloorDb); };

    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.sortLocked || !usable(r.measurement) || r.band >= groups) continue;
        const std::size_t q = r.band;
        const double level = r.measurement.level;
        Recommendation& rec = out[i];
        rec.position = groupCentre(bounds, q);
        rec.placed = true;

        if (r.authored) {
            const Template& own = templates[q];
            if (!own.reliable || !own.ordered) continue;
            const double limit = std::max(kOwnGroupMadFactor * own.mad, kOwnGroupFloorDb) + kSlackDb;
            if (std::fabs(level - own.median) <= limit) {
                rec.clear = true;
                continue;
            }
        }

        // Exactly one template may match; two is ambiguous and none is no answer.
        std::size_t match = groups;
        int matches = 0;
        for (std::size_t g = 0; g < groups && matches < 2; ++g) {
            if (templates[g].levels.empty()) continue;
            if (std::fabs(level - templates[g].median) <= tolerance(g)) {
                if (++matches == 1) match = g;
            }
        }
        if (matches != 1) continue;
        const Template& x = templates[match];
        if (!x.ordered) continue;

        if (!x.reliable) {
            // A thin template proves little: it never moves an authored
            // sample, and takes a new one only when the level sits right on
            // it and the other groups confirm its place on the scale.
            if (r.authored) continue;
            if (std::fabs(level - x.median) > kThinMatchDb) continue;
            bool consistent = true;
            bool separated = false;
            for (std::size_t m = 0; m < groups; ++m) {
                if (m == match || templates[m].levels.empty()) continue;
                const double d = templates[m].median - x.median;
                if (m < match && d > kOrderSlackDb) consistent = false;
                if (m > match && d < -kOrderSlackDb) consistent = false;
                if (std::fabs(d) >= kThinSeparationDb) separated = true;
            }
            if (!consistent || !separated) continue;
        }

        if (match == q) {
            rec.clear = true;
            continue;
        }
        if (r.authored) {
            const double apart = std::fabs(x.median - templates[q].median);
            if (!(apart > tolerance(match) + tolerance(q) + kSlackDb)) continue;
        }
        rec.band = match;
        rec.position = groupCentre(bounds, match);
        rec.clear = true;
        rec.moved = true;
    }
    return out;
}

}  // namespace detail

std::vector<Recommendation> recommend(std::span<const Record> records, std::span<const int> bounds) {
    std::vector<Recommendation> out;
    out.reserve(records.size());
    for (const Record& r : records) out.push_back(defaultFor(r));
    if (bounds.empty() || !boundsValid(bounds)) return out;

    // Families in ascending key order, input order kept inside each.
    std::vector<std::pair<std::uint32_t, std::size_t>> keyed(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) keyed[i] = {records[i].family, i};
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
    for (std::size_t first = 0; first < order.size();) {
        std::size_t last = first + 1;
        while (last < order.size() && records[order[last]].family == records[order[first]].family) ++last;
        const std::span<const std::size_t> family(order.data() + first, last - first);
        const bool authored =
            std::any_of(family.begin(), family.end(), [&](std::size_t i) { return records[i].authored; });
        if (authored)
            authoredFamily(records, family, bounds, out);
        else
            clusterFamily(records, family, bounds, out);
        first = last;
    }
    return out;
}

}  // namespace tw6::lib::hitsort
