#include "editing/AudioReader.h"

#include "editing/Utf8Repair.h"
#include "support/AudioFiles.h"
#include "support/BuiltPaths.h"
#include "support/FailingReads.h"
#include "support/FloodedAudio.h"
#include "support/FlacStreams.h"
#include "support/HexBytes.h"
#include "support/HitFiles.h"
#include "support/LibraryFiles.h"
#include "support/Mp3Fixtures.h"
#include "support/OggFiles.h"
#include "support/RunProgram.h"
#include "support/Watchdog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tw6::maker {
namespace {

using core::usertext::MakerFileFailure;
using core::usertext::makerFileLine;
using tw6::fmt::ErrorCode;
using tw6::test::aiffFile;
using tw6::test::FileChunk;
using tw6::test::putLe;
using tw6::test::waveChunks;
using tw6::test::waveOf;
using tw6::test::hexBytes;
using tw6::test::makePackedPcm;
using tw6::test::mp3Fixture;
using tw6::test::packedToFloat;
using tw6::test::PcmFileLayout;
using tw6::test::TempDir;
using tw6::test::wavFile;
using tw6::test::writeOggFile;
using tw6::test::writeFile;

const char* const kUnreadable = "Unsupported or unreadable audio format";
const char* const kShape = "Use mono or stereo samples";
const char* const kNoAudio = "The file holds no audio";
const char* const kTooLong = "Sample exceeds the 256 MB decoded-audio limit";
const char* const kCutShort = "The file ends before its audio does";

class AudioReaderTest : public ::testing::Test {
protected:
    AudioFormats formats;
    AudioReader reader = formats.reader();
    TempDir dir;

    std::string put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.file(name);
        writeFile(path, bytes);
        return path;
    }

    // Reads and expects a refusal of the given kind, code and message.
    void expectRefused(const std::string& path, MakerFileFailure kind, ErrorCode code, const char* message) {
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = reader.read(path, failure);
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(failure, kind) << path;
        EXPECT_EQ(r.error().code, code) << path;
        EXPECT_EQ(r.error().message, message) << path;
    }
};

TEST_F(AudioReaderTest, ExtensionsInRegistrationOrderEachOnce) {
    const std::vector<std::string> expected = {".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".mp3"};
    EXPECT_EQ(reader.extensions, expected);
    AudioReader copy = reader;  // a copy shares the formats
    EXPECT_EQ(copy.extensions, expected);
    EXPECT_TRUE(copy.isAudio("x.flac"));
    // The line for a file taken for no audio by its name lists these endings.
    std::string listed;
    for (const std::string& e : expected) listed += (listed.empty() ? "(" : ", ") + e;
    EXPECT_NE(makerFileLine("x.aifc", MakerFileFailure::NotAudio).find(listed + ")"), std::string::npos);
}

TEST_F(AudioReaderTest, IsAudioByNameAlone) {
    struct Case {
        const char* path;
        bool audio;
    };
    const Case cases[] = {
        {"kick.wav", true},         {"KICK.WAV", true},         {"/no/such/folder/a.flac", true},
        {"a.Aif", true},            {"a.aiff", true},           {"a.bwf", true},
        {"a.ogg", true},            {"a.mp3", true},            {"a.txt", false},
        {"wav", false},             {"a.", false},              {"", false},
        {"folder.wav/take", false}, {"folder.wav/take.", false}, {".wav", true},
        {"a.wav.txt", false},       {"a.wavx", false},          {"../up/a.flac", true},
        {"a.wav/", true},  // the toolkit drops a trailing "/" before taking the extension
    };
    for (const auto& c : cases) EXPECT_EQ(reader.isAudio(c.path), c.audio) << c.path;
}

TEST_F(AudioReaderTest, ReadsIntegerPcmOfEveryPcmFormatExactly) {
    struct Case {
        const char* name;
        int bits;
        int channels;
        std::uint32_t rate;
        bool aiff;
    };
    const Case cases[] = {
        {"mono16.wav", 16, 1, 44100, false},  {"stereo16.wav", 16, 2, 48000, false},
        {"stereo24.wav", 24, 2, 96000, false}, {"mono24.aif", 24, 1, 22050, true},
        {"stereo16.aiff", 16, 2, 8000, true},
    };
    for (const auto& c : cases) {
        const auto packed = makePackedPcm(c.bits, c.channels, 5000, 3);
        PcmFileLayout fileLayout;
        fileLayout.bits = c.bits;
        fileLayout.channels = c.channels;
        fileLayout.sampleRate = c.rate;
        const std::string path = put(c.name, c.aiff ? aiffFile(packed, fileLayout) : wavFile(packed, fileLayout));
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = reader.read(path, failure);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
        EXPECT_EQ(failure, MakerFileFailure::Silent);  // untouched on success
        const Sample& s = r.value();
        EXPECT_EQ(s.channels, static_cast<std::uint32_t>(c.channels));
        EXPECT_EQ(s.rate, c.rate);
        EXPECT_EQ(s.pcm, packedToFloat(packed, c.bits)) << c.name;  // interleaved, left first
        EXPECT_EQ(s.path, path);
        EXPECT_EQ(s.playbackStart, 0u);
        EXPECT_EQ(s.playbackEnd, 0u);
        EXPECT_EQ(s.rms, 0.0);
        EXPECT_EQ(s.peak, 0.0);
        EXPECT_EQ(s.measurement, lib::hitsort::Measurement{});
        EXPECT_EQ(r.error().code, ErrorCode::ReadIo);
        EXPECT_EQ(r.error().message, "");
    }
}

TEST_F(AudioReaderTest, ReadsFlacAndFloatWav) {
    tw6::test::FlacStreamSpec shape;
    shape.bits = 24;
    shape.channels = 2;
    shape.sampleRate = 48000;
    shape.frames = 20000;
    const auto flac = tw6::test::makeFlacStream(shape);
    MakerFileFailure failure{};
    auto r = reader.read(put("take.flac", flac.bytes), failure);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().pcm, packedToFloat(flac.packed, 24));
    EXPECT_EQ(r.value().rate, 48000u);

    std::vector<float> values = {0.5f, -0.25f, 1.5f, -1.0f, 0.0f, 0.125f};
    std::vector<std::uint8_t> packed(values.size() * 4);
    std::memcpy(packed.data(), values.data(), packed.size());
    PcmFileLayout fileLayout;
    fileLayout.bits = 32;
    fileLayout.floatingPoint = true;
    fileLayout.channels = 2;
    auto f = reader.read(put("float.wav", wavFile(packed, fileLayout)), failure);
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_EQ(f.value().pcm, values);  // float data is not scaled
}

TEST_F(AudioReaderTest, ReadsOggVorbis) {
    const std::string path = dir.file("loop.ogg");
    std::vector<float> audio(2 * 44100);
    for (std::size_t i = 0; i < 44100; ++i) {
        audio[2 * i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        audio[2 * i + 1] = 0.25f * std::sin(0.03f * static_cast<float>(i));
    }
    ASSERT_TRUE(writeOggFile(path, audio, 2, 44100));
    MakerFileFailure failure{};
    auto r = reader.read(path, failure);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().channels, 2u);
    EXPECT_EQ(r.value().rate, 44100u);
    EXPECT_EQ(r.value().pcm.size(), 2u * 44100u);
    EXPECT_EQ(r.value().name, "loop");
}

// An Ogg stream is whole with the page that ends it. Cut where a later page
// begins, no page is torn, and the missing end-of-stream flag tells where the
// writer sets it (here on an earlier page too): refused as cut short. A
// writer that never sets the flag leaves the same pages as a cut there, so
// such a stream is taken as whole unless its last page is torn: a cut
// inside any page, or right after a page's first bytes, is cut short
// either way. Bytes after the last page that begin no page are no cut.
TEST_F(AudioReaderTest, OggCutAtAPageIsCutShort) {
    using tw6::test::OggBytes;
    using tw6::test::OggPage;
    // Noise, which takes many pages where a tone would fit in one.
    const std::vector<float> audio = tw6::test::noiseValues(3 * 44100, 1);
    const std::vector<OggPage> pages = tw6::test::oggPages(tw6::test::encodeVorbis(audio, 1, 44100, 1));
    ASSERT_GT(pages.size(), 5u);  // the header pages, then the audio's
    ASSERT_TRUE(pages.back().eos());
    std::vector<OggPage> marked = pages;  // a writer that sets the flag, on an early page too
    marked[3].setEos(true);
    std::vector<OggPage> unmarked = pages;  // a writer that never sets it
    unmarked.back().setEos(false);
    const OggBytes whole = tw6::test::joinOggPages(unmarked);
    const std::size_t lastPage = whole.size() - pages.back().head.size() - pages.back().body.size();
    const auto cut = [](OggBytes bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    const auto trailed = [](OggBytes bytes, const std::string& tail) {
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };

    struct Case {
        std::string name;
        OggBytes bytes;
        bool cutShort;
    };
    std::vector<Case> cases = {
        {"unmarked whole", whole, false},
        {"unmarked, junk after", trailed(whole, "junk after the last page"), false},
        {"unmarked, cut inside its last page", cut(whole, whole.size() - 1), true},
        {"unmarked, cut inside its last page's head", cut(whole, lastPage + 20), true},
        {"unmarked, a page's first bytes after", trailed(whole, "Og"), true},
        {"marked, junk after", trailed(tw6::test::joinOggPages(marked), "junk"), false},
    };
    for (std::size_t i = 4; i < pages.size(); ++i) {
        const std::vector<OggPage> front(marked.begin(), marked.begin() + static_cast<long>(i) + 1);
        if (i + 1 < pages.size())
            cases.push_back({"marked, cut after page " + std::to_string(i), tw6::test::joinOggPages(front), true});
        const OggBytes torn = tw6::test::joinOggPages({unmarked.begin(), unmarked.begin() + static_cast<long>(i) + 1});
        cases.push_back({"unmarked, cut inside page " + std::to_string(i), cut(torn, torn.size() - 10), true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cutShort) {
            expectRefused(put("cut.ogg", c.bytes), MakerFileFailure::CutShort, ErrorCode::ReadIo, kCutShort);
            continue;
        }
        MakerFileFailure failure{};
        auto r = reader.read(put("whole.ogg", c.bytes), failure);
        ASSERT_TRUE(r.ok()) << r.error().message;
        // Without the flag the decoder does not trim the encoder's last
        // block to the last granule position.
        EXPECT_GE(r->pcm.size(), audio.size());
        EXPECT_LT(r->pcm.size(), audio.size() + 2048);
    }
}

// How a stream ends is judged link by link in a chain: each link may come
// from another writer (`cat` joins any two files), so that a link whose
// writer never sets the end-of-stream flag is whole beside one whose writer
// does, first or last, and is cut short only where the file ends inside one
// of its pages. A link that sets the flag on a page, and ends on a page
// without it, is cut short wherever it stands in the chain.
TEST_F(AudioReaderTest, OggChainsJudgeEachLinksEndByItsOwnPages) {
    using tw6::test::OggBytes;
    using tw6::test::OggPage;
    // 0.05 s of a sine, mono: a link of one page of audio after its headers.
    constexpr std::size_t kFrames = 2205;
    std::vector<float> sine(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) sine[i] = 0.5f * std::sin(0.0627f * static_cast<float>(i));
    const OggBytes good = tw6::test::encodeVorbis(sine, 1, 44100, 21);
    std::vector<OggPage> unflagged = tw6::test::oggPages(tw6::test::encodeVorbis(sine, 1, 44100, 22));
    ASSERT_TRUE(unflagged.back().eos());
    unflagged.back().setEos(false);
    const OggBytes noEos = tw6::test::joinOggPages(unflagged);
    // A longer link that sets the flag on an early page as well, without its
    // last page.
    constexpr std::size_t kNoiseFrames = 3 * 44100;
    std::vector<OggPage> marked =
        tw6::test::oggPages(tw6::test::encodeVorbis(tw6::test::noiseValues(kNoiseFrames, 3), 1, 44100, 23));
    ASSERT_GT(marked.size(), 5u);
    marked[3].setEos(true);
    const OggBytes markedCut = tw6::test::joinOggPages({marked.begin(), marked.end() - 1});
    const auto cut = [](OggBytes bytes) {  // inside its last page
        bytes.resize(bytes.size() - 10);
        return bytes;
    };
    const auto chain = [](OggBytes a, const OggBytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    struct Case {
        const char* name;
        OggBytes bytes;
        std::size_t frames;  // at least this many, and fewer than a block more; 0: cut short
    };
    const Case cases[] = {
        {"no end-of-stream flag", noEos, kFrames},
        {"no flag, then a flagged link", chain(noEos, good), 2 * kFrames},
        {"a flagged link, then no flag", chain(good, noEos), 2 * kFrames},
        {"a flagged link, cut inside its last page", cut(good), 0},
        {"no flag, then a flagged link cut inside its last page", chain(noEos, cut(good)), 0},
        {"a flagged link, then no flag, cut inside its last page", chain(good, cut(noEos)), 0},
        {"no flag, then a link flagged early without its last page", chain(noEos, markedCut), 0},
        {"a link flagged early without its last page, then no flag", chain(markedCut, noEos), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.frames == 0) {
            expectRefused(put("cut.ogg", c.bytes), MakerFileFailure::CutShort, ErrorCode::ReadIo, kCutShort);
            continue;
        }
        MakerFileFailure failure{};
        auto r = reader.read(put("chain.ogg", c.bytes), failure);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->channels, 1u);
        // A link without the flag is not trimmed to its last granule
        // position: its encoder's last block comes whole.
        EXPECT_GE(r->pcm.size(), c.frames);
        EXPECT_LT(r->pcm.size(), c.frames + 2048);
    }
}

// A source of bytes that counts what is read from it.
class CountedBytes final : public FileBytes {
public:
    CountedBytes(const std::vector<std::uint8_t>& bytes, std::int64_t& read) : bytes_(bytes), read_(read) {}
    std::int64_t length() const override { return static_cast<std::int64_t>(bytes_.size()); }
    ssize_t readAt(void* destination, std::size_t count, std::int64_t offset) override {
        const auto size = static_cast<std::int64_t>(bytes_.size());
        if (offset >= size) return 0;
        const std::int64_t n = std::min(static_cast<std::int64_t>(count), size - offset);
        std::memcpy(destination, bytes_.data() + offset, static_cast<std::size_t>(n));
        read_ += n;
        return static_cast<ssize_t>(n);
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::int64_t& read_;
};

// An Ogg file is read once, in file order, whatever its pages: a hundred
// thousand empty pages around a hole in the page numbering, hundreds of
// links of a few frames each. A link that begins more logical streams than
// any file holds is refused as soon as they have been counted, not read to
// its end, also after a link that was whole.
TEST_F(AudioReaderTest, OggIsReadOnceWhateverItsPagesAndLinks) {
    using tw6::test::OggBytes;
    using tw6::test::OggPage;
    const auto vorbis = [](std::uint64_t frames, std::uint32_t serial) {
        return tw6::test::encodeVorbis(tw6::test::hitAudio({1, 44100, frames, 0.6, 441, serial}), 1, 44100, serial);
    };
    const std::vector<OggPage> stream =
        tw6::test::oggPages(tw6::test::encodeVorbis(tw6::test::noiseValues(5 * 44100, 1), 1, 44100, 1));
    ASSERT_GE(stream.size(), 5u);
    OggBytes links;
    for (std::uint32_t i = 0; i < 300; ++i) {
        const OggBytes link = vorbis(10, 100 + i);
        links.insert(links.end(), link.begin(), link.end());
    }

    // A whole link, then one crowded so: the first link's audio is not the
    // file's.
    OggBytes crowdedSecond = tw6::test::joinOggPages(stream);
    const OggBytes crowded =
        tw6::test::joinOggPages(tw6::test::withStreamsBeside(tw6::test::oggPages(vorbis(4410, 2)), 100000));
    crowdedSecond.insert(crowdedSecond.end(), crowded.begin(), crowded.end());

    struct Case {
        const char* name;
        OggBytes bytes;
        std::size_t values;  // 0: refused as unreadable
        double bytesRead;    // at most this share of the file
    };
    const Case cases[] = {
        {"empty pages", tw6::test::joinOggPages(tw6::test::withEmptyPages(stream, 100000)), 5 * 44100, 1.0},
        {"short links", links, 300 * 10, 1.0},
        {"crowded link", tw6::test::joinOggPages(tw6::test::withStreamsBeside(stream, 100000)), 0, 0.1},
        {"crowded second link", crowdedSecond, 0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t read = 0;
        AudioFormats counted([&](const std::string&) {
            return std::make_unique<AudioFileStream>(std::make_unique<CountedBytes>(c.bytes, read));
        });
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = counted.reader().read(put("crafted.ogg", c.bytes), failure);
        if (c.values == 0) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(failure, MakerFileFailure::Unreadable);
            EXPECT_EQ(r.error().message, kUnreadable);
        } else {
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->pcm.size(), c.values);
        }
        EXPECT_LE(static_cast<double>(read), c.bytesRead * static_cast<double>(c.bytes.size()));
    }
}

TEST_F(AudioReaderTest, SampleNames) {
    const auto packed = makePackedPcm(16, 1, 100, 1);
    PcmFileLayout fileLayout;
    fileLayout.channels = 1;
    struct Case {
        const char* file;
        const char* name;
    };
    const Case cases[] = {
        {"Snare Hit.L.wav", "Snare Hit.L"},
        {".hidden", ".hidden"},  // read by its content
        {"plain", "plain"},
        {"a.b.c.aif", "a.b.c"},
    };
    for (const auto& c : cases) {
        const std::string path = put(c.file, wavFile(packed, fileLayout));
        MakerFileFailure failure{};
        auto r = reader.read(path, failure);
        ASSERT_TRUE(r.ok()) << c.file << ": " << r.error().message;
        EXPECT_EQ(r.value().name, c.name);
    }
}

TEST_F(AudioReaderTest, ContentDecidesWhenTheNameMisleads) {
    const auto packed = makePackedPcm(16, 2, 300, 2);
    PcmFileLayout fileLayout;
    // WAV content under a name no format claims: read all the same, though
    // isAudio says no.
    const std::string dat = put("take.dat", wavFile(packed, fileLayout));
    EXPECT_FALSE(reader.isAudio(dat));
    MakerFileFailure failure{};
    auto r = reader.read(dat, failure);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().pcm, packedToFloat(packed, 16));

    // AIFF content named .wav: the WAV format declines, AIFF takes it.
    auto a = reader.read(put("really-aiff.wav", aiffFile(packed, fileLayout)), failure);
    ASSERT_TRUE(a.ok()) << a.error().message;
    EXPECT_EQ(a.value().pcm, packedToFloat(packed, 16));
}

TEST_F(AudioReaderTest, Refusals) {
    PcmFileLayout threeChannels;
    threeChannels.channels = 3;
    PcmFileLayout stereo;
    const std::string text = "this is not audio, only text that happens to be long enough to look at\n";
    struct Case {
        std::string path;
        MakerFileFailure kind;
        ErrorCode code;
        const char* message;
    };
    const Case cases[] = {
        {put("notes.wav", std::vector<std::uint8_t>(text.begin(), text.end())), MakerFileFailure::Unreadable,
         ErrorCode::ModelInvalid, kUnreadable},
        {put("empty.wav", {}), MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadable},
        {dir.file("missing.wav"), MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadable},
        {dir.path().string(), MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadable},
        {put("three.wav", wavFile(makePackedPcm(16, 3, 100, 1), threeChannels)), MakerFileFailure::WrongFormat,
         ErrorCode::ModelInvalid, kShape},
        {put("three.aif", aiffFile(makePackedPcm(16, 3, 100, 1), threeChannels)), MakerFileFailure::WrongFormat,
         ErrorCode::ModelInvalid, kShape},
        {put("three-aiff.wav", aiffFile(makePackedPcm(16, 3, 100, 1), threeChannels)), MakerFileFailure::WrongFormat,
         ErrorCode::ModelInvalid, kShape},
        // No frame, whatever the channels: the file is said to be empty.
        {put("noframes.wav", wavFile({}, stereo)), MakerFileFailure::NoAudio, ErrorCode::ModelInvalid, kNoAudio},
        {put("noframes.aif", aiffFile({}, stereo)), MakerFileFailure::NoAudio, ErrorCode::ModelInvalid, kNoAudio},
        {put("noframes-three.wav", wavFile({}, threeChannels)), MakerFileFailure::NoAudio, ErrorCode::ModelInvalid,
         kNoAudio},
    };
    for (const auto& c : cases) expectRefused(c.path, c.kind, c.code, c.message);
}

// The size limit is checked on the declared length of a whole file, before
// any sample memory is taken (a reader with a small limit stands in for
// files of 256 MB); on an Ogg file, which declares none, on the frames
// decoded, as they come. A header that declares more audio than the file holds is
// a damaged file, whatever it declares: refused as cut short, not as long.
TEST_F(AudioReaderTest, SizeLimitOnTheDeclaredLength) {
    const AudioReader small = formats.reader(1000);
    struct Case {
        int bits;
        int channels;
        std::uint64_t frames;
        bool tooLong;
    };
    const Case cases[] = {{8, 1, 1000, false}, {8, 1, 1001, true}, {16, 2, 500, false}, {16, 2, 501, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.frames) + " frames");
        PcmFileLayout fileLayout;
        fileLayout.bits = c.bits;
        fileLayout.channels = c.channels;
        const auto packed = makePackedPcm(c.bits, c.channels, c.frames, 3);
        const auto ogg = tw6::test::encodeVorbis(tw6::test::noiseValues(c.channels * c.frames, 3), c.channels, 44100, 3);
        for (const auto& path : {put("take.wav", wavFile(packed, fileLayout)), put("take.aif", aiffFile(packed, fileLayout)),
                                 put("take.ogg", ogg)}) {
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = small.read(path, failure);
            if (!c.tooLong) {
                EXPECT_TRUE(r.ok()) << r.error().message;
                continue;
            }
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(failure, MakerFileFailure::TooLong);
            EXPECT_EQ(r.error().code, ErrorCode::ModelInvalid);
            EXPECT_EQ(r.error().message, kTooLong);
        }
    }
    PcmFileLayout mono8;
    mono8.bits = 8;
    mono8.channels = 1;
    mono8.declaredDataBytes = 67108865;
    expectRefused(put("long-mono.wav", wavFile({}, mono8)), MakerFileFailure::CutShort, ErrorCode::ReadIo,
                  kCutShort);
    PcmFileLayout stereo16;
    stereo16.declaredDataBytes = 33554432u * 4u;
    expectRefused(put("bound-stereo.wav", wavFile({}, stereo16)), MakerFileFailure::CutShort, ErrorCode::ReadIo,
                  kCutShort);
}

TEST_F(AudioReaderTest, MonoFileExactlyAtTheLimitIsRead) {
    constexpr std::size_t frames = 67108864;
    std::vector<std::uint8_t> packed(frames, 0);
    packed[0] = 0x40;
    packed[frames - 1] = 0xC0;
    PcmFileLayout mono8;
    mono8.bits = 8;
    mono8.channels = 1;
    const std::string path = put("limit.wav", wavFile(packed, mono8));
    packed.clear();
    packed.shrink_to_fit();
    MakerFileFailure failure{};
    auto r = reader.read(path, failure);
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r.value().pcm.size(), frames);
    EXPECT_EQ(r.value().pcm[0], 0.5f);
    EXPECT_EQ(r.value().pcm[frames - 1], -0.5f);
}

// A take cut short must not come in as a hit padded with silence.
TEST_F(AudioReaderTest, WavAndAiffCutShortFailToDecode) {
    const auto packed = makePackedPcm(24, 2, 4000, 5);
    PcmFileLayout fileLayout;
    fileLayout.bits = 24;
    const auto wav = wavFile(packed, fileLayout);
    const auto aiff = aiffFile(packed, fileLayout);
    const std::size_t frameBytes = 6;
    struct Case {
        const char* what;
        std::size_t cut;  // bytes removed from the end
    };
    const Case cuts[] = {{"last byte", 1}, {"last frame", frameBytes}, {"a frame and a half", frameBytes + 3},
                         {"half the audio", packed.size() / 2}, {"all audio", packed.size()}};
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.what);
        expectRefused(put("cut.wav", std::vector<std::uint8_t>(wav.begin(), wav.end() - static_cast<long>(c.cut))),
                      MakerFileFailure::CutShort, ErrorCode::ReadIo, kCutShort);
        expectRefused(put("cut.aif", std::vector<std::uint8_t>(aiff.begin(), aiff.end() - static_cast<long>(c.cut))),
                      MakerFileFailure::CutShort, ErrorCode::ReadIo, kCutShort);
    }
    // Whole files, also with bytes after the audio, are read.
    MakerFileFailure failure{};
    EXPECT_TRUE(reader.read(put("whole.wav", wav), failure).ok());
    EXPECT_TRUE(reader.read(put("whole.aif", aiff), failure).ok());
    PcmFileLayout withList = fileLayout;
    const std::string list = "LIST\x04\x00\x00\x00INFO";
    withList.trailer.assign(list.begin(), list.end());
    auto listed = reader.read(put("list.wav", wavFile(packed, withList)), failure);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    EXPECT_EQ(listed.value().pcm, packedToFloat(packed, 24));
    PcmFileLayout withJunk = fileLayout;
    withJunk.trailer = {'j', 'u', 'n'};
    EXPECT_TRUE(reader.read(put("junk.aif", aiffFile(packed, withJunk)), failure).ok());
}

TEST_F(AudioReaderTest, FlacCutShortFailsToDecode) {
    for (bool seekTable : {false, true}) {
        SCOPED_TRACE(seekTable ? "with seek table" : "without seek table");
        tw6::test::FlacStreamSpec shape;
        shape.bits = 16;
        shape.channels = 2;
        shape.frames = 4096 * 6 + 1000;
        shape.seekTable = seekTable;
        const auto flac = tw6::test::makeFlacStream(shape);
        MakerFileFailure failure{};
        auto whole = reader.read(put("whole.flac", flac.bytes), failure);
        ASSERT_TRUE(whole.ok()) << whole.error().message;
        EXPECT_EQ(whole.value().pcm, packedToFloat(flac.packed, 16));

        std::vector<std::size_t> ends = {flac.bytes.size() - 1, flac.bytes.size() - 2, flac.bytes.size() - 20,
                                         static_cast<std::size_t>(flac.audioStart)};
        for (std::uint64_t offset : flac.blockOffsets) {
            if (offset > flac.audioStart) ends.push_back(static_cast<std::size_t>(offset));
            ends.push_back(static_cast<std::size_t>(offset) + 7);
        }
        for (std::size_t end : ends) {
            SCOPED_TRACE(end);
            expectRefused(put("cut.flac", std::vector<std::uint8_t>(flac.bytes.begin(),
                                                                    flac.bytes.begin() + static_cast<long>(end))),
                          MakerFileFailure::CutShort, ErrorCode::ReadIo, kCutShort);
        }
    }
}

float peakOf(const std::vector<float>& values) {
    float peak = 0.0f;
    for (float v : values) peak = std::max(peak, std::fabs(v));
    return peak;
}

// The encoder wrote its delay and padding into each file, so the frames that
// come back are exactly the frames that went in.
TEST_F(AudioReaderTest, ReadsMp3WithItsExactLengthAndRate) {
    struct Case {
        const char* fixture;
        const char* savedAs;
        std::uint32_t channels;
        std::uint32_t rate;
        std::size_t frames;
    };
    const Case cases[] = {
        {"hit-mono-44100.mp3", "mono.mp3", 1, 44100, 13230},
        {"hit-stereo-48000.mp3", "Stereo.MP3", 2, 48000, 9600},
        // No format claims .dat: the content (a frame header first) is
        // MPEG audio.
        {"hit-mono-44100.mp3", "mono.dat", 1, 44100, 13230},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savedAs);
        const auto bytes = mp3Fixture(c.fixture);
        ASSERT_GT(bytes.size(), 1000u);
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = reader.read(put(c.savedAs, bytes), failure);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(failure, MakerFileFailure::Silent);
        EXPECT_EQ(r->channels, c.channels);
        EXPECT_EQ(r->rate, c.rate);
        EXPECT_EQ(r->pcm.size(), c.frames * c.channels);
        for (float v : r->pcm) ASSERT_TRUE(std::isfinite(v));
        // The sources peak at about 0.52 (mono) and 0.63 (stereo).
        EXPECT_GT(peakOf(r->pcm), 0.4f);
        EXPECT_LT(peakOf(r->pcm), 0.8f);
    }
    // Decoding the same file twice gives the same audio.
    MakerFileFailure failure{};
    auto a = reader.read(put("again1.mp3", mp3Fixture("hit-stereo-48000.mp3")), failure);
    auto b = reader.read(put("again2.mp3", mp3Fixture("hit-stereo-48000.mp3")), failure);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->pcm, b->pcm);
}

TEST_F(AudioReaderTest, Mp3RefusalsAndCutFiles) {
    const std::string text = "ID3 is what this text starts with, but it is no tag and no audio at all.\n";
    expectRefused(put("notes.mp3", std::vector<std::uint8_t>(text.begin(), text.end())), MakerFileFailure::Unreadable,
                  ErrorCode::ModelInvalid, kUnreadable);
    expectRefused(put("empty.mp3", {}), MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadable);
    // A file cut short of the length its info frame states is refused as
    // such. Without an info frame, a cut file gives the whole frames that
    // are there, never more than the uncut file, and never anything that is
    // not a number.
    const auto whole = mp3Fixture("hit-mono-44100.mp3");
    const std::vector<std::uint8_t> bare(whole.begin() + tw6::test::kMonoMp3InfoFrameBytes, whole.end());
    for (std::size_t keep : {whole.size() / 2, whole.size() - 1, std::size_t{600}}) {
        SCOPED_TRACE(keep);
        expectRefused(put("cut.mp3", std::vector<std::uint8_t>(whole.begin(), whole.begin() + keep)),
                      MakerFileFailure::CutShort, ErrorCode::ReadIo, kCutShort);
        MakerFileFailure failure{};
        const auto bareKeep = static_cast<long>(std::min(keep, bare.size() - 1));
        auto r = reader.read(put("bare.mp3", std::vector<std::uint8_t>(bare.begin(), bare.begin() + bareKeep)), failure);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_GE(r->pcm.size(), 1152u);
        EXPECT_LE(r->pcm.size(), 13u * 1152u);
        for (float v : r->pcm) ASSERT_TRUE(std::isfinite(v));
    }
}

// Files that once made a decoder of the toolkit misbehave, refused cleanly
// under every name (the content decides the format, and only a name of the
// MPEG format offers bytes no container opens with to the MPEG decoder).
TEST_F(AudioReaderTest, HostileFilesAreRefusedCleanly) {
    // An MPEG layer-3 frame whose intensity-stereo data indexed past a band
    // array in the toolkit's MP3 decoder.
    const auto overrun = tw6::test::hexBytes("b3fff37979f3f8797979797970f3f8");
    // A WAVE_FORMAT_EXTENSIBLE header declaring 157 channels, whose channel
    // types the toolkit's WAV reader numbered past their enumeration.
    const auto manyChannels = tw6::test::hexBytes("52494646b803000057415645666d74202800ff00feff9d00");
    for (const char* name : {"overrun.mp3", "overrun.wav", "overrun.dat"}) {
        SCOPED_TRACE(name);
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = reader.read(put(name, overrun), failure);
        if (r.ok()) {
            // Too short for a whole frame: nothing, or silence, comes back.
            EXPECT_EQ(failure, MakerFileFailure::Silent);
            for (float v : r->pcm) ASSERT_TRUE(std::isfinite(v));
        } else {
            EXPECT_EQ(failure, MakerFileFailure::Unreadable);
        }
    }
    // The same, declared by a second format chunk after a mono one; an
    // instrument chunk declaring 3 GB in a 22-byte file, which the toolkit's
    // WAV reader allocated as declared; an iXML chunk whose text made the
    // toolkit's XML parser read past the end of its buffer. None of them
    // holds audio.
    const auto manyChannelsSecond = tw6::test::hexBytes(
        "524946469d00002757415645666d74201000000001000100000000001011105057415645"
        "666d7420f0fffffffeffff060010000000001010");
    const auto hugeInstrument = tw6::test::hexBytes("52494646464fb54d57415645494e53547c0000bc0216");
    const auto xmlOverread = tw6::test::hexBytes(
        "52494646464f524d5741564569584d4c41493c3c3c74774d5741564569584d"
        "52494646464f524d57414c41564569584d4c414946564552ed");
    for (const auto& bytes : {manyChannels, manyChannelsSecond, hugeInstrument, xmlOverread}) {
        for (const char* name : {"crafted.wav", "crafted.mp3", "crafted.dat"}) {
            SCOPED_TRACE(name);
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = reader.read(put(name, bytes), failure);
            ASSERT_FALSE(r.ok());
            EXPECT_TRUE(failure == MakerFileFailure::Unreadable || failure == MakerFileFailure::WrongFormat);
        }
    }
    // Ordinary WAV files are read, also with chunks before the format
    // chunk, XML metadata among them.
    PcmFileLayout mono;
    mono.channels = 1;
    const auto packed = makePackedPcm(16, 1, 400, 9);
    const std::vector<std::uint8_t> junk = {'J', 'U', 'N', 'K', 3, 0, 0, 0, 1, 2, 3, 0};
    const std::string xmlText = "<BWFXML><NOTE>take 1</NOTE></BWFXML>";
    std::vector<std::uint8_t> xml = {'i', 'X', 'M', 'L', static_cast<std::uint8_t>(xmlText.size()), 0, 0, 0};
    xml.insert(xml.end(), xmlText.begin(), xmlText.end());
    for (const auto& [name, before] : {std::pair{"junk-first.wav", junk}, std::pair{"ixml-first.wav", xml}}) {
        SCOPED_TRACE(name);
        auto wav = wavFile(packed, mono);
        wav.insert(wav.begin() + 12, before.begin(), before.end());
        wav[4] = static_cast<std::uint8_t>(wav[4] + before.size());
        MakerFileFailure failure{};
        auto r = reader.read(put(name, wav), failure);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->pcm, packedToFloat(packed, 16));
    }
}

// The chunks of an AIFF or AIFF-C file: id, where its contents start, and
// its declared length.
struct AiffChunkAt {
    std::string id;
    std::size_t contents;
    std::uint32_t length;
};

std::uint32_t be32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
           (static_cast<std::uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

std::vector<AiffChunkAt> aiffChunks(const std::vector<std::uint8_t>& b) {
    std::vector<AiffChunkAt> chunks;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t length = be32At(b, at + 4);
        chunks.push_back({std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4), at + 8,
                          length});
        at += 8 + length + (length & 1u);
    }
    return chunks;
}

// sox writes AIFF-C big endian only: the little-endian form ("sowt") is made
// from it by swapping the bytes of every sample.
std::vector<std::uint8_t> asLittleEndianAifc(std::vector<std::uint8_t> b, int bits) {
    const std::size_t width = static_cast<std::size_t>(bits / 8);
    for (const AiffChunkAt& c : aiffChunks(b)) {
        if (c.id == "COMM") {
            EXPECT_EQ(std::string(b.begin() + static_cast<long>(c.contents) + 18,
                                  b.begin() + static_cast<long>(c.contents) + 22),
                      "NONE");
            std::memcpy(b.data() + c.contents + 18, "sowt", 4);
        } else if (c.id == "SSND") {
            const std::size_t start = c.contents + 8 + be32At(b, c.contents);
            for (std::size_t at = start; at + width <= c.contents + c.length; at += width)
                std::reverse(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + width));
        }
    }
    return b;
}

// Chunks real files carry beside the audio, each as a reader meets them in
// the wild: markers, a comment, an instrument, loop and category chunks,
// an application chunk before the audio, and an ID3 chunk after it.
std::vector<std::uint8_t> withExtraChunks(std::vector<std::uint8_t> b) {
    const auto before = hexBytes(
        "4D41524B 00000016 0002 0001 00000000 03 6F6E65 0002 00000064 02 7477 00"  // MARK: "one", "tw"
        "434F4D54 00000010 0001 00000000 0000 0005 68656C6C6F 00"                  // COMT: "hello"
        "494E5354 00000014 3C00 007F 017F 0000 0000 0000 0000 0000 0000 0000"      // INST
        "41504C20 00000003 616263 00");                                            // "APL " (odd, padded)
    std::vector<std::uint8_t> basc = hexBytes("62617363 00000054");
    basc.resize(basc.size() + 84, 0);
    basc[8 + 3] = 1;  // version
    std::vector<std::uint8_t> cate = hexBytes("63617465 00000036 00000000");
    const std::string tag = "Drums";
    cate.insert(cate.end(), tag.begin(), tag.end());
    cate.resize(8 + 0x36, 0);
    const auto after = hexBytes("49443320 00000004 49443304");
    b.insert(b.begin() + 12, cate.begin(), cate.end());
    b.insert(b.begin() + 12, basc.begin(), basc.end());
    b.insert(b.begin() + 12, before.begin(), before.end());
    b.insert(b.end(), after.begin(), after.end());
    const auto size = static_cast<std::uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    return b;
}

// The format chunk of an integer PCM file rewritten as WAVE_FORMAT_EXTENSIBLE.
void makeExtensible(std::vector<FileChunk>& chunks) {
    for (FileChunk& c : chunks) {
        if (c.id != "fmt ") continue;
        std::vector<std::uint8_t> f(c.body.begin(), c.body.begin() + 16);
        const std::uint16_t channels = static_cast<std::uint16_t>(f[2] | (f[3] << 8));
        const std::uint16_t bits = static_cast<std::uint16_t>(f[14] | (f[15] << 8));
        f[0] = 0xFE;
        f[1] = 0xFF;
        putLe(f, 22, 2);
        putLe(f, bits, 2);
        putLe(f, channels == 1 ? 0x4 : 0x3, 4);
        // KSDATAFORMAT_SUBTYPE_PCM
        const std::uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        f.insert(f.end(), pcm, pcm + 16);
        c.body = f;
    }
}

// Markers as audio editors store them after the audio: two cue points and
// a LIST/adtl chunk that labels them, one label of odd length.
void addMarkers(std::vector<FileChunk>& chunks) {
    std::vector<std::uint8_t> cue;
    putLe(cue, 2, 4);
    for (std::uint32_t i = 1; i <= 2; ++i) {
        putLe(cue, i, 4);
        putLe(cue, 100 * i, 4);
        cue.insert(cue.end(), {'d', 'a', 't', 'a'});
        putLe(cue, 0, 8);
        putLe(cue, 100 * i, 4);
    }
    std::vector<std::uint8_t> list = {'a', 'd', 't', 'l'};
    for (const std::string& label : {std::string("Hit\0", 4), std::string("Flam\0", 5)}) {
        list.insert(list.end(), {'l', 'a', 'b', 'l'});
        putLe(list, 4 + label.size(), 4);
        putLe(list, label.size() == 4 ? 1 : 2, 4);
        list.insert(list.end(), label.begin(), label.end());
        if (label.size() & 1u) list.push_back(0);
    }
    chunks.push_back({"cue ", cue});
    chunks.push_back({"LIST", list});
}

// A broadcast-WAV "bext" chunk (602 bytes and a coding history) before the
// format chunk, and an odd-length chunk with its pad byte before the audio.
void addBroadcastAndOddChunks(std::vector<FileChunk>& chunks) {
    std::vector<std::uint8_t> bext(602, 0);
    const std::string description = "Snare take 3";
    std::copy(description.begin(), description.end(), bext.begin());
    const std::string history = "A=PCM,F=48000,W=24,M=mono\r\n";
    bext.insert(bext.end(), history.begin(), history.end());
    chunks.insert(chunks.begin(), FileChunk{"bext", bext});
    const auto data = std::find_if(chunks.begin(), chunks.end(), [](const FileChunk& c) { return c.id == "data"; });
    chunks.insert(data, FileChunk{"odd ", {1, 2, 3}});
}

// What the toolkit's own reader of that format gives for the bytes, read
// directly, interleaved; empty when it cannot read them.
std::vector<float> toolkitDecode(juce::AudioFormat& format, const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<juce::AudioFormatReader> r(
        format.createReaderFor(new juce::MemoryInputStream(bytes.data(), bytes.size(), false), true));
    if (r == nullptr) return {};
    const auto frames = static_cast<std::size_t>(r->lengthInSamples);
    const auto channels = static_cast<std::size_t>(r->numChannels);
    std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
    std::vector<float*> destinations;
    for (auto& plane : planes) destinations.push_back(plane.data());
    if (!r->read(destinations.data(), static_cast<int>(channels), 0, static_cast<int>(frames))) return {};
    std::vector<float> out;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c) out.push_back(planes[c][f]);
    return out;
}

// WAV, AIFF and AIFF-C as sox writes them, and the WAV layouts other writers
// use, read exactly as the toolkit's own readers read them before those
// were replaced, which is the source's values at full scale. Each file is
// converted from a WAV of known values without dithering, so the conversion
// loses nothing. Widths the toolkit could not read (64-bit float) now read
// to the same values.
TEST_F(AudioReaderTest, ReadsWavAndAiffAsTheToolkitDid) {
    const std::string sox = "/usr/bin/sox";
    ASSERT_TRUE(std::filesystem::exists(sox)) << "sox is installed by scripts/deps.sh";
    enum class Layout { AsWritten, LittleEndianAifc, ExtraAiffChunks, Extensible, Rf64, BroadcastOddChunks, Markers };
    struct Case {
        const char* what;
        int sourceBits;  // the WAV converted from; the file is at least as wide
        int channels;
        std::vector<std::string> output;  // sox's output options
        Layout layout;
        bool toolkitReads;
    };
    const Case cases[] = {
        {"WAV 8-bit mono", 8, 1, {"-t", "wav", "-b", "8"}, Layout::AsWritten, true},
        {"WAV 16-bit stereo", 16, 2, {"-t", "wav", "-b", "16"}, Layout::AsWritten, true},
        {"WAV 24-bit stereo", 24, 2, {"-t", "wav", "-b", "24"}, Layout::AsWritten, true},
        {"WAV 32-bit mono", 24, 1, {"-t", "wav", "-b", "32", "-e", "signed-integer"}, Layout::AsWritten, true},
        {"WAV 32-bit float stereo", 24, 2, {"-t", "wav", "-b", "32", "-e", "floating-point"}, Layout::AsWritten, true},
        {"WAV 64-bit float mono", 16, 1, {"-t", "wav", "-b", "64", "-e", "floating-point"}, Layout::AsWritten, false},
        {"WAVE_FORMAT_EXTENSIBLE 16-bit stereo", 16, 2, {"-t", "wav", "-b", "16"}, Layout::Extensible, true},
        {"RF64 16-bit stereo", 16, 2, {"-t", "wav", "-b", "16"}, Layout::Rf64, true},
        {"RF64 24-bit mono with markers", 24, 1, {"-t", "wav", "-b", "24"}, Layout::Rf64, true},
        {"broadcast WAV, odd chunk", 24, 1, {"-t", "wav", "-b", "24"}, Layout::BroadcastOddChunks, true},
        {"WAV 8-bit mono, odd audio, markers", 8, 1, {"-t", "wav", "-b", "8"}, Layout::Markers, true},
        {"WAV 16-bit stereo with markers", 16, 2, {"-t", "wav", "-b", "16"}, Layout::Markers, true},
        {"AIFF 8-bit mono", 8, 1, {"-t", "aiff", "-b", "8", "-e", "signed-integer"}, Layout::AsWritten, true},
        {"AIFF 16-bit stereo", 16, 2, {"-t", "aiff", "-b", "16"}, Layout::AsWritten, true},
        {"AIFF 24-bit stereo, extra chunks", 24, 2, {"-t", "aiff", "-b", "24"}, Layout::ExtraAiffChunks, true},
        {"AIFF 32-bit mono", 24, 1, {"-t", "aiff", "-b", "32", "-e", "signed-integer"}, Layout::AsWritten, true},
        {"AIFF-C 32-bit float stereo", 24, 2, {"-t", "aifc", "-b", "32", "-e", "floating-point"}, Layout::AsWritten,
         true},
        {"AIFF-C 32-bit float mono, extra chunks", 16, 1, {"-t", "aifc", "-b", "32", "-e", "floating-point"},
         Layout::ExtraAiffChunks, true},
        {"AIFF-C 64-bit float stereo", 24, 2, {"-t", "aifc", "-b", "64", "-e", "floating-point"}, Layout::AsWritten,
         false},
        {"AIFF-C 16-bit big endian mono, extra chunks", 16, 1, {"-t", "aifc", "-b", "16"}, Layout::ExtraAiffChunks,
         true},
        {"AIFF-C 16-bit little endian stereo", 16, 2, {"-t", "aifc", "-b", "16"}, Layout::LittleEndianAifc, true},
        {"AIFF-C 24-bit little endian mono", 24, 1, {"-t", "aifc", "-b", "24"}, Layout::LittleEndianAifc, true},
    };
    juce::WavAudioFormat toolkitWav;
    juce::AiffAudioFormat toolkitAiff;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An odd frame count, so that 8-bit mono audio needs its pad byte.
        const auto packed = makePackedPcm(c.sourceBits, c.channels, 3001, 11);
        PcmFileLayout source;
        source.bits = c.sourceBits;
        source.channels = c.channels;
        source.sampleRate = 44100;
        const std::string wav = put("source.wav", wavFile(packed, source));
        const bool aiff = c.output[1] != "wav";
        const std::string made = dir.file(aiff ? "made.aiff" : "made.wav");
        std::vector<std::string> args = {"-D", wav};
        args.insert(args.end(), c.output.begin(), c.output.end());
        args.push_back(made);
        const tw6::test::ProgramRun run = tw6::test::runProgram(sox, args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::uint8_t> bytes = tw6::test::readFile(made);
        const int width = std::stoi(c.output[3]);
        std::vector<FileChunk> chunks = aiff ? std::vector<FileChunk>{} : waveChunks(bytes);
        switch (c.layout) {
        case Layout::AsWritten:
            break;
        case Layout::LittleEndianAifc:
            bytes = asLittleEndianAifc(bytes, width);
            break;
        case Layout::ExtraAiffChunks:
            bytes = withExtraChunks(bytes);
            break;
        case Layout::Extensible:
            makeExtensible(chunks);
            bytes = waveOf(chunks);
            break;
        case Layout::Rf64:
            if (c.channels == 1) addMarkers(chunks);
            bytes = waveOf(chunks, tw6::test::RiffKind::Rf64);
            break;
        case Layout::BroadcastOddChunks:
            addBroadcastAndOddChunks(chunks);
            bytes = waveOf(chunks);
            break;
        case Layout::Markers:
            addMarkers(chunks);
            bytes = waveOf(chunks);
            break;
        }

        const std::vector<float> expected = packedToFloat(packed, c.sourceBits);
        if (c.toolkitReads) {
            ASSERT_EQ(toolkitDecode(aiff ? static_cast<juce::AudioFormat&>(toolkitAiff) : toolkitWav, bytes), expected);
        }
        for (const char* name : {"take.aif", "take.wav", "take.dat"}) {
            SCOPED_TRACE(name);
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = reader.read(put(name, bytes), failure);
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->channels, static_cast<std::uint32_t>(c.channels));
            EXPECT_EQ(r->rate, 44100u);
            EXPECT_EQ(r->pcm, expected);
        }
    }
}

// Files that sent the toolkit's WAV or AIFF reader into an endless loop,
// killed the process, read and stored entries far past the end of the file,
// or allocated what a chunk declared (tests/fixtures/hostile-wav and
// hostile-aiff), and generated files whose metadata comes in floods. Each is
// read or refused under every name the reader may meet it by, well before the
// watchdog's limit; the audio of those that hold some whole is read whole.
TEST_F(AudioReaderTest, HostileWavAndAiffFilesEndQuickly) {
    struct Case {
        std::string file;
        std::vector<std::uint8_t> bytes;
        std::size_t frames;  // 0: refused
    };
    std::vector<Case> cases;
    const auto fixture = [&cases](const std::string& folder, const std::string& file, std::size_t frames) {
        cases.push_back({file, tw6::test::readFile(std::string(tw6::test::fixturesDir()) + "/" + folder + "/" + file),
                         frames});
    };
    fixture("hostile-aiff", "aiff-wide-frame-hang.aiff", 0);
    // Whole AIFF audio (silent) behind the comment chunks; "FORM" and then
    // an MPEG frame is an AIFF that cannot be read, never MPEG audio.
    fixture("hostile-aiff", "aiff-comt-1x65535-notes.aiff", 100);
    fixture("hostile-aiff", "aiff-comt-32x65535-notes.aiff", 100);
    fixture("hostile-aiff", "aiff-inst-4gib.aiff", 100);
    fixture("hostile-aiff", "form-then-mpeg-frame.bin", 0);
    fixture("hostile-wav", "wav-fpe-min.wav", 0);
    fixture("hostile-wav", "wav-list-adtl-past-end-min.wav", 100);
    fixture("hostile-wav", "wav-markers-whole.wav", 22050);
    fixture("hostile-wav", "wav-markers-cut18-hang.wav", 22050);
    fixture("hostile-wav", "wav-list-adtl-labl0-256k.wav", 8000);
    fixture("hostile-wav", "rf64-ixml-after-data.wav", 8000);
    fixture("hostile-wav", "rf64-bext-4g-after-data.wav", 8000);
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.file;
        for (const char* name : {"hostile.aiff", "hostile.wav", "hostile.mp3", "hostile.dat"}) {
            SCOPED_TRACE(c.file + " as " + name);
            const std::string path = put(name, c.bytes);
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = tw6::test::finishWithin("reading " + c.file + " as " + name,
                                             [&] { return reader.read(path, failure); });
            if (c.frames == 0) {
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(failure, MakerFileFailure::Unreadable);
                EXPECT_EQ(r.error().message, kUnreadable);
            } else {
                ASSERT_TRUE(r.ok()) << r.error().message;
                EXPECT_EQ(r->channels, 1u);
                EXPECT_EQ(r->pcm.size(), c.frames);
                for (float v : r->pcm) ASSERT_TRUE(std::isfinite(v));
            }
        }
    }
    // The floods, megabytes each: whole audio after a flood is read; a flood
    // before the audio may make libsndfile give up on the file first.
    for (const auto& flood : tw6::test::floodedAudioFiles(4 << 20)) {
        for (const std::string& name : {"flood" + std::filesystem::path(flood.name).extension().string(),
                                       std::string("flood.dat")}) {
            SCOPED_TRACE(flood.name + " as " + name);
            const std::string path = put(name, flood.bytes);
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = tw6::test::finishWithin("reading " + flood.name + " as " + name,
                                             [&] { return reader.read(path, failure); });
            if (r.ok()) {
                EXPECT_EQ(r->channels, 1u);
                EXPECT_EQ(r->pcm.size(), flood.frames);
            } else {
                EXPECT_FALSE(flood.afterAudio) << r.error().message;
                EXPECT_EQ(failure, MakerFileFailure::Unreadable);
            }
        }
    }
}

// MPEG audio inside a WAVE container is declined before libsndfile opens it:
// it would decode it through libmpg123 without the quiet flag, and broken
// frames would then be reported on standard error (checked where zovmaker
// imports such a file). The same audio as an MP3 file is read.
TEST_F(AudioReaderTest, MpegInsideWaveIsDeclined) {
    const auto mp3 = mp3Fixture("hit-mono-44100.mp3");
    for (std::uint16_t tag : {0x0055, 0x0050}) {
        SCOPED_TRACE(tag);
        std::vector<std::uint8_t> fmt;
        putLe(fmt, tag, 2);
        putLe(fmt, 1, 2);
        putLe(fmt, 44100, 4);
        putLe(fmt, 16000, 4);
        putLe(fmt, 1, 2);
        putLe(fmt, 0, 2);
        putLe(fmt, 12, 2);
        putLe(fmt, 1, 2);
        putLe(fmt, 2, 4);
        putLe(fmt, 417, 2);
        putLe(fmt, 1, 2);
        putLe(fmt, 1393, 2);
        const auto wav = waveOf({{"fmt ", fmt}, {"data", std::vector<std::uint8_t>(4000, 0x55)}});
        const auto real = waveOf({{"fmt ", fmt}, {"data", mp3}});
        for (const auto* bytes : {&wav, &real}) {
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = reader.read(put("mpeg.wav", *bytes), failure);
            // Its content is WAV: never offered to the MPEG decoder.
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(failure, MakerFileFailure::Unreadable);
        }
    }
}

// A file's first bytes (after any ID3v2 tag) decide its container, never
// its name or which decoder finds something in it: each container head the
// import knows, damaged so that its reader declines it and followed by the
// frames of a real MP3 stream, is refused under every name, never decoded as
// MPEG audio. What is offered to the MPEG decoder: a frame header at the
// start, an ID3v2 tag followed by no other known head, or a file named .mp3
// whose head is no known container.
TEST_F(AudioReaderTest, TheContentDecidesTheOneDecoder) {
    const auto mp3 = mp3Fixture("hit-mono-44100.mp3");
    ASSERT_GT(mp3.size(), 1000u);
    const auto joined = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto withMp3 = [&](const std::vector<std::uint8_t>& head) { return joined(head, mp3); };
    // An ID3v2 tag of 128 bytes after its header.
    const auto id3 = joined(hexBytes("49443303 0000 00000100"), std::vector<std::uint8_t>(128, 0));
    // MPEG layer 3, mono, 44.1 kHz.
    const auto mpegFormat = hexBytes("5500 0100 44AC0000 803E0000 0100 0000");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> head;  // the MP3 stream follows
    };
    const Case damaged[] = {
        {"RIFF WAVE with MPEG audio in its data chunk",
         waveOf({{"fmt ", mpegFormat}, {"data", {}, static_cast<std::uint32_t>(mp3.size())}})},
        {"RIFF WAVE without a format chunk", hexBytes("52494646 00000000 57415645 64617461 FFFFFFFF")},
        {"RIFF of another form type", hexBytes("52494646 00000000 41564920")},
        {"RIFX whose lengths are little-endian",
         hexBytes("52494658 00000000 57415645 666D7420 10000000 0100 0200 44AC0000 10B10200 0400 1000 64617461 FFFFFFFF")},
        {"RF64 whose format chunk runs past the end", hexBytes("52463634 FFFFFFFF 57415645 666D7420 00FFFFFF")},
        {"AIFF whose head is little-endian",
         hexBytes("464F524D 00000000 41494646 434F4D4D 12000000 0200 00000000 1000 400EAC44000000000000 53534E44 00000000")},
        {"AIFF-C of a compression type not read",
         hexBytes("464F524D 00000000 41494643 434F4D4D 00000016 0002 00000000 0010 400EAC44000000000000 696D6134"
                  "53534E44 00000000 00000000 00000000")},
        {"FORM of another form type", hexBytes("464F524D 00000000 38535658")},
        {"fLaC without its stream information", hexBytes("664C6143")},
        {"OggS without a Vorbis stream", hexBytes("4F676753 00020000 00000000 00000000")},
        {"an ID3v2 tag, then a damaged RIFF", joined(id3, hexBytes("52494646 00000000 57415645"))},
        {"a container the import does not read (AU)", hexBytes("2E736E64 00000018 FFFFFFFF 00000003 0000AC44 00000001")},
    };
    for (const Case& c : damaged) {
        const auto bytes = withMp3(c.head);
        for (const char* name : {"damaged.wav", "damaged.aif", "damaged.mp3", "damaged"}) {
            SCOPED_TRACE(std::string(c.what) + " as " + name);
            expectRefused(put(name, bytes), MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadable);
        }
    }

    // Offered to the MPEG decoder: frames after an ID3v2 tag under any name,
    // and frames after bytes no container opens with only under an MP3 name.
    struct Offered {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* name;
        bool read;
    };
    const Offered offered[] = {
        {"an ID3v2 tag, then MPEG frames", withMp3(id3), "tagged.dat", true},
        {"an ID3v2 tag, then MPEG frames", withMp3(id3), "tagged", true},
        {"junk, then MPEG frames", withMp3(std::vector<std::uint8_t>(100, 0)), "junk.mp3", true},
        {"junk, then MPEG frames", withMp3(std::vector<std::uint8_t>(100, 0)), "junk.wav", false},
        {"junk, then MPEG frames", withMp3(std::vector<std::uint8_t>(100, 0)), "junk", false},
    };
    for (const Offered& o : offered) {
        SCOPED_TRACE(std::string(o.what) + " as " + o.name);
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = reader.read(put(o.name, o.bytes), failure);
        if (!o.read) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(failure, MakerFileFailure::Unreadable);
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->channels, 1u);
        EXPECT_EQ(r->pcm.size(), 13230u);
    }
}

// Taggers leave zero bytes after an ID3v2 tag as padding its size does not
// count: the container after the tag and its padding is that container,
// read as it is read untagged, under every name. (An AIFF went to the MPEG
// decoder and was called silent; FLAC and Ogg were refused.)
TEST_F(AudioReaderTest, AContainerBehindATagAndZeroPaddingIsReadAsThatContainer) {
    const auto joined = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto packed = makePackedPcm(16, 2, 3000, 21);
    PcmFileLayout stereo;
    std::vector<float> tone(2 * 22050);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4f * std::sin(0.02f * static_cast<float>(i));
    const std::string oggPath = dir.file("plain.ogg");
    ASSERT_TRUE(writeOggFile(oggPath, tone, 2, 44100));
    tw6::test::FlacStreamSpec flacShape;
    flacShape.frames = 3000;
    struct Container {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Container containers[] = {
        {"WAV", wavFile(packed, stereo)},
        {"AIFF", aiffFile(packed, stereo)},
        {"FLAC", tw6::test::makeFlacStream(flacShape).bytes},
        {"Ogg Vorbis", tw6::test::readFile(oggPath)},
    };
    // An ID3v2 tag of 128 bytes after its header: a title, then its own
    // padding.
    const auto tag = joined(hexBytes("49443303 0000 00000100 54495432 00000006 0000 00536E617265"),
                            std::vector<std::uint8_t>(128 - 16, 0));
    for (const Container& c : containers) {
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto plain = reader.read(put("plain", c.bytes), failure);
        ASSERT_TRUE(plain.ok()) << c.what << ": " << plain.error().message;
        for (std::size_t padding : {std::size_t{1}, std::size_t{2048}, std::size_t{70000}}) {
            const auto bytes = joined(joined(tag, std::vector<std::uint8_t>(padding, 0)), c.bytes);
            for (const char* name : {"tagged.wav", "tagged.aif", "tagged.flac", "tagged.ogg", "tagged.mp3", "tagged"}) {
                SCOPED_TRACE(std::string(c.what) + " behind a tag and " + std::to_string(padding) + " zero bytes, as " +
                             name);
                auto r = reader.read(put(name, bytes), failure);
                ASSERT_TRUE(r.ok()) << r.error().message;
                EXPECT_EQ(r->channels, plain->channels);
                EXPECT_EQ(r->rate, plain->rate);
                EXPECT_EQ(r->pcm, plain->pcm);
            }
        }
    }
}

// WAV, AIFF and AIFF-C that sox writes to a pipe from a source of unknown
// length, so that it can neither know nor go back to fill in its lengths
// (it leaves placeholders of its own in each), of every width it writes:
// each reads exactly, but for the pad byte after an odd count of 8-bit mono
// AIFF frames, which no rule can tell from a last sample of silence.
TEST_F(AudioReaderTest, SoxPipeOutputOfEveryWidthReadsExactly) {
    const std::string sox = "/usr/bin/sox";
    ASSERT_TRUE(std::filesystem::exists(sox)) << "sox is installed by scripts/deps.sh";
    struct Case {
        int sourceBits;
        std::vector<std::string> output;
    };
    const Case cases[] = {
        {8, {"-t", "wav", "-b", "8"}},
        {16, {"-t", "wav", "-b", "16"}},
        {24, {"-t", "wav", "-b", "24"}},
        {24, {"-t", "wav", "-b", "32", "-e", "signed-integer"}},
        {24, {"-t", "wav", "-b", "32", "-e", "floating-point"}},
        {24, {"-t", "wav", "-b", "64", "-e", "floating-point"}},
        {8, {"-t", "aiff", "-b", "8", "-e", "signed-integer"}},
        {16, {"-t", "aiff", "-b", "16"}},
        {24, {"-t", "aiff", "-b", "24"}},
        {24, {"-t", "aiff", "-b", "32", "-e", "signed-integer"}},
        {24, {"-t", "aifc", "-b", "32", "-e", "floating-point"}},
        {24, {"-t", "aifc", "-b", "64", "-e", "floating-point"}},
    };
    for (const Case& c : cases) {
        for (int channels : {1, 2}) {
            std::string what;
            for (const std::string& o : c.output) what += o + " ";
            SCOPED_TRACE(what + std::to_string(channels) + " channels");
            // An odd frame count, so that 8-bit mono audio needs its pad byte.
            const auto packed = makePackedPcm(c.sourceBits, channels, 3001, 13);
            // The source comes through a pipe too, as raw samples, so that
            // sox cannot know the length before it has written everything.
            std::vector<std::string> args = {"-D", "-t", "raw", "-e", "signed-integer", "-b", std::to_string(c.sourceBits),
                                             "-c", std::to_string(channels), "-r", "44100", "-L", "-"};
            args.insert(args.end(), c.output.begin(), c.output.end());
            args.push_back("-");
            const tw6::test::ProgramRun run = tw6::test::runProgram(sox, args, std::string(packed.begin(), packed.end()));
            ASSERT_EQ(run.status, 0) << run.err;
            const std::vector<std::uint8_t> bytes(run.out.begin(), run.out.end());
            // An odd count of 8-bit mono frames is followed by the audio
            // chunk's pad byte. In WAV, whose 8-bit audio is unsigned, a zero
            // byte is full-scale negative and is taken for that pad byte; in
            // AIFF it is silence, which a take may end in, so it is read as
            // one more sample of silence.
            std::vector<float> expected = packedToFloat(packed, c.sourceBits);
            if (c.output[1] == "aiff" && c.sourceBits == 8 && channels == 1) expected.push_back(0.0f);
            for (const char* name : {"piped.wav", "piped.aif", "piped"}) {
                SCOPED_TRACE(name);
                MakerFileFailure failure = MakerFileFailure::Silent;
                auto r = reader.read(put(name, bytes), failure);
                ASSERT_TRUE(r.ok()) << r.error().message;
                EXPECT_EQ(r->channels, static_cast<std::uint32_t>(channels));
                EXPECT_EQ(r->pcm, expected);
            }
        }
    }
}

// A few header bytes that declare far more audio than the file holds fail
// as a cut-off file does, before memory for that audio is taken.
TEST_F(AudioReaderTest, AudioTheFileCannotHoldFailsToDecode) {
    // Two channels of 30,000,000 8-bit frames, within the limit, in a sound
    // chunk that declares them all and holds two bytes.
    const auto aiff = hexBytes(
        "464F524D 7FFFFFFF 41494646"
        "434F4D4D 00000012 0002 01C9C380 0008 400EAC44000000000000"
        "53534E44 03938708 00000000 00000000 0102");
    PcmFileLayout stereo8;
    stereo8.bits = 8;
    stereo8.declaredDataBytes = 2 * 30000000u;
    const auto wav = wavFile(makePackedPcm(8, 2, 1, 1), stereo8);
    expectRefused(put("large.aif", aiff), MakerFileFailure::CutShort, ErrorCode::ReadIo, kCutShort);
    expectRefused(put("large-aiff.wav", aiff), MakerFileFailure::CutShort, ErrorCode::ReadIo, kCutShort);
    expectRefused(put("large.wav", wav), MakerFileFailure::CutShort, ErrorCode::ReadIo, kCutShort);
    // So is a length over the limit in a file that holds two bytes of it.
    const auto overLimit = hexBytes(
        "464F524D 7FFFFFFF 41494646"
        "434F4D4D 00000012 0001 04000001 0008 400EAC44000000000000"
        "53534E44 04000009 00000000 00000000 0102");
    expectRefused(put("over-limit.aif", overLimit), MakerFileFailure::CutShort, ErrorCode::ReadIo, kCutShort);
}

// The toolkit's WAV reader converted 8, 16, 24 and 32 bits and silently
// skipped any other width, so a 12-bit or 64-bit file came back holding the
// audio of the file read before it. Each width is now refused or read as
// its own bytes: a file of one repeated byte gives one repeated value.
TEST_F(AudioReaderTest, UnusualWidthsNeverGiveTheAudioOfAnotherFile) {
    PcmFileLayout loudLayout;
    const auto loud = wavFile(makePackedPcm(16, 2, 4000, 5), loudLayout);
    struct Case {
        int bits;
        int channels;
        bool floatingPoint;
    };
    const Case cases[] = {{12, 1, false}, {12, 2, false}, {20, 2, false}, {4, 2, false},
                          {48, 1, false}, {64, 1, true},  {64, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        MakerFileFailure failure{};
        ASSERT_TRUE(reader.read(put("loud.wav", loud), failure).ok());
        PcmFileLayout odd;
        odd.bits = c.bits;
        odd.channels = c.channels;
        odd.floatingPoint = c.floatingPoint;
        const std::size_t bytes = static_cast<std::size_t>(c.channels * ((c.bits + 7) / 8)) * 1000;
        const auto wav = wavFile(std::vector<std::uint8_t>(bytes, 0x11), odd);
        failure = MakerFileFailure::Silent;
        auto r = reader.read(put("odd.wav", wav), failure);
        if (!r.ok()) {
            EXPECT_EQ(failure, MakerFileFailure::Unreadable);
            continue;
        }
        ASSERT_FALSE(r->pcm.empty());
        for (float v : r->pcm) ASSERT_EQ(v, r->pcm[0]);
    }
}

// A name the file system holds as bytes that are not UTF-8 (a Latin-1 "é")
// still names the file: it is found, read, and its path kept as it is.
// A disk that fails part way through a file: whichever byte the first failed
// read reaches, every reader stops there with the system's reason, asks for
// nothing more, and never takes the failure for a file cut short.
TEST_F(AudioReaderTest, AReadThatFailsEndsTheReadWithItsReason) {
    PcmFileLayout mono;
    mono.channels = 1;
    const auto packed = makePackedPcm(16, 1, 400, 5);
    tw6::test::FlacStreamSpec flacShape;
    flacShape.channels = 1;
    flacShape.frames = 600;
    std::vector<float> oggAudio(1500);
    for (std::size_t i = 0; i < oggAudio.size(); ++i) oggAudio[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    const std::string oggPath = dir.file("source.ogg");
    ASSERT_TRUE(writeOggFile(oggPath, oggAudio, 1, 44100));
    std::vector<std::uint8_t> flacBehindTag = hexBytes("49443303000000000010");  // an ID3v2 tag of 16 bytes
    flacBehindTag.resize(flacBehindTag.size() + 16, 0);
    const auto flac = tw6::test::makeFlacStream(flacShape).bytes;
    flacBehindTag.insert(flacBehindTag.end(), flac.begin(), flac.end());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"take.wav", wavFile(packed, mono)},
        {"take.aiff", aiffFile(packed, mono)},
        {"take.flac", flac},
        {"tagged.flac", flacBehindTag},
        {"take.ogg", tw6::test::readFile(oggPath)},
        {"take.mp3", mp3Fixture("hit-mono-44100.mp3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = put(c.name, c.bytes);
        std::int64_t failFrom = 0;
        tw6::test::ReadCounts counts;
        AudioFormats failing(tw6::test::failingOpener(c.bytes, failFrom, counts));
        AudioReader failingReader = failing.reader();
        const auto size = static_cast<std::int64_t>(c.bytes.size());
        std::int64_t failedRuns = 0;
        for (failFrom = 0; failFrom <= size; ++failFrom) {
            SCOPED_TRACE(failFrom);
            counts = {};
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = tw6::test::finishWithin(std::string(c.name) + " failing at " + std::to_string(failFrom),
                                             [&] { return failingReader.read(path, failure); });
            // A small file is read in a few dozen reads at most, never again
            // after one failed.
            EXPECT_LT(counts.reads, 64);
            EXPECT_EQ(counts.afterFailure, 0);
            if (counts.failures == 0) {
                // No read reached the byte: the file was read whole.
                ASSERT_TRUE(r.ok()) << r.error().message;
                continue;
            }
            ++failedRuns;
            EXPECT_EQ(counts.failures, 1);
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(failure, MakerFileFailure::ReadFailed);
            EXPECT_EQ(r.error().code, ErrorCode::ReadIo);
            EXPECT_EQ(r.error().message, "Input/output error");
        }
        // Every byte of the head is read before any audio is.
        EXPECT_GT(failedRuns, size / 2);
    }
}

TEST_F(AudioReaderTest, FileNamesThatAreNotUtf8) {
    PcmFileLayout mono;
    mono.channels = 1;
    const auto packed = makePackedPcm(16, 1, 300, 4);
    const std::string path = put("caf\xe9.wav", wavFile(packed, mono));
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_TRUE(reader.isAudio(path));
    EXPECT_FALSE(reader.isAudio(dir.file("take.w\xe9v")));
    MakerFileFailure failure{};
    auto r = reader.read(path, failure);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->path, path);
    EXPECT_EQ(r->pcm, packedToFloat(packed, 16));
    // The name goes into the library, whose texts are UTF-8.
    EXPECT_EQ(r->name, text::validUtf8("caf\xe9"));
    EXPECT_TRUE(text::isValidUtf8(r->name));
}

}  // namespace
}  // namespace tw6::maker
