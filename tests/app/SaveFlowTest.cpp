// Writing a save from the desktop program: the export built on the message
// thread, the file written beside the target, profiled, verified and renamed
// over it on the worker, and the completion that retargets, prunes and marks
// the edit saved. Failures (a folder that cannot be written, a write cut short
// by the file-size limit) leave the target byte for byte and no temporary file.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "format/AllocationRoom.h"
#include "app/MainComponent.h"
#include "app/OpenLibrary.h"
#include "app/SaveWrite.h"
#include "editing/NewLibraryModel.h"
#include "editing/SaveFile.h"
#include "editor/EditorFixtures.h"
#include "support/AddressSpaceLimit.h"
#include "support/AudioLibraries.h"
#include "support/EditModelFixtures.h"
#include "support/SpecialFiles.h"
#include "support/LibraryFiles.h"
#include "support/MemoryFill.h"
#include "support/WaitFor.h"
#include "analysis/HitDecode.h"
#include "format/AddressSpace.h"
#include "format/Container.h"
#include "format/Zov6Reader.h"
#include "app/ShellFixture.h"
#include "ui/GuiTestSupport.h"
#include "ui/editor/overlay/HeaderTexts.h"
#include "ui/kit/RepaintGate.h"
#include "ui/kit/WindowCanvas.h"

namespace tw6::maker {
namespace {

using test::pumpUntil;
using test::currentAlert;
using test::expectMessage;

namespace fs = std::filesystem;
using core::usertext::MakerSaveFailure;
using core::usertext::makerSaveFailedText;

juce::String utf8(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

// A short decaying hit, different for every seed.
std::vector<float> hit(int seed, int frames = 4410) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<float>(0.8 * std::exp(-i / 600.0) *
                                                              std::sin(i * (0.05 + 0.01 * seed)));
    return out;
}

// Every file in the folder except the given ones: temporary files left over.
std::vector<std::string> strayFiles(const juce::File& folder, const std::vector<juce::String>& expected) {
    std::vector<std::string> out;
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        if (std::find(expected.begin(), expected.end(), f.getFileName()) == expected.end())
            out.push_back(f.getFileName().toStdString());
    return out;
}

class SaveFlowTest : public ShellTest {
protected:
    SaveFlowTest() : ShellTest("save") {}
    void SetUp() override {
        ShellTest::SetUp();
        out = folder.getChildFile("out");
        ASSERT_TRUE(out.createDirectory());
    }

    // A new library mounted in the window.
    void mountNew(int groups, int articulations = 2, int rooms = 1) {
        maker::Setup setup;
        setup.name = "Fresh";
        setup.dynamics = groups;
        setup.rooms = rooms;
        setup.articulations = articulations;
        main->mount(juce::File(), std::make_shared<const fmt::Zov6Model>(emptyModel(setup, {})));
    }
    std::uint64_t add(const std::string& name, int seed, std::uint32_t channel = 0, int group = 0) {
        const std::uint64_t uid = main->editor()->viewModel.addExtractedSample(
            name, hit(seed), 1, 44100, 0.1, channel, 0, group, test::measured(-12.0 - seed), false);
        EXPECT_NE(uid, 0u);
        return uid;
    }
    // Saves and waits for the completion.
    void writeAndWait(const juce::File& target, std::function<void()> then = nullptr) {
        main->write(target, std::move(then));
        ASSERT_TRUE(main->busy());
        EXPECT_EQ(main->status(), "Saving and verifying zov...");
        ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    }

    juce::File out;
};

TEST_F(SaveFlowTest, ASaveWritesAVerifiedFileAndCompletes) {
    mountNew(2, 1, 0);
    add("Kick 1", 1, 0, 0);
    add("Kick 2", 2, 0, 1);
    auto* editor = main->editor();
    ASSERT_TRUE(editor->model().hasUnsavedChanges());
    const juce::String undoBefore = editor->undoManager().getUndoDescription();

    const juce::File target = out.getChildFile("Kick Kit.zov");
    int continued = 0;
    writeAndWait(target, [&] { ++continued; });
    EXPECT_EQ(currentAlert(), nullptr);
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(main->status(), "Saved Kick Kit.zov");
    EXPECT_EQ(main->targetFile, target);
    EXPECT_EQ(main->sourceFile, juce::File());
    EXPECT_FALSE(editor->model().hasUnsavedChanges());
    // No group, channel or articulation was empty, so no prune step was recorded.
    EXPECT_EQ(editor->undoManager().getUndoDescription(), undoBefore);
    EXPECT_EQ(strayFiles(out, {"Kick Kit.zov"}), std::vector<std::string>{});

    auto reopened = fmt::Zov6File::open(target.getFullPathName().toStdString(), fmt::Zov6ReaderPolicy{});
    ASSERT_TRUE(reopened.ok()) << reopened.error().message;
    EXPECT_EQ(reopened->model.samples.size(), 2u);
    EXPECT_EQ(reopened->model.mtad.name, std::optional<std::string>("Kick Kit"));
    EXPECT_EQ(reopened->model.mtad.creator, std::optional<std::string>("ZOV Rudod"));
}

TEST_F(SaveFlowTest, TheHeaderFollowsTheNameSavedAs) {
    mountNew(2, 1, 0);
    add("Kick 1", 1, 0, 0);
    auto* editor = main->editor();
    ASSERT_EQ(editor->titleLabel.getText(), ui::zovedit::logic::headerTitle("Fresh"));
    const juce::File target = out.getChildFile("big2000_gui.zov");
    main->askSaveFile = [&](const juce::File&, MainComponent::SaveAnswer answer) { answer(target); };
    main->save(true, nullptr);  // SAVE AS
    ASSERT_TRUE(pumpUntil([&] { return !main->busy() && main->targetFile == target; }));
    EXPECT_EQ(editor->model().name, "big2000_gui");
    EXPECT_EQ(editor->titleLabel.getText(), ui::zovedit::logic::headerTitle("big2000_gui"));
    // The name came from the file: nothing is left unsaved by it.
    EXPECT_FALSE(editor->model().hasUnsavedChanges());
}

TEST_F(SaveFlowTest, EmptyGroupsArePrunedAsOneUndoStepOnlyWhenThereAreAny) {
    mountNew(4, 3);
    add("Snare 1", 1, 0, 1);
    auto* editor = main->editor();
    ASSERT_EQ(editor->model().bandIds.size(), 4u);
    writeAndWait(out.getChildFile("snare.zov"));
    EXPECT_EQ(editor->model().bandIds.size(), 1u);
    EXPECT_EQ(editor->model().articulations.size(), 1u);
    EXPECT_EQ(editor->undoManager().getUndoDescription(), "Remove empty groups");
    EXPECT_FALSE(editor->model().hasUnsavedChanges());
    auto reopened = fmt::Zov6File::open(out.getChildFile("snare.zov").getFullPathName().toStdString(), {});
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(reopened->model.mtad.bands.size(), 1u);

    // A second save has nothing to prune: no further step.
    const int stepsBefore = editor->undoManager().getNumberOfUnitsTakenUpByStoredCommands();
    writeAndWait(out.getChildFile("snare.zov"));
    EXPECT_EQ(editor->undoManager().getNumberOfUnitsTakenUpByStoredCommands(), stepsBefore);
    EXPECT_EQ(main->status(), "Saved snare.zov");
}

TEST_F(SaveFlowTest, ASuccessReplacesAnExistingTarget) {
    mountNew(1);
    add("Tom", 3);
    const juce::File target = out.getChildFile("tom.zov");
    ASSERT_TRUE(target.replaceWithText("an older file"));
    writeAndWait(target);
    EXPECT_TRUE(fmt::Zov6File::open(target.getFullPathName().toStdString(), {}).ok());
    EXPECT_EQ(strayFiles(out, {"tom.zov"}), std::vector<std::string>{});
}

TEST_F(SaveFlowTest, NoSamplesAndUnpairedRoomSamplesWriteNothing) {
    mountNew(2);
    const juce::File target = out.getChildFile("nothing.zov");
    int continued = 0;
    main->write(target, [&] { ++continued; });
    EXPECT_FALSE(main->busy());
    expectMessage("Cannot save zov", utf8(makerSaveFailedText(MakerSaveFailure::NoSamples)));

    add("Kick", 1, 0, 0);
    add("Crash Room", 2, 1, 0);  // Room A, no direct of that name
    main->write(target, [&] { ++continued; });
    EXPECT_FALSE(main->busy());
    expectMessage("Match room samples",
                  "No unique direct match for Crash Room\n\nGive each room recording the same name as its direct "
                  "recording, apart from the mic label.");
    EXPECT_EQ(continued, 0);
    EXPECT_FALSE(target.exists());
    EXPECT_TRUE(main->editor()->model().hasUnsavedChanges());
    EXPECT_EQ(main->targetFile, juce::File());
}

// A save that could not run (the system gave no thread) or that ended in an
// error nobody foresaw leaves any earlier file alone, says which (memory, or
// what the error said), keeps the edit unsaved and drops what was to follow.
TEST_F(SaveFlowTest, ASaveWithoutAThreadOrWithAnUnforeseenErrorWritesNothing) {
    mountNew(2, 1, 0);
    add("Kick 1", 1, 0, 0);
    const juce::File target = out.getChildFile("kept.zov");
    ASSERT_TRUE(target.replaceWithText("earlier"));
    int continued = 0;
    for (const JobStop& c : jobStops(core::usertext::DesktopJob::Save)) {
        SCOPED_TRACE(c.what);
        const StoppedJobs stopped(*main, c);
        main->write(target, [&] { ++continued; });
        ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
        expectMessage("Cannot save zov", utf8(c.text));
        EXPECT_EQ(main->status(), "Cannot save zov: " + utf8(c.text));
        EXPECT_EQ(continued, 0);
        EXPECT_EQ(target.loadFileAsString(), "earlier");
        EXPECT_EQ(out.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
        EXPECT_TRUE(main->editor()->model().hasUnsavedChanges());
        EXPECT_EQ(main->targetFile, juce::File());
    }

    writeAndWait(target, [&] { ++continued; });
    EXPECT_EQ(continued, 1);
    EXPECT_FALSE(main->editor()->model().hasUnsavedChanges());
}

// A failure names its cause: the sample whose audio cannot be read (by name
// and uid), and a path too long for the file system.
TEST_F(SaveFlowTest, UnreadableAudioAndTooLongPathsAreNamed) {
    fmt::Zov6Model m;
    m.mtad.layers = {test::layerDef(1, "Direct", 0)};
    m.mtad.articulations = {test::articulationDef(1, "CENTER")};
    m.mtad.bands = {test::bandRecord(1, "Dynamic 1", 0.5)};
    m.samples = {test::sampleRow(7, 1, 1, 1)};
    m.samples[0].name = "Snare 3";
    m.mtad.next_uid = 8;
    main->mount(juce::File(), std::make_shared<const fmt::Zov6Model>(m));  // rows without audio anywhere
    main->write(out.getChildFile("snare.zov"), nullptr);
    EXPECT_FALSE(main->busy());
    expectMessage("Cannot save zov", utf8(core::usertext::makerSampleUnreadableText("Snare 3", 7)));

    mountNew(1);
    add("Tom", 3);
    writeAndWait(out.getChildFile(juce::String::repeatedString("t", 300) + ".zov"));
    expectMessage("Cannot save zov", utf8(core::usertext::makerSavePathTooLongText()));
    EXPECT_EQ(strayFiles(out, {}), std::vector<std::string>{});
}

// An opened library's audio is read on the worker, not in the window's
// thread: the save starts at once, and what the reading finds (the sample
// that cannot be read, or the saved copy) is applied when it ends.
TEST_F(SaveFlowTest, AnOpenedLibraryIsReadWhileTheWindowAnswers) {
    std::vector<test::SampleAudioShape> shapes;
    for (std::uint32_t i = 0; i < 40; ++i) shapes.push_back({2, 16, 48000, 3000, 0, 0, i + 1});
    test::AudioLibrary lib = test::makeAudioLibrary(shapes);
    for (std::size_t i = 0; i < lib.built.model.samples.size(); ++i)
        lib.built.model.samples[i].name = "hit " + std::to_string(i + 1);
    const test::Bytes clean = test::writeLibrary(lib.built);
    const fmt::SmplEntry& damagedRow = lib.built.model.samples[25];
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged);
        test::Bytes bytes = clean;
        if (damaged) {
            const auto at = test::chunkOffset(bytes, fmt::chunk::kAudi, damagedRow.audi_uid);
            ASSERT_TRUE(at.has_value());
            bytes[*at + fmt::kChunkHeaderBytes + 300] ^= 0xFF;
        }
        const juce::File source = folder.getChildFile(damaged ? "Damaged.zov" : "Kit.zov");
        test::writeFile(source.getFullPathName().toStdString(), bytes);
        main->openFile(source);
        ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
        ASSERT_NE(main->editor(), nullptr);

        const juce::File target = out.getChildFile(damaged ? "Damaged copy.zov" : "Kit copy.zov");
        int continued = 0;
        main->write(target, [&] { ++continued; });
        ASSERT_TRUE(main->busy());
        EXPECT_EQ(main->status(), "Saving and verifying zov...");
        ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
        if (damaged) {
            const juce::String text =
                utf8(core::usertext::makerSampleUnreadableText(*damagedRow.name, damagedRow.uid));
            expectMessage("Cannot save zov", text);
            // The answer stands in the status line too, from the moment the
            // save ended.
            EXPECT_EQ(main->status(), "Cannot save zov: " + text);
            EXPECT_EQ(continued, 0);
            EXPECT_FALSE(target.exists());
            EXPECT_EQ(strayFiles(out, {}), std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(currentAlert(), nullptr);
        EXPECT_EQ(continued, 1);
        EXPECT_EQ(main->status(), "Saved Kit copy.zov");
        const std::string saved = target.getFullPathName().toStdString();
        auto reopened = fmt::Zov6File::open(saved, fmt::Zov6ReaderPolicy{});
        ASSERT_TRUE(reopened.ok()) << reopened.error().message;
        ASSERT_EQ(reopened->model.samples.size(), 40u);
        for (std::int32_t n = 1; n <= 40; ++n) {
            const auto was = lib::decodeHit(source.getFullPathName().toStdString(), {-1, n}, lib::SampleDecodePurpose::Edit);
            const auto now = lib::decodeHit(saved, {-1, n}, lib::SampleDecodePurpose::Edit);
            ASSERT_TRUE(was.ok() && now.ok());
            EXPECT_EQ(now->samples, was->samples);
        }
    }
}

TEST_F(SaveFlowTest, ThePreservedOriginalIsRefusedByNameCaseAndLink) {
    mountNew(1);
    add("Ride", 4);
    const juce::File original = folder.getChildFile("Factory Ride.zov");
    ASSERT_TRUE(original.replaceWithText("the original"));
    main->sourceFile = original;
    const juce::File link = out.getChildFile("link.zov");
    fs::create_symlink(original.getFullPathName().toStdString(), link.getFullPathName().toStdString());
    const juce::File otherCase = folder.getChildFile("factory ride.ZOV");
    for (const juce::File& target : {original, otherCase, link}) {
        SCOPED_TRACE(target.getFullPathName());
        int continued = 0;
        main->write(target, [&] { ++continued; });
        EXPECT_FALSE(main->busy());
        expectMessage("Save a copy", "Choose a new filename to preserve the original library.");
        EXPECT_EQ(continued, 0);
    }
    EXPECT_EQ(original.loadFileAsString(), "the original");
    EXPECT_FALSE(isPreservedOriginal(original, juce::File()));
    EXPECT_FALSE(isPreservedOriginal(out.getChildFile("Ride_ZOV6.zov"), original));
}

TEST_F(SaveFlowTest, AFailedWriteKeepsTheEditUnsavedAndDropsTheContinuation) {
    mountNew(1);
    add("Hat", 5);
    // The target's folder cannot take a file: it is a file itself.
    const juce::File blocker = out.getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    int continued = 0;
    writeAndWait(blocker.getChildFile("hat.zov"), [&] { ++continued; });
    expectMessage("Cannot save zov", utf8(makerSaveFailedText(MakerSaveFailure::CannotWrite)));
    EXPECT_NE(makerSaveFailedText(MakerSaveFailure::CannotWrite).find("428"), std::string::npos);
    EXPECT_EQ(continued, 0);
    EXPECT_TRUE(main->editor()->model().hasUnsavedChanges());
    EXPECT_EQ(main->targetFile, juce::File());
    // The status says the save ended instead of still "Saving and verifying zov...".
    EXPECT_EQ(main->status(), "Cannot save zov: " + utf8(makerSaveFailedText(MakerSaveFailure::CannotWrite)));
    EXPECT_EQ(strayFiles(out, {"blocker"}), std::vector<std::string>{});

    // A target that is a folder with files is refused before anything is
    // written: it stays whole.
    const juce::File dirTarget = out.getChildFile("kit.zov");
    ASSERT_TRUE(dirTarget.createDirectory());
    ASSERT_TRUE(dirTarget.getChildFile("keep.txt").replaceWithText("kept"));
    main->write(dirTarget, [&] { ++continued; });
    EXPECT_FALSE(main->busy());
    expectMessage("Cannot save zov",
                  dirTarget.getFullPathName() + " is a folder, not a zov file. Choose a file name for the zov.");
    EXPECT_EQ(continued, 0);
    EXPECT_EQ(dirTarget.getChildFile("keep.txt").loadFileAsString(), "kept");
    EXPECT_EQ(strayFiles(out, {"blocker"}), std::vector<std::string>{});
}

// Only a regular file, or nothing, is ever replaced: a rename would put the
// library in the place of a device node, a named pipe or a socket (or a
// folder) instead of writing to it. Each is refused before anything is
// written, directly and through a link, and stays as it was.
TEST_F(SaveFlowTest, OnlyARegularFileOrNothingIsEverReplaced) {
    mountNew(1);
    add("Hat", 5);
    std::vector<juce::String> expected;
    for (const test::NodeKind kind :
         {test::NodeKind::Device, test::NodeKind::NamedPipe, test::NodeKind::Socket, test::NodeKind::Folder}) {
        for (const bool throughLink : {false, true}) {
            const juce::String name =
                juce::String(test::nodeKindWord(kind)).substring(2) + (throughLink ? " link" : "");
            SCOPED_TRACE(name);
            const juce::File target = out.getChildFile(name + ".zov");
            const juce::File node = throughLink ? out.getChildFile(name + ".node") : target;
            if (!test::makeNode(kind, node.getFullPathName().toStdString())) {
                // Only root may make a device node (and not in every container).
                ASSERT_EQ(kind, test::NodeKind::Device) << "could not make " << node.getFullPathName();
                continue;
            }
            expected.push_back(target.getFileName());
            if (throughLink) {
                ASSERT_TRUE(node.createSymbolicLink(target, false));
                expected.push_back(node.getFileName());
            }
            const test::NodeIdentity before = test::nodeIdentity(node.getFullPathName().toStdString());
            main->write(target, nullptr);
            EXPECT_FALSE(main->busy());
            expectMessage("Cannot save zov",
                          target.getFullPathName() + " is " + test::nodeKindWord(kind) +
                              ", not a zov file. Choose a file name for the zov.");
            EXPECT_EQ(test::nodeIdentity(node.getFullPathName().toStdString()), before);
            EXPECT_TRUE(main->editor()->model().hasUnsavedChanges());
        }
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(out.getFullPathName().toStdString()))
        if (std::find(expected.begin(), expected.end(), juce::String(e.path().filename().string())) == expected.end())
            left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});

    // The worker's own check, for a target that changed after the window
    // asked: the shared writer refuses it as well, and names it.
    auto e = saveExport(main->editor()->viewModel, "Hat", nullptr);
    ASSERT_TRUE(e.ok());
    const std::string pipe = out.getChildFile("named pipe.zov").getFullPathName().toStdString();
    int error = 0;
    EXPECT_EQ(writeLibraryFile(pipe, e.value().model, e.value().payloads, &error), SaveFileStage::NotAFile);
    EXPECT_EQ(saveFailedText(SaveFileStage::NotAFile, error, pipe, kDesktopProgramName),
              pipe + " is a named pipe, not a zov file.");
}

// The save dialog's answer: what is no file (a named pipe, a link to one, a
// folder) is refused at once, before any question; a file that is there is
// replaced only after the question, which names the .zov that goes; nothing
// there is written at once.
TEST_F(SaveFlowTest, TheSaveDialogsAnswerIsRefusedOrQuestionedBeforeAnythingIsWritten) {
    mountNew(1);
    add("Hat", 5);
    juce::File answer;
    main->askSaveFile = [&](const juce::File&, MainComponent::SaveAnswer a) { a(answer); };
    const juce::File pipe = out.getChildFile("pipe.zov");
    ASSERT_TRUE(test::makeNode(test::NodeKind::NamedPipe, pipe.getFullPathName().toStdString()));
    const juce::File link = out.getChildFile("link.zov");
    ASSERT_TRUE(pipe.createSymbolicLink(link, false));
    const juce::File folder = out.getChildFile("folder.zov");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File older = out.getChildFile("Hat.zov");
    ASSERT_TRUE(older.replaceWithText("an older file"));

    const struct {
        const char* name;
        juce::File chosen;
        juce::String title, text;
    } refused[] = {
        {"named pipe", pipe, "Cannot save zov",
         pipe.getFullPathName() + " is a named pipe, not a zov file. Choose a file name for the zov."},
        {"link to a named pipe", link, "Cannot save zov",
         link.getFullPathName() + " is a named pipe, not a zov file. Choose a file name for the zov."},
        {"folder", folder, "Cannot save zov",
         folder.getFullPathName() + " is a folder, not a zov file. Choose a file name for the zov."},
        // Typed as Hat.wav, saved as Hat.zov: the question is about Hat.zov.
        {"existing file, kept", out.getChildFile("Hat.wav"), kReplaceTitle, replaceQuestion(older)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        answer = c.chosen;
        main->save(true, nullptr);
        expectMessage(c.title, c.text);  // the first box, answered with its first button
        if (juce::String(c.title) == kReplaceTitle) {
            // "Overwrite" was the first button: a closed question keeps the file.
            ASSERT_TRUE(pumpUntil([&] { return !main->busy() && main->targetFile == older; }, 20000));
        } else {
            test::pumpMessages(30);
            EXPECT_EQ(currentAlert(), nullptr) << "a second box after the refusal";
            EXPECT_FALSE(main->busy());
        }
    }
    // Cancel in the question writes nothing.
    ASSERT_TRUE(older.replaceWithText("an older file"));
    answer = older;
    main->save(true, nullptr);
    ASSERT_NE(test::waitForAlert(), nullptr);
    EXPECT_EQ(currentAlert()->getName(), kReplaceTitle);
    test::answer(0);
    EXPECT_FALSE(main->busy());
    EXPECT_EQ(older.loadFileAsString(), "an older file");
    // A new name is written at once.
    answer = out.getChildFile("New Hat");
    main->save(true, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !main->busy() && main->targetFile == out.getChildFile("New Hat.zov"); }, 20000));
    EXPECT_EQ(currentAlert(), nullptr);
}

// A name chosen where nothing was is saved without a question, so a file
// that another program puts there while the save runs (made here by the
// worker itself, before the save's job) is kept: the save fails, saying so,
// and the edit stays unsaved. A file the user agreed to replace is replaced.
TEST_F(SaveFlowTest, AFileThatAppearsAtANewNameWhileSavingIsKept) {
    mountNew(1);
    add("Hat", 5);
    const juce::File target = out.getChildFile("Hat.zov");
    main->askSaveFile = [&](const juce::File&, MainComponent::SaveAnswer a) { a(target); };
    main->setBeforeJob([&] { EXPECT_TRUE(target.replaceWithText("theirs")); });
    main->save(true, nullptr);
    expectMessage("Cannot save zov", utf8(core::usertext::makerSaveTargetTakenText(target.getFullPathName().toStdString())));
    ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    EXPECT_EQ(target.loadFileAsString(), "theirs");
    EXPECT_EQ(strayFiles(out, {"Hat.zov"}), std::vector<std::string>{});
    EXPECT_TRUE(main->editor()->model().hasUnsavedChanges());
    EXPECT_NE(main->targetFile, target);
    // Asked now, and answered "Overwrite", the save replaces it.
    main->setBeforeJob(nullptr);
    main->save(true, nullptr);
    expectMessage(kReplaceTitle, replaceQuestion(target));
    ASSERT_TRUE(pumpUntil([&] { return !main->busy() && main->targetFile == target; }, 20000));
    EXPECT_TRUE(fmt::Zov6File::open(target.getFullPathName().toStdString(), fmt::Zov6ReaderPolicy{}).ok());
}

// A save clears the save temporaries that runs killed outright left beside
// its target, and nothing else there: users' files named like scratch files
// stay, whatever their names.
TEST_F(SaveFlowTest, ASaveSweepsOnlyTheTemporariesOfRunsThatHaveGone) {
    mountNew(1);
    add("Hat", 5);
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const juce::String dead(gone);
    const juce::File stale = out.getChildFile(".Kit.zov.zovmaker-" + dead + "-7.tmp");
    const juce::File staleOther = out.getChildFile(".Toms.zov.zovmaker-" + dead + "-7.tmp");
    ASSERT_TRUE(stale.replaceWithText("left over"));
    ASSERT_TRUE(staleOther.replaceWithText("left over"));
    juce::Array<juce::File> kept;
    for (const juce::String& name :
         {juce::String("zovmaker-2024-x.zov"), juce::String("zovrudod-31337-kit.zov"),
          juce::String("zovmaker-2024-backup.zov"), "zovmaker-" + dead + "-snares.zov",
          "zovrudod-" + dead + "-1f2e.zov",
          ".Kit.zov.zovmaker-" + juce::String(::getpid()) + "-7.tmp", ".Kit.zov.zovmaker-" + dead + "-7.tmp.bak"})
        kept.add(out.getChildFile(name));
    for (const juce::File& f : kept) ASSERT_TRUE(f.replaceWithText("a user's " + f.getFileName()));
    writeAndWait(out.getChildFile("Kit.zov"));
    EXPECT_EQ(currentAlert(), nullptr);
    EXPECT_EQ(main->status(), "Saved Kit.zov");
    EXPECT_FALSE(stale.exists());
    EXPECT_FALSE(staleOther.exists());
    for (const juce::File& f : kept) EXPECT_EQ(f.loadFileAsString(), "a user's " + f.getFileName()) << f.getFileName();
}

// The window's save raises the file-size limit the program was started
// with, as far as it may, for the save alone: a library larger than the soft
// limit is saved, and the limit is as it was afterwards.
TEST_F(SaveFlowTest, ASaveRaisesASoftFileSizeLimitForItself) {
    mountNew(1);
    add("Clap 1", 6);
    add("Clap 2", 7);
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "this process has a hard file-size limit of its own";
    constexpr rlim_t kSoft = 4096;
    // Should anything else of this process write a file past the limit while
    // it holds, the write fails rather than the signal ending the tests.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit soft = before;
    soft.rlim_cur = kSoft;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &soft), 0);
    const juce::File target = out.getChildFile("claps.zov");
    main->write(target, nullptr);
    const bool finished = pumpUntil([&] { return !main->busy(); });
    struct rlimit after {};
    ::getrlimit(RLIMIT_FSIZE, &after);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousSignal);
    ASSERT_TRUE(finished);
    EXPECT_EQ(after.rlim_cur, kSoft);
    EXPECT_EQ(currentAlert(), nullptr);
    EXPECT_EQ(main->status(), "Saved claps.zov");
    EXPECT_GT(target.getSize(), static_cast<juce::int64>(kSoft));
    EXPECT_TRUE(fmt::Zov6File::open(target.getFullPathName().toStdString(), fmt::Zov6ReaderPolicy{}).ok());
    EXPECT_EQ(strayFiles(out, {"claps.zov"}), std::vector<std::string>{});
}

// ---- The shared writer under injected failures, each in a child process ----

class SaveFileChildTest : public SaveFlowTest {
protected:
    // Runs `body` in a child process and returns its exit status (or -1).
    static int inChild(const std::function<int()>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(body());
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    // What `body` says in a child process once `setUp` has made the child's
    // case (another user, a limit, a mount of its own); none when the child
    // could not set its case up or tell.
    static std::optional<std::string> textInChild(const std::function<bool()>& setUp,
                                                  const std::function<std::string()>& body) {
        int channel[2];
        if (::pipe(channel) != 0) return std::nullopt;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(channel[0]);
            if (!setUp()) ::_exit(100);
            const std::string text = body();
            const bool put = ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::_exit(put ? 0 : 101);
        }
        ::close(channel[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        ::close(channel[0]);
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        return text;
    }
    Export exportOf() {
        mountNew(1);
        add("Clap 1", 6);
        add("Clap 2", 7);
        MakerSaveFailure kind = MakerSaveFailure::None;
        auto e = saveExport(main->editor()->viewModel, "claps", &kind);
        EXPECT_TRUE(e.ok());
        return std::move(e.value());
    }
};

TEST_F(SaveFileChildTest, AWriteCutShortByTheFileSizeLimitLeavesTheTargetAlone) {
    Export e = exportOf();
    const juce::File target = out.getChildFile("claps.zov");
    const std::string before = "an older library, byte for byte";
    ASSERT_TRUE(target.replaceWithText(before));
    const int stage = inChild([&] {
        struct rlimit limit {};
        limit.rlim_cur = 4096;
        limit.rlim_max = RLIM_INFINITY;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
        return static_cast<int>(writeLibraryFile(target.getFullPathName().toStdString(), e.model, e.payloads));
    });
    EXPECT_EQ(stage, static_cast<int>(SaveFileStage::WriteFailed));
    EXPECT_EQ(target.loadFileAsString().toStdString(), before);
    EXPECT_EQ(strayFiles(out, {"claps.zov"}), std::vector<std::string>{});

    // Without the limit the same export saves.
    EXPECT_EQ(writeLibraryFile(target.getFullPathName().toStdString(), e.model, e.payloads), SaveFileStage::Saved);
    EXPECT_TRUE(fmt::Zov6File::open(target.getFullPathName().toStdString(), {}).ok());
}

TEST_F(SaveFileChildTest, AReadOnlyFolderLeavesTheTargetAlone) {
    Export e = exportOf();
    // A folder the writer may read but not write; the superuser writes
    // anywhere, so the child gives up that right first. The folder lies in
    // the shared temporary folder, which every user may pass through.
    char pattern[] = "/tmp/tw6-readonly-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir(pattern);
    const fs::path target = dir / "claps.zov";
    const std::string before = "an older library, byte for byte";
    ASSERT_TRUE(juce::File(target.string()).replaceWithText(before));
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const int stage = inChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 100;
        return static_cast<int>(writeLibraryFile(target.string(), e.model, e.payloads));
    });
    EXPECT_EQ(stage, static_cast<int>(SaveFileStage::WriteFailed));
    EXPECT_EQ(juce::File(target.string()).loadFileAsString().toStdString(), before);
    std::vector<std::string> inDir;
    for (const auto& entry : fs::directory_iterator(dir)) inDir.push_back(entry.path().filename().string());
    EXPECT_EQ(inDir, std::vector<std::string>{"claps.zov"});
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
}

// A path through a folder this user may not search: the open's worker and
// the save's writer refuse it, and the sentence names that folder and says
// that its permissions stop the program. As root, who may search anything,
// the child gives up that right first.
TEST_F(SaveFileChildTest, APathThroughAFolderThatMayNotBeSearchedNamesThatFolder) {
    Export e = exportOf();
    char pattern[] = "/tmp/tw6-unsearchable-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir(pattern);
    fs::permissions(dir, fs::perms(0755));
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    const std::string library = (locked / "Kit.zov").string();
    ASSERT_TRUE(juce::File(library).replaceWithText("a library"));
    ::chmod(locked.c_str(), ::geteuid() == 0 ? 0700 : 0600);
    // What `body` says in a child that runs as another user, or "?" when the
    // child could not tell.
    const auto asAnotherUser = [](const std::function<std::string()>& body) {
        return textInChild([] { return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); }, body)
            .value_or("?");
    };
    const std::string cause = ": the permissions of the folder " + locked.string() +
                              " stop ZOV Rudod from looking inside it (this user may not search it). ";
    const juce::File copy = out.getChildFile("copy.zov");
    EXPECT_EQ(asAnotherUser([&] { return openIntoWorkingCopy(juce::File(library), copy).error; }),
              library + " could not be opened" + cause +
                  "Ask for search permission on that folder, or open a copy of the zov from another place.");
    EXPECT_EQ(asAnotherUser([&] {
                  int error = 0;
                  const SaveFileStage stage = writeLibraryFile(library, e.model, e.payloads, &error);
                  return saveFailedText(stage, error, library, kDesktopProgramName);
              }),
              library + " could not be saved" + cause +
                  "Choose a file in another folder, or ask for search permission on that one. Any earlier file with "
                  "that name is unchanged.");
    ::chmod(locked.c_str(), 0700);
    EXPECT_EQ(juce::File(library).loadFileAsString(), "a library");
    EXPECT_FALSE(copy.exists());
    fs::remove_all(dir);
}

// The desktop's save under the conditions users meet, each made in a child:
// a soft file-size limit, which the program raises for the save, so that it
// succeeds; and failures, whose sentence names the folder the save writes in
// and the cause, with the advice that fits, the target staying as it was: a
// hard file-size limit (named in readable units: nothing the program may do
// raises it), a folder this user may not write to, another user's file in a
// sticky folder, a full disk and a read-only file system. Made as users meet
// them: a limit, another user (the superuser writes anywhere), a mount of its
// own (only the superuser may make one: without it those cases are said and
// left out).
TEST_F(SaveFileChildTest, AFailedSaveNamesItsFolderAndCause) {
    Export e = exportOf();
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    constexpr rlim_t kLimit = 4096;
    enum class Setup { SoftLimit, HardLimit, NotWritable, Sticky, Full, ReadOnly };
    // The sentences as the user reads them, the folder written as {dir} and
    // the file the save would replace as {target}; "saved" where the save
    // succeeds.
    const struct {
        const char* name;
        Setup setup;
        const char* expected;
        const char* cause;
        bool possible;
    } cases[] = {
        {"soft file-size limit", Setup::SoftLimit, "saved", "", true},
        {"hard file-size limit", Setup::HardLimit,
         "The zov could not be saved in {dir}: it is larger than 4 KB, the largest file ZOV Rudod may write (the "
         "file-size limit, ulimit -f, that it was started with, which a running program cannot raise). ZOV Rudod "
         "cannot write a file that large in any folder: save a smaller library (fewer or shorter samples), or start "
         "ZOV Rudod again with a higher limit. Any earlier file with that name is unchanged. (Error 428)",
         "larger than 4 KB, the largest file ZOV Rudod may write", true},
        {"folder not writable", Setup::NotWritable,
         "The zov could not be saved in {dir}: this user may not write to that folder. Choose another folder, or ask "
         "for write permission on that one. Any earlier file with that name is unchanged. (Error 428)",
         "may not write to that folder", true},
        {"sticky folder", Setup::Sticky,
         "The zov could not replace {target}: that file belongs to another user, and in the folder {dir} (a folder "
         "with the sticky bit, as /tmp has) only a file's owner or the folder's may replace it. Save under another "
         "name, or ask that user to remove the file. Any earlier file with that name is unchanged. (Error 428)",
         "sticky", root},
        {"full disk", Setup::Full,
         "The zov could not be saved in {dir}: the disk that holds it is full. Free some space on that disk, or save "
         "in a folder on another disk. Any earlier file with that name is unchanged. (Error 428)",
         "the disk that holds it is full", root},
        {"read-only file system", Setup::ReadOnly,
         "The zov could not be saved in {dir}: it is on a read-only file system. Save in a folder on another disk, or "
         "mount that one for writing. Any earlier file with that name is unchanged. (Error 428)",
         "read-only file system", root},
    };
    // `pattern` with every {name} replaced by its value.
    const auto filledIn = [](std::string pattern, const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [name, value] : values)
            for (std::size_t at; (at = pattern.find(name)) != std::string::npos;)
                pattern.replace(at, name.size(), value);
        return pattern;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.possible) {
            std::cout << "[ skipped  ] " << c.name << ": only the superuser can set it up\n";
            continue;
        }
        // In the shared temporary folder, which every user may pass through.
        char pattern[] = "/tmp/tw6-savecause-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const fs::path dir(pattern);
        fs::permissions(dir, fs::perms(0755));
        const std::string target = (dir / "claps.zov").string();
        const std::string before = "an older library, byte for byte";
        ASSERT_TRUE(juce::File(target).replaceWithText(before));
        fs::permissions(target, fs::perms(0644));
        if (c.setup == Setup::NotWritable) fs::permissions(dir, fs::perms(0555));
        if (c.setup == Setup::Sticky) {
            ASSERT_EQ(::chown(target.c_str(), 4321, 4321), 0);
            fs::permissions(dir, fs::perms(01777));
        }
        const auto setUp = [&] {
            bool ready = true;
            if (c.setup == Setup::SoftLimit || c.setup == Setup::HardLimit) {
                struct rlimit limit {};
                limit.rlim_cur = kLimit;
                limit.rlim_max = c.setup == Setup::HardLimit ? kLimit : RLIM_INFINITY;
                ready = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
            }
            if (c.setup == Setup::Full || c.setup == Setup::ReadOnly) {
                // A mount of the child's own, seen by nobody else; the full
                // disk holds the earlier file and little more.
                ready = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
                if (ready && c.setup == Setup::Full)
                    ready = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=8k,mode=0755") == 0 &&
                            juce::File(target).replaceWithText(before);
                if (ready && c.setup == Setup::ReadOnly)
                    ready = ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                            ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
            }
            if (root && (c.setup == Setup::NotWritable || c.setup == Setup::Sticky))
                ready = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
            return ready;
        };
        const std::optional<std::string> said = textInChild(setUp, [&] {
            const SaveWriteOutcome written = writeDesktopSave(target, e.model, e.payloads);
            return written.stage == SaveFileStage::Saved ? std::string("saved") : written.failureText;
        });
        fs::permissions(dir, fs::perms(0755));
        ASSERT_TRUE(said.has_value()) << "the child could not set the case up, or died";
        const std::string& text = *said;
        if (c.setup == Setup::SoftLimit) {
            EXPECT_EQ(text, "saved");
            auto reopened = fmt::Zov6File::open(target, fmt::Zov6ReaderPolicy{});
            ASSERT_TRUE(reopened.ok()) << reopened.error().message;
            EXPECT_EQ(reopened->model.samples.size(), 2u);
            EXPECT_GT(fs::file_size(target), kLimit) << "the file passes the limit the program was started with";
            std::vector<std::string> inDir;
            for (const auto& entry : fs::directory_iterator(dir)) inDir.push_back(entry.path().filename().string());
            EXPECT_EQ(inDir, std::vector<std::string>{"claps.zov"});
            fs::remove_all(dir);
            continue;
        }
        EXPECT_EQ(text, filledIn(c.expected, {{"{dir}", dir.string()}, {"{target}", target}}));
        EXPECT_NE(text.find(c.cause), std::string::npos) << "the cause is named";
        EXPECT_TRUE(text.find(dir.string() + ":") != std::string::npos ||
                    text.find(dir.string() + " ") != std::string::npos)
            << "the folder is named";
        EXPECT_NE(text.find("Any earlier file with that name is unchanged. (Error 428)"), std::string::npos);
        EXPECT_EQ(juce::File(target).loadFileAsString().toStdString(), before);
        std::vector<std::string> inDir;
        for (const auto& entry : fs::directory_iterator(dir)) inDir.push_back(entry.path().filename().string());
        EXPECT_EQ(inDir, std::vector<std::string>{"claps.zov"});
        fs::remove_all(dir);
    }
}

TEST_F(SaveFileChildTest, FailureKindsOfTheStages) {
    const std::pair<SaveFileStage, MakerSaveFailure> cases[] = {
        {SaveFileStage::Saved, MakerSaveFailure::None},
        {SaveFileStage::NotEncodable, MakerSaveFailure::NotSaved},
        {SaveFileStage::RefreshFailed, MakerSaveFailure::NotSaved},
        {SaveFileStage::WriteFailed, MakerSaveFailure::CannotWrite},
        {SaveFileStage::VerifyFailed, MakerSaveFailure::CannotWrite},
        {SaveFileStage::ReplaceFailed, MakerSaveFailure::CannotWrite},
        {SaveFileStage::NotAFile, MakerSaveFailure::NotSaved},
        {SaveFileStage::TargetTaken, MakerSaveFailure::CannotWrite},
    };
    for (const auto& [stage, kind] : cases) EXPECT_EQ(saveFailureOf(stage), kind) << static_cast<int>(stage);
}

}  // namespace
}  // namespace tw6::maker

namespace tw6::maker {
namespace {

// A repaint during a save, where the save has left no room for drawing: the
// paint is held (the window keeps its last picture) instead of drawing
// through allocations that fail, and the window is repainted once there is
// room again. The program lives with its library.
class SavePaintTest : public SaveFlowTest {
protected:
    // Paints the whole window through its look, as the window system does.
    juce::Image paintWindow() {
        juce::Image target(juce::Image::ARGB, main->getWidth(), main->getHeight(), true);
        paintInto(target);
        return target;
    }
    void paintInto(const juce::Image& target) {
        auto context = look().createGraphicsContext(target, {}, juce::RectangleList<int>(main->getLocalBounds()));
        juce::Graphics g(*context);
        main->paintEntireComponent(g, true);
    }
    ui::widgets::WindowCanvasLookAndFeel& look() {
        return dynamic_cast<ui::widgets::WindowCanvasLookAndFeel&>(main->getLookAndFeel());
    }
    static bool samePixels(const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
        return true;
    }
};

TEST_F(SavePaintTest, APaintWithoutRoomDuringASaveIsHeldAndTheLibraryLives) {
    mountNew(2, 1, 0);
    add("Kick 1", 1, 0, 0);
    add("Kick 2", 2, 0, 1);
    ui::widgets::WindowCanvas& canvas = look().windowCanvas();
    const juce::Image before = paintWindow();

    bool room = true;
    canvas.setRoomCheck([&](std::size_t) { return room; });
    const juce::File target = out.getChildFile("Painted.zov");
    main->write(target, nullptr);
    ASSERT_TRUE(main->busy());
    room = false;
    const juce::Image during = paintWindow();
    EXPECT_TRUE(canvas.holding());
    EXPECT_TRUE(samePixels(during, before)) << "the held window shows its last picture";
    // The held window is repainted once drawing has room.
    room = true;
    ASSERT_TRUE(pumpUntil([&] { return !main->busy() && !canvas.holding(); }));
    EXPECT_EQ(main->status(), "Saved Painted.zov");
    ASSERT_NE(main->editor(), nullptr);
    EXPECT_EQ(main->editor()->model().liveCount, 2u);
    canvas.setRoomCheck(nullptr);

    if (test::kAddressSpaceSanitized) return;  // no limit can be set under the sanitizers
    // Memory truly short while the save runs: the allocations of a paint
    // would fail (the toolkit draws through them unchecked). The save waits
    // until the paint is done: a save whose allocations failed under the
    // limit would free what it held as it stopped, and give the paint room.
    add("Kick 3", 3, 0, 0);
    std::promise<void> painted;
    main->setBeforeJob([done = painted.get_future().share()] { done.wait(); });
    main->write(target, nullptr);
    ASSERT_TRUE(main->busy());
    // The window's image is the toolkit's, made before: the paint draws into
    // it.
    juce::Image image(juce::Image::ARGB, main->getWidth(), main->getHeight(), true);
    {
        test::AddressSpaceLimit limit(std::size_t{64} << 10);
        ASSERT_TRUE(limit.set);
        paintInto(image);
        EXPECT_TRUE(canvas.holding());
    }
    painted.set_value();
    ASSERT_TRUE(pumpUntil([&] { return !main->busy() && !canvas.holding(); }));
    main->setBeforeJob(nullptr);
    EXPECT_EQ(main->status(), "Saved Painted.zov");
    ASSERT_NE(main->editor(), nullptr);
    EXPECT_EQ(main->editor()->model().liveCount, 3u);
}

// The room a repaint is let through with, beyond its image, holds what
// drawing the whole window allocates: the window at the largest size the
// program is tried at, with a library of many samples in its editor.
TEST_F(SavePaintTest, DrawingTheWholeLargestWindowTakesNoMoreThanTheRoomKeptForIt) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "the sanitizers keep their own allocation functions";
    constexpr int kSamples = 1300;
    mountNew(4, 3, 1);
    for (int i = 0; i < kSamples; ++i)
        add("Hit " + std::to_string(i), i + 1, 0, i % 4);
    main->setSize(2400, 1500);
    juce::Image image(juce::Image::ARGB, main->getWidth(), main->getHeight(), true);
    // The first paint makes the window's canvas, for which it finds room of
    // its own; what drawing takes is measured in the paints after it.
    paintInto(image);
    ASSERT_FALSE(look().windowCanvas().holding());
    std::size_t most = 0;
    for (int i = 0; i < 3; ++i) {
        main->repaint();
        AllocationPeak peak;
        paintInto(image);
        most = std::max(most, peak.bytes());
    }
    EXPECT_GT(most, 0u) << "nothing was counted";
    EXPECT_LE(most, ui::widgets::RepaintGate::roomForDrawing());
}

// The steps of a paint and of a save job that meet in memory, each waited
// for by the other.
enum class Step { Fill, Filled, Release, Released };

class Steps {
public:
    void reach(Step step) {
        reached.store(static_cast<int>(step) + 1);
        reached.notify_all();
    }
    // Waits until `step` is reached, a minute at most; whether it was.
    bool await(Step step) const {
        return test::waitFor([&] { return reached.load() > static_cast<int>(step); });
    }

private:
    std::atomic<int> reached{0};
};

// A part of the window whose paint, once armed, has the save job fill
// memory after the paint was found to have room, then allocates what
// drawing may allocate.
class FillingPart : public juce::Component {
public:
    explicit FillingPart(Steps& s) : steps(s) {}
    void paint(juce::Graphics& g) override {
        if (std::exchange(armed, false)) {
            steps.reach(Step::Fill);
            EXPECT_TRUE(steps.await(Step::Filled));
            void* drawing = std::malloc(ui::widgets::RepaintGate::roomForDrawing());
            hadRoom = drawing != nullptr;
            std::free(drawing);
            // Without room the rest of this paint would die: the job gives
            // its memory back first.
            if (!hadRoom) {
                steps.reach(Step::Release);
                EXPECT_TRUE(steps.await(Step::Released));
            }
        }
        g.fillAll(juce::Colours::darkgrey);
        g.drawText("painted", getLocalBounds(), juce::Justification::centred);
    }
    bool armed = true;
    bool hadRoom = false;

private:
    Steps& steps;
};

using test::fillMemory;
using test::freeAll;

// A save job that allocates, a page at a time, while a paint is drawing: its
// allocations stop short of the room kept free for the windows, so the paint
// has the room it was found to have. A paint that finds less than that room
// (the message thread took it) is held, and the library lives.
TEST_F(SavePaintTest, APaintDuringASaveHasTheRoomItFoundOrIsHeldAndTheLibraryLives) {
    if (test::kAddressSpaceSanitized) GTEST_SKIP() << "no limit can be set under the sanitizers";
    mountNew(2, 1, 0);
    add("Kick 1", 1, 0, 0);
    add("Kick 2", 2, 0, 1);
    ui::widgets::WindowCanvas& canvas = look().windowCanvas();
    juce::Image target(juce::Image::ARGB, main->getWidth(), main->getHeight(), true);
    paintInto(target);

    // As the program: its jobs keep a whole repaint of the window free, and
    // the windows' room is what they leave.
    const test::KeptFree kept(ui::widgets::RepaintGate::roomForRepaint(main->getWidth(), main->getHeight()));
    ui::widgets::setWindowRoomRule(&fmt::roomBesideJobs);
    Steps steps;
    FillingPart part(steps);
    main->addAndMakeVisible(part);
    part.setBounds(0, 0, 40, 20);
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kMostBlocks = std::size_t{1} << 16;  // 256 MiB in pages: more than any limit here
    main->setBeforeJob([&steps] {
        if (!steps.await(Step::Fill)) return;
        std::vector<void*> held = fillMemory(kPage, kMostBlocks);
        steps.reach(Step::Filled);
        steps.await(Step::Release);
        freeAll(held);
        steps.reach(Step::Released);
    });
    const juce::File saveTarget = out.getChildFile("Painted.zov");
    main->write(saveTarget, nullptr);
    ASSERT_TRUE(main->busy());
    {
        test::AddressSpaceLimit limit(kept.bytes() + (std::size_t{16} << 20));
        ASSERT_TRUE(limit.set);
        paintInto(target);
        EXPECT_TRUE(part.hadRoom) << "the job took the room the paint was found to have";
        EXPECT_FALSE(canvas.holding());
        // The message thread takes what the job left: a paint now has no
        // room to draw, and is held. A few pages go back for the window's
        // own layout, which a held paint still works out.
        std::vector<void*> taken = fillMemory(kPage, kMostBlocks);
        constexpr std::size_t kLayoutPages = 64;
        for (std::size_t i = 0; i < kLayoutPages && !taken.empty(); ++i) {
            std::free(taken.back());
            taken.pop_back();
        }
        paintInto(target);
        EXPECT_TRUE(canvas.holding());
        freeAll(taken);
    }
    // Memory is back: the job goes on with its save, and the held window is
    // repainted.
    steps.reach(Step::Release);
    EXPECT_TRUE(steps.await(Step::Released));
    ASSERT_TRUE(pumpUntil([&] { return !main->busy() && !canvas.holding(); }));
    main->setBeforeJob(nullptr);
    ui::widgets::setWindowRoomRule(nullptr);
    main->removeChildComponent(&part);
    EXPECT_EQ(main->status(), "Saved Painted.zov");
    ASSERT_NE(main->editor(), nullptr);
    EXPECT_EQ(main->editor()->model().liveCount, 2u);
}

}  // namespace
}  // namespace tw6::maker
