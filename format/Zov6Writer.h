// The writer turns one metadata model plus the encoded audio payload of every
// sample into a complete zov 6 file. It never signs: its files open as user
// content.
#pragma once

#include "format/Container.h"
#include "format/ReaderPolicy.h"
#include "format/Result.h"
#include "format/Zov6Model.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw6::fmt {

// Bytes held by someone else and shared read-only; `owner` keeps them alive.
struct SharedBytes {
    std::shared_ptr<const void> owner;
    std::span<const std::uint8_t> bytes;
};

// One encoded audio payload: the 64-byte head followed by the codec bytes.
// The writer treats the bytes as opaque. The payload is `bytes` followed by
// `shared.bytes`: a float payload's codec bytes are the very floats an edit
// holds, so its payload points at them instead of copying them.
// The digests of a chunk already proven to hold a given payload: read back
// from a library, its bytes checked against them. A payload made again of
// the very same bytes, framed under the same type, flags and uid, frames to
// the same digests, so the writer takes them instead of hashing it again.
// They count only while the blob still is what they were taken for: the
// same head bytes, and codec bytes at the same place and of the same size.
struct KnownDigests {
    ChunkType type = 0;
    std::uint32_t flags = 0;
    std::uint64_t uid = 0;
    std::vector<std::uint8_t> bytes;       // the payload's own bytes (its head)
    const std::uint8_t* shared = nullptr;  // where the codec bytes lay
    std::size_t sharedSize = 0;
    FramedChunk digests;
};

struct PayloadBlob {
    std::uint64_t uid = 0;
    ChunkType type = chunk::kAudi;  // AUDI or AUDT
    std::vector<std::uint8_t> bytes;
    SharedBytes shared{};  // empty: `bytes` is the whole payload
    std::optional<KnownDigests> known{};

    std::uint64_t size() const { return bytes.size() + shared.bytes.size(); }
    // The whole payload in one vector, a copy.
    std::vector<std::uint8_t> joined() const;
};

// How the writer treats the path it writes to.
enum class TargetMode : std::uint8_t {
    // Truncate whatever file is there, or create one.
    Replace = 0,
    // Create a new file: refuse a path where any file, directory or link
    // already stands, so that a temporary beside a user's library can never
    // be made to write through a planted link or into someone else's file.
    // A failure after the file was created removes it again.
    CreateNew = 1,
};

struct WriteOptions {
    // Mark the file as converted from a legacy library even when the model
    // carries no LGCY record (a rewrite keeps the mark of its source).
    bool legacy = false;
    TargetMode target = TargetMode::Replace;
};

// One file checked and laid out, ready to be written. Every failure of the
// model and of the payloads shows when the plan is made, before a byte is
// written; what is left can only fail in the output. The plan refers to the
// model's preserved chunks and to the blobs, which must outlive it.
class Zov6WritePlan {
public:
    static Result<Zov6WritePlan> make(const Zov6Model& model, std::span<const PayloadBlob> blobs,
                                      const WriteOptions& options = {});

    // Streams the file through `sink` from offset 0: room for the superblock,
    // every chunk, the directory and the footer, each chunk hashed as it
    // passes. The superblock names the directory's hash, known only at the
    // end, so it is returned for the caller to put over the first 64 bytes.
    // Nothing when the sink refused bytes.
    std::optional<std::array<std::uint8_t, kSuperblockBytes>> stream(ByteSink& sink) const;

    // The whole file in memory.
    std::vector<std::uint8_t> toBytes() const;

    // Writes the file through `fd`, open for writing at offset 0: streamed,
    // with the superblock written last in place, or, when the descriptor
    // cannot seek (a pipe), built in memory and written in one go. Does not
    // flush or close. False when any byte could not be written.
    bool writeTo(int fd) const;

private:
    struct Staged {
        ChunkType type = 0;
        std::uint32_t flags = 0;
        std::uint64_t uid = 0;
        std::array<ByteView, 2> pieces;
        const FramedChunk* known = nullptr;  // digests known to hold for these pieces

        std::span<const ByteView> viewPieces() const { return {pieces.data(), pieces[1].empty() ? 1u : 2u}; }
    };

    std::vector<std::uint8_t> mtad_, summ_, smpl_, peak_, lgcy_;
    std::vector<Staged> staged_;
    std::uint64_t directoryOffset_ = 0;  // where the chunks end
    std::uint32_t superblockFlags_ = 0;
};

// The complete file in memory; on failure no bytes.
Result<std::vector<std::uint8_t>> writeZov6ToBytes(const Zov6Model& model, std::span<const PayloadBlob> blobs,
                                                   const WriteOptions& options = {});

// Writes the file to `path` and flushes it to disk before reporting success:
// callers rename it over a user's library right after.
Result<Unit> writeZov6(const std::string& path, const Zov6Model& model, std::span<const PayloadBlob> blobs,
                       const WriteOptions& options = {});

// Writes a new file at `targetPath` with `model` and every audio payload of
// `sourcePath` carried over byte for byte. With TargetMode::CreateNew a
// failure never leaves a target file behind.
Result<Unit> rewriteMetadata(const std::string& sourcePath, const std::string& targetPath, const Zov6Model& model,
                             const Zov6ReaderPolicy& policy = {}, TargetMode target = TargetMode::Replace);

}  // namespace tw6::fmt
