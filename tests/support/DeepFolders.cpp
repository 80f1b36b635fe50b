/*
 * Creates, opens and removes chains of nested folders whose full paths can be too long for one
 * system call. Work inside the tree therefore goes one level at a time, with calls relative to an
 * open folder and only a few descriptors open at once, however deep the tree is. The constructor
 * builds on the way down, open walks the same names again, and the destructor empties the tree
 * without recursion. Folder names are computed from the level alone, so the path functions need no
 * record of what was built. Errors while building or changing modes become test failures, while
 * removal is silent.
 */
#include "support/DeepFolders.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

namespace tw6::test {

namespace {

// O_NOFOLLOW makes opening a symbolic link fail, so no step leaves the tree through one.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// Removes everything inside the folder open as `top`: down into a folder
// that holds one, and back up ("..") to remove it once it is empty, with
// the names on the way kept rather than a descriptor each. What will not go
// (a folder that may not be opened and is not empty) is left.
void removeInside(int top) {
    struct Level {
        std::string name;             // in the folder above
        std::set<std::string> stuck;  // folders inside that will not go
    };
    // The first entry stands for `top` itself, which is emptied here but not removed. The last
    // entry always describes the folder open as `fd`.
    std::vector<Level> way{{".", {}}};
    // The loop closes each folder it leaves, so it works on a copy and the caller's descriptor
    // stays open.
    int fd = ::dup(top);
    while (fd >= 0) {
        std::string inner;
        // closedir also closes the descriptor behind the stream, and `fd` is still needed
        // afterwards, hence another copy.
        DIR* dir = ::fdopendir(::dup(fd));
        while (const dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
            const std::string name = entry->d_name;
            // Without passing over the stuck names, the loop would choose the same folder again
            // after climbing back and never end.
            if (name == "." || name == ".." || way.back().stuck.count(name) > 0) continue;
            struct stat st {};
            // The link itself is examined, so a link to a folder is unlinked like a file and its
            // target is left alone.
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
                inner = name;
                break;
            }
            ::unlinkat(fd, name.c_str(), 0);
        }
        if (dir != nullptr) ::closedir(dir);
        if (!inner.empty()) {
            const int next = ::openat(fd, inner.c_str(), kFolderFlags);
            if (next >= 0) {
                ::close(fd);
                fd = next;
                way.push_back({inner, {}});
            } else if (::unlinkat(fd, inner.c_str(), AT_REMOVEDIR) != 0) {
                way.back().stuck.insert(inner);
            }
            continue;
        }
        if (way.size() == 1) break;
        // The parent is reached through the open folder, so no path is needed, and it must be
        // opened before `fd` is closed.
        const int up = ::openat(fd, "..", kFolderFlags);
        ::close(fd);
        fd = up;
        const std::string name = std::move(way.back().name);
        way.pop_back();
        // After the pop, way.back() is the parent now open as `fd`. With "." , a and b on the way,
        // an empty b is removed from a, and a failure is noted in a's list.
        if (fd >= 0 && ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) way.back().stuck.insert(name);
    }
    if (fd >= 0) ::close(fd);
}

// Writes `bytes` as the file `name` of the folder open as `fd`, readable by all.
void writeAt(int fd, const std::string& name, const Bytes& bytes) {
    const int out = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A short write counts as a failure; it is not continued.
    const bool written = out >= 0 && ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (out >= 0) ::close(out);
    // The mode given at creation is reduced by the process's umask, so it is set again explicitly.
    if (!written || ::fchmodat(fd, name.c_str(), 0644, 0) != 0) ADD_FAILURE() << "could not write " << name;
}

constexpr const char* kSide = "side";

}  // namespace

DeepTree::DeepTree(const std::string& top, int levels, std::size_t nameBytes,
                   const std::function<std::optional<Bytes>(int level)>& content,
                   const std::function<std::optional<Bytes>(int level)>& sideContent)
    : top_(top), levels_(levels), nameBytes_(nameBytes) {
    std::filesystem::create_directories(top_);
    ::chmod(top_.c_str(), 0755);
    const auto makeFolder = [](int fd, const std::string& name) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0 || ::fchmodat(fd, name.c_str(), 0755, 0) != 0)
            ADD_FAILURE() << "could not make " << name << ": " << std::strerror(errno);
    };
    const auto makeSide = [&](int fd, int level, const Bytes& bytes) {
        makeFolder(fd, kSide);
        // Empty contents ask for a side folder with nothing in it.
        if (bytes.empty()) return;
        const int side = ::openat(fd, kSide, kFolderFlags);
        if (side >= 0) writeAt(side, "side" + std::to_string(level) + ".wav", bytes);
        if (side >= 0) ::close(side);
    };
    int fd = ::open(top_.c_str(), kFolderFlags);
    for (int level = 0; fd >= 0; ++level) {
        if (const std::optional<Bytes> bytes = content(level))
            writeAt(fd, "hit" + std::to_string(level) + ".wav", *bytes);
        // Level 0 is the top, so `levels_` folders are made below it and content is asked for
        // `levels_` + 1 times. The deepest folder gets no side folder.
        if (level == levels_) break;
        const std::optional<Bytes> side = sideContent ? sideContent(level) : std::nullopt;
        // Levels 0, 3, 6 and so on make the side folder before the inner one, the others after it,
        // so both orders of creation occur.
        const bool sideFirst = level % 3 == 0;
        if (side && sideFirst) makeSide(fd, level, *side);
        const std::string inner = name(level + 1);
        makeFolder(fd, inner);
        if (side && !sideFirst) makeSide(fd, level, *side);
        const int next = ::openat(fd, inner.c_str(), kFolderFlags);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) ADD_FAILURE() << "the deep tree is incomplete: " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
}

DeepTree::~DeepTree() {
    const int fd = ::open(top_.c_str(), kFolderFlags);
    if (fd < 0) return;
    removeInside(fd);
    ::close(fd);
    ::rmdir(top_.c_str());
}

std::string DeepTree::name(int level) const {
    // Levels count from 1: 1 gives a row of 'a', 26 of 'z', and 27 starts again at 'a'.
    return std::string(nameBytes_, static_cast<char>('a' + (level - 1) % 26));
}

std::string DeepTree::folder(int level) const {
    std::string path = top_;
    // Each level adds the name and a slash, so 20 levels of 250 bytes add 5020 bytes, more than
    // Linux takes in one path.
    for (int l = 1; l <= level; ++l) path += "/" + name(l);
    return path;
}

std::string DeepTree::file(int level) const { return folder(level) + "/hit" + std::to_string(level) + ".wav"; }

std::string DeepTree::sideFile(int level) const {
    return folder(level) + "/" + kSide + "/side" + std::to_string(level) + ".wav";
}

// The caller must close the descriptor. Level 0 gives the top, and a level that cannot be reached
// gives a negative value.
int DeepTree::open(int level) const {
    int fd = ::open(top_.c_str(), kFolderFlags);
    for (int l = 1; l <= level && fd >= 0; ++l) {
        const int next = ::openat(fd, name(l).c_str(), kFolderFlags);
        ::close(fd);
        fd = next;
    }
    return fd;
}

void DeepTree::setMode(int level, mode_t mode) const {
    // Goes through the parent, so the folder itself need not be open to the caller, and `level`
    // must be at least 1. Taking search permission away cuts off the levels below for an ordinary
    // user, so change the deepest first.
    const int parent = open(level - 1);
    if (parent < 0 || ::fchmodat(parent, name(level).c_str(), mode, 0) != 0)
        ADD_FAILURE() << "could not change level " << level << ": " << std::strerror(errno);
    if (parent >= 0) ::close(parent);
}

}  // namespace tw6::test
