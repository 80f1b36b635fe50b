// Starts the built desktop program as a user would, on the test's X display,
// and ends it with an interrupt, as a terminal's Ctrl+C does.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The program's environment: ours, with its configuration folder and audio
// output replaced. Under the address sanitizer the program's own leak check
// is off: the toolkit loads the X libraries at run time and unloads them at
// exit, and what those libraries never free can then be neither attributed
// nor suppressed. The shell's own objects are leak-checked in process by the
// other tests of this program.
std::vector<std::string> childEnvironment(const juce::File& config) {
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("ZOV_RUDOD_TEST_AUDIO=", 0) == 0) continue;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            asan = entry + ":detect_leaks=0";
            continue;
        }
        env.push_back(entry);
    }
    env.push_back(asan);
    env.push_back("XDG_CONFIG_HOME=" + config.getFullPathName().toStdString());
    env.push_back("ZOV_RUDOD_TEST_AUDIO=paced");
    return env;
}

struct ProgramRun {
    bool stillRunningAfterStart = false;
    int status = -1;  // exit status, 128 + signal when killed
};

// Starts the program, lets it run for `runFor`, interrupts it and waits up to
// 10 s for it to end.
ProgramRun startAndInterrupt(const juce::File& config, std::chrono::milliseconds runFor) {
    ProgramRun run;
    std::vector<std::string> env = childEnvironment(config);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = TW6_ZOV_RUDOD_PATH;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return run;

    std::this_thread::sleep_for(runFor);
    int status = 0;
    run.stillRunningAfterStart = waitpid(pid, &status, WNOHANG) == 0;
    if (!run.stillRunningAfterStart) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }
    kill(pid, SIGINT);
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
}

class ZovRudodProgram : public testing::Test {
protected:
    void SetUp() override {
        config = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("config", "", false);
        ASSERT_TRUE(config.createDirectory());
        settings = config.getChildFile("Fenwright/ZovMaker/ZOV Rudod.settings");
    }
    void TearDown() override { config.deleteRecursively(); }

    juce::File config;
    juce::File settings;
};

TEST_F(ZovRudodProgram, StartsKeepsRunningAndEndsCleanlyOnInterrupt) {
    const ProgramRun run = startAndInterrupt(config, std::chrono::milliseconds(1500));
    EXPECT_TRUE(run.stillRunningAfterStart);
    EXPECT_EQ(run.status, 0);
    // A first run stores nothing: no device was chosen and no setting changed.
    EXPECT_FALSE(settings.exists());
    EXPECT_FALSE(config.getChildFile("Fenwright").exists());
}

TEST_F(ZovRudodProgram, StartRemovesKeysOfEarlierVersions) {
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    ASSERT_TRUE(settings.replaceWithText(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
        "  <VALUE name=\"trimStartDbOnImport\" val=\"-27\"/>\n"
        "  <VALUE name=\"pairRoomsByOrder\" val=\"1\"/>\n"
        "  <VALUE name=\"trimPreRollMs\" val=\"5\"/>\n"
        "</PROPERTIES>\n"));
    const ProgramRun run = startAndInterrupt(config, std::chrono::milliseconds(1500));
    EXPECT_TRUE(run.stillRunningAfterStart);
    EXPECT_EQ(run.status, 0);
    const juce::String text = settings.loadFileAsString();
    EXPECT_FALSE(text.contains("pairRoomsByOrder"));
    EXPECT_FALSE(text.contains("trimPreRollMs"));
    EXPECT_TRUE(text.contains("\"-27\""));  // kept as stored until the user changes it
}

}  // namespace
