// Zov6File is an open zov 6 library file: the read-only descriptor, the
// checked superblock, the chunk table made from the directory, the decoded
// metadata model, the notes gathered while opening and the provenance.
// Every later read of chunk bytes goes through it.
#pragma once

#include "format/Checksums.h"
#include "format/Container.h"
#include "format/DirectorySearch.h"
#include "format/Provenance.h"
#include "format/ReaderPolicy.h"
#include "format/Result.h"
#include "format/Zov6Model.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tw6::fmt {

// One chunk of an open file, copied from its directory entry.
struct ChunkInfo {
    ChunkType type = 0;
    std::uint32_t fourcc = 0;  // the same code; lookups and header checks use it
    std::uint32_t flags = 0;
    std::uint64_t uid = 0;
    std::uint64_t offset = 0;  // file offset of the chunk header
    std::uint64_t length = 0;  // payload length
    std::uint32_t crc32c = 0;
    Hash128 hash{};
};

// A ranged reader over one chunk payload. It borrows the descriptor: the open
// file it came from must outlive it. A payload not yet written to any file
// is read from memory instead, through the same reads, so that what is
// measured before a write is what the written file will give back.
struct PayloadIo {
    int fd = -1;
    std::uint64_t offset = 0;  // file offset of the first payload byte
    std::uint64_t length = 0;
    // Set by inMemory: the payload is `front` followed by `rest`, borrowed.
    bool memory = false;
    std::span<const std::uint8_t> front{};
    std::span<const std::uint8_t> rest{};

    static PayloadIo inMemory(std::span<const std::uint8_t> front, std::span<const std::uint8_t> rest = {});

    // Reads as many bytes as fit in both `destination` and the rest of the
    // payload, starting `position` bytes into the payload.
    Result<std::uint32_t> pread(std::uint64_t position, std::span<std::uint8_t> destination) const;
};

// Where readChunkVerifiedInto puts a payload: its first front.size() bytes in
// `front`, the rest in `rest`; together they hold exactly the payload.
struct PayloadTarget {
    std::span<std::uint8_t> front;
    std::span<std::uint8_t> rest;
};

class Zov6File {
public:
    int fd = -1;
    std::uint64_t size = 0;
    Superblock superblock;
    std::uint32_t dirSource = kDirFromSuperblock;
    std::vector<ChunkInfo> chunks;     // directory (file) order
    std::vector<std::uint32_t> index;  // positions into chunks, by (type, uid)
    Zov6Model model;
    std::vector<std::string> warnings;
    // The errno of a footer read that the system failed (0 when none): the
    // open went on without the footer, which the superblock stands in for.
    int footerReadError = 0;
    sign::ProvenanceInfo provenance;
    Zov6ReaderPolicy policy;

    Zov6File() = default;
    Zov6File(const Zov6File&) = delete;
    Zov6File& operator=(const Zov6File&) = delete;
    Zov6File(Zov6File&& other) noexcept;
    Zov6File& operator=(Zov6File&& other) noexcept;
    ~Zov6File();

    // Opens and checks a library file: superblock, footer, directory (with
    // recovery), reader limits, metadata model and, when signed, the
    // signature. Nothing of a failed open survives.
    static Result<Zov6File> open(const std::string& path, const Zov6ReaderPolicy& policy = {});

    const ChunkInfo* findChunk(ChunkType type, std::uint64_t uid) const;

    // The whole payload of one chunk, proven against its directory entry
    // (bounds, read limit, header, CRC-32C trailer, content hash).
    Result<std::vector<std::uint8_t>> readChunkVerified(const ChunkInfo& chunk) const;

    // The proof of readChunkVerified, with the payload read straight into
    // memory of the caller's: once the chunk has passed its bounds and read
    // limit, `prepare(length)` says where the payload goes (it may allocate;
    // its failure is passed on). The chunk is read in pieces, each hashed
    // while it is still in the processor's cache, and every piece that lands
    // in `rest` is shown to `observe` too, for digests of the caller's own.
    // The checks and their order, codes and messages are readChunkVerified's.
    Result<Unit> readChunkVerifiedInto(const ChunkInfo& chunk,
                                       const std::function<Result<PayloadTarget>(std::uint64_t)>& prepare,
                                       const std::function<void(std::span<const std::uint8_t>)>& observe) const;

    // The proof of readChunkVerified for a chunk of this file mapped whole
    // into memory (`mapped`: the file's bytes), without copying a byte: the
    // digests are taken from the mapping piece by piece, and every piece of
    // the payload from `observeFrom` on is shown to `observe` too, as
    // readChunkVerifiedInto shows the pieces of its `rest`.
    Result<Unit> verifyMappedChunk(const ChunkInfo& chunk, std::span<const std::uint8_t> mapped,
                                   std::uint64_t observeFrom,
                                   const std::function<void(std::span<const std::uint8_t>)>& observe) const;

    // The same proof as readChunkVerified, reading the chunk in pieces so that
    // a payload of hundreds of megabytes is never held at once.
    Result<Unit> verifyChunk(const ChunkInfo& chunk) const;

    // Checks only the chunk header and hands out a ranged payload reader; the
    // payload's readers check what they read.
    Result<PayloadIo> openPayload(const ChunkInfo& chunk) const;

    // Second half of opening: reads, decodes and cross-checks the metadata.
    Result<Unit> loadModel();

private:
    void closeFd();
};

}  // namespace tw6::fmt
