// The clip editor's rules one by one: the opening clamp, the commit clamp,
// the typed fields, the texts, the view clamps, the waveform's hit zones,
// snapping and display values, the overview mapping, the key table and the
// playhead of a running audition.
#include "ui/editor/clip/ClipEditLogic.h"

#include "editing/AudioValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::lib::trim::SampleSource;

const std::string kMinus = "\xe2\x88\x92";

SampleEdit region(std::int64_t start, std::int64_t end) {
    SampleEdit e;
    e.start = start;
    e.end = end;
    return e;
}

TEST(ClipEditLogic, OpeningFitsTheStoredRangeIntoTheSource) {
    struct Case {
        std::int64_t total, storedStart, storedEnd, start, end;
    };
    const Case cases[] = {
        {10000, 1000, 5000, 1000, 5000},  // as stored
        {10000, 0, 0, 0, 10000},          // no stored end: the whole source
        {10000, -1, 5000, 0, 5000},       // a negative start becomes 0
        {10000, 7000, 5000, 4999, 5000},  // a start past the end becomes end - 1
        {10000, 0, 20000, 0, 10000},      // an end past the source is cut
        {0, 0, 0, 0, 0},                  // no audio at all
    };
    for (const auto& c : cases) {
        const SampleEdit e = initialClipEdit(c.total, c.storedStart, c.storedEnd);
        EXPECT_EQ(e.start, c.start) << c.storedStart << ".." << c.storedEnd;
        EXPECT_EQ(e.end, c.end) << c.storedStart << ".." << c.storedEnd;
        EXPECT_EQ(e.fadeInMs, 0.0);
        EXPECT_EQ(e.gainDb, 0.0);
        EXPECT_FALSE(e.normalize || e.reverse || e.removeDc);
    }
}

TEST(ClipEditLogic, FormatLineNamesRateDepthChannelsDurationAndGroup) {
    const std::string dot = "  \xc2\xb7  ";
    EXPECT_EQ(formatLine(44100, 24, 2, 44100, ""), "44.1 kHz" + dot + "24-bit" + dot + "stereo" + dot + "1000.0 ms");
    EXPECT_EQ(formatLine(48000, 16, 1, 4800, "Soft"), "48 kHz" + dot + "16-bit" + dot + "mono" + dot + "100.0 ms" + dot + "Soft");
    EXPECT_EQ(formatLine(22050, 32, 3, 0, ""), "22.1 kHz" + dot + "32-bit" + dot + "3 ch" + dot + "0.0 ms");
    EXPECT_EQ(formatLine(0, 16, 1, 100, ""), "0 kHz" + dot + "16-bit" + dot + "mono" + dot + "0.0 ms");
}

TEST(ClipEditLogic, CommitClampTable) {
    struct Case {
        SampleEdit in;
        std::int64_t total;
        std::int64_t start, end;
        double fadeIn, fadeOut;
    };
    SampleEdit fades = region(10, 20);
    fades.fadeInMs = -3.0;
    fades.fadeOutMs = 2500.0;
    SampleEdit nanFade = region(10, 20);
    nanFade.fadeInMs = std::nan("");
    const Case cases[] = {
        {region(-5, 20), 100, 0, 20, 0, 0},      // negative start
        {region(30, 30), 100, 30, 31, 0, 0},     // end at the start
        {region(30, 10), 100, 30, 31, 0, 0},     // end before the start
        {region(10, 500), 100, 10, 100, 0, 0},   // end beyond the source
        {region(150, 500), 100, 99, 100, 0, 0},  // start beyond the source
        {region(0, 0), 0, 0, 1, 0, 0},           // a source without frames
        {fades, 100, 10, 20, 0.0, 2000.0},       // fades held within [0, 2000]
        {nanFade, 100, 10, 20, 0.0, 0.0},        // a NaN fade reads 0
    };
    for (const auto& c : cases) {
        const SampleEdit e = clampEdit(c.in, c.total);
        EXPECT_EQ(e.start, c.start) << c.in.start << ".." << c.in.end;
        EXPECT_EQ(e.end, c.end) << c.in.start << ".." << c.in.end;
        EXPECT_EQ(e.fadeInMs, c.fadeIn);
        EXPECT_EQ(e.fadeOutMs, c.fadeOut);
    }
    SampleEdit rest = region(0, 10);
    rest.gainDb = 7.0;
    rest.fadeShape = kFadeExponential;
    rest.channelMode = kChannelsMono;
    rest.reverse = rest.removeDc = rest.normalize = true;
    EXPECT_EQ(clampEdit(rest, 100), rest);
}

TEST(ClipEditLogic, OnlyProcessingChangesAudioNotTheShapeOrTrim) {
    SampleEdit e = region(5, 50);
    EXPECT_FALSE(changesAudio(e));
    e.fadeShape = kFadeLinear;
    EXPECT_FALSE(changesAudio(e));
    for (int which = 0; which < 7; ++which) {
        SampleEdit c = region(5, 50);
        if (which == 0) c.fadeInMs = 1;
        if (which == 1) c.fadeOutMs = 1;
        if (which == 2) c.gainDb = -0.1;
        if (which == 3) c.normalize = true;
        if (which == 4) c.reverse = true;
        if (which == 5) c.removeDc = true;
        if (which == 6) c.channelMode = kChannelsSwap;
        EXPECT_TRUE(changesAudio(c)) << which;
    }
}

TEST(ClipEditLogic, AppliedAudioKeepsTheRecordingAroundTheRenderedRegion) {
    std::vector<float> pcm(200);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.25f;
    const SampleSource src{pcm.data(), 100, 2, 1000};
    SampleEdit trimOnly = region(10, 20);
    EXPECT_TRUE(appliedAudio(trimOnly, src).empty());
    SampleEdit louder = region(10, 20);
    louder.gainDb = 20.0 * std::log10(2.0);
    const auto out = appliedAudio(louder, src);
    ASSERT_EQ(out.size(), pcm.size());
    EXPECT_FLOAT_EQ(out[2 * 9], 0.25f);
    EXPECT_NEAR(out[2 * 10], 0.5f, 1e-5);
    EXPECT_NEAR(out[2 * 19 + 1], 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(out[2 * 20], 0.25f);
    SampleEdit outside = louder;
    outside.end = 150;  // not usable: past the source
    EXPECT_TRUE(appliedAudio(outside, src).empty());
    EXPECT_TRUE(appliedAudio(louder, SampleSource{nullptr, 0, 2, 1000}).empty());
}

TEST(ClipEditLogic, FieldParsingTable) {
    struct Case {
        const char* text;
        double fade, threshold, gain;
    };
    const std::string minus40 = kMinus + "40 dB";
    const Case cases[] = {
        {"2500", 2500.0, 0.0, 24.0},
        {"12.5 ms", 12.5, 0.0, 12.5},
        {"-5", 5.0, -5.0, -5.0},        // a fade keeps no minus sign
        {"-40", 40.0, -40.0, -24.0},
        {"abc", 0.0, 0.0, 0.0},          // nothing readable reads 0
        {"", 0.0, 0.0, 0.0},
        {"50", 50.0, 0.0, 24.0},
        {"-200", 200.0, -120.0, -24.0},
        {"1.27", 1.27, 0.0, 1.27},       // not rounded
        {"-30 dB", 30.0, -30.0, -24.0},
        {"4-0", 40.0, 0.0, 4.0},         // a minus sign after digits ends the number
        {"..", 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(parseFadeField(c.text), c.fade) << c.text;
        EXPECT_DOUBLE_EQ(thresholdFromField(c.text), c.threshold) << c.text;
        EXPECT_DOUBLE_EQ(gainFromField(c.text), c.gain) << c.text;
    }
    // The fields' own minus sign reads like the ASCII one.
    EXPECT_DOUBLE_EQ(thresholdFromField(minus40), -40.0);
    EXPECT_DOUBLE_EQ(gainFromField(kMinus + "3.5 dB"), -3.5);
    EXPECT_DOUBLE_EQ(parseFadeField(kMinus + "3.5"), 3.5);
}

TEST(ClipEditLogic, ValueTexts) {
    EXPECT_EQ(fadeText(2000.0), "2000.0 ms");
    EXPECT_EQ(fadeText(0.5), "0.5 ms");
    EXPECT_EQ(gainText(0.0), "+0.0 dB");
    EXPECT_EQ(gainText(1.27), "+1.3 dB");
    EXPECT_EQ(gainText(-6.0), kMinus + "6.0 dB");
    EXPECT_EQ(thresholdText(-60.0), kMinus + "60 dB");
    EXPECT_EQ(thresholdText(-40.5), kMinus + "40.5 dB");
    EXPECT_EQ(thresholdText(0.0), "0 dB");
    EXPECT_EQ(dbText(1.0), "+0.0 dB");
    EXPECT_EQ(dbText(0.5), kMinus + "6.0 dB");
    EXPECT_EQ(dbText(0.0), kMinus + "\xe2\x88\x9e dB");
    EXPECT_EQ(dbText(1e-9), kMinus + "\xe2\x88\x9e dB");
    EXPECT_EQ(gainStep(6.04), 6.0);
    EXPECT_EQ(gainStep(-0.05), -0.1);  // halves away from zero
}

TEST(ClipEditLogic, CloseTexts) {
    EXPECT_EQ(closeQuestionText("Snare 1"),
              "Apply the changes to \"Snare 1\"? (Undo in the zov editor can still take them back.)");
    EXPECT_NE(refusedApplyText("Snare 1").find("\"Snare 1\""), std::string::npos);
}

// Applied audio that no save could write is refused before the library sees
// it, with its cause; audio up to the largest storable value is handed on.
TEST(ClipEditLogic, AudioTooLargeToStoreIsNotApplied) {
    const std::string open = " The edit stays open: change it and apply again, or close and discard it.";
    const struct {
        const char* what;
        float value;
        std::optional<std::string> text;
    } cases[] = {
        {"ordinary", 0.9f, std::nullopt},
        {"at the largest storable value", -maker::kLargestStorableValue, std::nullopt},
        {"a gain past it", maker::kLargestStorableValue * 15.85f,
         "The edit of \"Snare 1\" would make its audio's values too large to store (over 120 dB above full "
         "scale), so it was not applied. Lower the gain." + open},
        {"not a number", std::nanf(""),
         "The edit of \"Snare 1\" would give its audio values that are not numbers, so it was not applied." + open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> applied(100, 0.25f);
        applied[50] = c.value;
        EXPECT_EQ(unstorableAudioText(applied, "Snare 1"), c.text);
    }
    // Nothing rendered (only the range changes) is nothing to refuse.
    EXPECT_EQ(unstorableAudioText({}, "Snare 1"), std::nullopt);
}

TEST(ClipEditLogic, ReadoutLine) {
    SampleEdit e = region(4410, 48510);
    Readout r = readoutLine(e, 44100, 0.5, 0.25);
    EXPECT_EQ(r.text, "START 100.0 ms   END 1100.0 ms   LENGTH 1000.0 ms (44100 smp)   PEAK " + kMinus +
                          "6.0 dB   RMS " + kMinus + "12.0 dB");
    EXPECT_FALSE(r.clips);

    e.gainDb = 6.0;  // a region peaking at 0.6 goes over full scale
    r = readoutLine(e, 44100, 0.6, 0.1);
    EXPECT_NE(r.text.find("PEAK +1.6 dB"), std::string::npos) << r.text;
    EXPECT_TRUE(r.clips);
    EXPECT_NE(r.text.find("   CLIPS"), std::string::npos);

    e.normalize = true;  // the peak lands at -0.3 dBFS whatever the gain
    r = readoutLine(e, 44100, 0.6, 0.1);
    EXPECT_NE(r.text.find("PEAK " + kMinus + "0.3 dB"), std::string::npos) << r.text;
    EXPECT_FALSE(r.clips);

    SampleEdit silent = region(0, 10);
    silent.normalize = true;
    silent.gainDb = 3.0;
    EXPECT_DOUBLE_EQ(effectiveGain(silent, 0.0), std::pow(10.0, 3.0 / 20.0));
    r = readoutLine(silent, 0, 0.0, 0.0);  // a rate of 0 counts as 1 Hz
    EXPECT_EQ(r.text.rfind("START 0.0 ms   END 10000.0 ms", 0), 0u) << r.text;
    EXPECT_NE(r.text.find("PEAK " + kMinus + "\xe2\x88\x9e dB"), std::string::npos);

    SampleEdit flags = region(0, 10);
    flags.reverse = flags.removeDc = true;
    flags.channelMode = kChannelsSwap;
    r = readoutLine(flags, 1000, 0.1, 0.1);
    const std::string tail = "   REVERSED \xc2\xb7 DC REMOVED \xc2\xb7 L/R SWAPPED";
    EXPECT_EQ(r.text.substr(r.text.size() - tail.size()), tail);
    flags.channelMode = kChannelsMono;
    flags.reverse = flags.removeDc = false;
    r = readoutLine(flags, 1000, 0.1, 0.1);
    EXPECT_EQ(r.text.substr(r.text.size() - 7), "   MONO");
}

TEST(ClipEditLogic, ProcessMenuItemsAndChoices) {
    SampleEdit e = region(0, 10);
    auto items = processMenuItems(e, 1);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].text, "Reverse");
    EXPECT_EQ(items[1].text, "Remove DC offset");
    EXPECT_EQ(items[2].id, 0);
    EXPECT_EQ(items[3].text, "Swap L / R");
    EXPECT_FALSE(items[3].enabled);  // mono: no channels to swap or sum
    EXPECT_FALSE(items[4].enabled);
    e.channelMode = kChannelsSwap;
    items = processMenuItems(e, 2);
    EXPECT_TRUE(items[3].enabled && items[3].ticked);
    EXPECT_TRUE(items[4].enabled && !items[4].ticked);

    auto c = processChoice(e, 4);  // sum to mono replaces swap
    ASSERT_TRUE(c);
    EXPECT_EQ(c->edit.channelMode, kChannelsMono);
    EXPECT_STREQ(c->undoName, "Sum to mono");
    c = processChoice(c->edit, 4);  // and again returns to as is
    EXPECT_EQ(c->edit.channelMode, kChannelsAsIs);
    c = processChoice(e, 3);
    EXPECT_EQ(c->edit.channelMode, kChannelsAsIs);
    EXPECT_STREQ(c->undoName, "Swap L/R");
    c = processChoice(e, 1);
    EXPECT_TRUE(c->edit.reverse);
    EXPECT_STREQ(c->undoName, "Reverse");
    c = processChoice(e, 2);
    EXPECT_TRUE(c->edit.removeDc);
    EXPECT_STREQ(c->undoName, "Remove DC offset");
    EXPECT_FALSE(processChoice(e, 0));
    EXPECT_FALSE(processChoice(e, 9));
}

TEST(ClipEditLogic, TrimSilenceUsesTheWholeSourceAndKeepsTheSettings) {
    std::vector<float> pcm(1000, 0.0005f);  // below -60 dBFS everywhere
    const SampleSource src{pcm.data(), 1000, 1, 1000};
    SampleEdit e = region(100, 200);
    e.fadeInMs = 3.0;
    e.gainDb = 2.0;
    SampleEdit t = trimSilenced(e, src, -60.0);
    EXPECT_EQ(t.start, 0);
    EXPECT_EQ(t.end, 1000);
    EXPECT_EQ(t.fadeInMs, 3.0);
    EXPECT_EQ(t.gainDb, 2.0);
    pcm[300] = 0.5f;
    pcm[400] = -0.5f;
    t = trimSilenced(e, src, -60.0);
    EXPECT_EQ(t.start, 300);
    EXPECT_EQ(t.end, 411);  // last loud frame + 1 + 10 ms
}

TEST(ClipEditLogic, ViewClampsAndZoom) {
    // Minimum length: an eighth of the waveform's width, at least 16 frames.
    EXPECT_EQ(minViewLength(80), 16.0);
    EXPECT_EQ(minViewLength(800), 100.0);
    EXPECT_EQ(clampView({0, 10}, 10000, 800), (ViewRange{0, 100}));
    EXPECT_EQ(clampView({0, 50000}, 10000, 800), (ViewRange{0, 10000}));
    EXPECT_EQ(clampView({-50, 1000}, 10000, 800), (ViewRange{0, 1000}));
    EXPECT_EQ(clampView({9500, 1000}, 10000, 800), (ViewRange{9000, 1000}));
    // A sample shorter than the minimum: the length stays at the minimum, the start at 0.
    EXPECT_EQ(clampView({30, 5}, 10, 80), (ViewRange{0, 16}));

    const ViewRange v{1000, 4000};
    const ViewRange in = zoomedView(v, 2.0, 2000);
    EXPECT_EQ(in, (ViewRange{1500, 2000}));  // the anchor keeps its place
    const ViewRange back = zoomedView(zoomedView(zoomedView(in, 2.0, 2000), 0.5, 2000), 0.5, 2000);
    EXPECT_EQ(back, v);
    EXPECT_EQ(zoomedView({0, 0}, 2.0, 100), (ViewRange{100, 0}));  // no length: about the anchor
    EXPECT_EQ(fitAllView(5000), (ViewRange{0, 5000}));
    const ViewRange sel = fitSelectionView(region(1000, 2000));
    EXPECT_DOUBLE_EQ(sel.start, 960.0);
    EXPECT_DOUBLE_EQ(sel.length, 1080.0);
    // The wheel: vertical zooms about the anchor, Shift or sideways pans.
    EXPECT_EQ(waveWheelView(v, 0.0f, 1.0f, false, 1000), (ViewRange{1000, 500}));
    EXPECT_EQ(waveWheelView(v, 0.0f, 0.25f, true, 1000), (ViewRange{500, 4000}));
    EXPECT_EQ(waveWheelView(v, -0.5f, 0.25f, false, 1000), (ViewRange{2000, 4000}));
}

TEST(ClipEditLogic, WaveHitZonesAndTies) {
    const ViewRange v{0, 1000};
    const int w = 1000;  // one pixel per frame
    SampleEdit e = region(100, 500);
    struct Case {
        double x, y;
        WaveZone zone;
    };
    const Case cases[] = {
        {100, 50, WaveZone::StartEdge}, {107, 50, WaveZone::StartEdge}, {108, 50, WaveZone::Background},
        {493, 50, WaveZone::EndEdge},   {300, 50, WaveZone::Background}, {100, 17, WaveZone::FadeInTab},
        {493, 10, WaveZone::FadeOutTab}, {300, 10, WaveZone::Background}, {100, 18, WaveZone::StartEdge},
    };
    for (const auto& c : cases) EXPECT_EQ(waveZoneAt(c.x, c.y, w, e, 1000, v), c.zone) << c.x << "," << c.y;

    // Edges 10 px apart: the midpoint is a tie, and the start edge wins it.
    SampleEdit close = region(100, 110);
    EXPECT_EQ(waveZoneAt(105, 50, w, close, 1000, v), WaveZone::StartEdge);
    EXPECT_EQ(waveZoneAt(106, 50, w, close, 1000, v), WaveZone::EndEdge);
    // Both tabs on the same spot: the fade-in tab wins.
    EXPECT_EQ(waveZoneAt(105, 5, w, close, 1000, v), WaveZone::FadeInTab);

    // Tabs in view are pulled 14 px in from the sides; out of view they stay.
    SampleEdit edges = region(0, 1000);
    auto tabs = fadeTabPositions(edges, 1000, v, w);
    EXPECT_EQ(tabs.fadeIn, 14.0);
    EXPECT_EQ(tabs.fadeOut, 986.0);
    EXPECT_EQ(waveZoneAt(8, 5, w, edges, 1000, v), WaveZone::FadeInTab);
    tabs = fadeTabPositions(region(2000, 3000), 1000, v, w);
    EXPECT_EQ(tabs.fadeIn, 2000.0);
    // A fade tab at the fade's end.
    SampleEdit faded = region(100, 500);
    faded.fadeInMs = 50.0;  // 50 frames at 1 kHz
    faded.fadeOutMs = 1000.0;  // longer than the region: the tab stops at the start
    tabs = fadeTabPositions(faded, 1000, v, w);
    EXPECT_EQ(tabs.fadeIn, 150.0);
    EXPECT_EQ(tabs.fadeOut, 100.0);
}

TEST(ClipEditLogic, ZeroCrossingSnap) {
    // Channel sums: negative up to frame 49, positive from 50, negative from 60.
    std::vector<float> pcm(2 * 100);
    for (int f = 0; f < 100; ++f) {
        const float v = f < 50 ? -0.3f : f < 60 ? 0.3f : -0.2f;
        pcm[2 * f] = v;
        pcm[2 * f + 1] = v * 0.5f;
    }
    const SampleSource src{pcm.data(), 100, 2, 1000};  // 2 ms = 2 frames
    // Radius: min(2 ms, two pixels' worth), at least one frame.
    EXPECT_EQ(snapTarget(51, src, true, 1000, 100), 50);   // radius 2: 50 is one away
    EXPECT_EQ(snapTarget(53, src, true, 1000, 100), 53);   // out of reach
    EXPECT_EQ(snapTarget(51, src, false, 1000, 100), 51);  // snapping off
    EXPECT_EQ(snapTarget(55, src, true, 1000000, 100), 55);  // 2 ms still bounds the reach
    const SampleSource wide{pcm.data(), 100, 2, 100000};     // 2 ms = 200 frames
    EXPECT_EQ(snapTarget(55, wide, true, 200, 100), 55);     // two pixels = 4 frames: 50 and 60 out of reach
    EXPECT_EQ(snapTarget(55, wide, true, 5000, 100), 50);    // equal distance: the earlier frame wins
    EXPECT_EQ(snapTarget(57, wide, true, 5000, 100), 60);    // the nearer wins
    // Too short a source never snaps.
    const SampleSource one{pcm.data(), 1, 2, 1000};
    EXPECT_EQ(snapTarget(0, one, true, 1000, 100), 0);

    // The edge drag: Shift inverts SNAP (the caller passes SNAP != Shift).
    const ViewRange v{0, 100};
    SampleEdit e = region(10, 90);
    EXPECT_EQ(draggedEdit(e, WaveZone::StartEdge, 51.4, 100, v, src, true).start, 50);
    EXPECT_EQ(draggedEdit(e, WaveZone::StartEdge, 51.4, 100, v, src, false).start, 51);
    // Past the other edge: one frame short of it.
    EXPECT_EQ(draggedEdit(e, WaveZone::StartEdge, 99, 100, v, src, false).start, 89);
    EXPECT_EQ(draggedEdit(e, WaveZone::EndEdge, 2, 100, v, src, false).end, 11);
    // Fade tabs set their fade from the pointer, clamped to 2000 ms.
    EXPECT_DOUBLE_EQ(draggedEdit(e, WaveZone::FadeInTab, 30, 100, v, src, true).fadeInMs, 20.0);
    EXPECT_DOUBLE_EQ(draggedEdit(e, WaveZone::FadeInTab, 5, 100, v, src, true).fadeInMs, 0.0);
    EXPECT_DOUBLE_EQ(draggedEdit(e, WaveZone::FadeOutTab, 60, 100, v, src, true).fadeOutMs, 30.0);
}

TEST(ClipEditLogic, DisplayEnvelopeValues) {
    SampleEdit e = region(100, 200);
    e.fadeInMs = 10.0;   // 10 frames at 1 kHz
    e.fadeOutMs = 80.0;  // longer than half the region: 50 frames
    e.fadeShape = kFadeLinear;
    EXPECT_EQ(displayEnvelope(99, e, 2.0, 1000), 1.0);   // outside: the recording as it is
    EXPECT_EQ(displayEnvelope(200, e, 2.0, 1000), 1.0);
    EXPECT_DOUBLE_EQ(displayEnvelope(100, e, 2.0, 1000), 2.0 * 1.0 / 11.0);
    EXPECT_DOUBLE_EQ(displayEnvelope(109, e, 2.0, 1000), 2.0 * 10.0 / 11.0);
    EXPECT_DOUBLE_EQ(displayEnvelope(110, e, 2.0, 1000), 2.0);  // between the fades
    EXPECT_DOUBLE_EQ(displayEnvelope(199, e, 2.0, 1000), 2.0 * 1.0 / 51.0);
    EXPECT_DOUBLE_EQ(displayEnvelope(150, e, 2.0, 1000), 2.0 * 50.0 / 51.0);
    EXPECT_DOUBLE_EQ(fadeCurve(kFadeSmooth, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(fadeCurve(kFadeExponential, 0.5), 0.25);
    EXPECT_DOUBLE_EQ(fadeCurve(7, 1.0), 1.0);  // unknown shapes are smooth
}

TEST(ClipEditLogic, DisplaySamplesFollowReverseChannelModeAndDc) {
    // Stereo: left = frame index, right = -frame index.
    std::vector<float> pcm(2 * 10);
    for (int f = 0; f < 10; ++f) {
        pcm[2 * f] = static_cast<float>(f);
        pcm[2 * f + 1] = -static_cast<float>(f);
    }
    const SampleSource src{pcm.data(), 10, 2, 1000};
    double dc[8] = {};
    SampleEdit e = region(2, 6);
    EXPECT_EQ(displaySample(3, 0, e, src, dc), 3.0f);
    EXPECT_EQ(displaySample(3, 1, e, src, dc), -3.0f);
    EXPECT_EQ(displaySample(10, 0, e, src, dc), 0.0f);  // past the end
    e.reverse = true;
    EXPECT_EQ(displaySample(2, 0, e, src, dc), 5.0f);  // mirrored inside the region
    EXPECT_EQ(displaySample(7, 0, e, src, dc), 7.0f);  // not outside it
    e.reverse = false;
    e.channelMode = kChannelsSwap;
    EXPECT_EQ(displaySample(3, 0, e, src, dc), -3.0f);  // the right channel in the top lane
    e.channelMode = kChannelsMono;
    EXPECT_EQ(displaySample(3, 0, e, src, dc), 0.0f);
    e.channelMode = kChannelsAsIs;
    e.removeDc = true;
    regionDcOffsets(e, src, dc);
    EXPECT_DOUBLE_EQ(dc[0], 3.5);
    EXPECT_DOUBLE_EQ(dc[1], -3.5);
    EXPECT_EQ(displaySample(3, 0, e, src, dc), -0.5f);
    e.removeDc = false;
    regionDcOffsets(e, src, dc);
    for (double d : dc) EXPECT_EQ(d, 0.0);
}

TEST(ClipEditLogic, RulerSteps) {
    EXPECT_EQ(rulerMajorStep(1.0), 100.0);      // 1 ms per pixel: 100 ms is 100 px
    EXPECT_EQ(rulerMajorStep(0.001), 0.1);
    EXPECT_EQ(rulerMajorStep(1000.0), 10000.0);
    EXPECT_EQ(rulerLabel(0.15, 0.05), "0.15 ms");
    EXPECT_EQ(rulerLabel(200, 100), "200 ms");
    EXPECT_EQ(rulerLabel(1500, 500), "1.50 s");
    EXPECT_EQ(rulerLabel(2000, 1000), "2 s");
}

TEST(ClipEditLogic, OverviewMapping) {
    const int W = 100;
    const std::int64_t T = 10000;  // 100 frames per pixel
    const ViewRange v{2000, 1000};  // pixels 20..30
    const auto [x0, x1] = overviewWindow(v, T, W);
    EXPECT_EQ(x0, 20.0);
    EXPECT_EQ(x1, 30.0);
    EXPECT_EQ(overviewPressView(25, v, T, W), v);                      // inside: grabs
    EXPECT_EQ(overviewPressView(60, v, T, W), (ViewRange{5500, 1000}));  // outside: centred on the click
    EXPECT_EQ(overviewDragView(2000, 10.4, v, T, W), (ViewRange{3000, 1000}));
    EXPECT_EQ(overviewDragView(2000, -10.6, v, T, W), (ViewRange{900, 1000}));
    EXPECT_EQ(overviewWheelView(25, 1.0f, v, T, W), (ViewRange{2437.5, 125}));

    std::vector<float> pcm(T, 0.1f);
    pcm[5050] = -0.9f;
    const SampleSource src{pcm.data(), T, 1, 1000};
    double dc[8] = {};
    EXPECT_FLOAT_EQ(overviewColumnLevel(50, W, region(0, T), src, dc), 0.9f);
    EXPECT_FLOAT_EQ(overviewColumnLevel(49, W, region(0, T), src, dc), 0.1f);
    EXPECT_EQ(overviewColumnLevel(0, W, region(0, T), SampleSource{}, dc), 0.0f);
}

TEST(ClipEditLogic, KeyTable) {
    using K = juce::KeyPress;
    const auto cmd = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    struct Case {
        K key;
        ClipKey action;
    };
    const Case cases[] = {
        {K('z', cmd, 0), ClipKey::Undo},
        {K('Z', juce::ModifierKeys(cmd | shift), 0), ClipKey::Redo},
        {K('z', 0, 0), ClipKey::None},  // Z without Command is nothing
        {K(K::escapeKey), ClipKey::Close},
        {K(K::spaceKey), ClipKey::Space},
        {K('a', 0, 0), ClipKey::ToggleAll},
        {K('A', cmd, 0), ClipKey::ToggleAll},  // letters whatever the modifiers
        {K('l', 0, 0), ClipKey::ToggleLoop},
        {K(K::leftKey), ClipKey::NudgeLeft},
        {K(K::rightKey, shift, 0), ClipKey::NudgeRight},
        {K('+', 0, 0), ClipKey::ZoomIn},
        {K('=', 0, 0), ClipKey::ZoomIn},
        {K('-', 0, 0), ClipKey::ZoomOut},
        {K('f', 0, 0), ClipKey::FitAll},
        {K('s', 0, 0), ClipKey::FitSelection},
        {K('[', 0, 0), ClipKey::TrimStartAtPlayhead},
        {K(']', 0, 0), ClipKey::TrimEndAtPlayhead},
        {K(K::homeKey), ClipKey::Home},
        {K(K::endKey), ClipKey::End},
        {K(K::tabKey), ClipKey::NextField},
        {K(K::tabKey, shift, 0), ClipKey::PreviousField},
        {K(K::tabKey, cmd, 0), ClipKey::None},  // the window system's
        {K(K::tabKey, juce::ModifierKeys::altModifier, 0), ClipKey::None},
        {K('q', 0, 0), ClipKey::None},
        {K(K::deleteKey), ClipKey::None},
    };
    for (const auto& c : cases) EXPECT_EQ(clipKeyFor(c.key), c.action) << c.key.getTextDescription();

    EXPECT_TRUE(spaceToggles(1000.0, -1e9));
    EXPECT_FALSE(spaceToggles(1080.0, 1000.0));  // key repeat
    EXPECT_TRUE(spaceToggles(1080.5, 1000.0));
}

TEST(ClipEditLogic, TabWalksTheValueFieldsAndBackToThePanel) {
    using F = ValueField;
    const std::optional<F> panel;
    struct Case {
        std::optional<F> from;
        bool backwards;
        std::optional<F> to;
    };
    const Case cases[] = {
        {panel, false, F::Threshold}, {F::Threshold, false, F::FadeIn}, {F::FadeIn, false, F::FadeOut},
        {F::FadeOut, false, F::Gain}, {F::Gain, false, panel},  // past the last field: the panel's keys
        {panel, true, F::Gain},       {F::Gain, true, F::FadeOut},  {F::FadeOut, true, F::FadeIn},
        {F::FadeIn, true, F::Threshold}, {F::Threshold, true, panel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << (c.from ? static_cast<int>(*c.from) : -1) << " back " << c.backwards);
        EXPECT_EQ(fieldAfterTab(c.from, c.backwards), c.to);
    }
}

TEST(ClipEditLogic, NudgesAndTrimsAtThePlayhead) {
    const SampleEdit e = region(0, 100);
    EXPECT_EQ(nudged(e, 0, -1, 1000).start, 0);   // the start stays at 0
    EXPECT_EQ(nudged(e, 0, 5, 1000).start, 5);
    EXPECT_EQ(nudged(e, 0, 500, 1000).start, 99);  // at most end - 1
    EXPECT_EQ(nudged(e, 1, -100, 1000).end, 1);    // onto the start: one after it
    EXPECT_EQ(nudged(e, 1, 441, 1000).end, 541);
    EXPECT_EQ(nudged(e, 1, 5000, 1000).end, 1000);  // at most the source
    EXPECT_EQ(nudgeStep(true, 44100), 441);
    EXPECT_EQ(nudgeStep(false, 44100), 1);

    const SampleEdit r = region(100, 200);
    EXPECT_EQ(trimmedAtPlayhead(r, true, 150, 1000).start, 150);
    EXPECT_EQ(trimmedAtPlayhead(r, true, 300, 1000).start, 199);
    EXPECT_EQ(trimmedAtPlayhead(r, false, 150, 1000).end, 150);
    EXPECT_EQ(trimmedAtPlayhead(r, false, 50, 1000).end, 101);
    EXPECT_EQ(trimmedAtPlayhead(r, false, 5000, 1000).end, 1000);
}

TEST(ClipEditLogic, PlayheadOfARunningAudition) {
    const SampleEdit e = region(1000, 2000);
    // The player's frames at 44100 Hz map to the source's rate, from the region's start.
    auto t = playTick(e, false, 10000, 22050, 44100.0, ReportedPlayhead{true, 200, 2000}, 0.0);
    EXPECT_EQ(t.playhead, 1100);
    EXPECT_FALSE(t.ended);
    t = playTick(e, false, 10000, 22050, 44100.0, ReportedPlayhead{true, 2000, 2000}, 0.0);
    EXPECT_TRUE(t.ended);
    t = playTick(e, true, 10000, 22050, 44100.0, ReportedPlayhead{true, 200, 20000}, 0.0);
    EXPECT_EQ(t.playhead, 100);  // ALL plays from frame 0
    SampleEdit reversed = e;
    reversed.reverse = true;
    t = playTick(reversed, false, 10000, 44100, 44100.0, ReportedPlayhead{true, 0, 1000}, 0.0);
    EXPECT_EQ(t.playhead, 1999);  // runs backwards through the region
    // A report of nothing playing falls back to the clock: 1000 frames at
    // 1 kHz last 1000 ms, ended 40 ms after.
    t = playTick(e, false, 10000, 1000, 44100.0, ReportedPlayhead{false, 0, 0}, 1039.0);
    EXPECT_EQ(t.playhead, -1);
    EXPECT_FALSE(t.ended);
    t = playTick(e, false, 10000, 1000, 44100.0, std::nullopt, 1040.0);
    EXPECT_TRUE(t.ended);
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
