// The edit-sample step run through zovmaker: bounds only versus rendered
// audio, the arithmetic of bounds, gain and fades, the channel modes, the two
// trims, every failure, undo and redo as one transaction, and the rendered
// audio as a saved file carries it.
#include "support/BuiltPaths.h"
#include "support/StepRuns.h"
#include "support/ToolRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tw6::test {
namespace {

using maker::json::Value;

// a.wav: mono 44.1 kHz, 8000 frames, loud (0.25 to 0.5) from frame 1000 to
// frame 5000, silent elsewhere. b.wav: stereo 48 kHz, 6000 frames, left and
// right distinct. hit.wav: a mono drum hit at frame 5000 of 30000. short.wav:
// 4095 mono frames. Imported untrimmed they are samples 1 to 4.
std::vector<float> aAudio() {
    // The sign flips from frame to frame and the size is at least 0.25: frame 1000 is -0.25, and
    // frame 1001 is 0.25 + 0.25 * 37 / 100 = 0.3425. No loud frame comes near zero, so a silence
    // trim finds frame 1000 exactly. The loop includes frame 5000, which makes the exclusive end
    // of the loud part 5001.
    std::vector<float> v(8000, 0.0f);
    for (int f = 1000; f <= 5000; ++f)
        v[static_cast<std::size_t>(f)] = (f % 2 ? 1.0f : -1.0f) * (0.25f + 0.25f * static_cast<float>((f * 37) % 100) / 100.0f);
    return v;
}
std::vector<float> bAudio() {
    // Interleaved: left at 2 * f, right at 2 * f + 1. The offsets 0.1 and -0.05 give removeDc
    // something to remove, and the two different waves make a swap or a mix of the sides visible.
    std::vector<float> v(2 * 6000);
    for (std::size_t f = 0; f < 6000; ++f) {
        v[2 * f] = 0.3f * std::sin(0.01f * static_cast<float>(f)) + 0.1f;
        v[2 * f + 1] = 0.2f * std::cos(0.013f * static_cast<float>(f)) - 0.05f;
    }
    return v;
}

// Every recipe imports the four files as step 0, so the first step a test adds has result index 1,
// or 2 inside aroundUndoRedo(). The source audio stays in a and b, and the tests compute the
// expected samples from it.
class EditSampleTest : public ZovmakerRunTest {
protected:
    EditSampleTest() : ZovmakerRunTest(zovmakerPath()) {}

    void SetUp() override {
        ZovmakerRunTest::SetUp();
        a = aAudio();
        b = bAudio();
        writeFloatWav(file("a.wav"), a, 1, 44100);
        writeFloatWav(file("b.wav"), b, 2, 48000);
        writeFloatWav(file("hit.wav"), drumHit(30000, 1, 44100, 0.8, 5000, 3), 1, 44100);
        // One frame fewer than the 4096 that autoTrim needs.
        writeFloatWav(file("short.wav"), drumHit(4095, 1, 44100, 0.8, 0, 4), 1, 44100);
    }

    // "trimSilence": false keeps the whole recordings as playback regions, so sample 1 starts out
    // as 0-8000 and sample 2 as 0-6000; the expected bounds rest on that. An empty `save` leaves
    // the member out, and nothing is then saved.
    std::string recipe(const std::string& steps, const std::string& save = "") const {
        return "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": [" +
               jsonText(file("a.wav")) + ", " + jsonText(file("b.wav")) + ", " + jsonText(file("hit.wav")) + ", " +
               jsonText(file("short.wav")) + "], \"group\": 1, \"trimSilence\": false}" +
               (steps.empty() ? "" : ", " + steps) + "]" + (save.empty() ? "" : ", \"save\": " + jsonText(save)) + ", \"report\": \"full\"}";
    }
    // The status is checked with EXPECT, so the reply is still returned after a mismatch and the
    // caller's checks run on it.
    Value run(const std::string& steps, int status = 0, const std::string& save = "") {
        const ProgramRun r = runRecipe(recipe(steps, save));
        EXPECT_EQ(r.status, status) << r.out;
        return reply(r);
    }
    static std::string edit(const std::string& params) { return "{\"do\": \"edit-sample\", " + params + "}"; }
    // The one entry of step `index`'s result, as "start-end processed changed".
    static std::string entry(const Value& r, std::size_t index, std::size_t sample = 0) {
        // A flag that is false adds nothing, so "0-8000" also says that the sample was neither
        // processed nor changed. `sample` counts the entries of the result from 0; it is not the
        // uid.
        const Value& e = stepResult(r, index).find("samples")->items.at(sample);
        return std::to_string(static_cast<long long>(e.find("playbackStart")->number)) + "-" +
               std::to_string(static_cast<long long>(e.find("playbackEnd")->number)) +
               (e.find("processed")->boolean ? " processed" : "") + (e.find("changed")->boolean ? " changed" : "");
    }

    // Interleaved source samples of a.wav (uid 1) and b.wav (uid 2), as written to disk.
    std::vector<float> a, b;
};

TEST_F(EditSampleTest, BoundsOnlyKeepTheAudio) {
    // aroundUndoRedo() takes up steps 1 to 7, with the edit at 2, so the repeated edit is step 8.
    const Value r = run(aroundUndoRedo(edit("\"samples\": 1, \"start\": 100")) + ", " + edit("\"samples\": 1, \"start\": 100"));
    EXPECT_EQ(stepResult(r, 2).dump(),
              "{\n  \"samples\": [\n    {\n      \"uid\": 1,\n      \"playbackStart\": 100,\n      \"playbackEnd\": 8000,\n"
              "      \"processed\": false,\n      \"changed\": true\n    }\n  ]\n}\n");
    expectOneTransaction(r, 1, "edit-sample");
    // The redo has put the start back to 100, which is why the second edit finds its value already
    // set.
    EXPECT_EQ(entry(r, 8), "100-8000");  // the same again changes nothing
}

TEST_F(EditSampleTest, AStepThatChangesNothingSaysSo) {
    // A fade shape without a fade length leaves nothing to render, and as-is is no channel change.
    // "EXP" is accepted for exponential.
    const Value r = run(edit("\"samples\": [1, 2], \"fadeShape\": \"EXP\"") + ", " +
                        edit("\"samples\": 1, \"channelMode\": \"as-is\"") + ", {\"do\": \"undo\"}");
    EXPECT_EQ(entry(r, 1, 0), "0-8000");
    EXPECT_EQ(entry(r, 1, 1), "0-6000");
    EXPECT_EQ(entry(r, 2), "0-8000");
    // The undo reaches past both edits to the import: neither left a transaction.
    EXPECT_EQ(stepResult(r, 3).find("undone")->items[0].text, "import");
}

TEST_F(EditSampleTest, BoundsArithmetic) {
    // `expected` is in the form that entry() writes. No case has "processed", since new bounds
    // alone do not render the audio.
    struct Case {
        std::string params;
        std::string expected;
    };
    // Bounds are fitted, not refused: end 10 before start 50 becomes 51, so one frame is left,
    // start 9000 becomes 7999 and end 9000 becomes 8000. Milliseconds use the sample's own rate:
    // 10 ms is 441 frames at 44.1 kHz and 480 at 48 kHz, and 100.01 ms is 4800.48, so 4800. The
    // trim ends at 5442, which is 441 frames (10 ms) after 5001. An end given along with a trim
    // replaces the trim's end and keeps its start.
    const Case cases[] = {
        {"\"samples\": 1, \"start\": 50, \"end\": 10", "50-51 changed"},
        {"\"samples\": 1, \"start\": 9000", "7999-8000 changed"},
        {"\"samples\": 1, \"end\": 9000, \"start\": 10", "10-8000 changed"},
        {"\"samples\": 1, \"startMs\": 10", "441-8000 changed"},
        {"\"samples\": 2, \"startMs\": 10, \"endMs\": 100.01", "480-4800 changed"},
        {"\"samples\": 1, \"trimSilenceDb\": -60", "1000-5442 changed"},
        {"\"samples\": 1, \"trimSilenceDb\": -60, \"end\": 2000", "1000-2000 changed"},
        {"\"samples\": 1, \"gainDb\": 0.04", "0-8000"},   // rounds to 0.0: no change
        {"\"samples\": 2, \"channelMode\": \"AsIs\"", "0-6000"},
        {"\"samples\": 1, \"reverse\": false, \"normalize\": false, \"removeDc\": false", "0-8000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // A fresh library for each case, so no case builds on the bounds of the one before.
        EXPECT_EQ(entry(run(edit(c.params)), 1), c.expected);
    }
}

TEST_F(EditSampleTest, AutoTrim) {
    const Value r = run(edit("\"samples\": 3, \"autoTrim\": true"));
    // A failed step has no "samples" in its result; the test stops here and prints the failure
    // before the entry is read.
    ASSERT_NE(stepResult(r, 1).find("samples"), nullptr) << stepFailure(r, 1);
    const Value& e = stepResult(r, 1).find("samples")->items[0];
    EXPECT_TRUE(e.find("processed")->boolean);  // its fades are rendered
    EXPECT_TRUE(e.find("changed")->boolean);
    // The hit begins at frame 5000. The start may lie up to 100 frames before it but not after, or
    // the attack would be cut; the end must leave over 1000 frames of the hit.
    EXPECT_GE(e.find("playbackStart")->number, 4900);
    EXPECT_LE(e.find("playbackStart")->number, 5000);
    EXPECT_GT(e.find("playbackEnd")->number, 6000);

    EXPECT_EQ(stepFailure(run(edit("\"samples\": 4, \"autoTrim\": true"), 1), 1),
              "too_short: AUTO-TRIM needs at least 4096 frames; sample 4 has 4095.");
    // Samples before the failing one keep their edit.
    const Value both = run(edit("\"samples\": [1, 4], \"autoTrim\": true"), 1);
    // The samples are edited in the order given, and the failure at sample 4 does not take back
    // sample 1. The reply still describes the library, and there the end of sample 1 is no longer
    // 8000.
    EXPECT_EQ(stepFailure(both, 1), "too_short: AUTO-TRIM needs at least 4096 frames; sample 4 has 4095.");
    ASSERT_NE(both.find("zov")->find("samples"), nullptr);
    EXPECT_NE(both.find("zov")->find("samples")->items[0].find("playbackEnd")->number, 8000);
}

TEST_F(EditSampleTest, Failures) {
    // The answer to a step that names samples but no change. A parameter that is given but has no
    // effect, such as "reverse": false, does not lead here.
    const std::string say =
        "invalid: Say what to change (bounds, a trim, fades, gain, normalize, reverse, removeDc or channelMode).";
    struct Case {
        std::string params;
        std::string failure;  // a prefix of "<error>: <message>"
    };
    // Two parameters conflict by being given, whatever their values: "autoTrim": false still
    // clashes with trimSilenceDb. With [2, 1] the stereo sample 2 passes and the message names
    // sample 1. Start -1 and end 0 are refused, unlike bounds past the recording's end, which are
    // fitted. Switches must be booleans, so 1 is no true.
    const Case cases[] = {
        {"\"samples\": 1", say},
        {"\"samples\": 1, \"start\": 1, \"startMs\": 1", "invalid: Give \"start\" or \"startMs\", not both."},
        {"\"samples\": 1, \"end\": 1, \"endMs\": 1", "invalid: Give \"end\" or \"endMs\", not both."},
        {"\"samples\": 1, \"autoTrim\": false, \"trimSilenceDb\": -60",
         "invalid: Give \"autoTrim\" or \"trimSilenceDb\", not both."},
        {"\"samples\": 9, \"start\": 1", "not_found:"},
        {"\"samples\": 1, \"fadeShape\": \"cubic\"", "invalid: \"fadeShape\" must be smooth, linear or exponential."},
        {"\"samples\": 1, \"channelMode\": \"left\"", "invalid: \"channelMode\" must be as-is, swap or mono."},
        {"\"samples\": 1, \"channelMode\": \"mono\"",
         "needs_stereo: Swap L / R and Sum to mono need a stereo sample; sample 1 is mono."},
        {"\"samples\": [2, 1], \"channelMode\": \"swap\"",
         "needs_stereo: Swap L / R and Sum to mono need a stereo sample; sample 1 is mono."},
        {"\"samples\": 1, \"start\": -1", "invalid:"},
        {"\"samples\": 1, \"end\": 0", "invalid:"},
        {"\"samples\": 1, \"trimSilenceDb\": 1", "invalid:"},
        {"\"samples\": 1, \"fadeInMs\": -1", "invalid:"},
        {"\"samples\": 1, \"gainDb\": \"loud\"", "invalid:"},
        {"\"samples\": 1, \"reverse\": 1", "invalid:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const std::string failure = stepFailure(run(edit(c.params), 1), 1);
        // Comparing as many characters as the case gives lets "invalid:" stand for any message of
        // that kind, while a full sentence is compared in full.
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure);
    }
}

// The rendered audio as a saved file carries it.
class RenderedTest : public EditSampleTest {
protected:
    // Each call saves under a new number, so a test that renders twice does not write over its
    // first file. The run must end with status 0 before the file is read.
    SavedAudio render(const std::string& steps, std::uint64_t uid) {
        const std::string out = file("Out" + std::to_string(++saves) + ".zov");
        run(steps, 0, out);
        return savedAudio(out, uid);
    }
    int saves = 0;
};

TEST_F(RenderedTest, GainRoundsToTenthsAndAddsUp) {
    struct Case {
        std::string steps;
        double db;
    };
    // Gain 30 is held to 24 dB, -0.05 rounds away from zero to -0.1, and two edits of 6 dB add up
    // to 12.
    const Case cases[] = {
        {edit("\"samples\": 1, \"gainDb\": 30"), 24.0},
        {edit("\"samples\": 1, \"gainDb\": -0.05"), -0.1},
        {edit("\"samples\": 1, \"gainDb\": 6") + ", " + edit("\"samples\": 1, \"gainDb\": 6"), 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        const SavedAudio s = render(c.steps, 1);
        ASSERT_EQ(s.samples.size(), a.size());
        const double gain = std::pow(10.0, c.db / 20.0);
        // The tolerance grows with the gain. At 24 dB the factor is about 15.8, which takes the
        // loudest samples to nearly 8, so this also shows that values above 1.0 are saved
        // unclipped.
        for (std::size_t i = 0; i < a.size(); i += 7) ASSERT_NEAR(s.samples[i], a[i] * gain, 1e-5 * gain) << i;
    }
}

TEST_F(RenderedTest, FadesReverseAndBounds) {
    // Fades of 5000 ms become 2000 ms, and on a 100-frame region each is at
    // most 50 frames; the rest of the recording is kept.
    const SavedAudio faded = render(
        edit("\"samples\": 1, \"start\": 1000, \"end\": 1100, \"fadeInMs\": 5000, \"fadeOutMs\": 5000, \"fadeShape\": "
             "\"lin\""),
        1);
    ASSERT_EQ(faded.samples.size(), a.size());
    EXPECT_EQ(faded.playbackStart, 1000u);
    EXPECT_EQ(faded.playbackEnd, 1100u);
    // The linear fade over 50 frames has steps of 1/51 and touches neither 0 nor 1: frame 0 gets
    // 1/51, frame 49 gets 50/51. The fade out mirrors it from frame 50 (50/51) to frame 99 (1/51),
    // so the two meet without overlapping.
    for (std::size_t i = 0; i < 100; ++i) {
        const double in = i < 50 ? (i + 1) / 51.0 : 1.0;
        const double out = 99 - i < 50 ? (100.0 - i) / 51.0 : 1.0;
        EXPECT_NEAR(faded.samples[1000 + i], a[1000 + i] * in * out, 1e-6) << i;
    }
    // Outside the region the samples must be equal to the bit, not just close.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 1000, faded.samples.begin()));
    EXPECT_TRUE(std::equal(a.begin() + 1100, a.end(), faded.samples.begin() + 1100));

    const SavedAudio reversed = render(edit("\"samples\": 1, \"start\": 100, \"end\": 200, \"reverse\": true"), 1);
    ASSERT_EQ(reversed.samples.size(), a.size());
    // The end is exclusive, so frame 199 is the last one of the region and trades places with
    // frame 100. Frames 99 and 200, just outside, stay.
    EXPECT_EQ(reversed.samples[100], a[199]);
    EXPECT_EQ(reversed.samples[199], a[100]);
    EXPECT_EQ(reversed.samples[99], a[99]);
    EXPECT_EQ(reversed.samples[200], a[200]);
}

TEST_F(RenderedTest, ChannelModesAndNormalise) {
    const SavedAudio mono = render(edit("\"samples\": 2, \"channelMode\": \"Mono\""), 2);
    ASSERT_EQ(mono.samples.size(), b.size());
    // Sum to mono keeps two channels and writes the mean to both; the channel count and the rate
    // of the file do not change.
    EXPECT_EQ(mono.channels, 2u);
    EXPECT_EQ(mono.rate, 48000u);
    for (std::size_t f = 0; f < 6000; f += 11) {
        // Summed as double and then rounded to float once, so that the exact comparison holds.
        const float mean = static_cast<float>((static_cast<double>(b[2 * f]) + b[2 * f + 1]) / 2.0);
        EXPECT_EQ(mono.samples[2 * f], mean);
        EXPECT_EQ(mono.samples[2 * f + 1], mean);
    }
    const SavedAudio swapped = render(edit("\"samples\": 2, \"channelMode\": \"swap\""), 2);
    for (std::size_t f = 0; f < 6000; f += 11) {
        EXPECT_EQ(swapped.samples[2 * f], b[2 * f + 1]);
        EXPECT_EQ(swapped.samples[2 * f + 1], b[2 * f]);
    }
    // Normalised after DC removal: the region's peak lands at -0.3 dBFS.
    const SavedAudio normal = render(edit("\"samples\": 2, \"removeDc\": true, \"normalize\": true"), 2);
    // Sample 2 was imported whole, so its region is the entire recording and the peak over all
    // samples is the region's peak. -0.3 dB is 10^(-0.3 / 20), about 0.966. Removing the offset
    // after normalising would move the peak away from that value.
    float peak = 0.0f;
    for (float v : normal.samples) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.9660508789898133, 1e-6);
}

}  // namespace
}  // namespace tw6::test
