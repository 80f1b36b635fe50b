// Writes the seed corpora of the fuzz targets into the folder named on the
// command line (tests/fuzz/corpus), one subfolder per target, from the
// test-support builders: small valid inputs of every kind each reader knows,
// so that fuzzing starts from the paths that succeed. The text seeds (JSON,
// recipes) and the hand-made MP3 frames are written here too, to keep every
// seed in one place.
#include "support/AudioFiles.h"
#include "support/AudioLibraries.h"
#include "support/FlacStreams.h"
#include "support/FloodedAudio.h"
#include "support/HitFiles.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tw6::test::Bytes;

fs::path gRoot;

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(gRoot / target);
    tw6::test::writeFile((gRoot / target / name).string(), bytes);
}

void putText(const std::string& target, const std::string& name, const std::string& text) {
    put(target, name, Bytes(text.begin(), text.end()));
}

void zov6Seeds() {
    using tw6::test::SampleAudioShape;
    put("Zov6Reader", "raw-mono-16.zov", tw6::test::writeLibrary(tw6::test::makeLibrary({.samples = 1, .frames = 40})));
    put("Zov6Reader", "head-tail-summ-peak.zov",
        tw6::test::writeLibrary(tw6::test::makeLibrary(
            {.samples = 2, .channels = 2, .bits = 24, .frames = 30, .tailFrames = 10, .withSumm = true, .withPeak = true})));
    put("Zov6Reader", "float-lgcy.zov",
        tw6::test::writeLibrary(tw6::test::makeLibrary({.samples = 1, .bits = 32, .frames = 20, .withLgcy = true})));
    put("Zov6Reader", "flac-head-tail.zov",
        tw6::test::writeLibrary(
            tw6::test::makeAudioLibrary({SampleAudioShape{.channels = 2, .frames = 60, .tailFrames = 20, .codec = 1},
                                         SampleAudioShape{.bits = 24, .frames = 50, .codec = 1}})
                .built));
    put("Zov6Reader", "empty.zov", tw6::test::writeLibrary(tw6::test::makeLibrary({.samples = 0})));
}

void legacySeeds() {
    using namespace tw6::test;
    const struct {
        const char* name;
        int version;
        int bits;
        int channels;
        std::uint8_t codec;
    } kinds[] = {
        // One of each layout (48 slots, 384 slots, the 4.0 extension); the
        // larger layouts' headers alone run to tens of kilobytes.
        {"v30.zov", kV30, 16, 1, 0}, {"v34.zov", kV34, 24, 1, 0}, {"v40-flac.zov", kV40, 16, 2, 1},
    };
    for (const auto& kind : kinds) {
        LegacyFileLayout file;
        file.version = kind.version;
        file.slots.push_back(legacySlot(kind.bits, kind.channels, 24, 1, kind.codec));
        LegacySlot second = legacySlot(kind.bits, kind.channels, 16, 2, kind.codec);
        second.dynamicPart = 2;
        second.articulation = 2;
        file.slots.push_back(second);
        put("LegacyReader", kind.name, buildLegacyFile(file));
    }
}

void jsonSeeds() {
    const char* const texts[] = {
        "{\"a\": [1, -0, 2.5e-3, 1e300, true, false, null], \"b\": {\"c\": \"\\u00e9\\ud83d\\ude00\\n\\t\\\"\"}}",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
        "\"caf\xc3\xa9 \\/ \\u0000\"",
        "  -12345678901234567890.125  ",
        "{\"a\": 1, \"\\u0061\": 2}",
        "[1,]",
    };
    int i = 0;
    for (const char* text : texts) putText("JsonParser", "seed-" + std::to_string(++i) + ".json", text);
}

void recipeSeeds() {
    const char* const texts[] = {
        R"({"new": {"name": "Kit", "dynamicGroups": 4, "roomChannels": 1, "articulations": ["CENTER", "EDGE"]},
 "steps": [{"do": "import", "files": ["a.wav"], "channel": "Direct", "articulation": "CENTER"},
           {"do": "set-drum-type", "type": "snare"}, {"do": "add-group"}, {"do": "auto-sort"},
           {"do": "rename-group", "group": 1, "name": "Soft"}, {"do": "undo"}, {"do": "describe"}],
 "save": {"path": "out.zov", "overwrite": true}, "report": "full"})",
        R"({"open": "kit.zov", "steps": [{"do": "move-samples", "samples": [1, 2], "group": 2},
 {"do": "set-mute", "samples": [1], "mute": true}, {"do": "edit-sample", "samples": [1], "gainDb": -3}],
 "save": "kit2.zov", "report": "none"})",
        R"({"new": {}, "steps": [{"do": "nonsense"}]})",
        R"({"open": "a.zov", "new": {}})",
        R"({"new": {"name": "x"}, "save": 3})",
    };
    int i = 0;
    for (const char* text : texts) putText("RecipeCheck", "recipe-" + std::to_string(++i) + ".json", text);
}

void audioSeeds() {
    using namespace tw6::test;
    const auto shape = [](int bits, int channels, std::uint32_t rate) {
        PcmFileLayout format;
        format.bits = bits;
        format.channels = channels;
        format.sampleRate = rate;
        return format;
    };
    const Bytes pcm16 = makePackedPcm(16, 2, 32, 1);
    put("AudioReader", "stereo16.wav", wavFile(pcm16, shape(16, 2, 48000)));
    put("AudioReader", "mono24.aiff", aiffFile(makePackedPcm(24, 1, 32, 2), shape(24, 1, 48000)));
    put("AudioReader", "mono8.wav", wavFile(Bytes(40, 0x90), shape(8, 1, 8000)));
    PcmFileLayout cutShort = shape(16, 2, 48000);
    cutShort.declaredDataBytes = 4000;
    put("AudioReader", "cut-short.wav", wavFile(pcm16, cutShort));
    put("AudioReader", "three-channels.wav", wavFile(makePackedPcm(16, 3, 8, 3), shape(16, 3, 48000)));
    put("AudioReader", "mono.flac", makeFlacStream({.bits = 16, .channels = 1, .sampleRate = 8000, .frames = 64}).bytes);
    // Three silent MPEG-1 layer III frames, 32 kbit/s at 32 kHz, mono: a
    // 4-byte header, then 140 bytes of zero side information and data.
    Bytes mp3;
    for (int frame = 0; frame < 3; ++frame) {
        const Bytes header = {0xFF, 0xFB, 0x18, 0xC4};
        mp3.insert(mp3.end(), header.begin(), header.end());
        mp3.insert(mp3.end(), 140, 0);
    }
    put("AudioReader", "silent.mp3", mp3);
    // Metadata in floods, small: the fuzzer makes them larger.
    for (const FloodedAudio& flood : floodedAudioFiles(2048)) put("AudioReader", flood.name, flood.bytes);
}

// The hit-measurement layout: channels, rate choice, start and end, cancel
// poll, coding (0: 16-bit values), then the samples.
Bytes hitInput(std::uint8_t channels, std::uint8_t rateChoice, std::uint16_t start, std::uint16_t end,
               std::uint8_t cancelPoll, const std::vector<float>& audio) {
    Bytes out = {channels, rateChoice, static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(start >> 8),
                 static_cast<std::uint8_t>(end), static_cast<std::uint8_t>(end >> 8), cancelPoll, 0};
    const Bytes packed = tw6::test::packFloats(audio, 16);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

void hitSeeds() {
    using tw6::test::hitAudio;
    // Rate choice 2 is 8 kHz: the 120 ms after an onset fit in 1,600 frames.
    const auto mono = hitAudio({.channels = 1, .rate = 8000, .frames = 1600, .amplitude = 0.8, .lead = 100});
    put("HitMeasurement", "mono-8k.bin", hitInput(1, 2, 0, 0, 0, mono));
    put("HitMeasurement", "mono-8k-range-cancel.bin", hitInput(1, 2, 50, 1500, 3, mono));
    const auto stereo = hitAudio({.channels = 2, .rate = 8000, .frames = 1200, .amplitude = 0.05, .lead = 10});
    put("HitMeasurement", "stereo-8k-quiet.bin", hitInput(2, 2, 0, 0, 0, stereo));
    put("HitMeasurement", "silent.bin", hitInput(1, 2, 0, 0, 0, std::vector<float>(400, 0.0f)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeFuzzSeeds <corpus folder>\n");
        return 2;
    }
    gRoot = argv[1];
    zov6Seeds();
    legacySeeds();
    jsonSeeds();
    recipeSeeds();
    audioSeeds();
    hitSeeds();
    return 0;
}
