// Outside input that must not be turned against the user, as zovmaker's users
// meet it: MP3 files decoded by a decoder made for hostile input, files that
// once made a toolkit decoder misbehave or hang, file names that are not UTF-8, paths
// that hold a NUL character, and blank save names.
#include "analysis/HitDecode.h"
#include "format/Zov6Reader.h"
#include "support/BuiltPaths.h"
#include "support/FloodedAudio.h"
#include "support/HexBytes.h"
#include "support/HitFiles.h"
#include "support/Mp3Fixtures.h"
#include "support/ToolRuns.h"
#include "tool/JsonValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

namespace tw6::test {
namespace {

namespace fs = std::filesystem;
using maker::json::Value;

class ZovmakerOutsideInput : public ZovmakerRunTest {
protected:
    ZovmakerOutsideInput() : ZovmakerRunTest(zovmakerPath()) {}

    // A recipe text run as it is, with the exit status checked.
    Value run(const std::string& recipe, int status) {
        const ProgramRun r = runRecipe(recipe);
        EXPECT_EQ(r.status, status) << r.out;
        return reply(r);
    }

    static const Value& step(const Value& reply, std::size_t i) { return reply.find("steps")->items.at(i); }
};

TEST_F(ZovmakerOutsideInput, Mp3HostileAudioAndNamesThatAreNotUtf8) {
    const std::string in = file("in");
    fs::create_directories(in);
    writeFile(in + "/a_mono.mp3", mp3Fixture("hit-mono-44100.mp3"));
    writeFile(in + "/b_stereo.mp3", mp3Fixture("hit-stereo-48000.mp3"));
    // A hit whose file name holds a Latin-1 "é", which is not UTF-8.
    const std::vector<float> cafe = writeHitFile(in + "/c_caf\xe9.wav", {1, 44100, 4410, 0.5, 100, 1}, 16);
    writeFile(in + "/d_overrun.mp3", hexBytes("b3fff37979f3f8797979797970f3f8"));
    writeFile(in + "/e_overrun.wav", hexBytes("b3fff37979f3f8797979797970f3f8"));
    writeFile(in + "/f_many.wav", hexBytes("52494646b803000057415645666d74202800ff00feff9d00"));

    const std::string out = file("Kit.zov");
    const Value r = run("{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " + jsonText(in) +
                            ", \"trimSilence\": false}], \"save\": " + jsonText(out) + ", \"report\": \"none\"}",
                        0);
    const Value& result = *step(r, 0).find("result");
    struct Want {
        const char* name;
        double channels, rate, frames;
    };
    // The name goes into the library as UTF-8: the stray byte read as Latin-1.
    const Want wanted[] = {{"a_mono", 1, 44100, 13230}, {"b_stereo", 2, 48000, 9600}, {"c_caf\xc3\xa9", 1, 44100, 4410}};
    const auto& samples = result.find("samples")->items;
    ASSERT_EQ(samples.size(), 3u) << result.dump();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(wanted[i].name);
        EXPECT_EQ(samples[i].find("name")->text, wanted[i].name);
        EXPECT_EQ(samples[i].find("channels")->number, wanted[i].channels);
        EXPECT_EQ(samples[i].find("rate")->number, wanted[i].rate);
        EXPECT_EQ(samples[i].find("frames")->number, wanted[i].frames);
    }
    // Every other file is listed with its reason; none is silently dropped.
    // The 157-channel header ends before any audio chunk: no reader takes it.
    std::vector<std::string> skipped;
    for (const Value& s : result.find("skipped")->items)
        skipped.push_back(fs::path(s.find("file")->text).filename().string() + "|" + s.find("reason")->text);
    EXPECT_EQ(skipped, (std::vector<std::string>{"d_overrun.mp3|unreadable", "e_overrun.wav|unreadable",
                                                 "f_many.wav|unreadable"}));

    // The saved library gives back the hit of the file whose name is not UTF-8.
    auto hit = lib::decodeHit(out, {-1, 3}, lib::SampleDecodePurpose::Edit);
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    EXPECT_EQ(hit->samples, cafe);
}

// Audio of unset length whose last samples look like something else
// (tests/fixtures/audio-edges-4, with a README): a float take ending in a
// sample of printable bytes and a sample of 0.0, a signed 8-bit take ending
// in silence. zovmaker imports every frame, and the saved library gives back
// the last samples as they were.
TEST_F(ZovmakerOutsideInput, AudioOfUnsetLengthKeepsLastSamplesThatLookLikeSomethingElse) {
    const std::string in = file("in");
    fs::create_directories(in);
    struct Want {
        const char* file;
        double frames;
        std::vector<float> last;
    };
    const Want wanted[] = {
        {"f32-ends-printable-then-zero.wav", 1001, {0.188725486f, 0.0f}},  // bytes 41 41 41 3E, then 0
        {"s8-even-ends-silent.aiff", 1000, {0.0f}},
    };
    for (const Want& w : wanted)
        writeFile(in + "/" + w.file, readFile(std::string(tw6::test::fixturesDir()) + "/audio-edges-4/" + w.file));
    const std::string out = file("Kit.zov");
    const Value r = run("{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " + jsonText(in) +
                            ", \"trimSilence\": false}], \"save\": " + jsonText(out) + ", \"report\": \"none\"}",
                        0);
    const auto& samples = step(r, 0).find("result")->find("samples")->items;
    ASSERT_EQ(samples.size(), 2u) << r.dump();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(wanted[i].file);
        EXPECT_EQ(samples[i].find("name")->text, fs::path(wanted[i].file).stem().string());
        EXPECT_EQ(samples[i].find("frames")->number, wanted[i].frames);
        auto hit = lib::decodeHit(out, {-1, static_cast<std::int32_t>(i + 1)}, lib::SampleDecodePurpose::Edit);
        ASSERT_TRUE(hit.ok()) << hit.error().message;
        ASSERT_EQ(hit->samples.size(), static_cast<std::size_t>(wanted[i].frames));
        EXPECT_EQ(std::vector<float>(hit->samples.end() - static_cast<long>(wanted[i].last.size()), hit->samples.end()),
                  wanted[i].last);
    }
}

// What this process has read, with what the children it has collected read:
// the kernel adds a child's counts to its parent's when the parent waits for
// it.
long long bytesReadHereAndByChildren() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// A WAV written into a pipe (its lengths all ones) of 35,651,582 frames of
// 16-bit stereo, 2,097,150 frames over the limit, with a LIST chunk of 2
// bytes after the audio: zovmaker refuses it as too long, never imports the
// limit's frames of it, and tells so having read a small part of its 142 MB.
TEST_F(ZovmakerOutsideInput, AudioOfUnsetLengthOverTheLimitIsRefusedHavingReadLittleOfIt) {
    const std::string in = file("in");
    fs::create_directories(in);
    const std::string longTake = in + "/a_long.wav";
    const Bytes head = hexBytes("52494646 FFFFFFFF 57415645 666D7420 10000000 0100 0200 44AC0000 10B10200 0400 1000"
                                "64617461 FFFFFFFF");
    writeFile(longTake, head);
    constexpr std::uintmax_t kFrames = 35651582;
    fs::resize_file(longTake, head.size() + kFrames * 4);  // a hole: no disk
    {
        std::ofstream out(longTake, std::ios::binary | std::ios::app);
        const Bytes list = hexBytes("4C495354 02000000 6162");  // LIST, 2 bytes: "ab"
        out.write(reinterpret_cast<const char*>(list.data()), static_cast<std::streamsize>(list.size()));
    }
    writeHitFile(in + "/b_hit.wav", {1, 44100, 4410, 0.5, 100, 1}, 16);
    const long long before = bytesReadHereAndByChildren();
    ASSERT_GE(before, 0) << "no /proc/self/io";
    const Value r = run("{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " + jsonText(in) +
                            ", \"trimSilence\": false}], \"report\": \"none\"}",
                        0);
    const long long read = bytesReadHereAndByChildren() - before;
    const Value& result = *step(r, 0).find("result");
    ASSERT_EQ(result.find("samples")->items.size(), 1u) << result.dump();
    EXPECT_EQ(result.find("samples")->items[0].find("name")->text, "b_hit");
    ASSERT_EQ(result.find("skipped")->items.size(), 1u) << result.dump();
    const Value& skipped = result.find("skipped")->items[0];
    EXPECT_EQ(fs::path(skipped.find("file")->text).filename().string(), "a_long.wav");
    EXPECT_EQ(skipped.find("reason")->text, "too_long");
    // The head, the last 8 MiB where a trailer may stand, the hit, and the
    // program itself; not the 142 MB.
    EXPECT_LT(read, 32ll << 20);
}

// Crafted and damaged WAV and AIFF files that hung the toolkit's readers,
// killed the process, or had them read and store entries far past the end of
// the file or allocate what a chunk declared (tests/fixtures/hostile-wav and
// hostile-aiff), files met at the edges of the format (audio-edges and
// audio-edges-2 to audio-edges-5), files whose metadata comes in floods, and
// MPEG audio inside a WAVE file, in one folder with a good hit: the import
// ends, keeps the hit and every file whose audio is whole, and lists each
// other file with its reason, also under a .wav name where the content is
// AIFF and under an .mp3 name where it is a damaged AIFF (the content
// decides the format). Nothing reaches standard error. A watchdog kills the program if it runs past its limit.
TEST_F(ZovmakerOutsideInput, HostileWavAndAiffFilesEndAndAreListed) {
    const std::string in = file("in");
    fs::create_directories(in);
    // What became of each file: "imported", or the reason it was left out;
    // where two outcomes are fair, either.
    std::map<std::string, std::set<std::string>> expected;
    const auto add = [&](const std::string& name, const Bytes& bytes, std::set<std::string> outcomes) {
        writeFile(in + "/" + name, bytes);
        expected[name] = std::move(outcomes);
    };
    const std::set<std::string> imported = {"imported"};
    const std::set<std::string> unreadable = {"unreadable"};
    struct Hostile {
        std::string folder;
        std::string file;
        std::set<std::string> outcomes;
    };
    const Hostile hostile[] = {
        // Whole AIFF audio, all zero, behind the comment chunks.
        {"hostile-aiff", "aiff-comt-1x65535-notes.aiff", {"silent"}},
        {"hostile-aiff", "aiff-comt-32x65535-notes.aiff", {"silent"}},
        {"hostile-aiff", "aiff-inst-4gib.aiff", {"silent"}},  // whole audio, all zero
        {"hostile-aiff", "aiff-wide-frame-hang.aiff", unreadable},
        {"hostile-wav", "wav-fpe-min.wav", unreadable},
        {"hostile-wav", "wav-list-adtl-past-end-min.wav", imported},
        {"hostile-wav", "wav-markers-whole.wav", imported},
        {"hostile-wav", "wav-markers-cut18-hang.wav", imported},
        {"hostile-wav", "wav-list-adtl-labl0-256k.wav", imported},
        {"hostile-wav", "rf64-ixml-after-data.wav", imported},
        {"hostile-wav", "rf64-bext-4g-after-data.wav", imported},
        // Files users met at the edges of the format (their README).
        {"audio-edges", "mpeg-format-after-64-chunks.wav", unreadable},
        {"audio-edges", "aifc-long-name-cut-100-frames.aif", unreadable},
        {"audio-edges", "float-whole-then-short-peak.wav", imported},
        {"audio-edges", "aiff-sound-longer-than-common.aiff", imported},
        {"audio-edges", "markers-2000-before-audio.wav", imported},
        {"audio-edges", "list-length-wraps-hang.wav", unreadable},
        // Files as real writers leave them (their README).
        {"audio-edges-2", "sf-aifc-le24-42n1.aif", imported},
        {"audio-edges-2", "unclosed-data0-riff8.wav", imported},
        {"audio-edges-2", "rf64-data32-0-ds64-1600.wav", imported},
        {"audio-edges-2", "aiff-comm22-sowt-in-plain-aiff.aiff", imported},
        {"audio-edges-2", "placeholder-data-id3v1-after-riff.wav", imported},
        {"audio-edges-2", "rifx-extensible-pcm24.wav", imported},
        {"audio-edges-2", "aifc-comm-18.aif", imported},
        // Files from pipes, unclosed recordings, taggers and damaged heads
        // (their README): a damaged head is refused as its container, never
        // decoded as another format; an empty recording holds no audio.
        {"audio-edges-3", "ffmpeg-aiff-to-pipe.aiff", imported},
        {"audio-edges-3", "aiff-comm0-ssnd-placeholder.aiff", imported},
        {"audio-edges-3", "aifc-little-endian-head.aif", unreadable},
        {"audio-edges-3", "id3v2-before-riff.wav", imported},
        {"audio-edges-3", "unclosed-data0-riff0-id3v1-after.wav", imported},
        {"audio-edges-3", "empty-data-id3v1-after.wav", {"wrong_shape"}},
        {"audio-edges-3", "rf64-ds64-after-audio-70k-before-end.wav", imported},
        // Audio of unset length whose last samples look like a chunk head or
        // a pad byte (their README).
        {"audio-edges-4", "f32-ends-printable-then-zero.wav", imported},
        {"audio-edges-4", "s8-even-ends-silent.aiff", imported},
        // Lengths stated truly, and chunk heads that are not audio (their
        // README).
        {"audio-edges-5", "comm-true-ssnd0.aiff", imported},
        {"audio-edges-5", "comm-true-ssnd8.aiff", imported},
        {"audio-edges-5", "data0-then-data.wav", imported},
        {"audio-edges-5", "u8-odd-nopad-list-unset.wav", imported},
        {"audio-edges-5", "s24-odd-nopad-list-unset.wav", imported},
    };
    for (const Hostile& h : hostile) {
        const Bytes bytes = readFile(std::string(fixturesDir()) + "/" + h.folder + "/" + h.file);
        ASSERT_FALSE(bytes.empty()) << h.file;
        add(h.file, bytes, h.outcomes);
        if (h.folder == "hostile-aiff") add(fs::path(h.file).stem().string() + "-named.wav", bytes, h.outcomes);
        if (h.folder == "audio-edges-3" && h.outcomes == unreadable) add(fs::path(h.file).stem().string() + "-named.mp3", bytes, h.outcomes);
    }
    for (const FloodedAudio& flood : floodedAudioFiles(1 << 20))
        add(flood.name, flood.bytes, flood.afterAudio ? imported : std::set<std::string>{"imported", "unreadable"});
    // MPEG frames of made-up bytes inside a WAVE file: libmpg123 would report
    // each broken frame on standard error.
    Bytes mpegWave = hexBytes("52494646 32080000 57415645 666D7420 1E000000 5500 0100 44AC0000 803E0000 0100 0000"
                              "0C00 0100 02000000 A101 0100 7105 64617461 00080000");
    for (int i = 0; i < 2048; ++i) mpegWave.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    add("mpeg-inside.wav", mpegWave, unreadable);
    expected["z_hit.wav"] = imported;
    writeHitFile(in + "/z_hit.wav", {1, 44100, 4410, 0.5, 100, 1}, 16);

    bool killed = false;
    const auto watchdog = [&killed](pid_t pid) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!childEnded(pid)) {
            if (std::chrono::steady_clock::now() > limit) {
                killed = true;
                kill(pid, SIGKILL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    const ProgramRun run = zovmakerWatched(
        {"run", "-"},
        "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " + jsonText(in) +
            ", \"trimSilence\": false}], \"report\": \"none\"}",
        watchdog);
    ASSERT_FALSE(killed) << "zovmaker was still importing after 120 s";
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
    const Value r = reply(run);
    const Value& result = *step(r, 0).find("result");
    std::map<std::string, std::string> outcome;
    for (const Value& s : result.find("samples")->items) outcome[s.find("name")->text] = "imported";
    for (const Value& s : result.find("skipped")->items)
        outcome[fs::path(s.find("file")->text).filename().string()] = s.find("reason")->text;
    for (const auto& [name, outcomes] : expected) {
        SCOPED_TRACE(name);
        // An imported sample is named after its file without the extension.
        const auto found = outcome.count(name) ? outcome.find(name) : outcome.find(fs::path(name).stem().string());
        ASSERT_NE(found, outcome.end()) << result.dump();
        EXPECT_TRUE(outcomes.count(found->second)) << found->second;
    }
    EXPECT_EQ(outcome.size(), expected.size()) << result.dump();

    // replace-audio meets the file that killed every import as a refusal of
    // its own, with the reply and exit status of a failed step.
    const ProgramRun replace = zovmakerWatched(
        {"run", "-"},
        "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " + jsonText(in + "/z_hit.wav") +
            "}, {\"do\": \"replace-audio\", \"sample\": 1, \"file\": " + jsonText(in + "/wav-fpe-min.wav") +
            "}], \"report\": \"none\"}",
        watchdog);
    ASSERT_FALSE(killed) << "zovmaker was still replacing after 120 s";
    EXPECT_EQ(replace.status, 1) << replace.out;
    EXPECT_EQ(replace.err, "");
    EXPECT_NE(replace.out.find("wav-fpe-min.wav could not be read as audio and was left out. (Error 418)"),
              std::string::npos)
        << replace.out;
}

// The file system ends a name at a NUL, so a path holding one would act on
// another file than the one named and reported: each is refused, naming the
// parameter, before anything is touched.
TEST_F(ZovmakerOutsideInput, PathsHoldingANulAreRefused) {
    writeHitFile(file("hit.wav"), {1, 44100, 4410, 0.5, 100, 1}, 16);
    const std::string dirText = jsonText(dir_.path().string() + "/");
    const std::string hit = dir_.path().string() + "/hit.wav\\u0000junk";
    const std::string importHit = "{\"do\": \"import\", \"files\": " + jsonText(file("hit.wav")) + "}";
    struct Case {
        std::string recipe;
        int status;
        const char* parameter;
    };
    const Case cases[] = {
        {"{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": \"" + hit + "\"}]}", 1, "files"},
        {"{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": [" + jsonText(file("hit.wav")) +
             ", \"" + hit + "\"]}]}",
         1, "files"},
        {"{\"new\": {\"name\": \"Kit\"}, \"steps\": [" + importHit +
             ", {\"do\": \"replace-audio\", \"sample\": 1, \"file\": \"" + hit + "\"}]}",
         1, "file"},
        {"{\"new\": {\"name\": \"Kit\"}, \"steps\": [" + importHit + "], \"save\": \"" + dir_.path().string() +
             "/Kit.zov\\u0000.txt\"}",
         1, "path"},
        {"{\"open\": \"" + dir_.path().string() + "/hit.wav\\u0000.zov\"}", 2, "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipe);
        const Value r = run(c.recipe, c.status);
        const Value* failed = r.find("document");
        if (c.status == 1) {
            const auto& steps = r.find("steps")->items;
            failed = steps.back().find("ok")->boolean ? r.find("saved") : &steps.back();
        }
        ASSERT_NE(failed, nullptr) << r.dump();
        EXPECT_EQ(failed->find("error")->text, "invalid") << r.dump();
        EXPECT_EQ(failed->find("message")->text,
                  std::string("\"") + c.parameter + "\" holds a NUL character, which no file name can.");
    }
    // Nothing was written under the name before the NUL either.
    EXPECT_FALSE(fs::exists(file("Kit.zov")));
}

TEST_F(ZovmakerOutsideInput, BlankSaveNamesAreRefusedAsBlankNewNames) {
    writeHitFile(file("hit.wav"), {1, 44100, 4410, 0.5, 100, 1}, 16);
    const std::string steps = "[{\"do\": \"import\", \"files\": " + jsonText(file("hit.wav")) + "}]";
    for (const std::string& save : {std::string(""), std::string(" "), std::string(" \t"), file(" "), file(" .zov")}) {
        SCOPED_TRACE("[" + save + "]");
        const Value r = run("{\"new\": {\"name\": \"Kit\"}, \"steps\": " + steps + ", \"save\": " + jsonText(save) + "}", 1);
        const Value* saved = r.find("saved");
        ASSERT_NE(saved, nullptr) << r.dump();
        EXPECT_EQ(saved->find("error")->text, "invalid");
        EXPECT_EQ(saved->find("message")->text, "The zov needs a name.");
    }
    EXPECT_FALSE(fs::exists(file(" .zov")));
    // The same text as for a blank new name.
    const Value blankNew = run("{\"new\": {\"name\": \" \"}}", 2);
    EXPECT_EQ(blankNew.find("document")->find("message")->text, "The zov needs a name.");
}

}  // namespace
}  // namespace tw6::test
