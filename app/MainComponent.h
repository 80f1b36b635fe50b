// MainComponent is the main window's only content and the hub of the desktop
// program: it owns the settings, the audio output, the look-and-feel, the
// animation service, the toolbar and status line, the state of the current
// library and the one worker slot in which open, import and save run one at a
// time. With no library it shows the empty state: the large title and the
// NEW ZOV button.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/Audition.h"
#include "app/ImportJob.h"
#include "app/ChangeGuard.h"
#include "app/NewLibrarySetup.h"
#include "app/NewZovDialog.h"
#include "app/ShellTrace.h"
#include "app/PacedDummyDevice.h"
#include "app/SaveTarget.h"
#include "app/SettingsStore.h"
#include "app/SettingsWindow.h"
#include "app/ShellControls.h"
#include "app/ShellLayout.h"
#include "app/Shortcuts.h"
#include "app/WorkerSlot.h"
#include "editing/MakerRecords.h"
#include "editing/SaveFile.h"
#include "ui/editor/overlay/ZovEditOverlay.h"
#include "ui/kit/FocusReturn.h"
#include "ui/kit/MemoryReserve.h"
#include "ui/kit/MessageBoxes.h"
#include "ui/kit/T6Button.h"
#include "ui/kit/T6LookAndFeel.h"
#include "ui/kit/T6VizService.h"

#include <map>
#include <string>

namespace tw6::maker {

// The status shown when no audio output could be opened at start.
inline constexpr const char* kAudioUnavailableStatus = "Audio output unavailable - open SETTINGS > Audio";

// The start-up status line: empty when the device manager opened a device
// without error, else the unavailable-output text. No device counts as a
// failure even when the toolkit reports no error (ALSA without a card).
juce::String outputStatusText(const juce::String& initialiseError, bool deviceOpen);

// The shell's boxes are the UI kit's, built one way for the whole program.
using ui::widgets::MessageKind;
using ui::widgets::messageBoxOptions;

// True when a save to `target` would overwrite the preserved original
// `source`: the same full path without regard to case, or another path to
// the same file. Never for an empty `source`.
bool isPreservedOriginal(const juce::File& target, const juce::File& source);

class MainComponent : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      private juce::Timer,
                      private juce::ChangeListener {
public:
    // Where the settings file lives (the program uses its default place) and
    // whether the audio output is the test-only paced device (the program
    // asks the environment, see PacedDummyDevice.h).
    struct Options {
        juce::File settingsFile = defaultSettingsFile();
        TestAudio audio = testAudioRequested();
    };

    MainComponent();
    explicit MainComponent(const Options& options);
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    // The window's drawing, from paint to here, is a paint to the test mode
    // that fails one allocation (format/AllocationFaults.h).
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    // With a library mounted, the focus this component gets goes on to the
    // editor (focusHome).
    void focusGained(FocusChangeType cause) override;

    // An asynchronous message box with one "OK" button; every failure and
    // report the shell shows goes through it. A failure's title and text
    // also go to the status line at once, so that the line never goes on
    // saying what held before. Where memory is too short for the box's
    // window even with the memory reserve given up (the toolkit would paint
    // it through an image it never checks), a report's go there too.
    void message(MessageKind kind, const juce::String& title, const juce::String& text);
    // Whether the address space has room for a box's or dialog's window;
    // tests put their own answer here.
    ui::widgets::RoomCheck roomForWindow;
    // The address space the toolkit's file dialog takes besides its window:
    // it lists folders on a thread of its own, with a stack of the size
    // every thread the program does not size itself gets, and its state.
    static constexpr std::size_t kFileDialogThreadBytes = fmt::kThreadStackBytes + (std::size_t{1} << 20);
    // Makes the worker slot's thread; tests put a failing maker here.
    void setJobThreadMaker(std::function<fmt::SizedThread(std::function<void()> body)> maker) {
        worker.makeThread = std::move(maker);
    }
    // Runs on the worker thread as the first step of every job; tests make
    // it throw what a job might.
    void setBeforeJob(std::function<void()> step) { worker.beforeJob = std::move(step); }
    void setStatus(const juce::String& text);
    juce::String status() const { return statusLabel.getText(); }
    // Whether the main window holds repaints back for want of memory (its
    // gate, or its canvas while it draws): the trace's "held".
    bool repaintsHeld() const;

    // Applies the enable and visible rules to every button and to the editor.
    void refreshEnabled();
    ShellFacts facts() const;

    // The quit request of the application and the window's close button:
    // ignored while a job runs, else through the unsaved-changes guard.
    void requestQuit();
    // Runs `then` only when no edit would be lost by it.
    void protectChanges(std::function<void()> then);

    // The toolbar's and the shortcuts' actions.
    void showSettings();
    void chooseOpen();
    void chooseImport(bool folderMode);
    // Imports files and folders into the editor's selected channel and
    // articulation, into dynamic group `group` or, for -1, placed by hit
    // level. Runs in the worker slot; nothing without a library or while busy.
    void import(std::vector<juce::File> files, int group);
    // The import's memory limits (tests inject small ones).
    ImportLimits importLimits;
    const juce::String& lastImportReport() const { return importReport; }
    // The file chooser on screen, if any.
    const juce::FileChooser* importChooser() const { return fileChooser.get(); }

    // Files dragged onto the window import into the group under the pointer.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void save(bool saveAs, std::function<void()> then);
    // Opens a zov 6 or legacy library through a new working copy on the
    // worker slot; returns at once. A failed open leaves the mounted library.
    void openFile(const juce::File& file);
    // Writes the edited library to `target` through a temporary file beside
    // it, verified before it replaces the target; runs `then` only after a
    // successful save. Refuses the preserved original ("Save a copy"). With
    // SaveReplace::Never (a name the user chose where nothing was) a file
    // that appears there meanwhile is kept and the save fails.
    void write(const juce::File& target, std::function<void()> then, SaveReplace replace = SaveReplace::Allowed);
    void newDialog();
    // The new library of the dialog's answers becomes the current library.
    void createLibrary(const NewLibraryAnswers& answers);
    // The new-library dialog while it is on screen.
    NewZovDialog* openNewDialog() const { return newZovDialog.getComponent(); }

    // The save dialog: shown with the proposed file, it answers with the
    // chosen file, or with no file when cancelled. Empty: the platform's file
    // chooser; tests answer in its place.
    using SaveAnswer = std::function<void(const juce::File& chosen)>;
    std::function<void(const juce::File& proposed, SaveAnswer answer)> askSaveFile;
    // Replaces the overlay's own report of its clip editor, for the guard's
    // tests; empty: the mounted overlay's clip editor as it is.
    std::function<SampleEditorState()> sampleEditorProbe;
    void showImportReport();

    // The worker slot: starts a job unless one runs (then false, silently).
    // `statusText`, when not empty, is shown as the job starts. `noRoom`
    // answers a job that finds no memory to run in: no thread could be made
    // for it (then it runs at once and the result is false), or memory ran
    // out in a step of the job that does not answer that itself (then it
    // runs as the job's completion). Either way the library is as it was.
    // `failed` answers a job that stopped on any other exception.
    bool startJob(bool cancellable, const juce::String& statusText, WorkerSlot::Job job,
                  const std::function<void()>& noRoom = {}, const WorkerSlot::Failed& failed = {});
    bool busy() const { return worker.busy(); }
    bool cancellable() const { return worker.cancellable(); }

    // The undo manager that the mounted editor handed over (not owned; null
    // with no library). Undo and Redo drive this one.
    void setUndoManager(juce::UndoManager* manager);
    juce::UndoManager* currentUndoManager() const { return undoManager; }

    // Puts one library into the window, replacing the editor shown: an opened
    // zov 6 file (file, no model), a converted legacy file (file and model)
    // or a new library (no file, its model). Never fails by itself: a file
    // the editor cannot read shows the editor's own failure state.
    void mount(const juce::File& file, std::shared_ptr<const fmt::Zov6Model> model);
    // The steps of a mount, in the order they run, for whoever watches.
    enum class MountStep { AuditionStopped, UndoCleared, OldEditorDestroyed, EditorCreated, ModelOpened, FilterReset,
                           Rebuilt, UndoHandedOver, Shown };
    std::function<void(MountStep)> onMountStep;
    ui::zovedit::ZovEditOverlay* editor() const { return overlay.get(); }
    // The audition playhead in frames at 44100 Hz.
    ui::zovedit::ZovEditDeps::PreviewPlayhead previewPlayhead() const;
    // Plays row `row` (1-based) of the library file at `path`; silent on failure.
    void playHit(const std::string& path, int row);
    // The library as last created or opened, and the file a reset reopens.
    fmt::Zov6Model baseModel;
    juce::File targetFile;
    // The opened file that a save must never overwrite (a converted legacy
    // library, a factory or publisher library); none otherwise.
    juce::File sourceFile;
    // The working copy of the library now mounted; the last holder deletes it.
    std::shared_ptr<juce::TemporaryFile> workingCopy;
    std::map<std::string, std::uint64_t> importKeys;

    // What quitting does once allowed; stops the message loop unless a test
    // replaces it.
    std::function<void()> onQuit;

    SettingsStore& settingsStore() { return settings; }
    Audition& output() { return audition; }
    SettingsWindow* openSettingsWindow() const { return settingsWindow.get(); }
    ui::viz::T6VizService& vizService() { return viz; }
    bool libraryMounted() const { return overlay != nullptr; }
    const juce::TooltipWindow& tooltips() const { return tooltipWindow; }
    ShellLayout currentLayout() const;

    // Where the keys belong when nothing more particular holds them: the open
    // clip editor, else the editor, else this component. The editor's own
    // keys (Ctrl+Z, Delete) reach only what is inside it, while the window's
    // shortcuts reach this component from there too.
    juce::Component* focusHome();
    // Remembers the focus now, for a dialog, message box or file chooser of
    // the shell to give back when it closes; focusHome takes it when the
    // remembered component has gone by then.
    ui::widgets::FocusReturn focusReturn();

private:
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void runShortcut(ShortcutAction action);
    // Commits a group name still being typed in the editor, as a loss of
    // focus would, before a command reads or leaves the library. Not while
    // a job runs: the job's library is settled.
    void commitTyping();
    // Passes the focus on to focusHome while this component or the window
    // around it holds it.
    void handFocusToEditor();
    void finishImport(ImportResult& result, std::uint32_t channel, std::uint32_t articulation);
    // The answer to a step that failed: the controls follow the idle slot,
    // and the failure is said (message) in the status line at once, then in
    // its box, which may take a while to come up on a loaded machine (or
    // find no room at all).
    void answerFailure(const juce::String& title, const juce::String& text);
    // A question box with `buttons`; where it has no room it is not asked,
    // the status line says why and false is returned.
    bool ask(MessageKind kind, const juce::String& title, const juce::String& text, const juce::StringArray& buttons,
             std::function<void(int)> answered);
    // Whether a new dialog or message box has room for its window; without
    // it, the status line says so and true is returned: the dialog is not
    // opened, and the user tries again.
    // `more`: what the window takes besides its image (a thread of its own).
    bool roomForNewWindow(std::size_t more = 0) const;
    bool refusedForRoom(std::size_t more = 0);
    // The answers of jobs that found no memory to run in, or stopped on an
    // error they do not answer themselves, with the sentence that says
    // which: the library, its files and the last import report stay as they
    // were.
    void importStopped(const std::string& text);
    void saveStopped(const std::string& text);
    void openStopped(const std::string& text);
    // The halves of a save after its export is known: the "Match room
    // samples" message, the job that writes a ready export, and the worker's
    // write with the completion that applies it.
    void showRoomNotes(const std::vector<std::string>& notes);
    // `editAt` is the editor's edit counter when the export was taken: the
    // library counts as saved only while no edit came after it.
    void writeExport(const juce::File& target, const std::string& name, std::shared_ptr<Export> job,
                     std::uint64_t editAt, std::function<void()> then, SaveReplace replace);
    WorkerSlot::Completion writeOnWorker(const juce::File& target, const std::string& name, Export& job,
                                         std::uint64_t editAt, std::function<void()> then, SaveReplace replace);
    // The dynamic group column under a point of this component, or -1.
    int dropColumn(int x, int y) const;
    // A drop is taken only while no job runs, a library is mounted and its
    // clip editor is closed.
    bool acceptsDrops() const;
    SampleEditorState sampleEditorState() const;
    // Shows the save dialog at `proposed`; a chosen file is saved as .zov.
    void chooseSaveTarget(const juce::File& proposed, std::function<void()> then);
    // The dialog's answer, as the .zov file it saves: refused at once when it
    // is no file; an existing file is replaced only once the user agrees.
    void saveChosen(const juce::File& target, std::function<void()> then);
    // Shows the refusal and returns true when `target` (or where its link
    // leads) is there but is no regular file.
    bool refusedAsNoFile(const juce::File& target);
    ui::zovedit::ZovEditDeps depsForMount(const juce::File& file, std::shared_ptr<const fmt::Zov6Model> model);

    ui::widgets::T6LookAndFeel lookAndFeel;
    SettingsStore settings;
    Audition audition;
    std::unique_ptr<SettingsWindow> settingsWindow;
    ui::viz::T6VizService viz;
    juce::AudioFormatManager formatManager;
    // The mounted library editor; none means no library is open.
    std::unique_ptr<ui::zovedit::ZovEditOverlay> overlay;
    // The chooser of the dialog on screen, kept alive while it shows.
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::UndoManager* undoManager = nullptr;
    TraceFields trace;  // the tick's milestones, when the environment asks

public:
    // The buttons, named as on screen.
    ui::widgets::T6Button openButton{"OPEN ZOV"};
    ui::widgets::T6Button importFolderButton{"IMPORT FOLDER"};
    ui::widgets::T6Button saveAsButton{"SAVE AS"};
    ui::widgets::T6Button settingsButton{"SETTINGS"};
    ui::widgets::T6Button importReportButton{"IMPORT REPORT"};
    ui::widgets::T6Button newButton{"NEW ZOV"};
    ui::widgets::T6Button cancelButton{"CANCEL"};
    ui::widgets::T6IconButton undoButton{"Undo", ui::widgets::T6IconButton::Undo};
    ui::widgets::T6IconButton redoButton{"Redo", ui::widgets::T6IconButton::Redo};

private:
    juce::Label statusLabel;
    // Without a tooltip window no tooltip of any control ever shows. It lives
    // on the desktop rather than inside this component, so that the tooltips
    // of the settings window and of dialogs show beside their own controls.
    juce::TooltipWindow tooltipWindow{nullptr};

    // The report of the last import; the import flow fills it.
    juce::String importReport;
    // The status text shown when a file drag entered the window.
    juce::String dragStatus;

    WorkerSlot worker;

    // The new-library dialog while it is on screen; deleted by its own result
    // callback, or by this component's destructor if that comes first.
    juce::Component::SafePointer<NewZovDialog> newZovDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};

}  // namespace tw6::maker
