#include "app/ImportJob.h"

#include <algorithm>
#include <utility>

#include "editing/FailureTexts.h"
#include "editing/ImportKeys.h"
#include "editing/SamplePreparation.h"
#include "tool/AudioReader.h"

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
    const lib::hitsort::CancelCheck cancelCheck = [&cancel] { return cancel.load(); };

    std::set<std::string> batchKeys;
    std::uint64_t totalBytes = 0;
    for (const juce::File& file : files) {
        if (cancel.load()) {
            result.cancelled = true;
            break;
        }
        const std::string path = file.getFullPathName().toStdString();
        if (!isAudio(file)) {
            result.lines.add(lineFor(file, MakerFileFailure::NotAudio));
            continue;
        }
        // A key met once stays met, so a second copy of a path in one
        // selection is refused even when the first copy failed.
        const std::string key = importKey(path, inputs.channelId, inputs.articulationId);
        if (!batchKeys.insert(key).second || inputs.liveKeys.count(key) != 0) {
            result.lines.add(lineFor(file, MakerFileFailure::AlreadyOnPage));
            continue;
        }

        MakerFileFailure kind = MakerFileFailure::Unreadable;
        bool failed = false;
        Sample sample;
        auto decoded = reader.read(path, kind);
        if (!decoded.ok()) {
            failed = true;
        } else {
            auto prepared = prepareSample(std::move(decoded.value()), inputs.settings, cancelCheck, &kind);
            if (prepared.ok()) sample = std::move(prepared.value());
            else failed = true;
        }
        // A cancel seen now drops this file too, whatever became of it.
        if (cancel.load()) {
            result.cancelled = true;
            break;
        }
        if (failed) {
            result.lines.add(lineFor(file, kind));
            progress.fetch_add(1);
            continue;
        }
        totalBytes += static_cast<std::uint64_t>(sample.pcm.size()) * sizeof(float);
        if (totalBytes > limits.maxSelectionBytes) {
            result.lines.add(juce::String::fromUTF8(core::usertext::makerBatchTooLargeText().c_str()));
            break;
        }
        result.samples.push_back(std::move(sample));
        progress.fetch_add(1);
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
