// The save snapshot: everything a save writes, prepared from an edit without
// touching a file. The edit is projected onto a zov 6 model, named, its
// channels checked and its room samples paired, and every sample's current
// audio becomes one raw 32-bit float payload whose facts (rate, channels,
// frames, peak, rms, content hash, peak picture) are filled in on its row.
#pragma once

#include "analysis/HitMeasurement.h"
#include "editing/FailureTexts.h"
#include "editing/MakerRecords.h"
#include "editing/ZovEditViewModel.h"
#include "format/FirstFailureRun.h"
#include "format/Result.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include <cstdint>
#include <string>


namespace tw6::maker {

// The library's creator as every save of this system records it.
inline constexpr const char* kSavedCreator = "ZOV Rudod";

// The model of the edit held by `viewModel` as a save names and credits it:
// the projection onto the opened library's model, before the rows and audio
// are settled. Changes nothing.
fmt::Result<fmt::Zov6Model> savedModel(const ui::zovedit::logic::ZovEditViewModel& viewModel,
                                       const std::string& name);

// The snapshot in two halves, for a caller that reads the audio away from
// the thread that owns the edit. planSnapshot takes from the edit and the
// view model everything a save needs, reading no audio; finishSnapshot reads
// and describes the audio and builds the payloads, touching neither the edit
// nor the view model, so it may run on another thread while they stay as
// they were. Together they give exactly what snapshot gives.
struct SnapshotPlan {
    struct Failure {
        core::usertext::MakerSaveFailure kind = core::usertext::MakerSaveFailure::NotSaved;
        fmt::Error error;
    };

    Export out;  // rows settled and paired; audio facts, measurements, payloads and peak rows to come
    // One per row: where its audio comes from, or why it cannot be read.
    std::vector<fmt::Result<ui::zovedit::logic::ZovEditViewModel::AudioOrigin>> origins;
    // One per row: the payload the edit keeps with its held audio, if any.
    std::vector<std::optional<fmt::PayloadBlob>> heldPayloads;
    // One per row: what the edit knows of its sample beyond the row, written
    // to the row once its audio facts are settled.
    struct SampleState {
        lib::hitsort::Measurement measurement;
        bool sortLocked = false;
    };
    std::vector<SampleState> sampleStates;
    // A failure found in the edit that counts only when every row's audio
    // could be read (a custom channel).
    std::optional<Failure> afterAudio;

    // True when finishing means decoding audio from the library file before
    // the snapshot can succeed or fail; false when it needs held audio only
    // (or fails before the first row that would be read).
    bool readsLibraryFile() const;
};

// Fails only with NoSamples, or NotSaved for a projection that failed.
fmt::Result<SnapshotPlan> planSnapshot(const ui::zovedit::logic::ZovEditViewModel& viewModel,
                                       const std::string& name, core::usertext::MakerSaveFailure* failure);

// Reads every row's audio on `workers` threads (the calling one included),
// with the library file opened once; counts each row described in
// `progress` when given. Failures as snapshot reports them.
fmt::Result<Export> finishSnapshot(SnapshotPlan plan, core::usertext::MakerSaveFailure* failure,
                                   std::uint64_t* unreadableSample = nullptr, std::atomic<int>* progress = nullptr,
                                   std::size_t workers = fmt::machineWorkerCount());

// The export of the edit held by `viewModel`, named `name`. Changes neither
// the edit nor any file. On failure `*failure` (when given) receives the kind:
// NoSamples, CustomChannel, AudioUnreadable or NotSaved; on success it is left
// alone. When the kind is AudioUnreadable, `*unreadableSample` (when given)
// receives the uid of the sample whose audio could not be read; when a
// sample's audio holds values that are not finite or too large to store
// (AudioValues.h), the kind is NotSaved, `*unreadableSample` receives its
// uid and the error's message is the user's sentence naming it. Room samples
// that cannot be paired are notes of the export, not failures: the caller
// decides what they mean.
fmt::Result<Export> snapshot(const ui::zovedit::logic::ZovEditViewModel& viewModel, const std::string& name,
                             core::usertext::MakerSaveFailure* failure, std::uint64_t* unreadableSample = nullptr);

}  // namespace tw6::maker
