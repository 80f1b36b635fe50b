// How a codec-1 stream is cut: every block holds 4096 frames but the last,
// which may hold fewer, so block k begins at frame k * 4096. Both FLAC readers
// rely on it (the streamed cursor turns frame numbers into blocks with it and
// aims its seeks at block starts), and both refuse a stream that breaks it
// with the same messages, so that a payload is good for both or for neither.
#pragma once

#include <FLAC/format.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tw6::fmt {

// What STREAMINFO's block sizes say of the stream, or nothing when they allow
// a stream cut in 4096-frame blocks: the encoder's fixed 4096 (written even
// for a stream of one short block, or of none), or, for a stream of one short
// block, that block's own size.
std::optional<std::string> flacStreamInfoBlockingFault(unsigned minBlockFrames, unsigned maxBlockFrames,
                                                       std::uint64_t totalFrames);

// What is wrong with a delivered block, or nothing: it must begin at
// `expectedFirst` (the next block start the reader is at) and hold 4096
// frames, unless it ends exactly at the stream's declared frame count, where
// it may hold fewer.
std::optional<std::string> flacBlockFault(std::uint64_t firstFrame, std::uint32_t blockFrames,
                                          std::uint64_t expectedFirst, std::uint64_t declaredFrames);

// The first frame of a block as libFLAC reports it: its sample number, or for
// a header that carries a block number, that number times 4096.
std::uint64_t flacBlockFirstFrame(const FLAC__FrameHeader& header);

}  // namespace tw6::fmt
