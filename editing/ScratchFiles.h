// Scratch files are the working copies and save temporaries that both
// programs keep while they edit. Each carries the id of the process that made
// it in its name, so that a file whose process has gone (killed outright, or
// ended before it could clean up) can be told from one still in use and
// removed by a later run. While a process runs, its scratch files are listed
// in a fixed table that an interrupt handler can walk without allocating, so
// that SIGINT, SIGTERM and SIGHUP remove them before the process ends.
#pragma once

#include <csignal>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tw6::maker {

// ---- Names ----

// Working copies in the temporary folder: "<prefix><pid>-<rest>.zov".
inline constexpr std::string_view kToolWorkingCopyPrefix = "zovmaker-";
inline constexpr std::string_view kDesktopWorkingCopyPrefix = "zovrudod-";

// The save temporary beside `targetName` (a file name without folder):
// "." + targetName + ".zovmaker-<pid>-<ticks>.tmp", with the target's name cut
// short (at a UTF-8 character boundary) where the whole would pass the file
// system's name limit of `nameMax` bytes.
std::string saveTemporaryName(const std::string& targetName, long long ticks, std::size_t nameMax = 255);

// The process id a scratch file's name carries, or 0 when the name is not
// one of the forms above.
pid_t scratchFileOwner(std::string_view fileName);

// True unless the process is known to have gone: a process of another user
// counts as running, and so does this one.
bool processRunning(pid_t pid);

// Removes from `folder` every scratch file (by name, as above) that is a
// regular file of this user whose process has gone. Files of running
// processes, other users' files, links and folders are never touched.
// Errors are ignored: a sweep only tidies.
void sweepStaleScratchFiles(const std::string& folder);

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

// Holds SIGINT, SIGTERM and SIGHUP back from the calling thread while it
// lives, so that creating a file and listing it (or renaming it and taking
// it off the list) happen as one step for the interrupt handler.
class InterruptsHeld {
public:
    InterruptsHeld() noexcept;
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t saved_;  // the thread's mask before
};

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

}  // namespace tw6::maker
