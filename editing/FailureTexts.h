// The sentences a user sees when saving or importing fails, and the one form
// in which a sentence that a user may report ends in an error number. Both
// programs show the same sentences.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw6::core::errcode {

// Stands between a sentence and its error number, the same for every number:
// "... was not saved. (Error 421)". A constant expression, so concurrent
// first use needs no initialisation.
inline constexpr std::string_view kErrNumberPrefix = " (Error ";

// `message` exactly as given (even when empty), then kErrNumberPrefix, then
// `number` in decimal with a leading "-" when negative, then ")".
std::string withErrorNumber(const std::string& message, int number);

}  // namespace tw6::core::errcode

namespace tw6::maker {
struct WorkingCopyFailure;
}

namespace tw6::core::usertext {

// Why a library could not be opened in the editor, whatever the reader or
// the converter said (their own messages are not shown), with its number.
std::string libraryNotOpenedText();

// Why a working copy could not be made (see editing/ScratchFiles.h), naming
// `program` (the one that runs): "<program> could not make a working copy of
// this zov." and the cause with the advice that fits it, then its number.
std::string workingCopyFailedText(const std::string& program, const maker::WorkingCopyFailure& failure);

// What the working copy of an opened library was read for when the system
// failed the read.
enum class WorkingCopyUse {
    Analysis,  // measuring samples for an auto-sort
    Edit,      // reading a sample's audio to edit it
    Save,      // reading a sample's audio to save the library
};

// Why `program` could not do what `use` says: the system failed a read of
// its working copy of the library, in the folder `folder`, with `error`,
// after the copy had been made and read back whole. The disk under that
// folder is named with the cause; the library is not blamed, as it is as it
// was. Numbered as a working copy that could not be made.
std::string workingCopyReadFailedText(const std::string& program, const std::string& folder, int error,
                                      WorkingCopyUse use);

// The warning of an open that went on without the footer of its working
// copy in `folder`, which the system failed to read with `error`: the rest
// of the file stood in for it, but the disk failed to deliver part of it.
std::string workingCopyFooterUnreadText(const std::string& folder, int error);

// Why a file or folder named for an import, or found inside one, was
// skipped: the system failed to open or list the folder (`listing`), or to
// look at the entry, with `error`. For EIO the disk or share is named as
// the cause; the content is not blamed, as it may be fine. Numbered as an
// audio file that could not be read.
std::string importEntryUnreadableText(const std::string& path, int error, bool listing);

// What a path out of reach was wanted for: the advice differs.
enum class PathUse {
    Open,    // a library to open
    Save,    // a library to save (any earlier file is left as it was)
    Import,  // audio (or a folder of it) to import (it is skipped)
};

// Why nothing can be told about `path`: the folder `folder` on its way may
// not be searched by this user. Names the folder and says that its
// permissions stop `program`, with the advice for its `use`.
std::string pathOutOfReachText(const std::string& program, const std::string& path, const std::string& folder,
                               PathUse use);

// Why the folder `path` named for an import, or found inside one, was
// skipped: this user may search it but not list it, so what it holds cannot
// be found. Names it and the folder whose permissions stop `program`: the
// same one, or where `path` leads when it is a link.
std::string importFolderNotListedText(const std::string& program, const std::string& path, const std::string& folder);

// Why the clip editor cannot edit a sample: its audio could not be read.
std::string sampleNotEditableText();

// Why a save failed. Stored in 32 bits; 1 is not used.
enum class MakerSaveFailure : std::uint32_t {
    None = 0,
    NoSamples = 2,       // the projected library has no sample rows
    CustomChannel = 3,   // a channel is neither Direct nor Room A, B or C
    AudioUnreadable = 4, // a sample's audio could not be read for its payload
    NotSaved = 5,        // writing failed other than by a write error, or the refresh failed
    CannotWrite = 6,     // a write error, or the written file did not open again
};

// The sentence for a save failure, numbered where a user may report it;
// empty for None and for every value not listed above.
std::string makerSaveFailedText(MakerSaveFailure failure);

// The CannotWrite sentence for a save whose file, written whole in `folder`,
// failed to read back with the system's `error` when it was opened to check
// it: the disk there is at fault, not its free space or permissions.
std::string makerSaveReadBackText(const std::string& target, const std::string& folder, int error);

// The CannotWrite sentence for a path that is too long for the file system
// (ENAMETOOLONG), where checking permissions and free space would not help.
std::string makerSavePathTooLongText();

// The CannotWrite sentence for a save into `folder` that the system refused
// with `error`, when that names a cause the user can act on: the file-size
// limit (EFBIG), a full disk (ENOSPC) or quota (EDQUOT), a read-only file
// system (EROFS), a folder this user may not write to (EACCES, EPERM), a
// disk or share that failed (EIO, the target's check included). It
// names the folder and the cause, with the advice that fits; empty for every
// other error, whose cause the system does not tell.
std::string makerSaveCauseText(int error, const std::string& folder);

// A count of bytes as people read it, in units of 1024 as every size these
// texts name is counted: "512 bytes", "4 KB", "1.5 MB", "2 GB", "3 TB". Cut
// to one decimal, never rounded up: a limit is never said to be larger than
// it is.
std::string readableByteSize(std::uint64_t bytes);

// The desktop program's CannotWrite sentence for a save into `folder` that
// failed with EFBIG although it raised its own soft file-size limit as far
// as it may: `limitBytes` is the limit still in force (the hard one, which
// `program` was started with and no running program can raise), named in
// readable units, with the advice that is left: a smaller library, or a new
// start with a higher limit. With no limit in force, the file system there
// takes no file that large.
std::string desktopSaveTooLargeText(const std::string& program, const std::string& folder,
                                    std::optional<std::uint64_t> limitBytes);

// The CannotWrite sentence for a save that could not replace `target`
// because it belongs to another user and its folder `folder` is sticky (as
// /tmp is): only the file's owner, or the folder's, may replace it there.
std::string makerSaveStickyFolderText(const std::string& target, const std::string& folder);

// The CannotWrite sentence for a save whose look at `target` (in `folder`)
// or whose move of the new file onto it the system failed with `error`, a
// failure makerSaveCauseText has no advice for (a stale share, a file the
// system cannot describe, a path that is no longer a folder...): it names
// the folder and the system's reason all the same.
std::string makerSaveNotPutInPlaceText(const std::string& target, const std::string& folder, int error);

// The CannotWrite sentence for a save that was not to replace anything and
// found `target` taken as it put its file there (another program, or a
// second save, made it meanwhile): that file is left as it is.
std::string makerSaveTargetTakenText(const std::string& target);

// The NotSaved sentence for a save that ran out of memory: the edits are
// fine, the machine lacked the room to write them.
std::string makerSaveOutOfMemoryText();

// The AudioUnreadable sentence naming the sample whose audio could not be
// read, by its name and uid, so that the user can find it.
std::string makerSampleUnreadableText(const std::string& sampleName, std::uint64_t uid);

// The NotSaved sentence naming the sample whose audio holds values that are
// not finite or too large to store, by its name and uid, and which of the two.
std::string makerSampleNotStorableText(const std::string& sampleName, std::uint64_t uid, bool notFinite);

// Why an edit of a sample's audio was refused: its result would hold values
// that are not finite or too large to store. Names the sample as the caller
// shows it.
std::string editTooLoudText(const std::string& sampleName, bool notFinite);

// Why an auto-sort moved nothing: "Could not analyze <n> sample(s). No
// samples were moved." with its error number.
std::string zovEditAnalysisFailedText(std::uint32_t count);

// Why one imported audio file was left out. Stored in 32 bits. The sentences
// belong to the import flows.
enum class MakerFileFailure : std::uint32_t {
    Unreadable = 0,     // no format decodes the file, or decoding failed
    WrongFormat = 1,    // not mono or stereo, no values, or a rate outside 8 to 384 kHz
    TooLong = 2,        // more decoded audio than a sample may hold
    Damaged = 3,        // a value that is not a finite number
    Silent = 4,         // nothing reaches the silence floor
    AlreadyOnPage = 5,  // already imported into the same channel and articulation
    NotAudio = 6,       // not an audio file by its name
    TooLoud = 7,        // values too large for a library to store (see AudioValues.h)
    NoAudio = 8,        // the file's audio holds no frame (an empty recording)
    ReadFailed = 9,     // the system failed a read of the file (a failing disk, a dropped share)
    CutShort = 10,      // the file ends before its audio does (a copy or download that did not finish)
    LinksDiffer = 11,   // Ogg streams chained end to end that differ in channel count or sample rate
};

// The line an import shows for a file it left out: the file name, then the
// sentence of the kind, numbered for kinds 0 to 4 and 7 to 11; empty for unknown
// kinds. For ReadFailed, `readError` is the system's reason (its strerror
// text): the file's disk is blamed, not its content, which may be fine.
std::string makerFileLine(const std::string& fileName, MakerFileFailure kind, const std::string& readError = {});

// The line an import shows when its prepared audio passes 512 MiB; it names
// no file.
std::string makerBatchTooLargeText();

// What could not be done because the memory ran out, in the desktop's words.
enum class MemoryUse {
    Open,      // opening a library
    Analysis,  // measuring the samples an auto-sort needs
    Edit,      // reading a sample's audio for the clip editor
};

// Why something could not be done: the memory ran out. The library and its
// audio are not blamed, as neither was at fault. Numbered as every failure
// for want of memory is. An open says it in these words wherever the memory
// ran out: reading the chosen file, converting it, the editor's own read of
// it, or no thread to read it on.
std::string outOfMemoryText(MemoryUse use);

// Why an import added nothing: the memory ran out while its files were read.
// No file is blamed, as none was at fault. Numbered as a save that ran out
// of memory is.
std::string makerImportOutOfMemoryText();

// What the desktop's window shows when a job fails: a library, or none (the
// empty window, or an editor whose library could not be read). Only an open
// runs without a library; an import and a save need one.
enum class WindowShows { Library, NoLibrary };

// The desktop's jobs on its worker thread.
enum class DesktopJob { Open, Import, Save };

// Why a job stopped on an error the program did not foresee; `cause` is
// what the error said (empty when it said nothing). What the job would have
// changed is as it was; for an open, `shows` tells what that is. Numbered as
// the job's other failures that blame no file are: an open as one that could
// not open, an import and a save as an edit that was not saved.
std::string makerJobFailedText(DesktopJob job, const std::string& cause, WindowShows shows = WindowShows::Library);

}  // namespace tw6::core::usertext
