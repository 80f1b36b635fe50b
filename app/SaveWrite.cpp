/*
 * Writes a save with the process's soft file size limit raised to the hard one for that write
 * alone, then turns a failed stage into the text the user reads.
 */
#include "app/SaveWrite.h"

#include "app/OpenLibrary.h"
#include "editing/FailureTexts.h"

#include <cerrno>
#include <sys/resource.h>

namespace tw6::maker {

namespace {

std::optional<std::uint64_t> bytesOf(rlim_t limit) {
    if (limit == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(limit);
}

}  // namespace

FileSizeLimitRaised::FileSizeLimitRaised() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    inForce_ = bytesOf(limit.rlim_cur);
    if (limit.rlim_cur == limit.rlim_max) return;
    softBefore_ = static_cast<std::uint64_t>(limit.rlim_cur);
    hard_ = static_cast<std::uint64_t>(limit.rlim_max);
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // With a soft limit of 1 MiB and a hard one of 4 MiB, inForce_ becomes 4 MiB; if this call is
    // refused it stays 1 MiB and the destructor restores nothing.
    if (::setrlimit(RLIMIT_FSIZE, &raised) != 0) return;
    raised_ = true;
    inForce_ = bytesOf(raised.rlim_cur);
}

FileSizeLimitRaised::~FileSizeLimitRaised() {
    if (!raised_) return;
    struct rlimit limit {};
    limit.rlim_cur = static_cast<rlim_t>(softBefore_);
    limit.rlim_max = static_cast<rlim_t>(hard_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

SaveWriteOutcome writeDesktopSave(const std::string& target, fmt::Zov6Model& model,
                                  std::span<const fmt::PayloadBlob> payloads, SaveReplace replace) {
    SaveWriteOutcome out;
    int error = 0;
    std::optional<std::uint64_t> limit;
    {
        // The limit covers every thread of the process, so this block restores it before any text
        // is built; inForce() is copied out for that text.
        const FileSizeLimitRaised raised;
        limit = raised.inForce();
        out.stage = writeLibraryFile(target, model, payloads, &error, replace);
    }
    if (out.stage == SaveFileStage::Saved) return out;
    // EFBIG from a stage of another failure kind gets the general text.
    if (error == EFBIG && saveFailureOf(out.stage) == core::usertext::MakerSaveFailure::CannotWrite)
        out.failureText = core::usertext::desktopSaveTooLargeText(kDesktopProgramName, saveFolderOf(target), limit);
    else
        out.failureText = saveFailedText(out.stage, error, target, kDesktopProgramName);
    return out;
}

}  // namespace tw6::maker
