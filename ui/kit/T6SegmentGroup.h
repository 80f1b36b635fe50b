// A row of mutually exclusive segments drawn as one pill: at most one is
// selected, a click on another selects it and reports it. Segments show a
// label or a vector icon. The library editor's filter strips derive from it
// and keep its layout and painting.
#pragma once

#include "ui/kit/NameTipSource.h"
#include "ui/kit/VisualState.h"

#include <functional>
#include <vector>

namespace tw6::ui::widgets {

class T6SegmentGroup : public juce::Component, public juce::SettableTooltipClient, public NameTipSource {
public:
    enum Variant { standard = 0, strip = 2, compact = 3 };

    explicit T6SegmentGroup(const juce::StringArray& labels = {}, const juce::String& name = "T6SegmentGroup");

    std::function<void(int)> onChange;
    juce::StringArray labels;
    std::vector<juce::Path> icons;
    Variant variant = standard;
    int selected = -1;
    juce::Array<bool> disabled;
    juce::StringArray tooltips;
    juce::StringArray nameTips;
    bool naturalWidths = false;

    void setLabels(const juce::StringArray& newLabels, int index);
    void setSelected(int index);
    void setSegmentEnabled(int index, bool enabled);

    int segmentCount() const { return labels.size(); }
    bool isIconSegment(int index) const;
    bool isSegmentEnabled(int index) const;
    juce::Rectangle<int> segmentBounds(int index) const;
    int naturalSegW(int index) const;
    int naturalPadGive() const;
    // The segment whose box holds p, or -1 (right and bottom edges are outside).
    int segmentAt(juce::Point<int> p) const;
    juce::Font segmentFont() const;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void paintState(juce::Graphics& g, const VisualState& state);
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    juce::String nameTipAt(juce::Point<int> p) const override;
    juce::String getTooltip() override;

private:
    int trackWidth() const;
};

}  // namespace tw6::ui::widgets

namespace tw6::ui::logic {

// What the layout needs of one segment.
struct SegmentMeasure {
    int naturalWidth = 0;
    bool longText = false;  // a text segment whose label has two or more characters
};

// Natural width of a segment from its measured label width (or an icon).
int naturalSegmentWidth(bool icon, bool compact, float labelWidth, bool longLabel);
// Padding each long text segment gives up on each side when the natural widths
// overrun the component (at most 7 of its 11 px).
int paddingGive(const std::vector<SegmentMeasure>& segments, int componentWidth, bool naturalWidths);
// Every segment's box, in order.
std::vector<juce::Rectangle<int>> segmentBoxes(const std::vector<SegmentMeasure>& segments, int width, int height,
                                               bool naturalWidths, bool compact);
// Whether a label counts as long: two or more code points.
bool isLongLabel(const juce::String& label);

}  // namespace tw6::ui::logic
