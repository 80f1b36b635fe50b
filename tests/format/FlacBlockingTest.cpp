/*
 * Checks the rules that tie a FLAC stream to blocks of 4096 frames. One function judges the block
 * sizes declared in STREAMINFO, another judges each block against the position reached and the
 * declared total, and a third turns a frame header into the block's first frame. The two judging
 * functions return no value for a sound stream and otherwise the complete fault text, which the
 * tables compare word for word.
 */
#include "format/FlacBlocking.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tw6::fmt {
namespace {

// A std::string rather than a literal, so that the rows can append it to their literals with +.
const std::string kCutIn4096 = " frames; the stream must be cut in 4096-frame blocks";

TEST(FlacBlocking, StreamInfoAllowsOnlyWhatA4096FrameCutCanDeclare) {
    struct Case {
        unsigned minFrames;
        unsigned maxFrames;
        std::uint64_t total;
        std::optional<std::string> fault;
    };
    // Two shapes pass: both sizes 4096 with any total, or both sizes equal to a total from 1 to
    // 4095. So 1000, 1000 with 999 frames fails, as the block would not be described by its own
    // size, and 4097 fails although one block would hold the stream. All zeros fail too, despite
    // the three values being equal.
    const Case cases[] = {
        // What libFLAC writes at block size 4096, whatever the length.
        {4096, 4096, 100000, std::nullopt},
        {4096, 4096, 4097, std::nullopt},
        {4096, 4096, 4096, std::nullopt},
        {4096, 4096, 1000, std::nullopt},
        {4096, 4096, 1, std::nullopt},
        {4096, 4096, 0, std::nullopt},
        // One short block described by its own size.
        {1000, 1000, 1000, std::nullopt},
        {4095, 4095, 4095, std::nullopt},
        // Unequal sizes: libFLAC would number the blocks by index alone.
        {4095, 4096, 10000, "FLAC STREAMINFO declares blocks of 4095 to 4096" + kCutIn4096},
        {4351, 25344, 100000, "FLAC STREAMINFO declares blocks of 4351 to 25344" + kCutIn4096},
        {16, 4096, 1000, "FLAC STREAMINFO declares blocks of 16 to 4096" + kCutIn4096},
        {4096, 8192, 8192, "FLAC STREAMINFO declares blocks of 4096 to 8192" + kCutIn4096},
        // Another fixed size.
        {4095, 4095, 10000, "FLAC STREAMINFO declares blocks of 4095 to 4095" + kCutIn4096},
        {1152, 1152, 1000, "FLAC STREAMINFO declares blocks of 1152 to 1152" + kCutIn4096},
        {8192, 8192, 5000, "FLAC STREAMINFO declares blocks of 8192 to 8192" + kCutIn4096},
        {1000, 1000, 999, "FLAC STREAMINFO declares blocks of 1000 to 1000" + kCutIn4096},
        {4097, 4097, 4097, "FLAC STREAMINFO declares blocks of 4097 to 4097" + kCutIn4096},
        {0, 0, 0, "FLAC STREAMINFO declares blocks of 0 to 0" + kCutIn4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minFrames) + ".." + std::to_string(c.maxFrames) + " of " +
                     std::to_string(c.total));
        EXPECT_EQ(flacStreamInfoBlockingFault(c.minFrames, c.maxFrames, c.total), c.fault);
    }
}

TEST(FlacBlocking, EveryBlockButTheLastHolds4096FramesAtItsPlace) {
    const std::string notCut = "; the stream is not cut in 4096-frame blocks";
    const std::string onlyLast = " frames instead of 4096; only the last block may be shorter";
    struct Case {
        // The block's own start and length come first, then the start that the preceding blocks
        // lead to, then the stream's total.
        std::uint64_t first;
        std::uint32_t frames;
        std::uint64_t expected;
        std::uint64_t declared;
        std::optional<std::string> fault;
    };
    // A block is the last one when its end meets the total: 8192 + 1808 = 10000 may be short,
    // while 8192 + 1000 = 9192 may not. Being last does not excuse more than 4096 frames. The
    // start is judged before the length, as the row starting at 4095 with 4095 frames shows.
    const Case cases[] = {
        {0, 4096, 0, 10000, std::nullopt},
        {8192, 1808, 8192, 10000, std::nullopt},  // the short last block
        {8192, 4096, 8192, 12288, std::nullopt},  // a whole last block
        {0, 1000, 0, 1000, std::nullopt},         // a stream of one short block
        {1, 4096, 4096, 10000, "FLAC block starts at frame 1 instead of 4096" + notCut},
        {0, 4096, 8192, 12288, "FLAC block starts at frame 0 instead of 8192" + notCut},
        {4095, 4095, 4096, 10000, "FLAC block starts at frame 4095 instead of 4096" + notCut},
        {0, 4095, 0, 10000, "FLAC block at frame 0 holds 4095" + onlyLast},
        {4096, 1000, 4096, 10000, "FLAC block at frame 4096 holds 1000" + onlyLast},
        {0, 5000, 0, 5000, "FLAC block at frame 0 holds 5000" + onlyLast},  // last, yet too long
        {8192, 1000, 8192, 10000, "FLAC block at frame 8192 holds 1000" + onlyLast},  // ends early
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.frames));
        EXPECT_EQ(flacBlockFault(c.first, c.frames, c.expected, c.declared), c.fault);
    }
}

TEST(FlacBlocking, BlockNumbersCountIn4096FrameSteps) {
    FLAC__FrameHeader header{};
    header.number_type = FLAC__FRAME_NUMBER_TYPE_FRAME_NUMBER;
    // A frame number counts blocks, so 3 becomes 3 * 4096 = 12288.
    header.number.frame_number = 3;
    EXPECT_EQ(flacBlockFirstFrame(header), 12288u);
    // The number field is a union in libFLAC, so the type must change along with the member that
    // is set. A sample number is already a frame position and comes back unchanged.
    header.number_type = FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER;
    header.number.sample_number = 40960;
    EXPECT_EQ(flacBlockFirstFrame(header), 40960u);
}

}  // namespace
}  // namespace tw6::fmt
