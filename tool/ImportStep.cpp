// The "import" step: audio files and folders become samples of one channel
// and one articulation. Files are collected (folders recursively, hidden
// names passed over), put in natural order, decoded, prepared and placed in
// dynamic groups, by the hit analysis or in one named group; every file left
// out gets a reason in the result instead of failing the step. Files are
// read and prepared on every core, with the outcome of each one by one.
#include "tool/Session.h"

#include "editing/ImportBatch.h"
#include "editing/ImportKeys.h"
#include "editing/ImportPlacement.h"
#include "editing/ImportWalk.h"
#include "editing/LongPaths.h"
#include "editing/FailureTexts.h"
#include "editing/FileKind.h"
#include "editing/SaveFile.h"
#include "editing/SamplePreparation.h"
#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"
#include "format/FirstFailureRun.h"
#include "tool/References.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <new>
#include <set>
#include <utility>

namespace tw6::maker::cli {

namespace {

namespace fs = std::filesystem;
using core::usertext::MakerFileFailure;
using core::usertext::makerFileLine;
using ui::zovedit::logic::ZChip;
using ui::zovedit::logic::ZovEditModel;
using Kind = json::Value::Kind;

// The reason of a file or folder that a folder's permissions keep out of
// reach: it may be there, but this user may not look.
constexpr const char* kOutOfReachReason = "out_of_reach";

json::Value skippedEntry(const std::string& file, const std::string& reason, const std::string& message) {
    json::Value entry = json::object();
    entry.set("file", json::string(file));
    entry.set("reason", json::string(reason));
    entry.set("message", json::string(message));
    return entry;
}

// The channel or articulation to import into: the one named, or the only one.
std::optional<std::uint32_t> targetDef(const ZovEditModel& m, bool channels, const json::Value& step,
                                       Failure& failure) {
    const char* key = channels ? "channel" : "articulation";
    const auto& defs = m.defs(channels);
    if (const json::Value* ref = step.find(key)) return defRef(defs, m.displayOrder(channels), *ref, key, failure);
    if (defs.size() > 1) {
        fail(failure, "invalid",
             std::string("Name the \"") + key + "\" to import into; this zov has " + std::to_string(defs.size()) +
                 ".");
        return std::nullopt;
    }
    return 0u;
}

// A prepared file with the path it was collected under.
struct Prepared {
    Sample sample;
    std::string path;
};

}  // namespace

std::optional<json::Value> Session::stepImport(const json::Value& step, Failure& failure) {
    ZovEditModel& m = editModel();

    // ---- Parameters ----
    std::vector<std::string> named;
    const json::Value* files = step.find("files");
    if (files == nullptr) return none(failure, "invalid", "\"files\" is required.");
    if (files->kind == Kind::String) {
        named.push_back(files->text);
    } else if (files->kind == Kind::Array && !files->items.empty()) {
        for (const json::Value& item : files->items) {
            if (item.kind != Kind::String) return none(failure, "invalid", "\"files\" must list paths as strings.");
            named.push_back(item.text);
        }
    } else {
        return none(failure, "invalid", "\"files\" must be a path or a nonempty array of paths.");
    }
    for (const std::string& path : named)
        if (!checkPath(path, "files", failure)) return std::nullopt;
    const auto channel = targetDef(m, true, step, failure);
    if (!channel) return std::nullopt;
    const auto articulation = targetDef(m, false, step, failure);
    if (!articulation) return std::nullopt;
    std::int32_t group = -1;
    if (const json::Value* ref = step.find("group")) {
        const auto position = groupRef(*ref, failure);
        if (!position) return std::nullopt;
        group = *position;
    }
    ImportSettings settings;
    if (!importSettings(step, settings, failure)) return std::nullopt;

    // ---- Collecting ----
    json::Value skipped = json::array();
    std::vector<std::string> collected;
    for (const std::string& path : named) {
        const std::string a = absolute(path);
        // Looked at however long the path: a folder or file deep in a tree
        // is imported as one near the root is.
        struct stat status {};
        const int statError = statLongPath(a, status) == 0 ? 0 : errno;
        // What could not be looked at for want of memory is not missing.
        if (statError == ENOMEM) throw std::bad_alloc();
        if (statError == 0 && S_ISDIR(status.st_mode)) {
            // Links to folders are not followed: a folder named twice gives
            // repeats, and a link back to a parent no loop.
            ImportFolderWalk walk;
            walk.isAudio = reader.isAudio;
            walk.walk(a);
            collected.insert(collected.end(), walk.files.begin(), walk.files.end());
            std::stable_sort(walk.outOfReach.begin(), walk.outOfReach.end(),
                             [](const OutOfReachEntry& x, const OutOfReachEntry& y) {
                                 return naturalLess(x.path, y.path);
                             });
            for (const OutOfReachEntry& blocked : walk.outOfReach)
                skipped.push(skippedEntry(blocked.path, kOutOfReachReason,
                                          outOfReachImportText(kToolProgramName, blocked)));
            std::stable_sort(walk.unreadable.begin(), walk.unreadable.end(),
                             [](const UnreadableEntry& x, const UnreadableEntry& y) {
                                 return naturalLess(x.path, y.path);
                             });
            for (const UnreadableEntry& failed : walk.unreadable)
                skipped.push(skippedEntry(failed.path, "unreadable", unreadableImportText(failed)));
        } else if (statError == 0 && S_ISREG(status.st_mode)) {
            collected.push_back(a);
        } else if (checkFailed(statError)) {
            // It is there, but the system failed to say what it is.
            skipped.push(skippedEntry(a, "unreadable", unreadableImportText({a, statError, false})));
        } else if (const auto kind = notRegularFileKind(a)) {
            // Never opened: a FIFO would hold the run until a writer came. A
            // folder on the way that may not be searched hides what is there:
            // that folder is named, as the one the user can mend.
            const auto blocked = outOfReachText(kToolProgramName, a, *kind, core::usertext::PathUse::Import);
            const bool hidden = *kind == kOutOfReachKind;
            skipped.push(skippedEntry(a, hidden ? kOutOfReachReason : "not_found",
                                      blocked.value_or(fs::path(a).filename().string() + " is " + *kind +
                                                       (hidden ? "" : ", not a regular file,") + " and was skipped.")));
        } else {
            // Named whole: a path relative to where the run was started
            // shows where it was looked for.
            skipped.push(skippedEntry(a, "not_found", "There is no file or folder at " + a + "."));
        }
    }
    std::stable_sort(collected.begin(), collected.end(), naturalLess);

    // ---- Examining ----
    ImportBatchInputs batchInputs;
    batchInputs.isAudio = reader.isAudio;
    batchInputs.read = reader.readReusing;
    batchInputs.keyOf = [&](const std::string& p) { return importKeyAt(m, p, *channel, *articulation); };
    batchInputs.liveKeys = liveImportKeys(m, importedKeys);
    batchInputs.settings = settings;
    batchInputs.maxBatchBytes = importBatchBytes;
    batchInputs.workers = fmt::machineWorkerCount();
    ImportBatch batch = prepareImportBatch(collected, batchInputs);
    std::uint64_t alreadyCount = 0;
    std::vector<Prepared> prepared;
    for (std::size_t i = 0; i < batch.files.size(); ++i) {
        const std::string& p = collected[i];
        const std::string name = fs::path(p).filename().string();
        ImportFileOutcome& outcome = batch.files[i];
        switch (outcome.state) {
            case ImportFileState::NotAudio:
                skipped.push(skippedEntry(p, "not_audio", makerFileLine(name, MakerFileFailure::NotAudio)));
                break;
            case ImportFileState::AlreadyImported:
                skipped.push(skippedEntry(p, "already_imported", makerFileLine(name, MakerFileFailure::AlreadyOnPage)));
                ++alreadyCount;
                break;
            case ImportFileState::Failed:
                skipped.push(skippedEntry(p, fileFailureKind(outcome.failure), makerFileLine(name, outcome.failure, outcome.readError)));
                break;
            case ImportFileState::OverBatch:
                // This file and every later one are left for another import,
                // and each is listed, so that no file is left out without a word.
                for (std::size_t j = i; j < collected.size(); ++j)
                    skipped.push(skippedEntry(collected[j], "batch_too_large", core::usertext::makerBatchTooLargeText()));
                break;
            case ImportFileState::Prepared:
                prepared.push_back({std::move(outcome.sample), p});
                break;
        }
    }
    batch.files.clear();

    // ---- Groups ----
    const auto groups = static_cast<std::int32_t>(m.bands.size());
    std::vector<std::int32_t> placements(prepared.size(), group);
    std::uint64_t uncertain = 0;
    if (!prepared.empty() && group < 0) {
        std::vector<lib::hitsort::Measurement> measurements;
        measurements.reserve(prepared.size());
        for (const Prepared& item : prepared) measurements.push_back(item.sample.measurement);
        ImportPlacement placed = placeImports(m, *channel, *articulation, measurements);
        placements = std::move(placed.groups);
        uncertain = placed.unclear;
    }

    // ---- Adding ----
    json::Value samples = json::array();
    for (std::size_t k = 0; k < prepared.size(); ++k) {
        Prepared& item = prepared[k];
        Sample& s = item.sample;
        const std::int32_t position = placements[k] < 0 ? groups / 2 : placements[k];
        const std::uint64_t start = s.playbackStart, end = s.playbackEnd;
        const std::uint32_t audioChannels = s.channels;
        const double level = s.rms;
        const bool rateFits = s.rate > 0 && s.rate <= static_cast<std::uint32_t>(INT32_MAX);
        std::uint64_t uid = 0;
        if (rateFits && position < groups) {
            uid = viewModel->addExtractedSample(s.name, std::move(s.pcm), audioChannels, static_cast<int>(s.rate),
                                                level, *channel, *articulation, position, s.measurement, group >= 0,
                                                s.plainHash);
        }
        if (uid == 0) {
            skipped.push(skippedEntry(item.path, "refused", "The sample could not be added."));
            continue;
        }
        m.setSamplePlaybackRange(uid, start, end);
        importedKeys[importKeyAt(m, item.path, *channel, *articulation)] = uid;
        json::Value report = sampleJson(*m.liveChip(uid));
        report.set("file", json::string(item.path));
        samples.push(std::move(report));
    }

    // ---- Outcome ----
    const std::size_t added = samples.items.size();
    const std::size_t n = skipped.items.size();
    if (added == 0 && alreadyCount < n) {
        // The failed step's entry lists every file left out, as a result
        // would: the sentence sends the reader there, and a step after a
        // failed one never runs.
        fail(failure, "nothing_imported",
             "No sample was imported: " + std::to_string(n) + " file" + (n == 1 ? " was" : "s were") +
                 " skipped (the step's \"skipped\" list gives each file's reason). " +
                 skipped.items.front().find("message")->text);
        failure.details = json::object();
        failure.details.set("skipped", std::move(skipped));
        return std::nullopt;
    }
    if (added == 0 && n == 0 && collected.empty())
        return none(failure, "nothing_imported", "No audio file was found in what was named.");

    json::Value result = json::object();
    result.set("imported", json::number(static_cast<double>(added)));
    result.set("channel", json::string(m.channels[*channel].name));
    result.set("articulation", json::string(m.articulations[*articulation].name));
    result.set("placement", group < 0 ? json::string("auto-sorted by recorded hit level")
                                      : json::string("group " + std::to_string(group + 1) + " (" +
                                                     groupName(group) + ")"));
    result.set("uncertain", json::number(static_cast<double>(uncertain)));
    result.set("samples", std::move(samples));
    result.set("skipped", std::move(skipped));
    return result;
}

}  // namespace tw6::maker::cli
