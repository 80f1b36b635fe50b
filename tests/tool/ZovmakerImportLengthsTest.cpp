// How long an imported file is, as users meet it through zovmaker: an MP3
// whose info frame states its frame count is checked against it (a byte
// count alone states no length), free-format streams too, and one cut
// inside its info frame is cut short; after a WAV data chunk or an AIFF
// sound chunk that declares no audio, the next audio chunk's head is never
// read as samples, whatever tag or file follows the audio.
#include "support/AudioFiles.h"
#include "support/BuiltPaths.h"
#include "support/HitFiles.h"
#include "support/LibraryFiles.h"
#include "support/Mp3Fixtures.h"
#include "support/ToolRuns.h"
#include "editing/FailureTexts.h"
#include "tool/JsonValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tw6::test {
namespace {

namespace fs = std::filesystem;
using core::usertext::MakerFileFailure;
using core::usertext::makerFileLine;
using maker::json::Value;

// The info frame of hit-mono-44100.mp3 (MPEG-1 mono): its "Info" tag after
// 4 header and 17 side-information bytes, then the flags and the frame
// count, each a big-endian 32-bit field.
constexpr std::size_t kInfoTagAt = 21;
constexpr std::size_t kInfoFlagsAt = kInfoTagAt + 4;
constexpr std::size_t kInfoFramesAt = kInfoFlagsAt + 4;
constexpr std::size_t kMp3FrameSamples = 1152;

Bytes joined(std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes cutTo(const Bytes& b, std::size_t keep) { return Bytes(b.begin(), b.begin() + static_cast<long>(keep)); }

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class ZovmakerImportLengths : public ZovmakerRunTest {
protected:
    ZovmakerImportLengths() : ZovmakerRunTest(zovmakerPath()) {}
};

// Every file a table row names goes into one import; each is imported with
// exactly its frames, or left out as cut short or as unreadable.
TEST_F(ZovmakerImportLengths, EveryFileImportsItsOwnLengthOrIsLeftOutAsCutShort) {
    constexpr double kCutShort = -1;
    constexpr double kUnreadable = -2;
    struct Row {
        std::string file;
        Bytes bytes;
        double frames;  // or kCutShort, kUnreadable
    };
    std::vector<Row> rows;

    // MP3 info frames. Without a frame count the decoder cannot tell where
    // the encoder's padding begins: every frame's samples are imported.
    const Bytes mono = mp3Fixture("hit-mono-44100.mp3");
    ASSERT_EQ(std::string(mono.begin() + kInfoTagAt, mono.begin() + kInfoTagAt + 4), "Info");
    const double monoFrames = 13 * kMp3FrameSamples;
    Bytes framesZero = mono;
    std::fill_n(framesZero.begin() + kInfoFramesAt, 4, 0);
    // Flags without the frame count, and the byte count, seek table and
    // encoder tag moved up into its place, as a writer that states no frame
    // count lays them out.
    Bytes noFrameCount = mono;
    noFrameCount[kInfoFlagsAt + 3] &= 0xFE;
    std::copy(mono.begin() + kInfoFramesAt + 4, mono.begin() + kMonoMp3InfoFrameBytes,
              noFrameCount.begin() + kInfoFramesAt);
    std::fill_n(noFrameCount.begin() + kMonoMp3InfoFrameBytes - 4, 4, 0);
    rows.push_back({"info-full.mp3", mono, 13230});
    rows.push_back({"info-frames-0.mp3", framesZero, monoFrames});
    rows.push_back({"info-no-frame-count.mp3", noFrameCount, monoFrames});
    rows.push_back({"info-no-frame-count-cut.mp3", cutTo(noFrameCount, mono.size() - 100), monoFrames - kMp3FrameSamples});
    rows.push_back({"info-frames-0-cut.mp3", cutTo(framesZero, mono.size() - 100), monoFrames - kMp3FrameSamples});
    rows.push_back({"info-full-cut.mp3", cutTo(mono, mono.size() - 100), kCutShort});
    // The info frame is the first frame the decoder finds, past bytes that
    // are no frame.
    const Bytes junk = text("these bytes are no MPEG frame, only junk before one");
    rows.push_back({"junk-info-full.mp3", joined({junk, mono}), 13230});
    rows.push_back({"junk-info-full-cut.mp3", joined({junk, cutTo(mono, mono.size() - 100)}), kCutShort});
    // Cut inside the info frame, after its tag, and right after the frame:
    // a length is stated and nothing of it is there. Cut before the tag,
    // nothing says what the file was to hold.
    rows.push_back({"cut-inside-info.mp3", cutTo(mono, 100), kCutShort});
    rows.push_back({"cut-after-info.mp3", cutTo(mono, kMonoMp3InfoFrameBytes + 100), kCutShort});
    rows.push_back({"cut-before-info-tag.mp3", cutTo(mono, 20), kUnreadable});
    // Free-format streams: whole, they lose the encoder's delay and padding
    // as any other; cut by a byte, by 100 or in the middle they are cut
    // short, never longer than the whole.
    for (const auto& [fixture, frames] : {std::pair{"free-400-mono-44100.mp3", 6615.0},
                                          std::pair{"free-40-stereo-16000.mp3", 4800.0}}) {
        const Bytes whole = mp3Fixture(fixture);
        rows.push_back({std::string("whole-") + fixture, whole, frames});
        for (std::size_t cut : {std::size_t{1}, std::size_t{100}, whole.size() / 2})
            rows.push_back({"cut-" + std::to_string(cut) + "-" + fixture, cutTo(whole, whole.size() - cut), kCutShort});
    }

    // A WAV written into a pipe (RIFF length 0) whose data chunk is empty,
    // followed by a data chunk with its true length: the audio is the second
    // chunk's 1,000 frames, whatever follows it.
    constexpr std::size_t kFrames = 1000;
    const Bytes audio = packFloats(hitAudio({1, 44100, kFrames, 0.5, 40, 3}), 16);
    const Bytes wavHead = waveOf({{"fmt ", waveFormatBody(1, 1, 16, 44100)}});
    const Bytes list = chunkOf("LIST", joined({text("INFOINAM"), {4, 0, 0, 0}, text("Kick")}), false);
    PcmFileLayout secondLayout;
    secondLayout.channels = 1;
    const Bytes secondWav = wavFile(packFloats(hitAudio({1, 44100, 300, 0.5, 10, 4}), 16), secondLayout);
    const Bytes junkChunk = chunkOf("JUNK", Bytes(28, 0), false);
    const auto emptiedWav = [&](const Bytes& between, const Bytes& tail) {
        Bytes b = joined({wavHead, chunkOf("data", {}, false), between, chunkOf("data", audio, false), tail});
        std::fill_n(b.begin() + 4, 4, 0);
        return b;
    };
    const std::vector<std::pair<const char*, Bytes>> tails = {
        {"nothing", {}},
        {"list-id3v1", joined({list, id3v1Tag()})},
        {"id3v1", id3v1Tag()},
        {"id3v2", id3v2Tag(20, false)},
        {"list-id3v2", joined({list, id3v2Tag(20, false)})},
        {"list-id3v2-footer", joined({list, id3v2Tag(20, true)})},
        {"list-second-wav", joined({list, secondWav})},
        {"list-ape", joined({list, apeTag()})},
    };
    for (const auto& [name, tail] : tails) rows.push_back({std::string("second-data-") + name + ".wav", emptiedWav({}, tail), kFrames});
    rows.push_back({"junk-second-data-list-id3v1.wav", emptiedWav(junkChunk, joined({list, id3v1Tag()})), kFrames});

    // The AIFF twin (FORM length and frame count 0): a sound chunk of its
    // offset fields alone, a comment, and a sound chunk of 4,000 frames.
    constexpr std::size_t kAiffFrames = 4000;
    Bytes aiffAudio = packFloats(hitAudio({1, 44100, kAiffFrames, 0.5, 40, 5}), 16);
    for (std::size_t i = 0; i < aiffAudio.size(); i += 2) std::swap(aiffAudio[i], aiffAudio[i + 1]);
    const auto emptiedAiff = [&](std::uint32_t commonFrames, const Bytes& tail) {
        Bytes b = joined({aiffOf({{"COMM", aiffCommonBody(1, commonFrames, 16, 44100)}}), chunkOf("SSND", Bytes(8, 0), true),
                          chunkOf("ANNO", text("ok"), true), chunkOf("SSND", joined({Bytes(8, 0), aiffAudio}), true), tail});
        std::fill_n(b.begin() + 4, 4, 0);
        return b;
    };
    rows.push_back({"second-ssnd.aiff", emptiedAiff(0, {}), kAiffFrames});
    rows.push_back({"second-ssnd-counted.aiff", emptiedAiff(kAiffFrames, {}), kAiffFrames});
    rows.push_back({"second-ssnd-anno-id3v1.aiff", emptiedAiff(0, joined({chunkOf("ANNO", text("tail"), true), id3v1Tag()})),
                    kAiffFrames});

    const std::string in = file("in");
    fs::create_directories(in);
    for (const Row& row : rows) writeFile(in + "/" + row.file, row.bytes);
    const ProgramRun run = runRecipe("{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " +
                                     jsonText(in) + ", \"trimSilence\": false}], \"report\": \"none\"}");
    EXPECT_EQ(run.status, 0) << run.out;
    const Value r = reply(run);
    const Value& result = *r.find("steps")->items.at(0).find("result");
    std::map<std::string, std::string> outcome;
    for (const Value& s : result.find("samples")->items)
        outcome[fs::path(s.find("file")->text).filename().string()] =
            "frames " + std::to_string(static_cast<long long>(s.find("frames")->number));
    for (const Value& s : result.find("skipped")->items)
        outcome[fs::path(s.find("file")->text).filename().string()] = s.find("reason")->text + "|" + s.find("message")->text;
    for (const Row& row : rows) {
        std::string expected;
        if (row.frames == kCutShort) expected = "unreadable|" + makerFileLine(row.file, MakerFileFailure::CutShort);
        else if (row.frames == kUnreadable) expected = "unreadable|" + makerFileLine(row.file, MakerFileFailure::Unreadable);
        else expected = "frames " + std::to_string(static_cast<long long>(row.frames));
        EXPECT_EQ(outcome[row.file], expected) << row.file;
    }
    EXPECT_EQ(outcome.size(), rows.size());
}

}  // namespace
}  // namespace tw6::test
