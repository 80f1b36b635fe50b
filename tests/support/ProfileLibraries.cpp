/*
 * Turns a list of hit descriptions into an in-memory library: a sample row for each hit, plus the
 * audio payload blobs the row refers to by uid. Each hit is packed to interleaved PCM once,
 * hashed, and then wrapped whole or as a head and a tail. Row uids come from the index, while
 * payload uids come from one running counter, so the order of the rows decides them.
 */
#include "support/ProfileLibraries.h"

#include "format/AudioPayload.h"
#include "format/Checksums.h"
#include "support/AudioLibraries.h"
#include "support/FlacStreams.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tw6::test {

Bytes packHit(const std::vector<float>& audio, std::uint16_t bits, std::uint16_t channels) {
    Bytes out;
    out.reserve(audio.size() * channels * (bits / 8));
    for (float v : audio)
        for (std::uint16_t c = 0; c < channels; ++c) {
            if (bits == 16) {
                // Low byte goes first: 0.5 becomes 16384 and is stored as 00 40. Input must stay
                // within [-1, 1], as a larger value would not fit the 16 bits.
                const auto q = static_cast<std::int16_t>(std::lround(double(v) * 32767.0));
                out.push_back(static_cast<std::uint8_t>(q & 0xFF));
                out.push_back(static_cast<std::uint8_t>((q >> 8) & 0xFF));
            } else if (bits == 24) {
                const auto q = static_cast<std::int32_t>(std::lround(double(v) * 8388607.0));
                for (int b = 0; b < 3; ++b) out.push_back(static_cast<std::uint8_t>((q >> (8 * b)) & 0xFF));
            } else {
                std::uint8_t raw[4];
                std::memcpy(raw, &v, 4);
                out.insert(out.end(), raw, raw + 4);
            }
        }
    return out;
}

namespace {

Bytes payloadOf(const HitRow& row, std::span<const std::uint8_t> pcm, std::uint8_t role, std::uint64_t firstFrame) {
    SampleAudioShape shape;
    shape.channels = row.channels;
    shape.bits = row.bits;
    shape.rate = row.rate;
    shape.codec = row.codec;
    return payloadFor(shape, pcm, role, firstFrame);
}

}  // namespace

BuiltLibrary makeHitLibrary(const std::vector<HitRow>& rows, const std::vector<fmt::LayerDef>& layers,
                            const char* drumType) {
    BuiltLibrary lib;
    auto& m = lib.model;
    m.mtad.name = "Profile Kit";
    m.mtad.drum_type = drumType;
    m.mtad.layers = layers;
    std::uint64_t payloadUid = 100000;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const HitRow& fileLayout = rows[i];
        const Bytes pcm = packHit(fileLayout.audio, fileLayout.bits, fileLayout.channels);
        const std::size_t frameBytes = std::size_t{fileLayout.bits} / 8 * fileLayout.channels;
        const std::uint64_t frames = fileLayout.audio.size();
        fmt::SmplEntry row;
        row.uid = hitRowUid(i);
        row.name = "hit " + std::to_string(i + 1);
        row.layer_id = fileLayout.layer;
        row.articulation_id = fileLayout.articulation;
        row.band_id = fileLayout.band;
        row.take = fileLayout.take;
        row.rate = fileLayout.rate;
        row.bits = fileLayout.bits;
        row.channels = fileLayout.channels;
        row.frames = frames;
        row.codec = fileLayout.codec;
        // The hash is taken over the full PCM before any split, so a row with a tail has the same
        // hash as the same audio stored whole.
        row.plain_hash = fmt::blake2b128(pcm);
        if (fileLayout.mute) row.mute = true;
        row.direct_uid = fileLayout.directUid;
        row.playback_start = fileLayout.playbackStart;
        row.playback_end = fileLayout.playbackEnd;
        row.audi_uid = payloadUid++;
        const std::span<const std::uint8_t> all(pcm);
        if (fileLayout.tailFrames > 0) {
            // tailFrames must not exceed frames, or this unsigned subtraction wraps. With 1000
            // stereo 16-bit frames and a tail of 200, the head is 800 frames or 3200 bytes, and
            // the tail starts at byte 3200 with first frame 800.
            const std::uint64_t headFrames = frames - fileLayout.tailFrames;
            row.head_frames = headFrames;
            row.audt_uid = payloadUid++;
            lib.blobs.push_back(
                {row.audi_uid, fmt::chunk::kAudi, payloadOf(fileLayout, all.first(headFrames * frameBytes), fmt::kRoleHead, 0)});
            lib.blobs.push_back({*row.audt_uid, fmt::chunk::kAudt,
                                 payloadOf(fileLayout, all.subspan(headFrames * frameBytes), fmt::kRoleTail, headFrames)});
        } else {
            lib.blobs.push_back({row.audi_uid, fmt::chunk::kAudi, payloadOf(fileLayout, all, fmt::kRoleWhole, 0)});
        }
        m.samples.push_back(std::move(row));
    }
    // The counter is already one past the last payload uid: a split row followed by a whole one
    // uses 100000 to 100002 and leaves 100003. Row uids stay below the payload range up to 99900
    // rows.
    m.mtad.next_uid = payloadUid;
    return lib;
}

}  // namespace tw6::test
