// The auto-sort step inside a Session, where a test can reach what a run
// hides: the audio the edit holds, the measurement cache, the working copy on
// disk (removed between steps here), and the History.
#include "tool/Session.h"

#include "editing/AudioReader.h"
#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"
#include "support/PrivateTmpDir.h"
#include "support/LibraryFiles.h"
#include "support/StepRuns.h"
#include "support/ToolLibraries.h"
#include "support/ToolRuns.h"
#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace tw6::maker::cli {
namespace {

namespace fs = std::filesystem;
using ui::zovedit::logic::ZovEditModel;

json::Value parsed(const std::string& text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value() : json::Value();
}

// Eight one-second stereo hits, quietest first (peaks from -40 to 0 dBFS),
// named hit1 ... hit8, in a folder of their own.
constexpr double kPeaks[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.4, 0.7, 1.0};

class AutoSortStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = dir_.path() / "tmp";
        fs::create_directory(tmp_);
        privateTmp_.emplace(tmp_.string());
        hits_ = dir_.path() / "hits";
        fs::create_directory(hits_);
        for (std::size_t i = 0; i < std::size(kPeaks); ++i)
            test::writeFloatWav((hits_ / ("hit" + std::to_string(i + 1) + ".wav")).string(),
                                test::drumHit(44100, 2, 44100, kPeaks[i], 441, static_cast<std::uint32_t>(i + 1)), 2,
                                44100);
    }
    void TearDown() override {
        privateTmp_.reset();
        EXPECT_EQ(test::scratchEntries(tmp_), 0u) << "a working copy was left behind";
    }

    std::unique_ptr<Session> newSession(const std::string& recipeNew = "{\"name\": \"Kit\", \"dynamics\": 4}") {
        auto s = std::make_unique<Session>(formats_.reader());
        Failure f;
        EXPECT_TRUE(s->createNew(parsed(recipeNew), f)) << f.message;
        return s;
    }
    std::unique_ptr<Session> openSession(const std::string& path) {
        auto s = std::make_unique<Session>(formats_.reader());
        Failure f;
        EXPECT_TRUE(s->open(path, f)) << f.message;
        return s;
    }
    static json::Value ok(Session& s, const std::string& step) {
        Failure f;
        auto r = s.runStep(parsed(step), f);
        EXPECT_TRUE(r.has_value()) << step << ": " << f.code << ": " << f.message;
        return r ? *r : json::Value();
    }
    static Failure failed(Session& s, const std::string& step) {
        Failure f;
        EXPECT_FALSE(s.runStep(parsed(step), f).has_value()) << step;
        return f;
    }
    std::string importAll(const std::string& extra = "") const {
        return "{\"do\": \"import\", \"files\": " + test::jsonText(hits_.string()) + extra + "}";
    }

    // A library of the eight hits placed by their level, saved as Hits.zov;
    // sorted before the save, so its rows carry their measurements.
    std::string savedHits() {
        const std::string path = (dir_.path() / "Hits.zov").string();
        auto s = newSession();
        ok(*s, importAll());
        ok(*s, "{\"do\": \"auto-sort\"}");
        ok(*s, "{\"do\": \"save\", \"path\": " + test::jsonText(path) + "}");
        return path;
    }

    static std::map<std::uint64_t, int> groupsOf(Session& s) {
        std::map<std::uint64_t, int> out;
        const ZovEditModel& m = s.editModel();
        for (const auto* chip : s.liveChips()) {
            const auto at = std::find(m.bandIds.begin(), m.bandIds.end(), chip->band);
            out[chip->uid] = static_cast<int>(at - m.bandIds.begin()) + 1;
        }
        return out;
    }

    std::unique_ptr<Session> heldSession();

    test::TempDir dir_;
    fs::path tmp_;
    fs::path hits_;
    std::optional<test::PrivateTmpDir> privateTmp_;
    AudioFormats formats_;
};

// Eight hits imported into group 1 of a new library and set free, then
// rendered with a little gain: each holds a new version of its audio and
// waits, unmeasured, for the sort. Nothing of it is in a library file.
std::unique_ptr<Session> AutoSortStepTest::heldSession() {
    auto s = newSession();
    ok(*s, importAll(", \"group\": 1"));
    ok(*s, "{\"do\": \"set-sort-lock\", \"samples\": \"*\", \"locked\": false}");
    ok(*s, "{\"do\": \"edit-sample\", \"samples\": \"*\", \"gainDb\": 0.5}");
    EXPECT_EQ(s->editModel().attention.size(), 8u);
    EXPECT_EQ(s->viewModel->source()->path(), "");
    return s;
}

TEST_F(AutoSortStepTest, MeasuresHeldAudioOfANewLibrary) {
    auto s = heldSession();
    const json::Value r = ok(*s, "{\"do\": \"auto-sort\"}");
    EXPECT_TRUE(s->editModel().attention.empty());
    EXPECT_EQ(s->viewModel->measurementCache.size(), 8u);
    EXPECT_EQ(r.members.front().first, "movedCount");
    const json::Value& moved = *r.find("moved");
    EXPECT_EQ(r.find("movedCount")->number, static_cast<double>(moved.items.size()));
    ASSERT_GE(moved.items.size(), 3u);
    // Louder hits (later uids) never land in a quieter group than a quieter
    // moved hit; the loudest reaches the last group.
    double last = 0;
    for (const json::Value& m : moved.items) {
        EXPECT_EQ(m.find("from")->number, 1);
        EXPECT_GE(m.find("to")->number, last);
        last = m.find("to")->number;
        EXPECT_EQ(m.find("name")->text, "hit" + std::to_string(static_cast<int>(m.find("uid")->number)));
    }
    EXPECT_EQ(last, 4);
    EXPECT_EQ(s->history->undoList.back().name, "auto-sort");
    EXPECT_EQ(s->history->undoList.back().commands.size(), 1u);

    // Undo moves them back; the measurements stay.
    ok(*s, "{\"do\": \"undo\"}");
    for (const auto& [uid, group] : groupsOf(*s)) EXPECT_EQ(group, 1) << uid;
    EXPECT_TRUE(s->editModel().attention.empty());
}

TEST_F(AutoSortStepTest, DecodesFromTheWorkingCopyOnceAndThenNeverAgain) {
    auto s = openSession(savedHits());
    const auto placed = groupsOf(*s);
    // A bounds-only edit clears every measurement and holds no audio.
    ok(*s, "{\"do\": \"edit-sample\", \"samples\": \"*\", \"start\": 1}");
    ASSERT_EQ(s->editModel().attention.size(), 8u);
    ASSERT_TRUE(s->viewModel->addedPcm.empty());
    ASSERT_TRUE(s->viewModel->versions.empty());

    const json::Value first = ok(*s, "{\"do\": \"auto-sort\"}");
    EXPECT_EQ(first.find("movedCount")->number, 0);  // the file's samples were in their groups
    EXPECT_TRUE(s->editModel().attention.empty());
    EXPECT_EQ(s->viewModel->measurementCache.size(), 8u);
    double last = -1e9;
    for (const auto* chip : s->liveChips()) {
        ASSERT_TRUE(chip->measurement.hasValue) << chip->name;
        EXPECT_GT(chip->measurement.level, last) << chip->name;  // louder file, louder hit
        last = chip->measurement.level;
    }
    EXPECT_EQ(groupsOf(*s), placed);

    // Away from the measured bounds and back: the sample waits for a
    // measurement again, which the cache holds. With the working copy gone,
    // the sort can only succeed by decoding nothing.
    ok(*s, "{\"do\": \"edit-sample\", \"samples\": \"*\", \"start\": 2}");
    ok(*s, "{\"do\": \"edit-sample\", \"samples\": \"*\", \"start\": 1}");
    ASSERT_EQ(s->editModel().attention.size(), 8u);
    ASSERT_EQ(s->workingCopies.size(), 1u);
    ASSERT_TRUE(fs::remove(s->workingCopies.front()));
    EXPECT_EQ(ok(*s, "{\"do\": \"auto-sort\"}").dump(), first.dump());
    EXPECT_TRUE(s->editModel().attention.empty());
    EXPECT_EQ(ok(*s, "{\"do\": \"auto-sort\"}").dump(), first.dump());
}

TEST_F(AutoSortStepTest, StepModeMovesOneUnitAtATime) {
    auto whole = heldSession();
    ok(*whole, "{\"do\": \"auto-sort\"}");
    const auto sorted = groupsOf(*whole);

    auto s = heldSession();
    // Imported samples are tied to no other, so each step moves one sample:
    // the first misfiled one in model order.
    std::uint64_t previous = 0;
    std::size_t steps = 0;
    for (;; ++steps) {
        const json::Value r = ok(*s, "{\"do\": \"auto-sort\", \"step\": true}");
        if (r.find("movedCount")->number == 0) break;
        ASSERT_EQ(r.find("movedCount")->number, 1) << steps;
        const auto uid = static_cast<std::uint64_t>(r.find("moved")->items[0].find("uid")->number);
        EXPECT_GT(uid, previous);
        previous = uid;
        EXPECT_EQ(r.find("moved")->items[0].find("to")->number, sorted.at(uid));
        ASSERT_LT(steps, 8u);
    }
    EXPECT_GE(steps, 3u);
    EXPECT_EQ(groupsOf(*s), sorted);

    const std::size_t attention = s->editModel().attention.size();
    EXPECT_EQ(failed(*s, "{\"do\": \"auto-sort\", \"step\": \"yes\"}").code, "invalid");
    EXPECT_EQ(s->editModel().attention.size(), attention);
}

TEST_F(AutoSortStepTest, LockedSamplesStay) {
    auto whole = heldSession();
    ok(*whole, "{\"do\": \"auto-sort\"}");
    const auto sorted = groupsOf(*whole);

    auto s = heldSession();
    ok(*s, "{\"do\": \"set-sort-lock\", \"samples\": [\"hit7\", \"hit8\"], \"locked\": true}");
    const json::Value r = ok(*s, "{\"do\": \"auto-sort\"}");
    for (const json::Value& m : r.find("moved")->items) {
        EXPECT_NE(m.find("name")->text, "hit7");
        EXPECT_NE(m.find("name")->text, "hit8");
    }
    const auto now = groupsOf(*s);
    for (const auto* chip : s->liveChips()) {
        if (chip->name == "hit7" || chip->name == "hit8") {
            EXPECT_EQ(now.at(chip->uid), 1);
        } else {
            EXPECT_EQ(now.at(chip->uid), sorted.at(chip->uid)) << chip->name;
        }
    }
}

TEST_F(AutoSortStepTest, AWorkingCopyRemovedBeforeTheSortFailsEverySampleReadFromIt) {
    const std::string lib = (dir_.path() / "Kit.zov").string();
    test::writeToolLibrary(lib);  // four rows without a stored measurement
    struct Case {
        const char* deleteFirst;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "Could not analyze 4 samples. No samples were moved. (Error 422)"},
        {"[1, 3, 5]", "Could not analyze 1 sample. No samples were moved. (Error 422)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto s = openSession(lib);
        if (c.deleteFirst)
            ok(*s, std::string("{\"do\": \"delete-samples\", \"samples\": ") + c.deleteFirst + "}");
        const auto before = groupsOf(*s);
        const std::size_t transactions = s->history->undoList.size();
        fs::remove(s->workingCopies.front());
        const Failure f = failed(*s, "{\"do\": \"auto-sort\"}");
        EXPECT_EQ(f.code, "analysis_failed");
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(groupsOf(*s), before);
        EXPECT_EQ(s->history->undoList.size(), transactions);
    }
}

TEST_F(AutoSortStepTest, SamplesLeftUnmeasuredAfterThreePassesAreCounted) {
    auto s = openSession(savedHits());
    // Two samples get audio of their own, unmeasured; the rest keep their
    // stored measurements.
    ok(*s, "{\"do\": \"edit-sample\", \"samples\": [\"hit2\", \"hit5\"], \"gainDb\": 1}");
    ASSERT_EQ(s->editModel().attention.size(), 2u);
    // Without the working copy every pass measures the two from memory but
    // cannot tell that the library file is unchanged, so it stores nothing.
    fs::remove(s->workingCopies.front());
    const std::size_t transactions = s->history->undoList.size();
    const Failure f = failed(*s, "{\"do\": \"auto-sort\"}");
    EXPECT_EQ(f.code, "analysis_failed");
    EXPECT_EQ(f.message, "Could not analyze 2 samples. No samples were moved. (Error 422)");
    EXPECT_EQ(s->editModel().attention.size(), 2u);
    EXPECT_EQ(s->history->undoList.size(), transactions);
}

TEST_F(AutoSortStepTest, AConvertedLegacyLibraryIsDecodedFromItsWorkingCopy) {
    const std::string lib = (dir_.path() / "Old.zov").string();
    test::writeLegacyToolLibrary(lib);
    auto s = openSession(lib);
    ASSERT_EQ(s->editModel().attention.size(), 2u);
    ASSERT_TRUE(s->viewModel->legacyModelSource != nullptr);
    ok(*s, "{\"do\": \"auto-sort\"}");
    EXPECT_TRUE(s->editModel().attention.empty());
    for (const auto* chip : s->liveChips()) EXPECT_TRUE(chip->measurement.ok) << chip->name;
}

TEST_F(AutoSortStepTest, NothingToSortLeavesNoTransaction) {
    auto empty = newSession();
    EXPECT_EQ(ok(*empty, "{\"do\": \"auto-sort\"}").dump(), "{\n  \"movedCount\": 0,\n  \"moved\": []\n}\n");
    EXPECT_TRUE(empty->history->undoList.empty());

    // Placed by the import by their level: measured again, nothing moves.
    auto placed = newSession();
    ok(*placed, importAll());
    const std::size_t transactions = placed->history->undoList.size();
    EXPECT_EQ(ok(*placed, "{\"do\": \"auto-sort\"}").find("movedCount")->number, 0);
    EXPECT_EQ(placed->history->undoList.size(), transactions);
}

}  // namespace
}  // namespace tw6::maker::cli
