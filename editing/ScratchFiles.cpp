#include "editing/ScratchFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

namespace tw6::maker {

namespace {

// What follows the target's name in a save temporary's name.
constexpr std::string_view kSaveTemporaryTag = ".zovmaker-";
constexpr std::string_view kSaveTemporaryExtension = ".tmp";
constexpr std::string_view kWorkingCopyExtension = ".zov";

// An identity is a 32-bit hash in hexadecimal: a clash between two machines
// or namespaces that share a folder without locks is one in four billion.
constexpr std::size_t kIdentityDigits = 8;

// A machine id and a boot id are 128 bits, in hexadecimal.
constexpr std::size_t kMachineIdDigits = 32;

// FNV-1a, 32 bits: a hash every build and version computes alike, so that
// the next version still knows this one's files.
constexpr std::uint32_t kFnvOffset = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

// A process holds a working copy or two and one save temporary at a time;
// the desktop program may hold one more copy while an open is in flight.
constexpr int kTableSlots = 32;
// The longest path the table keeps (Linux's PATH_MAX).
constexpr std::size_t kTablePathBytes = 4096;
// An interrupted process's reply is one short JSON object.
constexpr std::size_t kReplyBytes = 4096;

enum SlotState : int { kFree = 0, kFilling = 1, kListed = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kTablePathBytes];
};

static_assert(std::atomic<int>::is_always_lock_free, "the interrupt handler reads the table's states");

Slot gTable[kTableSlots];

struct Reply {
    char text[kReplyBytes];
    std::size_t size = 0;
};
Reply gReplies[3];  // SIGINT, SIGTERM, SIGHUP

using fmt::kInterruptSignals;

int replyIndex(int sig) { return sig == SIGINT ? 0 : sig == SIGTERM ? 1 : 2; }

// Everything here must be async-signal-safe: atomics, unlink, write, _exit,
// the raw thread calls.
void onInterrupt(int sig) {
    // The programs' own threads hold these signals back, but a thread that a
    // library started (the toolkit's timer, say) may take one; the process
    // is ended from the main thread only, whose stack every build knows
    // (the main thread's id is the process id). The signal waits there while
    // the main thread holds it back.
    const pid_t self = ::getpid();
    if (static_cast<pid_t>(::syscall(SYS_gettid)) != self) {
        const int saved = errno;
        ::syscall(SYS_tgkill, self, self, sig);
        errno = saved;
        return;
    }
    removeRememberedScratchFiles();
    const Reply& reply = gReplies[replyIndex(sig)];
    writeAll(STDOUT_FILENO, reply.text, reply.size);
    ::_exit(128 + sig);
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

pid_t pidOf(std::string_view digits) {
    // A pid has at most 7 digits on Linux; longer runs are not ours.
    if (!allDigits(digits) || digits.size() > 10) return 0;
    long long value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value > 0 && value <= 0x7fffffff ? static_cast<pid_t>(value) : 0;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The length of the longest prefix of `text` no longer than `limit` bytes
// that does not end inside a UTF-8 character.
std::size_t utf8Cut(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// The folder open at `fd` (which it closes on failure) when it is a private
// folder of this user: a folder, owned by this user, with no access for group
// or others; else -1.
int checkedPrivateFolder(int fd) {
    if (fd < 0) return -1;
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                      (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    if (ours) return fd;
    ::close(fd);
    return -1;
}

// Opens a folder without following a link at its own name, so that the
// folder asked about through the descriptor is the one that is used.
int openFolderNoLink(const std::string& folder) {
    return folder.empty() ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The whole file, for reading or for writing.
struct flock wholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return range;
}

// Whether a lock call failed because the file system keeps no locks at all
// (NFS without its lock service, some FUSE file systems), rather than
// because someone holds the lock.
bool noLockService(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

// Removes the entry `name` of the folder open at `dirFd`, which lstat
// showed as `seen`, when nobody holds its lock: the sweep takes a read lock,
// which a holder's write lock refuses, and keeps it while it unlinks, so that
// a creator waiting for its own lock finds the name gone and tries another.
// Where the file system keeps no locks, the process id decides alone, as it
// did before locks, but only `byProcessId`: when the file was made on this
// machine in this process namespace (the caller has found its process gone
// here). A file made elsewhere is then left: its process id names nothing
// here, and its run may live.
void removeWhenUnlocked(int dirFd, const char* name, const struct stat& seen, bool byProcessId) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    struct flock range = wholeFile(F_RDLCK);
    // The file opened must be the one looked at: the name may have moved on.
    if (::fstat(fd, &st) == 0 && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino &&
        (::fcntl(fd, F_OFD_SETLK, &range) == 0 || (byProcessId && noLockService(errno))))
        ::unlinkat(dirFd, name, 0);
    ::close(fd);
}

// Removes every entry of the folder open at `dirFd` (which it closes) of the
// form `ownerOf` knows, when it is a regular file of this user that nobody
// uses: never a link (it may lead to anything), a folder or another user's
// file. A file of this machine and namespace whose process is known to run
// is not even looked at (it may come from a run that locks nothing); a name
// without an identity counts as this machine's, as it did before names
// carried one.
void sweepFolder(int dirFd, ScratchOwner (*ownerOf)(std::string_view)) {
    if (dirFd < 0) return;
    // Closed on every way out: memory that runs out while a name is read
    // leaves the sweep by an exception.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(dirFd), &::closedir);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    const uid_t me = ::geteuid();
    const std::string& here = scratchIdentity();
    // Where this machine cannot be told from another, a process id proves
    // nothing: a file goes only when its lock is free.
    const bool toldApart = scratchIdentityTellsApart();
    while (const dirent* entry = ::readdir(dir.get())) {
        const ScratchOwner owner = ownerOf(entry->d_name);
        if (owner.pid == 0) continue;
        const bool madeHere = owner.identity.empty() || owner.identity == here;
        if (madeHere && processRunning(owner.pid)) continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
        removeWhenUnlocked(dirFd, entry->d_name, st, madeHere && toldApart);
    }
}

bool isIdentity(std::string_view s) {
    if (s.size() != kIdentityDigits) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The id that `file` holds: its first line, when that is 32 hexadecimal
// digits once dashes are passed over (a machine id has none, a boot id four);
// else empty. A missing or unreadable file holds none.
std::string idInFile(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[128];
    ssize_t got;
    do {
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) return {};
    std::string_view line(buffer, static_cast<std::size_t>(got));
    line = line.substr(0, line.find('\n'));
    std::size_t digits = 0;
    for (char c : line) {
        if (c == '-') continue;
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return {};
        ++digits;
    }
    return digits == kMachineIdDigits ? std::string(line) : std::string();
}

// Takes ".<identity>" off the end of `body` when it is there, and gives it.
std::string takeIdentity(std::string_view& body) {
    if (body.size() < kIdentityDigits + 1 || body[body.size() - kIdentityDigits - 1] != '.') return {};
    const std::string_view tail = body.substr(body.size() - kIdentityDigits);
    if (!isIdentity(tail)) return {};
    body.remove_suffix(kIdentityDigits + 1);
    return std::string(tail);
}

}  // namespace

std::string scratchIdentityOf(std::string_view hostName, std::string_view machineId,
                              unsigned long long namespaceInode) {
    std::uint32_t hash = kFnvOffset;
    const auto add = [&hash](std::string_view bytes) {
        for (char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= kFnvPrime;
        }
    };
    // A NUL after each part keeps "ab" + "1" apart from "a" + "b1": neither
    // a host name nor an id holds one.
    const std::string_view separator("\0", 1);
    add(hostName);
    add(separator);
    add(machineId);
    add(separator);
    add(std::to_string(namespaceInode));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(kIdentityDigits, '0');
    for (std::size_t i = 0; i < kIdentityDigits; ++i) out[kIdentityDigits - 1 - i] = kHex[(hash >> (4 * i)) & 0xF];
    return out;
}

std::string machineIdFrom(const std::string& machineIdFile, const std::string& bootIdFile) {
    for (const std::string* file : {&machineIdFile, &bootIdFile}) {
        const std::string id = idInFile(*file);
        if (!id.empty()) return id;
    }
    return {};
}

namespace {

struct Identity {
    std::string text;
    bool tellsApart = false;
};

const Identity& thisIdentity() {
    // Neither the host name, the machine nor the namespace of a running
    // process changes in a way its files would follow: they are read once.
    static const Identity identity = [] {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        struct stat ns {};
        const bool namespaceRead = ::stat("/proc/self/ns/pid", &ns) == 0;
        const unsigned long long inode = namespaceRead ? static_cast<unsigned long long>(ns.st_ino) : 0;
        const std::string machine = machineIdFrom("/etc/machine-id", "/proc/sys/kernel/random/boot_id");
        return Identity{scratchIdentityOf(host, machine, inode), namespaceRead && !machine.empty()};
    }();
    return identity;
}

}  // namespace

const std::string& scratchIdentity() { return thisIdentity().text; }

bool scratchIdentityTellsApart() { return thisIdentity().tellsApart; }

std::string saveTemporaryName(const std::string& targetName, long long ticks, std::size_t nameMax) {
    const std::string tail = std::string(kSaveTemporaryTag) + std::to_string(::getpid()) + "-" +
                             std::to_string(ticks) + "." + scratchIdentity() +
                             std::string(kSaveTemporaryExtension);
    // A target name near the limit is valid, and its save must not fail only
    // because the temporary's name is longer.
    const std::size_t room = nameMax > tail.size() + 1 ? nameMax - tail.size() - 1 : 0;
    return "." + targetName.substr(0, utf8Cut(targetName, room)) + tail;
}

ScratchOwner workingCopyOwner(std::string_view name) {
    for (std::string_view prefix : {kToolWorkingCopyPrefix, kDesktopWorkingCopyPrefix}) {
        if (name.substr(0, prefix.size()) != prefix || !endsWith(name, kWorkingCopyExtension)) continue;
        std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - kWorkingCopyExtension.size());
        std::string identity = takeIdentity(rest);
        const std::size_t dash = rest.find('-');
        if (dash == std::string_view::npos) return {};
        const pid_t pid = pidOf(rest.substr(0, dash));
        return pid == 0 ? ScratchOwner{} : ScratchOwner{pid, std::move(identity)};
    }
    return {};
}

ScratchOwner saveTemporaryOwner(std::string_view name) {
    if (name.size() < 2 || name[0] != '.' || !endsWith(name, kSaveTemporaryExtension)) return {};
    std::string_view body = name.substr(0, name.size() - kSaveTemporaryExtension.size());
    std::string identity = takeIdentity(body);
    const std::size_t tag = body.rfind(kSaveTemporaryTag);
    // The target's name lies between the leading dot and the tag, and a
    // target always has one.
    if (tag == std::string_view::npos || tag < 2) return {};
    const std::string_view numbers = body.substr(tag + kSaveTemporaryTag.size());  // "<pid>-<ticks>"
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos || !allDigits(numbers.substr(dash + 1))) return {};
    const pid_t pid = pidOf(numbers.substr(0, dash));
    return pid == 0 ? ScratchOwner{} : ScratchOwner{pid, std::move(identity)};
}

bool processRunning(pid_t pid) {
    if (pid <= 1 || pid == ::getpid()) return true;
    // EPERM: it exists but belongs to someone else.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

std::string privateScratchFolder(const std::string& temporaryFolder, std::string_view programPrefix) {
    const std::string name = std::string(programPrefix) + std::to_string(::geteuid());
    if (temporaryFolder.empty()) return std::string();
    return temporaryFolder + (temporaryFolder.back() == '/' ? "" : "/") + name;
}

ScratchFolderCheck preparePrivateScratchFolder(const std::string& folder) {
    using P = ScratchFolderProblem;
    if (folder.empty()) return {P::CannotMake, ENOENT};
    const bool made = ::mkdir(folder.c_str(), S_IRWXU) == 0;
    if (!made && errno != EEXIST) return {P::CannotMake, errno};
    int fd = openFolderNoLink(folder);
    // The file-creation mask may have taken the owner's own bits from a new
    // folder. One that was there already is checked as it is, never changed.
    if (made && fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) ::fchmod(fd, S_IRWXU);
    }
    if (fd < 0) {
        // Opened without following a link: say what is there instead.
        struct stat st {};
        const int openError = errno;
        if (::lstat(folder.c_str(), &st) != 0) return {P::CannotMake, errno};
        if (S_ISLNK(st.st_mode)) return {P::Link, 0};
        if (!S_ISDIR(st.st_mode)) return {P::NotAFolder, 0};
        if (st.st_uid != ::geteuid()) return {P::AnotherUsers, 0};
        return {P::CannotMake, openError};
    }
    struct stat st {};
    const bool seen = ::fstat(fd, &st) == 0;
    const int checked = checkedPrivateFolder(fd);
    if (checked >= 0) {
        ::close(checked);
        return {};
    }
    if (!seen) return {P::CannotMake, EIO};
    if (!S_ISDIR(st.st_mode)) return {P::NotAFolder, 0};
    if (st.st_uid != ::geteuid()) return {P::AnotherUsers, 0};
    return {P::OpenToOthers, 0};
}

void sweepStaleWorkingCopies(const std::string& privateFolder) {
    sweepFolder(checkedPrivateFolder(openFolderNoLink(privateFolder)), workingCopyOwner);
}

void sweepStaleSaveTemporaries(const std::string& folder) {
    sweepFolder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), saveTemporaryOwner);
}

ScratchLock::~ScratchLock() { release(); }

ScratchLock::ScratchLock(ScratchLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ScratchLock& ScratchLock::operator=(ScratchLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool ScratchLock::lock(int fd) {
    release();
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    struct flock range = wholeFile(F_WRLCK);
    int locked;
    do {
        locked = ::fcntl(own, F_OFD_SETLKW, &range);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(own);
        return false;
    }
    fd_ = own;
    return true;
}

void ScratchLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int createScratchFile(const std::string& path, mode_t mode, ScratchLock& lock) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    lock.lock(fd);
    // A sweep may have taken the new name away between the creation and the
    // lock; a file without a name is no scratch file.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        lock.release();
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

bool scratchFileInUse(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock range = wholeFile(F_RDLCK);
    const bool inUse = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return inUse;
}

int scratchReadError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<char> buffer(std::size_t{64} << 10);
    int error = 0;
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        // The first failure ends the read: asking again would fail again.
        if (got < 0) error = errno;
        if (got <= 0) break;
    }
    ::close(fd);
    return error;
}

bool scratchFileRemoved(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

int rememberScratchFile(const std::string& path) noexcept {
    if (path.empty() || path.size() >= kTablePathBytes) return -1;
    for (int i = 0; i < kTableSlots; ++i) {
        int expected = kFree;
        if (!gTable[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(gTable[i].path, path.c_str(), path.size() + 1);
        gTable[i].state.store(kListed, std::memory_order_release);
        return i;
    }
    return -1;
}

void forgetScratchFile(int handle) noexcept {
    if (handle < 0 || handle >= kTableSlots) return;
    gTable[handle].state.store(kFree, std::memory_order_release);
}

void forgetScratchFile(const std::string& path) noexcept {
    for (Slot& slot : gTable) {
        int expected = kListed;
        if (slot.state.load(std::memory_order_acquire) != kListed || path != slot.path) continue;
        slot.state.compare_exchange_strong(expected, kFree);
    }
}

bool isRememberedScratchFile(const std::string& path) noexcept {
    for (const Slot& slot : gTable)
        if (slot.state.load(std::memory_order_acquire) == kListed && path == slot.path) return true;
    return false;
}

void removeRememberedScratchFiles() noexcept {
    for (Slot& slot : gTable)
        if (slot.state.load(std::memory_order_acquire) == kListed) ::unlink(slot.path);
}

bool writeAll(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

void installInterruptCleanup(const InterruptReplies& replies, bool keyboardInterrupt) {
    const std::string* texts[] = {&replies.onInterrupt, &replies.onTerminate, &replies.onHangUp};
    for (int i = 0; i < 3; ++i) {
        gReplies[i].size = std::min(texts[i]->size(), kReplyBytes);
        std::memcpy(gReplies[i].text, texts[i]->data(), gReplies[i].size);
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int sig : kInterruptSignals) sigaddset(&action.sa_mask, sig);
    // A reader that has gone must not turn the reply's write into SIGPIPE's
    // ending: the write fails, the signal stays pending, _exit follows.
    sigaddset(&action.sa_mask, SIGPIPE);
    for (int sig : kInterruptSignals)
        if (sig != SIGINT || keyboardInterrupt) sigaction(sig, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace {

constexpr std::size_t kCopyBlock = 1 << 20;
// Bytes one in-kernel copy call is asked for; it may copy fewer.
constexpr std::size_t kCopyRangeBytes = std::size_t{1} << 30;

// Whether an error of the kernel's copy can only be the destination's: no
// space or quota left, past the file-size limit, a read-only file system.
bool onlyTheDestinationFails(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS;
}

// Whether `in` has bytes left past its offset, as far as its size says.
bool bytesLeft(int in) {
    struct stat st {};
    const off_t at = ::lseek(in, 0, SEEK_CUR);
    return ::fstat(in, &st) == 0 && at >= 0 && st.st_size > at;
}

}  // namespace

int openRegularFileToCopy(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

CopyOutcome copyFileContents(int in, int out) {
    for (bool first = true;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, kCopyRangeBytes, 0);
        if (copied > 0) {
            first = false;
            continue;
        }
        // Some file systems copy nothing and say so as if at the end: the
        // buffer reads what is really there.
        if (copied == 0 && first && bytesLeft(in)) break;
        if (copied == 0) return CopyOutcome::Copied;
        if (errno == EINTR) continue;
        if (onlyTheDestinationFails(errno)) return CopyOutcome::WriteFailed;
        // Any other error does not say which side failed (EIO may be the
        // library's disk or the temporary folder's), or may only mean that
        // the kernel does not copy between these files: the buffer goes on
        // from where it stopped, and its own read or write tells.
        break;
    }
    std::vector<char> buffer(kCopyBlock);
    while (true) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return CopyOutcome::ReadFailed;
        }
        if (got == 0) return CopyOutcome::Copied;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(got))) return CopyOutcome::WriteFailed;
    }
}

}  // namespace tw6::maker
