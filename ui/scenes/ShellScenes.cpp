#include "ui/scenes/ShellScenes.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "app/MainComponent.h"

namespace tw6::scenes {

namespace {

// Scenes are drawn at twice their size, as on a high-density screen.
constexpr float kSceneScale = 2.0f;
constexpr int kSplashGoneMs = 4500;

bool writePng(const juce::Image& image, const juce::File& file) {
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

juce::Image snapshot(juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds(), true, kSceneScale); }

std::unique_ptr<maker::MainComponent> makeMain(const juce::File& scratch, maker::TestAudio audio) {
    maker::MainComponent::Options options;
    options.settingsFile = scratch.getChildFile("ZOV Rudod.settings");
    options.audio = audio;
    return std::make_unique<maker::MainComponent>(options);
}

void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

}  // namespace

juce::Array<juce::File> writeShellScenes(const juce::File& folder) {
    juce::Array<juce::File> written;
    const juce::File scratch = juce::File::createTempFile("shell-scenes");
    scratch.createDirectory();
    auto add = [&](const juce::Image& image, const char* name) {
        const juce::File file = folder.getChildFile(name);
        if (writePng(image, file)) written.add(file);
    };

    {
        auto main = makeMain(scratch, maker::TestAudio::Paced);
        add(snapshot(*main), "shell-main-empty.png");

        main->showSettings();
        if (auto* window = main->openSettingsWindow()) {
            // The toolkit shows its splash over the first window on the
            // desktop for 2 s, then fades it out over 2 s.
            pump(kSplashGoneMs);
            add(snapshot(*window), "shell-settings.png");
        }
    }
    {
        auto main = makeMain(scratch, maker::TestAudio::None);
        add(snapshot(*main), "shell-main-no-audio.png");
    }
    {
        // An import in the worker slot: the toolbar greys out and CANCEL shows.
        auto main = makeMain(scratch, maker::TestAudio::Paced);
        main->startJob(true, {}, [](const std::atomic<bool>& cancel, std::atomic<int>& progress) -> maker::WorkerSlot::Completion {
            progress.store(3);
            while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return {};
        });
        pump(150);
        add(snapshot(*main), "shell-main-importing.png");
        // The destructor cancels and joins the job.
    }
    scratch.deleteRecursively();
    return written;
}

}  // namespace tw6::scenes
