#include "editing/LongPaths.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tw6::maker {

namespace {

// A folder on the way is opened only to start the rest of the path from:
// that asks for search permission alone, as passing through it does.
#ifdef O_PATH
constexpr int kWayFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kWayFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The folder a stretch of the path starts from, closed on every way out.
struct WayFolder {
    int fd = AT_FDCWD;
    WayFolder() = default;
    WayFolder(const WayFolder&) = delete;
    WayFolder& operator=(const WayFolder&) = delete;
    ~WayFolder() {
        if (fd >= 0) ::close(fd);
    }
};

// Calls `use(folder, rest)` where `rest`, relative to `folder`, is shorter
// than PATH_MAX and names what `path` does; a path short enough is used
// whole, from the current folder.
template <class Use>
int atShortPath(const std::string& path, Use use) {
    WayFolder folder;
    std::string_view rest = path;
    while (rest.size() >= PATH_MAX) {
        // The longest run of whole names the system takes at once.
        const std::size_t cut = rest.rfind('/', PATH_MAX - 1);
        if (cut == std::string_view::npos) {
            errno = ENAMETOOLONG;  // one name longer than any path
            return -1;
        }
        const std::string head(rest.substr(0, cut == 0 ? 1 : cut));
        const int next = ::openat(folder.fd, head.c_str(), kWayFlags);
        if (next < 0) return -1;
        if (folder.fd >= 0) ::close(folder.fd);
        folder.fd = next;
        rest.remove_prefix(cut + 1);
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    }
    const std::string last(rest.empty() ? std::string_view(".") : rest);
    const int result = use(folder.fd, last.c_str());
    const int error = errno;
    // Closing the folder may not change what the caller reads in errno.
    if (folder.fd >= 0) {
        ::close(folder.fd);
        folder.fd = AT_FDCWD;
    }
    errno = error;
    return result;
}

}  // namespace

int openLongPath(const std::string& path, int flags) {
    return atShortPath(path, [flags](int folder, const char* rest) {
        return ::openat(folder, rest, flags | O_CLOEXEC);
    });
}

int statLongPath(const std::string& path, struct stat& st) {
    return atShortPath(path, [&st](int folder, const char* rest) { return ::fstatat(folder, rest, &st, 0); });
}

}  // namespace tw6::maker
