// The kit's two surface painters: a rounded card with a one-pixel outline, and
// a soft two-colour halo just outside a rounded panel. Both read the palette
// in force at every call.
#pragma once

#include "ui/kit/Theme.h"

#include <array>

namespace tw6::ui::widgets {

// Fills bounds with the fill token at the given corner radius and outlines it
// in Tok::edge (every card keeps that outline, so the edge argument is unused).
void paintCard(juce::Graphics& g, juce::Rectangle<float> bounds, float radius, Tok fill, Tok edge = Tok::edge);

// Six gradient rings around a panel; nothing when both glow colours are
// transparent (the light palette).
void paintPanelGlow(juce::Graphics& g, juce::Rectangle<float> bounds, float radius);

// One ring of the halo: its rectangle, corner radius and the two colours of
// its gradient (glowB at the top-left, glowA at the bottom-right).
struct GlowRing {
    juce::Rectangle<float> rect;
    float radius = 0.0f;
    juce::Colour from;
    juce::Colour to;
};

inline constexpr int kGlowRings = 6;

// The rings paintPanelGlow draws, in the palette in force; empty when it draws
// nothing.
std::vector<GlowRing> panelGlowRings(juce::Rectangle<float> bounds, float radius);

// A colour's alpha scaled by k, as a byte: 0 at or below 0, 255 at or above 1,
// else rounded to the nearest.
juce::Colour withAlphaScaled(juce::Colour c, float k);

// A one-pixel outline of a shape filled at `rect`: inset by half a pixel,
// never below zero size.
juce::Rectangle<float> outlineRect(juce::Rectangle<float> rect);

}  // namespace tw6::ui::widgets
