#include "editing/ImportWalk.h"

#include "editing/FailureTexts.h"
#include "editing/FileKind.h"
#include "editing/LongPaths.h"

#include <cerrno>
#include <filesystem>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace tw6::maker {

namespace {

bool hiddenName(const char* name) { return name[0] == '.'; }

// A folder opened for listing from its descriptor; null with errno set
// where it cannot be (the descriptor is then closed).
DIR* listing(int fd) {
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return dir;
}

// What the entry itself is (a link not followed), as the listing says or,
// where it does not say, as a look at the entry does; DT_UNKNOWN where
// neither can tell.
unsigned char ownType(int dirFd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type;
    struct stat st {};
    if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    return IFTODT(st.st_mode);
}

struct FolderCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using OpenFolder = std::unique_ptr<DIR, FolderCloser>;

// A descriptor on the way back to a folder, closed on every way out.
class Descriptor {
public:
    Descriptor() noexcept = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        Descriptor gone(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// The folders the walk keeps open between steps; one more is open while it
// opens the next folder, or climbs or descends back to one.
constexpr std::size_t kOpenFrames = ImportFolderWalk::kMostOpenFolders - 1;

}  // namespace

class ImportFolderWalk::Walker {
public:
    explicit Walker(ImportFolderWalk& walk) : walk_(walk) {}

    void run(const std::string& folder);

private:
    // A folder listed whose sub-folders are yet to be entered. A folder
    // with none left is no frame: a chain of folders one inside the next
    // keeps no more than one.
    struct Frame {
        OpenFolder dir;  // null while closed, to stay within kMostOpenFolders
        std::size_t pathLength = 0;  // its path is the first pathLength bytes of path_
        int depth = 0;               // folders below the one named
        dev_t device = 0;            // what it was when listed: a folder opened again must be it
        ino_t inode = 0;
        std::vector<std::string> pending;  // sub-folders not yet entered, the next one last
    };

    // Lists the folder named path_ (opened as `dir`, or not: `openError`,
    // and for EACCES whether it may still be `searchable`): its files are
    // found, and a frame given back where it has sub-folders to enter.
    std::optional<Frame> list(OpenFolder dir, int openError, bool searchable, int depth);
    // Puts `frame` on top, closing the shallowest folder but the bottom one
    // that is then open beyond kOpenFrames.
    void push(Frame frame);
    // Opens the top frame again where it was closed, starting from `done`,
    // the folder below it the walk has just finished.
    void resume(Frame done);
    // The top frame's folder reached by name from the bottom frame, or the
    // error that stops it.
    int descend(Descriptor& found) const;
    // 0 where `fd` is the folder `frame` was; otherwise why it is not.
    static int isFolderOf(int fd, const Frame& frame);
    // path_ with `name` added.
    std::string pathOf(const char* name) const;

    ImportFolderWalk& walk_;
    // The path of the folder being listed; each frame's path is a beginning
    // of it, so that no path is kept per folder.
    std::string path_;
    // Only the bottom frame and the top kOpenFrames - 1 are open: frames are
    // put on and taken off the top alone, and only the top one is opened
    // again.
    std::vector<Frame> frames_;
};

void ImportFolderWalk::walk(const std::string& folder) { Walker(*this).run(folder); }

void ImportFolderWalk::Walker::run(const std::string& folder) {
    // Named whole, however long: below it every folder is opened from the
    // one above, so that no path the walk makes is ever too long.
    path_ = folder;
    OpenFolder top(listing(openLongPath(folder, O_RDONLY | O_DIRECTORY)));
    const int topError = top == nullptr ? errno : 0;
    const bool topSearchable = topError == EACCES && ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0;
    if (auto frame = list(std::move(top), topError, topSearchable, 0)) push(std::move(*frame));
    // A folder that became a link since it was looked at is not followed
    // where links are not.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (walk_.followFolderLinks ? 0 : O_NOFOLLOW);
    while (!frames_.empty()) {
        Frame& parent = frames_.back();
        const std::string name = std::move(parent.pending.back());
        parent.pending.pop_back();
        path_.resize(parent.pathLength);
        if (!path_.empty() && path_.back() != '/') path_ += '/';
        path_ += name;
        const int parentFd = ::dirfd(parent.dir.get());
        OpenFolder dir(listing(::openat(parentFd, name.c_str(), flags)));
        const int openError = dir == nullptr ? errno : 0;
        const bool searchable = openError == EACCES && ::faccessat(parentFd, name.c_str(), X_OK, AT_EACCESS) == 0;
        std::optional<Frame> child = list(std::move(dir), openError, searchable, parent.depth + 1);
        if (!frames_.back().pending.empty()) {
            if (child) push(std::move(*child));
            continue;
        }
        // The parent is finished: the walk goes on below it, or back up.
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        if (child) {
            push(std::move(*child));
        } else {
            resume(std::move(done));
        }
    }
}

std::optional<ImportFolderWalk::Walker::Frame> ImportFolderWalk::Walker::list(OpenFolder dir, int openError,
                                                                             bool searchable, int depth) {
    // A folder that could not be opened for want of memory is not empty:
    // the import stops as memory that ran out, not as one that found nothing.
    if (dir == nullptr && openError == ENOMEM) throw std::bad_alloc();
    if (dir == nullptr) {
        // A folder this user may not open: what it holds cannot be told.
        // Reached through a link, the folder to mend is where the link
        // leads; the link's own folder may be open to all.
        if (openError == EACCES) {
            std::error_code ec;
            const std::filesystem::path real = std::filesystem::canonical(path_, ec);
            walk_.outOfReach.push_back({path_, ec ? path_ : real.string(), searchable});
        } else if (checkFailed(openError)) {
            walk_.unreadable.push_back({path_, openError, true});
        }
        return std::nullopt;
    }
    const int dirFd = ::dirfd(dir.get());
    struct stat self {};
    if (walk_.followFolderLinks) {
        if (::fstat(dirFd, &self) != 0) {
            const int error = errno;  // before the entry's copy of the name allocates
            if (error == ENOMEM) throw std::bad_alloc();
            walk_.unreadable.push_back({path_, error, true});
            return std::nullopt;
        }
        if (!walk_.entered_.emplace(self.st_dev, self.st_ino).second) return std::nullopt;
    }
    std::vector<std::string> folders;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            // The end of a listing and its failure look alike but for errno:
            // a listing the disk broke off is no folder without audio.
            const int error = errno;  // before the entry's copy of the name allocates
            if (error == ENOMEM) throw std::bad_alloc();
            if (error != 0) walk_.unreadable.push_back({path_, error, true});
            break;
        }
        if (hiddenName(entry->d_name)) continue;  // ".", ".." and every hidden name
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) {
                if (walk_.followFolderLinks || ownType(dirFd, *entry) != DT_LNK) folders.emplace_back(entry->d_name);
            } else if (S_ISREG(st.st_mode) && walk_.isAudio) {
                std::string path = pathOf(entry->d_name);
                if (walk_.isAudio(path)) walk_.files.push_back(std::move(path));
            }
            continue;
        }
        const int error = errno;
        if (error == ENOMEM) throw std::bad_alloc();
        // A name gone since the listing, a dangling link or a loop of links
        // is passed over, as it always was: nothing there can be read.
        if (!checkFailed(error) && error != EACCES) continue;
        // Something is there that could not be looked at. The walk would
        // have entered it as a folder, or read it as audio by its name; what
        // it is comes from the entry alone (a link not followed), which the
        // listing tells or a look at the entry itself may. Where neither can
        // tell, it may be a folder. A link is one only where links to
        // folders are followed.
        const unsigned char type = ownType(dirFd, *entry);
        const bool mayBeFolder =
            type == DT_DIR || type == DT_UNKNOWN || (walk_.followFolderLinks && type == DT_LNK);
        std::string path = pathOf(entry->d_name);
        if (!mayBeFolder && !(walk_.isAudio && walk_.isAudio(path))) continue;
        if (error == EACCES) {
            // The folder that stops it: this one, or one where a link leads.
            std::optional<std::string> stops = unsearchableFolderOn(path);
            walk_.outOfReach.push_back({std::move(path), stops ? std::move(*stops) : path_, false});
        } else {
            walk_.unreadable.push_back({std::move(path), error, false});
        }
    }
    if (folders.empty()) return std::nullopt;
    // Known by what it is, should the walk close it and have to find it
    // again on its way back. Where the system cannot say what it is, what
    // it holds could not be told from another folder found there later:
    // its sub-folders are named, not entered.
    if (!walk_.followFolderLinks && ::fstat(dirFd, &self) != 0) {
        const int error = errno;
        if (error == ENOMEM) throw std::bad_alloc();
        for (const std::string& name : folders) walk_.unreadable.push_back({pathOf(name.c_str()), error, true});
        return std::nullopt;
    }
    // Entered in the order of their names, whatever order the file system
    // lists them in: the next one is taken from the back.
    std::sort(folders.begin(), folders.end(), std::greater<>());
    return Frame{std::move(dir), path_.size(), depth, self.st_dev, self.st_ino, std::move(folders)};
}

void ImportFolderWalk::Walker::push(Frame frame) {
    frames_.push_back(std::move(frame));
    if (frames_.size() > kOpenFrames) frames_[frames_.size() - kOpenFrames].dir.reset();
}

void ImportFolderWalk::Walker::resume(Frame done) {
    if (frames_.empty() || frames_.back().dir != nullptr) return;
    // Back up the way the walk came down, a level at a time: the folder
    // reached must be the one left, or a link led down (".." is where the
    // link's folder lies) or the tree moved meanwhile.
    Descriptor up;
    {
        OpenFolder from = std::move(done.dir);
        int at = ::dirfd(from.get());
        for (int level = frames_.back().depth; level < done.depth; ++level) {
            const int parent = ::openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0 && errno == ENOMEM) throw std::bad_alloc();
            up = Descriptor(parent);
            from.reset();
            if (parent < 0) break;
            at = parent;
        }
    }
    while (!frames_.empty() && frames_.back().dir == nullptr) {
        Frame& target = frames_.back();
        int error = up.get() < 0 ? -1 : isFolderOf(up.get(), target);
        if (error != 0) {
            up = Descriptor();
            error = descend(up);
        }
        if (error == 0) {
            target.dir.reset(listing(up.release()));
            if (target.dir != nullptr) return;
            error = errno;
            if (error == ENOMEM) throw std::bad_alloc();
        }
        // Its files were found when it was listed; the sub-folders it had
        // left are what cannot be entered now.
        const std::string folder = path_.substr(0, target.pathLength);
        const std::string separator = !folder.empty() && folder.back() != '/' ? "/" : "";
        for (auto name = target.pending.rbegin(); name != target.pending.rend(); ++name)
            walk_.unreadable.push_back({folder + separator + *name, error, true});
        frames_.pop_back();
    }
}

int ImportFolderWalk::Walker::descend(Descriptor& found) const {
    // From the bottom frame, which is never closed, along the names path_
    // holds from there, each opened as the walk opened it. Only a link on
    // the way (where links are followed) or a tree changed meanwhile send
    // the walk here, so that this costs a walk down the path at most once
    // for each.
    const Frame& bottom = frames_.front();
    const Frame& target = frames_.back();
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (walk_.followFolderLinks ? 0 : O_NOFOLLOW);
    Descriptor at;
    int atFd = ::dirfd(bottom.dir.get());
    std::size_t begin = bottom.pathLength;
    std::string name;
    while (begin < target.pathLength) {
        if (path_[begin] == '/') {
            ++begin;
            continue;
        }
        std::size_t end = path_.find('/', begin);
        if (end == std::string::npos || end > target.pathLength) end = target.pathLength;
        name.assign(path_, begin, end - begin);
        begin = end;
        const int next = ::openat(atFd, name.c_str(), flags);
        if (next < 0) {
            const int error = errno;
            if (error == ENOMEM) throw std::bad_alloc();
            return error;
        }
        at = Descriptor(next);
        atFd = next;
    }
    if (at.get() < 0) return ENOENT;  // no name below the bottom: the bottom is never the target
    const int error = isFolderOf(at.get(), target);
    if (error == 0) found = std::move(at);
    return error;
}

int ImportFolderWalk::Walker::isFolderOf(int fd, const Frame& frame) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (errno == ENOMEM) throw std::bad_alloc();
        return errno;
    }
    // Another folder in its place: the one listed is no longer there.
    return st.st_dev == frame.device && st.st_ino == frame.inode ? 0 : ENOENT;
}

std::string ImportFolderWalk::Walker::pathOf(const char* name) const {
    std::string path;
    path.reserve(path_.size() + 1 + std::strlen(name));
    path = path_;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string outOfReachImportText(const std::string& program, const OutOfReachEntry& entry) {
    if (entry.unlisted) return core::usertext::importFolderNotListedText(program, entry.path, entry.folder);
    return core::usertext::pathOutOfReachText(program, entry.path, entry.folder, core::usertext::PathUse::Import);
}

std::string unreadableImportText(const UnreadableEntry& entry) {
    return core::usertext::importEntryUnreadableText(entry.path, entry.error, entry.listing);
}

}  // namespace tw6::maker
