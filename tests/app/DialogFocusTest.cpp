// The editor's keys right after a message box or dialog closes: every box
// and dialog the program opens over the main window is closed (each of its
// answers), and Ctrl+Z, sent the way the window system sends it, undoes at
// once, with no click on the canvas first.
#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/ShellFixture.h"
#include "editing/GroupEdits.h"
#include "editing/NewLibraryModel.h"
#include "support/EditModelFixtures.h"
#include "ui/editor/columns/ChipEvents.h"
#include "ui/GuiTestSupport.h"

#include <cmath>

namespace tw6::maker {
namespace {

using test::pumpUntil;

// A stand-in for the save dialog (tests never open the platform's file
// chooser): a window of its own that takes the keyboard while it shows, as
// the chooser does.
class StandInSaveDialog : public juce::Component {
public:
    StandInSaveDialog() {
        setName("Save zov");
        setWantsKeyboardFocus(true);
        setSize(300, 200);
    }
};

class DialogFocusTest : public ShellWindowTest {
public:  // the cases' actions reach in
    DialogFocusTest() : ShellWindowTest("focus") {}

    void SetUp() override {
        ShellWindowTest::SetUp();
        if (HasFatalFailure()) return;
        main->onQuit = [] {};
        // The stand-in answers with chosen.zov when closed with 1, else with
        // no file, and deletes itself.
        main->askSaveFile = [this](const juce::File&, MainComponent::SaveAnswer answer) {
            auto* dialog = new StandInSaveDialog();
            dialog->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
            dialog->setVisible(true);
            const juce::File chosen = folder.getChildFile("chosen.zov");
            dialog->enterModalState(true, juce::ModalCallbackFunction::create([answer, chosen](int result) {
                                        answer(result == 1 ? chosen : juce::File());
                                    }),
                                    true);
        };
    }

    // A new library with a direct and a room channel, a sample on the direct
    // one and, with `roomSample`, one on the room channel that has no direct
    // sample of its name; then one edit to undo.
    void mountWithAnEdit(bool roomSample = true) {
        maker::Setup setup;
        setup.name = "Focus";
        setup.dynamics = 2;
        setup.rooms = 1;
        setup.articulations = 2;
        main->mount(juce::File(), std::make_shared<const fmt::Zov6Model>(emptyModel(setup, {})));
        auto& vm = main->editor()->viewModel;
        kick = vm.addExtractedSample("Kick", decayingHit(1), 1, 44100, 0.1, 0, 0, 0, test::measured(-13.0), false);
        ASSERT_NE(kick, 0u);
        if (roomSample) {
            ASSERT_NE(vm.addExtractedSample("Crash Room", decayingHit(2), 1, 44100, 0.1, 1, 0, 0, test::measured(-14.0), false),
                      0u);
        }
        main->editor()->rebuildStructure();
        edit();
    }
    // One undo step: the first group renamed.
    void edit() {
        auto& model = main->editor()->model();
        const std::string name = "Renamed " + std::to_string(++edits);
        ASSERT_TRUE(model.runCmd(ui::zovedit::logic::renameGroupCmd(model, 0, name)));
        main->refreshEnabled();
        ASSERT_TRUE(undo().canUndo());
        ASSERT_FALSE(undo().canRedo());
    }
    juce::UndoManager& undo() { return *main->currentUndoManager(); }

    // Where a click on the canvas puts the keyboard.
    void focusEditor() { ASSERT_TRUE(test::focus(*main->editor())) << "the editor never took the focus"; }

    // Ctrl+Z as the window system hands it to the program's window, once the
    // focus events of the window that closed are in (they come in their own
    // time, later on a loaded machine): the window has the keyboard and a
    // component in it the focus. Without them it is sent after a while anyway.
    bool ctrlZ() {
        auto* peer = window->getPeer();
        test::pumpMessages(50);
        pumpUntil([peer] { return peer->isFocused() && juce::Component::getCurrentlyFocusedComponent() != nullptr; },
                  3000);
        return peer->handleKeyPress(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0));
    }

    // Waits for the modal window an action opened and closes it with `result`.
    void close(int result, const juce::String& title) {
        ASSERT_TRUE(pumpUntil([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }))
            << "no window for " << title;
        auto* modal = juce::Component::getCurrentlyModalComponent();
        EXPECT_EQ(modal->getName(), title);
        modal->exitModalState(result);
        pumpUntil([modal] { return juce::Component::getCurrentlyModalComponent() != modal; });
        test::pumpMessages(30);  // the answer, then the window's deletion
    }

    std::uint64_t kick = 0;
    int edits = 0;
};

TEST_F(DialogFocusTest, CtrlZUndoesAtOnceAfterEveryBoxCloses) {
    struct Case {
        const char* name;
        const char* title;
        std::function<void(DialogFocusTest&)> open;
        int result;
    };
    const auto selectKick = [](DialogFocusTest& t) {
        t.main->editor()->model().selection = {t.kick};
    };
    const Case cases[] = {
        {"import report, OK", "Import report", [](DialogFocusTest& t) { t.main->showImportReport(); }, 0},
        {"save as, cancelled", "Save zov", [](DialogFocusTest& t) { t.main->save(true, nullptr); }, 0},
        {"match room samples", "Match room samples",
         [](DialogFocusTest& t) { t.main->write(t.folder.getChildFile("rooms.zov"), nullptr); }, 0},
        {"delete confirmation, cancelled", "Delete sample",
         [selectKick](DialogFocusTest& t) {
             selectKick(t);
             t.window->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::deleteKey));
         },
         0},
        {"delete confirmation, deleted", "Delete sample",
         [selectKick](DialogFocusTest& t) {
             selectKick(t);
             t.window->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::deleteKey));
         },
         1},
        {"unsaved changes, cancelled", "Unsaved changes",
         [](DialogFocusTest& t) { t.main->protectChanges([] {}); }, 0},
        {"editor's close question, cancelled", "Unsaved changes",
         [](DialogFocusTest& t) { t.main->editor()->doClose(); }, 0},
        {"new library, cancelled", "New ZOV", [](DialogFocusTest& t) { t.main->newDialog(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mountWithAnEdit();
        focusEditor();
        c.open(*this);
        close(c.result, c.title);
        // The focus comes back with the close: no event has to bring it.
        EXPECT_TRUE(ctrlZ());
        EXPECT_TRUE(undo().canRedo());
    }
}

TEST_F(DialogFocusTest, CtrlZUndoesAtOnceAfterASaveOrANewLibrary) {
    // A successful Save As: the dialog, then the save job, which disables
    // the editor while it runs.
    mountWithAnEdit(false);
    focusEditor();
    main->save(true, nullptr);
    close(1, "Save zov");
    ASSERT_TRUE(pumpUntil([this] { return !main->busy() && main->status() == "Saved chosen.zov"; }, 20000))
        << main->status();
    EXPECT_TRUE(ctrlZ());
    EXPECT_TRUE(undo().canRedo());

    // A new library from the dialog: the new editor takes the keys.
    main->newDialog();
    close(1, "New ZOV");
    ASSERT_TRUE(main->libraryMounted());
    edit();
    EXPECT_TRUE(ctrlZ());
    EXPECT_TRUE(undo().canRedo());
}

// The new-library dialog opened by Ctrl+N takes the keys itself: its name
// field has them, with "Untitled" selected, so that a typed name replaces
// it; Return creates the library, Escape cancels. Keys go through the
// dialog's window as the window system sends them, with no click first.
TEST_F(DialogFocusTest, TheNewLibraryDialogTakesTheKeysAsItOpens) {
    const struct {
        const char* name;
        int lastKey;
        bool created;
    } cases[] = {{"Escape", juce::KeyPress::escapeKey, false}, {"Return", juce::KeyPress::returnKey, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(main->keyPressed(juce::KeyPress('n', juce::ModifierKeys::commandModifier, 0)));
        NewZovDialog* dialog = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (dialog = main->openNewDialog()) != nullptr; })) << "no dialog";
        auto& name = dialog->content().nameField;
        ASSERT_TRUE(pumpUntil([&] { return name.hasKeyboardFocus(false); }, 5000))
            << "the name field never had the keys; the focus is on "
            << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                    ? juce::Component::getCurrentlyFocusedComponent()->getName()
                    : juce::String("nothing"));
        // The window system's focus reaches the new window in its own time,
        // on a loaded machine after the dialog gave the name field the keys:
        // they stay with the name field.
        auto* peer = dialog->getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleFocusGain();
        EXPECT_TRUE(name.hasKeyboardFocus(false));
        EXPECT_EQ(name.getHighlightedRegion(), juce::Range<int>(0, 8));  // "Untitled"
        // The fields' own change messages from building are delivered before
        // the keys, as they are before a user can type.
        test::pumpMessages(20);

        for (const juce::juce_wchar ch : juce::String("Keys Kit")) peer->handleKeyPress(juce::KeyPress(static_cast<int>(ch), 0, ch));
        EXPECT_EQ(name.getText(), "Keys Kit");
        peer->handleKeyPress(juce::KeyPress(c.lastKey));
        ASSERT_TRUE(pumpUntil([this] { return main->openNewDialog() == nullptr; })) << "the dialog stayed open";
        EXPECT_EQ(main->libraryMounted(), c.created);
        if (c.created) {
            EXPECT_EQ(main->baseModel.mtad.name, "Keys Kit");
        }
    }
}

TEST_F(DialogFocusTest, TheSettingsWindowGivesTheKeysBack) {
    mountWithAnEdit();
    focusEditor();
    main->showSettings();
    auto* settings = main->openSettingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(test::focus(*settings));
    settings->closeButtonPressed();
    EXPECT_TRUE(ctrlZ());
    EXPECT_TRUE(undo().canRedo());
}

TEST_F(DialogFocusTest, AToolbarClickLeavesTheKeysWithTheEditor) {
    mountWithAnEdit();
    edit();  // a second step
    focusEditor();
    // A click on the toolbar's Undo, as the mouse makes it through the window.
    auto& button = main->undoButton;
    const auto at = window->getLocalPoint(&button, button.getLocalBounds().getCentre()).toFloat();
    auto* peer = window->getPeer();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    const auto now = juce::Time::currentTimeMillis();
    const int steps = undo().getUndoDescriptions().size();
    peer->handleMouseEvent(mouse, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, now);
    peer->handleMouseEvent(mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, now + 50);
    test::pumpMessages(20);
    ASSERT_EQ(undo().getUndoDescriptions().size(), steps - 1) << "the click did not undo";
    EXPECT_TRUE(main->editor()->hasKeyboardFocus(true));
    // Ctrl+Z goes on from there.
    EXPECT_TRUE(ctrlZ());
    EXPECT_EQ(undo().getUndoDescriptions().size(), steps - 2);
}

TEST_F(DialogFocusTest, ACloseQuestionOfTheClipEditorGivesItsKeysBack) {
    mountWithAnEdit();
    auto* overlay = main->editor();
    overlay->openClipEditor(kick);
    ASSERT_NE(overlay->sampleEditor, nullptr);
    auto& panel = *overlay->sampleEditor;
    ASSERT_TRUE(test::focus(panel));
    auto edit = panel.edit;
    edit.fadeInMs = 12.0;
    panel.commit(edit, "Fade");
    panel.requestClose();
    close(0, "Sample changed");  // Cancel: the panel stays open
    ASSERT_NE(overlay->sampleEditor, nullptr);

    EXPECT_TRUE(ctrlZ());
    EXPECT_EQ(panel.edit.fadeInMs, 0.0);  // the panel's own step...
    EXPECT_TRUE(overlay->undoManager().canUndo());  // ...not the library's
}

// The group rename box, typed into as the window system sends keys. Escape
// closes it and keeps the old name, with no undo step: Ctrl+Z right after
// undoes the library's last edit, and the focus moving on later (the clip
// editor opening) commits nothing. Return and the loss of focus commit the
// typed name as one undo step.
TEST_F(DialogFocusTest, TheGroupRenameBoxCancelsOnEscapeAndCommitsOnReturnOrFocusLoss) {
    enum class End { Escape, Return, FocusMovesOn };
    const struct {
        const char* name;
        End end;
    } cases[] = {{"Escape", End::Escape}, {"Return", End::Return}, {"focus moves on", End::FocusMovesOn}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mountWithAnEdit(false);
        auto* overlay = main->editor();
        auto& history = overlay->undoManager();
        const std::string named = overlay->model().bands[0].name;  // the edit's name
        const int steps = history.getUndoDescriptions().size();
        auto* peer = window->getPeer();
        const auto press = [peer](const juce::KeyPress& key) { return peer->handleKeyPress(key); };

        auto& column = *overlay->columns[0];
        column.mouseDoubleClick(test::mouseAt(column, {50.0f, 5.0f}, juce::ModifierKeys::leftButtonModifier, 2));
        auto& box = column.renameEditor;
        ASSERT_TRUE(test::focus(box)) << "the rename box never took the focus";
        press(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
        for (const juce::juce_wchar ch : juce::String("Mid Hits")) press(juce::KeyPress(static_cast<int>(ch), 0, ch));
        ASSERT_EQ(box.getText(), "Mid Hits");

        switch (c.end) {
            case End::Escape: press(juce::KeyPress(juce::KeyPress::escapeKey)); break;
            case End::Return: press(juce::KeyPress(juce::KeyPress::returnKey)); break;
            case End::FocusMovesOn: overlay->openClipEditor(kick); break;
        }
        EXPECT_TRUE(pumpUntil([&box] { return !box.isVisible(); }, 3000)) << "the box is still open";
        test::pumpMessages(30);  // the focus loss the close sent
        if (c.end == End::Escape) {
            EXPECT_EQ(overlay->model().bands[0].name, named);
            EXPECT_EQ(history.getUndoDescriptions().size(), steps);
            // The keys are the editor's again: Ctrl+Z undoes the last edit.
            EXPECT_TRUE(ctrlZ());
            EXPECT_TRUE(history.canRedo());
            EXPECT_NE(overlay->model().bands[0].name, named);
            // Nothing typed waits for the focus to move on.
            history.redo();
            overlay->openClipEditor(kick);
            test::pumpMessages(50);
            EXPECT_EQ(overlay->model().bands[0].name, named);
            EXPECT_EQ(history.getUndoDescriptions().size(), steps);
        } else {
            EXPECT_EQ(overlay->model().bands[0].name, ui::zovedit::logic::normaliseGroupName("Mid Hits"));
            ASSERT_EQ(history.getUndoDescriptions().size(), steps + 1);
        }
        if (c.end == End::Return) {
            EXPECT_TRUE(ctrlZ());
            EXPECT_EQ(overlay->model().bands[0].name, named);
        }
    }
}

}  // namespace
}  // namespace tw6::maker
