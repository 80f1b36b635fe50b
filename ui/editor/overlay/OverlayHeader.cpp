// The overlay's header and filter strips: building the chrome (texts,
// tooltips, fonts, callbacks and the children's z-order), bringing it up to
// date with the model after every change, and the verbs its controls start.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "ui/editor/overlay/HeaderTexts.h"
#include "ui/editor/overlay/HeaderVerbs.h"
#include "ui/editor/overlay/ZovEditOverlay.h"
#include "ui/kit/MessageBoxes.h"
#include "ui/kit/FocusReturn.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

constexpr int kInset = 10;         // the overlay's margin on every side
constexpr int kHeaderHeight = 36;  // the header row
constexpr int kStripScrollBar = 10;
// The title keeps a readable width without crowding out the summary.
constexpr int kTitleMin = 108;
constexpr int kTitleMax = 348;
// Added to both measured text widths in layoutHeader, so that the labels' own side borders do not
// eat into the text.
constexpr int kLabelPad = 12;
// The dash is spelled as its UTF-8 bytes, so this text has to go through utf8(); a juce::String
// built straight from a char pointer expects plain ASCII.
const char* const kAddGroupTip = "Add a dynamic \xe2\x80\x94 splits the widest band";
const char* const kLevelsTip = "Room channel default levels";

juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

}  // namespace

// Runs once, from the constructor, after the model is opened and hitHistogram is filled. It sets
// what stays the same for the overlay's life; texts and colours that depend on the model are left
// to refreshHeader, refreshFilters and updateZoomChrome. The callbacks capture this, which holds
// because the controls are members and go with the overlay.
void ZovEditOverlay::buildChrome() {
    // Children are added in this order, which is also their z-order.
    titleLabel.setInterceptsMouseClicks(false, false);
    titleLabel.setFont(widgets::designFont(type::laneName));
    addAndMakeVisible(titleLabel);

    summaryLabel.setInterceptsMouseClicks(false, false);
    summaryLabel.setFont(widgets::designFont(type::statValue));
    addAndMakeVisible(summaryLabel);

    autoSortButton.setButtonText("AUTO-SORT");
    autoSortButton.setTooltip("Sort by recorded attack strength within each articulation; preserve manual placements");
    // The open rename box is committed first, so the analysis starts from a model that already has
    // the typed name. Alt is read at the moment of the click and handed on as the second argument.
    autoSortButton.onClick = [this] {
        commitRename();
        startHitAnalysis(true, juce::ModifierKeys::getCurrentModifiers().isAltDown());
    };
    addAndMakeVisible(autoSortButton);

    addGroupButton.setButtonText(logic::plusLabel());
    addGroupButton.setTooltip(utf8(kAddGroupTip));
    addGroupButton.onClick = [this] { addGroup(); };
    addAndMakeVisible(addGroupButton);

    newButton.setButtonText("NEW ZOV");
    newButton.setName("NEW ZOV");
    newButton.setTitle("NEW ZOV");
    newButton.setTooltip("Start an empty zov");
    // The hook may replace this overlay: it is the last thing the click does.
    newButton.onClick = [this] { if (deps.onNewLibrary) deps.onNewLibrary(); };
    addAndMakeVisible(newButton);

    resetButton.setButtonText("RESET");
    resetButton.setTooltip("Discard every edit and reload the zov as it was opened");
    resetButton.onClick = [this] { if (deps.onReopen) deps.onReopen(); };
    addAndMakeVisible(resetButton);

    importButton.setButtonText("IMPORT SAMPLES");
    importButton.setEnabled(true);
    importButton.setName("IMPORT SAMPLES");
    importButton.setTitle("IMPORT SAMPLES");
    importButton.setTooltip("Import audio into the selected room channel and articulation");
    importButton.onClick = [this] { if (deps.onImport) deps.onImport(); };
    addAndMakeVisible(importButton);

    saveButton.setButtonText("SAVE");
    saveButton.setTooltip("Write and verify a Thwackle 6 zov, preserving native sample rate and stereo audio");
    // The empty continuation means that nothing follows the save; answerClose passes a real one to
    // quit afterwards.
    saveButton.onClick = [this] { doSave({}); };
    addAndMakeVisible(saveButton);

    closeButton.onClick = [this] { doClose(); };
    addAndMakeVisible(closeButton);

    channelCaption.setText("ROOM CHANNELS", juce::dontSendNotification);
    articulationCaption.setText("ARTICULATION", juce::dontSendNotification);
    drumTypeCaption.setText("DRUM TYPE", juce::dontSendNotification);
    // The captions are plain text: clicks fall through them, and without a border the text starts
    // exactly at the left edge of their bounds.
    for (juce::Label* caption : {&channelCaption, &articulationCaption, &drumTypeCaption}) {
        caption->setInterceptsMouseClicks(false, false);
        caption->setBorderSize(juce::BorderSize<int>(0));
        caption->setJustificationType(juce::Justification::bottomLeft);
        caption->setFont(widgets::designFont(type::sectionHead));
        addAndMakeVisible(*caption);
    }

    drumTypeChip.clear(juce::dontSendNotification);
    const char* const drumTypes[] = {"KICK", "SNARE", "HI-HAT", "TOM", "CYMBAL", "UNKNOWN"};
    // Item ids are the index plus one, because a juce::ComboBox keeps id 0 for "nothing selected".
    // KICK is index 0 and id 1, UNKNOWN is index 5 and id 6; refreshFilters adds the same one to
    // the model's drumType.
    for (int i = 0; i < 6; ++i) drumTypeChip.addItem(drumTypes[i], i + 1);
    // The combo box puts its tooltip on its text label as well.
    drumTypeChip.setTooltip("The kind of drum this zov is");
    drumTypeChip.onChange = [this] { chooseDrumType(drumTypeChip.getSelectedId()); };
    // The combo box only borrows this object, so the destructor sets the pointer back to null
    // before the members go.
    drumTypeChip.setLookAndFeel(&drumTypeLookAndFeel);
    addAndMakeVisible(drumTypeChip);

    channelStrip.variant = widgets::T6SegmentGroup::strip;
    channelStrip.onChange = [this](int segment) { chooseSegment(true, segment); };
    addAndMakeVisible(channelStrip);

    levelsButton.setTitle(kLevelsTip);
    levelsButton.setTooltip(kLevelsTip);
    levelsButton.onClick = [this] { toggleLevelPanel(); };
    addAndMakeVisible(levelsButton);

    // The false keeps ownership here: the strip is a member, and the viewport must not delete it.
    articulationViewport.setViewedComponent(&articulationStrip, false);
    articulationViewport.setScrollBarsShown(false, true);
    articulationViewport.setScrollBarThickness(kStripScrollBar);
    // A drag in the strip reorders its segments; it must never scroll.
    articulationViewport.setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::never);
    articulationStrip.variant = widgets::T6SegmentGroup::strip;
    articulationStrip.onChange = [this](int segment) { chooseSegment(false, segment); };
    addAndMakeVisible(articulationViewport);

    // The strips share their handlers; the flag tells them apart, true for room channels and false
    // for articulations.
    channelStrip.onSegmentMenu = [this](int segment, juce::Point<int> at) { showDefMenu(true, segment, at); };
    articulationStrip.onSegmentMenu = [this](int segment, juce::Point<int> at) { showDefMenu(false, segment, at); };

    channelStrip.setName("Room channel filters");
    channelStrip.setTitle("Room channel filters");
    channelStrip.setTooltip("Click to filter; drag to reorder; right-click to delete a room channel");
    articulationStrip.setName("Articulation filters");
    articulationStrip.setTitle("Articulation filters");
    articulationStrip.setTooltip("Click to filter; drag to reorder; right-click to delete an articulation");

    // Both numbers are positions in the strip, not indices of definitions; reorderDefs translates
    // them through the order vector that refreshFilters filled.
    channelStrip.onReorder = [this](int from, int to) { reorderDefs(true, from, to); };
    articulationStrip.onReorder = [this](int from, int to) { reorderDefs(false, from, to); };

    zoomOutButton.setTooltip("Zoom out");
    // The sum need not be a valid zoom: setZoom snaps it and does nothing if the result is the
    // current zoom.
    zoomOutButton.onClick = [this] { setZoom(zoom - logic::kZoomButtonStep, -1.0f); };
    addAndMakeVisible(zoomOutButton);
    zoomInButton.setTooltip("Zoom in");
    zoomInButton.onClick = [this] { setZoom(zoom + logic::kZoomButtonStep, -1.0f); };
    addAndMakeVisible(zoomInButton);

    zoomLabel.setInterceptsMouseClicks(false, false);
    zoomLabel.setFont(widgets::designFont(type::dbReadout));
    addAndMakeVisible(zoomLabel);

    vScrollBar.setAutoHide(true);
    vScrollBar.addListener(this);
    addAndMakeVisible(vScrollBar);

    // Registered here and taken back in the destructor, as are the look-and-feel and the animation
    // client.
    history.undoManager.addChangeListener(this);
    setWantsKeyboardFocus(true);

    sessionHitsAxis.accentHue = deps.accentHue;
    // The axis keeps a pointer to the member, not a copy, so hitHistogram has to stay in place as
    // long as the axis does.
    sessionHitsAxis.histogram = &hitHistogram;
    addAndMakeVisible(sessionHitsAxis);

    hScrollBar.setAutoHide(false);
    hScrollBar.addListener(this);
    addAndMakeVisible(hScrollBar);

    // The area passes clicks through to its columns and handles.
    columnsArea.setInterceptsMouseClicks(false, true);
    // The columns and boundary handles are added to the canvas by rebuildStructure, so they sit
    // inside this area and are clipped to it.
    columnsArea.addAndMakeVisible(canvas);
    addAndMakeVisible(columnsArea);

    detailStrip.onAudition = [this](std::uint64_t uid) { viewModel.requestAudition(uid); };
    detailStrip.onField = [this](std::uint64_t uid, char field) { cycleField(uid, field); };
    // The chip callbacks change the model first and then call afterEdit, which decides between a
    // rebuild and a plain refresh. A change without that call would leave the columns showing the
    // old state.
    detailStrip.onMute = [this](std::uint64_t uid, bool on) {
        viewModel.model.setChipMute(uid, on);
        afterEdit();
    };
    detailStrip.onSolo = [this](std::uint64_t uid, bool on) {
        viewModel.model.setChipSolo(uid, on);
        afterEdit();
    };
    addAndMakeVisible(detailStrip);

    updateZoomChrome();
}

// Texts and colours are fetched again on each call, and the row is laid out again at the end,
// because a longer name or count moves everything to its right.
void ZovEditOverlay::refreshHeader() {
    const auto& m = viewModel.model;
    titleLabel.setColour(juce::Label::textColourId, colourOf(Tok::textStrong));
    titleLabel.setText(logic::headerTitle(m.name), juce::dontSendNotification);
    summaryLabel.setColour(juce::Label::textColourId, colourOf(Tok::textDim));
    summaryLabel.setText(logic::headerSummary(m.liveCount, m.bands.size()), juce::dontSendNotification);
    // The title and summary widths follow their texts.
    const int innerW = std::max(getWidth() - 2 * kInset, 0);
    // An overlay smaller than its two margins gives 0 instead of a negative size: a height of 15
    // would be -5. At a height of 40 the inner height is 20, and the header row shrinks to that.
    const int innerH = std::max(getHeight() - 2 * kInset, 0);
    layoutHeader({kInset, kInset, innerW, std::min(innerH, kHeaderHeight)});
}

// Fills the row from both ends against one budget, f: first the close and text buttons from the
// right, then title, summary, "＋" and AUTO-SORT from the left. For a width of 800 and four text
// buttons of 100 each, the close button and its gap leave 756, and the buttons with three gaps
// leave 338. Each item takes at most what is left, so f does not go below zero and later items
// shrink first.
void ZovEditOverlay::layoutHeader(juce::Rectangle<int> r) {
    constexpr int kSquare = 34;     // close and add-group buttons
    constexpr int kCloseGap = 10;   // left of the close button
    constexpr int kButtonGap = 6;   // between the text buttons
    constexpr int kSortGap = 16;    // between "＋" and AUTO-SORT
    constexpr int kButtonInset = 3; // text buttons, top and bottom
    const int x = r.getX(), y = r.getY(), h = r.getHeight();
    int f = r.getWidth();  // width still free; every width is cut to it
    const int c = std::min(f, kSquare);
    // The button keeps its full size even when its slot c is cut, and is centred on the slot: with
    // c at 20 it starts 7 pixels left of it. In a row 36 high it sits 1 pixel down.
    closeButton.setBounds(x + f - c + (c - kSquare) / 2, y + (h - kSquare) / 2, kSquare, kSquare);
    f -= c;
    f -= std::min(f, kCloseGap);
    // The order is also the priority: SAVE takes its width first, and NEW ZOV is the first of the
    // four to be squeezed to nothing.
    widgets::T6Button* const rightToLeft[] = {&saveButton, &importButton, &resetButton, &newButton};
    for (std::size_t i = 0; i < std::size(rightToLeft); ++i) {
        const int bw = std::min(f, rightToLeft[i]->naturalWidth());
        f -= bw;
        rightToLeft[i]->setBounds(x + f, y + kButtonInset, std::max(bw, 0), std::max(h - 2 * kButtonInset, 0));
        // No gap follows the last button, so the title side gets the whole remainder.
        if (i + 1 < std::size(rightToLeft)) f -= std::min(f, kButtonGap);
    }
    auto textW = [](const juce::Label& label) {
        return static_cast<int>(std::ceil(widgets::textWidth(label.getFont(), label.getText())));
    };
    int l = x;
    // The pad is added after the clamp: a text of 60 pixels gets 108 + 12 = 120, and one of 400
    // gets 348 + 12 = 360, unless less than that is free.
    const int t = std::min(f, std::clamp(textW(titleLabel), kTitleMin, kTitleMax) + kLabelPad);
    titleLabel.setBounds(l, y, t, h);
    l += t;
    f -= t;
    // The summary has no minimum or maximum of its own; it takes its text width or whatever the
    // title left.
    const int s = std::min(f, textW(summaryLabel) + kLabelPad);
    summaryLabel.setBounds(l, y, s, h);
    l += s;
    f -= s;
    const int a = std::min(f, kSquare);
    // Like the close button, it keeps its size and is centred on a slot that may be narrower: a
    // slot of 10 moves it 12 pixels left.
    addGroupButton.setBounds(l - (kSquare - a) / 2, y + (h - kSquare) / 2, kSquare, kSquare);
    l += a;
    f -= a;
    const int g = std::min(f, kSortGap);
    l += g;
    f -= g;
    // AUTO-SORT comes last and takes the rest, down to a width of 0.
    autoSortButton.setBounds(l, y + kButtonInset, std::max(std::min(f, autoSortButton.naturalWidth()), 0),
                             std::max(h - 2 * kButtonInset, 0));
}

void ZovEditOverlay::refreshFilters() {
    const auto& m = viewModel.model;
    for (juce::Label* caption : {&channelCaption, &articulationCaption, &drumTypeCaption})
        caption->setColour(juce::Label::textColourId, colourOf(Tok::textDim));
    // Without notification: showing the model's type is not a choice.
    drumTypeChip.setSelectedId(m.drumType + 1, juce::dontSendNotification);

    // Labels and order are replaced together from one call, since chooseSegment and reorderDefs
    // look up a clicked segment in order. If one were updated without the other, a click would act
    // on the wrong definition.
    auto fill = [&](ReorderStrip& strip, bool isChannel, std::vector<int>& order) {
        logic::StripContents contents = logic::stripContents(m, isChannel);
        order = std::move(contents.order);
        // A press begun on the old segments must not carry over to the new ones, whose positions
        // may mean other definitions.
        strip.resetPress();
        // Only "＋" is ever disabled; a flag left from a longer strip must not
        // land on a definition.
        strip.disabled.clearQuick();
        strip.setLabels(contents.labels, contents.selected);
        // "＋" is the last segment, so stripContents has to deliver at least one label; with five
        // labels the flag goes to segment 4.
        strip.setSegmentEnabled(contents.labels.size() - 1, contents.plusEnabled);
        strip.repaint();
    };
    fill(channelStrip, true, channelOrder);
    fill(articulationStrip, false, articulationOrder);
    refreshLevelChrome();
}

// Each button is disabled at its end of the range, so a press there cannot ask for a zoom beyond
// the limit. Must be called after every change of zoom.
void ZovEditOverlay::updateZoomChrome() {
    zoomLabel.setText(logic::zoomReadout(zoom), juce::dontSendNotification);
    zoomLabel.setColour(juce::Label::textColourId, colourOf(Tok::text));
    zoomLabel.setJustificationType(juce::Justification::centred);
    zoomOutButton.setEnabled(zoom > logic::kMinZoom);
    zoomInButton.setEnabled(zoom < logic::kMaxZoom);
}

void ZovEditOverlay::setZoom(double newZoom, float anchor) {
    const double snapped = logic::snapZoom(newZoom);
    // Compared after snapping, so a request that lands on the current step costs no layout.
    if (snapped == zoom) return;
    const double viewW = columnsBounds.getWidth();
    // Worked out while zoom and the scroll bar still hold the old state, because the new start is
    // derived from both; after the assignment below the old zoom would be lost.
    const double start =
        logic::zoomedViewStart(hScrollBar.getCurrentRangeStart(), anchor, viewW, zoom, snapped);
    zoom = snapped;
    // Laid out twice on purpose: the scroll limits have to suit the new zoom before the range is
    // set, or the range would be cut to the old ones. The second pass then places the canvas by
    // the new range.
    layoutCanvas();
    // The scroll bar keeps the range inside its limits.
    hScrollBar.setCurrentRange(std::max(start, 0.0), viewW, juce::dontSendNotification);
    layoutCanvas();
    updateZoomChrome();
    refreshVisible();
}

// Sets the name directly, without a command, and refreshes just the header, as no column depends
// on it here.
void ZovEditOverlay::adoptLibraryName(const std::string& name) {
    viewModel.model.name = name;
    refreshHeader();
}

// A name still being typed is committed first, so that it is part of what gets saved. The
// continuation is handed to the hook; with no hook set it is dropped and does not run.
void ZovEditOverlay::doSave(std::function<void()> done) {
    commitRename();
    if (deps.onSave) deps.onSave(std::move(done));
}

// Committing the rename may itself be an edit, so it comes before the check for unsaved changes;
// otherwise the typed name could be lost without a question.
void ZovEditOverlay::doClose() {
    commitRename();
    if (!viewModel.model.hasUnsavedChanges()) {
        if (deps.onQuit) deps.onQuit();
        return;
    }
    // The answer may arrive after this overlay is gone, so the callback holds a safe pointer and
    // the edit count as it stood when the question was put.
    juce::Component::SafePointer<ZovEditOverlay> self(this);
    const std::uint64_t askedAt = viewModel.model.editCount;
    const auto options =
        widgets::messageBoxOptions(widgets::MessageKind::Question, "Unsaved changes",
                                   "The loaded zov has unsaved changes. Save them before closing the editor?", this,
                                   {"Save", "Discard", "Cancel"});
    const bool asked = widgets::showMessageBox(
        options,
        [self, askedAt](int result) {
            if (self != nullptr) self->answerClose(result, askedAt);
        },
        widgets::FocusReturn(this));
    // Without room to ask, the editor stays open.
    if (!asked && deps.showStatus) deps.showStatus(widgets::kNoRoomForWindowStatus);
}

void ZovEditOverlay::answerClose(int result, std::uint64_t askedAtEdit) {
    // An edit that landed while the question was open (an import finishing)
    // was not part of what the user decided about.
    if (viewModel.model.editCount != askedAtEdit) return;
    switch (static_cast<logic::CloseAnswer>(result)) {
        case logic::CloseAnswer::Save: {
            juce::Component::SafePointer<ZovEditOverlay> self(this);
            // Quitting is left to the continuation, which onSave runs only after a successful
            // save; after a failed one the editor stays open. The save may end later, hence a safe
            // pointer again.
            doSave([self] {
                if (self != nullptr && self->deps.onQuit) self->deps.onQuit();
            });
            break;
        }
        case logic::CloseAnswer::Discard:
            if (deps.onQuit) deps.onQuit();
            break;
        case logic::CloseAnswer::Cancel:
            break;
    }
}

void ZovEditOverlay::addGroup() {
    // The new group rebuilds the columns, and an open box with them.
    commitRename();
    auto cmd = logic::addGroupCmd(viewModel.model);
    if (cmd == nullptr) return;  // every group is too narrow to split
    runWithinRoom(std::move(cmd), {}, "another dynamic group", "Cannot add a dynamic group");
    afterEdit();
}

// Ids start at 1; anything lower is the combo box's "nothing selected" and is no choice.
void ZovEditOverlay::chooseDrumType(int itemId) {
    if (itemId < 1) return;
    if (auto cmd = logic::drumTypeCmd(viewModel.model, itemId))
        runWithinRoom(std::move(cmd), {}, "this drum type", "Cannot set the drum type");
    afterEdit();
}

// A segment number means nothing by itself: it is looked up in the order vector of its strip,
// which yields either "＋", adding a definition, or a filter value.
void ZovEditOverlay::chooseSegment(bool isChannel, int segment) {
    auto& m = viewModel.model;
    const logic::SegmentChoice choice = logic::segmentChoice(isChannel ? channelOrder : articulationOrder, segment);
    if (choice.add) {
        runWithinRoom(logic::addDefCmd(m, isChannel), {}, isChannel ? "another channel" : "another articulation",
                      isChannel ? "Cannot add a channel" : "Cannot add an articulation");
        afterEdit();
        return;
    }
    // Filtering is a view of the library, not an edit: no command, no undo.
    std::int32_t& current = isChannel ? m.filter.channel : m.filter.articulation;
    // The band counts depend on the filter, so they are recounted when it really changes, before
    // the refresh shows them.
    if (current != choice.filterValue) {
        current = choice.filterValue;
        m.countAllBands();
    }
    refreshVisible();
}

// Turns two strip positions into definitions; a drag that yields no request leaves the model alone
// and skips the refresh.
void ZovEditOverlay::reorderDefs(bool isChannel, int from, int to) {
    const auto request = logic::reorderRequest(isChannel ? channelOrder : articulationOrder, from, to);
    if (!request) return;
    viewModel.model.reorderDef(isChannel, request->from, request->to, request->after);
    afterEdit();
}

// A null command means there is nothing to change for this chip and field; the refresh follows in
// either case.
void ZovEditOverlay::cycleField(std::uint64_t uid, char field) {
    if (auto cmd = logic::cycleFieldCmd(viewModel.model, uid, field)) viewModel.model.runCmd(std::move(cmd));
    afterEdit();
}

}  // namespace tw6::ui::zovedit
