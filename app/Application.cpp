#include "app/Application.h"

#include "app/OpenLibrary.h"
#include "app/ShellLayout.h"
#include "app/ShellTrace.h"
#include "editing/ScratchFiles.h"
#include "ui/kit/MemoryReserve.h"
#include "ui/kit/Theme.h"

namespace tw6::maker {

Application::Window::Window()
    : juce::DocumentWindow("ZOV Rudod", ui::colourOf(ui::Tok::bg), juce::DocumentWindow::allButtons) {
    look.setWindow(this);
    setLookAndFeel(&look);
}

Application::Window::~Window() { setLookAndFeel(nullptr); }

void Application::Window::closeButtonPressed() {
    if (auto* main = mainComponent()) main->requestQuit();
}

void Application::Window::focusGained(FocusChangeType) {
    if (auto* main = mainComponent(); main != nullptr && main->isShowing()) main->grabKeyboardFocus();
}

namespace {

// How often, and how long at most, a new window asks for its frame's size.
// A window manager tells it within moments of showing the window; without
// one it is never told, and the window stays where it was put.
constexpr int kFrameWaitMs = 50;
constexpr int kFrameWaitTicks = 100;

}  // namespace

void Application::Window::placeOnDisplay() {
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr) {
        setResizeLimits(kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
        return;
    }
    FrameSize frame;
    if (auto* peer = getPeer()) {
        if (const auto known = peer->getFrameSizeIfPresent())
            frame = FrameSize{known->getLeft(), known->getTop(), known->getRight(), known->getBottom()};
    }
    const juce::Rectangle<int> area = display->userArea;
    place(PixelRect{area.getX(), area.getY(), area.getWidth(), area.getHeight()}, frame);
}

void Application::Window::place(PixelRect userArea, FrameSize frame) {
    const WindowPlacement p = mainWindowPlacement(userArea, frame);
    setResizeLimits(p.minWidth, p.minHeight, kMaxWidth, kMaxHeight);
    setBounds(p.content.x, p.content.y, p.content.width, p.content.height);
}

void Application::Window::placeAgainWhenFramed() {
    frameWaitTicks = kFrameWaitTicks;
    startTimer(kFrameWaitMs);
}

void Application::Window::timerCallback() {
    auto* peer = getPeer();
    if (peer != nullptr && peer->getFrameSizeIfPresent()) {
        stopTimer();
        placeOnDisplay();
        return;
    }
    if (--frameWaitTicks <= 0) stopTimer();
}

std::unique_ptr<Application::Window> Application::createMainWindow(const MainComponent::Options& options) {
    auto window = std::make_unique<Window>();
    window->setUsingNativeTitleBar(true);
    window->setContentOwned(new MainComponent(options), true);
    window->setResizable(true, false);
    // A window manager's title bar must not push the status row and CANCEL
    // off a small screen: the window opens within the screen's free area.
    window->placeOnDisplay();
    window->setVisible(true);
    window->placeAgainWhenFramed();
    // The shortcuts reach the main component through keyboard focus; without
    // it they would work only after a first click into the window.
    if (auto* main = window->mainComponent()) main->grabKeyboardFocus();
    return window;
}

Application::~Application() {
    mainWindow.reset();
    typeface.reset();
}

const juce::String Application::getApplicationName() { return "ZOV Rudod"; }

const juce::String Application::getApplicationVersion() { return "1.2.0"; }

void Application::initialise(const juce::String&) {
    // SIGTERM and SIGHUP end the program at once; its working copies and an
    // unfinished save's temporary go with it. Ctrl-C stays the toolkit's
    // orderly quit. Working copies of runs that were killed outright are
    // cleared from the program's own folder (a save clears the temporaries
    // beside its target).
    installInterruptCleanup({}, false);
    sweepStaleWorkingCopies(workingCopyFolder());
    typeface = std::make_unique<ui::widgets::UiTypeface>();
    mainWindow = createMainWindow(MainComponent::Options{});
    inputWake = std::make_unique<X11InputWake>();
    // Room kept for the answer to a step that memory stops: the message box
    // and its repaint are drawn from it.
    ui::widgets::MemoryReserve::take();
    traceLine("ready");
    // The application icon comes from a macOS bundle resource; on this
    // platform the window keeps the toolkit's default icon.
}

void Application::shutdown() {
    mainWindow.reset();
    inputWake.reset();
    typeface.reset();
}

void Application::systemRequestedQuit() {
    if (mainWindow == nullptr) {
        quit();
        return;
    }
    if (auto* main = mainWindow->mainComponent()) main->requestQuit();
}

}  // namespace tw6::maker
