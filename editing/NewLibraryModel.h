// The metadata of a new library that holds no samples yet: its library
// fields, a Direct channel and the asked-for room channels, its articulations
// (CENTER, then ART 2, ART 3 ...) and its dynamic groups ("Dynamic 1" ...)
// tiling the 0 to 127 hit-level scale.
#pragma once

#include "editing/MakerRecords.h"
#include "format/Zov6Model.h"

#include <vector>

namespace tw6::maker {

// The creator text of every library made here.
inline constexpr const char* kNewLibraryCreator = "ZOV Rudod";

// Pure and total. `impulses` is used when it holds one value per group;
// otherwise each group's impulse sits at the centre of an equal slice of 0
// to 1. The dividers follow from the impulses, so neighbouring groups share
// one divider and the groups cover 0.0 to 1.0 without a gap.
fmt::Zov6Model emptyModel(const Setup& setup, const std::vector<double>& impulses);

}  // namespace tw6::maker
