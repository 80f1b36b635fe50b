// The clip editor panel: what it opens with, its undo history (a commit is
// one step, a GAIN drag is one step), its controls, closing with apply,
// discard and a refused apply, its keys, the playhead timer and the
// waveform's and overview's gestures.
#include "ui/editor/clip/SampleEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../ui/GuiTestSupport.h"

namespace tw6::ui::zovedit {
namespace {

using logic::SampleEdit;

// The panel writes negative values with this sign rather than an ASCII hyphen, so expected texts
// are built from it. The value fields accept either: the typing tests enter both "-200" and this
// sign followed by "40 dB".
const juce::String kMinus = juce::String::fromUTF8("\xe2\x88\x92");

// What the panel asked of its deps.
struct Calls {
    int plays = 0;
    // A sample count, not a frame count; it equals the frame count in the tests that read it
    // because they use mono panels.
    std::size_t lastPlaySamples = 0;
    int stops = 0;
    int closes = 0;
    int applies = 0;
    std::vector<float> appliedPcm;
    // These start at -1, which no stored position uses, so a range of 0 can be told apart from an
    // apply that never ran.
    std::int64_t appliedStart = -1, appliedEnd = -1;
    // Read through a reference when apply runs, so a test may change it after the panel has been
    // built.
    bool applyResult = true;
    // Read once, while the deps are being built. Setting it later has no effect, which is why
    // Panel takes it as a constructor argument.
    bool hasPlayhead = false;
    // Copied out afresh on each query, so a test moves the playhead by assigning here and then
    // calling timerCallback().
    SampleEditorDeps::Playhead playhead;
};

// A decaying tone of `frames` frames; stereo puts half of it on the right.
std::vector<float> tone(std::int64_t frames, int channels, float peak = 0.5f) {
    // Samples are interleaved, channel c of frame f at f * channels + c. The sine advances 0.05
    // rad a frame, so it starts at exactly 0 and crosses zero about every 62.8 frames. The 48th
    // crossing falls at 3015.9, which the snap test uses.
    std::vector<float> pcm(static_cast<std::size_t>(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<std::size_t>(f * channels + c)] =
                (c == 0 ? 1.0f : 0.5f) * peak * std::sin(0.05f * static_cast<float>(f));
    return pcm;
}

// The hooks keep a reference to `calls`, so it has to outlive the editor that receives these deps.
SampleEditorDeps depsFor(Calls& calls, std::int64_t frames = 10000, int channels = 1, std::int64_t start = 1000,
                         std::int64_t end = 5000) {
    SampleEditorDeps d;
    d.displayName = "Snare 1";
    d.detail = "Soft";
    d.accent = 0xff33aaff;
    d.pcm = tone(frames, channels);
    d.channels = channels;
    d.rate = 44100;
    d.bits = 24;
    d.playbackStart = start;
    d.playbackEnd = end;
    d.play = [&calls](std::span<const float> s, int, int) {
        ++calls.plays;
        calls.lastPlaySamples = s.size();
    };
    d.stop = [&calls] { ++calls.stops; };
    // Left empty otherwise, which makes the editor judge the end of playback by its clock; the
    // timer test covers both ways.
    if (calls.hasPlayhead) d.playhead = [&calls] { return calls.playhead; };
    // The audio arrives by value and is moved into the record. An empty vector is meaningful: it
    // is what a change of trim alone sends.
    d.apply = [&calls](std::vector<float> pcm, int, int, std::int64_t s, std::int64_t e) {
        ++calls.applies;
        calls.appliedPcm = std::move(pcm);
        calls.appliedStart = s;
        calls.appliedEnd = e;
        return calls.applyResult;
    };
    d.close = [&calls] { ++calls.closes; };
    return d;
}

// Owns the record, the clock and the editor. `calls` is declared before `editor`, so it is
// destroyed after it and the hooks never refer to a dead record. The clock hook holds `this`, so a
// Panel must stay where it was built.
struct Panel {
    Calls calls;
    double now = 1000.0;
    std::unique_ptr<SampleEditor> editor;
    explicit Panel(std::int64_t frames = 10000, int channels = 1, std::int64_t start = 1000, std::int64_t end = 5000,
                   bool playhead = false) {
        // Has to come before depsFor(), which decides from this flag whether to install the
        // playhead hook.
        calls.hasPlayhead = playhead;
        editor = std::make_unique<SampleEditor>(depsFor(calls, frames, channels, start, end));
        // Time stands still unless a test advances `now`, which makes the space key's debounce and
        // the clock-based end of playback exact rather than dependent on machine speed.
        editor->clockMs = [this] { return now; };
        // Gives the children their bounds. The gesture tests turn frames into pixels with the
        // waveform's width, so they need a real layout.
        editor->setSize(1400, 700);
    }
    SampleEditor& operator*() { return *editor; }
    SampleEditor* operator->() { return editor.get(); }
    // The name of the step that the next undo() would take back, or an empty string when there is
    // none.
    juce::String undoName() { return editor->undoManager.getUndoDescription(); }
};

// Answers the modal box on screen with `result`; false when none is open.
bool answerModal(int result) {
    tw6::test::pumpMessages(30);
    auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    if (box == nullptr) return false;
    box->exitModalState(result);
    tw6::test::pumpMessages(30);
    return true;
}

// Reads the title and leaves the box open, so a test that calls this still has to answer the box.
// Empty when no alert box is up.
juce::String modalTitle() {
    tw6::test::pumpMessages(30);
    auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    return box == nullptr ? juce::String() : box->getName();
}

TEST(SampleEditor, OpensWithTheStoredRangeAndFillsEveryReadout) {
    Panel p;
    EXPECT_EQ(p->getName(), "Sample editor");
    EXPECT_EQ(p->totalFrames, 10000);
    EXPECT_EQ(p->edit.start, 1000);
    EXPECT_EQ(p->edit.end, 5000);
    EXPECT_EQ(p->baseline, p->edit);
    EXPECT_EQ(p->viewLength, 10000.0);
    // A tolerance is needed because the sine is sampled: no frame need land exactly on its crest
    // of 0.5.
    EXPECT_NEAR(p->sourcePeak, 0.5f, 1e-3);
    EXPECT_TRUE(p->infoLabel.getText().startsWith("44.1 kHz"));
    EXPECT_TRUE(p->infoLabel.getText().endsWith("Soft"));
    EXPECT_EQ(p->nameLabel.getText(), "Snare 1");
    EXPECT_EQ(p->fadeInField.getText(), "0.0 ms");
    EXPECT_EQ(p->gainField.getText(), "+0.0 dB");
    EXPECT_EQ(p->thresholdField.getText(), kMinus + "60 dB");
    // Frames over the rate: 1000 / 44100 is 22.7 ms, 5000 / 44100 is 113.4 ms, and the 4000 frames
    // between them are 90.7 ms.
    EXPECT_TRUE(p->readoutLabel.getText().startsWith("START 22.7 ms   END 113.4 ms   LENGTH 90.7 ms (4000 smp)"));
    EXPECT_TRUE(p->snapButton.active);
    EXPECT_FALSE(p->loopButton.active);
    EXPECT_TRUE(p->hintLabel.getText().endsWith("space plays / stops, L loops, A all  " +
                                                 juce::String::fromUTF8("\xc2\xb7") + "  Ctrl+Z undo"));
    EXPECT_EQ(p->shapeSelector.selected, 0);
    EXPECT_EQ(p->processButton.getButtonText(), juce::String::fromUTF8("PROCESS \xe2\x96\xbe"));
    // The fields do not take focus at rest while the panel does, so the single-key shortcuts go to
    // the panel and not to a label.
    EXPECT_FALSE(p->fadeInField.getWantsKeyboardFocus());
    EXPECT_TRUE(p->getWantsKeyboardFocus());
    EXPECT_FALSE(p->undoManager.canUndo());
}

// Four commits leave three steps, because the repeated one changes nothing. The three undo() calls
// below have to land exactly on the opening edit with nothing left to undo; a stray step would
// break that count.
TEST(SampleEditor, EachCommitIsOneStepAndUndoWalksBack) {
    Panel p;
    const SampleEdit first = p->edit;
    SampleEdit a = first;
    a.start = 1500;
    p->commit(a, "Trim");
    // Starts from the current edit, not from `first`, because a commit replaces the whole edit and
    // would otherwise take the trim back.
    SampleEdit b = p->edit;
    b.fadeInMs = 2500.0;  // clamped to 2000
    p->commit(b, "Edit sample");
    EXPECT_EQ(p->edit.fadeInMs, 2000.0);
    // `b` still holds the unclamped 2500, so the comparison with the current edit has to happen
    // after clamping. Compared raw, 2500 against 2000 would count as a change.
    p->commit(b, "Edit sample");  // clamps to the current edit: no step
    SampleEdit c = p->edit;
    c.gainDb = -3.0;
    p->commit(c, "Gain");
    EXPECT_EQ(p.undoName(), "Gain");
    EXPECT_EQ(p->gainField.getText(), kMinus + "3.0 dB");
    EXPECT_DOUBLE_EQ(p->gainSlider.getValue(), -3.0);

    ASSERT_TRUE(p->undoManager.undo());  // the slider follows without a new step
    EXPECT_DOUBLE_EQ(p->gainSlider.getValue(), 0.0);
    EXPECT_EQ(p.undoName(), "Edit sample");
    ASSERT_TRUE(p->undoManager.undo());
    EXPECT_EQ(p->edit.fadeInMs, 0.0);
    ASSERT_TRUE(p->undoManager.undo());
    EXPECT_EQ(p->edit, first);
    EXPECT_FALSE(p->undoManager.canUndo());
    ASSERT_TRUE(p->undoManager.redo());
    EXPECT_EQ(p->edit.start, 1500);
    SampleEdit d = p->edit;
    d.normalize = true;
    p->commit(d, "Normalize");  // discards what could have been redone
    EXPECT_FALSE(p->undoManager.canRedo());
    EXPECT_TRUE(p->normalizeButton.active);
}

TEST(SampleEditor, AGainDragIsOneStepAndAReturnToTheStartIsNone) {
    Panel p;
    auto& s = p->gainSlider;
    // The slider's callbacks are called by hand in the order of a real drag: start, value changes,
    // end. The synchronous notification makes every change reach the edit before the next line.
    s.onDragStart();
    s.setValue(6.0, juce::sendNotificationSync);
    EXPECT_EQ(p->edit.gainDb, 6.0);  // live, without a step
    EXPECT_FALSE(p->undoManager.canUndo());
    s.setValue(0.0, juce::sendNotificationSync);
    s.onDragEnd();
    // The step is decided at the end of the drag by comparing with the value at its start. Going 0
    // to 6 to 0 is no change, even though the edit followed along on the way.
    EXPECT_FALSE(p->undoManager.canUndo());

    s.onDragStart();
    s.setValue(3.0, juce::sendNotificationSync);
    // 6.04 arrives in the edit as 6.0, matching the one decimal the field shows.
    s.setValue(6.04, juce::sendNotificationSync);
    s.onDragEnd();
    EXPECT_EQ(p->edit.gainDb, 6.0);
    EXPECT_EQ(p.undoName(), "Gain");
    p->undoManager.undo();
    EXPECT_EQ(p->edit.gainDb, 0.0);
    EXPECT_FALSE(p->undoManager.canUndo());

    // The double-click reset arrives as a gesture of its own: one step.
    p->undoManager.redo();
    ASSERT_EQ(p->edit.gainDb, 6.0);
    // Undo afterwards must return to 6.0, not to 0. That shows the reset is a step separate from
    // the drag that was redone before it.
    s.mouseDoubleClick(tw6::test::mouseAt(s, {10.0f, 10.0f}));
    EXPECT_EQ(p->edit.gainDb, 0.0);
    EXPECT_EQ(p.undoName(), "Gain");
    p->undoManager.undo();
    EXPECT_EQ(p->edit.gainDb, 6.0);
}

TEST(SampleEditor, TypedFieldsAreReadClampedAndShownBack) {
    Panel p;
    // The synchronous notification runs the same handler as a finished edit in the field, so the
    // value is parsed, clamped, committed and written back before setText() returns.
    p->fadeInField.setText("2500", juce::sendNotificationSync);
    EXPECT_EQ(p->edit.fadeInMs, 2000.0);
    EXPECT_EQ(p->fadeInField.getText(), "2000.0 ms");
    EXPECT_EQ(p.undoName(), "Edit sample");
    // A fade length has no sign, so the minus is dropped and 5 is taken, rather than the entry
    // being clamped to 0.
    p->fadeOutField.setText("-5", juce::sendNotificationSync);
    EXPECT_EQ(p->edit.fadeOutMs, 5.0);

    p->thresholdField.setText(kMinus + "40 dB", juce::sendNotificationSync);
    EXPECT_EQ(p->thresholdDb, -40.0);
    EXPECT_EQ(p->thresholdField.getText(), kMinus + "40 dB");
    p->thresholdField.setText("-200", juce::sendNotificationSync);
    EXPECT_EQ(p->thresholdDb, -120.0);
    EXPECT_EQ(p.undoName(), "Edit sample");  // THR records no step of its own

    // The undo name alone could not show that nothing was recorded, since it would read the same
    // if an action joined the current transaction. The count of actions catches that.
    const int before = p->undoManager.getNumActionsInCurrentTransaction();
    p->gainField.setText("0", juce::sendNotificationSync);  // equal to the gain: nothing
    // The text stays as typed: with no change of value there is no refresh to turn it into "+0.0
    // dB".
    EXPECT_EQ(p->gainField.getText(), "0");
    EXPECT_EQ(p->undoManager.getNumActionsInCurrentTransaction(), before);
    p->gainField.setText(kMinus + "30", juce::sendNotificationSync);
    EXPECT_EQ(p->edit.gainDb, -24.0);
    EXPECT_EQ(p->gainField.getText(), kMinus + "24.0 dB");
    EXPECT_DOUBLE_EQ(p->gainSlider.getValue(), -24.0);
}

// 4096 frames is the shortest recording auto-trim will analyse. At 4095 the detector must not be
// called at all, and no step may appear.
TEST(SampleEditor, AutoTrimTrimSilenceProcessShapeAndNormalize) {
    Panel shortOne(4095);
    int calls = 0;
    shortOne->findHits = [&calls](std::span<const float>, double) {
        ++calls;
        return std::vector<tw6::detect::ExtractedHit>{};
    };
    // triggerClick() posts the click, so messages have to be pumped before checking. Without the
    // pump the two checks below would pass whatever the button does.
    shortOne->autoTrimButton.triggerClick();
    tw6::test::pumpMessages(10);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(shortOne->undoManager.canUndo());

    Panel p(4096, 1, 0, 0);
    // A fixed detector result with two hits of the same peak makes the choice between them the
    // thing under test, independent of real detection.
    p->findHits = [](std::span<const float>, double) {
        tw6::detect::ExtractedHit a, b;
        a.start = 100, a.end = 900, a.peak = 0.7f;
        b.start = 2000, b.end = 3000, b.peak = 0.7f;
        return std::vector<tw6::detect::ExtractedHit>{a, b};
    };
    p->autoTrim();
    EXPECT_EQ(p->edit.start, 100);  // the first of equal peaks
    EXPECT_EQ(p->edit.end, 900);
    // Auto-trim sets both short fades in the same step as the range, so a single undo takes back
    // all four values.
    EXPECT_EQ(p->edit.fadeInMs, 0.5);
    EXPECT_EQ(p->edit.fadeOutMs, 8.0);
    EXPECT_EQ(p.undoName(), "Auto-trim");

    // The start moves outwards from 100 to 1, so the search covers the recording and not just the
    // current trim. Frame 1 is already 0.5 * sin(0.05), about 0.025 or -32 dB, well over the -60
    // dB that THR opens with.
    p->trimSilence();
    EXPECT_EQ(p->edit.start, 1);  // the tone's first sample is 0
    EXPECT_EQ(p.undoName(), "Trim silence");

    p->processChosen(1);
    EXPECT_TRUE(p->edit.reverse);
    EXPECT_TRUE(p->processButton.active);
    EXPECT_EQ(p.undoName(), "Reverse");
    EXPECT_TRUE(p->readoutLabel.getText().endsWith("REVERSED"));
    // 0 is what the menu gives when it is closed without a choice, so it must neither change the
    // edit nor add a step.
    p->processChosen(0);  // dismissed
    EXPECT_EQ(p.undoName(), "Reverse");

    p->shapeSelector.onChange(2);
    EXPECT_EQ(p->edit.fadeShape, logic::kFadeExponential);
    EXPECT_EQ(p.undoName(), "Fade shape");

    p->normalizeButton.triggerClick();
    tw6::test::pumpMessages(10);
    EXPECT_TRUE(p->edit.normalize);
    EXPECT_EQ(p.undoName(), "Normalize");
    // The readout gives the peak after processing. The tone's own peak of 0.5 would read about -6
    // dB.
    EXPECT_TRUE(p->readoutLabel.getText().contains("PEAK " + kMinus + "0.3 dB"));
}

TEST(SampleEditor, ClosingUnchangedAsksNothing) {
    Panel p;
    SampleEdit a = p->edit;
    a.start = 1200;
    p->commit(a, "Trim");
    p->undoManager.undo();  // back where it opened
    // The question depends on the edit differing from the baseline, not on the history: a redo is
    // still available here, yet the panel closes directly.
    p->requestClose();
    EXPECT_EQ(p.calls.closes, 1);
    EXPECT_EQ(p.calls.applies, 0);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST(SampleEditor, ApplyingATrimSendsNoAudio) {
    Panel p;
    SampleEdit a = p->edit;
    a.start = 1200;
    a.fadeShape = logic::kFadeLinear;  // the shape alone renders nothing
    p->commit(a, "Trim");
    p->requestClose();
    EXPECT_EQ(modalTitle(), "Sample changed");
    ASSERT_TRUE(answerModal(1));  // "Apply"
    EXPECT_EQ(p.calls.applies, 1);
    // The start and end travel as separate arguments, so a trim needs no rendered audio and the
    // recording keeps the frames outside the range.
    EXPECT_TRUE(p.calls.appliedPcm.empty());
    EXPECT_EQ(p.calls.appliedStart, 1200);
    EXPECT_EQ(p.calls.appliedEnd, 5000);
    EXPECT_EQ(p.calls.closes, 1);
    // The applied edit becomes the new baseline, so the panel no longer counts as changed.
    EXPECT_EQ(p->baseline, p->edit);
}

TEST(SampleEditor, ApplyingAnAudioChangeSendsTheRenderedRecording) {
    Panel p(10000, 2);
    SampleEdit a = p->edit;
    a.gainDb = 6.0;
    p->commit(a, "Gain");
    // Calls the answer handler directly, without opening the box; 1 is Apply.
    p->closeAnswered(1);
    // The whole recording is sent, not just the trimmed part, so frame positions keep their
    // meaning after the apply.
    ASSERT_EQ(p.calls.appliedPcm.size(), p->deps.pcm.size());
    EXPECT_EQ(p.calls.appliedPcm[10], p->deps.pcm[10]);  // before the region: as recorded
    // Index 2 * 2000 is the left sample of frame 2000, inside the range 1000 to 5000. A gain of 6
    // dB is a factor of 10^(6/20) = 10^0.3, about 1.995.
    EXPECT_NEAR(p.calls.appliedPcm[2 * 2000], p->deps.pcm[2 * 2000] * std::pow(10.0f, 0.3f), 1e-5);
    EXPECT_EQ(p.calls.closes, 1);
}

// What a refusal means depends on the edit. When audio would have been replaced, closing would
// lose work, so the panel, the edit and its history stay. When only the trim changed, as in the
// second half, the panel closes all the same.
TEST(SampleEditor, ARefusedApplyKeepsTheEditOpenAndSaysWhy) {
    Panel p;
    p.calls.applyResult = false;
    SampleEdit a = p->edit;
    a.reverse = true;
    p->commit(a, "Reverse");
    p->closeAnswered(1);
    EXPECT_EQ(p.calls.applies, 1);
    EXPECT_EQ(p.calls.closes, 0);  // stays open
    EXPECT_TRUE(p->edit.reverse);
    EXPECT_NE(p->baseline, p->edit);
    EXPECT_TRUE(p->refusal.contains("Snare 1"));
    EXPECT_EQ(modalTitle(), "Cannot apply the edit");
    // Also takes the message box down, so that it is not still modal when the next test looks for
    // one.
    ASSERT_TRUE(answerModal(0));
    EXPECT_TRUE(p->undoManager.canUndo());  // the history is still there

    // A trim the library finds nothing to change in still closes.
    Panel q;
    q.calls.applyResult = false;
    SampleEdit b = q->edit;
    b.end = 4000;
    q->commit(b, "Trim");
    q->closeAnswered(1);
    EXPECT_EQ(q.calls.closes, 1);
}

TEST(SampleEditor, DiscardAndCancel) {
    Panel p;
    SampleEdit a = p->edit;
    a.end = 4000;
    p->commit(a, "Trim");
    p->closeAnswered(0);  // Cancel
    EXPECT_EQ(p.calls.closes, 0);
    EXPECT_EQ(p->edit.end, 4000);
    EXPECT_TRUE(p->undoManager.canUndo());
    p->requestClose();
    ASSERT_TRUE(answerModal(2));  // Discard
    EXPECT_EQ(p.calls.closes, 1);
    EXPECT_EQ(p.calls.applies, 0);
}

// The presses of space come at 1000, 1050, 1100 and 1200 ms. Every press stores its time,
// including ignored ones, so the third is measured from the second (50 ms) and not from the first
// (100 ms). Only the last, 100 ms after its predecessor, toggles again.
TEST(SampleEditor, KeysSpaceDebounceNudgesHomeEndAndBrackets) {
    Panel p;
    using K = juce::KeyPress;
    EXPECT_TRUE(p->keyPressed(K(K::spaceKey)));
    EXPECT_TRUE(p->playing);
    EXPECT_EQ(p.calls.lastPlaySamples, 4000u);  // the rendered trim
    p.now += 50;  // key repeat: stored, no toggle
    EXPECT_TRUE(p->keyPressed(K(K::spaceKey)));
    EXPECT_TRUE(p->playing);
    p.now += 50;  // 50 ms after the last press: still repeat
    p->keyPressed(K(K::spaceKey));
    EXPECT_TRUE(p->playing);
    p.now += 100;
    p->keyPressed(K(K::spaceKey));
    EXPECT_FALSE(p->playing);
    EXPECT_EQ(p.calls.stops, 1);
    EXPECT_EQ(p->playhead, -1);

    // Returning false leaves the key unhandled, so it can travel on to the parent components.
    EXPECT_FALSE(p->keyPressed(K('[', 0, 0)));  // not while stopped
    EXPECT_FALSE(p->keyPressed(K(']', 0, 0)));

    // Edge 0 is the start and 1 the end; the arrow keys move whichever is active, by one frame, or
    // by 10 ms with shift.
    p->activeEdge = 0;
    p->keyPressed(K(K::leftKey));
    EXPECT_EQ(p->edit.start, 999);
    EXPECT_EQ(p.undoName(), "Nudge");
    p->activeEdge = 1;
    p->keyPressed(K(K::rightKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ(p->edit.end, 5441);  // 10 ms at 44100 Hz
    EXPECT_TRUE(p->keyPressed(K('z', juce::ModifierKeys::commandModifier, 0)));
    // One undo takes back the end's nudge alone. The start stays at 999, which the S key's
    // expected view below depends on.
    EXPECT_EQ(p->edit.end, 5000);

    p->setView(2000, 1000);
    p->keyPressed(K(K::homeKey));
    EXPECT_EQ(p->viewStart, 0.0);
    EXPECT_EQ(p->viewLength, 1000.0);
    p->keyPressed(K(K::endKey));
    // The last possible start for this zoom: 10000 frames less the 1000 in view.
    EXPECT_EQ(p->viewStart, 9000.0);
    p->keyPressed(K('s', 0, 0));
    // S shows the trimmed region with a margin of 4% of its length before it. The region runs from
    // 999 to 5000, so 4001 frames give a margin of 160.04 and a view start of 838.96.
    EXPECT_DOUBLE_EQ(p->viewStart, 999.0 - 0.04 * 4001.0);
    p->keyPressed(K('f', 0, 0));
    EXPECT_EQ(p->viewLength, 10000.0);
    p->keyPressed(K('l', 0, 0));
    EXPECT_TRUE(p->looping);
    EXPECT_TRUE(p->loopButton.active);
    EXPECT_FALSE(p->keyPressed(K(K::deleteKey)));
}

// The panel inside a window of its own, as the shell hosts it: keys go
// where the window sends them, to the focused component and up its parents,
// and the window itself does nothing with them.
struct OnScreen {
    // Holds the panel as a child without owning it; the Panel still deletes the editor.
    juce::Component window;
    explicit OnScreen(SampleEditor& panel) {
        window.setSize(panel.getWidth(), panel.getHeight());
        window.addAndMakeVisible(panel);
        // Creates the native peer that press() sends keys through. Without it getPeer() returns
        // null.
        window.addToDesktop(0);
        window.setVisible(true);
    }
    ~OnScreen() { window.removeFromDesktop(); }
    // A key as the window system delivers it.
    bool press(const juce::KeyPress& key) { return window.getPeer()->handleKeyPress(key); }
    // The character goes in as the key press's text as well as its key code, because a text editor
    // inserts the text character.
    void type(const juce::String& text) {
        for (auto c : text) press(juce::KeyPress(static_cast<int>(c), 0, c));
    }
};

TEST(SampleEditor, KeysReachThePanelAfterAValueFieldIsCommittedOrLeft) {
    using K = juce::KeyPress;
    enum class Exit { Return, Escape, FocusLost };
    struct Case {
        const char* name;
        // A pointer to member lets the table name a field before any panel exists; it is bound to
        // each case's own panel inside the loop.
        juce::Label SampleEditor::*field;
        const char* typed;
        Exit exit;
    };
    const Case cases[] = {
        {"FADE IN, Return", &SampleEditor::fadeInField, "12", Exit::Return},
        {"GAIN, Return", &SampleEditor::gainField, "-3", Exit::Return},
        {"GAIN, Escape", &SampleEditor::gainField, "5", Exit::Escape},
        {"FADE OUT, left", &SampleEditor::fadeOutField, "40", Exit::FocusLost},
        {"THR, Return", &SampleEditor::thresholdField, "-50", Exit::Return},
    };
    for (const Case& c : cases) {
        // A new panel for every case, so no value, loop state or clock reading carries over from
        // the one before.
        Panel p;
        OnScreen screen(*p);
        ASSERT_TRUE(tw6::test::focus(*p)) << c.name;
        juce::Label& field = (*p).*(c.field);
        field.showEditor();
        juce::TextEditor* typing = field.getCurrentTextEditor();
        ASSERT_NE(typing, nullptr) << c.name;
        ASSERT_TRUE(tw6::test::focus(*typing)) << c.name;
        // Typing has to replace the formatted value already in the editor, not be added to it.
        typing->selectAll();
        screen.type(c.typed);
        EXPECT_EQ(typing->getText(), c.typed) << c.name;
        switch (c.exit) {
            case Exit::Return: screen.press(K(K::returnKey)); break;
            case Exit::Escape: screen.press(K(K::escapeKey)); break;
            case Exit::FocusLost: typing->giveAwayKeyboardFocus(); break;
        }
        // The field hears of the key or the lost focus through a posted message.
        EXPECT_TRUE(tw6::test::pumpUntil([&] { return !field.isBeingEdited(); })) << c.name;
        ASSERT_TRUE(tw6::test::pumpUntil([&] { return p->hasKeyboardFocus(false); })) << c.name << ": focus not back";

        // The clip editor's keys work at once, without a click first.
        const bool looping = p->looping;
        EXPECT_TRUE(screen.press(K('l', 0, 'l'))) << c.name;
        EXPECT_NE(p->looping, looping) << c.name;
        // Moves the clock well past the debounce; otherwise the two presses of space would count
        // as key repeat and the second would not stop playback.
        p.now += 1000;
        EXPECT_TRUE(screen.press(K(K::spaceKey, 0, ' '))) << c.name;
        EXPECT_TRUE(p->playing) << c.name;
        p.now += 1000;
        screen.press(K(K::spaceKey, 0, ' '));
        EXPECT_FALSE(p->playing) << c.name;
        // True for the THR case, because the threshold is not part of the edit, and for the Escape
        // case, whose typed text is dropped. The other three changed a fade or the gain, so Escape
        // would bring up the question instead.
        if (p->edit == p->baseline) {  // nothing to ask about: Escape closes
            EXPECT_TRUE(screen.press(K(K::escapeKey))) << c.name;
            EXPECT_EQ(p.calls.closes, 1) << c.name;
        }
    }
}

TEST(SampleEditor, TabWalksTheValueFieldsAndLeavesThePanelItsKeys) {
    using K = juce::KeyPress;
    const K tab(K::tabKey), shiftTab(K::tabKey, juce::ModifierKeys::shiftModifier, 0);
    Panel p;
    OnScreen screen(*p);
    // Something else in the window that takes focus, as the shell's buttons
    // do: a Tab the panel let through would land there.
    juce::TextButton elsewhere("elsewhere");
    elsewhere.setBounds(0, 0, 10, 10);
    screen.window.addAndMakeVisible(elsewhere);
    ASSERT_TRUE(tw6::test::focus(*p));
    // Gives the field whose text editor is open, or null when none is, which is how the test
    // recognises that Tab has left the fields.
    const auto editing = [&p]() -> juce::Label* {
        for (juce::Label* f : {&p->thresholdField, &p->fadeInField, &p->fadeOutField, &p->gainField})
            if (f->isBeingEdited()) return f;
        return nullptr;
    };
    // An ASSERT inside a lambda returns from the lambda alone, and needs it to return void. After
    // a failure here the test itself goes on.
    const auto typeInto = [&](const juce::String& text) {
        juce::Label* field = editing();
        ASSERT_NE(field, nullptr) << "no field open to type into";
        juce::TextEditor* typing = field->getCurrentTextEditor();
        ASSERT_TRUE(tw6::test::focus(*typing));
        typing->selectAll();
        screen.type(text);
    };

    // Forwards: every field in reading order, each typed value taken on the way.
    EXPECT_TRUE(screen.press(tab));
    EXPECT_EQ(editing(), &p->thresholdField);
    typeInto("-50");
    screen.press(tab);
    EXPECT_EQ(editing(), &p->fadeInField);
    EXPECT_EQ(p->thresholdDb, -50.0);
    // Passes through FADE IN without typing, so an untouched field is also shown to let Tab
    // through.
    screen.press(tab);
    EXPECT_EQ(editing(), &p->fadeOutField);
    typeInto("40");
    screen.press(tab);
    EXPECT_EQ(editing(), &p->gainField);
    EXPECT_EQ(p->edit.fadeOutMs, 40.0);
    typeInto("-3");
    screen.press(tab);  // past the last field: the panel
    EXPECT_EQ(editing(), nullptr);
    EXPECT_EQ(p->edit.gainDb, -3.0);
    ASSERT_TRUE(tw6::test::pumpUntil([&] { return p->hasKeyboardFocus(false); })) << "focus not back on the panel";
    // Tab past the last field has to be used up by the panel. If it went on to the normal focus
    // order, this button would take the focus and the shortcuts below would stop working.
    EXPECT_FALSE(elsewhere.hasKeyboardFocus(false));
    EXPECT_TRUE(screen.press(K('l', 0, 'l')));
    EXPECT_TRUE(p->looping);
    EXPECT_TRUE(screen.press(K(K::spaceKey, 0, ' ')));
    EXPECT_TRUE(p->playing);

    // Backwards from the panel: the last field first, and past the first
    // field the panel again.
    for (juce::Label* want : {&p->gainField, &p->fadeOutField, &p->fadeInField, &p->thresholdField}) {
        EXPECT_TRUE(screen.press(shiftTab));
        EXPECT_EQ(editing(), want) << want->getTooltip();
    }
    screen.press(shiftTab);
    EXPECT_EQ(editing(), nullptr);
    ASSERT_TRUE(tw6::test::pumpUntil([&] { return p->hasKeyboardFocus(false); })) << "focus not back on the panel";
    EXPECT_TRUE(screen.press(K('l', 0, 'l')));
    EXPECT_FALSE(p->looping);
    // Nothing was typed on the way back: the gain is still the last step.
    EXPECT_EQ(p->edit.gainDb, -3.0);
    EXPECT_TRUE(p->undoManager.undo());
    EXPECT_EQ(p->edit.gainDb, 0.0);
    EXPECT_EQ(p->edit.fadeOutMs, 40.0);
}

TEST(SampleEditor, TypedTextStaysWhereTheValueRests) {
    Panel p;
    juce::Label* fields[] = {&p->fadeInField, &p->fadeOutField, &p->thresholdField, &p->gainField};
    for (juce::Label* field : fields) {
        // Changes the shown text without committing a value, so the same text can be measured in
        // all four fields, THR and GAIN included.
        field->setText("12.0 ms", juce::dontSendNotification);
        // At rest: the label's text centred inside its border.
        const juce::Font font = field->getLookAndFeel().getLabelFont(*field);
        const auto area = field->getLookAndFeel().getLabelBorderSize(*field).subtractedFrom(field->getLocalBounds());
        // The expected centre of the text, taken from the label's own look and feel so that the
        // test follows its border rather than fixed pixel numbers.
        const juce::Point<float> resting = area.toFloat().getCentre();

        field->showEditor();
        juce::TextEditor* typing = field->getCurrentTextEditor();
        ASSERT_NE(typing, nullptr);
        EXPECT_EQ(typing->getJustificationType(), field->getJustificationType());
        // The bounds of the drawn characters, not of the editor component: the editor could sit in
        // the right place and still shift its text.
        const auto glyphs = typing->getTextBounds({0, typing->getTotalNumChars()}).getBounds();
        EXPECT_NEAR(glyphs.toFloat().getCentreX(), resting.x, 2.5f) << field->getTooltip();
        EXPECT_NEAR(glyphs.toFloat().getCentreY(), resting.y, 2.5f) << field->getTooltip();
        EXPECT_NEAR(static_cast<float>(glyphs.getHeight()), font.getHeight(), 2.0f);
        // True discards the editor's contents, so closing it does not commit the sample text as a
        // value.
        field->hideEditor(true);
    }
}

TEST(SampleEditor, BracketsTrimAtThePlayhead) {
    Panel p(10000, 1, 1000, 5000, true);
    p->startPlayback();
    // The hook counts from the start of what is being played, while the panel's playhead counts in
    // the recording: 1000 + 441 = 1441.
    p.calls.playhead = {true, 441, 4000};  // 441 frames in at 44100 Hz
    p->timerCallback();
    EXPECT_EQ(p->playhead, 1441);
    EXPECT_TRUE(p->keyPressed(juce::KeyPress(']', 0, 0)));
    EXPECT_EQ(p->edit.end, 1441);
    // The edge just set becomes the active one, so the arrow keys nudge it next.
    EXPECT_EQ(p->activeEdge, 1u);
    EXPECT_EQ(p.undoName(), "Trim at playhead");
}

TEST(SampleEditor, TimerEndsOrLoopsPlayback) {
    Panel p(10000, 1, 1000, 5000, true);
    p->startPlayback();
    EXPECT_TRUE(p->playButton.active);
    p.calls.playhead = {true, 100, 4000};
    p->timerCallback();
    EXPECT_TRUE(p->playing);
    // A position equal to the length counts as ended, even though the hook still reports itself as
    // playing.
    p.calls.playhead = {true, 4000, 4000};  // reached the end
    p->timerCallback();
    EXPECT_FALSE(p->playing);
    EXPECT_FALSE(p->playButton.active);
    EXPECT_EQ(p->playhead, -1);
    EXPECT_EQ(p.calls.stops, 1);

    p->looping = true;
    p->startPlayback();
    // The hook still reports 4000 of 4000, so this tick sees the end at once. The plays add up to
    // 3: the first start, the second start and the loop's restart.
    p->timerCallback();
    EXPECT_TRUE(p->playing);
    EXPECT_EQ(p.calls.plays, 3);  // restarted without a stop
    EXPECT_EQ(p.calls.stops, 1);

    // Without a playhead hook: 4000 frames at 44100 Hz are 90.7 ms, ended 40 ms later.
    Panel q;
    q->startPlayback();
    // The deadline is 90.7 + 40 = 130.7 ms after the start, so 130 ms must still be playing and
    // 131 ms must not.
    q.now += 130.0;
    q->timerCallback();
    EXPECT_TRUE(q->playing);
    q.now += 1.0;
    q->timerCallback();
    EXPECT_FALSE(q->playing);

    // ALL while playing plays the whole recording at once.
    Panel r;
    r->startPlayback();
    // ALL widens the range to the full recording, and playback has to restart because the audio
    // already handed over was the old 4000-frame trim.
    r->allButton.triggerClick();
    tw6::test::pumpMessages(10);
    EXPECT_EQ(r.calls.plays, 2);
    EXPECT_EQ(r.calls.lastPlaySamples, 10000u);
}

TEST(SampleEditor, WaveGesturesTrimFadeAndFit) {
    Panel p;
    p->resized();
    auto& w = p->wave;
    // A layout with no real width would make the pixel positions below meaningless, so the test
    // stops here instead.
    ASSERT_GT(w.getWidth(), 100);
    const float xStart = static_cast<float>(logic::frameToX(1000, p->view(), w.getWidth()));
    const float y = w.getHeight() * 0.5f;
    // A press and release on an edge without moving records nothing.
    w.mouseDown(tw6::test::mouseAt(w, {xStart, y}));
    EXPECT_EQ(w.dragZone, logic::WaveZone::StartEdge);
    w.mouseUp(tw6::test::mouseAt(w, {xStart, y}));
    EXPECT_FALSE(p->undoManager.canUndo());

    // A drag of the end edge is one "Trim" step.
    p->snap = false;
    const float xEnd = static_cast<float>(logic::frameToX(5000, p->view(), w.getWidth()));
    w.mouseDown(tw6::test::mouseAt(w, {xEnd, y}));
    EXPECT_EQ(p->activeEdge, 1u);
    w.mouseDrag(tw6::test::mouseAt(w, {xEnd + 40.0f, y}));
    // The edit follows the drag live but the step is recorded on release, so the value is kept
    // here to check that mouseUp leaves it alone.
    const std::int64_t dragged = p->edit.end;
    EXPECT_GT(dragged, 5000);
    EXPECT_FALSE(p->undoManager.canUndo());
    w.mouseUp(tw6::test::mouseAt(w, {xEnd + 40.0f, y}));
    EXPECT_EQ(p.undoName(), "Trim");
    EXPECT_EQ(p->edit.end, dragged);

    // A double-click on an edge does nothing; on empty ground it fits the whole sample.
    p->setView(2000, 2000);
    const float xEnd2 = static_cast<float>(logic::frameToX(static_cast<double>(p->edit.end), p->view(), w.getWidth()));
    w.mouseDoubleClick(tw6::test::mouseAt(w, {xEnd2, y}));
    EXPECT_EQ(p->viewLength, 2000.0);
    w.mouseDoubleClick(tw6::test::mouseAt(w, {5.0f, y}));
    EXPECT_EQ(p->viewLength, 10000.0);

    // The overview: a click beside the window centres the view there.
    p->setView(0, 1000);
    auto& o = p->overview;
    o.mouseDown(tw6::test::mouseAt(o, {o.getWidth() * 0.5f, 10.0f}));
    // The middle of the overview is frame 5000 of 10000. The tolerance is the number of frames one
    // pixel of the overview covers.
    EXPECT_NEAR(p->viewStart + 0.5 * p->viewLength, 5000.0, 10000.0 / o.getWidth());
}

TEST(SampleEditor, ShiftInvertsSnapWhileDraggingAnEdge) {
    Panel p;
    p->resized();
    auto& w = p->wave;
    const float y = w.getHeight() * 0.5f;
    const float xEnd = static_cast<float>(logic::frameToX(5000, p->view(), w.getWidth()));
    // A pointer a little past the tone's zero crossing at 3015 / 3016.
    const float x = static_cast<float>(logic::frameToX(3008, p->view(), w.getWidth()));
    // Taken back from the pixel position rather than assumed to be 3008, since the drag knows the
    // pointer only as an x coordinate.
    const std::int64_t pointer = std::llround(logic::xToFrame(x, p->view(), w.getWidth()));
    const std::int64_t crossing = logic::snapTarget(pointer, p->source(), true, p->viewLength, w.getWidth());
    // If both targets were the same frame, the four checks at the end could not tell snapping from
    // not snapping.
    ASSERT_NE(crossing, pointer);
    // Presses on the end edge, drags to x and reads the end before releasing. The undo puts the
    // edge back at 5000, so xEnd is valid again for the next drag.
    const auto dragTo = [&](juce::ModifierKeys mods) {
        w.mouseDown(tw6::test::mouseAt(w, {xEnd, y}));
        w.mouseDrag(tw6::test::mouseAt(w, {x, y}, mods));
        const std::int64_t end = p->edit.end;
        w.mouseUp(tw6::test::mouseAt(w, {x, y}, mods));
        p->undoManager.undo();
        return end;
    };
    const auto shifted = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    p->snap = true;
    // The four cases cover the rule that an edge snaps when exactly one of the snap setting and
    // the shift key is on.
    EXPECT_EQ(dragTo(juce::ModifierKeys::leftButtonModifier), crossing);
    EXPECT_EQ(dragTo(shifted), pointer);
    p->snap = false;
    EXPECT_EQ(dragTo(juce::ModifierKeys::leftButtonModifier), pointer);
    EXPECT_EQ(dragTo(shifted), crossing);
}

TEST(SampleEditor, ZoomButtonsStopAtTheMinimum) {
    Panel p;
    p->resized();
    // The limit depends on the waveform's width in pixels, so it is computed from the actual
    // layout.
    const double minimum = logic::minViewLength(p->wave.getWidth());
    p->setView(0, minimum);
    p->zoomInButton.triggerClick();
    tw6::test::pumpMessages(10);
    EXPECT_EQ(p->viewLength, minimum);
    p->zoomOutButton.triggerClick();
    tw6::test::pumpMessages(10);
    // One press doubles the length in view, and also shows that the limit works in one direction
    // only.
    EXPECT_EQ(p->viewLength, 2 * minimum);
}

// When the width runs out, a button later in its row shrinks to zero width instead of spilling
// over the panel. The close button keeps its full 34 pixels, DONE stays 10 pixels clear of the
// right edge, and the overview keeps its height.
TEST(SampleEditor, ANarrowPanelCutsRowsToNothing) {
    Panel p;
    p->setSize(300, 500);
    EXPECT_EQ(p->processButton.getWidth(), 0);
    EXPECT_EQ(p->closeButton.getWidth(), 34);
    EXPECT_LE(p->doneButton.getRight(), 290);
    EXPECT_EQ(p->overview.getHeight(), 48);
}

}  // namespace
}  // namespace tw6::ui::zovedit
