// Session is the one document that a zovmaker run (or the info command)
// edits. A library file is never edited in place: the Session copies it into
// the program's own folder in the temporary folder (a working copy), mounts
// the copy in a fresh view model whose edit model sends every command to the
// Session's History, and deletes every working copy it made when it goes.
// Every recipe step is a member that takes the step object and a Failure and
// gives the step's result, or nothing with the Failure filled; nothing is
// thrown across a step.
#pragma once

#include "editing/AudioReader.h"
#include "editing/FailureTexts.h"
#include "editing/SamplePreparation.h"
#include "editing/ScratchFiles.h"
#include "editing/ZovCmd.h"
#include "format/Zov6Model.h"
#include "tool/JsonValue.h"
#include "tool/StepParams.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw6::ui::zovedit::logic {
struct ZChip;
struct ZovEditModel;
class ZovEditViewModel;
}  // namespace tw6::ui::zovedit::logic

namespace tw6::maker {
struct RecordText;
}

namespace tw6::maker::cli {

// The absolute, lexically normal form of a path (against the current
// directory); the path as given when no absolute form can be made. Links are
// not resolved. A path that is "~" or begins with "~/" starts from $HOME.
std::string absolute(const std::string& path);

// "~" and "~/..." with $HOME in place of the "~" (when HOME is set and not
// empty); every other path unchanged.
std::string expandHome(const std::string& path);

// The program a user reads about in the sentences that name it.
inline constexpr const char* kToolProgramName = "zovmaker";

// Why a save without "path" fails for a zov that has no file yet: the save
// step says it, and a recipe check that finds such a save before anything
// runs says it too.
inline constexpr const char* kNeverSavedText = "This zov has never been saved: give \"path\".";

// The program's own folder for working copies: "zovmaker-<uid>" in the
// temporary folder (see editing/ScratchFiles.h). Where the temporary folder
// the environment names is missing or no folder, the name is still made in
// it (making the folder then fails, and the user reads which folder it is).
std::string workingCopyFolder();

// The path of a new working copy: workingCopyFolder() joined with
// "zovmaker-<pid>-<steady ticks>-<counter>.zov". The counter is taken once per
// call, so no two names of one process are equal.
std::string workingCopyPath();

// Copies the file at `from` into a new working copy named by `nextName` and
// gives its path, or nothing when no copy could be made; a partly written copy
// is removed. The copy is created exclusively, without following a link, and
// readable by its owner only; a name that is there already is never written
// through, and moves on to the next one. Only a regular file is copied, and
// opening it never waits. The copy is listed for removal should the run be
// interrupted (see editing/ScratchFiles.h) until the Session removes it, and
// locked as in use for as long as its lock lives. When no copy was made,
// `failure` (when given) says why.
struct WorkingCopy {
    std::string path;
    ScratchLock lock;
};
std::optional<WorkingCopy> makeWorkingCopy(const std::string& from, const std::function<std::string()>& nextName,
                                           WorkingCopyFailure* failure = nullptr);


class Session {
public:
    // The collection and description overrides: absent means the library's own
    // value stands; an empty text means none.
    struct Info {
        std::optional<std::string> collection;
        std::optional<std::string> description;
    };

    // The History groups the commands of one recipe step into one transaction
    // named after the step, so that undo and redo work on whole steps.
    class History final : public ui::zovedit::logic::ZovHistorySink {
    public:
        // More transactions than this and the oldest goes for good.
        static constexpr std::size_t kMaxTransactions = 60;

        struct Txn {
            std::string name;
            std::vector<std::unique_ptr<ui::zovedit::logic::ZovCmd>> commands;  // in perform order

            Txn() = default;
            Txn(Txn&&) noexcept = default;
            Txn& operator=(Txn&& other) noexcept;
            ~Txn();  // commands go last first
        };

        bool performCmd(std::unique_ptr<ui::zovedit::logic::ZovCmd> cmd,
                        ui::zovedit::logic::ZovEditModel& model) override;

        // Puts the History into grouping for one step, and takes it out.
        void beginStep(const std::string& name);
        void endStep();
        // Empties both lists (transactions go newest first) and the flags.
        void clear();

        std::vector<Txn> undoList;  // oldest first
        std::vector<Txn> redoList;  // most recently undone last
        bool txnOpen = false;
        bool txnCreated = false;
        std::string txnName;
    };

    using Handler = std::optional<json::Value> (Session::*)(const json::Value& step, Failure& failure);

    explicit Session(AudioReader reader);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Makes the library file at the path (zov 6, or legacy converted on
    // opening) the document, through a new working copy. A failure leaves the
    // Session as it was.
    bool open(const std::string& path, Failure& failure);
    // Makes a new library, from the recipe's "new" value, the document.
    bool createNew(const json::Value& newObject, Failure& failure);
    // Makes the given model (with its audio read from `path`, when given) or
    // the zov 6 file at `path` the document. Replaces the view model, empties
    // the History, the imported-file record and the Info overrides.
    bool mount(std::shared_ptr<const fmt::Zov6Model> model, const std::string& path, Failure& failure);
    // Deletes every working copy but `keep` from disk, ignoring errors.
    void releaseWorkingCopies(const std::string& keep);
    // Where a read of the document's working copy failed because the system
    // failed it (a failing disk under the temporary folder), not because of
    // what the copy holds: fills `failure` ("unreadable") with the copy's
    // folder, the system's reason and what was not done (`use`), and gives
    // true. The copy is read once more to ask; false when it reads whole
    // (the failure was of another kind) or the document has no working copy.
    bool failWorkingCopyRead(core::usertext::WorkingCopyUse use, Failure& failure) const;
    // `openWarnings` as the replies give them: an array of strings.
    json::Value openWarningsJson() const;

    // ---- Steps ----

    // Whether the step object fits the catalog: an object naming a known step
    // with only its parameters and all of its required ones. Values are the
    // handlers' to check.
    static bool checkStep(const json::Value& step, Failure& failure);
    // Checks the step again and runs its handler, inside one History
    // transaction for every step but undo, redo, reset and describe.
    std::optional<json::Value> runStep(const json::Value& step, Failure& failure);
    // Step name to handler, for every step of the catalog.
    static const std::map<std::string, Handler>& handlers();

    std::optional<json::Value> stepImport(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepSetDrumType(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepAddGroup(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepDeleteGroup(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepRenameGroup(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepMoveDivider(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepAddChannel(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepDeleteChannel(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepMoveChannel(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepSetChannelLevel(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepAddArticulation(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepDeleteArticulation(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepMoveArticulation(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepMoveSamples(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepSetChannel(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepSetArticulation(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepSetMute(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepSetSolo(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepSetSortLock(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepDeleteSamples(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepAutoSort(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepEditSample(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepUndo(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepRedo(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepReset(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepSave(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepDescribe(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepRenameSample(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepReplaceAudio(const json::Value& step, Failure& failure);
    std::optional<json::Value> stepSetInfo(const json::Value& step, Failure& failure);

    // ---- References ----

    // The 0-based position of the dynamic group a reference names: its
    // display name in any case, or its 1-based position.
    std::optional<std::int32_t> groupRef(const json::Value& ref, Failure& failure) const;
    // The uids of the live samples a reference names, without repeats, in the
    // order found; never empty when present.
    std::optional<std::vector<std::uint64_t>> samplesRef(const json::Value& ref, Failure& failure) const;
    // The one live sample a reference names.
    std::optional<std::uint64_t> oneSample(const json::Value& ref, Failure& failure) const;

    // ---- The document report ----

    // The live samples, in the model's storage order.
    std::vector<const ui::zovedit::logic::ZChip*> liveChips() const;
    // The display name of the group at a 0-based position.
    std::string groupName(int position) const;
    json::Value sampleJson(const ui::zovedit::logic::ZChip& chip) const;
    json::Value groupsJson() const;
    // The report; `full` adds the per-sample list.
    json::Value describe(bool full);
    // The refusal of the collection or description (those asked for) that
    // the saved file would have no room for with the overrides `info`,
    // naming the text and its limit.
    std::optional<std::string> infoTooLong(const Info& info, bool collection, bool description) const;
    // The refusal of `change`, which a step is about to run, when the saved
    // file would have no room for the document after it: the longest of
    // `texts` (those the step sets) is named with its limit, else `what`
    // has no room. The document is left alone.
    std::optional<std::string> noRoomFor(ui::zovedit::logic::ZovCmd& change, std::span<const RecordText> texts,
                                         std::string_view what) const;

    // The mounted document's edit model. Only while `hasDocument`.
    ui::zovedit::logic::ZovEditModel& editModel();
    const ui::zovedit::logic::ZovEditModel& editModel() const;

    // ---- Data ----

    Info current;
    Info saved;
    AudioReader reader;
    std::unique_ptr<ui::zovedit::logic::ZovEditViewModel> viewModel;
    const std::unique_ptr<History> history;
    bool hasDocument = false;
    bool legacySource = false;
    std::string sourcePath;
    std::string protectedOriginalPath;
    fmt::Zov6Model baseModel;
    std::vector<std::string> workingCopies;  // oldest first
    // The lock of each working copy, held until the copy is removed: a sweep
    // by another run (in another process namespace too) leaves it alone.
    std::map<std::string, ScratchLock> workingCopyLocks;
    std::map<std::string, std::uint64_t> importedKeys;
    // What the last open had to do without (a part of its working copy the
    // disk failed to deliver), in the user's words; empty for a new library.
    std::vector<std::string> openWarnings;
    // The import batch limit; only tests set another.
    std::uint64_t importBatchBytes = kImportBatchBytes;

private:
    // The library's stored collection or description (MTAD key 6 or 7) with
    // the override applied; nothing when none results.
    std::optional<std::string> infoText(bool collection) const;
};

}  // namespace tw6::maker::cli
