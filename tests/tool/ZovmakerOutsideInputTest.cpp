// Outside input that must not be turned against the user, as zovmaker's users
// meet it: MP3 files decoded by a decoder made for hostile input, files that
// once made a toolkit decoder misbehave or hang, file names that are not UTF-8, paths
// that hold a NUL character, and blank save names.
#include "analysis/HitDecode.h"
#include "format/Zov6Reader.h"
#include "support/HexBytes.h"
#include "support/HitFiles.h"
#include "support/ToolRuns.h"
#include "tool/JsonValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace tw6::test {
namespace {

namespace fs = std::filesystem;
using maker::json::Value;

Bytes mp3Fixture(const char* name) {
    std::ifstream in(std::string(TW6_TEST_FIXTURES_DIR) + "/mp3/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ZovmakerOutsideInput : public ZovmakerRunTest {
protected:
    ZovmakerOutsideInput() : ZovmakerRunTest(TW6_ZOVMAKER_PATH) {}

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
    std::vector<std::string> skipped;
    for (const Value& s : result.find("skipped")->items)
        skipped.push_back(fs::path(s.find("file")->text).filename().string() + "|" + s.find("reason")->text);
    EXPECT_EQ(skipped, (std::vector<std::string>{"d_overrun.mp3|unreadable", "e_overrun.wav|unreadable",
                                                 "f_many.wav|wrong_shape"}));

    // The saved library gives back the hit of the file whose name is not UTF-8.
    auto hit = lib::decodeHit(out, {-1, 3}, lib::SampleDecodePurpose::Edit);
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    EXPECT_EQ(hit->samples, cafe);
}

// Crafted AIFF files that hung the toolkit's reader, or had it read and
// store entries far past the end of the file, or allocate what a chunk
// declared (tests/fixtures/hostile-aiff), in one folder with a good hit: the
// import ends, keeps the hit and lists every hostile file as unreadable,
// also under a .wav name (where the reader's second pass offers the bytes to
// the AIFF reader). A watchdog kills the program if it runs past its limit.
TEST_F(ZovmakerOutsideInput, HostileAiffFilesAreListedAsUnreadable) {
    const std::string in = file("in");
    fs::create_directories(in);
    const std::string fixtures = std::string(TW6_TEST_FIXTURES_DIR) + "/hostile-aiff/";
    const char* const hostile[] = {"aiff-comt-1x65535-notes", "aiff-comt-32x65535-notes", "aiff-inst-4gib",
                                   "aiff-wide-frame-hang"};
    std::vector<std::string> expected;
    for (const char* name : hostile) {
        const Bytes bytes = readFile(fixtures + name + ".aiff");
        ASSERT_FALSE(bytes.empty()) << name;
        writeFile(in + "/" + name + ".aiff", bytes);
        writeFile(in + "/" + name + ".wav", bytes);
        expected.push_back(std::string(name) + ".aiff|unreadable");
        expected.push_back(std::string(name) + ".wav|unreadable");
    }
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
    const Value r = reply(run);
    const Value& result = *step(r, 0).find("result");
    const auto& samples = result.find("samples")->items;
    ASSERT_EQ(samples.size(), 1u) << result.dump();
    EXPECT_EQ(samples[0].find("name")->text, "z_hit");
    std::vector<std::string> skipped;
    for (const Value& s : result.find("skipped")->items)
        skipped.push_back(fs::path(s.find("file")->text).filename().string() + "|" + s.find("reason")->text);
    std::sort(skipped.begin(), skipped.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(skipped, expected);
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
