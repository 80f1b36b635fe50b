/*
 * Lists the chunks of a file by walking its bytes from the end of the superblock to the footer,
 * with no use of a directory. Each step reads a header, proves that the chunk fits, verifies its
 * CRC, records it and crosses zero padding to the next aligned offset. The first failure ends the
 * scan with an error, so no partial list is handed out. Chunks of every type are recorded,
 * including those a directory must not list.
 */
#include "format/DirectoryRecovery.h"

#include <string>

#include "format/Checksums.h"

namespace tw6::fmt {

Result<std::vector<ScannedChunk>> scanChunks(std::span<const std::uint8_t> file,
                                             std::uint64_t fileBytes, std::uint64_t maxChunks) {
    if (fileBytes < kSuperblockBytes + kFooterBytes || file.size() < fileBytes)
        return Error(ErrorCode::DirectoryUnrecoverable, "file too small to scan");

    const std::uint64_t limit = fileBytes - kFooterBytes;
    std::uint64_t offset = kSuperblockBytes;
    std::vector<ScannedChunk> found;
    while (offset < limit) {
        // Tested before another chunk is parsed: with a limit of 2, two chunks pass and any bytes
        // after them are refused.
        if (found.size() >= maxChunks) {
            return Error(ErrorCode::DirPolicyEntries,
                         "scan requires at least " + std::to_string(found.size() + 1) +
                             " chunks; the current limit is " + std::to_string(maxChunks));
        }
        const std::uint64_t remaining = limit - offset;
        // Also keeps the later subtraction of the framing size from wrapping.
        if (remaining < kChunkFramingBytes) {
            return Error(ErrorCode::ChunkTruncated,
                         "scan: " + std::to_string(remaining) +
                             " stray bytes before the footer (need >= 28 for a chunk)");
        }
        const std::uint8_t* at = file.data() + offset;
        auto header = parseChunkHeader(file.subspan(offset, kChunkHeaderBytes));
        if (!header.ok())
            return header.takeError();
        const std::uint64_t length = header->payload_length;
        // Checked before the CRC pass so that nothing past the footer is read.
        if (length > remaining - kChunkFramingBytes) {
            return Error(ErrorCode::ChunkTruncated,
                         "scan: chunk '" + fourccName(header->type) + "' at offset " +
                             std::to_string(offset) + " declares " + std::to_string(length) +
                             " payload bytes but only " +
                             std::to_string(remaining - kChunkFramingBytes) + " remain");
        }
        // The CRC covers header and payload together; the stored value follows directly after
        // them.
        const std::uint64_t covered = kChunkHeaderBytes + length;
        const std::uint32_t stored = loadLe32(at + covered);
        if (crc32c(at, covered) != stored) {
            return Error(ErrorCode::ChunkCrcMismatch, "scan: chunk '" + fourccName(header->type) +
                                                          "' at offset " + std::to_string(offset) +
                                                          " fails its crc32c");
        }
        found.push_back(ScannedChunk{header->type, header->flags, length, header->uid, offset, stored});

        const std::uint64_t framedEnd = offset + kChunkFramingBytes + length;
        // Rounds up to the alignment, which must be a power of two for the mask to work. If it
        // were 8, an end of 93 would become 96, and 96 would stay.
        const std::uint64_t next = (framedEnd + (kChunkAlignment - 1)) & ~std::uint64_t{kChunkAlignment - 1};
        if (next <= offset)
            return Error(ErrorCode::LengthOverflow, "scan: chunk advance overflowed");
        // Padding must be zero: stray data between chunks is damage, not slack.
        const std::uint64_t padEnd = next < limit ? next : limit;
        for (std::uint64_t p = framedEnd; p < padEnd; ++p) {
            if (file[p] != 0) {
                return Error(ErrorCode::ChunkTruncated,
                             "scan: nonzero padding byte at offset " + std::to_string(p));
            }
        }
        offset = next;
    }
    // Catches a last chunk whose aligned end lies beyond the footer's start. An empty chunk region
    // passes and gives an empty list.
    if (offset != limit)
        return Error(ErrorCode::ChunkTruncated, "scan: chunk walk did not land on the footer");
    return Result<std::vector<ScannedChunk>>::success(std::move(found));
}

}  // namespace tw6::fmt
