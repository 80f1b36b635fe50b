#include "app/MainComponent.h"

#include <array>

#include "ui/kit/TextStyles.h"
#include "ui/kit/Theme.h"

namespace tw6::maker {

namespace {

// The status tick: the undo and redo buttons follow the undo manager and a
// running import shows its count without any notification.
constexpr int kTickMs = 100;

constexpr int kInputChannels = 0;
constexpr int kOutputChannels = 2;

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
        if (undoManager != nullptr) undoManager->undo();
        refreshEnabled();
    };
    redoButton.onClick = [this] {
        if (undoManager != nullptr) undoManager->redo();
        refreshEnabled();
    };
    settingsButton.onClick = [this] { showSettings(); };
    importReportButton.onClick = [this] { showImportReport(); };
    // A new library from the empty state has nothing to lose, so no guard.
    newButton.onClick = [this] { newDialog(); };
    cancelButton.onClick = [this] { worker.requestCancel(); };

    cancelButton.setVisible(false);

    formatManager.registerBasicFormats();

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

void MainComponent::runShortcut(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::ShowSettings: showSettings(); break;
        case ShortcutAction::NewLibrary: protectChanges([this] { newDialog(); }); break;
        case ShortcutAction::OpenLibrary: protectChanges([this] { chooseOpen(); }); break;
        case ShortcutAction::Save: save(false, nullptr); break;
        case ShortcutAction::SaveAs: save(true, nullptr); break;
        case ShortcutAction::None: break;
    }
}

void MainComponent::message(const juce::String& title, const juce::String& text) {
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::InfoIcon)
                                     .withTitle(title)
                                     .withMessage(text)
                                     .withButton("OK")
                                     .withAssociatedComponent(this),
                                 nullptr);
}

void MainComponent::setStatus(const juce::String& text) {
    statusLabel.setColour(juce::Label::textColourId, ui::colourOf(ui::Tok::text));
    statusLabel.setText(text, juce::dontSendNotification);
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
}

void MainComponent::requestQuit() {
    if (busy()) return;
    protectChanges([this] {
        if (onQuit) onQuit();
    });
}

void MainComponent::protectChanges(std::function<void()> then) {
    // With no library nothing can be lost. A mounted library needs the
    // Save / Discard / Cancel prompt, which comes with the editor; until then
    // nothing that would close a library runs.
    if (overlay == nullptr) {
        if (then) then();
        return;
    }
    message("Unsaved changes", "Closing a zov is not available in this build yet. Nothing was closed.");
}

void MainComponent::notAvailableYet(const juce::String& title, const juce::String& what) {
    message(title, what + " is not available in this build yet.");
}

void MainComponent::chooseOpen() {
    if (busy()) return;
    notAvailableYet("Open zov", "Opening a zov");
}

void MainComponent::chooseImport(bool folderMode) {
    if (busy() || overlay == nullptr) return;
    notAvailableYet("Import", folderMode ? "Importing a folder" : "Importing samples");
}

void MainComponent::save(bool saveAs, std::function<void()> then) {
    if (busy() || overlay == nullptr) return;
    juce::ignoreUnused(then);  // a save that did not happen never runs its continuation
    notAvailableYet("Save", saveAs ? "Saving a copy" : "Saving");
}

void MainComponent::newDialog() {
    if (busy()) return;
    notAvailableYet("New zov", "Creating a new zov");
}

void MainComponent::showImportReport() {
    message("Import report", importReport.isEmpty() ? juce::String("No files imported yet.") : importReport);
}

void MainComponent::showSettings() {
    if (busy()) return;
    if (settingsWindow == nullptr) {
        settingsWindow = std::make_unique<SettingsWindow>(settings, audition.deviceManager);
        settingsWindow->centreAroundComponent(this, settingsWindow->getWidth(), settingsWindow->getHeight());
        settingsWindow->setLookAndFeel(&lookAndFeel);
    }
    settingsWindow->setVisible(true);
    settingsWindow->toFront(true);
}

bool MainComponent::startJob(bool isCancellable, const juce::String& statusText, WorkerSlot::Job job) {
    if (busy()) return false;
    if (!worker.start(isCancellable, std::move(job))) return false;
    if (statusText.isNotEmpty()) setStatus(statusText);
    return true;
}

void MainComponent::setUndoManager(juce::UndoManager* manager) {
    undoManager = manager;
    refreshEnabled();
}

void MainComponent::timerCallback() {
    refreshEnabled();
    if (busy() && cancellable()) setStatus("Importing " + juce::String(worker.progress()) + " files...");
}

void MainComponent::changeListenerCallback(juce::ChangeBroadcaster*) { settings.saveAudioState(audition.deviceManager); }

}  // namespace tw6::maker
