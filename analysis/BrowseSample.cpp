/*
 * Collects up to five seconds of one sample row's playback region as mono floats. Both
 * readBrowseSample overloads hand readBrowse a function that opens a payload by chunk type and
 * uid, one from an open file, the other from a list of payloads in memory, so they share the same
 * checks and decoding. readBrowse takes the AUDI chunk and then the optional AUDT tail: it parses
 * the head, checks the geometry, cuts the frames to the region and the remaining budget, and
 * passes them through readPacked and appendMono. The order matters, because the tail is checked
 * against the first head and gets only the budget the first chunk left.
 */
#include "analysis/BrowseSample.h"

#include "format/AudioPayload.h"
#include "format/BrowsePayloadSource.h"
#include "format/FlacStreamCursor.h"
#include "format/Pcm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace tw6::fmt {

namespace {

// 16-bit audio is read back as v / 32768 rather than the converter's v / 32767,
// so that the analysis hears integer samples on the scale of the other
// widths. 0.49999997 is the largest float below 0.5: adding it with the
// sign of v and truncating gives back v exactly.
constexpr float kInt16Scale = 32767.0f;
constexpr float kInt16Analysis = 32768.0f;
constexpr float kBelowHalf = 0.49999997f;

Error browseError(ErrorCode code, const char* text) { return Error(code, text); }

struct ChunkPlan {
    ChunkType type;
    std::uint64_t uid;
};

// One chunk's frames [first, first + count) as packed PCM of the head's width.
Result<std::vector<std::uint8_t>> readPacked(const PayloadIo& io, const AudiHead& head, std::uint64_t first,
                                             std::uint64_t count) {
    // Bytes of one frame over its channels: 24-bit stereo gives 24 / 8 * 2 = 6, so frame 100 of a
    // raw chunk begins 600 bytes after the head.
    const std::uint64_t frameBytes = std::uint64_t{head.bits} / 8 * head.channels;
    std::vector<std::uint8_t> packed;
    if (head.codec == kCodecRawPcm) {
        packed.resize(count * frameBytes);
        auto got = io.pread(kAudiHeadBytes + first * frameBytes, packed);
        if (!got.ok()) return got.takeError();
        // A short read is an error, not a shorter result; otherwise a cut-off chunk would pass for
        // a brief hit.
        if (got.value() < packed.size())
            return browseError(ErrorCode::ChunkTruncated, "measurement PCM prefix truncated");
        return Result<std::vector<std::uint8_t>>::success(std::move(packed));
    }
    if (head.codec == kCodecFlac) {
        std::uint64_t bytesRead = 0;
        BrowsePayloadSource source(io, &bytesRead);
        FlacStreamCursor cursor;
        TW6_TRY(cursor.open(source, head));
        // count is at most five seconds at 384 kHz, far inside 32 bits.
        auto got = cursor.readPacked(first, static_cast<std::uint32_t>(count), packed);
        if (!got.ok()) return got.takeError();
        if (got.value() < count) return browseError(ErrorCode::FlacError, "measurement FLAC prefix truncated");
        return Result<std::vector<std::uint8_t>>::success(std::move(packed));
    }
    return browseError(ErrorCode::CodecUnknown, "unsupported measurement audio codec");
}

// Packed PCM to mono floats appended to `out`.
void appendMono(const std::vector<std::uint8_t>& packed, const AudiHead& head, std::vector<float>& out) {
    // Counts single channel values, not frames: a stereo buffer holds two per frame.
    const std::size_t values = packed.size() / (head.bits / 8);
    std::vector<float> floats(values);
    tw6::zov::decodePcm(packed.data(), packed.size(), head.bits, values, floats.data());
    // A stored 16384 comes back as 16384 / 32767, is scaled to about 16384, truncates to 16384 and
    // ends as exactly 0.5. Without copysign, -16384 plus the half would truncate to -16383.
    if (head.bits == 16)
        for (float& v : floats) v = std::trunc(v * kInt16Scale + std::copysign(kBelowHalf, v)) / kInt16Analysis;
    if (head.channels == 2) {
        for (std::size_t i = 0; i + 1 < values; i += 2) out.push_back((floats[i] + floats[i + 1]) * 0.5f);
    } else {
        out.insert(out.end(), floats.begin(), floats.end());
    }
}

// Opens the payload of one chunk, or fails as a missing chunk does.
using PayloadOpener = std::function<Result<PayloadIo>(ChunkType type, std::uint64_t uid)>;

Result<BrowseSample> readBrowse(const PayloadOpener& openPayload, const SmplEntry& row) {
    std::array<ChunkPlan, 2> plans{ChunkPlan{chunk::kAudi, row.audi_uid}, ChunkPlan{chunk::kAudt, 0}};
    // Without a tail uid the second plan is never opened, so its placeholder uid 0 is not looked
    // up.
    const std::size_t planCount = row.audt_uid ? 2 : 1;
    if (row.audt_uid) plans[1].uid = *row.audt_uid;

    BrowseSample result;
    AudiHead audi;
    for (std::size_t p = 0; p < planCount; ++p) {
        auto io = openPayload(plans[p].type, plans[p].uid);
        if (!io.ok()) return io.takeError();
        std::array<std::uint8_t, kAudiHeadBytes> headBytes{};
        auto got = io->pread(0, headBytes);
        if (!got.ok()) return got.takeError();
        if (got.value() < kAudiHeadBytes)
            return browseError(ErrorCode::ChunkTruncated, "measurement audio head truncated");
        auto parsed = parseAudiHead(headBytes);
        if (!parsed.ok()) return parsed.takeError();
        const AudiHead& head = parsed.value();

        // A first frame this close to the top of the range would make the
        // chunk's end wrap around.
        if (head.sample_rate < kBrowseMinRate || head.sample_rate > kBrowseMaxRate ||
            (head.channels != 1 && head.channels != 2) ||
            head.first_frame > std::numeric_limits<std::uint64_t>::max() - head.frames)
            return browseError(ErrorCode::ModelInvalid, "unsupported measurement audio geometry");
        // The first chunk fixes the rate and format. The tail has to match them and continue
        // without a gap: after a head with first_frame 0 and 48000 frames it must start at frame
        // 48000.
        if (p == 0) {
            audi = head;
            result.rate = head.sample_rate;
        } else if (head.sample_rate != audi.sample_rate || head.bits != audi.bits || head.channels != audi.channels ||
                   head.first_frame != audi.first_frame + audi.frames) {
            return browseError(ErrorCode::GeometryMismatch, "measurement tail geometry mismatch");
        }

        // Both sides count frames, since the collected samples are already mono: at 48 kHz the
        // budget is 5 * 48000 = 240000.
        const std::uint64_t budget = kBrowseSeconds * result.rate;
        const std::uint64_t collected = result.samples.size();
        // Comes after the checks above, so a tail with a bad head fails the read even when the
        // first chunk has already filled the budget.
        if (collected >= budget) break;

        const std::uint64_t chunkEnd = head.first_frame + head.frames;
        // Region bounds are frame numbers of the whole sample, not of the chunk. With a region of
        // 40000 to 60000 and chunks split at 48000, the first chunk gives 8000 frames and the tail
        // 12000.
        const std::uint64_t start = std::max(head.first_frame, row.playback_start.value_or(0));
        const std::uint64_t regionEnd = row.playback_end ? *row.playback_end : row.frames ? *row.frames : chunkEnd;
        const std::uint64_t end = std::min(chunkEnd, regionEnd);
        // A chunk outside the region is skipped, not refused, so the result can be empty and still
        // succeed. The test also keeps the unsigned end - start below from wrapping.
        if (end <= start) continue;
        const std::uint64_t count = std::min(budget - collected, end - start);

        auto packed = readPacked(io.value(), head, start - head.first_frame, count);
        if (!packed.ok()) return packed.takeError();
        appendMono(packed.value(), head, result.samples);
    }
    return Result<BrowseSample>::success(std::move(result));
}

Error missingChunk() { return browseError(ErrorCode::ModelInvalid, "missing measurement audio chunk"); }

}  // namespace

Result<BrowseSample> readBrowseSample(const Zov6File& file, const SmplEntry& row) {
    return readBrowse(
        [&file](ChunkType type, std::uint64_t uid) -> Result<PayloadIo> {
            const ChunkInfo* info = file.findChunk(type, uid);
            if (!info) return missingChunk();
            return file.openPayload(*info);
        },
        row);
}

Result<BrowseSample> readBrowseSample(std::span<const PayloadBlob> payloads, const SmplEntry& row) {
    return readBrowse(
        [payloads](ChunkType type, std::uint64_t uid) -> Result<PayloadIo> {
            // The first payload with this type and uid wins.
            for (const PayloadBlob& blob : payloads)
                if (blob.type == type && blob.uid == uid)
                    return Result<PayloadIo>::success(PayloadIo::inMemory(blob.bytes, blob.shared.bytes));
            return missingChunk();
        },
        row);
}

}  // namespace tw6::fmt
