#include "support/DeepFolders.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tw6::test {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// Removes everything inside the folder open as `fd`, deepest first.
void removeInside(int fd) {
    DIR* dir = ::fdopendir(::dup(fd));
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const int inner = ::openat(fd, name.c_str(), kFolderFlags);
        if (inner >= 0) {
            removeInside(inner);
            ::close(inner);
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

DeepTree::DeepTree(const std::string& top, int levels, std::size_t nameBytes,
                   const std::function<Bytes(int level)>& content)
    : top_(top), levels_(levels), nameBytes_(nameBytes) {
    std::filesystem::create_directories(top_);
    ::chmod(top_.c_str(), 0755);
    int fd = ::open(top_.c_str(), kFolderFlags);
    for (int level = 0; fd >= 0; ++level) {
        const Bytes bytes = content(level);
        const std::string hit = "hit" + std::to_string(level) + ".wav";
        const int out = ::openat(fd, hit.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = out >= 0 && ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (out >= 0) ::close(out);
        if (!written || ::fchmodat(fd, hit.c_str(), 0644, 0) != 0) ADD_FAILURE() << "could not write level " << level;
        if (level == levels_) break;
        const std::string inner = name(level + 1);
        if (::mkdirat(fd, inner.c_str(), 0755) != 0 || ::fchmodat(fd, inner.c_str(), 0755, 0) != 0)
            ADD_FAILURE() << "could not make level " << level + 1 << ": " << std::strerror(errno);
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
    return std::string(nameBytes_, static_cast<char>('a' + (level - 1) % 26));
}

std::string DeepTree::folder(int level) const {
    std::string path = top_;
    for (int l = 1; l <= level; ++l) path += "/" + name(l);
    return path;
}

std::string DeepTree::file(int level) const { return folder(level) + "/hit" + std::to_string(level) + ".wav"; }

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
    const int parent = open(level - 1);
    if (parent < 0 || ::fchmodat(parent, name(level).c_str(), mode, 0) != 0)
        ADD_FAILURE() << "could not change level " << level << ": " << std::strerror(errno);
    if (parent >= 0) ::close(parent);
}

}  // namespace tw6::test
