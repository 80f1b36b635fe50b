/*
 * Opens the real main window once per test and checks it from outside: its placement and size
 * limits, its close button and its quit key. The fixture keeps the settings file in a fresh
 * temporary folder and replaces the main component's quit callback with a counter, so a quit is
 * seen as a number and the test process goes on. Jobs and prompts need the message loop, so the
 * tests pump messages between an action and the checks that depend on it.
 */
#include "app/Application.h"

#include <gtest/gtest.h>

#include "editing/NewLibraryModel.h"
#include "ui/GuiTestSupport.h"

namespace tw6::maker {
namespace {

class MainWindowTest : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests use the window and its
    // main component without checking them again.
    void SetUp() override {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("window", "", false);
        ASSERT_TRUE(folder.createDirectory());
        MainComponent::Options options;
        options.settingsFile = folder.getChildFile("ZOV Rudod.settings");
        options.audio = TestAudio::None;
        window = Application::createMainWindow(options);
        ASSERT_NE(window->mainComponent(), nullptr);
        window->mainComponent()->onQuit = [this] { ++quits; };
    }
    void TearDown() override {
        // The window goes first: its settings file lies in the folder, and its quit callback
        // captures this fixture.
        window.reset();
        folder.deleteRecursively();
    }

    juce::File folder;
    std::unique_ptr<Application::Window> window;
    int quits = 0;
};

TEST_F(MainWindowTest, OpensCentredAroundItsContentWithinItsLimits) {
    EXPECT_EQ(window->getName(), "ZOV Rudod");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isUsingNativeTitleBar());
    EXPECT_TRUE(window->isResizable());
    EXPECT_EQ(window->getContentComponent()->getWidth(), 1280);
    EXPECT_EQ(window->getContentComponent()->getHeight(), 780);
    auto* limits = window->getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), 1180);
    EXPECT_EQ(limits->getMinimumHeight(), 600);
    EXPECT_EQ(limits->getMaximumWidth(), 3840);
    EXPECT_EQ(limits->getMaximumHeight(), 2160);
    const int flags = window->getDesktopWindowStyleFlags();
    for (int button : {juce::ComponentPeer::windowHasMinimiseButton, juce::ComponentPeer::windowHasMaximiseButton,
                       juce::ComponentPeer::windowHasCloseButton, juce::ComponentPeer::windowHasTitleBar}) {
        EXPECT_NE(flags & button, 0) << button;
    }
    EXPECT_EQ(window->getBackgroundColour(), ui::colourOf(ui::Tok::bg));

    // Centred on the screen at its content's size.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()) {
        const auto centre = display->userArea.getCentre();
        // One pixel of slack covers integer halving: a window 1281 wide at x 42 in an area 1366
        // wide has its centre at 682, not 683.
        EXPECT_NEAR(window->getBounds().getCentreX(), centre.x, 1);
        EXPECT_NEAR(window->getBounds().getCentreY(), centre.y, 1);
    }

    // Dragging the edges never goes below or above the limits.
    window->setBoundsConstrained({0, 0, 400, 300});
    EXPECT_EQ(window->getWidth(), 1180);
    EXPECT_EQ(window->getHeight(), 600);
    window->setBoundsConstrained({0, 0, 5000, 3000});
    // Only the upper bound is checked, so a result held to less than the limit also passes.
    EXPECT_LE(window->getWidth(), 3840);
    EXPECT_LE(window->getHeight(), 2160);
}

// The program opens its window where mainWindowPlacement puts it on the
// main display, and places it again within a smaller screen with a title
// bar: the status row and CANCEL stay on the screen.
TEST_F(MainWindowTest, OpensWithinTheDisplaysAreaLessItsFrame) {
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr) GTEST_SKIP() << "no display";
    // When the peer reports no frame size, the default FrameSize stays and goes into the expected
    // placement.
    FrameSize frame;
    if (const auto known = window->getPeer()->getFrameSizeIfPresent())
        frame = FrameSize{known->getLeft(), known->getTop(), known->getRight(), known->getBottom()};
    const juce::Rectangle<int> area = display->userArea;
    // The expected bounds are computed from the display in use, as the screen differs between
    // machines.
    const WindowPlacement want =
        mainWindowPlacement(PixelRect{area.getX(), area.getY(), area.getWidth(), area.getHeight()}, frame);
    EXPECT_EQ(window->getBounds(),
              juce::Rectangle<int>(want.content.x, want.content.y, want.content.width, want.content.height));

    // A 30 pixel title bar on an 800 pixel screen leaves 800 - 30 = 770 for the content, which
    // therefore starts at y 30.
    window->place(PixelRect{0, 0, 1280, 800}, FrameSize{0, 30, 0, 0});
    EXPECT_EQ(window->getBounds(), juce::Rectangle<int>(0, 30, 1280, 770));
    auto* main = window->mainComponent();
    EXPECT_EQ(main->getBounds(), juce::Rectangle<int>(0, 0, 1280, 770));
    const ShellLayout layout = main->currentLayout();
    // The layout counts from the top of the main component, which lies 30 below the top of the
    // screen, hence the added 30.
    EXPECT_LE(30 + layout.cancel.y + layout.cancel.height, 800);
    EXPECT_LE(30 + layout.status.y + layout.status.height, 800);
    EXPECT_EQ(window->getConstrainer()->getMinimumWidth(), 1180);
    EXPECT_EQ(window->getConstrainer()->getMinimumHeight(), 600);
}

TEST_F(MainWindowTest, CloseButtonQuitsOnlyWhenIdle) {
    auto* main = window->mainComponent();
    // Keeps the job running until the test lets it go. Use only EXPECT between the start and the
    // release: a fatal assertion would return while the worker still reads this local flag.
    std::atomic<bool> release{false};
    ASSERT_TRUE(main->startJob(false, "Saving and verifying zov...",
                               [&](const std::atomic<bool>&, std::atomic<int>&) -> WorkerSlot::Completion {
                                   while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                   return {};
                               }));
    window->closeButtonPressed();
    // Gives a quit or prompt that was merely posted the chance to show up before the checks.
    test::pumpMessages(20);
    EXPECT_EQ(quits, 0);  // refused while a job runs, without a word
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);

    release.store(true);
    // Bounded to 200 rounds, so a job that never ends fails the next assertion instead of hanging
    // the test.
    for (int i = 0; i < 200 && main->busy(); ++i) test::pumpMessages(10);
    ASSERT_FALSE(main->busy());
    window->closeButtonPressed();
    EXPECT_EQ(quits, 1);  // no library open: quits at once, no prompt
    EXPECT_TRUE(window->isVisible());  // never just hidden
}

TEST_F(MainWindowTest, CtrlQQuitsThroughTheUnsavedChangesGuard) {
    auto* main = window->mainComponent();
    // Ctrl+Q as the window system hands it over, wherever the focus is.
    const auto ctrlQ = [this] {
        return window->getPeer()->handleKeyPress(juce::KeyPress('q', juce::ModifierKeys::commandModifier, 0));
    };
    ::tw6::maker::Setup setup;
    setup.name = "Kit";
    setup.dynamics = 4;
    setup.articulations = 2;
    // The empty File means that the library has no file on disk yet.
    main->mount(juce::File(), std::make_shared<const fmt::Zov6Model>(emptyModel(setup, {})));
    main->editor()->model().reorderDef(false, 1, 0, false);
    ASSERT_TRUE(main->editor()->model().hasUnsavedChanges());

    EXPECT_TRUE(ctrlQ());
    auto* prompt = test::waitForAlert();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->getName(), "Unsaved changes");
    juce::StringArray buttons;
    for (auto* child : prompt->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(child)) buttons.add(b->getButtonText());
    EXPECT_EQ(buttons, (juce::StringArray{"Save", "Discard", "Cancel"}));
    test::answer(0);  // Cancel: still running, the edit kept
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(main->editor()->model().hasUnsavedChanges());

    EXPECT_TRUE(ctrlQ());
    ASSERT_NE(test::waitForAlert(), nullptr);
    test::answer(2);  // Discard
    // The callback only counts, so the window and its edited library outlive this quit and serve
    // the last part.
    EXPECT_EQ(quits, 1);

    // Nothing to lose: it quits at once, without a box.
    main->editor()->model().markSaved();
    EXPECT_TRUE(ctrlQ());
    EXPECT_EQ(quits, 2);
    EXPECT_EQ(test::currentAlert(), nullptr);
}

}  // namespace
}  // namespace tw6::maker
