// Zov6ReaderPolicy: the limits that bound every read of a library file, so
// that a damaged or hostile file cannot make the reader allocate or scan
// without bound. Every caller passes a default-made policy.
#pragma once

#include <cstdint>
#include <limits>

namespace tw6::fmt {

struct Zov6ReaderPolicy {
    std::uint64_t maxDirEntries = 1'000'000;
    // Framed directory chunk (header, payload and CRC).
    std::uint64_t maxDirBytes = 64ull << 20;
    // All non-audio chunks together, counted as payload length + 28 each.
    std::uint64_t maxMetadataBytes = 256ull << 20;
    std::uint64_t maxSignatureSlotBytes = 64ull << 20;
    // Largest file the linear recovery scan reads whole.
    std::uint64_t maxRecoveryBytes = 256ull << 20;
    // Largest framed chunk one verified read may load: 512 MiB of payload
    // plus room for its framing.
    std::uint64_t maxChunkReadBytes = 513ull << 20;

    // The linear scan also meets the DIRC and SIGN chunks, which the directory
    // does not list; the sum saturates instead of wrapping.
    std::uint64_t maxScannedChunks() const {
        constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
        return maxDirEntries > kMax - 2 ? kMax : maxDirEntries + 2;
    }
};

}  // namespace tw6::fmt
