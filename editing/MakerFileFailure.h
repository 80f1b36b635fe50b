// MakerFileFailure says why one audio file could not be used by an import:
// both programs turn it into the user's line for that file, and the tool also
// into a reason word in its report.
#pragma once

#include <cstdint>

namespace tw6::core::usertext {

enum class MakerFileFailure : std::uint32_t {
    Unreadable = 0,
    WrongFormat = 1,
    TooLong = 2,
    Damaged = 3,
    Silent = 4,
    AlreadyOnPage = 5,
    NotAudio = 6,
};

}  // namespace tw6::core::usertext
