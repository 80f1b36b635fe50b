// Importing through the main component: the job in the worker slot, placing
// the samples as one undo step, the report, the status line and the message
// box, the import keys and cancelling.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "app/ImportCompletion.h"
#include "app/MainComponent.h"
#include "editing/FailureTexts.h"
#include "editing/NewLibraryModel.h"
#include "editing/SampleEdits.h"
#include "format/AddressSpace.h"
#include "support/AddressSpaceLimit.h"
#include "support/HitFiles.h"
#include "app/ShellFixture.h"
#include "ui/GuiTestSupport.h"

namespace tw6::maker {
namespace {

using test::pumpUntil;
using test::currentAlert;

// The text of the message box on screen (answered and closed), or "" when none.
juce::String takeMessage(juce::String* title = nullptr) {
    test::pumpMessages(30);
    auto* alert = currentAlert();
    if (alert == nullptr) return {};
    if (title != nullptr) *title = alert->getName();
    const juce::String text = alert->getDescription().fromFirstOccurrenceOf(alert->getName() + ". ", false, false);
    alert->exitModalState(1);
    pumpUntil([] { return currentAlert() == nullptr; });
    return text;
}

std::shared_ptr<const fmt::Zov6Model> library(int groups, int rooms = 1, int articulations = 2) {
    maker::Setup setup;
    setup.name = "Import";
    setup.dynamics = groups;
    setup.rooms = rooms;
    setup.articulations = articulations;
    return std::make_shared<const fmt::Zov6Model>(emptyModel(setup, {}));
}

class ImportFlowTest : public ShellTest {
protected:
    ImportFlowTest() : ShellTest("flow") {}

    juce::File hit(const juce::String& name, double amplitude = 0.5, std::uint32_t seed = 1,
                   std::uint64_t frames = 9600) {
        const juce::File f = folder.getChildFile(name);
        test::HitShape shape;
        shape.frames = frames;
        shape.amplitude = amplitude;
        shape.seed = seed;
        test::writeHitFile(f.getFullPathName().toStdString(), shape, 16);
        return f;
    }
    // Imports and waits for the completion.
    void importAndWait(std::vector<juce::File> files, int group = -1) {
        main->import(std::move(files), group);
        ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
        test::pumpMessages(20);
    }
    ui::zovedit::logic::ZovEditModel& model() { return main->editor()->model(); }
    std::vector<const ui::zovedit::logic::ZChip*> present() {
        std::vector<const ui::zovedit::logic::ZChip*> out;
        for (const auto& c : model().chips)
            if (model().isLive(c.uid)) out.push_back(&c);
        return out;
    }
    // An import that memory stopped: it says so, adds nothing to the
    // `samples` there were and keeps the report from `before`.
    void expectStoppedForMemory(std::size_t samples, const juce::String& before) {
        juce::String title;
        EXPECT_EQ(takeMessage(&title).toStdString(), core::usertext::makerImportOutOfMemoryText());
        EXPECT_EQ(title, "Cannot import samples");
        EXPECT_EQ(main->status(),
                  "Cannot import samples: " + juce::String::fromUTF8(core::usertext::makerImportOutOfMemoryText().c_str()));
        EXPECT_EQ(present().size(), samples);
        EXPECT_EQ(main->lastImportReport(), before);
    }
};

TEST_F(ImportFlowTest, AllFilesImportedIsOneUndoStepWithoutAMessage) {
    main->mount(juce::File(), library(4));
    std::vector<juce::File> files;
    for (int i = 0; i < 10; ++i) files.push_back(hit("hit " + juce::String(i) + ".wav", 0.05 + 0.09 * i, i + 1));
    importAndWait(files);
    EXPECT_EQ(main->status(), "10 samples imported");
    EXPECT_EQ(takeMessage(), "");
    ASSERT_EQ(present().size(), 10u);
    for (const auto* c : present()) {
        EXPECT_EQ(c->channel, 0u);
        EXPECT_EQ(c->articulation, 0u);
        EXPECT_FALSE(c->sortLocked);
        EXPECT_GT(c->playbackStart, 0u);  // the trimmed range arrived
    }
    EXPECT_TRUE(main->lastImportReport().startsWith(
        "10 samples imported into Direct / CENTER. Auto-sorted by recorded hit level. Complete source audio "
        "retained. Adjust playback bounds in the Clip Editor."));
    EXPECT_EQ(main->editor()->columns.size(), 4);  // rebuilt

    auto* undo = main->currentUndoManager();
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->getUndoDescription(), "Import samples");
    undo->undo();
    EXPECT_TRUE(present().empty());
    undo->redo();
    EXPECT_EQ(present().size(), 10u);
    undo->undo();
    // Undone samples free their files for another import.
    importAndWait(files);
    EXPECT_EQ(present().size(), 10u);
    EXPECT_EQ(main->status(), "10 samples imported");
}

TEST_F(ImportFlowTest, LeftOutFilesMakeTheReportLongerAndOpenIt) {
    main->mount(juce::File(), library(1));
    const juce::File a = hit("a.wav");
    const juce::File txt = folder.getChildFile("b.txt");
    txt.replaceWithText("text");
    importAndWait({a, txt, a});
    EXPECT_EQ(main->status(), "1 samples imported - see IMPORT REPORT");
    juce::String title;
    const juce::String text = takeMessage(&title);
    EXPECT_EQ(title, "Import report");
    EXPECT_EQ(text,
              "1 samples imported into Direct / CENTER. Auto-sorted by recorded hit level. Complete source audio "
              "retained. Adjust playback bounds in the Clip Editor.\n\na.wav is already on this page.\nb.txt was "
              "skipped: its ending is not one the import reads (.wav, .bwf, .aiff, .aif, .flac, .ogg, .mp3). If it "
              "holds audio, rename it to one of these.");
    EXPECT_EQ(main->lastImportReport(), text);
    // With a single group nothing is unclear.
    EXPECT_FALSE(text.contains("unclear"));
}

TEST_F(ImportFlowTest, NothingImportedAlwaysOpensTheReport) {
    main->mount(juce::File(), library(2));
    folder.getChildFile("empty").createDirectory();
    importAndWait({folder.getChildFile("empty")});
    EXPECT_EQ(main->status(), "0 samples imported");
    EXPECT_TRUE(takeMessage().startsWith("0 samples imported into Direct / CENTER."));
}

TEST_F(ImportFlowTest, UnclearLevelsStayInTheMiddleGroup) {
    main->mount(juce::File(), library(4));
    // One hit gives the level nothing to be placed against.
    importAndWait({hit("alone.wav")});
    ASSERT_EQ(present().size(), 1u);
    EXPECT_EQ(model().bandPosition(present()[0]->band), 2);
    EXPECT_TRUE(main->lastImportReport().contains(
        "\n1 samples kept in the middle group because their dynamic level was unclear."));
}

// A sample near a divider went to the group its level falls in; only one
// without a place was kept in the middle group. The report tells them apart.
TEST(ImportReportText, UncertainSamplesAreToldByWhereTheyWent) {
    const juce::String head = "12 samples imported into Direct / CENTER. Auto-sorted by recorded hit level. Complete "
                              "source audio retained. Adjust playback bounds in the Clip Editor.";
    const juce::String nearBoundary =
        " samples lie near a group boundary, so their group is uncertain; they were placed by their level.";
    const juce::String middle = " samples kept in the middle group because their dynamic level was unclear.";
    const struct {
        std::uint64_t unclear, unplaced;
        juce::String text;
    } cases[] = {
        {0, 0, head},
        {1, 0, head + "\n1" + nearBoundary},
        {1, 1, head + "\n1" + middle},
        {3, 1, head + "\n2" + nearBoundary + "\n1" + middle},
    };
    for (const auto& c : cases)
        EXPECT_EQ(importReportText(12, "Direct", "CENTER", nullptr, c.unclear, c.unplaced, {}), c.text)
            << c.unclear << " " << c.unplaced;
}

// Sixty hits rising 0.6 dB at a time imported into four groups; "＋" splits
// one of them and AUTO-SORT files the samples again. The ones near the new
// edges have no clear group, and they too go by their level: no softer hit
// may end above a louder one. The status line says how many moved.
TEST_F(ImportFlowTest, AutoSortAfterAnAddedGroupKeepsTheLevelOrder) {
    main->mount(juce::File(), library(4));
    std::vector<juce::File> files;
    for (int i = 0; i < 60; ++i)
        files.push_back(hit("hit_" + juce::String(i + 1).paddedLeft('0', 4) + ".wav",
                            std::pow(10.0, (-38.0 + 0.6 * i) / 20.0), static_cast<std::uint32_t>(i + 1)));
    importAndWait(files);
    ASSERT_EQ(present().size(), 60u);
    auto* editor = main->editor();
    editor->addGroupButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return model().bands.size() == 5u; }));
    editor->autoSortButton.triggerClick();
    // Measuring the trimmed samples runs on the editor's worker first; the
    // sanitizer build on a loaded machine is slow.
    ASSERT_TRUE(pumpUntil([&] { return main->status().startsWith("Auto-sort"); }, 120000)) << main->status();

    std::map<std::string, int> groupOf;  // the names sort as the levels rise
    for (const auto* c : present()) groupOf[c->name] = model().bandPosition(c->band);
    ASSERT_EQ(groupOf.size(), 60u);
    int moved = 0;
    test::expectGroupsRiseWithLevel(groupOf, 0, 4);
    ASSERT_EQ(main->currentUndoManager()->getUndoDescription(), "Move samples");
    main->currentUndoManager()->undo();
    for (const auto* c : present()) moved += model().bandPosition(c->band) != groupOf[c->name] ? 1 : 0;
    ASSERT_GT(moved, 1);
    EXPECT_EQ(main->status(), "Auto-sort moved " + juce::String(moved) + " samples");
}

TEST_F(ImportFlowTest, ADroppedGroupTakesEverySampleLocked) {
    main->mount(juce::File(), library(3));
    importAndWait({hit("soft 1.wav", 0.9), hit("soft 2.wav", 0.05)}, 0);
    ASSERT_EQ(present().size(), 2u);
    for (const auto* c : present()) {
        EXPECT_EQ(model().bandPosition(c->band), 0);
        EXPECT_TRUE(c->sortLocked);
    }
    EXPECT_TRUE(main->lastImportReport().startsWith(
        "2 samples imported into Direct / CENTER. All samples placed in Dynamic 1. Complete source audio retained."));
}

TEST_F(ImportFlowTest, PresentSamplesAreNeverMoved) {
    main->mount(juce::File(), library(3));
    importAndWait({hit("first.wav", 0.1)}, 2);
    const std::uint64_t first = present()[0]->uid;
    importAndWait({hit("loud.wav", 0.9, 2), hit("soft.wav", 0.01, 3)});
    EXPECT_EQ(model().bandPosition(model().liveChip(first)->band), 2);
}

TEST_F(ImportFlowTest, ImportKeysFollowTheDefinitionsNotTheirPositions) {
    main->mount(juce::File(), library(1, 2, 2));  // Direct, Room A, Room B
    auto& m = model();
    const juce::File a = hit("a.wav");
    m.filter.channel = 1;  // Room A
    importAndWait({a});
    ASSERT_EQ(present().size(), 1u);
    importAndWait({a});
    EXPECT_TRUE(takeMessage().endsWith("a.wav is already on this page."));
    // Another articulation takes the same file.
    m.filter.articulation = 1;
    importAndWait({a});
    EXPECT_EQ(present().size(), 2u);
    m.filter.articulation = 0;
    // Deleting Direct moves Room A to position 0 and Room B to 1: the file is
    // on Room A's page still, and Room B never had it.
    ASSERT_TRUE(m.deleteDef(true, 0));
    m.filter.channel = 1;
    ASSERT_EQ(m.channels[1].name, "Room B");
    importAndWait({a});
    EXPECT_EQ(present().size(), 3u);
    m.filter.channel = 0;
    importAndWait({a});
    EXPECT_EQ(present().size(), 3u);
    EXPECT_TRUE(takeMessage().endsWith("a.wav is already on this page."));
    // A deleted sample frees its file.
    std::uint64_t onRoomA = 0;
    for (const auto* c : present())
        if (c->channel == 0 && c->articulation == 0) onRoomA = c->uid;
    ASSERT_NE(onRoomA, 0u);
    ASSERT_TRUE(m.runCmd(ui::zovedit::logic::RemoveSamplesCmd::forSamples(m, {onRoomA})));
    importAndWait({a});
    EXPECT_EQ(main->status(), "1 samples imported");
}

TEST_F(ImportFlowTest, AnotherLibraryForgetsTheImportKeys) {
    main->mount(juce::File(), library(2));
    const juce::File a = hit("a.wav");
    importAndWait({a});
    ASSERT_EQ(main->importKeys.size(), 1u);
    // The new library's first sample gets uid 1 again; the old key must not
    // claim it.
    main->mount(juce::File(), library(2));
    EXPECT_TRUE(main->importKeys.empty());
    importAndWait({a});
    EXPECT_EQ(main->status(), "1 samples imported");
}

TEST_F(ImportFlowTest, NoDestinationAsksForOne) {
    main->mount(juce::File(), library(2));
    model().filter.channel = -1;
    main->import({hit("a.wav")}, -1);
    EXPECT_FALSE(main->busy());
    juce::String title;
    EXPECT_EQ(takeMessage(&title), "Select one CHANNEL and one ARTICULATION before importing samples.");
    EXPECT_EQ(title, "Select a destination");
}

TEST_F(ImportFlowTest, NothingWithoutALibraryOrWhileBusy) {
    main->import({hit("a.wav")}, -1);
    EXPECT_FALSE(main->busy());
    main->mount(juce::File(), library(2));
    std::atomic<bool> release{false};
    ASSERT_TRUE(main->startJob(false, "Saving", [&](const std::atomic<bool>&, std::atomic<int>&) {
        while (!release.load()) std::this_thread::yield();
        return WorkerSlot::Completion{};
    }));
    main->import({hit("b.wav")}, -1);
    release.store(true);
    ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    EXPECT_TRUE(present().empty());
}

TEST_F(ImportFlowTest, CancelPartWayAddsNothingAndKeepsTheReport) {
    main->mount(juce::File(), library(2));
    importAndWait({hit("before.wav")});
    const juce::String before = main->lastImportReport();
    std::vector<juce::File> files;
    // Far more than the worker decodes before CANCEL is pressed (the walk
    // stopping part-way is shown by the job's own test).
    for (int i = 0; i < 60; ++i) files.push_back(hit("many " + juce::String(i) + ".wav", 0.5, i + 2, 96000));
    main->import(files, -1);
    ASSERT_TRUE(main->busy());
    EXPECT_TRUE(main->cancelButton.isVisible());
    main->cancelButton.onClick();
    ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    test::pumpMessages(20);
    EXPECT_EQ(main->status(), "Import canceled");
    EXPECT_EQ(present().size(), 1u);
    EXPECT_EQ(main->lastImportReport(), before);
    EXPECT_FALSE(main->cancelButton.isVisible());
    EXPECT_EQ(main->currentUndoManager()->getUndoDescription(), "Import samples");
}

TEST_F(ImportFlowTest, InjectedFileLimitRefusesTheLongFile) {
    main->mount(juce::File(), library(2));
    main->importLimits.maxFileValues = 1000;
    importAndWait({hit("long.wav")});
    EXPECT_TRUE(takeMessage().endsWith(juce::String(core::errcode::withErrorNumber(
        "long.wav is too long to import. A sample can hold up to 256 MB of audio.", 429))));
}

constexpr bool kSanitized = test::kAddressSpaceSanitized;
using test::AddressSpaceLimit;

// A whole mono 16-bit WAV file of `frames` frames of silence, made sparse.
juce::File sparseWav(const juce::File& f, std::uint32_t frames) {
    const std::uint32_t dataBytes = frames * 2;
    std::vector<std::uint8_t> head;
    const auto text = [&](const char* t) { head.insert(head.end(), t, t + 4); };
    const auto le = [&](std::uint32_t v, int width) {
        for (int i = 0; i < width; ++i) head.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    text("RIFF");
    le(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2);          // integer PCM
    le(1, 2);          // mono
    le(48000, 4);
    le(96000, 4);      // bytes a second
    le(2, 2);          // bytes a frame
    le(16, 2);
    text("data");
    le(dataBytes, 4);
    {
        std::ofstream out(f.getFullPathName().toStdString(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    }
    std::filesystem::resize_file(f.getFullPathName().toStdString(), head.size() + dataBytes);
    return f;
}

// Memory that runs out while the files are read stops the import: nothing
// is added, no file is reported as left out (none was at fault), the last
// report stands, and the message says that memory ran out.
TEST_F(ImportFlowTest, MemoryThatRunsOutAddsNothingAndSaysSo) {
    if (kSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    main->mount(juce::File(), library(2));
    importAndWait({hit("before.wav")});
    const juce::String before = main->lastImportReport();
    // The longest file an import takes, whose decode needs 512 MiB.
    const juce::File longest = sparseWav(folder.getChildFile("longest.wav"), 67'108'864);
    {
        AddressSpaceLimit limit(std::uint64_t{256} << 20);
        ASSERT_TRUE(limit.set);
        main->import({hit("small 1.wav", 0.3, 2), longest, hit("small 2.wav", 0.6, 3)}, -1);
        ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    }
    ASSERT_NE(test::waitForAlert(), nullptr);
    EXPECT_EQ(currentAlert()->getAlertType(), juce::MessageBoxIconType::WarningIcon);  // a failure, not a report
    expectStoppedForMemory(1, before);
}

// The job's thread and its workers are given back when the import that
// memory stopped ends: the address space is what it was before, within 1
// MiB. (Stacks the C library kept for threads to come stayed mapped, 8 MiB
// each, and the answer found no room.) The answer goes to the status line
// here, so that no new window's memory counts.
TEST_F(ImportFlowTest, AfterAnImportThatMemoryStoppedItsAddressSpaceIsFreeAgain) {
    if (kSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    fmt::useOneMallocArena();  // as the program does first thing
    main->mount(juce::File(), library(2));
    const std::vector<juce::File> files{hit("small 1.wav", 0.3, 2), sparseWav(folder.getChildFile("longest.wav"), 67'108'864),
                                        hit("small 2.wav", 0.6, 3)};
    main->roomForWindow = [](std::size_t) { return false; };
    // The toolkit's timer thread, which lives as long as the toolkit, is
    // there before the count starts.
    const auto timerThread = [] {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "JUCE Timer") return true;
        }
        return false;
    };
    ASSERT_TRUE(pumpUntil(timerThread));
    const long before = tw6::test::mappedKb();
    {
        AddressSpaceLimit limit(std::uint64_t{256} << 20);
        ASSERT_TRUE(limit.set);
        main->import(files, -1);
        ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
    }
    EXPECT_EQ(main->status(), "Cannot import samples: " + juce::String(core::usertext::makerImportOutOfMemoryText()));
    EXPECT_NEAR(tw6::test::mappedKb(), before, 1024);
}

// An import that could not run (the system gave no thread) or that ended in
// an error nobody foresaw adds nothing, keeps the last report, frees the
// slot and says which: memory, or what the error said.
TEST_F(ImportFlowTest, AnImportWithoutAThreadOrWithAnUnforeseenErrorAddsNothing) {
    main->mount(juce::File(), library(2));
    importAndWait({hit("before.wav")});
    const juce::String before = main->lastImportReport();
    for (const JobStop& c : jobStops(core::usertext::DesktopJob::Import)) {
        SCOPED_TRACE(c.what);
        const StoppedJobs stopped(*main, c);
        main->import({hit("after.wav", 0.3, 2)}, -1);
        ASSERT_TRUE(pumpUntil([&] { return !main->busy(); }));
        EXPECT_FALSE(main->cancelButton.isVisible());
        juce::String title;
        EXPECT_EQ(takeMessage(&title).toStdString(), c.text);
        EXPECT_EQ(title, "Cannot import samples");
        EXPECT_EQ(main->status(), "Cannot import samples: " + juce::String::fromUTF8(c.text.c_str()));
        EXPECT_EQ(present().size(), 1u);
        EXPECT_EQ(main->lastImportReport(), before);
    }
    // With a thread again, the same file imports.
    importAndWait({folder.getChildFile("after.wav")});
    EXPECT_EQ(present().size(), 2u);
}

}  // namespace
}  // namespace tw6::maker
