// Hit analysis of an edit: the samples that still need a hit measurement are
// gathered into a job on the thread that owns the edit, measured (from the
// audio the edit holds, else decoded from the library file) on any thread,
// and the results stored back on the owner's thread. The library file may
// change while a job runs, so every decode is bracketed by two looks at the
// file's size and modification time, and results are stored only for the
// file and the samples exactly as they were when the job was made. A
// measurement found is also kept in the view model's cache, so a sample that
// comes back unchanged (after an undo) is never measured again.
#pragma once

#include "editing/ZovEditViewModel.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tw6::ui::zovedit::logic {

// The failure texts a sample can end a job with, besides the file's own
// open error and the decoder's message.
inline constexpr const char* kAnalysisIdentityChanged = "Sample identity changed; reopen the ZOV before sorting";
inline constexpr const char* kAnalysisSourceUnavailable = "Sample source changed or is unavailable";
inline constexpr const char* kAnalysisChangedDuring = "Sample source changed during analysis";
inline constexpr const char* kAnalysisAudioMismatch = "Sample audio does not match its metadata";
// Short enough to be stored without an allocation, where memory just ran out.
inline constexpr const char* kAnalysisOutOfMemory = "Memory ran out";

// The file's status now; all zero when the path is empty or cannot be examined.
ZovEditViewModel::SourceIdentity sourceIdentityOf(const std::string& path);

// The job for every sample in the model's unmeasured set (in uid order).
// Samples whose identity key is in the measurement cache take the cached
// measurement at once and get no item.
ZovEditViewModel::HitAnalysisJob buildHitAnalysisJob(ZovEditViewModel& viewModel);

// Measures the job's items in order, writing only their `measurement`,
// `failure` and `outOfMemory` (an allocation that fails ends the item, never
// the run). `cancel`, when given, is tested before and after each item and
// inside the measurement; `progress`, when given, counts processed items.
// An item whose decode or measurement runs out of memory fails with
// kAnalysisOutOfMemory; the next item is tried all the same. Never throws
// std::bad_alloc: where memory is too short to begin, every item not yet
// measured fails so. Touches nothing but the job and the files it reads.
void runHitAnalysis(ZovEditViewModel::HitAnalysisJob& job, const std::atomic<bool>* cancel = nullptr,
                    std::atomic<std::uint64_t>* progress = nullptr);

// Why a finished job's results were not (all) stored.
enum class HitAnalysisStore { Stored, SourceReplaced, FileChanged };

// Stores the finished job's measurements into the model and the cache: only
// while the view model's sources are those of the job and the library file
// is as the job saw it, and only for samples whose audio facts are still the
// item's.
HitAnalysisStore storeHitAnalysis(ZovEditViewModel& viewModel, const ZovEditViewModel::HitAnalysisJob& job);

// The number of items that ended with a failure text.
std::uint32_t failedItems(const ZovEditViewModel::HitAnalysisJob& job);

// Whether an item failed because memory ran out: then the samples are not
// at fault, and the user hears of the memory, whatever else failed.
bool ranOutOfMemory(const ZovEditViewModel::HitAnalysisJob& job);

}  // namespace tw6::ui::zovedit::logic
