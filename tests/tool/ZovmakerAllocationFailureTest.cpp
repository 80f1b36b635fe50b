// Memory running out at each allocation of a zovmaker run, in turn: the
// program's test mode (ZOVMAKER_FAIL_ALLOCATION=k) fails the k-th allocation
// counted from its start, for every k up to the number the run makes, each
// in a fresh process, as a user's run would meet memory that is gone. An
// import of every kind of audio file, an open of a zov 6 and of a legacy
// library, and a save: each run ends with its one reply (the run's own, or
// the memory reply), never by a signal, and leaves the library on disk whole
// and no working copy behind.
#include "format/Zov6Reader.h"
#include "support/AudioKinds.h"
#include "support/AudioLibraries.h"
#include "support/BuiltPaths.h"
#include "support/LibraryFiles.h"
#include "support/PrivateTmpDir.h"
#include "support/ToolLibraries.h"
#include "support/ToolRuns.h"
#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace tw6::test {
namespace {

namespace fs = std::filesystem;

// One run to fail at every allocation: the files it reads, made in the
// test's folder, and its recipe.
struct FailingRun {
    std::string name;
    // Writes the run's inputs into `dir`; gives the recipe.
    std::function<std::string(const std::string& dir)> prepare;
    // The number of samples the library at "out.zov" holds after a run that
    // saved it (-1: the run saves nothing).
    int savedSamples;
    // A long run is dealt out in shares that run side by side: share s
    // fails the allocations k with k % shares == s.
    int share = 0;
    int shares = 1;
};

// CTest names each case by this.
void PrintTo(const FailingRun& run, std::ostream* out) { *out << run.name; }

// The names below `folder`, for a message.
std::string listed(const fs::path& folder) {
    std::string out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) out += entry.path().string() + "\n";
    return out;
}

// The number of samples of the library at `path`; -1 where it does not open.
int samplesIn(const std::string& path) {
    auto opened = fmt::Zov6File::open(path);
    return opened.ok() ? static_cast<int>(opened->model.samples.size()) : -1;
}

// A recipe that imports `file` into a new library (the save's allocations
// are the save's case).
std::string importRecipe(const std::string& dir, const std::string& file) {
    return "{\"new\": {\"name\": \"Kit\", \"dynamics\": 2}, \"steps\": [{\"do\": \"import\", \"files\": [" +
           jsonText(dir + "/" + file) + "]}], \"report\": \"none\"}";
}

// A save takes thousands of allocations: this many shares.
constexpr int kSaveShares = 6;

// The library opened and saved: a few short hits, each its own group.
constexpr int kSavedKitSamples = 4;
AudioLibrary savedKit() {
    std::vector<SampleAudioShape> shapes;
    for (std::uint32_t i = 0; i < kSavedKitSamples; ++i) shapes.push_back({1, 16, 48000, 2000, 0, 0, i + 1});
    AudioLibrary kit = makeAudioLibrary(shapes);
    for (std::size_t i = 0; i < kit.built.model.samples.size(); ++i)
        kit.built.model.samples[i].name = "hit " + std::to_string(i + 1);
    return kit;
}

std::vector<FailingRun> failingRuns() {
    std::vector<FailingRun> runs;
    for (const char* kind : kAudioKinds) {
        runs.push_back({"Import" + std::string(kind),
                        [kind](const std::string& dir) {
                            const AudioKindFile file = fileOfKind(kind);
                            writeFile(dir + "/" + file.fileName, file.bytes);
                            return importRecipe(dir, file.fileName);
                        },
                        -1});
    }
    for (int share = 0; share < kSaveShares; ++share) {
        runs.push_back({"OpenAndSaveZov6Share" + std::to_string(share),
                        [](const std::string& dir) {
                            writeFile(dir + "/Kit.zov", writeLibrary(savedKit().built));
                            return "{\"open\": " + jsonText(dir + "/Kit.zov") +
                                   ", \"save\": " + jsonText(dir + "/out.zov") + ", \"report\": \"none\"}";
                        },
                        kSavedKitSamples, share, kSaveShares});
    }
    runs.push_back({"OpenLegacy",
                    [](const std::string& dir) {
                        writeLegacyToolLibrary(dir + "/Old.zov");
                        return "{\"open\": " + jsonText(dir + "/Old.zov") + ", \"report\": \"full\"}";
                    },
                    -1});
    return runs;
}

class ZovmakerAllocationFailure : public ZovmakerRunTest, public ::testing::WithParamInterface<FailingRun> {
protected:
    ZovmakerAllocationFailure() : ZovmakerRunTest(zovmakerPath()) {}

    // Runs the recipe with the k-th allocation failing (0: counted only).
    ProgramRun failing(std::uint64_t k, const std::string& recipe) {
        ProgramRun run;
        {
            const PrivateTmpDir privateTmp(tmp_.string());
            run = runProgram("/usr/bin/env", {"ZOVMAKER_FAIL_ALLOCATION=" + std::to_string(k), program(), "run", "-"},
                             recipe);
        }
        return run;
    }

    // The count the test mode's line on standard error gives, and whether
    // the chosen allocation failed; the line is all that may stand there.
    static std::pair<std::uint64_t, bool> countOf(const ProgramRun& run) {
        unsigned long long counted = 0;
        char what[32] = {};
        if (std::sscanf(run.err.c_str(), "zovmaker: %llu allocations counted; %31[a-z ]", &counted, what) != 2) {
            ADD_FAILURE() << "no count on standard error: " << run.err;
            return {0, false};
        }
        const std::string line = run.err.substr(0, run.err.find('\n') + 1);
        EXPECT_EQ(line, run.err) << "more than the count was written to standard error";
        return {counted, std::string(what) == "the chosen one failed"};
    }
};

TEST_P(ZovmakerAllocationFailure, EveryAllocationThatFailsIsAnswered) {
    const FailingRun& c = GetParam();
    const std::string dir = dir_.path().string();
    const std::string recipe = c.prepare(dir);
    const std::string out = dir + "/out.zov";

    const ProgramRun counting = failing(0, recipe);
    ASSERT_EQ(counting.status, 0) << counting.out << counting.err;
    const std::uint64_t total = countOf(counting).first;
    ASSERT_GT(total, 0u);
    if (c.savedSamples >= 0) {
        ASSERT_EQ(samplesIn(out), c.savedSamples);
        fs::remove(out);
    }
    const auto shares = static_cast<std::uint64_t>(c.shares);
#if defined(__SANITIZE_ADDRESS__)
    // Each run takes many times as long under the sanitizers: 150 of the
    // allocations, spread evenly from the first.
    constexpr std::uint64_t kSanitizedRuns = 150;
    const std::uint64_t stride = shares * std::max<std::uint64_t>(1, (total + kSanitizedRuns - 1) / kSanitizedRuns / shares);
#else
    const std::uint64_t stride = shares;
#endif
    std::cout << c.name << ": " << total << " allocations, one in " << stride << " fails in turn\n";
    std::uint64_t answeredShort = 0;
    const auto first = static_cast<std::uint64_t>(c.share) == 0 ? stride : static_cast<std::uint64_t>(c.share);
    for (std::uint64_t k = first; k <= total && !HasFailure(); k += stride) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total) + " failed");
        const ProgramRun run = failing(k, recipe);
        // A signal gives 128 and more; the reply status 3 is a reply lost.
        ASSERT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << "\n" << run.out << run.err;
        const auto [counted, fired] = countOf(run);
        // Workers share a run's allocations as their turns come: a run may
        // make fewer than the counting run did.
        EXPECT_TRUE(fired || counted < k) << "allocation " << k << " of " << counted << " did not fail";
        const auto parsed = maker::json::parse(run.out);
        ASSERT_TRUE(parsed.ok()) << run.out;
        if (run.status == 1) {
            // Memory that ran out is said as memory, never as a bad file.
            EXPECT_NE(run.out.find("\"out_of_memory\""), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("\"unreadable\""), std::string::npos) << run.out;
            ++answeredShort;
        }
        EXPECT_EQ(tmpEntries(), 0u) << "a working copy outlived the run: " << listed(tmp_) << run.out << run.err;
        fs::remove_all(tmp_);
        fs::create_directory(tmp_);
        if (c.savedSamples >= 0) {
            // Saved whole, or not at all.
            if (fs::exists(out)) {
                EXPECT_EQ(samplesIn(out), c.savedSamples);
                fs::remove(out);
            }
        }
    }
    std::cout << c.name << ": " << answeredShort << " runs answered with the memory reply\n";
    EXPECT_GT(answeredShort, 0u);
}

INSTANTIATE_TEST_SUITE_P(Runs, ZovmakerAllocationFailure, ::testing::ValuesIn(failingRuns()));

}  // namespace
}  // namespace tw6::test
