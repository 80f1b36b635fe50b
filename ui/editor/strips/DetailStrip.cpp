/*
 * Paints the facts of one sample, or a count of several, and turns clicks into callback calls.
 * paint chooses between three faces: the count text if there is one, a bare card when uid is 0,
 * and otherwise the full one-sample face. The full face measures a layout and stores its six zones
 * in the component, and hovers and clicks test those stored zones. A paint therefore has to come
 * between filling the fields and any useful mouse input. Geometry, hit order and label texts come
 * from the logic functions, which know nothing of the component.
 */
#include "ui/editor/strips/DetailStrip.h"

#include <algorithm>
#include <cstdio>

#include "ui/kit/Painters.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {

namespace {

juce::String text(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

// Unrounded on purpose: the layout functions add the padding and round up, so a box is not
// narrower than its text.
float widthIn(const TypeSpec& style, const std::string& s) { return widgets::textWidth(widgets::designFont(style), text(s)); }

constexpr float kPlaySide = 0.42f;  // the play triangle's side, as a share of the button

}  // namespace

DetailStrip::DetailStrip() {
    setName("Sample detail");
    setTitle("Sample detail");
}

// The test for whole thousands only picks the format, so 11025 goes through the decimal branch and
// reads "11.0k".
std::string DetailStrip::rateText(std::uint64_t rate) {
    if (rate % 1000 == 0) return std::to_string(rate / 1000) + "k";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(rate) / 1000.0);
    return std::string(buffer) + "k";
}

// The fonts and strings here must match those in paintToggle and paintField. The field names are
// measured after detailFieldText has upper-cased them and added the arrow; measuring the raw name
// would give a box too narrow for what is drawn.
logic::DetailLayout DetailStrip::measureLayout() const {
    logic::DetailLabelWidths w;
    w.polarity = widthIn(type::hitBtn, logic::kPolarityLabel);
    w.mute = widthIn(type::hitBtn, logic::kMuteLabel);
    w.solo = widthIn(type::hitBtn, logic::kSoloLabel);
    w.channelField = widthIn(type::dropChip, logic::detailFieldText(channelName));
    w.articulationField = widthIn(type::dropChip, logic::detailFieldText(articulationName));
    return logic::detailLayout(getWidth(), getHeight(), w);
}

// Rebuilds a layout from the last painted zones for the hit tests. The text boxes stay empty,
// which is enough because detailClickTarget and detailTooltipAt read only the six zones.
logic::DetailLayout DetailStrip::zones() const {
    logic::DetailLayout z;
    z.audition = auditionZone;
    z.channel = channelZone;
    z.articulation = articulationZone;
    z.polarity = polarityZone;
    z.mute = muteZone;
    z.solo = soloZone;
    return z;
}

void DetailStrip::paintToggle(juce::Graphics& g, juce::Rectangle<int> r, const char* label, bool on,
                              bool dimmed) const {
    const float k = dimmed ? 0.35f : 1.0f;
    // The cap at half the height, 17 for a 34 px box, keeps the corners from exceeding a full pill
    // shape.
    const float radius = static_cast<float>(std::min(r.getHeight() / 2, Theme::instance().radiusM));
    g.setColour(widgets::withAlphaScaled(colourOf(on ? Tok::accentWash : Tok::card), k));
    g.fillRoundedRectangle(r.toFloat(), radius);
    g.setColour(widgets::withAlphaScaled(colourOf(on ? Tok::accent : Tok::edge), k));
    // The half-pixel inset centres the 1 px stroke inside the box: at x 0 and width 80 the outline
    // runs from 0.5 to 79.5 and the stroke fills 0 to 80. Clamping at 0 keeps an empty box from
    // getting a negative size.
    g.drawRoundedRectangle(static_cast<float>(r.getX()) + 0.5f, static_cast<float>(r.getY()) + 0.5f,
                           static_cast<float>(std::max(r.getWidth() - 1, 0)),
                           static_cast<float>(std::max(r.getHeight() - 1, 0)), radius, 1.0f);
    g.setColour(widgets::withAlphaScaled(colourOf(on ? Tok::accent : Tok::text), k));
    g.setFont(widgets::designFont(type::hitBtn));
    g.drawText(juce::String::fromUTF8(label), r, juce::Justification::centred, false);
}

void DetailStrip::paintField(juce::Graphics& g, juce::Rectangle<int> r, const std::string& label) const {
    const float radius = static_cast<float>(std::min(10, Theme::instance().radiusM));
    g.setColour(colourOf(Tok::well));
    g.fillRoundedRectangle(r.toFloat(), radius);
    g.setColour(colourOf(Tok::edge));
    // The height 19 is the field box's 20 px less the 1 px stroke, so a change to
    // kDetailFieldHeight has to be made here too.
    g.drawRoundedRectangle(static_cast<float>(r.getX()) + 0.5f, static_cast<float>(r.getY()) + 0.5f,
                           static_cast<float>(std::max(r.getWidth() - 1, 0)), 19.0f, radius, 1.0f);
    g.setColour(colourOf(Tok::text));
    g.setFont(widgets::designFont(type::dropChip));
    g.drawText(text(label), r, juce::Justification::centred, false);
}

void DetailStrip::paint(juce::Graphics& g) {
    const Theme& theme = Theme::instance();
    widgets::paintCard(g, getLocalBounds().toFloat(), static_cast<float>(theme.radiusL), Tok::panel);
    // Repeats the content box of detailLayout, so that the count line can be placed without
    // measuring any labels.
    const int cw = std::max(getWidth() - 2 * logic::kDetailMarginX, 0);
    const int ch = std::max(getHeight() - 2 * logic::kDetailMarginY, 0);
    // The count takes priority over uid, and this branch returns before the zones are written.
    if (!selectionText.empty()) {
        g.setColour(colourOf(Tok::textStrong));
        g.setFont(widgets::designFont(type::laneName));
        g.drawText(text(selectionText), juce::Rectangle<int>(logic::kDetailMarginX, logic::kDetailMarginY, cw, ch),
                   juce::Justification::centredLeft, false);
        return;
    }
    if (uid == 0) return;

    const logic::DetailLayout l = measureLayout();
    // Stored before drawing so that clicks are tested against what is on screen, even if the names
    // or the size change before the next paint.
    auditionZone = l.audition;
    channelZone = l.channel;
    articulationZone = l.articulation;
    polarityZone = l.polarity;
    muteZone = l.mute;
    soloZone = l.solo;

    // Audition button with its play triangle.
    const float buttonRadius = static_cast<float>(std::min(17, theme.radiusM));
    const juce::Rectangle<float> a = l.audition.toFloat();
    g.setColour(colourOf(Tok::card));
    g.fillRoundedRectangle(a, buttonRadius);
    g.setColour(colourOf(Tok::edge));
    // 33 is kDetailButton less the stroke's 1 px, as in the toggles' outline.
    g.drawRoundedRectangle(a.getX() + 0.5f, a.getY() + 0.5f, 33.0f, 33.0f, buttonRadius, 1.0f);
    // For the 34 px button the side is 0.42 * 34 = 14.28 px. The triangle fills a square of that
    // side centred in the button, with its point at the middle of the right edge.
    const float s = kPlaySide * std::min(a.getWidth(), a.getHeight());
    const float x0 = a.getCentreX() - s / 2.0f;
    const float y0 = a.getCentreY() - s / 2.0f;
    juce::Path play;
    play.addTriangle(x0, y0, x0 + s, y0 + s / 2.0f, x0, y0 + s);
    g.setColour(colourOf(Tok::text));
    g.fillPath(play);

    // Polarity is drawn off and dimmed whatever the sample, matching the click test, which gives
    // it no action.
    paintToggle(g, l.polarity, logic::kPolarityLabel, false, true);
    paintToggle(g, l.mute, logic::kMuteLabel, muted, false);
    paintToggle(g, l.solo, logic::kSoloLabel, soloed, false);

    g.setColour(colourOf(Tok::textStrong));
    g.setFont(widgets::designFont(type::laneName));
    g.drawText(text(name), l.nameBox, juce::Justification::centredLeft, true);

    paintField(g, l.channel, logic::detailFieldText(channelName));
    paintField(g, l.articulation, logic::detailFieldText(articulationName));

    g.setColour(colourOf(Tok::textDim));
    g.setFont(widgets::designFont(type::microSm));
    g.drawText(text(formatText), l.formatBox, juce::Justification::centredLeft, true);

    g.setColour(colourOf(Tok::text));
    g.setFont(widgets::designFont(type::statValue));
    g.drawText(text(logic::detailReadoutText(powerDb, gainDb, tuneSemitones)), l.readoutBox,
               juce::Justification::centredLeft, true);
}

void DetailStrip::mouseMove(const juce::MouseEvent& e) {
    // Set on every move, so leaving the polarity or audition zone replaces the old tip with an
    // empty one.
    setTooltip(text(logic::detailTooltipAt(zones(), e.getPosition())));
}

void DetailStrip::mouseUp(const juce::MouseEvent& e) { clickAt(e.getPosition()); }

void DetailStrip::clickAt(juce::Point<int> at) {
    // The zones outlive the sample they were painted for, so this test is what stops a click from
    // reporting uid 0.
    if (uid == 0) return;
    // An empty std::function throws when called. These flags keep detailClickTarget from returning
    // a target whose callback is unset, which is why the cases below call without checking.
    const logic::DetailCallbacks callbacks{onAudition != nullptr, onField != nullptr, onMute != nullptr,
                                           onSolo != nullptr};
    // Copies: a callback may refill or repaint the strip before it returns.
    const std::uint64_t shown = uid;
    switch (logic::detailClickTarget(zones(), at, callbacks)) {
        case logic::DetailTarget::Audition: onAudition(shown); break;
        case logic::DetailTarget::Channel: onField(shown, 'l'); break;
        case logic::DetailTarget::Articulation: onField(shown, 'a'); break;
        // Passes the wanted state, not the current one. The strip leaves its own flag alone, so
        // the button changes only once the owner has refilled the field and repainted.
        case logic::DetailTarget::Mute: onMute(shown, !muted); break;
        case logic::DetailTarget::Solo: onSolo(shown, !soloed); break;
        case logic::DetailTarget::Polarity:
        case logic::DetailTarget::None: break;
    }
}

std::unique_ptr<juce::AccessibilityHandler> DetailStrip::createAccessibilityHandler() {
    // JUCE reads out the title set in the constructor as the name of this group.
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

}  // namespace tw6::ui::zovedit
