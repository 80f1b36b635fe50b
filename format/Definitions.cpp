/*
 * Converts the three definition records between CBOR maps and structs. Each decoder walks one map
 * key by key, moves known keys into members and passes the others to keepUnknown together with the
 * record's extras; the matching encoder writes the members that are present and then adds those
 * extras, which is how keys foreign to a record outlast a load and save. Decoders consume a reader
 * shared with the caller, so an error return leaves it partway through the map. The group impulse
 * has no member of its own: it stays in a band's extras, and the last two functions build and
 * interpret that entry.
 */
#include "format/Definitions.h"

#include <utility>

#include "format/CborReader.h"
#include "format/CborWriter.h"

namespace tw6::fmt {
namespace {

// Reads a value into an optional member, handing a reader failure up.
#define TW6_READ_INTO(member, expr)                \
    do {                                           \
        auto tw6_v_ = (expr);                      \
        if (!tw6_v_.ok()) return tw6_v_.takeError(); \
        (member) = std::move(tw6_v_.value());      \
    } while (0)

}  // namespace

Result<LayerDef> decodeLayerDef(CborReader& reader) {
    TW6_TRY(reader.readMapHeader());
    LayerDef def;
    // Presence is tracked apart from the value because 0 is both the default id and a legal one: a
    // map holding {1: 0} is accepted, while one without key 1 is refused after the loop.
    bool haveId = false;
    for (;;) {
        auto k = reader.nextMapKey();
        // Two layers are unwrapped in order: a failed read is returned as an error, and a
        // successful read that holds no key marks the end of the map. Only then may the key itself
        // be dereferenced.
        if (!k.ok()) return k.takeError();
        if (!k.value()) break;
        const std::uint64_t key = *k.value();
        switch (key) {
            case 1: TW6_READ_INTO(def.id, reader.readUint()); haveId = true; break;
            case 2: TW6_READ_INTO(def.name, decText(reader)); break;
            case 3: TW6_READ_INTO(def.kind, reader.readUint()); break;
            case 4: TW6_READ_INTO(def.level, reader.readF64()); break;
            case 5: TW6_READ_INTO(def.carried_flag, reader.readBool()); break;
            case 6:
                // Retired key: still checked for well-formed CBOR, then dropped.
                TW6_TRY(reader.skipValueCollectingBytes());
                break;
            default: {
                TW6_TRY(keepUnknown(reader, key, def.extras));
            }
        }
    }
    // Tested after the whole map has been read, so the id need not be the first key. A map with
    // only key 2 fills the name and is still refused here.
    if (!haveId) return Result<LayerDef>(ErrorCode::ModelInvalid, "layer entry missing id (key 1)");
    return Result<LayerDef>::success(std::move(def));
}

Result<ArticulationDef> decodeArticulationDef(CborReader& reader) {
    TW6_TRY(reader.readMapHeader());
    ArticulationDef def;
    bool haveId = false;
    for (;;) {
        auto k = reader.nextMapKey();
        if (!k.ok()) return k.takeError();
        if (!k.value()) break;
        const std::uint64_t key = *k.value();
        switch (key) {
            case 1: TW6_READ_INTO(def.id, reader.readUint()); haveId = true; break;
            case 2: TW6_READ_INTO(def.name, decText(reader)); break;
            case 3: TW6_READ_INTO(def.carried_uint, reader.readUint()); break;
            case 4: TW6_READ_INTO(def.carried_real4, reader.readF64()); break;
            case 5: TW6_READ_INTO(def.carried_real5, reader.readF64()); break;
            // Key 6 lands here and is kept, unlike in a layer map, where the same number is
            // retired and dropped.
            default: {
                TW6_TRY(keepUnknown(reader, key, def.extras));
            }
        }
    }
    if (!haveId)
        return Result<ArticulationDef>(ErrorCode::ModelInvalid, "articulation entry missing id (key 1)");
    return Result<ArticulationDef>::success(std::move(def));
}

// Only the band number is mandatory. Either bound may be missing, and its member then stays empty
// instead of becoming 0.
Result<DynamicsBand> decodeDynamicsBand(CborReader& reader) {
    TW6_TRY(reader.readMapHeader());
    DynamicsBand def;
    bool haveBand = false;
    for (;;) {
        auto k = reader.nextMapKey();
        if (!k.ok()) return k.takeError();
        if (!k.value()) break;
        const std::uint64_t key = *k.value();
        switch (key) {
            case 1: TW6_READ_INTO(def.band, reader.readUint()); haveBand = true; break;
            case 2: TW6_READ_INTO(def.lower, reader.readF64()); break;
            case 3: TW6_READ_INTO(def.upper, reader.readF64()); break;
            case 4: TW6_READ_INTO(def.name, decText(reader)); break;
            default: {
                // Key 5 (the group impulse) is kept verbatim too: its form is
                // checked only when it is read, so a bad one never fails a load.
                TW6_TRY(keepUnknown(reader, key, def.extras));
            }
        }
    }
    if (!haveBand)
        return Result<DynamicsBand>(ErrorCode::ModelInvalid, "dynamics entry missing band (key 1)");
    return Result<DynamicsBand>::success(std::move(def));
}

#undef TW6_READ_INTO

std::vector<std::uint8_t> encodeLayerDef(const LayerDef& def) {
    CborMapAssembler m;
    m.add(1, encUint(def.id));
    // An empty optional writes no key at all, so absence survives a round trip. A name that is
    // present but empty is still written.
    if (def.name) m.add(2, encText(*def.name));
    if (def.kind) m.add(3, encUint(*def.kind));
    if (def.level) m.add(4, encF64(*def.level));
    if (def.carried_flag) m.add(5, encBool(*def.carried_flag));
    addExtras(m, def.extras);
    return m.finish();
}

std::vector<std::uint8_t> encodeArticulationDef(const ArticulationDef& def) {
    CborMapAssembler m;
    m.add(1, encUint(def.id));
    if (def.name) m.add(2, encText(*def.name));
    if (def.carried_uint) m.add(3, encUint(*def.carried_uint));
    if (def.carried_real4) m.add(4, encF64(*def.carried_real4));
    if (def.carried_real5) m.add(5, encF64(*def.carried_real5));
    addExtras(m, def.extras);
    return m.finish();
}

std::vector<std::uint8_t> encodeDynamicsBand(const DynamicsBand& def) {
    CborMapAssembler m;
    m.add(1, encUint(def.band));
    if (def.lower) m.add(2, encF64(*def.lower));
    if (def.upper) m.add(3, encF64(*def.upper));
    if (def.name) m.add(4, encText(*def.name));
    addExtras(m, def.extras);
    return m.finish();
}

// The value is encoded as a complete CBOR item of its own, the form in which extras hold their
// values, so addExtras can treat it like any entry kept from a file.
RawKv makeGroupImpulseKv(double impulse) {
    return RawKv{kGroupImpulseKey, cborEncodeValue([&](CborWriter& w) { w.f64shortest(impulse); })};
}

std::optional<double> readGroupImpulse(const DynamicsBand& band) {
    for (const RawKv& kv : band.extras) {
        // The first key-5 entry decides the result. If it is malformed the search ends with
        // nothing and does not try a later one.
        if (kv.key != kGroupImpulseKey) continue;
        CborReader r(std::span<const std::uint8_t>(kv.value.data(), kv.value.size()));
        auto v = r.readF64();
        // The end check runs only after a good read and refuses a float that is followed by
        // further bytes.
        if (!v.ok() || !checkPayloadEnd(r).ok()) return std::nullopt;
        return v.value();
    }
    return std::nullopt;
}

}  // namespace tw6::fmt
