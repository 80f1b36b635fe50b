// One recipe that uses every step of the catalog on an imported library and
// saves it; the saved file is then described with zovmaker info and its
// samples decoded.
#include "support/BuiltPaths.h"
#include "support/StepRuns.h"
#include "support/ToolRuns.h"
#include "tool/StepCatalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

namespace tw6::test {
namespace {

using maker::json::Value;

// The program runs twice on one file: once to build and save it, once to describe it. The checks
// on the content therefore rest on what was saved and not on the state of the first run.
class EndToEndTest : public ZovmakerRunTest {
protected:
    EndToEndTest() : ZovmakerRunTest(zovmakerPath()) {}
};

TEST_F(EndToEndTest, EveryStepOnAnImportedLibraryThenSaved) {
    // Six CENTER hits from quiet to loud, three EDGE hits, one replacement.
    std::filesystem::create_directory(file("center"));
    std::filesystem::create_directory(file("edge"));
    // Source audio by sample name, interleaved stereo. An imported sample is named after its file
    // without the ending, so "center/snare 1.wav" is found here as "snare 1".
    std::map<std::string, std::vector<float>> audio;
    const double peaks[] = {0.02, 0.05, 0.12, 0.3, 0.6, 0.95};
    for (int i = 0; i < 6; ++i) {
        const std::string name = "center/snare " + std::to_string(i + 1) + ".wav";
        // The last argument differs from hit to hit, so that mixed-up audio shows in the
        // comparisons at the end.
        audio["snare " + std::to_string(i + 1)] = drumHit(22050, 2, 44100, peaks[i], 200, i + 1);
        writeFloatWav(file(name), audio["snare " + std::to_string(i + 1)], 2, 44100);
    }
    for (int i = 0; i < 3; ++i) {
        const std::string name = "edge/rim " + std::to_string(i + 1) + ".wav";
        audio["rim " + std::to_string(i + 1)] = drumHit(11025, 2, 44100, 0.1 * (i + 1), 100, 20 + i);
        writeFloatWav(file(name), audio["rim " + std::to_string(i + 1)], 2, 44100);
    }
    // At 48 kHz, unlike the imported files, so the rate alone already shows that the audio was
    // replaced.
    const std::vector<float> replacement = drumHit(24000, 2, 48000, 0.7, 300, 99);
    writeFloatWav(file("replacement.wav"), replacement, 2, 48000);

    const std::string out = file("Out/E2E.zov");
    std::filesystem::create_directory(file("Out"));
    // The order matters, as many steps use what an earlier one made. The library has two channels
    // when add-channel runs, so the new one is Room B; SIDESTICK is the next free articulation
    // after CENTER and EDGE; "new" is the group that add-group made. rim 3 goes to Room A and to
    // CENTER and back again, so it ends where it began. The index of the undo is used below: a
    // step put in before it shifts that number.
    const std::vector<std::string> steps = {
        "{\"do\": \"set-drum-type\", \"type\": \"kick\"}",
        "{\"do\": \"reset\"}",
        "{\"do\": \"set-drum-type\", \"type\": \"snare\"}",
        "{\"do\": \"import\", \"files\": " + jsonText(file("center")) + ", \"channel\": \"Direct\", \"articulation\": \"CENTER\"}",
        "{\"do\": \"import\", \"files\": " + jsonText(file("edge")) + ", \"channel\": 1, \"articulation\": \"EDGE\", \"group\": 2}",
        "{\"do\": \"add-articulation\"}",
        "{\"do\": \"move-articulation\", \"articulation\": \"SIDESTICK\", \"position\": 1}",
        "{\"do\": \"delete-articulation\", \"articulation\": \"SIDESTICK\"}",
        "{\"do\": \"add-channel\"}",
        "{\"do\": \"set-channel-level\", \"channel\": \"Room B\", \"level\": 40}",
        "{\"do\": \"move-channel\", \"channel\": \"Room B\", \"position\": 2}",
        "{\"do\": \"delete-channel\", \"channel\": \"Room B\"}",
        "{\"do\": \"set-channel-level\", \"channel\": \"Room A\", \"level\": 70}",
        "{\"do\": \"set-channel\", \"samples\": \"rim 3\", \"channel\": \"Room A\"}",
        "{\"do\": \"set-channel\", \"samples\": \"rim 3\", \"channel\": \"Direct\"}",
        "{\"do\": \"set-articulation\", \"samples\": \"rim 3\", \"articulation\": \"CENTER\"}",
        "{\"do\": \"set-articulation\", \"samples\": \"rim 3\", \"articulation\": \"EDGE\"}",
        "{\"do\": \"add-group\"}",
        "{\"do\": \"rename-group\", \"group\": \"new\", \"name\": \"extra\"}",
        "{\"do\": \"move-divider\", \"divider\": 1, \"velocity\": 20}",
        "{\"do\": \"delete-group\", \"group\": \"Extra\"}",
        "{\"do\": \"rename-group\", \"group\": 1, \"name\": \"ghost\"}",
        "{\"do\": \"move-samples\", \"samples\": \"rim 1\", \"group\": 4}",
        "{\"do\": \"set-sort-lock\", \"samples\": \"rim 2\", \"locked\": true}",
        "{\"do\": \"set-mute\", \"samples\": \"rim 2\", \"mute\": true}",
        "{\"do\": \"set-solo\", \"samples\": [\"rim 1\", \"rim 2\"], \"solo\": true}",
        "{\"do\": \"set-solo\", \"samples\": \"rim 2\", \"solo\": false}",
        "{\"do\": \"rename-sample\", \"sample\": \"snare 6\", \"name\": \"snare loud\"}",
        "{\"do\": \"replace-audio\", \"sample\": \"snare 5\", \"file\": " + jsonText(file("replacement.wav")) + "}",
        "{\"do\": \"edit-sample\", \"samples\": \"snare 4\", \"gainDb\": 3}",
        "{\"do\": \"edit-sample\", \"samples\": \"snare 3\", \"start\": 150, \"end\": 9000}",
        "{\"do\": \"delete-samples\", \"samples\": \"snare 1\"}",
        "{\"do\": \"undo\"}",
        "{\"do\": \"redo\"}",
        "{\"do\": \"auto-sort\"}",
        "{\"do\": \"set-info\", \"collection\": \" Studio \", \"description\": \"Every step.\"}",
        "{\"do\": \"describe\", \"samples\": false}",
    };
    // The recipe names every step of the catalog (save as its "save").
    std::set<std::string> used = {"save"};
    // The step's name starts after the 8 characters of {"do": " and ends before the next quote:
    // for reset the quote is at 13, which gives 5 characters. Each entry must therefore begin with
    // "do" in exactly this spelling.
    for (const std::string& s : steps) used.insert(s.substr(8, s.find('"', 8) - 8));
    // A step added to the catalog fails here until the recipe uses it.
    for (const auto& fileLayout : maker::cli::stepCatalog()) EXPECT_EQ(used.count(fileLayout.name), 1u) << fileLayout.name;

    std::string list;
    for (const std::string& s : steps) list += (list.empty() ? "" : ", ") + s;
    // "dynamics": 4 provides the group 4 that rim 1 moves to, and "rooms": 1 the Room A that later
    // steps name.
    const ProgramRun run = runRecipe("{\"new\": {\"name\": \"E2E\", \"dynamics\": 4, \"rooms\": 1, \"articulations\": 2, "
                                     "\"articulationNames\": [\"CENTER\", \"EDGE\"]}, \"steps\": [" + list +
                                     "], \"save\": " + jsonText(out) + "}");
    ASSERT_EQ(run.status, 0) << run.out;
    const Value r = reply(run);
    EXPECT_TRUE(r.find("ok")->boolean);
    // One result for each step, so the indexes of the list above are also those of the reply.
    EXPECT_EQ(r.find("steps")->items.size(), steps.size());
    // The undo takes back the step right before it. The redo then deletes snare 1 again, so the
    // sample must be missing from the saved file.
    EXPECT_EQ(stepResult(r, 32).find("undone")->items[0].text, "delete-samples");

    // What the saved file says of itself.
    const ProgramRun info = zovmaker({"info", out});
    ASSERT_EQ(info.status, 0) << info.out;
    const Value infoReply = reply(info);
    const Value& zov = *infoReply.find("zov");
    EXPECT_EQ(zov.find("name")->text, "E2E");
    EXPECT_EQ(zov.find("drumType")->text, "snare");
    // The recipe gives " Studio " with spaces around it; they are trimmed.
    EXPECT_EQ(zov.find("collection")->text, "Studio");
    EXPECT_EQ(zov.find("description")->text, "Every step.");
    // Six snares and three rims, less the deleted snare 1.
    EXPECT_EQ(zov.find("sampleCount")->number, 8);
    std::vector<std::string> articulations, groups;
    for (const Value& a : zov.find("articulations")->items) articulations.push_back(a.find("name")->text);
    EXPECT_EQ(articulations, (std::vector<std::string>{"CENTER", "EDGE"}));
    for (const Value& g : zov.find("groups")->items) groups.push_back(g.find("name")->text);
    // front() on an empty vector is undefined, so the test has to stop here if no group was
    // reported.
    ASSERT_FALSE(groups.empty());
    // The recipe says "ghost"; the name is stored with a capital.
    EXPECT_EQ(groups.front(), "Ghost");
    // Room A has no sample left: the save drops it.
    ASSERT_EQ(zov.find("channels")->items.size(), 1u);
    EXPECT_EQ(zov.find("channels")->items[0].find("name")->text, "Direct");

    std::map<std::string, Value> samples;
    for (const Value& s : zov.find("samples")->items) samples[s.find("name")->text] = s;
    EXPECT_EQ(samples.count("snare 1"), 0u);
    ASSERT_EQ(samples.count("snare loud"), 1u);
    EXPECT_TRUE(samples["rim 2"].find("mute")->boolean);
    // Solo was set on both rims and then cleared on rim 2 alone, which must leave rim 1 soloed and
    // the mute of rim 2 as it was.
    EXPECT_FALSE(samples["rim 2"].find("solo")->boolean);
    EXPECT_TRUE(samples["rim 1"].find("solo")->boolean);
    // set-sort-lock names just rim 2, so the lock on rim 1 comes from another step, such as one
    // that put it in a group.
    EXPECT_TRUE(samples["rim 1"].find("sortLocked")->boolean);
    EXPECT_EQ(samples["rim 3"].find("articulation")->text, "EDGE");
    EXPECT_EQ(samples["snare 3"].find("playbackStart")->number, 150);
    EXPECT_EQ(samples["snare 3"].find("playbackEnd")->number, 9000);
    EXPECT_EQ(samples["snare 5"].find("rate")->number, 48000);

    // And its audio: the replacement, the rendered gain, the rest as imported.
    const auto uidOf = [&](const std::string& name) {
        // at() throws for a name the file does not hold, where [] would add an empty entry. The
        // samples are looked up by uid because names can change, as that of snare 6 did.
        return static_cast<std::uint64_t>(samples.at(name).find("uid")->number);
    };
    EXPECT_EQ(savedAudio(out, uidOf("snare 5")).samples, replacement);
    const SavedAudio louder = savedAudio(out, uidOf("snare 4"));
    const std::vector<float>& source = audio["snare 4"];
    ASSERT_EQ(louder.samples.size(), source.size());
    // 3 dB is a factor of about 1.41.
    const double gain = std::pow(10.0, 3.0 / 20.0);
    const auto range = samples["snare 4"];
    // This import did not turn trimSilence off, so the region may be shorter than the recording
    // and is read from the report. The bounds are frames; two channels make each frame two values,
    // hence the factor 2.
    const std::size_t from = static_cast<std::size_t>(range.find("playbackStart")->number) * 2;
    const std::size_t to = static_cast<std::size_t>(range.find("playbackEnd")->number) * 2;
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Gain is rendered inside the playback region only. The values before and after it must
        // still be exactly those imported.
        if (i >= from && i < to) {
            ASSERT_NEAR(louder.samples[i], source[i] * gain, 1e-5) << i;
        } else {
            ASSERT_EQ(louder.samples[i], source[i]) << i;
        }
    }
    // None of these had its audio rendered: new bounds, names, locks, mute, solo and moves leave
    // the samples as imported, so they are compared exactly. snare 3 shows it for bounds, as all
    // its frames are kept although just 150 to 9000 play.
    for (const char* name : {"snare 2", "snare 3", "snare loud", "rim 1", "rim 2", "rim 3"}) {
        SCOPED_TRACE(name);
        // The file knows the sample by its new name, while the source map still has the one it was
        // imported under.
        const std::string key = std::string(name) == "snare loud" ? "snare 6" : name;
        EXPECT_EQ(savedAudio(out, uidOf(name)).samples, audio[key]);
    }
}

}  // namespace
}  // namespace tw6::test
