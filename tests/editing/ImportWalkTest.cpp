// The walk of an imported folder leaves no folder open behind it, whatever
// stops it: a program that lives on after an import that ran out of memory
// would otherwise lose one descriptor per folder the walk was inside.
#include "editing/ImportWalk.h"

#include "support/AllocationCountdown.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>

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

}  // namespace
}  // namespace tw6::maker
