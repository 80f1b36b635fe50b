// The application shell's scenes: the main window as the user first sees it
// (with and without audio output, and during an import) and the settings
// window's content. Settings live in a scratch folder, never the user's, and
// the audio output is the paced test device, so the scenes look the same on
// every machine.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/MainComponent.h"
#include "app/SettingsWindow.h"
#include "editing/NewLibraryModel.h"
#include "scenes/Scenes.h"
#include "ui/kit/T6LookAndFeel.h"
#include "ui/kit/Theme.h"

namespace {

using namespace tw6;

// A scratch folder that lives as long as the scene that uses it.
struct Scratch {
    juce::File folder = juce::File::createTempFile("shell-scene");
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }
    juce::File settingsFile() const { return folder.getChildFile("ZOV Rudod.settings"); }
};

// The main component at its own size, with its settings kept in a scratch
// folder until the scene is done.
class MainScene : public juce::Component {
public:
    explicit MainScene(maker::TestAudio audio) {
        maker::MainComponent::Options options;
        options.settingsFile = scratch.settingsFile();
        options.audio = audio;
        main = std::make_unique<maker::MainComponent>(options);
        addAndMakeVisible(*main);
        setSize(main->getWidth(), main->getHeight());
    }
    ~MainScene() override { main.reset(); }

    maker::MainComponent& component() { return *main; }

private:
    Scratch scratch;
    std::unique_ptr<maker::MainComponent> main;
};

// The settings window's content over the window's background, as the window
// shows it.
class SettingsScene : public juce::Component {
public:
    SettingsScene() : store(scratch.settingsFile()) {
        devices.addAudioDeviceType(maker::makePacedDummyDeviceType());
        devices.initialise(0, 2, nullptr, true);
        content = std::make_unique<maker::SettingsWindow::Content>(store, devices);
        setLookAndFeel(&lookAndFeel);
        addAndMakeVisible(*content);
        content->setSize(maker::SettingsWindow::kWidth, maker::SettingsWindow::kHeight);
        setSize(content->getWidth(), content->getHeight());
    }
    ~SettingsScene() override {
        content.reset();
        setLookAndFeel(nullptr);
    }
    void paint(juce::Graphics& g) override { g.fillAll(ui::colourOf(ui::Tok::panel)); }

private:
    Scratch scratch;
    ui::widgets::T6LookAndFeel lookAndFeel;
    maker::SettingsStore store;
    juce::AudioDeviceManager devices;
    std::unique_ptr<maker::SettingsWindow::Content> content;
};

const scenes::Registration kEmpty("shell-main-empty", [] {
    return std::make_unique<MainScene>(maker::TestAudio::Paced);
});

const scenes::Registration kNoAudio("shell-main-no-audio", [] {
    return std::make_unique<MainScene>(maker::TestAudio::None);
});

// An import in the worker slot into a new library (imports need one): the
// toolbar and the editor grey out, CANCEL shows and the tick shows the
// count. The scene's destruction cancels and joins the job.
const scenes::Registration kImporting("shell-main-importing", [] {
    auto scene = std::make_unique<MainScene>(maker::TestAudio::Paced);
    maker::Setup setup;
    setup.name = "Studio Snare";
    setup.dynamics = 4;
    setup.rooms = 1;
    setup.articulations = 2;
    scene->component().mount(juce::File(), std::make_shared<const fmt::Zov6Model>(maker::emptyModel(setup, {})));
    scene->component().startJob(true, {}, [](const std::atomic<bool>& cancel, std::atomic<int>& progress) {
        progress.store(3);
        while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return maker::WorkerSlot::Completion{};
    });
    juce::MessageManager::getInstance()->runDispatchLoopUntil(150);  // one tick at least
    return scene;
});

const scenes::Registration kSettings("shell-settings", [] { return std::make_unique<SettingsScene>(); });

}  // namespace
