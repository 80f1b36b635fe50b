#include "app/MainComponent.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/ShellFixture.h"
#include "editing/NewLibraryModel.h"
#include "support/EditModelFixtures.h"
#include "support/SpecialFiles.h"
#include "ui/GuiTestSupport.h"
#include "ui/kit/TextStyles.h"

namespace tw6::maker {
namespace {

using test::pumpUntil;
using test::currentAlert;
using test::expectMessage;

// The alert on screen, if any: its title and its text.
// Waits for the asynchronous message box, checks it and answers it.
// The open dialog (the toolkit's own browser here) shows, titled "Open zov";
// cancelling it opens nothing.
void expectOpenDialog() {
    auto modal = [] { return juce::Component::getCurrentlyModalComponent(); };
    ASSERT_TRUE(pumpUntil([&] { return modal() != nullptr; })) << "no open dialog";
    EXPECT_EQ(modal()->getName(), "Open zov");
    modal()->exitModalState(0);
    pumpUntil([&] { return modal() == nullptr; });
}

// Waits for the new-library dialog and cancels it.
void expectNewDialogAndCancel() {
    auto dialog = [] { return dynamic_cast<NewZovDialog*>(juce::Component::getCurrentlyModalComponent()); };
    ASSERT_TRUE(pumpUntil([&] { return dialog() != nullptr; })) << "no new-library dialog";
    dialog()->closeButtonPressed();
    pumpUntil([&] { return dialog() == nullptr; });
}

// A job held at a gate until the test opens it.
struct HeldJob {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool finished = false;
    bool sawCancel = false;

    WorkerSlot::Job job() {
        return [this](const std::atomic<bool>& cancel, std::atomic<int>& progress) -> WorkerSlot::Completion {
            std::unique_lock lock(m);
            while (!open && !cancel.load()) {
                cv.wait_for(lock, std::chrono::milliseconds(2));
            }
            progress.fetch_add(3);
            const bool cancelled = cancel.load();
            return [this, cancelled] {
                finished = true;
                sawCancel = cancelled;
            };
        };
    }
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

class MainComponentTest : public ShellTest {
protected:
    MainComponentTest() : ShellTest("shell", false) {}
    void SetUp() override {
        ShellTest::SetUp();
        main->onQuit = [this] { ++quits; };
    }

    juce::KeyPress ctrl(int key, bool shift = false) {
        auto mods = juce::ModifierKeys::commandModifier | (shift ? juce::ModifierKeys::shiftModifier : 0);
        return juce::KeyPress(key, juce::ModifierKeys(mods), 0);
    }

    int quits = 0;
};

TEST_F(MainComponentTest, StartsInTheEmptyStateWithItsRules) {
    EXPECT_EQ(main->getWidth(), 1280);
    EXPECT_EQ(main->getHeight(), 780);
    EXPECT_FALSE(main->libraryMounted());
    EXPECT_FALSE(main->busy());
    EXPECT_TRUE(main->getWantsKeyboardFocus());

    struct Row {
        juce::Button* button;
        bool enabled, visible;
    };
    const Row rows[] = {
        {&main->openButton, true, true},          {&main->importFolderButton, false, true},
        {&main->saveAsButton, false, true},        {&main->undoButton, false, true},
        {&main->redoButton, false, true},          {&main->settingsButton, true, true},
        {&main->importReportButton, true, true},   {&main->newButton, true, true},
        {&main->cancelButton, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button->getName());
        EXPECT_EQ(r.button->isEnabled(), r.enabled);
        EXPECT_EQ(r.button->isVisible(), r.visible);
        EXPECT_TRUE(r.button->getTooltip().isEmpty());  // no toolbar button has a tooltip
    }
    EXPECT_EQ(main->openButton.getButtonText(), "OPEN ZOV");
    EXPECT_EQ(main->undoButton.getName(), "Undo");
    EXPECT_EQ(main->undoButton.icon, ui::widgets::T6IconButton::Undo);
    EXPECT_EQ(main->redoButton.icon, ui::widgets::T6IconButton::Redo);
}

TEST_F(MainComponentTest, ButtonsSitWhereTheLayoutSays) {
    for (auto [w, h] : {std::pair{1280, 780}, std::pair{1180, 600}, std::pair{2000, 1200}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        main->setSize(w, h);
        const ShellLayout l = main->currentLayout();
        EXPECT_EQ(main->newButton.getBounds(), juce::Rectangle<int>(l.newButton.x, l.newButton.y, 160, 38));
        EXPECT_EQ(main->cancelButton.getBounds(), juce::Rectangle<int>(w - 106, h - 36, 92, 30));
        EXPECT_EQ(main->undoButton.getWidth(), 30);
        EXPECT_EQ(main->undoButton.getHeight(), 30);
        // Each text button is its label's width in the icon-label style plus
        // the button padding (14 px on both sides).
        const auto font = ui::widgets::designFont(ui::logic::IconLabel::kLabelType);
        for (auto* b : {&main->openButton, &main->importFolderButton, &main->saveAsButton, &main->settingsButton,
                        &main->importReportButton}) {
            EXPECT_EQ(b->getWidth(), static_cast<int>(std::ceil(ui::widgets::textWidth(font, b->getButtonText()))) + 28)
                << b->getButtonText();
            EXPECT_EQ(b->getY(), 8);
        }
        // Left to right, none overlapping, after the title.
        EXPECT_GE(main->openButton.getX(), 14 + 175);
        EXPECT_LT(main->openButton.getRight(), main->importFolderButton.getX());
        EXPECT_LT(main->saveAsButton.getRight(), main->undoButton.getX());
        EXPECT_LT(main->redoButton.getRight(), main->settingsButton.getX());
        EXPECT_LT(main->settingsButton.getRight(), main->importReportButton.getX());
    }
}

TEST_F(MainComponentTest, StatusTellsWhetherAudioOutputOpened) {
    EXPECT_EQ(outputStatusText({}, true), "");
    EXPECT_EQ(outputStatusText({}, false), "Audio output unavailable - open SETTINGS > Audio");
    EXPECT_EQ(outputStatusText("No such device", true), "Audio output unavailable - open SETTINGS > Audio");
    // No device at all: the toolkit reports no error, yet nothing plays.
    EXPECT_EQ(main->output().deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ(main->status(), "Audio output unavailable - open SETTINGS > Audio");
    // Everything else works.
    EXPECT_TRUE(main->settingsButton.isEnabled());
    EXPECT_TRUE(main->openButton.isEnabled());
}

TEST_F(MainComponentTest, OwnsATooltipWindowInTheKitsLook) {
    const juce::TooltipWindow& tips = main->tooltips();
    EXPECT_EQ(tips.getParentComponent(), nullptr);  // on the desktop, for every window of the program
    EXPECT_EQ(&tips.getLookAndFeel(), &main->getLookAndFeel());
    EXPECT_NE(dynamic_cast<ui::widgets::T6LookAndFeel*>(&tips.getLookAndFeel()), nullptr);
}

TEST_F(MainComponentTest, JobInTheWorkerSlotLocksTheShell) {
    for (bool importJob : {false, true}) {
        SCOPED_TRACE(importJob ? "import" : "open or save");
        HeldJob held;
        ASSERT_TRUE(main->startJob(importJob, importJob ? "" : "Opening zov...", held.job()));
        EXPECT_TRUE(main->busy());
        for (auto* b : {&main->openButton, &main->settingsButton, &main->importReportButton, &main->newButton})
            EXPECT_FALSE(b->isEnabled()) << b->getName();
        EXPECT_EQ(main->cancelButton.isVisible(), importJob);
        if (!importJob) {
            EXPECT_EQ(main->status(), "Opening zov...");
        }

        // Nothing starts a second job, opens the settings, quits or takes a key.
        EXPECT_FALSE(main->startJob(false, "Saving and verifying zov...", held.job()));
        EXPECT_FALSE(main->keyPressed(ctrl(',')));
        EXPECT_FALSE(main->keyPressed(ctrl('O')));
        main->showSettings();
        EXPECT_EQ(main->openSettingsWindow(), nullptr);
        main->requestQuit();
        if (importJob) {
            // The tick shows the count; waiting for it also lets a quit land.
            EXPECT_TRUE(test::pumpUntil([&] { return main->status() == "Importing 0 files..."; }));
        } else {
            test::pumpMessages(150);  // at least one tick, to let a quit land
        }
        EXPECT_EQ(quits, 0);
        if (importJob) {
            main->cancelButton.triggerClick();
            test::pumpMessages(20);
        } else {
            held.release();
        }
        ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
        EXPECT_TRUE(held.finished);
        EXPECT_EQ(held.sawCancel, importJob);  // only CANCEL stopped the import
        EXPECT_FALSE(main->cancelButton.isVisible());
        EXPECT_TRUE(main->openButton.isEnabled());
        EXPECT_TRUE(main->settingsButton.isEnabled());
    }
    // Free again: quitting works at once with no library open.
    main->requestQuit();
    EXPECT_EQ(quits, 1);
}

// Without room for its window a message is said in the status line at
// once, and never shown later out of turn; a dialog is not opened.
TEST_F(MainComponentTest, AWindowWithoutRoomIsNotOpenedAndAMessageIsSaidInTheStatusLineAtOnce) {
    bool room = false;
    std::size_t asked = 0;
    main->roomForWindow = [&](std::size_t bytes) {
        asked = bytes;
        return room;
    };
    main->message(MessageKind::Failure, "Cannot import samples", "No memory.");
    EXPECT_EQ(test::currentAlert(), nullptr);
    EXPECT_EQ(main->status(), "Cannot import samples: No memory.");
    EXPECT_GT(asked, std::size_t{1} << 20);

    main->showSettings();
    EXPECT_EQ(main->openSettingsWindow(), nullptr);
    main->newDialog();
    EXPECT_EQ(main->openNewDialog(), nullptr);
    EXPECT_EQ(main->status(), "Not enough memory to open that window. Close other programs and try again.");

    room = true;
    main->message(MessageKind::Failure, "Cannot save zov", "Still no memory.");
    // Only the message of now: the one said in the status line is done.
    test::expectMessage("Cannot save zov", "Still no memory.");
    EXPECT_EQ(test::currentAlert(), nullptr);
    main->showSettings();
    ASSERT_NE(main->openSettingsWindow(), nullptr);
}

TEST_F(MainComponentTest, ShortcutsWhenIdle) {
    EXPECT_FALSE(main->keyPressed(juce::KeyPress('n')));  // no command modifier
    EXPECT_FALSE(main->keyPressed(ctrl('z')));

    // Ctrl+S with no library reaches save, which does nothing without one.
    EXPECT_TRUE(main->keyPressed(ctrl('s')));
    EXPECT_TRUE(main->keyPressed(ctrl('s', true)));
    test::pumpMessages(50);
    EXPECT_EQ(currentAlert(), nullptr);

    // New opens the new-library dialog (nothing to lose with no library).
    EXPECT_TRUE(main->keyPressed(ctrl('n')));
    expectNewDialogAndCancel();
    // Open shows the open dialog.
    EXPECT_TRUE(main->keyPressed(ctrl('o')));
    expectOpenDialog();

    EXPECT_TRUE(main->keyPressed(ctrl(',')));
    ASSERT_NE(main->openSettingsWindow(), nullptr);
    EXPECT_TRUE(main->openSettingsWindow()->isVisible());
}

TEST_F(MainComponentTest, ToolbarButtonsAnswer) {
    main->importReportButton.triggerClick();
    expectMessage("Import report", "No files imported yet.");
    main->newButton.triggerClick();
    expectNewDialogAndCancel();
    main->openButton.triggerClick();
    expectOpenDialog();

    main->settingsButton.triggerClick();
    test::pumpMessages(20);
    auto* window = main->openSettingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->getName(), "ZOV Rudod - Settings");
    window->closeButtonPressed();
    EXPECT_FALSE(window->isVisible());
    main->settingsButton.triggerClick();
    test::pumpMessages(20);
    EXPECT_EQ(main->openSettingsWindow(), window);  // the same window again
    EXPECT_TRUE(window->isVisible());
}

// A box that says an action failed or was refused shows the warning icon; a
// report shows the information icon, and the questions keep their own. A
// failure or refusal also stands in the status line from the moment its box
// is asked for: what the line said before ("Saved ..." from the save before)
// must not stand beside it. A report or a question leaves the line alone.
TEST_F(MainComponentTest, EachBoxShowsTheIconOfWhatItTellsAndAFailureIsSaidInTheStatusLine) {
    using Icon = juce::MessageBoxIconType;
    const auto mount = [this](bool withSamples) {
        ::tw6::maker::Setup setup;
        setup.name = "Kit";
        setup.dynamics = 2;
        setup.rooms = 1;
        setup.articulations = 1;
        main->mount(juce::File(), std::make_shared<const fmt::Zov6Model>(emptyModel(setup, {})));
        if (withSamples)
            main->editor()->viewModel.addExtractedSample("Kick", decayingHit(1), 1, 44100, 0.1, 0, 0, 0,
                                                         test::measured(-12.0), false);
    };
    // A library read from a file that has gone since: its samples' audio
    // cannot be read.
    const auto mountGone = [this] {
        main->mount(folder.getChildFile("gone.zov"), std::make_shared<const fmt::Zov6Model>(test::spreadLibrary(2, 1, 1, 2)));
    };
    struct Case {
        const char* name;
        std::function<void()> show;
        const char* title;
        Icon icon;
        bool failure;  // said in the status line as well
        std::function<void()> after = {};  // what the answered box leaves open
    };
    const Case cases[] = {
        {"import report", [this] { main->showImportReport(); }, "Import report", Icon::InfoIcon, false},
        {"nothing to save",
         [&] {
             mount(false);
             main->write(folder.getChildFile("empty.zov"), nullptr);
         },
         "Cannot save zov", Icon::WarningIcon, true},
        {"unmatched room sample",
         [&] {
             mount(true);
             main->editor()->viewModel.addExtractedSample("Crash Room", decayingHit(2), 1, 44100, 0.1, 1, 0, 0,
                                                          test::measured(-14.0), false);
             main->write(folder.getChildFile("rooms.zov"), nullptr);
         },
         "Match room samples", Icon::WarningIcon, true},
        {"sample without audio",
         [&] {
             fmt::Zov6Model m;
             m.mtad.layers = {test::layerDef(1, "Direct", 0)};
             m.mtad.articulations = {test::articulationDef(1, "CENTER")};
             m.mtad.bands = {test::bandRecord(1, "Dynamic 1", 0.5)};
             m.samples = {test::sampleRow(7, 1, 1, 1)};
             m.mtad.next_uid = 8;
             main->mount(juce::File(), std::make_shared<const fmt::Zov6Model>(m));
             main->write(folder.getChildFile("silent.zov"), nullptr);
         },
         "Cannot save zov", Icon::WarningIcon, true},
        {"named pipe chosen in the save dialog",
         [&] {
             mount(true);
             const juce::File pipe = folder.getChildFile("chosen pipe.zov");
             ASSERT_TRUE(test::makeNode(test::NodeKind::NamedPipe, pipe.getFullPathName().toStdString()));
             main->askSaveFile = [pipe](const juce::File&, MainComponent::SaveAnswer answer) { answer(pipe); };
             main->save(true, nullptr);
         },
         "Cannot save zov", Icon::WarningIcon, true},
        {"preserved original",
         [&] {
             mount(true);
             main->sourceFile = folder.getChildFile("Factory.zov");
             main->write(main->sourceFile, nullptr);
         },
         "Save a copy", Icon::WarningIcon, true},
        {"write that fails on the worker",
         [&] {
             mount(true);
             main->write(folder.getChildFile("missing").getChildFile("Kit.zov"), nullptr);
         },
         "Cannot save zov", Icon::WarningIcon, true},
        {"sample editor open",
         [&] {
             mount(true);
             main->sampleEditorProbe = [] { return SampleEditorState{true, true}; };
             main->save(false, nullptr);
         },
         "Sample editor", Icon::WarningIcon, true},
        {"sample editor changed on the way out",
         [&] {
             mount(true);
             main->sampleEditorProbe = [] { return SampleEditorState{true, true}; };
             main->protectChanges([] {});
         },
         "Sample editor", Icon::WarningIcon, true},
        {"no import destination",
         [&] {
             mount(true);
             main->editor()->model().filter.channel = -1;
             main->import({folder.getChildFile("a.wav")}, -1);
         },
         "Select a destination", Icon::WarningIcon, true},
        {"not a library",
         [this] {
             const juce::File text = folder.getChildFile("notes.zov");
             text.replaceWithText("not a library");
             main->openFile(text);
         },
         "Cannot open zov", Icon::WarningIcon, true},
        // The editor's and the new-library dialog's refusals.
        {"group name with no room in the file",
         [&] {
             mount(true);
             main->editor()->columns[1]->callbacks.onRenameBand(1, std::string(70000, 'G'));
         },
         "Cannot rename the group", Icon::WarningIcon, true},
        {"sample whose audio cannot be read",
         [&] {
             mountGone();
             main->editor()->openSampleEditor(main->editor()->model().liveIndex.begin()->first);
         },
         "Cannot edit this sample", Icon::WarningIcon, true},
        {"auto sort of samples that cannot be read",
         [&] {
             mountGone();
             main->editor()->startHitAnalysis(true, false);
         },
         "Auto Sort", Icon::WarningIcon, true},
        {"clip edit the library refuses",
         [&] {
             mount(true);
             auto& editor = *main->editor();
             editor.openSampleEditor(editor.model().liveIndex.begin()->first);
             ASSERT_NE(editor.sampleEditor, nullptr);
             auto& clip = *editor.sampleEditor;
             clip.deps.apply = [](std::vector<float>, int, int, std::int64_t, std::int64_t) { return false; };
             auto reversed = clip.edit;
             reversed.reverse = true;
             clip.commit(reversed, "Reverse");
             clip.closeAnswered(1);
         },
         "Cannot apply the edit", Icon::WarningIcon, true,
         [this] { main->editor()->sampleEditor->deps.close(); }},
        {"new library whose names have no room in the file",
         [this] {
             main->newDialog();
             auto* dialog = dynamic_cast<NewZovDialog*>(juce::Component::getCurrentlyModalComponent());
             ASSERT_NE(dialog, nullptr);
             auto& content = dialog->content();
             content.articulationsCount.set(2);
             content.namesField.setText("Center, " + juce::String::repeatedString("R", 70000));
             content.createButton.triggerClick();
         },
         "Cannot create the zov", Icon::WarningIcon, true,
         [] {
             if (auto* dialog = dynamic_cast<NewZovDialog*>(juce::Component::getCurrentlyModalComponent()))
                 dialog->exitModalState(0);
             test::pumpMessages(30);
         }},
        // Questions: the overwrite question warns, the unsaved-changes
        // question keeps the toolkit's default.
        {"existing target",
         [&] {
             mount(true);
             const juce::File older = folder.getChildFile("Older.zov");
             older.replaceWithText("an older library");
             main->askSaveFile = [older](const juce::File&, MainComponent::SaveAnswer answer) { answer(older); };
             main->save(true, nullptr);
         },
         kReplaceTitle, Icon::WarningIcon, false},
        {"unsaved changes",
         [&] {
             mount(true);
             main->protectChanges([] {});
         },
         "Unsaved changes", Icon::InfoIcon, false},
    };
    const juce::String before = "Saved Earlier.zov";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main->sampleEditorProbe = nullptr;
        main->askSaveFile = nullptr;
        main->setStatus(before);
        c.show();
        ASSERT_NE(test::waitForAlert(), nullptr);
        auto* alert = currentAlert();
        EXPECT_EQ(alert->getName(), c.title);
        EXPECT_EQ(alert->getAlertType(), c.icon);
        // The box's text, from what it tells a screen reader: its title, ". ", its text.
        const juce::String text = alert->getDescription().fromFirstOccurrenceOf(c.title + juce::String(". "), false, false);
        EXPECT_EQ(main->status(), c.failure ? c.title + juce::String(": ") + text : before);
        test::answer(0);
        if (c.after) c.after();
        ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    }
}

TEST_F(MainComponentTest, UndoAndRedoFollowTheUndoManagerWithinATick) {
    struct Step : juce::UndoableAction {
        int& value;
        int by;
        Step(int& v, int b) : value(v), by(b) {}
        bool perform() override { value += by; return true; }
        bool undo() override { value -= by; return true; }
    };
    juce::UndoManager undo;
    int value = 0;
    main->setUndoManager(&undo);
    EXPECT_FALSE(main->undoButton.isEnabled());

    undo.beginNewTransaction();
    undo.perform(new Step(value, 5));
    // No notification: the tick notices.
    EXPECT_TRUE(test::pumpUntil([&] { return main->undoButton.isEnabled(); }));
    EXPECT_FALSE(main->redoButton.isEnabled());

    main->undoButton.triggerClick();
    test::pumpMessages(20);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(main->undoButton.isEnabled());
    EXPECT_TRUE(main->redoButton.isEnabled());

    main->redoButton.triggerClick();
    test::pumpMessages(20);
    EXPECT_EQ(value, 5);

    main->setUndoManager(nullptr);
    EXPECT_FALSE(main->undoButton.isEnabled());
    EXPECT_FALSE(main->redoButton.isEnabled());
}

TEST_F(MainComponentTest, PaintsTheEmptyState) {
    const juce::Image image = test::paintToImage(*main);
    // The background is the palette's token 0 away from every text.
    EXPECT_TRUE(test::near(image.getPixelAt(640, 600), ui::colourOf(ui::Tok::bg)));
    EXPECT_TRUE(test::near(image.getPixelAt(5, 5), ui::colourOf(ui::Tok::bg)));
    // The large title is drawn in the strongest text colour around the
    // vertical centre above NEW ZOV.
    bool titleInk = false;
    for (int x = 560; x < 720 && !titleInk; ++x)
        for (int y = 310; y < 350 && !titleInk; ++y)
            titleInk = test::near(image.getPixelAt(x, y), ui::colourOf(ui::Tok::textStrong), 20);
    EXPECT_TRUE(titleInk);
    // "ZOV MAKER" in the accent at the top left.
    bool accentInk = false;
    for (int x = 18; x < 120 && !accentInk; ++x)
        for (int y = 10; y < 34 && !accentInk; ++y)
            accentInk = test::near(image.getPixelAt(x, y), ui::colourOf(ui::Tok::accent), 20);
    EXPECT_TRUE(accentInk);
}

// A main component whose audio output is the paced test device.
class PacedOutputTest : public MainComponentTest {
protected:
    void SetUp() override { start(TestAudio::Paced); }
};

TEST_F(PacedOutputTest, WorkingDeviceLeavesTheStatusEmptyAndChangesAreStored) {
    auto& manager = main->output().deviceManager;
    ASSERT_NE(manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ(manager.getCurrentAudioDevice()->getName(), kPacedDeviceName);
    EXPECT_EQ(main->status(), "");

    // A default device that nobody chose is not a setup to keep.
    manager.sendChangeMessage();
    test::pumpMessages(50);
    EXPECT_TRUE(main->settingsStore().audioDeviceState().isEmpty());

    // A choice in the device selector: the manager announces it, and the
    // component stores it at once.
    auto setup = manager.getAudioDeviceSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setBit(0);
    ASSERT_EQ(manager.setAudioDeviceSetup(setup, true), "");
    ASSERT_TRUE(pumpUntil([&] { return main->settingsStore().audioDeviceState().isNotEmpty(); }));
    const auto xml = juce::parseXML(main->settingsStore().audioDeviceState());
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("DEVICESETUP"));
    EXPECT_EQ(xml->getStringAttribute("audioOutputDeviceName"), kPacedDeviceName);

    // The next start restores it from the file; destruction stores it again.
    const juce::File file = main->settingsStore().file();
    main.reset();
    EXPECT_TRUE(juce::PropertiesFile(file, settingsFileOptions()).containsKey("audioDevice"));
    MainComponent::Options options;
    options.settingsFile = file;
    options.audio = TestAudio::Paced;
    main = std::make_unique<MainComponent>(options);
    ASSERT_NE(main->output().deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ(main->status(), "");
}

TEST_F(PacedOutputTest, SavedSetupThatIsNotADeviceSetupIsIgnored) {
    const juce::File file = main->settingsStore().file();
    main.reset();
    for (const char* bad : {"not xml at all", "<OTHER audioOutputDeviceName=\"Paced Output\"/>",
                            "<DEVICESETUP deviceType=\"Nope\" audioOutputDeviceName=\"Gone\"/>"}) {
        SCOPED_TRACE(bad);
        {
            juce::PropertiesFile p(file, settingsFileOptions());
            p.setValue("audioDevice", juce::String(bad));
            ASSERT_TRUE(p.save());
        }
        MainComponent::Options options;
        options.settingsFile = file;
        options.audio = TestAudio::Paced;
        main = std::make_unique<MainComponent>(options);
        // Unreadable or unknown: the default device opens instead.
        ASSERT_NE(main->output().deviceManager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ(main->status(), "");
        main.reset();
    }
}

}  // namespace
}  // namespace tw6::maker
