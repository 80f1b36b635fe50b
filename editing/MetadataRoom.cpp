#include "editing/MetadataRoom.h"

#include <limits>

#include "editing/SaveSnapshot.h"
#include "editing/ZovEditViewModel.h"
#include "format/Container.h"

namespace tw6::maker {

namespace {

bool fitsInHead(const fmt::MtadModel& mtad) {
    return fmt::kSuperblockBytes + fmt::kChunkFramingBytes + fmt::encodeMtad(mtad).size() <= fmt::kTwoStepReadBytes;
}

}  // namespace

fmt::Result<fmt::MtadModel> savedMetadata(const ui::zovedit::logic::ZovEditViewModel& viewModel,
                                          const std::string& name) {
    auto projected = savedModel(viewModel, name);
    if (!projected.ok()) return projected.takeError();
    return fmt::Result<fmt::MtadModel>::success(std::move(projected.value().mtad));
}

std::uint64_t metadataTextRoom(fmt::MtadModel mtad, std::optional<std::string> fmt::MtadModel::*field) {
    // The offset of the audio is written into the record itself; at its
    // widest it can only grow the record by the few bytes assumed here.
    mtad.head_bytes = std::numeric_limits<std::uint64_t>::max();
    auto fitsWith = [&](std::uint64_t bytes) {
        mtad.*field = std::string(bytes, 'x');
        return fitsInHead(mtad);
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
    return "The " + std::string(field) + " is too long: this zov has room for at most " + std::to_string(limit) +
           " bytes of it, as a zov's metadata must fit in its first " + std::to_string(fmt::kTwoStepReadBytes) +
           " bytes.";
}

std::optional<std::string> infoTextTooLong(const fmt::MtadModel& mtad, InfoText which) {
    const bool collection = which == InfoText::Collection;
    const auto member = collection ? &fmt::MtadModel::collection : &fmt::MtadModel::description;
    const std::optional<std::string>& text = mtad.*member;
    if (!text) return std::nullopt;
    const std::uint64_t room = metadataTextRoom(mtad, member);
    if (text->size() <= room) return std::nullopt;
    return textTooLongText(collection ? "collection" : "description", room);
}

}  // namespace tw6::maker
