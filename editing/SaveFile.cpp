#include "editing/SaveFile.h"

#include "analysis/DrumType.h"
#include "analysis/PhysicalProfileRefresh.h"
#include "editing/SaveSnapshot.h"
#include "format/ModelPruning.h"
#include "format/Zov6Reader.h"
#include "format/Zov6Writer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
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

// Creates the temporary file beside the target exclusively, never through a
// name that exists (it may be someone's link): ".<file name>.zovmaker-<steady
// ticks>.tmp". Its descriptor, or -1.
int createTemporary(const fs::path& target, std::string& path) {
    for (int attempt = 0; attempt < kMaxTemporaryAttempts; ++attempt) {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        path = (target.parent_path() / ("." + target.filename().string() + ".zovmaker-" + std::to_string(ticks) +
                                        ".tmp"))
                   .string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLibraryMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The planned file through `fd`, flushed to disk: the rename that follows
// must not publish a file that exists only in a cache. Closes `fd`.
bool writeAndSync(int fd, const fmt::Zov6WritePlan& plan) {
    bool ok = plan.writeTo(fd) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Removes the temporary file on every way out except a completed rename.
class TemporaryFile {
public:
    std::string path;
    ~TemporaryFile() {
        if (path.empty()) return;
        std::error_code ec;
        fs::remove(fs::path(path), ec);
    }
    void release() { path.clear(); }
};

}  // namespace

MakerSaveFailure saveFailureOf(SaveFileStage stage) {
    switch (stage) {
        case SaveFileStage::Saved: return MakerSaveFailure::None;
        case SaveFileStage::NotEncodable:
        case SaveFileStage::RefreshFailed: return MakerSaveFailure::NotSaved;
        case SaveFileStage::WriteFailed:
        case SaveFileStage::VerifyFailed:
        case SaveFileStage::ReplaceFailed: return MakerSaveFailure::CannotWrite;
    }
    return MakerSaveFailure::NotSaved;
}

fmt::Result<Export> saveExport(const ui::zovedit::logic::ZovEditViewModel& viewModel, const std::string& name,
                               MakerSaveFailure* failure) {
    auto exported = snapshot(viewModel, name, failure);
    if (!exported.ok()) return exported;
    Export out = std::move(exported.value());
    auto pruned = fmt::pruneEmptyGroups(out.model);
    if (!pruned.ok()) {
        if (failure != nullptr) *failure = MakerSaveFailure::NotSaved;
        return pruned.error();
    }
    out.model = std::move(pruned->model);
    return fmt::Result<Export>::success(std::move(out));
}

SaveFileStage writeLibraryFile(const std::string& target, fmt::Zov6Model& model,
                               std::span<const fmt::PayloadBlob> payloads) {
    // The physical profiles are measured from the audio about to be written,
    // so that the library is written once: the file is the one a write
    // followed by a refresh of it would leave.
    const lib::DrumType drumType = lib::drumTypeFromString(model.mtad.drum_type.value_or(std::string()));
    if (!lib::profileBeforeWrite(model, payloads, drumType).ok()) return SaveFileStage::RefreshFailed;
    auto plan = fmt::Zov6WritePlan::make(model, payloads, fmt::WriteOptions{});
    if (!plan.ok()) return SaveFileStage::NotEncodable;

    TemporaryFile temporary;
    {
        FileSizeSignalIgnored guard;
        const int fd = createTemporary(fs::path(target), temporary.path);
        if (fd < 0) {
            temporary.release();  // nothing was created under that name
            return SaveFileStage::WriteFailed;
        }
        if (!writeAndSync(fd, plan.value())) return SaveFileStage::WriteFailed;
    }
    if (!fmt::Zov6File::open(temporary.path, fmt::Zov6ReaderPolicy{}).ok()) return SaveFileStage::VerifyFailed;
    std::error_code ec;
    fs::rename(fs::path(temporary.path), fs::path(target), ec);
    if (ec) return SaveFileStage::ReplaceFailed;
    temporary.release();
    return SaveFileStage::Saved;
}

bool sameFileOnDisk(const std::string& path, const std::string& original) {
    if (path.empty() || original.empty()) return false;
    if (path == original) return true;
    std::error_code ec;
    return fs::equivalent(fs::path(path), fs::path(original), ec);
}

}  // namespace tw6::maker
