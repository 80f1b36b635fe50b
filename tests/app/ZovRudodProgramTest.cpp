// Starts the built desktop program as a user would, on the test's X display,
// and ends it with an interrupt, as a terminal's Ctrl+C does.
#include "support/BuiltPaths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The program's environment: ours, with its configuration folder and audio
// output replaced, its trace off and `extra` added. Under the address sanitizer the program's own leak check
// is off: the toolkit loads the X libraries at run time and unloads them at
// exit, and what those libraries never free can then be neither attributed
// nor suppressed. The shell's own objects are leak-checked in process by the
// other tests of this program.
std::vector<std::string> childEnvironment(const juce::File& config, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("ZOV_RUDOD_", 0) == 0) continue;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            asan = entry + ":detect_leaks=0";
            continue;
        }
        env.push_back(entry);
    }
    env.push_back(asan);
    env.push_back("XDG_CONFIG_HOME=" + config.getFullPathName().toStdString());
    env.push_back("ZOV_RUDOD_TEST_AUDIO=paced");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Runs `args` to its end and gives its exit status (-1 when it cannot start).
int runToEnd(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return exitStatus(status);
}

// True once the process `pid` shows its main window on the display. The
// window maps after the toolkit has set up its message loop and its
// interrupt handler, so from then on an interrupt is a request to quit.
bool mainWindowShown(pid_t pid) {
    return runToEnd({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^ZOV Rudod$"}) == 0;
}

// What a run of the program adds to its start: variables of its
// environment, and a file that takes its standard output and error (ours
// when empty).
struct Launch {
    std::vector<std::string> environment;
    std::string output;
};

// Starts the program with the environment of childEnvironment; its process
// id, or 0 when it could not be started.
pid_t startProgram(const juce::File& config, const Launch& launch) {
    std::vector<std::string> env = childEnvironment(config, launch.environment);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = tw6::test::zovRudodPath();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!launch.output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, launch.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? pid : 0;
}

// Sends `sig` and waits up to 30 s for the program to end: its status, or
// -1 when it had to be killed.
int signalAndCollect(pid_t pid, int sig) {
    using namespace std::chrono;
    kill(pid, sig);
    int status = 0;
    for (const auto until = steady_clock::now() + seconds(30); steady_clock::now() < until;) {
        if (waitpid(pid, &status, WNOHANG) == pid) return exitStatus(status);
        std::this_thread::sleep_for(milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

struct ProgramRun {
    bool signSeen = false;
    int status = -1;  // exit status, 128 + signal when killed; -1 when it had to be killed
};

// Starts the program, waits (up to a generous minute: the sanitizer build on
// a loaded machine starts slowly) for `sign`, sends `sig` and waits for the
// end. A program that ends by itself first is reported as it ended.
ProgramRun startAndSignalWhen(const juce::File& config, const std::function<bool(pid_t)>& sign, int sig,
                              const Launch& launch = {}) {
    using namespace std::chrono;
    ProgramRun run;
    const pid_t pid = startProgram(config, launch);
    if (pid == 0) return run;
    for (const auto until = steady_clock::now() + seconds(60); steady_clock::now() < until;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = exitStatus(status);
            return run;
        }
        if ((run.signSeen = sign(pid))) break;
        std::this_thread::sleep_for(milliseconds(50));
    }
    run.status = signalAndCollect(pid, run.signSeen ? sig : SIGKILL);
    return run;
}

// Interrupts the program, as a terminal's Ctrl+C does, once its window shows.
ProgramRun startAndInterrupt(const juce::File& config, const Launch& launch = {}) {
    return startAndSignalWhen(config, mainWindowShown, SIGINT, launch);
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
    const ProgramRun run = startAndInterrupt(config);
    ASSERT_TRUE(run.signSeen) << "exit status " << run.status;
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
    const ProgramRun run = startAndInterrupt(config);
    ASSERT_TRUE(run.signSeen) << "exit status " << run.status;
    EXPECT_EQ(run.status, 0);
    const juce::String text = settings.loadFileAsString();
    EXPECT_FALSE(text.contains("pairRoomsByOrder"));
    EXPECT_FALSE(text.contains("trimPreRollMs"));
    EXPECT_TRUE(text.contains("\"-27\""));  // kept as stored until the user changes it
}

// At start the program clears the working copies that runs whose process
// has gone (killed outright) left in its own folder, and keeps those of
// running ones; files outside that folder are never its to clear, however
// they are named. SIGTERM ends it at once with the signal's status.
TEST_F(ZovRudodProgram, StartSweepsLeftoversOfRunsThatHaveGoneAndSigtermEndsIt) {
    const juce::File tmp = juce::File::getSpecialLocation(juce::File::tempDirectory);
    const juce::File copies = tmp.getChildFile("zovrudod-" + juce::String(geteuid()));
    ASSERT_TRUE(copies.createDirectory());
    ASSERT_EQ(chmod(copies.getFullPathName().toRawUTF8(), 0700), 0);
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const juce::String dead(gone);
    const juce::File stale = copies.getChildFile("zovrudod-" + dead + "-1f2e.zov");
    const juce::File running = copies.getChildFile("zovrudod-" + juce::String(getpid()) + "-1f2e.zov");
    const juce::File users[] = {
        tmp.getChildFile("zovrudod-" + dead + "-1f2e.zov"),
        tmp.getChildFile("zovrudod-31337-kit.zov"),
        tmp.getChildFile("zovmaker-2024-backup.zov"),
        tmp.getChildFile(".Kit.zov.zovmaker-" + dead + "-7.tmp"),
    };
    ASSERT_TRUE(stale.replaceWithText("left over"));
    ASSERT_TRUE(running.replaceWithText("in use"));
    for (const juce::File& f : users) ASSERT_TRUE(f.replaceWithText("a user's"));
    const ProgramRun run = startAndSignalWhen(config, [&](pid_t) { return !stale.exists(); }, SIGTERM);
    ASSERT_TRUE(run.signSeen) << "exit status " << run.status;
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_TRUE(running.exists());
    for (const juce::File& f : users) EXPECT_EQ(f.loadFileAsString(), "a user's") << f.getFileName();
    running.deleteFile();
    for (const juce::File& f : users) f.deleteFile();
}

// The trace goes to the end of the file ZOV_RUDOD_TRACE_FILE names, which
// wins over ZOV_RUDOD_TRACE=1: nothing of it reaches the program's output,
// where the toolkit writes when it likes (a BEL for its alert sound). A file
// that cannot be opened is said there, and the program runs without a trace.
TEST_F(ZovRudodProgram, TraceGoesToTheEndOfItsOwnFileOrSaysWhyNot) {
    const juce::File dir =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("trace", "", false);
    ASSERT_TRUE(dir.createDirectory());
    const juce::File output = dir.getChildFile("output.log");
    const auto traceLines = [&](const juce::String& text) {
        juce::StringArray lines;
        lines.addLines(text);
        lines.removeEmptyStrings();
        return lines;
    };
    const auto isTraceLine = [](const juce::String& line) {
        return line == "ready" ||
               (line.contains(": ") && line.upToFirstOccurrenceOf(": ", false, false).containsOnly("abcdefghijklmnopqrstuvwxyz "));
    };

    const juce::File trace = dir.getChildFile("trace.log");
    ASSERT_TRUE(trace.replaceWithText("a line before the start\n"));
    const auto ready = [&](pid_t pid) { return mainWindowShown(pid) && trace.loadFileAsString().contains("\nready\n"); };
    const ProgramRun traced = startAndSignalWhen(
        config, ready, SIGINT,
        {{"ZOV_RUDOD_TRACE=1", "ZOV_RUDOD_TRACE_FILE=" + trace.getFullPathName().toStdString()},
         output.getFullPathName().toStdString()});
    ASSERT_TRUE(traced.signSeen) << "exit status " << traced.status << "\n" << output.loadFileAsString();
    EXPECT_EQ(traced.status, 0);
    juce::StringArray lines = traceLines(trace.loadFileAsString());
    ASSERT_GT(lines.size(), 1);
    EXPECT_EQ(lines[0], "a line before the start");
    lines.remove(0);
    for (const juce::String& line : lines) EXPECT_TRUE(isTraceLine(line)) << line;
    for (const juce::String& line : traceLines(output.loadFileAsString())) EXPECT_FALSE(isTraceLine(line)) << line;

    const juce::File unopenable = dir.getChildFile("no such folder/trace.log");
    const ProgramRun untraced = startAndInterrupt(
        config, {{"ZOV_RUDOD_TRACE_FILE=" + unopenable.getFullPathName().toStdString()}, output.getFullPathName().toStdString()});
    ASSERT_TRUE(untraced.signSeen) << "exit status " << untraced.status << "\n" << output.loadFileAsString();
    EXPECT_EQ(untraced.status, 0);
    const juce::String said = output.loadFileAsString();
    EXPECT_TRUE(said.contains("cannot write the trace to " + unopenable.getFullPathName() + ": ")) << said;
    for (const juce::String& line : traceLines(said)) EXPECT_FALSE(isTraceLine(line)) << line;
    dir.deleteRecursively();
}

}  // namespace
