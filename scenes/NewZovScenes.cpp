// The new-library dialog's content as its window shows it: as it opens,
// filled in (a name, every room channel, the most groups, articulation
// names), and with a blank name that turns CREATE ZOV off; then the main
// window with the library it created.
#include "app/MainComponent.h"
#include "app/NewZovDialog.h"
#include "scenes/Scenes.h"

namespace {

using namespace tw6;

// The content lent to the scene by a dialog kept off the desktop (the
// scenes need no display); it goes back before the dialog deletes it.
class NewZovScene : public juce::Component {
public:
    NewZovScene() {
        addAndMakeVisible(content());
        setSize(content().getWidth(), content().getHeight());
    }
    ~NewZovScene() override { removeChildComponent(&content()); }

    maker::NewZovDialog::Content& content() { return dialog.content(); }

private:
    struct OffDesktop : maker::NewZovDialog {
        OffDesktop() : maker::NewZovDialog(false) {}
    };
    OffDesktop dialog;
};

const scenes::Registration kOpening("newzov-dialog", [] { return std::make_unique<NewZovScene>(); });

const scenes::Registration kFilled("newzov-dialog-filled", [] {
    auto scene = std::make_unique<NewZovScene>();
    auto& c = scene->content();
    c.nameField.setText("Snare Top", juce::sendNotification);
    c.dynamicsCount.set(127);
    c.roomsCount.set(3);
    c.articulationsCount.set(3);
    c.namesField.setText("Center, Rimshot, Sidestick", juce::sendNotification);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return scene;
});

const scenes::Registration kBlank("newzov-dialog-blank-name", [] {
    auto scene = std::make_unique<NewZovScene>();
    scene->content().nameField.setText("   ", juce::sendNotification);
    // The field tells of its change by message, as it does for the user.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return scene;
});

}  // namespace

namespace {

// The main window right after CREATE ZOV: the new library in the editor and
// the status line that tells its channels and articulations. Settings live in
// a scratch folder and the audio output is the test device.
class CreatedScene : public juce::Component {
public:
    CreatedScene() {
        folder.createDirectory();
        maker::MainComponent::Options options;
        options.settingsFile = folder.getChildFile("ZOV Rudod.settings");
        options.audio = maker::TestAudio::Paced;
        main = std::make_unique<maker::MainComponent>(options);
        main->createLibrary({"Snare Top", 5, 2, 3, "Center, Rimshot, Sidestick"});
        addAndMakeVisible(*main);
        setSize(main->getWidth(), main->getHeight());
    }
    ~CreatedScene() override {
        main.reset();
        folder.deleteRecursively();
    }

private:
    juce::File folder = juce::File::createTempFile("newzov-scene");
    std::unique_ptr<maker::MainComponent> main;
};

const scenes::Registration kCreated("newzov-created", [] { return std::make_unique<CreatedScene>(); });

}  // namespace
