/*
 * Converts the library metadata record between a CBOR map and MtadModel. decodeMtad walks the map
 * with one reader that the nested decoders share and advance, so the value of a key must be
 * consumed in full before the next key is asked for. Keys without a member are kept raw in extras,
 * and encodeMtad adds them back, so they survive a read followed by a write. Both directions use
 * the same key constants. Laws that span records, such as sample uids against next_uid, are left
 * to validateModel.
 */
#include "format/MtadChunk.h"

#include <utility>

#include "format/CborReader.h"
#include "format/CborWriter.h"

namespace tw6::fmt {
namespace {

// Keys of the library metadata map that have members.
constexpr std::uint64_t kKeySpecVersion = 1;
constexpr std::uint64_t kKeyCarriedUint = 2;
constexpr std::uint64_t kKeyCreator = 3;
constexpr std::uint64_t kKeyName = 4;
constexpr std::uint64_t kKeyDrumType = 5;
constexpr std::uint64_t kKeyCollection = 6;
constexpr std::uint64_t kKeyDescription = 7;
constexpr std::uint64_t kKeyCarriedTexts = 8;
constexpr std::uint64_t kKeyLayers = 9;
constexpr std::uint64_t kKeyArticulations = 10;
constexpr std::uint64_t kKeyBands = 11;
// The numbers are what is stored, so renumbering one would send existing values to another member
// or to extras. The gaps (12 to 19, 22) have no member; a value found there takes the default
// branch of decodeMtad.
constexpr std::uint64_t kKeyLegacy = 20;
constexpr std::uint64_t kKeyStreamed = 21;
constexpr std::uint64_t kKeyNextUid = 23;
constexpr std::uint64_t kKeyHeadBytes = 24;
constexpr std::uint64_t kKeyStream = 25;
constexpr std::uint64_t kKeyHashScheme = 26;

// Keys of the nested legacy-origin and streaming maps.
constexpr std::uint64_t kKeyLegacyVersionTag = 1;
constexpr std::uint64_t kKeyLegacyFileHash = 2;
// Each nested map numbers its keys on its own, so 1 here does not clash with kKeySpecVersion or
// kKeyLegacyVersionTag.
constexpr std::uint64_t kKeyStreamHeadMs = 1;

// Reads an array of definition maps, appending element by element: the
// declared count is untrusted and never used to reserve memory.
template <typename T, typename Decode>
Result<Unit> readDefinitions(CborReader& reader, std::vector<T>& out, Decode decode) {
    auto n = reader.readArrayHeader();
    if (!n.ok()) return n.takeError();
    // On an error the elements decoded so far stay in out; decodeMtad then returns the error and
    // drops its whole local model, so no half-read list gets out.
    for (std::uint64_t i = 0; i < n.value(); ++i) {
        auto def = decode(reader);
        if (!def.ok()) return def.takeError();
        out.push_back(std::move(def.value()));
    }
    return ok();
}

// Counterpart of readDefinitions. The header states the number of definitions and each one is then
// copied in already encoded, so encode must yield exactly one complete CBOR item or the count
// would no longer fit the content.
template <typename T, typename Encode>
std::vector<std::uint8_t> writeDefinitions(const std::vector<T>& defs, Encode encode) {
    return cborEncodeValue([&](CborWriter& w) {
        w.arrayHeader(defs.size());
        for (const T& d : defs) w.raw(encode(d));
    });
}

}  // namespace

// Consumes the nested map up to its end, which leaves the reader where decodeMtad can ask for its
// next key. Neither known key is required: a missing one leaves its member empty.
Result<LegacyInfo> decodeLegacyInfo(CborReader& reader) {
    TW6_TRY(reader.readMapHeader());
    LegacyInfo info;
    for (;;) {
        auto k = reader.nextMapKey();
        if (!k.ok()) return k.takeError();
        // A successful read without a key is the end of the map; a failed read has already
        // returned above.
        if (!k.value()) break;
        const std::uint64_t key = *k.value();
        if (key == kKeyLegacyVersionTag) {
            auto b = reader.readBytes();
            if (!b.ok()) return b.takeError();
            info.orig_version_tag.assign(b.value().begin(), b.value().end());
        } else if (key == kKeyLegacyFileHash) {
            auto h = decHash16(reader, "legacy orig_file_hash");
            if (!h.ok()) return h.takeError();
            info.orig_file_hash = h.value();
        } else {
            TW6_TRY(keepUnknown(reader, key, info.extras));
        }
    }
    return Result<LegacyInfo>::success(std::move(info));
}

// Works like decodeLegacyInfo with a single known key. A map without it leaves head_ms unset,
// which encodeMtad writes back as an absent key and not as 0.
Result<StreamInfo> decodeStreamInfo(CborReader& reader) {
    TW6_TRY(reader.readMapHeader());
    StreamInfo info;
    for (;;) {
        auto k = reader.nextMapKey();
        if (!k.ok()) return k.takeError();
        if (!k.value()) break;
        const std::uint64_t key = *k.value();
        if (key == kKeyStreamHeadMs) {
            auto v = reader.readUint();
            if (!v.ok()) return v.takeError();
            info.head_ms = v.value();
        } else {
            TW6_TRY(keepUnknown(reader, key, info.extras));
        }
    }
    return Result<StreamInfo>::success(std::move(info));
}

Result<MtadModel> decodeMtad(std::span<const std::uint8_t> payload) {
    CborReader reader(payload);
    TW6_TRY(reader.readMapHeader());

    MtadModel m;
    // The defaults of these three members (1, 1 and 0) could just as well have been stored, so the
    // model alone cannot show whether a key was present.
    bool haveSpecVersion = false;
    bool haveNextUid = false;
    bool haveHeadBytes = false;

    auto readUintInto = [&](std::uint64_t& dst) -> Result<Unit> {
        auto v = reader.readUint();
        if (!v.ok()) return v.takeError();
        dst = v.value();
        return ok();
    };
    // Sets the optional even when the text is empty, and encodeMtad tests for presence only, so an
    // empty name and a missing name stay different.
    auto readTextInto = [&](std::optional<std::string>& dst) -> Result<Unit> {
        auto v = decText(reader);
        if (!v.ok()) return v.takeError();
        dst = std::move(v.value());
        return ok();
    };

    for (;;) {
        auto k = reader.nextMapKey();
        if (!k.ok()) return k.takeError();
        if (!k.value()) break;
        const std::uint64_t key = *k.value();
        switch (key) {
            case kKeySpecVersion:
                TW6_TRY(readUintInto(m.spec_version));
                haveSpecVersion = true;
                break;
            case kKeyCarriedUint: {
                // readUintInto needs a plain integer to write to and carried_uint is an optional,
                // hence the detour through a local.
                std::uint64_t v = 0;
                TW6_TRY(readUintInto(v));
                m.carried_uint = v;
                break;
            }
            case kKeyCreator: TW6_TRY(readTextInto(m.creator)); break;
            case kKeyName: TW6_TRY(readTextInto(m.name)); break;
            case kKeyDrumType: TW6_TRY(readTextInto(m.drum_type)); break;
            case kKeyCollection: TW6_TRY(readTextInto(m.collection)); break;
            case kKeyDescription: TW6_TRY(readTextInto(m.description)); break;
            case kKeyCarriedTexts: {
                auto v = decTextArray(reader);
                if (!v.ok()) return v.takeError();
                m.carried_texts = std::move(v.value());
                break;
            }
            case kKeyLayers: TW6_TRY(readDefinitions(reader, m.layers, decodeLayerDef)); break;
            case kKeyArticulations:
                TW6_TRY(readDefinitions(reader, m.articulations, decodeArticulationDef));
                break;
            case kKeyBands: TW6_TRY(readDefinitions(reader, m.bands, decodeDynamicsBand)); break;
            case kKeyLegacy: {
                auto v = decodeLegacyInfo(reader);
                if (!v.ok()) return v.takeError();
                m.legacy = std::move(v.value());
                break;
            }
            case kKeyStreamed: {
                auto v = reader.readBool();
                if (!v.ok()) return v.takeError();
                m.streamed = v.value();
                break;
            }
            case kKeyNextUid:
                TW6_TRY(readUintInto(m.next_uid));
                haveNextUid = true;
                break;
            case kKeyHeadBytes:
                TW6_TRY(readUintInto(m.head_bytes));
                haveHeadBytes = true;
                break;
            case kKeyStream: {
                auto v = decodeStreamInfo(reader);
                if (!v.ok()) return v.takeError();
                m.stream = std::move(v.value());
                break;
            }
            case kKeyHashScheme: TW6_TRY(readUintInto(m.hash_scheme)); break;
            default: {
                // Besides storing the pair, this has to take the value off the reader, because the
                // loop goes straight on to ask for a key.
                TW6_TRY(keepUnknown(reader, key, m.extras));
            }
        }
    }
    // Runs once the loop has used up the map and before the required keys are judged, so an error
    // here is reported ahead of a missing key.
    TW6_TRY(checkPayloadEnd(reader));
    // For example, a map holding only keys 1 and 23 decodes without error up to this point and is
    // refused because haveHeadBytes is still false.
    if (!haveSpecVersion || !haveNextUid || !haveHeadBytes) {
        return Result<MtadModel>(ErrorCode::ModelInvalid,
                                 "MTAD missing a required key (1 spec_version, 23 next_uid, 24 head_bytes)");
    }
    return Result<MtadModel>::success(std::move(m));
}

std::vector<std::uint8_t> encodeMtad(const MtadModel& m) {
    CborMapAssembler a;
    a.add(kKeySpecVersion, encUint(m.spec_version));
    if (m.carried_uint) a.add(kKeyCarriedUint, encUint(*m.carried_uint));
    if (m.creator) a.add(kKeyCreator, encText(*m.creator));
    if (m.name) a.add(kKeyName, encText(*m.name));
    if (m.drum_type) a.add(kKeyDrumType, encText(*m.drum_type));
    if (m.collection) a.add(kKeyCollection, encText(*m.collection));
    if (m.description) a.add(kKeyDescription, encText(*m.description));
    // For the lists, empty and absent are one state: an empty array that was read is written back
    // as no key at all.
    if (!m.carried_texts.empty()) a.add(kKeyCarriedTexts, encTextArray(m.carried_texts));
    if (!m.layers.empty()) a.add(kKeyLayers, writeDefinitions(m.layers, encodeLayerDef));
    if (!m.articulations.empty())
        a.add(kKeyArticulations, writeDefinitions(m.articulations, encodeArticulationDef));
    if (!m.bands.empty()) a.add(kKeyBands, writeDefinitions(m.bands, encodeDynamicsBand));
    // Tests the optional, not its content: a LegacyInfo with nothing in it still writes key 20
    // with an empty map, so the member is set again after decoding.
    if (m.legacy) {
        CborMapAssembler l;
        if (!m.legacy->orig_version_tag.empty())
            l.add(kKeyLegacyVersionTag, encBytes(m.legacy->orig_version_tag));
        if (m.legacy->orig_file_hash) l.add(kKeyLegacyFileHash, encBytes(*m.legacy->orig_file_hash));
        // These go into the nested map. Key 3 in there has nothing to do with the creator text
        // under key 3 of the outer map.
        addExtras(l, m.legacy->extras);
        a.add(kKeyLegacy, l.finish());
    }
    // Tests for presence, not truth: a stored false is written as false, while an unset value
    // writes no key.
    if (m.streamed) a.add(kKeyStreamed, encBool(*m.streamed));
    a.add(kKeyNextUid, encUint(m.next_uid));
    // CBOR integers vary in length (in shortest form 23 takes one byte and 24 takes two), so
    // changing head_bytes can change the length of this very payload.
    a.add(kKeyHeadBytes, encUint(m.head_bytes));
    if (m.stream) {
        CborMapAssembler s;
        if (m.stream->head_ms) s.add(kKeyStreamHeadMs, encUint(*m.stream->head_ms));
        addExtras(s, m.stream->extras);
        a.add(kKeyStream, s.finish());
    }
    // A missing key decodes to the default 0, so leaving 0 out loses nothing, though a 0 that was
    // stored explicitly disappears on rewriting.
    if (m.hash_scheme != 0) a.add(kKeyHashScheme, encUint(m.hash_scheme));
    // Added last even if a key such as 15 belongs between the known ones, so the order of the add
    // calls is not the key order.
    addExtras(a, m.extras);
    return a.finish();
}

}  // namespace tw6::fmt
