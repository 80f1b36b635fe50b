// A clip edit applied to a whole recording: the frames inside the edit's
// bounds are processed, every other frame is kept as it was. Storing the
// result as the sample's audio, with the bounds as its playback range, keeps
// the rest of the recording, so the bounds can be widened again later.
#pragma once

#include <vector>

#include "analysis/SilenceTrim.h"
#include "editing/SampleEdit.h"

namespace tw6::ui::zovedit::logic {

// The source's interleaved floats with frames [edit.start, edit.end) replaced
// by the rendered edit, the same length and channel count as the source.
// Empty when the edit does not fit the source: no data, no channel, a start
// below 0, an end not above the start or past the last frame.
std::vector<float> renderRetainedEdit(const SampleEdit& edit, const tw6::lib::trim::SampleSource& source);

}  // namespace tw6::ui::zovedit::logic
