/*
 * Runs the clip editor panel: it builds the controls, keeps the current edit, and turns buttons,
 * keys and typed fields into new edit records by calling the widget-free rules in `logic`. A
 * finished change goes through commit(), which clamps it and stores a before/after snapshot in the
 * undo manager; the snapshot's show() then writes `edit` and refreshes readouts and views, so undo
 * and redo take the same path. The view window is separate state that applyView() clamps, and it
 * is not undoable. Playback renders the edit afresh at each start, and a timer follows it until it
 * ends, loops or is stopped. Closing compares `edit` with `baseline`; if they differ, the user is
 * asked first, and an accepted edit leaves through deps.apply before deps.close.
 */
#include "ui/editor/clip/SampleEditor.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "ui/editor/clip/SampleEditorPaint.h"
#include "ui/kit/FocusReturn.h"
#include "ui/kit/MessageBoxes.h"
#include "ui/kit/Painters.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ValueEntry.h"

namespace tw6::ui::zovedit {

namespace {

using clippaint::utf8;
using logic::SampleEdit;

constexpr int kTimerMs = 33;
constexpr int kMargin = 10;
constexpr int kHeaderRow = 36;
constexpr int kRowGap = 6;
constexpr int kToolRow = 34;
// As wide as a tool row is high, so icon buttons there are square; in the 36 px header row they
// are centred with 1 px above and below.
constexpr int kIconCut = 34;
constexpr int kOverviewHeight = 48;
constexpr int kReadoutHeight = 24;
constexpr int kHintHeight = 18;
constexpr int kGainSliderMax = 130;
// Limits on the measured name text; the label itself gets 12 px more, so a 50 px name yields a 120
// px label and a 500 px name 360 px.
constexpr int kNameMin = 108;
constexpr int kNameMax = 348;
// The glow is repainted only when a repaint reaches this near the waveform...
constexpr int kGlowReach = 6;
// ...and not when it lies this far inside it.
constexpr int kGlowInside = 16;
constexpr int kProcessMenuWidth = 180;

// UTF-8 bytes written as escapes, so the text must be read with String::fromUTF8, as
// configureChildren() does.
const char* const kHint =
    "Drag the edges to trim (\xe2\x87\xa7 inverts SNAP)  \xc2\xb7  \xe2\x86\x90 \xe2\x86\x92 nudge the last handle a "
    "sample, \xe2\x87\xa7 10 ms  \xc2\xb7  [ ] set it at the playhead  \xc2\xb7  drag the fade tabs on the ruler  "
    "\xc2\xb7  wheel / pinch zooms, \xe2\x87\xa7 wheel or drag pans, double-click fits  \xc2\xb7  space plays / "
    "stops, L loops, A all  \xc2\xb7  Ctrl+Z undo";

}  // namespace

// ---- Construction -----------------------------------------------------------

SampleEditor::SampleEditor(SampleEditorDeps d) : deps(std::move(d)) {
    // Has to come first: the opening edit, the view length and the info line are all computed from
    // the frame count.
    totalFrames = logic::framesOf(deps.pcm.size(), deps.channels);
    setName("Sample editor");
    setTitle("Sample editor");
    setWantsKeyboardFocus(true);
    setOpaque(true);
    edit = logic::initialClipEdit(totalFrames, deps.playbackStart, deps.playbackEnd);
    // The reference for "changed": requestClose() asks nothing while `edit` equals it, and the
    // overlay's hasPendingClipEdit() makes the same comparison.
    baseline = edit;
    // Set directly and not through applyView(), whose clamp depends on the waveform's width, which
    // is not known before layout. The minimum of 1 keeps the length above zero for an empty
    // sample.
    viewStart = 0.0;
    viewLength = static_cast<double>(std::max<std::int64_t>(totalFrames, 1));
    sourcePeak = logic::peakOf(deps.pcm);
    configureChildren();
    refreshReadouts();
    // Keeps clicks on buttons from taking the keyboard away from the panel, whose keyPressed()
    // handles the shortcuts. It must follow configureChildren(), because it reaches just the
    // children added by then.
    for (auto* child : getChildren()) child->setWantsKeyboardFocus(false);
    startTimer(kTimerMs);
}

// Stops the timer before anything is torn down, then calls the stop hook directly, since
// stopPlayback() would also repaint children that are about to go.
SampleEditor::~SampleEditor() {
    stopTimer();
    if (playing && deps.stop) deps.stop();
}

// Called once, from the constructor. The handlers capture `this` without a guard, which holds
// because the controls are members and go with the panel; work that outlives a call uses a
// SafePointer instead.
void SampleEditor::configureChildren() {
    const auto label = [](juce::Label& l, const juce::String& text, const TypeSpec& type, Tok colour,
                          juce::Justification just) {
        l.setText(text, juce::dontSendNotification);
        l.setFont(widgets::designFont(type));
        l.setColour(juce::Label::textColourId, colourOf(colour));
        l.setJustificationType(just);
    };
    const auto left = juce::Justification::centredLeft;
    label(titleLabel, "EDIT SAMPLE", type::dialogTitle, Tok::textStrong, left);
    label(nameLabel, utf8(deps.displayName), type::laneName, Tok::textStrong, left);
    label(infoLabel, utf8(logic::formatLine(deps.rate, deps.bits, deps.channels, totalFrames, deps.detail)),
          type::statValue, Tok::text, left);
    for (auto [l, text] : {std::pair{&fadeInCaption, "FADE IN"}, std::pair{&fadeOutCaption, "FADE OUT"},
                           std::pair{&shapeCaption, "SHAPE"}, std::pair{&thresholdCaption, "THR"},
                           std::pair{&gainCaption, "GAIN"}})
        label(*l, text, type::micro, Tok::textDim, juce::Justification::centredRight);
    const std::pair<juce::Label*, const char*> fields[] = {
        {&fadeInField, "Fade-in, ms (drag the fade handle on the ruler too)"},
        {&fadeOutField, "Fade-out, ms (drag the fade handle on the ruler too)"},
        {&thresholdField, "TRIM SILENCE floor, dBFS: the first and last sample at or above it bound the trim"},
        {&gainField, "Gain, dB"}};
    for (auto [f, tip] : fields) {
        label(*f, {}, type::dbReadout, Tok::textStrong, juce::Justification::centred);
        // A single or double click opens the editor. The last argument means that losing focus
        // keeps the typed text, so clicking elsewhere commits a value instead of dropping it.
        f->setEditable(true, true, false);
        f->setColour(juce::Label::backgroundColourId, colourOf(Tok::well));
        f->setColour(juce::Label::outlineColourId, colourOf(Tok::edge));
        f->setColour(juce::Label::textWhenEditingColourId, colourOf(Tok::textStrong));
        f->setColour(juce::Label::backgroundWhenEditingColourId, colourOf(Tok::well));
        f->setColour(juce::TextEditor::highlightColourId, colourOf(Tok::accentWash));
        f->setTooltip(tip);
        f->onEditorShow = [f] { widgets::matchLabelEditor(*f); };
        // Runs however the editor closes. The focus change itself is deferred, because another
        // field may be opening at this moment.
        f->onEditorHide = [this] { returnFocusFromField(); };
    }
    fadeInField.onTextChange = [this] { onFadeField(true); };
    fadeOutField.onTextChange = [this] { onFadeField(false); };
    thresholdField.onTextChange = [this] { onThresholdField(); };
    gainField.onTextChange = [this] { onGainField(); };
    label(readoutLabel, {}, type::dbReadout, Tok::text, left);
    label(hintLabel, juce::String::fromUTF8(kHint), type::microSm, Tok::textDim, left);

    doneButton.variant = widgets::T6Button::Primary;
    doneButton.setTooltip("Close the sample editor (asks to apply or discard changes)");
    doneButton.onClick = [this] { requestClose(); };
    closeButton.setTooltip("Close");
    closeButton.onClick = [this] { requestClose(); };
    playButton.setTooltip("Play the trimmed sample (space)");
    playButton.onClick = [this] {
        if (playing)
            stopPlayback();
        else
            startPlayback();
    };
    stopButton.setTooltip("Stop");
    stopButton.onClick = [this] { stopPlayback(); };
    loopButton.setTooltip("Repeat the trimmed sample while playing (L)");
    // Looping, play-all and snap are panel state outside SampleEdit, so toggling them creates no
    // undo step and does not count as a change when closing.
    loopButton.onClick = [this] {
        looping = !looping;
        setToggle(loopButton, looping);
    };
    allButton.setTooltip("Play the whole sample as it is on disk, ignoring the trim and every edit (A)");
    allButton.onClick = [this] {
        playAll = !playAll;
        setToggle(allButton, playAll);
        // Starts over with the other audio at once; otherwise the toggle would not be heard until
        // the next start.
        if (playing) startPlayback();
    };
    autoTrimButton.setTooltip(juce::String::fromUTF8(
        "Trim to the loudest hit: attack-exact start, decay-complete end (the ADD FROM AUDIO law)"));
    autoTrimButton.onClick = [this] { autoTrim(); };
    trimSilenceButton.setTooltip(
        "Start at the first sample above THR, with no lead-in; keep 10 ms after the last sample above THR");
    trimSilenceButton.onClick = [this] { trimSilence(); };
    snapButton.setTooltip(juce::String::fromUTF8(
        "Snap the trim handles to the nearest zero crossing (\xe2\x87\xa7 while dragging inverts it)"));
    snapButton.active = snap;
    snapButton.onClick = [this] {
        snap = !snap;
        setToggle(snapButton, snap);
    };
    processButton.setTooltip(juce::String::fromUTF8(
        "Reverse, remove DC offset, swap L/R, sum to mono \xe2\x80\x94 each a toggle, each an undo step"));
    processButton.onClick = [this] { showProcessMenu(); };
    normalizeButton.setTooltip(juce::String::fromUTF8("Peak-normalize the trimmed sample to \xe2\x88\x92" "0.3 dBFS"));
    // Changes a copy, as the other edit handlers do: commit() needs `edit` to still hold the old
    // state, both to detect a difference and to record what undo returns to.
    normalizeButton.onClick = [this] {
        SampleEdit next = edit;
        next.normalize = !next.normalize;
        commit(next, "Normalize");
    };
    shapeSelector.setTooltip(
        "The curve both fades follow: smooth (raised cosine), linear, or exponential (slow start, fast finish)");
    shapeSelector.onChange = [this](int index) {
        SampleEdit next = edit;
        next.fadeShape = logic::shapeForSegment(index);
        commit(next, "Fade shape");
    };
    gainSlider.variant = widgets::T6HSlider::Plain;
    gainSlider.accentIndex = 0;
    gainSlider.setRange(-logic::kMaxClipGainDb, logic::kMaxClipGainDb, 0.1);
    gainSlider.setValue(0.0, juce::dontSendNotification);
    gainSlider.setDoubleClickReturnValue(true, 0.0);
    gainSlider.setTooltip("Gain applied to the trimmed sample, dB (double-click resets)");
    // Remembers the state before the drag, because the value handler below overwrites `edit` on
    // each movement without recording anything.
    gainSlider.onDragStart = [this] { dragStart = edit; };
    // Live preview of the gain: it bypasses commit(), so a drag does not fill the undo history
    // with intermediate values.
    gainSlider.onValueChange = [this] {
        edit.gainDb = logic::gainStep(gainSlider.getValue());
        refreshReadouts();
        repaintViews();
    };
    // Puts the state from before the drag back and then commits the result, so the whole drag is
    // one undo step. Dragging from 0 to -6 dB records 0 as before and -6 as after. Without the
    // rewind commit() would find the result equal to `edit` and record nothing.
    gainSlider.onDragEnd = [this] {
        const SampleEdit result = edit;
        edit = dragStart;
        commit(result, "Gain");
    };
    zoomOutButton.setTooltip(juce::String::fromUTF8("Zoom out (\xe2\x88\x92)"));
    // The buttons and keys zoom about the centre of the view: 0.5 doubles the visible length, 2.0
    // halves it.
    zoomOutButton.onClick = [this] { zoomBy(0.5, viewStart + viewLength * 0.5); };
    zoomInButton.setTooltip("Zoom in (+)");
    zoomInButton.onClick = [this] { zoomBy(2.0, viewStart + viewLength * 0.5); };
    fitButton.setTooltip("Show the whole sample (F, or double-click the wave)");
    fitButton.onClick = [this] { fitAll(); };
    trimViewButton.setTooltip("Zoom the view to the trimmed region (S)");
    trimViewButton.onClick = [this] { fitSelection(); };
    wave.setName("Waveform");
    overview.setName("Overview");

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &titleLabel, &nameLabel, &infoLabel, &doneButton, &closeButton, &playButton, &stopButton, &loopButton,
             &allButton, &autoTrimButton, &trimSilenceButton, &snapButton, &processButton, &normalizeButton,
             &fadeInCaption, &fadeInField, &fadeOutCaption, &fadeOutField, &shapeCaption, &shapeSelector,
             &thresholdCaption, &thresholdField, &gainCaption, &gainSlider, &gainField, &zoomOutButton, &zoomInButton,
             &fitButton, &trimViewButton, &overview, &wave, &readoutLabel, &hintLabel})
        addAndMakeVisible(c);
}

void SampleEditor::setToggle(widgets::T6Button& b, bool on) {
    b.active = on;
    b.repaint();
}

void SampleEditor::repaintViews() {
    wave.repaint();
    overview.repaint();
}

// A borrowed view of deps.pcm, not a copy: it is valid only while that vector is neither resized
// nor destroyed. The length is given in frames, so a stereo buffer of 2000 samples counts 1000.
tw6::lib::trim::SampleSource SampleEditor::source() const {
    return {deps.pcm.empty() ? nullptr : deps.pcm.data(), totalFrames, deps.channels, deps.rate};
}

// ---- Edit history and closing -----------------------------------------------

SampleEditor::StateAction::StateAction(SampleEditor& e, const SampleEdit& b, const SampleEdit& a)
    : editor(&e), before(b), after(a) {}

// Serves the first execution and redo alike, since the undo manager calls perform() for both.
bool SampleEditor::StateAction::perform() { return show(after); }

bool SampleEditor::StateAction::undo() { return show(before); }

// Replaces the whole edit with a snapshot, so no setting needs undo code of its own. It returns
// false when the editor is gone, including the moment in destruction when only its Component base
// is left and the cast gives null; the undo manager then treats the action as failed.
bool SampleEditor::StateAction::show(const SampleEdit& state) {
    auto* e = dynamic_cast<SampleEditor*>(editor.getComponent());
    if (e == nullptr) return false;
    e->edit = state;
    e->refreshReadouts();
    e->repaintViews();
    return true;
}

// Records one undoable change. Precondition: `edit` still holds the state that undo should return
// to.
void SampleEditor::commit(SampleEdit next, const char* undoName) {
    const SampleEdit clamped = logic::clampEdit(next, totalFrames);
    // Compared after clamping, so a request that ends where it began leaves no empty undo step:
    // nudging the start left from frame 0 clamps back to 0 and stops here.
    if (clamped == edit) return;
    // A new transaction for each commit keeps successive changes from merging into one undo step.
    // The undo manager takes ownership of the action and performs it immediately, and that is what
    // updates `edit`.
    undoManager.beginNewTransaction(undoName);
    undoManager.perform(new StateAction(*this, edit, clamped));
}

// Shared by DONE, the close button and the close key. It returns before the question is answered;
// closeAnswered() carries on from there.
void SampleEditor::requestClose() {
    stopPlayback();
    if (edit == baseline) {
        // The overlay's hook destroys the panel in a later message, so calling it from within a
        // button's own click handler or a key press is possible.
        if (deps.close) deps.close();
        return;
    }
    const juce::String message = utf8(logic::closeQuestionText(deps.displayName));
    // The panel can disappear while the question is open, so the answer is delivered only if it
    // still exists.
    juce::Component::SafePointer<SampleEditor> safe(this);
    const bool asked = widgets::showMessageBox(
        widgets::messageBoxOptions(widgets::MessageKind::Question, "Sample changed", message, this,
                                   {"Apply", "Discard", "Cancel"}),
        [safe](int answer) {
            if (safe != nullptr) safe->closeAnswered(answer);
        },
        widgets::FocusReturn(this));
    // Without room to ask, the clip editor stays open with its edit.
    if (!asked && deps.showStatus) deps.showStatus(widgets::kNoRoomForWindowStatus);
}

// Acts on the button by its position: 1 applies, 2 discards, and any other answer leaves the
// editor open with its edit.
void SampleEditor::closeAnswered(int answer) {
    if (answer == 2) {
        if (deps.close) deps.close();
        return;
    }
    if (answer != 1) return;
    if (!deps.apply) {
        baseline = edit;
        if (deps.close) deps.close();
        return;
    }
    // Left empty when the edit changes no audio. The overlay's apply hook reads an empty vector as
    // "set only the playback range".
    std::vector<float> pcm;
    bool outOfMemory = false;
    try {
        pcm = logic::appliedAudio(edit, source());
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    // Must be read before the call below, which moves the vector away.
    const bool rendered = !pcm.empty();
    // Audio no save could write is not handed on: the library would refuse
    // it without a reason. Said with its cause, and the edit stays open.
    const std::optional<std::string> unstorable =
        outOfMemory ? std::optional<std::string>(logic::outOfMemoryApplyText(deps.displayName))
                    : logic::unstorableAudioText(pcm, deps.displayName);
    // The short circuit matters after a failed allocation: pcm is empty then, and handing it on
    // would be taken for a range-only change, losing the fades and gain without a word.
    const bool accepted = !unstorable && deps.apply(std::move(pcm), deps.channels, deps.rate, edit.start, edit.end);
    // From here on the edit no longer counts as pending, even though the panel lives until the
    // deferred close runs.
    if (accepted) baseline = edit;
    if (!accepted && (rendered || outOfMemory)) {
        // The library refused the new audio, or there was no memory to make
        // it: closing now would throw the user's work away without a word.
        // Keep it open and say so.
        refusal = utf8(unstorable ? *unstorable : logic::refusedApplyText(deps.displayName));
        widgets::showMessage(widgets::MessageKind::Failure, "Cannot apply the edit", refusal, this,
                             widgets::FocusReturn(this), deps.showStatus);
        return;
    }
    if (deps.close) deps.close();
}

// ---- Actions ------------------------------------------------------------------

void SampleEditor::autoTrim() {
    const auto src = source();
    if (!logic::autoTrimApplies(src)) return;
    commit(logic::autoTrimmed(edit, src, findHits), "Auto-trim");
}

// The threshold belongs to the panel and not to the edit, so undoing a trim restores the range but
// leaves THR as it was set.
void SampleEditor::trimSilence() { commit(logic::trimSilenced(edit, source(), thresholdDb), "Trim silence"); }

// Builds the menu from the current edit, so the ticks show its state. Item ids start at 1 because
// the popup reports 0 when it is dismissed, which frees 0 to mark separators here.
void SampleEditor::showProcessMenu() {
    juce::PopupMenu menu;
    for (const auto& item : logic::processMenuItems(edit, deps.channels)) {
        if (item.id == 0)
            menu.addSeparator();
        else
            menu.addItem(item.id, item.text, item.enabled, item.ticked);
    }
    juce::Component::SafePointer<SampleEditor> safe(this);
    widgets::showMenuReturningFocus(
        menu, juce::PopupMenu::Options().withTargetComponent(&processButton).withMinimumWidth(kProcessMenuWidth),
        [safe](int result) {
            if (safe != nullptr) safe->processChosen(result);
        },
        widgets::FocusReturn(this));
}

// Each choice becomes a commit with its own undo name; a dismissed menu or an unknown id changes
// nothing.
void SampleEditor::processChosen(int result) {
    if (result == 0) return;
    if (const auto choice = logic::processChoice(edit, result)) {
        commit(choice->edit, choice->undoName);
        grabKeyboardFocus();
    }
}

// ---- View -------------------------------------------------------------------------

void SampleEditor::applyView(logic::ViewRange requested) {
    const auto v = logic::clampView(requested, totalFrames, wave.getWidth());
    // At a limit the clamp gives back the current view, for instance when zooming out with the
    // whole sample visible, and nothing is repainted.
    if (v.start == viewStart && v.length == viewLength) return;
    viewStart = v.start;
    viewLength = v.length;
    repaintViews();
}

void SampleEditor::setView(double start, double length) { applyView({start, length}); }

// Example: with the view at 1000 and 2000 frames long, factor 2 about the centre frame 2000 gives
// start 1500 and length 1000.
void SampleEditor::zoomBy(double factor, double anchorFrame) {
    applyView(logic::zoomedView(view(), factor, anchorFrame));
}

void SampleEditor::fitAll() { applyView(logic::fitAllView(totalFrames)); }

void SampleEditor::fitSelection() { applyView(logic::fitSelectionView(edit)); }

// ---- Playback -----------------------------------------------------------------------

void SampleEditor::startPlayback() {
    // Starts playback, or restarts it when already running: the play-all toggle and the loop call
    // it without stopping first.
    if (!deps.play) return;
    std::vector<float> audio;
    try {
        audio = playAll ? deps.pcm : logic::renderEdit(edit, source());
    } catch (const std::bad_alloc&) {
        return;  // no memory for the sound: nothing plays, nothing changes
    }
    if (audio.empty()) return;
    // The hook receives a span over a local vector, so it must be finished with these samples, or
    // have copied them, by the time it returns.
    deps.play(audio, deps.channels, deps.rate);
    playing = true;
    // Taken after rendering, so the time spent on a long render does not count as time played.
    playStartMs = clockMs();
    playButton.active = true;
    playButton.repaint();
    repaintViews();
}

// Harmless when nothing plays, so requestClose() can call it unconditionally.
void SampleEditor::stopPlayback() {
    if (!playing) return;
    playing = false;
    if (deps.stop) deps.stop();
    playButton.active = false;
    playButton.repaint();
    // -1 means there is no playhead; the [ and ] keys check for it before trimming.
    playhead = -1;
    repaintViews();
}

// The timer runs for the panel's whole life but does nothing while playback is stopped.
void SampleEditor::timerCallback() {
    if (!playing) return;
    // Stays empty without a playhead hook; playTick() then has just the elapsed time to go by.
    // With the 40 ms slack, a 1000 ms clip counts as ended after about 1040 ms.
    std::optional<logic::ReportedPlayhead> reported;
    if (deps.playhead) {
        const auto p = deps.playhead();
        reported = logic::ReportedPlayhead{p.playing, p.position, p.length};
    }
    const auto tick = logic::playTick(edit, playAll, totalFrames, deps.rate, deps.playheadRate, reported,
                                      clockMs() - playStartMs);
    playhead = tick.playhead;
    if (!tick.ended) {
        // While the sound runs, each tick redraws just the waveform and leaves the overview alone.
        wave.repaint();
        return;
    }
    if (looping) {
        // Renders again for each pass, so an edit made while looping is heard from the next repeat
        // on, unless the whole unedited sample is playing.
        startPlayback();
        return;
    }
    stopPlayback();
    overview.repaint();
}

// ---- Keys and focus ---------------------------------------------------------------

bool SampleEditor::keyPressed(const juce::KeyPress& key) {
    using logic::ClipKey;
    // Returning true consumes the key; false passes it on to the parent components.
    switch (logic::clipKeyFor(key)) {
        case ClipKey::Undo:
            undoManager.undo();
            return true;
        case ClipKey::Redo:
            undoManager.redo();
            return true;
        case ClipKey::Close:
            requestClose();
            return true;
        case ClipKey::Space: {
            const double now = clockMs();
            const bool toggles = logic::spaceToggles(now, lastSpaceMs);
            // Updated on ignored presses too, so a held key stays ignored. With repeats 30 ms
            // apart each gap is under 80 ms; measured from the last toggle instead, the third
            // repeat, at 90 ms, would toggle again.
            lastSpaceMs = now;
            if (toggles) {
                if (playing)
                    stopPlayback();
                else
                    startPlayback();
            }
            return true;
        }
        case ClipKey::ToggleAll:
            playAll = !playAll;
            setToggle(allButton, playAll);
            if (playing) startPlayback();
            return true;
        case ClipKey::ToggleLoop:
            looping = !looping;
            setToggle(loopButton, looping);
            return true;
        case ClipKey::NudgeLeft:
        case ClipKey::NudgeRight: {
            // With Shift, 10 ms at 44100 Hz is 441 frames. The step moves whichever edge
            // `activeEdge` names, 0 for the start and 1 for the end.
            const std::int64_t step = logic::nudgeStep(key.getModifiers().isShiftDown(), deps.rate);
            const bool right = logic::clipKeyFor(key) == ClipKey::NudgeRight;
            commit(logic::nudged(edit, activeEdge, right ? step : -step, totalFrames), "Nudge");
            return true;
        }
        case ClipKey::ZoomIn:
            zoomBy(2.0, viewStart + 0.5 * viewLength);
            return true;
        case ClipKey::ZoomOut:
            zoomBy(0.5, viewStart + 0.5 * viewLength);
            return true;
        case ClipKey::FitAll:
            fitAll();
            return true;
        case ClipKey::FitSelection:
            fitSelection();
            return true;
        case ClipKey::TrimStartAtPlayhead:
        case ClipKey::TrimEndAtPlayhead: {
            // Without a known playhead there is no frame to trim to, so the key is left unhandled.
            if (!playing || playhead < 0) return false;
            const bool startEdge = logic::clipKeyFor(key) == ClipKey::TrimStartAtPlayhead;
            // Makes the edge just set the one that the arrow keys nudge next.
            activeEdge = startEdge ? 0 : 1;
            commit(logic::trimmedAtPlayhead(edit, startEdge, playhead, totalFrames), "Trim at playhead");
            return true;
        }
        case ClipKey::NextField:
        case ClipKey::PreviousField:
            tabToField(logic::clipKeyFor(key) == ClipKey::PreviousField);
            return true;
        case ClipKey::Home:
            setView(0.0, viewLength);
            return true;
        case ClipKey::End:
            // Keeps the zoom and moves the window to the end: 44100 frames with a view of 4410
            // start at 39690.
            setView(static_cast<double>(totalFrames) - viewLength, viewLength);
            return true;
        case ClipKey::None:
            break;
    }
    return false;
}

// The order must match the ValueField enum, because tabToField() converts between array index and
// enum value by a cast.
std::array<juce::Label*, logic::kValueFieldCount> SampleEditor::valueFields() {
    return {&thresholdField, &fadeInField, &fadeOutField, &gainField};
}

// Finds the field being edited, closes it and opens its neighbour. When none is open, `from` stays
// empty and stands for the panel itself.
void SampleEditor::tabToField(bool backwards) {
    const auto fields = valueFields();
    std::optional<logic::ValueField> from;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i]->isBeingEdited()) from = static_cast<logic::ValueField>(i);
    const auto to = logic::fieldAfterTab(from, backwards);
    // The typed text counts before the next field opens: its commit refreshes
    // every field's text, which would close an editor opened first.
    if (from) fields[static_cast<std::size_t>(*from)]->hideEditor(false);
    // Closing the previous field has queued a focus return; by the time it runs it finds this
    // editor open and leaves the focus there.
    if (to)
        fields[static_cast<std::size_t>(*to)]->showEditor();
    else
        grabKeyboardFocus();
}

// Gives the keyboard back to the panel once a field editor has closed, so the shortcuts work
// again. The decision waits for the message loop, when it is settled whether another field opened
// or the focus went elsewhere; the panel may be hidden or gone by then.
void SampleEditor::returnFocusFromField() {
    juce::Component::SafePointer<SampleEditor> safe(this);
    juce::MessageManager::callAsync([safe] {
        if (safe == nullptr || !safe->isShowing()) return;
        for (const juce::Label* field : {&safe->fadeInField, &safe->fadeOutField, &safe->thresholdField, &safe->gainField})
            if (field->isBeingEdited()) return;
        // Focus the user gave to something outside the panel stays there.
        const juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
        // With nothing focused, or with the focus on the panel or one of its children, the panel
        // takes it.
        if (focused != nullptr && focused != safe.getComponent() && !safe->isParentOf(focused)) return;
        safe->grabKeyboardFocus();
    });
}

// A click on bare panel background also ends typing: the open field loses focus, which keeps its
// text.
void SampleEditor::mouseDown(const juce::MouseEvent&) { grabKeyboardFocus(); }

void SampleEditor::visibilityChanged() {
    if (isShowing()) grabKeyboardFocus();
}

// Needed besides visibilityChanged(): addAndMakeVisible() sets the visible flag before the panel
// has a parent, so it is not yet showing at that call.
void SampleEditor::parentHierarchyChanged() {
    if (isShowing()) grabKeyboardFocus();
}

// ---- Painting and layout ------------------------------------------------------------

void SampleEditor::paint(juce::Graphics& g) {
    const auto clip = g.getClipBounds();
    // Spans the full height whatever the clip, so a partial repaint matches the pixels around it.
    // The panel is declared opaque and therefore has to fill the entire clip.
    g.setGradientFill(juce::ColourGradient(colourOf(Tok::gradTop), 0.0f, 0.0f, colourOf(Tok::gradBottom), 0.0f,
                                           static_cast<float>(getHeight()), false));
    g.fillRect(clip);
    const auto waveBounds = wave.getBounds();
    if (waveBounds.isEmpty()) return;
    if (!clip.intersects(waveBounds.expanded(kGlowReach))) return;
    // The inset is capped at half the size, so a waveform 20 px high is reduced by 10 and gives an
    // empty rectangle, not a negative one. An empty inner area contains no clip, and the glow is
    // then painted.
    const auto inner = waveBounds.reduced(std::min(kGlowInside, waveBounds.getWidth() / 2),
                                          std::min(kGlowInside, waveBounds.getHeight() / 2));
    if (inner.contains(clip)) return;
    widgets::paintPanelGlow(g, waveBounds.toFloat(), static_cast<float>(Theme::instance().radiusL));
}

// Slices rows off a shrinking rectangle, so the order of the cuts is the layout: pieces taken from
// the left appear in code order, those from the right in reverse.
void SampleEditor::resized() {
    auto area = getLocalBounds().reduced(kMargin);
    const auto iconCut = [](juce::Rectangle<int>& row, bool fromRight, widgets::T6IconButton& b) {
        const auto cut = fromRight ? row.removeFromRight(kIconCut) : row.removeFromLeft(kIconCut);
        b.setBounds(cut.withSizeKeepingCentre(kIconCut, kIconCut));
    };
    const auto gap = [](juce::Rectangle<int>& row, int px, bool fromRight = false) {
        if (fromRight)
            row.removeFromRight(px);
        else
            row.removeFromLeft(px);
    };
    // The inset trims the height only. 3 in the 36 px header and 2 in the 34 px rows both give
    // buttons 30 px high.
    const auto natural = [](juce::Rectangle<int>& row, widgets::T6Button& b, int inset, bool fromRight = false) {
        const auto cut = fromRight ? row.removeFromRight(b.naturalWidth()) : row.removeFromLeft(b.naturalWidth());
        b.setBounds(cut.reduced(0, inset));
    };
    const auto textW = [](const juce::Label& l, const char* text) {
        return static_cast<int>(std::ceil(widgets::textWidth(l.getFont(), juce::String::fromUTF8(text))));
    };

    // Header row.
    auto header = area.removeFromTop(kHeaderRow);
    iconCut(header, true, closeButton);
    gap(header, 8, true);
    natural(header, doneButton, 3, true);
    titleLabel.setBounds(header.removeFromLeft(labelW(titleLabel) + 8));
    const int nameW = std::clamp(static_cast<int>(std::ceil(widgets::textWidth(nameLabel.getFont(), nameLabel.getText()))),
                                 kNameMin, kNameMax);
    nameLabel.setBounds(header.removeFromLeft(nameW + 12));
    infoLabel.setBounds(header);

    // Tool row.
    area.removeFromTop(kRowGap);
    auto tools = area.removeFromTop(kToolRow);
    iconCut(tools, false, playButton);
    gap(tools, 4);
    iconCut(tools, false, stopButton);
    gap(tools, 8);
    natural(tools, loopButton, 2);
    gap(tools, 8);
    natural(tools, allButton, 2);
    gap(tools, 18);
    natural(tools, autoTrimButton, 2);
    gap(tools, 8);
    natural(tools, trimSilenceButton, 2);
    gap(tools, 8);
    thresholdCaption.setBounds(tools.removeFromLeft(labelW(thresholdCaption)));
    gap(tools, 4);
    // Sized for the longest value, so the controls after it do not shift as the number changes.
    // The literal is split because a hex escape would otherwise swallow the digits 120 that
    // follow.
    thresholdField.setBounds(tools.removeFromLeft(textW(thresholdField, "\xe2\x88\x92" "120 dB") + 24).reduced(0, 3));
    gap(tools, 8);
    natural(tools, snapButton, 2);
    gap(tools, 18);
    natural(tools, normalizeButton, 2);
    gap(tools, 8);
    natural(tools, processButton, 2);

    // Fade row.
    area.removeFromTop(kRowGap);
    auto fades = area.removeFromTop(kToolRow);
    // Wider than the 2000 ms limit needs, and shared by both fade fields so they match.
    const int fadeW = textW(fadeInField, "9999.9 ms") + 24;
    fadeInCaption.setBounds(fades.removeFromLeft(labelW(fadeInCaption)));
    gap(fades, 4);
    fadeInField.setBounds(fades.removeFromLeft(fadeW).reduced(0, 3));
    gap(fades, 10);
    fadeOutCaption.setBounds(fades.removeFromLeft(labelW(fadeOutCaption)));
    gap(fades, 4);
    fadeOutField.setBounds(fades.removeFromLeft(fadeW).reduced(0, 3));
    gap(fades, 10);
    shapeCaption.setBounds(fades.removeFromLeft(labelW(shapeCaption)));
    gap(fades, 4);
    shapeSelector.naturalWidths = true;
    shapeSelector.repaint();
    int shapeW = 0;
    // The selector gets exactly the sum of its segments' natural widths, which is why
    // naturalWidths is switched on above.
    for (int i = 0; i < shapeSelector.segmentCount(); ++i) shapeW += shapeSelector.naturalSegW(i);
    shapeSelector.setBounds(fades.removeFromLeft(shapeW).reduced(0, 2));
    gap(fades, 18);
    gainCaption.setBounds(fades.removeFromLeft(labelW(gainCaption)));
    gap(fades, 6);
    gainSlider.setBounds(fades.removeFromLeft(kGainSliderMax).reduced(0, 5));
    gap(fades, 4);
    gainField.setBounds(fades.removeFromLeft(textW(gainField, "\xe2\x88\x92" "24.0 dB") + 24).reduced(0, 3));
    // Cut from the right edge inwards, so on screen the order is zoom out, zoom in, fit, trim
    // view.
    natural(fades, trimViewButton, 2, true);
    gap(fades, 8, true);
    natural(fades, fitButton, 2, true);
    gap(fades, 8, true);
    iconCut(fades, true, zoomInButton);
    gap(fades, 4, true);
    iconCut(fades, true, zoomOutButton);

    // Views.
    area.removeFromTop(kRowGap);
    // The bottom rows are cut before the views, so that the waveform can take whatever height is
    // left.
    hintLabel.setBounds(area.removeFromBottom(kHintHeight));
    readoutLabel.setBounds(area.removeFromBottom(kReadoutHeight));
    area.removeFromBottom(kRowGap);
    overview.setBounds(area.removeFromTop(kOverviewHeight));
    area.removeFromTop(kRowGap);
    // Everything else has a fixed height adding up to 244 px, margins included: a panel 600 px
    // high leaves the waveform 356 px, from y 186 to 542.
    wave.setBounds(area);
}

}  // namespace tw6::ui::zovedit
