// Where audio of unset length ends, in WAV and AIFF alike: too long is told
// in whole frames and a file over the limit is refused, never cut to it; a
// chunk ends the audio only after whole frames (or whole frames of an odd
// length and their pad byte), at an odd offset as at an even one; what a
// true frame count declares is audio whatever it spells; a chain of
// trailers is followed wherever its links of up to 8 MiB cross; a data head
// after an empty data chunk holds the audio only where it leads on; and the
// search reads what it looks through once, whatever a crafted file holds.
#include "editing/AudioContent.h"
#include "editing/AudioReader.h"
#include "editing/SndfileAudioFormat.h"

#include "support/AudioFiles.h"
#include "support/CountingStream.h"
#include "support/LibraryFiles.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tw6::maker {
namespace {

using core::usertext::MakerFileFailure;
using tw6::test::aiffCommonBody;
using tw6::test::aiffOf;
using tw6::test::chunkOf;
using tw6::test::id3v1Tag;
using tw6::test::id3v2Tag;
using tw6::test::CountingStream;
using tw6::test::FileChunk;
using tw6::test::putBe;
using tw6::test::putLe;
using tw6::test::waveFormatBody;
using tw6::test::waveOf;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kRate = 44100;

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void setField(Bytes& b, std::size_t at, std::uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (bigEndian ? 24 - 8 * i : 8 * i));
}

// The head of a WAV of integer PCM, up to its data chunk's head: with true
// lengths for `audioBytes` of audio and `afterBytes` after the data chunk,
// or as a writer into a pipe leaves it (RIFF and data lengths all ones).
Bytes waveHead(int channels, int bits, std::size_t audioBytes, std::size_t afterBytes, bool unset) {
    Bytes b = waveOf({{"fmt ", waveFormatBody(1, channels, bits, kRate)}, {"data", {}, 0u}});
    setField(b, 4, unset ? 0xFFFFFFFFu : static_cast<std::uint32_t>(b.size() - 8 + audioBytes + afterBytes), false);
    setField(b, b.size() - 4, unset ? 0xFFFFFFFFu : static_cast<std::uint32_t>(audioBytes), false);
    return b;
}

// The head of an AIFF up to its audio: a common chunk of `frames` (0: unset)
// and a sound chunk whose length is true, or 0 with a form length of 0 as a
// writer that never went back leaves them.
Bytes aiffHead(int channels, int bits, std::uint32_t frames, std::size_t audioBytes, std::size_t afterBytes, bool unset) {
    Bytes b = aiffOf({{"COMM", aiffCommonBody(channels, frames, bits, kRate)}, {"SSND", Bytes(8, 0), 0u}});
    setField(b, 4, unset ? 0u : static_cast<std::uint32_t>(b.size() - 8 + audioBytes + afterBytes), true);
    setField(b, b.size() - 12, unset ? 0u : static_cast<std::uint32_t>(8 + audioBytes), true);
    return b;
}

class AudioEndTest : public ::testing::Test {
protected:
    AudioFormats formats;
    tw6::test::TempDir dir;

    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.file(name);
        tw6::test::writeFile(path, bytes);
        return path;
    }

    // A file of `head`, then `audioBytes` zero bytes left as a hole, then
    // `tail`: gigabytes of audio cost no disk.
    std::string writeSparse(const std::string& name, const Bytes& head, std::uintmax_t audioBytes, const Bytes& tail) {
        const std::string path = write(name, head);
        std::filesystem::resize_file(path, head.size() + audioBytes);
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
        return path;
    }

    // A file of `size` bytes holding `pieces` at their offsets and zero
    // bytes left as holes between them: megabytes of chunk bodies cost no
    // disk.
    std::string writeSparseParts(const std::string& name, std::uintmax_t size,
                                 const std::vector<std::pair<std::uintmax_t, Bytes>>& pieces) {
        const std::string path = write(name, {});
        std::filesystem::resize_file(path, size);
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        for (const auto& [at, bytes] : pieces) {
            out.seekp(static_cast<std::streamoff>(at));
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        return path;
    }

    tw6::fmt::Result<Sample> read(const std::string& path, std::int64_t mostValues = kMaxDecodedValues) {
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = formats.reader(mostValues).read(path, failure);
        lastFailure = failure;
        return r;
    }

    MakerFileFailure lastFailure = MakerFileFailure::Silent;
};

// Audio of unset length at a small limit whose bytes, less everything that
// could be a trailer, are two bytes over the limit's whole frames: the file
// holds more than the limit, and is refused as too long, never imported cut
// to the limit. One more frame is told too long from the size of the file
// alone, having read far less than the bytes a trailer may take.
TEST_F(AudioEndTest, AudioThatMayBeOverTheLimitIsRefusedNeverCut) {
    constexpr std::int64_t kLimit = 800;  // values: 400 stereo frames, 800 mono
    constexpr std::int64_t kWindow = kMostBytesBesideAudio;
    struct Case {
        const char* what;
        bool aiff;
        int channels;
        int bits;
        Bytes after;  // a pad byte, a trailer
    };
    const Case cases[] = {
        {"16-bit stereo WAV from a pipe, a LIST chunk of 2 bytes after", false, 2, 16, chunkOf("LIST", {'a', 'b'}, false)},
        {"24-bit mono WAV from a pipe, odd frames and their pad byte", false, 1, 24, {0}},
        {"16-bit stereo AIFF, SSND 0, an ANNO chunk of 2 bytes after", true, 2, 16, chunkOf("ANNO", {'a', 'b'}, true)},
    };
    for (const Case& c : cases) {
        const std::int64_t frameBytes = c.channels * c.bits / 8;
        const std::int64_t mostFrames = kLimit / c.channels;
        const Bytes head = c.aiff ? aiffHead(c.channels, c.bits, 0, 0, 0, true) : waveHead(c.channels, c.bits, 0, 0, true);
        // The audio whose bytes, with what follows, are the window and the
        // limit's frames and two bytes more.
        const std::int64_t audioBytes = mostFrames * frameBytes + 2 + kWindow - static_cast<std::int64_t>(c.after.size());
        ASSERT_EQ(audioBytes % frameBytes, 0) << c.what;
        ASSERT_TRUE(c.after != Bytes{0} || audioBytes % 2 == 1) << c.what << ": the pad byte follows odd-length audio";
        for (std::int64_t more : {std::int64_t{0}, frameBytes - 2}) {
            SCOPED_TRACE(std::string(c.what) + (more == 0 ? ", two bytes over" : ", a frame over"));
            const std::string path = writeSparse(c.aiff ? "over.aif" : "over.wav", head,
                                                 static_cast<std::uintmax_t>(audioBytes + more), c.after);
            auto r = read(path, kLimit);
            ASSERT_FALSE(r.ok()) << r->pcm.size() / static_cast<std::size_t>(c.channels) << " frames imported";
            EXPECT_EQ(lastFailure, MakerFileFailure::TooLong);

            SndfileAudioFormat format(c.aiff ? SndfileAudioFormat::Container::Aiff : SndfileAudioFormat::Container::Wav);
            CountingStream stream(path);
            std::unique_ptr<juce::AudioFormatReader> opened(format.createReaderWithin(&stream, false, kLimit));
            ASSERT_NE(opened, nullptr);
            opened->input = nullptr;  // the stream is this test's
            EXPECT_GT(opened->lengthInSamples, mostFrames);
            // Two bytes over, what may be a trailer is looked through, once;
            // a frame over, nothing is.
            EXPECT_LE(stream.bytesRead(), more == 0 ? kWindow + (std::int64_t{1} << 20) : kWindow / 8);
            std::filesystem::remove(path);
        }
    }
}

// 101 frames of audio of unset length, then a trailer chunk, each laid out
// as a writer leaves it: the file reads as its closed twin (the same bytes
// with true lengths), to exactly the frames written. A chunk after whole
// frames ends the audio at an odd offset as at an even one; after whole
// frames of an odd length its pad byte stands between; the last chunk of a
// file may lack its pad byte. A chunk head the last samples spell at a place
// that does not follow whole frames is audio.
TEST_F(AudioEndTest, AChunkAfterWholeFramesEndsTheAudio) {
    constexpr std::size_t kFrames = 101;
    struct Case {
        const char* what;
        bool aiff;
        int channels;
        int bits;
        bool padByte;  // after odd-length audio
        Bytes trailer;
        std::size_t frames;
    };
    const Bytes info = chunkOf("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'K', 'i', 'c', 'k'}, false);
    const Bytes note = chunkOf("ANNO", {'K', 'i', 'c', 'k', '1', '2'}, true);
    const Case cases[] = {
        {"8-bit mono WAV, no pad byte, a LIST at an odd offset", false, 1, 8, false, info, kFrames},
        {"24-bit mono WAV, no pad byte, a LIST at an odd offset", false, 1, 24, false, info, kFrames},
        {"24-bit mono WAV, its pad byte, a LIST after", false, 1, 24, true, info, kFrames},
        {"8-bit mono AIFF, no pad byte, an ANNO at an odd offset", true, 1, 8, false, note, kFrames},
        {"24-bit mono AIFF, its pad byte, an ANNO after", true, 1, 24, true, note, kFrames},
        {"16-bit stereo WAV, a last LIST of odd length without its pad byte", false, 2, 16, false,
         chunkOf("LIST", {'I', 'N', 'F', 'O', 'x'}, false, false), kFrames},
        {"16-bit stereo AIFF, a last ANNO of odd length without its pad byte", true, 2, 16, false,
         chunkOf("ANNO", {'K', 'i', 'c', 'k', '!'}, true, false), kFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t frameBytes = static_cast<std::size_t>(c.channels * c.bits / 8);
        Bytes audio(kFrames * frameBytes);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(0x31 + i * 7);
        const Bytes after = joined(c.padByte ? Bytes{0} : Bytes{}, c.trailer);
        const auto file = [&](bool unset) {
            const Bytes head = c.aiff ? aiffHead(c.channels, c.bits, unset ? 0 : kFrames, audio.size(), after.size(), unset)
                                      : waveHead(c.channels, c.bits, audio.size(), after.size(), unset);
            return joined(joined(head, audio), after);
        };
        const std::string name = c.aiff ? "end.aif" : "end.wav";
        auto closed = read(write("closed-" + name, file(false)));
        ASSERT_TRUE(closed.ok()) << closed.error().message;
        ASSERT_EQ(closed->pcm.size(), c.frames * static_cast<std::size_t>(c.channels));
        auto unset = read(write("unset-" + name, file(true)));
        ASSERT_TRUE(unset.ok()) << unset.error().message;
        EXPECT_EQ(unset->pcm.size() / static_cast<std::size_t>(c.channels), c.frames);
        EXPECT_EQ(unset->pcm, closed->pcm);
    }

    // 16-bit mono whose last 11 bytes spell a LIST chunk of 3 bytes that
    // leads exactly to the end, at an odd offset: half a frame before it, so
    // it is audio.
    Bytes audio(2 * kFrames, 0x22);
    const Bytes spelt = chunkOf("LIST", {'a', 'b', 'c'}, false, false);
    std::copy(spelt.begin(), spelt.end(), audio.end() - static_cast<long>(spelt.size()));
    auto r = read(write("spelt.wav", joined(waveHead(1, 16, 0, 0, true), audio)));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->pcm.size(), kFrames);
}

// An AIFF whose common chunk's frame count is true, its sound chunk and
// form lengths unset (0, or 8 for the sound chunk's offset fields alone):
// the audio it declares is audio whatever its last samples spell (a chunk of
// a trailing kind leading to the end, an ID3v2 head, a second file's head).
TEST_F(AudioEndTest, WhatATrueFrameCountDeclaresIsAudio) {
    constexpr std::uint32_t kFrames = 100;
    struct Tail {
        const char* what;
        Bytes bytes;
    };
    const Tail tails[] = {
        {"ANNO", chunkOf("ANNO", {'a', 'b', 'c', 'd'}, true)},
        {"COMT", chunkOf("COMT", {0, 0}, true)},
        {"MARK", chunkOf("MARK", {0, 0, 0, 0, 0, 0}, true)},
        {"an ID3v2 head", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 'x', 'y'}},
        {"a FORM and COMM head", joined(Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F'},
                                        Bytes{'C', 'O', 'M', 'M', 0, 0, 0, 18})},
    };
    for (const Tail& t : tails) {
        Bytes audio(2 * kFrames);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(0x40 + i % 50);
        std::copy(t.bytes.begin(), t.bytes.end(), audio.end() - static_cast<long>(t.bytes.size()));
        auto closed = read(write("closed.aif", joined(aiffHead(1, 16, kFrames, audio.size(), 0, false), audio)));
        ASSERT_TRUE(closed.ok()) << closed.error().message;
        for (std::uint32_t sound : {0u, 8u}) {
            SCOPED_TRACE(std::string("last samples spell ") + t.what + ", SSND " + std::to_string(sound));
            Bytes unset = joined(aiffHead(1, 16, kFrames, audio.size(), 0, true), audio);
            setField(unset, 42, sound, true);
            auto r = read(write("unset.aif", unset));
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->pcm, closed->pcm);
        }
    }
}

// Crafted files that made the search for what ends the audio cost seconds:
// each is answered in a bounded number of reads through the stream, with
// the outcome the rule gives. Audio made of file heads over and over (each
// of whose chunk chains leads far away) is audio; a chain of tens of
// thousands of chunks after the audio is all trailer; zero padding after an
// ID3v2 tag before the container, up to the one limit and past it.
TEST_F(AudioEndTest, TheSearchIsBoundedOnCraftedFiles) {
    constexpr std::size_t kFrames = 2205;
    const Bytes heads = {'R', 'I', 'F', 'F', 0, 0, 1, 0, 'W', 'A', 'V', 'E'};
    struct Case {
        std::string what;
        bool aiff;
        Bytes bytes;
        std::size_t frames;
        std::size_t channels = 1;
    };
    std::vector<Case> cases;
    for (std::size_t mib : {std::size_t{1}, std::size_t{8}}) {
        Bytes audio;
        while (audio.size() < (mib << 20)) audio.insert(audio.end(), heads.begin(), heads.end());
        audio.resize(mib << 20);
        cases.push_back({mib == 1 ? "1 MiB of repeated RIFF heads" : "8 MiB of repeated RIFF heads", false,
                         joined(waveHead(2, 16, 0, 0, true), audio), audio.size() / 4, 2});
    }
    // 65,536 links were once the most followed; 500,000 chunks of 18 bytes
    // reach back past the last 8 MiB, and are followed there.
    for (std::size_t count : {std::size_t{65537}, std::size_t{100000}, std::size_t{500000}}) {
        Bytes wave = joined(waveHead(1, 16, 0, 0, true), Bytes(2 * kFrames, 0x33));
        Bytes aiff = joined(aiffHead(1, 16, 0, 0, 0, true), Bytes(2 * kFrames, 0x33));
        const Bytes junk = chunkOf("JUNK", Bytes(10, ' '), false);
        const Bytes note = chunkOf("ANNO", Bytes(10, 'n'), true);
        for (std::size_t i = 0; i < count; ++i) {
            wave.insert(wave.end(), junk.begin(), junk.end());
            aiff.insert(aiff.end(), note.begin(), note.end());
        }
        const std::string many = std::to_string(count);
        cases.push_back({many + " JUNK chunks after the audio", false, wave, kFrames});
        cases.push_back({many + " ANNO chunks after the audio", true, aiff, kFrames});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write(c.aiff ? "crafted.aif" : "crafted.wav", c.bytes);
        auto r = read(path);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->pcm.size() / c.channels, c.frames);
        SndfileAudioFormat format(c.aiff ? SndfileAudioFormat::Container::Aiff : SndfileAudioFormat::Container::Wav);
        CountingStream stream(path);
        std::unique_ptr<juce::AudioFormatReader> opened(format.createReaderWithin(&stream, false, kMaxDecodedValues));
        ASSERT_NE(opened, nullptr);
        opened->input = nullptr;
        EXPECT_EQ(opened->lengthInSamples, static_cast<juce::int64>(c.frames));
        // The walk reads 64 KiB at a time, the search once.
        EXPECT_LE(stream.fetches(), static_cast<juce::int64>(2 * (c.bytes.size() >> 16) + 64));
        EXPECT_LE(stream.bytesRead(), static_cast<juce::int64>(2 * c.bytes.size()));
    }

    // Zero padding after an ID3v2 tag before the container: stepped over up
    // to the one limit, read in blocks.
    const Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    const Bytes wave = waveOf({{"fmt ", waveFormatBody(1, 1, 16, kRate)}, {"data", Bytes(2 * kFrames, 0x33)}});
    for (std::size_t padding : {(std::size_t{1} << 20) - 1, std::size_t{1} << 20, (std::size_t{1} << 20) + 1,
                                static_cast<std::size_t>(kMostBytesBesideAudio)}) {
        SCOPED_TRACE(std::to_string(padding) + " bytes of padding after the tag");
        const std::string path = write("padded.wav", joined(joined(tag, Bytes(padding, 0)), wave));
        CountingStream stream(path);
        const SniffedContent sniffed = sniffAudioContent(stream, false);
        EXPECT_EQ(sniffed.content, AudioContent::Wav);
        EXPECT_EQ(sniffed.start, static_cast<juce::int64>(tag.size() + padding));
        EXPECT_LE(stream.fetches(), static_cast<juce::int64>(2 * (padding >> 12) + 16));
        auto r = read(path);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->pcm.size(), kFrames);
    }
    // One byte more than the limit is not padding: no container follows.
    const std::string over = write("overpadded.wav", joined(joined(tag, Bytes(kMostBytesBesideAudio + 1, 0)), wave));
    CountingStream stream(over);
    EXPECT_NE(sniffAudioContent(stream, false).content, AudioContent::Wav);
}


// Chains of trailers after 2205 frames of audio of unset length that reach
// back past the last 8 MiB, whose links cross that line and every later one
// wherever they fall: each is followed as far as it goes, and the file
// reads as its closed twin, having read its bytes once. A link of more than
// 8 MiB is no trailer: audio whose last bytes spell a chunk head leading
// over the whole chain to the end stays audio.
TEST_F(AudioEndTest, AChainOfTrailersIsFollowedWhereverItsLinksCross) {
    constexpr std::size_t kFrames = 2205;
    struct Link {
        const char* id;
        std::uint32_t size;
        std::size_t count = 1;
    };
    struct Case {
        const char* what;
        bool aiff;
        std::vector<Link> links;
        Bytes spelt;  // over the last audio bytes
    };
    const auto head = [](const char* id, std::uint64_t size, bool bigEndian) {
        Bytes c(id, id + 4);
        if (bigEndian) putBe(c, size, 4);
        else putLe(c, size, 4);
        return c;
    };
    const Case cases[] = {
        {"WAV, an id3 chunk of 6,000,000 bytes and a LIST of 3,000,000", false,
         {{"id3 ", 6000000}, {"LIST", 3000000}}, {}},
        {"AIFF, an APPL chunk of 6,000,000 bytes and an ANNO of 3,000,000", true,
         {{"APPL", 6000000}, {"ANNO", 3000000}}, {}},
        {"WAV, 105 JUNK chunks of 100,000 bytes", false, {{"JUNK", 100000, 105}}, {}},
        {"WAV, 11 JUNK chunks of 1,000,000 bytes", false, {{"JUNK", 1000000, 11}}, {}},
        {"WAV, the last audio bytes spell a JUNK head over the id3 and LIST chunks", false,
         {{"id3 ", 6000000}, {"LIST", 3000000}}, head("JUNK", 6000000 + 3000000 + 16, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes audio(2 * kFrames);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(0x31 + i * 7);
        std::copy(c.spelt.begin(), c.spelt.end(), audio.end() - static_cast<long>(c.spelt.size()));
        std::uintmax_t afterBytes = 0;
        for (const Link& link : c.links) afterBytes += link.count * (8 + std::uintmax_t{link.size} + (link.size & 1u));
        const auto path = [&](bool unset) {
            const Bytes start = c.aiff ? aiffHead(1, 16, unset ? 0 : kFrames, audio.size(), afterBytes, unset)
                                       : waveHead(1, 16, audio.size(), afterBytes, unset);
            std::vector<std::pair<std::uintmax_t, Bytes>> pieces = {{0, joined(start, audio)}};
            std::uintmax_t at = start.size() + audio.size();
            for (const Link& link : c.links) {
                for (std::size_t i = 0; i < link.count; ++i) {
                    pieces.push_back({at, head(link.id, link.size, c.aiff)});
                    at += 8 + std::uintmax_t{link.size} + (link.size & 1u);
                }
            }
            return writeSparseParts(std::string(unset ? "unset" : "closed") + (c.aiff ? ".aif" : ".wav"), at, pieces);
        };
        auto closed = read(path(false));
        ASSERT_TRUE(closed.ok()) << closed.error().message;
        ASSERT_EQ(closed->pcm.size(), kFrames);
        const std::string unsetPath = path(true);
        auto unset = read(unsetPath);
        ASSERT_TRUE(unset.ok()) << unset.error().message;
        EXPECT_EQ(unset->pcm.size(), kFrames);
        EXPECT_EQ(unset->pcm, closed->pcm);

        SndfileAudioFormat format(c.aiff ? SndfileAudioFormat::Container::Aiff : SndfileAudioFormat::Container::Wav);
        CountingStream stream(unsetPath);
        std::unique_ptr<juce::AudioFormatReader> opened(format.createReaderWithin(&stream, false, kMaxDecodedValues));
        ASSERT_NE(opened, nullptr);
        opened->input = nullptr;
        EXPECT_EQ(opened->lengthInSamples, static_cast<juce::int64>(kFrames));
        // The head's window, then every byte once.
        const auto size = static_cast<juce::int64>(std::filesystem::file_size(unsetPath));
        EXPECT_LE(stream.bytesRead(), size + (juce::int64{1} << 17));
    }
}

// After a data chunk of 0 bytes, a data chunk head holds the audio only
// where its length is a placeholder or leads exactly to the container's end
// or to chunks that follow audio; any other is the first bytes of the empty
// chunk's audio, whose length was left unset. Each file reads as its closed
// twin: the same audio with true lengths and nothing before it.
TEST_F(AudioEndTest, AfterAnEmptyDataChunkADataHeadHoldsTheAudioOnlyWhereItLeadsOn) {
    constexpr std::size_t kFrames = 2205;
    const Bytes list = chunkOf("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'K', 'i', 'c', 'k'}, false);
    const Bytes v1 = id3v1Tag();
    const Bytes v2 = id3v2Tag(20, false);
    const Bytes v2Footed = id3v2Tag(20, true);
    // A tag the end rule does not know: it follows a chunk that it does.
    const Bytes ape = tw6::test::apeTag();
    struct Case {
        const char* what;
        int bits;
        Bytes audio;        // what the twin holds
        Bytes afterEmpty;   // what follows the empty data chunk's head
        Bytes afterRiff;    // what follows the container
        std::uint32_t riff; // its length: 0, or 1 for true
    };
    const auto audioOf = [](std::size_t bytes) {
        Bytes a(bytes);
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(0x31 + i * 7);
        return a;
    };
    const auto spelling = [&](std::uint32_t size) {
        Bytes a = audioOf(2 * kFrames);
        Bytes h = {'d', 'a', 't', 'a'};
        putLe(h, size, 4);
        std::copy(h.begin(), h.end(), a.begin());
        return a;
    };
    const Bytes audio = audioOf(2 * kFrames);
    const Bytes odd = audioOf(kFrames);
    const Case cases[] = {
        {"the audio's first bytes spell a data head of 2 bytes, RIFF 0", 16, spelling(2), spelling(2), {}, 0},
        {"the audio's first bytes spell a data head of 2 bytes, RIFF true", 16, spelling(2), spelling(2), {}, 1},
        {"the audio's first bytes spell a data head past the end, RIFF 0", 16, spelling(100000), spelling(100000), {}, 0},
        {"a data chunk with its length, then a LIST, RIFF 0", 16, audio, joined(chunkOf("data", audio, false), list), {}, 0},
        {"a data chunk with its length, a LIST, an ID3v1 tag after the RIFF", 16, audio,
         joined(chunkOf("data", audio, false), list), v1, 1},
        {"8-bit: a last data chunk of odd length without its pad byte, RIFF 0", 8, odd,
         chunkOf("data", odd, false, false), {}, 0},
        // What follows the audio is measured as the end of audio of unset
        // length is found: tags and a second file are no audio either.
        {"a data chunk with its length, a LIST and an ID3v1 tag, RIFF 0", 16, audio,
         joined(joined(chunkOf("data", audio, false), list), v1), {}, 0},
        {"a data chunk with its length and an ID3v1 tag, RIFF 0", 16, audio, joined(chunkOf("data", audio, false), v1), {}, 0},
        {"a data chunk with its length and an ID3v2 tag, RIFF 0", 16, audio, joined(chunkOf("data", audio, false), v2), {}, 0},
        {"a data chunk with its length, a LIST and an ID3v2 tag with a footer, RIFF 0", 16, audio,
         joined(joined(chunkOf("data", audio, false), list), v2Footed), {}, 0},
        {"a data chunk with its length, a LIST and a second WAV, RIFF 0", 16, audio,
         joined(joined(chunkOf("data", audio, false), list), joined(waveHead(1, 16, 4, 0, false), {1, 2, 3, 4})), {}, 0},
        {"a JUNK chunk, a data chunk with its length, a LIST and an ID3v1 tag, RIFF 0", 16, audio,
         joined(chunkOf("JUNK", Bytes(28, 0), false), joined(joined(chunkOf("data", audio, false), list), v1)), {}, 0},
        {"a data chunk with its length, a LIST and an APE tag, RIFF 0", 16, audio,
         joined(joined(chunkOf("data", audio, false), list), ape), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto closed = read(write("closed.wav", joined(waveHead(1, c.bits, c.audio.size(), 0, false), c.audio)));
        ASSERT_TRUE(closed.ok()) << closed.error().message;
        ASSERT_EQ(closed->pcm.size(), c.audio.size() * 8 / static_cast<std::size_t>(c.bits));
        Bytes file = joined(waveHead(1, c.bits, 0, c.afterEmpty.size(), false), c.afterEmpty);
        if (c.riff == 0) setField(file, 4, 0, false);
        auto r = read(write("emptied.wav", joined(file, c.afterRiff)));
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->pcm, closed->pcm);
    }
}

// The AIFF twin: after a sound chunk that holds its offset fields alone, a
// sound chunk head holds the audio only where it leads on; elsewhere it is
// the first bytes of the first chunk's audio, whose length was left unset.
// Each file reads as its closed twin, with or without a true frame count.
TEST_F(AudioEndTest, AfterASoundChunkOfItsOffsetFieldsAloneASoundHeadHoldsTheAudioOnlyWhereItLeadsOn) {
    constexpr std::size_t kFrames = 4000;
    Bytes audio(2 * kFrames);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(0x31 + i * 7);
    const Bytes v1 = id3v1Tag();
    const Bytes anno = chunkOf("ANNO", {'o', 'k'}, true);
    const Bytes fields(8, 0);
    Bytes spelt = audio;
    const Bytes spelling = {'S', 'S', 'N', 'D', 0, 0, 0, 2};
    std::copy(spelling.begin(), spelling.end(), spelt.begin());
    struct Case {
        const char* what;
        Bytes audio;       // what the twin holds
        Bytes afterEmpty;  // what follows the sound chunk of offset fields alone
    };
    const Case cases[] = {
        {"an ANNO, then a sound chunk with its length", audio, joined(anno, chunkOf("SSND", joined(fields, audio), true))},
        {"an ANNO, a sound chunk with its length, an ANNO and an ID3v1 tag", audio,
         joined(joined(anno, chunkOf("SSND", joined(fields, audio), true)), joined(chunkOf("ANNO", {'e', 'n', 'd', '.'}, true), v1))},
        {"the audio's first bytes spell a sound head of 2 bytes", spelt, spelt},
    };
    for (const Case& c : cases) {
        for (std::uint32_t counted : {0u, static_cast<std::uint32_t>(c.audio.size() / 2)}) {
            SCOPED_TRACE(std::string(c.what) + (counted != 0 ? ", frames counted" : ", frame count 0"));
            auto closed = read(write("closed.aiff", joined(aiffHead(1, 16, static_cast<std::uint32_t>(c.audio.size() / 2),
                                                                     c.audio.size(), 0, false),
                                                            c.audio)));
            ASSERT_TRUE(closed.ok()) << closed.error().message;
            ASSERT_EQ(closed->pcm.size(), c.audio.size() / 2);
            Bytes file = joined(aiffHead(1, 16, counted, 0, 0, true), c.afterEmpty);
            setField(file, file.size() - c.afterEmpty.size() - 12, 8, true);  // the offset fields alone
            auto r = read(write("emptied.aiff", file));
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->pcm, closed->pcm);
        }
    }
}

}  // namespace
}  // namespace tw6::maker
