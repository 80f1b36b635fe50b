// Libraries built from given mono hits, with the row layout (articulation,
// dynamic group, take, channel, mute, room pairing, playback range) and
// the audio format (width, codec, channels, rate, head and tail) chosen per
// row, for the physical-profile analysis and its benchmark.
#pragma once

#include "format/Definitions.h"
#include "support/LibraryFiles.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tw6::test {

struct HitRow {
    std::vector<float> audio;  // mono, in [-1, 1]; every channel of the row gets it
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;      // 16, 24 or 32 (float, raw only)
    std::uint16_t codec = 0;      // 0 raw packed PCM, 1 FLAC
    std::uint16_t channels = 1;
    std::uint64_t tailFrames = 0;  // > 0: an AUDI head and an AUDT tail of this many frames
    std::optional<std::uint64_t> articulation{};
    std::optional<std::uint64_t> band{};
    std::optional<std::uint64_t> take{};
    std::optional<std::uint64_t> layer{};
    std::optional<std::uint64_t> directUid{};
    bool mute = false;
    std::optional<std::uint64_t> playbackStart{};
    std::optional<std::uint64_t> playbackEnd{};
};

// One row per entry, in order. Row uids are 100 + index (so a test can name
// them); payload uids follow from 100000. `layers` become the channel
// definitions as given.
BuiltLibrary makeHitLibrary(const std::vector<HitRow>& rows, const std::vector<fmt::LayerDef>& layers = {},
                            const char* drumType = "snare");

// The packed PCM of a mono hit at a width, copied to every channel: 16-bit
// as round(v * 32767), 24-bit as round(v * 8388607), 32-bit as the float.
Bytes packHit(const std::vector<float>& audio, std::uint16_t bits, std::uint16_t channels);

// The uid makeHitLibrary gives row `index`.
inline std::uint64_t hitRowUid(std::size_t index) { return 100 + index; }

}  // namespace tw6::test
