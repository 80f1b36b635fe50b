// ZovEditViewModel is what the library editor and the recipe tool hold while
// they edit one library: the editable model, the data source of the opened
// library (a zov 6 file or a converted legacy model), the audio that exists
// only in this edit (added samples and every replaced version of a sample)
// and the hit measurements the editor's analysis found. It answers which
// audio a sample plays now, adds imported samples, and starts auditions
// through two hooks its owner connects to the audio output.
#pragma once

#include "analysis/HitDecode.h"
#include "analysis/HitMeasurement.h"
#include "editing/FileDataSource.h"
#include "editing/LegacyModelDataSource.h"
#include "editing/ZovEditFailure.h"
#include "editing/ZovEditModel.h"
#include "format/AudioPayload.h"
#include "format/Checksums.h"
#include "format/ReaderPolicy.h"
#include "format/Result.h"
#include "format/Zov6Writer.h"

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tw6::ui::zovedit::logic {

// The facts that make a sample's audio what it is; a measurement found for
// them stays valid exactly while they stay the same.
struct SampleAudioKey {
    std::uint64_t uid = 0;
    std::uint32_t audioVersion = 0;
    std::uint64_t playbackStart = 0;
    std::uint64_t playbackEnd = 0;
    std::uint64_t frames = 0;
    std::uint64_t rate = 0;
    std::uint64_t channels = 0;
    std::optional<fmt::Hash128> contentHash;  // an absent hash orders first

    static SampleAudioKey of(const ZChip& chip);
    auto operator<=>(const SampleAudioKey&) const = default;
};

class ZovEditViewModel {
public:
    // Float audio held by the edit, shared read-only with the analysis worker.
    struct AddedPcm {
        std::vector<float> samples;  // interleaved
        std::uint32_t channels = 1;
        std::uint32_t rate = 44100;
    };

    // One audio version of a sample: entry v of its list is the audio of
    // audioVersion v, entry 0 the audio it had before its first replacement.
    struct AudioVersion {
        std::vector<std::uint8_t> payload;  // encoded by floatPayload
        std::shared_ptr<const AddedPcm> pcm;
    };

    // One sample for the library editor's background analysis.
    struct HitAnalysisItem {
        std::uint64_t uid = 0;
        std::uint64_t frames = 0;
        std::uint64_t playbackStart = 0;
        std::uint64_t playbackEnd = 0;
        std::uint32_t audioVersion = 0;
        std::uint32_t channels = 0;
        std::uint32_t rate = 0;
        std::int32_t sampleNumber = 0;          // 1-based row in the library file; 0 when unknown
        std::shared_ptr<const AddedPcm> audio;  // set when the edit holds its audio
        std::optional<fmt::Hash128> contentHash;
        lib::hitsort::Measurement measurement;  // the result
        std::string failure;                    // why it could not be measured
        bool outOfMemory = false;               // the failure is memory that ran out, not the sample

        SampleAudioKey key() const;
    };

    // The library file as a job saw it; all zero when there is no path or it
    // could not be examined.
    struct SourceIdentity {
        bool exists = false;
        bool isDirectory = false;
        std::uint64_t size = 0;
        std::int64_t mtimeSeconds = 0;
        std::int64_t mtimeNanos = 0;  // seconds x 1e9 + the nanosecond part
    };

    // A batch of analysis work, made on the owner's thread: the generation
    // and the library file as they were then, so that results for a library
    // no longer open, or a file changed meanwhile, are thrown away.
    struct HitAnalysisJob {
        std::uint64_t sourceGeneration = 0;
        std::string path;
        SourceIdentity sourceIdentity;
        std::vector<HitAnalysisItem> items;
    };

    // openState values.
    static constexpr std::uint32_t kNotOpened = 0;
    static constexpr std::uint32_t kOpened = 1;
    static constexpr std::uint32_t kOpenFailed = 2;

    ZovEditViewModel() = default;
    ZovEditViewModel(const ZovEditViewModel&) = delete;
    ZovEditViewModel& operator=(const ZovEditViewModel&) = delete;
    // Drops the sources (closing the file) before anything else goes.
    ~ZovEditViewModel();

    // Both drop the previous sources and held audio first. On success the
    // model is filled from the new source and openState is kOpened; on
    // failure `failure` says why (code 3, or 4 when memory ran out),
    // openState is kOpenFailed and the model is left as it was, or empty
    // when memory ran out while it was filled. True on success.
    bool openFile(const std::string& path, const fmt::Zov6ReaderPolicy& policy = {});
    bool openLegacyModel(std::shared_ptr<const fmt::Zov6Model> model, const std::string& path);
    // Forgets the opened library and every held audio and measurement.
    void dropSources();

    // The source in use: the file, else the legacy model, else null.
    ZovEditDataSource* source();
    const ZovEditDataSource* source() const;

    // The complete audio the sample plays now, as a copy: its replacement in
    // force, else its added audio, else the audio kept at its first
    // replacement, else its audio decoded from the library file as decodeHit
    // decodes it.
    fmt::Result<lib::DecodedHit> samplePcm(std::uint64_t uid) const;

    // Where the audio that samplePcm gives for a sample comes from: the
    // audio this edit holds (shared), else the 1-based row of the library
    // file at `path` that decodeHit reads with the Edit purpose.
    struct AudioOrigin {
        std::shared_ptr<const AddedPcm> held;
        std::string path;
        std::int32_t sampleNumber = 0;
    };
    // The origin of each sample's audio, or the failure samplePcm gives for
    // it before anything is read; one entry per uid, in order. Reading the
    // rows found here through one lib::SourceAudioReader of their path gives,
    // sample by sample, what samplePcm gives, without opening the file again
    // for every sample.
    std::vector<fmt::Result<AudioOrigin>> audioOrigins(std::span<const std::uint64_t> uids) const;

    // The audio the sample plays now when this edit holds it (its
    // replacement in force, else its added audio, else the audio kept at its
    // first replacement), shared read-only; null for a sample whose audio is
    // only in the library file.
    std::shared_ptr<const AddedPcm> heldPcm(std::uint64_t uid) const;

    // A raw 32-bit float payload of that audio; empty when none can be built.
    static std::vector<std::uint8_t> floatPayload(const std::vector<float>& samples, int channels, int rate);

    // The raw payload of audio without a copy: `head` (the payload head of
    // exactly those floats) followed by the floats themselves, shared with
    // `owner`, which keeps them.
    static fmt::PayloadBlob sharedFloatPayload(std::uint64_t uid, std::shared_ptr<const void> owner,
                                               std::span<const float> samples,
                                               const std::array<std::uint8_t, fmt::kAudiHeadBytes>& head);

    // Adds imported audio as a new sample through one AddSampleCmd and keeps
    // its audio and payload. `group` is a group position, negative for the
    // middle group. The new uid, or 0 when nothing was added.
    std::uint64_t addExtractedSample(const std::string& name, std::vector<float> samples, std::uint32_t channels,
                                     int rate, double level, std::uint32_t channel, std::uint32_t articulation,
                                     int group, const lib::hitsort::Measurement& measurement, bool sortLocked,
                                     const std::optional<fmt::Hash128>& plainHash = std::nullopt);

    // Replaces a live sample's audio with `samples` through one undoable
    // command: the sample keeps its identity and placement, takes the new
    // audio facts and playback range [start, end) and waits to be measured
    // again. Every version stays held, so undo and redo walk between them;
    // the first replacement also keeps the audio it had before as version 0.
    // False, with the new version dropped, when the audio is empty, the
    // current audio cannot be read or the model refuses the range. Memory
    // that runs out, also while the current audio is decoded, throws
    // std::bad_alloc.
    bool replaceSampleAudio(std::uint64_t uid, std::vector<float> samples, int channels, int rate,
                            std::uint64_t start, std::uint64_t end);

    // Plays the sample: from the library file when it plays there exactly as
    // the edit shows it, else its current audio's playback range. Silent on
    // any failure.
    void requestAudition(std::uint64_t uid);

    std::function<void(const std::string& path, std::uint64_t uid)> auditionFile;
    std::function<void(std::span<const float> samples, int channels, int rate)> auditionPcm;
    std::map<SampleAudioKey, lib::hitsort::Measurement> measurementCache;
    std::uint64_t sourceGeneration = 0;
    ZovEditModel model;
    // In order of adding. Each payload's codec bytes are its sample's
    // `addedPcm` floats, shared, not a copy of them.
    std::vector<fmt::PayloadBlob> addedPayloads;
    std::unordered_map<std::uint64_t, std::shared_ptr<const AddedPcm>> addedPcm;
    std::unordered_map<std::uint64_t, std::vector<AudioVersion>> versions;
    std::unique_ptr<FileDataSource> fileSource;
    std::unique_ptr<LegacyModelDataSource> legacyModelSource;
    std::uint32_t openState = kNotOpened;
    ZovEditFailure failure;

private:
    // Fills the model from the source just opened; see openFile.
    bool fillFromSource(ZovEditDataSource& from);
    // The first row of the source's model with this uid, if any.
    const fmt::SmplEntry* sourceRowOf(std::uint64_t uid, std::size_t* index = nullptr) const;
    // The origin of one sample's audio; `rowIndex` finds the first row of the
    // source's model with a uid (sourceRowOf when not given).
    fmt::Result<AudioOrigin> audioOrigin(
        std::uint64_t uid, const std::unordered_map<std::uint64_t, std::size_t>* rowIndex = nullptr) const;

    // samplePcm's reader of the library file: a step that reads many samples
    // one by one (an edit of every sample, many replacements) opens and
    // checks the file once, not once per sample.
    mutable lib::KeptSourceReader libraryReader;
};

}  // namespace tw6::ui::zovedit::logic
