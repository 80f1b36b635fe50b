// failing-fs: a file system for tests whose reads fail as a failing disk's
// do. It shows the files of a backing folder, and every read of a file there
// that reaches byte N fails with EIO (the bytes before N are given by a read
// that stops short of it). A file whose name begins "fail<M>-" fails from
// byte M instead, so that one mount serves a file failing at every byte. Writes, renames, links and removals pass through, so that
// a save into it writes its file and fails only where it reads it back. A
// rename with flags (RENAME_NOREPLACE) is refused with EINVAL, as by the
// many file systems that do not know them. Where such a rename's target
// name begins "late-", a file holding "made elsewhere\n" is first written
// there in the backing folder, past the mount: another machine that shares
// the folder saving to that name just as this one is told to place its file
// some other way. The kernel checks a taken name before it asks this file
// system, so only a name taken after that check reaches the way that
// follows.
// Other names fail elsewhere, each with EIO: the listing of a folder whose
// name begins "faillist-", the check (stat) of anything whose name begins
// "failstat-", and the opening of a file or folder whose name begins
// "failopen-".
// A name beginning "swap<M>-" (a link in the backing folder) is listed as a
// folder and answered as an empty folder on its first M looks, and as the
// link it is from then on: a folder swapped for a link while a program
// walks it. Every look reaches this file system (nothing is cached by the
// kernel), so that the count is the program's.
//
//   failing-fs [--untyped] [--shared] [--good-reads <R>] <backing folder> <mount point> <N> <log file> [<K>]
//
// --untyped lists names without their kind (DT_UNKNOWN), as many network
// shares and FUSE file systems do: a program learns what an entry is only
// by looking at it. --shared lets every user in, with the kernel checking
// each file's permissions as a disk's are checked, so that a test may run
// a program as another user (others are let in only where it runs as root).
//
// With K, a file reads well until it has been opened K times (a file made
// by this mount counts its making as its first open), and from then on
// every read of it fails from byte N, through any handle: a disk that
// delivers a file while it is written and read back, then fails.
// --good-reads R puts every file's failure off by R reads: the first R of
// its reads that would fail are given whole, so that a test reaches each
// read of a file in turn, whichever handle makes it.
//
// It runs in the foreground until unmounted (fusermount3 -u). Each failed
// read is logged as a line "EIO <path> <offset>", so that a test counts how
// often a program asked again, and each file made as "CREATE <path>". Every open is direct: no read is answered
// from the kernel's cache.
#define FUSE_USE_VERSION 35

#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>

namespace {

std::string backing;
off_t failFrom = 0;
std::FILE* failureLog = nullptr;
std::mutex logMutex;
long failFromOpen = 1;
std::map<std::string, long> opensOf;  // by path; the file system runs on one thread
long goodReads = 0;
std::map<std::string, long> readsSparedOf;  // by path: the reads given whole that would have failed
std::map<std::string, long> looksOf;        // by path: the looks at a "swap<M>-" name
bool untyped = false;

std::string real(const char* path) { return backing + path; }

// Whether the last name of `path` begins with `prefix`.
bool named(const char* path, const char* prefix) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Where reads of the file at `path` begin to fail.
off_t failFromFor(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (std::strncmp(name, "fail", 4) != 0 || !std::isdigit(static_cast<unsigned char>(name[4]))) return failFrom;
    char* end = nullptr;
    const long long at = std::strtoll(name + 4, &end, 10);
    return *end == '-' ? static_cast<off_t>(at) : failFrom;
}

// The M of a "swap<M>-" name; -1 for any other name.
long swapLooks(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (std::strncmp(name, "swap", 4) != 0 || !std::isdigit(static_cast<unsigned char>(name[4]))) return -1;
    char* end = nullptr;
    const long looks = std::strtol(name + 4, &end, 10);
    return *end == '-' ? looks : -1;
}

// Whether a "swap<M>-" name is still a folder: each call is one look.
bool stillFolder(const char* path) {
    const long looks = swapLooks(path);
    return looks >= 0 && looksOf[path]++ < looks;
}

int fsGetattr(const char* path, struct stat* st, fuse_file_info*) {
    if (named(path, "failstat-")) return -EIO;
    if (stillFolder(path)) {
        // The backing folder's own attributes: a folder this user may enter.
        if (::stat(backing.c_str(), st) != 0) return -errno;
        st->st_nlink = 2;
        return 0;
    }
    return ::lstat(real(path).c_str(), st) == 0 ? 0 : -errno;
}

int fsOpendir(const char* path, fuse_file_info*) { return named(path, "failopen-") ? -EIO : 0; }

int fsReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    if (named(path, "faillist-")) return -EIO;
    if (swapLooks(path) >= 0) return 0;  // entered while it was a folder: an empty one
    DIR* dir = ::opendir(real(path).c_str());
    if (dir == nullptr) return -errno;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        const unsigned char type = swapLooks(entry->d_name) >= 0 ? static_cast<unsigned char>(DT_DIR) : entry->d_type;
        st.st_mode = untyped ? 0 : static_cast<mode_t>(type) << 12;
        if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    ::closedir(dir);
    return 0;
}

int fsOpen(const char* path, fuse_file_info* fi) {
    if (named(path, "failopen-")) return -EIO;
    const int fd = ::open(real(path).c_str(), fi->flags);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;
    ++opensOf[path];
    return 0;
}

int fsCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    const int fd = ::open(real(path).c_str(), fi->flags, mode);
    if (fd < 0) return -errno;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        std::fprintf(failureLog, "CREATE %s\n", path);
        std::fflush(failureLog);
    }
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;
    ++opensOf[path];
    return 0;
}

int fsReadlink(const char* path, char* buffer, size_t size) {
    const ssize_t got = ::readlink(real(path).c_str(), buffer, size - 1);
    if (got < 0) return -errno;
    buffer[got] = '\0';
    return 0;
}

int fsSymlink(const char* target, const char* path) {
    return ::symlink(target, real(path).c_str()) == 0 ? 0 : -errno;
}

int fsRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const auto opens = opensOf.find(path);
    off_t failAt =
        opens != opensOf.end() && opens->second >= failFromOpen ? failFromFor(path) : std::numeric_limits<off_t>::max();
    if (offset >= failAt && readsSparedOf[path] < goodReads) {
        ++readsSparedOf[path];
        failAt = std::numeric_limits<off_t>::max();  // this read is given whole
    }
    if (offset >= failAt) {
        std::lock_guard<std::mutex> lock(logMutex);
        std::fprintf(failureLog, "EIO %s %lld\n", path, static_cast<long long>(offset));
        std::fflush(failureLog);
        return -EIO;
    }
    size = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(size), failAt - offset));
    const ssize_t got = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int fsWrite(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t put = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
    return put < 0 ? -errno : static_cast<int>(put);
}

int fsRelease(const char*, fuse_file_info* fi) { return ::close(static_cast<int>(fi->fh)) == 0 ? 0 : -errno; }

int fsFsync(const char*, int, fuse_file_info* fi) { return ::fsync(static_cast<int>(fi->fh)) == 0 ? 0 : -errno; }

int fsUnlink(const char* path) {
    opensOf.erase(path);
    readsSparedOf.erase(path);
    return ::unlink(real(path).c_str()) == 0 ? 0 : -errno;
}
int fsLink(const char* from, const char* to) { return ::link(real(from).c_str(), real(to).c_str()) == 0 ? 0 : -errno; }
int fsMkdir(const char* path, mode_t mode) { return ::mkdir(real(path).c_str(), mode) == 0 ? 0 : -errno; }
int fsRmdir(const char* path) { return ::rmdir(real(path).c_str()) == 0 ? 0 : -errno; }

// The file another machine writes at a "late-" name (see the top).
void madeElsewhere(const char* path) {
    static constexpr char kText[] = "made elsewhere\n";
    const int fd = ::open(real(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, kText, sizeof kText - 1) < 0) std::perror(path);
    ::close(fd);
}

int fsRename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) {
        if (named(to, "late-")) madeElsewhere(to);
        return -EINVAL;
    }
    // The file keeps its opens under its new name.
    if (const auto opens = opensOf.find(from); opens != opensOf.end()) {
        opensOf[to] = opens->second;
        opensOf.erase(from);
    }
    if (const auto spared = readsSparedOf.find(from); spared != readsSparedOf.end()) {
        readsSparedOf[to] = spared->second;
        readsSparedOf.erase(from);
    }
    return ::rename(real(from).c_str(), real(to).c_str()) == 0 ? 0 : -errno;
}

int fsChmod(const char* path, mode_t mode, fuse_file_info*) {
    return ::chmod(real(path).c_str(), mode) == 0 ? 0 : -errno;
}

int fsTruncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) return ::ftruncate(static_cast<int>(fi->fh), size) == 0 ? 0 : -errno;
    return ::truncate(real(path).c_str(), size) == 0 ? 0 : -errno;
}

int fsUtimens(const char* path, const timespec times[2], fuse_file_info*) {
    return ::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int fsStatfs(const char*, struct statvfs* st) { return ::statvfs(backing.c_str(), st) == 0 ? 0 : -errno; }

// A file removed while it is open goes at once, as on a local disk, rather
// than lingering under a hidden name until its last close reaches the file
// system, which may be after the program that removed it has ended. No
// name or attribute is kept by the kernel: every look is asked here.
void* fsInit(fuse_conn_info*, fuse_config* cfg) {
    cfg->hard_remove = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return nullptr;
}

int fsAccess(const char* path, int mask) { return ::access(real(path).c_str(), mask) == 0 ? 0 : -errno; }

}  // namespace

int main(int argc, char** argv) {
    const char* program = argv[0];
    bool shared = false;
    for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
        if (std::strcmp(argv[1], "--untyped") == 0) {
            untyped = true;
        } else if (std::strcmp(argv[1], "--shared") == 0) {
            shared = true;
        } else if (std::strcmp(argv[1], "--good-reads") == 0 && argc > 2) {
            goodReads = std::strtol(argv[2], nullptr, 10);
            --argc;
            ++argv;
        } else {
            argc = 0;  // unknown: the usage
            break;
        }
    }
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "usage: %s [--untyped] [--shared] [--good-reads <R>] <backing folder> <mount point> <fail from byte> <log file> "
                     "[<fail from open>]\n",
                     program);
        return 2;
    }
    char* resolved = ::realpath(argv[1], nullptr);
    if (resolved == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    backing = resolved;
    std::free(resolved);
    failFrom = static_cast<off_t>(std::strtoll(argv[3], nullptr, 10));
    if (argc == 6) failFromOpen = std::strtol(argv[5], nullptr, 10);
    failureLog = std::fopen(argv[4], "a");
    if (failureLog == nullptr) {
        std::perror(argv[4]);
        return 2;
    }

    fuse_operations ops{};
    ops.getattr = fsGetattr;
    ops.init = fsInit;
    ops.opendir = fsOpendir;
    ops.readdir = fsReaddir;
    ops.open = fsOpen;
    ops.create = fsCreate;
    ops.read = fsRead;
    ops.write = fsWrite;
    ops.release = fsRelease;
    ops.fsync = fsFsync;
    ops.unlink = fsUnlink;
    ops.link = fsLink;
    ops.mkdir = fsMkdir;
    ops.rmdir = fsRmdir;
    ops.rename = fsRename;
    ops.chmod = fsChmod;
    ops.truncate = fsTruncate;
    ops.utimens = fsUtimens;
    ops.statfs = fsStatfs;
    ops.access = fsAccess;
    ops.readlink = fsReadlink;
    ops.symlink = fsSymlink;

    // Foreground, one thread: the test owns the process and unmounts it.
    // Only root may let others in without user_allow_other; the permissions
    // are checked all the same.
    char* fuseArgs[] = {const_cast<char*>(program), argv[2], const_cast<char*>("-f"), const_cast<char*>("-s"),
                        const_cast<char*>("-o"),
                        const_cast<char*>(::geteuid() == 0 ? "allow_other,default_permissions" : "default_permissions")};
    return fuse_main(shared ? 6 : 4, fuseArgs, &ops, nullptr);
}
