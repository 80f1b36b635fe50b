#include "app/MainComponent.h"

#include <array>

#include "analysis/HitDecode.h"
#include "app/FileDrop.h"
#include "app/ImportCompletion.h"
#include "editing/FailureTexts.h"
#include "editing/ImportKeys.h"
#include "format/AddressSpace.h"
#include "format/AllocationFaults.h"
#include "ui/kit/RepaintGate.h"
#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::maker {

namespace {

// The status tick: the undo and redo buttons follow the undo manager and a
// running import shows its count without any notification.
constexpr int kTickMs = 100;

constexpr int kInputChannels = 0;
constexpr int kOutputChannels = 2;

// The new-library dialog's result for CREATE ZOV (0 is every cancel).
constexpr int kDialogCreate = 1;

constexpr const char* kNoRoomToGrowStatus =
    "Not enough memory to make the window larger. Close other programs and try again.";
using ui::widgets::kNoRoomForWindowStatus;

void applyControl(juce::Component& c, const ControlState& s) {
    c.setEnabled(s.enabled);
    c.setVisible(s.visible);
}

juce::Rectangle<int> toRect(const PixelRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

juce::String outputStatusText(const juce::String& initialiseError, bool deviceOpen) {
    return initialiseError.isEmpty() && deviceOpen ? juce::String() : juce::String(kAudioUnavailableStatus);
}

MainComponent::MainComponent() : MainComponent(Options{}) {}

MainComponent::MainComponent(const Options& options) : settings(options.settingsFile) {
    onQuit = [] { juce::JUCEApplicationBase::quit(); };

    setLookAndFeel(&lookAndFeel);
    tooltipWindow.setLookAndFeel(&lookAndFeel);
    setWantsKeyboardFocus(true);

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &openButton, &importFolderButton, &saveAsButton, &undoButton, &redoButton, &settingsButton,
             &importReportButton, &newButton, &cancelButton}) {
        addAndMakeVisible(c);
    }

    openButton.onClick = [this] { protectChanges([this] { chooseOpen(); }); };
    importFolderButton.onClick = [this] { chooseImport(true); };
    saveAsButton.onClick = [this] { save(true, nullptr); };
    undoButton.onClick = [this] {
        commitTyping();
        if (undoManager != nullptr) undoManager->undo();
        refreshEnabled();
    };
    redoButton.onClick = [this] {
        commitTyping();
        if (undoManager != nullptr) undoManager->redo();
        refreshEnabled();
    };
    settingsButton.onClick = [this] { showSettings(); };
    importReportButton.onClick = [this] { showImportReport(); };
    // A new library from the empty state has nothing to lose, so no guard.
    newButton.onClick = [this] { newDialog(); };
    cancelButton.onClick = [this] { worker.requestCancel(); };

    cancelButton.setVisible(false);
    // A click on the toolbar leaves the focus where it was: a focused button
    // would keep the editor's keys (Ctrl+Z) from the editor, and draws no
    // focus mark that would tell the user.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &openButton, &importFolderButton, &saveAsButton, &undoButton, &redoButton, &settingsButton,
             &importReportButton, &newButton, &cancelButton})
        c->setMouseClickGrabsKeyboardFocus(false);

    // The chooser offers what the import reads: the same formats.
    registerAudioFormats(formatManager);

    statusLabel.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(statusLabel);

    viz.gate = [this] { return isShowing(); };
    viz.start();

    // Audio output from the saved setup; a saved device that no longer opens
    // falls back to the default one.
    // A test stand-in is registered before the toolkit creates its own device
    // types, so it is then the only one.
    if (options.audio != TestAudio::System)
        audition.deviceManager.addAudioDeviceType(makePacedDummyDeviceType(options.audio == TestAudio::Paced));
    std::unique_ptr<juce::XmlElement> saved = juce::parseXML(settings.audioDeviceState());
    if (saved != nullptr && !saved->hasTagName("DEVICESETUP")) saved.reset();
    const juce::String error = audition.deviceManager.initialise(kInputChannels, kOutputChannels, saved.get(), true);
    audition.connect();
    audition.deviceManager.addChangeListener(this);
    setStatus(outputStatusText(error, audition.deviceManager.getCurrentAudioDevice() != nullptr));

    worker.onStateChange = [this] { refreshEnabled(); };

    startTimer(kTickMs);
    setSize(kInitialWidth, kInitialHeight);
    refreshEnabled();
}

MainComponent::~MainComponent() {
    settingsWindow.reset();
    // A new-library dialog still open has no one left to answer; its pending
    // callback then finds both gone and does nothing.
    delete newZovDialog.getComponent();
    audition.deviceManager.removeChangeListener(this);
    settings.saveAudioState(audition.deviceManager);
    stopTimer();
    // A running import stops early; an open or a save runs to its end first.
    worker.cancelAndJoin();
    overlay.reset();
    tooltipWindow.setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

void MainComponent::paint(juce::Graphics& g) {
    fmt::paintStarts();
    g.fillAll(ui::colourOf(ui::Tok::bg));
    const ShellLayout l = currentLayout();

    g.setColour(ui::colourOf(ui::Tok::accent));
    g.setFont(juce::Font(20.0f, juce::Font::bold));
    g.drawText("ZOV MAKER", toRect(l.title), juce::Justification::centredLeft, true);

    if (overlay == nullptr) {
        g.setColour(ui::colourOf(ui::Tok::textStrong));
        g.setFont(juce::Font(30.0f, juce::Font::plain));
        g.drawText("ZOV Rudod", toRect(l.emptyTitle), juce::Justification::centred, true);
    }
}

void MainComponent::paintOverChildren(juce::Graphics&) { fmt::paintEnds(); }

ShellLayout MainComponent::currentLayout() const {
    const juce::Font font = ui::widgets::designFont(ui::logic::IconLabel::kLabelType);
    const std::array<const juce::Button*, kToolbarSlotCount> slots{
        &openButton, &importFolderButton, &saveAsButton, &undoButton, &redoButton, &settingsButton, &importReportButton};
    std::array<float, kToolbarSlotCount> widths{};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!isIconSlot(static_cast<ToolbarSlot>(i))) widths[i] = ui::widgets::textWidth(font, slots[i]->getButtonText());
    }
    return shellLayout(getWidth(), getHeight(), widths);
}

void MainComponent::resized() {
    const ShellLayout l = currentLayout();
    const std::array<juce::Component*, kToolbarSlotCount> slots{
        &openButton, &importFolderButton, &saveAsButton, &undoButton, &redoButton, &settingsButton, &importReportButton};
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i]->setBounds(toRect(l.buttons[i]));
    statusLabel.setBounds(toRect(l.status));
    cancelButton.setBounds(toRect(l.cancel));
    if (overlay != nullptr) overlay->setBounds(toRect(l.overlay));
    newButton.setBounds(toRect(l.newButton));
}

bool MainComponent::keyPressed(const juce::KeyPress& key) {
    const auto mods = key.getModifiers();
    const ShortcutAction action = shortcutFor(key.getKeyCode(), mods.isCommandDown(), mods.isShiftDown(), busy());
    if (action == ShortcutAction::None) return false;
    runShortcut(action);
    return true;
}

void MainComponent::focusGained(FocusChangeType) { handFocusToEditor(); }

juce::Component* MainComponent::focusHome() {
    if (overlay == nullptr) return this;
    if (overlay->sampleEditor != nullptr) return overlay->sampleEditor.get();
    return overlay.get();
}

void MainComponent::handFocusToEditor() {
    // Held by this component or by the window around it: nothing in
    // particular holds the keys.
    const juce::Component* focused = getCurrentlyFocusedComponent();
    if (focused == nullptr || (focused != this && !focused->isParentOf(this))) return;
    juce::Component* home = focusHome();
    // A disabled editor (a job runs) cannot hold it; the end of the job
    // refreshes the controls, which calls this again.
    if (home != this && home->isShowing() && home->isEnabled()) home->grabKeyboardFocus();
}

ui::widgets::FocusReturn MainComponent::focusReturn() {
    juce::Component::SafePointer<MainComponent> self(this);
    return ui::widgets::FocusReturn([self]() -> juce::Component* { return self != nullptr ? self->focusHome() : nullptr; });
}

void MainComponent::commitTyping() {
    if (overlay != nullptr && !busy()) overlay->commitRename();
}

void MainComponent::runShortcut(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::ShowSettings: showSettings(); break;
        case ShortcutAction::NewLibrary: protectChanges([this] { newDialog(); }); break;
        case ShortcutAction::OpenLibrary: protectChanges([this] { chooseOpen(); }); break;
        case ShortcutAction::Save: save(false, nullptr); break;
        case ShortcutAction::SaveAs: save(true, nullptr); break;
        case ShortcutAction::Quit: requestQuit(); break;
        case ShortcutAction::None: break;
    }
}

void MainComponent::message(MessageKind kind, const juce::String& title, const juce::String& text) {
    if (ui::widgets::showMessage(kind, title, text, this, focusReturn(), [this](const juce::String& s) { setStatus(s); },
                                 roomForWindow))
        return;
    if (traceEnabled()) traceLine("message in the status line: " + title);
}

void MainComponent::answerFailure(const juce::String& title, const juce::String& text) {
    refreshEnabled();
    message(MessageKind::Failure, title, text);
}

bool MainComponent::ask(MessageKind kind, const juce::String& title, const juce::String& text,
                        const juce::StringArray& buttons, std::function<void(int)> answered) {
    if (ui::widgets::showMessageBox(messageBoxOptions(kind, title, text, this, buttons), std::move(answered),
                                    focusReturn(), roomForWindow))
        return true;
    setStatus(kNoRoomForWindowStatus);
    if (traceEnabled()) traceLine("no room for a window");
    return false;
}

bool MainComponent::roomForNewWindow(std::size_t more) const { return ui::widgets::roomForNewWindow(more, roomForWindow); }

bool MainComponent::refusedForRoom(std::size_t more) {
    if (roomForNewWindow(more)) return false;
    setStatus(kNoRoomForWindowStatus);
    // Said each time, also when the status line already says it.
    if (traceEnabled()) traceLine("no room for a window");
    return true;
}

void MainComponent::setStatus(const juce::String& text) {
    statusLabel.setColour(juce::Label::textColourId, ui::colourOf(ui::Tok::text));
    statusLabel.setText(text, juce::dontSendNotification);
    // Traced as it is set, not only at the next tick: a save that ends
    // within one tick would otherwise leave "Saved ..." standing as it stood
    // after the save before, and a script could not tell the two apart.
    trace.update("status", status());
}

ShellFacts MainComponent::facts() const {
    ShellFacts f;
    f.busy = busy();
    f.cancellable = cancellable();
    f.mounted = overlay != nullptr;
    f.hasUndoManager = undoManager != nullptr;
    f.canUndo = f.hasUndoManager && undoManager->canUndo();
    f.canRedo = f.hasUndoManager && undoManager->canRedo();
    return f;
}

void MainComponent::refreshEnabled() {
    const ShellControls c = shellControls(facts());
    applyControl(openButton, c.open);
    applyControl(importFolderButton, c.importFolder);
    applyControl(saveAsButton, c.saveAs);
    applyControl(undoButton, c.undo);
    applyControl(redoButton, c.redo);
    applyControl(settingsButton, c.settings);
    applyControl(importReportButton, c.importReport);
    applyControl(newButton, c.newLibrary);
    applyControl(cancelButton, c.cancel);
    if (overlay != nullptr) overlay->setEnabled(c.overlayEnabled);
    // A job's disabled editor handed the focus up to this component.
    handFocusToEditor();
}

void MainComponent::requestQuit() {
    if (busy()) return;
    protectChanges([this] {
        if (onQuit) onQuit();
    });
}

void MainComponent::protectChanges(std::function<void()> then) {
    // A name still in the rename box is an edit the question must know of.
    commitTyping();
    GuardFacts f;
    f.busy = busy();
    f.mounted = overlay != nullptr;
    f.sampleEditor = sampleEditorState();
    f.unsaved = overlay != nullptr && overlay->model().hasUnsavedChanges();
    switch (guardDecision(f)) {
        case GuardDecision::Drop: return;
        case GuardDecision::Proceed:
            if (then) then();
            return;
        case GuardDecision::SampleEditorBlocks:
            message(MessageKind::Failure, kSampleEditorTitle, kLeaveSampleEditorText);
            return;
        case GuardDecision::Ask: break;
    }
    juce::Component::SafePointer<MainComponent> self(this);
    ask(MessageKind::Prompt, kUnsavedTitle, kUnsavedText, {kSaveButton, kDiscardButton, kCancelButton},
        [self, then = std::move(then)](int result) mutable {
            if (self == nullptr) return;
            switch (promptAnswer(result)) {
                case PromptAnswer::Save: self->save(false, std::move(then)); break;
                case PromptAnswer::Discard:
                    if (then) then();
                    break;
                case PromptAnswer::Cancel: break;
            }
        });
}

SampleEditorState MainComponent::sampleEditorState() const {
    if (overlay == nullptr) return {};
    if (sampleEditorProbe) return sampleEditorProbe();
    return {overlay->sampleEditor != nullptr, overlay->hasPendingClipEdit()};
}

void MainComponent::chooseImport(bool folderMode) {
    if (busy() || overlay == nullptr) return;
    if (refusedForRoom(kFileDialogThreadBytes)) return;
    commitTyping();
    const ImportChooserSetup setup = importChooserSetup(folderMode, formatManager);
    fileChooser = std::make_unique<juce::FileChooser>(setup.title, juce::File(), setup.patterns);
    juce::Component::SafePointer<MainComponent> self(this);
    fileChooser->launchAsync(setup.flags, ui::widgets::returningFocus(focusReturn(), [self](const juce::FileChooser& chooser) {
        if (self == nullptr) return;
        std::vector<juce::File> chosen;
        for (const juce::File& f : chooser.getResults())
            if (f != juce::File()) chosen.push_back(f);
        if (chosen.empty()) return;
        self->import(std::move(chosen), -1);
    }));
}

void MainComponent::import(std::vector<juce::File> files, int group) {
    if (busy() || overlay == nullptr) return;
    commitTyping();
    auto& m = overlay->model();
    if (m.filter.channel < 0 || m.filter.articulation < 0) {
        message(MessageKind::Failure, "Select a destination",
                "Select one CHANNEL and one ARTICULATION before importing samples.");
        return;
    }
    ImportJobInputs inputs;
    inputs.files = std::move(files);
    inputs.channel = static_cast<std::uint32_t>(m.filter.channel);
    inputs.articulation = static_cast<std::uint32_t>(m.filter.articulation);
    if (inputs.channel >= m.channels.size() || inputs.articulation >= m.articulations.size()) return;
    inputs.channelId = m.channels[inputs.channel].id;
    inputs.articulationId = m.articulations[inputs.articulation].id;
    inputs.liveKeys = liveImportKeys(m, importKeys);
    inputs.settings = settings.imports;
    inputs.group = group;
    const std::uint32_t channel = inputs.channel, articulation = inputs.articulation;
    fmt::reachFaultPoint(fmt::FaultPoint::Import);
    startJob(
        true, {},
        [inputs = std::move(inputs), limits = importLimits, channel, articulation, this](
            const std::atomic<bool>& cancel, std::atomic<int>& progress) -> WorkerSlot::Completion {
            auto result = std::make_shared<ImportResult>(runImportJob(inputs, limits, cancel, progress));
            // The slot runs the completion only while this component (its owner)
            // exists.
            return [this, result, channel, articulation] { finishImport(*result, channel, articulation); };
        },
        [this] { importStopped(core::usertext::makerImportOutOfMemoryText()); },
        [this](const juce::String& cause) {
            importStopped(core::usertext::makerJobFailedText(core::usertext::DesktopJob::Import, cause.toStdString()));
        });
}

void MainComponent::importStopped(const std::string& text) {
    // Nothing is added and the last report stands: no file was at fault.
    answerFailure("Cannot import samples", juce::String::fromUTF8(text.c_str()));
}

void MainComponent::finishImport(ImportResult& result, std::uint32_t channel, std::uint32_t articulation) {
    if (result.cancelled || overlay == nullptr) {
        setStatus("Import canceled");
        refreshEnabled();
        return;
    }
    if (result.outOfMemory) {
        importStopped(core::usertext::makerImportOutOfMemoryText());
        return;
    }
    const ImportOutcome outcome =
        placeImportedSamples(overlay->viewModel, overlay->history, importKeys, result, channel, articulation);
    overlay->rebuildStructure();
    importReport = outcome.report;
    setStatus(outcome.status);
    refreshEnabled();
    if (outcome.showReport) message(MessageKind::Report, "Import report", outcome.report);
}

bool MainComponent::acceptsDrops() const {
    return !busy() && overlay != nullptr && overlay->sampleEditor == nullptr && !sampleEditorState().open;
}

int MainComponent::dropColumn(int x, int y) const {
    if (overlay == nullptr) return -1;
    return dropColumnAt(*overlay, overlay->getLocalPoint(this, juce::Point<int>(x, y)));
}

bool MainComponent::isInterestedInFileDrag(const juce::StringArray&) { return acceptsDrops(); }

void MainComponent::fileDragEnter(const juce::StringArray& files, int x, int y) {
    dragStatus = status();
    fileDragMove(files, x, y);
}

void MainComponent::fileDragMove(const juce::StringArray&, int x, int y) {
    if (busy() || overlay == nullptr) return;
    const int column = dropColumn(x, y);
    showDropTarget(*overlay, column);
    setStatus(dropHint(overlay->model(), column));
}

void MainComponent::fileDragExit(const juce::StringArray&) {
    if (overlay != nullptr) showDropTarget(*overlay, -1);
    setStatus(dragStatus);
}

void MainComponent::filesDropped(const juce::StringArray& files, int x, int y) {
    if (!acceptsDrops()) return;
    const int column = dropColumn(x, y);
    showDropTarget(*overlay, -1);
    setStatus(dragStatus);
    std::vector<juce::File> entries;
    for (const juce::String& path : files) entries.emplace_back(path);
    import(std::move(entries), column);
}

void MainComponent::save(bool saveAs, std::function<void()> then) {
    commitTyping();
    SaveFacts f;
    f.busy = busy();
    f.mounted = overlay != nullptr;
    f.sampleEditorOpen = sampleEditorState().open;
    f.saveAs = saveAs;
    f.target = targetFile;
    f.source = sourceFile;
    switch (saveRoute(f)) {
        case SaveRoute::Drop: return;
        case SaveRoute::SampleEditorBlocks:
            message(MessageKind::Failure, kSampleEditorTitle, kSaveSampleEditorText);
            return;
        case SaveRoute::Direct: write(targetFile, std::move(then)); return;
        case SaveRoute::Dialog: break;
    }
    const juce::File proposed =
        proposedSaveFile(targetFile, sourceFile, firstSaveFolder(), juce::String::fromUTF8(overlay->model().name.c_str()));
    chooseSaveTarget(proposed, std::move(then));
}

void MainComponent::chooseSaveTarget(const juce::File& proposed, std::function<void()> then) {
    juce::Component::SafePointer<MainComponent> self(this);
    SaveAnswer answer = [self, then = std::move(then)](const juce::File& chosen) mutable {
        // A cancelled dialog answers with no file; the continuation goes.
        if (self == nullptr || chosen.getFullPathName().isEmpty()) return;
        self->saveChosen(asZovFile(chosen), std::move(then));
    };
    if (askSaveFile) {
        askSaveFile(proposed, ui::widgets::returningFocus(focusReturn(), std::move(answer)));
        return;
    }
    if (refusedForRoom(kFileDialogThreadBytes)) return;
    fileChooser.reset();
    fileChooser = std::make_unique<juce::FileChooser>(kSaveDialogTitle, proposed, kSavePattern, true);
    // No overwrite warning of the dialog's own: it would ask about a pipe
    // before the save refuses it, and about the name typed rather than the
    // .zov file that is replaced. saveChosen asks instead.
    fileChooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                             ui::widgets::returningFocus(focusReturn(),
                                                         [answer = std::move(answer)](const juce::FileChooser& chooser) mutable {
                                                             answer(chooser.getResult());
                                                         }));
}

void MainComponent::newDialog() {
    if (busy()) return;
    if (refusedForRoom()) return;
    auto* dialog = new NewZovDialog();
    newZovDialog = dialog;
    dialog->showStatus = [self = juce::Component::SafePointer<MainComponent>(this)](const juce::String& text) {
        if (self != nullptr) self->setStatus(text);
    };
    dialog->roomForWindow = roomForWindow;
    dialog->centreAroundComponent(this, dialog->getWidth(), dialog->getHeight());
    juce::Component::SafePointer<MainComponent> self(this);
    juce::Component::SafePointer<NewZovDialog> window(dialog);
    // The dialog is read after it ends, so the modal manager must not delete
    // it; this callback deletes it in every case, and only once: a dialog
    // already deleted (its owner went first) is not touched again.
    dialog->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                ui::widgets::returningFocus(focusReturn(), [self, window](int result) {
                                    if (self != nullptr && window != nullptr && result == kDialogCreate)
                                        self->createLibrary(window->answers());
                                    delete window.getComponent();
                                })),
                            false);
    if (dialog->content().nameField.isShowing()) dialog->content().nameField.grabKeyboardFocus();
}

void MainComponent::createLibrary(const NewLibraryAnswers& answers) {
    fmt::Zov6Model model = newLibraryModel(answers);
    sourceFile = juce::File();
    baseModel = model;
    targetFile = juce::File();
    importKeys.clear();
    mount(juce::File(), std::make_shared<const fmt::Zov6Model>(std::move(model)));
    workingCopy.reset();
    setStatus(newLibraryStatus(setupFrom(answers).articulations));
}

void MainComponent::showImportReport() {
    message(MessageKind::Report, "Import report",
            importReport.isEmpty() ? juce::String("No files imported yet.") : importReport);
}

void MainComponent::showSettings() {
    if (busy()) return;
    if (settingsWindow == nullptr && refusedForRoom()) return;
    if (settingsWindow == nullptr) {
        settingsWindow = std::make_unique<SettingsWindow>(settings, audition.deviceManager);
        settingsWindow->centreAroundComponent(this, settingsWindow->getWidth(), settingsWindow->getHeight());
        settingsWindow->setLookAndFeel(&lookAndFeel);
    }
    // Shown again while open, it keeps the focus it was first opened from.
    if (!settingsWindow->isVisible())
        settingsWindow->onHidden = [back = focusReturn()] { back.restore(); };
    settingsWindow->setVisible(true);
    settingsWindow->toFront(true);
}

bool MainComponent::startJob(bool isCancellable, const juce::String& statusText, WorkerSlot::Job job,
                             const std::function<void()>& noRoom, const WorkerSlot::Failed& failed) {
    if (busy()) return false;
    if (!worker.start(isCancellable, std::move(job), noRoom, failed)) return false;
    if (statusText.isNotEmpty()) setStatus(statusText);
    return true;
}

void MainComponent::setUndoManager(juce::UndoManager* manager) {
    undoManager = manager;
    refreshEnabled();
}

void MainComponent::timerCallback() {
    // Every window of the program on the desktop (the main window, message
    // boxes, menus, dialogs) holds its repaints back while memory is short.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i)) ui::widgets::RepaintGate::attachTo(*window);
    auto* window = getTopLevelComponent();
    auto* gate = dynamic_cast<ui::widgets::RepaintGate*>(window->getCachedComponentImage());
    if (gate != nullptr && !gate->onRefusedGrowth) gate->onRefusedGrowth = [this] { setStatus(kNoRoomToGrowStatus); };
    // The reserve that the last answer was drawn from comes back once there
    // is room for it, and for a new repaint image of the window besides.
    ui::widgets::MemoryReserve::takeAgain(gate != nullptr ? gate->roomForNewImage()
                                                          : ui::widgets::MemoryReserve::kSpareBytes);
    // Where the program keeps room from its jobs, it is a whole repaint of
    // the window as large as it is now: image and drawing.
    if (gate != nullptr && fmt::addressSpaceKeptFree() != 0) fmt::keepAddressSpaceFree(gate->roomForNewImage());
    refreshEnabled();
    if (busy() && cancellable()) setStatus("Importing " + juce::String(worker.progress()) + " files...");
    if (!traceEnabled()) return;
    trace.update("busy", busy() ? "1" : "0");
    // A script counts a text in the status line as shown only while no
    // repaint is held back.
    trace.update("held", repaintsHeld() ? "1" : "0");
    // The size the window is laid out at: a script that resized the window
    // clicks into it once the program has taken the size.
    trace.update("size", juce::String(window->getWidth()) + "x" + juce::String(window->getHeight()));
    trace.update("status", status());
    trace.update("undo", undoManager != nullptr ? undoManager->getUndoDescription() : juce::String());
    // What the page holds and what takes the input: a script that clicked
    // "+" waits for the group count, and clicks the main window only once no
    // dialog or menu would take the click instead.
    const bool mounted = overlay != nullptr;
    trace.update("groups", mounted ? juce::String(static_cast<juce::uint64>(overlay->model().bands.size())) : juce::String());
    trace.update("samples", mounted ? juce::String(static_cast<juce::uint64>(overlay->model().liveCount)) : juce::String());
    trace.update("sample editor", sampleEditorState().open ? "1" : "0");
    trace.update("rename", mounted && overlay->renameOpen() ? "1" : "0");
    trace.update("field", focusedFieldText());
    // The toolkit's notice in the lower right corner of every window made in
    // the first seconds takes the clicks there (and opens a web page): a
    // script clicks a dialog's corner buttons only once it is gone.
    bool splash = false;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && !splash; ++i)
        for (const juce::Component* child : juce::TopLevelWindow::getTopLevelWindow(i)->getChildren())
            splash = splash || dynamic_cast<const juce::JUCESplashScreen*>(child) != nullptr;
    trace.update("splash", splash ? "1" : "0");
    const juce::Component* modal = juce::Component::getCurrentlyModalComponent();
    trace.update("modal", modal != nullptr ? modal->getName() : juce::String());
}

bool MainComponent::repaintsHeld() const {
    auto* window = getTopLevelComponent();
    auto* gate = dynamic_cast<ui::widgets::RepaintGate*>(window->getCachedComponentImage());
    auto* look = dynamic_cast<ui::widgets::WindowCanvasLookAndFeel*>(&window->getLookAndFeel());
    return (gate != nullptr && gate->holding()) || (look != nullptr && look->windowCanvas().holding());
}

void MainComponent::changeListenerCallback(juce::ChangeBroadcaster*) { settings.saveAudioState(audition.deviceManager); }

}  // namespace tw6::maker

namespace tw6::maker {

ui::zovedit::ZovEditDeps::PreviewPlayhead MainComponent::previewPlayhead() const {
    const auto& t = audition.transport;
    // The transport tells its place in seconds (it resamples to the device),
    // which the editor counts in frames at 44100 Hz.
    return ui::zovedit::playheadFromSeconds(t.isPlaying(), t.getCurrentPosition(), t.getLengthInSeconds());
}

void MainComponent::playHit(const std::string& path, int row) {
    auto hit = lib::decodeHit(path, lib::HitPick{-1, row}, lib::SampleDecodePurpose::Playback);
    if (!hit.ok()) return;
    const auto& h = hit.value();
    audition.playPcm(h.samples, static_cast<int>(h.channels), static_cast<int>(h.rate));
}

ui::zovedit::ZovEditDeps MainComponent::depsForMount(const juce::File& file, std::shared_ptr<const fmt::Zov6Model> model) {
    ui::zovedit::ZovEditDeps d;
    d.importMode = true;
    d.sourcePath = file == juce::File() ? std::string() : file.getFullPathName().toStdString();
    d.model = std::move(model);
    d.preview = &audition;
    d.vizService = &viz;
    // Every hook holds only this component.
    d.onNewLibrary = [this] { protectChanges([this] { newDialog(); }); };
    d.onImport = [this] { chooseImport(false); };
    d.onReopen = [this] {
        protectChanges([this] {
            importKeys.clear();
            if (targetFile.getFullPathName().isNotEmpty() && targetFile.existsAsFile()) {
                openFile(targetFile);
                return;
            }
            mount(juce::File(), std::make_shared<const fmt::Zov6Model>(baseModel));
        });
    };
    d.onSave = [this](std::function<void()> done) { save(false, std::move(done)); };
    d.onQuit = [this] {
        juce::Component::SafePointer<MainComponent> self(this);
        juce::MessageManager::callAsync([self] {
            if (self == nullptr) return;
            if (self->onQuit) self->onQuit();
            else juce::MessageManager::getInstance()->stopDispatchLoop();
        });
    };
    d.previewPlayhead = [this] { return previewPlayhead(); };
    d.setUndoManager = [this](juce::UndoManager* um) { setUndoManager(um); };
    d.playHit = [this](const std::string& path, int row) { playHit(path, row); };
    d.showStatus = [this](const juce::String& text) { setStatus(text); };
    return d;
}

void MainComponent::mount(const juce::File& file, std::shared_ptr<const fmt::Zov6Model> model) {
    auto step = [this](MountStep s) {
        if (onMountStep) onMountStep(s);
    };
    // The sound stops before the editor that started it goes.
    audition.stop();
    step(MountStep::AuditionStopped);
    // Nothing may drive the undo manager of an editor being destroyed.
    undoManager = nullptr;
    step(MountStep::UndoCleared);
    if (overlay != nullptr) {
        removeChildComponent(overlay.get());
        overlay.reset();
        step(MountStep::OldEditorDestroyed);
    }
    // Import keys name uids of the library they were made in; uids start
    // again in another one, so a kept key would refuse files it never saw.
    importKeys.clear();
    const bool noFile = file == juce::File();
    overlay = std::make_unique<ui::zovedit::ZovEditOverlay>(depsForMount(file, model));
    step(MountStep::EditorCreated);
    if (noFile && model != nullptr) {
        overlay->viewModel.openLegacyModel(model, "");
        step(MountStep::ModelOpened);
    }
    auto& m = overlay->model();
    if (m.filter.channel != 0 || m.filter.articulation != 0) {
        m.filter.channel = 0;
        m.filter.articulation = 0;
        m.countAllBands();
    }
    step(MountStep::FilterReset);
    overlay->rebuildStructure();
    step(MountStep::Rebuilt);
    undoManager = &overlay->undoManager();
    step(MountStep::UndoHandedOver);
    overlay->setVisible(true);
    addAndMakeVisible(overlay.get());
    resized();
    refreshEnabled();
    step(MountStep::Shown);
}

}  // namespace tw6::maker
