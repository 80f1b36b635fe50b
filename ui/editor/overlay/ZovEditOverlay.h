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
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "editing/MetadataRoom.h"
#include "editing/ZovEditViewModel.h"
#include "format/SizedThread.h"
#include "ui/editor/clip/SampleEditor.h"
#include "ui/editor/columns/BandColumn.h"
#include "ui/editor/columns/BoundaryEditor.h"
#include "ui/editor/columns/DragGhost.h"
#include "ui/editor/menus/GroupMenu.h"
#include "ui/editor/overlay/FrameKeys.h"
#include "ui/editor/overlay/FrameLayout.h"
#include "ui/editor/overlay/JuceZovHistorySink.h"
#include "ui/editor/overlay/ZovEditDeps.h"
#include "ui/editor/strips/DetailStrip.h"
#include "ui/editor/strips/LevelPanelRules.h"
#include "ui/editor/strips/ReorderStrip.h"
#include "ui/editor/strips/SessionHitsAxis.h"
#include "ui/kit/T6Button.h"
#include "ui/kit/T6DropChip.h"
#include "ui/kit/T6LookAndFeel.h"
#include "ui/kit/T6VizService.h"

namespace tw6::ui::zovedit {

class ZovEditOverlay : public juce::Component,
                       public viz::T6VizService::Client,
                       private juce::ScrollBar::Listener,
                       private juce::ChangeListener {
public:
    explicit ZovEditOverlay(ZovEditDeps deps);
    ~ZovEditOverlay() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void enablementChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void vizTick(double clock) override;
    bool vizVisible() const override;

    // Recreates the columns and boundary handles from the model.
    void rebuildStructure();
    // Refills the existing columns for the current scroll position.
    void refreshVisible();
    // Whether every sample inside the viewport has its chip: a pass lays out
    // at most a budget of chips, and further passes follow on timer ticks.
    bool allChipsLaidOut() const;
    // The after-edit refresh: sort hints, then the path the structure asks for.
    void afterEdit();
    // Runs `cmd` unless the saved file would have no room for the library
    // after it (see editing/MetadataRoom.h): then the library stays as it
    // is and a warning titled `title` says why. True when the command ran.
    bool runWithinRoom(std::unique_ptr<logic::ZovCmd> cmd, std::span<const maker::RecordText> texts,
                       std::string_view what, const juce::String& title);

    // ---- Frame: layout, canvas, keys ----

    // Sizes the column area, the canvas and both scroll bars from the view,
    // the zoom and the tallest column; ends with relayoutBounds().
    void layoutCanvas();
    // Places the columns and boundary handles from the bounds (the drag's
    // working copy while a boundary is dragged) and writes the headers.
    void relayoutBounds();
    // Repaints the chips of every sample the model noted as changed.
    void tick();
    // What the frame's layout measures: caption, list and strip widths.
    logic::FrameMeasures frameMeasures();
    // Whether the room-channel level panel is open.
    bool isLevelPanelOpen() const;

    // Ends an open group rename as a loss of focus does: the typed name is
    // committed. Every verb that reads or leaves the library calls it first,
    // so that what the user typed is part of what it saves, undoes or asks
    // about; a click anywhere in the editor outside the box does the same.
    void commitRename();
    // Whether a group's rename box is open.
    bool renameOpen() const;

    // The clip editor: opens sample `uid` in it (nothing while one is open or
    // for a uid the model does not hold), and puts a built editor on screen.
    void openSampleEditor(std::uint64_t uid);
    void showSampleEditor(std::unique_ptr<SampleEditor> editor);
    // The clip editor's bridge to the library: its five callbacks.
    SampleEditorDeps sampleEditorDeps(std::uint64_t uid, lib::DecodedHit audio);
    // Whether a clip editor is open with an edit that has not been applied:
    // closing the library now would lose it.
    bool hasPendingClipEdit() const;

    // The group column under a point in the overlay's coordinates, or -1:
    // the point must lie in the canvas area (left and top edges inside) and
    // in a column's bounds within the scrolled, zoomed canvas content.
    int columnAt(juce::Point<int> point) const;

    // The sentence painted while the library failed to open for `failure`.
    static juce::String failureText(const logic::ZovEditFailure& failure = {});

    // ---- Header, filter strips and the header verbs ----

    // Title and summary texts, then the header row's layout.
    void refreshHeader();
    // Captions, drum type, both strips' segments and selection, their "＋"
    // segments, then the level chrome.
    void refreshFilters();
    // Places the header's controls inside the header row r.
    void layoutHeader(juce::Rectangle<int> r);
    // Snaps the zoom to a quarter within 1..4 and keeps the canvas point
    // under `anchor` (an x in the view; negative: its middle) in place.
    void setZoom(double newZoom, float anchor);
    // The zoom readout and the zoom buttons' enabled state.
    void updateZoomChrome();
    // The library was saved under `name`, the name its file now carries: the
    // model and the header take it. Not an edit: the file already holds it.
    void adoptLibraryName(const std::string& name);
    // Hands a save to the shell; `done` runs only after it succeeded.
    void doSave(std::function<void()> done);
    // Closes the editor, asking first when there are unsaved changes.
    void doClose();
    // The answer of the close question (CloseAnswer), given the edit counter
    // at the time it was asked; an answer to a stale question does nothing.
    void answerClose(int result, std::uint64_t askedAtEdit);
    // "＋": a new dynamic group from the widest one.
    void addGroup();
    // The drum-type chip chose item `itemId` (1 KICK .. 6 UNKNOWN).
    void chooseDrumType(int itemId);
    // A filter strip chose a segment: filter, or "＋" adds a definition.
    void chooseSegment(bool isChannel, int segment);
    // A filter strip was dragged from display position `from` to `to`.
    void reorderDefs(bool isChannel, int from, int to);
    // The detail strip moves a sample to the next channel ('l') or
    // articulation ('a').
    void cycleField(std::uint64_t uid, char field);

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

    logic::ZovEditModel& model() { return viewModel.model; }
    juce::UndoManager& undoManager() { return history.undoManager; }

    // A repeating timer that calls a function.
    struct CaptureTick : juce::Timer {
        std::function<void()> callback;
        void timerCallback() override {
            if (callback) callback();
        }
    };
    // A scroll bar of the canvas: the wheel over it scrolls it, whichever
    // wheel axis moves, about two chip rows a notch.
    class CanvasScrollBar : public juce::ScrollBar {
    public:
        using juce::ScrollBar::ScrollBar;
        void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    };
    using DragGhost = SampleDragGhost;
    class DrumTypeLookAndFeel : public widgets::T6LookAndFeel {
    public:
        juce::Font getComboBoxFont(juce::ComboBox&) override;
    };
    class ChannelLevelPanel;
    // While the level panel is open: a press anywhere in the overlay outside
    // the panel and the levels button closes it.
    class LevelPanelDismisser : public juce::MouseListener {
    public:
        explicit LevelPanelDismisser(ZovEditOverlay& o) : overlay(o) {}
        void mouseDown(const juce::MouseEvent& e) override;
        ZovEditOverlay& overlay;
    };

    // ---- Room-channel level panel ----

    // One row per channel of kind Direct or Room A to C; none while no
    // library is open.
    std::vector<logic::LevelRow> levelRows() const;
    // The levels button: opens the panel under the button, or closes it.
    void toggleLevelPanel();
    // Closes the panel, first committing a value typed into one of its
    // sliders (a text that does not parse is dropped).
    void closeLevelPanel();
    // Closes the panel at once, dropping a value being typed (Escape, no
    // rows left, teardown).
    void dropLevelPanel();
    // The levels button's state and an open panel's rows and place.
    void refreshLevelChrome();
    // The level verb: one "Set room channel default level" step when the
    // channel still has that id and the level is new and within 0 to 1.
    void commitChannelLevel(std::uint32_t channelIndex, std::uint64_t channelId, double level);
    // Puts an open panel 4 px under the levels button, inside the margin.
    void placeLevelPanel();

    // ---- Channel and articulation menus ----

    // Whether definition d of the kind may be deleted: two or more exist and
    // it is not the Direct channel.
    bool isDeletableDef(bool isChannel, std::uint32_t d) const;
    // The strip's context menu for a segment (-1: none) at a screen point.
    void showDefMenu(bool isChannel, int segment, juce::Point<int> screenPoint);
    // The menu's answer (item id r) for a menu opened at edit counter
    // `counter`: asks to confirm the deletion.
    void defMenuChosen(bool isChannel, std::uint64_t counter, int r);
    // The confirmation's answer k (1 Delete, 0 Cancel).
    void confirmDeleteDef(bool isChannel, std::uint32_t d, std::uint64_t counter, int k);
    // The display label of a channel name: a leading "room" (any case) reads
    // "Room channel".
    static juce::String channelLabel(const std::string& name);

    // A press anywhere in the overlay outside an open rename box ends the
    // rename: a press on the canvas or a column moves no keyboard focus (the
    // column holds the box, or did), so no focus loss would.
    class RenameDismisser : public juce::MouseListener {
    public:
        explicit RenameDismisser(ZovEditOverlay& o) : overlay(o) {}
        void mouseDown(const juce::MouseEvent& e) override;
        ZovEditOverlay& overlay;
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
    CanvasScrollBar hScrollBar{false};
    CanvasScrollBar vScrollBar{true};
    DetailStrip detailStrip;
    std::unique_ptr<ChannelLevelPanel> levelPanel;
    LevelPanelDismisser levelPanelDismisser{*this};
    RenameDismisser renameDismisser{*this};
    juce::Rectangle<int> columnsBounds;
    juce::Rectangle<int> panelBounds;
    double zoom = 1.0;
    std::int32_t chipBudget = 0;
    CaptureTick chipPassTick;  // runs further chip passes until the viewport is full
    std::vector<int> articulationOrder;
    std::vector<int> channelOrder;
    std::uint64_t dragUid = 0;
    DragGhost dragGhost;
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
    // The "Auto Sort" message of a sort that moved nothing because `failed`
    // samples could not be analyzed.
    void showAnalysisFailure(std::uint32_t failed, bool outOfMemory);

    CaptureTick analysisPoll;
    fmt::SizedThread analysisThread;
    // Makes the analysis thread. Empty: a thread with a stack of the size
    // the analysis needs. Tests put a failing maker here.
    std::function<fmt::SizedThread(std::function<void()> body)> makeAnalysisThread;
    std::shared_ptr<HitSortWork> hitSortWork;
    std::unique_ptr<HitSortProgress> hitSortProgress;
    // The sample revision and source generation the last run started from;
    // all ones forces a new silent run.
    std::uint64_t analysisSampleStamp = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t analysisSourceStamp = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t builtStructureGen = 0;
    SessionHistogram hitHistogram;  // from deps.sessionHits
    std::unique_ptr<SampleEditor> sampleEditor;  // the open clip editor, if any

private:
    void buildChrome();
    void refreshDetail();
    // Refills every column for the vertical viewport, sharing one chip budget;
    // the chips beyond the budget follow in further passes.
    void refreshColumns();
    // One pass over the columns; a continuation only adds the chips the
    // earlier passes of the same view left out.
    void chipPass(bool continuation);
    // The children that exist only while open: level panel, progress card, clip editor.
    void layoutFloating();
    void wireBoundaryEditor(BoundaryEditor& handle);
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
