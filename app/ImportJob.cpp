#include "app/ImportJob.h"

#include <algorithm>
#include <utility>

#include "editing/AudioReader.h"
#include "editing/FailureTexts.h"
#include "editing/ImportBatch.h"
#include "editing/ImportKeys.h"
#include "editing/SamplePreparation.h"
#include "format/FirstFailureRun.h"

namespace tw6::maker {

namespace {

using core::usertext::MakerFileFailure;
using core::usertext::makerFileLine;

juce::String lineFor(const juce::File& file, MakerFileFailure kind) {
    return juce::String::fromUTF8(makerFileLine(file.getFileName().toStdString(), kind).c_str());
}

}  // namespace

std::vector<juce::File> expandImportEntries(const std::vector<juce::File>& entries,
                                            const std::function<bool(const juce::File&)>& isAudio) {
    std::vector<juce::File> files;
    for (const juce::File& entry : entries) {
        if (entry.getFullPathName().isNotEmpty() && entry.isDirectory()) {
            // Hidden files are left out and hidden folders are not entered.
            // Links are followed, but never round a cycle: a folder holding a
            // link to itself would otherwise be walked forever.
            for (const juce::DirectoryEntry& found :
                 juce::RangedDirectoryIterator(entry, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                               juce::File::FollowSymlinks::noCycles)) {
                const juce::File f = found.getFile();
                if (isAudio(f)) files.push_back(f);
            }
        } else {
            files.push_back(entry);
        }
    }
    // A stable sort: it stays well-defined whatever the names compare as.
    std::stable_sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareNatural(b.getFullPathName(), false) < 0;
    });
    return files;
}

ImportResult runImportJob(const ImportJobInputs& inputs, const ImportLimits& limits, const std::atomic<bool>& cancel,
                          std::atomic<int>& progress) {
    ImportResult result;
    result.settings = inputs.settings;
    result.group = inputs.group;

    // The toolkit's formats are made here, on the worker thread, and used by
    // nothing else.
    cli::AudioFormats formats;
    const cli::AudioReader reader = formats.reader(limits.maxFileValues);
    const auto isAudio = [&reader](const juce::File& f) { return reader.isAudio(f.getFullPathName().toStdString()); };

    const std::vector<juce::File> files = expandImportEntries(inputs.files, isAudio);
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const juce::File& file : files) paths.push_back(file.getFullPathName().toStdString());

    ImportBatchInputs batchInputs;
    batchInputs.isAudio = reader.isAudio;
    batchInputs.read = reader.read;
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
            case ImportFileState::NotAudio: result.lines.add(lineFor(files[i], MakerFileFailure::NotAudio)); break;
            case ImportFileState::AlreadyImported:
                result.lines.add(lineFor(files[i], MakerFileFailure::AlreadyOnPage));
                break;
            case ImportFileState::Failed: result.lines.add(lineFor(files[i], outcome.failure)); break;
            case ImportFileState::OverBatch:
                result.lines.add(juce::String::fromUTF8(core::usertext::makerBatchTooLargeText().c_str()));
                break;
            case ImportFileState::Prepared: result.samples.push_back(std::move(outcome.sample)); break;
        }
    }
    return result;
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
