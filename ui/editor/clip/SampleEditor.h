// SampleEditor is the clip editor: the panel over the library editor in which
// one sample is trimmed, faded, gain-adjusted, normalised and processed. All
// it changes while open is one value, the current SampleEdit, through its own
// undo history; the source audio is never touched. When it closes, an
// accepted edit goes back to the library through the deps' apply callback.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>

#include "editing/AutoTrim.h"
#include "editing/SampleEdit.h"
#include "ui/editor/clip/ClipEditLogic.h"
#include "ui/editor/clip/SampleEditorDeps.h"
#include "ui/kit/T6Button.h"
#include "ui/kit/T6HSlider.h"
#include "ui/kit/T6SegmentGroup.h"

namespace tw6::ui::zovedit {

class SampleEditor : public juce::Component, private juce::Timer {
public:
    // The large waveform view: the view window of the sample as the edit will
    // sound inside the kept region, trim edges and fade tabs to drag.
    class Wave : public juce::Component, public juce::SettableTooltipClient {
    public:
        using Zone = logic::WaveZone;
        explicit Wave(SampleEditor& panel);

        void mouseMove(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseMagnify(const juce::MouseEvent&, float scale) override;
        void paint(juce::Graphics&) override;

        SampleEditor& owner;
        Zone dragZone = Zone::None;
        Zone hoverZone = Zone::None;
        logic::SampleEdit pressEdit;
        double pressViewStart = 0.0;

    private:
        Zone zoneAt(juce::Point<float> p) const;
        void paintLanes(juce::Graphics& g, int w, int h, double displayGain);
        void paintRuler(juce::Graphics& g, int w);
        void paintFades(juce::Graphics& g, int w, int h);
        void paintEdges(juce::Graphics& g, int w, int h);
    };

    // The strip above the waveform: the whole sample, and the view window.
    class Overview : public juce::Component {
    public:
        explicit Overview(SampleEditor& panel);
        ~Overview() override = default;

        void mouseMove(const juce::MouseEvent&) override;
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint(juce::Graphics&) override;

        SampleEditor* owner;
        double pressViewStart = 0.0;
    };

    // One step of the panel's undo history: the edit before and after it.
    class StateAction : public juce::UndoableAction {
    public:
        StateAction(SampleEditor& editor, const logic::SampleEdit& before, const logic::SampleEdit& after);
        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 1; }

        juce::Component::SafePointer<juce::Component> editor;
        logic::SampleEdit before;
        logic::SampleEdit after;

    private:
        // Makes `state` the panel's edit and shows it; false once the panel
        // is gone.
        bool show(const logic::SampleEdit& state);
    };

    explicit SampleEditor(SampleEditorDeps deps);
    ~SampleEditor() override;

    // Records `next`, clamped, as one undo step named undoName; nothing when
    // the clamped edit equals the current one.
    void commit(logic::SampleEdit next, const char* undoName);
    // Stops playback, then closes at once when nothing changed, else asks
    // whether to apply or discard the edit.
    void requestClose();
    // The answer of the close question: 1 Apply, 2 Discard, 0 Cancel.
    void closeAnswered(int answer);
    void refreshReadouts();
    static juce::String dbText(double linear);
    static int labelW(const juce::Label& label);

    void onFadeField(bool fadeIn);
    void onThresholdField();
    void onGainField();
    // A value field was committed or left: the panel takes the keys back on
    // the next turn of the message loop, unless another field is being typed
    // into by then (the click that left one field may have opened the next).
    void returnFocusFromField();
    // Tab and Shift+Tab: the field being typed into takes its text as when
    // it is left, and the next field in Tab order opens, or, past either
    // end, the panel takes the keys back.
    void tabToField(bool backwards);
    // The value fields in Tab order (logic::ValueField).
    std::array<juce::Label*, logic::kValueFieldCount> valueFields();
    void autoTrim();
    void trimSilence();
    void showProcessMenu();
    void processChosen(int result);

    void setView(double start, double length);
    void zoomBy(double factor, double anchorFrame);
    void fitAll();
    void fitSelection();
    void startPlayback();
    void stopPlayback();
    logic::ViewRange view() const { return {viewStart, viewLength}; }
    tw6::lib::trim::SampleSource source() const;
    juce::Colour accentColour() const { return juce::Colour(deps.accent); }

    void mouseDown(const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

    SampleEditorDeps deps;
    std::int64_t totalFrames = 0;
    float sourcePeak = 0.0f;
    logic::SampleEdit edit;
    logic::SampleEdit baseline;
    logic::SampleEdit dragStart;
    double dcOffset[8] = {};
    std::uint32_t activeEdge = 0;
    bool snap = true;
    bool playAll = false;
    double thresholdDb = logic::kDefaultThresholdDb;
    juce::UndoManager undoManager{30000, 200};
    double viewStart = 0.0;
    double viewLength = 1.0;
    bool playing = false;
    bool looping = false;
    double playStartMs = 0.0;
    double lastSpaceMs = -1e9;
    std::int64_t playhead = -1;
    juce::Label titleLabel;
    juce::Label nameLabel;
    juce::Label infoLabel;
    juce::Label fadeInCaption;
    juce::Label fadeInField;
    juce::Label fadeOutCaption;
    juce::Label fadeOutField;
    juce::Label shapeCaption;
    juce::Label thresholdCaption;
    juce::Label thresholdField;
    juce::Label gainCaption;
    juce::Label gainField;
    juce::Label readoutLabel;
    juce::Label hintLabel;
    widgets::T6Button doneButton{"DONE"};
    widgets::T6Button loopButton{"LOOP"};
    widgets::T6Button allButton{"ALL"};
    widgets::T6Button autoTrimButton{"AUTO-TRIM"};
    widgets::T6Button trimSilenceButton{"TRIM SILENCE"};
    widgets::T6Button snapButton{"SNAP"};
    widgets::T6Button processButton{juce::String::fromUTF8("PROCESS \xe2\x96\xbe")};
    widgets::T6Button normalizeButton{"NORMALIZE"};
    widgets::T6Button fitButton{"FIT"};
    widgets::T6Button trimViewButton{"TRIM"};
    widgets::T6SegmentGroup shapeSelector{juce::StringArray{"SMOOTH", "LIN", "EXP"}, "Fade shape"};
    widgets::T6IconButton closeButton{"Close", widgets::T6IconButton::Close};
    widgets::T6IconButton playButton{"Play", widgets::T6IconButton::Play};
    widgets::T6IconButton stopButton{"Stop", widgets::T6IconButton::Stop};
    widgets::T6IconButton zoomOutButton{"Zoom out", widgets::T6IconButton::ZoomOut};
    widgets::T6IconButton zoomInButton{"Zoom in", widgets::T6IconButton::ZoomIn};
    widgets::T6HSlider gainSlider{"Gain"};
    Wave wave{*this};
    Overview overview{*this};

    // Not of the panel's look: what tests replace. The hit finder AUTO-TRIM
    // uses, and the millisecond clock of Space and of playback timing.
    logic::HitFinder findHits = logic::defaultHitFinder();
    std::function<double()> clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    // Why the last Apply was refused, shown until the next close request.
    juce::String refusal;

private:
    void configureChildren();
    void setToggle(widgets::T6Button& b, bool on);
    void repaintViews();
    void applyView(logic::ViewRange requested);
};

}  // namespace tw6::ui::zovedit
