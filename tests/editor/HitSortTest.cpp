// The editor's background hit analysis and auto-sort: silent runs after an
// open, cache hits after undo and redo, a source file that changed, cancel,
// failures of single samples, sorting in one undo step, the progress card and
// the worker joined by the destructor. The 100 ms poll is driven by hand so
// that every step is deterministic.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "editing/HitAnalysis.h"
#include "editing/NewLibraryModel.h"
#include "editing/SaveFile.h"
#include "editor/EditorFixtures.h"
#include "format/Zov6Reader.h"
#include "ui/GuiTestSupport.h"

namespace tw6::ui::zovedit {
namespace {

using test::currentAlert;

using logic::ZovEditViewModel;

// Five hits from quiet to loud, placed loudest in the first group and
// quietest in the last, so that a sort has to move them.
constexpr double kPeaks[] = {0.9, 0.5, 0.2, 0.05, 0.01};

// A drum hit: 10 ms of silence, then a decaying tone whose first value is
// `peak`; `seed` shifts the tone.
std::vector<float> drumHit(double peak, int seed, std::size_t frames = 22050) {
    std::vector<float> out(frames, 0.0f);
    constexpr std::size_t kOnset = 441;
    for (std::size_t i = kOnset; i < frames; ++i) {
        const double t = static_cast<double>(i - kOnset);
        out[i] = static_cast<float>(peak * std::exp(-t / 2000.0) * std::cos(t * (0.03 + 0.001 * seed)));
    }
    return out;
}

class HitSortTest : public testing::Test {
protected:
    void SetUp() override {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("hitsort", "", false);
        ASSERT_TRUE(folder.createDirectory());
        library = folder.getChildFile("hits.zov");
        writeLibrary();
    }
    void TearDown() override {
        overlay.reset();
        folder.deleteRecursively();
    }

    // A library file of five unmeasured hits over five groups, written the
    // way the program saves.
    void writeLibrary() {
        maker::Setup setup;
        setup.name = "Hits";
        setup.dynamics = 5;
        setup.rooms = 0;
        setup.articulations = 1;
        ZovEditViewModel vm;
        ASSERT_TRUE(vm.openLegacyModel(std::make_shared<const fmt::Zov6Model>(maker::emptyModel(setup, {})), ""));
        for (int i = 0; i < 5; ++i) {
            const std::uint64_t uid = vm.addExtractedSample(
                "hit " + std::to_string(i + 1), drumHit(kPeaks[i], i + 1), 1, 44100, 0.1,
                0, 0, i, lib::hitsort::Measurement{}, false);
            ASSERT_NE(uid, 0u);
        }
        core::usertext::MakerSaveFailure kind{};
        auto e = maker::saveExport(vm, "Hits", &kind);
        ASSERT_TRUE(e.ok()) << static_cast<int>(kind);
        ASSERT_EQ(maker::writeLibraryFile(library.getFullPathName().toStdString(), e->model, e->payloads),
                  maker::SaveFileStage::Saved);
    }

    // The editor on the library file, its poll stopped so the test drives it.
    void openOverlay() {
        ZovEditDeps deps;
        deps.sourcePath = library.getFullPathName().toStdString();
        overlay = std::make_unique<ZovEditOverlay>(std::move(deps));
        overlay->analysisPoll.stopTimer();
        overlay->setSize(1200, 760);
        ASSERT_EQ(overlay->viewModel.openState, ZovEditViewModel::kOpened);
        ASSERT_EQ(overlay->model().liveCount, 5u);
    }

    // A new library without a file whose five hits were imported into its
    // first group: their audio is held in the edit, and nothing of their
    // placement is authored, so a sort spreads them by level.
    void openNewLibrary() {
        maker::Setup setup;
        setup.name = "Imported";
        setup.dynamics = 5;
        setup.rooms = 0;
        setup.articulations = 1;
        overlay = std::make_unique<ZovEditOverlay>(ZovEditDeps{});
        overlay->analysisPoll.stopTimer();
        overlay->setSize(1200, 760);
        auto& vm = overlay->viewModel;
        ASSERT_TRUE(vm.openLegacyModel(std::make_shared<const fmt::Zov6Model>(maker::emptyModel(setup, {})), ""));
        for (int i = 0; i < 5; ++i)
            ASSERT_NE(vm.addExtractedSample("hit " + std::to_string(i + 1), drumHit(kPeaks[i], i + 1), 1, 44100, 0.1, 0,
                                            0, 0, lib::hitsort::Measurement{}, false),
                      0u);
        overlay->rebuildStructure();
    }

    // Waits for the running worker, then lets the poll take its results.
    void finishRun() {
        ASSERT_NE(overlay->hitSortWork, nullptr);
        // A generous bound: the sanitizer build on a loaded machine is slow.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!overlay->hitSortWork->finished.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(overlay->hitSortWork->finished.load());
        overlay->pollAnalysis();
    }

    // A silent run over everything unmeasured, completed.
    void measureAll() {
        overlay->pollAnalysis();  // the stamps start at all ones: a silent run
        finishRun();
        ASSERT_EQ(overlay->hitSortWork, nullptr);
        ASSERT_TRUE(overlay->model().attention.empty());
    }

    std::vector<int> groupPositions() {
        auto& m = overlay->model();
        std::vector<int> out;
        for (std::uint64_t uid : uids()) {
            const auto* chip = m.chipByUid(uid);
            const auto it = std::find(m.bandIds.begin(), m.bandIds.end(), chip->band);
            out.push_back(static_cast<int>(it - m.bandIds.begin()));
        }
        return out;
    }
    std::vector<std::uint64_t> uids() {
        std::vector<std::uint64_t> out;
        for (const auto& [uid, index] : overlay->model().liveIndex) out.push_back(uid);
        std::sort(out.begin(), out.end());
        return out;
    }

    juce::File folder;
    juce::File library;
    std::unique_ptr<ZovEditOverlay> overlay;
};

TEST_F(HitSortTest, OpeningStartsASilentRunThatMeasuresEverySample) {
    openOverlay();
    EXPECT_EQ(overlay->model().attention.size(), 5u);
    overlay->pollAnalysis();
    ASSERT_NE(overlay->hitSortWork, nullptr);
    EXPECT_FALSE(overlay->hitSortWork->sort);
    EXPECT_EQ(overlay->hitSortWork->job.items.size(), 5u);
    EXPECT_EQ(overlay->hitSortWork->job.path, library.getFullPathName().toStdString());
    EXPECT_EQ(overlay->hitSortProgress, nullptr);  // silent: no card
    finishRun();
    EXPECT_EQ(overlay->hitSortWork, nullptr);
    EXPECT_FALSE(overlay->analysisThread.joinable());
    EXPECT_TRUE(overlay->model().attention.empty());
    EXPECT_EQ(overlay->viewModel.measurementCache.size(), 5u);
    EXPECT_EQ(overlay->analysisSampleStamp, overlay->model().sampleGeneration);
    EXPECT_EQ(overlay->analysisSourceStamp, overlay->viewModel.sourceGeneration);
    EXPECT_EQ(currentAlert(), nullptr);  // a silent run reports nothing
    // Nothing changed since: the next tick compares two counters and stops.
    overlay->pollAnalysis();
    EXPECT_EQ(overlay->hitSortWork, nullptr);
    EXPECT_FALSE(overlay->model().hasUnsavedChanges());
}

TEST_F(HitSortTest, UndoAndRedoTakeMeasurementsFromTheCache) {
    openOverlay();
    measureAll();
    auto& m = overlay->model();
    const std::uint64_t uid = uids()[2];
    const auto measured = m.chipByUid(uid)->measurement;
    const auto range = std::make_pair(m.chipByUid(uid)->playbackStart, m.chipByUid(uid)->playbackEnd);

    // A new playback range needs a new measurement: the audio is held in the edit.
    ASSERT_TRUE(m.setSamplePlaybackRange(uid, range.first + 100, range.second));
    ASSERT_EQ(m.attention.count(uid), 1u);
    overlay->pollAnalysis();
    ASSERT_NE(overlay->hitSortWork, nullptr);
    ASSERT_EQ(overlay->hitSortWork->job.items.size(), 1u);
    finishRun();
    EXPECT_TRUE(m.attention.empty());
    EXPECT_EQ(overlay->viewModel.measurementCache.size(), 6u);

    // With the library file gone nothing could be decoded again: undo and
    // redo find every measurement in the cache, without a run.
    ASSERT_TRUE(library.deleteFile());
    overlay->undoManager().undo();
    EXPECT_EQ(m.chipByUid(uid)->playbackStart, range.first);
    overlay->pollAnalysis();
    EXPECT_EQ(overlay->hitSortWork, nullptr);
    EXPECT_TRUE(m.attention.empty());
    EXPECT_EQ(m.chipByUid(uid)->measurement.level, measured.level);
    overlay->undoManager().redo();
    overlay->pollAnalysis();
    EXPECT_EQ(overlay->hitSortWork, nullptr);
    EXPECT_TRUE(m.attention.empty());
    EXPECT_EQ(overlay->viewModel.measurementCache.size(), 6u);
}

TEST_F(HitSortTest, ATouchedSourceFailsItsSamplesButHeldAudioIsStillMeasured) {
    openOverlay();
    auto& vm = overlay->viewModel;
    // One sample with its audio held in the edit.
    const std::uint64_t added = vm.addExtractedSample("held", drumHit(0.3, 9), 1, 44100,
                                                      0.1, 0, 0, 0, lib::hitsort::Measurement{}, false);
    ASSERT_NE(added, 0u);
    auto job = logic::buildHitAnalysisJob(vm);
    ASSERT_EQ(job.items.size(), 6u);
    // The file changes after the job saw it.
    ASSERT_TRUE(library.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::seconds(5)));
    logic::runHitAnalysis(job);
    for (const auto& item : job.items) {
        if (item.uid == added) {
            EXPECT_TRUE(item.failure.empty());
            EXPECT_TRUE(item.measurement.ok);
        } else {
            EXPECT_EQ(item.failure, logic::kAnalysisSourceUnavailable) << item.uid;
        }
    }
    // Results of a job whose file changed are not stored at all.
    EXPECT_EQ(logic::storeHitAnalysis(vm, job), logic::HitAnalysisStore::FileChanged);
    EXPECT_EQ(overlay->model().attention.size(), 6u);
    EXPECT_TRUE(vm.measurementCache.empty());
}

TEST_F(HitSortTest, AFileReplacedUnderTheEditorTellsTheIdentityChanged) {
    openOverlay();
    auto job = logic::buildHitAnalysisJob(overlay->viewModel);
    // Another library under the same name: the uids are there, the audio is not the same.
    juce::File other = folder.getChildFile("other.zov");
    ASSERT_TRUE(library.moveFileTo(other));
    {
        ZovEditViewModel vm;
        ASSERT_TRUE(vm.openFile(other.getFullPathName().toStdString()));
        std::vector<float> louder = drumHit(0.7, 77);
        ASSERT_TRUE(vm.replaceSampleAudio(uids()[0], louder, 1, 44100, 0, 22050));
        core::usertext::MakerSaveFailure kind{};
        auto e = maker::saveExport(vm, "Hits", &kind);
        ASSERT_TRUE(e.ok());
        ASSERT_EQ(maker::writeLibraryFile(library.getFullPathName().toStdString(), e->model, e->payloads),
                  maker::SaveFileStage::Saved);
    }
    logic::runHitAnalysis(job);
    EXPECT_EQ(job.items[0].failure, logic::kAnalysisIdentityChanged);
    // The rows that still match fail on the file's new size and time.
    for (std::size_t i = 1; i < job.items.size(); ++i)
        EXPECT_EQ(job.items[i].failure, logic::kAnalysisSourceUnavailable) << i;
}

TEST_F(HitSortTest, AutoSortWithEverySampleMeasuredSortsAtOnceInOneUndoStep) {
    openNewLibrary();
    measureAll();
    const std::vector<int> before = groupPositions();
    EXPECT_EQ(before, (std::vector<int>{0, 0, 0, 0, 0}));
    const juce::String undoBefore = overlay->undoManager().getUndoDescription();
    EXPECT_TRUE(overlay->hitSortWork == nullptr && overlay->viewModel.source() != nullptr);
    EXPECT_TRUE(overlay->viewModel.source()->path().empty());  // measured without any file
    overlay->startHitAnalysis(true, false);
    EXPECT_EQ(overlay->hitSortWork, nullptr);  // no thread
    EXPECT_FALSE(overlay->analysisThread.joinable());
    EXPECT_EQ(overlay->hitSortProgress, nullptr);  // no card
    const std::vector<int> after = groupPositions();
    EXPECT_NE(after, before);
    // Louder hits never land below quieter ones.
    for (std::size_t i = 1; i < after.size(); ++i) EXPECT_GE(after[i - 1], after[i]) << i;
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), "Move samples");
    overlay->undoManager().undo();
    EXPECT_EQ(groupPositions(), before);
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), undoBefore);
}

TEST_F(HitSortTest, AutoSortMeasuresFirstUnderTheCardThenSorts) {
    openNewLibrary();
    overlay->startHitAnalysis(true, false);
    ASSERT_NE(overlay->hitSortWork, nullptr);
    EXPECT_TRUE(overlay->hitSortWork->sort);
    ASSERT_NE(overlay->hitSortProgress, nullptr);
    auto& card = *overlay->hitSortProgress;
    EXPECT_EQ(card.getParentComponent(), overlay.get());
    EXPECT_EQ(card.getBounds(), juce::Rectangle<int>(410, 314, 380, 132));
    EXPECT_EQ(card.bar.getBounds(), juce::Rectangle<int>(20, 52, 340, 20));
    EXPECT_EQ(card.cancelButton.getBounds(), juce::Rectangle<int>(145, 88, 90, 30));
    EXPECT_EQ(card.cancelButton.getButtonText(), "Cancel");
    EXPECT_EQ(card.cancelButton.variant, 2);
    finishRun();
    EXPECT_EQ(overlay->hitSortProgress, nullptr);
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), "Move samples");
    EXPECT_NE(groupPositions(), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST_F(HitSortTest, AutoSortDuringASilentRunShowsTheCardAndItsEndSorts) {
    openNewLibrary();
    overlay->pollAnalysis();
    ASSERT_NE(overlay->hitSortWork, nullptr);
    EXPECT_EQ(overlay->hitSortProgress, nullptr);
    const auto* run = overlay->hitSortWork.get();
    overlay->startHitAnalysis(true, true);
    EXPECT_EQ(overlay->hitSortWork.get(), run);  // the same run goes on
    EXPECT_TRUE(run->sort);
    EXPECT_TRUE(run->optionHeld);
    EXPECT_NE(overlay->hitSortProgress, nullptr);
    finishRun();
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), "Move samples");
}

TEST_F(HitSortTest, CancelStopsTheRunStoresNothingAndMovesNothing) {
    openOverlay();
    overlay->startHitAnalysis(true, false);
    ASSERT_NE(overlay->hitSortProgress, nullptr);
    auto& button = overlay->hitSortProgress->cancelButton;
    button.triggerClick();
    ASSERT_TRUE(test::pumpUntil([&] { return overlay->hitSortWork->cancel.load(); }));
    EXPECT_FALSE(overlay->hitSortWork->sort);
    EXPECT_EQ(button.getButtonText(), "Canceling");
    EXPECT_FALSE(button.isEnabled());
    // A sort request while the cancelled run stops does nothing.
    overlay->startHitAnalysis(true, false);
    EXPECT_FALSE(overlay->hitSortWork->sort);
    EXPECT_NE(overlay->hitSortProgress, nullptr);  // the card stays until the worker stops
    finishRun();
    EXPECT_EQ(overlay->hitSortProgress, nullptr);
    EXPECT_EQ(overlay->model().attention.size(), 5u);
    EXPECT_TRUE(overlay->viewModel.measurementCache.empty());
    EXPECT_EQ(groupPositions(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(currentAlert(), nullptr);
}

TEST_F(HitSortTest, OneFailingSampleOfFiveIsReportedWhileTheOtherFourAreStored) {
    // The payload of the third sample is damaged on disk.
    {
        auto opened = fmt::Zov6File::open(library.getFullPathName().toStdString(), {});
        ASSERT_TRUE(opened.ok());
        const std::uint64_t audi = opened->model.samples[2].audi_uid;
        std::uint64_t at = 0;
        for (const auto& c : opened->chunks)
            if (c.uid == audi) at = c.offset + c.length / 2;
        ASSERT_NE(at, 0u);
        auto bytes = test::readFile(library.getFullPathName().toStdString());
        for (std::uint64_t i = at; i < at + 16; ++i) bytes[i] ^= 0x55;
        test::writeFile(library.getFullPathName().toStdString(), bytes);
    }
    openOverlay();
    overlay->startHitAnalysis(true, false);
    finishRun();
    auto* alert = test::waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Auto Sort");
    const std::string text = core::usertext::zovEditAnalysisFailedText(1);
    EXPECT_EQ(text.rfind("Could not analyze 1 sample. No samples were moved.", 0), 0u);
    EXPECT_NE(text.find("422"), std::string::npos);
    EXPECT_EQ(alert->getDescription(), juce::String("Auto Sort. ") + text);
    alert->exitModalState(1);
    ASSERT_TRUE(test::pumpUntil([] { return currentAlert() == nullptr; }));
    ASSERT_TRUE(test::runPostedMessages());
    EXPECT_EQ(overlay->model().attention.size(), 1u);
    EXPECT_EQ(overlay->model().attention.count(uids()[2]), 1u);
    EXPECT_EQ(overlay->viewModel.measurementCache.size(), 4u);
    EXPECT_EQ(groupPositions(), (std::vector<int>{0, 1, 2, 3, 4}));  // nothing moved
    // A second AUTO-SORT analyses only the failing sample.
    overlay->startHitAnalysis(true, false);
    ASSERT_NE(overlay->hitSortWork, nullptr);
    EXPECT_EQ(overlay->hitSortWork->job.items.size(), 1u);
    finishRun();
    auto* again = test::waitForAlert();
    ASSERT_NE(again, nullptr);  // the sample still cannot be read
    again->exitModalState(1);
    ASSERT_TRUE(test::pumpUntil([] { return currentAlert() == nullptr; }));
    ASSERT_TRUE(test::runPostedMessages());  // the box goes with its callback
    EXPECT_EQ(core::usertext::zovEditAnalysisFailedText(3).rfind("Could not analyze 3 samples.", 0), 0u);
}

// No thread for the analysis (the system will not give one): a silent run
// ends without a word and measures nothing, an AUTO-SORT moves nothing and
// says why; with a thread again, AUTO-SORT sorts.
TEST_F(HitSortTest, AnAnalysisWithoutAThreadMovesNothingAndSaysSo) {
    openNewLibrary();
    const juce::String undoBefore = overlay->undoManager().getUndoDescription();
    overlay->makeAnalysisThread = [](std::function<void()>) -> fmt::SizedThread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    overlay->pollAnalysis();
    EXPECT_EQ(overlay->hitSortWork, nullptr);
    EXPECT_EQ(currentAlert(), nullptr);
    EXPECT_EQ(overlay->model().attention.size(), 5u);

    overlay->startHitAnalysis(true, false);
    EXPECT_EQ(overlay->hitSortWork, nullptr);
    EXPECT_EQ(overlay->hitSortProgress, nullptr);
    test::expectMessage("Auto Sort", juce::String::fromUTF8(core::usertext::outOfMemoryText(core::usertext::MemoryUse::Analysis).c_str()));
    ASSERT_TRUE(test::runPostedMessages());  // whatever the box's answer set off
    EXPECT_EQ(groupPositions(), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), undoBefore);

    overlay->makeAnalysisThread = nullptr;
    overlay->startHitAnalysis(true, false);
    finishRun();
    EXPECT_EQ(overlay->undoManager().getUndoDescription(), "Move samples");
}

TEST_F(HitSortTest, TheDestructorCancelsAndJoinsTheWorker) {
    openOverlay();
    overlay->startHitAnalysis(true, false);
    const std::shared_ptr<ZovEditOverlay::HitSortWork> work = overlay->hitSortWork;
    ASSERT_NE(work, nullptr);
    overlay.reset();
    EXPECT_TRUE(work->cancel.load());
    EXPECT_TRUE(work->finished.load());  // the worker ended before the overlay went
    EXPECT_EQ(work.use_count(), 1);      // and let go of the run
}

TEST_F(HitSortTest, ANewSourceDuringARunStoresNothingAndStartsAgain) {
    openOverlay();
    overlay->pollAnalysis();
    ASSERT_NE(overlay->hitSortWork, nullptr);
    ++overlay->viewModel.sourceGeneration;  // as dropSources does when another library opens
    finishRun();
    EXPECT_EQ(overlay->model().attention.size(), 5u);
    EXPECT_EQ(overlay->analysisSampleStamp, ~std::uint64_t{0});
    overlay->pollAnalysis();  // the next tick starts a silent run
    EXPECT_NE(overlay->hitSortWork, nullptr);
    finishRun();
}

}  // namespace
}  // namespace tw6::ui::zovedit
