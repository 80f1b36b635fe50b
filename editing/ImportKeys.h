// Import keys: what keeps one audio file from being imported twice into the
// same channel and articulation of a library. A key is the file's full path
// with the ids of the destination's channel and articulation definitions.
// Ids, not list positions: deleting a definition shifts every later position,
// and a position key would then claim that a file went into a channel it
// never reached. Keys live only while a library is open; no file stores them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "editing/ZovEditModel.h"

namespace tw6::maker {

// The imported files of one open library: key -> uid of the sample it became.
using ImportKeyMap = std::map<std::string, std::uint64_t>;

// "path|channel id|articulation id", ids in decimal.
std::string importKey(const std::string& path, std::uint64_t channelId, std::uint64_t articulationId);

// The key for importing `path` into the definitions at these positions of
// `model`; empty when either position is past its list.
std::string importKeyAt(const ui::zovedit::logic::ZovEditModel& model, const std::string& path,
                        std::uint32_t channel, std::uint32_t articulation);

// The keys that still stand: one per entry whose sample is present, made
// from the file's path and the definitions the sample sits on now. A deleted
// or undone sample frees its file; a sample moved to another channel or
// articulation (or whose definitions were reordered, which renumbers the
// ids) holds its file where it now is.
std::set<std::string> liveImportKeys(const ui::zovedit::logic::ZovEditModel& model, const ImportKeyMap& keys);

}  // namespace tw6::maker
