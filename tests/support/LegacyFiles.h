// A writer of legacy zov files for tests and benchmarks: every version (3.0
// to 3.5, 4.0), raw and FLAC payloads, a knob for every header field and
// byte patches for damage. Its offsets are written out here from the layout
// tables on their own, not taken from the reader, so that a layout mistake in
// one does not hide in the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw6::test {

using LegacyBytes = std::vector<std::uint8_t>;

// Version indexes, the row of the version table.
enum LegacyVersionIndex : int { kV30 = 0, kV31, kV32, kV33, kV34, kV35, kV40 };

struct LegacySlot {
    std::string name;                // written as a Pascal name (length byte, then the text)
    std::optional<std::uint8_t> nameLengthByte;  // overrides the length byte
    int bits = 16;                   // the bits byte
    std::uint8_t stereo = 0;         // the stereo byte
    std::int32_t rate = 48000;
    std::int16_t impulse = 16384;    // level * 32768
    std::int16_t altLevel = 0;
    std::uint8_t useAltLevel = 0;
    std::int8_t articulation = 1;
    std::int16_t dynamicPart = 1;
    std::uint8_t solo = 0;
    std::uint8_t mute = 0;
    std::uint8_t hand = 0;
    std::int8_t roomIndex = 0;
    std::array<std::int8_t, 3> roomPresent{};
    std::array<std::int32_t, 3> roomLookup{};  // 3.4 stores the low 8 bits
    std::uint8_t codec = 0;          // 4.0: 0 raw, 1 FLAC (made from `pcm` with libFLAC)
    std::vector<std::uint8_t> pcm;   // packed PCM of the slot's audio
    std::optional<std::int32_t> length;        // default: pcm values
    std::optional<std::vector<std::uint8_t>> stored;  // stored payload bytes instead of pcm / FLAC
    std::optional<std::uint32_t> payloadBytes; // default: stored size
    std::optional<std::uint32_t> crc32;        // default: zlib's crc32 of the stored bytes
};

struct LegacyFileLayout {
    int version = kV35;
    std::string instrumentName = "Test Kit";
    std::optional<std::int32_t> sampleCount;   // default: slots.size()
    std::int16_t dynamicCount = 1;             // 384-slot layouts
    std::vector<float> groupLevels = {0.5f};   // 384-slot layouts
    std::array<std::string, 16> articulationNames{};
    std::array<std::string, 3> roomNames{};
    std::array<float, 3> roomLevels{};
    double groupingTolerance = 0.5;            // 48-slot layouts and 4.0 extension
    bool legacyProps = false;                  // 4.0
    std::optional<std::uint32_t> extBytes;     // 4.0; default 4885
    bool badExtMagic = false;                  // 4.0
    std::vector<LegacySlot> slots;
    std::vector<std::uint8_t> trailing;        // bytes after the last payload
};

std::size_t legacyHeaderSize(int version);
std::string legacyMagic(int version);

// The file's bytes: header, then each slot's stored payload in slot order.
// With `fieldBytes`, also which bytes a reader interprets for this file: its
// magic, every field written for its settings and its slots (a name's whole
// field), the payloads and what trails them; the rest of the header is room
// for slots the file does not use.
LegacyBytes buildLegacyFile(const LegacyFileLayout& fileLayout, std::vector<bool>* fieldBytes = nullptr);

// A slot with deterministic audio of the given shape.
LegacySlot legacySlot(int bits, int channels, std::uint64_t frames, std::uint32_t seed, std::uint8_t codec = 0);

// The payload the writer stores for a slot (FLAC stream or PCM), for tests
// that compare against it.
std::vector<std::uint8_t> legacyStoredPayload(const LegacySlot& slot);

// Damage helpers: a little-endian value of `width` bytes written at `offset`.
void patchLe(LegacyBytes& bytes, std::size_t offset, std::uint64_t value, int width);

}  // namespace tw6::test
