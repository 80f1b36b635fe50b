// Writing a library file safely: the physical profiles are measured from the
// audio about to be written, then the file is written beside the target under
// a temporary name created exclusively, flushed, reopened to verify it and
// only then renamed over the target. Whatever fails, an earlier file at the
// target keeps every byte and no temporary file is left behind. The recipe
// tool and the desktop program both save through here.
#pragma once

#include "editing/FailureTexts.h"
#include "editing/MakerRecords.h"
#include "format/Result.h"

#include <span>
#include <string>

namespace tw6::ui::zovedit::logic {
class ZovEditViewModel;
}

namespace tw6::maker {

// Where a save stopped. Every stage but Saved left the target untouched.
enum class SaveFileStage {
    Saved,
    NotEncodable,   // the model and payloads do not make a valid file
    WriteFailed,    // the temporary file could not be created or written
    RefreshFailed,  // the physical profiles could not be measured
    VerifyFailed,   // the written file did not open again
    ReplaceFailed,  // the temporary file could not be renamed over the target
};

// The user's failure kind for a stage: NotSaved for an encoding or profile
// failure, CannotWrite for a file that could not be written, verified or put
// in place, None once saved.
core::usertext::MakerSaveFailure saveFailureOf(SaveFileStage stage);

// The export a save writes: the snapshot of the edit named `name`, with empty
// dynamic groups and unused definitions taken out (the edit drops them as
// well once the save succeeds). On failure `*failure` receives the kind.
fmt::Result<Export> saveExport(const ui::zovedit::logic::ZovEditViewModel& viewModel, const std::string& name,
                               core::usertext::MakerSaveFailure* failure);

// Writes `model` with `payloads` to `target` as described above; the
// profiles are stored into `model` first. The target's folder must exist.
// Safe to call on any thread: it touches only the model and files.
SaveFileStage writeLibraryFile(const std::string& target, fmt::Zov6Model& model,
                               std::span<const fmt::PayloadBlob> payloads);

// True when `path` names the same file as `original`: the same spelling, or
// another path (a link, a second name) to the same file on disk.
bool sameFileOnDisk(const std::string& path, const std::string& original);

}  // namespace tw6::maker
