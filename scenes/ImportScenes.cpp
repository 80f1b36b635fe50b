// The import's scenes: the editor after an import placed by hit level, and
// the import report over the main window after an import that left files
// out. The hits are written here, into a scratch folder, as decaying tones at
// spread levels.
#include <cmath>

#include "app/ImportCompletion.h"
#include "app/MainComponent.h"
#include "editing/NewLibraryModel.h"
#include "scenes/Scenes.h"
#include "ui/kit/Theme.h"

namespace {

using namespace tw6;

// A scratch folder with `count` one-shot hits (plus a text file and a silent
// file when asked), deleted with the scene.
struct HitFolder {
    juce::File folder = juce::File::createTempFile("import-scene");

    explicit HitFolder(int count, bool withFailures) {
        folder.createDirectory();
        juce::WavAudioFormat wav;
        for (int i = 0; i < count; ++i) {
            const double level = std::pow(10.0, (-36.0 + 34.0 * i / std::max(count - 1, 1)) / 20.0);
            write(wav, folder.getChildFile("Snare hit " + juce::String(i + 1) + ".wav"), level, i);
        }
        if (withFailures) {
            write(wav, folder.getChildFile("Room tone.wav"), 0.0, 0);
            folder.getChildFile("Session notes.txt").replaceWithText("take 3 was the best");
        }
    }
    ~HitFolder() { folder.deleteRecursively(); }

    static void write(juce::WavAudioFormat& wav, const juce::File& f, double level, int seed) {
        constexpr int kRate = 48000, kFrames = 24000;
        juce::AudioBuffer<float> buffer(2, kFrames);
        juce::Random random(seed + 1);
        for (int n = 0; n < kFrames; ++n) {
            const double t = n / static_cast<double>(kRate);
            const double env = n < 480 ? 0.0 : std::exp(-(t - 0.01) * 30.0);
            const double v = level * env * (0.7 * std::sin(2.0 * juce::MathConstants<double>::pi * 190.0 * t) +
                                            0.3 * (random.nextDouble() * 2.0 - 1.0));
            buffer.setSample(0, n, static_cast<float>(v));
            buffer.setSample(1, n, static_cast<float>(v * 0.9));
        }
        f.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(f.createOutputStream().release(), kRate, 2, 24, {}, 0));
        if (writer != nullptr) writer->writeFromAudioSampleBuffer(buffer, 0, kFrames);
    }
};

// The import report's message box, built as the shell's message boxes are:
// by the main window's look-and-feel, centred over the window. (On screen it
// is a window of its own; here it is drawn over the main window.)
std::unique_ptr<juce::AlertWindow> reportBox(maker::MainComponent& main, const juce::String& report) {
    const juce::MessageBoxOptions o = maker::messageBoxOptions(maker::MessageKind::Report, "Import report", report, &main);
    std::unique_ptr<juce::AlertWindow> box(main.getLookAndFeel().createAlertWindow(
        o.getTitle(), o.getMessage(), o.getButtonText(0), o.getButtonText(1), o.getButtonText(2), o.getIconType(),
        o.getNumButtons(), o.getAssociatedComponent()));
    return box;
}

// The main window with a new four-group library into which the folder's
// files were imported through the import flow.
class ImportedScene : public juce::Component {
public:
    ImportedScene(int count, bool withFailures) : hits(count, withFailures) {
        settingsFolder.createDirectory();
        maker::MainComponent::Options options;
        options.settingsFile = settingsFolder.getChildFile("ZOV Rudod.settings");
        options.audio = maker::TestAudio::Paced;
        main = std::make_unique<maker::MainComponent>(options);
        addAndMakeVisible(*main);
        setSize(main->getWidth(), main->getHeight());

        maker::Setup setup;
        setup.name = "Studio Snare";
        setup.dynamics = 4;
        setup.rooms = 1;
        setup.articulations = 2;
        main->mount(juce::File(), std::make_shared<const fmt::Zov6Model>(maker::emptyModel(setup, {})));
        main->settingsStore().imports = maker::ImportSettings{true, -60, -90};
        if (!withFailures) {
            main->import({hits.folder}, -1);
            for (int i = 0; i < 500 && main->busy(); ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        } else {
            // The job and the completion without showing the message box,
            // which is a window of its own: the scene draws it instead.
            auto* editor = main->editor();
            maker::ImportJobInputs inputs;
            inputs.files = {hits.folder.getChildFile("Session notes.txt"), hits.folder};
            inputs.channelId = editor->model().channels[0].id;
            inputs.articulationId = editor->model().articulations[0].id;
            inputs.settings = main->settingsStore().imports;
            std::atomic<bool> cancel{false};
            std::atomic<int> progress{0};
            maker::ImportResult result = maker::runImportJob(inputs, {}, cancel, progress);
            const maker::ImportOutcome outcome =
                maker::placeImportedSamples(editor->viewModel, editor->history, main->importKeys, result, 0, 0);
            editor->rebuildStructure();
            main->setStatus(outcome.status);
            card = reportBox(*main, outcome.report);
            addAndMakeVisible(*card);
            card->setCentrePosition(getLocalBounds().getCentre());
        }
        main->editor()->refreshVisible();
    }
    ~ImportedScene() override {
        card.reset();
        main.reset();
        settingsFolder.deleteRecursively();
    }

private:
    HitFolder hits;
    juce::File settingsFolder = juce::File::createTempFile("import-scene-settings");
    std::unique_ptr<maker::MainComponent> main;
    std::unique_ptr<juce::AlertWindow> card;
};

const scenes::Registration kAfterImport("shell-editor-after-import", [] {
    return std::make_unique<ImportedScene>(16, false);
});

const scenes::Registration kImportReport("shell-import-report", [] {
    return std::make_unique<ImportedScene>(6, true);
});

}  // namespace
