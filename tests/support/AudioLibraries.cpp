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
            const float v = static_cast<float>(0.8 * std::sin(double(f) * (0.011 + 0.005 * c + 0.001 * seed)));
            std::memcpy(out.data() + (f * channels + c) * 4, &v, 4);
        }
    return out;
}

namespace {

Bytes payloadFor(const SampleAudioSpec& spec, std::span<const std::uint8_t> pcm, std::uint8_t role,
                 std::uint64_t firstFrame) {
    fmt::AudiHead head;
    Bytes codecBytes;
    if (spec.codec == fmt::kCodecFlac) {
        const std::uint64_t frames = pcm.size() / (std::size_t{spec.bits} / 8 * spec.channels);
        head = flacHead(spec.bits, spec.channels, spec.rate, frames, pcm);
        codecBytes = encodeFlac(pcm, spec.bits, spec.channels, spec.rate, false).bytes;
    } else {
        head = rawHead(spec.bits, spec.channels, spec.rate, pcm);
        codecBytes.assign(pcm.begin(), pcm.end());
    }
    head.role = role;
    head.first_frame = firstFrame;
    auto bytes = fmt::buildAudiPayload(head, codecBytes);
    if (!bytes.ok()) throw std::runtime_error("test payload refused: " + bytes.error().message);
    return std::move(bytes.value());
}

}  // namespace

AudioLibrary makeAudioLibrary(const std::vector<SampleAudioSpec>& samples) {
    AudioLibrary out;
    auto& m = out.built.model;
    m.mtad.name = "Mixed Kit";
    m.mtad.drum_type = "tom";
    std::uint64_t uid = 1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& spec = samples[i];
        Bytes pcm = makeSampleAudio(spec.bits, spec.channels, spec.frames, spec.seed);
        const std::size_t bpf = std::size_t{spec.bits} / 8 * spec.channels;
        fmt::SmplEntry row;
        row.uid = uid++;
        row.name = "sample " + std::to_string(i + 1);
        row.rate = spec.rate;
        row.bits = spec.bits;
        row.channels = spec.channels;
        row.frames = spec.frames;
        row.codec = spec.codec;
        row.plain_hash = fmt::blake2b128(pcm);
        row.audi_uid = uid++;
        const std::span<const std::uint8_t> all(pcm);
        if (spec.tailFrames > 0) {
            const std::uint64_t headFrames = spec.frames - spec.tailFrames;
            row.head_frames = headFrames;
            row.audt_uid = uid++;
            out.built.blobs.push_back({row.audi_uid, fmt::chunk::kAudi,
                                       payloadFor(spec, all.first(headFrames * bpf), fmt::kRoleHead, 0)});
            out.built.blobs.push_back({*row.audt_uid, fmt::chunk::kAudt,
                                       payloadFor(spec, all.subspan(headFrames * bpf), fmt::kRoleTail, headFrames)});
        } else {
            out.built.blobs.push_back({row.audi_uid, fmt::chunk::kAudi, payloadFor(spec, all, fmt::kRoleWhole, 0)});
        }
        m.samples.push_back(std::move(row));
        out.pcm.push_back(std::move(pcm));
    }
    m.mtad.next_uid = uid;
    return out;
}

fmt::PayloadBlob& blobOf(BuiltLibrary& lib, fmt::ChunkType type, std::uint64_t uid) {
    for (auto& b : lib.blobs)
        if (b.type == type && b.uid == uid) return b;
    throw std::runtime_error("no such test payload");
}

}  // namespace tw6::test
