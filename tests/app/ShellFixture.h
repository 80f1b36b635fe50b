// The fixtures of the shell's tests: a main component of its own for each
// test, its settings file in a fresh folder under the test's temporary
// folder, and no audio device unless the test asks for the paced one; or
// the program's whole main window around it, for tests that drive the window
// as the window system does.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/Application.h"
#include "app/MainComponent.h"
#include "editing/FailureTexts.h"
#include "ui/GuiTestSupport.h"

namespace tw6::maker {

// The two ways a job stops before its work, for the tests of its answer:
// the system gives it no thread, or it throws an error nobody foresaw.
inline constexpr const char* kUnforeseenError = "the disk went away";
struct JobStop {
    const char* what;
    bool withThread;  // false: no thread is given
    std::string text;  // the text of the job's answer
};

// Both ways `job` stops, with the text the user is shown for each while the
// window shows what `shows` says.
inline std::vector<JobStop> jobStops(core::usertext::DesktopJob job,
                                     core::usertext::WindowShows shows = core::usertext::WindowShows::Library) {
    using namespace core::usertext;
    const std::string outOfMemory = job == DesktopJob::Open     ? outOfMemoryText(MemoryUse::Open)
                                    : job == DesktopJob::Import ? makerImportOutOfMemoryText()
                                                                : makerSaveOutOfMemoryText();
    return {{"no thread", false, outOfMemory},
            {"an unforeseen error", true, makerJobFailedText(job, kUnforeseenError, shows)}};
}

// Makes `main`'s jobs stop as `stop` says while it lives.
class StoppedJobs {
public:
    StoppedJobs(MainComponent& main, const JobStop& stop) : main_(main) {
        if (stop.withThread) {
            main_.setBeforeJob([] { throw std::runtime_error(kUnforeseenError); });
        } else {
            main_.setJobThreadMaker([](std::function<void()>) -> fmt::SizedThread {
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            });
        }
    }
    ~StoppedJobs() {
        main_.setJobThreadMaker(nullptr);
        main_.setBeforeJob(nullptr);
    }
    StoppedJobs(const StoppedJobs&) = delete;
    StoppedJobs& operator=(const StoppedJobs&) = delete;

private:
    MainComponent& main_;
};

class ShellTest : public testing::Test {
protected:
    // `folderName` names the test's folder; `sized` gives the window the
    // size the flows lay the editor out at.
    explicit ShellTest(const char* folderName, bool sized = true) : folderName_(folderName), sized_(sized) {}

    void SetUp() override { start(TestAudio::None); }
    void TearDown() override {
        main.reset();
        // Whatever the component posted on its way out is delivered first.
        tw6::test::pumpMessages(20);
        folder.deleteRecursively();
    }

    // A new main component with the given audio, in a new folder.
    void start(TestAudio audio) {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile(folderName_, "", false);
        ASSERT_TRUE(folder.createDirectory());
        MainComponent::Options options;
        options.settingsFile = folder.getChildFile("ZOV Rudod.settings");
        options.audio = audio;
        main = std::make_unique<MainComponent>(options);
        if (sized_) main->setSize(1400, 900);
    }

    juce::File folder;
    std::unique_ptr<MainComponent> main;

private:
    const char* folderName_;
    bool sized_;
};

class ShellWindowTest : public testing::Test {
public:  // the cases' actions reach in
    explicit ShellWindowTest(const char* folderName) : folderName_(folderName) {}

    void SetUp() override {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile(folderName_, "", false);
        ASSERT_TRUE(folder.createDirectory());
        MainComponent::Options options;
        options.settingsFile = folder.getChildFile("ZOV Rudod.settings");
        options.audio = TestAudio::None;
        window = Application::createMainWindow(options);
        main = window->mainComponent();
    }
    void TearDown() override {
        // A question still open goes unanswered with the window.
        if (auto* modal = juce::Component::getCurrentlyModalComponent()) modal->exitModalState(0);
        tw6::test::pumpMessages(20);
        window.reset();
        tw6::test::pumpMessages(20);
        folder.deleteRecursively();
    }

    juce::File folder;
    std::unique_ptr<Application::Window> window;
    MainComponent* main = nullptr;

private:
    const char* folderName_;
};

// A short decaying hit, different for every seed.
inline std::vector<float> decayingHit(int seed) {
    std::vector<float> out(4410);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(0.8 * std::exp(-static_cast<double>(i) / 600.0) *
                                    std::sin(static_cast<double>(i) * (0.05 + 0.01 * seed)));
    return out;
}

}  // namespace tw6::maker
