// The clip editor's readouts and value fields: the level line under the
// waveform, what the fade, gain and threshold fields show, and the edit a
// typed value makes.
#include "ui/editor/clip/SampleEditor.h"

#include <cmath>

#include "ui/editor/clip/SampleEditorPaint.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

using clippaint::utf8;
using logic::SampleEdit;

}  // namespace

// ---- Value fields ------------------------------------------------------------

void SampleEditor::onFadeField(bool fadeIn) {
    const double ms = logic::parseFadeField((fadeIn ? fadeInField : fadeOutField).getText().toStdString());
    // The typed value goes into a copy. commit gets that copy while `edit` still holds the
    // previous state.
    SampleEdit next = edit;
    (fadeIn ? next.fadeInMs : next.fadeOutMs) = ms;
    commit(next, "Edit sample");
    // Writes the field again from `edit`, so the typed text gives way to the value in force, in
    // its usual form.
    refreshReadouts();
}

void SampleEditor::onThresholdField() {
    // The threshold belongs to the panel and not to the edit, so it is set directly and no commit
    // is made.
    thresholdDb = logic::thresholdFromField(thresholdField.getText().toStdString());
    refreshReadouts();
}

void SampleEditor::onGainField() {
    SampleEdit next = edit;
    next.gainDb = logic::gainFromField(gainField.getText().toStdString());
    commit(next, "Edit sample");
}

// ---- Readouts -----------------------------------------------------------------

juce::String SampleEditor::dbText(double linear) { return utf8(logic::dbText(linear)); }

int SampleEditor::labelW(const juce::Label& label) {
    // Rounded up so that a fraction of a unit does not cut the text, plus 4 spare: a width of 31.2
    // gives 36.
    return static_cast<int>(std::ceil(widgets::textWidth(label.getFont(), label.getText()))) + 4;
}

// Brings the fields, buttons and shape selector into line with `edit`. The setters are told not to
// notify, so a refresh is not mistaken for user input and does not start another edit.
void SampleEditor::refreshReadouts() {
    const auto src = source();
    // The overview and the waveform lanes read `dcOffset` when they paint, so it has to be renewed
    // before they are repainted.
    logic::regionDcOffsets(edit, src, dcOffset);
    float peak = 0.0f;
    double rms = 0.0;
    logic::regionLevels(edit, src, peak, rms);
    const logic::Readout readout = logic::readoutLine(edit, deps.rate, peak, rms);
    readoutLabel.setText(utf8(readout.text), juce::dontSendNotification);
    readoutLabel.setColour(juce::Label::textColourId, colourOf(readout.clips ? Tok::bad : Tok::text));
    fadeInField.setText(utf8(logic::fadeText(edit.fadeInMs)), juce::dontSendNotification);
    fadeOutField.setText(utf8(logic::fadeText(edit.fadeOutMs)), juce::dontSendNotification);
    gainField.setText(utf8(logic::gainText(edit.gainDb)), juce::dontSendNotification);
    // A difference as small as 0.0000001 dB is left alone, so the slider is not moved for rounding
    // noise.
    if (std::fabs(gainSlider.getValue() - edit.gainDb) > 1e-6) gainSlider.setValue(edit.gainDb, juce::dontSendNotification);
    normalizeButton.active = edit.normalize;
    // The button lights up if at least one of its three settings differs from the plain sample.
    processButton.active = edit.reverse || edit.removeDc || edit.channelMode != logic::kChannelsAsIs;
    normalizeButton.repaint();
    processButton.repaint();
    const int segment = logic::shapeSegment(edit.fadeShape);
    // Selecting a segment the selector does not have is avoided, as is a repaint when nothing
    // changed.
    if (shapeSelector.segmentCount() > segment && shapeSelector.selected != segment) {
        shapeSelector.setSelected(segment);
        shapeSelector.repaint();
    }
    thresholdField.setText(utf8(logic::thresholdText(thresholdDb)), juce::dontSendNotification);
    // The strip's columns depend on the region, gain and offsets handled above. Callers that also
    // need the waveform redrawn ask for that themselves.
    overview.repaint();
}

}  // namespace tw6::ui::zovedit
