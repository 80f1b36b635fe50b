// The application object of ZOV Rudod and its one main window, whose only
// content is the main component. Every request to quit (the system's and the
// window's close button) goes through the main component, which refuses
// while a job runs and otherwise guards unsaved changes.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "app/MainComponent.h"
#include "app/X11InputWake.h"
#include "ui/kit/UiTypeface.h"
#include "ui/kit/WindowCanvas.h"

namespace tw6::maker {

class Application : public juce::JUCEApplication {
public:
    class Window : public juce::DocumentWindow, private juce::Timer {
    public:
        Window();
        ~Window() override;

        // Sizes, limits and centres the window within the main display's
        // area for windows, less the frame the window system draws around
        // it as far as that is known (see mainWindowPlacement). Without a
        // display the window keeps its size and the usual limits.
        void placeOnDisplay();
        // Places the window as above, within `userArea` with `frame`.
        void place(PixelRect userArea, FrameSize frame);
        // The window system tells the frame's size only once the window is
        // on screen: until then (for a few seconds at most) the window waits
        // for it and is placed again once it is known.
        void placeAgainWhenFramed();

        // Either quits the program or does nothing; the window is never only
        // hidden, which would leave the program running without one.
        void closeButtonPressed() override;
        // The focus the window itself is given (the window system's focus
        // event does, when it knows no component of it) goes on to the main
        // component: the window answers no key.
        void focusGained(FocusChangeType cause) override;

        MainComponent* mainComponent() const { return dynamic_cast<MainComponent*>(getContentComponent()); }

    private:
        void timerCallback() override;
        // Ticks left to wait for the frame's size.
        int frameWaitTicks = 0;

        // The window's own frame keeps the toolkit's look; every repaint is
        // drawn at the window's origin, so a resized window shows what one
        // opened at its size shows.
        ui::widgets::WindowCanvasLookAndFeel look;
    };

    // The main window with its main component, sized, limited, centred and
    // shown, as the program opens it.
    static std::unique_ptr<Window> createMainWindow(const MainComponent::Options& options);

    ~Application() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    // Made before the first window and let go after the last.
    std::unique_ptr<ui::widgets::UiTypeface> typeface;
    std::unique_ptr<X11InputWake> inputWake;
    std::unique_ptr<Window> mainWindow;
};

}  // namespace tw6::maker
