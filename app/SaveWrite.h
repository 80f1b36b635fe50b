// The desktop program's write of a save, on the worker: the shared writer
// (editing/SaveFile.h) under the largest file-size limit this process may
// give itself, and the sentence of a failure as the desktop says it.
#pragma once

#include "editing/SaveFile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tw6::maker {

// While it lives, this process's soft file-size limit (RLIMIT_FSIZE, what
// `ulimit -f` set in the shell that started it) is raised to its hard limit,
// which any process may do; it is put back as it was afterwards. The advice
// to raise the limit and save again cannot be followed by a user of a
// running program: the limit is the one it was started with. So the program
// raises it itself, as far as it can, for the save alone.
class FileSizeLimitRaised {
public:
    FileSizeLimitRaised();
    ~FileSizeLimitRaised();
    FileSizeLimitRaised(const FileSizeLimitRaised&) = delete;
    FileSizeLimitRaised& operator=(const FileSizeLimitRaised&) = delete;

    // The largest file this process may write while this lives, in bytes;
    // none when there is no limit.
    std::optional<std::uint64_t> inForce() const { return inForce_; }

private:
    bool raised_ = false;
    std::uint64_t softBefore_ = 0;
    std::uint64_t hard_ = 0;
    std::optional<std::uint64_t> inForce_;
};

// What a desktop save's write came to: the stage it stopped at and, for a
// failure, the sentence the user sees.
struct SaveWriteOutcome {
    SaveFileStage stage = SaveFileStage::Saved;
    std::string failureText;
};

// Writes `model` with `payloads` to `target` as writeLibraryFile does, with
// the file-size limit raised (FileSizeLimitRaised). A file that is still too
// large for the limit in force is told with that limit in readable units
// (core::usertext::desktopSaveTooLargeText); every other failure as
// saveFailedText says it. Safe on any thread; it changes a limit of the
// whole process while it writes, so only one runs at a time.
SaveWriteOutcome writeDesktopSave(const std::string& target, fmt::Zov6Model& model,
                                  std::span<const fmt::PayloadBlob> payloads,
                                  SaveReplace replace = SaveReplace::Allowed);

}  // namespace tw6::maker
