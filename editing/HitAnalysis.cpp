/*
 * Measures the samples that wait for a hit measurement, in three calls made in this order: build a
 * job from the view model, run it, store its results. The run works on the job alone, which
 * carries shared audio or the library's path, so it never touches the view model and can go on
 * another thread. Because the model and the file may change meanwhile, the job records the source
 * generation, the file's state and each sample's shape, and storing compares them again. A failure
 * is kept in the item it concerns, so one bad sample does not stop the others.
 */
#include "editing/HitAnalysis.h"

#include "analysis/HitDecode.h"
#include "analysis/HitMeasurement.h"
#include "format/AddressSpace.h"
#include "format/Container.h"
#include "format/Zov6Reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tw6::ui::zovedit::logic {

namespace {

using Job = ZovEditViewModel::HitAnalysisJob;
using Item = ZovEditViewModel::HitAnalysisItem;
using Identity = ZovEditViewModel::SourceIdentity;

// A file that is missing on either side matches nothing, so two failed looks are not taken for an
// unchanged file. mtimeNanos holds the whole time, seconds included.
bool sameFileState(const Identity& a, const Identity& b) {
    return a.exists && b.exists && a.size == b.size && a.mtimeNanos == b.mtimeNanos;
}

// The audio the edit holds for the sample: its version in force, else the
// audio it was added with; none when its audio is in the library file.
std::shared_ptr<const ZovEditViewModel::AddedPcm> heldAudio(const ZovEditViewModel& vm, const ZChip& chip) {
    // A version number past the held list, or a version without audio, falls through to the audio
    // the sample was added with.
    if (const auto held = vm.versions.find(chip.uid); held != vm.versions.end()) {
        if (chip.audioVersion < held->second.size() && held->second[chip.audioVersion].pcm)
            return held->second[chip.audioVersion].pcm;
    }
    if (const auto added = vm.addedPcm.find(chip.uid); added != vm.addedPcm.end()) return added->second;
    return nullptr;
}

void measureItem(Item& item, const std::vector<float>& samples, std::uint32_t channels, std::uint32_t rate,
                 const lib::hitsort::CancelCheck& cancel) {
    // The test for zero channels comes first because the later ones divide by it. For example,
    // 96000 values in 2 channels are 48000 frames, and the item must have recorded exactly that
    // many.
    if (channels == 0 || channels != item.channels || rate != item.rate || samples.size() % channels != 0 ||
        samples.size() / channels != item.frames) {
        item.failure = kAnalysisAudioMismatch;
        return;
    }
    item.measurement = lib::hitsort::measure(samples, channels, static_cast<double>(rate), item.playbackStart,
                                             item.playbackEnd, cancel);
}

// Whether the item's row of the file holds its sample: the same uid and
// content hash.
bool rowIsItems(const fmt::Zov6Model& model, const Item& item) {
    // Sample numbers start at 1, so number 1 is samples[0]. The 0 that runItems gives a uid it
    // cannot find is refused here.
    if (item.sampleNumber < 1 || static_cast<std::size_t>(item.sampleNumber) > model.samples.size()) return false;
    const fmt::SmplEntry& row = model.samples[static_cast<std::size_t>(item.sampleNumber - 1)];
    return row.uid == item.uid && row.plain_hash == item.contentHash;
}

}  // namespace

// Links are followed, so this is the state of the file a link leads to. An empty path or a failed
// look returns the identity as constructed.
Identity sourceIdentityOf(const std::string& path) {
    Identity s;
    struct ::stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.isDirectory = S_ISDIR(st.st_mode);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    // Seconds and nanoseconds in one number, so that two writes within the same second can differ:
    // 5 s and 20 ns give 5000000020.
    s.mtimeNanos = s.mtimeSeconds * 1000000000 + static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return s;
}

// Samples whose audio key is already in the cache get their measurement here and now; only the
// others become items. An empty job is therefore a normal result.
Job buildHitAnalysisJob(ZovEditViewModel& vm) {
    ZovEditModel& m = vm.model;
    Job job;
    job.sourceGeneration = vm.sourceGeneration;
    if (const auto* source = vm.source()) job.path = source->path();
    // Taken before any audio is read, as the state that the run and the store hold the file
    // against.
    job.sourceIdentity = sourceIdentityOf(job.path);
    // A copy: storing a cached measurement changes the set.
    std::vector<std::uint64_t> uids(m.attention.begin(), m.attention.end());
    // Ascending uids give the same job order whatever order the set yields.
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
        // Rows count from 0, sample numbers from 1. For a zov 6 file the run replaces this number
        // with the row its uid has there; for a legacy file it is used as it is.
        item.sampleNumber = static_cast<std::int32_t>(chip->sourceRow) + 1;
        // Shared ownership keeps this audio alive for the run even if the view model drops it.
        // Null means that the audio must come from the library file.
        item.audio = heldAudio(vm, *chip);
        item.contentHash = chip->contentHash;
        item.measurement = lib::hitsort::Measurement{};
        job.items.push_back(std::move(item));
    }
    return job;
}

namespace {

// Held audio is measured directly; everything else is first decoded from the library file. A
// cancel ends the loop and leaves the remaining items as they were built.
void runItems(Job& job, const std::atomic<bool>* cancel, std::atomic<std::uint64_t>* progress) {
    const lib::hitsort::CancelCheck cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    // A failed open is remembered rather than returned: only items without held audio need the
    // file, and only they take the failure over.
    std::string fileFailure;
    bool fileOutOfMemory = false;
    // A zov 6 file is opened once per job: its rows map uids to row numbers,
    // and its samples are decoded through the open file rather than by
    // opening and checking the whole file again for every sample. A legacy
    // file (no zov 6 magic) is read through one reader kept while the file
    // stays the same.
    std::optional<fmt::Zov6File> file;
    lib::KeptSourceReader legacyReader;
    std::unordered_map<std::uint64_t, std::int32_t> rowOf;
    if (!job.path.empty() && lib::looksLikeZov6(job.path)) {
        auto opened = fmt::Zov6File::open(job.path, fmt::Zov6ReaderPolicy{});
        if (opened.ok()) {
            try {
                file.emplace(std::move(opened.value()));
                const auto& samples = file->model.samples;
                // If a uid occurs twice, emplace keeps its first row.
                for (std::size_t i = 0; i < samples.size(); ++i)
                    rowOf.emplace(samples[i].uid, static_cast<std::int32_t>(i + 1));
            } catch (const std::bad_alloc&) {
                // A half-filled map would make samples look absent from the file, so file and map
                // go together and the items report memory instead.
                file.reset();
                rowOf.clear();
                fileOutOfMemory = true;
            }
        } else {
            fileFailure = opened.error().message;
            fileOutOfMemory = fmt::isOutOfMemory(opened.error());
        }
    }
    // False for a legacy file too, whose items skip the uid and hash check.
    const bool haveRows = file.has_value();

    std::uint64_t done = 0;
    for (Item& item : job.items) {
        if (cancelled()) break;
        std::optional<lib::DecodedHit> decoded;
        try {
            if (!item.audio) {
                if (haveRows) {
                    const auto found = rowOf.find(item.uid);
                    item.sampleNumber = found == rowOf.end() ? 0 : found->second;
                }
                // This look serves two comparisons: with the job's state, to find a change since
                // the job was built, and with a second look after decoding, to find a change
                // during it.
                const Identity before = sourceIdentityOf(job.path);
                // A failed open is settled first, since it leaves no rows either and the last
                // branch would hand the file to the legacy reader.
                if (!fileFailure.empty() || fileOutOfMemory) {
                    item.failure = fileFailure.empty() ? kAnalysisOutOfMemory : fileFailure;
                    item.outOfMemory = fileOutOfMemory;
                } else if (haveRows && !rowIsItems(file->model, item)) {
                    item.failure = kAnalysisIdentityChanged;
                } else if (job.path.empty() || item.sampleNumber < 1 || !sameFileState(before, job.sourceIdentity)) {
                    item.failure = kAnalysisSourceUnavailable;
                } else {
                    auto hit = haveRows ? lib::decodeSourceAudio(*file, item.sampleNumber)
                                        : legacyReader.decode(job.path, item.sampleNumber);
                    if (!hit.ok()) {
                        item.failure = hit.error().message;
                        item.outOfMemory = fmt::isOutOfMemory(hit.error());
                    } else if (!sameFileState(sourceIdentityOf(job.path), before)) {
                        item.failure = kAnalysisChangedDuring;
                    } else {
                        decoded.emplace(std::move(hit.value()));
                    }
                }
            }
            // Checked again because decoding may have taken a while; an item stopped here is not
            // counted as done.
            if (cancelled()) break;
            if (item.failure.empty()) {
                if (item.audio) measureItem(item, item.audio->samples, item.audio->channels, item.audio->rate, cancelled);
                else measureItem(item, decoded->samples, decoded->channels, decoded->rate, cancelled);
            }
        } catch (const std::bad_alloc&) {
            // On the desktop's worker thread an exception would end the
            // program; the item fails as memory, and the audio it decoded
            // goes with this iteration. The text fits the string's own room:
            // storing it allocates nothing.
            item.measurement = lib::hitsort::Measurement{};
            item.outOfMemory = true;
            item.failure = kAnalysisOutOfMemory;
        }
        // Failed items count as well, so a run that is not cancelled ends at the number of items.
        ++done;
        if (progress != nullptr) progress->store(done);
    }
}

}  // namespace

void runHitAnalysis(Job& job, const std::atomic<bool>* cancel, std::atomic<std::uint64_t>* progress) {
    try {
        runItems(job, cancel, progress);
    } catch (const std::bad_alloc&) {
        // Too little memory to begin (the file's rows, the reader): nothing
        // of this run is stored, and a sort that waits for it moves nothing.
        for (Item& item : job.items) {
            // An item already settled, by a failure or a good measurement, keeps its outcome.
            if (!item.failure.empty() || item.measurement.ok) continue;
            item.failure = kAnalysisOutOfMemory;
            item.outOfMemory = true;
        }
    }
}

// Two checks reject the whole job before anything is written; after them each item is judged
// alone. Items that no longer fit are passed over silently, so Stored does not mean that every
// sample got a measurement.
HitAnalysisStore storeHitAnalysis(ZovEditViewModel& vm, const Job& job) {
    if (vm.sourceGeneration != job.sourceGeneration) return HitAnalysisStore::SourceReplaced;
    // Without a path there is no file to compare, and the job's measurements can only come from
    // held audio.
    if (!job.path.empty() && !sameFileState(sourceIdentityOf(job.path), job.sourceIdentity))
        return HitAnalysisStore::FileChanged;
    ZovEditModel& m = vm.model;
    for (const Item& item : job.items) {
        const ZChip* chip = m.chipByUid(item.uid);
        if (chip == nullptr || !item.measurement.ok || item.measurement.cancelled || !item.failure.empty() ||
            item.outOfMemory)
            continue;
        // The sample was edited since the job was built, so the measurement describes other audio.
        // If playbackEnd moved from 48000 to 40000, for example, the result is dropped.
        if (chip->audioVersion != item.audioVersion || chip->frames != item.frames ||
            chip->playbackStart != item.playbackStart || chip->playbackEnd != item.playbackEnd ||
            chip->channels != item.channels || chip->rate != item.rate)
            continue;
        // The chip still matches the item, so its present key is the right one, and a later build
        // finds the measurement here without decoding again.
        vm.measurementCache[SampleAudioKey::of(*chip)] = item.measurement;
        m.setHitMeasurement(item.uid, item.measurement);
    }
    return HitAnalysisStore::Stored;
}

bool ranOutOfMemory(const Job& job) {
    return std::any_of(job.items.begin(), job.items.end(), [](const Item& item) { return item.outOfMemory; });
}

// An item with both a failure text and the memory flag counts once. Items a cancel left untouched,
// or whose measurement is not ok but has no failure text, are not counted.
std::uint32_t failedItems(const Job& job) {
    return static_cast<std::uint32_t>(
        std::count_if(job.items.begin(), job.items.end(), [](const Item& item) { return !item.failure.empty() || item.outOfMemory; }));
}

}  // namespace tw6::ui::zovedit::logic
