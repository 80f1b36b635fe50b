// Room in a library's metadata for the texts a user gives it. Hosts read the
// superblock and the metadata record in the first 64 KiB of a file, so every
// text the record holds (collection, description, the names of groups,
// channels and articulations) shares that space, and a save whose record
// would pass it fails. Texts and edits are checked where they are made, so
// that the refusal names the text and its limit instead of a save failing
// later without a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/MtadChunk.h"
#include "format/Result.h"

namespace tw6::ui::zovedit::logic {
class ZovCmd;
struct ZovEditModel;
class ZovEditViewModel;
}  // namespace tw6::ui::zovedit::logic

namespace tw6::maker {

// A save names the library after its file, and a file name holds at most
// this many bytes, so the room of every other text leaves this much for the
// name, whatever file the library is saved as later. The name a library has
// before it is saved is never written, and is not checked here.
inline constexpr std::size_t kLongestSavedName = 255;

// One text of the record: what a user calls it ("group name"), and where it
// is in a record (null when that record has no such place).
struct RecordText {
    std::string field;
    std::function<std::optional<std::string>*(fmt::MtadModel&)> at;
};

RecordText collectionText();
RecordText descriptionText();
// The name of the dynamic group at 0-based `position`, quietest first.
RecordText groupNameText(std::size_t position);
// The name of the articulation at 0-based `position` of the record's list.
RecordText articulationNameText(std::size_t position);

// The metadata record a save of the edit held by `viewModel` would write
// once `change` is performed on the edit (null: as the edit is now), before
// the collection and description a recipe set are put on it. The edit is
// left alone: the command is tried, and taken back, on a model that holds a
// copy of what the record is made from (groups, dividers, definitions, drum
// type), never the samples.
fmt::Result<fmt::MtadModel> savedMetadataAfter(const ui::zovedit::logic::ZovEditViewModel& viewModel,
                                               ui::zovedit::logic::ZovCmd* change);

// Whether the record fits in front of the audio, with the library name and
// everything a save fills in later taken at their widest.
bool metadataFits(const fmt::MtadModel& mtad);

// The most bytes `text` may hold with the record still fitting, every other
// member as it is. 0 when not even an empty text fits, or the record has no
// such text.
std::uint64_t metadataTextRoom(fmt::MtadModel mtad, const RecordText& text);

// The refusal of a text longer than its room: the field as a user knows it
// and the limit in bytes, or that there is no room left when the limit is 0.
std::string textTooLongText(std::string_view field, std::uint64_t limit);
// The refusal of an edit that sets no text of its own (a group added, the
// drum type set) when the record has no room left for it; `change` says what
// it would have made ("another dynamic group").
std::string noRoomText(std::string_view change);

// The refusal of a record `after` that does not fit: the longest of `texts`
// that it holds is named with its room; when it holds none of them, the
// `change` has no room. Nothing when the record fits, or when it grew no
// larger than `before` (when given): an edit that does not add to a record
// that was already too large is not the one to refuse.
std::optional<std::string> metadataRefusal(const fmt::MtadModel& after, std::span<const RecordText> texts,
                                           std::string_view change, const fmt::MtadModel* before = nullptr);

// The refusal of performing `change` on the edit held by `viewModel`, as
// metadataRefusal says it for the record before and after; `finish` puts on
// both records what the edit model does not hold (a recipe's collection and
// description). The edit is left alone.
std::optional<std::string> editRefusal(const ui::zovedit::logic::ZovEditViewModel& viewModel,
                                       ui::zovedit::logic::ZovCmd& change, std::span<const RecordText> texts,
                                       std::string_view what,
                                       const std::function<void(fmt::MtadModel&)>& finish = {});

}  // namespace tw6::maker
