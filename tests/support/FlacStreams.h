// FLAC streams for tests and benchmarks, made with libFLAC's encoder in the
// form audio payloads use (fixed 4096-frame blocks, streamable subset) or, to
// see it refused, cut in blocks of another size, with the packed PCM they
// decode to and the byte offset of every audio block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/AudioPayload.h"

namespace tw6::test {

struct FlacStreamSpec {
    int bits = 16;
    int channels = 2;
    unsigned sampleRate = 48000;
    std::uint64_t frames = 0;
    bool seekTable = false;
    std::uint32_t seed = 1;
    unsigned blockFrames = fmt::kFlacBlockFrames;
};

struct EncodedFlac {
    std::vector<std::uint8_t> bytes;         // the whole stream, from "fLaC"
    std::vector<std::uint8_t> packed;        // what the stream decodes to
    std::vector<std::uint64_t> blockOffsets; // byte offset of each audio block
    std::uint64_t audioStart = 0;            // byte offset of the first block
};

// Deterministic test audio: a few tones and a little noise, so that blocks
// differ from one another and from their neighbours. Interleaved packed PCM.
std::vector<std::uint8_t> makePackedPcm(int bits, int channels, std::uint64_t frames, std::uint32_t seed);

// Encodes `packed` (interleaved, bits 16 or 24) into a FLAC stream of fixed
// `blockFrames`-frame blocks (the streamable subset when that allows them).
EncodedFlac encodeFlac(std::span<const std::uint8_t> packed, int bits, int channels, unsigned sampleRate,
                       bool seekTable, unsigned blockFrames = fmt::kFlacBlockFrames);

// makePackedPcm then encodeFlac.
EncodedFlac makeFlacStream(const FlacStreamSpec& shape);

// A stream that decodes whole by appending its blocks but is not cut in
// 4096-frame blocks, with the refusal both FLAC readers must give it.
struct MisCutFlac {
    const char* name;
    EncodedFlac stream;          // .packed is the PCM that was encoded
    std::uint64_t frames = 0;    // STREAMINFO's total, for the head to declare
    std::string fault;           // the message of the refusal
    bool faultInStreamInfo = false;  // else the first block is refused
    bool anyCutDecodes = false;  // a decode that accepts any cut gives .packed
};

// One of each way a stream can miss the cut, every one `frames` long unless
// the way needs a length of its own: STREAMINFO sizes patched (4095 to 4096,
// 4351 to 25344), encoded at 4095 and at 25344, one 1000-frame block encoded
// at 1152, 4095-frame blocks and one 5000-frame block under a STREAMINFO
// patched to 4096, and a stream whose first block is missing.
std::vector<MisCutFlac> makeMisCutFlacStreams(int bits, int channels, std::uint64_t frames);

// Rewrites STREAMINFO fields in place (the block directly after "fLaC").
void patchStreamInfoTotal(std::vector<std::uint8_t>& flac, std::uint64_t totalFrames);
void patchStreamInfoChannels(std::vector<std::uint8_t>& flac, int channels);
void patchStreamInfoBlockSizes(std::vector<std::uint8_t>& flac, unsigned minFrames, unsigned maxFrames);

// A codec-1 head that agrees with the stream's geometry; plain_hash is the
// BLAKE2b-128 of `packed`.
fmt::AudiHead flacHead(int bits, int channels, unsigned sampleRate, std::uint64_t frames,
                       std::span<const std::uint8_t> packed);

// A codec-0 head for packed PCM.
fmt::AudiHead rawHead(int bits, int channels, unsigned sampleRate, std::span<const std::uint8_t> packed);

}  // namespace tw6::test
