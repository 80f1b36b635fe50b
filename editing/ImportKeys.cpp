/*
 * Keys are made as text and later taken apart again: liveImportKeys cuts the path out of a stored
 * key and has importKeyAt build a new key from the sample's present place, so the stored ids are
 * dropped unread.
 */
#include "editing/ImportKeys.h"

namespace tw6::maker {

std::string importKey(const std::string& path, std::uint64_t channelId, std::uint64_t articulationId) {
    return path + "|" + std::to_string(channelId) + "|" + std::to_string(articulationId);
}

std::string importKeyAt(const ui::zovedit::logic::ZovEditModel& model, const std::string& path,
                        std::uint32_t channel, std::uint32_t articulation) {
    if (channel >= model.channels.size() || articulation >= model.articulations.size()) return {};
    return importKey(path, model.channels[channel].id, model.articulations[articulation].id);
}

std::set<std::string> liveImportKeys(const ui::zovedit::logic::ZovEditModel& model, const ImportKeyMap& keys) {
    std::set<std::string> live;
    for (const auto& [key, uid] : keys) {
        const ui::zovedit::logic::ZChip* chip = model.liveChip(uid);
        if (chip == nullptr) continue;
        // The path is everything before the last two separators; a path may
        // hold "|" itself.
        const auto second = key.rfind('|');
        // With "a|b.wav|7|3", second is 9 and first is 7, which leaves "a|b.wav". A separator at 0
        // is ruled out beforehand, since second - 1 would wrap round.
        const auto first = second == std::string::npos || second == 0 ? std::string::npos : key.rfind('|', second - 1);
        if (first == std::string::npos) continue;
        const std::string now = importKeyAt(model, key.substr(0, first), chip->channel, chip->articulation);
        if (!now.empty()) live.insert(now);
    }
    return live;
}

}  // namespace tw6::maker
