// The byte layout of legacy zov files: seven format versions in three layout
// families, a fixed-size header per version followed by the payloads of the
// slots back to back, and the extension block of version 4.0. All numbers are
// little-endian. Offsets of per-slot arrays are those of slot index 0; slot i
// lies at offset + i * the field's width (or its stride).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tw6::zov {

enum class LegacyFamily : std::uint8_t {
    Slots48,   // versions 3.0 and 3.1: no stored dynamic groups
    Slots384,  // versions 3.2 to 4.0
};

struct LegacyVersion {
    std::string_view magic;     // the first 8 bytes of the file
    std::uint8_t index;         // 0 ("Zov_v3.0") to 6 ("Zov_v4.0")
    LegacyFamily family;
    std::uint32_t headerSize;   // the payload of slot 1 starts here
    int capacity;               // slots the header has room for
    bool rooms;                 // room fields present (3.4 and later)
    bool roomLookup32;          // room links 32 bits wide (3.5 and later)
    bool extension;             // the "ZOV4EXT" block follows the 3.5 header (4.0)
};

inline constexpr std::size_t kLegacyMagicBytes = 8;
// Slots of the two families; per-slot arrays always have room for all of them.
inline constexpr int kLegacySlots48 = 48;
inline constexpr int kLegacySlots384 = 384;
inline constexpr std::uint8_t kLegacyVersion40 = 6;

inline constexpr std::array<LegacyVersion, 7> kLegacyVersions = {{
    {"Zov_v3.0", 0, LegacyFamily::Slots48, 2893, kLegacySlots48, false, false, false},
    {"Zov_v3.1", 1, LegacyFamily::Slots48, 5184, kLegacySlots48, false, false, false},
    {"Zov_v3.2", 2, LegacyFamily::Slots384, 36579, kLegacySlots384, false, false, false},
    {"Zov_v3.3", 3, LegacyFamily::Slots384, 36579, kLegacySlots384, false, false, false},
    {"Zov_v3.4", 4, LegacyFamily::Slots384, 39379, kLegacySlots384, true, false, false},
    {"Zov_v3.5", 5, LegacyFamily::Slots384, 42844, kLegacySlots384, true, true, false},
    {"Zov_v4.0", 6, LegacyFamily::Slots384, 47729, kLegacySlots384, true, true, true},
}};

// The version whose magic the 8 bytes are, or nothing.
inline const LegacyVersion* findLegacyVersion(const std::uint8_t* magic) {
    for (const LegacyVersion& v : kLegacyVersions) {
        bool same = true;
        for (std::size_t i = 0; i < kLegacyMagicBytes; ++i)
            same = same && static_cast<char>(magic[i]) == v.magic[i];
        if (same) return &v;
    }
    return nullptr;
}

// Width of the name fields: a Pascal name (length byte, then characters) or
// a C name (ended by NUL) of at most 31 bytes.
inline constexpr std::uint32_t kLegacyNameField = 31;

// Offsets of the 48-slot layouts. Version 3.1 inserted 102 bytes after the
// magic and added three arrays of its own; kLegacyAbsent marks what 3.0 lacks.
inline constexpr std::uint32_t kLegacyAbsent = 0;
struct Legacy48Offsets {
    std::uint32_t instrumentName;     // Pascal name
    std::uint32_t sampleCount;        // i8
    std::uint32_t sampleNames;        // Pascal, 31 bytes each
    std::uint32_t length;             // i32
    std::uint32_t impulse;            // i16, level = value / 32768
    std::uint32_t altLevel;           // i16, level = value / 32768
    std::uint32_t articulation;       // i8 (3.1 only)
    std::uint32_t stereo;             // u8
    std::uint32_t bits;               // u8
    std::uint32_t useAltLevel;        // u8
    std::uint32_t samplingRate;       // i32
    std::uint32_t groupingTolerance;  // float64
    std::uint32_t solo;               // u8 (3.1 only)
    std::uint32_t mute;               // u8 (3.1 only)
};
inline constexpr Legacy48Offsets kLegacyV30 = {8,    264,  265,  1754, 1946, 2042, kLegacyAbsent,
                                               2186, 2234, 2539, 2590, 2786, kLegacyAbsent, kLegacyAbsent};
inline constexpr Legacy48Offsets kLegacyV31 = {110,  366,  367,  1856, 2048, 2144, 2240,
                                               2288, 2336, 2641, 2692, 2888, 2896, 2944};

// Offsets of the 384-slot layouts (3.2 and later).
namespace legacy384 {
inline constexpr std::uint32_t kInstrumentName = 110;     // Pascal name
inline constexpr std::uint32_t kSampleCount = 366;        // i16
inline constexpr std::uint32_t kDynamicCount = 368;       // i16, 0..384
inline constexpr std::uint32_t kGroupLevels = 370;        // float32 per group
inline constexpr std::uint32_t kArticulationNames = 13810;  // 16 C names, 31 bytes each
inline constexpr std::uint32_t kSampleNames = 14306;      // Pascal, 31 bytes each
inline constexpr std::uint32_t kLength = 26210;           // i32
inline constexpr std::uint32_t kImpulse = 27746;          // i16
inline constexpr std::uint32_t kArticulation = 28514;     // i8
inline constexpr std::uint32_t kDynamicPart = 28898;      // i16, group from 1
inline constexpr std::uint32_t kSamplingRate = 29666;     // i32
inline constexpr std::uint32_t kSolo = 31202;             // u8
inline constexpr std::uint32_t kMute = 31586;             // u8
inline constexpr std::uint32_t kHand = 31970;             // u8, 0..2
inline constexpr std::uint32_t kStereo = 33506;           // u8
inline constexpr std::uint32_t kBits = 33890;             // u8
inline constexpr int kArticulationCount = 16;

// Rooms (3.4 and later).
inline constexpr std::uint32_t kRoomIndex = 36579;        // i8: 0 direct, 1..3 Room A..C
inline constexpr std::uint32_t kRoomPresent = 36964;      // i8 [slot][room]
inline constexpr std::uint32_t kRoomLookup = 38116;       // i8 (3.4) or i32 (3.5) [slot][room]
inline constexpr std::uint32_t kRoomNames34 = 39271;      // 3 C names, 32 bytes each
inline constexpr std::uint32_t kRoomLevels34 = 39367;     // 3 float32
inline constexpr std::uint32_t kRoomNames35 = 42736;
inline constexpr std::uint32_t kRoomLevels35 = 42832;
inline constexpr std::uint32_t kRoomNameStride = 32;
inline constexpr int kRooms = 3;

// The version 4.0 extension block, directly after the 3.5 header.
inline constexpr std::uint32_t kExtMagic = 42844;         // "ZOV4EXT\0"
inline constexpr std::uint32_t kExtBytes = 42852;         // u32, must be kExtBlockSize
inline constexpr std::uint32_t kLegacyProps = 42856;      // u8: slots follow the 48-slot semantics
inline constexpr std::uint32_t kCodec = 42857;            // u8: 0 raw, 1 FLAC
inline constexpr std::uint32_t kPayloadBytes = 43241;     // u32
inline constexpr std::uint32_t kExtGroupingTolerance = 44777;  // float64
inline constexpr std::uint32_t kExtUseAltLevel = 44785;   // u8
inline constexpr std::uint32_t kExtAltLevel = 45169;      // i16
inline constexpr std::uint32_t kCrc32 = 45937;            // u32, CRC-32/IEEE of the stored payload
inline constexpr std::uint32_t kExtBlockSize = 4885;
inline constexpr char kExtMagicText[8] = {'Z', 'O', 'V', '4', 'E', 'X', 'T', '\0'};
}  // namespace legacy384

// Payload codecs of version 4.0.
inline constexpr std::uint8_t kLegacyCodecRaw = 0;
inline constexpr std::uint8_t kLegacyCodecFlac = 1;

}  // namespace tw6::zov
