// The sample rows of a library: one CBOR map per recorded hit, all of them in
// one CBOR array that forms the SMPL payload.
#pragma once

#include "format/Checksums.h"
#include "format/MetadataRecord.h"
#include "format/Result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw6::fmt {

// One sample row. Only `uid` and `audi_uid` are always present; every other
// member is written exactly when it holds a value (a held 0, false or empty
// text is still written), so a decoded row re-encodes to the bytes it came
// from, apart from the dropped keys 7 and 16.
struct SmplEntry {
    std::uint64_t uid = 0;
    std::optional<std::string> name;
    std::optional<std::uint64_t> layer_id;
    std::optional<std::uint64_t> articulation_id;
    std::optional<std::uint64_t> band_id;
    std::optional<std::uint64_t> take;
    std::optional<std::uint64_t> rate;
    std::optional<std::uint64_t> bits;
    std::optional<std::uint64_t> channels;
    std::optional<std::uint64_t> frames;
    std::optional<double> peak;
    std::optional<double> rms;
    std::optional<double> gain;
    std::optional<double> tune;
    std::optional<bool> mute;
    std::optional<bool> solo;
    std::uint64_t audi_uid = 0;
    std::optional<Hash128> plain_hash;
    std::optional<std::uint64_t> direct_uid;
    std::optional<std::uint64_t> codec;
    std::optional<std::uint64_t> legacy_slot;
    std::optional<std::uint64_t> audt_uid;
    std::optional<std::uint64_t> head_frames;
    std::optional<std::uint64_t> playback_start;
    std::optional<std::uint64_t> playback_end;
    // Every entry the row does not turn into a member, ascending by key.
    std::vector<RawKv> extras;

    friend bool operator==(const SmplEntry&, const SmplEntry&) = default;
};

// Map keys of a sample row.
inline constexpr std::uint64_t kSmplKeyUid = 1;
inline constexpr std::uint64_t kSmplKeyName = 2;
inline constexpr std::uint64_t kSmplKeyLayerId = 3;
inline constexpr std::uint64_t kSmplKeyArticulationId = 4;
inline constexpr std::uint64_t kSmplKeyBandId = 5;
inline constexpr std::uint64_t kSmplKeyTake = 6;
inline constexpr std::uint64_t kSmplKeyDropped7 = 7;  // retired: read, never kept
inline constexpr std::uint64_t kSmplKeyRate = 8;
inline constexpr std::uint64_t kSmplKeyBits = 9;
inline constexpr std::uint64_t kSmplKeyChannels = 10;
inline constexpr std::uint64_t kSmplKeyFrames = 11;
inline constexpr std::uint64_t kSmplKeyPeak = 12;
inline constexpr std::uint64_t kSmplKeyRms = 13;
inline constexpr std::uint64_t kSmplKeyGain = 14;
inline constexpr std::uint64_t kSmplKeyTune = 15;
inline constexpr std::uint64_t kSmplKeyDropped16 = 16;  // retired: read, never kept
inline constexpr std::uint64_t kSmplKeyMute = 17;
inline constexpr std::uint64_t kSmplKeySolo = 18;
inline constexpr std::uint64_t kSmplKeyAudiUid = 19;
inline constexpr std::uint64_t kSmplKeyPlainHash = 20;
inline constexpr std::uint64_t kSmplKeyDirectUid = 21;
inline constexpr std::uint64_t kSmplKeyCodec = 22;
inline constexpr std::uint64_t kSmplKeyLegacySlot = 23;
inline constexpr std::uint64_t kSmplKeyAudtUid = 24;
inline constexpr std::uint64_t kSmplKeyHeadFrames = 25;
// Extension kept in `extras`: [Room A uid, Room B uid, Room C uid] of a direct sample.
inline constexpr std::uint64_t kSmplKeyRoomLinks = 26;
inline constexpr std::uint64_t kSmplKeyPlaybackStart = 27;
inline constexpr std::uint64_t kSmplKeyPlaybackEnd = 28;

// The rows of one SMPL payload, in file order. Checks types, required keys
// (1 and 19) and the plain hash's size; relations between rows are left to
// model validation.
Result<std::vector<SmplEntry>> decodeSmpl(std::span<const std::uint8_t> payload);

// The SMPL payload of `rows`: an array with one map per row, in order.
std::vector<std::uint8_t> encodeSmpl(std::span<const SmplEntry> rows);

// One row's map, as it stands inside the SMPL array.
std::vector<std::uint8_t> encodeSmplEntry(const SmplEntry& row);

// The three room-channel uids kept under key 26 of a direct sample, or nothing
// when the row has no such entry or it is not exactly an array of three
// unsigned integers.
std::optional<std::array<std::uint64_t, 3>> readRoomLinks(const SmplEntry& row);

// The key-26 entry holding `links`; the caller replaces any key-26 entry the
// row already has, since a row may hold each key once.
RawKv makeRoomLinksKv(const std::array<std::uint64_t, 3>& links);

}  // namespace tw6::fmt
