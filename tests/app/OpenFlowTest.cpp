// Opening a library in the desktop program: the working copy in the
// program's own folder in the temporary folder and its life, zov 6 and legacy
// detection, the names a converted library takes, and failed opens that leave
// the mounted library alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/MainComponent.h"
#include "app/OpenLibrary.h"
#include "editing/FailureTexts.h"
#include "editing/ScratchFiles.h"
#include "editing/NewLibraryModel.h"
#include "editor/EditorFixtures.h"
#include "format/Container.h"
#include "support/AddressSpaceLimit.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"
#include "support/PrivateTmpDir.h"
#include "support/SpecialFiles.h"
#include "app/ShellFixture.h"
#include "ui/GuiTestSupport.h"

namespace tw6::maker {
namespace {

using test::pumpUntil;
using test::currentAlert;
using test::expectMessage;

// "zovrudod-", this process's id, "-", lower-case hex of a random number,
// ".", the identity of this host and process namespace.
bool isWorkingCopyName(const juce::File& f) {
    static const std::regex pattern("zovrudod-" + std::to_string(::getpid()) + "-[0-9a-f]{1,8}\\." +
                                    scratchIdentity() + "\\.zov");
    return std::regex_match(f.getFileName().toStdString(), pattern);
}

class OpenFlowTest : public ShellTest {
protected:
    OpenFlowTest() : ShellTest("open") {}
    void SetUp() override {
        tmp = juce::File::getSpecialLocation(juce::File::tempDirectory);
        copies = tmp.getChildFile("zovrudod-" + juce::String(::geteuid()));
        ShellTest::SetUp();
    }

    void openAndWait(const juce::File& file) {
        main->openFile(file);
        EXPECT_TRUE(main->busy());
        EXPECT_EQ(main->status(), "Opening zov...");
        ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    }

    juce::File legacyFile(const juce::String& name) {
        test::LegacyFileLayout fileLayout;
        fileLayout.version = test::kV40;
        fileLayout.slots = {test::legacySlot(16, 1, 300, 1), test::legacySlot(16, 1, 200, 2)};
        const juce::File file = folder.getChildFile(name);
        test::writeFile(file.getFullPathName().toStdString(), test::buildLegacyFile(fileLayout));
        return file;
    }

    // The working copies now in the program's own folder.
    juce::Array<juce::File> workingCopies() const {
        juce::Array<juce::File> out;
        for (const auto& f : copies.findChildFiles(juce::File::findFiles, false, "zovrudod-*.zov"))
            if (isWorkingCopyName(f)) out.add(f);
        return out;
    }

    juce::File tmp;
    juce::File copies;  // the program's own folder in tmp
};

TEST_F(OpenFlowTest, AZov6LibraryOpensThroughAWorkingCopyThatGoesWithItsLastHolder) {
    ASSERT_TRUE(workingCopies().isEmpty());
    const juce::File first = test::writeFixtureLibrary(folder, 3);
    const auto bytesBefore = test::readFile(first.getFullPathName().toStdString());
    openAndWait(first);

    auto* editor = main->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->viewModel.openState, ui::zovedit::logic::ZovEditViewModel::kOpened);
    EXPECT_EQ(editor->model().liveCount, 3u);
    EXPECT_EQ(main->targetFile, first);
    EXPECT_EQ(main->sourceFile, juce::File());  // a user's own library is saved back over itself
    EXPECT_EQ(main->status(), "fixture.zov");
    EXPECT_EQ(main->baseModel.samples.size(), 3u);
    // The editor reads the copy, which sits under its own name in the
    // program's own folder in TMPDIR, private to this user.
    ASSERT_NE(main->workingCopy, nullptr);
    const juce::File copy = main->workingCopy->getFile();
    EXPECT_TRUE(copy.existsAsFile());
    EXPECT_EQ(copy.getParentDirectory(), copies);
    EXPECT_EQ(juce::String(workingCopyFolder()), copies.getFullPathName());
    struct stat st {};
    ASSERT_EQ(::lstat(copies.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(isWorkingCopyName(copy)) << copy.getFileName();
    // Byte for byte the library, readable by its owner only.
    EXPECT_EQ(test::readFile(copy.getFullPathName().toStdString()), bytesBefore);
    ASSERT_EQ(::lstat(copy.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(editor->deps.sourcePath, copy.getFullPathName().toStdString());
    EXPECT_EQ(workingCopies().size(), 1);
    // Listed for removal should the program be ended by a signal, and locked
    // as in use, so that no other run's sweep takes it (one in another
    // process namespace cannot tell this process is running).
    EXPECT_TRUE(isRememberedScratchFile(copy.getFullPathName().toStdString()));
    EXPECT_TRUE(scratchFileInUse(copy.getFullPathName().toStdString()));
    EXPECT_EQ(test::readFile(first.getFullPathName().toStdString()), bytesBefore);

    // A second open replaces the copy: the first goes once its editor has gone.
    main->importKeys["x"] = 7;
    const juce::File secondFolder = folder.getChildFile("b");
    ASSERT_TRUE(secondFolder.createDirectory());
    const juce::File second = test::writeFixtureLibrary(secondFolder, 5);
    openAndWait(second);
    EXPECT_EQ(main->editor()->model().liveCount, 5u);
    EXPECT_TRUE(main->importKeys.empty());
    EXPECT_FALSE(copy.exists());
    EXPECT_FALSE(isRememberedScratchFile(copy.getFullPathName().toStdString()));
    ASSERT_EQ(workingCopies().size(), 1);
    const juce::File secondCopy = workingCopies()[0];

    // The copy lives as long as the main component holds it.
    main.reset();
    EXPECT_FALSE(secondCopy.exists());
    EXPECT_TRUE(workingCopies().isEmpty());
}

// Working copies of runs that were killed outright (their process has gone)
// are cleared from the program's own folder when a library is opened; those
// of running programs stay, and so does every file outside that folder,
// however it is named: users name libraries as they like.
// An open that could not run (the system gave no thread) or that ended in
// an error nobody foresaw leaves the window as it was, says which (memory,
// or what the error said) and leaves no working copy behind. Memory is said
// in the one sentence every open has for it; what an unforeseen error says
// stayed is what the window shows: the library shown, or, where none is
// (the empty window of the start, an editor left without its library), the
// chosen zov.
TEST_F(OpenFlowTest, AnOpenWithoutAThreadOrWithAnUnforeseenErrorLeavesTheWindowAsItWas) {
    using core::usertext::WindowShows;
    const juce::File first = test::writeFixtureLibrary(folder, 3);
    const juce::File second = folder.getChildFile("second.zov");
    ASSERT_TRUE(first.copyFileTo(second));
    const juce::File unreadable = folder.getChildFile("unreadable.zov");
    ASSERT_TRUE(unreadable.replaceWithText("no library"));
    const struct {
        const char* window;
        std::function<void()> make;
        WindowShows shows;
    } windows[] = {
        {"the empty window", [] {}, WindowShows::NoLibrary},
        {"an editor without a library", [&] { main->mount(unreadable, nullptr); }, WindowShows::NoLibrary},
        {"a library", [&] { openAndWait(first); }, WindowShows::Library},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        w.make();
        const bool shown = w.shows == WindowShows::Library;
        const juce::File copy = shown ? main->workingCopy->getFile() : juce::File();
        for (const JobStop& c : jobStops(core::usertext::DesktopJob::Open, w.shows)) {
            SCOPED_TRACE(c.what);
            const StoppedJobs stopped(*main, c);
            main->openFile(second);
            ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
            test::expectMessage("Cannot open zov", juce::String::fromUTF8(c.text.c_str()));
            EXPECT_EQ(main->status(), "Cannot open zov: " + juce::String::fromUTF8(c.text.c_str()));
            EXPECT_EQ(main->targetFile, shown ? first : juce::File());
            EXPECT_EQ(main->workingCopy != nullptr ? main->workingCopy->getFile() : juce::File(), copy);
            EXPECT_EQ(main->editor() != nullptr && main->editor()->model().liveCount == 3u, shown);
            EXPECT_EQ(workingCopies().size(), shown ? 1 : 0);
        }
    }
}

// The worker read the copy, but the editor could not (here the copy was
// damaged in between; under a memory limit the editor's own read runs out):
// the open says it failed, and the status line names no library, since
// none is open.
TEST_F(OpenFlowTest, AnOpenWhoseEditorCannotReadTheLibrarySaysItFailed) {
    const juce::File first = test::writeFixtureLibrary(folder, 3);
    openAndWait(first);
    const juce::File firstCopy = main->workingCopy->getFile();
    std::atomic<bool> posted{false};
    main->setJobThreadMaker([&posted](std::function<void()> body) {
        return fmt::SizedThread([&posted, body = std::move(body)] {
            body();
            posted = true;
        });
    });
    const juce::File second = folder.getChildFile("second.zov");
    ASSERT_TRUE(first.copyFileTo(second));
    main->openFile(second);
    ASSERT_TRUE(main->busy());
    // The worker has read the copy and posted its result, which waits for
    // the message loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!posted && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(posted);
    juce::File newCopy;
    for (const auto& f : workingCopies())
        if (f != firstCopy) newCopy = f;
    ASSERT_TRUE(newCopy.existsAsFile());
    ASSERT_TRUE(newCopy.replaceWithText("damaged after the worker read it"));

    ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    expectMessage("Cannot open zov", ui::zovedit::ZovEditOverlay::failureText());
    EXPECT_EQ(main->status(), "Cannot open zov: " + ui::zovedit::ZovEditOverlay::failureText());
    EXPECT_EQ(main->targetFile, juce::File());
    EXPECT_EQ(main->sourceFile, juce::File());
    EXPECT_EQ(main->workingCopy, nullptr);
    ASSERT_NE(main->editor(), nullptr);
    EXPECT_EQ(main->editor()->titleLabel.getText(), "No zov loaded");
    main->setJobThreadMaker(nullptr);
    // Opened again, it opens.
    openAndWait(second);
    EXPECT_EQ(main->status(), "second.zov");
    EXPECT_EQ(main->editor()->model().liveCount, 3u);
}

TEST_F(OpenFlowTest, AnOpenSweepsWorkingCopiesOfProgramsThatHaveGoneAndNothingElse) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const juce::String dead(gone);
    ASSERT_TRUE(copies.createDirectory());
    ASSERT_EQ(::chmod(copies.getFullPathName().toRawUTF8(), 0700), 0);
    const juce::File stale = copies.getChildFile("zovrudod-" + dead + "-1f2e.zov");
    const juce::File running = copies.getChildFile("zovrudod-1-5.zov");
    juce::Array<juce::File> kept = {running};
    for (const juce::File& place : {tmp, folder})
        for (const juce::String& name : {juce::String("zovmaker-2024-x.zov"), juce::String("zovrudod-31337-kit.zov"),
                                         juce::String("zovmaker-2024-backup.zov"), "zovrudod-" + dead + "-1f2e.zov",
                                         "zovmaker-" + dead + "-5-0.zov"})
            kept.add(place.getChildFile(name));
    ASSERT_TRUE(stale.replaceWithText("left over"));
    for (const juce::File& f : kept) ASSERT_TRUE(f.replaceWithText("a user's " + f.getFullPathName()));
    openAndWait(test::writeFixtureLibrary(folder, 1));
    EXPECT_EQ(currentAlert(), nullptr);
    EXPECT_FALSE(stale.exists());
    for (const juce::File& f : kept) {
        EXPECT_TRUE(f.existsAsFile()) << f.getFullPathName();
        EXPECT_EQ(f.loadFileAsString(), "a user's " + f.getFullPathName());
    }
    for (const juce::File& f : kept) f.deleteFile();
}

// When the program's own folder is not private (a link, open to others, or
// another user's), no copy is made there: the open fails as one whose copy
// could not be made, and the folder is left as it was.
TEST_F(OpenFlowTest, AWorkingCopyFolderThatIsNotPrivateIsRefusedAndLeftAlone) {
    const juce::File library = test::writeFixtureLibrary(folder, 1);
    const std::string own = copies.getFullPathName().toStdString();
    const std::string elsewhere = folder.getChildFile("elsewhere").getFullPathName().toStdString();
    // Earlier tests in this process left the folder made (the temporary
    // folder is the test program's own): each case makes it itself.
    ASSERT_TRUE(!copies.exists() || copies.deleteRecursively());
    for (const test::ForeignFolder kind : test::kForeignFolders) {
        SCOPED_TRACE(test::foreignFolderName(kind));
        if (!test::mayMakeForeignFolder(kind)) continue;
        ASSERT_TRUE(test::makeForeignFolder(kind, own, elsewhere));
        const test::NodeIdentity before = test::nodeIdentity(own);
        main->openFile(library);
        EXPECT_FALSE(main->busy());
        // What is wrong with the folder, said by the program that runs.
        const juce::String text = "ZOV Rudod could not make a working copy of this zov. Its folder for working "
                                  "copies, " + own + ", " + test::foreignFolderProblem(kind, "ZOV Rudod") + " (Error 426)";
        expectMessage("Cannot open zov", text);
        EXPECT_EQ(main->status(), "Cannot open zov: " + text);
        EXPECT_EQ(main->workingCopy, nullptr);
        EXPECT_EQ(test::nodeIdentity(own), before);
        EXPECT_TRUE(test::foreignFolderIsEmpty(own, elsewhere));
        test::removeForeignFolder(own, elsewhere);
    }
    // Once the folder is the program's own again, the open goes through.
    openAndWait(library);
    EXPECT_NE(main->workingCopy, nullptr);
}

// A temporary folder that is not there is named as such: the user set
// TMPDIR, and it is the one thing to mend.
TEST_F(OpenFlowTest, ATemporaryFolderThatIsNotThereIsNamed) {
    const juce::File library = test::writeFixtureLibrary(folder, 1);
    const std::string missing = folder.getChildFile("missing").getFullPathName().toStdString();
    {
        const test::PrivateTmpDir elsewhere(missing);
        main->openFile(library);
    }
    EXPECT_FALSE(main->busy());
    expectMessage("Cannot open zov", "ZOV Rudod could not make a working copy of this zov. Its folder for working "
                                     "copies, " + missing + "/zovrudod-" + std::to_string(::geteuid()) +
                                         ", could not be made: the temporary folder " + missing +
                                         " does not exist. Set TMPDIR to a folder that does. (Error 426)");
    EXPECT_EQ(main->workingCopy, nullptr);
    EXPECT_FALSE(folder.getChildFile("missing").exists());
}

TEST_F(OpenFlowTest, ALegacyLibraryIsConvertedNamedAfterItsFileAndKeptAsTheOriginal) {
    const juce::File file = legacyFile("Snare Deep.zov");
    ASSERT_FALSE(looksLikeZov6(file));
    openAndWait(file);
    auto* editor = main->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->viewModel.openState, ui::zovedit::logic::ZovEditViewModel::kOpened);
    EXPECT_NE(editor->viewModel.legacyModelSource, nullptr);
    EXPECT_EQ(editor->model().liveCount, 2u);
    EXPECT_EQ(main->baseModel.mtad.name, std::optional<std::string>("Snare Deep"));
    EXPECT_EQ(editor->model().name, "Snare Deep");
    // Never overwritten: a save must go elsewhere.
    EXPECT_EQ(main->sourceFile, file);
    EXPECT_EQ(main->targetFile, file);
    EXPECT_TRUE(isPreservedOriginal(file, main->sourceFile));
}

TEST_F(OpenFlowTest, LegacyNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"/a/b/Snare Deep.zov", "Snare Deep"},
        {"/a/b/.zov", ".zov"},  // its only "." is its first character
        {"/a/b/kick.v2.zov", "kick.v2"},
        {"C:\\kits\\Tom.zov", "Tom"},
        {"/a/b/NoExtension", "NoExtension"},
        {"/a/b/", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(libraryNameFromPath(path), name) << path;
}

TEST_F(OpenFlowTest, Zov6IsToldApartByItsFirst64Bytes) {
    const auto magic = fmt::kSuperblockMagic;
    std::vector<std::uint8_t> full(64, 0);
    std::copy(magic.begin(), magic.end(), full.begin());
    std::vector<std::uint8_t> shortHead(full.begin(), full.begin() + 63);
    std::vector<std::uint8_t> wrongByte = full;
    wrongByte[7] = 0x0B;
    const std::pair<std::vector<std::uint8_t>, bool> cases[] = {
        {full, true}, {shortHead, false}, {wrongByte, false}, {{'h', 'e', 'l', 'l', 'o'}, false}, {{}, false}};
    int n = 0;
    for (const auto& [bytes, zov6] : cases) {
        const juce::File f = folder.getChildFile("sniff" + juce::String(n++) + ".zov");
        test::writeFile(f.getFullPathName().toStdString(), bytes);
        EXPECT_EQ(looksLikeZov6(f), zov6) << n;
    }
    EXPECT_FALSE(looksLikeZov6(folder.getChildFile("missing.zov")));
}

TEST_F(OpenFlowTest, AFailedOpenLeavesTheMountedLibraryAlone) {
    const juce::File good = test::writeFixtureLibrary(folder, 2);
    openAndWait(good);
    auto* editor = main->editor();
    ASSERT_NE(editor, nullptr);
    const juce::File copy = main->workingCopy->getFile();
    main->importKeys["kept"] = 3;

    const juce::File text = folder.getChildFile("notes.zov");
    ASSERT_TRUE(text.replaceWithText("not a library at all"));
    const juce::File damaged = folder.getChildFile("damaged.zov");
    // The magic holds, the rest is not a library: no directory or chunk is found.
    auto bytes = test::readFile(good.getFullPathName().toStdString());
    std::fill(bytes.begin() + 8, bytes.end(), std::uint8_t{0x5A});
    test::writeFile(damaged.getFullPathName().toStdString(), bytes);
    const juce::File tiny = folder.getChildFile("tiny.zov");
    test::writeFile(tiny.getFullPathName().toStdString(), {'Z', 'O', 'V', '6'});
    const juce::File pipe = folder.getChildFile("pipe.zov");
    ASSERT_TRUE(test::makeNode(test::NodeKind::NamedPipe, pipe.getFullPathName().toStdString()));
    const juce::File endless = folder.getChildFile("endless.zov");
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(endless, false));

    const auto path = [](const juce::File& f) { return f.getFullPathName().toStdString(); };
    const std::pair<juce::File, std::string> cases[] = {
        // Deleted after the dialog: the cause is named.
        {folder.getChildFile("vanished.zov"),
         "ZOV Rudod could not make a working copy of this zov. " + path(folder.getChildFile("vanished.zov")) +
             " could not be read: No such file or directory. (Error 426)"},
        // Its reads fail as a failing disk's do (address 0 of this process
        // is never mapped): the library is named, not the temporary folder.
        {juce::File("/proc/self/mem"),
         "ZOV Rudod could not make a working copy of this zov. /proc/self/mem could not be read: Input/output "
         "error. The disk or share that holds it failed to deliver its bytes; check it, or open a copy of the zov "
         "kept elsewhere. (Error 426)"},
        // Not files: asked about first, so that neither blocks nor runs on,
        // and named for what they are.
        {pipe, path(pipe) + " is a named pipe, not a zov file."},
        {endless, path(endless) + " is a device, not a zov file."},
        {text, openFailedText()},
        {damaged, openFailedText()},
        {tiny, openFailedText()},
    };
    for (const auto& [file, error] : cases) {
        SCOPED_TRACE(file.getFileName());
        openAndWait(file);
        expectMessage("Cannot open zov", error);
        EXPECT_EQ(main->editor(), editor);
        EXPECT_EQ(main->targetFile, good);
        EXPECT_EQ(main->sourceFile, juce::File());
        EXPECT_EQ(main->workingCopy->getFile(), copy);
        EXPECT_TRUE(copy.existsAsFile());
        EXPECT_EQ(main->importKeys.count("kept"), 1u);
        EXPECT_EQ(main->baseModel.samples.size(), 2u);
        // The status line says the open ended instead of still "Opening zov...".
        EXPECT_EQ(main->status(), "Cannot open zov: " + juce::String(error));
        // The failed open's own copy is gone.
        EXPECT_EQ(workingCopies().size(), 1);
    }
    EXPECT_NE(openFailedText().find("(Error 420)"), std::string::npos);
}

// Memory that runs out while the working copy is read is said as such: the
// library is not called damaged, and it stays as it was. The copy's
// metadata needs more room than the process is left.
TEST_F(OpenFlowTest, MemoryThatRunsOutWhileTheCopyIsReadSaysSo) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    test::LibraryLayout shape;
    shape.samples = 10'000;  // megabytes of metadata
    const juce::File chosen = folder.getChildFile("Many.zov");
    test::writeFile(chosen.getFullPathName().toStdString(), test::writeLibrary(test::makeLibrary(shape)));
    const auto before = test::readFile(chosen.getFullPathName().toStdString());
    WorkingCopyFailure failure;
    const std::shared_ptr<juce::TemporaryFile> copy = makeWorkingCopy(failure);
    ASSERT_NE(copy, nullptr);
    OpenOutcome outcome;
    {
        test::AddressSpaceLimit limit(std::uint64_t{1} << 20);
        ASSERT_TRUE(limit.set);
        // The room earlier tests freed is taken first, and 1 MiB of it given
        // back: the process then has little room, as on a full machine.
        std::vector<void*> held;
        while (void* p = std::malloc(std::size_t{64} << 10)) held.push_back(p);
        for (int i = 0; i < 16 && !held.empty(); ++i) {
            std::free(held.back());
            held.pop_back();
        }
        outcome = openIntoWorkingCopy(chosen, copy->getFile());
        for (void* p : held) std::free(p);
    }
    EXPECT_EQ(outcome.error, core::usertext::outOfMemoryText(core::usertext::MemoryUse::Open));
    EXPECT_EQ(test::readFile(chosen.getFullPathName().toStdString()), before);
}

TEST_F(OpenFlowTest, ASecondOpenWhileOneRunsDoesNothing) {
    const juce::File a = test::writeFixtureLibrary(folder, 2);
    main->openFile(a);
    ASSERT_TRUE(main->busy());
    main->openFile(legacyFile("other.zov"));  // refused silently
    ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    test::pumpMessages(50);
    EXPECT_EQ(main->targetFile, a);
    EXPECT_EQ(currentAlert(), nullptr);
    EXPECT_EQ(workingCopies().size(), 1);
}

TEST_F(OpenFlowTest, ReopenReadsTheTargetAgainThroughANewWorkingCopy) {
    const juce::File file = test::writeFixtureLibrary(folder, 3);
    openAndWait(file);
    const juce::File copy = main->workingCopy->getFile();
    main->editor()->deps.onReopen();  // no edits: the guard lets it through
    EXPECT_TRUE(main->busy());
    ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    ASSERT_NE(main->workingCopy, nullptr);
    EXPECT_NE(main->workingCopy->getFile(), copy);
    EXPECT_FALSE(copy.exists());
    EXPECT_EQ(main->editor()->model().liveCount, 3u);
}

TEST_F(OpenFlowTest, ClosingWhileTheOpenRunsDropsItsResult) {
    const juce::File file = test::writeFixtureLibrary(folder, 2);
    main->openFile(file);
    main.reset();  // joins the worker; the posted completion does nothing
    test::pumpMessages(100);
    EXPECT_TRUE(workingCopies().isEmpty());
}

}  // namespace
}  // namespace tw6::maker
