// BandColumn shows one dynamic group over its stretch of the dynamics axis:
// a 14 px header row (the group's colour swatch and a delete mark) above its
// visible samples as chips, stacked in one or two lanes. Only rows inside
// the vertical viewport get chip widgets, and all columns of one pass share
// one chip budget, so the work follows what is on screen, not the size of
// the library; what one pass leaves out, the next pass adds. The column decides nothing: every action leaves
// through one of its callbacks, which the overlay wires.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "editing/ZovEditDataSource.h"
#include "editing/ZovEditModel.h"
#include "ui/editor/columns/ColumnLayout.h"
#include "ui/editor/columns/ZovChip.h"

namespace tw6::ui::zovedit {

// A per-column cache of sample peak pictures; only emptied when the accent
// colour changes.
struct PeakAtlas {
    juce::Image picture;
    juce::Colour madeFor;
    std::vector<std::uint64_t> uids;
    std::map<std::uint64_t, int> slots;
    std::uint64_t counter = 0;
    void clear() {
        picture = {};
        uids.clear();
        slots.clear();
        counter = 0;
    }
};

// The box a group's new name is typed into. With Control held a key edits
// the text or moves in it (copy, paste, undo of the typing, word steps) but
// never types a character: every other Control key goes on to the window,
// whose shortcuts (Ctrl+S, Ctrl+Q, Ctrl+,) act from inside the box too.
// Return and Escape end the rename at the key itself, not from a message
// posted for later: a shortcut typed right after them finds it ended.
class RenameBox : public juce::TextEditor {
public:
    bool keyPressed(const juce::KeyPress& key) override;

protected:
    void returnPressed() override;
    void escapePressed() override;
};

class BandColumn : public juce::Component, public juce::SettableTooltipClient {
public:
    struct Callbacks {
        std::function<void(int, juce::Point<int>)> onBandMenu;
        std::function<void(int)> onDeleteBand;
        std::function<void(int, const std::string&)> onRenameBand;
        std::function<void(std::uint64_t, const juce::ModifierKeys&)> onChipClick;
        std::function<void(std::uint64_t)> onChipAudition;
        std::function<void(std::uint64_t, bool)> onChipMute;
        std::function<void(std::uint64_t, juce::Point<int>)> onChipDrag;
        std::function<void(std::uint64_t, bool)> onChipDrop;
        std::function<void(std::uint64_t, juce::Point<int>)> onChipMenu;
        std::function<void(std::uint64_t)> onChipOpen;
        std::function<void()> onBackgroundClick;
    };

    BandColumn();
    ~BandColumn() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    // An open rename box follows its column.
    void moved() override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Binds the column to group `bandIndex` and lays out its chips for the
    // viewport [viewTop, viewBottom) in canvas coordinates, spending at most
    // `chipBudget` chips. `from` continues an earlier pass over the same
    // view: the chips of the viewport's first `from` ranks stay as they are.
    void refresh(logic::ZovEditModel& model, logic::ZovEditDataSource* dataSource, int bandIndex, int viewTop,
                 int viewBottom, int viewHeight, unsigned& chipBudget, std::uint32_t from = 0);
    void setHeader(const std::string& name, const std::string& rangeText, bool dropTarget);
    void finishRename();
    // Closes the rename box and keeps the group's name (Escape).
    void cancelRename();
    bool isRenaming() const { return renameEditor.isVisible(); }
    void wireChip(ZovChip& chip);

    // The chips laid out by the last refresh (pool entries beyond are hidden).
    int shownChips() const { return static_cast<int>(chipIndices.size()); }
    // Whether every sample in the viewport has its chip.
    bool allChipsLaidOut() const { return chipIndices.size() >= viewportRanks; }

    int bandIndex = 0;
    int accentHue = 1;
    logic::ZovEditModel* model = nullptr;
    logic::ZovEditDataSource* dataSource = nullptr;
    Callbacks callbacks;
    std::string name;
    std::string rangeText;
    bool dropTarget = false;
    std::uint32_t visibleCount = 0;
    int lanes = 1;
    int rowsPerLane = 1;
    std::vector<std::uint32_t> visibleRanks;
    std::vector<std::uint32_t> sliceScratch;
    juce::OwnedArray<ZovChip> chips;
    std::vector<std::uint32_t> chipIndices;
    std::uint32_t viewportRanks = 0;  // the ranks the viewport shows, laid out or not
    PeakAtlas peakAtlas;
    // Open, the box lies in the column's parent (the canvas), over the
    // column's header: a column narrower than the box would cut it.
    RenameBox renameEditor;

private:
    // Puts the open box over the header, whole inside what its holder shows.
    void placeRenameBox();
};

}  // namespace tw6::ui::zovedit
