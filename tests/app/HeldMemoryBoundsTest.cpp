// The room held for each call into code that never checks its allocations
// (fmt::HeldMemory) is the most such a call takes: measured with the
// program's own allocation functions, which meter what a thread holds, over
// files of every kind and shape the import reads. Each figure is printed
// beside its bound.
#include <gtest/gtest.h>

#include "editing/AudioReader.h"
#include "editing/VorbisCodebooks.h"
#include "editing/VorbisFileAudioFormat.h"
#include "format/AllocationRoom.h"
#include "format/HeldMemory.h"
#include "support/AddressSpaceLimit.h"
#include "support/AudioFiles.h"
#include "support/FlacStreams.h"
#include "support/HitFiles.h"
#include "support/LibraryFiles.h"
#include "support/Mp3Fixtures.h"
#include "support/OggFiles.h"

#include <juce_core/juce_core.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

namespace tw6::maker {
namespace {

// The meter counts through the program's own allocation functions; the
// sanitizers keep their allocator, and their shadow memory takes the
// address space these tests fill.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_THE_SANITIZERS() GTEST_SKIP() << "the sanitizers' allocator meters nothing"
#else
#define SKIP_UNDER_THE_SANITIZERS() static_cast<void>(0)
#endif

std::vector<float> hit(int channels, std::uint32_t rate, std::uint64_t frames) {
    test::HitShape shape;
    shape.channels = channels;
    shape.rate = rate;
    shape.frames = frames;
    shape.lead = rate / 100;
    return test::hitAudio(shape);
}

TEST(HeldMemoryBounds, RegisteringTheFormatsTakesLessThanItsBound) {
    SKIP_UNDER_THE_SANITIZERS();
    std::size_t peak = 0;
    {
        const AllocationPeak meter;
        const AudioFormats formats;
        peak = meter.bytes();
    }
    std::cout << "registering the formats: " << peak << " bytes, bound " << AudioFormats::kFormatTablesBytes << "\n";
    EXPECT_LT(peak, AudioFormats::kFormatTablesBytes);
}

// A whole decode less the audio it keeps (its blocks, reserved whole) is
// at least what any one call of it took.
TEST(HeldMemoryBounds, EachCallIntoLibvorbisfileTakesLessThanItsBound) {
    SKIP_UNDER_THE_SANITIZERS();
    struct Case {
        int channels;
        std::uint32_t rate;
        float quality;
    };
    const Case cases[] = {{1, 8000, -0.1f}, {1, 22050, 0.4f}, {1, 44100, 1.0f},  {2, 44100, -0.1f},
                          {2, 44100, 0.4f}, {2, 48000, 1.0f}, {2, 96000, 1.0f}, {1, 96000, 0.0f}};
    std::size_t most = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.rate) + " Hz, quality " +
                     std::to_string(c.quality));
        const std::uint64_t frames = c.rate / 2;
        const test::OggBytes ogg = test::encodeVorbis(hit(c.channels, c.rate, frames), c.channels, c.rate, 5, c.quality);
        juce::MemoryInputStream stream(ogg.data(), ogg.size(), false);
        std::size_t peak = 0;
        std::int64_t decoded = 0;
        {
            const AllocationPeak meter;
            const DecodedVorbis audio = DecodedVorbis::decode(stream, INT64_MAX);
            ASSERT_EQ(audio.outcome, DecodedVorbis::Outcome::Decoded);
            decoded = audio.frames();
            peak = meter.bytes();
        }
        const std::size_t values = static_cast<std::size_t>(decoded) * static_cast<std::size_t>(c.channels);
        const std::size_t blocks = (values + DecodedVorbis::kBlockValues - 1) / DecodedVorbis::kBlockValues;
        const std::size_t kept = blocks * DecodedVorbis::kBlockValues * sizeof(float);
        ASSERT_GE(peak, kept);
        EXPECT_LT(peak - kept, DecodedVorbis::kCallBytes);
        most = std::max(most, peak - kept);
    }
    std::cout << "libvorbisfile: at most " << most << " bytes, bound " << DecodedVorbis::kCallBytes << "\n";
}

// A short mono stream of the encoder's, to which setup headers add books
// and residues.
test::OggBytes plainVorbis() { return test::encodeVorbis(test::noiseValues(4410, 1), 1, 44100, 5); }

// The most a whole decode of `ogg` held at once, as the meter saw it.
std::size_t peakOf(const test::OggBytes& ogg) {
    juce::MemoryInputStream stream(ogg.data(), ogg.size(), false);
    const AllocationPeak meter;
    const DecodedVorbis audio = DecodedVorbis::decode(stream, INT64_MAX);
    EXPECT_EQ(audio.outcome, DecodedVorbis::Outcome::Decoded);
    return meter.bytes();
}

// A codebook a setup header adds takes at most what vorbisCodebookBytes
// counts for it: the peak of a decode with the book, less the peak without
// it, over books of every kind (ordered and sparse, each lookup type) from
// a few entries to the most codewords a link may have. The encoder's own
// books, all of them, take
// less than a hundredth of the most a link may declare.
TEST(HeldMemoryBounds, EachCodebookTakesLessThanItsBound) {
    SKIP_UNDER_THE_SANITIZERS();
    const test::OggBytes plain = plainVorbis();
    const std::size_t without = peakOf(plain);
    double least = 1e9;
    for (const std::uint32_t entries : {4u, 1000u, 16384u, 32768u})
        for (const std::uint32_t dimensions : {1u, 8u})
            for (const bool sparse : {false, true})
                for (const int lookupType : {0, 1, 2}) {
                    // More codewords than any link may have (half of a
                    // sparse book's entries have one).
                    if ((sparse ? entries / 2 : entries) > DecodedVorbis::kMaxCodewords) continue;
                    const test::CodebookShape shape{dimensions, entries, sparse, lookupType};
                    SCOPED_TRACE(std::to_string(entries) + " entries of " + std::to_string(dimensions) +
                                 (sparse ? ", sparse" : ", ordered") + ", lookup " + std::to_string(lookupType));
                    const test::OggBytes ogg = test::withCodebooks(plain, {shape});
                    const std::size_t with = peakOf(ogg);
                    ASSERT_GE(with, without);
                    const std::uint64_t bound = vorbisCodebookBytes(test::vorbisCodebooksOf(ogg).books.back());
                    EXPECT_LT(with - without, bound);
                    if (with - without > 64 * 1024)
                        least = std::min(least, static_cast<double>(bound) / static_cast<double>(with - without));
                }
    const std::uint64_t own = vorbisCodebooksBytes(test::vorbisCodebooksOf(plain));
    std::cout << "codebooks: the bound at least " << least << " times what was taken; the encoder's own " << own
              << " bytes, the most a link may declare " << DecodedVorbis::kMaxCodebookBytes << "\n";
    EXPECT_LT(own * 100, DecodedVorbis::kMaxCodebookBytes);
}

// A residue a setup header adds takes at most what vorbisResidueBytes
// counts for it: the peak of a decode with the residue, less the peak of
// the same file without it (its classbook declared in both), over
// classbooks of 1 to 16 dimensions and 2 to 64 classifications, from 2
// partition values to 2^20. The encoder's own residues take less than a
// hundredth of the most a link may declare.
TEST(HeldMemoryBounds, EachResidueTakesLessThanItsBound) {
    SKIP_UNDER_THE_SANITIZERS();
    const test::OggBytes plain = plainVorbis();
    struct Case {
        std::uint32_t dimensions;
        std::uint32_t classifications;
    };
    const Case cases[] = {{1, 2}, {1, 64}, {2, 64}, {3, 40}, {4, 32}, {5, 16}, {8, 4}, {12, 3}, {16, 2}};
    double least = 1e9;
    for (const Case& c : cases) {
        std::uint32_t values = 1;
        for (std::uint32_t d = 0; d < c.dimensions; ++d) values *= c.classifications;
        SCOPED_TRACE(std::to_string(c.classifications) + " classifications of " + std::to_string(c.dimensions) +
                     " dimensions");
        // A sparse book of two codewords, as many entries as values.
        const test::CodebookShape classbook = {c.dimensions, std::max(values, 4u), true, 0, 2};
        const test::OggBytes ogg = test::withCodebooks(plain, {classbook}, {{c.classifications, 0}});
        const std::size_t without = peakOf(test::withCodebooks(plain, {classbook}));
        const std::size_t with = peakOf(ogg);
        ASSERT_GE(with, without);
        const test::OggBytes setup = [&] {
            std::size_t headPages = 0;
            return test::vorbisHeaders(test::oggPages(ogg), headPages).at(2);
        }();
        const VorbisCodebooks books = readVorbisCodebooks(setup.data(), static_cast<long>(setup.size()));
        const VorbisResidues residues = readVorbisResidues(setup.data(), static_cast<long>(setup.size()), books);
        ASSERT_TRUE(residues.whole);
        ASSERT_EQ(residues.residues.back().partitionValues, values);
        const std::uint64_t bound = vorbisResidueBytes(residues.residues.back());
        std::cout << values << " partition values of " << c.dimensions << " dimensions: " << with - without
                  << " bytes, bound " << bound << "\n";
        EXPECT_LT(with - without, bound);
        if (with - without > 64 * 1024)
            least = std::min(least, static_cast<double>(bound) / static_cast<double>(with - without));
    }
    std::size_t headPages = 0;
    const test::OggBytes setup = test::vorbisHeaders(test::oggPages(plain), headPages).at(2);
    const VorbisCodebooks books = readVorbisCodebooks(setup.data(), static_cast<long>(setup.size()));
    const VorbisResidues residues = readVorbisResidues(setup.data(), static_cast<long>(setup.size()), books);
    ASSERT_TRUE(residues.whole);
    const std::uint64_t own = vorbisResiduesBytes(residues, books);
    std::cout << "residues: the bound at least " << least << " times what was taken; the encoder's own " << own
              << " bytes, the most a link may declare " << DecodedVorbis::kMaxResidueBytes << "\n";
    EXPECT_LT(own * 100, DecodedVorbis::kMaxResidueBytes);
}

// An import's read of one file, less the planes it decodes into and the
// sample it keeps, is at least what its decoder took.
TEST(HeldMemoryBounds, EachDecoderTakesLessThanItsBound) {
    SKIP_UNDER_THE_SANITIZERS();
    const test::TempDir dir;
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> bytes;
        int channels;
    };
    const auto pcm = [](int bits, int channels, std::uint32_t rate, bool aiff) {
        test::PcmFileLayout layout;
        layout.bits = bits;
        layout.channels = channels;
        layout.sampleRate = rate;
        const auto packed = test::packFloats(hit(channels, rate, rate / 2), bits);
        return aiff ? test::aiffFile(packed, layout) : test::wavFile(packed, layout);
    };
    const auto flac = [](int bits, int channels, unsigned blockFrames) {
        const auto packed = test::packFloats(hit(channels, 48000, 96000), bits);
        return test::encodeFlac(packed, bits, channels, 48000, false, blockFrames).bytes;
    };
    const Case cases[] = {
        {"hit.wav", [&] { return pcm(16, 1, 44100, false); }, 1},
        {"hit24.wav", [&] { return pcm(24, 2, 96000, false); }, 2},
        {"hit.aif", [&] { return pcm(16, 2, 48000, true); }, 2},
        {"small-blocks.flac", [&] { return flac(16, 2, 1152); }, 2},
        {"large-blocks.flac", [&] { return flac(24, 2, 65535); }, 2},
        {"mono.mp3", [] { return test::mp3Fixture("hit-mono-44100.mp3"); }, 1},
        {"stereo.mp3", [] { return test::mp3Fixture("hit-stereo-48000.mp3"); }, 2},
        {"free-format.mp3", [] { return test::mp3Fixture("free-400-mono-44100.mp3"); }, 1},
    };
    AudioFormats formats;
    const AudioReader reader = formats.reader();
    std::size_t most = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        test::writeFile(path, c.bytes());
        std::size_t peak = 0;
        std::size_t values = 0;
        {
            const AllocationPeak meter;
            core::usertext::MakerFileFailure failure{};
            const fmt::Result<Sample> decoded = reader.read(path, failure);
            ASSERT_TRUE(decoded.ok()) << decoded.error().message;
            values = decoded->pcm.size();
            peak = meter.bytes();
        }
        // The planes, one per channel, and the sample's interleaved audio.
        const std::size_t buffers = 2 * values * sizeof(float);
        ASSERT_GE(peak, buffers);
        EXPECT_LT(peak - buffers, AudioFormats::kDecoderWorkBytes);
        most = std::max(most, peak - buffers);
    }
    std::cout << "decoders: at most " << most << " bytes, bound " << AudioFormats::kDecoderWorkBytes << "\n";
}

// A scope takes its room where the address space can run short (here,
// under an address-space limit), and nothing where no room could help: a
// mapping made and unmapped for every call of every worker costs an import
// its time, as each one waits for the lock on the process's mappings.
TEST(HeldMemory, HoldsRoomOnlyWhereTheAddressSpaceCanRunShort) {
    SKIP_UNDER_THE_SANITIZERS();
    constexpr std::size_t kRoom = std::size_t{64} << 20;
    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "under an address-space limit" : "no limit");
        std::optional<test::AddressSpaceLimit> limit;
        if (limited) {
            limit.emplace(std::uint64_t{512} << 20);
            ASSERT_TRUE(limit->set);
        }
        const bool canRunShort = fmt::addressSpaceCanRunShort();
        if (limited) {
            EXPECT_TRUE(canRunShort);
        } else {
            // Without a limit of the test's own, only a limit the test was
            // started under or the strict overcommit setting lets it run short.
            std::ifstream setting("/proc/sys/vm/overcommit_memory");
            int overcommit = -1;
            setting >> overcommit;
            struct rlimit started {};
            ASSERT_EQ(::getrlimit(RLIMIT_AS, &started), 0);
            EXPECT_EQ(canRunShort, overcommit == 2 || started.rlim_cur != RLIM_INFINITY);
        }
        const long before = test::mappedKb();
        long during = 0;
        {
            const fmt::HeldMemory held(kRoom);
            during = test::mappedKb();
            EXPECT_TRUE(fmt::insideHeldMemory());
        }
        EXPECT_FALSE(fmt::insideHeldMemory());
        const long grown = (during - before) * 1024;
        if (canRunShort) {
            EXPECT_GE(grown, static_cast<long>(kRoom));
        } else {
            EXPECT_LT(grown, static_cast<long>(kRoom));
        }
    }
}

// The room is handed to the call the moment one of its allocations finds
// none: with no memory left beside it, the call still gets every block,
// and the room is gone once it has been given.
TEST(HeldMemory, HandsItsRoomToAnAllocationThatFindsNone) {
    SKIP_UNDER_THE_SANITIZERS();
    constexpr std::size_t kRoom = std::size_t{8} << 20;
    // The address space runs short under a limit, where a scope holds its room.
    const test::AddressSpaceLimit limit(std::uint64_t{256} << 20);
    ASSERT_TRUE(limit.set);
    // Address space filled but for less than a block: each try of the
    // allocator fails until the room is given up.
    std::vector<std::pair<void*, std::size_t>> filled;
    const auto fill = [&] {
        for (std::size_t size = std::size_t{1} << 40; size >= (std::size_t{1} << 16);) {
            void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p == MAP_FAILED) {
                size /= 2;
                continue;
            }
            filled.emplace_back(p, size);
        }
    };
    void* block = nullptr;
    bool handed = false;
    {
        const fmt::HeldMemory held(kRoom);
        EXPECT_FALSE(held.handedOver());
        fill();
        block = std::malloc(std::size_t{4} << 20);
        handed = held.handedOver();
    }
    for (const auto& [p, size] : filled) ::munmap(p, size);
    EXPECT_NE(block, nullptr);
    EXPECT_TRUE(handed);
    std::free(block);
    EXPECT_FALSE(fmt::insideHeldMemory());
}

}  // namespace
}  // namespace tw6::maker
