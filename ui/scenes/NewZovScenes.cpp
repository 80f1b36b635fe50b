// The new-library dialog's content as its window shows it: as it opens,
// filled in (a name, every room channel, the most groups, articulation
// names), and with a blank name that turns CREATE ZOV off.
#include "app/NewZovDialog.h"
#include "ui/scenes/Scenes.h"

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
