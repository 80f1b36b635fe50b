// Writing a library file safely: the physical profiles are measured from the
// audio about to be written, then the file is written beside the target under
// a temporary name created exclusively, flushed, reopened to verify it and
// only then renamed over the target. Whatever fails, an earlier file at the
// target keeps every byte and no temporary file is left behind. The recipe
// tool and the desktop program both save through here.
#pragma once

#include "editing/FailureTexts.h"
#include "editing/FileKind.h"
#include "editing/MakerRecords.h"
#include "editing/SaveSnapshot.h"
#include "format/Result.h"

#include <atomic>
#include <cstdint>
#include <optional>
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
    ReplaceFailed,  // the target could not be looked at, or the temporary file not renamed over it
    NotAFile,       // something other than a regular file is at the target
    TargetTaken,    // a save that may not replace found a name at the target as it put its file there
};

// Whether a save may put its file in the place of one at the target. A save
// that may not replaces nothing, whatever appears at the target while it
// writes (another program, a second save) or whatever a failing look at the
// target said: the name is taken by the system's own check as the file is
// put in place.
enum class SaveReplace { Allowed, Never };

// The user's failure kind for a stage: NotSaved for an encoding or profile
// failure or a target that is no file, CannotWrite for a file that could not
// be written, verified or put in place, None once saved.
core::usertext::MakerSaveFailure saveFailureOf(SaveFileStage stage);

// The export a save writes: the snapshot of the edit named `name`, with empty
// dynamic groups and unused definitions taken out (the edit drops them as
// well once the save succeeds). On failure `*failure` receives the kind and
// `*failureText` (when given) the user's sentence for it, which names the
// sample whose audio could not be read.
fmt::Result<Export> saveExport(const ui::zovedit::logic::ZovEditViewModel& viewModel, const std::string& name,
                               core::usertext::MakerSaveFailure* failure, std::string* failureText = nullptr);

// saveExport in two halves, as planSnapshot and finishSnapshot split the
// snapshot: the plan is made where the edit lives, the finish may run on
// another thread while the edit stays as it was, and the failure's sentence
// is made back where the edit lives.
fmt::Result<Export> finishSaveExport(SnapshotPlan plan, core::usertext::MakerSaveFailure* failure,
                                     std::uint64_t* unreadableSample = nullptr,
                                     std::atomic<int>* progress = nullptr);
// A failure for want of memory says so, whichever kind it has.
std::string saveExportFailureText(const ui::zovedit::logic::ZovEditViewModel& viewModel,
                                  core::usertext::MakerSaveFailure kind, std::uint64_t unreadableSample,
                                  const fmt::Error& error);

// Writes `model` with `payloads` to `target` as described above; the
// profiles are stored into `model` first. The target's folder must exist.
// A target that is a symbolic link is written where the link leads (the
// temporary file lies beside that file) and the link stays. The new file
// keeps the read, write and execute bits of the file it replaces (never its
// set-user-id, set-group-id or sticky bit), and the folder is synced after
// the rename so that the new name survives a power cut. Only a regular file
// is ever replaced: when a folder, device, named pipe or socket is at the
// target (or where its link leads), nothing is written and the stage is
// NotAFile. The new file takes the replaced file's owner and group where this
// process may give them, and stays as created where it may not, whatever the
// reason (a user namespace, a file system without owners): the save goes on.
// Stale save temporaries that nobody holds (or, where the file system keeps
// no locks, whose process has gone) are swept from the folder first (nothing
// else there), and this save's
// temporary is locked while in use and removed should the process be
// interrupted. When `error` is given it receives the errno of the system
// call that failed (ENOMEM when memory ran out; 0 when none did, or the
// failure was not one). With SaveReplace::Never a name at the target when
// the file is put in place stops the save at TargetTaken, the name left as
// it was and the temporary file removed.
// Safe to call on any thread: it touches only the model and files.
SaveFileStage writeLibraryFile(const std::string& target, fmt::Zov6Model& model,
                               std::span<const fmt::PayloadBlob> payloads, int* error = nullptr,
                               SaveReplace replace = SaveReplace::Allowed);

// The file a save of `target` writes: `target` itself, or the file its
// symbolic link (or chain of links) leads to, which need not exist yet.
std::string resolveSaveTarget(const std::string& target);

// The refusal of a save to `path`, where `kind` is what notRegularFileKind
// found there:
// "<path> is <kind>, not a zov file."
std::string notAZovFileText(const std::string& path, const std::string& kind);

// The refusal of `path`, where `kind` is what notRegularFileKind found
// there, when that is a folder on its way that may not be searched: the
// sentence names the folder and says that its permissions stop `program`
// (core::usertext::pathOutOfReachText, with the advice for `use`). Nothing
// for any other kind, or when no such folder is found.
std::optional<std::string> outOfReachText(const std::string& program, const std::string& path,
                                          const std::string& kind, core::usertext::PathUse use);

// The folder a save of `target` writes its temporary file in, and so the
// one to mend when the save fails: beside the file it replaces, where a link
// at the target leads; an absolute path.
std::string saveFolderOf(const std::string& target);

// The user's sentence for a save of `target` that failed writing, verifying
// or replacing (`stage`) with the system's `error`, when the cause is known:
// a path too long for the file system, memory that ran out (ENOMEM), a target
// of another user in a sticky folder, a written file whose read back failed
// (VerifyFailed with the read's error), and the causes
// core::usertext::makerSaveCauseText names, with the folder the save writes
// in (where a link at the target leads); a target that could not be looked
// at or replaced is named with the system's reason whatever it is
// (makerSaveNotPutInPlaceText). Nothing for other failures.
std::optional<std::string> saveFailureCauseText(SaveFileStage stage, int error, const std::string& target);

// The user's sentence for a save of `target` by `program` that failed at
// `stage` with the system's `error`: a target that is no file as above (or
// out of reach, as outOfReachText says it), a target taken while the save
// wrote (makerSaveTargetTakenText), a known cause as saveFailureCauseText
// says it; every other failure has the sentence of its kind.
std::string saveFailedText(SaveFileStage stage, int error, const std::string& target, const std::string& program);

// True when `path` names the same file as `original`: the same spelling, or
// another path (a link, a second name) to the same file on disk.
bool sameFileOnDisk(const std::string& path, const std::string& original);

}  // namespace tw6::maker
