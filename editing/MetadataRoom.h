// Room in a library's metadata for the texts a user gives it. Hosts read the
// superblock and the metadata record in the first 64 KiB of a file, so every
// text the record holds (collection, description, names) shares that space,
// and a save whose record would pass it fails. The texts are checked where
// they are set, so that the refusal names the text and its limit instead of
// a save failing later without a reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/MtadChunk.h"
#include "format/Result.h"

namespace tw6::ui::zovedit::logic {
class ZovEditViewModel;
}

namespace tw6::maker {

// The metadata record a save of the edit held by `viewModel` would write now
// under the library name `name`, before the collection and description a
// recipe set are put on it. Changes nothing.
fmt::Result<fmt::MtadModel> savedMetadata(const ui::zovedit::logic::ZovEditViewModel& viewModel,
                                          const std::string& name);

// The most bytes the text `field` of `mtad` may hold with the record still
// fitting in front of the audio, every other member as it is. The record's
// own offset is taken at its widest, so a text within the room fits whatever
// the layout of the rest of the file. 0 when not even an empty text fits.
std::uint64_t metadataTextRoom(fmt::MtadModel mtad, std::optional<std::string> fmt::MtadModel::*field);

// The refusal of a text longer than its room: the field as a recipe names it
// and the limit in bytes.
std::string textTooLongText(std::string_view field, std::uint64_t limit);

// The library texts a user sets.
enum class InfoText { Collection, Description };

// The refusal of the text `which` of `mtad` when it is longer than its room
// beside everything else the record holds, or nothing when it fits. Checking
// the text that was just set names the text that made the record too long.
std::optional<std::string> infoTextTooLong(const fmt::MtadModel& mtad, InfoText which);

}  // namespace tw6::maker
