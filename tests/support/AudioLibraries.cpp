/*
 * Builds sample libraries in memory: for each requested shape it makes deterministic PCM, wraps it
 * in one or two audio payloads, and adds a sample row that refers to them by uid. The untouched
 * PCM is kept beside the model, in the same order, so a test can compare what a reader returns.
 * One counter gives out the uids of rows and payloads alike, and blobOf uses type and uid to find
 * a payload again, for instance to alter it.
 */
#include "support/AudioLibraries.h"

#include "format/AudioPayload.h"
#include "format/Checksums.h"
#include "support/FlacStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tw6::test {

Bytes makeSampleAudio(std::uint16_t bits, std::uint16_t channels, std::uint64_t frames, std::uint32_t seed) {
    if (bits != 32) return makePackedPcm(bits, channels, frames, seed);
    Bytes out(frames * channels * 4);
    for (std::uint64_t f = 0; f < frames; ++f)
        for (std::uint16_t c = 0; c < channels; ++c) {
            // Channel and seed both change the frequency, so swapped channels or samples show up
            // as different data.
            const float v = static_cast<float>(0.8 * std::sin(double(f) * (0.011 + 0.005 * c + 0.001 * seed)));
            std::memcpy(out.data() + (f * channels + c) * 4, &v, 4);
        }
    return out;
}

Bytes payloadFor(const SampleAudioShape& shape, std::span<const std::uint8_t> pcm, std::uint8_t role,
                 std::uint64_t firstFrame) {
    fmt::AudiHead head;
    Bytes codecBytes;
    if (shape.codec == fmt::kCodecFlac) {
        // Counted from the bytes passed in and not from shape.frames, because a split sample calls
        // this once for each part.
        const std::uint64_t frames = pcm.size() / (std::size_t{shape.bits} / 8 * shape.channels);
        head = flacHead(shape.bits, shape.channels, shape.rate, frames, pcm);
        codecBytes = encodeFlac(pcm, shape.bits, shape.channels, shape.rate, false).bytes;
    } else {
        head = rawHead(shape.bits, shape.channels, shape.rate, pcm);
        codecBytes.assign(pcm.begin(), pcm.end());
    }
    // Set after the codec branch, since flacHead and rawHead assign the whole head.
    head.role = role;
    head.first_frame = firstFrame;
    auto bytes = fmt::buildAudiPayload(head, codecBytes);
    if (!bytes.ok()) throw std::runtime_error("test payload refused: " + bytes.error().message);
    return std::move(bytes.value());
}


AudioLibrary makeAudioLibrary(const std::vector<SampleAudioShape>& samples) {
    AudioLibrary out;
    auto& m = out.built.model;
    m.mtad.name = "Mixed Kit";
    m.mtad.drum_type = "tom";
    std::uint64_t uid = 1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& shape = samples[i];
        Bytes pcm = makeSampleAudio(shape.bits, shape.channels, shape.frames, shape.seed);
        const std::size_t bpf = std::size_t{shape.bits} / 8 * shape.channels;
        fmt::SmplEntry row;
        row.uid = uid++;
        row.name = "sample " + std::to_string(i + 1);
        row.rate = shape.rate;
        row.bits = shape.bits;
        row.channels = shape.channels;
        row.frames = shape.frames;
        row.codec = shape.codec;
        // Hashes the full PCM before it is split or encoded, so the value does not depend on codec
        // or split.
        row.plain_hash = fmt::blake2b128(pcm);
        row.audi_uid = uid++;
        const std::span<const std::uint8_t> all(pcm);
        if (shape.tailFrames > 0) {
            // The tail must not be longer than the sample, or this unsigned subtraction wraps.
            // With 1000 frames of 16-bit stereo and a tail of 300, the head takes 700 frames, and
            // the tail starts at byte 2800 with first frame 700.
            const std::uint64_t headFrames = shape.frames - shape.tailFrames;
            row.head_frames = headFrames;
            row.audt_uid = uid++;
            out.built.blobs.push_back({row.audi_uid, fmt::chunk::kAudi,
                                       payloadFor(shape, all.first(headFrames * bpf), fmt::kRoleHead, 0)});
            out.built.blobs.push_back({*row.audt_uid, fmt::chunk::kAudt,
                                       payloadFor(shape, all.subspan(headFrames * bpf), fmt::kRoleTail, headFrames)});
        } else {
            out.built.blobs.push_back({row.audi_uid, fmt::chunk::kAudi, payloadFor(shape, all, fmt::kRoleWhole, 0)});
        }
        m.samples.push_back(std::move(row));
        // Moved only now, because `all` views this buffer while the payloads are made.
        out.pcm.push_back(std::move(pcm));
    }
    m.mtad.next_uid = uid;
    return out;
}

// The reference points into lib.blobs, so adding or removing blobs can invalidate it.
fmt::PayloadBlob& blobOf(BuiltLibrary& lib, fmt::ChunkType type, std::uint64_t uid) {
    for (auto& b : lib.blobs)
        if (b.type == type && b.uid == uid) return b;
    throw std::runtime_error("no such test payload");
}

}  // namespace tw6::test
