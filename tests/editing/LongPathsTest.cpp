#include "editing/LongPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/LibraryFiles.h"

namespace tw6::maker {
namespace {

// The folder the files lie in: this many bytes of path, so that a file name
// of under 200 bytes brings its path to the system's limit.
constexpr std::size_t kFolderBytes = 3900;

// A path of PATH_MAX (4,096) bytes is the shortest the system refuses whole
// (ENAMETOOLONG): a path one byte shorter is used as it is, and one of the
// limit or longer a stretch of folders at a time. Whichever way it goes, the
// file it names is opened and looked at; a path the system refuses is never
// taken for one that names nothing.
TEST(LongPaths, PathsAroundTheSystemsLimitNameTheirFile) {
    const test::TempDir dir;
    std::string folder = dir.path().string();
    for (char letter = 'a'; kFolderBytes - folder.size() > NAME_MAX + 1; ++letter)
        folder += "/" + std::string(200, letter);
    folder += "/" + std::string(kFolderBytes - folder.size() - 1, 'z');
    ASSERT_EQ(folder.size(), kFolderBytes);
    std::filesystem::create_directories(folder);
    const int inFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(inFolder, 0) << std::strerror(errno);

    const struct {
        std::size_t bytes;
        bool refusedWhole;  // by the system, as one path
    } cases[] = {
        {PATH_MAX - 1, false},
        {PATH_MAX, true},
        {PATH_MAX + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        const std::string name = std::string(c.bytes - kFolderBytes - 5, 'h') + ".wav";
        const std::string path = folder + "/" + name;
        ASSERT_EQ(path.size(), c.bytes);
        const int made = ::openat(inFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(made, 0) << std::strerror(errno);
        struct stat file {};
        ASSERT_EQ(::fstat(made, &file), 0);
        ::close(made);

        struct stat whole {};
        errno = 0;
        const bool wholeRefused = ::stat(path.c_str(), &whole) != 0 && errno == ENAMETOOLONG;
        EXPECT_EQ(wholeRefused, c.refusedWhole);

        const int fd = openLongPath(path, O_RDONLY);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        if (fd >= 0) {
            struct stat opened {};
            EXPECT_EQ(::fstat(fd, &opened), 0);
            EXPECT_EQ(opened.st_ino, file.st_ino);
            EXPECT_EQ(opened.st_dev, file.st_dev);
            ::close(fd);
        }
        struct stat looked {};
        EXPECT_EQ(statLongPath(path, looked), 0) << std::strerror(errno);
        EXPECT_EQ(looked.st_ino, file.st_ino);
        EXPECT_EQ(looked.st_dev, file.st_dev);
        // Removed from its folder: a path this long is past what the
        // temporary folder's own removal reaches.
        ::unlinkat(inFolder, name.c_str(), 0);
    }
    ::close(inFolder);
}

}  // namespace
}  // namespace tw6::maker
