#include "editing/RetainedEdit.h"

#include <algorithm>
#include <cstddef>

namespace tw6::ui::zovedit::logic {

std::vector<float> renderRetainedEdit(const SampleEdit& edit, const tw6::lib::trim::SampleSource& source) {
    if (source.data == nullptr || source.channels < 1 || source.frames < 1) return {};
    if (edit.start < 0 || edit.end <= edit.start || edit.end > source.frames) return {};

    const std::size_t channels = static_cast<std::size_t>(source.channels);
    const std::size_t total = static_cast<std::size_t>(source.frames) * channels;
    // Inside the source the region renderer reads only real frames, so its
    // output is exactly the processed bounds.
    const std::vector<float> region = renderEdit(edit, source);
    const std::size_t regionValues = static_cast<std::size_t>(edit.end - edit.start) * channels;
    if (region.size() != regionValues) return {};

    std::vector<float> out(source.data, source.data + total);
    std::copy(region.begin(), region.end(), out.begin() + static_cast<std::ptrdiff_t>(edit.start * source.channels));
    return out;
}

}  // namespace tw6::ui::zovedit::logic
