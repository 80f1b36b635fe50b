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
#include "ui/kit/WindowCanvas.h"

namespace tw6::maker {
namespace {

using test::pumpUntil;

class ShellResizeTest : public ShellTest {
protected:
    ShellResizeTest() : ShellTest("resize") {}
};

// Opens `library` in `m`'s editor, showing its first channel and
// articulation, and waits until every chip is laid out.
void mountShown(MainComponent& m, std::shared_ptr<const fmt::Zov6Model> library) {
    m.mount(juce::File(), std::move(library));
    auto* editor = m.editor();
    ASSERT_NE(editor, nullptr);
    editor->model().filter.channel = 0;
    editor->model().filter.articulation = 0;
    editor->refreshVisible();
    ASSERT_TRUE(pumpUntil([&] { return editor->allChipsLaidOut(); }));
}

TEST_F(ShellResizeTest, EveryResizeLaysEveryVisibleChipOutInsideItsColumn) {
    main->setSize(kInitialWidth, kInitialHeight);
    ASSERT_NO_FATAL_FAILURE(mountShown(*main, std::make_shared<const fmt::Zov6Model>(test::spreadLibrary(2000, 1, 1, 8))));
    auto* editor = main->editor();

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
    main->setSize(kInitialWidth, kInitialHeight);
    ASSERT_NO_FATAL_FAILURE(mountShown(*main, library));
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
        ASSERT_NO_FATAL_FAILURE(mountShown(fresh, library));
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

// The window paints what is out of date, an area at a time, through its
// look's graphics context (the toolkit's repaint path). Any area, wherever it
// starts, must come out as the same pixels of the whole window painted at
// once, or a window built up by repaints differs from one resized (and so
// repainted whole) in its antialiased edges and gradients.
TEST_F(ShellResizeTest, EveryRepaintDrawsAsTheWholeWindowDoes) {
    main->setSize(kMinWidth, kMinHeight);
    ASSERT_NO_FATAL_FAILURE(mountShown(*main, std::make_shared<const fmt::Zov6Model>(test::spreadLibrary(200, 1, 1, 6))));
    const juce::Image whole = main->createComponentSnapshot(main->getLocalBounds(), true, 1.0f);

    ui::widgets::WindowCanvasLookAndFeel plainLook;
    plainLook.setWindow(main.get());
    struct Look {
        const char* name;
        juce::LookAndFeel* look;
    };
    const Look looks[] = {{"the kit's look", &main->getLookAndFeel()}, {"the window frame's look", &plainLook}};
    struct Repaint {
        const char* name;
        std::vector<juce::Rectangle<int>> areas;  // window coordinates
    };
    const Repaint repaints[] = {
        {"the whole window", {main->getLocalBounds()}},
        {"below the toolbar", {{0, 49, kMinWidth, kMinHeight - 49}}},
        {"the right-hand controls", {{889, 0, kMinWidth - 889, kMinHeight}}},
        {"a chip row off both edges", {{3, 183, 900, 20}}},
        {"two areas apart", {{151, 60, 300, 90}, {700, 300, 211, 150}}},
    };
    const juce::Colour outside(0xFFFF00FFu);
    for (const Look& l : looks)
        for (const Repaint& r : repaints) {
            SCOPED_TRACE(std::string(l.name) + ", " + r.name);
            juce::RectangleList<int> windowAreas;
            for (const auto& a : r.areas) windowAreas.add(a);
            const juce::Rectangle<int> total = windowAreas.getBounds();
            // As the window does it: an image of the areas' bounds, cleared
            // under the areas and holding older pixels elsewhere.
            juce::Image target(juce::Image::ARGB, total.getWidth(), total.getHeight(), false);
            target.clear(target.getBounds(), outside);
            juce::RectangleList<int> clip(windowAreas);
            clip.offsetAll(-total.getPosition());
            for (const auto& a : clip) target.clear(a);
            {
                auto context = l.look->createGraphicsContext(target, -total.getPosition(), clip);
                juce::Graphics g(*context);
                main->paintEntireComponent(g, true);
            }
            int differ = 0, touched = 0;
            for (int y = 0; y < total.getHeight(); ++y)
                for (int x = 0; x < total.getWidth(); ++x) {
                    const juce::Point<int> w(x + total.getX(), y + total.getY());
                    if (windowAreas.containsPoint(w))
                        differ += target.getPixelAt(x, y) != whole.getPixelAt(w.x, w.y);
                    else
                        touched += target.getPixelAt(x, y) != outside;
                }
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(touched, 0);
        }
}

}  // namespace
}  // namespace tw6::maker
