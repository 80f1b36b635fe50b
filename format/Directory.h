// The directory: the table of contents of a library file, one entry per chunk
// (except the directory chunk itself and the signature chunk), stored as the
// CBOR payload of the DIRC chunk. Every path that yields a Directory checks
// the same rules, so holders may trust order, bounds and uniqueness.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/Checksums.h"
#include "format/Container.h"
#include "format/ReaderPolicy.h"
#include "format/Result.h"

namespace tw6::fmt {

// One chunk as the directory records it.
struct DirEntry {
    ChunkType type = 0;
    std::uint64_t uid = 0;
    std::uint64_t offset = 0;  // file offset of the chunk header
    std::uint64_t length = 0;  // payload length, as in the header
    std::uint32_t flags = 0;   // as in the header; only bits 0..2 may be set
    std::uint32_t crc32c = 0;  // the chunk's trailer value
    Hash128 hash{};            // BLAKE2b-128 of header and payload

    bool operator==(const DirEntry&) const = default;
};

// A checked directory: entries in file order with strictly ascending,
// non-overlapping offsets inside the chunk region, and an index of positions
// into `entries` ordered by (type, uid).
class Directory {
public:
    std::vector<DirEntry> entries;
    std::vector<std::uint32_t> index;

    Directory() = default;
    Directory(const Directory&) = default;
    Directory& operator=(const Directory&) = default;
    // Moving leaves the source with empty lists.
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;

    // The DIRC payload for the entries in the order given.
    static std::vector<std::uint8_t> encode(std::span<const DirEntry> entries);

    // Appends one framed chunk to a file being built in `out` (which starts
    // at file offset 0) and returns the entry that lists it.
    static DirEntry appendChunk(std::vector<std::uint8_t>& out, ChunkType type, std::uint32_t flags,
                                std::uint64_t uid, std::span<const std::uint8_t> payload);

    // Decodes and checks a DIRC payload of a file of `fileBytes` bytes within
    // the policy's entry and size limits.
    static Result<Directory> parse(std::span<const std::uint8_t> payload, std::uint64_t fileBytes,
                                   const Zov6ReaderPolicy& policy);

    // Checks entries rebuilt elsewhere (from a scan of the chunks).
    static Result<Directory> fromEntries(std::vector<DirEntry> entries, std::uint64_t fileBytes,
                                         const Zov6ReaderPolicy& policy);

    // Checks `entries` against a file of `fileBytes` bytes and builds `index`.
    // Used by parse and fromEntries.
    Result<Unit> validateAndIndex(std::uint64_t fileBytes);

    // The entry of the chunk with this type and uid, or null.
    const DirEntry* lookup(ChunkType type, std::uint64_t uid) const;
};

}  // namespace tw6::fmt
