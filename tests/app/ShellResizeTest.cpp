// Resizing the main window lays the editor's chips out again: at every size
// each sample inside the viewport has its chip, inside its column, without
// any selection or edit after the resize.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

// Every component below `root` with its bounds in root's coordinates, in
// tree order, visible ones only: what the user sees laid out.
std::vector<std::string> laidOut(juce::Component& root) {
    std::vector<std::string> out;
    std::function<void(juce::Component&, const std::string&)> walk = [&](juce::Component& c, const std::string& path) {
        for (int i = 0; i < c.getNumChildComponents(); ++i) {
            juce::Component& child = *c.getChildComponent(i);
            if (!child.isVisible()) continue;
            const std::string here = path + "/" + child.getName().toStdString() + "#" + std::to_string(i);
            out.push_back(here + " " + root.getLocalArea(&c, child.getBounds()).toString().toStdString());
            walk(child, here);
        }
    };
    walk(root, "");
    return out;
}

TEST_F(ShellResizeTest, AResizedWindowLaysOutAsOneOpenedAtItsSize) {
    const auto library = std::make_shared<const fmt::Zov6Model>(test::spreadLibrary(400, 1, 1, 6));
    const auto mountOn = [&](MainComponent& m) {
        m.mount(juce::File(), library);
        auto* editor = m.editor();
        editor->model().filter.channel = 0;
        editor->model().filter.articulation = 0;
        editor->refreshVisible();
        ASSERT_TRUE(pumpUntil([&] { return editor->allChipsLaidOut(); }));
    };
    main->setSize(kInitialWidth, kInitialHeight);
    mountOn(*main);
    struct Size {
        const char* name;
        int w, h;
    };
    // Reached one after the other, as a user drags the window.
    const Size sizes[] = {{"4K", 3840, 2160}, {"minimum after 4K", kMinWidth, kMinHeight}, {"default", kInitialWidth, kInitialHeight}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.name);
        juce::Random rnd(7);
        for (int k = 0; k < 30; ++k) {
            main->setSize(kMinWidth + rnd.nextInt(2600), kMinHeight + rnd.nextInt(1500));
            if (k % 3 == 0) pumpUntil([&] { return main->editor()->allChipsLaidOut(); });
        }
        main->setSize(s.w, s.h);
        ASSERT_TRUE(pumpUntil([&] { return main->editor()->allChipsLaidOut(); }));
        MainComponent::Options options;
        options.settingsFile = folder.getChildFile("fresh.settings");
        options.audio = TestAudio::None;
        MainComponent fresh(options);
        fresh.setSize(s.w, s.h);
        mountOn(fresh);
        EXPECT_EQ(laidOut(*main), laidOut(fresh));
        const juce::Image a = main->createComponentSnapshot(main->getLocalBounds(), true, 1.0f);
        const juce::Image b = fresh.createComponentSnapshot(fresh.getLocalBounds(), true, 1.0f);
        int differ = 0;
        juce::Rectangle<int> where;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) {
                    ++differ;
                    where = where.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : where.getUnion({x, y, 1, 1});
                }
        EXPECT_EQ(differ, 0) << where.toString();
    }
}

}  // namespace
}  // namespace tw6::maker
