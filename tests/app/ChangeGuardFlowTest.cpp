// The unsaved-changes guard and the save target through the main component:
// quitting and replacing a library with and without edits, each answer of
// the prompt, the clip editor's refusals, the proposed file of the save
// dialog and the refusal of the preserved original.
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "editing/NewLibraryModel.h"
#include "app/ShellFixture.h"
#include "ui/GuiTestSupport.h"

namespace tw6::maker {
namespace {

using test::pumpUntil;
using test::currentAlert;

// The box on screen: its title and text, and its buttons' labels in order.
struct Box {
    juce::String title, text;
    juce::StringArray buttons;
};

class ChangeGuardFlowTest : public ShellTest {
protected:
    ChangeGuardFlowTest() : ShellTest("guard", false) {}
    void SetUp() override {
        ShellTest::SetUp();
        main->onQuit = [this] { ++quits; };
        main->askSaveFile = [this](const juce::File& proposed, MainComponent::SaveAnswer answer) {
            proposals.push_back(proposed);
            pendingAnswer = std::move(answer);
        };
    }

    void mountNew(const std::string& name) {
        ::tw6::maker::Setup s;
        s.name = name;
        s.dynamics = 4;
        s.articulations = 2;
        main->mount(juce::File(), std::make_shared<const fmt::Zov6Model>(emptyModel(s, {})));
    }
    void edit() {
        main->editor()->model().reorderDef(false, 1, 0, false);
        ASSERT_TRUE(main->editor()->model().hasUnsavedChanges());
    }
    // Waits for a box and answers it with `result`; an empty box when none came.
    Box answer(int result) {
        if (!pumpUntil([] { return currentAlert() != nullptr; }, 3000)) return {};
        auto* alert = currentAlert();
        // The toolkit describes a box as its title, ". " and its text.
        Box b{alert->getName(), alert->getDescription().fromFirstOccurrenceOf(alert->getName() + ". ", false, false), {}};
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child)) b.buttons.add(button->getButtonText());
        alert->exitModalState(result);
        pumpUntil([] { return currentAlert() == nullptr; });
        test::pumpMessages(20);
        return b;
    }
    bool noBox() {
        test::pumpMessages(60);
        return currentAlert() == nullptr;
    }

    int quits = 0;
    std::vector<juce::File> proposals;
    MainComponent::SaveAnswer pendingAnswer;
};

TEST_F(ChangeGuardFlowTest, QuitAsksOnlyWhenEditsWouldBeLost) {
    main->requestQuit();  // no library
    EXPECT_EQ(quits, 1);
    mountNew("Kit");
    main->requestQuit();  // nothing edited since creation
    EXPECT_EQ(quits, 2);

    edit();
    main->requestQuit();
    const Box prompt = answer(0);  // Cancel
    EXPECT_EQ(prompt.title, "Unsaved changes");
    EXPECT_EQ(prompt.text, "Save changes to this zov?");
    EXPECT_EQ(prompt.buttons, (juce::StringArray{"Save", "Discard", "Cancel"}));
    EXPECT_EQ(quits, 2);
    EXPECT_TRUE(main->editor()->model().hasUnsavedChanges());

    main->requestQuit();
    answer(2);  // Discard
    EXPECT_EQ(quits, 3);

    // The main component gone before the answer: nothing runs.
    main->requestQuit();
    ASSERT_TRUE(pumpUntil([] { return currentAlert() != nullptr; }));
    auto* alert = currentAlert();
    main.reset();
    alert->exitModalState(2);
    test::pumpMessages(40);
    EXPECT_EQ(quits, 3);
}

TEST_F(ChangeGuardFlowTest, SaveOnANewLibraryAsksForAFileFirst) {
    mountNew("Kick: Main?");
    edit();
    bool opened = false;
    main->protectChanges([&] { opened = true; });
    answer(1);  // Save
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0], firstSaveFolder().getChildFile("Kick Main.zov"));
    // The dialog cancelled: still running, still unsaved, nothing opened.
    pendingAnswer(juce::File());
    EXPECT_TRUE(noBox());
    EXPECT_FALSE(opened);
    EXPECT_TRUE(main->editor()->model().hasUnsavedChanges());

    // A chosen file reaches the writer as .zov; a failed or missing save never
    // runs the action.
    main->protectChanges([&] { opened = true; });
    answer(1);
    ASSERT_EQ(proposals.size(), 2u);
    main->sourceFile = folder.getChildFile("Snare.zov");
    pendingAnswer(folder.getChildFile("snare.WAV"));  // the preserved original, as .zov
    const Box refused = answer(1);
    EXPECT_EQ(refused.title, "Save a copy");
    EXPECT_EQ(refused.text, "Choose a new filename to preserve the original library.");
    EXPECT_FALSE(opened);
    EXPECT_FALSE(folder.getChildFile("Snare.zov").exists());
}

TEST_F(ChangeGuardFlowTest, SaveGoesStraightToAWritableTarget) {
    mountNew("Kit");
    main->targetFile = folder.getChildFile("Kit.zov");
    edit();
    main->requestQuit();
    answer(1);  // Save: no dialog, the target is written
    EXPECT_TRUE(proposals.empty());
    // A save that did not complete keeps the program running.
    pumpUntil([] { return currentAlert() != nullptr; });
    if (currentAlert() != nullptr) {
        EXPECT_NE(answer(1).title, "Save a copy");
    }
    EXPECT_EQ(quits, 0);

    // Ctrl+S: direct; Ctrl+Shift+S and SAVE AS: the dialog at the target.
    main->keyPressed(juce::KeyPress('s', juce::ModifierKeys::commandModifier, 0));
    test::pumpMessages(40);
    while (currentAlert() != nullptr) answer(1);
    EXPECT_TRUE(proposals.empty());
    main->keyPressed(juce::KeyPress('s', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    main->saveAsButton.triggerClick();
    test::pumpMessages(40);
    ASSERT_EQ(proposals.size(), 2u);
    EXPECT_EQ(proposals[0], folder.getChildFile("Kit.zov"));
    EXPECT_EQ(proposals[1], folder.getChildFile("Kit.zov"));
}

TEST_F(ChangeGuardFlowTest, APreservedOriginalIsNeverProposedNorWritten) {
    mountNew("Snare");
    const juce::File snare = folder.getChildFile("Snare.zov");
    ASSERT_TRUE(snare.replaceWithText("original"));
    main->targetFile = snare;
    main->sourceFile = snare;
    main->save(false, nullptr);  // a plain save still asks
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0], folder.getChildFile("Snare_ZOV6.zov"));
    ASSERT_TRUE(folder.getChildFile("Snare_ZOV6.zov").create());
    main->save(true, nullptr);
    ASSERT_EQ(proposals.size(), 2u);
    EXPECT_EQ(proposals[1], folder.getChildFile("Snare_ZOV6(2).zov"));
    // Picking the original itself in the dialog is refused.
    bool done = false;
    main->save(false, [&] { done = true; });
    pendingAnswer(snare);
    EXPECT_EQ(answer(1).title, "Save a copy");
    EXPECT_FALSE(done);
    EXPECT_EQ(snare.loadFileAsString(), "original");
}

TEST_F(ChangeGuardFlowTest, TheClipEditorBlocks) {
    SampleEditorState clip;
    main->sampleEditorProbe = [&] { return clip; };
    mountNew("Kit");
    bool ran = false;
    // Open and changed: leaving is refused with a word, even with no edits.
    clip = {true, true};
    for (const std::function<void()>& leave : std::initializer_list<std::function<void()>>{
             [&] { main->protectChanges([&] { ran = true; }); }, [&] { main->requestQuit(); },
             [&] { main->keyPressed(juce::KeyPress('o', juce::ModifierKeys::commandModifier, 0)); },
             [&] { main->keyPressed(juce::KeyPress('n', juce::ModifierKeys::commandModifier, 0)); }}) {
        leave();
        const Box b = answer(1);
        EXPECT_EQ(b.title, "Sample editor");
        EXPECT_EQ(b.text, "Press DONE in the sample editor to apply or discard its changes before leaving this zov.");
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(main->openNewDialog(), nullptr);

    // Open and unchanged: no block for leaving, but saving is refused.
    clip = {true, false};
    main->protectChanges([&] { ran = true; });
    EXPECT_TRUE(ran);
    ran = false;
    edit();
    main->protectChanges([&] { ran = true; });
    EXPECT_EQ(answer(1).title, "Unsaved changes");  // Save
    const Box b = answer(1);
    EXPECT_EQ(b.title, "Sample editor");
    EXPECT_EQ(b.text, "Press APPLY and DONE in the sample editor before saving the zov.");
    EXPECT_FALSE(ran);
    EXPECT_TRUE(proposals.empty());
    // Save and Save As are refused the same way.
    main->save(true, nullptr);
    EXPECT_EQ(answer(1).title, "Sample editor");
    EXPECT_TRUE(proposals.empty());
}

TEST_F(ChangeGuardFlowTest, TheOverlaysOwnClipEditorBlocksWhileItHoldsAnEdit) {
    mountNew("Kit");
    auto* overlay = main->editor();
    tw6::lib::hitsort::Measurement unmeasured;
    const auto uid = overlay->viewModel.addExtractedSample("Hit", std::vector<float>(5000, 0.1f), 1, 44100, 0.1, 0, 0,
                                                           0, unmeasured, false);
    overlay->openSampleEditor(uid);
    ASSERT_NE(overlay->sampleEditor, nullptr);
    bool ran = false;
    main->protectChanges([&] { ran = true; });
    EXPECT_EQ(answer(0).title, "Unsaved changes");  // the added sample; open, unchanged clip: no block
    auto trimmed = overlay->sampleEditor->edit;
    trimmed.end = 4000;
    overlay->sampleEditor->commit(trimmed, "Trim");
    main->protectChanges([&] { ran = true; });
    EXPECT_EQ(answer(1).title, "Sample editor");
    EXPECT_FALSE(ran);
}

TEST_F(ChangeGuardFlowTest, NothingWhileBusyOrWithoutALibrary) {
    main->save(false, nullptr);  // no library
    main->save(true, nullptr);
    EXPECT_TRUE(noBox());
    EXPECT_TRUE(proposals.empty());

    mountNew("Kit");
    edit();
    std::atomic<bool> release{false};
    ASSERT_TRUE(main->startJob(false, {}, [&](const std::atomic<bool>&, std::atomic<int>&) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return WorkerSlot::Completion{};
    }));
    bool ran = false;
    main->protectChanges([&] { ran = true; });
    main->save(true, [&] { ran = true; });
    main->requestQuit();
    EXPECT_TRUE(noBox());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(proposals.empty());
    release = true;
    ASSERT_TRUE(pumpUntil([this] { return !main->busy(); }));
    EXPECT_EQ(quits, 0);
}

}  // namespace
}  // namespace tw6::maker
