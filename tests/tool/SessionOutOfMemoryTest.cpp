// A session that runs out of memory where a lower layer notices it first (the
// editor's open of the working copy, the analysis behind auto-sort, the decode
// of a save) answers with the memory reply, never as if the library or its
// audio were at fault, and leaves the library as it was. Allocations are made
// to fail from a size on, so that memory runs out at the step named and
// nowhere before it, or one at a time, the k-th after a step starts
// (format/AllocationFaults.h), so that it runs out at each in turn.
#include "support/FailingAllocations.h"

#include "editing/FailureTexts.h"
#include "editing/ZovEditModel.h"
#include "format/AddressSpace.h"
#include "format/AllocationFaults.h"
#include "format/AudioPayload.h"
#include "support/AudioLibraries.h"
#include "support/BuiltPaths.h"
#include "support/FailingMount.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"
#include "support/PrivateTmpTest.h"
#include "tool/Cli.h"
#include "tool/JsonParser.h"
#include "tool/Session.h"
#include "tool/StepParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>

namespace tw6::test {

namespace {
// Allocations of at least this many bytes fail while it is not the largest
// size_t.
std::atomic<std::size_t> gRefuseFrom{std::numeric_limits<std::size_t>::max()};
// While set, every allocation leaves errno at ENOMEM, as the C library's
// allocator does where it found its memory only at a second try.
std::atomic<bool> gAllocationsSetErrno{false};
}  // namespace

bool refuseAllocation(std::size_t bytes) {
    if (gAllocationsSetErrno.load(std::memory_order_relaxed)) errno = ENOMEM;
    return bytes >= gRefuseFrom.load(std::memory_order_relaxed) || fmt::allocationFaultRefuses();
}

namespace {

namespace fs = std::filesystem;
using maker::cli::Failure;
using maker::cli::Session;

// Allocations of `bytes` or more fail while it lives.
class AllocationsRefused {
public:
    explicit AllocationsRefused(std::size_t bytes) { gRefuseFrom.store(bytes); }
    ~AllocationsRefused() { gRefuseFrom.store(std::numeric_limits<std::size_t>::max()); }
    AllocationsRefused(const AllocationsRefused&) = delete;
    AllocationsRefused& operator=(const AllocationsRefused&) = delete;
};

// Every allocation leaves errno at ENOMEM while it lives.
class AllocationsSetErrno {
public:
    AllocationsSetErrno() { gAllocationsSetErrno.store(true); }
    ~AllocationsSetErrno() { gAllocationsSetErrno.store(false); }
    AllocationsSetErrno(const AllocationsSetErrno&) = delete;
    AllocationsSetErrno& operator=(const AllocationsSetErrno&) = delete;
};

// The `nth` allocation that this thread, or a thread the step starts, asks
// for after the step's start fails while it lives (0: they are only
// counted). The fault mode counts a job's threads: this one is marked as
// one while it lives.
class FailingAllocation {
public:
    explicit FailingAllocation(std::uint64_t nth) {
        fmt::markJobThread();
        fmt::armAllocationFault({fmt::FaultPoint::Open, nth});
        fmt::reachFaultPoint(fmt::FaultPoint::Open);
    }
    ~FailingAllocation() {
        fmt::disarmAllocationFault();
        fmt::endJobThread();
    }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

maker::json::Value parsed(const std::string& text) {
    auto r = maker::json::parse(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value() : maker::json::Value();
}

class SessionOutOfMemory : public PrivateTmpTest {
protected:
    std::string write(const std::string& name, const BuiltLibrary& built) {
        const std::string path = dir_.file(name);
        writeFile(path, writeLibrary(built));
        return path;
    }
    // A library of `count` samples of `shape`.
    std::string audioLibrary(const std::string& name, const SampleAudioShape& shape, int count) {
        std::vector<SampleAudioShape> shapes;
        for (int i = 0; i < count; ++i) {
            shapes.push_back(shape);
            shapes.back().seed = static_cast<std::uint32_t>(i + 1);
        }
        return write(name, makeAudioLibrary(shapes).built);
    }
    static void expectMemoryReply(const Failure& failure) {
        EXPECT_EQ(failure.code, "out_of_memory") << failure.message;
    }
};

// The editor opens the working copy once more through its file data source;
// memory that runs out there is no damage of the library. The reset step
// mounts the same way.
TEST_F(SessionOutOfMemory, AnOpenOfTheWorkingCopyThatRunsOutAnswersTheMemoryReply) {
    LibraryLayout shape;
    shape.samples = 1300;  // metadata chunks of more than 64 KiB
    const std::string lib = write("Kit.zov", makeLibrary(shape));
    const Bytes before = readFile(lib);
    Session session(maker::AudioReader{});
    Failure failure;
    {
        const AllocationsRefused refused(64 << 10);
        EXPECT_FALSE(session.mount(nullptr, lib, failure));
    }
    expectMemoryReply(failure);
    EXPECT_EQ(failure.message, maker::cli::kOutOfMemoryText);
    EXPECT_FALSE(session.hasDocument);
    EXPECT_EQ(readFile(lib), before);
}

// An open fails at each of its allocations in turn, of a zov 6 library and
// of legacy ones that it converts: the library opens whole, or the open
// answers the memory reply, never that the library may be damaged, and
// leaves no working copy and the library as it was. The allocations counted
// are the C++ operators' (the C library's are the program's own).
TEST_F(SessionOutOfMemory, AnOpenOpensWholeOrAnswersTheMemoryReplyAtEveryAllocation) {
    constexpr int kSamples = 8;
    SampleAudioShape shape;
    shape.frames = 2000;
    // Mono and stereo slots; in 4.0, every other one stored as FLAC.
    const auto legacyLibrary = [&](int version, const std::string& name) {
        LegacyFileLayout legacy;
        legacy.version = version;
        for (std::uint32_t i = 0; i < kSamples; ++i)
            legacy.slots.push_back(
                legacySlot(16, 1 + i % 2, 2000, i + 1, static_cast<std::uint8_t>(version == kV40 ? i % 2 : 0)));
        const std::string path = dir_.file(name);
        const LegacyBytes bytes = buildLegacyFile(legacy);
        writeFile(path, Bytes(bytes.begin(), bytes.end()));
        return path;
    };
    const struct {
        const char* name;
        std::string path;
    } libraries[] = {{"zov 6", audioLibrary("Kit.zov", shape, kSamples)},
                     {"legacy 4.0", legacyLibrary(kV40, "Legacy 4.zov")},
                     {"legacy 3.5", legacyLibrary(kV35, "Legacy 3.zov")}};
    for (const auto& library : libraries) {
        SCOPED_TRACE(library.name);
        const Bytes before = readFile(library.path);
        // Whether the open of a session of its own opened the library
        // whole; its failure otherwise. Memory that ran out where the open
        // does not answer it itself reaches the command line, which answers
        // the memory reply (tool/Cli.cpp).
        const auto open = [&](Failure& failure) {
            try {
                Session session(maker::AudioReader{});
                const bool opened = session.open(library.path, failure);
                return opened && session.editModel().liveCount == static_cast<std::uint64_t>(kSamples);
            } catch (const std::bad_alloc&) {
                maker::cli::failOutOfMemory(failure);
                return false;
            }
        };
        std::uint64_t total = 0;
        {
            Failure failure;
            const FailingAllocation counting(0);
            ASSERT_TRUE(open(failure)) << failure.message;
            total = fmt::allocationsCountedAfterFaultPoint();
        }
        ASSERT_GT(total, 0u);
#if defined(__SANITIZE_ADDRESS__)
        // Each open takes many times as long: 150 of them, spread evenly.
        const std::uint64_t stride = std::max<std::uint64_t>(1, (total + 149) / 150);
#else
        const std::uint64_t stride = 1;
#endif
        for (std::uint64_t k = 1; k <= total; k += stride) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total) + " failed");
            Failure failure;
            bool opened = false;
            {
                const FailingAllocation failing(k);
                opened = open(failure);
            }
            if (!opened) {
                expectMemoryReply(failure);
                EXPECT_EQ(failure.message, maker::cli::kOutOfMemoryText);
            }
            EXPECT_EQ(readFile(library.path), before);
            ASSERT_EQ(scratchEntries(tmp_), 0u) << "a working copy was left behind";
            if (HasFailure()) break;
        }
    }
}

// A sample whose audio could not be decoded for want of memory is not one
// the analysis failed on: the step answers the memory reply, moves nothing
// and keeps no transaction.
TEST_F(SessionOutOfMemory, AnAutoSortWhoseAnalysisRunsOutAnswersTheMemoryReply) {
    SampleAudioShape shape;
    shape.bits = 32;
    shape.frames = 48000;  // 188 KiB of floats a sample
    const std::string lib = audioLibrary("Kit.zov", shape, 3);
    const Bytes before = readFile(lib);
    Session session(maker::AudioReader{});
    Failure failure;
    ASSERT_TRUE(session.open(lib, failure)) << failure.message;
    ASSERT_FALSE(session.editModel().attention.empty());
    std::optional<maker::json::Value> result;
    {
        const AllocationsRefused refused(96 << 10);
        result = session.runStep(parsed("{\"do\": \"auto-sort\"}"), failure);
    }
    EXPECT_FALSE(result.has_value());
    expectMemoryReply(failure);
    EXPECT_EQ(failure.message, maker::cli::kOutOfMemoryText);
    EXPECT_FALSE(session.editModel().attention.empty()) << "nothing was measured";
    EXPECT_EQ(readFile(lib), before);
    // With the memory back, the same step sorts.
    EXPECT_TRUE(session.runStep(parsed("{\"do\": \"auto-sort\"}"), failure).has_value()) << failure.message;
}

// The save decodes every FLAC sample read from the library; memory that runs
// out there is said as such, in the code as in the sentence, and neither the
// library nor the file it would replace changes.
TEST_F(SessionOutOfMemory, ASaveWhoseFlacDecodeRunsOutAnswersTheMemoryReply) {
    SampleAudioShape shape;
    shape.bits = 24;
    shape.channels = 2;
    shape.codec = fmt::kCodecFlac;
    shape.frames = 48000;  // 281 KiB of packed audio a sample
    const std::string lib = audioLibrary("Kit.zov", shape, 3);
    const std::string target = dir_.file("Out.zov");
    writeFile(target, Bytes(100, 7));
    const Bytes before = readFile(lib), targetBefore = readFile(target);
    Session session(maker::AudioReader{});
    Failure failure;
    ASSERT_TRUE(session.open(lib, failure)) << failure.message;
    const std::string save = "{\"do\": \"save\", \"path\": " + maker::json::quote(target) +
                             ", \"overwrite\": true}";
    std::optional<maker::json::Value> result;
    {
        const AllocationsRefused refused(128 << 10);
        result = session.runStep(parsed(save), failure);
    }
    EXPECT_FALSE(result.has_value());
    expectMemoryReply(failure);
    EXPECT_EQ(failure.message, core::usertext::makerSaveOutOfMemoryText());
    EXPECT_EQ(readFile(lib), before);
    EXPECT_EQ(readFile(target), targetBefore);
    EXPECT_TRUE(session.runStep(parsed(save), failure).has_value()) << failure.message;
}

// A folder listing that the disk broke off is said with the disk's reason
// even where the allocations made on the way to saying it leave errno set:
// the reason is taken before anything is allocated, never read after.
TEST_F(SessionOutOfMemory, AFailedListingKeepsItsReasonWhateverAnAllocationLeavesInErrno) {
    const fs::path backing = dir_.path() / "backing", mountPoint = dir_.path() / "mnt";
    fs::create_directories(backing / "faillist-bad");
    fs::create_directory(mountPoint);
    writeFile((backing / "faillist-bad" / "b1.wav").string(), Bytes(64, 0));
    const FailingMount failing(failingFsPath(), backing, mountPoint, INT64_MAX / 2);
    if (!failing.unavailable().empty()) GTEST_SKIP() << failing.unavailable();
    Session session(maker::AudioReader{});
    Failure failure;
    ASSERT_TRUE(session.createNew(parsed("{\"name\": \"Kit\"}"), failure)) << failure.message;
    const std::string folder = (mountPoint / "faillist-bad").string();
    std::optional<maker::json::Value> result;
    {
        const AllocationsSetErrno setErrno;
        result = session.runStep(parsed("{\"do\": \"import\", \"files\": " + maker::json::quote(folder) + "}"),
                                 failure);
    }
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(failure.code, "nothing_imported") << failure.message;
    EXPECT_TRUE(failure.message.ends_with(core::usertext::importEntryUnreadableText(folder, EIO, true)))
        << failure.message;
}

}  // namespace
}  // namespace tw6::test
