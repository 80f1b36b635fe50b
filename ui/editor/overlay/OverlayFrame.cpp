// The overlay's frame: where every child goes, the canvas with its zoom and
// scroll bars, the columns and boundary handles placed from the dynamics
// bounds, the light refresh, the overlay's own painting, keys, wheel and
// background clicks, and the animation tick.
#include <algorithm>
#include <cmath>

#include "editing/DynamicsArithmetic.h"
#include "ui/editor/columns/CanvasLayout.h"
#include "ui/editor/columns/ChipEvents.h"
#include "ui/editor/overlay/FrameLayout.h"
#include "ui/editor/overlay/ZovEditOverlay.h"
#include "ui/kit/Painters.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

constexpr double kWheelZoomStep = 0.25;
constexpr int kChipPassIntervalMs = 1;  // a further chip pass runs on the next timer tick

int ceilWidth(const juce::Font& font, const juce::String& text) {
    return static_cast<int>(std::ceil(widgets::textWidth(font, widgets::displayText(text))));
}

int naturalStripWidth(widgets::T6SegmentGroup& strip) {
    // The strip measures its segments at their natural widths only with
    // the layout flag set; it repaints to match.
    strip.naturalWidths = true;
    strip.repaint();
    int n = 0;
    for (int i = 0; i < strip.segmentCount(); ++i) n += strip.naturalSegW(i);
    return n;
}

}  // namespace

// ---- Layout ----

logic::FrameMeasures ZovEditOverlay::frameMeasures() {
    logic::FrameMeasures m;
    m.drumCaptionWidth = ceilWidth(drumTypeCaption.getFont(), drumTypeCaption.getText());
    const juce::Font listFont = widgets::designFont(type::dropChip).withHeight(logic::kDrumListFontHeight);
    for (int i = 0; i < drumTypeChip.getNumItems(); ++i)
        m.drumListWidth = std::max(m.drumListWidth, ceilWidth(listFont, drumTypeChip.getItemText(i)));
    m.zoomReadoutWidth = ceilWidth(zoomLabel.getFont(), juce::String::fromUTF8("4\xc3\x97"));
    m.channelStripNatural = naturalStripWidth(channelStrip);
    m.articulationStripNatural = naturalStripWidth(articulationStrip);
    return m;
}

void ZovEditOverlay::resized() {
    const int w = getWidth(), h = getHeight();
    const logic::FrameRects f = logic::frameLayout(w, h, frameMeasures());

    layoutHeader(f.header);
    drumTypeCaption.setBounds(f.drumCaption);
    drumTypeChip.setBounds(f.drumBox);
    channelStrip.setBounds(f.channelStrip);
    levelsButton.setBounds(f.levelsButton);
    channelCaption.setBounds(f.channelCaption);
    articulationCaption.setBounds(f.articulationCaption);
    articulationViewport.setBounds(f.articulationViewport);
    // The strip keeps its scroll position inside the viewport.
    articulationStrip.setSize(f.articulationStrip.getWidth(), f.articulationStrip.getHeight());
    detailStrip.setBounds(f.detailStrip);
    zoomOutButton.setBounds(f.zoomOut);
    zoomLabel.setBounds(f.zoomReadout);
    zoomInButton.setBounds(f.zoomIn);
    sessionHitsAxis.setBounds(f.hitsAxis);
    hScrollBar.setBounds(f.hScrollBar);
    vScrollBar.setBounds(f.vScrollBar);
    panelBounds = f.card;
    columnsBounds = f.viewport;
    layoutFloating();
    layoutCanvas();
    // The columns' widths and the rows that fit changed: every chip is laid
    // out again, or chips laid out for the old size stay cut off or missing.
    refreshVisible();
}

void ZovEditOverlay::layoutCanvas() {
    columnsArea.setBounds(columnsBounds);
    const int viewW = columnsBounds.getWidth();
    const int viewH = columnsBounds.getHeight();
    const int contentW = logic::canvasWidth(viewW, zoom);
    // Without notification: adjusting the ranges must not start another refresh.
    hScrollBar.setRangeLimits(0.0, contentW, juce::dontSendNotification);
    hScrollBar.setCurrentRange(hScrollBar.getCurrentRangeStart(), viewW, juce::dontSendNotification);
    // Each column's rows as its next refresh lays them out, read from the
    // model rather than from the column: columns fresh from a rebuild have
    // not been filled yet, and the kept scroll position must survive them.
    const auto& m = viewModel.model;
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(columns.size()));
    for (int i = 0; i < columns.size(); ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        const std::uint32_t n = at < m.bands.size() ? m.bands[at].index.visibleCount(m.filter) : 0;
        rows.push_back(logic::laneLayout(n, viewH).rowsPerLane);
    }
    const int contentH = logic::canvasHeight(viewH, rows);
    vScrollBar.setRangeLimits(0.0, contentH, juce::dontSendNotification);
    vScrollBar.setCurrentRange(vScrollBar.getCurrentRangeStart(), viewH, juce::dontSendNotification);
    const int hStart = static_cast<int>(hScrollBar.getCurrentRangeStart());
    const int vStart = static_cast<int>(vScrollBar.getCurrentRangeStart());
    canvas.setBounds(-hStart, -vStart, contentW, contentH);
    sessionHitsAxis.contentWidth = std::max(contentW, 1);
    sessionHitsAxis.scrollX = hStart;
    sessionHitsAxis.repaint();
    relayoutBounds();
}

void ZovEditOverlay::relayoutBounds() {
    const auto& m = viewModel.model;
    const std::vector<int>& b = m.draggedDivider >= 0 ? m.dragBounds : m.bounds;
    const int wc = canvas.getWidth();
    const int hc = canvas.getHeight();
    const auto spans = logic::columnSpans(b, columns.size(), wc);
    for (int i = 0; i < columns.size(); ++i) {
        const logic::ColumnSpan& s = spans[static_cast<std::size_t>(i)];
        BandColumn& column = *columns[i];
        column.setBounds(s.x, 0, s.width, hc);
        const std::size_t gi = static_cast<std::size_t>(i);
        if (gi < m.bands.size()) {
            const std::uint32_t n = m.bands[gi].index.visibleCount(m.filter);
            column.setHeader(m.bands[gi].name, logic::bandRangeText(s.lower, s.upper, n), i == m.dropTargetGroup);
        }
    }
    std::vector<double> fractions;
    for (int j = 0; j < boundaryEditors.size(); ++j) {
        const std::size_t at = static_cast<std::size_t>(j);
        const int v = at < b.size() ? b[at] : logic::kDynamicsTop;
        BoundaryEditor& handle = *boundaryEditors[j];
        handle.value = v;
        handle.setTitle("Dynamics boundary " + juce::String(v));
        handle.repaint();
        handle.setBounds(logic::handleX(v, wc), 0, logic::kHandleWidth, hc);
        handle.toFront(false);
        fractions.push_back(v / static_cast<double>(logic::kDynamicsTop));
    }
    sessionHitsAxis.boundaryFractions = std::move(fractions);
    sessionHitsAxis.repaint();
}

void ZovEditOverlay::layoutFloating() {
    placeLevelPanel();
    if (hitSortProgress != nullptr) hitSortProgress->setCentrePosition(getWidth() / 2, getHeight() / 2);
    if (sampleEditor != nullptr) sampleEditor->setBounds(getLocalBounds());
}

bool ZovEditOverlay::isLevelPanelOpen() const { return levelPanel != nullptr; }

// ---- Refresh ----

void ZovEditOverlay::refreshColumns() {
    // A new pass starts over: the view or the model changed under the last one.
    chipPass(false);
}

void ZovEditOverlay::chipPass(bool continuation) {
    auto& m = viewModel.model;
    const int top = static_cast<int>(vScrollBar.getCurrentRangeStart());
    const int viewH = columnsBounds.getHeight();
    unsigned budget = logic::kChipBudgetPerPass;
    // All columns share one budget per pass, so the first columns are served
    // first. A continuation adds to what the earlier passes laid out.
    for (int i = 0; i < columns.size(); ++i) {
        BandColumn& column = *columns[i];
        if (continuation && column.allChipsLaidOut()) continue;
        if (continuation && budget == 0) break;
        column.refresh(m, viewModel.source(), i, top, top + viewH, viewH, budget,
                       continuation ? static_cast<std::uint32_t>(column.shownChips()) : 0u);
    }
    chipBudget = static_cast<std::int32_t>(budget);
    // What this pass left out follows on the next tick, so a large view
    // fills in without holding up the message thread.
    if (allChipsLaidOut()) chipPassTick.stopTimer();
    else if (!chipPassTick.isTimerRunning()) chipPassTick.startTimer(kChipPassIntervalMs);
}

bool ZovEditOverlay::allChipsLaidOut() const {
    for (const BandColumn* column : columns)
        if (!column->allChipsLaidOut()) return false;
    return true;
}

void ZovEditOverlay::refreshVisible() {
    if (viewModel.openState != logic::ZovEditViewModel::kOpened) return;
    relayoutBounds();  // columns get their widths before they are filled
    refreshColumns();
    layoutCanvas();
    refreshHeader();
    refreshFilters();
    refreshDetail();
}

void ZovEditOverlay::refreshDetail() {
    const auto& m = viewModel.model;
    detailStrip.uid = 0;
    detailStrip.selectionText.clear();
    if (m.selection.size() >= 2) {
        detailStrip.selectionText = std::to_string(m.selection.size()) + " selected";
    } else if (m.selection.size() == 1) {
        if (const logic::ZChip* s = m.liveChip(*m.selection.begin())) {
            detailStrip.uid = s->uid;
            detailStrip.name = m.displayName(*s, m.rankOf(*s));
            detailStrip.channelName = s->channel < m.channels.size() ? m.channels[s->channel].name : std::string();
            detailStrip.articulationName =
                s->articulation < m.articulations.size() ? m.articulations[s->articulation].name : std::string();
            detailStrip.powerDb = 20.0 * std::log10(std::max(s->level, 1e-6));
            detailStrip.gainDb = s->gain;
            detailStrip.tuneSemitones = s->tune;
            detailStrip.muted = s->mute;
            detailStrip.soloed = s->solo;
            detailStrip.formatText = DetailStrip::rateText(s->rate) + " \xc2\xb7 " + std::to_string(s->bits) +
                                     "-bit \xc2\xb7 " + std::to_string(s->channels) + " mic" +
                                     (s->channels == 1 ? "" : "s");
        }
    }
    detailStrip.repaint();
}

// ---- Boundary handles ----

void ZovEditOverlay::wireBoundaryEditor(BoundaryEditor& handle) {
    handle.valueForX = [this](float x) { return logic::valueForX(x, canvas.getWidth()); };
    handle.onDragStart = [this](int i) { logic::beginBoundaryDrag(viewModel.model, i); };
    handle.onDragTo = [this](int, int value) {
        // The boundary is the one the drag started on, whatever the handle says.
        logic::dragBoundary(viewModel.model, value);
        relayoutBounds();
        refreshColumns();
    };
    handle.onDragEnd = [this](int) {
        logic::commitBoundaryDrag(viewModel.model);
        afterEdit();
    };
}

// ---- Painting ----

void ZovEditOverlay::paint(juce::Graphics& g) {
    const float r = static_cast<float>(Theme::instance().radiusL);
    const int ri = Theme::instance().radiusL;
    const juce::Rectangle<int> clip = g.getClipBounds();
    if (!panelBounds.isEmpty() && clip.intersects(panelBounds.expanded(6))) {
        if (panelBounds.reduced(ri).contains(clip)) {
            // Only the card's inside needs repainting: skip the halo and the outline.
            g.setColour(colourOf(Tok::panel));
            g.fillRect(clip);
        } else {
            widgets::paintPanelGlow(g, panelBounds.toFloat(), r);
            widgets::paintCard(g, panelBounds.toFloat(), r, Tok::panel);
        }
    }
    const juce::Rectangle<int> detail = detailStrip.getBounds();
    if (detailStrip.isVisible() && !detail.isEmpty() && clip.intersects(detail.expanded(6)) &&
        !detail.reduced(ri).contains(clip))
        widgets::paintPanelGlow(g, detail.toFloat(), r);
    if (viewModel.openState == logic::ZovEditViewModel::kOpenFailed) {
        g.setColour(colourOf(Tok::warn));
        g.setFont(widgets::designFont(type::laneName));
        g.drawText(failureText(viewModel.failure),
                   juce::Rectangle<int>(40, 40, std::max(0, getWidth() - 80), std::max(0, getHeight() - 80)),
                   juce::Justification::centred, true);
    }
}

void ZovEditOverlay::enablementChanged() {
    // Children drawn dimmed while a job ran (the filter strips among them)
    // do not all repaint themselves when enabled again: everything the
    // editor shows is drawn afresh, both ways.
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> ZovEditOverlay::createAccessibilityHandler() {
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

// ---- Keys, wheel and clicks ----

bool ZovEditOverlay::keyPressed(const juce::KeyPress& key) {
    switch (logic::frameKeyFor(key, isLevelPanelOpen())) {
        case logic::FrameKey::CloseLevelPanel:
            dropLevelPanel();
            return true;
        case logic::FrameKey::Undo:
            commitRename();
            history.undoManager.undo();
            return true;
        case logic::FrameKey::Redo:
            commitRename();
            history.undoManager.redo();
            return true;
        case logic::FrameKey::DeleteSelection:
            deleteSelectedSamples();
            return true;
        case logic::FrameKey::None:
            break;
    }
    return false;
}

void ZovEditOverlay::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    const juce::Point<int> p = e.getEventRelativeTo(this).getPosition();
    // Outside the canvas the wheel does nothing, and the event stops here.
    if (!columnsBounds.contains(p)) return;
    const double step = wheel.deltaY > 0.0f ? kWheelZoomStep : -kWheelZoomStep;
    setZoom(zoom + step, static_cast<float>(p.x - columnsBounds.getX()));
}

void ZovEditOverlay::CanvasScrollBar::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) {
    // The toolkit's own step (a tenth of a pixel here) would never move the
    // canvas; the bar then tells the overlay at once.
    setCurrentRangeStart(logic::wheelScrollStart(getCurrentRangeStart(), wheel.deltaX, wheel.deltaY),
                         juce::sendNotificationSync);
}

void ZovEditOverlay::mouseDown(const juce::MouseEvent&) {
    auto& m = viewModel.model;
    if (m.selection.empty()) return;
    m.selection.clear();
    m.anchorUid = 0;
    refreshVisible();
}

// ---- Animation ----

void ZovEditOverlay::vizTick(double) { tick(); }

bool ZovEditOverlay::vizVisible() const { return isShowing(); }

void ZovEditOverlay::tick() {
    std::vector<std::uint64_t> changed;
    changed.swap(viewModel.model.changedUids);
    if (changed.empty()) return;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (BandColumn* column : columns) {
        for (ZovChip* chip : column->chips) {
            if (chip->isVisible() && std::binary_search(changed.begin(), changed.end(), chip->uid)) chip->repaint();
        }
    }
}

void ZovEditOverlay::scrollBarMoved(juce::ScrollBar*, double) {
    layoutCanvas();
    refreshVisible();
}

void ZovEditOverlay::changeListenerCallback(juce::ChangeBroadcaster*) { afterEdit(); }

}  // namespace tw6::ui::zovedit
