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

#include <memory>
#include <new>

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

}  // namespace

void ImportFolderWalk::walk(const std::string& folder) {
    // Named whole, however long: below it every folder is opened from the
    // one above, so that no path the walk makes is ever too long.
    OpenFolder dir(listing(openLongPath(folder, O_RDONLY | O_DIRECTORY)));
    const int openError = dir == nullptr ? errno : 0;
    const bool searchable = openError == EACCES && ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0;
    list(std::move(dir), openError, searchable, folder);
}

void ImportFolderWalk::enter(int parentFd, const char* name, const std::string& path) {
    // A folder that became a link since it was looked at is not followed
    // where links are not.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followFolderLinks ? 0 : O_NOFOLLOW);
    OpenFolder dir(listing(::openat(parentFd, name, flags)));
    const int openError = dir == nullptr ? errno : 0;
    const bool searchable = openError == EACCES && ::faccessat(parentFd, name, X_OK, AT_EACCESS) == 0;
    list(std::move(dir), openError, searchable, path);
}

void ImportFolderWalk::FolderCloser::operator()(DIR* dir) const noexcept { ::closedir(dir); }

void ImportFolderWalk::list(OpenFolder dir, int openError, bool searchable, const std::string& folder) {
    // A folder that could not be opened for want of memory is not empty:
    // the import stops as memory that ran out, not as one that found nothing.
    if (dir == nullptr && openError == ENOMEM) throw std::bad_alloc();
    if (dir == nullptr) {
        // A folder this user may not open: what it holds cannot be told.
        // Reached through a link, the folder to mend is where the link
        // leads; the link's own folder may be open to all.
        if (openError == EACCES) {
            std::error_code ec;
            const std::filesystem::path real = std::filesystem::canonical(folder, ec);
            outOfReach.push_back({folder, ec ? folder : real.string(), searchable});
        } else if (checkFailed(openError)) {
            unreadable.push_back({folder, openError, true});
        }
        return;
    }
    const int dirFd = ::dirfd(dir.get());
    if (followFolderLinks) {
        struct stat self {};
        if (::fstat(dirFd, &self) != 0) {
            const int error = errno;  // before the entry's copy of the name allocates
            unreadable.push_back({folder, error, true});
            return;
        }
        if (!entered_.emplace(self.st_dev, self.st_ino).second) return;
    }
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            // The end of a listing and its failure look alike but for errno:
            // a listing the disk broke off is no folder without audio.
            const int error = errno;  // before the entry's copy of the name allocates
            if (error == ENOMEM) throw std::bad_alloc();
            if (error != 0) unreadable.push_back({folder, error, true});
            break;
        }
        if (hiddenName(entry->d_name)) continue;  // ".", ".." and every hidden name
        const std::string path = prefix + entry->d_name;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) {
                if (followFolderLinks || ownType(dirFd, *entry) != DT_LNK) enter(dirFd, entry->d_name, path);
            } else if (S_ISREG(st.st_mode) && isAudio && isAudio(path)) {
                files.push_back(path);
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
            type == DT_DIR || type == DT_UNKNOWN || (followFolderLinks && type == DT_LNK);
        if (!mayBeFolder && !(isAudio && isAudio(path))) continue;
        if (error == EACCES) {
            // The folder that stops it: this one, or one where a link leads.
            outOfReach.push_back({path, unsearchableFolderOn(path).value_or(folder), false});
        } else {
            unreadable.push_back({path, error, false});
        }
    }
}

std::string outOfReachImportText(const std::string& program, const OutOfReachEntry& entry) {
    if (entry.unlisted) return core::usertext::importFolderNotListedText(program, entry.path, entry.folder);
    return core::usertext::pathOutOfReachText(program, entry.path, entry.folder, core::usertext::PathUse::Import);
}

std::string unreadableImportText(const UnreadableEntry& entry) {
    return core::usertext::importEntryUnreadableText(entry.path, entry.error, entry.listing);
}

}  // namespace tw6::maker
