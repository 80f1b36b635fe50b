#include "editing/ImportBatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tw6::maker {
namespace {

using core::usertext::MakerFileFailure;

constexpr std::uint32_t kRate = 48000;

// The files of a walk are named by what reading them gives: "hit-N" a stereo
// hit whose length and level depend on N, "damaged-N" a read failure, "quiet-N"
// a silent file (refused by the preparation), "notes-N.txt" no audio at all.
fmt::Result<Sample> fakeRead(const std::string& path, MakerFileFailure& failure) {
    const std::size_t dash = path.find('-');
    const std::string kind = path.substr(0, dash);
    const auto n = static_cast<std::size_t>(std::stoul(path.substr(dash + 1)));
    // Files finish in a different order from the one they started in.
    for (std::size_t k = 0; k < (n * 7) % 5; ++k) std::this_thread::yield();
    if (kind == "damaged") {
        failure = MakerFileFailure::Unreadable;
        return {fmt::ErrorCode::ReadIo, "damaged"};
    }
    Sample s;
    s.name = path;
    s.path = path;
    s.channels = 2;
    s.rate = kRate;
    const std::size_t frames = 2000 + 300 * (n % 11);
    s.pcm.assign(frames * 2, 0.0f);
    if (kind == "quiet") return fmt::Result<Sample>::success(std::move(s));
    const double amplitude = 0.05 + 0.9 * static_cast<double>(n % 13) / 13.0;
    for (std::size_t f = 200; f < frames; ++f) {
        const double t = static_cast<double>(f - 200) / kRate;
        const auto v = static_cast<float>(amplitude * std::exp(-t * 40.0) * std::sin(2 * M_PI * 190.0 * t));
        s.pcm[2 * f] = v;
        s.pcm[2 * f + 1] = 0.5f * v;
    }
    return fmt::Result<Sample>::success(std::move(s));
}

ImportBatchInputs fakeInputs(std::size_t workers, std::uint64_t maxBatchBytes) {
    ImportBatchInputs inputs;
    inputs.isAudio = [](const std::string& path) { return path.find(".txt") == std::string::npos; };
    inputs.read = [](const std::string& path, MakerFileFailure& failure, DecodeWorkspace&) {
        return fakeRead(path, failure);
    };
    inputs.keyOf = [](const std::string& path) { return "key " + path; };
    inputs.liveKeys = {"key hit-3"};
    inputs.maxBatchBytes = maxBatchBytes;
    inputs.workers = workers;
    return inputs;
}

void expectSameOutcomes(const ImportBatch& got, const ImportBatch& want) {
    ASSERT_EQ(got.files.size(), want.files.size());
    EXPECT_EQ(got.cancelled, want.cancelled);
    for (std::size_t i = 0; i < want.files.size(); ++i) {
        const ImportFileOutcome& a = got.files[i];
        const ImportFileOutcome& b = want.files[i];
        EXPECT_EQ(a.state, b.state) << "file " << i;
        if (b.state == ImportFileState::Failed) {
            EXPECT_EQ(a.failure, b.failure) << "file " << i;
        }
        EXPECT_EQ(a.sample.path, b.sample.path) << "file " << i;
        EXPECT_EQ(a.sample.pcm, b.sample.pcm) << "file " << i;
        EXPECT_EQ(a.sample.playbackStart, b.sample.playbackStart) << "file " << i;
        EXPECT_EQ(a.sample.playbackEnd, b.sample.playbackEnd) << "file " << i;
        EXPECT_EQ(a.sample.rms, b.sample.rms) << "file " << i;
        EXPECT_EQ(a.sample.peak, b.sample.peak) << "file " << i;
        EXPECT_EQ(a.sample.measurement, b.sample.measurement) << "file " << i;
        EXPECT_EQ(a.sample.plainHash, b.sample.plainHash) << "file " << i;
    }
}

// On any number of workers the walk leaves what one worker leaves: the same
// samples in the same order, the same files left out for the same reasons,
// and the same stop at the file that passes the limit, failures included
// in the middle of the walk.
TEST(ImportBatch, EveryCoreGivesWhatOneByOneGives) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < 60; ++i) {
        if (i == 17 || i == 40) paths.push_back("damaged-" + std::to_string(i));
        else if (i == 23) paths.push_back("quiet-" + std::to_string(i));
        else if (i == 31) paths.push_back("notes-" + std::to_string(i) + ".txt");
        else paths.push_back("hit-" + std::to_string(i));
    }
    paths.push_back("hit-5");  // named twice: refused the second time
    struct Case {
        const char* what;
        std::uint64_t maxBatchBytes;
    };
    const Case cases[] = {{"every file within the limit", 1ull << 40}, {"the limit passed mid-walk", 600000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportBatch oneByOne = prepareImportBatch(paths, fakeInputs(1, c.maxBatchBytes));
        // The walk itself: the failures in the middle are reported and passed.
        ASSERT_GT(oneByOne.files.size(), 24u);
        EXPECT_EQ(oneByOne.files[3].state, ImportFileState::AlreadyImported);
        EXPECT_EQ(oneByOne.files[17].state, ImportFileState::Failed);
        EXPECT_EQ(oneByOne.files[17].failure, MakerFileFailure::Unreadable);
        EXPECT_EQ(oneByOne.files[23].state, ImportFileState::Failed);
        EXPECT_EQ(oneByOne.files[23].failure, MakerFileFailure::Silent);
        EXPECT_EQ(oneByOne.files[24].state, ImportFileState::Prepared);
        if (c.maxBatchBytes < (1ull << 40)) {
            ASSERT_LT(oneByOne.files.size(), paths.size());
            EXPECT_EQ(oneByOne.files.back().state, ImportFileState::OverBatch);
        } else {
            ASSERT_EQ(oneByOne.files.size(), paths.size());
            EXPECT_EQ(oneByOne.files[31].state, ImportFileState::NotAudio);
            EXPECT_EQ(oneByOne.files.back().state, ImportFileState::AlreadyImported);
        }
        for (std::size_t workers : {2u, 8u, 64u})
            for (int repeat = 0; repeat < 3; ++repeat) {
                SCOPED_TRACE(workers);
                expectSameOutcomes(prepareImportBatch(paths, fakeInputs(workers, c.maxBatchBytes)), oneByOne);
            }
    }
}

// A cancel stops the walk: no file after it is reported and the walk says
// it was cancelled; the progress count covers exactly the files reported as
// prepared or failed.
TEST(ImportBatch, ACancelStopsTheWalkAndTheCountMatchesTheReport) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < 200; ++i) paths.push_back(i == 9 ? "damaged-9" : "hit-" + std::to_string(i));
    std::atomic<bool> cancel{false};
    std::atomic<int> done{0};
    ImportBatchInputs inputs = fakeInputs(8, 1ull << 40);
    inputs.cancel = &cancel;
    inputs.fileDone = [&] {
        if (++done == 20) cancel = true;
    };
    const ImportBatch batch = prepareImportBatch(paths, inputs);
    EXPECT_TRUE(batch.cancelled);
    EXPECT_GE(batch.files.size(), 20u);
    EXPECT_LT(batch.files.size(), paths.size());
    int reported = 0;
    for (const ImportFileOutcome& f : batch.files)
        if (f.state == ImportFileState::Prepared || f.state == ImportFileState::Failed) ++reported;
    EXPECT_EQ(reported, done.load());
    EXPECT_EQ(batch.files[9].state, ImportFileState::Failed);
}

// Each worker decodes through a workspace of its own, file after file: no
// workspace serves two reads at once or two workers, no worker takes a second
// one, there are no more of them than workers, and each read finds the
// planes the worker's previous read left (a fresh workspace per file, even at
// the same address, would not hold them).
TEST(ImportBatch, EachWorkerReusesItsOwnWorkspace) {
    constexpr std::size_t kWorkers = 8;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < 80; ++i) paths.push_back("hit-" + std::to_string(i));
    std::mutex lock;
    std::condition_variable arrived;
    std::set<const DecodeWorkspace*> inUse;
    std::map<std::thread::id, std::set<const DecodeWorkspace*>> workspacesOf;
    std::map<const DecodeWorkspace*, std::set<std::thread::id>> workersOf;
    std::map<const DecodeWorkspace*, float> lastMark;  // what the last read through each left
    bool overlapped = false;
    int reads = 0, notReused = 0, reused = 0;
    float nextMark = 1.0f;
    ImportBatchInputs inputs = fakeInputs(kWorkers, 1ull << 40);
    inputs.read = [&](const std::string& path, MakerFileFailure& failure, DecodeWorkspace& workspace) {
        {
            std::unique_lock<std::mutex> hold(lock);
            const std::thread::id me = std::this_thread::get_id();
            workspacesOf[me].insert(&workspace);
            workersOf[&workspace].insert(me);
            arrived.notify_all();
            // Every read waits for a second worker to have read, so that two
            // workers surely take files; a walk on one thread is let go late.
            arrived.wait_for(hold, std::chrono::seconds(30), [&] { return workspacesOf.size() >= 2; });
            overlapped = overlapped || !inUse.insert(&workspace).second;
            ++reads;
            const auto last = lastMark.find(&workspace);
            if (last != lastMark.end()) {
                const bool kept = workspace.planes.size() == 1 && workspace.planes[0].size() == 1 &&
                                  workspace.planes[0][0] == last->second;
                ++(kept ? reused : notReused);
            }
            workspace.planes.assign(1, std::vector<float>{nextMark});
            lastMark[&workspace] = nextMark++;
        }
        auto read = fakeRead(path, failure);
        std::lock_guard<std::mutex> hold(lock);
        inUse.erase(&workspace);
        return read;
    };
    const ImportBatch batch = prepareImportBatch(paths, inputs);
    EXPECT_EQ(batch.files.size(), paths.size());
    EXPECT_FALSE(overlapped);
    ASSERT_GE(workspacesOf.size(), 2u) << "a second worker read a file";
    EXPECT_LE(workspacesOf.size(), kWorkers);
    for (const auto& [worker, workspaces] : workspacesOf) EXPECT_EQ(workspaces.size(), 1u) << "a worker's workspaces";
    for (const auto& [workspace, workers] : workersOf) EXPECT_EQ(workers.size(), 1u) << "a workspace's workers";
    EXPECT_EQ(notReused, 0);
    // Every read but the first through each workspace found what the one
    // before left (hit-3, already in the library, is not read).
    EXPECT_EQ(reads, static_cast<int>(paths.size()) - 1);
    EXPECT_EQ(reused, reads - static_cast<int>(workersOf.size()));
}

// Memory that runs out while one file is read stops the whole walk, on any
// number of workers, as it would stop a loop: the walk throws, and the file
// is never left out as one that cannot be read.
TEST(ImportBatch, MemoryThatRunsOutStopsTheWalk) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < 40; ++i) paths.push_back(i == 5 ? "damaged-5" : "hit-" + std::to_string(i));
    for (const std::size_t workers : {std::size_t{1}, std::size_t{8}}) {
        SCOPED_TRACE(workers);
        std::atomic<int> done{0};
        ImportBatchInputs inputs = fakeInputs(workers, 1ull << 40);
        inputs.read = [](const std::string& path, MakerFileFailure& failure, DecodeWorkspace&) {
            if (path == "hit-17") throw std::bad_alloc();
            return fakeRead(path, failure);
        };
        inputs.fileDone = [&] { ++done; };
        EXPECT_THROW(prepareImportBatch(paths, inputs), std::bad_alloc);
        // Counted up to the file that ran out, and never past it: the
        // seventeen before it but hit-3, which is already on the page.
        EXPECT_EQ(done.load(), 16);
    }
}

}  // namespace
}  // namespace tw6::maker
