// Creating a new library through the main component: the dialog from every
// entry point, the library it creates shown in the editor, the shell's state
// afterwards, and the cancels and guards that leave everything as it was.
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "editing/NewLibraryModel.h"
#include "app/ShellFixture.h"
#include "ui/GuiTestSupport.h"

namespace tw6::maker {
namespace {

using test::pumpUntil;
using test::currentAlert;

class NewLibraryFlowTest : public ShellTest {
protected:
    NewLibraryFlowTest() : ShellTest("newlib", false) {}
    void SetUp() override {
        ShellTest::SetUp();
        main->onQuit = [] {};
        // The window is on the desktop, so the dialog's name field can take focus.
        main->addToDesktop(0);
        main->setVisible(true);
    }

    // Waits for the dialog that an action opened.
    NewZovDialog* dialogOpened() {
        pumpUntil([this] { return main->openNewDialog() != nullptr && main->openNewDialog()->isCurrentlyModal(); });
        return main->openNewDialog();
    }
    // Creates a library through the dialog with the given answers.
    void create(const juce::String& name, int dynamics, int rooms, int articulations, const juce::String& names) {
        main->newDialog();
        NewZovDialog* d = dialogOpened();
        ASSERT_NE(d, nullptr);
        auto& c = d->content();
        c.nameField.setText(name, juce::sendNotification);
        c.dynamicsCount.set(dynamics);
        c.roomsCount.set(rooms);
        c.articulationsCount.set(articulations);
        c.namesField.setText(names, juce::sendNotification);
        c.createButton.triggerClick();
        ASSERT_TRUE(pumpUntil([this] { return main->openNewDialog() == nullptr; }));
    }
    // An edit that counts as unsaved: moving the second articulation first.
    void edit() {
        main->editor()->model().reorderDef(false, 1, 0, false);
        ASSERT_TRUE(main->editor()->model().hasUnsavedChanges());
    }

};

TEST_F(NewLibraryFlowTest, TheDefaultDialogCreatesTheDefaultLibrary) {
    main->newButton.triggerClick();
    NewZovDialog* d = dialogOpened();
    ASSERT_NE(d, nullptr);
    // Centred on the main window, with the name selected for typing over.
    EXPECT_EQ(d->getBounds().getCentre(), main->getScreenBounds().getCentre());
    EXPECT_TRUE(d->content().nameField.hasKeyboardFocus(false));
    EXPECT_EQ(d->content().nameField.getHighlightedText(), "Untitled");
    // While it is open the main window takes no input.
    EXPECT_TRUE(main->isCurrentlyBlockedByAnotherModalComponent());

    d->content().createButton.triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return main->libraryMounted(); }));
    EXPECT_EQ(main->openNewDialog(), nullptr);  // deleted by its callback

    auto* editor = main->editor();
    const auto& m = editor->model();
    EXPECT_EQ(m.name, "Untitled");
    ASSERT_EQ(m.channels.size(), 1u);
    EXPECT_EQ(m.channels[0].name, "Direct");
    ASSERT_EQ(m.articulations.size(), 1u);
    EXPECT_EQ(m.articulations[0].name, "CENTER");
    EXPECT_EQ(editor->columns.size(), 4);
    EXPECT_EQ(m.bounds, (std::vector<int>{32, 64, 95}));
    EXPECT_EQ(m.liveCount, 0u);
    EXPECT_FALSE(m.hasUnsavedChanges());
    EXPECT_FALSE(main->currentUndoManager()->canUndo());
    EXPECT_EQ(main->status(), "Direct / 1 articulations");
    // The shell's current library is the new one, in memory only.
    EXPECT_EQ(main->targetFile, juce::File());
    EXPECT_EQ(main->sourceFile, juce::File());
    EXPECT_EQ(main->baseModel.mtad.name, "Untitled");
    EXPECT_EQ(main->baseModel.mtad.bands.size(), 4u);
    EXPECT_TRUE(editor->deps.sourcePath.empty());
    EXPECT_FALSE(main->newButton.isVisible());
    EXPECT_TRUE(main->saveAsButton.isEnabled());
}

TEST_F(NewLibraryFlowTest, TheAnswersShapeTheLibraryAndReplaceTheOldOne) {
    create("  Snare Top ", 5, 3, 3, ", Center ,  , Rim, Side, Extra");
    ASSERT_TRUE(main->libraryMounted());
    // An earlier opened library: its working copy and import keys go.
    auto copy = std::make_shared<juce::TemporaryFile>(folder.getChildFile("kit.zov"));
    ASSERT_TRUE(copy->getFile().replaceWithText("x"));
    const juce::File copyFile = copy->getFile();
    main->workingCopy = copy;
    copy.reset();
    main->importKeys["a.wav|0|0"] = 7;
    main->targetFile = folder.getChildFile("kit.zov");
    main->sourceFile = folder.getChildFile("kit.tw5");
    juce::Component::SafePointer<ui::zovedit::ZovEditOverlay> first(main->editor());

    create("Kick", 1, 1, 2, "");
    EXPECT_EQ(first.getComponent(), nullptr);
    const auto& m = main->editor()->model();
    EXPECT_EQ(m.name, "Kick");
    EXPECT_EQ(main->editor()->columns.size(), 1);
    EXPECT_TRUE(m.bounds.empty());
    ASSERT_EQ(m.channels.size(), 2u);
    EXPECT_EQ(m.channels[1].name, "Room A");
    ASSERT_EQ(m.articulations.size(), 2u);
    EXPECT_EQ(m.articulations[0].name, "CENTER");
    EXPECT_EQ(m.articulations[1].name, "ART 2");
    EXPECT_EQ(main->status(), "Direct / 2 articulations");
    EXPECT_EQ(main->workingCopy, nullptr);
    EXPECT_FALSE(copyFile.exists());
    EXPECT_TRUE(main->importKeys.empty());
    EXPECT_EQ(main->targetFile, juce::File());
    EXPECT_EQ(main->sourceFile, juce::File());
}

TEST_F(NewLibraryFlowTest, NamesCountsAndTrimmedName) {
    create("  Snare Top ", 127, 3, 3, ", Center ,  , Rim, Side, Extra");
    const auto& m = main->editor()->model();
    EXPECT_EQ(m.name, "Snare Top");
    EXPECT_EQ(main->editor()->columns.size(), 127);
    std::vector<int> dividers(126);
    for (int i = 0; i < 126; ++i) dividers[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(m.bounds, dividers);
    ASSERT_EQ(m.channels.size(), 4u);
    const char* channels[] = {"Direct", "Room A", "Room B", "Room C"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.channels[i].name, channels[i]);
        EXPECT_EQ(m.channels[i].id, i + 1);
    }
    ASSERT_EQ(m.articulations.size(), 3u);
    EXPECT_EQ(m.articulations[0].name, "Center");
    EXPECT_EQ(m.articulations[1].name, "Rim");
    EXPECT_EQ(m.articulations[2].name, "Side");
    EXPECT_EQ(main->status(), "Direct / 3 articulations");
    // The reset hook brings back the library as it was created.
    EXPECT_EQ(main->baseModel.mtad.articulations[1].name, "Rim");
}

TEST_F(NewLibraryFlowTest, CancelLeavesTheOpenLibraryAlone) {
    create("Keep", 4, 0, 2, "");
    edit();
    main->setStatus("before");
    auto* editor = main->editor();
    main->newDialog();  // directly, as the empty state's button does: no guard
    NewZovDialog* d = dialogOpened();
    ASSERT_NE(d, nullptr);
    d->content().dismissButton.triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return main->openNewDialog() == nullptr; }));
    EXPECT_EQ(main->editor(), editor);
    EXPECT_TRUE(editor->model().hasUnsavedChanges());
    EXPECT_TRUE(main->currentUndoManager()->canUndo());
    EXPECT_EQ(main->status(), "before");
    EXPECT_EQ(editor->model().name, "Keep");
}

TEST_F(NewLibraryFlowTest, CtrlNAndTheEditorsNewGoThroughTheGuard) {
    create("Guarded", 4, 0, 2, "");
    // No edits: Ctrl+N opens the dialog at once.
    EXPECT_TRUE(main->keyPressed(juce::KeyPress('n', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_NE(dialogOpened(), nullptr);
    main->openNewDialog()->closeButtonPressed();
    ASSERT_TRUE(pumpUntil([this] { return main->openNewDialog() == nullptr; }));

    // With edits the prompt comes first; Cancel there never shows the dialog.
    edit();
    for (const std::function<void()>& ask : std::initializer_list<std::function<void()>>{
             [this] { main->keyPressed(juce::KeyPress('n', juce::ModifierKeys::commandModifier, 0)); },
             [this] { main->editor()->deps.onNewLibrary(); }}) {
        ask();
        ASSERT_TRUE(pumpUntil([] { return currentAlert() != nullptr; }));
        EXPECT_EQ(currentAlert()->getName(), "Unsaved changes");
        EXPECT_EQ(main->openNewDialog(), nullptr);
        currentAlert()->exitModalState(0);
        test::pumpMessages(50);
        EXPECT_EQ(main->openNewDialog(), nullptr);
    }
    // Discard shows the dialog; the edited library stays until it creates.
    main->editor()->deps.onNewLibrary();
    ASSERT_TRUE(pumpUntil([] { return currentAlert() != nullptr; }));
    currentAlert()->exitModalState(2);
    ASSERT_NE(dialogOpened(), nullptr);
    EXPECT_EQ(main->editor()->model().name, "Guarded");
    main->openNewDialog()->content().createButton.triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return main->editor()->model().name == "Untitled"; }));
}

TEST_F(NewLibraryFlowTest, NothingWhileBusyAndNothingLeftBehind) {
    std::atomic<bool> release{false};
    ASSERT_TRUE(main->startJob(false, "Saving and verifying zov...", [&](const std::atomic<bool>&, std::atomic<int>&) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return WorkerSlot::Completion{};
    }));
    main->newDialog();
    test::pumpMessages(30);
    EXPECT_EQ(main->openNewDialog(), nullptr);
    release = true;
    ASSERT_TRUE(pumpUntil([this] { return !main->busy(); }));

    // The main component goes while its dialog is open: the dialog goes with
    // it, and its late answer touches nothing.
    main->newDialog();
    juce::Component::SafePointer<NewZovDialog> d(dialogOpened());
    ASSERT_NE(d.getComponent(), nullptr);
    main.reset();
    EXPECT_EQ(d.getComponent(), nullptr);
    test::pumpMessages(50);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

}  // namespace
}  // namespace tw6::maker
