/*
 * Checks how audio files become samples: which names count as audio, what a read returns, and
 * which failure each bad file gives. The tests build files in memory from known PCM, write them to
 * a temporary folder and compare the decoded floats with the same PCM. Refusals go through one
 * helper that checks kind, code and message together. The later tests work at the edges: the size
 * limit by declared length, and files whose headers promise more audio than they hold.
 */
#include "tool/AudioReader.h"

#include "support/AudioFiles.h"
#include "support/FlacStreams.h"
#include "support/LibraryFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tw6::maker::cli {
namespace {

using core::usertext::MakerFileFailure;
using tw6::fmt::ErrorCode;
using tw6::test::aiffFile;
using tw6::test::makePackedPcm;
using tw6::test::packedToFloat;
using tw6::test::PcmFileSpec;
using tw6::test::TempDir;
using tw6::test::wavFile;
using tw6::test::writeFile;

// These texts are compared in full, so a change of wording in the reader has to be made here too.
const char* const kUnreadable = "Unsupported or unreadable audio format";
const char* const kShape = "Use mono or stereo samples";
const char* const kTooLong = "Sample exceeds the 256 MB decoded-audio limit";
const char* const kDecodeFailed = "Audio decoding failed";

class AudioReaderTest : public ::testing::Test {
protected:
    AudioFormats formats;
    // Built from formats, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    AudioReader reader = formats.reader();
    TempDir dir;

    std::string put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.file(name);
        writeFile(path, bytes);
        return path;
    }

    // Reads and expects a refusal of the given kind, code and message.
    void expectRefused(const std::string& path, MakerFileFailure kind, ErrorCode code, const char* message) {
        // Silent is not a kind that the callers expect, so a reader that refuses without setting
        // the failure is caught below.
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = reader.read(path, failure);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next case.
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
}

TEST_F(AudioReaderTest, IsAudioByNameAlone) {
    struct Case {
        const char* path;
        bool audio;
    };
    // Only the last part of the path counts, and there the text from its last dot, in either
    // letter case. So "folder.wav/take" is no audio although its folder's name ends in .wav, and a
    // path that does not exist can still be audio.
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
    // WAV stores its samples little-endian and AIFF big-endian, so matching floats from both also
    // show that the byte order was handled. The rates differ from case to case, which shows that
    // they are read from the file.
    const Case cases[] = {
        {"mono16.wav", 16, 1, 44100, false},  {"stereo16.wav", 16, 2, 48000, false},
        {"stereo24.wav", 24, 2, 96000, false}, {"mono24.aif", 24, 1, 22050, true},
        {"stereo16.aiff", 16, 2, 8000, true},
    };
    for (const auto& c : cases) {
        const auto packed = makePackedPcm(c.bits, c.channels, 5000, 3);
        PcmFileSpec fileSpec;
        fileSpec.bits = c.bits;
        fileSpec.channels = c.channels;
        fileSpec.sampleRate = c.rate;
        const std::string path = put(c.name, c.aiff ? aiffFile(packed, fileSpec) : wavFile(packed, fileSpec));
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = reader.read(path, failure);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
        EXPECT_EQ(failure, MakerFileFailure::Silent);  // untouched on success
        // The floats can be compared for equality, as a float's 24-bit significand holds 16-bit
        // and 24-bit integers exactly.
        const Sample& s = r.value();
        EXPECT_EQ(s.channels, static_cast<std::uint32_t>(c.channels));
        EXPECT_EQ(s.rate, c.rate);
        EXPECT_EQ(s.pcm, packedToFloat(packed, c.bits)) << c.name;  // interleaved, left first
        EXPECT_EQ(s.path, path);
        // Playback bounds, levels and measurement stay at their defaults: reading does not measure
        // the sample.
        EXPECT_EQ(s.playbackStart, 0u);
        EXPECT_EQ(s.playbackEnd, 0u);
        EXPECT_EQ(s.rms, 0.0);
        EXPECT_EQ(s.peak, 0.0);
        EXPECT_EQ(s.measurement, lib::hitsort::Measurement{});
        // A result that succeeded still answers error(), with ReadIo and an empty message.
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

    // Three stereo frames; 1.5 lies above full scale and has to come back unclipped.
    std::vector<float> values = {0.5f, -0.25f, 1.5f, -1.0f, 0.0f, 0.125f};
    std::vector<std::uint8_t> packed(values.size() * 4);
    std::memcpy(packed.data(), values.data(), packed.size());
    PcmFileSpec fileSpec;
    fileSpec.bits = 32;
    fileSpec.floatingPoint = true;
    fileSpec.channels = 2;
    auto f = reader.read(put("float.wav", wavFile(packed, fileSpec)), failure);
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_EQ(f.value().pcm, values);  // float data is not scaled
}

TEST_F(AudioReaderTest, ReadsOggVorbis) {
    // Written through the toolkit's own Ogg Vorbis writer.
    const std::string path = dir.file("loop.ogg");
    {
        // The block ends the writer's life before the file is read; its destructor finishes the
        // Ogg stream and closes the file.
        juce::OggVorbisAudioFormat ogg;
        auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path));
        ASSERT_TRUE(stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer(ogg.createWriterFor(stream.get(), 44100, 2, 16, {}, 5));
        ASSERT_NE(writer, nullptr);
        // The writer owns the stream once it has been created. Releasing it only after the null
        // check means that a failed creation still frees the stream, and a successful one does not
        // free it twice.
        stream.release();
        juce::AudioBuffer<float> buffer(2, 44100);
        for (int i = 0; i < 44100; ++i) {
            buffer.setSample(0, i, 0.5f * std::sin(0.05f * static_cast<float>(i)));
            buffer.setSample(1, i, 0.25f * std::sin(0.03f * static_cast<float>(i)));
        }
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, 44100));
    }
    MakerFileFailure failure{};
    auto r = reader.read(path, failure);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().channels, 2u);
    EXPECT_EQ(r.value().rate, 44100u);
    // Vorbis is lossy, so only the number of values is checked, 2 x 44100 = 88200, and not the
    // values themselves.
    EXPECT_EQ(r.value().pcm.size(), 2u * 44100u);
    EXPECT_EQ(r.value().name, "loop");
}

TEST_F(AudioReaderTest, SampleNames) {
    const auto packed = makePackedPcm(16, 1, 100, 1);
    PcmFileSpec fileSpec;
    fileSpec.channels = 1;
    struct Case {
        const char* file;
        const char* name;
    };
    // Only the last extension is dropped: "a.b.c.aif" becomes "a.b.c". A leading dot alone does
    // not start an extension, so ".hidden" keeps its whole name.
    const Case cases[] = {
        {"Snare Hit.L.wav", "Snare Hit.L"},
        {".hidden", ".hidden"},  // read by content in the second pass
        {"plain", "plain"},
        {"a.b.c.aif", "a.b.c"},
    };
    for (const auto& c : cases) {
        // Each of these files holds WAV data, "a.b.c.aif" too, so the name comes from the path
        // whatever the content is.
        const std::string path = put(c.file, wavFile(packed, fileSpec));
        MakerFileFailure failure{};
        auto r = reader.read(path, failure);
        ASSERT_TRUE(r.ok()) << c.file << ": " << r.error().message;
        EXPECT_EQ(r.value().name, c.name);
    }
}

TEST_F(AudioReaderTest, ContentDecidesWhenTheNameMisleads) {
    const auto packed = makePackedPcm(16, 2, 300, 2);
    // The defaults have to describe the 16-bit stereo audio made above.
    PcmFileSpec fileSpec;
    // WAV content under a name no format claims: read all the same, though
    // isAudio says no.
    const std::string dat = put("take.dat", wavFile(packed, fileSpec));
    EXPECT_FALSE(reader.isAudio(dat));
    MakerFileFailure failure{};
    auto r = reader.read(dat, failure);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().pcm, packedToFloat(packed, 16));

    // AIFF content named .wav: the WAV format declines, AIFF takes it.
    auto a = reader.read(put("really-aiff.wav", aiffFile(packed, fileSpec)), failure);
    ASSERT_TRUE(a.ok()) << a.error().message;
    EXPECT_EQ(a.value().pcm, packedToFloat(packed, 16));
}

TEST_F(AudioReaderTest, Refusals) {
    PcmFileSpec threeChannels;
    threeChannels.channels = 3;
    PcmFileSpec stereo;
    const std::string text = "this is not audio, only text that happens to be long enough to look at\n";
    struct Case {
        std::string path;
        MakerFileFailure kind;
        ErrorCode code;
        const char* message;
    };
    // A file that no format can open, a missing path and a folder are all Unreadable. A valid
    // header with three channels or without any frames is WrongFormat instead, because the file
    // was recognised and only its shape is refused.
    const Case cases[] = {
        {put("notes.wav", std::vector<std::uint8_t>(text.begin(), text.end())), MakerFileFailure::Unreadable,
         ErrorCode::ModelInvalid, kUnreadable},
        {put("empty.wav", {}), MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadable},
        {dir.file("missing.wav"), MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadable},
        {dir.path().string(), MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadable},
        {put("three.wav", wavFile(makePackedPcm(16, 3, 100, 1), threeChannels)), MakerFileFailure::WrongFormat,
         ErrorCode::ModelInvalid, kShape},
        {put("noframes.wav", wavFile({}, stereo)), MakerFileFailure::WrongFormat, ErrorCode::ModelInvalid, kShape},
        {put("noframes.aif", aiffFile({}, stereo)), MakerFileFailure::WrongFormat, ErrorCode::ModelInvalid, kShape},
    };
    for (const auto& c : cases) expectRefused(c.path, c.kind, c.code, c.message);
}

// The size limit is checked on the declared length, before any sample memory
// is taken: a header that declares one frame too many is refused as too long
// even though the file holds no audio at all.
TEST_F(AudioReaderTest, SizeLimitOnTheDeclaredLength) {
    PcmFileSpec mono8;
    mono8.bits = 8;
    mono8.channels = 1;
    // One byte per frame makes this 67108865 frames. Decoded to 4-byte floats, 67108864 frames
    // fill 256 MB (268435456 bytes) exactly, so this is one frame over.
    mono8.declaredDataBytes = 67108865;
    expectRefused(put("long-mono.wav", wavFile({}, mono8)), MakerFileFailure::TooLong, ErrorCode::ModelInvalid,
                  kTooLong);

    PcmFileSpec stereo16;
    // A 16-bit stereo frame takes 4 bytes in the file but 8 once decoded, so the bound is half as
    // many frames: 33554432 x 8 = 268435456 bytes.
    stereo16.declaredDataBytes = 33554433u * 4u;
    expectRefused(put("long-stereo.wav", wavFile({}, stereo16)), MakerFileFailure::TooLong, ErrorCode::ModelInvalid,
                  kTooLong);
    // Exactly at the stereo bound the length passes; this header promises
    // audio the file does not hold, so reading it then fails.
    stereo16.declaredDataBytes = 33554432u * 4u;
    // ReadIo in place of ModelInvalid shows that the length check was passed and the refusal came
    // from decoding.
    expectRefused(put("bound-stereo.wav", wavFile({}, stereo16)), MakerFileFailure::Unreadable, ErrorCode::ReadIo,
                  kDecodeFailed);
}

TEST_F(AudioReaderTest, MonoFileExactlyAtTheLimitIsRead) {
    constexpr std::size_t frames = 67108864;
    std::vector<std::uint8_t> packed(frames, 0);
    // Only the first and last frames differ from silence, so a lost or shifted frame shows at
    // either end. As signed bytes, 0x40 is 64/128 = 0.5 and 0xC0 is -64/128 = -0.5.
    packed[0] = 0x40;
    packed[frames - 1] = 0xC0;
    PcmFileSpec mono8;
    mono8.bits = 8;
    mono8.channels = 1;
    const std::string path = put("limit.wav", wavFile(packed, mono8));
    // Gives back the 64 MB source buffer before the read needs 256 MB for the decoded floats;
    // clear() alone would keep the capacity.
    packed.clear();
    packed.shrink_to_fit();
    MakerFileFailure failure{};
    auto r = reader.read(path, failure);
    ASSERT_TRUE(r.ok()) << r.error().message;
    // Has to be an ASSERT, since the checks below index by frames.
    ASSERT_EQ(r.value().pcm.size(), frames);
    EXPECT_EQ(r.value().pcm[0], 0.5f);
    EXPECT_EQ(r.value().pcm[frames - 1], -0.5f);
}

// A take cut short must not come in as a hit padded with silence.
TEST_F(AudioReaderTest, WavAndAiffCutShortFailToDecode) {
    const auto packed = makePackedPcm(24, 2, 4000, 5);
    PcmFileSpec fileSpec;
    fileSpec.bits = 24;
    const auto wav = wavFile(packed, fileSpec);
    const auto aiff = aiffFile(packed, fileSpec);
    // Two channels of three bytes each.
    const std::size_t frameBytes = 6;
    struct Case {
        const char* what;
        std::size_t cut;  // bytes removed from the end
    };
    // The cuts are counted from the end of the file, where the audio lies. Nine bytes, a frame and
    // a half, end inside a frame; the last case leaves the headers alone.
    const Case cuts[] = {{"last byte", 1}, {"last frame", frameBytes}, {"a frame and a half", frameBytes + 3},
                         {"half the audio", packed.size() / 2}, {"all audio", packed.size()}};
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.what);
        // The headers were written for the whole audio and still declare its full length. That
        // sets the "all audio" cut apart from the files without frames in Refusals, which promise
        // nothing and are refused for their shape.
        expectRefused(put("cut.wav", std::vector<std::uint8_t>(wav.begin(), wav.end() - static_cast<long>(c.cut))),
                      MakerFileFailure::Unreadable, ErrorCode::ReadIo, kDecodeFailed);
        expectRefused(put("cut.aif", std::vector<std::uint8_t>(aiff.begin(), aiff.end() - static_cast<long>(c.cut))),
                      MakerFileFailure::Unreadable, ErrorCode::ReadIo, kDecodeFailed);
    }
    // Whole files, also with bytes after the audio, are read.
    MakerFileFailure failure{};
    EXPECT_TRUE(reader.read(put("whole.wav", wav), failure).ok());
    EXPECT_TRUE(reader.read(put("whole.aif", aiff), failure).ok());
    PcmFileSpec withList = fileSpec;
    const std::string list = "LIST\x04\x00\x00\x00INFO";
    withList.trailer.assign(list.begin(), list.end());
    auto listed = reader.read(put("list.wav", wavFile(packed, withList)), failure);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    EXPECT_EQ(listed.value().pcm, packedToFloat(packed, 24));
    PcmFileSpec withJunk = fileSpec;
    // Three bytes are too few for the eight-byte header of another chunk.
    withJunk.trailer = {'j', 'u', 'n'};
    EXPECT_TRUE(reader.read(put("junk.aif", aiffFile(packed, withJunk)), failure).ok());
}

TEST_F(AudioReaderTest, FlacCutShortFailsToDecode) {
    // The seek table is metadata ahead of the audio, so it moves audioStart and the block offsets;
    // the cuts are worked out anew for each stream.
    for (bool seekTable : {false, true}) {
        SCOPED_TRACE(seekTable ? "with seek table" : "without seek table");
        tw6::test::FlacStreamSpec shape;
        shape.bits = 16;
        shape.channels = 2;
        shape.frames = 4096 * 6 + 1000;
        shape.seekTable = seekTable;
        const auto flac = tw6::test::makeFlacStream(shape);
        MakerFileFailure failure{};
        // Read whole first, so that the refusals below can only come from the cut.
        auto whole = reader.read(put("whole.flac", flac.bytes), failure);
        ASSERT_TRUE(whole.ok()) << whole.error().message;
        EXPECT_EQ(whole.value().pcm, packedToFloat(flac.packed, 16));

        // Each entry is the length that is kept. The first three cut into the end of the stream,
        // and audioStart leaves the metadata with no audio.
        std::vector<std::size_t> ends = {flac.bytes.size() - 1, flac.bytes.size() - 2, flac.bytes.size() - 20,
                                         static_cast<std::size_t>(flac.audioStart)};
        for (std::uint64_t offset : flac.blockOffsets) {
            // A cut at a block's start leaves only whole blocks, so nothing is damaged and only
            // the missing frames can give it away. An offset equal to audioStart is skipped
            // because the list already has it.
            if (offset > flac.audioStart) ends.push_back(static_cast<std::size_t>(offset));
            // Seven bytes further, the cut falls after the start of the block and leaves a broken
            // piece of it.
            ends.push_back(static_cast<std::size_t>(offset) + 7);
        }
        for (std::size_t end : ends) {
            SCOPED_TRACE(end);
            expectRefused(put("cut.flac", std::vector<std::uint8_t>(flac.bytes.begin(),
                                                                    flac.bytes.begin() + static_cast<long>(end))),
                          MakerFileFailure::Unreadable, ErrorCode::ReadIo, kDecodeFailed);
        }
    }
}

}  // namespace
}  // namespace tw6::maker::cli
