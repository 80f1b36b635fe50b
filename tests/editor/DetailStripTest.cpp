// The detail strip: its readout and field texts, the geometry of the
// one-sample face at a roomy and a cramped size, which zone a release lands
// in (order, overlaps, missing callbacks, the inert polarity box), hover
// tooltips, and one click through a mounted overlay that changes the library.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/EditorFixtures.h"
#include "ui/GuiTestSupport.h"
#include "ui/editor/strips/DetailStrip.h"
#include "ui/editor/strips/DetailStripLayout.h"
#include "ui/kit/Theme.h"

namespace tw6::ui::zovedit {
namespace {

namespace lg = logic;
using R = juce::Rectangle<int>;

// The readout writes a negative gain or tune with this UTF-8 minus sign (U+2212), while the power
// figure keeps the ASCII hyphen. The expected texts below therefore mix the two on purpose.
const std::string kMinus = "\xe2\x88\x92";

TEST(DetailStripTexts, ReadoutLine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double level, gain, tune;
        std::string text;
    };
    // Gain and tune round ties differently: a gain of 6.25 prints as 6.2, whereas a tune of 2.5
    // becomes 3 and -0.5 becomes -1. Expectations for one column can't be carried over to the
    // other.
    const Case cases[] = {
        {0.25, -1.5, 2.0, "PWR -12.0 dB   GAIN " + kMinus + "1.5 dB   TUNE 2 st"},
        {0.0, 0.0, 0.0, "PWR -120.0 dB   GAIN 0.0 dB   TUNE 0 st"},
        // The gain's sign comes from the unrounded value; the tune's only
        // when the rounded magnitude is not 0.
        {1.0, -0.04, -0.4, "PWR 0.0 dB   GAIN " + kMinus + "0.0 dB   TUNE 0 st"},
        {1.0, 0.04, -2.6, "PWR 0.0 dB   GAIN 0.0 dB   TUNE " + kMinus + "3 st"},
        {1.0, 6.25, 2.5, "PWR 0.0 dB   GAIN 6.2 dB   TUNE 3 st"},  // halves away from zero
        {1.0, 0.0, -0.5, "PWR 0.0 dB   GAIN 0.0 dB   TUNE " + kMinus + "1 st"},
        {1.0, nan, nan, "PWR 0.0 dB   GAIN nan dB   TUNE nan st"},  // no integer conversion of a NaN
    };
    for (const Case& c : cases) {
        // The readout takes decibels, so the linear level is converted first. 0.25 gives 20 *
        // log10(0.25) = -12.04, shown as -12.0. The 1e-6 floor turns a level of 0 into -120
        // instead of the minus infinity that log10(0) returns.
        const double power = 20.0 * std::log10(std::max(c.level, 1e-6));
        EXPECT_EQ(lg::detailReadoutText(power, c.gain, c.tune), c.text) << c.level << " " << c.gain << " " << c.tune;
    }
}

TEST(DetailStripTexts, FieldBoxesAndWidths) {
    // The name is upper-cased and followed by a space and a down arrow. An empty name still yields
    // the space and the arrow, so the box is never without text.
    EXPECT_EQ(lg::detailFieldText("Room A"), "ROOM A \xe2\x96\xbe");
    EXPECT_EQ(lg::detailFieldText(""), " \xe2\x96\xbe");
    EXPECT_EQ(lg::detailToggleWidth(30.2f), 59);  // ceil(30.2 + 28)
    // A whole-number width must not gain a pixel from the rounding up: 30.0 + 28 stays 58.
    EXPECT_EQ(lg::detailToggleWidth(30.0f), 58);
    EXPECT_EQ(lg::detailFieldWidth(50.3f), 75);  // ceil(50.3) + 24
}

// Text widths in the order polarity, mute, solo, channel, articulation. They give the natural
// sizes both layout tests expect: toggles 9 + 28 = 37, ceil(31.5 + 28) = 60 and 59, field boxes 51
// + 24 = 75 and 60 + 24 = 84.
const lg::DetailLabelWidths kWidths{9.0f, 31.5f, 30.2f, 50.3f, 60.0f};

TEST(DetailStripLayout, RoomyStrip) {
    // The toggles are packed from the right edge of the content at 1250: solo starts at 1250 - 59
    // = 1191, mute at 1191 - 8 - 60 = 1123, polarity at 1123 - 8 - 37 = 1078. The readouts fill
    // what is left, from 396 to 12 px before polarity.
    const lg::DetailLayout l = lg::detailLayout(1260, 56, kWidths);
    const std::pair<const char*, std::pair<R, R>> cases[] = {
        {"content", {l.content, R(10, 6, 1240, 44)}},
        {"audition", {l.audition, R(10, 11, 34, 34)}},
        {"solo", {l.solo, R(1191, 11, 59, 34)}},
        {"mute", {l.mute, R(1123, 11, 60, 34)}},
        {"polarity", {l.polarity, R(1078, 11, 37, 34)}},
        {"name", {l.nameBox, R(54, 6, 338, 22)}},
        {"channel", {l.channel, R(54, 29, 75, 20)}},
        {"articulation", {l.articulation, R(135, 29, 84, 20)}},
        {"format", {l.formatBox, R(229, 28, 159, 22)}},
        {"readouts", {l.readoutBox, R(396, 6, 670, 44)}},
    };
    for (const auto& [what, rects] : cases) EXPECT_EQ(rects.first, rects.second) << what;
}

TEST(DetailStripLayout, CrampedStripKeepsNaturalZones) {
    // cw = 30: the audition zone stays 34 square and moves left by 2; every
    // slot is 0 wide, so the toggles and field boxes keep their natural
    // widths centred on their empty slots and overlap.
    const lg::DetailLayout l = lg::detailLayout(50, 56, kWidths);
    // The empty toggle and field slots lie at x = 40, and halves round down: solo starts at 40 -
    // 29 = 11, polarity at 40 - 18 = 22, and articulation at 40 - 42 = -2, outside the strip. The
    // name, format and readout boxes have no natural width to keep and shrink to 0.
    const std::pair<const char*, std::pair<R, R>> cases[] = {
        {"audition", {l.audition, R(8, 11, 34, 34)}},
        {"solo", {l.solo, R(11, 11, 59, 34)}},
        {"mute", {l.mute, R(10, 11, 60, 34)}},
        {"polarity", {l.polarity, R(22, 11, 37, 34)}},
        {"name", {l.nameBox, R(40, 6, 0, 22)}},
        {"channel", {l.channel, R(3, 29, 75, 20)}},
        {"articulation", {l.articulation, R(-2, 29, 84, 20)}},
        {"format", {l.formatBox, R(44, 28, 0, 22)}},
        {"readouts", {l.readoutBox, R(44, 6, 0, 44)}},
    };
    for (const auto& [what, rects] : cases) EXPECT_EQ(rects.first, rects.second) << what;

    // Nothing at all: still no negative sizes where a text is drawn.
    const lg::DetailLayout none = lg::detailLayout(0, 0, kWidths);
    // The margins still place the origin at (10, 6), but subtracting them from a zero size is
    // clamped at 0.
    EXPECT_EQ(none.content, R(10, 6, 0, 0));
    EXPECT_EQ(none.nameBox.getWidth(), 0);
    EXPECT_EQ(none.formatBox.getWidth(), 0);
    EXPECT_EQ(none.readoutBox.getWidth(), 0);
}

TEST(DetailStripLayout, ClickTargetsInOrder) {
    using T = lg::DetailTarget;
    const lg::DetailLayout roomy = lg::detailLayout(1260, 56, kWidths);
    const lg::DetailLayout cramped = lg::detailLayout(50, 56, kWidths);
    // Channel and articulation share one field callback, and polarity has no flag because it
    // requests nothing. The variants below clear only the first flag (audition) or the third
    // (mute).
    const lg::DetailCallbacks all{true, true, true, true};
    const lg::DetailCallbacks noAudition{false, true, true, true};
    const lg::DetailCallbacks noMute{true, true, false, true};
    struct Case {
        const char* what;
        const lg::DetailLayout* zones;
        juce::Point<int> at;
        lg::DetailCallbacks callbacks;
        T target;
    };
    // Zones include their left and top edges and exclude the right and bottom ones: solo ends at
    // (1250, 45), so (1249, 44) is its last pixel. In the cramped strip the cases fix the order as
    // audition before polarity, channel before articulation and the toggles, then polarity, mute,
    // solo. A zone whose callback is missing lets the click reach the next one, but polarity still
    // takes it.
    const Case cases[] = {
        {"audition", &roomy, {27, 28}, all, T::Audition},
        {"audition's left edge is inside", &roomy, {10, 11}, all, T::Audition},
        {"audition's right edge is outside", &roomy, {44, 28}, all, T::None},
        {"channel box", &roomy, {60, 30}, all, T::Channel},
        {"articulation box", &roomy, {200, 48}, all, T::Articulation},
        {"below the articulation box", &roomy, {200, 49}, all, T::None},
        {"polarity", &roomy, {1090, 20}, all, T::Polarity},
        {"mute", &roomy, {1130, 20}, all, T::Mute},
        {"solo", &roomy, {1249, 44}, all, T::Solo},
        {"name line", &roomy, {100, 10}, all, T::None},
        {"readouts", &roomy, {600, 28}, all, T::None},
        // Overlaps of the cramped strip: the earlier zone wins.
        {"audition over the toggles", &cramped, {30, 20}, all, T::Audition},
        {"without an audition callback the click falls through", &cramped, {30, 20}, noAudition, T::Polarity},
        {"channel box over the toggles", &cramped, {50, 30}, all, T::Channel},
        {"polarity swallows mute and solo", &cramped, {50, 20}, all, T::Polarity},
        {"mute past polarity", &cramped, {65, 20}, all, T::Mute},
        {"solo past mute", &cramped, {69, 20}, all, T::Mute},
        {"solo when mute has no callback", &cramped, {69, 20}, noMute, T::Solo},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lg::detailClickTarget(*c.zones, c.at, c.callbacks), c.target) << c.what;

    // Tooltips resolve overlaps the other way round from clicks: at (30, 20) a click goes to
    // audition while the tip is polarity's. At x = 15 the point is left of polarity, which starts
    // at 22, so audition's tip shows even though mute and solo also cover it.
    EXPECT_EQ(lg::detailTooltipAt(cramped, {30, 20}), lg::kPolarityTip);  // polarity before audition
    EXPECT_EQ(lg::detailTooltipAt(cramped, {15, 20}), lg::kAuditionTip);
    EXPECT_EQ(lg::detailTooltipAt(roomy, {600, 28}), "");
}

// A strip of one sample, painted once so that its zones are laid out.
struct Recorded {
    std::vector<std::string> calls;
};

// Nothing is painted here. A test has to call paintToImage itself before it uses the zones, which
// are empty until then.
std::unique_ptr<DetailStrip> oneSampleStrip(Recorded& r, int w = 900) {
    auto s = std::make_unique<DetailStrip>();
    s->setSize(w, 56);
    s->uid = 7;
    s->name = "Snare center 3";
    s->channelName = "Direct";
    s->articulationName = "Center";
    s->formatText = "44.1k \xc2\xb7 24-bit \xc2\xb7 1 mic";
    // Starting muted makes a click on mute ask for "off", which shows that the callback receives
    // the wanted state and not the current one.
    s->muted = true;
    s->onAudition = [&r](std::uint64_t uid) { r.calls.push_back("audition " + std::to_string(uid)); };
    s->onField = [&r](std::uint64_t uid, char f) { r.calls.push_back(std::string("field ") + f + std::to_string(uid)); };
    s->onMute = [&r](std::uint64_t uid, bool on) { r.calls.push_back("mute " + std::to_string(uid) + (on ? " on" : " off")); };
    s->onSolo = [&r](std::uint64_t uid, bool on) { r.calls.push_back("solo " + std::to_string(uid) + (on ? " on" : " off")); };
    return s;
}

juce::Point<int> centre(const R& r) { return r.getCentre(); }

TEST(DetailStrip, PaintLaysOutZonesAndClicksRequest) {
    Recorded r;
    auto s = oneSampleStrip(r);
    EXPECT_TRUE(s->muteZone.isEmpty());  // nothing before the first paint
    s->clickAt({450, 28});
    EXPECT_TRUE(r.calls.empty());

    (void)test::paintToImage(*s);
    // The expected zones come from the strip's own measurement, since text widths depend on the
    // fonts available and fixed pixel numbers would not hold everywhere.
    const lg::DetailLayout l = s->measureLayout();
    EXPECT_EQ(s->auditionZone, l.audition);
    EXPECT_EQ(s->channelZone, l.channel);
    EXPECT_EQ(s->articulationZone, l.articulation);
    EXPECT_EQ(s->polarityZone, l.polarity);
    EXPECT_EQ(s->muteZone, l.mute);
    EXPECT_EQ(s->soloZone, l.solo);
    // Zones measured in the strip's fonts: toggles and boxes at their natural widths.
    EXPECT_GT(s->channelZone.getWidth(), 24);
    // 24 and 28 are the paddings alone, so a larger width proves that the text was really
    // measured.
    EXPECT_GT(s->soloZone.getWidth(), 28);

    // Six releases lead to five requests, because the polarity box stays silent. The field
    // callback tells its two boxes apart by a letter: l for channel, a for articulation.
    for (const R& zone : {s->auditionZone, s->channelZone, s->articulationZone, s->polarityZone, s->muteZone,
                          s->soloZone})
        s->mouseUp(test::mouseAt(*s, centre(zone).toFloat()));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"audition 7", "field l7", "field a7", "mute 7 off", "solo 7 on"}));

    // The strip shows a count now: the old zones stay, but clicks do nothing.
    r.calls.clear();
    // A uid of 0 means that no single sample is shown. Clicks must check it, because the zones of
    // the last one-sample paint remain in place and would still match.
    s->uid = 0;
    s->selectionText = "3 selected";
    (void)test::paintToImage(*s);
    EXPECT_EQ(s->muteZone, l.mute);
    s->clickAt(centre(l.mute));
    s->clickAt(centre(l.audition));
    EXPECT_TRUE(r.calls.empty());

    // A missing callback is passed over, never called.
    s->uid = 7;
    // At this width no other zone lies under audition, so the click has nothing to fall through
    // to.
    s->onAudition = nullptr;
    s->clickAt(centre(l.audition));
    EXPECT_TRUE(r.calls.empty());
}

TEST(DetailStrip, TooltipsFollowThePointer) {
    Recorded r;
    auto s = oneSampleStrip(r);
    (void)test::paintToImage(*s);
    s->mouseMove(test::mouseAt(*s, centre(s->polarityZone).toFloat()));
    EXPECT_EQ(s->getTooltip(), juce::String::fromUTF8(lg::kPolarityTip));
    s->mouseMove(test::mouseAt(*s, centre(s->auditionZone).toFloat()));
    EXPECT_EQ(s->getTooltip(), juce::String::fromUTF8(lg::kAuditionTip));
    s->mouseMove(test::mouseAt(*s, centre(s->muteZone).toFloat()));
    // Moving onto a zone without a tip must clear the previous text; otherwise audition's tip
    // would linger over mute.
    EXPECT_EQ(s->getTooltip(), "");
    s->mouseMove(test::mouseAt(*s, centre(s->polarityZone).toFloat()));
    // All callbacks are set here, so the silence comes from the polarity box itself and not from a
    // missing handler.
    s->mouseUp(test::mouseAt(*s, centre(s->polarityZone).toFloat()));
    EXPECT_TRUE(r.calls.empty());
}

TEST(DetailStrip, TogglesShowTheirState) {
    Recorded r;
    auto s = oneSampleStrip(r);
    s->muted = true;
    s->soloed = false;
    const juce::Image image = test::paintToImage(*s);
    // Samples 4 px in from the left at mid-height, which lies in the toggle's padding and so
    // avoids the label and the corners.
    const auto fillAt = [&image](const R& zone) { return image.getPixelAt(zone.getX() + 4, zone.getCentreY()); };
    const juce::Colour panel = colourOf(Tok::panel);
    // The fills can be translucent, so the expected colour is composed over the panel first. The
    // tolerance absorbs blending differences.
    EXPECT_TRUE(test::near(fillAt(s->muteZone), panel.overlaidWith(colourOf(Tok::accentWash)), 4));
    EXPECT_TRUE(test::near(fillAt(s->soloZone), panel.overlaidWith(colourOf(Tok::card)), 4));
    // The polarity box is dimmed: its card shows less than the solo box's.
    EXPECT_FALSE(test::near(fillAt(s->polarityZone), fillAt(s->soloZone), 2));
}

TEST(DetailStrip, ClickThroughTheOverlayChangesTheSample) {
    auto o = test::overlayOn(test::spreadLibrary(12, 2, 2, 3));
    auto& m = o->model();
    m.selection = {3};
    // The selection is set directly on the model, so the strip learns of it only through this
    // refresh.
    o->refreshVisible();
    DetailStrip& strip = o->detailStrip;
    ASSERT_EQ(strip.uid, 3u);
    (void)test::paintToImage(strip);
    // Without a painted zone the release below would miss, and the test would fail for the wrong
    // reason.
    ASSERT_FALSE(strip.muteZone.isEmpty());

    strip.mouseUp(test::mouseAt(strip, centre(strip.muteZone).toFloat()));
    EXPECT_TRUE(m.chips[m.liveIndex.at(3)].mute);
    EXPECT_TRUE(strip.muted);  // refreshed by the overlay

    // Kept both to compute the next channel, which wraps from the last to the first, and to check
    // the undo.
    const std::uint32_t before = m.chips[m.liveIndex.at(3)].channel;
    (void)test::paintToImage(strip);
    strip.mouseUp(test::mouseAt(strip, centre(strip.channelZone).toFloat()));
    EXPECT_EQ(m.chips[m.liveIndex.at(3)].channel, (before + 1) % m.channels.size());
    // The strip's text has to follow the model without the test asking for another refresh.
    EXPECT_EQ(strip.channelName, m.channels[m.chips[m.liveIndex.at(3)].channel].name);

    // One undo step must take back the whole channel change.
    o->undoManager().undo();
    EXPECT_EQ(m.chips[m.liveIndex.at(3)].channel, before);
}

TEST(DetailStrip, AccessibleAsAGroup) {
    DetailStrip s;
    // The handler refers to the strip, so it is declared after it and destroyed first.
    auto handler = s.createAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::group);
    EXPECT_EQ(s.getName(), "Sample detail");
    EXPECT_EQ(s.getTitle(), "Sample detail");
}

}  // namespace
}  // namespace tw6::ui::zovedit
