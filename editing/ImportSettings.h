// ImportSettings are the trim settings an import runs with: whether each
// sample's playback range is trimmed of leading and trailing silence, and the
// two thresholds that decide where sound starts and where it has died away.
#pragma once

#include <cstdint>

namespace tw6::maker {

struct ImportSettings {
    bool trimSilence = true;
    std::int32_t startDb = -60;  // dBFS a value must reach for the sound to start
    std::int32_t endDb = -90;    // dBFS below which the tail counts as silence
};

}  // namespace tw6::maker
