// The group rename box, typed into and clicked about through the program's
// window as the window system sends keys and mouse presses. A name still in
// the box when a command reads or leaves the library is committed first, as
// a loss of focus commits it, so a save holds it and quitting asks about it;
// the window's shortcuts act from inside the box and type nothing; a press
// on the canvas ends the rename; a narrow column does not cut the box.
#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/ShellFixture.h"
#include "editing/GroupEdits.h"
#include "editing/NewLibraryModel.h"
#include "format/Zov6Reader.h"
#include "support/EditModelFixtures.h"
#include "support/HitFiles.h"
#include "ui/editor/columns/ChipEvents.h"
#include "ui/editor/columns/ColumnLayout.h"
#include "ui/GuiTestSupport.h"

#include <cmath>

namespace tw6::maker {
namespace {

using test::pumpUntil;

constexpr const char* kTyped = "Mid Hits";

// The group names a saved file holds, in its order.
std::vector<std::string> savedGroupNames(const juce::File& file) {
    auto opened = fmt::Zov6File::open(file.getFullPathName().toStdString(), fmt::Zov6ReaderPolicy{});
    if (!opened.ok()) {
        ADD_FAILURE() << "cannot open " << file.getFullPathName() << ": " << opened.error().message;
        return {};
    }
    std::vector<std::string> names;
    for (const auto& band : opened->model.mtad.bands) names.push_back(band.name.value_or(""));
    return names;
}

class GroupRenameTest : public ShellWindowTest {
public:  // the cases' actions reach in
    GroupRenameTest() : ShellWindowTest("rename") {}

    void SetUp() override {
        ShellWindowTest::SetUp();
        if (HasFatalFailure()) return;
        main->onQuit = [this] { ++quits; };
        // Tests never open the platform's file chooser: the save dialog
        // answers chosen.zov at once.
        main->askSaveFile = [this](const juce::File&, MainComponent::SaveAnswer answer) {
            answer(folder.getChildFile("chosen.zov"));
        };
    }

    // A new library of `groups` groups, a sample in each so that a save
    // keeps them all, saved to kit.zov: nothing is unsaved.
    void mountSaved(int groups = 2) {
        maker::Setup setup;
        setup.name = "Rename";
        setup.dynamics = groups;
        setup.articulations = 1;
        main->mount(juce::File(), std::make_shared<const fmt::Zov6Model>(emptyModel(setup, {})));
        auto& vm = main->editor()->viewModel;
        for (int g = 0; g < groups; ++g)
            ASSERT_NE(vm.addExtractedSample("Hit " + std::to_string(g), decayingHit(g + 1), 1, 44100, 0.1, 0, 0, g,
                                            test::measured(-40.0 + 2.0 * g), true),
                      0u);
        main->editor()->rebuildStructure();
        kit = folder.getChildFile("kit.zov");
        // A Save As of an earlier case would be asked about replacing it.
        folder.getChildFile("chosen.zov").deleteFile();
        main->write(kit, nullptr);
        waitSaved(kit);
        ASSERT_FALSE(model().hasUnsavedChanges());
        oldName = model().bands[0].name;
    }
    void waitSaved(const juce::File& file) {
        ASSERT_TRUE(pumpUntil([&] { return !main->busy() && main->status() == "Saved " + file.getFileName(); }, 30000))
            << main->status();
    }

    ui::zovedit::ZovEditOverlay& overlay() { return *main->editor(); }
    ui::zovedit::logic::ZovEditModel& model() { return overlay().model(); }
    ui::zovedit::BandColumn& column(int i) { return *overlay().columns[i]; }
    int steps() { return overlay().undoManager().getUndoDescriptions().size(); }

    // A key as the X server hands it to the program's window: the character
    // XLookupString makes of it (Control turns a letter into its control
    // code and leaves ',' as it is), the keysym as the key code where that
    // character is a control code, and the modifiers as the program keeps
    // them from the key state.
    bool key(int keysym, juce::ModifierKeys mods = {}) {
        using CF = juce::CharacterFunctions;
        auto text = static_cast<juce::juce_wchar>(keysym);
        int code = keysym;
        if (CF::isLetter(text)) {
            text = mods.isShiftDown() ? CF::toUpperCase(text) : CF::toLowerCase(text);
            code = static_cast<int>(text);
            if (mods.isCtrlDown()) text &= 0x1f;
        }
        const juce::ModifierKeys before = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = mods;
        const bool used = window->getPeer()->handleKeyPress(code, text);
        juce::ModifierKeys::currentModifiers = before;
        return used;
    }
    bool ctrl(int keysym, bool shift = false) {
        return key(keysym, juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0)));
    }
    void type(const juce::String& text) {
        for (const juce::juce_wchar ch : text)
            key(static_cast<int>(ch), juce::CharacterFunctions::isUpperCase(ch) ? juce::ModifierKeys::shiftModifier : 0);
    }

    // Mouse presses as the window system delivers them, at a point of `c`.
    void press(juce::Component& c, juce::Point<int> at, int clicks = 1) {
        auto* peer = window->getPeer();
        const auto p = window->getLocalPoint(&c, at).toFloat();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        for (int i = 0; i < clicks; ++i) {
            clock += 40;
            peer->handleMouseEvent(mouse, p, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, clock);
            clock += 40;
            peer->handleMouseEvent(mouse, p, juce::ModifierKeys(), 0.0f, 0.0f, clock);
        }
        // The next gesture is no double click with this one.
        clock += 2000;
    }
    void click(juce::Component& c) { press(c, c.getLocalBounds().getCentre()); }

    // A double click on the header of group `group`, then kTyped over the
    // name, as typed. The box holds the keyboard after it.
    void renameTyping(int group = 0) {
        auto& col = column(group);
        press(col, {col.getWidth() / 2, 5}, 2);
        auto& box = col.renameEditor;
        ASSERT_TRUE(box.isVisible()) << "the double click opened no box";
        ASSERT_TRUE(test::focus(box)) << "the rename box never took the focus";
        ctrl('a');
        type(kTyped);
        ASSERT_EQ(box.getText(), kTyped);
    }
    std::string typedName() const { return ui::zovedit::logic::normaliseGroupName(kTyped); }

    // Waits for the question an action opened and answers it.
    void answer(const juce::String& title, int result) {
        ASSERT_TRUE(pumpUntil([] { return test::currentAlert() != nullptr; })) << "no \"" << title << "\" question";
        EXPECT_EQ(test::currentAlert()->getName(), title);
        test::answer(result);
    }

    juce::File kit;
    std::string oldName;
    int quits = 0;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

// Every command that reads or leaves the library, started while the name is
// still in the box, finds it committed, at once and before it acts (a loss
// of focus would commit it only later): a save writes it, a question about
// unsaved changes is asked about it, Undo takes it back.
TEST_F(GroupRenameTest, EveryCommandCommitsTheTypedNameFirst) {
    using T = GroupRenameTest;
    struct Case {
        const char* name;
        std::function<void(T&)> act;
        std::function<void(T&)> check;
    };
    // The name is in the file, nothing is unsaved, and Ctrl+Q quits at once.
    const auto savedTo = [](const char* file) {
        return [file](T& t) {
            const juce::File saved = t.folder.getChildFile(file);
            t.waitSaved(saved);
            EXPECT_EQ(savedGroupNames(saved).at(0), t.typedName());
            EXPECT_FALSE(t.model().hasUnsavedChanges());
            EXPECT_TRUE(t.ctrl('q'));
            EXPECT_EQ(t.quits, 1);
        };
    };
    const auto asks = [](const char* title) {
        return [title](T& t) {
            t.answer(title, 0);  // Cancel
            EXPECT_EQ(t.quits, 0);
            EXPECT_TRUE(t.model().hasUnsavedChanges());
        };
    };
    const Case cases[] = {
        {"Ctrl+S", [](T& t) { EXPECT_TRUE(t.ctrl('s')); }, savedTo("kit.zov")},
        {"SAVE", [](T& t) { t.click(t.overlay().saveButton); }, savedTo("kit.zov")},
        {"Ctrl+Shift+S", [](T& t) { EXPECT_TRUE(t.ctrl('s', true)); }, savedTo("chosen.zov")},
        {"SAVE AS", [](T& t) { t.click(t.main->saveAsButton); }, savedTo("chosen.zov")},
        {"Ctrl+Q", [](T& t) { EXPECT_TRUE(t.ctrl('q')); }, asks("Unsaved changes")},
        {"Ctrl+N", [](T& t) { EXPECT_TRUE(t.ctrl('n')); }, asks("Unsaved changes")},
        {"Ctrl+O", [](T& t) { EXPECT_TRUE(t.ctrl('o')); }, asks("Unsaved changes")},
        {"the window's close button", [](T& t) { t.window->closeButtonPressed(); }, asks("Unsaved changes")},
        {"the editor's close button", [](T& t) { t.click(t.overlay().closeButton); }, asks("Unsaved changes")},
        {"RESET", [](T& t) { t.click(t.overlay().resetButton); }, asks("Unsaved changes")},
        {"NEW ZOV", [](T& t) { t.click(t.overlay().newButton); }, asks("Unsaved changes")},
        {"Undo",
         [](T& t) { t.click(t.main->undoButton); },
         [](T& t) {
             // The rename was the last step, and the one undone.
             EXPECT_EQ(t.model().bands[0].name, t.oldName);
             EXPECT_EQ(t.overlay().undoManager().getRedoDescription(), "Rename dynamic");
         }},
        {"AUTO-SORT",
         [](T& t) { t.click(t.overlay().autoSortButton); },
         [](T& t) {
             EXPECT_TRUE(pumpUntil([&t] { return t.overlay().hitSortWork == nullptr; }, 30000));
             EXPECT_EQ(t.model().bands[0].name, t.typedName());
         }},
        {"the clip editor",
         [](T& t) {
             auto& chip = *t.column(1).chips[0];
             t.press(chip, {4, chip.getHeight() / 2}, 2);
         },
         [](T& t) { EXPECT_NE(t.overlay().sampleEditor, nullptr); }},
        {"a file drop",
         [](T& t) {
             const juce::File wav = t.folder.getChildFile("dropped.wav");
             test::HitShape shape;
             shape.frames = 4800;
             test::writeHitFile(wav.getFullPathName().toStdString(), shape, 16);
             auto& target = t.column(1);
             const juce::ComponentPeer::DragInfo drop{
                 juce::StringArray{wav.getFullPathName()}, {},
                 t.window->getLocalPoint(&target, target.getLocalBounds().getCentre())};
             t.window->getPeer()->handleDragMove(drop);
             EXPECT_TRUE(t.window->getPeer()->handleDragDrop(drop));
             // The window hands a drop over from a message of its own; no
             // focus moves, so only the import can close the box.
             EXPECT_TRUE(pumpUntil([&t] { return !t.column(0).renameEditor.isVisible(); }, 5000));
         },
         [](T& t) {
             ASSERT_TRUE(pumpUntil([&t] { return !t.main->busy() && t.overlay().undoManager().getUndoDescription() == "Import samples"; }, 30000))
                 << t.main->status();
             // The import came after the rename: undoing it keeps the name.
             t.overlay().undoManager().undo();
             EXPECT_EQ(t.model().bands[0].name, t.typedName());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quits = 0;
        mountSaved();
        renameTyping();
        c.act(*this);
        // Committed by the command itself, before any message is delivered
        // (Undo has taken it back already).
        EXPECT_FALSE(column(0).renameEditor.isVisible());
        if (c.name != std::string("Undo")) {
            EXPECT_EQ(model().bands[0].name, typedName());
        }
        c.check(*this);
        // Nothing typed is committed a second time later.
        const int after = steps();
        test::pumpMessages(50);
        EXPECT_EQ(steps(), after);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
        if (auto* m = juce::Component::getCurrentlyModalComponent()) m->exitModalState(0);
    }
}

// Escape still drops the name: a save right after it writes the old one,
// and nothing is unsaved.
TEST_F(GroupRenameTest, EscapeThenASaveKeepsTheOldName) {
    mountSaved();
    const int before = steps();
    renameTyping();
    EXPECT_TRUE(key(juce::KeyPress::escapeKey));
    EXPECT_TRUE(ctrl('s'));
    waitSaved(kit);
    test::pumpMessages(50);
    EXPECT_EQ(savedGroupNames(kit).at(0), oldName);
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(model().hasUnsavedChanges());
}

// The window's shortcuts typed in the box act and type nothing; the box's
// own Control keys (select all, then typing over it) still edit.
TEST_F(GroupRenameTest, ShortcutsInTheBoxActAndTypeNothing) {
    mountSaved();
    renameTyping();  // Ctrl+A selected the old name, which the typing replaced
    auto& box = column(0).renameEditor;
    EXPECT_TRUE(ctrl(','));
    EXPECT_EQ(box.getText(), kTyped);
    ASSERT_NE(main->openSettingsWindow(), nullptr);
    EXPECT_TRUE(main->openSettingsWindow()->isVisible());
    main->openSettingsWindow()->closeButtonPressed();
    // The settings window took the focus: the name went in as with any
    // other loss of focus.
    EXPECT_TRUE(pumpUntil([this] { return model().bands[0].name == typedName(); }, 5000));
}

// A press anywhere in the canvas outside the box ends the rename as a loss
// of focus does: the name is committed once, at the press.
TEST_F(GroupRenameTest, APressOnTheCanvasCommitsTheName) {
    struct Case {
        const char* name;
        int column;
        std::function<juce::Point<int>(ui::zovedit::BandColumn&)> at;
    };
    const Case cases[] = {
        {"its own column, below the chips", 0, [](auto& c) { return juce::Point<int>(c.getWidth() / 2, c.getHeight() - 20); }},
        {"another column, below the chips", 1, [](auto& c) { return juce::Point<int>(c.getWidth() / 2, c.getHeight() - 20); }},
        {"another column's header", 1, [](auto& c) { return juce::Point<int>(c.getWidth() / 2, 5); }},
        {"a chip of its own column, below the box", 0,
         [](auto& c) { return c.getLocalPoint(c.chips[0], juce::Point<int>(c.chips[0]->getWidth() / 2, c.chips[0]->getHeight() - 3)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mountSaved(3);
        const int before = steps();
        renameTyping();
        auto& target = column(c.column);
        press(target, c.at(target));
        EXPECT_FALSE(column(0).renameEditor.isVisible());
        EXPECT_EQ(model().bands[0].name, typedName());
        test::pumpMessages(50);
        EXPECT_EQ(steps(), before + 1);
        EXPECT_TRUE(model().hasUnsavedChanges());
    }
}

// A save whose export was taken before an edit came in leaves that edit
// unsaved: quitting still asks about it.
TEST_F(GroupRenameTest, AnEditAfterTheExportLeavesTheLibraryUnsaved) {
    mountSaved();
    main->write(kit, nullptr);
    ASSERT_TRUE(main->busy());
    ASSERT_TRUE(model().runCmd(ui::zovedit::logic::renameGroupCmd(model(), 0, "Late")));
    waitSaved(kit);
    EXPECT_EQ(savedGroupNames(kit).at(0), oldName);
    EXPECT_TRUE(model().hasUnsavedChanges());
    EXPECT_TRUE(ctrl('q'));
    answer("Unsaved changes", 0);
    EXPECT_EQ(quits, 0);
}

// In a narrow column the box shows whole: it is as wide as anywhere else,
// lies over the column's header and nothing of the canvas's edge cuts it.
TEST_F(GroupRenameTest, TheBoxShowsWholeInANarrowColumn) {
    struct Case {
        const char* name;
        int groups;
        int column;
        int firstBoundary;  // moved there by a boundary drag; 0: as made
    };
    const Case cases[] = {
        {"the last of 16 groups", 16, 15, 0},
        {"the first of 16 groups", 16, 0, 0},
        {"a group narrowed to about 58 px", 3, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mountSaved(c.groups);
        if (c.firstBoundary > 0) {
            auto& m = model();
            m.draggedDivider = 0;
            m.dragBounds = m.bounds;
            m.dragBounds[0] = c.firstBoundary;
            ASSERT_TRUE(ui::zovedit::logic::commitBoundaryDrag(m));
            overlay().afterEdit();
        }
        auto& col = column(c.column);
        ASSERT_LT(col.getWidth(), ui::zovedit::logic::renameBoxBounds().w) << "the column is not narrow";
        renameTyping(c.column);
        auto& box = col.renameEditor;
        EXPECT_EQ(box.getWidth(), ui::zovedit::logic::renameBoxBounds().w);
        const auto inOverlay = overlay().getLocalArea(&box, box.getLocalBounds());
        EXPECT_TRUE(overlay().columnsArea.getBounds().contains(inOverlay))
            << inOverlay.toString() << " in " << overlay().columnsArea.getBounds().toString();
        // Over the column's header row.
        const auto inColumn = col.getLocalArea(&box, box.getLocalBounds());
        EXPECT_EQ(inColumn.getY(), ui::zovedit::logic::renameBoxBounds().y);
        EXPECT_TRUE(inColumn.getX() < col.getWidth() && inColumn.getRight() > 0) << inColumn.toString();
        // The whole name fits in it.
        EXPECT_LT(box.getFont().getStringWidthFloat(kTyped) + box.getLeftIndent() + box.getBorder().getLeftAndRight(),
                  static_cast<float>(box.getWidth()));
        EXPECT_TRUE(key(juce::KeyPress::returnKey));
        EXPECT_TRUE(pumpUntil([&] { return model().bands[static_cast<std::size_t>(c.column)].name == typedName(); }, 5000));
    }
}

}  // namespace
}  // namespace tw6::maker
