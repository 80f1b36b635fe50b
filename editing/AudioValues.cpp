/*
 * Scans in order up to the first fault, testing finiteness first: NaN would pass the size
 * comparison and infinity read as TooLarge.
 */
#include "editing/AudioValues.h"

#include <cmath>

namespace tw6::maker {

AudioValueFault audioValueFault(std::span<const float> values) {
    for (const float v : values) {
        if (!std::isfinite(v)) return AudioValueFault::NotFinite;
        if (std::fabs(v) > kLargestStorableValue) return AudioValueFault::TooLarge;
    }
    return AudioValueFault::None;
}

}  // namespace tw6::maker
