// The clip editor's scenes: a mono hit pushed into clipping (column mode,
// clip marks and a red readout), a stereo hit with fades and a trim, and
// the same stereo hit zoomed in until single frames show (trace mode), and a
// value being typed. The editor draws with the program's look-and-feel, as
// it does inside the main window.
#include <cmath>

#include "scenes/Scenes.h"
#include "ui/editor/clip/SampleEditor.h"
#include "ui/kit/T6LookAndFeel.h"
#include "ui/kit/Theme.h"

namespace {

using tw6::ui::zovedit::SampleEditor;
using tw6::ui::zovedit::SampleEditorDeps;

// A drum-like hit: silence, a sharp attack and a ringing decay.
std::vector<float> drumHit(int frames, int channels, float peak) {
    std::vector<float> pcm(static_cast<std::size_t>(frames * channels));
    const int onset = frames / 10;
    for (int f = onset; f < frames; ++f) {
        const float t = static_cast<float>(f - onset);
        const float body = std::exp(-t / 3500.0f) * std::sin(t * 0.045f);
        const float snap = std::exp(-t / 300.0f) * std::sin(t * 0.9f + 0.3f * std::sin(t * 0.013f));
        for (int c = 0; c < channels; ++c) {
            const float side = c == 0 ? 1.0f : 0.7f;
            pcm[static_cast<std::size_t>(f * channels + c)] = peak * side * (0.7f * body + 0.3f * snap);
        }
    }
    return pcm;
}

// The clip editor under the program's look-and-feel, which the main window
// hands down to everything inside it.
class Host : public juce::Component {
public:
    explicit Host(std::unique_ptr<SampleEditor> e) : editor(std::move(e)) {
        setLookAndFeel(&lookAndFeel);
        setSize(editor->getWidth(), editor->getHeight());
        addAndMakeVisible(*editor);
    }
    ~Host() override {
        editor.reset();
        setLookAndFeel(nullptr);
    }
    SampleEditor& clip() { return *editor; }

private:
    tw6::ui::widgets::T6LookAndFeel lookAndFeel;
    std::unique_ptr<SampleEditor> editor;
};

std::unique_ptr<SampleEditor> clipEditor(int channels, float peak, std::int64_t start, std::int64_t end) {
    SampleEditorDeps d;
    d.displayName = channels == 1 ? "Snare center 3" : "Room A snare 7";
    d.detail = "Hard";
    d.accent = tw6::ui::colourOf(tw6::ui::Tok::hue1).getARGB();
    d.pcm = drumHit(30000, channels, peak);
    d.channels = channels;
    d.rate = 44100;
    d.bits = 24;
    d.playbackStart = start;
    d.playbackEnd = end;
    auto editor = std::make_unique<SampleEditor>(std::move(d));
    editor->setSize(1280, 720);
    return editor;
}

const tw6::scenes::Registration kClipMono("clip-editor-mono", [] {
    auto e = clipEditor(1, 0.8f, 2500, 26000);
    auto edit = e->edit;
    edit.gainDb = 6.0;  // the attack goes over full scale
    edit.fadeOutMs = 120.0;
    e->commit(edit, "Gain");
    return std::make_unique<Host>(std::move(e));
});

const tw6::scenes::Registration kClipStereo("clip-editor-stereo", [] {
    auto e = clipEditor(2, 0.6f, 2800, 22000);
    auto edit = e->edit;
    edit.fadeInMs = 4.0;
    edit.fadeOutMs = 180.0;
    edit.fadeShape = 1;
    e->commit(edit, "Fade");
    return std::make_unique<Host>(std::move(e));
});

const tw6::scenes::Registration kClipTrace("clip-editor-stereo-trace", [] {
    auto e = clipEditor(2, 0.6f, 3010, 22000);
    e->setView(2980, 180);  // about seven pixels per frame: a trace with dots
    return std::make_unique<Host>(std::move(e));
});

// GAIN being typed into: the typed text stays where the value rests.
const tw6::scenes::Registration kClipTyping("clip-editor-typing", [] {
    auto host = std::make_unique<Host>(clipEditor(1, 0.6f, 2500, 26000));
    host->clip().gainField.showEditor();
    if (auto* field = host->clip().gainField.getCurrentTextEditor()) field->setText("-3.5", false);
    return host;
});

}  // namespace
