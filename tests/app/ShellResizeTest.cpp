// Resizing the main window lays the editor's chips out again: at every size
// each sample inside the viewport has its chip, inside its column, without
// any selection or edit after the resize.
#include <gtest/gtest.h>

#include "app/ShellFixture.h"
#include "editor/EditorFixtures.h"
#include "ui/GuiTestSupport.h"

namespace tw6::maker {
namespace {

using test::pumpUntil;

class ShellResizeTest : public ShellTest {
protected:
    ShellResizeTest() : ShellTest("resize") {}
};

TEST_F(ShellResizeTest, EveryResizeLaysEveryVisibleChipOutInsideItsColumn) {
    main->setSize(kInitialWidth, kInitialHeight);
    main->mount(juce::File(), std::make_shared<const fmt::Zov6Model>(test::spreadLibrary(2000, 1, 1, 8)));
    auto* editor = main->editor();
    ASSERT_NE(editor, nullptr);
    editor->model().filter.channel = 0;
    editor->model().filter.articulation = 0;
    editor->refreshVisible();
    ASSERT_TRUE(pumpUntil([&] { return editor->allChipsLaidOut(); }));

    struct Size {
        const char* name;
        int w, h;
    };
    // Each size is reached from the one before, as a user drags the window.
    const Size sizes[] = {
        {"minimum", kMinWidth, kMinHeight},
        {"default", kInitialWidth, kInitialHeight},
        {"4K", 3840, 2160},
        {"minimum after 4K", kMinWidth, kMinHeight},
    };
    for (const Size& s : sizes) {
        main->setSize(s.w, s.h);
        ASSERT_TRUE(pumpUntil([&] { return editor->allChipsLaidOut(); })) << s.name;
        test::expectViewportFilled(*editor, s.name);
    }
}

}  // namespace
}  // namespace tw6::maker
