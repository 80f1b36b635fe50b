// The desktop program's main window repainted on screen, through the X
// server, as a user sees it: the window as the program opens it, with a
// 10,000-sample library mounted, repainted whole at its opening size, one
// row of chips at that size (as a hover repaints), and whole when grown to
// 2400 x 1500. Each repaint is timed from the request until the X server
// has drawn it: a round trip on the program's own connection to the server
// ends the time, and the server answers it only after every drawing request
// sent before it. The floor is the same area of the same window painted
// into an image of the window's size off screen (no X server), timed in
// turn with each repaint.
// bench/xshm_compare.sh sets these figures beside those of a build that
// hands the window's images to the server through its socket.
//
// Usage: DesktopWindowRepaintBench [repaints]   (default 200; on an X server
// with a screen of at least 2400 x 1500, e.g. xvfb-run -a -s "-screen 0
// 2560x1600x24")
// Prints one line per case, "repaint <case> <w>x<h>: x_ms=<median>
// floor_ms=<median> ratio=<x/floor>", the medians in milliseconds, then the
// load average.
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/Application.h"
#include "app/ProgramMemory.h"
#include "bench/support/LoadAverage.h"
#include "support/EditModelFixtures.h"

// The program's own allocation functions and memory rules, as in the
// program: the figures are those of the program users run.
#include "format/CAllocationFunctions.h"
#include "app/PrivateWindowImages.h"

namespace {

[[maybe_unused]] const bool kMemoryRules = (tw6::maker::useProgramMemoryRules(), true);

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A component of one pixel that draws nothing and counts its paints: laid
// inside the area a case repaints, it tells that the window's repaint ran.
struct PaintProbe : juce::Component {
    PaintProbe() {
        setInterceptsMouseClicks(false, false);
        setOpaque(false);
    }
    void paint(juce::Graphics&) override { ++paints; }
    int paints = 0;
};

// One repaint of `area` of the main component on screen, in milliseconds
// until the X server has drawn it; negative when the window stopped
// painting. The toolkit paints no window again until the server has said it
// drew the image before (with shared images): the message loop runs first
// with nothing to repaint, so that the server's word is taken, and a repaint
// held back all the same is left to the loop, untimed, and asked again.
double repaintOnScreen(juce::ComponentPeer& peer, juce::Component& main, const PaintProbe& probe,
                       juce::Rectangle<int> area) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        const int before = probe.paints;
        main.repaint(area);
        const auto start = Clock::now();
        peer.performAnyPendingRepaintsNow();
        if (probe.paints != before) {
            // A query answered by the server: it has drawn everything sent before.
            juce::Desktop::getMousePosition();
            return msSince(start);
        }
        const auto asked = Clock::now();
        while (probe.paints == before) {
            if (msSince(asked) > 10000.0) return -1.0;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
    }
    return -1.0;
}

// The same area of the window painted into `image`, as large as the
// window, in milliseconds.
double repaintOffScreen(juce::Component& window, juce::Image& image, juce::Rectangle<int> area) {
    const auto start = Clock::now();
    {
        juce::Graphics g(image);
        g.reduceClipRegion(area);
        window.paintEntireComponent(g, true);
    }
    return msSince(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the message loop until `done` holds, for at most a minute.
template <typename Done>
bool pumpUntil(Done done) {
    const auto start = Clock::now();
    while (!done() && msSince(start) < 60000.0) juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
}

struct Case {
    const char* name;
    int width, height;
    juce::Rectangle<int> area;  // in the main component; empty: all of it
};

}  // namespace

int main(int argc, char** argv) {
    const int repaints = argc > 1 ? std::atoi(argv[1]) : 200;
    if (repaints < 1) {
        std::fprintf(stderr, "usage: DesktopWindowRepaintBench [repaints]\n");
        return 2;
    }
    // The toolkit installs its X error handlers only in a standalone
    // application; without them the first window put on a bare X server (no
    // window manager, so no _NET_WM atoms) ends the process. The factory is
    // never called.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI toolkit;
    int status = 0;
    {
        tw6::ui::widgets::UiTypeface typeface;
        const juce::File settings = juce::File::createTempFile("settings");
        tw6::maker::MainComponent::Options options;
        options.settingsFile = settings;
        options.audio = tw6::maker::TestAudio::None;
        auto window = tw6::maker::Application::createMainWindow(options);
        auto* main = window->mainComponent();
        main->mount(juce::File(), std::make_shared<const tw6::fmt::Zov6Model>(tw6::test::spreadLibrary(10000, 1, 1, 8)));
        PaintProbe probe;
        main->addAndMakeVisible(probe);

        // The opening size, and the size of the grown window of the memory runs.
        // The row lies in the editor's first row of chips (the editor starts
        // 49 px down the window).
        const Case cases[] = {{"whole", 1280, 780, {}},
                              {"row", 1280, 780, {37, 232, 900, 22}},
                              {"whole", 2400, 1500, {}}};
        for (const auto& c : cases) {
            window->setTopLeftPosition(0, 0);
            window->setSize(c.width, c.height);
            const auto sized = [&] {
                auto* peer = window->getPeer();
                return peer != nullptr && main->getWidth() == c.width && main->getHeight() == c.height &&
                       peer->getBounds().getWidth() == c.width;
            };
            if (!pumpUntil(sized)) {
                std::fprintf(stderr, "the window did not take the size %dx%d\n", c.width, c.height);
                status = 1;
                break;
            }
            const juce::Rectangle<int> area = c.area.isEmpty() ? main->getLocalBounds() : c.area;
            probe.setBounds(area.getX(), area.getY(), 1, 1);
            auto& peer = *window->getPeer();
            // The first repaints at a size make its images: not timed.
            for (int i = 0; i < 3; ++i) repaintOnScreen(peer, *main, probe, area);
            juce::Image offScreenImage(juce::Image::ARGB, c.width, c.height, true);
            std::vector<double> onScreen, offScreen;
            for (int i = 0; i < repaints && status == 0; ++i) {
                const double ms = repaintOnScreen(peer, *main, probe, area);
                if (ms < 0) {
                    std::fprintf(stderr, "the window did not repaint\n");
                    status = 1;
                }
                onScreen.push_back(ms);
                offScreen.push_back(repaintOffScreen(*window, offScreenImage, area));
            }
            if (status != 0) break;
            const double x = median(onScreen), floor = median(offScreen);
            std::printf("repaint %-5s %dx%d: x_ms=%.3f floor_ms=%.3f ratio=%.2f\n", c.name, c.width, c.height, x, floor,
                        x / floor);
            std::fflush(stdout);
        }
        main->removeChildComponent(&probe);
        window.reset();
        settings.deleteFile();
    }
    const double load = tw6::bench::loadAverage();
    std::printf("load average %.2f%s\n", load,
                load > tw6::bench::kMaxLoadForResults ? ": over 2, so the ratios above are not a result" : "");
    return status;
}
