#include "editing/MetadataRoom.h"

#include <limits>

#include "editing/SaveProjection.h"
#include "editing/SaveSnapshot.h"
#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"
#include "format/Container.h"

namespace tw6::maker {

namespace {

using ui::zovedit::logic::ZovCmd;
using ui::zovedit::logic::ZovEditModel;
using ui::zovedit::logic::ZovEditViewModel;

// The record as the largest save of it could write it: what a save fills in
// (the library's name, which is always its file's, the creator, the offset
// of the audio and the uid counter) at its widest, so that a record that
// fits here fits whatever file it is saved as and however many samples are
// added later.
fmt::MtadModel widest(fmt::MtadModel mtad) {
    mtad.name = std::string(kLongestSavedName, 'n');
    mtad.creator = kSavedCreator;
    mtad.head_bytes = std::numeric_limits<std::uint64_t>::max();
    mtad.next_uid = std::numeric_limits<std::uint64_t>::max();
    return mtad;
}

// The bytes from the start of the file to the end of the record, taken as
// it is (not widened).
std::uint64_t headBytes(const fmt::MtadModel& mtad) {
    return fmt::kSuperblockBytes + fmt::kChunkFramingBytes + fmt::encodeMtad(mtad).size();
}

// The parts of `edit` the record is made from, put on `scratch`, so that a
// command tried there leaves the edit untouched. The samples are not copied:
// the record does not list them, and no group keeps an index of them here.
void copyRecordParts(const ZovEditModel& edit, ZovEditModel& scratch) {
    scratch.name = edit.name;
    scratch.drumType = edit.drumType;
    scratch.channels = edit.channels;
    scratch.articulations = edit.articulations;
    scratch.bands.reserve(edit.bands.size());
    for (const ZovEditModel::Band& band : edit.bands) {
        ZovEditModel::Band copy;
        copy.id = band.id;
        copy.name = band.name;
        copy.impulse = band.impulse;
        copy.fileRecord = band.fileRecord;
        scratch.bands.push_back(std::move(copy));
    }
    scratch.bandIds = edit.bandIds;
    scratch.nextBandId = edit.nextBandId;
    scratch.bounds = edit.bounds;
    scratch.impulses = edit.impulses;
    scratch.groupsEdited = edit.groupsEdited;
    scratch.defsEdited = edit.defsEdited;
    scratch.bandRecordsIrregular = edit.bandRecordsIrregular;
    scratch.nextUid = edit.nextUid;
    scratch.filter = edit.filter;
}

}  // namespace

RecordText collectionText() {
    return {"collection", [](fmt::MtadModel& m) { return &m.collection; }};
}

RecordText descriptionText() {
    return {"description", [](fmt::MtadModel& m) { return &m.description; }};
}

RecordText groupNameText(std::size_t position) {
    return {"group name", [position](fmt::MtadModel& m) -> std::optional<std::string>* {
                return position < m.bands.size() ? &m.bands[position].name : nullptr;
            }};
}

RecordText articulationNameText(std::size_t position) {
    return {"articulation name", [position](fmt::MtadModel& m) -> std::optional<std::string>* {
                return position < m.articulations.size() ? &m.articulations[position].name : nullptr;
            }};
}

fmt::Result<fmt::MtadModel> savedMetadataAfter(const ZovEditViewModel& viewModel, ZovCmd* change) {
    ZovEditModel scratch;
    copyRecordParts(viewModel.model, scratch);
    // The record is projected from the opened library's record alone; its
    // samples and chunks play no part in it.
    fmt::Zov6Model opened;
    if (const auto* source = viewModel.source()) opened.mtad = source->model().mtad;
    const bool performed = change != nullptr && change->perform(scratch);
    auto projected = ui::zovedit::logic::projectForSave(scratch, opened);
    // Taken back so that the command is as it was made, ready to be
    // performed on the edit itself.
    if (performed) change->undo(scratch);
    if (!projected.ok()) return projected.takeError();
    fmt::MtadModel mtad = std::move(projected.value().mtad);
    mtad.name = viewModel.model.name;
    mtad.creator = kSavedCreator;
    return fmt::Result<fmt::MtadModel>::success(std::move(mtad));
}

bool metadataFits(const fmt::MtadModel& mtad) { return headBytes(widest(mtad)) <= fmt::kTwoStepReadBytes; }

std::uint64_t metadataTextRoom(fmt::MtadModel mtad, const RecordText& text) {
    mtad = widest(std::move(mtad));
    std::optional<std::string>* slot = text.at(mtad);
    if (slot == nullptr) return 0;
    auto fitsWith = [&](std::uint64_t bytes) {
        *slot = std::string(bytes, 'x');
        return headBytes(mtad) <= fmt::kTwoStepReadBytes;
    };
    if (!fitsWith(0)) return 0;
    // Longer texts never fit where a shorter one does not: halve the span.
    std::uint64_t fits = 0, fails = fmt::kTwoStepReadBytes;
    while (fails - fits > 1) {
        const std::uint64_t mid = fits + (fails - fits) / 2;
        (fitsWith(mid) ? fits : fails) = mid;
    }
    return fits;
}

std::string textTooLongText(std::string_view field, std::uint64_t limit) {
    // A room of nothing is not a length to shorten the text to: the other
    // texts took it all, and they are the ones to shorten.
    if (limit == 0)
        return "There is no room left for the " + std::string(field) + ": a zov's metadata must fit in its first " +
               std::to_string(fmt::kTwoStepReadBytes) +
               " bytes, and the zov's other names and texts already fill them. Shorten those first.";
    return "The " + std::string(field) + " is too long: this zov has room for at most " + std::to_string(limit) +
           " bytes of it, as a zov's metadata must fit in its first " + std::to_string(fmt::kTwoStepReadBytes) +
           " bytes.";
}

std::string noRoomText(std::string_view change) {
    return "There is no room for " + std::string(change) + ": a zov's metadata must fit in its first " +
           std::to_string(fmt::kTwoStepReadBytes) + " bytes. Shorten its description or names first.";
}

std::optional<std::string> metadataRefusal(const fmt::MtadModel& after, std::span<const RecordText> texts,
                                           std::string_view change, const fmt::MtadModel* before) {
    if (metadataFits(after)) return std::nullopt;
    if (before != nullptr && headBytes(widest(after)) <= headBytes(widest(*before))) return std::nullopt;
    // The longest of the texts set is the one to shorten: it alone may
    // give back all the room that is missing.
    fmt::MtadModel look = after;
    const RecordText* longest = nullptr;
    std::size_t longestBytes = 0;
    for (const RecordText& text : texts) {
        const std::optional<std::string>* slot = text.at(look);
        if (slot == nullptr || !*slot || (*slot)->size() <= longestBytes) continue;
        longest = &text;
        longestBytes = (*slot)->size();
    }
    if (longest == nullptr) return noRoomText(change);
    return textTooLongText(longest->field, metadataTextRoom(after, *longest));
}

std::optional<std::string> editRefusal(const ZovEditViewModel& viewModel, ZovCmd& change,
                                       std::span<const RecordText> texts, std::string_view what,
                                       const std::function<void(fmt::MtadModel&)>& finish) {
    auto before = savedMetadataAfter(viewModel, nullptr);
    auto after = savedMetadataAfter(viewModel, &change);
    // A record that cannot be made now is the save's to report.
    if (!before.ok() || !after.ok()) return std::nullopt;
    if (finish) {
        finish(before.value());
        finish(after.value());
    }
    return metadataRefusal(after.value(), texts, what, &before.value());
}

}  // namespace tw6::maker
