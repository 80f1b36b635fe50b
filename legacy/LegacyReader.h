// Reads a legacy zov file of any version (3.0 to 3.5, 4.0) with every check,
// or refuses it with one sentence. The file is closed before this returns.
#pragma once

#include <string>

#include "legacy/LegacyZovFile.h"

namespace tw6::zov {

// Sentence of every allocation failure while a legacy file is read.
inline constexpr const char* kLegacyOutOfMemory = "the machine could not find the memory to read this zov's audio";

// Never throws. Runs on any thread; the only threads it starts are the decode
// workers of native peaks, all joined before it returns.
LegacyReadResult readLegacyZov(const std::string& path, const LegacyReadOptions& options);

}  // namespace tw6::zov
