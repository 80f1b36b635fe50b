#include "editing/SaveFile.h"

#include "analysis/DrumType.h"
#include "analysis/PhysicalProfileRefresh.h"
#include "editing/SaveSnapshot.h"
#include "editing/ScratchFiles.h"
#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"
#include "format/ModelPruning.h"
#include "format/Zov6Reader.h"
#include "format/Zov6Writer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tw6::maker {

namespace {

namespace fs = std::filesystem;
using core::usertext::MakerSaveFailure;

// A temporary name beside the target is taken by someone else only by
// accident (the clock moved on between two tries); this many tries at most.
constexpr int kMaxTemporaryAttempts = 16;

// A library file is readable by whoever may read the folder, as the
// process's file-creation mask allows.
constexpr mode_t kLibraryMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// Writing past the process's file-size limit raises SIGXFSZ, whose default
// ends the process with the temporary file left behind; while a save writes,
// the signal is ignored so that the write fails with EFBIG and is cleaned up.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() { previous_ = std::signal(SIGXFSZ, SIG_IGN); }
    ~FileSizeSignalIgnored() {
        if (previous_ != SIG_ERR) std::signal(SIGXFSZ, previous_);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    void (*previous_)(int) = SIG_ERR;
};

// A chain of links longer than this is a loop; the write then fails.
constexpr int kMaxLinkHops = 40;

// The longest file name the folder takes; the common limit when it cannot be
// asked.
std::size_t nameLimitOf(const fs::path& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// Creates the temporary file beside the target exclusively, never through a
// name that exists (it may be someone's link), locks it as in use (`lock`) and
// lists it for removal on an interrupt in the same step. `mode` is the
// file's mode from the start, so that a private library is never readable
// by others while it is written. Its descriptor, or -1 with errno set.
int createTemporary(const fs::path& target, mode_t mode, std::string& path, int& listing, ScratchLock& lock) {
    const std::size_t nameMax = nameLimitOf(target.parent_path());
    for (int attempt = 0; attempt < kMaxTemporaryAttempts; ++attempt) {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        path = (target.parent_path() / saveTemporaryName(target.filename().string(), ticks, nameMax)).string();
        const InterruptsHeld held;
        const int fd = createScratchFile(path, mode, lock);
        if (fd >= 0) listing = rememberScratchFile(path);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The mode bits a new file takes over from the file it replaces: read, write
// and execute for owner, group and others. Set-user-id, set-group-id and the
// sticky bit are dropped: a library is data, and a set-id bit on a file that
// root writes for another user would hand that user's (or group's) rights to
// whoever runs it.
constexpr mode_t kKeptModeBits = S_IRWXU | S_IRWXG | S_IRWXO;

// What the new file takes over from the file it replaces, when there is one:
// its permission bits (a private library stays private, a shared one
// shared), its owner and its group.
struct Replaced {
    mode_t mode;
    uid_t owner;
    gid_t group;
};

std::optional<Replaced> replacedFile(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Replaced{st.st_mode & kKeptModeBits, st.st_uid, st.st_gid};
}

// Gives the new file at `fd` the replaced file's owner and group; where this
// process may not give it away, the group alone; where not even that, it
// stays as created. Best effort whatever the system answers: in a user
// namespace an owner that is not mapped there cannot be given (EINVAL), some
// FUSE file systems know no owners (ENOSYS), and none of that is a reason
// not to save.
void keepOwner(int fd, const Replaced& replaced) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == replaced.owner && st.st_gid == replaced.group) return;
    if (::fchown(fd, replaced.owner, replaced.group) == 0) return;
    if (::fstat(fd, &st) == 0 && st.st_gid == replaced.group) return;
    ::fchown(fd, static_cast<uid_t>(-1), replaced.group);
}

// The planned file through `fd`, flushed to disk: the rename that follows
// must not publish a file that exists only in a cache. The replaced file's
// owner and group are given to it where this process may (as editors that
// save by renaming do), then its permission bits are set again, past the
// process's file-creation mask; set-id bits are not carried over (see
// kKeptModeBits). Closes `fd`. On failure `error` holds the errno of the call
// that failed.
bool writeAndSync(int fd, const fmt::Zov6WritePlan& plan, std::optional<Replaced> replaced, int& error) {
    errno = 0;
    bool ok = plan.writeTo(fd);
    if (ok && replaced) keepOwner(fd, *replaced);
    ok = ok && (!replaced || ::fchmod(fd, replaced->mode) == 0) && ::fsync(fd) == 0;
    if (!ok) error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok;
}

// A rename is durable only once the folder holding the new name is synced.
// A file system that cannot sync a folder says so; the file is in place
// either way, so nothing is reported.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file systems that offer no rename that refuses to replace (older FUSE
// file systems, some network shares) answer one of these.
bool noReplaceUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// How the temporary file came to be at the target, or why it did not.
enum class Placed { Renamed, Linked, Taken, Failed };

// Puts the file at `temporary` at `target` only where no name is there: the
// system refuses a taken name in the same step (renameat2 with
// RENAME_NOREPLACE), or, where the file system lacks that, a second name is
// made for the file (link, which never replaces either) and the temporary
// name is left for the caller to remove. Only where the file system has
// neither is the target looked at once more right before a plain rename:
// the best such a file system allows. On failure `error` holds the errno.
Placed placeWithoutReplacing(const std::string& temporary, const std::string& target, int& error) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return Placed::Renamed;
    int failure = errno;
    if (noReplaceUnsupported(failure)) {
        if (::link(temporary.c_str(), target.c_str()) == 0) return Placed::Linked;
        failure = errno;
        if (failure == EPERM || noReplaceUnsupported(failure)) {
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0) return Placed::Taken;
            failure = errno;
            // Only a name certainly not there is taken: a look that failed
            // may hide a file.
            if (failure == ENOENT && ::rename(temporary.c_str(), target.c_str()) == 0) return Placed::Renamed;
            if (failure == ENOENT) failure = errno;
        }
    }
    if (failure == EEXIST) return Placed::Taken;
    error = failure;
    return Placed::Failed;
}

// Removes the temporary file on every way out except a completed rename,
// and takes it off the interrupt list. Its lock is held until then, so that
// no sweep (by a run in another process namespace, or on another machine
// that shares the folder) takes it while it is written and verified.
class TemporaryFile {
public:
    std::string path;
    int listing = -1;
    ScratchLock lock;
    ~TemporaryFile() {
        if (!path.empty()) {
            std::error_code ec;
            fs::remove(fs::path(path), ec);
        }
        lock.release();
        forgetScratchFile(listing);
    }
    void release() {
        path.clear();
        lock.release();
        forgetScratchFile(listing);
        listing = -1;
    }
};

}  // namespace

MakerSaveFailure saveFailureOf(SaveFileStage stage) {
    switch (stage) {
        case SaveFileStage::Saved: return MakerSaveFailure::None;
        case SaveFileStage::NotEncodable:
        case SaveFileStage::RefreshFailed:
        case SaveFileStage::NotAFile: return MakerSaveFailure::NotSaved;
        case SaveFileStage::WriteFailed:
        case SaveFileStage::VerifyFailed:
        case SaveFileStage::ReplaceFailed:
        case SaveFileStage::TargetTaken: return MakerSaveFailure::CannotWrite;
    }
    return MakerSaveFailure::NotSaved;
}

fmt::Result<Export> finishSaveExport(SnapshotPlan plan, MakerSaveFailure* failure, std::uint64_t* unreadableSample,
                                     std::atomic<int>* progress) {
    auto exported = finishSnapshot(std::move(plan), failure, unreadableSample, progress);
    if (!exported.ok()) return exported;
    Export out = std::move(exported.value());
    auto pruned = fmt::pruneEmptyGroups(out.model);
    if (!pruned.ok()) {
        if (failure != nullptr) *failure = MakerSaveFailure::NotSaved;
        return pruned.takeError();
    }
    out.model = std::move(pruned->model);
    return fmt::Result<Export>::success(std::move(out));
}

std::string saveExportFailureText(const ui::zovedit::logic::ZovEditViewModel& viewModel, MakerSaveFailure kind,
                                  std::uint64_t unreadableSample, const fmt::Error& error) {
    // Whatever step ran out, the edit and its audio are fine: saying that a
    // sample could not be read, or that the edits cannot be saved, would
    // send the user after the wrong cause.
    if (error.code == fmt::ErrorCode::AllocationFailed) return core::usertext::makerSaveOutOfMemoryText();
    const std::string& errorMessage = error.message;
    const auto* chip = viewModel.model.liveChip(unreadableSample);
    if (kind == MakerSaveFailure::AudioUnreadable && chip != nullptr)
        return core::usertext::makerSampleUnreadableText(chip->name, unreadableSample);
    if (kind == MakerSaveFailure::NotSaved && chip != nullptr)
        return errorMessage;  // names the sample whose audio no save could write
    return core::usertext::makerSaveFailedText(kind);
}

fmt::Result<Export> saveExport(const ui::zovedit::logic::ZovEditViewModel& viewModel, const std::string& name,
                               MakerSaveFailure* failure, std::string* failureText) {
    MakerSaveFailure kind = MakerSaveFailure::NotSaved;
    std::uint64_t unreadable = 0;
    auto plan = planSnapshot(viewModel, name, &kind);
    auto exported = plan.ok() ? finishSaveExport(std::move(plan.value()), &kind, &unreadable)
                              : fmt::Result<Export>(plan.takeError());
    if (!exported.ok()) {
        if (failure != nullptr) *failure = kind;
        if (failureText != nullptr)
            *failureText = saveExportFailureText(viewModel, kind, unreadable, exported.error());
    }
    return exported;
}

std::string resolveSaveTarget(const std::string& target) {
    fs::path p(target);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) return p.string();
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) return p.string();
        // A relative link leads from the folder that holds it.
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p.string();
}

std::string notAZovFileText(const std::string& path, const std::string& kind) {
    return path + " is " + kind + ", not a zov file.";
}

std::optional<std::string> outOfReachText(const std::string& program, const std::string& path,
                                          const std::string& kind, core::usertext::PathUse use) {
    if (kind != kOutOfReachKind) return std::nullopt;
    const auto folder = unsearchableFolderOn(path);
    if (!folder) return std::nullopt;
    return core::usertext::pathOutOfReachText(program, path, *folder, use);
}

namespace {

// Whether a rename over `target` (in `folder`) is refused by the folder's
// sticky bit: the file there belongs to another user, and so does the
// folder. Such a folder lets anyone write a new file, so only the rename
// fails.
bool stickyFolderKeepsTarget(const fs::path& target, const fs::path& folder) {
    struct stat inFolder {}, there {};
    const uid_t me = ::geteuid();
    return ::stat(folder.empty() ? "." : folder.c_str(), &inFolder) == 0 && (inFolder.st_mode & S_ISVTX) != 0 &&
           inFolder.st_uid != me && ::lstat(target.c_str(), &there) == 0 && there.st_uid != me;
}

}  // namespace

std::string saveFolderOf(const std::string& target) {
    std::error_code ec;
    return (fs::absolute(fs::path(resolveSaveTarget(target)), ec).lexically_normal()).parent_path().string();
}

std::optional<std::string> saveFailureCauseText(SaveFileStage stage, int error, const std::string& target) {
    if (stage == SaveFileStage::Saved || stage == SaveFileStage::NotAFile || error == 0) return std::nullopt;
    if (error == ENAMETOOLONG) return core::usertext::makerSavePathTooLongText();
    if (error == ENOMEM) return core::usertext::makerSaveOutOfMemoryText();
    if (saveFailureOf(stage) != MakerSaveFailure::CannotWrite) return std::nullopt;
    // The temporary lies beside the file the save replaces, where a link at
    // the target leads: that folder is the one to mend.
    std::error_code ec;
    const fs::path written = fs::absolute(fs::path(resolveSaveTarget(target)), ec).lexically_normal();
    const fs::path folder = written.parent_path();
    if (stage == SaveFileStage::VerifyFailed) return core::usertext::makerSaveReadBackText(written.string(), folder.string(), error);
    if (stage == SaveFileStage::ReplaceFailed && (error == EPERM || error == EACCES) &&
        stickyFolderKeepsTarget(written, folder))
        return core::usertext::makerSaveStickyFolderText(written.string(), folder.string());
    std::string text = core::usertext::makerSaveCauseText(error, folder.string());
    // Whatever kept the new file from its place is named: the system told it.
    if (text.empty() && stage == SaveFileStage::ReplaceFailed)
        return core::usertext::makerSaveNotPutInPlaceText(written.string(), folder.string(), error);
    if (text.empty()) return std::nullopt;
    return text;
}

std::string saveFailedText(SaveFileStage stage, int error, const std::string& target, const std::string& program) {
    if (stage == SaveFileStage::NotAFile) {
        if (const auto kind = notRegularFileKind(target)) {
            if (auto blocked = outOfReachText(program, target, *kind, core::usertext::PathUse::Save)) return *blocked;
            return notAZovFileText(target, *kind);
        }
    }
    if (stage == SaveFileStage::TargetTaken) return core::usertext::makerSaveTargetTakenText(target);
    if (auto cause = saveFailureCauseText(stage, error, target)) return *cause;
    return core::usertext::makerSaveFailedText(saveFailureOf(stage));
}

SaveFileStage writeLibraryFile(const std::string& requested, fmt::Zov6Model& model,
                               std::span<const fmt::PayloadBlob> payloads, int* error, SaveReplace replace) {
    int lastError = 0;
    const auto failed = [&](SaveFileStage stage) {
        if (error != nullptr) *error = lastError;
        return stage;
    };
    // Through a link the library it leads to is replaced; replacing the link
    // itself would leave the real library behind unchanged.
    const fs::path target(resolveSaveTarget(requested));
    // A rename puts a regular file in the place of whatever is there: a
    // device node or a pipe (even /dev/null, for root) would be replaced,
    // not written to. Only a regular file, or nothing, is replaced.
    if (notRegularFileKind(target.string())) return failed(SaveFileStage::NotAFile);
    // A target the system failed to look at (a failing disk, a dropped
    // share) may hold a library: it is not replaced unseen.
    if (struct stat st {}; ::stat(target.c_str(), &st) != 0 && checkFailed(errno)) {
        lastError = errno;
        return failed(SaveFileStage::ReplaceFailed);
    }
    // The physical profiles are measured from the audio about to be written,
    // so that the library is written once: the file is the one a write
    // followed by a refresh of it would leave.
    const lib::DrumType drumType = lib::drumTypeFromString(model.mtad.drum_type.value_or(std::string()));
    // Running out of memory is told apart: the edits themselves are fine.
    const auto noteMemory = [&](const fmt::Error& e) {
        if (e.code == fmt::ErrorCode::AllocationFailed) lastError = ENOMEM;
    };
    if (auto profiled = lib::profileBeforeWrite(model, payloads, drumType); !profiled.ok()) {
        noteMemory(profiled.error());
        return failed(SaveFileStage::RefreshFailed);
    }
    auto plan = fmt::Zov6WritePlan::make(model, payloads, fmt::WriteOptions{});
    if (!plan.ok()) {
        noteMemory(plan.error());
        return failed(SaveFileStage::NotEncodable);
    }

    sweepStaleSaveTemporaries(target.parent_path().empty() ? "." : target.parent_path().string());
    const std::optional<Replaced> replaced = replacedFile(target);

    TemporaryFile temporary;
    {
        FileSizeSignalIgnored guard;
        const int fd = createTemporary(target, replaced ? replaced->mode : kLibraryMode, temporary.path,
                                       temporary.listing, temporary.lock);
        if (fd < 0) {
            lastError = errno;
            temporary.path.clear();  // nothing was created under that name
            return failed(SaveFileStage::WriteFailed);
        }
        if (!writeAndSync(fd, plan.value(), replaced, lastError)) return failed(SaveFileStage::WriteFailed);
    }
    if (auto verified = fmt::Zov6File::open(temporary.path, fmt::Zov6ReaderPolicy{}); !verified.ok()) {
        // A file that fails to read back is the disk's fault, not the
        // writer's: the failed read is asked for its reason once more.
        lastError = verified.error().code == fmt::ErrorCode::ReadIo ? scratchReadError(temporary.path) : 0;
        noteMemory(verified.error());
        return failed(SaveFileStage::VerifyFailed);
    }
    {
        // Renamed and taken off the interrupt list as one step: an interrupt
        // before it removes the temporary file, one after it finds nothing
        // of this save to remove.
        const InterruptsHeld held;
        // Checked again: writing took a while, and the folder is the user's.
        if (notRegularFileKind(target.string())) return failed(SaveFileStage::NotAFile);
        if (replace == SaveReplace::Allowed) {
            if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
                lastError = errno;
                return failed(SaveFileStage::ReplaceFailed);
            }
            temporary.release();
        } else {
            switch (placeWithoutReplacing(temporary.path, target.string(), lastError)) {
                case Placed::Renamed: temporary.release(); break;
                case Placed::Linked: break;  // the temporary name goes with `temporary`
                case Placed::Taken: return failed(SaveFileStage::TargetTaken);
                case Placed::Failed: return failed(SaveFileStage::ReplaceFailed);
            }
        }
    }
    syncFolder(target.parent_path());
    return failed(SaveFileStage::Saved);
}

bool sameFileOnDisk(const std::string& path, const std::string& original) {
    if (path.empty() || original.empty()) return false;
    if (path == original) return true;
    std::error_code ec;
    return fs::equivalent(fs::path(path), fs::path(original), ec);
}

}  // namespace tw6::maker
