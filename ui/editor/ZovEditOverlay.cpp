/*
 * Runs the editor overlay on top of one view model. The constructor opens the source, buildChrome
 * sets up the fixed controls once, and rebuildStructure makes one column per band and one handle
 * per boundary. Edits change the model and then call afterEdit, which rebuilds when the model's
 * structure count has moved and otherwise just refreshes. refreshVisible places columns and
 * handles from the boundaries, zoom and scroll bars, then calls layoutCanvas and refreshDetail.
 * Layout has to run before a refresh, because resized sets the columnsBounds that refreshVisible
 * measures with.
 */
#include "ui/editor/ZovEditOverlay.h"

#include <algorithm>
#include <cmath>

#include "editing/DynamicsArithmetic.h"
#include "editing/FailureTexts.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

constexpr int kInset = 10;
constexpr int kHeaderHeight = 36;
constexpr int kHeaderGap = 16;
// The captions take 18, and 4 of padding above and below leaves 32 for strips that are 30 high.
constexpr int kFilterRowHeight = 58;
constexpr int kAxisHeight = 18;
constexpr int kDetailHeight = 28;
constexpr int kScrollBarThickness = 10;
constexpr const char* kAxisTip =
    "Every tick is one hit from the analyzed track, at its measured velocity \xe2\x80\x94 it shows which dynamics the "
    "performance actually reaches";

}  // namespace

void BoundaryEditor::paint(juce::Graphics& g) {
    g.setColour(colourOf(Tok::textDim).withAlpha(0.6f));
    // The handle is 8 wide and starts 4 left of its boundary, so this middle pixel falls on the
    // boundary itself.
    g.fillRect(getWidth() / 2, 0, 1, getHeight());
}

SessionHitsAxis::SessionHitsAxis() {
    setName("Session hits axis");
    setTitle("Session hits axis");
    // The tip holds a dash as UTF-8 bytes, which have to be decoded explicitly.
    setTooltip(juce::String::fromUTF8(kAxisTip));
    setInterceptsMouseClicks(false, false);
}

juce::Font ZovEditOverlay::DrumTypeLookAndFeel::getComboBoxFont(juce::ComboBox&) {
    return widgets::designFont(type::dropChip).withHeight(16.058824f);
}

juce::String ZovEditOverlay::failureText() {
    return juce::String::fromUTF8(core::errcode::withErrorNumber(
                                      "This zov could not be opened in the editor. It may be damaged, or it may not be a "
                                      "Thwackle zov.",
                                      420)
                                      .c_str());
}

// The argument is moved into deps first, so the body must read deps and not d.
ZovEditOverlay::ZovEditOverlay(ZovEditDeps d) : deps(std::move(d)) {
    setName("Zov editor");
    setTitle("Zov editor");
    // Set ahead of the opening calls, so the model already has its sink when they run.
    viewModel.model.sink = &history;

    switch (openKindFor(deps.sourcePath, deps.model != nullptr)) {
        case OpenKind::LegacyModel:
            viewModel.openLegacyModel(deps.model, deps.sourcePath);
            break;
        case OpenKind::File:
            viewModel.openFile(deps.sourcePath, fmt::Zov6ReaderPolicy{});
            break;
        case OpenKind::Placeholder:
            // With no source to open, the state is set by hand. Without kOpened, rebuildStructure
            // would leave early and build no columns.
            viewModel.dropSources();
            viewModel.model.newZov();
            viewModel.openState = logic::ZovEditViewModel::kOpened;
            viewModel.failure = {};
            break;
    }

    hitHistogram = sessionHistogram(deps.sessionHits);
    installAuditionCallbacks();
    // Has to come before rebuildStructure, whose header refresh selects a drum type by an item id
    // that is added here.
    buildChrome();
    rebuildStructure();
    if (deps.vizService != nullptr) deps.vizService->addClient(this);
    analysisPoll.callback = [this] { pollAnalysis(); };
    // Started last, so the first poll finds the controls and columns built.
    analysisPoll.startTimer(100);
}

ZovEditOverlay::~ZovEditOverlay() {
    // The worker is cancelled and joined before any member it could reach goes.
    analysisPoll.stopTimer();
    // Set before the join, which waits for the thread to end. Either may be missing when no
    // analysis has run, and joining a thread that is not joinable would throw.
    if (hitSortWork != nullptr) hitSortWork->cancel.store(true);
    if (analysisThread.joinable()) analysisThread.join();
    hitSortProgress.reset();
    // The look-and-feel is a member of this overlay, and JUCE requires that no component still
    // uses one when it is destroyed.
    drumTypeChip.setLookAndFeel(nullptr);
    if (deps.vizService != nullptr) deps.vizService->removeClient(this);
    history.undoManager.removeChangeListener(this);
    // Chips and columns go before the model they point at.
    boundaryEditors.clear();
    columns.clear();
}

void ZovEditOverlay::installAuditionCallbacks() {
    viewModel.auditionPcm = [this](std::span<const float> samples, int channels, int rate) {
        // Checked at each call, so without a preview player an audition is silent.
        if (deps.preview != nullptr) deps.preview->playPcm(samples, channels, rate);
    };
    viewModel.auditionFile = [this](const std::string& path, std::uint64_t uid) {
        if (deps.preview == nullptr) return;
        const logic::ZChip* chip = viewModel.model.liveChip(uid);
        // A live chip goes to playHit when one is set; otherwise, and for a uid with no live chip,
        // the file goes to the preview player.
        if (chip != nullptr && deps.playHit) {
            // Source rows count from 0 and the hit passed on counts from 1: row 0 is hit 1.
            deps.playHit(path, static_cast<int>(chip->sourceRow) + 1);
            return;
        }
        // The chip stores a position in the articulation list, while play receives that entry's
        // id. -1 stays when the chip is gone or the position is past the end.
        int articulationId = -1;
        if (chip != nullptr && chip->articulation < viewModel.model.articulations.size())
            articulationId = static_cast<int>(viewModel.model.articulations[chip->articulation].id);
        deps.preview->play(path, articulationId);
    };
}

void ZovEditOverlay::buildChrome() {
    importButton.setButtonText("IMPORT SAMPLES");
    newButton.setButtonText("NEW ZOV");
    drumTypeChip.setLookAndFeel(&drumTypeLookAndFeel);
    const char* types[] = {"KICK", "SNARE", "HI-HAT", "TOM", "CYMBAL", "UNKNOWN"};
    // JUCE keeps item id 0 for "nothing selected", so drum type 0 gets id 1. refreshHeader adds
    // the same 1, and the order of the names must follow the model's drum type numbers.
    for (int i = 0; i < 6; ++i) drumTypeChip.addItem(types[i], i + 1);
    titleLabel.setFont(widgets::designFont(type::laneName));
    titleLabel.setColour(juce::Label::textColourId, colourOf(Tok::textStrong));
    summaryLabel.setColour(juce::Label::textColourId, colourOf(Tok::textDim));
    channelCaption.setText("CHANNEL", juce::dontSendNotification);
    articulationCaption.setText("ARTICULATION", juce::dontSendNotification);
    drumTypeCaption.setText("DRUM TYPE", juce::dontSendNotification);
    for (juce::Label* l : {&channelCaption, &articulationCaption, &drumTypeCaption}) {
        l->setFont(widgets::designFont(type::microSm));
        l->setColour(juce::Label::textColourId, colourOf(Tok::textDim));
    }
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &titleLabel, &summaryLabel, &channelCaption, &articulationCaption, &drumTypeCaption, &drumTypeChip,
             &autoSortButton, &newButton, &resetButton, &importButton, &saveButton, &addGroupButton, &closeButton,
             &zoomOutButton, &zoomLabel, &zoomInButton, &channelStrip, &articulationStrip, &levelsButton,
             &sessionHitsAxis, &columnsArea, &hScrollBar, &vScrollBar, &detailStrip})
        addAndMakeVisible(c);
    // As a child of columnsArea the canvas is clipped to it, even when scrolling moves its corner
    // to negative positions.
    columnsArea.addAndMakeVisible(canvas);
    hScrollBar.addListener(this);
    vScrollBar.addListener(this);
    hScrollBar.setAutoHide(false);
    vScrollBar.setAutoHide(false);
    sessionHitsAxis.accentHue = deps.accentHue;

    // Each of these callbacks is tested when clicked, because calling an empty std::function
    // throws.
    newButton.onClick = [this] { if (deps.onNewLibrary) deps.onNewLibrary(); };
    resetButton.onClick = [this] { if (deps.onReopen) deps.onReopen(); };
    importButton.onClick = [this] { if (deps.onImport) deps.onImport(); };
    saveButton.onClick = [this] { if (deps.onSave) deps.onSave({}); };

    zoomLabel.setText(juce::String::fromUTF8("1\xc3\x97"), juce::dontSendNotification);
    zoomLabel.setJustificationType(juce::Justification::centred);
    setWantsKeyboardFocus(true);
    // Undo and redo arrive through changeListenerCallback, which runs afterEdit. The destructor
    // removes this listener again.
    history.undoManager.addChangeListener(this);
}

BandColumn::Callbacks ZovEditOverlay::columnCallbacks() {
    BandColumn::Callbacks cb;
    cb.onChipClick = [this](std::uint64_t uid, const juce::ModifierKeys& mods) {
        auto& m = viewModel.model;
        const logic::ZChip* chip = m.liveChip(uid);
        if (chip == nullptr) return;
        const logic::ZChip* anchor = m.liveChip(m.anchorUid);
        // A range needs a live anchor in the same band. Shift-clicking into another band falls
        // through and acts as a plain click, or as a toggle if Command is held too.
        if (mods.isShiftDown() && anchor != nullptr && anchor->band == chip->band) {
            m.selectRange(*anchor, *chip);
        } else if (mods.isCommandDown()) {
            // erase returns 0 when the uid was not selected, which makes this a toggle. The anchor
            // moves to the chip even when the click deselects it.
            if (m.selection.erase(uid) == 0) m.selection.insert(uid);
            m.anchorUid = uid;
        } else {
            m.selection.clear();
            m.selection.insert(uid);
            m.anchorUid = uid;
        }
        refreshVisible();
    };
    cb.onChipAudition = [this](std::uint64_t uid) { viewModel.requestAudition(uid); };
    cb.onChipMute = [this](std::uint64_t uid, bool muted) {
        viewModel.model.setChipMute(uid, muted);
        afterEdit();
    };
    cb.onBackgroundClick = [this] {
        viewModel.model.selection.clear();
        // 0 stands for no anchor, just as it stands for no sample in the detail strip.
        viewModel.model.anchorUid = 0;
        refreshVisible();
    };
    return cb;
}

void ZovEditOverlay::rebuildStructure() {
    auto& m = viewModel.model;
    m.prepareHitSort();
    // Read after prepareHitSort, so the remembered count is the one the columns below are built
    // from.
    builtStructureGen = m.structureCount;
    while (!columns.isEmpty()) columns.remove(columns.size() - 1);
    while (!boundaryEditors.isEmpty()) boundaryEditors.remove(boundaryEditors.size() - 1);
    columns.clear();
    boundaryEditors.clear();

    // Without an opened zov there are no columns; the header and layout are still brought up to
    // date, and the repaint lets paint show the failure text.
    if (viewModel.openState != logic::ZovEditViewModel::kOpened) {
        refreshHeader();
        resized();
        repaint();
        return;
    }
    // Column g belongs to band g; refreshVisible pairs them by this index.
    for (std::size_t g = 0; g < m.bands.size(); ++g) {
        auto* column = columns.add(new BandColumn());
        column->accentHue = deps.accentHue;
        column->callbacks = columnCallbacks();
        column->setVisible(true);
        canvas.addAndMakeVisible(column);
    }
    // Added after the columns, so the handles lie above them and get the mouse first.
    for (std::size_t b = 0; b < m.bounds.size(); ++b) {
        auto* handle = boundaryEditors.add(new BoundaryEditor());
        handle->index = static_cast<int>(b);
        handle->value = 0;
        handle->setName("Dynamics boundary");
        handle->setTitle("Dynamics boundary");
        handle->setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
        handle->valueForX = [this](float x) {
            // On a canvas 1270 wide, x 635 gives 63.5. The minimum width of 1 avoids dividing by
            // zero before the first layout.
            const float w = static_cast<float>(std::max(canvas.getWidth(), 1));
            return std::clamp(x / w * 127.0f, 0.0f, 127.0f);
        };
        handle->onDragStart = [this](int index) {
            // While this index is 0 or more, refreshVisible draws from dragBounds, so the copy
            // below must hold a full set of boundaries. Ending the drag sets -1 and returns to the
            // model's own.
            viewModel.model.draggedDivider = index;
            viewModel.model.dragBounds = viewModel.model.bounds;
        };
        handle->onDragTo = [](int, int) {};
        handle->onDragEnd = [this](int) { viewModel.model.draggedDivider = -1; };
        handle->setVisible(true);
        canvas.addAndMakeVisible(handle);
    }
    for (juce::Component* c : std::initializer_list<juce::Component*>{&newButton, &autoSortButton, &resetButton,
                                                                       &importButton, &saveButton, &addGroupButton,
                                                                       &drumTypeChip})
        c->setEnabled(true);
    refreshHeader();
    refreshFilters();
    // Sets columnsBounds, which the refresh below needs to place the new columns.
    resized();
    refreshVisible();
}

void ZovEditOverlay::afterEdit() {
    if (viewModel.openState != logic::ZovEditViewModel::kOpened) return;
    viewModel.model.prepareHitSort();
    // A rebuild ends in refreshVisible too, so both paths redraw. The plain refresh keeps the
    // existing column objects.
    if (viewModel.model.structureCount != builtStructureGen) rebuildStructure();
    else refreshVisible();
}

void ZovEditOverlay::refreshHeader() {
    const auto& m = viewModel.model;
    // Also runs when opening failed, so an empty name has to read sensibly.
    const std::string title = m.name.empty() ? std::string("No zov loaded") : m.name;
    titleLabel.setText(juce::String::fromUTF8(title.c_str()), juce::dontSendNotification);
    summaryLabel.setText(juce::String(static_cast<juce::int64>(m.liveCount)) + (m.liveCount == 1 ? " SAMPLE" : " SAMPLES"),
                         juce::dontSendNotification);
    // A type above 5 has no item and leaves the chip as it was. Suppressing the notification keeps
    // this from passing as a choice by the user.
    if (m.drumType <= 5) drumTypeChip.setSelectedId(m.drumType + 1, juce::dontSendNotification);
}

void ZovEditOverlay::refreshFilters() {
    const auto& m = viewModel.model;
    auto fill = [&](ReorderStrip& strip, bool isChannel, std::vector<int>& order, std::int32_t current, std::size_t max) {
        // Segment 0 is "ALL", definitions follow from segment 1, and the plus sign is last.
        juce::StringArray labels{"ALL"};
        order.clear();
        // Stays on "ALL" when the current filter matches no definition.
        int selected = 0;
        for (std::uint32_t i : m.displayOrder(isChannel)) {
            const std::string& n = m.defs(isChannel)[i].name;
            labels.add(isChannel ? juce::String::fromUTF8(n.c_str()).toUpperCase() : juce::String::fromUTF8(n.c_str()));
            order.push_back(static_cast<int>(i));
            // The index was just appended, so the size is its segment number: the third definition
            // is segment 3. Going back, order[segment - 1] gives the definition.
            if (static_cast<std::int32_t>(i) == current) selected = static_cast<int>(order.size());
        }
        labels.add(juce::String::fromUTF8("\xef\xbc\x8b"));
        strip.labels = labels;
        strip.selected = selected;
        strip.resetPress();
        // The plus segment is disabled once the limit is reached: 4 channels or 128 articulations.
        strip.setSegmentEnabled(labels.size() - 1, m.defs(isChannel).size() < max);
        strip.repaint();
    };
    fill(channelStrip, true, channelOrder, m.filter.channel, 4);
    fill(articulationStrip, false, articulationOrder, m.filter.articulation, 128);
}

void ZovEditOverlay::paint(juce::Graphics& g) {
    g.fillAll(colourOf(Tok::bg));
    if (viewModel.openState == logic::ZovEditViewModel::kOpenFailed) {
        g.setColour(colourOf(Tok::text));
        g.setFont(widgets::designFont(type::body));
        g.drawFittedText(failureText(), getLocalBounds().reduced(40), juce::Justification::centred, 3);
    }
}

void ZovEditOverlay::resized() {
    const juce::Rectangle<int> area(kInset, kInset, std::max(getWidth() - 2 * kInset, 0),
                                    std::max(getHeight() - 2 * kInset, 0));
    // Each cut takes its strip from what earlier cuts left, so the order of the calls is the
    // layout.
    auto rest = area;
    auto header = rest.removeFromTop(std::min(kHeaderHeight, rest.getHeight()));
    rest.removeFromTop(std::min(kHeaderGap, rest.getHeight()));
    auto filters = rest.removeFromTop(std::min(kFilterRowHeight, rest.getHeight()));

    // Header: title and summary at the left, the verbs at the right.
    auto h = header;
    closeButton.setBounds(h.removeFromRight(28).withSizeKeepingCentre(28, 28));
    h.removeFromRight(8);
    // Placed from the right edge inwards: save ends up beside the close button and auto-sort
    // farthest left.
    for (widgets::T6Button* b : {&saveButton, &importButton, &resetButton, &newButton, &autoSortButton}) {
        b->setBounds(h.removeFromRight(b == &importButton ? 150 : 96).reduced(3, 2));
    }
    addGroupButton.setBounds(h.removeFromRight(32).withSizeKeepingCentre(28, 28));
    titleLabel.setBounds(h.removeFromLeft(std::min(h.getWidth(), 260)));
    summaryLabel.setBounds(h);

    // Filter row: captions above the two strips, drum type, levels and zoom.
    auto f = filters;
    auto captions = f.removeFromTop(18);
    auto strips = f.reduced(0, 4);
    // 420 is held back for the controls after the strips, which use 316 with their gaps. A row
    // 1000 wide leaves 580: 290 for channels and 278 for articulations.
    const int stripW = std::max(strips.getWidth() - 420, 0);
    channelCaption.setBounds(captions.getX(), captions.getY(), stripW / 2, 18);
    channelStrip.setBounds(strips.removeFromLeft(stripW / 2).reduced(0, 0).withHeight(30));
    strips.removeFromLeft(12);
    articulationCaption.setBounds(strips.getX(), captions.getY(), stripW / 2, 18);
    articulationStrip.setBounds(strips.removeFromLeft(stripW / 2 - 12).withHeight(30));
    strips.removeFromLeft(12);
    levelsButton.setBounds(strips.removeFromLeft(30).withHeight(30));
    strips.removeFromLeft(12);
    drumTypeCaption.setBounds(strips.getX(), captions.getY(), 140, 18);
    drumTypeChip.setBounds(strips.removeFromLeft(140).withHeight(30));
    strips.removeFromLeft(12);
    zoomOutButton.setBounds(strips.removeFromLeft(30).withHeight(30));
    zoomLabel.setBounds(strips.removeFromLeft(50).withHeight(30));
    zoomInButton.setBounds(strips.removeFromLeft(30).withHeight(30));

    detailStrip.setBounds(rest.removeFromBottom(std::min(kDetailHeight, rest.getHeight())));
    hScrollBar.setBounds(rest.removeFromBottom(std::min(kScrollBarThickness, rest.getHeight())));
    // Cut after the horizontal bar, so it ends above that bar, and before the axis, so the axis is
    // as wide as the columns.
    vScrollBar.setBounds(rest.removeFromRight(std::min(kScrollBarThickness, rest.getWidth())));
    sessionHitsAxis.setBounds(rest.removeFromTop(std::min(kAxisHeight, rest.getHeight())));
    columnsBounds = rest;
    panelBounds = area;
    columnsArea.setBounds(columnsBounds);
    layoutCanvas();
}

void ZovEditOverlay::layoutCanvas() {
    const int viewW = columnsBounds.getWidth();
    // Zoom stretches the width alone: a view of 800 at zoom 1.5 gives a canvas of 1200.
    const int canvasW = static_cast<int>(std::lround(viewW * zoom));
    // Limits come before the current range, which JUCE clamps to them. A notification would reach
    // scrollBarMoved, which calls this method again.
    hScrollBar.setRangeLimits(0.0, std::max(canvasW, 1), juce::dontSendNotification);
    hScrollBar.setCurrentRange(hScrollBar.getCurrentRangeStart(), std::max(viewW, 1), juce::dontSendNotification);
    canvas.setTopLeftPosition(-static_cast<int>(hScrollBar.getCurrentRangeStart()),
                              -static_cast<int>(vScrollBar.getCurrentRangeStart()));
    // The height is not reduced here, because refreshVisible sets it from the tallest column and a
    // mere layout must not cut that off.
    canvas.setSize(std::max(canvasW, 1), std::max(canvas.getHeight(), columnsBounds.getHeight()));
    // The axis gets the canvas's width and offset, so its ticks stay in line with the columns
    // while zooming and scrolling.
    sessionHitsAxis.contentWidth = std::max(canvasW, 1);
    sessionHitsAxis.offset = static_cast<int>(hScrollBar.getCurrentRangeStart());
    sessionHitsAxis.repaint();
}

void ZovEditOverlay::refreshVisible() {
    auto& m = viewModel.model;
    if (viewModel.openState != logic::ZovEditViewModel::kOpened) return;
    const int viewW = std::max(columnsBounds.getWidth(), 1);
    const int viewH = std::max(columnsBounds.getHeight(), 1);
    const int canvasW = std::max(static_cast<int>(std::lround(viewW * zoom)), 1);

    // The tallest column decides how far the view scrolls down.
    int contentH = viewH;
    for (std::size_t g = 0; g < m.bands.size(); ++g) {
        const auto lanes = logic::laneLayout(m.bands[g].index.visibleCount(m.filter), viewH);
        // Starting from the view height keeps short columns filling the whole view.
        contentH = std::max(contentH, logic::kColumnHeaderHeight + lanes.rowsPerLane * logic::kChipPitch + 4);
    }
    vScrollBar.setRangeLimits(0.0, contentH, juce::dontSendNotification);
    vScrollBar.setCurrentRange(vScrollBar.getCurrentRangeStart(), viewH, juce::dontSendNotification);
    // Read after the limits are set, so a position past the end of shrunken content has already
    // been pulled back.
    const int viewTop = static_cast<int>(vScrollBar.getCurrentRangeStart());
    canvas.setBounds(-static_cast<int>(hScrollBar.getCurrentRangeStart()), -viewTop, canvasW, contentH);

    const std::vector<int>& bounds = m.draggedDivider >= 0 ? m.dragBounds : m.bounds;
    // Maps 0 to 127 onto the full canvas: at 1270 wide, 64 lands on 640.
    auto xOf = [&](int value) { return static_cast<int>(std::lround(static_cast<double>(value) / 127.0 * canvasW)); };
    // One allowance is passed along the columns in turn rather than renewed for each; the final
    // value is kept in chipBudget.
    unsigned budget = logic::kChipBudgetPerPass;
    for (int g = 0; g < columns.size(); ++g) {
        const std::size_t gi = static_cast<std::size_t>(g);
        // Band g runs from boundary g - 1 to boundary g. With boundaries 40 and 90 the columns
        // cover 0 to 40, 40 to 90 and 90 to 127; a missing boundary falls back to 0 or 127.
        const int lo = gi == 0 || gi - 1 >= bounds.size() ? 0 : bounds[gi - 1];
        const int hi = gi >= bounds.size() ? 127 : bounds[gi];
        BandColumn& column = *columns[g];
        // Two equal boundaries would give no width, so a column keeps at least one pixel.
        column.setBounds(xOf(lo), 0, std::max(xOf(hi) - xOf(lo), 1), contentH);
        if (gi < m.bands.size()) {
            const std::uint32_t n = m.bands[gi].index.visibleCount(m.filter);
            column.setHeader(m.bands[gi].name, logic::bandRangeText(lo, hi, n), g == m.dropTargetGroup);
        }
        column.refresh(m, viewModel.source(), g, viewTop, viewTop + viewH, viewH, budget);
    }
    chipBudget = static_cast<std::int32_t>(budget);
    std::vector<double> fractions;
    for (int b = 0; b < boundaryEditors.size(); ++b) {
        const int value = static_cast<std::size_t>(b) < bounds.size() ? bounds[static_cast<std::size_t>(b)] : 0;
        boundaryEditors[b]->value = value;
        boundaryEditors[b]->setBounds(xOf(value) - 4, 0, 8, contentH);
        // Stored as a share of the range, so the axis can scale them to its own width.
        fractions.push_back(value / 127.0);
    }
    sessionHitsAxis.fractions = fractions;
    // Runs after the fractions are set, because it also repaints the axis.
    layoutCanvas();
    refreshDetail();
}

void ZovEditOverlay::refreshDetail() {
    const auto& m = viewModel.model;
    // Cleared first, so an empty selection, or a selected uid whose chip is no longer live, leaves
    // the strip blank.
    detailStrip.uid = 0;
    detailStrip.selectionText.clear();
    if (m.selection.size() >= 2) {
        detailStrip.selectionText = std::to_string(m.selection.size()) + " selected";
    } else if (m.selection.size() == 1) {
        if (const logic::ZChip* s = m.liveChip(*m.selection.begin())) {
            detailStrip.uid = s->uid;
            detailStrip.name = m.displayName(*s, m.rankOf(*s));
            // A channel position past the end of the list gives an empty name instead of reading
            // outside it.
            detailStrip.channelName = s->channel < m.channels.size() ? m.channels[s->channel].name : std::string();
            detailStrip.articulationName =
                s->articulation < m.articulations.size() ? m.articulations[s->articulation].name : std::string();
            // Level 1.0 is 0 dB and 0.5 about -6 dB. The floor of 1e-6 avoids the logarithm of
            // zero and stops at -120 dB.
            detailStrip.powerDb = 20.0 * std::log10(std::max(s->level, 1e-6));
            detailStrip.gainDb = s->gain;
            detailStrip.tuneSemitones = s->tune;
            detailStrip.muted = s->mute;
            detailStrip.soloed = s->solo;
            // Reads like "48k · 24-bit · 2 mics", with "mic" for a single channel.
            detailStrip.formatText = DetailStrip::rateText(s->rate) + " \xc2\xb7 " + std::to_string(s->bits) + "-bit \xc2\xb7 " +
                                     std::to_string(s->channels) + " mic" + (s->channels == 1 ? "" : "s");
        }
    }
    detailStrip.repaint();
}

void ZovEditOverlay::changeListenerCallback(juce::ChangeBroadcaster*) { afterEdit(); }

void ZovEditOverlay::scrollBarMoved(juce::ScrollBar*, double) {
    // Moves the canvas to the new position; the refresh then tells each column which vertical span
    // is in view.
    layoutCanvas();
    refreshVisible();
}

void ZovEditOverlay::vizTick(double) {}

// isShowing also takes the parents into account, so a hidden parent makes this false.
bool ZovEditOverlay::vizVisible() const { return isShowing(); }


}  // namespace tw6::ui::zovedit
