// WAV and AIFF files are read from their format and audio chunks alone: every
// other chunk, however crafted, damaged, large or many, before or after the
// audio, is passed over unread; the length comes from the header wherever it
// lives, so that a file cut short is refused and padding is not audio.
#include "editing/AudioReader.h"
#include "editing/SndfileAudioFormat.h"
#include "editing/SoundChunks.h"

#include "support/AudioFiles.h"
#include "support/BuiltPaths.h"
#include "support/CountingStream.h"
#include "support/FlacStreams.h"
#include "support/LibraryFiles.h"
#include "support/Watchdog.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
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
const char* const kCutShort = "The file ends before its audio does";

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

// A common chunk of 18 bytes followed by a compression type and nothing else
// (22 bytes), as some writers of plain AIFF make it.
FileChunk aiffCommonTyped(const char* type, int bits = 16) {
    FileChunk c{"COMM", aiffCommonBody(2, kFrames, bits, kRate)};
    c.body.insert(c.body.end(), type, type + 4);
    return c;
}

// The sound as 32-bit floats, big- or little-endian.
Bytes floats32(bool bigEndian) {
    Bytes b;
    for (float v : packedToFloat(packed(), 16)) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        if (bigEndian) putBe(b, bits, 4);
        else putLe(b, bits, 4);
    }
    return b;
}

// The sound as 24-bit samples of the same values, big- or little-endian.
Bytes wide24(bool bigEndian) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < packed().size(); i += 2) {
        const Bytes le = {0, packed()[i], packed()[i + 1]};
        if (bigEndian) b.insert(b.end(), le.rbegin(), le.rend());
        else b.insert(b.end(), le.begin(), le.end());
    }
    return b;
}

// A WAVE_FORMAT_EXTENSIBLE format chunk whose sub-format GUID opens with
// `subTag`, every field in the file's byte order.
FileChunk extensibleFormat(std::uint16_t subTag, int bits, bool bigEndian) {
    const auto put = [bigEndian](Bytes& b, std::uint64_t v, int n) { bigEndian ? putBe(b, v, n) : putLe(b, v, n); };
    const std::uint32_t blockAlign = 2 * static_cast<std::uint32_t>(bits / 8);
    FileChunk f{"fmt ", {}};
    put(f.body, 0xFFFE, 2);
    put(f.body, 2, 2);
    put(f.body, kRate, 4);
    put(f.body, kRate * blockAlign, 4);
    put(f.body, blockAlign, 2);
    put(f.body, static_cast<std::uint64_t>(bits), 2);
    put(f.body, 22, 2);
    put(f.body, static_cast<std::uint64_t>(bits), 2);
    put(f.body, 3, 4);  // front left and right
    put(f.body, subTag, 4);
    put(f.body, 0x0000, 2);
    put(f.body, 0x0010, 2);
    f.body.insert(f.body.end(), {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return f;
}

// A ds64 chunk declaring `riff` bytes of container and `data` of audio.
FileChunk ds64Chunk(std::uint64_t riff, std::uint64_t data) {
    FileChunk c{"ds64", {}};
    putLe(c.body, riff, 8);
    putLe(c.body, data, 8);
    putLe(c.body, data / 4, 8);
    putLe(c.body, 0, 4);
    return c;
}

// The file with its container length (bytes 4 to 7) set, little-endian.
Bytes withRiffLength(Bytes b, std::uint32_t length) {
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(length >> (8 * i));
    return b;
}

// The file with its first data chunk's 32-bit length set, little-endian.
Bytes withDataLength(Bytes b, std::uint32_t length) {
    const auto at = static_cast<std::size_t>(std::search(b.begin(), b.end(), std::begin("data"), std::end("data") - 1) - b.begin());
    for (int i = 0; i < 4; ++i) b[at + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    return b;
}

// `count` samples of `bits` at `offset` as the floats of a full-scale
// conversion.
std::vector<float> samplesAt(const Bytes& b, std::size_t offset, std::size_t count, int bits, bool bigEndian) {
    std::vector<float> out;
    const auto width = static_cast<std::size_t>(bits / 8);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < width; ++k) v = (v << 8) | b.at(offset + i * width + (bigEndian ? k : width - 1 - k));
        const int shift = 32 - bits;
        const std::int32_t sample = static_cast<std::int32_t>(v << shift) >> shift;
        out.push_back(static_cast<float>(sample) / static_cast<float>(1u << (bits - 1)));
    }
    return out;
}

// `count` values at `offset` in an encoding named as "u8", "s16le",
// "s24be", "f32le", "f64be" and so on: the floats of a full-scale
// conversion (unsigned 8-bit about 128, floating point as it is).
std::vector<float> valuesAt(const Bytes& b, std::size_t offset, std::size_t count, const std::string& encoding) {
    const int bits = std::stoi(encoding.substr(1));
    const bool bigEndian = encoding.size() > 2 && encoding.compare(encoding.size() - 2, 2, "be") == 0;
    if (encoding[0] == 's') return samplesAt(b, offset, count, bits, bigEndian);
    std::vector<float> out;
    const auto width = static_cast<std::size_t>(bits / 8);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < width; ++k) v = (v << 8) | b.at(offset + i * width + (bigEndian ? k : width - 1 - k));
        if (encoding[0] == 'u') {
            out.push_back(static_cast<float>(static_cast<int>(v) - 128) / 128.0f);
        } else if (bits == 32) {
            const auto u = static_cast<std::uint32_t>(v);
            float f;
            std::memcpy(&f, &u, 4);
            out.push_back(f);
        } else {
            double d;
            std::memcpy(&d, &v, 8);
            out.push_back(static_cast<float>(d));
        }
    }
    return out;
}

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An ID3v1 tag as players append it to a file: 128 bytes from "TAG".
Bytes id3v1Tag() {
    Bytes tag(128, 0);
    const std::string text = "TAGKick";
    std::copy(text.begin(), text.end(), tag.begin());
    return tag;
}

// An ID3v2 tag of `frameBytes` bytes after its header as a tagger writes
// it: version 3, or version 4 with a footer.
Bytes id3v2Tag(std::size_t frameBytes, bool withFooter = false) {
    Bytes tag = {'I', 'D', '3', static_cast<std::uint8_t>(withFooter ? 4 : 3), 0,
                 static_cast<std::uint8_t>(withFooter ? 0x10 : 0)};
    for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<std::uint8_t>((frameBytes >> shift) & 0x7F));
    static const char kTitle[] = "TIT2\0\0\0\x05\0\0\0Kick";  // a title frame
    tag.insert(tag.end(), kTitle, kTitle + sizeof kTitle - 1);
    tag.resize(10 + frameBytes, 0);  // padding
    if (withFooter) {
        Bytes footer(tag.begin(), tag.begin() + 10);
        std::copy_n("3DI", 3, footer.begin());
        tag.insert(tag.end(), footer.begin(), footer.end());
    }
    return tag;
}

// The file with its container length (bytes 4 to 7) set, big-endian (AIFF).
Bytes withFormLength(Bytes b, std::uint32_t length) {
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return b;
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

    // The file reads to exactly the first `frames` frames of the sound; with
    // no frame, it is refused as empty.
    void expectFrames(const std::string& name, const Bytes& bytes, std::size_t frames) {
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = read(name, bytes, failure);
        if (frames == 0) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(failure, MakerFileFailure::NoAudio);
            EXPECT_EQ(r.error().code, ErrorCode::ModelInvalid);
            EXPECT_EQ(r.error().message, "The file holds no audio");
            return;
        }
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->channels, 2u);
        EXPECT_EQ(r->rate, kRate);
        const std::vector<float> all = packedToFloat(packed(), 16);
        EXPECT_EQ(r->pcm, std::vector<float>(all.begin(), all.begin() + static_cast<long>(2 * frames)));
    }

    void expectRefused(const std::string& name, const Bytes& bytes, ErrorCode code, const char* message) {
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = read(name, bytes, failure);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(failure, std::string(message) == kCutShort ? MakerFileFailure::CutShort : MakerFileFailure::Unreadable);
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
        expectRefused(name, cut(bytes, 100 * 4), ErrorCode::ReadIo, kCutShort);
        expectRefused(name, cut(bytes, 1), ErrorCode::ReadIo, kCutShort);
    }

    // The common chunk's count is the length.
    Bytes padded = be;
    padded.resize(be.size() + 4000, 0x5A);
    expectSound("padded.aif", aiffOf({aiffCommon(), aiffSound(padded)}));
    expectSound("offset.aif", aiffOf({aiffCommon(), aiffSound(be, 6)}));
    expectSound("sowt.aif", aiffOf({aiffCommon(kFrames, "sowt"), aiffSound(packed())}, true));
    // A common chunk that declares more than the sound chunk holds.
    expectRefused("short-sound.aif", aiffOf({aiffCommon(kFrames + 1), aiffSound(be)}), ErrorCode::ReadIo,
                  kCutShort);

    // A hundred bytes declaring a gigabyte are cut short, not too long.
    FileChunk gigaData{"data", Bytes(40, 1), 1u << 30};
    expectRefused("giga.wav", waveOf({waveFormat(), gigaData}), ErrorCode::ReadIo, kCutShort);
    FileChunk gigaSound = aiffSound(Bytes(40, 1));
    gigaSound.declared = (1u << 30) + 8;
    expectRefused("giga.aif", aiffOf({aiffCommon(1u << 28), gigaSound}), ErrorCode::ReadIo, kCutShort);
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

// A recorder that stops before it closes its file leaves the data length at
// 0 (and the RIFF length at 0, 8 or the head's own length) with the audio
// after it: the audio runs to the end of the file. A data chunk that is
// empty indeed, with nothing after it or only chunks, holds no audio, and
// the file is refused as empty rather than as the wrong shape. RF64 takes
// its length from ds64 whenever ds64 has one, whatever the data chunk's
// 32-bit field says, and wherever the ds64 chunk stands.
TEST_F(SoundChunksTest, UnclosedAndEmptyDataChunks) {
    FileChunk unclosed = waveData();
    unclosed.declared = 0;
    const Bytes closedRiff = waveOf({waveFormat(), unclosed});
    const Bytes list = [] {
        Bytes b;
        for (const FileChunk& c : listInfo(3)) {
            b.insert(b.end(), c.id.begin(), c.id.end());
            putLe(b, c.body.size(), 4);
            b.insert(b.end(), c.body.begin(), c.body.end());
        }
        return b;
    }();
    const Bytes emptyThenList = waveOf({waveFormat(), {"data", {}}, listInfo(3)[0]});
    // The zero bytes a writer pads a file with (100 of them).
    const FileChunk zeros{std::string(4, '\0'), Bytes(92, 0), 0u};
    FileChunk allOnes = waveData();
    allOnes.declared = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t frames;
    };
    const Case cases[] = {
        {"data 0, RIFF 0", withRiffLength(closedRiff, 0), kFrames},
        {"data 0, RIFF 8", withRiffLength(closedRiff, 8), kFrames},
        {"data 0, RIFF the head's own length", withRiffLength(closedRiff, 36), kFrames},
        {"data 0, RIFF true", closedRiff, kFrames},
        {"data 0, RIFF true, a tag after the RIFF", joined(closedRiff, id3v1Tag()), kFrames},
        {"data 0 and nothing after it", waveOf({waveFormat(), {"data", {}}}), 0},
        {"data 0, then chunks to the RIFF's end", emptyThenList, 0},
        {"data 0, then chunks to the end of the file, RIFF 8", withRiffLength(emptyThenList, 8), 0},
        {"data 0, then 2 bytes", joined(waveOf({waveFormat(), {"data", {}}}), {1, 2}), 0},
        {"data 0, RIFF the head's own length, a tag after", joined(waveOf({waveFormat(), {"data", {}}}), id3v1Tag()), 0},
        {"data 0, then a chunk and zero padding to the RIFF's end", waveOf({waveFormat(), {"data", {}}, listInfo(3)[0],
                                                                            zeros}), 0},
        {"data 0, then a chunk and zero padding, RIFF 0",
         withRiffLength(waveOf({waveFormat(), {"data", {}}, listInfo(3)[0], zeros}), 0), 0},
        {"data 0, RIFF 0, a chunk after the audio", joined(withRiffLength(closedRiff, 0), list), kFrames},
        // A writer that began the audio anew: the empty chunk's head and the
        // next one's are never samples.
        {"data 0, then a data chunk with its length", waveOf({waveFormat(), {"data", {}}, waveData()}), kFrames},
        {"data 0, then a data chunk with its length, RIFF 0",
         withRiffLength(waveOf({waveFormat(), {"data", {}}, waveData()}), 0), kFrames},
        {"data 0, a LIST, then a data chunk with its length",
         waveOf({waveFormat(), {"data", {}}, listInfo(3)[0], waveData()}), kFrames},
        {"data 0, then a data chunk of unset length", waveOf({waveFormat(), {"data", {}}, allOnes}), kFrames},
        {"RF64, data 0, ds64 1,600",
         withDataLength(waveOf({ds64Chunk(0, packed().size()), waveFormat(), waveData()}, RiffKind::Rf64), 0), kFrames},
        {"RF64, data 1,600, ds64 800",
         withDataLength(waveOf({ds64Chunk(0, 800), waveFormat(), waveData()}, RiffKind::Rf64), 1600), 200},
        {"RF64, data 0, ds64 0", withDataLength(waveOf({ds64Chunk(0, 0), waveFormat(), waveData()}, RiffKind::Rf64), 0),
         kFrames},
        {"RF64, data all ones, ds64 after the data",
         waveOf({waveFormat(), waveData(), ds64Chunk(0, packed().size())}, RiffKind::Rf64), kFrames},
        {"RF64, data all ones, ds64 and a LIST after the data",
         joined(waveOf({waveFormat(), waveData(), ds64Chunk(0, packed().size())}, RiffKind::Rf64), list), kFrames},
        {"RF64, data 800, ds64 1,600 after the data",
         withDataLength(waveOf({waveFormat(), waveData(), ds64Chunk(0, packed().size())}, RiffKind::Rf64), 800),
         kFrames},
        {"a placeholder, a tag after the RIFF", joined(waveOf({waveFormat(), allOnes}), id3v1Tag()), kFrames},
        {"a placeholder, a second WAV after the RIFF",
         joined(waveOf({waveFormat(), allOnes}), waveOf({waveFormat(), {"data", Bytes(1644, 0x55)}})), kFrames},
        {"a placeholder, a chunk after the RIFF", joined(waveOf({waveFormat(), allOnes}), list), kFrames},
        {"a placeholder, RF64 ds64 stating the container's end, a tag after",
         joined(waveOf({ds64Chunk(4 + 24 + 36 + 8 + packed().size(), UINT64_MAX), waveFormat(), waveData()},
                       RiffKind::Rf64),
                id3v1Tag()),
         kFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectFrames("unclosed.wav", c.bytes, c.frames);
    }

    // In RF64 without a ds64 chunk, bytes of the audio that read as one but
    // do not stand where the audio they would declare ends are audio.
    Bytes audio = packed();
    const Bytes fake = {'d', 's', '6', '4', 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    std::copy(fake.begin(), fake.end(), audio.begin() + 200);
    Bytes rf64 = waveOf({waveFormat(), {"data", audio, 0xFFFFFFFFu}});
    std::copy_n("RF64", 4, rf64.begin());
    rf64 = withRiffLength(rf64, 0xFFFFFFFFu);
    MakerFileFailure failure = MakerFileFailure::Silent;
    auto r = read("inside.wav", rf64, failure);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->pcm, packedToFloat(audio, 16));
}

// A placeholder AIFF sound chunk reads to the end of the file, bounded by
// the common chunk's frame count and by a true FORM length: another chunk
// after the audio or a tag after the form is not audio.
TEST_F(SoundChunksTest, AiffPlaceholdersStopAtEveryTrueLength) {
    FileChunk sound = aiffSound(bigEndian16(packed()));
    sound.declared = 0x7F000008u;
    const Bytes annotation = aiffOf({aiffCommon(), sound, {"ANNO", Bytes(20, 'a')}});
    expectFrames("annotated.aif", annotation, kFrames);
    // sox's placeholders in the common chunk and the form, then a true form
    // length and a tag after it.
    const Bytes piped = aiffOf({aiffCommon(0x1FC00000u), sound});
    expectFrames("tagged.aif", joined(piped, id3v1Tag()), kFrames);
    expectFrames("whole.aif", piped, kFrames);
}

// A common chunk long enough to hold a compression type is decoded by it, in
// a plain AIFF as in AIFF-C (as libsndfile reads it), whether the type ends
// the chunk (22 bytes) or a name follows (24 bytes and more); a type that is
// no sample encoding, or none at all, is declined. An AIFF-C common chunk of
// 18 bytes holds no type and is uncompressed.
TEST_F(SoundChunksTest, CompressionTypesAreReadWhereverTheyStand) {
    struct Encoding {
        const char* type;
        int bits;
        Bytes audio;
    };
    const Encoding encodings[] = {
        {"sowt", 16, packed()}, {"fl32", 32, floats32(true)}, {"twos", 16, bigEndian16(packed())}};
    for (const Encoding& e : encodings) {
        for (bool aifc : {false, true}) {
            const std::vector<std::pair<std::string, FileChunk>> commons = {
                {"22 bytes", aiffCommonTyped(e.type, e.bits)},
                {"24 bytes", {"COMM", aiffCommonBody(2, kFrames, e.bits, kRate, e.type)}},
                {"40 bytes", {"COMM", aiffCommonBody(2, kFrames, e.bits, kRate, e.type, "sixteen bytes...")}}};
            for (const auto& [what, common] : commons) {
                SCOPED_TRACE(std::string(e.type) + (aifc ? " AIFF-C, " : " AIFF, ") + what);
                expectFrames("typed.aif", aiffOf({common, aiffSound(e.audio)}, aifc), kFrames);
            }
        }
    }
    const Bytes be = bigEndian16(packed());
    expectFrames("aifc-18.aif", aiffOf({aiffCommon(), aiffSound(be)}, true), kFrames);
    for (bool aifc : {false, true}) {
        SCOPED_TRACE(aifc ? "AIFF-C" : "AIFF");
        expectRefused("ima4.aif", aiffOf({aiffCommonTyped("ima4"), aiffSound(be)}, aifc), ErrorCode::ModelInvalid,
                      kUnreadable);
        expectRefused("no-type.aif", aiffOf({aiffCommonTyped("\0\0\0\0"), aiffSound(be)}, aifc),
                      ErrorCode::ModelInvalid, kUnreadable);
    }
    // An AIFF-C common chunk whose type is cut short names nothing.
    FileChunk cut{"COMM", aiffCommonBody(2, kFrames, 16, kRate)};
    cut.body.insert(cut.body.end(), {'N', 'O'});
    expectRefused("cut-type.aif", aiffOf({cut, aiffSound(be)}, true), ErrorCode::ModelInvalid, kUnreadable);
}

// An AIFF rate is a real number (classic Macintosh sound runs at
// 22,254.545 Hz): the import rounds it to the nearest whole rate, where
// libsndfile would cut off its fraction. A rate that rounds to none from 1 Hz
// to the highest a WAV file may state (2^31 - 1), or is no number at all, is
// refused as unreadable, as a WAV file's rate of 0 is: never wrapped into
// a 32-bit rate (2^32 + 44,100 is not 44,100 Hz).
TEST_F(SoundChunksTest, AiffRatesAreRoundedAndRatesThatAreNoneRefused) {
    // The 80-bit extended number of the common chunk, written byte by byte.
    const auto rateBytes = [](std::uint16_t signAndExponent, std::uint64_t significand) {
        Bytes b;
        putBe(b, signAndExponent, 2);
        putBe(b, significand, 8);
        return b;
    };
    const auto withRate = [](FileChunk common, const Bytes& rate) {
        std::copy(rate.begin(), rate.end(), common.body.begin() + 8);
        return common;
    };
    const auto ofRate = [](double rate) {
        return FileChunk{"COMM", aiffCommonBody(2, kFrames, 16, rate)};
    };
    struct Case {
        const char* what;
        FileChunk common;
        std::uint32_t rate;  // 0: refused
    };
    const Case cases[] = {
        {"22,254.5454 Hz", ofRate(22254.5454), 22255},
        {"44,100.6 Hz", ofRate(44100.6), 44101},
        {"11,127.27 Hz", ofRate(11127.27), 11127},
        {"44,100 Hz", ofRate(44100), 44100},
        // 22,254.5454... as the Macintosh stores it: 0x400D, 0xADDD1745D1745D17.
        {"22,254.5454... bytes", withRate(aiffCommon(), rateBytes(0x400D, 0xADDD1745D1745D17u)), 22255},
        {"0.5 Hz", ofRate(0.5), 1},
        {"0.49 Hz", ofRate(0.49), 0},
        {"2^31 - 1 Hz and a little", ofRate(2147483647.49), 2147483647},
        {"2^31 - 0.5 Hz", ofRate(2147483647.5), 0},
        {"2^32 + 44,100 Hz", ofRate(4294967296.0 + 44100), 0},
        {"0", withRate(aiffCommon(), Bytes(10, 0)), 0},
        {"-44,100 Hz", withRate(aiffCommon(), rateBytes(0xC00E, 0xAC44000000000000u)), 0},
        {"the largest finite number", withRate(aiffCommon(), rateBytes(0x7FFE, ~std::uint64_t{0})), 0},
        {"the smallest number above 0", withRate(aiffCommon(), rateBytes(0x0000, 1)), 0},
        {"infinity", withRate(aiffCommon(), rateBytes(0x7FFF, 0x8000000000000000u)), 0},
        {"-infinity", withRate(aiffCommon(), rateBytes(0xFFFF, 0x8000000000000000u)), 0},
        {"not a number", withRate(aiffCommon(), rateBytes(0x7FFF, 0xC000000000000000u)), 0},
    };
    const Bytes be = bigEndian16(packed());
    for (const Case& c : cases) {
        for (bool aifc : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (aifc ? ", AIFF-C" : ", AIFF"));
            const Bytes file = aiffOf({c.common, aiffSound(be)}, aifc);
            if (c.rate == 0) {
                expectRefused("rate.aif", file, ErrorCode::ModelInvalid, kUnreadable);
                continue;
            }
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = read("rate.aif", file, failure);
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->rate, c.rate);
            EXPECT_EQ(r->pcm, packedToFloat(packed(), 16));
        }
    }
}

// WAVE_FORMAT_EXTENSIBLE names its encoding in a GUID written in the file's
// byte order: a RIFX file's is big-endian.
TEST_F(SoundChunksTest, ExtensibleSubFormatsInEitherByteOrder) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "RIFX" : "RIFF");
        const RiffKind kind = bigEndian ? RiffKind::Rifx : RiffKind::Riff;
        expectFrames("pcm16.wav",
                     waveOf({extensibleFormat(1, 16, bigEndian), {"data", bigEndian ? bigEndian16(packed()) : packed()}},
                            kind),
                     kFrames);
        expectFrames("pcm24.wav", waveOf({extensibleFormat(1, 24, bigEndian), {"data", wide24(bigEndian)}}, kind),
                     kFrames);
        expectFrames("float.wav", waveOf({extensibleFormat(3, 32, bigEndian), {"data", floats32(bigEndian)}}, kind),
                     kFrames);
        expectRefused("adpcm.wav", waveOf({extensibleFormat(2, 4, bigEndian), {"data", packed()}}, kind),
                      ErrorCode::ModelInvalid, kUnreadable);
    }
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
        {"aifc-long-name-cut-100-frames.aif", 0, kCutShort},
        {"float-whole-then-short-peak.wav", 400, nullptr},
        {"aiff-sound-longer-than-common.aiff", 400, nullptr},
        {"markers-2000-before-audio.wav", 400, nullptr},
        {"list-length-wraps-hang.wav", 0, kUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = tw6::test::readFile(std::string(tw6::test::fixturesDir()) + "/audio-edges/" + c.file);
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

// Files as real writers leave them (tests/fixtures/audio-edges-2, with a
// README): each reads to exactly the samples its bytes hold at the place
// the README names.
TEST_F(SoundChunksTest, AudioEdgeFixturesOfWriters) {
    struct Case {
        const char* file;
        std::size_t frames;
        int bits;
        bool bigEndian;
        std::size_t offset;
        std::uint32_t rate;
    };
    const Case cases[] = {
        {"sf-aifc-le24-42n1.aif", 4096, 24, false, 72, 44100},
        {"unclosed-data0-riff8.wav", 400, 16, false, 44, 44100},
        {"rf64-data32-0-ds64-1600.wav", 400, 16, false, 80, 44100},
        {"aiff-comm22-sowt-in-plain-aiff.aiff", 400, 16, false, 58, 44100},
        {"placeholder-data-id3v1-after-riff.wav", 400, 16, false, 44, 44100},
        {"rifx-extensible-pcm24.wav", 400, 24, true, 68, 48000},
        {"aifc-comm-18.aif", 400, 16, true, 66, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = tw6::test::readFile(std::string(tw6::test::fixturesDir()) + "/audio-edges-2/" + c.file);
        ASSERT_FALSE(bytes.empty());
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = read(std::string("edge") + std::string(c.file).substr(std::string(c.file).rfind('.')), bytes, failure);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->channels, 2u);
        EXPECT_EQ(r->rate, c.rate);
        EXPECT_EQ(r->pcm, samplesAt(bytes, c.offset, 2 * c.frames, c.bits, c.bigEndian));
    }
}

// An AIFF length counts only where it is true, that is, where it describes
// audio the file holds: a common chunk's frame count of 0 (a writer that
// never went back) or one far beyond what the import reads (a placeholder),
// a sound chunk length of 0 or 8 (its offset fields alone) with audio after
// it, or all ones, a form length of 0. The audio then runs to the first
// true bound, and never into a chunk
// or a tag that follows it. Each combination, with nothing after the
// audio, with a chunk after it inside the form, and with an ID3v1 tag
// after the form, reads to exactly the take.
TEST_F(SoundChunksTest, AiffLengthsCountOnlyWhereTheyAreTrue) {
    const Bytes be = bigEndian16(packed());
    const std::pair<const char*, std::uint32_t> commons[] = {
        {"COMM 0", 0}, {"COMM true", kFrames}, {"COMM placeholder", 0x1FC00000u}};
    const std::pair<const char*, std::optional<std::uint32_t>> sounds[] = {
        {"SSND 0", 0u}, {"SSND 8 (its fields alone)", 8u}, {"SSND true", std::nullopt}, {"SSND placeholder", 0xFFFFFFFFu}};
    enum class After { Nothing, Chunk, Tag };
    for (const auto& [commonName, frames] : commons) {
        for (const auto& [soundName, soundLength] : sounds) {
            for (bool formTrue : {false, true}) {
                for (After after : {After::Nothing, After::Chunk, After::Tag}) {
                    SCOPED_TRACE(std::string(commonName) + ", " + soundName + (formTrue ? ", FORM true" : ", FORM 0") +
                                 (after == After::Nothing ? "" : after == After::Chunk ? ", a chunk after" : ", a tag after"));
                    FileChunk sound = aiffSound(be);
                    sound.declared = soundLength;
                    Chunks chunks = {aiffCommon(frames), sound};
                    if (after == After::Chunk) chunks.push_back({"ANNO", Bytes(30, 'a')});
                    Bytes bytes = aiffOf(chunks);
                    if (!formTrue) bytes = withFormLength(bytes, 0);
                    if (after == After::Tag) bytes = joined(bytes, id3v1Tag());
                    expectFrames("lengths.aif", bytes, kFrames);
                }
            }
        }
    }
    // No audio at all: a sound chunk that is empty indeed, or followed by
    // nothing but chunks, a placeholder with nothing after it, and a crafted
    // offset that puts the audio of unset length past the end of the file.
    FileChunk fieldsOnly{"SSND", Bytes(8, 0)};
    FileChunk unsetEmpty{"SSND", Bytes(8, 0), 0xFFFFFFFFu};
    FileChunk pastTheEnd{"SSND", {}, 0xFFFFFFFFu};
    putBe(pastTheEnd.body, 0xFFFFFFF0u, 4);
    putBe(pastTheEnd.body, 0, 4);
    pastTheEnd.body.insert(pastTheEnd.body.end(), be.begin(), be.end());
    for (const auto& [what, bytes] : std::vector<std::pair<const char*, Bytes>>{
             {"SSND 8", aiffOf({aiffCommon(0), fieldsOnly})},
             {"SSND 0, then a chunk", aiffOf({aiffCommon(0), {"SSND", {}}, {"ANNO", Bytes(30, 'a')}})},
             {"SSND placeholder, FORM 0, no bytes after its fields", withFormLength(aiffOf({aiffCommon(0), unsetEmpty}), 0)},
             {"SSND placeholder, FORM 0, an offset of 0xFFFFFFF0", withFormLength(aiffOf({aiffCommon(0), pastTheEnd}), 0)},
             {"SSND placeholder, FORM 0, COMM true, an offset of 0xFFFFFFF0",
              withFormLength(aiffOf({aiffCommon(), pastTheEnd}), 0)}}) {
        SCOPED_TRACE(what);
        expectFrames("empty.aif", bytes, 0);
    }
}

// Where the audio runs to the end (a placeholder or unset length, and no
// true container length), nothing a writer or tagger puts after it is read
// as audio: an ID3v1 tag, an ID3v2 tag (with or without a footer), both, a
// second WAV or AIFF file, a chunk, or a chunk and a tag.
TEST_F(SoundChunksTest, WhatFollowsAudioOfUnsetLengthIsNotAudio) {
    const Bytes be = bigEndian16(packed());
    const Bytes list = [] {
        Bytes b = {'L', 'I', 'S', 'T'};
        const Chunks info = listInfo(3);
        putLe(b, info[0].body.size(), 4);
        b.insert(b.end(), info[0].body.begin(), info[0].body.end());
        return b;
    }();
    const Bytes annotation = [] {
        Bytes b = {'A', 'N', 'N', 'O'};
        putBe(b, 31, 4);
        b.resize(b.size() + 32, 'a');  // with its pad byte
        return b;
    }();
    const Bytes secondWave = waveOf({waveFormat(), {"data", Bytes(1644, 0x55)}});
    const Bytes secondAiff = aiffOf({aiffCommon(), aiffSound(Bytes(1600, 0x55))});
    struct Trailer {
        const char* what;
        Bytes wave;  // after a WAV file
        Bytes aiff;  // after an AIFF file
    };
    const Trailer trailers[] = {
        {"an ID3v1 tag", id3v1Tag(), id3v1Tag()},
        {"an ID3v2 tag", id3v2Tag(300), id3v2Tag(300)},
        {"an ID3v2 tag with a footer", id3v2Tag(301, true), id3v2Tag(301, true)},
        {"an ID3v2 and an ID3v1 tag", joined(id3v2Tag(300), id3v1Tag()), joined(id3v2Tag(300), id3v1Tag())},
        {"a second WAV file", secondWave, secondWave},
        {"a second AIFF file", secondAiff, secondAiff},
        {"a second WAV file after an ID3v2 tag", joined(id3v2Tag(200), secondWave), joined(id3v2Tag(200), secondWave)},
        {"a chunk", list, annotation},
        {"a chunk and an ID3v1 tag", joined(list, id3v1Tag()), joined(annotation, id3v1Tag())},
    };
    for (const Trailer& t : trailers) {
        for (std::uint32_t length : {0u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(t.what) + (length == 0 ? " after data 0" : " after a placeholder"));
            FileChunk data = waveData();
            data.declared = length;
            expectFrames("unset.wav", joined(withRiffLength(waveOf({waveFormat(), data}), length), t.wave), kFrames);
            FileChunk sound = aiffSound(be);
            sound.declared = length;
            expectFrames("unset.aif", joined(withFormLength(aiffOf({aiffCommon(0), sound}), length), t.aiff), kFrames);
        }
    }
}

// Audio of unset length is whole frames: a partial frame at its end is
// dropped. A zero byte that makes it even is the pad byte only in 8-bit mono
// where a zero byte is loud (WAV's unsigned bytes, AIFF-C's raw bytes, A-law
// and mu-law); in AIFF's signed bytes it is silence, a sample like any other.
TEST_F(SoundChunksTest, AudioOfUnsetLengthIsWholeFramesAndDropsAPadByteOnlyWhereZeroIsLoud) {
    struct Case {
        const char* what;
        bool aiff;
        int bits;
        int channels;
        Bytes audio;  // as the file holds it, up to its end
        std::vector<float> values;
        const char* aifcType = nullptr;  // an AIFF-C compression type
    };
    // A-law's two codes nearest silence, 8/32768 either way.
    constexpr float kAlawLeast = 8.0f / 32768.0f;
    const Case cases[] = {
        {"8-bit mono WAV, 5 samples and a pad byte", false, 8, 1, {0x80, 0xC0, 0x40, 0xFF, 0x81, 0x00},
         {0.0f, 0.5f, -0.5f, 0.9921875f, 0.0078125f}},
        {"8-bit mono WAV, 6 samples", false, 8, 1, {0x80, 0xC0, 0x40, 0xFF, 0x81, 0x01},
         {0.0f, 0.5f, -0.5f, 0.9921875f, 0.0078125f, -0.9921875f}},
        {"8-bit mono AIFF, 6 samples ending in silence", true, 8, 1, {0x00, 0x40, 0xC0, 0x7F, 0x01, 0x00},
         {0.0f, 0.5f, -0.5f, 0.9921875f, 0.0078125f, 0.0f}},
        {"16-bit stereo WAV, 2 frames and 3 bytes of a third", false, 16, 2,
         {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0, 0x00, 0x10, 0x00},
         {0.5f, -0.5f, 0.25f, -0.25f}},
        {"16-bit mono AIFF, 1 sample and a byte of another", true, 16, 1, {0x40, 0x00, 0x20}, {0.5f}},
        {"24-bit mono AIFF, 2 samples and a pad byte", true, 24, 1, {0x40, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00},
         {0.5f, -0.5f}},
        {"8-bit mono AIFF-C raw, 5 samples and a pad byte", true, 8, 1, {0x80, 0xC0, 0x40, 0xFF, 0x81, 0x00},
         {0.0f, 0.5f, -0.5f, 0.9921875f, 0.0078125f}, "raw "},
        {"mono AIFF-C mu-law, 5 samples and a pad byte", true, 8, 1, {0xFF, 0x80, 0xFF, 0xFF, 0xFF, 0x00},
         {0.0f, 32124.0f / 32768.0f, 0.0f, 0.0f, 0.0f}, "ulaw"},
        {"mono AIFF-C A-law, 5 samples and a pad byte", true, 8, 1, {0xD5, 0x55, 0xD5, 0xD5, 0xD5, 0x00},
         {kAlawLeast, -kAlawLeast, kAlawLeast, kAlawLeast, kAlawLeast}, "alaw"},
        {"mono AIFF-C mu-law, 6 samples", true, 8, 1, {0xFF, 0x80, 0xFF, 0xFF, 0xFF, 0x7F},
         {0.0f, 32124.0f / 32768.0f, 0.0f, 0.0f, 0.0f, 0.0f}, "ulaw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes;
        if (c.aiff) {
            FileChunk sound = aiffSound(c.audio);
            sound.declared = 0;
            FileChunk common{"COMM", c.aifcType != nullptr ? aiffCommonBody(c.channels, 0, c.bits, kRate, c.aifcType)
                                                           : aiffCommonBody(c.channels, 0, c.bits, kRate)};
            bytes = withFormLength(aiffOf({common, sound}, c.aifcType != nullptr), 0);
        } else {
            bytes = withRiffLength(waveOf({{"fmt ", waveFormatBody(1, c.channels, c.bits, kRate)}, {"data", c.audio, 0xFFFFFFFFu}}), 0);
        }
        // Neither builder adds a pad byte to an odd chunk at the end of the file here.
        const std::size_t head = !c.aiff ? 44 : c.aifcType == nullptr ? 54 : 72;
        while (bytes.size() > head + c.audio.size()) bytes.pop_back();
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = read(c.aiff ? "frames.aif" : "frames.wav", bytes, failure);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->pcm, c.values);
    }
}

// RF64 whose ds64 chunk a writer appended after the audio, with metadata
// after it that leaves the ds64 chunk 1 KB, 64 KB and 1 MB from the end of
// the file, and that was cut short, so that nothing after the ds64 chunk
// leads to the end: the ds64 chunk is found where the audio it declares
// ends, however far from the end that is, its length decides, and neither
// the ds64 chunk nor what follows it is audio.
TEST_F(SoundChunksTest, Ds64AfterTheAudioIsFoundWhereverItStands) {
    for (std::size_t fromEnd : {std::size_t{1000}, std::size_t{64} << 10, std::size_t{1} << 20}) {
        SCOPED_TRACE(fromEnd);
        const FileChunk ds64 = ds64Chunk(0, packed().size());
        const std::size_t junkBytes = fromEnd - 8 - ds64.body.size() - 8;
        const FileChunk cutJunk{"JUNK", Bytes(junkBytes, 0x20), static_cast<std::uint32_t>(junkBytes + 4096)};
        const Bytes rf64 = waveOf({waveFormat(), waveData(), ds64, cutJunk}, RiffKind::Rf64);
        const auto ds64At = std::search(rf64.begin(), rf64.end(), std::begin("ds64"), std::end("ds64") - 1);
        ASSERT_EQ(static_cast<std::size_t>(rf64.end() - ds64At), fromEnd);
        expectFrames("ds64-after.wav", rf64, kFrames);
        expectFrames("ds64-after-data0.wav", withDataLength(rf64, 0), kFrames);
    }

    // 8-bit mono of an odd number of frames: the ds64 chunk stands after the
    // audio's pad byte.
    Bytes audio(101);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(0x41 + i);
    const Bytes odd =
        waveOf({{"fmt ", waveFormatBody(1, 1, 8, kRate)}, {"data", audio}, ds64Chunk(0, audio.size())}, RiffKind::Rf64);
    MakerFileFailure failure = MakerFileFailure::Silent;
    auto r = read("ds64-after-odd.wav", odd, failure);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->pcm, valuesAt(odd, 44, audio.size(), "u8"));
}

using tw6::test::CountingStream;

// Audio of unset length far over the limit (sparse files of gigabytes: a
// WAV whose data length is unset, an AIFF whose sound chunk says 0) is told
// too long from the bytes to the end of the file, before anything is looked
// for in them: the reader reads its head and its last bytes, not the
// gigabytes, and the file is refused as too long.
TEST_F(SoundChunksTest, AudioFarOverTheLimitIsRefusedHavingReadLittle) {
    const Bytes mono16 = waveFormatBody(1, 1, 16, kRate);
    FileChunk unsetData{"data", {}, 0xFFFFFFFFu};
    FileChunk zeroData{"data", {}, 0u};
    FileChunk zeroSound{"SSND", Bytes(8, 0), 0u};
    struct Case {
        const char* what;
        Bytes head;
        std::uintmax_t size;
        SoundChunks::Container container;
    };
    const Case cases[] = {
        {"3 GiB WAV, data and RIFF all ones", withRiffLength(waveOf({{"fmt ", mono16}, unsetData}), 0xFFFFFFFFu),
         std::uintmax_t{3} << 30, SoundChunks::Container::Wav},
        {"3 GiB WAV, data 0", withRiffLength(waveOf({{"fmt ", mono16}, zeroData}), 0), std::uintmax_t{3} << 30,
         SoundChunks::Container::Wav},
        {"2 GiB AIFF, SSND 0", withFormLength(aiffOf({aiffCommon(0), zeroSound}), 0), std::uintmax_t{2} << 30,
         SoundChunks::Container::Aiff},
    };
    // The most a read needs here: the head, the last bytes, and libsndfile's
    // look at the head it is shown; far below the 128 MiB of 16-bit audio
    // at the limit, and below the trailers looked through where a file is
    // not too long.
    constexpr juce::int64 kMostRead = juce::int64{1} << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(c.container == SoundChunks::Container::Wav ? "huge.wav" : "huge.aif");
        tw6::test::writeFile(path, c.head);
        std::filesystem::resize_file(path, c.size);
        SndfileAudioFormat format(c.container);
        CountingStream stream(path);
        std::unique_ptr<juce::AudioFormatReader> opened(format.createReaderWithin(&stream, false, kMaxDecodedValues));
        ASSERT_NE(opened, nullptr);
        EXPECT_GT(opened->lengthInSamples, kMaxDecodedValues);
        opened->input = nullptr;  // the stream is this test's
        EXPECT_LE(stream.bytesRead(), kMostRead);
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto refused = tw6::test::finishWithin("reading " + std::string(c.what), [&] { return reader.read(path, failure); });
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(failure, MakerFileFailure::TooLong);
        EXPECT_EQ(refused.error().message, "Sample exceeds the 256 MB decoded-audio limit");
        std::filesystem::remove(path);
    }
}

// Audio of unset length at the limit and one frame over it, with a trailer
// after it (a reader with a small limit stands in for 256 MB): the trailer
// is not counted, and the frame over is.
TEST_F(SoundChunksTest, TheLimitCountsAudioOfUnsetLengthWithoutItsTrailer) {
    const AudioReader small = formats.reader(2 * kFrames);
    const Bytes be = bigEndian16(packed());
    for (std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        Bytes audio = packed();
        audio.resize(audio.size() + 4 * extra, 0x11);
        FileChunk data{"data", audio, 0xFFFFFFFFu};
        Bytes beAudio = be;
        beAudio.resize(be.size() + 4 * extra, 0x11);
        FileChunk sound = aiffSound(beAudio);
        sound.declared = 0;
        for (const auto& [name, bytes] : std::vector<std::pair<const char*, Bytes>>{
                 {"limit.wav", joined(withRiffLength(waveOf({waveFormat(), data}), 0), id3v2Tag(3000))},
                 {"limit.aif", joined(withFormLength(aiffOf({aiffCommon(0), sound}), 0), id3v2Tag(3000, true))}}) {
            SCOPED_TRACE(std::string(name) + (extra ? ", a frame over the limit" : ", at the limit"));
            const std::string path = dir.file(name);
            tw6::test::writeFile(path, bytes);
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = small.read(path, failure);
            if (extra == 0) {
                ASSERT_TRUE(r.ok()) << r.error().message;
                EXPECT_EQ(r->pcm, packedToFloat(packed(), 16));
            } else {
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(failure, MakerFileFailure::TooLong);
            }
        }
    }
}

// The names a fixture is read under: its own, the other container's, MP3's
// and none at all, since the content decides how a file is read.
std::vector<std::string> namesOfEveryKind(const std::string& file) {
    const std::string ext = file.substr(file.rfind('.'));
    return {"edge" + ext, ext == ".wav" ? "edge.aif" : "edge.wav", "edge.mp3", "edge"};
}

// Files from pipes, unclosed recordings, taggers and damaged heads
// (tests/fixtures/audio-edges-3, with a README): each reads to exactly the
// samples its bytes hold at the place the README names, or is refused as
// its README says.
TEST_F(SoundChunksTest, AudioEdgeFixturesOfPipesTaggersAndDamagedHeads) {
    struct Case {
        const char* file;
        std::size_t frames;  // 0: refused with `failure`
        bool bigEndian;
        std::size_t offset;
        MakerFileFailure failure;
    };
    const Case cases[] = {
        {"ffmpeg-aiff-to-pipe.aiff", 4410, true, 54, {}},
        {"aiff-comm0-ssnd-placeholder.aiff", 4410, true, 54, {}},
        {"aifc-little-endian-head.aif", 0, false, 0, MakerFileFailure::Unreadable},
        {"id3v2-before-riff.wav", 4410, false, 792, {}},
        {"unclosed-data0-riff0-id3v1-after.wav", 4410, false, 44, {}},
        {"empty-data-id3v1-after.wav", 0, false, 0, MakerFileFailure::NoAudio},
        {"rf64-ds64-after-audio-70k-before-end.wav", 4410, false, 44, {}},
    };
    for (const Case& c : cases) {
        const Bytes bytes = tw6::test::readFile(std::string(tw6::test::fixturesDir()) + "/audio-edges-3/" + c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        for (const std::string& name : namesOfEveryKind(c.file)) {
            SCOPED_TRACE(std::string(c.file) + " as " + name);
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = read(name, bytes, failure);
            if (c.frames == 0) {
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(failure, c.failure);
                continue;
            }
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->channels, 2u);
            EXPECT_EQ(r->rate, 44100u);
            EXPECT_EQ(r->pcm, samplesAt(bytes, c.offset, 2 * c.frames, 16, c.bigEndian));
        }
    }
}

// Audio of unset length from a converter writing into a pipe whose last
// samples look like something else (tests/fixtures/audio-edges-4, with a
// README): a float sample whose bytes are printable followed by a sample of
// 0.0, as a chunk head of length 0 would read; signed 8-bit audio ending in
// silence, a zero byte where a pad byte could stand. Every sample is audio,
// under every name.
TEST_F(SoundChunksTest, AudioEdgeFixturesWhoseLastSamplesLookLikeSomethingElse) {
    struct Case {
        const char* file;
        std::size_t frames;
        std::size_t offset;
        const char* encoding;
        std::vector<float> last;
    };
    const Case cases[] = {
        {"f32-ends-printable-then-zero.wav", 1001, 102, "f32le", {0.188725486f, 0.0f}},  // bytes 41 41 41 3E, then 0
        {"s8-even-ends-silent.aiff", 1000, 54, "s8", {0.0f}},
    };
    for (const Case& c : cases) {
        const Bytes bytes = tw6::test::readFile(std::string(tw6::test::fixturesDir()) + "/audio-edges-4/" + c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        ASSERT_EQ(bytes.size(), c.offset + c.frames * (c.encoding[0] == 'f' ? 4 : 1)) << c.file;
        for (const std::string& name : namesOfEveryKind(c.file)) {
            SCOPED_TRACE(std::string(c.file) + " as " + name);
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = read(name, bytes, failure);
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->channels, 1u);
            EXPECT_EQ(r->rate, 44100u);
            ASSERT_EQ(r->pcm.size(), c.frames);
            EXPECT_EQ(r->pcm, valuesAt(bytes, c.offset, c.frames, c.encoding));
            EXPECT_EQ(std::vector<float>(r->pcm.end() - static_cast<long>(c.last.size()), r->pcm.end()), c.last);
        }
    }
}

// Lengths that a file states truly, and chunk heads that are not audio
// (tests/fixtures/audio-edges-5, with a README): an AIFF whose common
// chunk's frame count is true, its sound chunk's length unset, whose last
// samples spell a trailing chunk; an empty data chunk followed by the data
// chunk that holds the audio; a chunk after odd-length audio without its
// pad byte. Each reads to exactly the samples at the place the README names
// (its closed twin's), under every name.
TEST_F(SoundChunksTest, AudioEdgeFixturesOfTrueLengthsAndChunkHeads) {
    struct Case {
        const char* file;
        std::size_t frames;
        std::size_t channels;
        std::size_t offset;
        const char* encoding;
    };
    const Case cases[] = {
        {"comm-true-closed.aiff", 100, 1, 54, "s16be"},         {"comm-true-ssnd0.aiff", 100, 1, 54, "s16be"},
        {"comm-true-ssnd8.aiff", 100, 1, 54, "s16be"},          {"data0-then-data.wav", 400, 2, 52, "s16le"},
        {"u8-odd-nopad-list-closed.wav", 101, 1, 44, "u8"},     {"u8-odd-nopad-list-unset.wav", 101, 1, 44, "u8"},
        {"s24-odd-nopad-list-closed.wav", 101, 1, 44, "s24le"}, {"s24-odd-nopad-list-unset.wav", 101, 1, 44, "s24le"},
    };
    for (const Case& c : cases) {
        const Bytes bytes = tw6::test::readFile(std::string(tw6::test::fixturesDir()) + "/audio-edges-5/" + c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        for (const std::string& name : namesOfEveryKind(c.file)) {
            SCOPED_TRACE(std::string(c.file) + " as " + name);
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = read(name, bytes, failure);
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->channels, c.channels);
            EXPECT_EQ(r->pcm, valuesAt(bytes, c.offset, c.frames * c.channels, c.encoding));
        }
    }
}

// What converters and decoders write into a pipe, where they can neither
// know nor go back to fill in a length (tests/fixtures/writer-pipes, with a
// README and the script that made them): every width each writes reads to
// exactly the samples its bytes hold.
TEST_F(SoundChunksTest, WritersPipeOutputReadsExactly) {
    struct Case {
        const char* file;
        std::size_t offset;
        const char* encoding;
    };
    const Case cases[] = {
        {"ffmpeg-pcm_u8.wav", 44, "u8"},         {"ffmpeg-pcm_s16le.wav", 44, "s16le"},
        {"ffmpeg-pcm_s24le.wav", 68, "s24le"},   {"ffmpeg-pcm_s32le.wav", 68, "s32le"},
        {"ffmpeg-pcm_f32le.wav", 68, "f32le"},   {"ffmpeg-pcm_f64le.wav", 68, "f64le"},
        {"ffmpeg-pcm_s8.aiff", 54, "s8"},        {"ffmpeg-pcm_s16be.aiff", 54, "s16be"},
        {"ffmpeg-pcm_s24be.aiff", 54, "s24be"},  {"ffmpeg-pcm_s32be.aiff", 54, "s32be"},
        {"ffmpeg-pcm_f32be.aiff", 72, "f32be"},  {"ffmpeg-pcm_f64be.aiff", 72, "f64be"},
        {"flac-8.wav", 44, "u8"},                {"flac-16.wav", 44, "s16le"},
        {"flac-24.wav", 68, "s24le"},            {"flac-8.aiff", 54, "s8"},
        {"flac-16.aiff", 54, "s16be"},           {"flac-24.aiff", 54, "s24be"},
        {"mpg123-u8.wav", 44, "u8"},             {"mpg123-s16.wav", 44, "s16le"},
        {"mpg123-s32.wav", 44, "s32le"},         {"mpg123-f32.wav", 58, "f32le"},
        {"lame-s16.wav", 44, "s16le"},
    };
    constexpr std::size_t kWrittenFrames = 845;
    for (const Case& c : cases) {
        const Bytes bytes = tw6::test::readFile(std::string(tw6::test::fixturesDir()) + "/writer-pipes/" + c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        for (const std::string& name : {std::string("piped") + (c.file[std::strlen(c.file) - 1] == 'f' ? ".aiff" : ".wav"),
                                        std::string("piped")}) {
            SCOPED_TRACE(std::string(c.file) + " as " + name);
            MakerFileFailure failure = MakerFileFailure::Silent;
            auto r = read(name, bytes, failure);
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->channels, 2u);
            EXPECT_EQ(r->rate, 44100u);
            EXPECT_EQ(r->pcm, valuesAt(bytes, c.offset, 2 * kWrittenFrames, c.encoding));
        }
    }
}

// A tagger puts an ID3v2 tag (or two) before the container: the container
// after it is read, whatever the file is named.
TEST_F(SoundChunksTest, Id3v2TagsBeforeTheContainerAreSteppedOver) {
    const Bytes be = bigEndian16(packed());
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"ID3v2 before RIFF", joined(id3v2Tag(500), waveOf({waveFormat(), waveData()}))},
        {"ID3v2 with a footer before RIFF", joined(id3v2Tag(500, true), waveOf({waveFormat(), waveData()}))},
        {"ID3v2 before RF64", joined(id3v2Tag(500), waveOf({waveFormat(), waveData()}, RiffKind::Rf64))},
        {"ID3v2 before FORM", joined(id3v2Tag(500), aiffOf({aiffCommon(), aiffSound(be)}))},
        {"two ID3v2 tags before AIFF-C", joined(joined(id3v2Tag(40), id3v2Tag(500, true)),
                                               aiffOf({aiffCommon(kFrames, "NONE"), aiffSound(be)}, true))},
        {"ID3v2 before an unclosed RIFF, ID3v1 after",
         joined(joined(id3v2Tag(500), withDataLength(withRiffLength(waveOf({waveFormat(), waveData()}), 0), 0)),
                id3v1Tag())},
    };
    for (const Case& c : cases) {
        for (const char* name : {"tagged.wav", "tagged.aif", "tagged.mp3", "tagged"}) {
            SCOPED_TRACE(std::string(c.what) + " as " + name);
            expectFrames(name, c.bytes, kFrames);
        }
    }
}

// What the walk finds in a stream, and that it leaves the stream where it
// stood.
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
