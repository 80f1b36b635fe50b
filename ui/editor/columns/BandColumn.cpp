/*
 * Shows one band of the model as a column of sample chips and reports the user's actions through
 * callbacks. refresh works out which ranks are in view, fetches their samples from the band's
 * index and binds them to a pool of chips; a later pass can continue where an earlier one stopped.
 * visibleRanks and chipIndices run in parallel, and a chip's place in the pool is its place in
 * both. The rename box moves into the column's parent when opened, so it has to be placed again
 * whenever the column moves or changes size.
 */
#include "ui/editor/columns/BandColumn.h"

#include <algorithm>

#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"
#include "ui/kit/VectorIcons.h"

namespace tw6::ui::zovedit {

namespace {

// The dash is spelled out as UTF-8 bytes, so the text has to pass through fromUTF8 before it is
// shown.
constexpr const char* kMisplacedTip = "Recorded attack strength suggests another dynamic group \xe2\x80\x94 AUTO-SORT will move it";

// The part of `c` that its ancestors leave on screen, in its own coordinates.
juce::Rectangle<int> shownPart(const juce::Component& c) {
    // Starts with the whole component and cuts it by the bounds of one ancestor after another,
    // converted to the component's coordinates. The result is empty if it is scrolled out of sight
    // entirely.
    juce::Rectangle<int> shown = c.getLocalBounds();
    for (const juce::Component* a = c.getParentComponent(); a != nullptr; a = a->getParentComponent())
        shown = shown.getIntersection(c.getLocalArea(a, a->getLocalBounds()));
    return shown;
}

}  // namespace

bool RenameBox::keyPressed(const juce::KeyPress& key) {
    // Shortcuts with the command key go straight to the mapper that turns keys into editing
    // actions, and its answer tells whether the key was used. Return and Escape are excepted so
    // that they still finish or cancel the rename.
    if (key.getModifiers().isCommandDown() && !key.isKeyCode(juce::KeyPress::returnKey) &&
        !key.isKeyCode(juce::KeyPress::escapeKey))
        return juce::TextEditorKeyMapper<juce::TextEditor>::invokeKeyFunction(*this, key);
    return juce::TextEditor::keyPressed(key);
}

void RenameBox::returnPressed() {
    if (onReturnKey) onReturnKey();
}

void RenameBox::escapePressed() {
    if (onEscapeKey) onEscapeKey();
}

BandColumn::BandColumn() {
    setName("Dynamics band");
    setTitle("Dynamics band");
    renameEditor.setFont(widgets::designFont(type::body));
    // Above every chip, those the pool adds while the box is open included:
    // the first chip row lies under the lower part of the box.
    renameEditor.setAlwaysOnTop(true);
    addChildComponent(renameEditor);
    // Return and the loss of focus both commit, and one rename can trigger both. finishRename
    // copes with this by acting only while the box is visible.
    renameEditor.onReturnKey = [this] { finishRename(); };
    renameEditor.onFocusLost = [this] { finishRename(); };
    renameEditor.onEscapeKey = [this] { cancelRename(); };
}

BandColumn::~BandColumn() = default;

// `from` is the number of chips that earlier passes have laid out; 0 starts over. Ranks count the
// band's samples that pass the filter, and chips are bound in rank order.
void BandColumn::refresh(logic::ZovEditModel& m, logic::ZovEditDataSource* source, int index, int viewTop,
                         int viewBottom, int viewHeight, unsigned& chipBudget, std::uint32_t from) {
    bandIndex = index;
    // The column keeps the addresses and makes no copies, so the model and the source have to
    // outlive their use here.
    model = &m;
    dataSource = source;
    const juce::Colour accent = colourOf(hueToken(accentHue));
    // What the atlas holds was made for one accent colour, so a change of colour empties it.
    if (accent != peakAtlas.madeFor) {
        peakAtlas.clear();
        peakAtlas.madeFor = accent;
    }
    // An index that names no band gives a count of zero, which leads to a column whose chips are
    // all hidden.
    const bool validBand = index >= 0 && static_cast<std::size_t>(index) < m.bands.size();
    visibleCount = validBand ? m.bands[static_cast<std::size_t>(index)].index.visibleCount(m.filter) : 0;

    // Looks through the live chips of the whole model, not just this band, because a solo in one
    // band also affects how chips in the others are shown.
    bool anyoneSoloed = false;
    for (const auto& [uid, at] : m.liveIndex) {
        if (m.chips[at].solo) {
            anyoneSoloed = true;
            break;
        }
    }

    const logic::LaneLayout lanesNow = logic::laneLayout(visibleCount, viewHeight);
    lanes = lanesNow.lanes;
    rowsPerLane = lanesNow.rowsPerLane;
    const logic::RowSpan rows = logic::visibleRows(viewTop, viewBottom, rowsPerLane);
    viewportRanks = logic::viewportRankCount(lanesNow, rows, visibleCount);
    // A continuation keeps what the earlier passes laid out; a new pass, or
    // one whose earlier chips no longer line up with their ranks, starts over.
    if (from > viewportRanks || from != chipIndices.size() || from != visibleRanks.size()) from = 0;
    // Drops what lies beyond the kept part, so that the new ranks and samples are appended at
    // matching places.
    visibleRanks.resize(from);
    chipIndices.resize(from);
    const std::vector<std::uint32_t> ranks = logic::visibleRanks(lanesNow, rows, visibleCount, chipBudget, from);
    visibleRanks.insert(visibleRanks.end(), ranks.begin(), ranks.end());

    if (validBand) {
        const auto& bandIndexData = m.bands[static_cast<std::size_t>(index)].index;
        std::size_t i = 0;
        // Splits the ranks into runs that the index can deliver in one piece. With 10 rows per
        // lane, ranks 7 to 11 become 7 to 9 and 10 to 11, fetched with two calls.
        while (i < ranks.size()) {
            // One consecutive run per lane.
            std::size_t j = i + 1;
            while (j < ranks.size() && ranks[j] == ranks[j - 1] + 1 &&
                   static_cast<int>(ranks[j]) / rowsPerLane == static_cast<int>(ranks[i]) / rowsPerLane)
                ++j;
            bandIndexData.slice(m.filter, ranks[i], static_cast<std::uint32_t>(j - i), sliceScratch);
            chipIndices.insert(chipIndices.end(), sliceScratch.begin(), sliceScratch.end());
            i = j;
        }
    }
    // The index may hold fewer samples than the ranks promise; never show
    // more, and wait for no later pass to find them.
    if (chipIndices.size() > visibleRanks.size()) chipIndices.resize(visibleRanks.size());
    if (chipIndices.size() < visibleRanks.size()) {
        visibleRanks.resize(chipIndices.size());
        viewportRanks = static_cast<std::uint32_t>(chipIndices.size());
    }

    // The pool grows as needed and is not reduced here; chips left over are hidden further down.
    // Reusing them saves building components while scrolling.
    while (chips.size() < static_cast<int>(chipIndices.size())) {
        auto* chip = chips.add(new ZovChip());
        chip->setName("Sample chip");
        chip->setTitle("Sample chip");
        wireChip(*chip);
        chip->setVisible(true);
        addAndMakeVisible(chip);
    }

    // Hints from an earlier sort say nothing about the present order, so no chip is marked as
    // misplaced until the two generations agree.
    const bool hintsCurrent = m.hintGeneration == m.sortGeneration;
    const int width = getWidth();
    // Chips before `from` keep what their own pass gave them.
    for (int i = static_cast<int>(from); i < chips.size(); ++i) {
        ZovChip& chip = *chips[i];
        if (i >= static_cast<int>(chipIndices.size())) {
            chip.setVisible(false);
            continue;
        }
        const logic::ZChip& s = m.chips[chipIndices[static_cast<std::size_t>(i)]];
        const std::uint32_t rank = visibleRanks[static_cast<std::size_t>(i)];
        // A pooled chip may have shown a different sample before, so its state is set anew,
        // including the tooltip, which is emptied when it does not apply.
        chip.uid = s.uid;
        chip.label = m.displayName(s, rank);
        chip.setTitle(juce::String::fromUTF8(chip.label.c_str()));
        chip.muted = s.mute;
        chip.soloed = s.solo;
        chip.silenced = logic::chipSilenced(s.mute, s.solo, anyoneSoloed);
        chip.selected = m.selection.count(s.uid) != 0;
        bool misplaced = false;
        if (hintsCurrent) {
            const auto hint = m.hints.find(s.uid);
            misplaced = hint != m.hints.end() && hint->second.moved;
        }
        chip.misplaced = misplaced;
        chip.setTooltip(misplaced ? juce::String::fromUTF8(kMisplacedTip) : juce::String());
        chip.groupIndex = bandIndex;
        // The position follows from the rank and not from the place in the pool, so a chip sits
        // correctly even when the ranks in view do not start at zero.
        const logic::ChipRect r = logic::chipBounds(rank, lanesNow, width);
        chip.setBounds(r.x, r.y, r.w, r.h);
        chip.setVisible(true);
        chip.repaint();
    }
    repaint();
}

// The name serves as the accessible title and as the text the rename box opens with.
void BandColumn::setHeader(const std::string& newName, const std::string& newRangeText, bool isDropTarget) {
    name = newName;
    rangeText = newRangeText;
    dropTarget = isDropTarget;
    setTitle(juce::String::fromUTF8(name.c_str()));
    repaint();
}

void BandColumn::finishRename() {
    // Hiding the box can take the focus from it and so lead back here. As it is hidden before the
    // callback runs, the second call ends at this test and the name is reported once.
    if (!renameEditor.isVisible()) return;
    renameEditor.setVisible(false);
    if (callbacks.onRenameBand) callbacks.onRenameBand(bandIndex, renameEditor.getText().toStdString());
}

void BandColumn::cancelRename() {
    // Hidden before the focus leaves it: the focus loss that follows finds
    // the box closed and commits nothing.
    renameEditor.setVisible(false);
}

// The handlers hold a pointer to this column, so a chip must not outlive it.
void BandColumn::wireChip(ZovChip& chip) {
    // Each forward reads the column's callback when it fires, so a column
    // wired again reaches chips it made before.
    chip.onClick = [this](std::uint64_t uid, const juce::ModifierKeys& mods) {
        if (callbacks.onChipClick) callbacks.onChipClick(uid, mods);
    };
    chip.onAudition = [this](std::uint64_t uid) {
        if (callbacks.onChipAudition) callbacks.onChipAudition(uid);
    };
    chip.onMute = [this](std::uint64_t uid, bool muted) {
        if (callbacks.onChipMute) callbacks.onChipMute(uid, muted);
    };
    chip.onDrag = [this](std::uint64_t uid, juce::Point<int> p) {
        if (callbacks.onChipDrag) callbacks.onChipDrag(uid, p);
    };
    chip.onDrop = [this](std::uint64_t uid, bool commit) {
        if (callbacks.onChipDrop) callbacks.onChipDrop(uid, commit);
    };
    chip.onMenu = [this](std::uint64_t uid, juce::Point<int> p) {
        if (callbacks.onChipMenu) callbacks.onChipMenu(uid, p);
    };
    chip.onOpen = [this](std::uint64_t uid) {
        if (callbacks.onChipOpen) callbacks.onChipOpen(uid);
    };
}

void BandColumn::mouseDown(const juce::MouseEvent& e) {
    // Asked first, because a menu click can also be a left click with a modifier held.
    if (e.mods.isPopupMenu()) {
        if (callbacks.onBandMenu) callbacks.onBandMenu(bandIndex, e.getScreenPosition());
        return;
    }
    // Other buttons do nothing, so that a middle click cannot delete a band or act on the
    // background.
    if (!e.mods.isLeftButtonDown()) return;
    const juce::Point<int> p = e.getPosition();
    switch (logic::columnZoneAt(p.x, p.y, getWidth())) {
        case logic::ColumnZone::Background:
            if (callbacks.onBackgroundClick) callbacks.onBackgroundClick();
            break;
        case logic::ColumnZone::Delete:
            if (callbacks.onDeleteBand) callbacks.onDeleteBand(bandIndex);
            break;
        case logic::ColumnZone::None:
            break;
    }
}

void BandColumn::mouseDoubleClick(const juce::MouseEvent& e) {
    // Just the header opens the rename box; a double click further down is left alone.
    if (e.getPosition().y > logic::kColumnHeaderHeight) return;
    // As a child of the parent the box is no longer cut off at the column's edges and can be wider
    // than a narrow column. It is moved once and stays there until the parent changes.
    if (auto* holder = getParentComponent(); holder != nullptr && renameEditor.getParentComponent() != holder)
        holder->addChildComponent(renameEditor);
    renameEditor.setText(juce::String::fromUTF8(name.c_str()), juce::dontSendNotification);
    // Has to come before the placing, which does nothing for a hidden box, and before the focus,
    // which a hidden box cannot take.
    renameEditor.setVisible(true);
    placeRenameBox();
    renameEditor.grabKeyboardFocus();
}

void BandColumn::placeRenameBox() {
    auto* holder = renameEditor.getParentComponent();
    if (holder == nullptr || !renameEditor.isVisible()) return;
    const logic::ChipRect inColumn = logic::renameBoxBounds();
    // The box's bounds are given in the column's coordinates and are converted to those of the
    // component it now lies in.
    const auto at = holder->getLocalArea(this, juce::Rectangle<int>(inColumn.x, inColumn.y, inColumn.w, inColumn.h));
    const juce::Rectangle<int> shown = shownPart(*holder);
    // The left and right limits of the holder's visible part go along, so the placing can take
    // account of a column that is partly scrolled away.
    const logic::ChipRect box =
        logic::placeRenameBox({at.getX(), at.getY(), at.getWidth(), at.getHeight()}, shown.getX(), shown.getRight());
    renameEditor.setBounds(box.x, box.y, box.w, box.h);
}

// The box is not a child of the column while open, so it would stay behind if the column moved
// without this.
void BandColumn::moved() { placeRenameBox(); }

void BandColumn::resized() { placeRenameBox(); }

void BandColumn::paint(juce::Graphics& g) {
    const int w = getWidth(), h = getHeight();
    const juce::Colour accent = colourOf(hueToken(accentHue));
    // The tint grows stronger from band to band: 0.028 for the first, 0.116 for the fifth.
    g.setColour(accent.withAlpha(std::clamp(0.028f + 0.022f * static_cast<float>(bandIndex), 0.0f, 1.0f)));
    g.fillRect(0, 0, w, h);
    if (dropTarget) {
        g.setColour(colourOf(Tok::accentWash));
        g.fillRect(0, 0, w, h);
    }
    // Centres the 8-wide swatch in a space of up to 10 that starts at 6. At widths from 22 upwards
    // it sits at 7; at 12 or less it moves left to 2.
    const float swatchX = 6.0f + 0.5f * (static_cast<float>(std::min(std::max(w - 12, 0), 10)) - 8.0f);
    // The mask keeps the index within 16 colours, so band 17 gets the colour of band 1. The high
    // byte makes the colour opaque.
    g.setColour(juce::Colour(0xFF000000u | logic::kT5GroupColours[bandIndex & 15]));
    g.fillRoundedRectangle(swatchX, 3.0f, 8.0f, 8.0f, std::min(4.0f, static_cast<float>(Theme::instance().radiusXs)));
    // The close mark takes the right-hand 16 units of the header, or the full width of a narrower
    // column.
    const int dw = std::min(w, 16);
    const juce::Rectangle<float> mark(static_cast<float>(w - dw), 0.0f, static_cast<float>(dw),
                                      static_cast<float>(logic::kColumnHeaderHeight));
    g.setColour(colourOf(Tok::textDim));
    g.fillPath(widgets::vicon::path(widgets::vicon::Glyph::Close, mark, widgets::designFont(type::body).getHeight()));
}

std::unique_ptr<juce::AccessibilityHandler> BandColumn::createAccessibilityHandler() {
    auto menu = [this] {
        // There is no pointer position when a screen reader asks for the menu, so it opens at the
        // column's centre. Press and show-menu both lead here.
        if (callbacks.onBandMenu) callbacks.onBandMenu(bandIndex, localPointToGlobal(juce::Point<int>(getWidth() / 2, getHeight() / 2)));
    };
    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::group,
        juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, menu).addAction(juce::AccessibilityActionType::showMenu, menu));
}

}  // namespace tw6::ui::zovedit
