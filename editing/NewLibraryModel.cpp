/*
 * Builds the model in one pass from the setup and the impulses, filling the metadata record and
 * adding no samples. Channels, articulations and groups are numbered from 1 in the order they are
 * made. Counts that make no sense are absorbed, not reported: the room count is clamped, and zero
 * or negative counts of articulations or groups leave those lists empty.
 */
#include "editing/NewLibraryModel.h"

#include "editing/DynamicsArithmetic.h"
#include "format/Definitions.h"

#include <string>

namespace tw6::maker {

namespace {

// The velocity scale the dividers live on; bounds are stored as fractions of it.
constexpr double kVelocityScale = 127.0;
constexpr int kMaxRooms = 3;

}  // namespace

fmt::Zov6Model emptyModel(const Setup& setup, const std::vector<double>& impulses) {
    fmt::Zov6Model m;
    fmt::MtadModel& mtad = m.mtad;
    mtad.spec_version = 1;
    mtad.creator = kNewLibraryCreator;
    mtad.name = setup.name;
    // An empty text leaves the optional field unset instead of storing an empty string.
    if (!setup.collection.empty()) mtad.collection = setup.collection;
    if (!setup.description.empty()) mtad.description = setup.description;
    mtad.next_uid = 1;
    mtad.head_bytes = 0;
    mtad.hash_scheme = 0;

    const int rooms = setup.rooms < 0 ? 0 : (setup.rooms > kMaxRooms ? kMaxRooms : setup.rooms);
    // Runs to `rooms` inclusive because 0 is the Direct channel, which exists even with no rooms.
    // Ids are one above kinds: Room B has id 3 and kind 2.
    for (int i = 0; i <= rooms; ++i) {
        fmt::LayerDef layer;
        layer.id = static_cast<std::uint64_t>(i + 1);
        layer.name = i == 0 ? std::string("Direct") : std::string("Room ") + static_cast<char>('A' + i - 1);
        layer.kind = static_cast<std::uint64_t>(i);
        layer.level = 1.0;
        mtad.layers.push_back(std::move(layer));
    }

    for (int i = 1; i <= setup.articulations; ++i) {
        fmt::ArticulationDef art;
        art.id = static_cast<std::uint64_t>(i);
        art.name = i == 1 ? std::string("CENTER") : "ART " + std::to_string(i);
        mtad.articulations.push_back(std::move(art));
    }

    const int n = setup.dynamics;
    if (n > 0) {
        std::vector<double> p = impulses;
        if (p.size() != static_cast<std::size_t>(n)) {
            p.assign(static_cast<std::size_t>(n), 0.0);
            // Four groups get 0.125, 0.375, 0.625 and 0.875.
            for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = (i + 0.5) / n;
        }
        const std::vector<int> dividers = ui::zovedit::logic::boundsFromImpulses(p);
        for (int i = 0; i < n; ++i) {
            fmt::DynamicsBand band;
            band.band = static_cast<std::uint64_t>(i + 1);
            // Both neighbours divide the same integer, so their shared edge is exactly equal; a
            // divider of 64 ends one group and starts the next at 64/127. The outer edges are set
            // to 0.0 and 1.0 directly, so n groups read n - 1 dividers.
            band.lower = i == 0 ? 0.0 : dividers[static_cast<std::size_t>(i - 1)] / kVelocityScale;
            band.upper = i == n - 1 ? 1.0 : dividers[static_cast<std::size_t>(i)] / kVelocityScale;
            band.name = "Dynamic " + std::to_string(i + 1);
            band.extras.push_back(fmt::makeGroupImpulseKv(p[static_cast<std::size_t>(i)]));
            mtad.bands.push_back(std::move(band));
        }
    }
    return m;
}

}  // namespace tw6::maker
