// The look-and-feel that restyles the toolkit's stock controls (scroll bars,
// radio buttons, text fields, popup menus, combo boxes, outlined labels,
// slider thumbs, tooltips) in the theme. The main component owns one and sets
// it on itself, so every component in the main window inherits it.
#pragma once

#include "ui/kit/Theme.h"
#include "ui/kit/WindowCanvas.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw6::ui::widgets {

class T6LookAndFeel : public WindowCanvasLookAndFeel, private Theme::Listener {
public:
    T6LookAndFeel();
    ~T6LookAndFeel() override;

    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackgroundWithOptions(juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;
    void drawLabel(juce::Graphics&, juce::Label&) override;
    int getSliderThumbRadius(juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    void themeChanged() override;
};

// The geometry behind the drawing, as pure functions.

struct ScrollThumb {
    juce::Rectangle<float> rect;
    float corner = 0.0f;
};
// The thumb of a scroll bar: at most 6 px thick, centred across the bar.
ScrollThumb scrollbarThumb(int x, int y, int width, int height, bool vertical, int thumbStart, int thumbSize);

struct RadioGeometry {
    float s = 0.0f;                   // text height and ring scale
    juce::Rectangle<float> ring;      // diameter 1.1 s, at x 4, centred vertically
    juce::Rectangle<float> dot;       // the filled centre of a selected radio
    juce::Rectangle<int> textBox;
};
RadioGeometry radioGeometry(int width, int height);

// Columns a combo box's menu asks for: one per 18 selectable items.
int comboMinColumns(const juce::PopupMenu& menu);
int comboMinColumnsForItems(int selectableItems);

// A tooltip of the given size beside the pointer, away from the nearer edges,
// cut to and kept inside the parent area.
juce::Rectangle<int> placeTooltip(int width, int height, juce::Point<int> screenPos, juce::Rectangle<int> parentArea);

struct FieldOutline {
    juce::Rectangle<float> rect;
    float thickness = 1.0f;
    float corner = 0.0f;
    bool focused = false;
};
// The outline of a text field: 2 px in the focused colour while it (or a
// child) has focus and is editable, else 1 px.
FieldOutline textEditorOutline(int width, int height, bool focusedAndEditable);

// The thumb radius of any slider that is not the kit's own.
int stockSliderThumbRadius(const juce::Slider& slider);

}  // namespace tw6::ui::widgets
