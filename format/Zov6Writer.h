// The writer turns one metadata model plus the encoded audio payload of every
// sample into a complete zov 6 file. It never signs: its files open as user
// content.
#pragma once

#include "format/Container.h"
#include "format/ReaderPolicy.h"
#include "format/Result.h"
#include "format/Zov6Model.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tw6::fmt {

// One encoded audio payload: the 64-byte head followed by the codec bytes.
// The writer treats the bytes as opaque.
struct PayloadBlob {
    std::uint64_t uid = 0;
    ChunkType type = chunk::kAudi;  // AUDI or AUDT
    std::vector<std::uint8_t> bytes;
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
