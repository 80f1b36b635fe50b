// The toolkit's combo box drawn as a small rounded chip with a chevron in the
// theme's colours. Items, selection and the menu are the combo box's own.
#pragma once

#include "ui/kit/Theme.h"
#include "ui/kit/VisualState.h"

namespace tw6::ui::widgets {

class T6DropChip : public juce::ComboBox, private Theme::Listener {
public:
    explicit T6DropChip(const juce::String& name);
    ~T6DropChip() override;

    void paint(juce::Graphics& g) override;
    void paintState(juce::Graphics& g, const VisualState& state);

private:
    void themeChanged() override;
};

// The chevron of a chip of height h and width w: an open V from (xl, cy - d)
// through (xr - s/2, cy + d) to (xr, cy - d).
struct Chevron {
    float s = 0.0f;   // width
    float xl = 0.0f;
    float xr = 0.0f;
    float d = 0.0f;   // half height
    float cy = 0.0f;
};
Chevron chipChevron(float width, float height);

// The chip's outline colour: stronger under the pointer, never when disabled.
Tok chipOutline(const VisualState& state);

}  // namespace tw6::ui::widgets
