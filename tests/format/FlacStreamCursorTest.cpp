/*
 * Checks that a streamed FLAC cursor serves ranges of packed PCM byte for byte as the whole-stream
 * decode does, and that it fails in a fixed way when a stream or its source is bad. A fixture
 * encodes a stream, decodes it whole as the reference and puts a copy of the bytes behind an
 * in-memory source. Tests open a cursor on that source, read ranges and compare both the audio
 * and, through the source's read log, the path taken to reach it. Cursors keep their place between
 * reads, so the order of ranges within a test is part of what it tests. The failure tests cut,
 * reorder or swap the bytes and then read again, because a failure met while reading must stay
 * with the cursor.
 */
#include "format/FlacStreamCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "format/FlacDecode.h"
#include "support/FlacStreams.h"

namespace tw6::fmt {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::EncodedFlac;
using test::FlacStreamSpec;

// Serves bytes from memory, logs every read, and can fail every read that
// reaches a given offset, as a failing disk would.
class MemorySource : public FlacPayloadSource {
public:
    // One delivered read: count is what was copied out, not the size of the buffer the caller
    // offered.
    struct Read {
        std::uint64_t offset;
        std::uint32_t count;
    };

    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}

    // A read at or past the end returns 0 before it reaches the log, and a failed read is not
    // logged either, so the log holds only reads that were served.
    Result<std::uint32_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        // This must come before the subtraction below, which is unsigned and would wrap for an
        // offset beyond the end.
        if (offset >= bytes_.size()) return Result<std::uint32_t>::success(0);
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
        // The end of the clamped read decides. With failFrom at 1000, a read of 100 bytes at 900
        // still succeeds, while 101 bytes at 900 fail as a whole and deliver nothing.
        if (failFrom && offset + n > *failFrom) return Error(ErrorCode::ReadIo, "test disk failed");
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
        reads.push_back({offset, n});
        return Result<std::uint32_t>::success(n);
    }
    std::uint64_t size() const override { return bytes_.size(); }

    // Changes what the stream holds under an open cursor, as a rewritten
    // file would.
    void replaceBytes(Bytes bytes) { bytes_ = std::move(bytes); }

    std::vector<Read> reads;
    // Unset means that no read fails. Tests set and reset it while a cursor is open, to break and
    // repair the disk between two reads.
    std::optional<std::uint64_t> failFrom;

private:
    Bytes bytes_;
};

// The packed PCM of frames [first, first + n) of a reference decode.
Bytes slice(const Bytes& packed, std::size_t bpf, std::uint64_t first, std::uint64_t n) {
    // Frames become byte offsets through bpf: at 2 bytes a frame, 5 frames from frame 4096 are
    // bytes 8192 up to, but not including, 8202.
    return Bytes(packed.begin() + static_cast<std::ptrdiff_t>(first * bpf),
                 packed.begin() + static_cast<std::ptrdiff_t>((first + n) * bpf));
}

// A request as readPacked takes it. It may start or run past the end of the stream, so frames is
// an upper limit and not the count to expect.
struct Range {
    std::uint64_t first;
    std::uint32_t frames;
};

// One encoded stream, its whole-stream decode as the reference, and an opened
// cursor over it.
class CursorFixture {
public:
    // The source gets its own copy of the encoded bytes, so a test can replace what the source
    // holds while stream() still gives the original bytes and block offsets.
    explicit CursorFixture(const FlacStreamSpec& shape) : shape_(shape), stream_(test::makeFlacStream(shape)) {
        source = std::make_unique<MemorySource>(stream_.bytes);
        head = test::flacHead(shape.bits, shape.channels, shape.sampleRate, shape.frames, stream_.packed);
        auto whole = flacDecodeToPacked(stream_.bytes, shape.bits, shape.channels, shape.sampleRate, shape.frames);
        // A constructor cannot use gtest's ASSERT macros, which return from the function, so a
        // failed decode is recorded here and value() is guarded separately. The reference then
        // stays empty.
        EXPECT_TRUE(whole.ok()) << whole.error().message;
        if (whole.ok()) reference = std::move(whole.value());
    }

    // Bytes per frame over all channels: 24-bit stereo gives 3 * 2 = 6.
    std::size_t bpf() const { return std::size_t(shape_.bits / 8) * shape_.channels; }
    std::uint64_t frames() const { return shape_.frames; }
    const EncodedFlac& stream() const { return stream_; }

    // Reads the range and compares it with the reference.
    void expectRange(FlacStreamCursor& cursor, Range r) {
        // The start is compared first because frames() - r.first is unsigned and would wrap past
        // the end. In a stream of 81930 frames, a request from 81920 for any larger number expects
        // 10.
        const std::uint64_t expectCount = r.first >= frames() ? 0 : std::min<std::uint64_t>(r.frames, frames() - r.first);
        Bytes out(7, 0xCC);  // stale content must not survive
        auto got = cursor.readPacked(r.first, r.frames, out);
        // A failed ASSERT leaves only this helper, not the test that called it. A caller that must
        // stop has to ask HasFatalFailure itself.
        ASSERT_TRUE(got.ok()) << "range " << r.first << "+" << r.frames << ": " << got.error().message;
        ASSERT_EQ(got.value(), expectCount) << "range " << r.first << "+" << r.frames;
        ASSERT_EQ(out.size(), expectCount * bpf());
        ASSERT_TRUE(out == slice(reference, bpf(), r.first, expectCount)) << "range " << r.first << "+" << r.frames;
    }

    // The cursor reads from this object after open, so it has to outlive the cursor. The tests get
    // this by declaring the fixture before the cursor.
    std::unique_ptr<MemorySource> source;
    AudiHead head;
    // Comes from the whole-stream decoder rather than from the encoder's input, so the comparisons
    // set one decoding path against the other.
    Bytes reference;

private:
    FlacStreamSpec shape_;
    EncodedFlac stream_;
};

class CursorAgainstWholeDecode : public ::testing::TestWithParam<FlacStreamSpec> {};

// One cursor serves the whole list, so each range starts from the state the one before it left: a
// decoder further on, further back or in the middle of a block.
TEST_P(CursorAgainstWholeDecode, ServesEveryRangeAsTheWholeDecodeHasIt) {
    CursorFixture fx(GetParam());
    FlacStreamCursor cursor;
    ASSERT_TRUE(cursor.open(*fx.source, fx.head).ok());
    const std::uint64_t n = fx.frames();

    // Blocks hold 4096 frames, so 4090+12 crosses the edge at 4096, and 12000+9000 crosses those
    // at 12288, 16384 and 20480. The shortest stream in the suite has 106495 frames, which keeps n
    // - 70000 from wrapping; a shorter one added to the suite would need other ranges.
    std::vector<Range> ranges = {
        {0, 0},          {0, 10},          {0, 8192},          {40000, 100},  // far ahead: seek
        {5000, 100},                                                         // back: resync at 4096
        {4090, 12},      {8191, 2},        {4096, 4096},       {12000, 9000},  // across block edges
        {n / 2, 5000},   {n - 4096 * 2 - 1, 4096 * 2 + 1},                     // up to the last frame
        {n - 5, 100},    {n - 1, 1},       {n, 10},            {n + 5000, 1},  // at and past the end
        {1, 1},          {n - 70000, 3},   {100, 33000},                        // long forward read
    };
    // Seeded from the stream's spec, so a failing sequence comes up again on the next run.
    std::mt19937 rng(GetParam().seed);
    for (int i = 0; i < 150; ++i) {
        const std::uint64_t first = std::uniform_int_distribution<std::uint64_t>(0, n + 10)(rng);
        // Every tenth request may run to 40000 frames, nearly ten blocks. The others stay below
        // one block and so touch two blocks at most.
        const auto frames = std::uniform_int_distribution<std::uint32_t>(0, i % 10 == 0 ? 40000 : 3000)(rng);
        ranges.push_back({first, frames});
    }
    for (const Range& r : ranges) {
        fx.expectRange(cursor, r);
        // Without this, the ranges after a failure would run on a cursor in an unknown state and
        // bury the first message.
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Requests at or past the end were among the ranges, so this also shows that an empty or short
    // answer is not recorded as a failure.
    EXPECT_FALSE(cursor.hasFailed());
}

// Here no earlier read has shown the cursor where any block begins, so each range must be found
// from the open alone. Range 32767+2 straddles the edge at 32768, the start of block 8.
TEST_P(CursorAgainstWholeDecode, FreshCursorsServeAnyFirstRange) {
    CursorFixture fx(GetParam());
    const std::uint64_t n = fx.frames();
    for (Range r : {Range{0, 1}, Range{40000, 100}, Range{n - 3, 3}, Range{n / 3, 20000}, Range{32767, 2}}) {
        FlacStreamCursor cursor;
        ASSERT_TRUE(cursor.open(*fx.source, fx.head).ok());
        fx.expectRange(cursor, r);
    }
}

// The lengths vary the last block: 123 frames, a full 4096, 4095 and a single frame. Two of the
// streams carry a seek table and two do not, so seeking is tried with and without one.
INSTANTIATE_TEST_SUITE_P(Streams, CursorAgainstWholeDecode,
                         ::testing::Values(FlacStreamSpec{16, 2, 48000, 4096 * 30 + 123, false, 31},
                                           FlacStreamSpec{16, 1, 44100, 4096 * 30, true, 32},
                                           FlacStreamSpec{24, 2, 96000, 4096 * 25 + 4095, true, 33},
                                           FlacStreamSpec{24, 1, 48000, 4096 * 28 + 1, false, 34}),
                         [](const auto& info) {
                             const FlacStreamSpec& s = info.param;
                             // gtest needs a distinct name for each parameter. Bits, channels and
                             // seek table tell these four apart; a spec differing only in rate,
                             // length or seed would repeat a name.
                             return std::to_string(s.bits) + "bit" + std::to_string(s.channels) + "ch" +
                                    (s.seekTable ? "Seektable" : "");
                         });

// 20 whole blocks and a last one of 10 frames, 81930 in all, without a seek table.
const FlacStreamSpec kPlain{16, 2, 48000, 4096 * 20 + 10, false, 41};

// Steps of 1000 frames never end on a block edge inside this stream, so blocks are split between
// calls and the cursor must keep the undelivered rest instead of reading it again. The last
// request, at 81000, gets 930 frames.
TEST(FlacStreamCursorPath, SequentialReadsDecodeEachByteOnce) {
    CursorFixture fx(kPlain);
    FlacStreamCursor cursor;
    ASSERT_TRUE(cursor.open(*fx.source, fx.head).ok());
    for (std::uint64_t first = 0; first < fx.frames(); first += 1000) fx.expectRange(cursor, {first, 1000});

    std::uint64_t total = 0;
    for (std::size_t i = 0; i < fx.source->reads.size(); ++i) {
        total += fx.source->reads[i].count;
        if (i > 0) {
            const auto& prev = fx.source->reads[i - 1];
            EXPECT_EQ(fx.source->reads[i].offset, prev.offset + prev.count) << "read " << i << " jumped";
        }
    }
    // Reads that follow on without a gap, stay within the source and add up to its size must have
    // started at byte 0 and covered each byte once.
    EXPECT_EQ(total, fx.source->size());
}

TEST(FlacStreamCursorPath, GoingBackRestartsAtAKnownBlockWithoutSeeking) {
    CursorFixture fx(kPlain);
    FlacStreamCursor cursor;
    ASSERT_TRUE(cursor.open(*fx.source, fx.head).ok());
    // This passes through block 1 so that the cursor can learn where it begins; the next read then
    // takes the decoder well beyond it.
    fx.expectRange(cursor, {0, 8192});
    fx.expectRange(cursor, {40000, 100});

    // Emptied so that the first entry is the first read made for going back.
    fx.source->reads.clear();
    fx.expectRange(cursor, {5000, 100});
    ASSERT_FALSE(fx.source->reads.empty());
    // Decoding restarts exactly where block 1 (frames 4096 on) began, and
    // reads on from there without a jump.
    EXPECT_EQ(fx.source->reads.front().offset, fx.stream().blockOffsets[1]);
    for (std::size_t i = 1; i < fx.source->reads.size(); ++i)
        EXPECT_EQ(fx.source->reads[i].offset, fx.source->reads[i - 1].offset + fx.source->reads[i - 1].count);
}

TEST(FlacStreamCursorPath, HugeRequestNearTheEndAllocatesOnlyWhatItDelivers) {
    CursorFixture fx(kPlain);
    FlacStreamCursor cursor;
    ASSERT_TRUE(cursor.open(*fx.source, fx.head).ok());
    // Only 10 frames are left, so out must end at 40 bytes. A buffer sized by the request, at 4
    // bytes a frame, would take almost 16 GiB.
    fx.expectRange(cursor, {fx.frames() - 10, std::numeric_limits<std::uint32_t>::max()});
}

TEST(FlacStreamCursorPath, MovedCursorKeepsItsPlace) {
    CursorFixture fx(kPlain);
    FlacStreamCursor cursor;
    ASSERT_TRUE(cursor.open(*fx.source, fx.head).ok());
    // Stops inside block 0, so the move has to carry over the decoder, its source and the decoded
    // frames not yet handed out. The next read goes on at 200 and runs into block 1.
    fx.expectRange(cursor, {100, 100});
    FlacStreamCursor moved = std::move(cursor);
    fx.expectRange(moved, {200, 5000});
    EXPECT_TRUE(moved.hasDecoder());
}

// Short streams keep the cut: one block shorter than 4096 (declared by the
// encoder's 4096 or by its own size), exactly one whole block, one whole
// block and one frame more, and no block at all.
TEST(FlacStreamCursorPath, ShortStreamsReadWhole) {
    struct Case {
        std::uint64_t frames;
        unsigned declaredBlockFrames;  // 0: as the encoder wrote it
    };
    for (const Case c : {Case{1000, 0}, Case{1000, 1000}, Case{4096, 0}, Case{4097, 0}, Case{1, 1}, Case{0, 0}}) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames");
        const auto pcm = test::makePackedPcm(24, 2, c.frames, 67);
        EncodedFlac s = test::encodeFlac(pcm, 24, 2, 48000, false);
        if (c.declaredBlockFrames != 0)
            test::patchStreamInfoBlockSizes(s.bytes, c.declaredBlockFrames, c.declaredBlockFrames);
        const AudiHead head = test::flacHead(24, 2, 48000, c.frames, pcm);
        MemorySource source(s.bytes);
        FlacStreamCursor cursor;
        const auto opened = cursor.open(source, head);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        Bytes out;
        // 65536 exceeds each of these lengths, so the stream's end sets the count, and for the
        // stream without blocks that is a successful 0.
        auto whole = cursor.readPacked(0, 65536, out);
        ASSERT_TRUE(whole.ok()) << whole.error().message;
        EXPECT_EQ(whole.value(), c.frames);
        EXPECT_TRUE(out == pcm);
        // c.frames - 2 is unsigned and would wrap for the streams of 0 and 1 frames.
        if (c.frames < 2) continue;
        // Goes back after the end was reached. With 4097 frames the two wanted are 4095 and 4096,
        // the last of block 0 and the only one of block 1.
        auto tail = cursor.readPacked(c.frames - 2, 10, out);
        ASSERT_TRUE(tail.ok()) << tail.error().message;
        EXPECT_EQ(tail.value(), 2u);
        EXPECT_TRUE(out == slice(pcm, 6, c.frames - 2, 2));
    }
}

// The ASSERT comes first because a successful result has no error to look at.
void expectError(const Result<Unit>& r, ErrorCode code, const std::string& message) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, code);
    EXPECT_EQ(r.error().message, message);
}

TEST(FlacStreamCursorOpen, RefusesWhatItCannotDecode) {
    CursorFixture fx({16, 2, 48000, 5000, false, 51});

    FlacStreamCursor unopened;
    Bytes out;
    auto early = unopened.readPacked(0, 10, out);
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().message, "FlacStreamCursor used before open");
    EXPECT_FALSE(unopened.hasDecoder());

    // Only the head is changed, in one field at a time; the stream still says 2 channels and 5000
    // frames. The cursor's message names no values, so both mismatches give the same text.
    AudiHead mono = fx.head;
    mono.channels = 1;
    FlacStreamCursor mismatched;
    expectError(mismatched.open(*fx.source, mono), ErrorCode::GeometryMismatch,
                "FLAC STREAMINFO disagrees with the PCMA head");
    AudiHead shorter = fx.head;
    shorter.frames = 4999;
    expectError(mismatched.open(*fx.source, shorter), ErrorCode::GeometryMismatch,
                "FLAC STREAMINFO disagrees with the PCMA head");

    // The first read already returns 0 bytes, so no STREAMINFO can be found. Only the error code
    // is pinned here, not the message.
    MemorySource empty(Bytes{});
    FlacStreamCursor onEmpty;
    auto emptyOpen = onEmpty.open(empty, fx.head);
    ASSERT_FALSE(emptyOpen.ok());
    EXPECT_EQ(emptyOpen.error().code, ErrorCode::FlacError);
}

// The codec is checked before open gives up what the cursor holds: after two refusals the last
// read goes on at frame 10, on the source and head of the first open.
TEST(FlacStreamCursorOpen, OtherCodecIsRefusedAndLeavesTheCursorAsItWas) {
    CursorFixture fx({16, 1, 48000, 9000, false, 52});
    FlacStreamCursor cursor;
    ASSERT_TRUE(cursor.open(*fx.source, fx.head).ok());
    fx.expectRange(cursor, {0, 10});

    AudiHead raw = fx.head;
    raw.codec = kCodecRawPcm;
    expectError(cursor.open(*fx.source, raw), ErrorCode::CodecUnknown, "FlacStreamCursor over a codec-0 payload");
    raw.codec = 9;
    expectError(cursor.open(*fx.source, raw), ErrorCode::CodecUnknown, "FlacStreamCursor over a codec-9 payload");
    fx.expectRange(cursor, {10, 5000});
}

TEST(FlacStreamCursorFailure, StreamEndingAtABlockEdgeGivesAShortCount) {
    CursorFixture fx({16, 2, 48000, 4096 * 6, false, 61});
    Bytes cut = fx.stream().bytes;
    // The cut falls on the first byte of block 4, so the decoder meets a clean end of stream and
    // not a broken block.
    cut.resize(fx.stream().blockOffsets[4]);  // blocks 0 to 3 remain
    MemorySource source(cut);
    FlacStreamCursor cursor;
    // STREAMINFO and the head both still declare 24576 frames, so open sees nothing amiss.
    ASSERT_TRUE(cursor.open(source, fx.head).ok());
    Bytes out;
    // Frames 12388 to 22387 are asked for, but the audio now ends at 16384. The answer is a
    // success with 16384 - 12388 = 3996 frames, so callers must go by the count returned.
    auto got = cursor.readPacked(4096 * 3 + 100, 10000, out);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got.value(), 4096u - 100);
    EXPECT_TRUE(out == slice(fx.reference, fx.bpf(), 4096 * 3 + 100, 4096 - 100));
}

TEST(FlacStreamCursorFailure, TruncatedBlockFailsAndEveryLaterReadReturnsTheSameFailure) {
    CursorFixture fx({24, 2, 48000, 4096 * 6, false, 62});
    Bytes cut = fx.stream().bytes;
    // Leaves 100 bytes of block 4, so the stream ends inside a block.
    cut.resize(fx.stream().blockOffsets[4] + 100);
    MemorySource source(cut);
    FlacStreamCursor cursor;
    ASSERT_TRUE(cursor.open(source, fx.head).ok());
    Bytes out;
    // Ends exactly where block 4 begins. The broken block must not spoil a read that needs none of
    // its frames.
    auto before = cursor.readPacked(0, 4096 * 4, out);
    ASSERT_TRUE(before.ok()) << before.error().message;
    EXPECT_TRUE(out == slice(fx.reference, fx.bpf(), 0, 4096 * 4));

    // Ten of these frames lie in the intact block 3 and ten in the broken block 4. The read fails
    // as a whole instead of returning the ten it could have had.
    auto failed = cursor.readPacked(4096 * 4 - 10, 20, out);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, ErrorCode::FlacError);
    EXPECT_EQ(failed.error().message.rfind("libFLAC error callback (streamed read): ", 0), 0u)
        << failed.error().message;
    EXPECT_TRUE(cursor.hasFailed());

    // Two of these ranges lie in intact blocks and one asks for nothing, yet all return the stored
    // failure: it is checked before the request is looked at.
    for (Range r : {Range{0, 10}, Range{4096 * 4 - 10, 5}, Range{0, 0}}) {
        auto again = cursor.readPacked(r.first, r.frames, out);
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().code, failed.error().code);
        EXPECT_EQ(again.error().message, failed.error().message);
    }
}

TEST(FlacStreamCursorFailure, SourceFailurePassesThroughUnchangedAndSticks) {
    CursorFixture fx({16, 2, 48000, 4096 * 12, false, 63});
    FlacStreamCursor cursor;
    ASSERT_TRUE(cursor.open(*fx.source, fx.head).ok());
    fx.expectRange(cursor, {0, 100});
    // Set only after a first good read, so the failure meets a working cursor. Block 9, wanted
    // next, lies beyond this offset, and any read that reaches its bytes fails.
    fx.source->failFrom = fx.stream().blockOffsets[8];

    Bytes out;
    auto failed = cursor.readPacked(4096 * 9, 10, out);
    ASSERT_FALSE(failed.ok());
    // The source's own code and text come back, not a FlacError, so a caller can tell a failing
    // disk from a damaged stream.
    EXPECT_EQ(failed.error().code, ErrorCode::ReadIo);
    EXPECT_EQ(failed.error().message, "test disk failed");

    // The source works again and frame 0 was served before, but the cursor does not retry.
    fx.source->failFrom.reset();
    auto again = cursor.readPacked(0, 10, out);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "test disk failed");
}

// A stream not cut in 4096-frame blocks would have its blocks served at the
// wrong frames: the cursor refuses it where it finds out, and stays refused.
TEST(FlacStreamCursorFailure, StreamsNotCutIn4096FrameBlocksFailAndStayFailed) {
    for (const test::MisCutFlac& c : test::makeMisCutFlacStreams(16, 2, 4096 * 12 + 1808)) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.stream.bytes);
        const AudiHead head = test::flacHead(16, 2, 48000, c.frames, c.stream.packed);
        FlacStreamCursor cursor;
        const auto opened = cursor.open(source, head);
        // A fault that shows in STREAMINFO is refused by open; the others pass open and are met by
        // the first read. In both cases the reads below must report the same fault, so a cursor
        // refused this way does not fall back to the message for an unopened one.
        if (c.faultInStreamInfo) {
            expectError(opened, ErrorCode::FlacError, c.fault);
        } else {
            ASSERT_TRUE(opened.ok()) << opened.error().message;
        }
        Bytes out;
        for (Range r : {Range{0, 65536}, Range{100, 10}, Range{0, 0}}) {
            auto got = cursor.readPacked(r.first, r.frames, out);
            ASSERT_FALSE(got.ok()) << "range " << r.first << "+" << r.frames << " gave " << got.value();
            EXPECT_EQ(got.error().code, ErrorCode::FlacError);
            EXPECT_EQ(got.error().message, c.fault);
        }
        EXPECT_TRUE(cursor.hasFailed());
    }
}

// Whichever way the cursor reaches a block, stepping (above), seeking or going
// back to one it has seen, it takes only the block that starts where it must.
TEST(FlacStreamCursorFailure, MisplacedBlocksAreRefusedHoweverTheyAreReached) {
    // 4095-frame blocks numbered as if they held 4096, reached by a seek.
    const std::uint64_t frames = 4096 * 12 + 1808;
    const auto pcm = test::makePackedPcm(16, 1, frames, 65);
    EncodedFlac s = test::encodeFlac(pcm, 16, 1, 48000, true, 4095);
    // Declaring 4096 gets the stream past the STREAMINFO check, so that only the blocks themselves
    // give it away.
    test::patchStreamInfoBlockSizes(s.bytes, 4096, 4096);
    const AudiHead head = test::flacHead(16, 1, 48000, frames, pcm);
    const std::string seekFault =
        "FLAC block at frame 36864 holds 4095 frames instead of 4096; only the last block may be shorter";

    MemorySource source(s.bytes);
    FlacStreamCursor seeking;
    ASSERT_TRUE(seeking.open(source, head).ok());
    Bytes out;
    // Frame 40000 belongs to block 9, which by its number starts at 9 * 4096 = 36864. Its audio
    // really begins at 9 * 4095 = 36855, so serving it would shift the sound by nine frames.
    auto sought = seeking.readPacked(40000, 100, out);
    ASSERT_FALSE(sought.ok());
    EXPECT_EQ(sought.error().code, ErrorCode::FlacError);
    EXPECT_EQ(sought.error().message, seekFault);

    // Going back to block 1 of a stream that has since lost it: its bytes now
    // hold block 2.
    CursorFixture fx({16, 1, 48000, 4096 * 12, false, 66});
    const EncodedFlac& whole = fx.stream();
    FlacStreamCursor resyncing;
    ASSERT_TRUE(resyncing.open(*fx.source, fx.head).ok());
    // Takes the cursor through block 1, whose byte offset it can then return to; the read at 40000
    // moves it away.
    fx.expectRange(resyncing, {0, 8192});
    fx.expectRange(resyncing, {40000, 100});
    Bytes lost = whole.bytes;
    lost.erase(lost.begin() + static_cast<std::ptrdiff_t>(whole.blockOffsets[1]),
               lost.begin() + static_cast<std::ptrdiff_t>(whole.blockOffsets[2]));
    // The cursor stays open and still goes by the offset it saw earlier, where block 2 now lies.
    fx.source->replaceBytes(lost);
    // Frame 5000 is in block 1, but the block found is number 2 and starts at 2 * 4096 = 8192.
    // Without the check on the start, audio from 4096 frames later would be returned as if it were
    // right.
    auto back = resyncing.readPacked(5000, 100, out);
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error().code, ErrorCode::FlacError);
    EXPECT_EQ(back.error().message,
              "FLAC block starts at frame 8192 instead of 4096; the stream is not cut in 4096-frame blocks");
}

// Runs `read` on another thread and gives up on a cursor that never returns,
// so that a looping cursor fails the test instead of hanging it.
Result<std::uint32_t> readWithDeadline(FlacStreamCursor& cursor, std::uint64_t first, std::uint32_t frames,
                                       Bytes& out) {
    // The lambda refers to this function's parameters and the caller's cursor and buffer. That
    // holds only because the function does not return before the task has finished.
    std::packaged_task<Result<std::uint32_t>()> task([&] { return cursor.readPacked(first, frames, out); });
    auto future = task.get_future();
    // Detached because joining a thread that loops would hang the test as well. The future of a
    // packaged_task does not block when destroyed, unlike one from std::async.
    std::thread(std::move(task)).detach();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "readPacked(%llu, %u) did not return\n", static_cast<unsigned long long>(first), frames);
        // Ends the whole process at once, without destructors. Returning would destroy the cursor
        // and the buffer while the other thread still uses them.
        std::_Exit(1);
    }
    return future.get();
}

TEST(FlacStreamCursorFailure, BlockNumbersGoingBackwardsFailInsteadOfLooping) {
    CursorFixture fx({16, 1, 48000, 4096 * 12, false, 64});
    const EncodedFlac& s = fx.stream();
    // Cuts out the bytes of block k, from its offset to the next block's, or to the end of the
    // stream for the last one.
    auto block = [&](std::size_t k) {
        const std::uint64_t end = k + 1 < s.blockOffsets.size() ? s.blockOffsets[k + 1] : s.bytes.size();
        return Bytes(s.bytes.begin() + static_cast<std::ptrdiff_t>(s.blockOffsets[k]),
                     s.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    };
    // Blocks 0, 1, then block 0 again (numbered 0 once more), then 2 to 11.
    Bytes crafted(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(s.audioStart));
    // 13 blocks under an unchanged STREAMINFO that declares the frames of 12, so open still agrees
    // with the head.
    for (std::size_t k : {0, 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
        const Bytes b = block(k);
        crafted.insert(crafted.end(), b.begin(), b.end());
    }
    MemorySource source(crafted);
    FlacStreamCursor cursor;
    ASSERT_TRUE(cursor.open(source, fx.head).ok());

    Bytes out;
    // Brings the cursor to block 1, just before the repeated block 0.
    auto first = readWithDeadline(cursor, 4096, 5, out);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_TRUE(out == slice(fx.reference, fx.bpf(), 4096, 5));

    // 33000 is within reach of block 1, but the block after it claims to be
    // block 0 again, far behind: refused where it arrives, before the cursor
    // could go back to block 1 and meet it again, round and round.
    auto looped = readWithDeadline(cursor, 33000, 10, out);
    ASSERT_FALSE(looped.ok());
    EXPECT_EQ(looped.error().code, ErrorCode::FlacError);
    EXPECT_EQ(looped.error().message,
              "FLAC block starts at frame 0 instead of 8192; the stream is not cut in 4096-frame blocks");

    // These five frames were served a moment ago; now the stored failure is returned in their
    // place.
    auto again = readWithDeadline(cursor, 4096, 5, out);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, looped.error().message);
}

}  // namespace
}  // namespace tw6::fmt
