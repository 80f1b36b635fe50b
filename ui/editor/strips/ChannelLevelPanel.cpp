/*
 * Shows one slider per channel level in a floating card and turns a finished drag into an edit of
 * the library. Rows flow from the model through levelRows() into setRows(), which rebuilds the
 * sliders or just refreshes their values. A drag notes its start value, and its end goes through
 * finishGesture() and onCommit to commitChannelLevel(), which runs the command and refreshes the
 * editor. That refresh may replace the sliders or close the panel while the slider's callback is
 * still on the stack. The callback depth records this, and closing or rebuilding then defers
 * deletion through retireComponentLater().
 */
#include "ui/editor/strips/ChannelLevelPanel.h"

#include <algorithm>

#include "editing/StructureEdits.h"
#include "ui/kit/Painters.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

constexpr int kTextInset = 14;           // title and labels start 14 px inside the card
constexpr int kTitleHeight = 22;
// 217 of 255, so row names are drawn at about 85 % opacity.
constexpr juce::uint8 kLabelAlpha = 0xD9;
constexpr const char* kButtonTip = "Room channel default levels";
constexpr const char* kButtonTipEmpty = "No channel of this zov carries a default level";

juce::String fromUtf8(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

}  // namespace

void retireComponentLater(std::unique_ptr<juce::Component> component) {
    if (component == nullptr) return;
    // Shared ownership makes the lambda below copyable, which a std::function requires.
    std::shared_ptr<juce::Component> retired(component.release());
    retired->setVisible(false);
    if (auto* parent = retired->getParentComponent()) parent->removeChildComponent(retired.get());
    // The empty lambda does its work through its capture: the component is deleted when the
    // message loop has run the call and the last copy of the pointer goes.
    juce::MessageManager::callAsync([retired] {});
}

// ---------------------------------------------------------------------------

ZovEditOverlay::ChannelLevelPanel::ChannelLevelPanel() {
    setName(logic::kLevelPanelTitle);
    setTitle(logic::kLevelPanelTitle);
}

ZovEditOverlay::ChannelLevelPanel::~ChannelLevelPanel() {
    // Sliders go first: their value fields live on the top-level component
    // and must not report into a half-destroyed panel.
    for (auto& s : sliders) {
        s->onDragStart = nullptr;
        s->onDragEnd = nullptr;
        s->onValueChange = nullptr;
    }
    sliders.clear();
}

std::unique_ptr<juce::AccessibilityHandler> ZovEditOverlay::ChannelLevelPanel::createAccessibilityHandler() {
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

// Also accepts children of the text field, because a press can land on a component nested inside
// it.
bool ZovEditOverlay::ChannelLevelPanel::ownsValueField(const juce::Component* c) const {
    if (c == nullptr) return false;
    for (const auto& s : sliders) {
        const juce::TextEditor* field = s->valueEntry.field();
        if (field != nullptr && (c == field || field->isParentOf(c))) return true;
    }
    return false;
}

void ZovEditOverlay::ChannelLevelPanel::setRows(std::vector<Row> newRows, int accentIndex) {
    // Compare before the move on the next line, which replaces the old rows.
    const bool same = logic::sameLevelRowSet(rows, newRows);
    rows = std::move(newRows);
    if (!same) rebuildSliders(accentIndex);
    for (std::size_t i = 0; i < rows.size() && i < sliders.size(); ++i) {
        widgets::T6HSlider& s = *sliders[i];
        s.accentIndex = accentIndex;
        s.repaint();
        s.setEnabled(true);
        // A row being dragged keeps the value the user is putting there.
        if (dragRow != static_cast<int>(i))
            s.setValue(logic::sliderValueForLevel(rows[i].level), juce::dontSendNotification);
        s.setTooltip(fromUtf8(logic::levelTooltip(rows[i].level)));
    }
    repaint();
}

// Replaces all sliders and resizes the panel to fit the current rows. Clearing dragRow abandons a
// drag in progress, and the old sliders lose their callbacks, so a late drag end cannot report a
// row index that now means another channel.
void ZovEditOverlay::ChannelLevelPanel::rebuildSliders(int accentIndex) {
    dragRow = -1;
    for (auto& s : sliders) {
        s->onDragStart = nullptr;
        s->onDragEnd = nullptr;
        s->onValueChange = nullptr;
        // A rebuild reached from inside a slider's own gesture must leave
        // that slider alive until its event has returned.
        if (insideSliderCallback()) retireComponentLater(std::move(s));
    }
    // Retired entries are already null here; clearing deletes only the sliders that were not
    // handed over.
    sliders.clear();

    const juce::Font bodyFont = widgets::designFont(type::body);
    float widest = 0.0f;
    for (const Row& r : rows) widest = std::max(widest, widgets::textWidth(bodyFont, fromUtf8(r.name)));
    labelWidth = logic::levelLabelWidth(widest);
    // Measured with the longest text the 0 to 100 range is expected to show, so the column keeps
    // its width while values change.
    valueWidth = logic::levelValueWidth(widgets::textWidth(widgets::designFont(type::statValue), "100 %"));

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i);
        auto slider = std::make_unique<widgets::T6HSlider>(fromUtf8(rows[i].name) + " default level");
        widgets::T6HSlider& s = *slider;
        s.setRange(0.0, 100.0, 1.0);
        s.setWantsKeyboardFocus(true);
        s.setTextValueSuffix(" %");
        s.valueText = [](double v) { return logic::levelValueText(v); };
        s.unit = "%";
        s.accentIndex = accentIndex;
        // The panel paints the percentage itself, so it must repaint whenever the slider moves.
        s.onValueChange = [this] { repaint(); };
        // Captures the row index, not the slider; it stays valid because a rebuild detaches these
        // callbacks before the list changes.
        s.onDragStart = [this, row] {
            dragRow = row;
            dragStartValue = sliders[static_cast<std::size_t>(row)]->getValue();
        };
        s.onDragEnd = [this, row] { finishGesture(row); };
        addAndMakeVisible(s);
        sliders.push_back(std::move(slider));
    }

    const float titleWidth = widgets::textWidth(widgets::designFont(type::laneName), logic::kLevelPanelTitle);
    const juce::Point<int> size = logic::levelPanelSize(titleWidth, labelWidth, valueWidth, rows.size());
    setSize(size.x, size.y);
    // setSize() calls resized() only when the size changes, and the new sliders need their bounds
    // even when it does not.
    resized();
}

// Reports one drag at most once. A drag end without a matching start is ignored, and dragRow is
// cleared before the commit so that a refresh during it can write the stored level back into this
// slider.
void ZovEditOverlay::ChannelLevelPanel::finishGesture(int row) {
    if (dragRow != row) return;
    dragRow = -1;
    const std::size_t i = static_cast<std::size_t>(row);
    if (i >= sliders.size() || i >= rows.size()) return;
    const auto level = logic::gestureLevel(dragStartValue, sliders[i]->getValue());
    if (!level || !onCommit) return;
    // Copied because the commit may replace the rows while its arguments are still in use.
    const Row reported = rows[i];
    // The overlay's answer may close or rebuild this panel; the copy keeps
    // the callback alive, the depth tells the closer to retire us later.
    const auto commit = onCommit;
    ++callbackDepth;
    commit(reported.channelIndex, reported.channelId, *level);
    // Touches the panel after the commit, which is why a panel closed meanwhile must be retired
    // rather than deleted.
    --callbackDepth;
}

void ZovEditOverlay::ChannelLevelPanel::resized() {
    for (std::size_t i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds(logic::levelSliderBounds(labelWidth, static_cast<int>(i)));
}

void ZovEditOverlay::ChannelLevelPanel::paint(juce::Graphics& g) {
    const auto bounds = getLocalBounds().toFloat();
    const float radius = std::min(bounds.getHeight() * 0.5f, static_cast<float>(Theme::instance().radiusM));
    widgets::paintCard(g, bounds, radius, Tok::popup);

    const int w = getWidth();
    g.setColour(colourOf(Tok::textStrong));
    g.setFont(widgets::designFont(type::laneName));
    // The inset is taken from both sides: a 200 px wide card leaves 172 px for the title. The
    // clamp keeps the width from going negative.
    g.drawText(logic::kLevelPanelTitle, kTextInset, kTextInset, std::max(w - 2 * kTextInset, 0), kTitleHeight,
               juce::Justification::centredLeft, false);

    const juce::Font bodyFont = widgets::designFont(type::body);
    const juce::Font valueFont = widgets::designFont(type::statValue);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int y = logic::kLevelRowTop + logic::kLevelRowPitch * static_cast<int>(i);
        g.setColour(colourOf(Tok::textStrong).withAlpha(kLabelAlpha));
        g.setFont(bodyFont);
        g.drawText(fromUtf8(rows[i].name), kTextInset, y, labelWidth, logic::kLevelSliderHeight,
                   juce::Justification::centredLeft, true);
        // Reads the slider rather than the stored level, so the text follows a drag before
        // anything is committed.
        const double v = i < sliders.size() ? sliders[i]->getValue() : 0.0;
        g.setColour(colourOf(Tok::textDim));
        g.setFont(valueFont);
        g.drawText(fromUtf8(logic::levelValueText(v)), w - valueWidth - kTextInset, y, valueWidth,
                   logic::kLevelSliderHeight, juce::Justification::centredRight, false);
    }
}

// ---------------------------------------------------------------------------
// The overlay's side: rows, toggle, placement, the level verb and closing.

std::vector<logic::LevelRow> ZovEditOverlay::levelRows() const {
    if (viewModel.openState != logic::ZovEditViewModel::kOpened) return {};
    return logic::levelRowsOf(viewModel.model, deps.importMode);
}

void ZovEditOverlay::toggleLevelPanel() {
    if (levelPanel != nullptr) {
        closeLevelPanel();
        return;
    }
    std::vector<logic::LevelRow> rows = levelRows();
    if (rows.empty()) return;
    levelPanel = std::make_unique<ChannelLevelPanel>();
    levelPanel->onCommit = [this](std::uint32_t c, std::uint64_t id, double level) { commitChannelLevel(c, id, level); };
    // Rows come before placement, because building the sliders gives the panel the size that
    // placeLevelPanel() reads.
    levelPanel->setRows(std::move(rows), deps.accentHue);
    addAndMakeVisible(*levelPanel);
    placeLevelPanel();
    // False brings the card forward without taking keyboard focus.
    levelPanel->toFront(false);
    levelsButton.active = true;
    levelsButton.repaint();
    // True also delivers presses on nested children. dropLevelPanel() removes the listener again.
    addMouseListener(&levelPanelDismisser, true);
}

void ZovEditOverlay::placeLevelPanel() {
    if (levelPanel == nullptr) return;
    const juce::Point<int> at = logic::levelPanelPosition(levelsButton.getBounds(), getWidth(), getHeight(),
                                                          levelPanel->getWidth(), levelPanel->getHeight());
    levelPanel->setTopLeftPosition(at);
}

void ZovEditOverlay::refreshLevelChrome() {
    std::vector<logic::LevelRow> rows = levelRows();
    levelsButton.setEnabled(!rows.empty());
    levelsButton.setTooltip(rows.empty() ? kButtonTipEmpty : kButtonTip);
    if (levelPanel == nullptr) return;
    if (rows.empty()) {
        dropLevelPanel();
        return;
    }
    levelPanel->setRows(std::move(rows), deps.accentHue);
    placeLevelPanel();
}

// Ignore ends here. Run records a command holding the old and new level; any other kind changes
// nothing but still refreshes the editor.
void ZovEditOverlay::commitChannelLevel(std::uint32_t channelIndex, std::uint64_t channelId, double level) {
    const logic::LevelVerb verb = logic::levelVerbFor(model(), channelIndex, channelId, level);
    if (verb.kind == logic::LevelVerb::Ignore) return;
    if (verb.kind == logic::LevelVerb::Run) {
        auto cmd = std::make_unique<logic::SetChannelLevelCmd>();
        cmd->index = channelIndex;
        cmd->oldLevel = verb.oldLevel;
        cmd->newLevel = verb.newLevel;
        model().runCmd(std::move(cmd));
    }
    afterEdit();
}

void ZovEditOverlay::closeLevelPanel() {
    if (levelPanel == nullptr) return;
    // Kept for identity checks. The loop compares it with levelPanel before reading through it, so
    // a panel closed by a commit is not touched again.
    ChannelLevelPanel* const panel = levelPanel.get();
    // A value still being typed counts: commit it (a text that does not
    // parse is dropped). Each commit runs the level verb, whose refresh may
    // close the panel; a panel closed meanwhile is left alone.
    for (std::size_t i = 0; levelPanel.get() == panel && i < panel->sliders.size(); ++i) {
        widgets::ValueEntry& entry = panel->sliders[i]->valueEntry;
        if (entry.isOpen() && !entry.commit()) entry.cancel();
    }
    if (levelPanel.get() != panel) return;
    dropLevelPanel();
}

void ZovEditOverlay::dropLevelPanel() {
    if (levelPanel == nullptr) return;
    removeMouseListener(&levelPanelDismisser);
    // Emptying the member first lets closeLevelPanel() and the other null checks see the panel as
    // closed at once.
    std::unique_ptr<ChannelLevelPanel> panel = std::move(levelPanel);
    // A commit already running is unaffected, since finishGesture() calls its own copy.
    panel->onCommit = nullptr;
    if (panel->insideSliderCallback()) {
        retireComponentLater(std::move(panel));
    } else {
        removeChildComponent(panel.get());
        panel.reset();
    }
    levelsButton.active = false;
    levelsButton.repaint();
}

void ZovEditOverlay::LevelPanelDismisser::mouseDown(const juce::MouseEvent& e) {
    ChannelLevelPanel* panel = overlay.levelPanel.get();
    if (panel == nullptr) return;
    const juce::Component* c = e.eventComponent;
    auto within = [c](const juce::Component& k) { return c == &k || k.isParentOf(c); };
    // The levels button is excluded because its own click toggles the panel: closing on the press
    // would make that click open it again. A value field counts as inside although it is not a
    // child of the panel.
    if (c == nullptr || within(*panel) || within(overlay.levelsButton) || panel->ownsValueField(c)) return;
    overlay.closeLevelPanel();
}

}  // namespace tw6::ui::zovedit
