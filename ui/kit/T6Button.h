// The kit's push buttons: T6Button, the text button of toolbars, dialogs and
// the clip editor, and T6IconButton, the square icon button with an optional
// label. Both paint everything from the theme at every paint; clicks, toggling,
// tooltips and keys are juce::Button's own.
#pragma once

#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"
#include "ui/kit/VisualState.h"

#include <optional>

namespace tw6::ui::widgets {

class T6Button : public juce::Button {
public:
    enum Variant : std::int32_t { Standard = 0, Primary = 2 };

    explicit T6Button(const juce::String& text) : juce::Button(text) {}

    double padX = 14.0;                 // on both sides of the label
    std::optional<TypeSpec> labelType;  // empty: IconLabel::kLabelType
    std::int32_t variant = Standard;
    bool active = false;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void paintState(juce::Graphics& g, const VisualState& state);

    juce::Font labelFont() const;
    // The width at which the label fits with its padding on both sides.
    int naturalWidth() const;
};

class T6IconButton : public juce::Button {
public:
    enum Icon : std::int32_t {
        ZoomIn = 0,
        ZoomOut = 1,
        Play = 6,
        Stop = 7,
        Undo = 14,
        Redo = 15,
        Close = 17,
        Plus = 18,
        Minus = 19,
        Sliders = 23,
    };

    static constexpr float kIconSize = 17.5f;

    explicit T6IconButton(const juce::String& name, std::int32_t iconToDraw = Close)
        : juce::Button(name), icon(iconToDraw) {}

    juce::String label;
    TypeSpec labelType = logic::IconLabel::kLabelType;
    std::int32_t icon = Close;
    bool active = false;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void paintState(juce::Graphics& g, const VisualState& state);
};

// What a text button paints in: the first row of its variant's table whose
// condition holds. fillAlpha is the fill's alpha byte after scaling.
struct ButtonLook {
    juce::Colour fill;
    juce::Colour outline;
    juce::Colour text;
};
ButtonLook buttonLook(std::int32_t variant, const VisualState& state);

// Where an icon button draws: the icon area (the whole button, or the square
// at its left when it has a label) and the label's box.
struct IconButtonLayout {
    juce::Rectangle<float> iconArea;
    juce::Rectangle<float> labelBox;  // empty without a label
};
IconButtonLayout iconButtonLayout(float width, float height, bool hasLabel);

// The drawing of one icon in its area, ready to fill (strokes already
// outlined); an empty path for an unknown icon.
juce::Path iconPath(std::int32_t icon, juce::Rectangle<float> area);

}  // namespace tw6::ui::widgets
