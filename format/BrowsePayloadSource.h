// The byte source through which a caller that has already read a payload's
// 64-byte head streams the rest of it into a FLAC cursor, counting the bytes
// that came from the file (the measurement reader budgets its reads by it).
#pragma once

#include "format/FlacPayloadSource.h"
#include "format/Result.h"
#include "format/Zov6Reader.h"

#include <cstdint>
#include <span>

namespace tw6::fmt {

class BrowsePayloadSource final : public FlacPayloadSource {
public:
    // `bytesRead` is owned by the caller and must outlive the source.
    BrowsePayloadSource(const PayloadIo& io, std::uint64_t* bytesRead) : io_(io), bytesRead_(bytesRead) {}

    // Codec bytes at `offset` (payload byte 64 + offset); a successful read
    // adds its count to the caller's counter.
    Result<std::uint32_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::uint64_t size() const override;

private:
    PayloadIo io_;
    std::uint64_t* bytesRead_;
};

}  // namespace tw6::fmt
