// Sample preparation: what every imported or replacing recording goes through
// between its decode and the library. The recording is checked (mono or
// stereo, 8 to 384 kHz, finite values, not silent), its playback range is
// trimmed of leading and trailing silence when the settings ask for it, and
// its RMS level, peak and hit are measured. The audio itself is never cut.
#pragma once

#include "analysis/HitMeasurement.h"
#include "editing/FailureTexts.h"
#include "editing/MakerRecords.h"
#include "format/Result.h"

namespace tw6::maker {

// The sample rates an imported recording may have, in Hz, both included.
inline constexpr std::uint32_t kMinImportRate = 8000;
inline constexpr std::uint32_t kMaxImportRate = 384000;

// The prepared audio one import holds before adding any of it: 512 MiB of
// 32-bit floats. With the reader's 256 MiB per file, at least three files
// are needed to pass it.
inline constexpr std::uint64_t kImportBatchBytes = 512ull * 1024 * 1024;

// `sample` as the reader filled it (name, path, pcm, channels, rate); its
// audio moves into the result. On failure the error is ModelInvalid with an
// English sentence and `failure`, when given, is set to the kind (wrong
// format, damaged, values too large to store, or silent); a cancelled measurement sets no kind. On
// success `failure` is left alone.
fmt::Result<Sample> prepareSample(Sample sample, const ImportSettings& settings,
                                  const lib::hitsort::CancelCheck& cancel,
                                  core::usertext::MakerFileFailure* failure);

}  // namespace tw6::maker
