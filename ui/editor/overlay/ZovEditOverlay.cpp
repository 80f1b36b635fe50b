/*
 * Opens a library into the view model, builds the editor around it and takes both down again in a
 * fixed order. The constructor opens the source, builds the chrome and then the columns, and last
 * starts the poll timer and mouse listening. After an edit, control passes through afterEdit,
 * which compares the model's structure count with the one last built and either rebuilds the
 * columns and boundary handles or just refreshes them. Since a rebuild destroys the columns, an
 * open rename box is committed before work that could trigger one.
 */
#include "ui/editor/overlay/ZovEditOverlay.h"

#include <algorithm>
#include <cmath>

#include "editing/DynamicsArithmetic.h"
#include "editing/FailureTexts.h"
#include "ui/editor/columns/ChipEvents.h"
#include "ui/editor/strips/ChannelLevelPanel.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

// Overrides the height alone; the typeface and style stay those of the design font.
juce::Font ZovEditOverlay::DrumTypeLookAndFeel::getComboBoxFont(juce::ComboBox&) {
    return widgets::designFont(type::dropChip).withHeight(16.058824f);
}

// The temporary std::string lives until the end of the full expression, long enough for fromUTF8
// to copy its bytes.
juce::String ZovEditOverlay::failureText(const logic::ZovEditFailure& failure) {
    // A library read without the memory it needed is not said to be damaged.
    return juce::String::fromUTF8((failure.code == logic::kOutOfMemoryFailureCode
                                       ? core::usertext::outOfMemoryText(core::usertext::MemoryUse::Open)
                                       : core::usertext::libraryNotOpenedText())
                                      .c_str());
}

// The record is moved into deps first, so everything below reads deps and not d, which is empty by
// then.
ZovEditOverlay::ZovEditOverlay(ZovEditDeps d) : deps(std::move(d)) {
    setName("Zov editor");
    setTitle("Zov editor");
    // Connected before anything is opened, so the model has its history from the start.
    viewModel.model.sink = &history;

    switch (openKindFor(deps.sourcePath, deps.model != nullptr)) {
        case OpenKind::LegacyModel:
            viewModel.openLegacyModel(deps.model, deps.sourcePath);
            break;
        case OpenKind::File:
            viewModel.openFile(deps.sourcePath, fmt::Zov6ReaderPolicy{});
            break;
        case OpenKind::Placeholder:
            // No open call runs on this path, so the opened state and the empty failure are set by
            // hand; rebuildStructure builds columns only in the opened state.
            viewModel.dropSources();
            viewModel.model.newZov();
            viewModel.openState = logic::ZovEditViewModel::kOpened;
            viewModel.failure = {};
            break;
    }

    hitHistogram = sessionHistogram(deps.sessionHits);
    installAuditionCallbacks();
    chipPassTick.callback = [this] { chipPass(true); };
    buildChrome();
    rebuildStructure();
    if (deps.vizService != nullptr) deps.vizService->addClient(this);
    analysisPoll.callback = [this] { pollAnalysis(); };
    analysisPoll.startTimer(100);
    // The true also delivers clicks on nested children, so a click anywhere in the overlay can
    // close the rename box.
    addMouseListener(&renameDismisser, true);
}

ZovEditOverlay::~ZovEditOverlay() {
    // Nothing the overlay started may outlive it: panel, worker, look-and-feel
    // and animation registration go before any member does.
    dropLevelPanel();
    removeMouseListener(&renameDismisser);
    analysisPoll.stopTimer();
    chipPassTick.stopTimer();
    // The worker is told to stop before the join; without the flag, closing would wait for the
    // whole analysis.
    if (hitSortWork != nullptr) hitSortWork->cancel.store(true);
    if (analysisThread.joinable()) analysisThread.join();
    hitSortProgress.reset();
    drumTypeChip.setLookAndFeel(nullptr);
    if (deps.vizService != nullptr) deps.vizService->removeClient(this);
    // An open clip editor goes without a call to the shell: the shell let go
    // of our undo manager before destroying us, and the editor's own goes
    // with the editor.
    closeSampleEditor(true);
    history.undoManager.removeChangeListener(this);
    // Chips and columns go before the model they point at.
    boundaryEditors.clear();
    // The OwnedArray deletes the columns here, while viewModel is still alive.
    columns.clear();
}

void ZovEditOverlay::installAuditionCallbacks() {
    viewModel.auditionPcm = [this](std::span<const float> samples, int channels, int rate) {
        if (deps.preview != nullptr) deps.preview->playPcm(samples, channels, rate);
    };
    viewModel.auditionFile = [this](const std::string& path, std::uint64_t uid) {
        if (deps.preview == nullptr) return;
        // The chip is looked up by uid at the time of playing and may be gone. sourceRow counts
        // from 0 and playHit from 1, so row 0 is played as 1.
        const logic::ZChip* chip = viewModel.model.liveChip(uid);
        if (chip != nullptr && deps.playHit) {
            deps.playHit(path, static_cast<int>(chip->sourceRow) + 1);
            return;
        }
        // Stays -1 if the chip is gone or its articulation index is out of range; otherwise the
        // definition's id is passed, not its index.
        int articulationId = -1;
        if (chip != nullptr && chip->articulation < viewModel.model.articulations.size())
            articulationId = static_cast<int>(viewModel.model.articulations[chip->articulation].id);
        deps.preview->play(path, articulationId);
    };
}

// Throws away every column and handle and builds one per band and per bound. The structure count
// is noted after prepareHitSort, in the same order as in afterEdit, so that the next comparison
// starts from what was built.
void ZovEditOverlay::rebuildStructure() {
    auto& m = viewModel.model;
    m.prepareHitSort();
    builtStructureGen = m.structureCount;
    while (!columns.isEmpty()) columns.remove(columns.size() - 1);
    while (!boundaryEditors.isEmpty()) boundaryEditors.remove(boundaryEditors.size() - 1);
    columns.clear();
    boundaryEditors.clear();

    // A library that failed to open gets no columns, and the filters are not filled; the header is
    // still laid out.
    if (viewModel.openState != logic::ZovEditViewModel::kOpened) {
        refreshHeader();
        refreshLevelChrome();
        resized();
        repaint();
        return;
    }
    for (std::size_t g = 0; g < m.bands.size(); ++g) {
        auto* column = columns.add(new BandColumn());
        column->accentHue = deps.accentHue;
        column->callbacks = columnCallbacks();
        column->setVisible(true);
        canvas.addAndMakeVisible(column);
    }
    // Added after the columns, so the handles lie above them and receive the clicks at the
    // borders.
    for (std::size_t b = 0; b < m.bounds.size(); ++b) {
        auto* handle = boundaryEditors.add(new BoundaryEditor());
        handle->index = static_cast<int>(b);
        wireBoundaryEditor(*handle);
        canvas.addAndMakeVisible(handle);
    }
    for (juce::Component* c : std::initializer_list<juce::Component*>{&newButton, &autoSortButton, &resetButton,
                                                                       &importButton, &saveButton, &addGroupButton,
                                                                       &drumTypeChip})
        c->setEnabled(true);
    refreshHeader();
    refreshFilters();
    resized();  // ends with the visible refresh
}

// Finishes the first open rename box it finds, and does nothing if there is none, so callers need
// not check first.
void ZovEditOverlay::commitRename() {
    for (BandColumn* column : columns) {
        if (column->isRenaming()) {
            // The commit's refresh may rebuild the columns: nothing here
            // touches them after it.
            column->finishRename();
            return;
        }
    }
}

bool ZovEditOverlay::renameOpen() const {
    return std::any_of(columns.begin(), columns.end(), [](const BandColumn* c) { return c->isRenaming(); });
}

void ZovEditOverlay::RenameDismisser::mouseDown(const juce::MouseEvent& e) {
    const juce::Component* c = e.eventComponent;
    for (BandColumn* column : overlay.columns) {
        if (!column->isRenaming()) continue;
        const juce::Component& box = column->renameEditor;
        // A click in the box or on one of its children belongs to the typing and leaves it open.
        if (c == &box || box.isParentOf(c)) return;
        overlay.commitRename();
        return;
    }
}

// Call after every change to the model. The hit sort is prepared first, before the count is
// compared: with 7 built and 8 in the model the columns are rebuilt, with 7 and 7 they are
// refreshed in place.
void ZovEditOverlay::afterEdit() {
    if (viewModel.openState != logic::ZovEditViewModel::kOpened) return;
    viewModel.model.prepareHitSort();
    if (viewModel.model.structureCount != builtStructureGen) rebuildStructure();
    else refreshVisible();
}


}  // namespace tw6::ui::zovedit
