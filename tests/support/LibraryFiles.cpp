/*
 * Works on library files in two ways. makeLibrary fills a model with deterministic PCM samples and
 * their payload blobs, and writeLibrary turns both into bytes through the format's writer.
 * splitFile takes such bytes apart into chunks, and assembleFile frames an edited list again with
 * a fresh directory, footer and superblock, so that a test can damage one thing and keep the rest
 * consistent. Builder failures are recorded with EXPECT, so the caller runs on with empty bytes.
 */
#include "support/LibraryFiles.h"

#include "format/AudioPayload.h"
#include "format/Checksums.h"
#include "format/Directory.h"
#include "format/DirectoryRecovery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

namespace tw6::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::mt19937_64 rng{std::random_device{}()};
    for (;;) {
        path_ = fs::temp_directory_path() / ("zov6-test-" + std::to_string(rng()));
        // create_directory returns false when the folder already exists, so a name clash draws a
        // new number; other failures throw.
        if (fs::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

Bytes readFile(const std::string& path) {
    // A file that cannot be opened reads as empty bytes, with no error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void putLe32(Bytes& b, std::size_t offset, std::uint32_t v) { fmt::storeLe32(b.data() + offset, v); }
void putLe64(Bytes& b, std::size_t offset, std::uint64_t v) { fmt::storeLe64(b.data() + offset, v); }

Bytes samplePcm(const LibraryLayout& shape, int index) {
    const std::size_t width = shape.bits / 8;
    Bytes pcm(shape.frames * shape.channels * width);
    for (std::uint64_t f = 0; f < shape.frames; ++f)
        for (std::uint16_t c = 0; c < shape.channels; ++c) {
            // A different short ramp per sample and channel, so that a frame
            // read from the wrong place is caught.
            const double v = double((f * 7 + c * 13 + std::uint64_t(index) * 101) % 200) / 200.0 - 0.5;
            std::uint8_t* p = pcm.data() + (f * shape.channels + c) * width;
            if (shape.bits == 16) {
                // The cast cuts towards zero: sample 0, channel 0, frame 1 has v = 7 / 200 - 0.5 =
                // -0.465, so -15236.655 is stored as -15236.
                fmt::storeLe16(p, std::uint16_t(std::int16_t(v * 32767)));
            } else if (shape.bits == 24) {
                // Through int32 first, since converting a negative double straight to an unsigned
                // type is undefined.
                const auto s = std::uint32_t(std::int32_t(v * 8388607));
                p[0] = std::uint8_t(s);
                p[1] = std::uint8_t(s >> 8);
                p[2] = std::uint8_t(s >> 16);
            } else {
                const float x = float(v);
                std::memcpy(p, &x, 4);
            }
        }
    return pcm;
}

namespace {

fmt::PayloadBlob rawBlob(const LibraryLayout& shape, std::uint64_t uid, fmt::ChunkType type, std::uint8_t role,
                         std::uint64_t firstFrame, std::span<const std::uint8_t> pcm) {
    fmt::AudiHead head;
    head.codec = fmt::kCodecRawPcm;
    head.bits = shape.bits;
    head.sample_rate = shape.rate;
    head.channels = shape.channels;
    head.role = role;
    head.first_frame = firstFrame;
    // Counted from the bytes given, so a head or tail states its own frames: 400 bytes of 16-bit
    // stereo are 100.
    head.frames = pcm.size() / (shape.channels * (shape.bits / 8));
    head.plain_bytes = pcm.size();
    head.plain_hash = fmt::blake2b128(pcm);
    auto bytes = fmt::buildAudiPayload(head, pcm);
    EXPECT_TRUE(bytes.ok()) << bytes.error().message;
    return fmt::PayloadBlob{uid, type, bytes.ok() ? std::move(bytes.value()) : Bytes{}};
}

}  // namespace

BuiltLibrary makeLibrary(const LibraryLayout& shape) {
    BuiltLibrary lib;
    auto& m = lib.model;
    m.mtad.name = "Test Kit";
    m.mtad.drum_type = "snare";
    // Uids run on across rows and payloads: without tails the first sample takes 1 and 2 and the
    // second 3 and 4; with tails each sample takes three. Three samples thus leave next_uid at 7
    // or 10.
    std::uint64_t uid = 1;
    const std::size_t frameBytes = std::size_t(shape.channels) * (shape.bits / 8);
    for (int i = 0; i < shape.samples; ++i) {
        const Bytes pcm = samplePcm(shape, i);
        fmt::SmplEntry row;
        row.uid = uid++;
        row.name = "hit " + std::to_string(i + 1);
        row.rate = shape.rate;
        row.bits = shape.bits;
        row.channels = shape.channels;
        row.frames = shape.frames;
        row.codec = fmt::kCodecRawPcm;
        row.plain_hash = fmt::blake2b128(pcm);
        row.audi_uid = uid++;
        if (shape.tailFrames > 0) {
            // `tailFrames` must not exceed `frames`, or the unsigned difference wraps. With 100
            // frames and a tail of 30 the head has 70 and the tail starts at frame 70.
            const std::uint64_t headFrames = shape.frames - shape.tailFrames;
            const std::span<const std::uint8_t> all(pcm);
            row.head_frames = headFrames;
            row.audt_uid = uid++;
            lib.blobs.push_back(
                rawBlob(shape, row.audi_uid, fmt::chunk::kAudi, fmt::kRoleHead, 0, all.first(headFrames * frameBytes)));
            lib.blobs.push_back(rawBlob(shape, *row.audt_uid, fmt::chunk::kAudt, fmt::kRoleTail, headFrames,
                                        all.subspan(headFrames * frameBytes)));
        } else {
            lib.blobs.push_back(rawBlob(shape, row.audi_uid, fmt::chunk::kAudi, fmt::kRoleWhole, 0, pcm));
        }
        m.samples.push_back(std::move(row));
    }
    m.mtad.next_uid = uid;
    if (shape.withSumm) {
        m.summ.present = true;
        m.summ.sample_count = std::uint64_t(shape.samples);
        m.summ.total_frames = shape.frames * std::uint64_t(shape.samples);
    }
    if (shape.withPeak) {
        m.peak.points_per_sample = 4;
        m.peak.rows.assign(std::size_t(shape.samples) * 8, 0x10);
    }
    if (shape.withLgcy) m.lgcy = fmt::LgcyData{};
    return lib;
}

Bytes writeLibrary(const BuiltLibrary& lib) {
    auto bytes = fmt::writeZov6ToBytes(lib.model, lib.blobs);
    EXPECT_TRUE(bytes.ok()) << bytes.error().message;
    return bytes.ok() ? std::move(bytes.value()) : Bytes{};
}

std::vector<RawChunk> splitFile(const Bytes& file) {
    auto scanned = fmt::scanChunks(file, file.size(), UINT64_MAX);
    EXPECT_TRUE(scanned.ok()) << scanned.error().message;
    std::vector<RawChunk> out;
    if (!scanned.ok()) return out;
    for (const auto& c : scanned.value()) {
        // assembleFile writes its own directory and takes signature bytes from its options, so
        // neither chunk is carried over.
        if (c.type == fmt::chunk::kDirc || c.type == fmt::chunk::kSign) continue;
        const auto* p = file.data() + c.offset + fmt::kChunkHeaderBytes;
        out.push_back(RawChunk{c.type, c.flags, c.uid, Bytes(p, p + c.length), true});
    }
    return out;
}

Bytes assembleFile(const std::vector<RawChunk>& chunks, const AssembleOptions& options) {
    // Room for the superblock, filled in last because it holds the directory's place and hash and
    // the file's size.
    Bytes out(fmt::kSuperblockBytes, 0);
    std::vector<fmt::DirEntry> entries;
    for (const auto& c : chunks) {
        auto e = fmt::Directory::appendChunk(out, c.type, c.flags, c.uid, c.payload);
        if (c.listed) entries.push_back(e);
    }
    // The chunks are already in `out`, so edits here make the directory disagree with them without
    // moving a byte of theirs.
    if (options.editEntries) options.editEntries(entries);
    const Bytes dir = fmt::Directory::encode(entries);
    fmt::Superblock sb;
    sb.flags = options.superblockFlags;
    sb.dir_offset = out.size();
    sb.dir_length = dir.size() + fmt::kChunkFramingBytes;
    fmt::appendFramedChunk(out, fmt::chunk::kDirc, fmt::kChunkCritical, 0, dir);
    sb.dir_hash = fmt::blake2b128({out.data() + sb.dir_offset, fmt::kChunkHeaderBytes + dir.size()});
    out.insert(out.end(), options.signatureSlot.begin(), options.signatureSlot.end());
    // The footer is counted before it is appended, because it states this size itself.
    sb.file_bytes = out.size() + fmt::kFooterBytes;
    const auto footer = fmt::serializeFooter({sb.dir_offset, sb.dir_length, sb.file_bytes});
    out.insert(out.end(), footer.begin(), footer.end());
    const auto head = fmt::serializeSuperblock(sb);
    std::copy(head.begin(), head.end(), out.begin());
    return out;
}

std::optional<std::uint64_t> chunkOffset(const Bytes& file, fmt::ChunkType type, std::uint64_t uid) {
    std::uint64_t off = fmt::kSuperblockBytes;
    // `file` must be at least kFooterBytes long, or the subtraction wraps. Walking the framing
    // also finds chunks the directory does not list.
    while (off + fmt::kChunkHeaderBytes <= file.size() - fmt::kFooterBytes) {
        const auto t = fmt::loadLe32(file.data() + off);
        const auto len = fmt::loadLe64(file.data() + off + 8);
        const auto u = fmt::loadLe64(file.data() + off + 16);
        if (t == type && u == uid) return off;
        std::uint64_t padded = 0;
        // The length comes from the file and may be damaged; a step longer than the file ends the
        // search, which also keeps `off` from overflowing.
        if (!fmt::paddedLength(len, padded) || padded > file.size()) return std::nullopt;
        off += padded;
    }
    return std::nullopt;
}

void resealSuperblock(Bytes& file) {
    // The CRC sits right behind the bytes it covers, so one constant gives both the length and the
    // place.
    putLe32(file, fmt::kSuperblockCrcCovered, fmt::crc32c(file.data(), fmt::kSuperblockCrcCovered));
}

}  // namespace tw6::test
