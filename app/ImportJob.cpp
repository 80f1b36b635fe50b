#include "app/ImportJob.h"

#include "app/OpenLibrary.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <set>
#include <utility>

#include "editing/AudioReader.h"
#include "editing/FailureTexts.h"
#include "editing/ImportBatch.h"
#include "editing/ImportKeys.h"
#include "editing/ImportWalk.h"
#include "editing/FileKind.h"
#include "editing/SamplePreparation.h"
#include "editing/Utf8Repair.h"
#include "format/AddressSpace.h"
#include "format/FirstFailureRun.h"
#include "format/HeldMemory.h"

namespace tw6::maker {

namespace {

// Beside the array's own block: the heap's header and a page it may grow by.
constexpr std::size_t kLineGrowthSlackBytes = 4096 + 64;

using core::usertext::MakerFileFailure;
using core::usertext::makerFileLine;

// Report lines name the file as the library would: its bytes made valid UTF-8.
juce::String lineFor(const std::string& path, MakerFileFailure kind, const std::string& readError = {}) {
    const std::string name = text::validUtf8(std::filesystem::path(path).filename().string());
    return juce::String::fromUTF8(makerFileLine(name, kind, readError).c_str());
}

// Sorts `items` by their paths (`pathOf`) in natural order of the names as
// shown; a stable sort stays well-defined whatever they compare as.
template <class T, class PathOf>
void sortNaturally(std::vector<T>& items, PathOf pathOf) {
    std::vector<std::pair<juce::String, T>> keyed;
    keyed.reserve(items.size());
    for (T& item : items)
        keyed.emplace_back(juce::String::fromUTF8(text::validUtf8(pathOf(item)).c_str()), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first.compareNatural(b.first, false) < 0;
    });
    items.clear();
    for (auto& k : keyed) items.push_back(std::move(k.second));
}

// The report's array grows on the job's thread, by a realloc whose result
// the toolkit never looks at: on memory held for its growth, which takes
// the array to half as large again and eight more.
void addLine(juce::StringArray& lines, juce::String line) {
    const std::size_t grown = static_cast<std::size_t>(lines.size()) * 3 / 2 + 9;
    const fmt::HeldMemory held(grown * sizeof(juce::String) + kLineGrowthSlackBytes);
    lines.add(std::move(line));
}

}  // namespace

ExpandedImportEntries expandImportEntries(const std::vector<juce::File>& entries,
                                          const std::function<bool(const std::string&)>& isAudio) {
    // Links are followed, but a folder is entered once at most: a link back
    // to a parent would otherwise be walked forever. Folders are walked by
    // their byte names, so that a name that is not UTF-8 is found like any
    // other.
    ImportFolderWalk walk;
    walk.isAudio = isAudio;
    walk.followFolderLinks = true;
    for (const juce::File& entry : entries) {
        const std::string path = entry.getFullPathName().toStdString();
        if (!path.empty() && entry.isDirectory()) {
            walk.walk(path);
            continue;
        }
        // A file chosen in a folder that may be listed but not searched (a
        // file dialog lists it) cannot be opened: that folder is named,
        // rather than the file called unreadable audio.
        if (const auto kind = notRegularFileKind(path); kind && *kind == kOutOfReachKind) {
            if (const auto folder = unsearchableFolderOn(path)) {
                walk.outOfReach.push_back({path, *folder, false});
                continue;
            }
        }
        walk.files.push_back(path);
    }
    ExpandedImportEntries expanded{std::move(walk.files), std::move(walk.outOfReach), std::move(walk.unreadable)};
    sortNaturally(expanded.files, [](const std::string& path) -> const std::string& { return path; });
    sortNaturally(expanded.outOfReach, [](const OutOfReachEntry& e) -> const std::string& { return e.path; });
    sortNaturally(expanded.unreadable, [](const UnreadableEntry& e) -> const std::string& { return e.path; });
    return expanded;
}

namespace {

ImportResult walkImport(const ImportJobInputs& inputs, const ImportLimits& limits, const std::atomic<bool>& cancel,
                        std::atomic<int>& progress) {
    ImportResult result;
    result.settings = inputs.settings;
    result.group = inputs.group;

    // The toolkit's formats are made here, on the worker thread, and used by
    // nothing else.
    AudioFormats formats;
    const AudioReader reader = formats.reader(limits.maxFileValues);
    const ExpandedImportEntries expanded = expandImportEntries(inputs.files, reader.isAudio);
    const std::vector<std::string>& paths = expanded.files;
    // What the folders' permissions kept out of reach comes first: it was
    // never read.
    for (const OutOfReachEntry& blocked : expanded.outOfReach)
        addLine(result.lines, juce::String::fromUTF8(
            text::validUtf8(outOfReachImportText(kDesktopProgramName, blocked)).c_str()));
    for (const UnreadableEntry& failed : expanded.unreadable)
        addLine(result.lines, juce::String::fromUTF8(text::validUtf8(unreadableImportText(failed)).c_str()));

    ImportBatchInputs batchInputs;
    batchInputs.isAudio = reader.isAudio;
    batchInputs.read = reader.readReusing;
    batchInputs.keyOf = [&inputs](const std::string& path) {
        return importKey(path, inputs.channelId, inputs.articulationId);
    };
    batchInputs.liveKeys = inputs.liveKeys;
    batchInputs.settings = inputs.settings;
    batchInputs.maxBatchBytes = limits.maxSelectionBytes;
    batchInputs.cancel = &cancel;
    batchInputs.fileDone = [&progress] { progress.fetch_add(1); };
    batchInputs.workers = fmt::machineWorkerCount();
    ImportBatch batch = prepareImportBatch(paths, batchInputs);

    result.cancelled = batch.cancelled;
    for (std::size_t i = 0; i < batch.files.size(); ++i) {
        ImportFileOutcome& outcome = batch.files[i];
        switch (outcome.state) {
            case ImportFileState::NotAudio: addLine(result.lines, lineFor(paths[i], MakerFileFailure::NotAudio)); break;
            case ImportFileState::AlreadyImported:
                addLine(result.lines, lineFor(paths[i], MakerFileFailure::AlreadyOnPage));
                break;
            case ImportFileState::Failed:
                addLine(result.lines, lineFor(paths[i], outcome.failure, outcome.readError));
                break;
            case ImportFileState::OverBatch:
                addLine(result.lines, juce::String::fromUTF8(core::usertext::makerBatchTooLargeText().c_str()));
                break;
            case ImportFileState::Prepared: result.samples.push_back(std::move(outcome.sample)); break;
        }
    }
    return result;
}

}  // namespace

ImportResult runImportJob(const ImportJobInputs& inputs, const ImportLimits& limits, const std::atomic<bool>& cancel,
                          std::atomic<int>& progress) {
    try {
        return walkImport(inputs, limits, cancel, progress);
    } catch (const std::bad_alloc&) {
        // What the walk held is freed by now; the small result fits.
        ImportResult stopped;
        stopped.settings = inputs.settings;
        stopped.group = inputs.group;
        stopped.outOfMemory = true;
        return stopped;
    }
}

juce::String importFilePatterns(const juce::AudioFormatManager& formats) {
    juce::StringArray patterns;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i) {
        for (juce::String ext : formats.getKnownFormat(i)->getFileExtensions()) {
            ext = ext.trim();
            if (ext.isEmpty()) continue;
            const juce::String pattern = ext.startsWithChar('.') ? "*" + ext : "*." + ext;
            patterns.addIfNotAlreadyThere(pattern, true);
        }
    }
    return patterns.joinIntoString(";");
}

ImportChooserSetup importChooserSetup(bool folder, const juce::AudioFormatManager& formats) {
    using Browser = juce::FileBrowserComponent;
    if (folder) return {"Import sample folder", "*", Browser::openMode | Browser::canSelectDirectories};
    return {"Import samples", importFilePatterns(formats),
            Browser::openMode | Browser::canSelectFiles | Browser::canSelectMultipleItems};
}

}  // namespace tw6::maker
