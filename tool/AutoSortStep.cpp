// The auto-sort step: every sample that still needs a hit measurement is
// measured (from the audio the edit holds for it, else decoded from the
// library file), and then every sample not kept in place moves to the
// dynamic group its level belongs to, as one undoable command. The desktop
// runs the measuring on a worker thread against a library file that may
// change meanwhile; the tool runs the same jobs inline, so the checks that
// guard against a changed file matter here only when the working copy is
// touched from outside.
#include "tool/Session.h"

#include "analysis/HitDecode.h"
#include "analysis/HitMeasurement.h"
#include "editing/FailureTexts.h"
#include "editing/ZovEditViewModel.h"
#include "format/Container.h"
#include "format/Zov6Reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tw6::maker::cli {

namespace {

using ui::zovedit::logic::SampleAudioKey;
using ui::zovedit::logic::ZChip;
using ui::zovedit::logic::ZovEditModel;
using ui::zovedit::logic::ZovEditViewModel;
using Job = ZovEditViewModel::HitAnalysisJob;
using Item = ZovEditViewModel::HitAnalysisItem;

// Measuring passes before the step gives up on a library file that keeps
// changing under it.
constexpr int kMaxPasses = 3;

constexpr const char* kIdentityChanged = "Sample identity changed; reopen the ZOV before sorting";
constexpr const char* kSourceUnavailable = "Sample source changed or is unavailable";
constexpr const char* kChangedDuringAnalysis = "Sample source changed during analysis";
constexpr const char* kAudioMismatch = "Sample audio does not match its metadata";

// What identifies one state of the library file.
struct FileStatus {
    bool examined = false;
    bool directory = false;
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;  // seconds x 1e9 + the nanosecond part
};

FileStatus statusOf(const std::string& path) {
    FileStatus s;
    struct ::stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return s;
    s.examined = true;
    s.directory = S_ISDIR(st.st_mode);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.nanoseconds = s.seconds * 1000000000 + static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return s;
}

// The file as the job saw it: same size and modification time.
bool sameAsJob(const FileStatus& now, const Job& job) {
    return now.examined && now.size == job.fileSize && now.nanoseconds == job.modifiedNanoseconds;
}

int groupNumber(const ZovEditModel& m, std::uint32_t bandId) {
    const auto it = std::find(m.bandIds.begin(), m.bandIds.end(), bandId);
    return it == m.bandIds.end() ? -1 : static_cast<int>(it - m.bandIds.begin());
}

bool startsWithZov6Magic(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    unsigned char head[lib::kSniffBytes];
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return got == sizeof head &&
           std::memcmp(head, fmt::kSuperblockMagic.data(), fmt::kSuperblockMagic.size()) == 0;
}

// The audio the edit holds for the sample: its version in force, else the
// audio it was added with; none when its audio is in the library file.
std::shared_ptr<const ZovEditViewModel::AddedPcm> heldAudio(const ZovEditViewModel& vm, const ZChip& chip) {
    if (const auto held = vm.versions.find(chip.uid); held != vm.versions.end()) {
        if (chip.audioVersion < held->second.size() && held->second[chip.audioVersion].pcm)
            return held->second[chip.audioVersion].pcm;
    }
    if (const auto added = vm.addedPcm.find(chip.uid); added != vm.addedPcm.end()) return added->second;
    return nullptr;
}

Job buildJob(ZovEditViewModel& vm) {
    ZovEditModel& m = vm.model;
    Job job;
    job.generation = vm.sourceGeneration;
    if (m.attention.empty()) return job;
    if (const auto* source = vm.source()) job.path = source->path();
    if (!job.path.empty()) {
        const FileStatus s = statusOf(job.path);
        job.fileExists = s.examined;
        job.fileIsDirectory = s.directory;
        job.fileSize = s.size;
        job.modifiedSeconds = s.seconds;
        job.modifiedNanoseconds = s.nanoseconds;
    }
    // A copy: storing a cached measurement changes the set.
    std::vector<std::uint64_t> uids(m.attention.begin(), m.attention.end());
    std::sort(uids.begin(), uids.end());
    for (std::uint64_t uid : uids) {
        const ZChip* chip = m.chipByUid(uid);
        if (chip == nullptr) continue;
        const auto cached = vm.measurementCache.find(SampleAudioKey::of(*chip));
        if (cached != vm.measurementCache.end()) {
            m.setHitMeasurement(uid, cached->second);
            continue;
        }
        Item item;
        item.uid = uid;
        item.frames = chip->frames;
        item.playbackStart = chip->playbackStart;
        item.playbackEnd = chip->playbackEnd;
        item.audioVersion = chip->audioVersion;
        item.channels = static_cast<std::uint32_t>(chip->channels);
        item.rate = static_cast<std::uint32_t>(chip->rate);
        item.row = static_cast<std::int32_t>(chip->sourceRow) + 1;
        item.audio = heldAudio(vm, *chip);
        item.contentHash = chip->contentHash;
        item.measurement = lib::hitsort::Measurement{};
        job.items.push_back(std::move(item));
    }
    return job;
}

void measureItem(Item& item, const std::vector<float>& samples, std::uint32_t channels, std::uint32_t rate,
                 const lib::hitsort::CancelCheck& cancel) {
    if (channels == 0 || channels != item.channels || rate != item.rate ||
        samples.size() / channels != item.frames || samples.size() % channels != 0) {
        item.error = kAudioMismatch;
        return;
    }
    item.measurement = lib::hitsort::measure(samples, channels, static_cast<double>(rate), item.playbackStart,
                                             item.playbackEnd, cancel);
}

void runJob(Job& job) {
    const lib::hitsort::CancelCheck never = [] { return false; };
    std::string jobError;
    // A zov 6 file is opened once per pass: its rows map uids to row
    // numbers, and its samples are decoded through the open file rather than
    // by opening and checking the whole file again for every sample.
    std::optional<fmt::Zov6File> file;
    std::unordered_map<std::uint64_t, std::int32_t> rowOf;
    if (!job.path.empty() && startsWithZov6Magic(job.path)) {
        auto opened = fmt::Zov6File::open(job.path, fmt::Zov6ReaderPolicy{});
        if (opened.ok()) {
            file.emplace(std::move(opened.value()));
            const auto& samples = file->model.samples;
            for (std::size_t i = 0; i < samples.size(); ++i)
                rowOf.emplace(samples[i].uid, static_cast<std::int32_t>(i + 1));
        } else {
            jobError = opened.error().message;
        }
    }
    const bool haveRows = file.has_value();

    for (Item& item : job.items) {
        if (never()) break;
        if (item.audio) {
            if (!never()) measureItem(item, item.audio->samples, item.audio->channels, item.audio->rate, never);
            continue;
        }
        if (haveRows) {
            const auto found = rowOf.find(item.uid);
            item.row = found == rowOf.end() ? 0 : found->second;
        }
        const FileStatus before = statusOf(job.path);
        if (!jobError.empty()) {
            item.error = jobError;
            continue;
        }
        if (haveRows) {
            const auto& rows = file->model.samples;
            const bool sameSample = item.row >= 1 && static_cast<std::size_t>(item.row) <= rows.size() &&
                                    rows[static_cast<std::size_t>(item.row - 1)].uid == item.uid &&
                                    rows[static_cast<std::size_t>(item.row - 1)].plain_hash == item.contentHash;
            if (!sameSample) {
                item.error = kIdentityChanged;
                continue;
            }
        }
        if (job.path.empty() || item.row < 1 || !sameAsJob(before, job)) {
            item.error = kSourceUnavailable;
            continue;
        }
        auto decoded = haveRows ? lib::decodeSourceAudio(*file, item.row)
                                : lib::decodeHit(job.path, lib::HitPick{-1, item.row}, lib::SampleDecodePurpose::Edit);
        if (!decoded.ok()) {
            item.error = decoded.error().message;
            continue;
        }
        const FileStatus after = statusOf(job.path);
        if (!after.examined || after.size != before.size || after.nanoseconds != before.nanoseconds) {
            item.error = kChangedDuringAnalysis;
            continue;
        }
        // The decoded audio goes with this scope; held audio stays held.
        if (!never()) measureItem(item, decoded.value().samples, decoded.value().channels, decoded.value().rate, never);
    }
}

void storeResults(ZovEditViewModel& vm, const Job& job) {
    if (vm.sourceGeneration != job.generation) return;
    if (!job.path.empty() && !sameAsJob(statusOf(job.path), job)) return;
    ZovEditModel& m = vm.model;
    for (const Item& item : job.items) {
        const ZChip* chip = m.chipByUid(item.uid);
        if (chip == nullptr || !item.measurement.ok || item.measurement.cancelled || !item.error.empty()) continue;
        if (chip->audioVersion != item.audioVersion || chip->frames != item.frames ||
            chip->playbackStart != item.playbackStart || chip->playbackEnd != item.playbackEnd ||
            chip->channels != item.channels || chip->rate != item.rate)
            continue;
        vm.measurementCache[SampleAudioKey::of(*chip)] = item.measurement;
        m.setHitMeasurement(item.uid, item.measurement);
    }
}

}  // namespace

std::optional<json::Value> Session::stepAutoSort(const json::Value& step, Failure& failure) {
    bool stepMode = false;
    if (!getBool(step, "step", stepMode, false, failure)) return std::nullopt;

    ZovEditModel& m = editModel();
    std::unordered_map<std::uint64_t, int> groupBefore;
    for (const ZChip* chip : liveChips()) groupBefore.emplace(chip->uid, groupNumber(m, chip->band));

    bool settled = false;
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        Job job = buildJob(*viewModel);
        if (job.items.empty()) {
            settled = true;
            break;
        }
        runJob(job);
        storeResults(*viewModel, job);
        m.prepareHitSort();
        const auto failed = static_cast<std::uint32_t>(
            std::count_if(job.items.begin(), job.items.end(), [](const Item& item) { return !item.error.empty(); }));
        if (failed > 0) return none(failure, "analysis_failed", core::usertext::zovEditAnalysisFailedText(failed));
    }
    if (!settled) {
        // Every pass found samples to measure: count the ones still without
        // a settled measurement. When the last pass stored them all, the
        // sort has what it needs.
        std::uint32_t unmeasured = 0;
        for (const ZChip* chip : liveChips()) unmeasured += m.attention.count(chip->uid) != 0 ? 1 : 0;
        if (unmeasured > 0)
            return none(failure, "analysis_failed", core::usertext::zovEditAnalysisFailedText(unmeasured));
    }

    m.autoSort(stepMode);

    json::Value moved = json::array();
    for (const ZChip* chip : liveChips()) {
        const auto before = groupBefore.find(chip->uid);
        if (before == groupBefore.end()) continue;
        const int now = groupNumber(m, chip->band);
        if (now == before->second) continue;
        json::Value entry = json::object();
        entry.set("uid", json::number(static_cast<double>(chip->uid)));
        entry.set("name", json::string(chip->name));
        entry.set("from", json::number(before->second + 1));
        entry.set("to", json::number(now + 1));
        moved.push(std::move(entry));
    }
    json::Value result = json::object();
    result.set("movedCount", json::number(static_cast<double>(moved.items.size())));
    result.set("moved", std::move(moved));
    return result;
}

}  // namespace tw6::maker::cli
