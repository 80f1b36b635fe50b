// Mounting the library editor in the main component: the three forms of the
// open, the order of a mount, and every hook the shell serves.
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "editing/NewLibraryModel.h"
#include "editor/EditorFixtures.h"
#include "app/ShellFixture.h"
#include "ui/GuiTestSupport.h"

namespace tw6::maker {
namespace {

using Step = MainComponent::MountStep;

class EditorMountTest : public ShellTest {
protected:
    EditorMountTest() : ShellTest("mount") {}
    void SetUp() override {
        ShellTest::SetUp();
        main->onQuit = [this] { ++quits; };
        main->onMountStep = [this](Step s) { steps.push_back(s); };
    }
    static std::shared_ptr<const fmt::Zov6Model> newLibrary(const std::string& name, int groups) {
        maker::Setup setup;
        setup.name = name;
        setup.dynamics = groups;
        setup.rooms = 1;
        setup.articulations = 2;
        return std::make_shared<const fmt::Zov6Model>(emptyModel(setup, {}));
    }

    std::vector<Step> steps;
    int quits = 0;
};

TEST_F(EditorMountTest, NewLibraryMountsInOrder) {
    main->mount(juce::File(), newLibrary("Snare One", 5));
    EXPECT_EQ(steps, (std::vector<Step>{Step::AuditionStopped, Step::UndoCleared, Step::EditorCreated, Step::ModelOpened,
                                        Step::FilterReset, Step::Rebuilt, Step::UndoHandedOver, Step::Shown}));
    auto* editor = main->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(main->libraryMounted());
    EXPECT_EQ(editor->model().name, "Snare One");
    EXPECT_EQ(editor->columns.size(), 5);
    EXPECT_EQ(editor->model().filter.channel, 0);
    EXPECT_EQ(editor->model().filter.articulation, 0);
    EXPECT_EQ(main->currentUndoManager(), &editor->undoManager());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->getParentComponent(), main.get());
    EXPECT_TRUE(editor->deps.importMode);
    EXPECT_TRUE(editor->deps.sourcePath.empty());
    EXPECT_EQ(editor->deps.preview, &main->output());
    EXPECT_EQ(editor->deps.vizService, &main->vizService());
    for (bool set : {static_cast<bool>(editor->deps.onNewLibrary), static_cast<bool>(editor->deps.onImport),
                     static_cast<bool>(editor->deps.onReopen), static_cast<bool>(editor->deps.onSave),
                     static_cast<bool>(editor->deps.onQuit), static_cast<bool>(editor->deps.previewPlayhead),
                     static_cast<bool>(editor->deps.setUndoManager), static_cast<bool>(editor->deps.playHit)})
        EXPECT_TRUE(set);
    EXPECT_EQ(editor->deps.captureRate, 44100.0);
    EXPECT_EQ(editor->deps.accentHue, 1);
}

TEST_F(EditorMountTest, AMountReplacesTheEditorWhole) {
    main->mount(juce::File(), newLibrary("First", 3));
    juce::Component::SafePointer<ui::zovedit::ZovEditOverlay> first(main->editor());
    first->model().filter = {-1, -1};
    first->model().setChipMute(12345, true);  // nothing to mute: no step, the history stays empty
    // A sound plays when the next mount comes.
    auto& a = main->output();
    a.transport.prepareToPlay(64, 44100.0);
    ASSERT_TRUE(a.startPcm(std::vector<float>(44100, 0.2f), 1, 44100));
    ASSERT_TRUE(a.transport.isPlaying());
    // The old editor handed a clip editor's undo manager to the shell.
    juce::UndoManager clipUndo;
    first->deps.setUndoManager(&clipUndo);
    EXPECT_EQ(main->currentUndoManager(), &clipUndo);

    steps.clear();
    const juce::File file = test::writeFixtureLibrary(folder, 6);
    main->mount(file, nullptr);
    EXPECT_FALSE(a.transport.isPlaying());
    EXPECT_EQ(first.getComponent(), nullptr);
    EXPECT_EQ(steps, (std::vector<Step>{Step::AuditionStopped, Step::UndoCleared, Step::OldEditorDestroyed,
                                        Step::EditorCreated, Step::FilterReset, Step::Rebuilt, Step::UndoHandedOver,
                                        Step::Shown}));
    auto* second = main->editor();
    EXPECT_EQ(second->deps.sourcePath, file.getFullPathName().toStdString());
    EXPECT_EQ(second->model().liveCount, 6u);
    EXPECT_EQ(second->model().filter.channel, 0);
    EXPECT_EQ(second->model().filter.articulation, 0);
    EXPECT_EQ(main->currentUndoManager(), &second->undoManager());
    // On top of every child but the always-on-top ones (the tooltip window).
    for (int i = main->getIndexOfChildComponent(second) + 1; i < main->getNumChildComponents(); ++i)
        EXPECT_TRUE(main->getChildComponent(i)->isAlwaysOnTop());
    a.transport.releaseResources();

    // A converted library: the model with the working copy as its path, the file never read.
    main->mount(folder.getChildFile("converted.zov"), std::make_shared<const fmt::Zov6Model>(test::spreadLibrary(9, 1, 1, 3)));
    EXPECT_EQ(main->editor()->viewModel.openState, ui::zovedit::logic::ZovEditViewModel::kOpened);
    EXPECT_EQ(main->editor()->model().liveCount, 9u);
    EXPECT_EQ(main->editor()->columns.size(), 3);

    // A file that is not a library: the editor's own failure state, nothing thrown.
    const juce::File junk = folder.getChildFile("junk.zov");
    ASSERT_TRUE(junk.replaceWithText("junk"));
    main->mount(junk, nullptr);
    EXPECT_EQ(main->editor()->viewModel.openState, ui::zovedit::logic::ZovEditViewModel::kOpenFailed);
    EXPECT_EQ(main->editor()->columns.size(), 0);
}

TEST_F(EditorMountTest, Hooks) {
    main->mount(juce::File(), newLibrary("Hooks", 4));
    auto& deps = main->editor()->deps;
    // The playhead before anything played.
    const auto idle = deps.previewPlayhead();
    EXPECT_FALSE(idle.playing);
    EXPECT_EQ(idle.position, 0);
    EXPECT_EQ(idle.length, 0);
    // 4800 frames at 48 kHz count 4410 frames at 44.1 kHz.
    auto& a = main->output();
    a.transport.prepareToPlay(64, 44100.0);
    ASSERT_TRUE(a.startPcm(std::vector<float>(4800, 0.1f), 1, 48000));
    const auto playing = deps.previewPlayhead();
    EXPECT_TRUE(playing.playing);
    EXPECT_EQ(playing.position, 0);
    EXPECT_EQ(playing.length, 4410);
    a.stop();
    a.transport.releaseResources();

    // The undo-manager hand-over stores what it is given.
    juce::UndoManager other;
    deps.setUndoManager(&other);
    EXPECT_EQ(main->currentUndoManager(), &other);
    deps.setUndoManager(&main->editor()->undoManager());
    EXPECT_EQ(main->currentUndoManager(), &main->editor()->undoManager());

    // playHit: a row the file lacks, or no file, plays nothing.
    const juce::File file = test::writeFixtureLibrary(folder, 3);
    deps.playHit(file.getFullPathName().toStdString(), 9);
    deps.playHit(folder.getChildFile("none.zov").getFullPathName().toStdString(), 1);
    EXPECT_NEAR(a.transport.getLengthInSeconds(), 0.1, 1e-9);  // the earlier sound is still loaded
    // A row it has plays that sample's playback region (100 frames at 48 kHz).
    deps.playHit(file.getFullPathName().toStdString(), 2);
    EXPECT_NEAR(a.transport.getLengthInSeconds() * 48000.0, 100.0, 2.0);  // the transport counts device frames
    a.stop();

    // Quit is posted, not run inside the editor's handler.
    deps.onQuit();
    EXPECT_EQ(quits, 0);
    test::pumpMessages(50);
    EXPECT_EQ(quits, 1);
}

TEST_F(EditorMountTest, NewImportAndSaveHooksReachTheShellsFlows) {
    main->mount(juce::File(), newLibrary("Flows", 2));
    std::vector<juce::File> asked;
    main->askSaveFile = [&](const juce::File& proposed, MainComponent::SaveAnswer answer) {
        asked.push_back(proposed);
        answer(juce::File());  // cancelled
    };
    auto& deps = main->editor()->deps;
    // Each reaches the shell's flow, which answers in a modal window.
    auto answeredWith = [&](const std::function<void()>& hook) {
        hook();
        test::pumpMessages(50);
        auto* modal = juce::Component::getCurrentlyModalComponent();
        if (modal == nullptr) return juce::String();
        const juce::String title = modal->getName();
        modal->exitModalState(0);
        test::pumpMessages(20);
        return title;
    };
    EXPECT_EQ(answeredWith([&] { deps.onNewLibrary(); }), "New ZOV");
    // The import hook shows the file chooser for samples.
    EXPECT_EQ(answeredWith([&] { deps.onImport(); }), "Import samples");
    EXPECT_NE(main->importChooser(), nullptr);
    // A library never saved asks for a file; the cancelled dialog drops the
    // continuation.
    bool done = false;
    EXPECT_EQ(answeredWith([&] { deps.onSave([&] { done = true; }); }), "");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].getFileName(), "Flows.zov");
    EXPECT_FALSE(done);  // no save happened, so its continuation never runs
}

TEST_F(EditorMountTest, ReopenWithoutAFileMountsAFreshCopyOfTheBaseModel) {
    const auto model = newLibrary("Base", 4);
    main->baseModel = *model;
    main->mount(juce::File(), model);
    main->importKeys["x"] = 1;
    auto* before = main->editor();
    before->model().setChipMute(1, true);  // no such sample: still nothing unsaved
    // An edit that counts: adding a group, undoable, then saved away by mark.
    ASSERT_FALSE(before->model().hasUnsavedChanges());
    steps.clear();
    before->deps.onReopen();
    EXPECT_NE(main->editor(), nullptr);
    EXPECT_EQ(main->editor()->model().name, "Base");
    EXPECT_TRUE(main->importKeys.empty());
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), Step::AuditionStopped);
    EXPECT_EQ(steps.back(), Step::Shown);
}

}  // namespace
}  // namespace tw6::maker
