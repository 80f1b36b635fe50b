// A legacy zov file as the legacy reader parsed it: the instrument as parallel
// per-slot lists, its names and the warnings raised while reading; plus what
// a reader is given (options, the decoder of version 4.0 FLAC payloads) and
// what it gives back. None of it holds a file handle or any audio: payloads
// are located by offset, and their users reopen the file by path.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "legacy/SelectionIndex.h"

namespace tw6 {

// A slot's place in the selection: its dynamic group (0 when not positive)
// and articulation (0 when outside 1..16).
struct SampleMeta {
    std::uint32_t dynamicGroup = 0;
    std::uint8_t articulation = 0;
};

}  // namespace tw6

namespace tw6::zov {

// One stored version 4.0 payload handed to a blob decoder.
struct Zov4Blob {
    const std::uint8_t* data = nullptr;  // the stored payload bytes
    std::uint64_t size = 0;
    std::int32_t bits = 16;              // 16 or 24
    std::int32_t channels = 1;           // 1 or 2
    std::int32_t sampleRate = 0;         // Hz
    std::int64_t length = 0;             // declared interleaved values
    std::uint32_t crc32 = 0;             // the slot's stored CRC-32/IEEE
    std::int32_t sampleNumber = 0;       // slot number from 1, for messages
};

// A non-empty `error` is a failure whatever `pcm` holds. On success `pcm` is
// packed little-endian PCM of exactly length * bits / 8 bytes.
struct Zov4DecodeOut {
    std::vector<std::uint8_t> pcm;
    std::string error;
};

// Decodes one stored version 4.0 payload; called from several threads at once.
using Zov4BlobDecoder = std::function<Zov4DecodeOut(const Zov4Blob&)>;

struct LegacyInstrument;

// A FLAC slot's audio as the native-peak decode left it: `pcm` holds exactly
// the slot's raw bytes. Called from several threads at once.
using LegacyDecodedSlot =
    std::function<void(const LegacyInstrument& instrument, std::size_t slot, const std::vector<std::uint8_t>& pcm)>;

struct LegacyReadOptions {
    bool computeNativePeaks = false;           // measure every slot's peak from its audio
    const Zov4BlobDecoder* decoder = nullptr;  // null or empty: FLAC slots keep their impulse
    const std::vector<float>* nativePeaks = nullptr;  // used only with exactly sampleCount values
    // Given: every FLAC slot decoded for its peak is handed here as well, so
    // a caller that needs the audio too decodes no slot twice; the decode then
    // is the user's foreground work and takes every hardware thread.
    LegacyDecodedSlot decodedSlot;
};

struct LegacyNames {
    std::string instrumentName;
    std::vector<std::string> sampleNames;
    std::array<std::string, 16> articulationNames;
    std::array<std::string, 3> roomNames;
};

// Per-slot members have sampleCount entries each, indexed by slot number - 1.
struct LegacyInstrument {
    std::uint8_t versionIndex = 0;      // 0 "Zov_v3.0" .. 6 "Zov_v4.0"
    std::int32_t sampleCount = 0;
    std::int32_t dynamicCount = 0;
    double groupingTolerance = 0.0;     // the tolerance the grouping used; 0 when groups are stored
    bool multiArticulation = false;     // some slot's articulation exceeds 1
    std::vector<float> groupLevels;     // one linear level per dynamic group
    std::int32_t roomCount = 0;         // highest room index of any slot
    std::array<float, 3> roomLevels{};  // Room A, B, C; one entry may hold the direct level
    std::array<std::int32_t, 3> directLevelFlags{};  // 1 marks the roomLevels entry of the direct channel

    std::vector<std::int32_t> slotNumber;
    std::vector<SampleMeta> sampleMeta;
    std::vector<std::int32_t> dynamicGroup;
    std::vector<std::int32_t> articulation;
    std::vector<std::int32_t> take;
    std::vector<std::int32_t> groupingTake;
    std::vector<std::int32_t> length;   // interleaved values
    std::vector<std::int32_t> sampleRate;
    std::vector<std::uint8_t> bits;
    std::vector<std::uint8_t> stereo;
    std::vector<std::uint8_t> solo;
    std::vector<std::uint8_t> mute;
    std::vector<std::uint8_t> useAltLevel;
    std::vector<std::uint8_t> hand;
    std::vector<std::int8_t> roomIndex;                   // 0 direct, 1..3 Room A..C
    std::vector<std::array<std::int8_t, 3>> roomPresent;
    std::vector<std::array<std::int32_t, 3>> roomLookup;  // partner slot per room, 0 none
    std::vector<float> impulse;
    std::vector<float> altLevel;
    std::vector<float> nativePeak;
    std::vector<std::uint64_t> payloadOffset;
    std::vector<std::uint64_t> rawBytes;                  // length * bits / 8
    std::vector<std::uint8_t> codec;
    std::vector<std::uint32_t> crc32;
    std::vector<std::uint64_t> payloadBytes;
    bool legacyProps = false;
    SelectionIndex selection;
    std::uint64_t fileSize = 0;
    bool truncated = false;             // declared payloads run past the end (before 4.0)
    std::uint64_t trailingBytes = 0;
};

struct LegacyZovFile {
    LegacyInstrument instrument;
    LegacyNames names;
    std::vector<std::string> warnings;  // in the order raised
};

// Either the parsed file (refusal empty) or one sentence saying why not.
struct LegacyReadResult {
    std::optional<LegacyZovFile> file;
    std::string refusal;
};

// One slot decoded to float audio, one list per channel; `error` empty on success.
struct DecodedSample {
    std::vector<std::vector<float>> channels;
    std::string error;
};

}  // namespace tw6::zov
