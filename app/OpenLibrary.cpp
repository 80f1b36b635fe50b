#include "app/OpenLibrary.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/HitDecode.h"
#include "editing/FailureTexts.h"
#include "editing/FileKind.h"
#include "editing/SaveFile.h"
#include "editing/ScratchFiles.h"
#include "format/AddressSpace.h"
#include "format/Container.h"
#include "format/Provenance.h"
#include "format/Zov6Reader.h"
#include "legacy/LegacyImport.h"

namespace tw6::maker {

namespace {

// The head of a converted legacy sample, as every desktop open reads it.
constexpr std::uint32_t kLegacyHeadMs = 250;

// Owner read and write only: a working copy holds the user's recordings.
constexpr mode_t kWorkingCopyMode = S_IRUSR | S_IWUSR;

// Copies the chosen file into the working copy, which makeWorkingCopy made
// (empty, in the program's private folder) and whose lock its holder keeps.
bool copyIntoWorkingCopy(const juce::File& chosen, const juce::File& workingCopy, WorkingCopyFailure& failure) {
    failure.source = chosen.getFullPathName().toStdString();
    const int in = openRegularFileToCopy(failure.source);
    if (in < 0) {
        failure.stage = WorkingCopyFailure::Stage::Source;
        failure.error = errno;
        return false;
    }
    failure.stage = WorkingCopyFailure::Stage::Copy;
    const std::string copyPath = workingCopy.getFullPathName().toStdString();
    const int out = ::open(copyPath.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    errno = 0;
    CopyOutcome outcome = CopyOutcome::WriteFailed;
    try {
        if (out >= 0) outcome = copyFileContents(in, out);
    } catch (...) {
        // Its buffer found no memory: the files close before the failure
        // travels on, as an open retried many times would run out of them.
        ::close(in);
        if (out >= 0) ::close(out);
        throw;
    }
    failure.error = errno;
    // A library whose disk fails to deliver its bytes is named, not the
    // temporary folder.
    if (outcome == CopyOutcome::ReadFailed) failure.stage = WorkingCopyFailure::Stage::Source;
    ::close(in);
    bool ok = outcome == CopyOutcome::Copied;
    if (out >= 0 && ::close(out) != 0 && ok) {
        ok = false;
        failure.error = errno;
    }
    return ok;
}

}  // namespace

std::string workingCopyFailedText(const WorkingCopyFailure& failure) {
    return core::usertext::workingCopyFailedText(kDesktopProgramName, failure);
}

std::string openFailedText() { return core::usertext::libraryNotOpenedText(); }

std::string workingCopyFolder() {
    return privateScratchFolder(
        juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName().toStdString(),
        kDesktopWorkingCopyPrefix);
}

std::shared_ptr<juce::TemporaryFile> makeWorkingCopy(WorkingCopyFailure& failure) {
    // Only ever in the program's own folder, and not at all when that is not
    // what it must be (a link, another user's): a working copy holds the
    // user's recordings. Copies of runs that were killed outright go first.
    failure.folder = workingCopyFolder();
    failure.folderCheck = preparePrivateScratchFolder(failure.folder);
    if (!failure.folderCheck) {
        failure.stage = WorkingCopyFailure::Stage::Folder;
        return nullptr;
    }
    sweepStaleWorkingCopies(failure.folder);
    const juce::File folder(juce::String::fromUTF8(failure.folder.c_str()));
    const juce::String prefix = juce::String(std::string(kDesktopWorkingCopyPrefix)) + juce::String(::getpid()) + "-";
    juce::File file;
    auto lock = std::make_shared<ScratchLock>();
    int listing = -1;
    for (int fd = -1; fd < 0;) {
        const auto random = static_cast<juce::uint32>(juce::Random::getSystemRandom().nextInt());
        // The identity tells this host's and namespace's copies from those
        // of runs elsewhere that share the folder.
        file = folder.getChildFile(prefix + juce::String::toHexString(static_cast<juce::int64>(random)) + "." +
                                   juce::String(scratchIdentity()) + ".zov");
        // Made and listed for removal on an interrupt as one step; the name
        // carries this process's id, so nothing else is ever listed.
        const InterruptsHeld held;
        fd = createScratchFile(file.getFullPathName().toStdString(), kWorkingCopyMode, *lock);
        if (fd < 0 && errno != EEXIST) {
            failure.stage = WorkingCopyFailure::Stage::Copy;
            failure.error = errno;
            return nullptr;
        }
        if (fd >= 0) {
            listing = rememberScratchFile(file.getFullPathName().toStdString());
            ::close(fd);
        }
    }
    // The file goes before its lock: a sweep never finds it unlocked.
    return std::shared_ptr<juce::TemporaryFile>(new juce::TemporaryFile(file, file),
                                                [listing, lock](juce::TemporaryFile* copy) {
                                                    delete copy;
                                                    lock->release();
                                                    forgetScratchFile(listing);
                                                });
}

bool looksLikeZov6(const juce::File& file) { return lib::looksLikeZov6(file.getFullPathName().toStdString()); }

std::string libraryNameFromPath(const std::string& fullPath) {
    const std::size_t slash = fullPath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return name;
}

OpenOutcome openIntoWorkingCopy(const juce::File& chosen, const juce::File& workingCopy) {
    OpenOutcome out;
    const std::string chosenPath = chosen.getFullPathName().toStdString();
    // Something there that is no file is named, as a save refused there
    // names it; it is only looked at, so that a named pipe cannot block.
    if (const auto kind = notRegularFileKind(chosenPath)) {
        const auto blocked = outOfReachText(kDesktopProgramName, chosenPath, *kind, core::usertext::PathUse::Open);
        out.error = blocked ? *blocked : notAZovFileText(chosenPath, *kind);
        return out;
    }
    WorkingCopyFailure failure;
    failure.folder = workingCopy.getParentDirectory().getFullPathName().toStdString();
    const std::string path = workingCopy.getFullPathName().toStdString();
    // A copy that something else removed while it was in use, or that its
    // folder's disk failed to read back, is no damage of the library: the
    // user hears what happened to the copy.
    const auto failed = [&](bool copying) {
        if (scratchFileRemoved(path)) {
            failure.stage = WorkingCopyFailure::Stage::Gone;
            failure.copy = path;
            copying = true;
        } else if (const int readError = copying ? 0 : scratchReadError(path); readError != 0) {
            failure.stage = WorkingCopyFailure::Stage::ReadBack;
            failure.error = readError;
            copying = true;
        }
        out.error = copying ? workingCopyFailedText(failure) : openFailedText();
        return out;
    };
    // Memory that ran out while the copy was read says nothing about it.
    const auto outOfMemory = [&] {
        out.error = core::usertext::outOfMemoryText(core::usertext::MemoryUse::Open);
        return out;
    };
    if (!copyIntoWorkingCopy(chosen, workingCopy, failure)) return failed(true);
    if (looksLikeZov6(workingCopy)) {
        auto opened = fmt::Zov6File::open(path, fmt::Zov6ReaderPolicy{});
        if (!opened.ok() && fmt::isOutOfMemory(opened.error())) return outOfMemory();
        if (!opened.ok()) return failed(false);
        const fmt::sign::Provenance kind = opened.value().provenance.kind;
        out.opened.signedSource = kind == fmt::sign::Provenance::Factory || kind == fmt::sign::Provenance::Publisher;
        out.opened.model = std::move(opened.value().model);
        return out;  // the file closes here, before the result is posted
    }
    out.opened.legacySource = true;
    auto converted = fmt::importLegacyZovFromPath(path, fmt::LegacyImportOptions{kLegacyHeadMs, false});
    if (!converted.ok() && fmt::isOutOfMemory(converted.error())) return outOfMemory();
    if (!converted.ok()) return failed(false);
    out.opened.model = std::move(converted.value().model);
    const std::string name = libraryNameFromPath(chosen.getFullPathName().toStdString());
    if (!name.empty()) out.opened.model.mtad.name = name;
    return out;
}

}  // namespace tw6::maker
