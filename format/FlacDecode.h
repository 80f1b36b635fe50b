// Codec 1: the codec bytes of an audio payload are a FLAC stream in 4096-frame
// blocks. Whole-stream decoding from memory into packed PCM of exactly the
// geometry the payload head declares.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/AudioBytes.h"
#include "format/Checksums.h"
#include "format/PayloadCodec.h"
#include "format/Result.h"

namespace tw6::fmt {

// Which cuts of a stream into blocks a whole-stream decode accepts. Audio
// payloads must be cut in 4096-frame blocks, because their streamed reader
// finds frames by block; a FLAC stream that no streamed reader will ever see
// (a legacy library's stored blob) may be cut any way, since a whole decode
// only appends blocks.
enum class FlacBlocking { Fixed4096, AnyBlockSize };

// Decodes a whole FLAC stream (codec bytes only, head stripped) to packed PCM.
// The stream must agree with the declared geometry in STREAMINFO and in every
// frame, and must hold exactly `frames` frames; unless told otherwise, it must
// be cut in 4096-frame blocks, as a codec-1 payload is.
Result<std::vector<std::uint8_t>> flacDecodeToPacked(std::span<const std::uint8_t> flacBytes, int bits,
                                                     int channels, unsigned sampleRate, std::uint64_t frames,
                                                     FlacBlocking blocking = FlacBlocking::Fixed4096);

// The same decode of a codec-1 payload's stream into `out`, resized to the
// declared frames (its new bytes are left for the decoder to write), with
// each block fed to `hash`, when given, as soon as it is packed. A failure
// leaves `out` and `hash` holding a partial decode.
Result<Unit> flacDecodeInto(std::span<const std::uint8_t> flacBytes, int bits, int channels, unsigned sampleRate,
                            std::uint64_t frames, AudioBytes& out, Blake2b128Accum* hash);

// The registry's decode function for codec 1. plain_bytes is not consulted:
// the output length follows from the frame count.
Result<std::vector<std::uint8_t>> flacCodecDecode(std::span<const std::uint8_t> codecBytes,
                                                  const CodecGeometry& geometry);

// The error of a failure that libFLAC reports: memory that ran out when it
// says an allocation of its own failed (`allocationFailed`, from its state
// or init status), or when it reports one as it reports a damaged stream
// (as it may) while the room a decoder needs cannot be had; else FlacError
// with `message`.
Error flacDecoderFailure(bool allocationFailed, std::string message);

// Enters codec 1 into the process-wide codec registry. The registration runs
// once per process, whichever thread calls first; every call returns only
// after it is complete, so a decode that follows a call always finds codec 1.
void registerFlacCodec();

namespace flacdetail {
// Appends one decoded block as packed PCM: for each frame, each channel in
// order, the low `bits`/8 bytes of the 32-bit sample, least significant first.
// `out` must hold blockFrames * channels * bits/8 bytes.
void packBlock(const std::int32_t* const* channelBuffers, unsigned channels, unsigned blockFrames, int bits,
               std::uint8_t* out);
}  // namespace flacdetail

}  // namespace tw6::fmt
