// Every text of the main window is drawn in the one UI typeface and tells
// "i" from "l": the named text styles and the fonts the toolkit picks for
// the status line, message boxes, menus and text fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MainComponent.h"
#include "app/ShellFixture.h"
#include "ui/GlyphsApart.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/UiTypeface.h"

namespace tw6::maker {
namespace {

class WindowTypefaceTest : public ShellTest {
protected:
    WindowTypefaceTest() : ShellTest("window-typeface") {}

    juce::Label* statusLabel() {
        for (auto* child : main->getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && label->getText() == main->status())
                return label;
        return nullptr;
    }
};

TEST_F(WindowTypefaceTest, EveryTextIsInTheUiFaceAndTellsIFromL) {
    ASSERT_FALSE(main->status().isEmpty());
    juce::Label* status = statusLabel();
    ASSERT_NE(status, nullptr);
    juce::LookAndFeel& look = main->getLookAndFeel();
    juce::LookAndFeel& toolkits = juce::LookAndFeel::getDefaultLookAndFeel();
    juce::TextEditor field;
    field.setLookAndFeel(&look);

    std::vector<std::pair<std::string, juce::Font>> fonts = {
        {"status line", status->getFont()},
        {"message box title", look.getAlertWindowTitleFont()},
        {"message box text", look.getAlertWindowMessageFont()},
        {"message box buttons", look.getAlertWindowFont()},
        {"menu", look.getPopupMenuFont()},
        {"menu of a window without the kit's look", toolkits.getPopupMenuFont()},
        {"text field", field.getFont()},
        {"label", juce::Label().getFont()},
    };
    for (const tw6::ui::TypeSpec& style : tw6::ui::widgets::kNamedStyles)
        fonts.emplace_back("style of " + std::to_string(style.size) + " px, weight " + std::to_string(style.weight),
                           tw6::ui::widgets::designFont(style));
    for (const auto& [name, font] : fonts) {
        EXPECT_EQ(font.getTypefacePtr()->getName(), "Inter") << name;
        EXPECT_TRUE(tw6::test::drawsApart(font, 'i', 'l')) << name;
    }
    field.setLookAndFeel(nullptr);
}

// The UI face sets the chips' names and the clip editor's hint line no wider
// than the toolkit's default sans, which the window drew them in before, so
// they show at least as much of their text.
TEST_F(WindowTypefaceTest, ChipNamesAndTheClipHintAreNoWiderThanInTheDefaultSans) {
    namespace type = tw6::ui::type;
    const juce::Typeface::Ptr regular = juce::Font::getDefaultTypefaceForFont(juce::Font(14.0f));
    const juce::Typeface::Ptr bold = juce::Font::getDefaultTypefaceForFont(juce::Font(14.0f, juce::Font::bold));
    const struct {
        const char* what;
        tw6::ui::TypeSpec style;
        const char* text;
    } cases[] = {
        {"chip name", type::body, "hihat closed 0001"},
        {"chip name", type::body, "Snare center 1398"},
        {"chip caption", type::micro, "M S"},
        {"clip editor hint", type::microSm,
         "Drag the edges to trim (\xe2\x87\xa7 inverts SNAP)  \xc2\xb7  \xe2\x86\x90 \xe2\x86\x92 nudge the last "
         "handle a sample, \xe2\x87\xa7 10 ms  \xc2\xb7  [ ] set it at the playhead  \xc2\xb7  drag the fade tabs on "
         "the ruler  \xc2\xb7  wheel / pinch zooms, \xe2\x87\xa7 wheel or drag pans, double-click fits  \xc2\xb7  "
         "space plays / stops, L loops, A all  \xc2\xb7  Ctrl+Z undo"},
    };
    for (const auto& c : cases) {
        const juce::Font font = tw6::ui::widgets::designFont(c.style);
        juce::Font before = font;
        before.setTypefaceName(bold->getName());
        before.setTypefaceStyle(font.isBold() ? bold->getStyle() : regular->getStyle());
        ASSERT_EQ(before.getTypefacePtr()->getName(), regular->getName());
        const juce::String text = juce::String::fromUTF8(c.text);
        EXPECT_LE(tw6::ui::widgets::textWidth(font, text), tw6::ui::widgets::textWidth(before, text))
            << c.what << ": " << c.text;
    }
}

}  // namespace
}  // namespace tw6::maker
