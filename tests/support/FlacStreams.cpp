/*
 * Synthesises PCM and runs it through libFLAC's stream encoder into memory, so that a test holds
 * the encoded bytes, the PCM behind them and the block offsets together. During encoding libFLAC
 * calls back into sinkWrite, sinkSeek and sinkTell, which share one EncoderSink; its contents move
 * into the result only after the encoder has finished. The patch functions then overwrite
 * STREAMINFO fields in finished bytes and leave the audio blocks alone, which is how
 * makeMisCutFlacStreams gets headers that disagree with their blocks. The two head functions
 * describe the same PCM as a payload head.
 */
#include "support/FlacStreams.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "format/Checksums.h"

namespace tw6::test {

namespace {

// Works as a growable file in memory. The cursor is kept apart from the size because libFLAC goes
// back at the end to rewrite its metadata.
struct EncoderSink {
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;
    std::vector<std::uint64_t> blockOffsets;
};

FLAC__StreamEncoderWriteStatus sinkWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                         uint32_t samples, uint32_t, void* clientData) {
    auto& sink = *static_cast<EncoderSink*>(clientData);
    // libFLAC hands each audio block over in one call with samples > 0.
    if (samples > 0) sink.blockOffsets.push_back(sink.position);
    // A write after a seek back overwrites in place, and the buffer grows only past its end: 6
    // bytes written at position 12 of 9000 end at 18 and leave the size at 9000.
    const std::uint64_t end = sink.position + bytes;
    if (end > sink.bytes.size()) sink.bytes.resize(end);
    std::memcpy(sink.bytes.data() + sink.position, buffer, bytes);
    sink.position = end;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus sinkSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* clientData) {
    static_cast<EncoderSink*>(clientData)->position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus sinkTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* clientData) {
    *offset = static_cast<EncoderSink*>(clientData)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Widens one little-endian sample to 32 bits with its sign. Any `bits` other than 16 is read as
// three bytes.
std::int32_t loadSample(const std::uint8_t* p, int bits) {
    if (bits == 16) return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    const std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    // Moves bit 23 into the sign bit and shifts back, copying the sign down: FF FF FF becomes
    // 0xFFFFFF00, which is -256, and then -1.
    return static_cast<std::int32_t>(v << 8) >> 8;
}

void fail(const char* what) { throw std::runtime_error(what); }

constexpr unsigned kSubsetMaxBlockFrames = 4608;

}  // namespace

std::vector<std::uint8_t> makePackedPcm(int bits, int channels, std::uint64_t frames, std::uint32_t seed) {
    const int width = bits / 8;
    std::vector<std::uint8_t> out(frames * channels * width);
    std::uint32_t noise = seed * 2654435761u + 1;
    // The tones reach at most 0.9 and the jitter 0.025, so samples stay within 0.925 of the peak:
    // 18500 for 16 bits and 4625000 for 24, both in range without clipping.
    const double peak = bits == 16 ? 20000.0 : 5000000.0;
    std::uint8_t* p = out.data();
    for (std::uint64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            // Advances once per sample, not per frame, so the channels get different noise. The
            // unsigned arithmetic wraps by design, and the same seed repeats the same sequence.
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(f);
            // Channel and seed both shift the first tone's pitch: channel 0 with seed 1 turns
            // 0.014 radians a frame, a cycle of about 449 frames. The second tone is far slower,
            // about 20000 frames a cycle on channel 0, so its level drifts from one block to the
            // next.
            const double tone = std::sin(t * (0.013 + 0.007 * c + 0.001 * seed)) * 0.6 +
                                std::sin(t * 0.00031 * (c + 1)) * 0.3;
            const double jitter = (static_cast<double>(noise >> 16) / 65536.0 - 0.5) * 0.05;
            auto v = static_cast<std::int32_t>(std::lround((tone + jitter) * peak));
            const auto u = static_cast<std::uint32_t>(v);
            // Emits the low `width` bytes of the two's complement value, lowest first: -2 in 16
            // bits is FE FF.
            for (int b = 0; b < width; ++b) *p++ = static_cast<std::uint8_t>(u >> (8 * b));
        }
    }
    return out;
}

EncodedFlac encodeFlac(std::span<const std::uint8_t> packed, int bits, int channels, unsigned sampleRate,
                       bool seekTable, unsigned blockFrames) {
    const std::size_t width = static_cast<std::size_t>(bits) / 8;
    // `packed` must hold whole frames, as the division drops a remainder that the result's
    // `packed` would still contain. 19200 bytes of 16-bit stereo are 4800 frames.
    const std::uint64_t frames = packed.size() / (width * channels);

    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    if (enc == nullptr) fail("FLAC__stream_encoder_new");
    FLAC__stream_encoder_set_channels(enc, static_cast<unsigned>(channels));
    FLAC__stream_encoder_set_bits_per_sample(enc, static_cast<unsigned>(bits));
    FLAC__stream_encoder_set_sample_rate(enc, sampleRate);
    FLAC__stream_encoder_set_compression_level(enc, 2);
    FLAC__stream_encoder_set_blocksize(enc, blockFrames);
    // The subset allows at most 4608-frame blocks at rates up to 48 kHz;
    // longer ones are only made to see them refused.
    FLAC__stream_encoder_set_streamable_subset(enc, blockFrames <= kSubsetMaxBlockFrames);
    FLAC__stream_encoder_set_total_samples_estimate(enc, frames);

    FLAC__StreamMetadata* table = nullptr;
    if (seekTable) {
        // Asks for a seek point at every block start: 10000 frames in blocks of 4096 give points
        // at 0, 4096 and 8192. These carry only sample numbers until the encoder fills in the
        // offsets. It uses the table without owning it, so the table is freed only after the
        // encoder is done.
        table = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
        if (table == nullptr ||
            !FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(table, blockFrames, frames) ||
            !FLAC__metadata_object_seektable_template_sort(table, true))
            fail("seek table");
        FLAC__stream_encoder_set_metadata(enc, &table, 1);
    }

    EncoderSink sink;
    // Initialising already writes "fLaC" and the metadata through sinkWrite, with samples 0, so no
    // block offset is recorded for them. `sink` has to stay in place until the encoder finishes.
    if (FLAC__stream_encoder_init_stream(enc, sinkWrite, sinkSeek, sinkTell, nullptr, &sink) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        fail("FLAC__stream_encoder_init_stream");

    // Limits how much PCM is widened at once and has no bearing on the blocks, since the encoder
    // gathers frames across calls. 10000 frames go in as 8192 and 1808.
    constexpr std::uint64_t kChunk = 8192;
    std::vector<FLAC__int32> buffer;
    for (std::uint64_t f = 0; f < frames; f += kChunk) {
        const std::uint64_t n = std::min(kChunk, frames - f);
        buffer.resize(n * channels);
        const std::uint8_t* p = packed.data() + f * channels * width;
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = loadSample(p + i * width, bits);
        if (!FLAC__stream_encoder_process_interleaved(enc, buffer.data(), static_cast<unsigned>(n)))
            fail("FLAC__stream_encoder_process_interleaved");
    }
    // Flushes the last, possibly shorter block, then seeks back to complete STREAMINFO and the
    // seek table. The sink's bytes are not final before this.
    if (!FLAC__stream_encoder_finish(enc)) fail("FLAC__stream_encoder_finish");
    FLAC__stream_encoder_delete(enc);
    if (table != nullptr) FLAC__metadata_object_delete(table);

    EncodedFlac out;
    out.bytes = std::move(sink.bytes);
    out.packed.assign(packed.begin(), packed.end());
    out.blockOffsets = std::move(sink.blockOffsets);
    // With no frames there is no block, and the audio start falls at the end of the stream.
    out.audioStart = out.blockOffsets.empty() ? out.bytes.size() : out.blockOffsets.front();
    return out;
}

EncodedFlac makeFlacStream(const FlacStreamSpec& shape) {
    const auto packed = makePackedPcm(shape.bits, shape.channels, shape.frames, shape.seed);
    return encodeFlac(packed, shape.bits, shape.channels, shape.sampleRate, shape.seekTable, shape.blockFrames);
}

// STREAMINFO body starts at byte 8 ("fLaC" and a 4-byte block header). Within
// it, bytes 0..3 hold the minimum and maximum block sizes (16 bits each,
// big-endian), bytes 10..17 sample rate (20 bits), channels - 1 (3), bits - 1
// (5) and the total frame count (36).
namespace {
constexpr std::size_t kStreamInfoAt = 8;
constexpr std::size_t kPackedFieldsAt = kStreamInfoAt + 10;

// Reads all four packed fields as one big-endian number, 20 + 3 + 5 + 36 = 64 bits, with the
// sample rate on top. at() throws if the stream is too short to hold them.
std::uint64_t loadPacked(const std::vector<std::uint8_t>& flac) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | flac.at(kPackedFieldsAt + i);
    return v;
}

void storePacked(std::vector<std::uint8_t>& flac, std::uint64_t v) {
    // Runs from the last byte to the first because the lowest byte is stored last; testing before
    // the decrement ends the loop at 0 without wrapping the unsigned index.
    for (std::size_t i = 8; i-- > 0;) {
        flac.at(kPackedFieldsAt + i) = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
}
}  // namespace

void patchStreamInfoTotal(std::vector<std::uint8_t>& flac, std::uint64_t totalFrames) {
    constexpr std::uint64_t kTotalMask = (std::uint64_t{1} << 36) - 1;
    // Replaces the low 36 bits and keeps the 28 above them. A total of 2^36 or more loses its high
    // bits.
    storePacked(flac, (loadPacked(flac) & ~kTotalMask) | (totalFrames & kTotalMask));
}

void patchStreamInfoChannels(std::vector<std::uint8_t>& flac, int channels) {
    // Skips the 36-bit total and the 5 bits of sample size. The count is stored less one, so 6
    // channels store 5; it must be 1 to 8, as 9 would spill into the sample rate.
    constexpr int kShift = 36 + 5;
    const std::uint64_t mask = std::uint64_t{7} << kShift;
    storePacked(flac, (loadPacked(flac) & ~mask) | (std::uint64_t(channels - 1) << kShift));
}

void patchStreamInfoBlockSizes(std::vector<std::uint8_t>& flac, unsigned minFrames, unsigned maxFrames) {
    // High byte first: 4351 is written as 10 FF and 25344 as 63 00.
    flac.at(kStreamInfoAt + 0) = static_cast<std::uint8_t>(minFrames >> 8);
    flac.at(kStreamInfoAt + 1) = static_cast<std::uint8_t>(minFrames);
    flac.at(kStreamInfoAt + 2) = static_cast<std::uint8_t>(maxFrames >> 8);
    flac.at(kStreamInfoAt + 3) = static_cast<std::uint8_t>(maxFrames);
}

std::vector<MisCutFlac> makeMisCutFlacStreams(int bits, int channels, std::uint64_t frames) {
    constexpr unsigned kRate = 48000;
    const std::string cutIn4096 = " frames; the stream must be cut in 4096-frame blocks";
    // One recording serves every case, each encoding a prefix of it. `frames` must therefore be at
    // least 5000, the longest fixed length taken below.
    const auto pcm = makePackedPcm(bits, channels, frames, 77);
    const std::size_t bpf = static_cast<std::size_t>(bits / 8) * channels;
    auto encode = [&](std::uint64_t n, unsigned blockFrames) {
        return encodeFlac(std::span(pcm).first(n * bpf), bits, channels, kRate, false, blockFrames);
    };
    auto withSizes = [](EncodedFlac s, unsigned minFrames, unsigned maxFrames) {
        patchStreamInfoBlockSizes(s.bytes, minFrames, maxFrames);
        return s;
    };
    // Cuts out the bytes between the first two block offsets. STREAMINFO still declares the full
    // total, and the stream's `packed` and `blockOffsets` still describe it before the cut.
    EncodedFlac firstBlockMissing = encode(frames, fmt::kFlacBlockFrames);
    if (firstBlockMissing.blockOffsets.size() < 2) fail("first block missing: too short a stream");
    firstBlockMissing.bytes.erase(
        firstBlockMissing.bytes.begin() + static_cast<std::ptrdiff_t>(firstBlockMissing.blockOffsets[0]),
        firstBlockMissing.bytes.begin() + static_cast<std::ptrdiff_t>(firstBlockMissing.blockOffsets[1]));

    std::vector<MisCutFlac> out;
    // The blocks really hold 4096 frames here; only the declared sizes are wrong. The two closing
    // flags are faultInStreamInfo and anyCutDecodes, in that order.
    out.push_back({"StreamInfoMin4095", withSizes(encode(frames, 4096), 4095, 4096), frames,
                   "FLAC STREAMINFO declares blocks of 4095 to 4096" + cutIn4096, true, true});
    out.push_back({"StreamInfo4351To25344", withSizes(encode(frames, 4096), 4351, 25344), frames,
                   "FLAC STREAMINFO declares blocks of 4351 to 25344" + cutIn4096, true, true});
    out.push_back({"EncodedAt4095", encode(frames, 4095), frames,
                   "FLAC STREAMINFO declares blocks of 4095 to 4095" + cutIn4096, true, true});
    out.push_back({"EncodedAt25344", encode(frames, 25344), frames,
                   "FLAC STREAMINFO declares blocks of 25344 to 25344" + cutIn4096, true, true});
    out.push_back({"OneBlockEncodedAt1152", encode(1000, 1152), 1000,
                   "FLAC STREAMINFO declares blocks of 1152 to 1152" + cutIn4096, true, true});
    // Fixed-size FLAC blocks carry a block number, so against a declared 4096 the second block
    // counts as starting at frame 4096, though its first frame is 4095.
    out.push_back({"Blocks4095DeclaredAs4096", withSizes(encode(frames, 4095), 4096, 4096), frames,
                   "FLAC block at frame 0 holds 4095 frames instead of 4096; only the last block may be shorter",
                   false, false});
    // A block size of 8192 puts all 5000 frames into a single block, numbered 0, which starts at
    // frame 0 whatever size is declared.
    out.push_back({"OneBlockOf5000DeclaredAs4096", withSizes(encode(5000, 8192), 4096, 4096), 5000,
                   "FLAC block at frame 0 holds 5000 frames instead of 4096; only the last block may be shorter",
                   false, true});
    out.push_back({"FirstBlockMissing", firstBlockMissing, frames,
                   "FLAC block starts at frame 4096 instead of 0; the stream is not cut in 4096-frame blocks", false,
                   false});
    return out;
}

fmt::AudiHead flacHead(int bits, int channels, unsigned sampleRate, std::uint64_t frames,
                       std::span<const std::uint8_t> packed) {
    fmt::AudiHead h;
    h.codec = fmt::kCodecFlac;
    h.bits = static_cast<std::uint16_t>(bits);
    h.sample_rate = sampleRate;
    h.channels = static_cast<std::uint16_t>(channels);
    h.frames = frames;
    // Follows the `frames` passed in, while the hash follows `packed`; the two agree only if the
    // caller passes matching values. 4800 frames of 16-bit stereo give 19200.
    h.plain_bytes = frames * channels * (bits / 8);
    h.plain_hash = fmt::blake2b128(packed);
    h.max_blocksize = fmt::kFlacBlockFrames;
    return h;
}

fmt::AudiHead rawHead(int bits, int channels, unsigned sampleRate, std::span<const std::uint8_t> packed) {
    fmt::AudiHead h;
    h.codec = fmt::kCodecRawPcm;
    h.bits = static_cast<std::uint16_t>(bits);
    h.sample_rate = sampleRate;
    h.channels = static_cast<std::uint16_t>(channels);
    // Reads h.bits and h.channels, so both must be set first, and neither may make the divisor
    // zero.
    h.frames = packed.size() / (std::size_t{h.bits} / 8 * h.channels);
    h.plain_bytes = packed.size();
    h.plain_hash = fmt::blake2b128(packed);
    return h;
}

}  // namespace tw6::test
