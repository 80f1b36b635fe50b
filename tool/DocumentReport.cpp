// The document report: the JSON picture of the library a Session has open.
// It is what info prints, what the run reply ends with and what the describe
// step gives. Nothing here changes the document.
#include "tool/Session.h"

#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tw6::maker::cli {

using ui::zovedit::logic::ZChip;
using ui::zovedit::logic::ZovEditModel;

namespace {

// The numbers are those stepSetDrumType stores. Its 5 for unknown has no case here and shares the
// default with every other value above 4.
const char* drumTypeWord(std::uint8_t type) {
    switch (type) {
        case 0: return "kick";
        case 1: return "snare";
        case 2: return "hi-hat";
        case 3: return "tom";
        case 4: return "cymbal";
        default: return "unknown";
    }
}

// describe passes -1 when the kinds list is shorter than the channel list, and that lands on
// "custom" like any kind above 3.
const char* channelKindWord(int kind) {
    switch (kind) {
        case 0: return "direct";
        case 1: return "room A";
        case 2: return "room B";
        case 3: return "room C";
        default: return "custom";
    }
}

// The velocity scale's ends, reported for the outer edges of the first and
// last group.
constexpr int kLowestVelocity = 0;
constexpr int kHighestVelocity = 127;

// A whole number of tenths, halves away from zero.
double tenths(double x) { return std::round(x) / 10.0; }

// Position of the group id among the model's groups, or -1.
int groupPosition(const ZovEditModel& m, std::uint32_t id) {
    // The search runs over bandIds, yet callers use the result as a position in m.bands, so the
    // two lists must keep the same order.
    const auto it = std::find(m.bandIds.begin(), m.bandIds.end(), id);
    return it == m.bandIds.end() ? -1 : static_cast<int>(it - m.bandIds.begin());
}

std::string defName(const std::vector<ZovEditModel::NamedDef>& defs, std::uint32_t index) {
    return index < defs.size() ? defs[index].name : std::string();
}

// Optional texts compare equal when both are absent or both hold the same bytes.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

}  // namespace

// liveIndex says which entry of m.chips counts for a uid. An entry is kept only when its uid leads
// back to its own index: if uid 7 stood at places 2 and 5 and liveIndex gave 5, only place 5 would
// be returned. The pointers lead into m.chips and hold only until that list changes.
std::vector<const ZChip*> Session::liveChips() const {
    std::vector<const ZChip*> live;
    const ZovEditModel& m = editModel();
    for (std::size_t i = 0; i < m.chips.size(); ++i) {
        const auto found = m.liveIndex.find(m.chips[i].uid);
        if (found != m.liveIndex.end() && found->second == i) live.push_back(&m.chips[i]);
    }
    return live;
}

// position counts from 0, and one outside the groups gives an empty string. A group recorded as
// band 2, still named "Band 2" and now at position 2, is shown as "Band 3". A renamed group keeps
// its own text, and so does one whose name was really stored in the file.
std::string Session::groupName(int position) const {
    const ZovEditModel& m = editModel();
    if (position < 0 || static_cast<std::size_t>(position) >= m.bands.size()) return std::string();
    const ZovEditModel::Band& band = m.bands[static_cast<std::size_t>(position)];
    // An unnamed group of the opened file was named after its place in the
    // file; it is shown by its place now, so it follows groups added before it.
    if (band.fileRecord && !band.fileRecord->name && band.name == "Band " + std::to_string(band.fileRecord->band)) {
        return "Band " + std::to_string(position + 1);
    }
    return band.name;
}

json::Value Session::sampleJson(const ZChip& chip) const {
    const ZovEditModel& m = editModel();
    const int group = groupPosition(m, chip.band);
    json::Value v = json::object();
    v.set("uid", json::number(static_cast<double>(chip.uid)));
    v.set("name", json::string(chip.name));
    v.set("channel", json::string(defName(m.channels, chip.channel)));
    v.set("articulation", json::string(defName(m.articulations, chip.articulation)));
    // groupPosition gives -1 for an id it doesn't find, so such a sample reports group 0 and an
    // empty groupName, while real groups count from 1.
    v.set("group", json::number(group + 1));
    v.set("groupName", json::string(group < 0 ? std::string() : groupName(group)));
    v.set("mute", json::boolean(chip.mute));
    v.set("solo", json::boolean(chip.solo));
    v.set("sortLocked", json::boolean(chip.sortLocked));
    v.set("rate", json::number(static_cast<double>(chip.rate)));
    v.set("channels", json::number(static_cast<double>(chip.channels)));
    v.set("frames", json::number(static_cast<double>(chip.frames)));
    v.set("playbackStart", json::number(static_cast<double>(chip.playbackStart)));
    v.set("playbackEnd", json::number(static_cast<double>(chip.playbackEnd)));
    double lengthMs = 0.0;
    if (chip.rate != 0) {
        const double span = static_cast<double>(chip.playbackEnd) - static_cast<double>(chip.playbackStart);
        // The argument is the length in tenths of a millisecond: 1000 frames at 44100 Hz give
        // 226.76, which tenths rounds to 227 and returns as 22.7 ms. A rate of 0 skips the
        // division and leaves 0.
        lengthMs = tenths(span * 10000.0 / static_cast<double>(chip.rate));
    }
    v.set("lengthMs", json::number(lengthMs));
    return v;
}

json::Value Session::groupsJson() const {
    const ZovEditModel& m = editModel();
    std::vector<std::uint64_t> counts(m.bands.size(), 0);
    for (const ZChip* chip : liveChips()) {
        const int g = groupPosition(m, chip->band);
        // Samples whose group id isn't found are left out, so the counts can add up to less than
        // sampleCount.
        if (g >= 0 && static_cast<std::size_t>(g) < counts.size()) ++counts[static_cast<std::size_t>(g)];
    }
    json::Value list = json::array();
    const std::size_t n = m.bands.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Neighbouring groups share their divider as an edge: three groups with dividers 40 and 90
        // report 0 to 40, 40 to 90 and 90 to 127. Where bounds is too short, the end of the scale
        // stands in, so the list is not read past its end.
        const int from = i == 0 ? kLowestVelocity : (i - 1 < m.bounds.size() ? m.bounds[i - 1] : kLowestVelocity);
        const int to = i + 1 == n ? kHighestVelocity : (i < m.bounds.size() ? m.bounds[i] : kHighestVelocity);
        json::Value g = json::object();
        g.set("index", json::number(static_cast<double>(i + 1)));
        g.set("name", json::string(groupName(static_cast<int>(i))));
        g.set("fromVelocity", json::number(from));
        g.set("toVelocity", json::number(to));
        g.set("impulse", json::number(m.bands[i].impulse));
        g.set("samples", json::number(static_cast<double>(counts[i])));
        list.push(std::move(g));
    }
    return list;
}

// The session's own text wins over the file's. An override is applied even when empty, and only
// afterwards does an empty result become no value, so an empty override hides the file's text
// instead of letting it through.
std::optional<std::string> Session::infoText(bool collection) const {
    std::optional<std::string> value;
    if (const auto* source = viewModel->source()) {
        const fmt::Zov6Model* stored = &source->model();
        value = collection ? stored->mtad.collection : stored->mtad.description;
    }
    const std::optional<std::string>& override = collection ? current.collection : current.description;
    if (override) value = *override;
    if (value && value->empty()) value.reset();
    return value;
}

json::Value Session::describe(bool full) {
    const ZovEditModel& m = editModel();
    const std::vector<const ZChip*> live = liveChips();
    json::Value v = json::object();
    v.set("name", json::string(m.name));
    v.set("drumType", json::Value(drumTypeWord(m.drumType)));
    if (auto text = infoText(true)) v.set("collection", json::string(*text));
    if (auto text = infoText(false)) v.set("description", json::string(*text));
    v.set("file", sourcePath.empty() ? json::Value() : json::string(sourcePath));
    v.set("legacySource", json::boolean(legacySource));
    // The first test keeps two empty paths from comparing equal.
    v.set("protectedOriginal", json::boolean(!protectedOriginalPath.empty() && protectedOriginalPath == sourcePath));
    // Collection and description are kept in the session, outside the model's edit counter, so a
    // change to them alone has to be found by comparing with the saved copies.
    const bool infoChanged =
        !sameText(current.collection, saved.collection) || !sameText(current.description, saved.description);
    v.set("unsavedEdits", json::boolean(m.editCount != m.savedCount || infoChanged));
    v.set("sampleCount", json::number(static_cast<double>(live.size())));

    std::vector<std::uint64_t> onChannel(m.channels.size(), 0), onArticulation(m.articulations.size(), 0);
    for (const ZChip* chip : live) {
        if (chip->channel < onChannel.size()) ++onChannel[chip->channel];
        if (chip->articulation < onArticulation.size()) ++onArticulation[chip->articulation];
    }

    const std::vector<int> kinds = m.channelKinds(true);
    json::Value channels = json::array();
    int position = 0;
    // i is the definition's place in m.channels, which samples refer to and the tallies are
    // indexed by, while position counts display places from 1.
    for (std::uint32_t i : m.displayOrder(true)) {
        const ZovEditModel::NamedDef& def = m.channels[i];
        double gain = 1.0;
        // An edited level wins over the stored one, and the stored one counts only for a channel
        // with a source index; otherwise the gain is 1.
        if (def.editedLevel) {
            gain = *def.editedLevel;
        } else if (def.sourceIndex != -1 && def.storedLevel) {
            gain = *def.storedLevel;
        }
        // A percentage with one decimal, held to 0 to 100: a gain of 0.3337 gives 333.7, then 334,
        // then 33.4, and a gain of 1.5 gives 100. Zero, negative and non-finite gains give 0.
        // levelGain carries the gain without this limit.
        const double level = std::isfinite(gain) && gain > 0.0 ? tenths(std::min(gain, 1.0) * 1000.0) : 0.0;
        json::Value c = json::object();
        c.set("index", json::number(++position));
        c.set("name", json::string(def.name));
        c.set("kind", json::Value(channelKindWord(i < kinds.size() ? kinds[i] : -1)));
        c.set("samples", json::number(static_cast<double>(onChannel[i])));
        c.set("level", json::number(level));
        c.set("levelGain", json::number(gain));
        channels.push(std::move(c));
    }
    v.set("channels", std::move(channels));

    json::Value articulations = json::array();
    position = 0;
    for (std::uint32_t i : m.displayOrder(false)) {
        json::Value a = json::object();
        a.set("index", json::number(++position));
        a.set("name", json::string(m.articulations[i].name));
        a.set("samples", json::number(static_cast<double>(onArticulation[i])));
        articulations.push(std::move(a));
    }
    v.set("articulations", std::move(articulations));
    v.set("groups", groupsJson());
    json::Value dividers = json::array();
    for (int d : m.bounds) dividers.push(json::number(d));
    v.set("dividers", std::move(dividers));
    if (full) {
        json::Value samples = json::array();
        for (const ZChip* chip : live) samples.push(sampleJson(*chip));
        v.set("samples", std::move(samples));
    }
    return v;
}

}  // namespace tw6::maker::cli
