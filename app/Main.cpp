// The entry of ZOV Rudod: the toolkit's application start-up creates the
// application object, whose initialisation opens the one main window holding
// the main component; every request to quit goes through that component.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "app/MainComponent.h"
#include "app/ShellLayout.h"
#include "ui/kit/Theme.h"

namespace tw6::maker {

class Application : public juce::JUCEApplication {
public:
    class Window : public juce::DocumentWindow {
    public:
        Window()
            : juce::DocumentWindow("ZOV Rudod", ui::colourOf(ui::Tok::bg), juce::DocumentWindow::allButtons) {}

        // Either quits the program or does nothing; the window is never only
        // hidden, which would leave the program running without one.
        void closeButtonPressed() override {
            if (auto* main = dynamic_cast<MainComponent*>(getContentComponent())) main->requestQuit();
        }
    };

    ~Application() override { mainWindow.reset(); }

    const juce::String getApplicationName() override { return "ZOV Rudod"; }
    const juce::String getApplicationVersion() override { return "1.2.0"; }

    void initialise(const juce::String&) override {
        auto window = std::make_unique<Window>();
        window->setUsingNativeTitleBar(true);
        window->setContentOwned(new MainComponent(), true);
        window->setResizable(true, false);
        window->setResizeLimits(kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
        window->centreWithSize(window->getWidth(), window->getHeight());
        window->setVisible(true);
        mainWindow = std::move(window);
        // The application icon comes from a macOS bundle resource; on this
        // platform the window keeps the toolkit's default icon.
    }

    void shutdown() override { mainWindow.reset(); }

    void systemRequestedQuit() override {
        if (mainWindow == nullptr) {
            quit();
            return;
        }
        if (auto* main = dynamic_cast<MainComponent*>(mainWindow->getContentComponent())) main->requestQuit();
    }

private:
    std::unique_ptr<Window> mainWindow;
};

}  // namespace tw6::maker

START_JUCE_APPLICATION(tw6::maker::Application)
