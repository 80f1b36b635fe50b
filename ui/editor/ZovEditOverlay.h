// ZovEditOverlay is the library editor: the component the shell mounts
// between its toolbar and status line for one library. It owns the view
// model (and through it the editable library), the undo bridge and every
// child component; it shows one column per dynamic group with the group's
// samples as chips, and one boundary handle between neighbouring groups.
// Every library change it makes is one command and one undo step.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "editing/ZovEditViewModel.h"
#include "ui/editor/BandColumn.h"
#include "ui/editor/DetailStrip.h"
#include "ui/editor/DragGhost.h"
#include "ui/editor/GroupMenu.h"
#include "ui/editor/JuceZovHistorySink.h"
#include "ui/editor/ReorderStrip.h"
#include "ui/editor/SampleEditor.h"
#include "ui/editor/ZovEditDeps.h"
#include "ui/kit/T6Button.h"
#include "ui/kit/T6DropChip.h"
#include "ui/kit/T6LookAndFeel.h"
#include "ui/kit/T6VizService.h"

namespace tw6::ui::zovedit {

// The handle on one dynamics boundary between two neighbouring columns.
class BoundaryEditor : public juce::Component {
public:
    void paint(juce::Graphics& g) override;
    int index = 0;
    int value = 0;
    std::function<float(float)> valueForX;
    std::function<void(int)> onDragStart;
    std::function<void(int, int)> onDragTo;
    std::function<void(int)> onDragEnd;
};

// The velocity axis above the columns.
class SessionHitsAxis : public juce::Component, public juce::SettableTooltipClient {
public:
    SessionHitsAxis();
    int contentWidth = 1;
    int offset = 0;
    std::vector<double> fractions;
    int accentHue = 1;
};

class ZovEditOverlay : public juce::Component,
                       public viz::T6VizService::Client,
                       private juce::ScrollBar::Listener,
                       private juce::ChangeListener {
public:
    explicit ZovEditOverlay(ZovEditDeps deps);
    ~ZovEditOverlay() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void vizTick(double clock) override;
    bool vizVisible() const override;

    // Recreates the columns and boundary handles from the model.
    void rebuildStructure();
    // Refills the existing columns for the current scroll position.
    void refreshVisible();
    // The after-edit refresh: sort hints, then the path the structure asks for.
    void afterEdit();

    // The clip editor: opens sample `uid` in it (nothing while one is open or
    // for a uid the model does not hold), and puts a built editor on screen.
    void openSampleEditor(std::uint64_t uid);
    void showSampleEditor(std::unique_ptr<SampleEditor> editor);
    // The clip editor's bridge to the library: its five callbacks.
    SampleEditorDeps sampleEditorDeps(std::uint64_t uid, lib::DecodedHit audio);
    // Whether a clip editor is open with an edit that has not been applied:
    // closing the library now would lose it.
    bool hasPendingClipEdit() const;

    // The sentence painted while the library failed to open.
    static juce::String failureText();

    // ---- Chip and column events, menus and deletions ----

    // The sample chip's context menu, shown at a screen point.
    void showChipMenu(std::uint64_t uid, juce::Point<int> screenPos);
    // Applies a chosen chip-menu item to its targets.
    void chipMenuChosen(const std::vector<std::uint64_t>& targets, int result);
    // Asks before deleting samples; only "Delete" removes them, as one step.
    void confirmDelete(std::vector<std::uint64_t> uids);
    void deleteAnswered(const std::vector<std::uint64_t>& uids, int result);
    // The Delete and Backspace keys: the selection through confirmDelete.
    void deleteSelectedSamples();
    // The dynamic-group menu of column `group`, shown at a screen point.
    void showBandMenu(int group, juce::Point<int> screenPos);
    void bandMenuChosen(int group, logic::EditTicket ticket, int result);
    // Asks before deleting a dynamic group; dropped when anything was edited
    // before the answer.
    void confirmDeleteBand(int group);
    void deleteBandAnswered(int group, logic::EditTicket ticket, int result);
    // A chip double-click: the clip editor on that sample.
    void openClipEditor(std::uint64_t uid);
    // A channel name as the editor shows it ("Room..." reads "Room channel...").
    static juce::String channelLabel(const std::string& name);

    logic::ZovEditModel& model() { return viewModel.model; }
    juce::UndoManager& undoManager() { return history.undoManager; }

    // A repeating timer that calls a function.
    struct CaptureTick : juce::Timer {
        std::function<void()> callback;
        void timerCallback() override {
            if (callback) callback();
        }
    };
    using DragGhost = SampleDragGhost;
    class DrumTypeLookAndFeel : public widgets::T6LookAndFeel {
    public:
        juce::Font getComboBoxFont(juce::ComboBox&) override;
    };

    ZovEditDeps deps;
    logic::ZovEditViewModel viewModel;
    // Declared after the view model, so every recorded command is gone
    // before the model it names.
    JuceZovHistorySink history;
    juce::Label titleLabel;
    juce::Label summaryLabel;
    juce::Label zoomLabel;
    juce::Label channelCaption;
    juce::Label articulationCaption;
    juce::Label drumTypeCaption;
    DrumTypeLookAndFeel drumTypeLookAndFeel;
    widgets::T6DropChip drumTypeChip{"Drum type"};
    widgets::T6Button autoSortButton{"AUTO-SORT"};
    widgets::T6Button newButton{"NEW"};
    widgets::T6Button resetButton{"RESET"};
    widgets::T6Button importButton{"FROM TRACK"};
    widgets::T6Button saveButton{"SAVE"};
    widgets::T6IconButton addGroupButton{"T6IconButton", widgets::T6IconButton::Plus};
    widgets::T6IconButton closeButton{"T6IconButton", widgets::T6IconButton::Close};
    widgets::T6IconButton zoomOutButton{"T6IconButton", widgets::T6IconButton::Minus};
    widgets::T6IconButton zoomInButton{"T6IconButton", widgets::T6IconButton::Plus};
    ReorderStrip channelStrip;
    ReorderStrip articulationStrip;
    juce::Viewport articulationViewport;
    widgets::T6IconButton levelsButton{"Room channel default levels", widgets::T6IconButton::Sliders};
    juce::Component columnsArea;
    juce::Component canvas;
    juce::OwnedArray<BandColumn> columns;
    juce::OwnedArray<BoundaryEditor> boundaryEditors;
    SessionHitsAxis sessionHitsAxis;
    juce::ScrollBar hScrollBar{false};
    juce::ScrollBar vScrollBar{true};
    DetailStrip detailStrip;
    juce::Rectangle<int> columnsBounds;
    juce::Rectangle<int> panelBounds;
    double zoom = 1.0;
    std::int32_t chipBudget = 0;
    std::vector<int> articulationOrder;
    std::vector<int> channelOrder;
    std::uint64_t dragUid = 0;
    DragGhost dragGhost;
    CaptureTick analysisPoll;
    std::thread analysisThread;
    std::uint64_t analysedRevision[2] = {std::numeric_limits<std::uint64_t>::max(),
                                         std::numeric_limits<std::uint64_t>::max()};
    std::uint64_t builtStructureGen = 0;
    SessionHistogram hitHistogram;  // from deps.sessionHits
    std::unique_ptr<SampleEditor> sampleEditor;  // the open clip editor, if any

private:
    void buildChrome();
    void refreshHeader();
    void refreshFilters();
    void refreshDetail();
    void layoutCanvas();
    void pollAnalysis();
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;
    void installAuditionCallbacks();
    BandColumn::Callbacks columnCallbacks();
    void dragChip(std::uint64_t uid, juce::Point<int> screenPos);
    void dropChip(std::uint64_t uid, bool commit);
    // Removes the clip editor; the shell's undo keys go back to the library,
    // or to nothing when the overlay itself is going.
    void closeSampleEditor(bool overlayGoing = false);
};

}  // namespace tw6::ui::zovedit
