// Scenes of the detail strip and the session hits axis: every face of the
// strip (one sample at full and cramped widths, a count, nothing), and the
// axis at zoom 1, and zoomed and scrolled.
#include "scenes/Scenes.h"
#include "ui/editor/strips/DetailStrip.h"
#include "ui/editor/strips/SessionHitsAxis.h"

namespace {

using tw6::ui::zovedit::DetailStrip;
using tw6::ui::zovedit::SessionHitsAxis;

// Children stacked top to bottom on the window's background, 10 px apart.
class Stack : public juce::Component {
public:
    void add(std::unique_ptr<juce::Component> c) {
        addAndMakeVisible(*c);
        items.push_back(std::move(c));
    }
    void paint(juce::Graphics& g) override { g.fillAll(tw6::ui::colourOf(tw6::ui::Tok::bg)); }
    void layout(int width) {
        int y = 10;
        for (auto& c : items) {
            c->setTopLeftPosition(10, y);
            y += c->getHeight() + 10;
        }
        setSize(width, y);
    }
    std::vector<std::unique_ptr<juce::Component>> items;
};

std::unique_ptr<DetailStrip> strip(int width) {
    auto s = std::make_unique<DetailStrip>();
    s->setSize(width, 56);
    return s;
}

std::unique_ptr<DetailStrip> oneSample(int width, const std::string& name, bool muted, bool soloed) {
    auto s = strip(width);
    s->uid = 3;
    s->name = name;
    s->channelName = "Room A";
    s->articulationName = "Center";
    s->formatText = DetailStrip::rateText(44100) + " \xc2\xb7 24-bit \xc2\xb7 2 mics";
    s->powerDb = -12.04;
    s->gainDb = -1.5;
    s->tuneSemitones = 2.0;
    s->muted = muted;
    s->soloed = soloed;
    return s;
}

const tw6::scenes::Registration kDetailFaces("detail-strip-faces", [] {
    auto stack = std::make_unique<Stack>();
    stack->add(oneSample(1260, "Snare center 3", true, false));
    stack->add(oneSample(1260, "Snare rimshot 12", false, true));
    stack->add(oneSample(620, "A very long sample name that cannot fit in its box at all", false, false));
    stack->add(oneSample(360, "Cramped", true, true));
    stack->add(oneSample(50, "Tiny", false, false));
    auto count = strip(1260);
    count->selectionText = "4 selected";
    stack->add(std::move(count));
    stack->add(strip(1260));
    stack->layout(1280);
    return stack;
});

std::unique_ptr<SessionHitsAxis> axis(int width, int contentWidth, int scrollX, std::vector<double> fractions) {
    auto a = std::make_unique<SessionHitsAxis>();
    a->setSize(width, 32);
    a->contentWidth = contentWidth;
    a->scrollX = scrollX;
    a->boundaryFractions = std::move(fractions);
    return a;
}

// The axis as the editor shows it under its canvas: the canvas content is as
// wide as the view, or wider when zoomed, and scrolled no further than its end.
const tw6::scenes::Registration kAxis("hits-axis", [] {
    const std::vector<double> four = {32 / 127.0, 64 / 127.0, 96 / 127.0};
    auto stack = std::make_unique<Stack>();
    stack->add(axis(1260, 1260, 0, four));
    stack->add(axis(1260, 1260, 0, {}));                            // one dynamic group: marks only
    stack->add(axis(1260, 1260, 0, {112 / 127.0}));                 // 0 dB pulled in at the right edge
    stack->add(axis(1260, 2520, 1260, {64 / 127.0, 112 / 127.0}));  // zoomed 2x, scrolled to the end
    stack->add(axis(1260, 5040, 1900, {64 / 127.0, 112 / 127.0}));  // zoomed 4x and scrolled
    stack->layout(1280);
    return stack;
});

}  // namespace
