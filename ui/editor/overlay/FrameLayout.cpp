/*
 * Places the frame by handing out what is left of the inner width and height, piece by piece. Each
 * piece usually takes the smaller of its wished size and the remainder, so in a small overlay the
 * later pieces shrink to nothing. The order of the steps is therefore the order of priority:
 * header and strips come before the detail strip, then the zoom row, and the card gets the rest.
 */
#include "ui/editor/overlay/FrameLayout.h"

#include <algorithm>

namespace tw6::ui::zovedit::logic {

FrameRects frameLayout(int w, int h, const FrameMeasures& m) {
    using R = juce::Rectangle<int>;
    FrameRects f;
    const int x0 = kFrameInset;
    const int W = std::max(0, w - 2 * kFrameInset);
    const int H = std::max(0, h - 2 * kFrameInset);

    // Header row, the gap and the strip row with its captions.
    const int hh = std::min(H, kHeaderRowHeight);
    f.header = R(x0, x0, W, hh);
    const int g1 = std::min(H - hh, kHeaderToStrips);
    const int sT = x0 + hh + g1;
    const int sH = std::min(H - hh - g1, kStripRowHeight);
    const int cH = std::min(sH, kCaptionHeight);
    const int rY = sT + cH;
    const int rH = sH - cH;

    // The drum-type column at the right end of the strip row.
    const int capW = m.drumCaptionWidth + kDrumCaptionPad;
    const int listW = m.drumListWidth + kDrumListPad;
    // At W = 300 the minimum is 100, a third of the width, rather than 104. A wide text can still
    // push boxW past W; the column is then capped and the box centred on it, overhanging evenly.
    const int boxW = std::max({capW, listW, std::min(W / 3, kDrumBoxMinWidth)});
    const int colW = std::min(boxW, W);
    f.drumCaption = R(W + x0 - colW, sT, colW, cH);
    const int boxY = rY + (rH - kDrumBoxHeight) / 2;
    f.drumBox = R(W + x0 - colW + (colW - boxW) / 2, boxY, boxW, kDrumBoxHeight);

    // Channel strip, levels button, articulation strip from the left.
    const int L = (W - colW) - std::min(W - colW, kDrumColumnGap);
    // The 34 px held back are the 6 px gap and the 28 px button. With L = 400 and a natural width
    // of 500 the strip gets 366, and the articulations get nothing.
    const int w1 = std::min(std::max(0, L - kLevelsButtonRoom), m.channelStripNatural);
    const int sw = std::max(0, std::min(w1, L));
    const int stripH = std::max(4, rH) - 4;
    f.channelStrip = R(x0, rY + 2, sw, stripH);

    int rest = L - sw;
    const int a = std::min(rest, kStripToLevels);
    const int bx = x0 + sw + a;
    rest -= a;
    const int b = std::min(rest, kLevelsButtonSize);
    // The button keeps its full size and stays centred on its slot even when the slot is narrower.
    f.levelsButton = R(bx - (kLevelsButtonSize - b) / 2, boxY, kLevelsButtonSize, kLevelsButtonSize);

    // The extra 78 is 6 + 28 + 44, so with enough room the articulation caption starts exactly
    // above its viewport.
    const int c = std::min(w1 + kChannelCaptionExtra, L);
    f.channelCaption = R(x0, sT, std::max(6, c) - 6, cH);

    rest -= b;
    const int g = std::min(rest, kLevelsToArticulations);
    const int aX = bx + b + g;
    const int aW = rest - g;
    f.articulationCaption = R(c + x0, sT, L - c, cH);
    f.articulationViewport = R(aX, rY + 2, std::max(0, aW), stripH);
    const int vpW = f.articulationViewport.getWidth();
    const int vpH = f.articulationViewport.getHeight();
    const int n = m.articulationStripNatural;
    f.articulationStrip = R(0, 0, n, std::max(1, n > vpW ? vpH - kStripScrollBarRoom : vpH));

    // Below the strips, from the bottom up: detail strip, zoom row, card.
    int rem = H - hh - g1 - sH;
    // For h = 500, rem starts at 370 and the card's top is 126; the detail strip then lies at 434
    // to 490, the zoom row at 394 to 428 and the card ends at 388.
    const int a2 = std::min(rem, kSectionGap);
    const int cT = sT + sH + a2;
    rem -= a2;
    const int dH = std::min(rem, kDetailStripHeight);
    rem -= dH;
    f.detailStrip = R(x0, cT + rem, W, dH);
    rem -= std::min(rem, kSectionGap);
    const int zH = std::min(rem, kZoomRowHeight);
    rem -= zH;
    const int zY = cT + rem;

    // Zoom controls, right-aligned: out, readout, in.
    const int t = m.zoomReadoutWidth;
    const int right = W + x0;
    // Width is granted from the right edge inwards, so zoom out is the first to lose its slot.
    const int G = std::min(t + kZoomGroupExtra, W);
    const int i = std::min(G, kZoomButtonSize);
    const int zoomButtonY = zY + (zH - kZoomButtonSize) / 2;
    f.zoomIn = R(right - ((kZoomButtonSize - i) / 2 + i), zoomButtonY, kZoomButtonSize, kZoomButtonSize);
    const int r = std::min(t + kZoomReadoutPad, G - i);
    f.zoomReadout = R(right - i - r, zY, r, zH);
    const int o = std::min(G - i - r, kZoomButtonSize);
    f.zoomOut = R(right - G + (G - i - r) - ((kZoomButtonSize - o) / 2 + o), zoomButtonY, kZoomButtonSize,
                  kZoomButtonSize);

    // The card and what lies inside it.
    const int cardH = rem - std::min(rem, kSectionGap);
    f.card = R(x0, cT, W, cardH);
    // The floor of 10 equals twice the card padding, which keeps iw from going negative.
    const int outerW = std::max(x0, w - 2 * kFrameInset);
    const int iw = outerW - 2 * kCardPad;
    const int ih = std::max(0, cardH - 2 * kCardPad);
    const int v = std::min(iw, kVScrollRoom);
    const int contentW = iw - v;
    const int axH = std::min(ih, kHitsAxisHeight);
    const int contentH = ih - axH;
    const int hb = std::min(contentH, kScrollBarThickness);
    const int inX = x0 + kCardPad;
    const int inY = cT + kCardPad;
    f.hitsAxis = R(inX, inY + contentH, contentW, axH);
    f.hScrollBar = R(inX, inY + contentH - hb, contentW, hb);
    // The bar starts where the content width ends. The 42 px it gives up are the axis and the
    // horizontal bar, so with enough room it ends level with the viewport.
    f.vScrollBar = R(outerW - v + kCardPad, inY, std::min(iw, kScrollBarThickness), std::max(0, ih - kVScrollShort));
    f.viewport = R(inX, inY, contentW, contentH - hb);
    return f;
}

}  // namespace tw6::ui::zovedit::logic
