/*
 * Turns failures of opening, importing, editing, sorting and saving into the English text a user
 * reads. A caller passes a failure kind, an errno value, paths or names, and gets back a finished
 * string; nothing is logged, retried or kept between calls. Causes are built first by the helpers
 * in the unnamed namespace, then joined to what was left unchanged and what to do next, and last
 * passed through withErrorNumber when the failure has a number. Texts are glued from fragments, so
 * the spaces and full stops at the fragments' ends matter. Errno values must be captured by the
 * caller, since errno itself is never read here.
 */
#include "editing/FailureTexts.h"

#include "editing/ScratchFiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace tw6::core::errcode {

// Gives the message, then kErrNumberPrefix, the number and a closing parenthesis, in that order.
// The message must already be complete, with its own full stop, because nothing is put between it
// and the prefix.
std::string withErrorNumber(const std::string& message, int number) {
    std::string text(kErrNumberPrefix);
    // Inserting at the front puts the message before the prefix that text was started with; the
    // number can then simply be appended.
    text.insert(0, message);
    text += std::to_string(number);
    text += ')';
    return text;
}

}  // namespace tw6::core::errcode

namespace tw6::core::usertext {
namespace {

// Error numbers users quote when a library could not be opened: it is no
// library the editor reads, or no working copy of it could be made.
constexpr int kCannotOpenNumber = 420;
// Also given when a finished working copy cannot be read later, so one number covers both
// workingCopyFailedText and workingCopyReadFailedText.
constexpr int kWorkingCopyNumber = 426;

// Error numbers users quote when they report a failed save; the first also
// when a sample's audio could not be read for editing.
constexpr int kAudioUnreadableNumber = 421;
// Imports end with this number too when memory runs out or an unforeseen error stops them, so it
// does not by itself tell a save from an import.
constexpr int kNotSavedNumber = 427;
// Memory that ran out is numbered as an unsaved edit is, wherever it ran out.
constexpr int kOutOfMemoryNumber = kNotSavedNumber;
// Shared by the save texts that blame the place written to: permissions, space, size limits,
// read-back and a target that could not be replaced. The wording, not the number, tells them
// apart.
constexpr int kCannotWriteNumber = 428;
// The error number of an auto-sort that could not measure every sample.
constexpr int kAnalysisFailedNumber = 422;

// Error numbers users quote when an imported file was left out.
constexpr int kWrongFormatNumber = 414;
// Covers a file that will not decode, one whose read fails, one cut short, and a path that could
// not be listed or looked at.
constexpr int kUnreadableNumber = 418;
constexpr int kTooLongNumber = 429;
constexpr int kDamagedNumber = 430;
constexpr int kSilentNumber = 431;
constexpr int kBatchTooLargeNumber = 432;

// Copies the text into a string at once, because a later strerror call may overwrite the buffer it
// returns. The wording comes from the C library and has no closing full stop, so callers add their
// own punctuation.
std::string systemReason(int error) { return std::strerror(error); }

// Causes that a failed write of a working copy and of a save share, in the
// same words: what the user looks up, or says to whoever keeps the machine.
constexpr const char* kFileSizeLimitCause = "larger than the file size this process may write (ulimit -f)";
// Unlike kFileSizeLimitCause, this and kQuotaCause are whole clauses with a subject of their own.
// Callers put "it is" or "The zov is" before the former and nothing before these two.
constexpr const char* kDiskFullCause = "the disk that holds it is full";
constexpr const char* kQuotaCause = "this user's disk quota there is used up";

// Ends every sentence of a save that left the target alone.
constexpr const char* kEarlierFileUnchanged = " Any earlier file with that name is unchanged.";

// Why the private folder could not be made. A temporary folder that is not
// there is named as such: it is what TMPDIR says, and the folder for working
// copies cannot be made inside it.
std::string folderNotMadeCause(const std::string& folder, int error) {
    // An empty path means there was no temporary folder to build on. It has to be caught first,
    // since the sentences below quote the path.
    if (folder.empty()) return "There is no temporary folder to make its folder for working copies in. Set TMPDIR "
                               "to a folder of your own.";
    const std::string head = "Its folder for working copies, " + folder + ", could not be made: ";
    // The temporary folder is taken to be the parent of the working folder: for /tmp/work it is
    // /tmp. A bare name without a slash has an empty parent, and then the two cases below are
    // passed over for the general reason.
    const std::string temporary = std::filesystem::path(folder).parent_path().string();
    if (error == ENOENT && !temporary.empty())
        return head + "the temporary folder " + temporary + " does not exist. Set TMPDIR to a folder that does.";
    if (error == ENOTDIR && !temporary.empty())
        return head + "the temporary folder " + temporary + " is not a folder. Set TMPDIR to a folder.";
    // Errors that are not about a missing or wrong parent keep the system's own words, for example
    // a refused permission or a full disk.
    return head + systemReason(error) + ". Check that the temporary folder can be written to.";
}

// The cause and the advice after "could not make a working copy of this zov."
std::string workingCopyCause(const std::string& program, const maker::WorkingCopyFailure& f) {
    using P = maker::ScratchFolderProblem;
    using Stage = maker::WorkingCopyFailure::Stage;
    // Ends with a comma so that each problem below can go on with " is ..." or " belongs ...".
    // Only the folder stage uses it.
    const std::string folder = "Its folder for working copies, " + f.folder + ",";
    // Stages that return here have a cause of their own. Stage::Copy alone leaves the switch, and
    // its error number is sorted out underneath.
    switch (f.stage) {
        case Stage::Folder:
            switch (f.folderCheck.problem) {
                case P::Link:
                    return folder + " is a symbolic link. Remove the link, and " + program +
                           " makes the folder itself.";
                case P::NotAFolder:
                    return folder + " is not a folder. Remove it, and " + program + " makes the folder itself.";
                case P::AnotherUsers:
                    return folder + " belongs to another user. Remove it, or set TMPDIR to a folder of your own.";
                case P::OpenToOthers:
                    return folder + " is open to other users. Remove it, and " + program +
                           " makes it again for you alone.";
                case P::CannotMake:
                // Neither value describes something found at the path, so both leave the inner
                // switch and are explained by the error number through folderNotMadeCause.
                case P::None: break;
            }
            return folderNotMadeCause(f.folder, f.folderCheck.error);
        case Stage::Source:
            // A read that fails part way is the library's disk (or share),
            // not the temporary folder: that is where the user must look.
            if (f.error == EIO)
                return f.source + " could not be read: " + systemReason(f.error) +
                       ". The disk or share that holds it failed to deliver its bytes; check it, or open a copy of "
                       "the zov kept elsewhere.";
            // Other errors, such as a missing file or a refused permission, get the system's
            // reason alone: advice about a failing disk would mislead there.
            return f.source + " could not be read: " + systemReason(f.error) + ".";
        // No error number is quoted: the copy's removal is itself the cause, and the advice is to
        // open the zov again rather than to mend a disk.
        case Stage::Gone:
            return "Its working copy, " + f.copy +
                   ", was removed while it was read: something else cleared the folder (another program, or a run "
                   "on another machine or in another container that shares it). The zov itself is as it was. Open "
                   "it again.";
        // Differs from Stage::Source in whose disk is blamed: here the folder of working copies,
        // there the place the zov was opened from.
        case Stage::ReadBack:
            // The library was copied whole: the folder's disk is at fault.
            return "Its working copy in " + f.folder + " could not be read back: " + systemReason(f.error) +
                   ". The disk or share that holds that folder failed to deliver the bytes just written; check it, "
                   "or set TMPDIR to a folder on another disk. The zov itself is as it was.";
        case Stage::Copy: break;
    }
    // A full temporary folder is mended there, or by choosing another one.
    if (f.error == ENOSPC || f.error == EDQUOT)
        return "Writing the copy in " + f.folder + " failed: " + (f.error == ENOSPC ? kDiskFullCause : kQuotaCause) +
               ". Free some space there, or set TMPDIR to a folder on another disk.";
    // A size limit belongs to the process, not to a folder, so this text offers no other TMPDIR,
    // unlike its neighbours. The std::string is needed because two character pointers cannot be
    // added.
    if (f.error == EFBIG)
        return std::string("The zov is ") + kFileSizeLimitCause + ". Raise the limit (ulimit -f unlimited) and try again.";
    if (f.error == EROFS)
        return "Writing the copy in " + f.folder +
               " failed: it is on a read-only file system. Set TMPDIR to a folder on a disk that can be written to.";
    // Both errors get one text here, while makerSaveCauseText keeps them apart: for a temporary
    // folder the remedy is the same, to choose another.
    if (f.error == EACCES || f.error == EPERM)
        return "Writing the copy in " + f.folder +
               " failed: this user may not write there. Set TMPDIR to a folder of your own.";
    // Reached by errors without advice of their own; the folder and the system's reason are still
    // named.
    return "Writing the copy in " + f.folder + " failed: " + systemReason(f.error) + ".";
}

// What a failed open left as it was. With a library shown, that library;
// with none (the empty window, or an editor whose library could not be
// read), there is none to speak of, but the chosen zov is as it was: an open
// only ever reads it.
const char* openLeftText(WindowShows shows) {
    // Both sentences start with a space because they are appended directly after a full stop.
    return shows == WindowShows::Library ? " The library shown is unchanged." : " The zov itself is as it was.";
}

}  // namespace

// Gives no cause, only the two likely ones. makerJobFailedText uses the same number for an open
// stopped by an unforeseen error.
std::string libraryNotOpenedText() {
    return errcode::withErrorNumber(
        "This zov could not be opened in the editor. It may be damaged, or it may not be a Thwackle zov.",
        kCannotOpenNumber);
}

// The fixed first sentence says what failed and workingCopyCause supplies the rest, so each string
// that helper returns has to start a new sentence and end with a full stop.
std::string workingCopyFailedText(const std::string& program, const maker::WorkingCopyFailure& failure) {
    return errcode::withErrorNumber(
        program + " could not make a working copy of this zov. " + workingCopyCause(program, failure),
        kWorkingCopyNumber);
}

std::string pathOutOfReachText(const std::string& program, const std::string& path, const std::string& folder,
                               PathUse use) {
    // Written without a subject for the path itself, so the same clause fits after "could not be
    // saved", "read" or "opened". None of the three texts carries an error number.
    const std::string cause = "the permissions of the folder " + folder + " stop " + program +
                              " from looking inside it (this user may not search it).";
    switch (use) {
        case PathUse::Save:
            return path + " could not be saved: " + cause +
                   " Choose a file in another folder, or ask for search permission on that one." +
                   kEarlierFileUnchanged;
        case PathUse::Import:
            return path + " could not be read: " + cause +
                   " It was skipped. Ask for search permission on that folder, or import a copy from another place.";
        // Opening is handled after the switch, which leaves a return on the path of any value the
        // cases do not name.
        case PathUse::Open: break;
    }
    return path + " could not be opened: " + cause +
           " Ask for search permission on that folder, or open a copy of the zov from another place.";
}

// Listing a folder needs read permission on it, while reaching a file inside needs search
// permission. A folder may grant one without the other, which is why this text asks for a
// different right than pathOutOfReachText does.
std::string importFolderNotListedText(const std::string& program, const std::string& path, const std::string& folder) {
    return path + " could not be read: the permissions of the folder " + folder + " stop " + program +
           " from listing what it holds (this user may not read it). It was skipped. Ask for read permission on that "
           "folder, or import a copy from another place.";
}

// Shares its number with the save texts about unreadable audio, since the cause is the same and
// only the moment differs.
std::string sampleNotEditableText() {
    return errcode::withErrorNumber("This sample's audio could not be read.", kAudioUnreadableNumber);
}

// The number of samples decides the ending: 1 gives "1 sample.", while 0 and 2 give "0 samples."
// and "2 samples."
std::string zovEditAnalysisFailedText(std::uint32_t count) {
    std::string text = "Could not analyze " + std::to_string(count);
    text += count == 1 ? " sample." : " samples.";
    text += " No samples were moved.";
    return errcode::withErrorNumber(text, kAnalysisFailedNumber);
}

std::string makerSaveFailedText(MakerSaveFailure failure) {
    using errcode::withErrorNumber;
    // The first two cases are things the user can put right in the editor or a limit of the format
    // support, so they carry no number; the other three do.
    switch (failure) {
        case MakerSaveFailure::NoSamples: return "Import samples before saving the zov.";
        case MakerSaveFailure::CustomChannel:
            return "ZOV Rudod supports Direct and Room A, B and C. This file contains a custom channel.";
        case MakerSaveFailure::AudioUnreadable:
            return withErrorNumber("One sample's audio could not be read, so the zov was not saved.",
                                   kAudioUnreadableNumber);
        case MakerSaveFailure::NotSaved:
            return withErrorNumber("These edits could not be saved as a zov. Nothing was written.", kNotSavedNumber);
        case MakerSaveFailure::CannotWrite:
            return withErrorNumber("The zov could not be saved there. Check that the folder can be written to and "
                                   "the disk has free space. Any earlier file with that name is unchanged.",
                                   kCannotWriteNumber);
        // A value without a case gives an empty string. Because of this default label, compilers'
        // usual warning about an unhandled enumerator stays silent, so a new failure kind has to
        // be added here by hand.
        default: return {};
    }
}

// Says "written for" the target rather than "written to" it: the check comes before the earlier
// file is replaced, which is what lets the text end by calling that file unchanged.
std::string makerSaveReadBackText(const std::string& target, const std::string& folder, int error) {
    return errcode::withErrorNumber("The zov written for " + target + " could not be read back to check it: " +
                                        systemReason(error) + ". The disk or share that holds " + folder +
                                        " failed to deliver the bytes just written; check it, or save in a folder "
                                        "on another disk." +
                                        kEarlierFileUnchanged,
                                    kCannotWriteNumber);
}

// Builds the text in a fixed order: the cause, disk advice if the error is EIO, the state of the
// zov, then what the interrupted task left undone.
std::string workingCopyReadFailedText(const std::string& program, const std::string& folder, int error,
                                      WorkingCopyUse use) {
    std::string text = program + " could not read its working copy of this zov in " + folder + ": " +
                       systemReason(error) + ".";
    // EIO alone points at the disk. For other errors the system's reason stands without advice.
    if (error == EIO)
        text += " The disk or share that holds that folder failed to deliver bytes written there; check it, or set "
                "TMPDIR to a folder on another disk.";
    text += " The zov itself is as it was.";
    switch (use) {
        case WorkingCopyUse::Analysis: text += " No samples were moved."; break;
        case WorkingCopyUse::Edit: text += " The sample is as it was."; break;
        // The constant is wrapped in a std::string because a literal and a character pointer
        // cannot be joined with +.
        case WorkingCopyUse::Save: text += " Nothing was saved." + std::string(kEarlierFileUnchanged); break;
    }
    return errcode::withErrorNumber(text, kWorkingCopyNumber);
}

// Has no error number, because the zov did open: this is a notice about the part that was lost,
// not a refusal.
std::string workingCopyFooterUnreadText(const std::string& folder, int error) {
    return "The disk or share that holds " + folder + " failed to deliver part of the working copy of this zov (" +
           systemReason(error) +
           "): its footer could not be read, and the zov was opened from the rest of it. Check that disk, or set "
           "TMPDIR to a folder on another disk.";
}

// With listing true the path is a folder whose contents could not be read; with false it is an
// entry that could not be examined. For a folder and EACCES the text runs "<path> could not be
// listed: Permission denied. What it holds was left out." where the C library words it so.
std::string importEntryUnreadableText(const std::string& path, int error, bool listing) {
    std::string text = path + (listing ? " could not be listed: " : " could not be looked at: ") + systemReason(error) + ".";
    if (error == EIO)
        text += listing ? " The disk or share that holds it failed to say what the folder holds, so what is in it was "
                          "left out; check it, or import a copy kept elsewhere."
                        : " The disk or share that holds it failed to answer, so it was left out; check it, or import "
                          "a copy kept elsewhere.";
    else
        text += listing ? " What it holds was left out." : " It was left out.";
    return errcode::withErrorNumber(text, kUnreadableNumber);
}

std::string makerSavePathTooLongText() {
    return errcode::withErrorNumber("The zov could not be saved there because the path is too long for the file "
                                    "system. Choose a shorter file name or folder. Any earlier file with that name "
                                    "is unchanged.",
                                    kCannotWriteNumber);
}

// Explains a failed write by its errno value and names the folder. An empty result means this
// function has no words for that error, so a caller has to test for it before showing the text.
std::string makerSaveCauseText(int error, const std::string& folder) {
    std::string cause;
    switch (error) {
        case EFBIG:
            // Each cause continues the sentence "The zov could not be saved in <folder>: ", so it
            // starts in lower case and ends with a full stop.
            cause = std::string("it is ") + kFileSizeLimitCause + ". Raise the limit (ulimit -f unlimited) and save again.";
            break;
        case ENOSPC:
            cause = std::string(kDiskFullCause) + ". Free some space on that disk, or save in a folder on another disk.";
            break;
        case EDQUOT:
            cause = std::string(kQuotaCause) + ". Free some of your space, or save in a folder on another disk.";
            break;
        case EROFS:
            cause = "it is on a read-only file system. Save in a folder on another disk, or mount that one for "
                    "writing.";
            break;
        case EACCES:
            cause = "this user may not write to that folder. Choose another folder, or ask for write permission on "
                    "that one.";
            break;
        case EIO:
            // The system's reason is quoted only here, since the other cases already say in plain
            // words what it would.
            cause = "the disk or share that holds it failed (" + systemReason(error) +
                    "). Check it, or save in a folder on another disk.";
            break;
        // Kept apart from EACCES because ordinary write permission may be in order: on Linux, for
        // instance, a file marked immutable gives EPERM, and granting write permission would not
        // help.
        case EPERM:
            cause = "the system does not permit this user to write there (the folder or the file it would replace is "
                    "protected against changes). Choose another folder, or ask whoever protected it.";
            break;
        default: return {};
    }
    return errcode::withErrorNumber("The zov could not be saved in " + folder + ": " + cause + kEarlierFileUnchanged,
                                    kCannotWriteNumber);
}

// Uses steps of 1024 and at most one decimal. 1536 gives whole 1 and tenth 512 * 10 / 1024 = 5, so
// "1.5 KB"; 1048576 moves up one unit and gives "1 MB".
std::string readableByteSize(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    std::uint64_t unit = 1024;
    std::size_t index = 0;
    // Moves up while at least 1024 of the current unit fit. The test on index comes first and
    // stops at TB, so larger counts stay in TB with a long whole part instead of running past the
    // table.
    while (index + 1 < std::size(kUnits) && bytes / unit >= 1024) {
        unit *= 1024;
        ++index;
    }
    // Tenths of the unit, cut: the whole part first, so that nothing
    // overflows for the largest counts.
    const std::uint64_t whole = bytes / unit;
    // The remainder is less than the unit, at most 2^40, so ten times it stays far below 2^64.
    // Cutting keeps 1048575 at "1023.9 KB" instead of rounding it up to 1024.
    const std::uint64_t tenth = (bytes % unit) * 10 / unit;
    std::string text = std::to_string(whole);
    // A zero tenth is dropped, so a whole number need not be exact: 1030 bytes also read "1 KB".
    if (tenth != 0) text += "." + std::to_string(tenth);
    return text + " " + kUnits[index];
}

// The same error, EFBIG, can come from the process's limit or from the file system, and the
// remedies are opposite: another folder helps only with the second. The optional tells which one
// applies.
std::string desktopSaveTooLargeText(const std::string& program, const std::string& folder,
                                    std::optional<std::uint64_t> limitBytes) {
    std::string cause;
    // Tests whether a limit was given, not its size: a limit of 0 would still be reported, as "0
    // bytes".
    if (limitBytes) {
        cause = "it is larger than " + readableByteSize(*limitBytes) + ", the largest file " + program +
                " may write (the file-size limit, ulimit -f, that it was started with, which a running program "
                "cannot raise). " +
                program + " cannot write a file that large in any folder: save a smaller library (fewer or shorter "
                          "samples), or start " +
                program + " again with a higher limit.";
    } else {
        cause = "it is larger than the file system there can hold in one file. Save in a folder on another disk.";
    }
    return errcode::withErrorNumber("The zov could not be saved in " + folder + ": " + cause + kEarlierFileUnchanged,
                                    kCannotWriteNumber);
}

// For a target that could not be examined or replaced, as opposed to a write that failed. It
// therefore names the target as well as the folder and quotes the system's reason.
std::string makerSaveNotPutInPlaceText(const std::string& target, const std::string& folder, int error) {
    return errcode::withErrorNumber("The zov could not be saved in " + folder + ": " + target +
                                        " could not be looked at or replaced (" + systemReason(error) +
                                        "). Check the disk or share that holds it, or save in a folder on another "
                                        "disk." + kEarlierFileUnchanged,
                                    kCannotWriteNumber);
}

// Leaves out kEarlierFileUnchanged on purpose: the file there is a new one, and the sentence says
// itself that it was left alone.
std::string makerSaveTargetTakenText(const std::string& target) {
    return errcode::withErrorNumber(target + " appeared while the zov was being saved and was left as it is, so "
                                             "nothing was saved. Save again to choose whether to replace it.",
                                    kCannotWriteNumber);
}

// In a sticky folder a user may create files yet not replace another user's. Write permission is
// thus not the obstacle, and a different name in the same folder is enough.
std::string makerSaveStickyFolderText(const std::string& target, const std::string& folder) {
    return errcode::withErrorNumber(
        "The zov could not replace " + target + ": that file belongs to another user, and in the folder " + folder +
            " (a folder with the sticky bit, as /tmp has) only a file's owner or the folder's may replace it. Save "
            "under another name, or ask that user to remove the file." +
            kEarlierFileUnchanged,
        kCannotWriteNumber);
}

std::string makerSaveOutOfMemoryText() {
    return errcode::withErrorNumber("These edits could not be saved as a zov because the memory ran out. Nothing "
                                    "was written. Close other programs and save again.",
                                    kNotSavedNumber);
}

// The switch has no default, so a compiler can warn when a new use gets no sentence. Such a use
// would otherwise show the number with no message before it.
std::string outOfMemoryText(MemoryUse use) {
    std::string text;
    switch (use) {
        case MemoryUse::Open:
            text = "This zov could not be opened because the memory ran out. The zov itself is as it was. Close "
                   "other programs and open it again.";
            break;
        case MemoryUse::Analysis:
            text = "The samples could not be analyzed because the memory ran out. No samples were moved. Close "
                   "other programs and sort again.";
            break;
        case MemoryUse::Edit:
            text = "This sample's audio could not be read because the memory ran out. The sample is as it was. "
                   "Close other programs and try again.";
            break;
    }
    return errcode::withErrorNumber(text, kOutOfMemoryNumber);
}

// States that nothing was added, so an import that reports this must not leave some of its files
// on the page.
std::string makerImportOutOfMemoryText() {
    return errcode::withErrorNumber("The files could not be imported because the memory ran out. Nothing was "
                                    "added. Close other programs, or import fewer files at a time.",
                                    kNotSavedNumber);
}

std::string makerJobFailedText(DesktopJob job, const std::string& cause, WindowShows shows) {
    // Starts with a space and ends with a full stop, to fit between "could not be ..." and the
    // sentence on what was left alone. An empty cause reads "(it gave no reason)" instead of an
    // empty pair of parentheses.
    const std::string why = " because of an error this program did not foresee (" +
                            (cause.empty() ? std::string("it gave no reason") : cause) + ").";
    switch (job) {
        case DesktopJob::Open:
            // Only an open uses shows: a failed import or save has a fixed statement of what it
            // left as it was.
            return errcode::withErrorNumber("The zov could not be opened" + why + openLeftText(shows) +
                                                " Try again, and report this error if it happens again.",
                                            kCannotOpenNumber);
        case DesktopJob::Import:
            return errcode::withErrorNumber("The files could not be imported" + why +
                                                " Nothing was added. Try again, and report this error if it "
                                                "happens again.",
                                            kNotSavedNumber);
        case DesktopJob::Save:
            break;
    }
    return errcode::withErrorNumber("These edits could not be saved as a zov" + why + kEarlierFileUnchanged +
                                        " Try again, and report this error if it happens again.",
                                    kNotSavedNumber);
}

// Names the one sample at fault, which the AudioUnreadable text of makerSaveFailedText does not;
// both carry the same number.
std::string makerSampleUnreadableText(const std::string& sampleName, std::uint64_t uid) {
    return errcode::withErrorNumber("The audio of sample \"" + sampleName + "\" (uid " + std::to_string(uid) +
                                        ") could not be read, so the zov was not saved.",
                                    kAudioUnreadableNumber);
}

// Numbered as an unsaved edit, not as unreadable audio: the samples were read, but their values
// cannot be stored. For scale, 120 dB is an amplitude factor of 10^(120/20), or 1,000,000.
std::string makerSampleNotStorableText(const std::string& sampleName, std::uint64_t uid, bool notFinite) {
    return errcode::withErrorNumber("The audio of sample \"" + sampleName + "\" (uid " + std::to_string(uid) +
                                        (notFinite ? ") holds values that are not numbers"
                                                   : ") holds values too large to store (over 120 dB above full "
                                                     "scale)") +
                                        ", so the zov was not saved. Replace or delete the sample.",
                                    kNotSavedNumber);
}

// Advises a lower gain only for values that are too large; scaling a value that is not a number
// leaves it not a number.
std::string editTooLoudText(const std::string& sampleName, bool notFinite) {
    return "The edit of " + sampleName +
           (notFinite ? " would give its audio values that are not numbers, so it was not applied."
                      : " would make its audio's values too large to store (over 120 dB above full scale), so it "
                        "was not applied. Lower the gain.");
}

// Gives one line for one file of an import. The cases share a few numbers by kind of fault, and
// readError is read for ReadFailed alone; the other kinds ignore it.
std::string makerFileLine(const std::string& fileName, MakerFileFailure kind, const std::string& readError) {
    using errcode::withErrorNumber;
    switch (kind) {
        case MakerFileFailure::Unreadable:
            return withErrorNumber(fileName + " could not be read as audio and was left out.", kUnreadableNumber);
        case MakerFileFailure::WrongFormat:
            return withErrorNumber(
                fileName + " was left out. ZOV Rudod imports mono or stereo audio recorded at 8 kHz to 384 kHz.",
                kWrongFormatNumber);
        case MakerFileFailure::TooLong:
            // The 256 MB is written out in the text, so a change to the limit that the import
            // applies has to be repeated here.
            return withErrorNumber(fileName + " is too long to import. A sample can hold up to 256 MB of audio.",
                                   kTooLongNumber);
        case MakerFileFailure::Damaged:
            return withErrorNumber(fileName + " contains damaged audio and was left out.", kDamagedNumber);
        case MakerFileFailure::Silent:
            return withErrorNumber(fileName + " is silent and was left out.", kSilentNumber);
        // Damage of another kind, numbered as damage: the values are numbers,
        // but no library could store them.
        case MakerFileFailure::TooLoud:
            return withErrorNumber(fileName +
                                       " was left out: its audio values are too large to store (over 120 dB above "
                                       "full scale).",
                                   kDamagedNumber);
        // A shape of another kind, numbered as one: the file is audio, but
        // there is none of it.
        case MakerFileFailure::NoAudio:
            return withErrorNumber(fileName + " was left out: it holds no audio.", kWrongFormatNumber);
        // Said as a library whose read fails is said: the disk or share is
        // where the user must look, and another read may well succeed.
        case MakerFileFailure::ReadFailed:
            // readError must come without a full stop, as one is added after it. If it is empty,
            // the line reads "could not be read: a read failed."
            return withErrorNumber(fileName + " could not be read: " +
                                       (readError.empty() ? std::string("a read failed") : readError) +
                                       ". The disk or share that holds it failed to deliver its bytes, so it was "
                                       "left out; check it, or import a copy kept elsewhere.",
                                   kUnreadableNumber);
        // Numbered as a file that could not be read: the cause is named so
        // that the user fetches the file again rather than blaming its format.
        case MakerFileFailure::CutShort:
            return withErrorNumber(fileName +
                                       " ends early: the file was cut short (as a copy or download that did not "
                                       "finish leaves it), so it was left out.",
                                   kUnreadableNumber);
        // A shape of another kind, numbered as one: each stream would do, but
        // not the two as one sample.
        case MakerFileFailure::LinksDiffer:
            return withErrorNumber(fileName +
                                       " was left out: it chains Ogg streams that differ in channel count or sample "
                                       "rate, and a sample has one of each.",
                                   kWrongFormatNumber);
        // Carries no number, as does NotAudio: nothing is wrong with the file's contents as far as
        // these two know.
        case MakerFileFailure::AlreadyOnPage: return fileName + " is already on this page.";
        // Taken by its name alone: the file may well be audio under an ending
        // no format claims (.aifc, .wave), and a new name is all it needs. The
        // endings are the registered formats' (AudioReader's extensions).
        case MakerFileFailure::NotAudio:
            return fileName +
                   " was skipped: its ending is not one the import reads (.wav, .bwf, .aiff, .aif, .flac, .ogg, "
                   ".mp3). If it holds audio, rename it to one of these.";
        // An unlisted kind gives an empty line, so a caller can tell that there is nothing to
        // show.
        default: return {};
    }
}

// Concerns the sum, not one file: three files of 200 MB each stay under the 256 MB a sample may
// hold, yet together they make 600 MB and exceed this limit.
std::string makerBatchTooLargeText() {
    return errcode::withErrorNumber("The selection holds more than 512 MB of audio. Import fewer files at a time.",
                                    kBatchTooLargeNumber);
}

}  // namespace tw6::core::usertext
