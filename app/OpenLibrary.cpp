#include "app/OpenLibrary.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/HitDecode.h"
#include "editing/FailureTexts.h"
#include "editing/ScratchFiles.h"
#include "format/Container.h"
#include "format/Provenance.h"
#include "format/Zov6Reader.h"
#include "legacy/LegacyImport.h"

namespace tw6::maker {

namespace {

// The head of a converted legacy sample, as every desktop open reads it.
constexpr std::uint32_t kLegacyHeadMs = 250;

// Copies the chosen file into the working copy; a file of the working
// copy's name that is already there (in the program's private folder) is
// replaced.
bool copyIntoWorkingCopy(const juce::File& chosen, const juce::File& workingCopy) {
    const int in = openRegularFileToCopy(chosen.getFullPathName().toStdString());
    if (in < 0) return false;
    const std::string copyPath = workingCopy.getFullPathName().toStdString();
    if (::unlink(copyPath.c_str()) != 0 && errno != ENOENT) {
        ::close(in);
        return false;
    }
    const int out = ::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    bool ok = out >= 0 && copyFileContents(in, out);
    ::close(in);
    if (out >= 0 && ::close(out) != 0) ok = false;
    return ok;
}

}  // namespace

std::string workingCopyFailedText() {
    return core::errcode::withErrorNumber(
        "ZOV Rudod could not make a working copy of this zov. Check that your disk has free space.",
        kWorkingCopyErrorNumber);
}

std::string openFailedText() {
    return core::errcode::withErrorNumber(
        "This zov could not be opened in the editor. It may be damaged, or it may not be a Thwackle zov.",
        kOpenErrorNumber);
}

std::string workingCopyFolder() {
    return privateScratchFolder(
        juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName().toStdString(),
        kDesktopWorkingCopyPrefix);
}

std::shared_ptr<juce::TemporaryFile> makeWorkingCopy() {
    // Only ever in the program's own folder, and not at all when that is not
    // what it must be (a link, another user's): a working copy holds the
    // user's recordings. Copies of runs that were killed outright go first.
    const std::string folderPath = workingCopyFolder();
    if (!preparePrivateScratchFolder(folderPath)) return nullptr;
    sweepStaleWorkingCopies(folderPath);
    const juce::File folder(juce::String::fromUTF8(folderPath.c_str()));
    const juce::String prefix = juce::String(std::string(kDesktopWorkingCopyPrefix)) + juce::String(::getpid()) + "-";
    juce::File file;
    do {
        const auto random = static_cast<juce::uint32>(juce::Random::getSystemRandom().nextInt());
        file = folder.getChildFile(prefix + juce::String::toHexString(static_cast<juce::int64>(random)) + ".zov");
    } while (file.exists());
    // Listed for removal on an interrupt for as long as the copy lives; the
    // name carries this process's id, so nothing else is ever listed.
    const int listing = rememberScratchFile(file.getFullPathName().toStdString());
    return std::shared_ptr<juce::TemporaryFile>(new juce::TemporaryFile(file, file),
                                                [listing](juce::TemporaryFile* copy) {
                                                    delete copy;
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
    if (!copyIntoWorkingCopy(chosen, workingCopy)) {
        out.error = workingCopyFailedText();
        return out;
    }
    const std::string path = workingCopy.getFullPathName().toStdString();
    if (looksLikeZov6(workingCopy)) {
        auto opened = fmt::Zov6File::open(path, fmt::Zov6ReaderPolicy{});
        if (!opened.ok()) {
            out.error = openFailedText();
            return out;
        }
        const fmt::sign::Provenance kind = opened.value().provenance.kind;
        out.opened.signedSource = kind == fmt::sign::Provenance::Factory || kind == fmt::sign::Provenance::Publisher;
        out.opened.model = std::move(opened.value().model);
        return out;  // the file closes here, before the result is posted
    }
    out.opened.legacySource = true;
    auto converted = fmt::importLegacyZovFromPath(path, fmt::LegacyImportOptions{kLegacyHeadMs, false});
    if (!converted.ok()) {
        out.error = openFailedText();
        return out;
    }
    out.opened.model = std::move(converted.value().model);
    const std::string name = libraryNameFromPath(chosen.getFullPathName().toStdString());
    if (!name.empty()) out.opened.model.mtad.name = name;
    return out;
}

}  // namespace tw6::maker
