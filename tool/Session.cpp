#include "tool/Session.h"

#include "analysis/HitDecode.h"
#include "editing/FailureTexts.h"
#include "editing/FileKind.h"
#include "editing/MetadataRoom.h"
#include "editing/NewLibraryModel.h"
#include "editing/SaveFile.h"
#include "editing/ScratchFiles.h"
#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"
#include "format/AddressSpace.h"
#include "format/Container.h"
#include "format/Zov6Reader.h"
#include "legacy/LegacyImport.h"
#include "legacy/LegacyReader.h"
#include "legacy/Zov4BlobDecoder.h"
#include "tool/Cli.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tw6::maker::cli {

namespace fs = std::filesystem;
using ui::zovedit::logic::FilterState;
using ui::zovedit::logic::ZovEditModel;
using ui::zovedit::logic::ZovEditViewModel;

namespace {

// The legacy converter's settings for an opened file: the head length of a
// head-and-tail sample, and no payloads (audio is read from the working copy).
constexpr std::uint32_t kLegacyHeadMs = 250;

// A name that is already taken is never opened through, even in the
// program's own folder (it may be a link); the next counter is tried instead,
// this many times at most.
constexpr int kMaxNameAttempts = 64;

// Owner read and write only: a working copy holds the user's recordings.
constexpr mode_t kWorkingCopyMode = S_IRUSR | S_IWUSR;

std::atomic<std::uint32_t> gWorkingCopyCounter{0};

// The code of a working copy that could not be made names its cause, as a
// save's does: a copy that could not be written, or a folder for it that
// could not be made or used, is "write_failed" (the library is fine); only a
// library that could not be opened or read (a failing disk included), or a
// copy taken away while it was read, is "unreadable"; memory that ran out is
// the memory reply.
void failWorkingCopy(Failure& failure, const WorkingCopyFailure& why) {
    using Stage = WorkingCopyFailure::Stage;
    const int error = why.stage == Stage::Folder ? why.folderCheck.error : why.error;
    if (error == ENOMEM) return failOutOfMemory(failure);
    const bool written = why.stage == Stage::Folder || why.stage == Stage::Copy;
    fail(failure, written ? "write_failed" : "unreadable", core::usertext::workingCopyFailedText(kToolProgramName, why));
}

void failCannotOpen(Failure& failure) { fail(failure, "unreadable", core::usertext::libraryNotOpenedText()); }

// Removes a working copy and takes it off the interrupt list. Allocates
// nothing: it runs where memory ran out, and as a session goes.
void removeQuietly(const std::string& path) noexcept {
    ::unlink(path.c_str());
    forgetScratchFile(path);
}

}  // namespace

std::optional<WorkingCopy> makeWorkingCopy(const std::string& from, const std::function<std::string()>& nextName,
                                           WorkingCopyFailure* failure) {
    const auto failed = [&](WorkingCopyFailure::Stage stage, int error) {
        if (failure != nullptr) {
            failure->stage = stage;
            failure->error = error;
            failure->source = from;
        }
        return std::nullopt;
    };
    const int in = openRegularFileToCopy(from);
    if (in < 0) return failed(WorkingCopyFailure::Stage::Source, errno);
    WorkingCopy copy;
    int out = -1;
    for (int attempt = 0; attempt < kMaxNameAttempts && out < 0; ++attempt) {
        copy.path = nextName();
        // Created and listed for removal on an interrupt as one step.
        const InterruptsHeld held;
        out = createScratchFile(copy.path, kWorkingCopyMode, copy.lock);
        if (out >= 0) rememberScratchFile(copy.path);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return failed(WorkingCopyFailure::Stage::Copy, error);
    }
    errno = 0;
    CopyOutcome outcome = CopyOutcome::WriteFailed;
    try {
        if (::fchmod(out, kWorkingCopyMode) == 0) outcome = copyFileContents(in, out);
    } catch (...) {
        // Its buffer found no memory: neither the files nor the partial
        // copy outlive the failure.
        ::close(in);
        ::close(out);
        removeQuietly(copy.path);
        throw;
    }
    int error = errno;
    ::close(in);
    if (::close(out) != 0 && outcome == CopyOutcome::Copied) {
        outcome = CopyOutcome::WriteFailed;
        error = errno;
    }
    if (outcome != CopyOutcome::Copied) {
        // A write past the file-size limit (SIGXFSZ is ignored) or onto a
        // full disk ends here, and so does a library whose disk fails to
        // deliver its bytes; the partial copy goes.
        removeQuietly(copy.path);
        return failed(outcome == CopyOutcome::ReadFailed ? WorkingCopyFailure::Stage::Source
                                                         : WorkingCopyFailure::Stage::Copy,
                      error);
    }
    return copy;
}

namespace {

// The file name of a path without its last extension; a leading dot is part
// of the name, not an extension.
std::string stemOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return name;
}

// The readers below throw std::bad_alloc where memory ran out: that says
// nothing about the file, and the open stops with the memory reply.
// `footerReadError` receives the errno of a footer read the system failed.
std::optional<OpenedZov> readZov6(const std::string& path, int& footerReadError) {
    auto file = fmt::Zov6File::open(path, fmt::Zov6ReaderPolicy{});
    if (!file.ok()) {
        fmt::throwIfOutOfMemory(file.error());
        return std::nullopt;
    }
    footerReadError = file.value().footerReadError;
    OpenedZov opened;
    opened.model = file.value().model;
    const auto kind = file.value().provenance.kind;
    opened.signedSource = kind == fmt::sign::Provenance::Factory || kind == fmt::sign::Provenance::Publisher;
    return opened;
}

std::optional<OpenedZov> readLegacy(const std::string& copy, const std::string& original) {
    const zov::Zov4BlobDecoder decoder = fmt::makeZov4FlacBlobDecoder();
    zov::LegacyReadOptions options;
    options.computeNativePeaks = true;
    options.decoder = &decoder;
    zov::LegacyReadResult read = zov::readLegacyZov(copy, options);
    if (!read.file) {
        if (read.refusal == zov::kLegacyOutOfMemory) throw std::bad_alloc();
        return std::nullopt;
    }
    fmt::LegacyImportOptions importOptions;
    importOptions.headMs = kLegacyHeadMs;
    importOptions.encodePayloads = false;
    auto converted = fmt::importLegacyZov(*read.file, copy, importOptions);
    if (!converted.ok()) {
        fmt::throwIfOutOfMemory(converted.error());
        return std::nullopt;
    }
    OpenedZov opened;
    opened.model = std::move(converted.value().model);
    opened.legacySource = true;
    const std::string stem = stemOf(original);
    if (!stem.empty()) opened.model.mtad.name = stem;
    return opened;
}

}  // namespace

std::string expandHome(const std::string& path) {
    // No shell stands between a recipe and the tool, so "~" would otherwise
    // name a folder called "~" in the working directory. Only the user's own
    // home is meant: "~name" stays as written.
    if (path != "~" && path.rfind("~/", 0) != 0) return path;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return path;
    return std::string(home) + path.substr(1);
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(expandHome(path)), ec);
    if (ec) p = fs::path(path);
    return p.lexically_normal().string();
}

std::string workingCopyFolder() {
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec) {
        // The library refuses a folder that is not there; the folder the
        // environment names is still the one the user must hear about. The
        // same variables, in the same order, as the library reads them.
        temporary = "/tmp";
        for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != '\0') {
                temporary = absolute(value);
                break;
            }
        }
    }
    return privateScratchFolder(temporary.string(), kToolWorkingCopyPrefix);
}

std::string workingCopyPath() {
    const fs::path folder = workingCopyFolder();
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::uint32_t counter = gWorkingCopyCounter.fetch_add(1);
    // The identity tells this host's and namespace's copies from those of
    // runs elsewhere that share the folder (see editing/ScratchFiles.h).
    const std::string name = std::string(kToolWorkingCopyPrefix) + std::to_string(::getpid()) + "-" +
                             std::to_string(ticks) + "-" + std::to_string(counter) + "." + scratchIdentity() + ".zov";
    return (folder / name).string();
}

Session::Session(AudioReader audioReader) : reader(std::move(audioReader)), history(std::make_unique<History>()) {}

Session::~Session() {
    // The view model keeps its working copy open; close it before deleting.
    viewModel.reset();
    releaseWorkingCopies(std::string());
}

ZovEditModel& Session::editModel() { return viewModel->model; }
const ZovEditModel& Session::editModel() const { return viewModel->model; }

bool Session::open(const std::string& path, Failure& failure) {
    // Only a recipe's "open" can hold a NUL; a command line argument cannot.
    if (!checkPath(path, "open", failure)) return false;
    const std::string a = absolute(path);
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(a), ec) || ec) {
        const auto kind = notRegularFileKind(a);
        if (ec == std::errc::filename_too_long) {
            fail(failure, "not_found", "There is no zov at " + a + ": the path is too long for the file system.");
        } else if (ec && checkFailed(ec.value())) {
            // Something may well be there: the system failed to say. Said as
            // a library whose bytes it fails to deliver is said.
            WorkingCopyFailure why;
            why.stage = WorkingCopyFailure::Stage::Source;
            why.error = ec.value();
            why.source = a;
            failWorkingCopy(failure, why);
        } else if (auto blocked = kind ? outOfReachText(kToolProgramName, a, *kind, core::usertext::PathUse::Open) : std::nullopt) {
            // A folder on the way keeps the file from being looked at: the
            // user can only mend that by its permissions, so it is named,
            // under the reason an import gives the same folder.
            fail(failure, "out_of_reach", *blocked);
        } else if (kind && *kind != "a folder") {
            // Something is there: say what, as a save refused there does.
            fail(failure, "not_found", notAZovFileText(a, *kind));
        } else {
            fail(failure, "not_found", "There is no zov at " + a + ".");
        }
        return false;
    }
    // The copy goes only into the program's own folder, and nowhere when that
    // folder is not what it must be (someone's link, another user's): a
    // working copy holds the user's recordings. Copies of runs that were
    // killed outright are cleared from it first.
    WorkingCopyFailure why;
    why.folder = workingCopyFolder();
    why.source = a;
    why.folderCheck = preparePrivateScratchFolder(why.folder);
    if (!why.folderCheck) {
        why.stage = WorkingCopyFailure::Stage::Folder;
        failWorkingCopy(failure, why);
        return false;
    }
    sweepStaleWorkingCopies(why.folder);
    // Room for the copy's name before the copy exists: once made, it is in
    // the list its removal reads without another allocation, so memory that
    // runs out from here on cannot leave it behind.
    workingCopies.reserve(workingCopies.size() + 1);
    std::optional<WorkingCopy> copy = makeWorkingCopy(a, workingCopyPath, &why);
    if (!copy) {
        failWorkingCopy(failure, why);
        return false;
    }
    workingCopies.push_back(std::move(copy->path));
    const std::string w = workingCopies.back();
    workingCopyLocks[w] = std::move(copy->lock);

    // A copy that something else removed while it was read, or that its
    // folder's disk failed to read back, is no damage of the library: the
    // user hears what happened to the copy. (Where memory ran out, nothing
    // more is read.)
    auto dropCandidate = [&](bool askReadBack) {
        const bool gone = scratchFileRemoved(w);
        const int readBackError = !gone && askReadBack ? scratchReadError(w) : 0;
        removeQuietly(w);
        workingCopyLocks.erase(w);
        workingCopies.pop_back();
        if (!gone && readBackError == 0) return false;
        why.stage = gone ? WorkingCopyFailure::Stage::Gone : WorkingCopyFailure::Stage::ReadBack;
        why.error = readBackError;
        why.copy = w;
        failWorkingCopy(failure, why);
        return true;
    };
    std::optional<OpenedZov> opened;
    int footerReadError = 0;
    try {
        opened = lib::looksLikeZov6(w) ? readZov6(w, footerReadError) : readLegacy(w, a);
    } catch (const std::bad_alloc&) {
        dropCandidate(false);
        failOutOfMemory(failure);
        return false;
    } catch (const std::exception&) {
        opened.reset();
    }
    if (!opened) {
        if (!dropCandidate(true)) failCannotOpen(failure);
        return false;
    }
    std::shared_ptr<const fmt::Zov6Model> model;
    if (opened->legacySource) model = std::make_shared<const fmt::Zov6Model>(std::move(opened->model));
    if (!mount(std::move(model), w, failure)) {
        // Memory that ran out was said by the mount, and stays said.
        dropCandidate(failure.code == "unreadable");
        return false;
    }
    releaseWorkingCopies(w);
    // Either open of the copy may have done without its footer.
    if (footerReadError == 0 && viewModel->fileSource) footerReadError = viewModel->fileSource->file.footerReadError;
    openWarnings.clear();
    if (footerReadError != 0)
        openWarnings.push_back(core::usertext::workingCopyFooterUnreadText(fs::path(w).parent_path().string(),
                                                                           footerReadError));
    legacySource = opened->legacySource;
    sourcePath = a;
    protectedOriginalPath = opened->legacySource || opened->signedSource ? a : std::string();
    return true;
}

bool Session::createNew(const json::Value& newObject, Failure& failure) {
    if (newObject.kind != json::Value::Kind::Object) {
        fail(failure, "invalid", "\"new\" must be an object.");
        return false;
    }
    for (const auto& member : newObject.members) {
        bool known = false;
        for (const ParamSpec& p : newDocumentParams()) known = known || member.first == p.name;
        if (!known) {
            fail(failure, "invalid", "\"new\" has no field \"" + member.first + "\".");
            return false;
        }
    }
    Setup setup;
    if (!getString(newObject, "name", setup.name, true, failure)) return false;
    setup.name = trimmed(setup.name);
    if (setup.name.empty()) {
        fail(failure, "invalid", "The zov needs a name.");
        return false;
    }
    std::int64_t dynamics = 4, rooms = 0, articulations = 1;
    if (!getInt(newObject, "dynamics", dynamics, 1, 127, false, failure)) return false;
    if (!getInt(newObject, "rooms", rooms, 0, 3, false, failure)) return false;
    if (!getInt(newObject, "articulations", articulations, 1, 128, false, failure)) return false;
    if (!getString(newObject, "collection", setup.collection, false, failure)) return false;
    if (!getString(newObject, "description", setup.description, false, failure)) return false;
    std::vector<std::string> names;
    if (const json::Value* list = newObject.find("articulationNames")) {
        bool ok = list->kind == json::Value::Kind::Array;
        for (std::size_t i = 0; ok && i < list->items.size(); ++i) {
            ok = list->items[i].kind == json::Value::Kind::String;
        }
        if (!ok) {
            fail(failure, "invalid", "\"articulationNames\" must be an array of strings.");
            return false;
        }
        for (const json::Value& item : list->items) {
            std::string n = trimmed(item.text);
            if (!n.empty()) names.push_back(std::move(n));
        }
    }
    setup.dynamics = static_cast<std::int32_t>(dynamics);
    setup.rooms = static_cast<std::int32_t>(rooms);
    setup.articulations = static_cast<std::int32_t>(articulations);

    fmt::Zov6Model model = emptyModel(setup, {});
    auto& arts = model.mtad.articulations;
    for (std::size_t i = 0; i < names.size() && i < arts.size(); ++i) arts[i].name = names[i];
    // Refused here rather than by a save that would fail without saying why.
    std::vector<RecordText> texts = {collectionText(), descriptionText()};
    for (std::size_t i = 0; i < names.size() && i < arts.size(); ++i) texts.push_back(articulationNameText(i));
    if (auto refusal = metadataRefusal(model.mtad, texts, "these groups and articulations")) {
        fail(failure, "invalid", *refusal);
        return false;
    }
    fmt::Zov6Model previousBase = std::move(baseModel);
    baseModel = model;
    if (!mount(std::make_shared<const fmt::Zov6Model>(std::move(model)), std::string(), failure)) {
        baseModel = std::move(previousBase);  // a failed createNew changes nothing
        return false;
    }
    legacySource = false;
    sourcePath.clear();
    protectedOriginalPath.clear();
    openWarnings.clear();
    releaseWorkingCopies(std::string());
    return true;
}

bool Session::mount(std::shared_ptr<const fmt::Zov6Model> model, const std::string& path, Failure& failure) {
    std::unique_ptr<ZovEditViewModel> next;
    bool opened = false;
    try {
        next = std::make_unique<ZovEditViewModel>();
        next->model.sink = history.get();
        if (!path.empty() && !model) {
            next->openFile(path, fmt::Zov6ReaderPolicy{});
        } else {
            next->openLegacyModel(std::move(model), path);
        }
        // The open's own verdict is not enough: an edit model that could not be
        // built from the source leaves a failure behind while the source stays.
        opened = next->openState == 1 && next->failure.code == 0;
        // Memory that ran out while the file was read says nothing about it.
        if (next->failure.code == ui::zovedit::logic::kOutOfMemoryFailureCode) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        // Memory that ran out says nothing about the library.
        next.reset();
        failOutOfMemory(failure);
        return false;
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened) {
        next.reset();
        failCannotOpen(failure);
        return false;
    }
    ZovEditModel& m = next->model;
    const FilterState destination{0, 0};
    if (!(m.filter == destination)) {
        m.filter = destination;
        ++m.structureCount;
        m.countAllBands();
    }
    viewModel = std::move(next);
    history->clear();
    importedKeys.clear();
    saved = Info{};
    current = saved;
    hasDocument = true;
    return true;
}

bool Session::failWorkingCopyRead(core::usertext::WorkingCopyUse use, Failure& failure) const {
    const auto* source = viewModel ? viewModel->source() : nullptr;
    if (source == nullptr || source->path().empty()) return false;
    const std::string& copy = source->path();
    if (std::find(workingCopies.begin(), workingCopies.end(), copy) == workingCopies.end()) return false;
    const int error = scratchReadError(copy);
    if (error == 0) return false;
    fail(failure, "unreadable",
         core::usertext::workingCopyReadFailedText(kToolProgramName, fs::path(copy).parent_path().string(), error, use));
    return true;
}

json::Value Session::openWarningsJson() const {
    json::Value warnings = json::array();
    for (const std::string& w : openWarnings) warnings.push(json::string(w));
    return warnings;
}

void Session::releaseWorkingCopies(const std::string& keep) {
    std::vector<std::string> kept;
    for (std::string& path : workingCopies) {
        if (path == keep) {
            kept.push_back(std::move(path));
        } else {
            // Removed first, then unlocked: never a moment without a lock
            // while the name is there.
            removeQuietly(path);
            workingCopyLocks.erase(path);
        }
    }
    workingCopies = std::move(kept);
}

}  // namespace tw6::maker::cli
