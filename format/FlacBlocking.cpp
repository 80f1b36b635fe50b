/*
 * Checks that a FLAC stream is cut in 4096-frame blocks, first from its STREAMINFO and then block
 * by block; an empty result means no fault.
 */
#include "format/FlacBlocking.h"

#include "format/AudioPayload.h"

namespace tw6::fmt {

std::optional<std::string> flacStreamInfoBlockingFault(unsigned minBlockFrames, unsigned maxBlockFrames,
                                                       std::uint64_t totalFrames) {
    // Unequal sizes make libFLAC number blocks by their header's block index
    // alone, so every block after the first would land at the wrong frame.
    const bool fixed4096 = minBlockFrames == kFlacBlockFrames && maxBlockFrames == kFlacBlockFrames;
    // A lone block of 1000 frames with a total of 1000 passes; a total of 4096 or more needs the
    // fixed size.
    const bool oneShortBlock = minBlockFrames == maxBlockFrames && totalFrames > 0 &&
                               totalFrames < kFlacBlockFrames && maxBlockFrames == totalFrames;
    if (fixed4096 || oneShortBlock) return std::nullopt;
    return "FLAC STREAMINFO declares blocks of " + std::to_string(minBlockFrames) + " to " +
           std::to_string(maxBlockFrames) + " frames; the stream must be cut in 4096-frame blocks";
}

std::optional<std::string> flacBlockFault(std::uint64_t firstFrame, std::uint32_t blockFrames,
                                          std::uint64_t expectedFirst, std::uint64_t declaredFrames) {
    if (firstFrame != expectedFirst)
        return "FLAC block starts at frame " + std::to_string(firstFrame) + " instead of " +
               std::to_string(expectedFirst) + "; the stream is not cut in 4096-frame blocks";
    // With 10000 declared frames, blocks start at 0, 4096 and 8192, and the last holds 1808. A
    // full block that runs past declaredFrames passes here; decWrite refuses it before calling.
    const bool last = blockFrames < kFlacBlockFrames && firstFrame + blockFrames == declaredFrames;
    if (blockFrames != kFlacBlockFrames && !last)
        return "FLAC block at frame " + std::to_string(firstFrame) + " holds " + std::to_string(blockFrames) +
               " frames instead of 4096; only the last block may be shorter";
    return std::nullopt;
}

std::uint64_t flacBlockFirstFrame(const FLAC__FrameHeader& header) {
    // number_type tells which member of the union is set. Widening comes before the
    // multiplication, since frame number 1048576 times 4096 is already 2^32.
    return header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
               ? header.number.sample_number
               : std::uint64_t{header.number.frame_number} * kFlacBlockFrames;
}

}  // namespace tw6::fmt
