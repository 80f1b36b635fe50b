/*
 * Makes file system nodes and badly owned or badly shared folders for tests, and reads back enough
 * to tell whether a program touched them. Failures come back as false or an empty identity instead
 * of exceptions or failed checks, so the caller decides whether to skip or fail. For a foreign
 * folder, the calls that make, inspect and remove it must be given the same two paths, since the
 * link case uses both.
 */
#include "support/SpecialFiles.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace tw6::test {

const char* nodeKindWord(NodeKind kind) {
    switch (kind) {
        case NodeKind::NamedPipe: return "a named pipe";
        case NodeKind::Socket: return "a socket";
        case NodeKind::Device: return "a device";
        case NodeKind::Folder: return "a folder";
    }
    return "?";
}

bool makeNode(NodeKind kind, const std::string& path) {
    switch (kind) {
        // The process umask is taken off the mode given here, so the permissions may end up
        // narrower than 0666.
        case NodeKind::NamedPipe: return ::mkfifo(path.c_str(), 0666) == 0;
        case NodeKind::Device:
            // The null device's numbers: harmless should anything write to it.
            return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        case NodeKind::Folder: return ::mkdir(path.c_str(), 0777) == 0;
        case NodeKind::Socket: {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // The path needs room for its terminating zero, so one exactly as long as sun_path is
            // refused too. Where the field has 108 bytes, 107 characters is the longest that fits.
            if (path.size() >= sizeof address.sun_path) return false;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0) return false;
            // The socket's file stays once the socket is closed.
            const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            return bound;
        }
    }
    return false;
}

NodeIdentity nodeIdentity(const std::string& path) {
    struct stat st {};
    // lstat describes a link itself and not its target, so replacing a node by a link to it shows
    // up. If the call fails, the result has exists false and zeros elsewhere.
    if (::lstat(path.c_str(), &st) != 0) return {};
    // Size counts for regular files only; a folder's own size may change with its entries and is
    // recorded as 0.
    return {true, st.st_mode, st.st_rdev, st.st_ino, S_ISREG(st.st_mode) ? st.st_size : 0};
}

const char* foreignFolderName(ForeignFolder kind) {
    switch (kind) {
        case ForeignFolder::LinkToPrivate: return "a link to a private folder";
        case ForeignFolder::OpenToAll: return "mode 0777";
        case ForeignFolder::AnotherUsers: return "another user's";
    }
    return "";
}

std::string foreignFolderProblem(ForeignFolder kind, const std::string& program) {
    switch (kind) {
        case ForeignFolder::LinkToPrivate:
            return "is a symbolic link. Remove the link, and " + program + " makes the folder itself.";
        case ForeignFolder::OpenToAll:
            return "is open to other users. Remove it, and " + program + " makes it again for you alone.";
        case ForeignFolder::AnotherUsers:
            return "belongs to another user. Remove it, or set TMPDIR to a folder of your own.";
    }
    return "";
}

bool mayMakeForeignFolder(ForeignFolder kind) { return kind != ForeignFolder::AnotherUsers || ::geteuid() == 0; }

bool makeForeignFolder(ForeignFolder kind, const std::string& own, const std::string& elsewhere) {
    switch (kind) {
        case ForeignFolder::LinkToPrivate:
            // chmod follows mkdir because the umask can narrow the mode mkdir was given. The chain
            // stops at the first failure and leaves what was already made for removeForeignFolder.
            return ::mkdir(elsewhere.c_str(), 0700) == 0 && ::chmod(elsewhere.c_str(), 0700) == 0 &&
                   ::symlink(elsewhere.c_str(), own.c_str()) == 0;
        case ForeignFolder::OpenToAll:
            // The chmod is essential here: under a common umask of 022, mkdir alone could give no
            // more than 0755, which others cannot write to.
            return ::mkdir(own.c_str(), 0700) == 0 && ::chmod(own.c_str(), 0777) == 0;
        case ForeignFolder::AnotherUsers:
            return ::mkdir(own.c_str(), 0700) == 0 && ::chmod(own.c_str(), 0700) == 0 &&
                   ::chown(own.c_str(), 65534, 65534) == 0;
    }
    return false;
}

bool foreignFolderIsEmpty(const std::string& own, const std::string& elsewhere) {
    std::error_code ec;
    // If the folder cannot be read or is gone, is_empty sets ec and returns false, so a vanished
    // folder does not pass as untouched.
    return std::filesystem::is_empty(std::filesystem::is_symlink(own) ? elsewhere : own, ec);
}

void removeForeignFolder(const std::string& own, const std::string& elsewhere) {
    std::error_code ec;
    // remove takes away a link itself without following it, so the folder behind it needs the
    // second call. Errors are dropped, which lets this run after a partial setup or when elsewhere
    // was never made.
    std::filesystem::remove(own, ec);
    std::filesystem::remove_all(elsewhere, ec);
}

}  // namespace tw6::test
