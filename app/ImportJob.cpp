#include "app/ImportJob.h"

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
#include "editing/SamplePreparation.h"
#include "editing/Utf8Repair.h"
#include "format/FirstFailureRun.h"

namespace tw6::maker {

namespace {

using core::usertext::MakerFileFailure;
using core::usertext::makerFileLine;

// Report lines name the file as the library would: its bytes made valid UTF-8.
juce::String lineFor(const std::string& path, MakerFileFailure kind) {
    const std::string name = text::validUtf8(std::filesystem::path(path).filename().string());
    return juce::String::fromUTF8(makerFileLine(name, kind).c_str());
}

bool hidden(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Every audio file below `folder`, walked by its byte names, so that a name
// that is not UTF-8 is found like any other. Links are followed, but a folder
// is entered once at most: a link back to a parent would otherwise be walked
// forever. Folders that cannot be read are passed over.
void walkFolder(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& isAudio,
                std::set<std::pair<dev_t, ino_t>>& entered, std::vector<std::string>& files) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !entered.emplace(st.st_dev, st.st_ino).second) return;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        if (hidden(path)) continue;
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            walkFolder(path, isAudio, entered, files);
        } else if (it->is_regular_file(typeError) && isAudio(path.string())) {
            files.push_back(path.string());
        }
    }
}

}  // namespace

std::vector<std::string> expandImportEntries(const std::vector<juce::File>& entries,
                                             const std::function<bool(const std::string&)>& isAudio) {
    std::vector<std::string> files;
    std::set<std::pair<dev_t, ino_t>> entered;
    for (const juce::File& entry : entries) {
        const std::string path = entry.getFullPathName().toStdString();
        if (!path.empty() && entry.isDirectory()) {
            walkFolder(path, isAudio, entered, files);
        } else {
            files.push_back(path);
        }
    }
    // Natural order of the names as shown; a stable sort stays well-defined
    // whatever they compare as.
    std::vector<std::pair<juce::String, std::string>> keyed;
    keyed.reserve(files.size());
    for (std::string& f : files) keyed.emplace_back(juce::String::fromUTF8(text::validUtf8(f).c_str()), std::move(f));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first.compareNatural(b.first, false) < 0;
    });
    files.clear();
    for (auto& k : keyed) files.push_back(std::move(k.second));
    return files;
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
    const std::vector<std::string> paths = expandImportEntries(inputs.files, reader.isAudio);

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
            case ImportFileState::NotAudio: result.lines.add(lineFor(paths[i], MakerFileFailure::NotAudio)); break;
            case ImportFileState::AlreadyImported:
                result.lines.add(lineFor(paths[i], MakerFileFailure::AlreadyOnPage));
                break;
            case ImportFileState::Failed: result.lines.add(lineFor(paths[i], outcome.failure)); break;
            case ImportFileState::OverBatch:
                result.lines.add(juce::String::fromUTF8(core::usertext::makerBatchTooLargeText().c_str()));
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
