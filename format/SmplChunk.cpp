/*
 * Turns sample rows into CBOR and back. Decoding opens one reader over the payload, and that
 * reader's position is the shared state: decodeRow consumes one map per pass, sends each key to
 * the uint, double or special-case branch, and leaves unrecognised keys as raw entries in
 * `extras`. Encoding walks the same members through a map assembler, one map per row, and joins
 * the maps behind an array header. Room links get no member of their own; the last two functions
 * read and build their raw entry. Failures travel as Result errors, except for malformed room
 * links, which read as absent.
 */
#include "format/SmplChunk.h"

#include "format/CborReader.h"
#include "format/CborWriter.h"

#include <string>
#include <utility>

namespace tw6::fmt {
namespace {

// Readers of the optional members: a held value replaces the absent default.
Result<Unit> readUintInto(CborReader& reader, std::optional<std::uint64_t>& member) {
    // On an error `member` stays untouched, so an optional becomes set only after its value has
    // been read whole.
    auto v = reader.readUint();
    if (!v.ok()) return v.takeError();
    member = v.value();
    return ok();
}

// Goes through readF64, so the four level and tuning members take whatever that reader accepts as
// a double and nothing is converted here.
Result<Unit> readF64Into(CborReader& reader, std::optional<double>& member) {
    auto v = reader.readF64();
    if (!v.ok()) return v.takeError();
    member = v.value();
    return ok();
}

Result<Unit> readBoolInto(CborReader& reader, std::optional<bool>& member) {
    auto v = reader.readBool();
    if (!v.ok()) return v.takeError();
    member = v.value();
    return ok();
}

// The member a plain unsigned-integer key of a row fills, or null for every
// key that needs its own reader.
std::optional<std::uint64_t>* optionalUintMember(SmplEntry& row, std::uint64_t key) {
    // The pointer aims into `row` itself, so it is good only while that row stays in place;
    // decodeRow writes through it at once. A new optional uint needs a case here and a line in
    // encodeSmplEntry. Without the case its key falls through to `extras`; without the encoder
    // line a decoded value is lost on writing.
    switch (key) {
        case kSmplKeyLayerId: return &row.layer_id;
        case kSmplKeyArticulationId: return &row.articulation_id;
        case kSmplKeyBandId: return &row.band_id;
        case kSmplKeyTake: return &row.take;
        case kSmplKeyRate: return &row.rate;
        case kSmplKeyBits: return &row.bits;
        case kSmplKeyChannels: return &row.channels;
        case kSmplKeyFrames: return &row.frames;
        case kSmplKeyDirectUid: return &row.direct_uid;
        case kSmplKeyCodec: return &row.codec;
        case kSmplKeyLegacySlot: return &row.legacy_slot;
        case kSmplKeyAudtUid: return &row.audt_uid;
        case kSmplKeyHeadFrames: return &row.head_frames;
        case kSmplKeyPlaybackStart: return &row.playback_start;
        case kSmplKeyPlaybackEnd: return &row.playback_end;
        default: return nullptr;
    }
}

std::optional<double>* optionalF64Member(SmplEntry& row, std::uint64_t key) {
    switch (key) {
        case kSmplKeyPeak: return &row.peak;
        case kSmplKeyRms: return &row.rms;
        case kSmplKeyGain: return &row.gain;
        case kSmplKeyTune: return &row.tune;
        default: return nullptr;
    }
}

// Reads one row map into `row`. Required keys are checked only when the map
// has ended, so a malformed later value of the same row is what gets reported.
Result<Unit> decodeRow(CborReader& reader, SmplEntry& row) {
    TW6_TRY(reader.readMapHeader());
    // Presence is tracked apart from the value because 0 is the members' default and also a
    // readable uid: a row storing uid 0 passes, a row without key 1 does not.
    bool haveUid = false;
    bool haveAudiUid = false;
    for (;;) {
        auto next = reader.nextMapKey();
        if (!next.ok()) return next.takeError();
        if (!next.value().has_value()) break;
        const std::uint64_t key = *next.value();

        // The two lookups run before the switch, and each one that matches consumes exactly the
        // value belonging to `key`. That leaves the reader at the next key, which nextMapKey
        // relies on. Key 11, for example, yields &row.frames and never reaches the switch, whereas
        // key 17 gets null from both lookups and is handled below.
        if (auto* member = optionalUintMember(row, key)) {
            TW6_TRY(readUintInto(reader, *member));
            continue;
        }
        if (auto* member = optionalF64Member(row, key)) {
            TW6_TRY(readF64Into(reader, *member));
            continue;
        }
        switch (key) {
            case kSmplKeyUid: {
                auto v = reader.readUint();
                if (!v.ok()) return v.takeError();
                row.uid = v.value();
                haveUid = true;
                break;
            }
            case kSmplKeyName: {
                auto v = decText(reader);
                if (!v.ok()) return v.takeError();
                row.name = std::move(v).value();
                break;
            }
            case kSmplKeyMute: TW6_TRY(readBoolInto(reader, row.mute)); break;
            case kSmplKeySolo: TW6_TRY(readBoolInto(reader, row.solo)); break;
            case kSmplKeyAudiUid: {
                auto v = reader.readUint();
                if (!v.ok()) return v.takeError();
                row.audi_uid = v.value();
                haveAudiUid = true;
                break;
            }
            case kSmplKeyPlainHash: {
                auto v = decHash16(reader, "SMPL plain_hash");
                if (!v.ok()) return v.takeError();
                row.plain_hash = v.value();
                break;
            }
            case kSmplKeyDropped7:
            case kSmplKeyDropped16:
                // Retired keys: still held to the profile, but never carried on.
                TW6_TRY(reader.skipValueCollectingBytes());
                break;
            // The raw value is kept under its key so that encodeSmplEntry can write it out again.
            default: {
                // Key 0, the room links (26) and everything from 29 upward.
                TW6_TRY(keepUnknown(reader, key, row.extras));
                break;
            }
        }
    }
    // Uid is tested first because the message after it names the row by `row.uid`, which means
    // something only once key 1 has been seen.
    if (!haveUid) return Error(ErrorCode::ModelInvalid, "SMPL entry missing uid (key 1)");
    if (!haveAudiUid)
        return Error(ErrorCode::ModelInvalid,
                     "SMPL entry uid " + std::to_string(row.uid) + " missing audi_uid (key 19)");
    return ok();
}

// The three add helpers test whether the optional holds a value, not the value itself. Testing
// `*v` instead would drop a stored `mute` of false or a `gain` of 0.0.
void addUint(CborMapAssembler& map, std::uint64_t key, const std::optional<std::uint64_t>& v) {
    if (v) map.add(key, encUint(*v));
}
void addF64(CborMapAssembler& map, std::uint64_t key, const std::optional<double>& v) {
    if (v) map.add(key, encF64(*v));
}
void addBool(CborMapAssembler& map, std::uint64_t key, const std::optional<bool>& v) {
    if (v) map.add(key, encBool(*v));
}

}  // namespace

Result<std::vector<SmplEntry>> decodeSmpl(std::span<const std::uint8_t> payload) {
    CborReader reader(payload);
    auto count = reader.readArrayHeader();
    if (!count.ok()) return count.takeError();
    // The declared count is untrusted: rows are appended one by one, and a
    // count larger than the payload can hold fails on truncation instead of
    // reserving memory for it.
    std::vector<SmplEntry> rows;
    for (std::uint64_t i = 0; i < count.value(); ++i) {
        // A fresh row on each pass keeps members that this map omits from inheriting the previous
        // row's values.
        SmplEntry row;
        TW6_TRY(decodeRow(reader, row));
        rows.push_back(std::move(row));
    }
    // Bytes left after the last declared row are an error: a header saying 2 followed by three
    // maps fails here instead of quietly losing the third row.
    TW6_TRY(checkPayloadEnd(reader));
    return Result<std::vector<SmplEntry>>::success(std::move(rows));
}

std::vector<std::uint8_t> encodeSmplEntry(const SmplEntry& row) {
    CborMapAssembler map;
    // The two uids are added unconditionally because decodeRow refuses a row lacking either one.
    // The retired keys 7 and 16 have no line here.
    map.add(kSmplKeyUid, encUint(row.uid));
    if (row.name) map.add(kSmplKeyName, encText(*row.name));
    addUint(map, kSmplKeyLayerId, row.layer_id);
    addUint(map, kSmplKeyArticulationId, row.articulation_id);
    addUint(map, kSmplKeyBandId, row.band_id);
    addUint(map, kSmplKeyTake, row.take);
    addUint(map, kSmplKeyRate, row.rate);
    addUint(map, kSmplKeyBits, row.bits);
    addUint(map, kSmplKeyChannels, row.channels);
    addUint(map, kSmplKeyFrames, row.frames);
    addF64(map, kSmplKeyPeak, row.peak);
    addF64(map, kSmplKeyRms, row.rms);
    addF64(map, kSmplKeyGain, row.gain);
    addF64(map, kSmplKeyTune, row.tune);
    addBool(map, kSmplKeyMute, row.mute);
    addBool(map, kSmplKeySolo, row.solo);
    map.add(kSmplKeyAudiUid, encUint(row.audi_uid));
    if (row.plain_hash) map.add(kSmplKeyPlainHash, encBytes(*row.plain_hash));
    addUint(map, kSmplKeyDirectUid, row.direct_uid);
    addUint(map, kSmplKeyCodec, row.codec);
    addUint(map, kSmplKeyLegacySlot, row.legacy_slot);
    addUint(map, kSmplKeyAudtUid, row.audt_uid);
    addUint(map, kSmplKeyHeadFrames, row.head_frames);
    addUint(map, kSmplKeyPlaybackStart, row.playback_start);
    addUint(map, kSmplKeyPlaybackEnd, row.playback_end);
    // Extras come last although they may hold key 26, which belongs before the 27 and 28 added
    // above. The key order of the finished map therefore rests on the assembler, not on the order
    // of these calls.
    addExtras(map, row.extras);
    return map.finish();
}

std::vector<std::uint8_t> encodeSmpl(std::span<const SmplEntry> rows) {
    CborWriter writer;
    writer.arrayHeader(rows.size());
    // Each row is already a complete CBOR item, so its bytes go in as they are. The header's count
    // must match the number of maps appended.
    for (const SmplEntry& row : rows) writer.raw(encodeSmplEntry(row));
    return std::move(writer.out);
}

std::optional<std::array<std::uint64_t, 3>> readRoomLinks(const SmplEntry& row) {
    const RawKv* entry = nullptr;
    for (const RawKv& kv : row.extras) {
        if (kv.key == kSmplKeyRoomLinks) {
            entry = &kv;
            break;
        }
    }
    if (entry == nullptr) return std::nullopt;

    // The value is read as a payload of its own, so anything but exactly
    // [uint, uint, uint] (a stray byte after it included) counts as no links.
    CborReader reader(entry->value);
    auto count = reader.readArrayHeader();
    // Checking the length first means the loop below reads exactly three values; [4, 5] or [4, 5,
    // 6, 7] gives no links.
    if (!count.ok() || count.value() != 3) return std::nullopt;
    std::array<std::uint64_t, 3> links{};
    for (std::uint64_t& link : links) {
        auto v = reader.readUint();
        if (!v.ok()) return std::nullopt;
        link = v.value();
    }
    if (!checkPayloadEnd(reader).ok()) return std::nullopt;
    return links;
}

RawKv makeRoomLinksKv(const std::array<std::uint64_t, 3>& links) {
    // The value is encoded by a separate writer because a raw entry carries finished CBOR. Links
    // {5, 6, 7} become the bytes 83 05 06 07 in CBOR's shortest form, which readRoomLinks turns
    // back into the same array.
    CborWriter writer;
    writer.arrayHeader(links.size());
    for (std::uint64_t link : links) writer.uint(link);
    return RawKv{kSmplKeyRoomLinks, std::move(writer.out)};
}

}  // namespace tw6::fmt
