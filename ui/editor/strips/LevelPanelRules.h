// The rules of the room-channel level panel, apart from any component: which
// channels get a row and at what level, how wide the panel's columns are,
// where it opens, what a slider shows and what a finished gesture stores.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editing/ZovEditModel.h"

namespace tw6::ui::zovedit::logic {

// One row of the panel: a channel that carries a default level.
struct LevelRow {
    std::uint32_t channelIndex = 0;  // index in the model's channel list
    std::uint64_t channelId = 0;     // recognises the row after the model changed
    std::string name;                // "Direct" for the Direct channel
    double level = 1.0;              // 1.0 = 100 %

    bool operator==(const LevelRow&) const = default;
};

inline constexpr const char* kLevelPanelTitle = "Room Channel Default Levels";
inline constexpr int kLevelRowTop = 44;      // first slider's y
inline constexpr int kLevelRowPitch = 34;    // slider height 30 + 4 between rows
inline constexpr int kLevelSliderWidth = 180;
inline constexpr int kLevelSliderHeight = 30;
inline constexpr int kLevelSliderGap = 24;   // from the label column to the slider
inline constexpr int kLevelPanelMargin = 10; // the panel stays this far inside the overlay
inline constexpr int kLevelPanelDrop = 4;    // gap between the levels button and the panel

// The level a channel starts at: the one set in this edit, else 1.0 for a
// channel made in the editor, else the library's stored level, else 1.0.
double currentChannelLevel(const ZovEditModel::NamedDef& channel);

// One row per channel of kind Direct or Room A to C, in display order.
std::vector<LevelRow> levelRowsOf(const ZovEditModel& model, bool importMode);

// Rows that can keep their sliders: same count, and row by row the same
// channel index, id and name (levels may differ).
bool sameLevelRowSet(const std::vector<LevelRow>& a, const std::vector<LevelRow>& b);

// Width of the name column from the widest name's width: at least 60, at
// most 156, plus 4.
int levelLabelWidth(float widestName);
// Width of the value column from the width of "100 %".
int levelValueWidth(float hundredPercent);
// The panel's size for its columns and n rows.
juce::Point<int> levelPanelSize(float titleWidth, int labelWidth, int valueWidth, std::size_t rows);
// The panel's top-left corner: 4 px under the levels button, left-aligned
// with it, moved left or up only as far as the 10 px margin of an overlay of
// size (overlayW, overlayH) asks.
juce::Point<int> levelPanelPosition(juce::Rectangle<int> button, int overlayW, int overlayH, int panelW, int panelH);
// Slider i's box inside the panel.
juce::Rectangle<int> levelSliderBounds(int labelWidth, int row);

// The slider value (0 to 100) that shows a level.
double sliderValueForLevel(double level);
// A slider value as text: a whole percent followed by " %".
std::string levelValueText(double value);
// The slider's tooltip for a level; a level above 1.0 says it is kept.
std::string levelTooltip(double level);

// What a finished gesture from `startValue` to `endValue` stores: nothing
// when the value came back to where it started, else the level (0 to 1).
std::optional<double> gestureLevel(double startValue, double endValue);

// What the level verb does with a report (channel index, id, level).
struct LevelVerb {
    enum Kind { Ignore, RefreshOnly, Run } kind = Ignore;
    double oldLevel = 1.0;
    double newLevel = 1.0;
};
LevelVerb levelVerbFor(const ZovEditModel& model, std::uint32_t channelIndex, std::uint64_t channelId, double level);

}  // namespace tw6::ui::zovedit::logic
