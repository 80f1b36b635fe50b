#include "analysis/ArticulationMeasurement.h"

#include "analysis/CardKernels.h"
#include "analysis/ClassicDescriptor.h"
#include "analysis/PhysicalCard.h"
#include "format/Definitions.h"

#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <span>
#include <string>

namespace tw6::lib {

namespace {

// A row without a channel id plays on channel 1, and a row without a group
// id sits in group 1: the defaults of libraries written before either key.
constexpr std::uint64_t kDefaultLayerId = 1;
constexpr std::uint64_t kDefaultBandId = 1;
// Room A, B and C: their hits carry the room, not the drum.
constexpr std::uint64_t kFirstRoomKind = 1;
constexpr std::uint64_t kLastRoomKind = 3;

fmt::Error invalid(std::string text) { return fmt::Error(fmt::ErrorCode::ModelInvalid, std::move(text)); }

bool onDirectChannel(const fmt::Zov6Model& model, const fmt::SmplEntry& row) {
    const std::uint64_t layerId = row.layer_id.value_or(kDefaultLayerId);
    for (const auto& def : model.mtad.layers) {
        if (def.id != layerId) continue;
        const std::uint64_t kind = def.kind.value_or(fmt::kLayerKindCustom);
        return kind < kFirstRoomKind || kind > kLastRoomKind;
    }
    // A row naming no defined channel counts only on the default one.
    return layerId == kDefaultLayerId;
}

bool eligible(const fmt::Zov6Model& model, const fmt::SmplEntry& row, std::uint64_t articulationId) {
    return row.articulation_id.value_or(0) == articulationId && !row.mute.value_or(false) && !row.direct_uid &&
           onDirectChannel(model, row);
}

// The card of the kept hits; throws the card analysis' detail codes.
std::vector<std::uint8_t> buildCard(const std::vector<std::vector<float>>& hits, DrumType drumType) {
    ClassicDescriptor descriptor = physicalClassic(hits[0], drumType);
    if (hits.size() > 1) {
        const ClassicDescriptor second = physicalClassic(hits[1], drumType);
        for (std::size_t i = 0; i < descriptor.size(); ++i) descriptor[i] = (descriptor[i] + second[i]) * 0.5;
    }
    std::vector<std::span<const float>> spans(hits.begin(), hits.end());
    return physical::cardFromHits(physical::cardKindOf(drumType),
                                  std::span<const double, physical::kDescriptorValues>(descriptor), spans);
}

}  // namespace

std::vector<std::size_t> pickHitRows(const fmt::Zov6Model& model, std::uint64_t articulationId) {
    std::map<std::uint64_t, std::vector<std::size_t>> byGroup;
    for (std::size_t r = 0; r < model.samples.size(); ++r)
        if (eligible(model, model.samples[r], articulationId))
            byGroup[model.samples[r].band_id.value_or(kDefaultBandId)].push_back(r);
    if (byGroup.empty()) return {};

    // The middle group (the upper of two middles): a hit of the drum's
    // typical strength rather than its softest or hardest.
    auto group = std::next(byGroup.begin(), static_cast<std::ptrdiff_t>(byGroup.size() / 2));
    std::vector<std::size_t> rows = std::move(group->second);
    std::sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
        const auto& ra = model.samples[a];
        const auto& rb = model.samples[b];
        const std::uint64_t ta = ra.take.value_or(0), tb = rb.take.value_or(0);
        return ta != tb ? ta < tb : ra.uid < rb.uid;
    });

    // Spread the picks over the takes: row 0 and the row a third of the way in.
    const std::size_t n = rows.size();
    const std::size_t step = std::max<std::size_t>(1, n / 3);
    const std::size_t spans = (n + step - 1) / step;
    const std::size_t hits = spans < 2 ? 1 : std::min<std::size_t>(spans, 3) - 1;
    std::vector<std::size_t> picked;
    for (std::size_t k = 0; k < hits; ++k) picked.push_back(rows[k * step]);
    return picked;
}

fmt::Result<std::vector<ArticulationMeasurement>> measureArticulations(const fmt::Zov6Model& model,
                                                                       DrumType drumType, const HitReader& reader) {
    std::set<std::uint64_t> ids;
    for (const auto& row : model.samples) ids.insert(row.articulation_id.value_or(0));
    if (ids.empty() || ids.size() > kMaxProfiledArticulations) return invalid(fmt::errdetail::coded(8250));

    std::vector<ArticulationMeasurement> entries;
    entries.reserve(ids.size());
    for (std::uint64_t id : ids) {
        ArticulationMeasurement entry;
        entry.articulationId = id;
        std::vector<std::vector<float>> hits;
        for (std::size_t row : pickHitRows(model, id)) {
            auto audio = reader(row);
            if (!audio.ok()) return audio.takeError();
            auto prepared = prepareHit(audio.value());
            if (!prepared.ok()) return prepared.takeError();
            if (prepared->size() < kMinPreparedSamples) continue;
            hits.push_back(std::move(prepared.value()));
            entry.sampleUids.push_back(model.samples[row].uid);
        }
        if (!hits.empty()) {
            // The card analysis reports its faults as exceptions carrying a
            // detail code; they end here, as a result.
            try {
                entry.card = buildCard(hits, drumType);
            } catch (const std::bad_alloc&) {
                throw;  // not a fault of the audio: the refresh reports it
            } catch (const std::exception& e) {
                return invalid(e.what());
            }
            entry.profileState = kProfileBuilt;
        }
        entries.push_back(std::move(entry));
    }
    return fmt::Result<std::vector<ArticulationMeasurement>>::success(std::move(entries));
}

}  // namespace tw6::lib
