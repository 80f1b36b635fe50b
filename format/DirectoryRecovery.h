// Recovery of a file's chunk list when no directory pointer leads to a usable
// directory: a walk over the whole file in memory that relies only on the
// chunk framing and checks every CRC-32C and every padding byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/Container.h"
#include "format/Result.h"

namespace tw6::fmt {

// One chunk found by the walk: its parsed header, where it starts and the
// trailer value the walk has checked.
struct ScannedChunk {
    ChunkType type = 0;
    std::uint32_t flags = 0;
    std::uint64_t length = 0;
    std::uint64_t uid = 0;
    std::uint64_t offset = 0;
    std::uint32_t crc32c = 0;

    bool operator==(const ScannedChunk&) const = default;
};

// Walks the chunks of `file` (the whole file from offset 0, at least
// `fileBytes` long) from the end of the superblock to the start of the footer,
// which must be met exactly. Collects at most `maxChunks` chunks, in file
// order, DIRC and SIGN chunks included. The footer itself is not read.
Result<std::vector<ScannedChunk>> scanChunks(std::span<const std::uint8_t> file,
                                             std::uint64_t fileBytes, std::uint64_t maxChunks);

}  // namespace tw6::fmt
