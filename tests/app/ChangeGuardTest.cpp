// The unsaved-changes guard's decisions and the save target's choices, as
// pure functions: every branch of the guard, the save routes, the proposed
// names and the extension a dialog answer is saved with.
#include "app/ChangeGuard.h"
#include "app/SaveTarget.h"

#include <gtest/gtest.h>

#include "support/SaveNameCases.h"

namespace tw6::maker {
namespace {

// The order of the checks matters as much as the results: a running job wins over everything, then
// a missing library, then a changed clip editor, and only then do unsaved edits count. The first
// row sets both a job and edits and still expects Drop.
TEST(ChangeGuardTest, EveryBranchOfTheGuard) {
    using D = GuardDecision;
    const struct {
        const char* what;
        // Positional values: a job runs, a library is open, the clip editor's pair of open and
        // changed, and unsaved edits.
        GuardFacts facts;
        GuardDecision decision;
    } cases[] = {
        {"a job runs", {true, true, {false, false}, true}, D::Drop},
        {"a job runs, no library", {true, false, {}, false}, D::Drop},
        {"no library", {false, false, {}, false}, D::Proceed},
        {"no edits", {false, true, {}, false}, D::Proceed},
        {"edits", {false, true, {}, true}, D::Ask},
        {"clip editor changed, no edits", {false, true, {true, true}, false}, D::SampleEditorBlocks},
        {"clip editor changed, edits", {false, true, {true, true}, true}, D::SampleEditorBlocks},
        {"clip editor open unchanged, edits", {false, true, {true, false}, true}, D::Ask},
        {"clip editor open unchanged, no edits", {false, true, {true, false}, false}, D::Proceed},
    };
    for (const auto& c : cases) EXPECT_EQ(guardDecision(c.facts), c.decision) << c.what;

    // Only 1 and 2 have a meaning of their own. Each other value tried, -1 included, is Cancel, so
    // an unexpected result neither saves nor discards.
    EXPECT_EQ(promptAnswer(1), PromptAnswer::Save);
    EXPECT_EQ(promptAnswer(2), PromptAnswer::Discard);
    EXPECT_EQ(promptAnswer(0), PromptAnswer::Cancel);
    EXPECT_EQ(promptAnswer(3), PromptAnswer::Cancel);
    EXPECT_EQ(promptAnswer(-1), PromptAnswer::Cancel);
}

// Gives each test its own temporary folder with a Documents folder inside, so that proposals which
// depend on existing files start from a known state.
class SaveTargetTest : public testing::Test {
protected:
    void SetUp() override {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("target", "", false);
        ASSERT_TRUE(folder.createDirectory());
        documents = folder.getChildFile("Documents");
        ASSERT_TRUE(documents.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }
    juce::File folder, documents;
};

TEST_F(SaveTargetTest, SameFileIgnoresCaseAndNeverMatchesNoFile) {
    const juce::File a = folder.getChildFile("Snare.zov");
    EXPECT_TRUE(sameFile(a, a));
    EXPECT_TRUE(sameFile(a, folder.getChildFile("SNARE.ZOV")));
    EXPECT_FALSE(sameFile(a, folder.getChildFile("Snare_ZOV6.zov")));
    EXPECT_FALSE(sameFile(a, juce::File()));
    // Two empty files do not match either; otherwise a library with neither target nor source
    // would look as if its target were the preserved original.
    EXPECT_FALSE(sameFile(juce::File(), juce::File()));
}

TEST_F(SaveTargetTest, Routes) {
    using R = SaveRoute;
    const juce::File target = folder.getChildFile("Kit.zov");
    // Differs from the target only in case, so the last row reaches the dialog only if the
    // comparison ignores case.
    const juce::File source = folder.getChildFile("Kit.ZOV");
    const juce::File other = folder.getChildFile("Other.zov");
    const struct {
        const char* what;
        // Positional values: a job runs, a library is open, the clip editor is open, Save As was
        // asked for, then the target and the source. Unlike the guard, saving is blocked by a clip
        // editor that is merely open, changed or not.
        SaveFacts facts;
        SaveRoute route;
    } cases[] = {
        {"no library", {false, false, false, false, target, {}}, R::Drop},
        {"a job runs", {true, true, false, false, target, {}}, R::Drop},
        {"clip editor open", {false, true, true, false, target, {}}, R::SampleEditorBlocks},
        {"clip editor open, save as", {false, true, true, true, target, {}}, R::SampleEditorBlocks},
        {"plain save to a writable target", {false, true, false, false, target, {}}, R::Direct},
        {"plain save, source elsewhere", {false, true, false, false, target, other}, R::Direct},
        {"save as", {false, true, false, true, target, {}}, R::Dialog},
        {"never saved", {false, true, false, false, {}, {}}, R::Dialog},
        {"target is the preserved source", {false, true, false, false, target, source}, R::Dialog},
    };
    for (const auto& c : cases) EXPECT_EQ(saveRoute(c.facts), c.route) << c.what;
}

TEST_F(SaveTargetTest, ProposedNames) {
    // A new library: its name made legal, in the Documents folder.
    EXPECT_EQ(proposedSaveFile({}, {}, documents, "Kick: Main?"), documents.getChildFile("Kick Main.zov"));
    // Arguments are the target, the preserved source, the folder for a first save and the
    // library's name. The last two matter only while there is no target, as the next checks show.
    EXPECT_EQ(proposedSaveFile({}, {}, documents, "Snare"), documents.getChildFile("Snare.zov"));
    // An ordinary library: its own file, for the platform to confirm the overwrite.
    const juce::File kit = folder.getChildFile("Kit.zov");
    EXPECT_EQ(proposedSaveFile(kit, {}, documents, "Other name"), kit);
    EXPECT_EQ(proposedSaveFile(kit, folder.getChildFile("Elsewhere.zov"), documents, "x"), kit);

    // A preserved original is never proposed: a sibling, then numbered copies.
    const juce::File snare = folder.getChildFile("Snare.zov");
    ASSERT_TRUE(snare.create());
    EXPECT_EQ(proposedSaveFile(snare, snare, documents, "x"), folder.getChildFile("Snare_ZOV6.zov"));
    // Each copy is created before the next call, because the number depends on what is on disk:
    // first no number, then (2), then (3).
    ASSERT_TRUE(folder.getChildFile("Snare_ZOV6.zov").create());
    EXPECT_EQ(proposedSaveFile(snare, snare, documents, "x"), folder.getChildFile("Snare_ZOV6(2).zov"));
    ASSERT_TRUE(folder.getChildFile("Snare_ZOV6(2).zov").create());
    EXPECT_EQ(proposedSaveFile(snare, snare, documents, "x"), folder.getChildFile("Snare_ZOV6(3).zov"));
    // Matched without regard to case; a legacy original keeps its own stem.
    EXPECT_EQ(proposedSaveFile(snare, folder.getChildFile("snare.ZOV"), documents, "x"),
              folder.getChildFile("Snare_ZOV6(3).zov"));
    const juce::File legacy = folder.getChildFile("Toms.tw5");
    // The legacy extension is dropped and the stem kept. No Toms_ZOV6.zov exists, so no number is
    // added.
    EXPECT_EQ(proposedSaveFile(legacy, legacy, documents, "x"), folder.getChildFile("Toms_ZOV6.zov"));
    // A never-saved library whose proposed name is the preserved file.
    const juce::File docSnare = documents.getChildFile("Snare.zov");
    // The preserved file is recognised by its path alone, as it was never created here. The
    // sibling lands in Documents, where the name would have gone.
    EXPECT_EQ(proposedSaveFile({}, docSnare, documents, "Snare"), documents.getChildFile("Snare_ZOV6.zov"));
}

TEST_F(SaveTargetTest, TheFirstSaveProposesADocumentsFolderThatExists) {
    // `folder` plays the home folder; its Documents exists (SetUp).
    const juce::File home = folder, config = folder.getChildFile(".config");
    ASSERT_TRUE(config.createDirectory());
    const juce::File papers = home.getChildFile("Papiere"), elsewhere = home.getChildFile("Elsewhere");
    ASSERT_TRUE(papers.createDirectory());
    const juce::File userDirs = config.getChildFile("user-dirs.dirs");
    // A comment and an unrelated entry precede every case's line, so the lookup has to skip both
    // to find the right one.
    const juce::String header = "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
    struct Case {
        const char* name;
        const char* userDirs;   // nullptr: no user-dirs.dirs
        bool documentsExists;   // home/Documents
        juce::File proposed;
    };
    // A usable entry wins when its folder exists. An entry naming a missing folder or home itself
    // leads to home, even with Documents present. Without a usable entry (none, commented out or
    // relative), Documents is taken if it exists, else home.
    const Case cases[] = {
        {"no user-dirs, Documents", nullptr, true, documents},
        {"no user-dirs, no Documents", nullptr, false, home},
        {"named below home", "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"", false, papers},
        {"named absolute", "XDG_DOCUMENTS_DIR=\"/PAPERS\"", true, papers},
        {"named but missing", "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"", true, home},
        {"named home itself (disabled)", "XDG_DOCUMENTS_DIR=\"$HOME/\"", true, home},
        {"not named", "XDG_MUSIC_DIR=\"$HOME/Papiere\"", true, documents},
        {"commented out", "# XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"", false, home},
        {"relative, not allowed", "XDG_DOCUMENTS_DIR=\"Papiere\"", true, documents},
    };
    for (const Case& c : cases) {
        // Removes the previous case's file, so a case with nullptr really runs without one.
        userDirs.deleteFile();
        if (c.userDirs != nullptr) {
            // The absolute path is known only at run time, so a marker stands in for it. The
            // replacement is case-sensitive and leaves the entries with $HOME/Papiere alone.
            const juce::String line = juce::String(c.userDirs).replace("/PAPERS", papers.getFullPathName());
            ASSERT_TRUE(userDirs.replaceWithText(header + line + "\n"));
        }
        // Both calls also succeed when the folder is already as wanted, for instance when two
        // cases in a row need it gone.
        if (c.documentsExists) ASSERT_TRUE(documents.createDirectory());
        else ASSERT_TRUE(documents.deleteRecursively());
        EXPECT_EQ(firstSaveFolder(config, home), c.proposed) << c.name;
        EXPECT_TRUE(firstSaveFolder(config, home).isDirectory()) << c.name;
    }
    // The lookup must not create the missing folder that an entry names.
    EXPECT_FALSE(elsewhere.exists());

    // Quoting as the shell writes it.
    EXPECT_EQ(userDirsDocuments("XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", home),
              home.getChildFile("My \"Docs\""));
    // Without the closing quote the entry yields no file at all, not the part read so far.
    EXPECT_EQ(userDirsDocuments("XDG_DOCUMENTS_DIR=\"$HOME/unterminated", home), juce::File());
}

TEST_F(SaveTargetTest, AnswersAreSavedAsZov) {
    // A .wav ending is replaced, while .zip is kept and .zov added after it. An ending that is
    // already .zov in any case tried stays as typed.
    const struct {
        const char* chosen;
        const char* saved;
    } cases[] = {
        {"Snare.wav", "Snare.zov"}, {"Snare", "Snare.zov"}, {"Snare.zov", "Snare.zov"},
        {"Snare.ZOV", "Snare.ZOV"}, {"Kit.v2.zip", "Kit.v2.zip.zov"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asZovFile(folder.getChildFile(c.chosen)).getFileName(), c.saved) << c.chosen;
    // The library is named after the file it is written to.
    for (const test::SaveNameCase& c : test::kSaveNameCases) {
        // The name is what remains of the file without its extension, so a name with dots must
        // lose nothing but the final .zov.
        const juce::File saved = asZovFile(folder.getChildFile(c.given));
        EXPECT_EQ(saved, folder.getChildFile(c.file)) << c.given;
        EXPECT_EQ(saved.getFileNameWithoutExtension(), c.name) << c.given;
    }
}

// Runs the same table as the dialog answers above, so a library's name and the same text typed in
// the dialog lead to the same filename.
TEST_F(SaveTargetTest, AProposedNameKeepsItsDots) {
    for (const test::SaveNameCase& c : test::kSaveNameCases)
        EXPECT_EQ(proposedSaveFile({}, {}, documents, c.given), documents.getChildFile(c.file)) << c.given;
}

}  // namespace
}  // namespace tw6::maker
