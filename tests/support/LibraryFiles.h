// Builders for library files in tests: a valid library made through the
// writer, a file split into its chunks and put together again (so a test can
// add, drop, reorder or damage one chunk and still get a well-formed
// container), and small damage helpers for the fixed structures.
#pragma once

#include "format/Container.h"
#include "format/Directory.h"
#include "format/Zov6Model.h"
#include "format/Zov6Writer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw6::test {

using fmt::Bytes;

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// What a test library holds. Every sample has a raw PCM payload with
// deterministic content; with `tailFrames` set, each is split into an AUDI
// head of `frames - tailFrames` frames and an AUDT tail.
struct LibraryLayout {
    int samples = 3;
    std::uint16_t channels = 1;
    std::uint16_t bits = 16;  // 16, 24 or 32 (float)
    std::uint32_t rate = 48000;
    std::uint64_t frames = 100;
    std::uint64_t tailFrames = 0;
    bool withSumm = false;
    bool withPeak = false;
    bool withLgcy = false;
};

struct BuiltLibrary {
    fmt::Zov6Model model;
    std::vector<fmt::PayloadBlob> blobs;
};

// The deterministic packed PCM of sample `index` (all frames, interleaved).
Bytes samplePcm(const LibraryLayout& shape, int index);
BuiltLibrary makeLibrary(const LibraryLayout& shape);
// The library written to bytes; aborts the test on a writer failure.
Bytes writeLibrary(const BuiltLibrary& lib);

// One chunk of a file as the assembler lays it out. `listed` false leaves it
// out of the directory (as a stray chunk the directory does not know).
struct RawChunk {
    fmt::ChunkType type = 0;
    std::uint32_t flags = 0;
    std::uint64_t uid = 0;
    Bytes payload;
    bool listed = true;
};

// The chunks of a well-formed file in file order, without DIRC and SIGN.
std::vector<RawChunk> splitFile(const Bytes& file);

struct AssembleOptions {
    std::uint32_t superblockFlags = 0;
    // Bytes placed between the padded DIRC chunk and the footer (the
    // signature slot).
    Bytes signatureSlot;
    // Changes the directory's entries before they are encoded, so that only
    // the directory is off while superblock and footer agree with it.
    std::function<void(std::vector<fmt::DirEntry>&)> editEntries;
};

// Frames the chunks in order, then the directory, the slot, the footer and
// the superblock.
Bytes assembleFile(const std::vector<RawChunk>& chunks, const AssembleOptions& options = {});

// Offset of the first chunk of that type and uid, by walking the framing.
std::optional<std::uint64_t> chunkOffset(const Bytes& file, fmt::ChunkType type, std::uint64_t uid);

// Recomputes the superblock CRC after a test changed bytes 0 to 59.
void resealSuperblock(Bytes& file);

void putLe32(Bytes& b, std::size_t offset, std::uint32_t v);
void putLe64(Bytes& b, std::size_t offset, std::uint64_t v);

}  // namespace tw6::test
