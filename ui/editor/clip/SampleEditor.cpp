#include "ui/editor/clip/SampleEditor.h"

#include <algorithm>
#include <cmath>

#include "ui/editor/clip/PanCursor.h"
#include "ui/kit/Painters.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ValueEntry.h"

namespace tw6::ui::zovedit {

namespace {

using logic::SampleEdit;

constexpr int kTimerMs = 33;
constexpr int kMargin = 10;
constexpr int kHeaderRow = 36;
constexpr int kRowGap = 6;
constexpr int kToolRow = 34;
constexpr int kIconCut = 34;
constexpr int kOverviewHeight = 48;
constexpr int kReadoutHeight = 24;
constexpr int kHintHeight = 18;
constexpr int kGainSliderMax = 130;
constexpr int kNameMin = 108;
constexpr int kNameMax = 348;
// The glow is repainted only when a repaint reaches this near the waveform...
constexpr int kGlowReach = 6;
// ...and not when it lies this far inside it.
constexpr int kGlowInside = 16;
constexpr int kProcessMenuWidth = 180;

const char* const kHint =
    "Drag the edges to trim (\xe2\x87\xa7 inverts SNAP)  \xc2\xb7  \xe2\x86\x90 \xe2\x86\x92 nudge the last handle a "
    "sample, \xe2\x87\xa7 10 ms  \xc2\xb7  [ ] set it at the playhead  \xc2\xb7  drag the fade tabs on the ruler  "
    "\xc2\xb7  wheel / pinch zooms, \xe2\x87\xa7 wheel or drag pans, double-click fits  \xc2\xb7  space plays / "
    "stops, L loops, A all  \xc2\xb7  Ctrl+Z undo";

juce::String utf8(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

juce::Colour withAlphaByte(juce::Colour c, int alpha) { return c.withAlpha(static_cast<juce::uint8>(alpha)); }

// A device-pixel edge: round(x * s) / s.
float snapPx(float x, float s) { return std::round(x * s) / s; }

float physicalScale(juce::Graphics& g) {
    return std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);
}

}  // namespace

// ---- Construction -----------------------------------------------------------

SampleEditor::SampleEditor(SampleEditorDeps d) : deps(std::move(d)) {
    totalFrames = logic::framesOf(deps.pcm.size(), deps.channels);
    setName("Sample editor");
    setTitle("Sample editor");
    setWantsKeyboardFocus(true);
    setOpaque(true);
    edit = logic::initialClipEdit(totalFrames, deps.playbackStart, deps.playbackEnd);
    baseline = edit;
    viewStart = 0.0;
    viewLength = static_cast<double>(std::max<std::int64_t>(totalFrames, 1));
    sourcePeak = logic::peakOf(deps.pcm);
    configureChildren();
    refreshReadouts();
    for (auto* child : getChildren()) child->setWantsKeyboardFocus(false);
    startTimer(kTimerMs);
}

SampleEditor::~SampleEditor() {
    stopTimer();
    if (playing && deps.stop) deps.stop();
}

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
        f->setEditable(true, true, false);
        f->setColour(juce::Label::backgroundColourId, colourOf(Tok::well));
        f->setColour(juce::Label::outlineColourId, colourOf(Tok::edge));
        f->setColour(juce::Label::textWhenEditingColourId, colourOf(Tok::textStrong));
        f->setColour(juce::Label::backgroundWhenEditingColourId, colourOf(Tok::well));
        f->setColour(juce::TextEditor::highlightColourId, colourOf(Tok::accentWash));
        f->setTooltip(tip);
        f->onEditorShow = [f] { widgets::matchLabelEditor(*f); };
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
    loopButton.onClick = [this] {
        looping = !looping;
        setToggle(loopButton, looping);
    };
    allButton.setTooltip("Play the whole sample as it is on disk, ignoring the trim and every edit (A)");
    allButton.onClick = [this] {
        playAll = !playAll;
        setToggle(allButton, playAll);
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
    gainSlider.onDragStart = [this] { dragStart = edit; };
    gainSlider.onValueChange = [this] {
        edit.gainDb = logic::gainStep(gainSlider.getValue());
        refreshReadouts();
        repaintViews();
    };
    gainSlider.onDragEnd = [this] {
        const SampleEdit result = edit;
        edit = dragStart;
        commit(result, "Gain");
    };
    zoomOutButton.setTooltip(juce::String::fromUTF8("Zoom out (\xe2\x88\x92)"));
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

tw6::lib::trim::SampleSource SampleEditor::source() const {
    return {deps.pcm.empty() ? nullptr : deps.pcm.data(), totalFrames, deps.channels, deps.rate};
}

// ---- Edit history and closing -----------------------------------------------

SampleEditor::StateAction::StateAction(SampleEditor& e, const SampleEdit& b, const SampleEdit& a)
    : editor(&e), before(b), after(a) {}

bool SampleEditor::StateAction::perform() {
    auto* e = dynamic_cast<SampleEditor*>(editor.getComponent());
    if (e == nullptr) return false;
    e->edit = after;
    e->refreshReadouts();
    e->repaintViews();
    return true;
}

bool SampleEditor::StateAction::undo() {
    auto* e = dynamic_cast<SampleEditor*>(editor.getComponent());
    if (e == nullptr) return false;
    e->edit = before;
    e->refreshReadouts();
    e->repaintViews();
    return true;
}

void SampleEditor::commit(SampleEdit next, const char* undoName) {
    const SampleEdit clamped = logic::clampEdit(next, totalFrames);
    if (clamped == edit) return;
    undoManager.beginNewTransaction(undoName);
    undoManager.perform(new StateAction(*this, edit, clamped));
}

void SampleEditor::requestClose() {
    stopPlayback();
    if (edit == baseline) {
        if (deps.close) deps.close();
        return;
    }
    const juce::String message = utf8(logic::closeQuestionText(deps.displayName));
    juce::Component::SafePointer<SampleEditor> safe(this);
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::QuestionIcon)
                                     .withTitle("Sample changed")
                                     .withMessage(message)
                                     .withButton("Apply")
                                     .withButton("Discard")
                                     .withButton("Cancel")
                                     .withAssociatedComponent(this),
                                 [safe](int answer) {
                                     if (safe != nullptr) safe->closeAnswered(answer);
                                 });
}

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
    std::vector<float> pcm = logic::appliedAudio(edit, source());
    const bool rendered = !pcm.empty();
    const bool accepted = deps.apply(std::move(pcm), deps.channels, deps.rate, edit.start, edit.end);
    if (accepted) baseline = edit;
    if (!accepted && rendered) {
        // The library refused the new audio: closing now would throw the
        // user's work away without a word. Keep it open and say so.
        refusal = utf8(logic::refusedApplyText(deps.displayName));
        juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                         .withIconType(juce::MessageBoxIconType::WarningIcon)
                                         .withTitle("Cannot apply the edit")
                                         .withMessage(refusal)
                                         .withButton("OK")
                                         .withAssociatedComponent(this),
                                     nullptr);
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

void SampleEditor::trimSilence() { commit(logic::trimSilenced(edit, source(), thresholdDb), "Trim silence"); }

void SampleEditor::showProcessMenu() {
    juce::PopupMenu menu;
    for (const auto& item : logic::processMenuItems(edit, deps.channels)) {
        if (item.id == 0)
            menu.addSeparator();
        else
            menu.addItem(item.id, item.text, item.enabled, item.ticked);
    }
    juce::Component::SafePointer<SampleEditor> safe(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&processButton).withMinimumWidth(kProcessMenuWidth),
                       [safe](int result) {
                           if (safe != nullptr) safe->processChosen(result);
                       });
}

void SampleEditor::processChosen(int result) {
    if (result == 0) return;
    if (const auto choice = logic::processChoice(edit, result)) {
        commit(choice->edit, choice->undoName);
        grabKeyboardFocus();
    }
}

void SampleEditor::onFadeField(bool fadeIn) {
    const double ms = logic::parseFadeField((fadeIn ? fadeInField : fadeOutField).getText().toStdString());
    SampleEdit next = edit;
    (fadeIn ? next.fadeInMs : next.fadeOutMs) = ms;
    commit(next, "Edit sample");
    refreshReadouts();
}

void SampleEditor::onThresholdField() {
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
    return static_cast<int>(std::ceil(widgets::textWidth(label.getFont(), label.getText()))) + 4;
}

void SampleEditor::refreshReadouts() {
    const auto src = source();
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
    if (std::fabs(gainSlider.getValue() - edit.gainDb) > 1e-6) gainSlider.setValue(edit.gainDb, juce::dontSendNotification);
    normalizeButton.active = edit.normalize;
    processButton.active = edit.reverse || edit.removeDc || edit.channelMode != logic::kChannelsAsIs;
    normalizeButton.repaint();
    processButton.repaint();
    const int segment = logic::shapeSegment(edit.fadeShape);
    if (shapeSelector.segmentCount() > segment && shapeSelector.selected != segment) {
        shapeSelector.setSelected(segment);
        shapeSelector.repaint();
    }
    thresholdField.setText(utf8(logic::thresholdText(thresholdDb)), juce::dontSendNotification);
    overview.repaint();
}

// ---- View -------------------------------------------------------------------------

void SampleEditor::applyView(logic::ViewRange requested) {
    const auto v = logic::clampView(requested, totalFrames, wave.getWidth());
    if (v.start == viewStart && v.length == viewLength) return;
    viewStart = v.start;
    viewLength = v.length;
    repaintViews();
}

void SampleEditor::setView(double start, double length) { applyView({start, length}); }

void SampleEditor::zoomBy(double factor, double anchorFrame) {
    applyView(logic::zoomedView(view(), factor, anchorFrame));
}

void SampleEditor::fitAll() { applyView(logic::fitAllView(totalFrames)); }

void SampleEditor::fitSelection() { applyView(logic::fitSelectionView(edit)); }

// ---- Playback -----------------------------------------------------------------------

void SampleEditor::startPlayback() {
    if (!deps.play) return;
    std::vector<float> audio = playAll ? deps.pcm : logic::renderEdit(edit, source());
    if (audio.empty()) return;
    deps.play(audio, deps.channels, deps.rate);
    playing = true;
    playStartMs = clockMs();
    playButton.active = true;
    playButton.repaint();
    repaintViews();
}

void SampleEditor::stopPlayback() {
    if (!playing) return;
    playing = false;
    if (deps.stop) deps.stop();
    playButton.active = false;
    playButton.repaint();
    playhead = -1;
    repaintViews();
}

void SampleEditor::timerCallback() {
    if (!playing) return;
    std::optional<logic::ReportedPlayhead> reported;
    if (deps.playhead) {
        const auto p = deps.playhead();
        reported = logic::ReportedPlayhead{p.playing, p.position, p.length};
    }
    const auto tick = logic::playTick(edit, playAll, totalFrames, deps.rate, deps.playheadRate, reported,
                                      clockMs() - playStartMs);
    playhead = tick.playhead;
    if (!tick.ended) {
        wave.repaint();
        return;
    }
    if (looping) {
        startPlayback();
        return;
    }
    stopPlayback();
    overview.repaint();
}

// ---- Keys and focus ---------------------------------------------------------------

bool SampleEditor::keyPressed(const juce::KeyPress& key) {
    using logic::ClipKey;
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
            if (!playing || playhead < 0) return false;
            const bool startEdge = logic::clipKeyFor(key) == ClipKey::TrimStartAtPlayhead;
            activeEdge = startEdge ? 0 : 1;
            commit(logic::trimmedAtPlayhead(edit, startEdge, playhead, totalFrames), "Trim at playhead");
            return true;
        }
        case ClipKey::Home:
            setView(0.0, viewLength);
            return true;
        case ClipKey::End:
            setView(static_cast<double>(totalFrames) - viewLength, viewLength);
            return true;
        case ClipKey::None:
            break;
    }
    return false;
}

void SampleEditor::returnFocusFromField() {
    juce::Component::SafePointer<SampleEditor> safe(this);
    juce::MessageManager::callAsync([safe] {
        if (safe == nullptr || !safe->isShowing()) return;
        for (const juce::Label* field : {&safe->fadeInField, &safe->fadeOutField, &safe->thresholdField, &safe->gainField})
            if (field->isBeingEdited()) return;
        // Focus the user gave to something outside the panel stays there.
        const juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused != nullptr && focused != safe.getComponent() && !safe->isParentOf(focused)) return;
        safe->grabKeyboardFocus();
    });
}

void SampleEditor::mouseDown(const juce::MouseEvent&) { grabKeyboardFocus(); }

void SampleEditor::visibilityChanged() {
    if (isShowing()) grabKeyboardFocus();
}

void SampleEditor::parentHierarchyChanged() {
    if (isShowing()) grabKeyboardFocus();
}

// ---- Painting and layout ------------------------------------------------------------

void SampleEditor::paint(juce::Graphics& g) {
    const auto clip = g.getClipBounds();
    g.setGradientFill(juce::ColourGradient(colourOf(Tok::gradTop), 0.0f, 0.0f, colourOf(Tok::gradBottom), 0.0f,
                                           static_cast<float>(getHeight()), false));
    g.fillRect(clip);
    const auto waveBounds = wave.getBounds();
    if (waveBounds.isEmpty()) return;
    if (!clip.intersects(waveBounds.expanded(kGlowReach))) return;
    const auto inner = waveBounds.reduced(std::min(kGlowInside, waveBounds.getWidth() / 2),
                                          std::min(kGlowInside, waveBounds.getHeight() / 2));
    if (inner.contains(clip)) return;
    widgets::paintPanelGlow(g, waveBounds.toFloat(), static_cast<float>(Theme::instance().radiusL));
}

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
    for (int i = 0; i < shapeSelector.segmentCount(); ++i) shapeW += shapeSelector.naturalSegW(i);
    shapeSelector.setBounds(fades.removeFromLeft(shapeW).reduced(0, 2));
    gap(fades, 18);
    gainCaption.setBounds(fades.removeFromLeft(labelW(gainCaption)));
    gap(fades, 6);
    gainSlider.setBounds(fades.removeFromLeft(kGainSliderMax).reduced(0, 5));
    gap(fades, 4);
    gainField.setBounds(fades.removeFromLeft(textW(gainField, "\xe2\x88\x92" "24.0 dB") + 24).reduced(0, 3));
    natural(fades, trimViewButton, 2, true);
    gap(fades, 8, true);
    natural(fades, fitButton, 2, true);
    gap(fades, 8, true);
    iconCut(fades, true, zoomInButton);
    gap(fades, 4, true);
    iconCut(fades, true, zoomOutButton);

    // Views.
    area.removeFromTop(kRowGap);
    hintLabel.setBounds(area.removeFromBottom(kHintHeight));
    readoutLabel.setBounds(area.removeFromBottom(kReadoutHeight));
    area.removeFromBottom(kRowGap);
    overview.setBounds(area.removeFromTop(kOverviewHeight));
    area.removeFromTop(kRowGap);
    wave.setBounds(area);
}

// ---- The waveform view ----------------------------------------------------------------

SampleEditor::Wave::Wave(SampleEditor& panel) : owner(panel) {}

SampleEditor::Wave::Zone SampleEditor::Wave::zoneAt(juce::Point<float> p) const {
    return logic::waveZoneAt(p.x, p.y, getWidth(), owner.edit, owner.deps.rate, owner.view());
}

void SampleEditor::Wave::mouseMove(const juce::MouseEvent& e) {
    const Zone z = zoneAt(e.position);
    if (z != hoverZone) {
        hoverZone = z;
        repaint();
    }
    setMouseCursor(z == Zone::Background ? kPanCursor
                   : z == Zone::None     ? juce::MouseCursor::NormalCursor
                                         : juce::MouseCursor::LeftRightResizeCursor);
}

void SampleEditor::Wave::mouseExit(const juce::MouseEvent&) {
    hoverZone = Zone::None;
    repaint();
}

void SampleEditor::Wave::mouseDown(const juce::MouseEvent& e) {
    owner.grabKeyboardFocus();
    dragZone = zoneAt(e.position);
    if (dragZone == Zone::StartEdge) owner.activeEdge = 0;
    if (dragZone == Zone::EndEdge) owner.activeEdge = 1;
    pressEdit = owner.edit;
    pressViewStart = owner.viewStart;
    repaint();
}

void SampleEditor::Wave::mouseDrag(const juce::MouseEvent& e) {
    const int w = getWidth();
    if (dragZone == Zone::Background) {
        const double dx = std::round(e.position.x - e.mouseDownPosition.x);
        owner.setView(pressViewStart - dx / std::max(w, 1) * owner.viewLength, owner.viewLength);
        return;
    }
    if (dragZone == Zone::None) return;
    const bool snapping = owner.snap != e.mods.isShiftDown();
    owner.edit = logic::draggedEdit(owner.edit, dragZone, e.position.x, w, owner.view(), owner.source(), snapping);
    owner.refreshReadouts();
    owner.repaintViews();
}

void SampleEditor::Wave::mouseUp(const juce::MouseEvent&) {
    const Zone zone = dragZone;
    dragZone = Zone::None;
    if (zone == Zone::StartEdge || zone == Zone::EndEdge || zone == Zone::FadeInTab || zone == Zone::FadeOutTab) {
        const logic::SampleEdit dragged = owner.edit;
        owner.edit = pressEdit;
        owner.commit(dragged, zone == Zone::StartEdge || zone == Zone::EndEdge ? "Trim" : "Fade");
        owner.refreshReadouts();
        owner.repaintViews();
    }
    repaint();
}

void SampleEditor::Wave::mouseDoubleClick(const juce::MouseEvent& e) {
    if (zoneAt(e.position) == Zone::Background) owner.fitAll();
}

void SampleEditor::Wave::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    const double anchor = logic::xToFrame(e.position.x, owner.view(), getWidth());
    const auto requested = logic::waveWheelView(owner.view(), wheel.deltaX, wheel.deltaY, e.mods.isShiftDown(), anchor);
    owner.setView(requested.start, requested.length);
}

void SampleEditor::Wave::mouseMagnify(const juce::MouseEvent& e, float scale) {
    owner.zoomBy(scale, logic::xToFrame(e.position.x, owner.view(), getWidth()));
}

void SampleEditor::Wave::paint(juce::Graphics& g) {
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0) return;
    const float radius = static_cast<float>(Theme::instance().radiusL);
    juce::Path clipShape;
    clipShape.addRoundedRectangle(getLocalBounds().toFloat(), radius);
    g.reduceClipRegion(clipShape);
    g.fillAll(colourOf(Tok::waveBg));

    const auto& e = owner.edit;
    const auto v = owner.view();
    const float xs = static_cast<float>(logic::frameToX(static_cast<double>(e.start), v, w));
    const float xe = static_cast<float>(logic::frameToX(static_cast<double>(e.end), v, w));
    g.setColour(withAlphaByte(owner.accentColour(), 0x0F));
    g.fillRect(juce::Rectangle<float>(xs, 18.0f, xe - xs, static_cast<float>(h - 18)));

    double displayGain = std::pow(10.0, e.gainDb / 20.0);
    if (e.normalize) {
        float peak = 0.0f;
        double rms = 0.0;
        logic::regionLevels(e, owner.source(), peak, rms);
        displayGain = logic::effectiveGain(e, peak);
    }
    paintLanes(g, w, h, displayGain);
    paintRuler(g, w);
    paintFades(g, w, h);
    paintEdges(g, w, h);

    if (owner.playing && owner.playhead >= 0) {
        const float x = static_cast<float>(logic::frameToX(static_cast<double>(owner.playhead), v, w));
        if (x >= 0.0f && x <= static_cast<float>(w)) {
            g.setColour(colourOf(Tok::textStrong));
            g.fillRect(juce::Rectangle<float>(x - 0.5f, 18.0f, 1.0f, static_cast<float>(h - 18)));
            juce::Path tri;
            tri.addTriangle(x - 5.0f, 12.0f, x + 5.0f, 12.0f, x, 18.0f);
            g.fillPath(tri);
        }
    }
    g.setColour(colourOf(Tok::edge));
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(std::max(w - 1, 0)), static_cast<float>(std::max(h - 1, 0)),
                           radius, 1.0f);
}

void SampleEditor::Wave::paintLanes(juce::Graphics& g, int w, int h, double displayGain) {
    const auto& e = owner.edit;
    const auto v = owner.view();
    const auto src = owner.source();
    const std::int64_t total = owner.totalFrames;
    const int rate = owner.deps.rate;
    const int lanes = std::max(owner.deps.channels, 1);
    const int laneH = (h - 26) / lanes;
    const float amp = 0.47f * static_cast<float>(laneH);
    const juce::Colour accent = owner.accentColour();
    const float xs = static_cast<float>(logic::frameToX(static_cast<double>(e.start), v, w));
    const float xe = static_cast<float>(logic::frameToX(static_cast<double>(e.end), v, w));
    const bool trace = v.length / w < 1.0;
    const auto dimOutside = [&](int alpha) {
        g.setColour(withAlphaByte(colourOf(Tok::waveBg), alpha));
        if (xs > 0.0f) g.fillRect(juce::Rectangle<float>(0.0f, 18.0f, xs, static_cast<float>(h - 18)));
        if (xe < static_cast<float>(w))
            g.fillRect(juce::Rectangle<float>(xe, 18.0f, static_cast<float>(w) - xe, static_cast<float>(h - 18)));
    };
    const float scale = physicalScale(g);

    for (int k = 0; k < lanes; ++k) {
        const float centre = (static_cast<float>(k) + 0.5f) * static_cast<float>(laneH) + 22.0f;
        g.setColour(colourOf(Tok::edgeSoft));
        g.fillRect(juce::Rectangle<float>(0.0f, centre, static_cast<float>(w), 1.0f));
        const auto yOf = [&](std::int64_t f, float value) {
            const double env = logic::displayEnvelope(f, e, displayGain, rate);
            return centre - std::clamp(static_cast<float>(env * value), -1.0f, 1.0f) * amp;
        };
        if (trace) {
            const std::int64_t first = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(v.start)) - 1, 0);
            const std::int64_t last =
                std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(v.start + v.length)) + 1, total - 1);
            juce::Path path;
            bool started = false;
            for (std::int64_t f = first; f <= last; ++f) {
                const float x = static_cast<float>(logic::frameToX(static_cast<double>(f), v, w));
                const float y = yOf(f, logic::displaySample(f, k, e, src, owner.dcOffset));
                if (!started)
                    path.startNewSubPath(x, y);
                else
                    path.lineTo(x, y);
                started = true;
            }
            g.setColour(withAlphaByte(accent, 0xD9));
            g.strokePath(path, juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            if (v.length / w < 0.2) {
                for (std::int64_t f = first; f <= last; ++f) {
                    const float x = static_cast<float>(logic::frameToX(static_cast<double>(f), v, w));
                    const float y = yOf(f, logic::displaySample(f, k, e, src, owner.dcOffset));
                    g.setColour(f >= e.start && f < e.end ? accent : withAlphaByte(accent, 0x66));
                    g.fillEllipse(x - 2.0f, y - 2.0f, 4.0f, 4.0f);
                }
            }
            dimOutside(0x8C);
        } else {
            for (int p = 0; p < w; ++p) {
                const std::int64_t a = static_cast<std::int64_t>(std::floor(static_cast<double>(p) / w * v.length + v.start));
                std::int64_t b = std::max(
                    a + 1, static_cast<std::int64_t>(std::floor(static_cast<double>(p + 1) / w * v.length + v.start)));
                const std::int64_t a0 = std::max<std::int64_t>(a, 0);
                b = std::min(b, total);
                if (a0 >= b) continue;
                float lo = 0.0f, hi = 0.0f;
                bool any = false;
                for (std::int64_t f = a0; f < b; ++f) {
                    const float s = logic::displaySample(f, k, e, src, owner.dcOffset);
                    lo = any ? std::min(lo, s) : s;
                    hi = any ? std::max(hi, s) : s;
                    any = true;
                }
                const bool inside = a >= e.start && a < e.end;
                const double env = inside ? logic::displayEnvelope(a, e, displayGain, rate) : 1.0;
                const float top = static_cast<float>(env * hi);
                const float bottom = static_cast<float>(env * lo);
                const float yTop = centre - std::clamp(top, -1.0f, 1.0f) * amp;
                const float yBottom = centre - std::clamp(bottom, -1.0f, 1.0f) * amp;
                const juce::Colour colour = inside ? accent : withAlphaByte(accent, 0x47);
                const float left = snapPx(static_cast<float>(p), scale);
                const float right = snapPx(static_cast<float>(p + 1), scale);
                const float frac = std::clamp(yBottom - yTop, 0.0f, 1.0f);
                if (yBottom > yTop + frac) {
                    g.setColour(colour.withMultipliedAlpha(0.85f));
                    g.fillRect(juce::Rectangle<float>(left, yTop + frac, right - left, yBottom - yTop - frac));
                }
                if (frac > 0.0f) {
                    g.setColour(colour);
                    g.fillRect(juce::Rectangle<float>(left, yTop, right - left, frac));
                }
                if (inside && (top > 1.0f || bottom < -1.0f)) {
                    g.setColour(colourOf(Tok::bad));
                    if (top > 1.0f) g.fillRect(juce::Rectangle<float>(left, centre - amp - 2.0f, right - left, 2.0f));
                    if (bottom < -1.0f) g.fillRect(juce::Rectangle<float>(left, centre + amp, right - left, 2.0f));
                }
            }
        }
        if (owner.deps.channels >= 2) {
            g.setColour(colourOf(Tok::textDim));
            g.setFont(widgets::designFont(type::microSm));
            const juce::String name = k == 0 ? "L" : k == 1 ? "R" : juce::String(k + 1);
            g.drawText(name, juce::Rectangle<int>(6, k * laneH + 24, 20, 12), juce::Justification::centredLeft, true);
        }
    }
    if (!trace) dimOutside(0x73);
}

void SampleEditor::Wave::paintRuler(juce::Graphics& g, int w) {
    g.setColour(colourOf(Tok::card));
    g.fillRect(0, 0, w, 18);
    g.setColour(colourOf(Tok::edge));
    g.fillRect(0, 17, w, 1);
    const auto v = owner.view();
    const double perMs = 1000.0 / std::max(owner.deps.rate, 1);
    const double msStart = v.start * perMs;
    const double msEnd = (v.start + v.length) * perMs;
    const double major = logic::rulerMajorStep(v.length / w * perMs);
    const double minor = major / 5.0;
    if (!(msEnd > msStart) || !(minor > 0.0)) return;
    g.setFont(widgets::designFont(type::microSm));
    for (double t = std::floor(msStart / minor) * minor; t <= msEnd; t += minor) {
        const float x = static_cast<float>((t - msStart) / (msEnd - msStart) * w);
        const bool isMajor = std::fabs(std::remainder(t, major)) < 0.01 * minor;
        if (isMajor) {
            g.setColour(colourOf(Tok::text));
            g.fillRect(juce::Rectangle<float>(x, 8.0f, 1.0f, 9.0f));
            g.drawText(utf8(logic::rulerLabel(t, major)),
                       juce::Rectangle<int>(std::max(static_cast<int>(x), 20) + 3, 0, 60, 12),
                       juce::Justification::centredLeft, true);
        } else {
            g.setColour(colourOf(Tok::edgeSoft));
            g.fillRect(juce::Rectangle<float>(x, 13.0f, 1.0f, 4.0f));
        }
    }
}

void SampleEditor::Wave::paintFades(juce::Graphics& g, int w, int h) {
    const auto& e = owner.edit;
    const auto v = owner.view();
    const int rate = owner.deps.rate;
    const auto curve = [&](std::int64_t from, std::int64_t to, bool fadeIn) {
        const double x0 = logic::frameToX(static_cast<double>(from), v, w);
        const double x1 = logic::frameToX(static_cast<double>(to), v, w);
        if (x0 >= x1) return;
        const int n = std::max(std::min(static_cast<int>(x1 - x0), 200), 8);
        juce::Path path;
        for (int i = 0; i <= n; ++i) {
            const double t = static_cast<double>(i) / n;
            const double tp = std::clamp(fadeIn ? t : 1.0 - t, 0.0, 1.0);
            const float x = static_cast<float>(x0 + t * (x1 - x0));
            const float y = static_cast<float>(22.0 + (1.0 - logic::fadeCurve(e.fadeShape, tp)) * (h - 26));
            if (i == 0)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
        }
        g.setColour(withAlphaByte(colourOf(Tok::text), 0xCC));
        g.strokePath(path, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    };
    const std::int64_t fi = logic::fadeFrames(e.fadeInMs, rate);
    const std::int64_t fo = logic::fadeFrames(e.fadeOutMs, rate);
    if (fi >= 1) curve(e.start, std::min(e.start + fi, e.end), true);
    if (fo >= 1) curve(std::max(e.end - fo, e.start), e.end, false);

    const auto tabs = logic::fadeTabPositions(e, rate, v, w);
    const auto tab = [&](double x, Zone zone) {
        const bool hot = hoverZone == zone || dragZone == zone;
        g.setColour(colourOf(hot ? Tok::textStrong : Tok::text));
        juce::Path tri;
        const float fx = static_cast<float>(x);
        tri.addTriangle(fx - 6.0f, 1.0f, fx + 6.0f, 1.0f, fx, 15.0f);
        g.fillPath(tri);
    };
    tab(tabs.fadeIn, Zone::FadeInTab);
    tab(tabs.fadeOut, Zone::FadeOutTab);
}

void SampleEditor::Wave::paintEdges(juce::Graphics& g, int w, int h) {
    const auto& e = owner.edit;
    const auto v = owner.view();
    const float handleRadius = static_cast<float>(std::min(7, Theme::instance().radiusXs));
    const auto edge = [&](std::int64_t frame, Zone zone, float d) {
        const float x = static_cast<float>(logic::frameToX(static_cast<double>(frame), v, w));
        const bool hot = hoverZone == zone || dragZone == zone;
        g.setColour(colourOf(hot ? Tok::textStrong : Tok::thumb));
        g.fillRect(juce::Rectangle<float>(x - 1.0f, 18.0f, 2.0f, static_cast<float>(h - 18)));
        const float hx = d > 0.0f ? x : x - 12.0f;
        g.fillRoundedRectangle(juce::Rectangle<float>(hx, static_cast<float>(h - 22), 12.0f, 14.0f), handleRadius);
        g.setColour(colourOf(Tok::waveBg));
        g.fillRect(juce::Rectangle<float>(x + d * 4.0f - 0.5f, static_cast<float>(h - 18), 1.0f, 6.0f));
        g.fillRect(juce::Rectangle<float>(x + d * 7.0f - 0.5f, static_cast<float>(h - 18), 1.0f, 6.0f));
    };
    edge(e.start, Zone::StartEdge, 1.0f);
    edge(e.end, Zone::EndEdge, -1.0f);
}

// ---- The overview strip ------------------------------------------------------------------

SampleEditor::Overview::Overview(SampleEditor& panel) : owner(&panel) {}

void SampleEditor::Overview::mouseMove(const juce::MouseEvent&) {
    setMouseCursor(kPanCursor);
}

void SampleEditor::Overview::mouseDown(const juce::MouseEvent& e) {
    owner->grabKeyboardFocus();
    const auto requested =
        logic::overviewPressView(static_cast<double>(e.getPosition().x), owner->view(), owner->totalFrames, getWidth());
    if (!(requested == owner->view())) owner->setView(requested.start, requested.length);
    pressViewStart = owner->viewStart;
}

void SampleEditor::Overview::mouseDrag(const juce::MouseEvent& e) {
    const auto requested = logic::overviewDragView(pressViewStart, e.position.x - e.mouseDownPosition.x, owner->view(),
                                                   owner->totalFrames, getWidth());
    owner->setView(requested.start, requested.length);
}

void SampleEditor::Overview::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    const auto requested =
        logic::overviewWheelView(e.position.x, wheel.deltaY, owner->view(), owner->totalFrames, getWidth());
    owner->setView(requested.start, requested.length);
}

void SampleEditor::Overview::paint(juce::Graphics& g) {
    const int W = getWidth();
    const int H = getHeight();
    if (W < 1 || H < 1) return;
    const float fw = static_cast<float>(W);
    const float fh = static_cast<float>(H);
    const float radius = std::min(fh / 2.0f, static_cast<float>(Theme::instance().radiusM));
    juce::Path clipShape;
    clipShape.addRoundedRectangle(0.0f, 0.0f, fw, fh, radius);
    g.reduceClipRegion(clipShape);
    g.setColour(colourOf(Tok::waveBg));
    g.fillRect(getLocalBounds());

    const auto& e = owner->edit;
    const auto src = owner->source();
    double gd = std::pow(10.0, e.gainDb / 20.0);
    if (e.normalize) {
        float peak = 0.0f;
        double rms = 0.0;
        logic::regionLevels(e, src, peak, rms);
        gd = logic::effectiveGain(e, peak);
    }
    const float scale = physicalScale(g);
    const double t = static_cast<double>(std::max<std::int64_t>(owner->totalFrames, 1));
    const juce::Colour accent = owner->accentColour();
    for (int px = 0; px < W; ++px) {
        const std::int64_t a = static_cast<std::int64_t>(std::floor(static_cast<double>(px) / W * t));
        const float m = logic::overviewColumnLevel(px, W, e, src, owner->dcOffset);
        const bool inside = a >= e.start && a < e.end;
        const double gain = inside ? gd : 1.0;
        const float half = 0.42f * fh * std::clamp(static_cast<float>(m * gain), 0.0f, 1.0f);
        const float top = fh / 2.0f - half;
        const float bottom = fh / 2.0f + half;
        const float x0 = snapPx(static_cast<float>(px), scale);
        const float x1 = snapPx(static_cast<float>(px + 1), scale);
        if (x1 <= x0) continue;
        const int alpha = inside ? 255 : static_cast<int>(std::lround(0.3 * 255));
        const float cap = std::clamp(bottom - top, 0.0f, 1.0f);
        g.setColour(withAlphaByte(accent, static_cast<int>(std::lround(alpha / 255.0 * 0.85 * 255.0))));
        g.fillRect(juce::Rectangle<float>(x0, top + cap, x1 - x0, bottom - top - cap));
        g.setColour(withAlphaByte(accent, alpha));
        g.fillRect(juce::Rectangle<float>(x0, top, x1 - x0, cap));
    }

    const float vx = static_cast<float>(owner->viewStart / t * W);
    const float vw = std::max(static_cast<float>(owner->viewLength / t * W), 4.0f);
    g.setColour(withAlphaByte(colourOf(Tok::waveBg), 0x73));
    if (vx > 0.0f) g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, vx, fh));
    if (vx + vw < fw) g.fillRect(juce::Rectangle<float>(vx + vw, 0.0f, fw - vx - vw, fh));
    if (!(vx <= 0.0f && vx + vw >= fw)) {
        g.setColour(colourOf(Tok::thumb));
        const float r = std::min({vw / 2.0f, (fh - 2.0f) / 2.0f, static_cast<float>(Theme::instance().radiusXs)});
        g.drawRoundedRectangle(vx, 1.0f, vw, fh - 2.0f, r, 1.0f);
    }
    g.setColour(colourOf(Tok::edge));
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(std::max(W - 1, 0)), static_cast<float>(std::max(H - 1, 0)),
                           radius, 1.0f);
}

}  // namespace tw6::ui::zovedit
