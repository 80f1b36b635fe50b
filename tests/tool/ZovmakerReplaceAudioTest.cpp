// The replace-audio step run through zovmaker: the sample keeps its identity
// and placement, undo and redo walk its audio versions, a save writes the
// version in force, and every failure of the step.
#include "support/AudioFiles.h"
#include "support/BuiltPaths.h"
#include "support/StepRuns.h"
#include "support/ToolLibraries.h"
#include "support/ToolRuns.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include <sys/stat.h>

namespace tw6::test {
namespace {

using maker::json::Value;

// Each test builds a JSON recipe, runs it through the tool, then checks either the reply or the
// audio in the library that was saved. The two recordings differ in rate, channel count and
// length, so those values tell which one is in force.
class ReplaceAudioTest : public ZovmakerRunTest {
protected:
    ReplaceAudioTest() : ZovmakerRunTest(zovmakerPath()) {}

    void SetUp() override {
        ZovmakerRunTest::SetUp();
        lib = file("Kit.zov");
        writeToolLibrary(lib);
        // These arguments return as expected values in the tests: loud has 9600 frames at 48000 Hz
        // with its sound starting at frame 480, soft has 4000 frames at 22050 Hz. Change both
        // places together.
        loud = drumHit(9600, 2, 48000, 0.9, 480, 7);
        soft = drumHit(4000, 1, 22050, 0.05, 0, 8);
        // Float files let a saved sample be compared with these vectors by plain equality, with no
        // rounding to allow for.
        writeFloatWav(file("loud.wav"), loud, 2, 48000);
        writeFloatWav(file("soft.wav"), soft, 1, 22050);
    }

    // The steps are pasted between the array brackets, so several must arrive already joined by
    // commas. An empty save leaves the key out of the recipe. A wrong status is recorded without
    // stopping, and the reply is still parsed.
    Value run(const std::string& steps, int status = 0, const std::string& save = "") {
        const ProgramRun r = runRecipe("{\"open\": " + jsonText(lib) + ", \"steps\": [" + steps + "]" +
                                       (save.empty() ? "" : ", \"save\": " + jsonText(save)) + "}");
        EXPECT_EQ(r.status, status) << r.out;
        return reply(r);
    }
    // The sample is inserted as raw JSON, so a name needs its own quotes while 3 or [1, 3] go in
    // as they are. Extra fields must begin with a comma.
    std::string replace(const std::string& sample, const std::string& wav, const std::string& extra = "") const {
        return "{\"do\": \"replace-audio\", \"sample\": " + sample + ", \"file\": " + jsonText(file(wav)) + extra + "}";
    }

    std::string lib;
    std::vector<float> loud, soft;
};

TEST_F(ReplaceAudioTest, KeepsIdentityAndPlacement) {
    // The lock is set first so that a true sortLocked afterwards shows it survived the
    // replacement. That step has index 0, which puts the replacement's result at index 2; another
    // step in front would shift the indexes used below.
    const Value r = run("{\"do\": \"set-sort-lock\", \"samples\": \"hit 2\", \"locked\": true}, " +
                        aroundUndoRedo(replace("\"hit 2\"", "loud.wav")));
    const Value& result = stepResult(r, 2);
    EXPECT_EQ(result.find("uid")->number, 3);
    EXPECT_EQ(result.find("name")->text, "hit 2");
    EXPECT_EQ(result.find("channel")->text, "Direct");
    EXPECT_EQ(result.find("articulation")->text, "EDGE");
    EXPECT_EQ(result.find("group")->number, 2);
    EXPECT_TRUE(result.find("mute")->boolean);
    EXPECT_TRUE(result.find("sortLocked")->boolean);
    EXPECT_EQ(result.find("rate")->number, 48000);
    EXPECT_EQ(result.find("channels")->number, 2);
    EXPECT_EQ(result.find("frames")->number, 9600);
    // The import's trim: from the hit's first loud frame.
    EXPECT_EQ(result.find("playbackStart")->number, 480);
    // Only a bound, because the trim may shorten the tail as well; the end cannot lie past the
    // 9600 frames.
    EXPECT_LE(result.find("playbackEnd")->number, 9600);
    EXPECT_EQ(result.members.back().first, "file");
    EXPECT_EQ(result.find("file")->text, file("loud.wav"));
    expectOneTransaction(r, 1, "replace-audio");

    // Without the trim the whole recording plays.
    const Value whole = run(replace("3", "soft.wav", ", \"trimSilence\": false"));
    EXPECT_EQ(stepResult(whole, 0).find("playbackStart")->number, 0);
    EXPECT_EQ(stepResult(whole, 0).find("playbackEnd")->number, 4000);
}

TEST_F(ReplaceAudioTest, UndoAndRedoWalkTheAudioVersions) {
    // Read before the runs as the reference for the fully undone case. Every case saves to another
    // file, so the library opened stays the same for all of them.
    const SavedAudio original = savedAudio(lib, 1);
    struct Case {
        const char* what;
        std::string steps;
        const std::vector<float>* expected;  // null: the library's own audio
        std::uint32_t rate;
    };
    // The room sample hit 3 has no direct sample of its name: without it
    // the library can be saved.
    const std::string twice = "{\"do\": \"delete-samples\", \"samples\": \"hit 3\"}, " + replace("1", "loud.wav") +
                              ", " + replace("1", "soft.wav");
    // The versions run original, loud, soft. One undo lands on loud, two on the original, and a
    // redo after two goes forward one version to loud, not to soft. Two undos take back just the
    // replacements, so the deletion that makes saving possible stays in force.
    const Case cases[] = {
        {"replaced twice", twice, &soft, 22050},
        {"undone once", twice + ", {\"do\": \"undo\"}", &loud, 48000},
        {"undone twice", twice + ", {\"do\": \"undo\", \"count\": 2}", nullptr, original.rate},
        {"undone and redone", twice + ", {\"do\": \"undo\", \"count\": 2}, {\"do\": \"redo\"}", &loud, 48000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = file("Out" + std::to_string(++n) + ".zov");
        run(c.steps, 0, out);
        const SavedAudio saved = savedAudio(out, 1);
        EXPECT_EQ(saved.rate, c.rate);
        EXPECT_EQ(saved.samples, c.expected ? *c.expected : original.samples);
    }
}

// Here the earlier audio comes from an import in the same run, not from an opened library. The
// undo takes back the replacement alone, so the save must write soft. The recipe is built by hand
// because run() always opens the library.
TEST_F(ReplaceAudioTest, AnImportedSampleKeepsItsImportAsVersionZero) {
    const std::string out = file("New.zov");
    const ProgramRun r = runRecipe("{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " +
                                   jsonText(file("soft.wav")) + "}, " + replace("1", "loud.wav") +
                                   ", {\"do\": \"undo\"}], \"save\": " + jsonText(out) + "}");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(savedAudio(out, 1).samples, soft);
}

TEST_F(ReplaceAudioTest, Failures) {
    std::filesystem::create_directory(file("folder"));
    {
        std::ofstream text(file("take.wav"));
        text << "not audio at all";
    }
    // The bytes are not zero, so the file is refused for its five channels and not for silence.
    std::vector<std::uint8_t> five(5 * 2 * 1000, 0x10);
    PcmFileLayout fileLayout;
    fileLayout.channels = 5;
    const auto fiveWav = wavFile(five, fileLayout);
    writeFile(file("five.wav"), Bytes(fiveWav.begin(), fiveWav.end()));
    writeFloatWav(file("quiet.wav"), std::vector<float>(2000, 0.0f), 1, 44100);
    std::vector<float> damaged = soft;
    // One infinite value among 4000 samples is enough for the whole file to be refused.
    damaged[100] = std::numeric_limits<float>::infinity();
    writeFloatWav(file("damaged.wav"), damaged, 1, 22050);
    // Neither is opened: the FIFO would hold the run, the device never end.
    ASSERT_EQ(::mkfifo(file("pipe.wav").c_str(), 0600), 0);
    // The path is a link, so the expected message shows that its target is examined while the
    // link's own name is reported.
    std::filesystem::create_symlink("/dev/zero", file("zero.wav"));

    struct Case {
        std::string step;
        // Empty means that the step must fail but its wording is not pinned.
        std::string failure;
    };
    const Case cases[] = {
        {replace("1", "folder"), "not_found: There is no file at " + file("folder") + "."},
        {"{\"do\": \"replace-audio\", \"sample\": 1, \"file\": " + jsonText(file("folder") + "/../none/./x.wav") + "}",
         "not_found: There is no file at " + file("none") + "/x.wav."},
        {replace("1", "pipe.wav"), "not_found: " + file("pipe.wav") + " is a named pipe, not a regular file."},
        {replace("1", "zero.wav"), "not_found: " + file("zero.wav") + " is a device, not a regular file."},
        {replace("1", "take.wav"), "unreadable: take.wav could not be read as audio and was left out. (Error 418)"},
        {replace("1", "five.wav"),
         "wrong_shape: five.wav was left out. ZOV Rudod imports mono or stereo audio recorded at 8 kHz to 384 kHz. "
         "(Error 414)"},
        {replace("1", "quiet.wav"), "silent: quiet.wav is silent and was left out. (Error 431)"},
        {replace("1", "damaged.wav"), "damaged_audio: damaged.wav contains damaged audio and was left out. (Error 430)"},
        {"{\"do\": \"replace-audio\", \"sample\": 1, \"file\": 5}", "invalid: \"file\" must be a string."},
        {replace("1", "loud.wav", ", \"startDb\": -61"), ""},
        {replace("[1, 3]", "loud.wav"), ""},
        {replace("99", "loud.wav"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // An undo follows each failing step. A second entry in the reply would mean that the run
        // went on past the failure.
        const Value r = run(c.step + ", {\"do\": \"undo\"}", 1);
        const std::string failure = stepFailure(r, 0);
        // The failure text says "step succeeded" when there was no failure, so its absence is the
        // check here.
        if (c.failure.empty()) {
            EXPECT_EQ(failure.find("step succeeded"), std::string::npos) << failure;
        } else {
            EXPECT_EQ(failure, c.failure);
        }
        // Nothing happened that undo could take back.
        EXPECT_EQ(r.find("steps")->items.size(), 1u);
    }
}

}  // namespace
}  // namespace tw6::test
