// The kind of drum a library holds, and the words a library file stores for
// it. Older and third-party libraries use more words than this system writes,
// so reading is generous and writing is exact.
#pragma once

#include <cstdint>
#include <string_view>

namespace tw6::lib {

// Stored in 8 bits; values above Unknown can arrive from a damaged or newer
// document and are treated like Unknown wherever a word is needed.
enum class DrumType : std::uint8_t {
    Kick = 0,
    Snare = 1,
    HiHat = 2,
    Tom = 3,
    Cymbal = 4,
    Unknown = 5,  // also "not set"
};

// The drum type a stored word names. The whole word must match exactly: case
// matters and no spaces are trimmed, so "Hihat" and "kick " are Unknown.
DrumType drumTypeFromString(std::string_view word);

// The word this system writes for a drum type: "kick", "snare", "hh", "tom",
// "cymbal", and "unknown" for Unknown and for every value above it.
std::string_view drumTypeWord(DrumType type);

}  // namespace tw6::lib
