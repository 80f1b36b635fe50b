/*
 * Checks how the loudest value of a slot is measured, both from raw PCM on disk and from FLAC
 * payloads decoded by a pool of workers. The first tests write bytes to a temporary file and
 * compare the result with fractions of full scale worked out by hand. The pool tests build a kit
 * with flacFile, which leaves its source layout and an open stream in the fixture, then call
 * measure with a decoder and a CountingPlatform. flacFile has to run first, because measure reads
 * through that stream. An empty string from measure means success; any other text is the refusal.
 */
#include "legacy/NativePeaks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "legacy/LegacyReader.h"
#include "legacy/Zov4BlobDecoder.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"

namespace tw6::zov {
namespace {

using Bytes = std::vector<std::uint8_t>;

// unique_ptr does not call its deleter on a null pointer, so a failed fopen does not lead to
// fclose(nullptr).
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Packs each value low byte first in two's complement, so -5 becomes FB FF. Bits above the
// sixteenth are dropped, so only values in -32768..32767 keep their meaning.
Bytes le16(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) {
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return b;
}
// Same layout with three bytes a value: -8388608 becomes 00 00 80 and 4194304 becomes 00 00 40.
Bytes le24(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values)
        for (int k = 0; k < 3; ++k) b.push_back(static_cast<std::uint8_t>((v >> (8 * k)) & 0xFF));
    return b;
}
Bytes f32(std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) {
        std::uint8_t raw[4];
        // Copying the raw bits lets a NaN reach the measurement as a NaN. The byte order is the
        // host's.
        std::memcpy(raw, &v, 4);
        b.insert(b.end(), raw, raw + 4);
    }
    return b;
}

// Holds one kit at a time: each flacFile call replaces the layout, path and stream of the one
// before, so a test that loops over kits must measure each before it builds the next.
class NativePeaksTest : public ::testing::Test {
protected:
    // The peak of `bytes` as decodeNativePeak measures it from a file.
    float filePeak(const Bytes& bytes, int bits, std::uint64_t offset = 0, std::uint64_t count = ~0ull) {
        // Offset and count are in bytes, not values, and may reach past the end of the file. A
        // count of ~0ull stands for the size of `bytes`.
        const std::string path = dir_.file("pcm.bin");
        test::writeFile(path, bytes);
        FilePtr f(std::fopen(path.c_str(), "rb"));
        // One buffer for every read, as a legacy read keeps it from slot to
        // slot: what an earlier file left in it must not count.
        return decodeNativePeak(f.get(), offset, count == ~0ull ? bytes.size() : count, bits, scratch_);
    }

    // A version 4.0 file of `slots` FLAC slots read without peaks, and the
    // file reopened for the pool.
    LegacyZovFile flacFile(int slots, int rawEvery = 0) {
        test::LegacyFileLayout fileLayout;
        fileLayout.version = test::kV40;
        for (int i = 0; i < slots; ++i) {
            // With rawEvery 3 the indices 0, 3 and 6 are raw, which are slots 1, 4 and 7 in
            // one-based numbering. Zero makes every slot FLAC, and testing it first avoids a
            // modulo by zero.
            const bool raw = rawEvery > 0 && i % rawEvery == 0;
            // Widths alternate between 16 and 24 bits and the lengths grow by 50 from 300, so a
            // peak computed with another slot's width or length is likely to show.
            fileLayout.slots.push_back(test::legacySlot(i % 2 == 0 ? 16 : 24, 1 + i % 2, 300 + 50 * static_cast<std::uint64_t>(i),
                                                  static_cast<std::uint32_t>(i + 1), raw ? 0 : 1));
        }
        // Kept so that tests can work out the expected peaks from the PCM that went into the file,
        // independently of the decoder.
        legacy_ = fileLayout;
        path_ = dir_.file("kit.zov");
        test::writeFile(path_, test::buildLegacyFile(fileLayout));
        LegacyReadResult r = readLegacyZov(path_, {});
        EXPECT_TRUE(r.file.has_value()) << r.refusal;
        // reset also closes the stream of an earlier kit in the same test.
        stream_.reset(std::fopen(path_.c_str(), "rb"));
        return std::move(*r.file);
    }

    // Asks for computed peaks and supplies none of its own; the results land in in.nativePeak. The
    // decoder is passed on by address, so it must live until the call returns. Warnings are handed
    // out whether or not the kit was refused.
    std::string measure(LegacyInstrument& in, const Zov4BlobDecoder& decoder, const DecodePoolPlatform& platform,
                        std::vector<std::string>* warningsOut = nullptr) {
        LegacyReadOptions options;
        options.computeNativePeaks = true;
        options.decoder = &decoder;
        std::vector<std::string> warnings;
        std::string refusal = measureNativePeaks(in, stream_.get(), options, warnings, platform);
        if (warningsOut) *warningsOut = warnings;
        return refusal;
    }

    test::TempDir dir_;
    std::vector<std::uint8_t> scratch_;
    test::LegacyFileLayout legacy_;
    std::string path_;
    // Declared after dir_, so it is destroyed first and the file is closed before the directory
    // object goes away.
    FilePtr stream_;
};

// A platform reporting `threads` hardware threads that counts the threads it
// starts and refuses every start after `startable`.
struct CountingPlatform {
    // Counts only threads that were allowed to start; a refused attempt leaves it unchanged.
    std::atomic<int> started{0};
    int startable = 1000;

    // The startThread callback holds `this`, so the CountingPlatform must outlive the platform
    // made from it. The thread count is captured by value.
    DecodePoolPlatform make(unsigned threads) {
        DecodePoolPlatform p;
        p.hardwareThreads = [threads] { return threads; };
        p.startThread = [this](std::function<void()> body) -> std::optional<fmt::SizedThread> {
            // An empty optional is how the platform reports a thread that could not be started.
            // With startable 0 the very first request gets one.
            if (started.load() >= startable) return std::nullopt;
            ++started;
            return fmt::SizedThread(std::move(body));
        };
        return p;
    }
};

// 16-bit values are divided by 32767, so -32768 gives slightly more than 1, while 24-bit values
// are divided by 8388608, so 4194304 gives exactly 0.5. Floats are taken by magnitude without
// clamping, hence 2.5 from -2.5. No data at all gives 0.
TEST_F(NativePeaksTest, RawPeaksAreScaledPerWidth) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        Bytes bytes;
        int bits;
        float peak;
    } cases[] = {
        {"16-bit -32768", le16({100, -32768, 32767}), 16, 32768.0f / 32767.0f},
        {"16-bit 32767", le16({-5, 32767, 0}), 16, 1.0f},
        {"16-bit odd byte ignored", [] { Bytes b = le16({1000}); b.push_back(0x7F); return b; }(), 16, 1000.0f / 32767.0f},
        {"24-bit -8388608", le24({-8388608, 5}), 24, 1.0f},
        {"24-bit 4194304", le24({4194304, -100}), 24, 0.5f},
        {"float NaN skipped", f32({0.25f, nan, -0.75f, nan}), 32, 0.75f},
        {"float above full scale", f32({-2.5f, 1.0f}), 32, 2.5f},
        {"empty", Bytes{}, 16, 0.0f},
    };
    // The same bytes go through the file path and the in-memory path, and both must give exactly
    // the same float, since later tests use packedPeak as the reference for decodeNativePeak's
    // callers.
    for (const auto& c : cases) {
        EXPECT_EQ(filePeak(c.bytes, c.bits), c.peak) << c.name;
        EXPECT_EQ(packedPeak(c.bytes.data(), c.bytes.size(), c.bits), c.peak) << c.name;
    }
}

TEST_F(NativePeaksTest, AValueCutByAChunkBoundaryIsStillMeasured) {
    // 1 MiB is not a multiple of 3: the loudest 24-bit value straddles the
    // end of the first read.
    Bytes bytes(kPeakChunkBytes + 5, 0);
    // 1048575 is 3 * 349525, so one byte of this value ends the first chunk and two open the next.
    // A reader that dropped the odd byte and started afresh would see 00 C0 00, which is 49152,
    // and miss the peak of 4194304 / 8388608 = 0.5.
    const std::size_t at = kPeakChunkBytes - 1;  // value index 349525 starts here
    ASSERT_EQ(at % 3, 0u);
    bytes[at] = 0x00;
    bytes[at + 1] = 0x00;
    bytes[at + 2] = 0xC0;  // -4194304
    EXPECT_EQ(filePeak(bytes, 24), 0.5f);
}

// The four values fill 8 bytes. Offset 6 with count 2 selects just the 4, and offset 2 with count
// 100 covers 2, 30000 and 4 before the file runs out. Starting at or beyond byte 8 yields 0 rather
// than an error.
TEST_F(NativePeaksTest, OffsetsAndShortFilesMeasureWhatExists) {
    const Bytes bytes = le16({1, 2, 30000, 4});
    EXPECT_EQ(filePeak(bytes, 16, 6, 2), 4.0f / 32767.0f);
    EXPECT_EQ(filePeak(bytes, 16, 2, 100), 30000.0f / 32767.0f);  // file ends first
    EXPECT_EQ(filePeak(bytes, 16, 8, 2), 0.0f);                    // at the end
    EXPECT_EQ(filePeak(bytes, 16, 1000, 2), 0.0f);                 // past the end
}

// A raw kit that ends early is still accepted: each slot is measured over the bytes it has left,
// and a slot with none gets 0.
TEST_F(NativePeaksTest, ACutVersion3FileMeasuresTheBytesThatExist) {
    test::LegacyFileLayout fileLayout;
    fileLayout.version = test::kV32;
    fileLayout.slots = {test::legacySlot(16, 1, 4, 1), test::legacySlot(16, 1, 4, 2)};
    fileLayout.slots[0].pcm = le16({10, 20, 30, 40});
    fileLayout.slots[1].pcm = le16({50, 60, 7000, 80});
    Bytes file = test::buildLegacyFile(fileLayout);
    // Each slot holds four 16-bit values, 8 bytes, and the second slot's PCM ends the file.
    // Dropping 4 bytes removes 7000 and 80, so its peak falls to 60.
    file.resize(file.size() - 4);  // slot 2 keeps 50 and 60
    const std::string path = dir_.file("cut.zov");
    test::writeFile(path, file);
    LegacyReadOptions options;
    options.computeNativePeaks = true;
    const LegacyReadResult r = readLegacyZov(path, options);
    ASSERT_TRUE(r.file.has_value()) << r.refusal;
    EXPECT_EQ(r.file->instrument.nativePeak[0], 40.0f / 32767.0f);
    EXPECT_EQ(r.file->instrument.nativePeak[1], 60.0f / 32767.0f);

    // Just the first two values of slot 1 remain after the header, so slot 2's offset lies beyond
    // the end.
    file.resize(test::legacyHeaderSize(test::kV32) + 4);  // slot 2 wholly past the end
    test::writeFile(path, file);
    const LegacyReadResult gone = readLegacyZov(path, options);
    ASSERT_TRUE(gone.file.has_value());
    EXPECT_EQ(gone.file->instrument.nativePeak[1], 0.0f);
}

// The cases fit a third of the hardware threads, rounded down and held between 1 and 4, then
// capped by the slot count: 8 threads give 2 workers, 9 give 3, 64 still give 4, and 3 slots on 16
// threads give 3. A reported 0 counts as one worker.
TEST_F(NativePeaksTest, WorkerCountFollowsTheHardwareThreads) {
    const struct {
        int slots;
        unsigned threads;
        int workers;
    } cases[] = {{100, 0, 1}, {100, 1, 1}, {100, 2, 1}, {100, 5, 1}, {100, 6, 2},   {100, 8, 2},
                 {100, 9, 3}, {100, 11, 3}, {100, 12, 4}, {100, 64, 4}, {3, 16, 3}, {1, 16, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(decodeWorkerCount(c.slots, c.threads), c.workers) << c.slots << " slots, " << c.threads << " threads";
}

TEST_F(NativePeaksTest, FlacSlotsAreDecodedOnThePoolAndRawSlotsFromTheFile) {
    LegacyZovFile file = flacFile(7, 3);  // slots 1, 4, 7 raw
    const Zov4BlobDecoder decoder = fmt::makeZov4FlacBlobDecoder();
    CountingPlatform platform;
    ASSERT_EQ(measure(file.instrument, decoder, platform.make(16)), "");
    // Sixteen threads allow four workers. The calling thread is one of them, so three are started.
    EXPECT_EQ(platform.started.load(), 3);
    for (std::size_t i = 0; i < 7; ++i) {
        const test::LegacySlot& s = legacy_.slots[i];
        EXPECT_EQ(file.instrument.nativePeak[i], packedPeak(s.pcm.data(), s.pcm.size(), s.bits)) << i;
        EXPECT_GT(file.instrument.nativePeak[i], 0.0f) << i;
    }
}

// Threads started are one fewer than the workers, because the caller works too: 7 threads give 2
// workers and 1 start, and 2 threads give 1 worker and no start.
TEST_F(NativePeaksTest, PoolSizeIsBoundBySlotsAndThreads) {
    const Zov4BlobDecoder decoder = fmt::makeZov4FlacBlobDecoder();
    const struct {
        int slots;
        unsigned threads;
        int started;
    } cases[] = {{3, 16, 2}, {8, 2, 0}, {8, 7, 1}};
    for (const auto& c : cases) {
        LegacyZovFile file = flacFile(c.slots);
        CountingPlatform platform;
        EXPECT_EQ(measure(file.instrument, decoder, platform.make(c.threads)), "");
        EXPECT_EQ(platform.started.load(), c.started) << c.slots << " slots, " << c.threads << " threads";
    }
}

// Twelve threads ask for three starts besides the caller. With none granted the caller decodes all
// nine slots alone, and with one granted the two share them; the peaks must be the same either
// way.
TEST_F(NativePeaksTest, AThreadThatCannotBeStartedLeavesTheWorkToTheOthers) {
    for (int startable : {0, 1}) {
        LegacyZovFile file = flacFile(9);
        const Zov4BlobDecoder decoder = fmt::makeZov4FlacBlobDecoder();
        CountingPlatform platform;
        platform.startable = startable;
        EXPECT_EQ(measure(file.instrument, decoder, platform.make(12)), "");
        EXPECT_EQ(platform.started.load(), startable);
        for (std::size_t i = 0; i < 9; ++i) {
            const test::LegacySlot& s = legacy_.slots[i];
            EXPECT_EQ(file.instrument.nativePeak[i], packedPeak(s.pcm.data(), s.pcm.size(), s.bits)) << i;
        }
    }
}

// A decode error must end the run without decoding the remaining slots for nothing. Sample numbers
// given to the decoder count from 1, so sample 1 succeeds here and later ones fail.
TEST_F(NativePeaksTest, TheFirstRecordedFailureWinsAndStopsTheWorkers) {
    LegacyZovFile file = flacFile(6);
    std::atomic<int> calls{0};
    const Zov4BlobDecoder failing = [&calls](const Zov4Blob& blob) {
        ++calls;
        Zov4DecodeOut out;
        if (blob.sampleNumber >= 2) out.error = "broken " + std::to_string(blob.sampleNumber);
        else out.pcm.assign(static_cast<std::size_t>(blob.length * blob.bits / 8), 0);
        return out;
    };
    CountingPlatform one;
    // One worker takes the slots in order, which makes both the winning failure and the call count
    // predictable.
    EXPECT_EQ(measure(file.instrument, failing, one.make(1)), "sample 2: v4 payload decode failed: broken 2");
    EXPECT_EQ(calls.load(), 2);  // the worker stopped at its failure

    // With several workers some failure wins, and no slot after it is started
    // once every worker has seen it.
    calls = 0;
    CountingPlatform many;
    // Which sample fails first now depends on timing, so only the fixed parts of the sentence are
    // compared.
    const std::string refusal = measure(file.instrument, failing, many.make(12));
    EXPECT_EQ(refusal.rfind("sample ", 0), 0u);
    EXPECT_NE(refusal.find(": v4 payload decode failed: broken "), std::string::npos);
    EXPECT_LE(calls.load(), 6);
}

// One hardware thread makes sample 1 the first to be decoded, so the sentences are predictable. It
// has 300 values of 16 bits, 600 bytes, and one byte too many is already refused. An exception
// from the decoder comes back as a refusal instead of leaving the call.
TEST_F(NativePeaksTest, SlotFailuresHaveTheirSentences) {
    const struct {
        const char* name;
        Zov4BlobDecoder decoder;
        std::string refusal;
    } cases[] = {
        {"wrong size",
         [](const Zov4Blob& blob) {
             Zov4DecodeOut out;
             out.pcm.assign(static_cast<std::size_t>(blob.length * blob.bits / 8) + 1, 0);
             return out;
         },
         "sample 1: v4 decode produced 601 bytes, expected 600"},
        {"error text beats pcm",
         [](const Zov4Blob& blob) {
             Zov4DecodeOut out;
             out.pcm.assign(static_cast<std::size_t>(blob.length * blob.bits / 8), 0);
             out.error = "no";
             return out;
         },
         "sample 1: v4 payload decode failed: no"},
        {"exception", [](const Zov4Blob&) -> Zov4DecodeOut { throw std::bad_alloc(); },
         "the machine could not find the memory to read this zov's audio"},
    };
    for (const auto& c : cases) {
        LegacyZovFile file = flacFile(2);
        CountingPlatform platform;
        EXPECT_EQ(measure(file.instrument, c.decoder, platform.make(1)), c.refusal) << c.name;
    }
}

TEST_F(NativePeaksTest, APayloadThatCannotBeReadFailsItsSlot) {
    LegacyZovFile file = flacFile(2);
    // Unlike raw PCM cut short, which is measured as far as it goes, a FLAC payload that cannot be
    // read refuses the kit.
    file.instrument.payloadOffset[1] = file.instrument.fileSize;  // nothing there to read
    const Zov4BlobDecoder decoder = fmt::makeZov4FlacBlobDecoder();
    CountingPlatform platform;
    EXPECT_EQ(measure(file.instrument, decoder, platform.make(1)), "sample 2: I/O error reading v4 FLAC payload");
}

// Covers the order of sources: peaks from the caller win when their count matches, then measured
// ones if requested, and the stored impulse where neither is available.
TEST_F(NativePeaksTest, CallerPeaksAndMissingDecodersAreHonoured) {
    LegacyZovFile file = flacFile(3, 2);  // slots 1 and 3 raw, 2 FLAC
    CountingPlatform platform;
    const Zov4BlobDecoder empty;
    std::vector<std::string> warnings;
    // Without a decoder the FLAC slot falls back to its impulse with one warning, while the raw
    // slots are still measured from the file. Nothing needs decoding, so no thread is started.
    EXPECT_EQ(measure(file.instrument, empty, platform.make(16), &warnings), "");
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(file.instrument.nativePeak[1], file.instrument.impulse[1]);
    EXPECT_NE(file.instrument.nativePeak[0], file.instrument.impulse[0]);
    EXPECT_EQ(platform.started.load(), 0);

    const std::vector<float> given = {0.1f, 0.2f, 0.3f};
    LegacyReadOptions options;
    options.computeNativePeaks = true;
    // The caller's peaks are used although computing is switched on too.
    options.nativePeaks = &given;
    EXPECT_EQ(measureNativePeaks(file.instrument, stream_.get(), options, warnings, platform.make(16)), "");
    EXPECT_EQ(file.instrument.nativePeak, given);

    // One peak for three slots cannot be matched up, so the list is ignored; with computing off,
    // all slots take their impulse.
    const std::vector<float> wrongCount = {0.1f};
    options.nativePeaks = &wrongCount;
    options.computeNativePeaks = false;
    EXPECT_EQ(measureNativePeaks(file.instrument, stream_.get(), options, warnings, platform.make(16)), "");
    EXPECT_EQ(file.instrument.nativePeak, file.instrument.impulse);
}

long threadNice() {
    errno = 0;
    // On Linux the nice value belongs to the thread, and PRIO_PROCESS accepts a thread id, so this
    // reads the calling thread alone.
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

TEST_F(NativePeaksTest, StartedWorkersRunAtBackgroundPriority) {
    LegacyZovFile file = flacFile(8);
    const std::thread::id caller = std::this_thread::get_id();
    const long callerNice = threadNice();
    std::mutex mutex;
    std::set<long> workerNice;
    const Zov4BlobDecoder inner = fmt::makeZov4FlacBlobDecoder();
    const Zov4BlobDecoder recording = [&](const Zov4Blob& blob) {
        // The caller decodes too, at its own priority, so its thread is kept out of the set. The
        // lock is needed because several started workers may insert at once.
        if (std::this_thread::get_id() != caller) {
            std::lock_guard<std::mutex> lock(mutex);
            workerNice.insert(threadNice());
        } else {
            // Leave slots for the started workers.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return inner(blob);
    };
    CountingPlatform platform;
    EXPECT_EQ(measure(file.instrument, recording, platform.make(12)), "");
    // Lowering the workers must not touch the caller, which carries on with its own work
    // afterwards.
    EXPECT_EQ(threadNice(), callerNice);
    EXPECT_FALSE(workerNice.empty());
    // Nice 10 is set, not added; a caller already nicer than that may not be
    // raised back by an unprivileged process.
    for (long nice : workerNice) EXPECT_EQ(nice, std::max(10L, callerNice));
}

}  // namespace
}  // namespace tw6::zov
