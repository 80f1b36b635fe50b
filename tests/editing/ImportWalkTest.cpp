// The walk of an imported folder: it leaves no folder open behind it,
// whatever stops it (a program that lives on after an import that ran out
// of memory would otherwise lose one descriptor per folder the walk was
// inside); it goes deeper than a path can name; and what it cannot look at
// gets the same answer whether or not the file system lists the kind of
// each entry, with links to folders followed (as the desktop walks) or not
// (as zovmaker does).
#include "editing/ImportWalk.h"

#include "editing/AudioReader.h"
#include "editing/FileKind.h"
#include "format/SizedThread.h"
#include "support/AllocationCountdown.h"
#include "support/AudioFiles.h"
#include "support/BuiltPaths.h"
#include "support/DeepFolders.h"
#include "support/FailingMount.h"
#include "support/HitFiles.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace tw6::maker {
namespace {

namespace fs = std::filesystem;

// The descriptors this process holds open now.
int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

bool audioByName(const std::string& path) { return path.ends_with(".wav"); }

// A walk five folders deep fails at each allocation it makes in turn, as it
// would where memory ran out there: every time, the folders it had open are
// closed again; once no allocation fails, it finds every file.
TEST(ImportWalk, MemoryRunningOutAnywhereInTheWalkLeavesNoFolderOpen) {
    const test::TempDir dir;
    fs::path folder = dir.path() / "kit";
    for (const char* level : {"snares", "top", "close", "takes"}) {
        fs::create_directories(folder);
        std::ofstream(folder / "hit.wav") << "x";
        std::ofstream(folder / "notes.txt") << "x";
        folder /= level;
    }
    fs::create_directories(folder);
    std::ofstream(folder / "hit.wav") << "x";
    const std::string root = (dir.path() / "kit").string();

    ImportFolderWalk whole;
    whole.isAudio = audioByName;
    whole.walk(root);
    ASSERT_EQ(whole.files.size(), 5u);

    const int before = openDescriptors();
    int stops = 0;
    for (int succeeding = 0;; ++succeeding) {
        ASSERT_LT(succeeding, 10000) << "the walk never ended";
        ImportFolderWalk walk;
        walk.isAudio = audioByName;
        bool ranOut = false;
        {
            const test::AllocationCountdown failing(succeeding);
            try {
                walk.walk(root);
            } catch (const std::bad_alloc&) {
                ranOut = true;
            }
        }
        ASSERT_EQ(openDescriptors(), before) << "memory ran out at allocation " << succeeding;
        if (!ranOut) {
            EXPECT_EQ(walk.files, whole.files);
            break;
        }
        ++stops;
    }
    EXPECT_GT(stops, 10);  // the walk allocates at every level it enters
}

// A thread that walks an imported folder, with the stack it has, and how it
// treats links to folders.
struct WalkingThread {
    const char* program;
    std::size_t stackBytes;
    bool followFolderLinks;
};

// In a child process (a death test's): walks `top` on a thread with
// `thread`'s stack, where no more than kMostOpenFolders descriptors can be
// opened, and exits 0 where it found just `expected` and named nothing;
// otherwise it says what it found, and exits 1.
[[noreturn]] void walkWithinItsBounds(const std::string& top, const WalkingThread& thread,
                                      std::vector<std::string> expected) {
    // The limit above the lowest descriptors free, kMostOpenFolders of them.
    int limit = 0;
    for (int free = 0; free < ImportFolderWalk::kMostOpenFolders; ++limit)
        if (::fcntl(limit, F_GETFD) == -1) ++free;
    rlimit descriptors {};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_max < static_cast<rlim_t>(limit)) {
        std::fprintf(stderr, "the descriptor limit could not be set\n");
        std::_Exit(2);
    }
    descriptors.rlim_cur = static_cast<rlim_t>(limit);
    if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0) std::_Exit(2);

    ImportFolderWalk walk;
    walk.isAudio = audioByName;
    walk.followFolderLinks = thread.followFolderLinks;
    fmt::SizedThread([&] { walk.walk(top); }, thread.stackBytes).join();
    std::sort(walk.files.begin(), walk.files.end());
    std::sort(expected.begin(), expected.end());
    if (walk.files == expected && walk.unreadable.empty() && walk.outOfReach.empty()) std::_Exit(0);
    std::size_t found = 0;
    for (const std::string& file : expected) found += std::binary_search(walk.files.begin(), walk.files.end(), file);
    std::fprintf(stderr, "found %zu of the %zu files, and %zu more; %zu named unreadable%s%s; %zu out of reach\n",
                 found, expected.size(), walk.files.size() - found, walk.unreadable.size(),
                 walk.unreadable.empty() ? "" : ", the first: ",
                 walk.unreadable.empty() ? "" : std::strerror(walk.unreadable.front().error), walk.outOfReach.size());
    std::_Exit(1);
}

// A tree of one-letter folders 20,000 deep, walked from the folder 1,
// 1,500, 3,000 and 20,000 levels above its bottom, with a WAV at each of
// those folders and at the bottom. Every tenth level also holds a side
// folder, which the walk has entered before going deeper or has left to
// enter, as the names fall; every hundredth holds a WAV (at every
// level, the paths of the deepest walk alone would take 400 MB). Each walk
// runs as each program walks, on the thread that program walks on, with
// its stack, and where no more than kMostOpenFolders descriptors can be
// opened: every WAV is found, nothing is named, and the walk ends by
// itself, not by a signal. (One tree serves every depth: removing its
// folders is most of the test's time.)
TEST(ImportWalk, AnyDepthIsWalkedWithinTheStackAndDescriptorsOfEitherProgram) {
    constexpr int kDepth = 20000;
    const int depths[] = {1, 1500, 3000, kDepth};
    const WalkingThread threads[] = {
        {"the desktop's import job", fmt::kThreadStackBytes, true},
        {"zovmaker's main thread", std::size_t{8} << 20, false},  // the usual limit (ulimit -s 8192)
    };
    const test::TempDir dir;
    const test::Bytes wav = {'R', 'I', 'F', 'F'};
    const test::DeepTree tree(
        (dir.path() / "deep").string(), kDepth, 1,
        [&](int level) {
            const bool top = std::find(std::begin(depths), std::end(depths), kDepth - level) != std::end(depths);
            return top || level == kDepth ? std::optional(wav) : std::nullopt;
        },
        [&](int level) {
            if (level % 10 != 0) return std::optional<test::Bytes>();
            return std::optional(level % 100 == 0 ? wav : test::Bytes());
        });
    for (const int depth : depths) {
        SCOPED_TRACE(std::to_string(depth) + " folders deep");
        const int top = kDepth - depth;
        std::vector<std::string> expected{tree.file(kDepth)};
        for (const int above : depths)
            if (above <= depth) expected.push_back(tree.file(kDepth - above));
        for (int level = (top + 99) / 100 * 100; level < kDepth; level += 100) expected.push_back(tree.sideFile(level));
        for (const WalkingThread& thread : threads) {
            SCOPED_TRACE(thread.program);
            EXPECT_EXIT(walkWithinItsBounds(tree.folder(top), thread, expected), testing::ExitedWithCode(0), "");
        }
    }
}

// Links followed, as the desktop walks: below kit/x a link leads to a chain
// of folders each with a side folder left to enter, more than the walk
// keeps open, so that kit/x is closed on the way down, and ".." on the way
// back leads where the link led, not to kit/x. The walk finds kit/x again
// by its name, and enters what it had left there; where kit/x was
// replaced meanwhile (as the walk reads the bottom of the chain), the
// folder found is not the one listed, and what it had left is named with
// the reason, not entered in the other folder, nor dropped.
TEST(ImportWalk, AFolderClosedOnTheWayDownIsFoundAgainOrWhatItHadLeftIsNamed) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "kit/x replaced meanwhile" : "kit/x as it was");
        const test::TempDir dir;
        const fs::path kit = dir.path() / "kit", chain = dir.path() / "chain";
        const auto write = [](const fs::path& file) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "x";
        };
        std::vector<std::string> expected;
        const auto found = [&](const fs::path& file) { expected.push_back(file.string()); };
        write(kit / "x/z/z.wav");
        found(kit / "x/z/z.wav");
        write(kit / "y/y.wav");
        found(kit / "y/y.wav");
        fs::path below;  // in the chain
        for (int level = 0; level < ImportFolderWalk::kMostOpenFolders + 4; ++level) {
            write(chain / below / "side/s.wav");
            found(kit / "x/link" / below / "side/s.wav");
            below /= "a";
        }
        write(chain / below / "deep.wav");
        found(kit / "x/link" / below / "deep.wav");
        fs::create_directory_symlink(chain, kit / "x/link");

        ImportFolderWalk walk;
        walk.followFolderLinks = true;
        walk.isAudio = [&](const std::string& path) {
            if (replaced && path.ends_with("/deep.wav")) {
                fs::rename(kit / "x", dir.path() / "x-moved");
                fs::create_directories(kit / "x/z");
            }
            return audioByName(path);
        };
        walk.walk(kit.string());
        std::vector<UnreadableEntry> unreadable;
        if (replaced) {
            expected.erase(expected.begin());
            unreadable.push_back({(kit / "x/z").string(), ENOENT, true});
        }
        std::sort(walk.files.begin(), walk.files.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(walk.files, expected);
        EXPECT_EQ(walk.unreadable, unreadable);
        EXPECT_TRUE(walk.outOfReach.empty());
    }
}

// Which failed looks hide something that is there: a walk names each entry
// whose look fails so, and passes over only what is not there.
TEST(ImportWalk, ALookThatFailsHidesSomethingThereUnlessItSaysNothingIs) {
    const struct {
        int error;
        bool failed;
    } cases[] = {
        {ENOENT, false},   // a name gone since the listing, or a dangling link
        {ENOTDIR, false},  // a link through a file: nothing there
        {ELOOP, false},    // a loop of links
        {ENAMETOOLONG, false},  // a link to a name no file system holds
        {EACCES, false},   // a folder's permissions: out of reach, said so apart
        {EIO, true},       // a failing disk
        {ESTALE, true},    // a share dropped under the walk
        {EOVERFLOW, true},
        {ENOTCONN, true},  // a FUSE file system whose process ended
        {EPERM, true},
        {EMFILE, true},    // no descriptor left to open a folder with
        {ENOMEM, true},    // thrown as memory that ran out before it is asked
    };
    for (const auto& c : cases) EXPECT_EQ(checkFailed(c.error), c.failed) << std::strerror(c.error);
}

// A tree 30 folders deep with names of 200 bytes and a WAV at every level:
// the deeper paths pass 6,000 bytes, more than the system opens whole
// (PATH_MAX). The walk finds all 31 files, links followed or not, and each
// one opens and decodes.
TEST(ImportWalk, FilesDeeperThanAPathCanNameAreFoundAndRead) {
    const test::TempDir dir;
    const test::HitShape shape{1, 44100, 4410, 0.5, 100, 1};
    test::PcmFileLayout mono;
    mono.channels = 1;
    mono.sampleRate = 44100;
    const test::DeepTree tree((dir.path() / "deep").string(), 30, 200, [&](int) {
        return test::wavFile(test::packFloats(test::hitAudio(shape), 16), mono);
    });
    ASSERT_GT(tree.file(30).size(), std::size_t{6000});
    std::vector<std::string> expected;
    for (int level = 0; level <= 30; ++level) expected.push_back(tree.file(level));
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "links followed" : "links not followed");
        ImportFolderWalk walk;
        walk.isAudio = audioByName;
        walk.followFolderLinks = follow;
        walk.walk(tree.folder(0));
        std::sort(walk.files.begin(), walk.files.end(),
                  [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        EXPECT_EQ(walk.files, expected);
        EXPECT_TRUE(walk.outOfReach.empty());
        EXPECT_TRUE(walk.unreadable.empty());
    }
    AudioFormats formats;
    const AudioReader reader = formats.reader();
    for (const int level : {0, 19, 20, 30}) {
        core::usertext::MakerFileFailure failure{};
        const auto read = reader.read(tree.file(level), failure);
        ASSERT_TRUE(read.ok()) << "level " << level << ": " << read.error().message;
        EXPECT_EQ(read.value().path, tree.file(level));
        EXPECT_EQ(read.value().name, "hit" + std::to_string(level));
    }
}

// On a file system that fails the look at some names (tests/fuse; the names
// begin "failstat-"), listing each entry's kind or, as many network shares
// do, none: a folder, an audio file, and a link to a folder (where links are
// followed) that cannot be looked at is named with the cause; a link to a
// good folder is entered where links are followed and passed over where not;
// a dangling link is nothing there. Only an entry that is no audio by its
// name differs: where the listing gives no kind it may be a folder, and is
// named.
TEST(ImportWalk, WhatCannotBeLookedAtGetsOneAnswerWhateverTheListingSays) {
    const test::TempDir dir;
    const std::filesystem::path backing = dir.path() / "backing", mountPoint = dir.path() / "mnt";
    for (const char* folder : {"kit/failstat-sub", "shares/good", "shares/failstat-dropped"})
        std::filesystem::create_directories(backing / folder);
    for (const char* file : {"kit/k.wav", "kit/failstat-sub/s.wav", "kit/failstat-o7.wav", "kit/failstat-notes.txt",
                             "shares/good/g.wav", "shares/failstat-dropped/d.wav"})
        std::ofstream(backing / file) << "x";
    std::filesystem::create_directory_symlink("../shares/good", backing / "kit/toGood");
    std::filesystem::create_directory_symlink("../shares/failstat-dropped", backing / "kit/toDropped");
    std::filesystem::create_symlink("nowhere.wav", backing / "kit/gone.wav");
    std::filesystem::create_directory(mountPoint);
    const std::string kit = (mountPoint / "kit").string();
    const auto failed = [&](const char* name) { return UnreadableEntry{kit + "/" + name, EIO, false}; };

    struct Case {
        bool untyped;
        bool follow;
        std::vector<std::string> files;
        std::vector<UnreadableEntry> unreadable;
    };
    const Case cases[] = {
        {false, false, {kit + "/k.wav"}, {failed("failstat-o7.wav"), failed("failstat-sub")}},
        {true, false, {kit + "/k.wav"},
         {failed("failstat-notes.txt"), failed("failstat-o7.wav"), failed("failstat-sub")}},
        {false, true, {kit + "/k.wav", kit + "/toGood/g.wav"},
         {failed("failstat-o7.wav"), failed("failstat-sub"), failed("toDropped")}},
        {true, true, {kit + "/k.wav", kit + "/toGood/g.wav"},
         {failed("failstat-notes.txt"), failed("failstat-o7.wav"), failed("failstat-sub"), failed("toDropped")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.untyped ? "no kinds listed" : "kinds listed") +
                     (c.follow ? ", links followed" : ", links not followed"));
        test::FailingMountOptions options;
        options.untyped = c.untyped;
        const test::FailingMount mount(test::failingFsPath(), backing, mountPoint, INT64_MAX / 2, 1, options);
        if (!mount.unavailable().empty()) GTEST_SKIP() << mount.unavailable();
        ImportFolderWalk walk;
        walk.isAudio = audioByName;
        walk.followFolderLinks = c.follow;
        walk.walk(kit);
        std::sort(walk.files.begin(), walk.files.end());
        std::sort(walk.unreadable.begin(), walk.unreadable.end(),
                  [](const UnreadableEntry& a, const UnreadableEntry& b) { return a.path < b.path; });
        EXPECT_EQ(walk.files, c.files);
        EXPECT_EQ(walk.unreadable, c.unreadable);
        EXPECT_TRUE(walk.outOfReach.empty());
    }
}

}  // namespace
}  // namespace tw6::maker
