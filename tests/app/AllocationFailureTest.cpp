// Memory running out at each allocation of a save, an open, an import and a
// paint of the desktop program, in turn: the program's test mode fails the
// k-th allocation after the step starts (format/AllocationFaults.h), for
// every k up to the number the step makes. Each run is answered (a box, or
// the status line), none ends the program, and the library on disk reopens
// whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/MainComponent.h"
#include "app/ShellFixture.h"
#include "editing/AudioReader.h"
#include "editing/NewLibraryModel.h"
#include "format/AddressSpace.h"
#include "format/AllocationFaults.h"
#include "format/Zov6Reader.h"
#include "support/AudioKinds.h"
#include "support/AudioLibraries.h"
#include "support/HitFiles.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"
#include "support/RunProgram.h"
#include "support/OggFiles.h"
#include "ui/GuiTestSupport.h"
#include "ui/kit/MemoryReserve.h"
#include "ui/kit/WindowCanvas.h"

namespace tw6::maker {
namespace {

using core::usertext::MemoryUse;
using core::usertext::outOfMemoryText;
using fmt::FaultPoint;
using ui::widgets::MemoryReserve;
using test::currentAlert;
using test::pumpUntil;

// Arms the test mode for the `nth` allocation after `point` while it lives
// (0: counts only).
class FailingAllocation {
public:
    FailingAllocation(FaultPoint point, std::uint64_t nth) { fmt::armAllocationFault({point, nth}); }
    ~FailingAllocation() { fmt::disarmAllocationFault(); }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

// The title of the box a step was answered with (closed here); empty:
// none.
juce::String takeBox() {
    test::pumpMessages(10);
    auto* alert = currentAlert();
    if (alert == nullptr) return {};
    const juce::String title = alert->getName();
    alert->exitModalState(1);
    pumpUntil([] { return currentAlert() == nullptr; });
    return title;
}

// The number of samples of the library at `file`, or -1 where it does not
// open.
int samplesIn(const juce::File& file) {
    auto opened = fmt::Zov6File::open(file.getFullPathName().toStdString(), fmt::Zov6ReaderPolicy{});
    return opened.ok() ? static_cast<int>(opened->model.samples.size()) : -1;
}

TEST(AllocationFaultText, NamesAStepAndTheAllocationThatFails) {
    struct Case {
        const char* text;
        std::optional<fmt::AllocationFault> fault;
    };
    const Case cases[] = {
        {"save:17", fmt::AllocationFault{FaultPoint::Save, 17}},
        {"open:1", fmt::AllocationFault{FaultPoint::Open, 1}},
        {"import:250", fmt::AllocationFault{FaultPoint::Import, 250}},
        {"paint:0", fmt::AllocationFault{FaultPoint::Paint, 0}},
        {"save:", std::nullopt},
        {"save", std::nullopt},
        {"save:17x", std::nullopt},
        {"save:-1", std::nullopt},
        {"quit:3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = fmt::parseAllocationFault(c.text);
        ASSERT_EQ(parsed.has_value(), c.fault.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->point, c.fault->point);
        EXPECT_EQ(parsed->nth, c.fault->nth);
    }
}

// Gives the block `p` somewhere to go, so that the compiler keeps the
// allocation that made it, and frees it; whether there was one.
std::atomic<void*> gSink{nullptr};
bool keptAndFreed(void* p) {
    gSink.store(p);
    std::free(gSink.exchange(nullptr));
    return p != nullptr;
}
// As keptAndFreed, for a block of `make`'s new expression; false also where
// it threw.
template <typename T, typename New>
bool newAndDeleted(New make, bool array) {
    try {
        T* p = make();
        gSink.store(p);
        if (p != nullptr && array) delete[] p;
        if (p != nullptr && !array) delete p;
        return gSink.exchange(nullptr) != nullptr;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// One allocation of a kind the program makes; whether it gave a block.
// `earlier` is a block made before the step's point, for a kind that
// resizes one.
struct AllocationKind {
    const char* name;
    bool (*allocate)(void*& earlier);
    // A block that shrinks takes nothing new: not an allocation that fails.
    bool counts = true;
};

// Makes `kind`'s allocation on a job thread after a save's point, with the
// test mode armed for the `nth` allocation counted; whether it gave a
// block, and the count.
std::pair<bool, std::uint64_t> afterASavesPoint(const AllocationKind& kind, std::uint64_t nth) {
    bool got = false;
    fmt::armAllocationFault({FaultPoint::Save, nth});
    std::thread job([&] {
        fmt::markJobThread();
        void* earlier = std::malloc(64);
        fmt::reachFaultPoint(FaultPoint::Save);
        got = kind.allocate(earlier);
        fmt::endJobThread();
        std::free(earlier);
    });
    job.join();
    fmt::disarmAllocationFault();
    return {got, fmt::allocationsCountedAfterFaultPoint()};
}

// Each kind of allocation, in the C library's functions and the C++
// operators, is counted once and is one the test mode can fail: in the
// sanitizer build as well, where the sanitizers' allocator stays.
TEST(AllocationFaultKinds, EachKindIsCountedOnceAndCanBeTheOneThatFails) {
    // A multiple of the alignment, as aligned_alloc asks.
    constexpr std::size_t kBytes = 4096;
    constexpr auto kAligned = std::align_val_t{64};
    const AllocationKind kinds[] = {
        {"malloc", [](void*&) { return keptAndFreed(std::malloc(kBytes)); }},
        {"calloc", [](void*&) { return keptAndFreed(std::calloc(10, kBytes)); }},
        {"realloc growing a block",
         [](void*& earlier) {
             void* grown = std::realloc(earlier, 64 * kBytes);
             if (grown != nullptr) earlier = grown;
             return grown != nullptr;
         }},
        {"realloc shrinking a block",
         [](void*& earlier) {
             void* shrunk = std::realloc(earlier, 16);
             if (shrunk != nullptr) earlier = shrunk;
             return shrunk != nullptr;
         },
         false},
        {"realloc of no block", [](void*&) { return keptAndFreed(std::realloc(nullptr, kBytes)); }},
        {"aligned_alloc", [](void*&) { return keptAndFreed(std::aligned_alloc(64, kBytes)); }},
        {"posix_memalign",
         [](void*&) {
             void* p = nullptr;
             return posix_memalign(&p, 64, kBytes) == 0 && keptAndFreed(p);
         }},
        {"new", [](void*&) { return newAndDeleted<char>([] { return new char; }, false); }},
        {"new[]", [](void*&) { return newAndDeleted<char>([] { return new char[kBytes]; }, true); }},
        {"new (nothrow)", [](void*&) { return newAndDeleted<char>([] { return new (std::nothrow) char; }, false); }},
        {"new[] (nothrow)",
         [](void*&) { return newAndDeleted<char>([] { return new (std::nothrow) char[kBytes]; }, true); }},
        {"aligned new",
         [](void*&) {
             try {
                 gSink.store(::operator new(kBytes, kAligned));
                 ::operator delete(gSink.exchange(nullptr), kAligned);
                 return true;
             } catch (const std::bad_alloc&) {
                 return false;
             }
         }},
    };
    for (const AllocationKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const auto counted = afterASavesPoint(kind, 0);
        EXPECT_TRUE(counted.first);
        EXPECT_EQ(counted.second, kind.counts ? 1u : 0u);
        const auto failing = afterASavesPoint(kind, 1);
        EXPECT_EQ(failing.first, !kind.counts);
        EXPECT_EQ(fmt::allocationFaultFired(), kind.counts);
    }
}

class AllocationFailureTest : public ShellTest {
protected:
    AllocationFailureTest() : ShellTest("allocfail") {}

    // Runs `step` once with every allocation counted, then once for each k
    // up to that count with the k-th failing, `check`ing each run; the
    // count. Under the sanitizers a run takes many times as long (a paint
    // checks every pixel it writes): there the k are spread evenly over the
    // count, at most kSanitizedRuns of them, so that the test command stays
    // within its time.
    std::uint64_t everyAllocation(FaultPoint point, const std::function<void()>& step,
                                  const std::function<void(std::uint64_t k, bool failed)>& check) {
        std::uint64_t total = 0;
        {
            const FailingAllocation counting(point, 0);
            step();
            total = fmt::allocationsCountedAfterFaultPoint();
        }
        check(0, false);
        EXPECT_GT(total, 0u) << "the step made no allocation that was counted";
#if defined(__SANITIZE_ADDRESS__)
        constexpr std::uint64_t kSanitizedRuns = 150;
        const std::uint64_t stride = std::max<std::uint64_t>(1, (total + kSanitizedRuns - 1) / kSanitizedRuns);
#else
        const std::uint64_t stride = 1;
#endif
        if (stride > 1) std::cout << "one in " << stride << " of " << total << " allocations fails in turn\n";
        for (std::uint64_t k = 1; k <= total && !HasFatalFailure(); k += stride) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total) + " failed");
            bool failed = false;
            {
                const FailingAllocation failing(point, k);
                step();
                failed = fmt::allocationFaultFired();
            }
            check(k, failed);
        }
        return total;
    }

    // Imports `files` into a new library of two groups, failing each of the
    // import's allocations in turn (everyAllocation).
    std::uint64_t everyImportAllocation(const std::vector<juce::File>& files,
                                        const std::function<void(std::uint64_t k, bool failed)>& check) {
        maker::Setup setup;
        setup.name = "Import";
        setup.dynamics = 2;
        setup.rooms = 0;
        setup.articulations = 1;
        const auto library = std::make_shared<const fmt::Zov6Model>(emptyModel(setup, {}));
        return everyAllocation(
            FaultPoint::Import,
            [&] {
                main->mount(juce::File(), library);
                main->import(files, -1);
                waitForJob();
            },
            check);
    }

    // Waits for the job the step started.
    void waitForJob() { ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }, 60000)) << "the job never ended"; }

    juce::File savedLibrary(int samples) {
        std::vector<test::SampleAudioShape> shapes;
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(samples); ++i)
            shapes.push_back({1, 16, 48000, 2000, 0, 0, i + 1});
        test::AudioLibrary lib = test::makeAudioLibrary(shapes);
        for (std::size_t i = 0; i < lib.built.model.samples.size(); ++i)
            lib.built.model.samples[i].name = "hit " + std::to_string(i + 1);
        const juce::File file = folder.getChildFile("Kit.zov");
        test::writeFile(file.getFullPathName().toStdString(), test::writeLibrary(lib.built));
        return file;
    }
};

TEST_F(AllocationFailureTest, ASaveOfAnOpenedLibraryIsAnsweredAtEveryAllocation) {
    constexpr int kSamples = 4;
    const juce::File source = savedLibrary(kSamples);
    main->openFile(source);
    waitForJob();
    ASSERT_NE(main->editor(), nullptr);
    const juce::File target = folder.getChildFile("Saved.zov");
    // An earlier file at the target, which no failed save may harm.
    main->write(target, nullptr);
    waitForJob();
    ASSERT_EQ(samplesIn(target), kSamples);

    const auto total = everyAllocation(
        FaultPoint::Save,
        [&] {
            main->write(target, nullptr);
            waitForJob();
        },
        [&](std::uint64_t, bool failed) {
            const juce::String box = takeBox();
            if (failed)
                EXPECT_TRUE(main->status() == "Saved Saved.zov" || box == "Cannot save zov" ||
                            main->status().startsWith("Cannot save zov: "))
                    << main->status();
            else
                EXPECT_EQ(main->status(), "Saved Saved.zov");
            EXPECT_EQ(samplesIn(target), kSamples);
            ASSERT_NE(main->editor(), nullptr);
            EXPECT_EQ(main->editor()->model().liveCount, static_cast<std::uint64_t>(kSamples));
        });
    std::cout << "save: " << total << " allocations\n";
}

// Memory that runs out anywhere in an open, of a zov 6 library or of a
// legacy one that the open converts, is said as memory, in the one sentence
// an open has for it: never as a library that may be damaged. The library
// opens whole or not at all, and its file stays as it was.
TEST_F(AllocationFailureTest, AnOpenOpensWholeOrSaysTheMemoryRanOutAtEveryAllocation) {
    constexpr int kSamples = 8;
    // Mono and stereo slots; in 4.0, every other one stored as FLAC.
    const auto legacyLibrary = [&](int version, const juce::String& name) {
        test::LegacyFileLayout legacy;
        legacy.version = version;
        for (std::uint32_t i = 0; i < kSamples; ++i)
            legacy.slots.push_back(test::legacySlot(16, 1 + i % 2, 2000, i + 1,
                                                    static_cast<std::uint8_t>(version == test::kV40 ? i % 2 : 0)));
        const juce::File file = folder.getChildFile(name);
        test::writeFile(file.getFullPathName().toStdString(), test::buildLegacyFile(legacy));
        return file;
    };
    const struct {
        const char* name;
        juce::File file;
    } libraries[] = {{"zov 6", savedLibrary(kSamples)},
                     {"legacy 4.0", legacyLibrary(test::kV40, "Legacy 4.zov")},
                     {"legacy 3.5", legacyLibrary(test::kV35, "Legacy 3.zov")}};
    const juce::String outOfMemory =
        "Cannot open zov: " + juce::String::fromUTF8(outOfMemoryText(MemoryUse::Open).c_str());
    for (const auto& library : libraries) {
        SCOPED_TRACE(library.name);
        const std::string path = library.file.getFullPathName().toStdString();
        const test::Bytes before = test::readFile(path);
        const auto total = everyAllocation(
            FaultPoint::Open,
            [&] {
                main->openFile(library.file);
                waitForJob();
            },
            [&](std::uint64_t, bool failed) {
                takeBox();
                // Every open sets the status line: the name of the library
                // it opened, or its failure (in a box besides, where one
                // fits).
                const bool opened = main->status() == library.file.getFileName() && main->editor() != nullptr &&
                                    main->editor()->model().liveCount == static_cast<std::uint64_t>(kSamples);
                if (failed)
                    EXPECT_TRUE(opened || main->status() == outOfMemory) << main->status();
                else
                    EXPECT_TRUE(opened) << main->status();
                EXPECT_EQ(test::readFile(path), before);
            });
        std::cout << library.name << " open: " << total << " allocations\n";
    }
}

TEST_F(AllocationFailureTest, AnImportIsAnsweredAtEveryAllocation) {
    std::vector<juce::File> files;
    for (std::uint32_t i = 0; i < 2; ++i) {
        const juce::File f = folder.getChildFile("hit " + juce::String(i) + ".wav");
        test::HitShape shape;
        shape.frames = 4800;
        shape.amplitude = 0.3 + 0.3 * i;
        shape.seed = i + 1;
        test::writeHitFile(f.getFullPathName().toStdString(), shape, 16);
        files.push_back(f);
    }
    // A file that is no audio: its report line is added on the job's thread.
    const juce::File notes = folder.getChildFile("notes.txt");
    ASSERT_TRUE(notes.replaceWithText("not audio"));
    files.push_back(notes);
    const auto total = everyImportAllocation(files, [&](std::uint64_t, bool failed) {
        const juce::String box = takeBox();
        ASSERT_NE(main->editor(), nullptr);
        const auto live = main->editor()->model().liveCount;
        if (!failed) {
            EXPECT_EQ(main->status(), "2 samples imported - see IMPORT REPORT");
            EXPECT_EQ(box, "Import report");
            EXPECT_EQ(live, 2u);
            return;
        }
        // All, some or none of the files: each that is left out is
        // named in the report.
        EXPECT_TRUE(main->status().endsWith("imported") || box == "Cannot import samples" ||
                    box == "Import report" || main->status().startsWith("Cannot import samples: "))
            << main->status();
        EXPECT_LE(live, 2u);
    });
    std::cout << "import: " << total << " allocations\n";
}

// One file of each kind the import reads, and beside it a file that is no
// audio: the decoders' calls run on memory held for them, and every
// allocation around them is answered.
struct ImportKind {
    const char* name;  // one of test::kAudioKinds
};
// CTest names each case by this.
void PrintTo(const ImportKind& kind, std::ostream* out) { *out << kind.name; }

std::vector<ImportKind> importKinds() {
    std::vector<ImportKind> kinds;
    for (const char* kind : test::kAudioKinds) kinds.push_back({kind});
    return kinds;
}

class ImportOfEachKind : public AllocationFailureTest, public testing::WithParamInterface<ImportKind> {};

TEST_P(ImportOfEachKind, IsAnsweredAtEveryAllocation) {
    const test::AudioKindFile kind = test::fileOfKind(GetParam().name);
    const juce::File audio = folder.getChildFile(kind.fileName);
    test::writeFile(audio.getFullPathName().toStdString(), kind.bytes);
    const juce::File notes = folder.getChildFile("notes.txt");
    ASSERT_TRUE(notes.replaceWithText("not audio"));
    const auto total = everyImportAllocation({audio, notes}, [&](std::uint64_t, bool failed) {
        const juce::String box = takeBox();
        ASSERT_NE(main->editor(), nullptr);
        const auto live = main->editor()->model().liveCount;
        if (!failed) {
            EXPECT_EQ(box, "Import report") << main->status();
            EXPECT_EQ(live, 1u) << main->status();
            return;
        }
        // Memory that ran out is said as memory: the file is imported,
        // or the import stops as a whole; it is never named unreadable.
        EXPECT_TRUE(live == 1u || box == "Cannot import samples" ||
                    main->status().startsWith("Cannot import samples: "))
            << main->status() << " / " << box;
        EXPECT_LE(live, 1u);
    });
    std::cout << GetParam().name << " import: " << total << " allocations\n";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImportOfEachKind, testing::ValuesIn(importKinds()));

// A save that is the first of its process: FFTW has planned nothing yet, the
// toolkit's lazy tables are not made, and the allocations the analysis makes
// only once are among those counted. Each run is a process of its own, this
// test program started again for one test (the one below) with the
// allocation to fail in its environment.
constexpr const char* kFreshSaveVariable = "TW6_FRESH_SAVE_FAULT";
constexpr const char* kFreshSaveFolderVariable = "TW6_FRESH_SAVE_FOLDER";
constexpr int kFreshSaveSamples = 8;

// The run of one process: opens the library, adds a group (unsaved work),
// saves with the allocation the parent chose failing, and checks that the
// save is answered, the file whole and the work still in the window. Prints
// the count and whether the allocation failed. Skips where the parent did
// not start it.
TEST_F(AllocationFailureTest, AFreshProcessSavesOnce) {
    const char* nth = std::getenv(kFreshSaveVariable);
    const char* where = std::getenv(kFreshSaveFolderVariable);
    if (nth == nullptr || where == nullptr) GTEST_SKIP() << "run by FreshProcessSave, one process per allocation";
    const juce::File library = juce::File(where).getChildFile("Kit.zov");
    main->openFile(library);
    waitForJob();
    ASSERT_NE(main->editor(), nullptr);
    main->editor()->addGroup();
    ASSERT_TRUE(main->editor()->model().hasUnsavedChanges());
    bool failed = false;
    std::uint64_t counted = 0;
    {
        const FailingAllocation failing(FaultPoint::Save, std::strtoull(nth, nullptr, 10));
        main->save(false, nullptr);
        waitForJob();
        failed = fmt::allocationFaultFired();
        counted = fmt::allocationsCountedAfterFaultPoint();
    }
    std::cout << "fresh save: " << counted << " allocations counted; " << (failed ? "failed" : "none failed") << "\n";
    const juce::String box = takeBox();
    const bool saved = main->status() == "Saved Kit.zov";
    if (failed)
        EXPECT_TRUE(saved || box == "Cannot save zov" || main->status().startsWith("Cannot save zov: "))
            << main->status();
    else
        EXPECT_TRUE(saved) << main->status();
    EXPECT_EQ(samplesIn(library), kFreshSaveSamples);
    ASSERT_NE(main->editor(), nullptr);
    EXPECT_EQ(main->editor()->model().liveCount, static_cast<std::uint64_t>(kFreshSaveSamples));
    // The work the save did not keep is still there, still unsaved.
    EXPECT_EQ(main->editor()->model().hasUnsavedChanges(), !saved);
}

// The allocations of a fresh process's save, dealt out in shares that run
// side by side: share s fails every allocation k with k % kShares == s.
class FreshProcessSave : public AllocationFailureTest, public testing::WithParamInterface<int> {
protected:
    static constexpr int kShares = 8;

    // Runs the save in a process of its own with the `k`-th allocation
    // failing (0: counted only): its exit status and what it printed.
    std::pair<int, std::string> saveInAFreshProcess(std::uint64_t k) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string env = std::string(kFreshSaveVariable) + "=" + std::to_string(k);
        const std::string dir = std::string(kFreshSaveFolderVariable) + "=" + folder.getFullPathName().toStdString();
        const test::ProgramRun run =
            test::runProgram("/usr/bin/env", {env, dir, self, "--gtest_filter=AllocationFailureTest.AFreshProcessSavesOnce"});
        return {run.status, run.out + run.err};
    }

    static std::optional<std::pair<std::uint64_t, bool>> countIn(const std::string& out) {
        const auto at = out.find("fresh save: ");
        if (at == std::string::npos) return std::nullopt;
        const std::uint64_t counted = std::strtoull(out.c_str() + at + 12, nullptr, 10);
        return std::make_pair(counted, out.compare(out.find(';', at) + 2, 6, "failed") == 0);
    }
};

TEST_P(FreshProcessSave, EveryAllocationOfAFirstSaveIsAnswered) {
    const juce::File library = folder.getChildFile("Kit.zov");
    ASSERT_TRUE(savedLibrary(kFreshSaveSamples) == library);
    const auto [status, out] = saveInAFreshProcess(0);
    ASSERT_EQ(status, 0) << out;
    const auto count = countIn(out);
    ASSERT_TRUE(count.has_value()) << out;
    const std::uint64_t total = count->first;
    ASSERT_GT(total, 0u);
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::uint64_t kSanitizedRuns = 150;
    const std::uint64_t stride = kShares * std::max<std::uint64_t>(1, (total + kSanitizedRuns - 1) / kSanitizedRuns / kShares);
#else
    const std::uint64_t stride = kShares;
#endif
    std::cout << "a fresh save: " << total << " allocations; share " << GetParam() << " fails one in " << stride << "\n";
    for (std::uint64_t k = static_cast<std::uint64_t>(GetParam()) + (GetParam() == 0 ? stride : 0); k <= total;
         k += stride) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total) + " failed");
        // The library is saved over by a run whose save succeeded: each run
        // starts from the same file.
        ASSERT_TRUE(savedLibrary(kFreshSaveSamples) == library);
        const auto [runStatus, runOut] = saveInAFreshProcess(k);
        // A signal gives 128 and more; a failed check, 1.
        ASSERT_EQ(runStatus, 0) << runOut;
        const auto run = countIn(runOut);
        ASSERT_TRUE(run.has_value()) << runOut;
        // The save's workers share its allocations as their turns come, and
        // a run may make fewer than the counting run did.
        EXPECT_TRUE(run->second || run->first < k) << "the allocation did not fail: " << runOut;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEighthAllocation, FreshProcessSave, testing::Range(0, 8));

// An Ogg Vorbis file read for an import, failing each of the read's
// allocations in turn. The decoder's own allocations are not among them: it
// writes through a block it was refused, and runs as the toolkit's work. The
// page watch's buffer is, and grows late in this file, for its longest page,
// once the decoder has given audio: the decoder takes the watch's refusal
// for the file's end. Every read gives the file's whole audio or runs out of
// memory, never part of the audio as if it were all, nor a file that is
// damaged or cut short.
TEST_F(AllocationFailureTest, AnOggVorbisReadGivesTheWholeAudioOrRunsOutAtEveryAllocation) {
    constexpr long kRate = 44100;
    constexpr std::size_t kFrames = 2 * kRate;
    std::vector<test::OggPage> pages =
        test::oggPages(test::encodeVorbis(test::noiseValues(2 * kFrames, 7), 2, kRate, 4242));
    ASSERT_GT(pages.size(), 8u);
    // Three audio pages near the end as one, which no page before it comes
    // near.
    const std::size_t at = pages.size() - 5;
    for (int i = 0; i < 2; ++i) {
        ASSERT_LE(pages[at].head[26] + pages[at + 1].head[26], 255);
        pages[at] = test::joinedOggPage(pages[at], pages[at + 1]);
        pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    }
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i].setSequence(static_cast<std::uint32_t>(i));
    std::size_t longest = 0;
    for (std::size_t i = 0; i < at; ++i) longest = std::max(longest, pages[i].head.size() + pages[i].body.size());
    ASSERT_GT(pages[at].head.size() + pages[at].body.size(), longest + 4096);
    const juce::File file = folder.getChildFile("long pages.ogg");
    const test::OggBytes bytes = test::joinOggPages(pages);
    test::writeFile(file.getFullPathName().toStdString(), test::Bytes(bytes.begin(), bytes.end()));

    AudioFormats formats;
    const AudioReader reader = formats.reader();
    struct Outcome {
        bool outOfMemory = false;
        std::optional<fmt::Result<Sample>> read;
    };
    Outcome outcome;
    const auto read = [&] {
        outcome = Outcome{};
        // On a job thread of its own, as an import's worker reads.
        std::thread job([&] {
            fmt::markJobThread();
            fmt::reachFaultPoint(FaultPoint::Import);
            core::usertext::MakerFileFailure failure{};
            try {
                outcome.read.emplace(reader.read(file.getFullPathName().toStdString(), failure));
            } catch (const std::bad_alloc&) {
                outcome.outOfMemory = true;
            }
            fmt::endJobThread();
        });
        job.join();
    };
    std::vector<float> whole;
    int ranOut = 0;
    const auto total = everyAllocation(FaultPoint::Import, read, [&](std::uint64_t k, bool failed) {
        if (outcome.outOfMemory) {
            EXPECT_TRUE(failed) << "ran out of memory with none refused";
            ++ranOut;
            return;
        }
        ASSERT_TRUE(outcome.read.has_value());
        ASSERT_TRUE(outcome.read->ok()) << outcome.read->error().message;
        const Sample& sample = outcome.read->value();
        if (k == 0) {
            ASSERT_EQ(sample.pcm.size(), 2 * kFrames);
            whole = sample.pcm;
        }
        EXPECT_EQ(sample.pcm.size(), whole.size());
        EXPECT_TRUE(sample.pcm == whole);
    });
    EXPECT_GT(ranOut, 0);
    std::cout << "Ogg Vorbis read: " << total << " allocations, " << ranOut << " of them ran out\n";
}

TEST_F(AllocationFailureTest, APaintIsDrawnOrHeldAtEveryAllocation) {
    constexpr int kSamples = 4;
    main->openFile(savedLibrary(kSamples));
    waitForJob();
    ASSERT_NE(main->editor(), nullptr);
    auto& look = dynamic_cast<ui::widgets::WindowCanvasLookAndFeel&>(main->getLookAndFeel());
    juce::Image image(juce::Image::ARGB, main->getWidth(), main->getHeight(), true);
    const auto paint = [&] {
        auto context = look.createGraphicsContext(image, {}, juce::RectangleList<int>(main->getLocalBounds()));
        juce::Graphics g(*context);
        main->paintEntireComponent(g, true);
    };
    paint();
    // As in the program, which takes the reserve as it starts.
    ASSERT_TRUE(MemoryReserve::take());
    const auto total = everyAllocation(FaultPoint::Paint, paint, [&](std::uint64_t, bool failed) {
        // The toolkit's drawing never checks what it allocates: the
        // allocation that failed was given the reserve.
        EXPECT_EQ(MemoryReserve::held(), !failed);
        ASSERT_TRUE(MemoryReserve::take());
        // The window lives with its library, and paints whole again.
        ASSERT_NE(main->editor(), nullptr);
        EXPECT_EQ(main->editor()->model().liveCount, static_cast<std::uint64_t>(kSamples));
        paint();
    });
    MemoryReserve::giveUp();
    std::cout << "paint: " << total << " allocations\n";
}

}  // namespace
}  // namespace tw6::maker
