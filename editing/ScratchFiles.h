// Scratch files are the working copies and save temporaries that both
// programs keep while they edit. A process holds a lock on each of its scratch
// files for as long as it uses it, so that a file whose process has gone
// (killed outright, or ended before it could clean up) can be told from one
// still in use and removed by a later run: the lock says so across process
// namespaces and machines that share the folder, where a process id means
// nothing. The id of the process that made a file stays in its name, for
// people reading the folder and for the one place without a lock: a file
// system that keeps none. There a process id is told only where it means
// something, so each name also carries a short identity of the machine and
// the process namespace that made it: a file of this machine and namespace
// whose process has gone is removed as before locks, and one made elsewhere
// (or in another container) is left, since nothing here can tell whether its
// run lives. While a process runs, its scratch files are listed in a fixed table
// that an interrupt handler can walk without allocating, so that SIGINT,
// SIGTERM and SIGHUP remove them before the process ends.
#pragma once

#include "format/InterruptsHeld.h"

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tw6::maker {

// ---- Names ----

// Working copies: "<prefix><pid>-<rest>.<identity>.zov", each program's
// inside a folder of its own in the temporary folder, "<prefix><uid>" (see
// below). Names made before they carried an identity lack ".<identity>".
inline constexpr std::string_view kToolWorkingCopyPrefix = "zovmaker-";
inline constexpr std::string_view kDesktopWorkingCopyPrefix = "zovrudod-";

// The identity of a machine and a process namespace that scratch names
// carry: eight lower-case hexadecimal digits of a hash of the host name, the
// machine's own id and the inode of the process namespace, as
// /proc/<pid>/ns/pid shows it (0 where that cannot be read). The host name
// alone is shared by cloned machines and containers, and the first process
// namespace has the same inode on every Linux machine: the machine's id is
// what tells two of them apart. Stable across runs and versions: a run tells
// its own files from those of other machines and namespaces by it.
std::string scratchIdentityOf(std::string_view hostName, std::string_view machineId,
                              unsigned long long namespaceInode);
// The machine's own id: what `machineIdFile` (/etc/machine-id) holds, else,
// where that is missing, what `bootIdFile` (the kernel's boot id) holds; an
// id is one line of 32 hexadecimal digits, dashes aside, and anything else
// counts as missing. Empty when neither holds one.
std::string machineIdFrom(const std::string& machineIdFile, const std::string& bootIdFile);
// The identity of this process's machine and process namespace.
const std::string& scratchIdentity();
// Whether that identity tells this machine and namespace from others: the
// machine's id and the namespace could both be read. Where they cannot, a
// sweep without locks removes nothing, since another machine's files could
// carry the same identity.
bool scratchIdentityTellsApart();

// The save temporary beside `targetName` (a file name without folder):
// "." + targetName + ".zovmaker-<pid>-<ticks>.<identity>.tmp", with the
// target's name cut short (at a UTF-8 character boundary) where the whole
// would pass the file system's name limit of `nameMax` bytes. Both programs
// save through it.
std::string saveTemporaryName(const std::string& targetName, long long ticks, std::size_t nameMax = 255);

// Who made a scratch file, as its name says.
struct ScratchOwner {
    pid_t pid = 0;         // 0 when the name is not of the form
    std::string identity;  // empty in names made before they carried one
    bool operator==(const ScratchOwner&) const = default;
};

// The owner a working copy's name carries: "<prefix><pid>-" and the rest,
// ending in ".zov", the identity as ".<identity>" just before it.
ScratchOwner workingCopyOwner(std::string_view fileName);
// The owner a save temporary's name carries, matched whole: a leading dot, a
// name, ".zovmaker-", the pid and the ticks in decimal, ".<identity>" (or
// nothing, in older names), ".tmp".
ScratchOwner saveTemporaryOwner(std::string_view fileName);

// True unless the process is known to have gone: a process of another user
// counts as running, and so does this one. Only a process of this process's
// namespace can be known to have gone.
bool processRunning(pid_t pid);

// ---- Locks ----

// The lock a process holds on a scratch file while it uses it: an open file
// description lock taken for writing on the whole file, held by a descriptor
// of its own, so that closing any other descriptor of the file (a reader's)
// never drops it. Released when the holder goes (and by the kernel when the
// process ends, however it ends).
class ScratchLock {
public:
    ScratchLock() = default;
    ~ScratchLock();
    ScratchLock(ScratchLock&& other) noexcept;
    ScratchLock& operator=(ScratchLock&& other) noexcept;
    ScratchLock(const ScratchLock&) = delete;
    ScratchLock& operator=(const ScratchLock&) = delete;

    // Locks the file open for writing at `fd` (which stays the caller's),
    // waiting while a sweep looks at it. False when the file system keeps no
    // locks: nothing is held then, and only this process's id keeps the file
    // from a sweep (see sweepStaleWorkingCopies).
    bool lock(int fd);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;  // a duplicate of the caller's descriptor
};

// Creates the scratch file `path` exclusively with `mode` (never through a
// name that is already there: it may be someone's link), for writing, and
// takes `lock` on it. A sweep that removed the new name before the lock was
// taken counts as the name being taken: -1 with errno EEXIST, so that the
// caller tries another name. Its descriptor, else -1 with errno set.
int createScratchFile(const std::string& path, mode_t mode, ScratchLock& lock);

// True while some process holds the lock of the file at `path` (for tests).
bool scratchFileInUse(const std::string& path);

// True when nothing is at `path` any more: a scratch file that something
// else removed while its run used it.
bool scratchFileRemoved(const std::string& path);

// The errno of the first read that fails as the whole file at `path` is read
// once from its start; 0 when every byte reads (or it cannot be opened). A
// scratch file just written that will not open again is thus told apart:
// its folder's disk failing to deliver it, or a fault of its contents.
int scratchReadError(const std::string& path);

// ---- The programs' own folders ----

// A working-copy name says only which process made it, and a user may name
// a library the same way; so working copies live where no user file can be:
// in a folder of the program's own, `temporaryFolder`/<prefix><uid>, made by
// this user with mode 0700. Only there are they ever swept.
std::string privateScratchFolder(const std::string& temporaryFolder, std::string_view programPrefix);

// What stands in the way of the private folder.
enum class ScratchFolderProblem {
    None,
    CannotMake,    // it is missing and could not be made (the error says why)
    Link,          // a symbolic link is at its path
    NotAFolder,    // a file or some other thing is at its path
    AnotherUsers,  // a folder of another user
    OpenToOthers,  // a folder of this user that group or others may enter
};

struct ScratchFolderCheck {
    ScratchFolderProblem problem = ScratchFolderProblem::None;
    int error = 0;  // the errno of CannotMake
    explicit operator bool() const { return problem == ScratchFolderProblem::None; }
};

// Makes the private folder when it is missing, then checks it: a real
// folder (not a link to one), owned by this user, with no access for group or
// others. What is wrong, and whatever is at the path left as it was, when it
// fails the check or cannot be made.
ScratchFolderCheck preparePrivateScratchFolder(const std::string& folder);

// Removes from the private folder (only once it passes the check above) every
// working copy that is a regular file of this user, whose process is not
// known to run here and whose lock is free. Where the file system keeps no
// locks (ENOLCK), a file made on this machine in this process namespace (or
// whose name carries no identity) whose process has gone is removed without
// one; a file made elsewhere is left, and so is every file where this
// machine's identity cannot be told (scratchIdentityTellsApart). Files in use, links and folders are
// never touched. Errors are ignored: a sweep only tidies.
void sweepStaleWorkingCopies(const std::string& privateFolder);

// Removes from a save target's folder every save temporary (by its whole
// name, as above) that is a regular file of this user and whose lock is
// free, by the same rules as above. Nothing else there is ever touched,
// whatever its name: the folder is the user's.
void sweepStaleSaveTemporaries(const std::string& folder);

// ---- Copying ----

// Opens `path` for reading when it is a regular file: a descriptor, else -1
// with errno set. It never blocks: a named pipe or a device would hold a
// copy up, or never let it end.
int openRegularFileToCopy(const std::string& path);

// How a copy ended: whole, or with the side that failed. A read that fails
// is the source's fault (a failing disk, a share gone away), a write the
// destination's (a full disk, the file-size limit): the user mends them in
// different places.
enum class CopyOutcome { Copied, ReadFailed, WriteFailed };

// Copies what `in` holds from its offset on to `out` at its offset: by the
// kernel from file to file where it can, sparing the trip of every byte
// through this process, else through a buffer from where the kernel
// stopped. On a failure errno is set and what was copied by then stays in
// `out`. Throws std::bad_alloc where that buffer finds no memory; the
// caller's descriptors stay open.
CopyOutcome copyFileContents(int in, int out);

// Why a working copy could not be made, for the user's sentence
// (core::usertext::workingCopyFailedText).
struct WorkingCopyFailure {
    enum class Stage {
        Folder,    // the private folder (see ScratchFolderCheck)
        Source,    // the chosen file could not be opened or read
        Copy,      // making or writing the copy failed
        Gone,      // the copy was removed by something else while it was read
        ReadBack,  // the copy, written whole, failed to read back from its folder
    };
    Stage stage = Stage::Copy;
    ScratchFolderCheck folderCheck;
    int error = 0;            // the errno of Source, Copy and ReadBack
    std::string folder;       // the private folder
    std::string source;       // the chosen file
    std::string copy;         // the working copy of Gone
};

// ---- Removal on interrupt ----

// Lists `path` for removal should the process be interrupted; a handle for
// forgetScratchFile, or -1 when the table is full (the file is then left to
// a later sweep). Safe from any thread.
int rememberScratchFile(const std::string& path) noexcept;
// Takes a listed file off the table; -1 is ignored.
void forgetScratchFile(int handle) noexcept;
// Takes every listing of `path` off the table.
void forgetScratchFile(const std::string& path) noexcept;
// True while `path` is listed (for tests).
bool isRememberedScratchFile(const std::string& path) noexcept;
// Unlinks every listed file now. Async-signal-safe.
void removeRememberedScratchFiles() noexcept;

// Scratch files are created and listed under an InterruptsHeld.
using fmt::InterruptsHeld;

// The reply an interrupted process writes to standard output before it
// ends, per signal; empty writes nothing.
struct InterruptReplies {
    std::string onInterrupt;  // SIGINT
    std::string onTerminate;  // SIGTERM
    std::string onHangUp;     // SIGHUP
};

// Installs the handler of SIGINT, SIGTERM and SIGHUP: it removes every listed
// scratch file, writes the signal's reply and ends the process with status
// 128 + the signal's number. Also ignores SIGXFSZ for the whole process, so
// that a write past the file-size limit fails with EFBIG (and is cleaned up)
// instead of ending the process. Replies longer than 4 KiB are cut. With
// `keyboardInterrupt` false, SIGINT is left to whoever handles it (the
// desktop toolkit quits in order on it, which cleans up by itself).
void installInterruptCleanup(const InterruptReplies& replies, bool keyboardInterrupt = true);

// Writes all of `size` bytes to `fd`, again after an interrupted or partial
// write; false on the first real failure. Only write and errno: safe in a
// signal or terminate handler.
bool writeAll(int fd, const char* data, std::size_t size) noexcept;

}  // namespace tw6::maker
