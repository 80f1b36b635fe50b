// The desktop program's open and Save As of a library, through its main
// component as a user drives it: the open (working copy, editor mounted),
// then the save (audio read from the working copy on the worker, written,
// verified, renamed), with the message loop running throughout so that the
// window answers as it would. Between the two the editor's background
// measurement of the samples it opened is let finish, as it would while the
// user works: a save started at once shares the cores with it.
// bench/open_save.sh times the open and the save beside zovmaker opening
// and saving the same library.
//
// Usage: DesktopSaveBench <library> <target>   (under xvfb-run -a)
// Prints "open_s=<seconds> save_s=<seconds> measure_s=<seconds>
// longest_turn_ms=<milliseconds> status=<status line>": the longest turn
// being the longest the window went without answering during the save.
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/MainComponent.h"
#include "app/ProgramMemory.h"
#include "ui/editor/overlay/ZovEditOverlay.h"

// The program's own allocation functions and memory rules, as in the
// program: the figures are those of the program users run.
#include "format/CAllocationFunctions.h"

namespace {

[[maybe_unused]] const bool kMemoryRules = (tw6::maker::useProgramMemoryRules(), true);

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the message loop until `done` holds, for at most ten minutes;
// whether it holds. `longestTurn` becomes the longest the loop took to come
// round (5 ms when nothing held it up): how long the window went without
// answering.
template <typename Done>
bool runUntil(Done done, double* longestTurn = nullptr) {
    const auto start = Clock::now();
    while (!done() && secondsSince(start) < 600.0) {
        const auto turn = Clock::now();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        if (longestTurn != nullptr) *longestTurn = std::max(*longestTurn, secondsSince(turn));
    }
    return done();
}

// The editor has measured the samples it opened and taken the results.
bool measured(tw6::ui::zovedit::ZovEditOverlay& editor) {
    return editor.hitSortWork == nullptr && editor.analysisSampleStamp == editor.model().sampleGeneration &&
           editor.analysisSourceStamp == editor.viewModel.sourceGeneration;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: DesktopSaveBench <library> <target>\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI toolkit;
    const juce::File library(juce::String::fromUTF8(argv[1]));
    const juce::File target(juce::String::fromUTF8(argv[2]));
    const juce::File settings = juce::File::createTempFile("settings");

    int status = 1;
    {
        tw6::maker::MainComponent::Options options;
        options.settingsFile = settings;
        options.audio = tw6::maker::TestAudio::None;
        tw6::maker::MainComponent main(options);
        main.setSize(1400, 900);

        const auto opening = Clock::now();
        main.openFile(library);
        const auto idle = [&main] { return !main.busy(); };
        const bool opened = runUntil(idle) && main.editor() != nullptr;
        const double openSeconds = secondsSince(opening);

        const auto measuring = Clock::now();
        const bool settled = opened && runUntil([&main] { return measured(*main.editor()); });
        const double measureSeconds = secondsSince(measuring);

        bool saved = false;
        double longestTurn = 0.0;
        const auto saving = Clock::now();
        if (settled) {
            main.write(target, [&saved] { saved = true; });
            runUntil(idle, &longestTurn);
        }
        const double saveSeconds = secondsSince(saving);
        std::printf("open_s=%.3f save_s=%.3f measure_s=%.3f longest_turn_ms=%.0f status=%s\n", openSeconds,
                    saveSeconds, measureSeconds, longestTurn * 1000.0, main.status().toRawUTF8());
        status = saved ? 0 : 1;
    }
    settings.deleteFile();
    return status;
}
