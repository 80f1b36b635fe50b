/*
 * Decides which channels the level panel lists, how large it is and where it opens, and how slider
 * values and levels convert. Levels are linear factors while sliders run from 0 to 100:
 * sliderValueForLevel goes one way and gestureLevel the other. levelVerbFor then compares a
 * reported level with the model as it is now and answers ignore, refresh or run. The model is only
 * read here, so carrying out the answer is left to the caller.
 */
#include "ui/editor/strips/LevelPanelRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tw6::ui::zovedit::logic {

namespace {

constexpr int kMinLabelWidth = 60;   // short names still get a readable column
constexpr int kMaxLabelWidth = 156;  // a long name is cut rather than widen the panel
constexpr int kColumnPad = 4;
constexpr int kTitlePad = 28;        // 14 px on each side of the title
constexpr int kRowsExtra = 228;      // slider 180 + gap 24 + paddings
constexpr int kPanelBase = 54;       // title band and bottom margin

}  // namespace

// The sourceIndex test comes before storedLevel, so a channel with index -1 starts at 1.0 even if
// it holds a stored level.
double currentChannelLevel(const ZovEditModel::NamedDef& channel) {
    if (channel.editedLevel) return *channel.editedLevel;
    if (channel.sourceIndex == -1) return 1.0;
    if (channel.storedLevel) return *channel.storedLevel;
    return 1.0;
}

std::vector<LevelRow> levelRowsOf(const ZovEditModel& model, bool importMode) {
    std::vector<LevelRow> rows;
    const std::vector<int> kinds = model.channelKinds(importMode);
    for (std::uint32_t c : model.displayOrder(true)) {
        // The display order, the kinds and the channels are separate lists, so an index is checked
        // against both before use.
        if (c >= kinds.size() || c >= model.channels.size()) continue;
        // A negative kind compares as a huge unsigned one: no row.
        const auto kind = static_cast<unsigned>(kinds[c]);
        if (kind > 3u) continue;
        const ZovEditModel::NamedDef& def = model.channels[c];
        rows.push_back({c, def.id, kind == 0u ? std::string("Direct") : def.name, currentChannelLevel(def)});
    }
    return rows;
}

// Levels are left out so that a mere level change can keep the sliders. The comparison goes by
// position, so the same rows in another order count as different.
bool sameLevelRowSet(const std::vector<LevelRow>& a, const std::vector<LevelRow>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].channelIndex != b[i].channelIndex || a[i].channelId != b[i].channelId || a[i].name != b[i].name)
            return false;
    }
    return true;
}

int levelLabelWidth(float widestName) {
    const int w = static_cast<int>(std::ceil(std::max(widestName, 0.0f)));
    // Clamped before the padding is added: a name 20.3 px wide gives 60 + 4 = 64, and one of 200
    // gives 156 + 4 = 160.
    return std::clamp(w, kMinLabelWidth, kMaxLabelWidth) + kColumnPad;
}

int levelValueWidth(float hundredPercent) {
    return static_cast<int>(std::ceil(std::max(hundredPercent, 0.0f))) + kColumnPad;
}

juce::Point<int> levelPanelSize(float titleWidth, int labelWidth, int valueWidth, std::size_t rows) {
    const int n = static_cast<int>(rows);
    const int w = std::max(static_cast<int>(std::ceil(std::max(titleWidth, 0.0f))) + kTitlePad,
                           labelWidth + valueWidth + kRowsExtra);
    // Each row takes 30 px plus a 4 px gap, which has to agree with kLevelRowPitch. Three rows
    // give 54 + 90 + 12 = 156; no rows still count one gap and give 58.
    const int h = kPanelBase + 30 * n + 4 * std::max(n, 1);
    return {w, h};
}

juce::Point<int> levelPanelPosition(juce::Rectangle<int> button, int overlayW, int overlayH, int panelW, int panelH) {
    const int innerW = std::max(overlayW - 2 * kLevelPanelMargin, 0);
    const int innerH = std::max(overlayH - 2 * kLevelPanelMargin, 0);
    // For an 800 px overlay and a 360 px panel, xMax is 780 - 360 + 10 = 430, which puts the right
    // edge at 790. The lower bound of one margin keeps std::clamp's limits in order when the panel
    // is too big; it then stays at the top-left margin and overhangs.
    const int xMax = std::max(kLevelPanelMargin, innerW - panelW + kLevelPanelMargin);
    const int yMax = std::max(kLevelPanelMargin, innerH - panelH + kLevelPanelMargin);
    const int wantY = button.getBottom() + kLevelPanelDrop;
    return {std::clamp(button.getX(), kLevelPanelMargin, xMax), std::clamp(wantY, kLevelPanelMargin, yMax)};
}

juce::Rectangle<int> levelSliderBounds(int labelWidth, int row) {
    // Row 2 starts at 44 + 34 * 2 = 112.
    return {labelWidth + kLevelSliderGap, kLevelRowTop + kLevelRowPitch * row, kLevelSliderWidth, kLevelSliderHeight};
}

double sliderValueForLevel(double level) {
    if (!std::isfinite(level) || level <= 0.0) return 0.0;
    // A level above 1.0 is shown as 100 here, and levelTooltip tells the user the real one.
    return 100.0 * std::min(level, 1.0);
}

std::string levelValueText(double value) {
    const double v = std::isfinite(value) ? value : 0.0;
    // Limited to 0 to 100 before the int conversion, with halves going up: 49.5 reads "50 %". Any
    // value that is not finite reads "0 %".
    const double shown = v >= 0.0 ? std::floor(std::min(v, 100.0) + 0.5) : 0.0;
    return std::to_string(static_cast<int>(shown)) + " %";
}

std::string levelTooltip(double level) {
    if (std::isfinite(level) && level > 1.0) {
        char db[32];
        // A level of 2.0 gives 6.0, shown as "+6.0 dB".
        std::snprintf(db, sizeof db, "%.1f", 20.0 * std::log10(level));
        return std::string("Stored above the full recorded level (+") + db +
               " dB). Moving the slider replaces it.";
    }
    return "The level this channel starts at when the zov is loaded";
}

std::optional<double> gestureLevel(double startValue, double endValue) {
    // Keeps a level above 1.0 intact: 1.5 shows as 100, and a gesture that ends at 100 again
    // stores nothing instead of cutting it to 1.0.
    if (endValue == startValue) return std::nullopt;
    if (!std::isfinite(endValue) || endValue < 0.0) return 0.0;
    return std::min(endValue, 100.0) / 100.0;
}

LevelVerb levelVerbFor(const ZovEditModel& model, std::uint32_t channelIndex, std::uint64_t channelId, double level) {
    LevelVerb verb;
    // The panel may be older than the model: a row whose channel was
    // deleted or moved must not write onto another channel.
    if (channelIndex >= model.channels.size() || model.channels[channelIndex].id != channelId) return verb;
    // From here the row is known to be current, so a rejected or unchanged level still asks for a
    // refresh, which can put the slider back in line with the model.
    verb.kind = LevelVerb::RefreshOnly;
    if (!std::isfinite(level) || level < 0.0 || level > 1.0) return verb;
    // Taken from the model rather than the panel, so oldLevel is right even if the level changed
    // after the panel was filled.
    verb.oldLevel = currentChannelLevel(model.channels[channelIndex]);
    verb.newLevel = level + 0.0;  // -0 is stored as 0
    if (verb.newLevel == verb.oldLevel) return verb;
    verb.kind = LevelVerb::Run;
    return verb;
}

}  // namespace tw6::ui::zovedit::logic
