// Library files for the recipe tool's tests: a zov 6 library with channels,
// articulations and dynamic groups the way a user's library has them, and a
// legacy file made by the legacy test writer.
#pragma once

#include "format/Zov6Model.h"

#include <string>

namespace tw6::test {

// Channels Direct (level 1.0) and Room A (level 0.5); articulations CENTER
// and EDGE; groups "Soft" (band 1), an unnamed band 2 and "Loud" (band 3)
// with impulses 0.15, 0.5 and 0.85 (dividers 41 and 86); collection "Studio Kits" and description "Dry.".
// Four 16-bit mono samples of 4410 frames at 44100 Hz: "hit 1" Direct CENTER
// Soft, "hit 2" Direct EDGE band 2 (muted), "hit 3" Room A CENTER Loud
// (solo), "hit 4" Direct CENTER band 2.
fmt::Zov6Model toolLibraryModel();
void writeToolLibrary(const std::string& path);

// A version 3.5 legacy file with two mono 16-bit slots of 480 frames.
void writeLegacyToolLibrary(const std::string& path);

}  // namespace tw6::test
