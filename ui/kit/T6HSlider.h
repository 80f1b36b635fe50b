// The kit's horizontal slider: the toolkit's linear slider without a text box,
// drawn in the theme, with a value menu on right-click or Control-click, arrow
// keys reported as gestures, and an invisible touch surface 5 px larger than
// the slider on every side so that a thin slider is easy to hit.
#pragma once

#include "ui/kit/ValueEntry.h"
#include "ui/kit/VisualState.h"

#include <functional>
#include <string>

namespace tw6::ui::widgets {

class T6HSlider;

// The enlarged hit surface of a slider: a sibling of it, topmost in its
// parent, that claims points in the 5-px margin around the slider and hands
// their events to it.
class SliderTouchTarget : private juce::ComponentListener {
public:
    class Surface : public juce::Component {
    public:
        explicit Surface(T6HSlider& slider) : owner(slider) {}
        T6HSlider& owner;

        void mouseMove(const juce::MouseEvent&) override;
        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool hitTest(int x, int y) override;
    };

    static constexpr int kMargin = 5;

    explicit SliderTouchTarget(T6HSlider& owner);
    ~SliderTouchTarget() override;

    // Follows the slider's parent, bounds and visibility.
    void sync();

    T6HSlider& slider;
    Surface surface;

private:
    void componentMovedOrResized(juce::Component&, bool, bool) override { sync(); }
    void componentVisibilityChanged(juce::Component&) override { sync(); }
    void componentParentHierarchyChanged(juce::Component&) override { sync(); }
};

class T6HSlider : public juce::Slider {
public:
    enum Variant : std::int32_t { Gradient = 0, Plain = 2 };

    explicit T6HSlider(const juce::String& name);
    ~T6HSlider() override;

    Variant variant = Gradient;
    std::int32_t accentIndex = -1;  // negative: the accent; 0..5: hue0..hue5
    std::function<std::string(double)> valueText;
    juce::String unit;
    ValueEntry valueEntry;
    SliderTouchTarget touchTarget;

    // The text of a value as the menu and the field show it.
    juce::String formatValue(double v) const;
    // Opens the value menu, as a right-click does.
    virtual void showValueMenu();

    void mouseMove(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;

    void paintState(juce::Graphics& g, const VisualState& state);

private:
    bool menuPress = false;  // the current press opened the menu: its drag and release are not the slider's
};

// Whether a press opens the value menu instead of moving the value.
bool opensValueMenu(const juce::ModifierKeys& mods);
// Whether a key is one arrow key with no modifier, handled as one gesture.
bool isGestureKey(const juce::KeyPress& key);

// The drawing of a slider, as geometry.
struct SliderGeometry {
    float left = 0.0f;    // L: track start
    float right = 0.0f;   // R: track end
    float fraction = 0.0f;
    float thumbX = 0.0f;  // where the value lies on the track
    float thumbCx = 0.0f; // where the thumb is drawn, kept 7 px from the ends
    float cy = 0.0f;
    juce::Rectangle<float> track;
    float fillWidth = 0.0f;
    bool drawsFill = false;
};
SliderGeometry sliderGeometry(float width, float height, double value, double minimum, double maximum);

// The distance, squared, from a point to a box: 0 inside.
int squaredDistanceTo(juce::Rectangle<int> box, juce::Point<int> p);

}  // namespace tw6::ui::widgets
