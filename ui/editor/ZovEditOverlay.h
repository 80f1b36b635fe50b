// ZovEditOverlay is the library editor: the component the shell mounts
// between its toolbar and status line for one library. It owns the view
// model (and through it the editable library), the undo bridge and every
// child component; it shows one column per dynamic group with the group's
// samples as chips, and one boundary handle between neighbouring groups.
// Every library change it makes is one command and one undo step.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "editing/ZovEditViewModel.h"
#include "ui/editor/BandColumn.h"
#include "ui/editor/DetailStrip.h"
#include "ui/editor/JuceZovHistorySink.h"
#include "ui/editor/ReorderStrip.h"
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

    // The sentence painted while the library failed to open.
    static juce::String failureText();

    logic::ZovEditModel& model() { return viewModel.model; }
    juce::UndoManager& undoManager() { return history.undoManager; }

    // A repeating timer that calls a function.
    struct CaptureTick : juce::Timer {
        std::function<void()> callback;
        void timerCallback() override {
            if (callback) callback();
        }
    };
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
    // ---- Background hit analysis and auto-sort ----
    // One analysis run, shared by the message thread and its worker. The
    // worker writes only the items' results, `progress` and, last,
    // `finished`; the message thread reads the results only after it has
    // seen `finished` and joined the worker.
    struct HitSortWork {
        logic::ZovEditViewModel::HitAnalysisJob job;
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
        std::atomic<std::uint64_t> progress{0};
        bool sort = false;        // sort once every sample is measured
        bool optionHeld = false;  // passed to the sort
    };
    // The card shown over a run that will sort: a progress bar and Cancel.
    class HitSortProgress : public juce::Component {
    public:
        HitSortProgress();
        void paint(juce::Graphics& g) override;
        void resized() override;
        double progress = 0.0;
        juce::ProgressBar bar{progress};
        widgets::T6Button cancelButton{"Cancel"};
    };

    // Measures the unmeasured samples on the worker (cached ones at once);
    // with `sort`, the samples then move to their recommended groups as one
    // undo step. AUTO-SORT calls it with sort true; the poll starts silent
    // runs. Only while a library is open.
    void startHitAnalysis(bool sort, bool optionHeld);
    // Shows the progress card unless it is shown.
    void showHitSortProgress();
    // The 100 ms poll: starts silent runs, shows progress, and takes a
    // finished run's results.
    void pollAnalysis();
    // The card's Cancel: the run stops without storing or sorting.
    void cancelHitSort();

    CaptureTick analysisPoll;
    std::thread analysisThread;
    std::shared_ptr<HitSortWork> hitSortWork;
    std::unique_ptr<HitSortProgress> hitSortProgress;
    // The sample revision and source generation the last run started from;
    // all ones forces a new silent run.
    std::uint64_t analysisSampleStamp = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t analysisSourceStamp = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t builtStructureGen = 0;
    SessionHistogram hitHistogram;  // from deps.sessionHits

private:
    void buildChrome();
    void refreshHeader();
    void refreshFilters();
    void refreshDetail();
    void layoutCanvas();
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;
    void installAuditionCallbacks();
    BandColumn::Callbacks columnCallbacks();
};

}  // namespace tw6::ui::zovedit
