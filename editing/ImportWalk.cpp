#include "editing/ImportWalk.h"

#include "editing/FailureTexts.h"
#include "editing/FileKind.h"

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

// An open folder, closed on every way out of the walk of it: memory that
// runs out deep in a walk unwinds through every folder above, and the
// program lives on after such an import.
struct FolderCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using OpenFolder = std::unique_ptr<DIR, FolderCloser>;

// A link, as the folder's entry says or, where it does not say, as the entry
// itself is.
bool isLink(int dirFd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_LNK;
    struct stat st {};
    return ::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

void ImportFolderWalk::walk(const std::string& folder) {
    const OpenFolder dir(::opendir(folder.c_str()));
    const int openError = errno;
    // A folder that could not be opened for want of memory is not empty:
    // the import stops as memory that ran out, not as one that found nothing.
    if (dir == nullptr && openError == ENOMEM) throw std::bad_alloc();
    if (dir == nullptr) {
        // A folder this user may not open: what it holds cannot be told.
        // Reached through a link, the folder to mend is where the link
        // leads; the link's own folder may be open to all.
        if (openError == EACCES) {
            const bool searchable = ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0;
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
                if (followFolderLinks || !isLink(dirFd, *entry)) walk(path);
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
        // The name alone tells a folder (the listing says so) from a file
        // the import would read (audio by its name). Where the listing does
        // not say, a failed look may hide a folder.
        const bool folderEntry = entry->d_type == DT_DIR;
        const bool mayBeFolder = folderEntry || (error != EACCES && entry->d_type == DT_UNKNOWN);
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
