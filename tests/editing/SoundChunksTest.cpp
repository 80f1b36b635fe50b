// WAV and AIFF files are read from their format and audio chunks alone: every
// other chunk, however crafted, damaged, large or many, before or after the
// audio, is passed over unread; the length comes from the header wherever it
// lives, so that a file cut short is refused and padding is not audio.
#include "editing/AudioReader.h"
#include "editing/SoundChunks.h"

#include "support/AudioFiles.h"
#include "support/FlacStreams.h"
#include "support/LibraryFiles.h"
#include "support/Watchdog.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tw6::maker {
namespace {

using core::usertext::MakerFileFailure;
using tw6::fmt::ErrorCode;
using tw6::test::aiffCommonBody;
using tw6::test::aiffOf;
using tw6::test::FileChunk;
using tw6::test::packedToFloat;
using tw6::test::putBe;
using tw6::test::putLe;
using tw6::test::RiffKind;
using tw6::test::waveFormatBody;
using tw6::test::waveOf;
using Bytes = std::vector<std::uint8_t>;
using Chunks = std::vector<FileChunk>;

const char* const kUnreadable = "Unsupported or unreadable audio format";
const char* const kDecodeFailed = "Audio decoding failed";

constexpr std::uint32_t kFrames = 400;
constexpr std::uint32_t kRate = 44100;

// The sound of every file: 400 frames of 16-bit stereo.
const Bytes& packed() {
    static const Bytes p = tw6::test::makePackedPcm(16, 2, kFrames, 7);
    return p;
}

Bytes bigEndian16(const Bytes& little) {
    Bytes b = little;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

FileChunk waveFormat() { return {"fmt ", waveFormatBody(1, 2, 16, kRate)}; }
FileChunk waveData() { return {"data", packed()}; }

FileChunk aiffCommon(std::uint32_t frames = kFrames, const char* compression = nullptr, const std::string& name = {}) {
    return {"COMM", aiffCommonBody(2, frames, 16, kRate, compression, name)};
}

// The sound chunk: offset and block size, `offset` bytes, then the audio.
FileChunk aiffSound(const Bytes& audio, std::uint32_t offset = 0) {
    FileChunk c{"SSND", {}};
    putBe(c.body, offset, 4);
    putBe(c.body, 0, 4);
    c.body.resize(c.body.size() + offset, 0xEE);
    c.body.insert(c.body.end(), audio.begin(), audio.end());
    return c;
}

Chunks repeated(const FileChunk& chunk, int times) { return Chunks(static_cast<std::size_t>(times), chunk); }

// Metadata of every kind writers store, and crafted forms of it: lengths
// inside a chunk that wrap a 32-bit sum, counts far past the chunk's end,
// chunks too short for their kind, and floods.
Chunks listAdtlWrapping() {
    FileChunk list{"LIST", {'a', 'd', 't', 'l'}};
    for (std::uint32_t length : {0xFFFFFFF8u, 0x00FFFFFFu, 4u}) {
        list.body.insert(list.body.end(), {'l', 'a', 'b', 'l'});
        putLe(list.body, length, 4);
        putLe(list.body, 1, 4);
    }
    return {list};
}

Chunks cueCountPastItsEnd() {
    FileChunk cue{"cue ", {}};
    putLe(cue.body, 0x10000001u, 4);
    cue.body.resize(4 + 24, 0);
    return {cue};
}

Chunks smplLoopsWrapping() {
    FileChunk smpl{"smpl", Bytes(28, 0)};
    putLe(smpl.body, 0xFFFFFFFFu, 4);  // loops
    putLe(smpl.body, 0xFFFFFFF0u, 4);  // sampler data
    return {smpl};
}

Chunks markersAndLabels(std::uint32_t count) {
    FileChunk cue{"cue ", {}};
    FileChunk list{"LIST", {'a', 'd', 't', 'l'}};
    putLe(cue.body, count, 4);
    for (std::uint32_t i = 1; i <= count; ++i) {
        putLe(cue.body, i, 4);
        putLe(cue.body, i * 7, 4);
        cue.body.insert(cue.body.end(), {'d', 'a', 't', 'a'});
        putLe(cue.body, 0, 8);
        putLe(cue.body, i * 7, 4);
        const std::string label = "Hit " + std::to_string(i);
        list.body.insert(list.body.end(), {'l', 'a', 'b', 'l'});
        putLe(list.body, 4 + label.size() + 1, 4);
        putLe(list.body, i, 4);
        list.body.insert(list.body.end(), label.begin(), label.end());
        list.body.push_back(0);
        if ((label.size() + 1) & 1u) list.body.push_back(0);
    }
    return {cue, list};
}

Chunks listInfo(int entries) {
    FileChunk list{"LIST", {'I', 'N', 'F', 'O'}};
    for (int i = 0; i < entries; ++i) {
        list.body.insert(list.body.end(), {'I', 'C', 'M', 'T'});
        putLe(list.body, 4, 4);
        list.body.insert(list.body.end(), {'a', 'b', 'c', 0});
    }
    return {list};
}

Chunks peak(std::size_t channelsCovered) {
    FileChunk p{"PEAK", {}};
    putLe(p.body, 1, 4);
    putLe(p.body, 0, 4);
    for (std::size_t c = 0; c < channelsCovered; ++c) {
        putLe(p.body, 0x3F000000u, 4);
        putLe(p.body, 10, 4);
    }
    return {p};
}

Chunks aiffMarkersPastTheirEnd() {
    FileChunk mark{"MARK", {0xFF, 0xFF, 0, 1}};
    FileChunk comt{"COMT", {0xFF, 0xFF}};
    return {mark, comt};
}

Chunks aiffApplicationOdd() { return {FileChunk{"APPL", {'p', 'd', 'o', 's', 1}}}; }

struct MetadataCase {
    const char* what;
    std::function<Chunks()> chunks;
};

const MetadataCase kWaveMetadata[] = {
    {"LIST/adtl lengths that wrap", listAdtlWrapping},
    {"a cue count past its chunk", cueCountPastItsEnd},
    {"smpl loop counts that wrap", smplLoopsWrapping},
    {"an inst chunk of 4 bytes", [] { return Chunks{{"inst", {1, 2, 3, 4}}}; }},
    {"a bext chunk of 10 bytes", [] { return Chunks{{"bext", Bytes(10, 'b')}}; }},
    {"an acid chunk of 4 bytes", [] { return Chunks{{"acid", {1, 0, 0, 0}}}; }},
    {"an iXML chunk of odd length without its end", [] { return Chunks{{"iXML", {'<', 'B', 'W'}}}; }},
    {"a PEAK chunk of 4 bytes", [] { return Chunks{{"PEAK", {1, 0, 0, 0}}}; }},
    {"a PEAK chunk for one channel of two", [] { return peak(1); }},
    {"a PEAK chunk for five channels of two", [] { return peak(5); }},
    {"2,000 cue points with labels", [] { return markersAndLabels(2000); }},
    {"4,000 LIST/INFO entries", [] { return listInfo(4000); }},
    {"10,000 unknown chunks", [] { return repeated({"zzzz", {1, 2}}, 10000); }},
};

const MetadataCase kAiffMetadata[] = {
    {"marker and comment counts past their chunks", aiffMarkersPastTheirEnd},
    {"an INST chunk of 4 bytes", [] { return Chunks{{"INST", {1, 2, 3, 4}}}; }},
    {"an application chunk of odd length", aiffApplicationOdd},
    {"10,000 ANNO chunks", [] { return repeated({"ANNO", {'n', 'o', 't', 'e'}}, 10000); }},
    {"a basc chunk of 2 bytes", [] { return Chunks{{"basc", {0, 1}}}; }},
    {"a cate chunk of 3 bytes", [] { return Chunks{{"cate", {'D', 'r', 'u'}}}; }},
};

enum class Where { BeforeFormat, BeforeAudio, AfterAudio };

Chunks placed(Chunks file, const Chunks& metadata, Where where) {
    const auto at = where == Where::BeforeFormat ? file.begin()
                    : where == Where::BeforeAudio ? file.begin() + 1
                                                  : file.end();
    file.insert(at, metadata.begin(), metadata.end());
    return file;
}

const char* nameOf(Where where) {
    return where == Where::BeforeFormat ? "before the format chunk"
           : where == Where::BeforeAudio ? "before the audio"
                                         : "after the audio";
}

class SoundChunksTest : public ::testing::Test {
protected:
    AudioFormats formats;
    AudioReader reader = formats.reader();
    tw6::test::TempDir dir;

    tw6::fmt::Result<Sample> read(const std::string& name, const Bytes& bytes, MakerFileFailure& failure) {
        const std::string path = dir.file(name);
        tw6::test::writeFile(path, bytes);
        return tw6::test::finishWithin("reading " + name, [&] { return reader.read(path, failure); });
    }

    // The file reads to exactly the 400 frames of the sound.
    void expectSound(const std::string& name, const Bytes& bytes) {
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = read(name, bytes, failure);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->channels, 2u);
        EXPECT_EQ(r->rate, kRate);
        EXPECT_EQ(r->pcm, packedToFloat(packed(), 16));
    }

    void expectRefused(const std::string& name, const Bytes& bytes, ErrorCode code, const char* message) {
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = read(name, bytes, failure);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(failure, MakerFileFailure::Unreadable);
        EXPECT_EQ(r.error().code, code);
        EXPECT_EQ(r.error().message, message);
    }
};

// Each kind of metadata, before the format chunk, between it and the audio,
// and after the audio: the take is read whole and exact, and at once (a
// LIST/adtl chunk whose lengths wrap sent libsndfile's parser round for ever).
TEST_F(SoundChunksTest, MetadataAnywhereIsPassedOverUnread) {
    for (Where where : {Where::BeforeFormat, Where::BeforeAudio, Where::AfterAudio}) {
        for (const MetadataCase& c : kWaveMetadata) {
            SCOPED_TRACE(std::string("WAV: ") + c.what + " " + nameOf(where));
            expectSound("meta.wav", waveOf(placed({waveFormat(), waveData()}, c.chunks(), where)));
        }
        for (const MetadataCase& c : kAiffMetadata) {
            SCOPED_TRACE(std::string("AIFF: ") + c.what + " " + nameOf(where));
            expectSound("meta.aif", aiffOf(placed({aiffCommon(), aiffSound(bigEndian16(packed()))}, c.chunks(), where)));
        }
    }
}

// Whole float audio followed by a cut PEAK chunk, and a second data chunk
// after the audio: the first data chunk is the audio.
TEST_F(SoundChunksTest, WholeAudioIsReadPastWhatFollowsIt) {
    const Bytes floats = [] {
        Bytes b;
        for (float v : packedToFloat(packed(), 16)) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            putLe(b, bits, 4);
        }
        return b;
    }();
    Bytes cutPeak = waveOf({{"fmt ", waveFormatBody(3, 2, 32, kRate)}, {"data", floats}});
    cutPeak.insert(cutPeak.end(), {'P', 'E', 'A', 'K', 24, 0, 0, 0, 1, 0, 0, 0});
    expectSound("cut-peak.wav", cutPeak);
    expectSound("second-data.wav", waveOf({waveFormat(), waveData(), {"data", Bytes(4000, 0x7F)}}));
}

// The length is what the header declares, wherever it lives: in an AIFF-C
// common chunk of any length, in an RF64 ds64 chunk with a table, in a data
// chunk. A file that holds less was cut short and is refused, also when the
// header declares far more than the import reads (it is damaged, not long);
// a sound chunk that holds more than the common chunk's frames (padding,
// other data) is read to the common chunk's length.
TEST_F(SoundChunksTest, TheDeclaredLengthDecides) {
    const Bytes be = bigEndian16(packed());
    const auto cut = [](Bytes b, std::size_t bytes) {
        b.resize(b.size() - bytes);
        return b;
    };
    FileChunk ds64Table{"ds64", {}};
    putLe(ds64Table.body, 0, 8);  // the file's size: unused
    putLe(ds64Table.body, packed().size(), 8);
    putLe(ds64Table.body, kFrames, 8);
    putLe(ds64Table.body, 400, 4);
    for (int i = 0; i < 400; ++i) {
        ds64Table.body.insert(ds64Table.body.end(), {'b', 'i', 'g', ' '});
        putLe(ds64Table.body, 1, 8);
    }
    const std::string longName(200, 'n');
    const Bytes aifcLongName = aiffOf({aiffCommon(kFrames, "NONE", longName), aiffSound(be)}, true);
    const Bytes aifc42 = aiffOf({aiffCommon(kFrames, "NONE", std::string(42, 'n')), aiffSound(be)}, true);
    const Bytes rf64Table = waveOf({ds64Table, waveFormat(), waveData()}, RiffKind::Rf64);
    const Bytes wave = waveOf({waveFormat(), waveData()});
    const Bytes aiff = aiffOf({aiffCommon(), aiffSound(be)});
    ASSERT_GT(rf64Table.size() - packed().size(), 4096u);

    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"long-name.aif", aifcLongName}, {"name-42.aif", aifc42}, {"table.wav", rf64Table}, {"plain.wav", wave},
             {"plain.aif", aiff}}) {
        SCOPED_TRACE(name);
        expectSound(name, bytes);
        expectRefused(name, cut(bytes, 100 * 4), ErrorCode::ReadIo, kDecodeFailed);
        expectRefused(name, cut(bytes, 1), ErrorCode::ReadIo, kDecodeFailed);
    }

    // The common chunk's count is the length.
    Bytes padded = be;
    padded.resize(be.size() + 4000, 0x5A);
    expectSound("padded.aif", aiffOf({aiffCommon(), aiffSound(padded)}));
    expectSound("offset.aif", aiffOf({aiffCommon(), aiffSound(be, 6)}));
    expectSound("sowt.aif", aiffOf({aiffCommon(kFrames, "sowt"), aiffSound(packed())}, true));
    // A common chunk that declares more than the sound chunk holds.
    expectRefused("short-sound.aif", aiffOf({aiffCommon(kFrames + 1), aiffSound(be)}), ErrorCode::ReadIo,
                  kDecodeFailed);

    // A hundred bytes declaring a gigabyte are cut short, not too long.
    FileChunk gigaData{"data", Bytes(40, 1), 1u << 30};
    expectRefused("giga.wav", waveOf({waveFormat(), gigaData}), ErrorCode::ReadIo, kDecodeFailed);
    FileChunk gigaSound = aiffSound(Bytes(40, 1));
    gigaSound.declared = (1u << 30) + 8;
    expectRefused("giga.aif", aiffOf({aiffCommon(1u << 28), gigaSound}), ErrorCode::ReadIo, kDecodeFailed);
}

// A recorder writing to a pipe cannot go back to fill in the lengths and
// leaves a placeholder: the audio runs to the end of the file.
TEST_F(SoundChunksTest, PlaceholderLengthsReadToTheEnd) {
    for (std::uint32_t placeholder : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x7FFFF000u}) {
        SCOPED_TRACE(placeholder);
        FileChunk data = waveData();
        data.declared = placeholder;
        Bytes wave = waveOf({waveFormat(), data});
        for (int i = 4; i < 8; ++i) wave[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(placeholder >> (8 * (i - 4)));
        expectSound("pipe.wav", wave);
    }
    // RF64 whose ds64 says all ones too.
    FileChunk ds64{"ds64", {}};
    putLe(ds64.body, UINT64_MAX, 8);
    putLe(ds64.body, UINT64_MAX, 8);
    putLe(ds64.body, 0, 8);
    putLe(ds64.body, 0, 4);
    expectSound("pipe-rf64.wav", waveOf({ds64, waveFormat(), waveData()}, RiffKind::Rf64));
    // AIFF as sox writes it to a pipe: the common chunk's count and the sound
    // chunk's length are placeholders alike.
    FileChunk sound = aiffSound(bigEndian16(packed()));
    sound.declared = 0x7F000008u;
    expectSound("pipe.aif", aiffOf({aiffCommon(0x1FC00000u), sound}));
}

// Encodings the import does not read are declined from the format chunk,
// before any decoder parses the file; the MPEG test holds wherever the format
// chunk stands.
TEST_F(SoundChunksTest, EncodingsOtherThanSamplesAreDeclinedFromTheFormatChunk) {
    const Bytes be = bigEndian16(packed());
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"MS ADPCM", waveOf({{"fmt ", waveFormatBody(0x0002, 2, 4, kRate)}, waveData()})},
        {"IMA ADPCM", waveOf({{"fmt ", waveFormatBody(0x0011, 2, 4, kRate)}, waveData()})},
        {"GSM 6.10", waveOf({{"fmt ", waveFormatBody(0x0031, 1, 0, kRate)}, waveData()})},
        {"MPEG layer 3 after 100 chunks",
         [] {
             Chunks c = repeated({"JUNK", {}}, 100);
             c.push_back({"fmt ", waveFormatBody(0x0055, 2, 0, kRate)});
             c.push_back(waveData());
             return waveOf(c);
         }()},
        {"AIFF-C ima4", aiffOf({aiffCommon(kFrames, "ima4"), aiffSound(be)}, true)},
        {"AIFF-C GSM", aiffOf({aiffCommon(kFrames, "GSM "), aiffSound(be)}, true)},
        {"no format chunk", waveOf({waveData()})},
        {"an empty format chunk", waveOf({{"fmt ", {}}, waveData()})},
        {"an empty common chunk", aiffOf({{"COMM", {}}, aiffSound(be)})},
        {"no audio chunk", aiffOf({aiffCommon()})},
        {"a chunk running past the end before the audio", waveOf({waveFormat(), {"LIST", Bytes(8, 0), 0x5DC4}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefused("declined.wav", c.bytes, ErrorCode::ModelInvalid, kUnreadable);
    }
    // Big-endian RIFX stays read.
    expectSound("rifx.wav", [&] {
        Bytes format;
        putBe(format, 1, 2);
        putBe(format, 2, 2);
        putBe(format, kRate, 4);
        putBe(format, kRate * 4, 4);
        putBe(format, 4, 2);
        putBe(format, 16, 2);
        return waveOf({{"fmt ", format}, {"data", be}}, RiffKind::Rifx);
    }());
}

// The files users met (tests/fixtures/audio-edges, with a README), with the
// outcome each must have.
TEST_F(SoundChunksTest, AudioEdgeFixtures) {
    struct Case {
        const char* file;
        std::size_t frames;  // 0: refused
        const char* message;
    };
    const Case cases[] = {
        {"mpeg-format-after-64-chunks.wav", 0, kUnreadable},
        {"aifc-long-name-cut-100-frames.aif", 0, kDecodeFailed},
        {"float-whole-then-short-peak.wav", 400, nullptr},
        {"aiff-sound-longer-than-common.aiff", 400, nullptr},
        {"markers-2000-before-audio.wav", 400, nullptr},
        {"list-length-wraps-hang.wav", 0, kUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = tw6::test::readFile(std::string(TW6_TEST_FIXTURES_DIR) + "/audio-edges/" + c.file);
        ASSERT_FALSE(bytes.empty());
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = read(std::string("edge") + std::string(c.file).substr(std::string(c.file).rfind('.')), bytes, failure);
        if (c.frames == 0) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message, c.message);
        } else {
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->pcm.size(), c.frames * r->channels);
        }
    }
}

// What the walk finds in a stream, and that it leaves the stream where it
// stood (the reader's second pass offers one stream to every format).
TEST_F(SoundChunksTest, TheWalkReadsFromWhereTheStreamStands) {
    Bytes bytes = {'x', 'y', 'z'};
    const Bytes wave = waveOf({{"LIST", Bytes(20, 0)}, waveFormat(), waveData()});
    bytes.insert(bytes.end(), wave.begin(), wave.end());
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    stream.setPosition(3);
    const auto chunks = findSoundChunks(stream, SoundChunks::Container::Wav);
    EXPECT_EQ(stream.getPosition(), 3);
    ASSERT_TRUE(chunks.has_value());
    EXPECT_EQ(chunks->audioStart, static_cast<juce::int64>(bytes.size() - packed().size()));
    EXPECT_EQ(chunks->audioBytes, static_cast<juce::int64>(packed().size()));
    EXPECT_EQ(chunks->declaredFrames(4), kFrames);
    EXPECT_FALSE(findSoundChunks(stream, SoundChunks::Container::Aiff).has_value());
    EXPECT_EQ(stream.getPosition(), 3);
}

}  // namespace
}  // namespace tw6::maker
