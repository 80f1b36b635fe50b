#include "format/BrowsePayloadSource.h"

#include "format/AudioPayload.h"

#include <limits>

namespace tw6::fmt {

Result<std::uint32_t> BrowsePayloadSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    // An offset this large lies past any payload; adding the head would wrap.
    if (offset > std::numeric_limits<std::uint64_t>::max() - kAudiHeadBytes)
        return Result<std::uint32_t>::success(0);
    auto got = io_.pread(kAudiHeadBytes + offset, out);
    if (got.ok() && bytesRead_) *bytesRead_ += got.value();
    return got;
}

std::uint64_t BrowsePayloadSource::size() const {
    // The caller has read the head, so the payload holds it; a shorter one
    // still must not wrap into a huge stream length.
    return io_.length < kAudiHeadBytes ? 0 : io_.length - kAudiHeadBytes;
}

}  // namespace tw6::fmt
