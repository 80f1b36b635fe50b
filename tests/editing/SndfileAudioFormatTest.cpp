// Opening a WAV or AIFF file through libsndfile leaves nothing behind on any
// path: when an allocation fails at any point of making the reader, before
// libsndfile opens the file or after, the stream goes as its owner asked and
// libsndfile's handle is closed (the sanitizer build's leak check sees a
// handle that is not), so a batch that runs out of memory on one file does
// not lose a descriptor per file.
#include "editing/SndfileAudioFormat.h"

#include "editing/AudioReader.h"
#include "support/LibraryFiles.h"

#include "support/AudioFiles.h"
#include "support/FlacStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "support/AllocationCountdown.h"
#include "support/FailingAllocations.h"

// ---- allocation failure injection ----
// The allocation functions of this test program: while a countdown is armed
// on a thread (AllocationCountdown), that thread's allocations fail once it
// runs out.
bool tw6::test::refuseAllocation(std::size_t) { return countdownRefuses(); }

namespace tw6::maker {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A stream over bytes that counts the streams alive.
class CountedStream final : public juce::MemoryInputStream {
public:
    explicit CountedStream(const Bytes& bytes) : juce::MemoryInputStream(bytes.data(), bytes.size(), false) { ++alive; }
    ~CountedStream() override { --alive; }
    static inline int alive = 0;
};

struct OpenCase {
    const char* what;
    SndfileAudioFormat::Container container;
    Bytes bytes;
};

std::vector<OpenCase> openCases() {
    using tw6::test::aiffCommonBody;
    using tw6::test::aiffOf;
    using tw6::test::waveFormatBody;
    using tw6::test::waveOf;
    const Bytes audio = tw6::test::makePackedPcm(16, 2, 100, 3);
    Bytes sound = {0, 0, 0, 0, 0, 0, 0, 0};
    sound.insert(sound.end(), audio.begin(), audio.end());
    return {
        {"WAV", SndfileAudioFormat::Container::Wav, waveOf({{"fmt ", waveFormatBody(1, 2, 16, 44100)}, {"data", audio}})},
        {"AIFF", SndfileAudioFormat::Container::Aiff,
         aiffOf({{"COMM", aiffCommonBody(2, 100, 16, 44100, "sowt")}, {"SSND", sound}}, true)},
    };
}

// Every allocation of opening a file fails in turn, the first, then the
// second, until the opening makes a reader: each failure leaves no stream
// behind when the format was to delete it, and the caller's stream alive when
// it was not; libsndfile's handle is closed with it. The reader made in the
// end reads.
TEST(SndfileAudioFormat, AFailedAllocationAnywhereInOpeningLeavesNothingOpen) {
    for (const OpenCase& c : openCases()) {
        for (bool formatDeletes : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (formatDeletes ? ", the format deletes the stream" : ", the caller keeps it"));
            SndfileAudioFormat format(c.container);
            int failures = 0;
            for (int succeeding = 0;; ++succeeding) {
                ASSERT_LT(succeeding, 1000) << "the opening never ended";
                auto* stream = new CountedStream(c.bytes);
                std::unique_ptr<juce::AudioFormatReader> reader;
                bool threw = false;
                {
                    const test::AllocationCountdown failing(succeeding);
                    try {
                        reader.reset(format.createReaderFor(stream, formatDeletes));
                    } catch (const std::bad_alloc&) {
                        threw = true;
                    }
                }
                if (threw) {
                    ++failures;
                    ASSERT_EQ(CountedStream::alive, formatDeletes ? 0 : 1) << "allocation " << succeeding;
                    if (!formatDeletes) delete stream;
                    EXPECT_EQ(CountedStream::alive, 0);
                    continue;
                }
                ASSERT_NE(reader, nullptr);
                EXPECT_EQ(reader->lengthInSamples, 100);
                std::vector<float> left(100), right(100);
                float* planes[2] = {left.data(), right.data()};
                EXPECT_TRUE(reader->read(planes, 2, 0, 100));
                reader.reset();
                EXPECT_EQ(CountedStream::alive, 0);
                break;
            }
            // Some of them come after libsndfile opened the file: the reader
            // and its name are allocated last.
            EXPECT_GE(failures, 3);
        }
    }
}

// The descriptors the process has open.
long openDescriptors() {
    return static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// The audio reader opens the file, looks at its content and hands the
// container's format a view of it past an ID3v2 tag: every allocation of
// reading a tagged WAV and AIFF file fails in turn, and none leaves the file
// open (a descriptor per file of a batch that ran out of memory).
TEST(SndfileAudioFormat, AReadThatRunsOutOfMemoryLeavesNoFileOpen) {
    AudioFormats formats;
    const AudioReader reader = formats.reader();
    tw6::test::TempDir dir;
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tag.resize(30, 0);
    for (const OpenCase& c : openCases()) {
        SCOPED_TRACE(c.what);
        Bytes tagged = tag;
        tagged.insert(tagged.end(), c.bytes.begin(), c.bytes.end());
        const std::string path = dir.file(c.container == SndfileAudioFormat::Container::Wav ? "tagged.wav" : "tagged.aif");
        tw6::test::writeFile(path, tagged);
        const long before = openDescriptors();
        int failures = 0;
        for (int succeeding = 0;; ++succeeding) {
            ASSERT_LT(succeeding, 5000) << "the read never ended";
            core::usertext::MakerFileFailure failure{};
            bool threw = false;
            bool ok = false;
            {
                const test::AllocationCountdown failing(succeeding);
                try {
                    ok = reader.read(path, failure).ok();
                } catch (const std::bad_alloc&) {
                    threw = true;
                }
            }
            ASSERT_EQ(openDescriptors(), before) << "allocation " << succeeding;
            if (threw) {
                ++failures;
                continue;
            }
            EXPECT_TRUE(ok);
            break;
        }
        EXPECT_GE(failures, 5);
    }
}

}  // namespace
}  // namespace tw6::maker
