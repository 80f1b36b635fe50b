/*
 * Starts a FUSE program that serves a backing folder at a mount point, and counts the entries in
 * its log. The constructor checks what a mount needs, removes the old log, spawns the program and
 * polls until the mount shows; each early return leaves a reason in unavailable_. The destructor
 * unmounts first and then collects the process, and the counting methods read only what the log
 * has gained.
 */
#include "support/FailingMount.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tw6::test {

namespace {

// Far more than a mount takes on a loaded machine.
constexpr std::chrono::seconds kMountLimit{60};

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// A mount point shows another device than its parent folder once mounted.
bool isMounted(const std::filesystem::path& mountPoint) {
    struct stat at {}, parent {};
    if (::stat(mountPoint.c_str(), &at) != 0 || ::stat(mountPoint.parent_path().c_str(), &parent) != 0) return false;
    return at.st_dev != parent.st_dev;
}

int runAndWait(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, and without the retry `status` would still hold its first 0
    // and read as success.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

FailingMount::FailingMount(const std::string& program, const std::filesystem::path& backing,
                           const std::filesystem::path& mountPoint, std::int64_t failFrom, long failFromOpen,
                           FailingMountOptions options)
    : mountPoint_(mountPoint), log_(mountPoint.parent_path() / (mountPoint.filename().string() + "-failures.log")) {
    if (program.empty()) {
        unavailable_ = "the test file system was not built (libfuse 3 was not found)";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        unavailable_ = "/dev/fuse is missing or cannot be opened here";
        return;
    }
    if (!onPath("fusermount3")) {
        unavailable_ = "fusermount3 is not installed";
        return;
    }
    // Each mount counts its own failed reads, whichever mounted there before.
    std::error_code ec;
    std::filesystem::remove(log_, ec);
    std::vector<std::string> args = {program};
    if (options.untyped) args.push_back("--untyped");
    if (options.shared) args.push_back("--shared");
    if (options.goodReads > 0) {
        args.push_back("--good-reads");
        args.push_back(std::to_string(options.goodReads));
    }
    for (std::string a : {backing.string(), mountPoint.string(), std::to_string(failFrom), log_.string(),
                          std::to_string(failFromOpen)})
        args.push_back(std::move(a));
    // The pointers lead into the strings of `args`, which must not grow or change from here until
    // the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        // Tells the destructor that there is no process to end or wait for.
        pid_ = -1;
        unavailable_ = "the test file system could not be started";
        return;
    }
    const auto until = std::chrono::steady_clock::now() + kMountLimit;
    while (!isMounted(mountPoint_)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // This waitpid has already collected the process, so its number may go to another and
            // the destructor must not signal it. The program has to stay in the foreground, or its
            // early end would be taken for a failed mount.
            pid_ = -1;
            unavailable_ = "the test file system could not mount (is FUSE permitted here?)";
            return;
        }
        if (std::chrono::steady_clock::now() > until) {
            // pid_ is kept here, so the destructor still ends the process and waits for it.
            unavailable_ = "the test file system did not mount in time";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    mounted_ = true;
}

FailingMount::~FailingMount() {
    // A file the test left open keeps the mount busy: it is then detached
    // lazily, so that no mount outlives the test.
    if (mounted_ && runAndWait({"fusermount3", "-u", mountPoint_.string()}) != 0)
        runAndWait({"fusermount3", "-u", "-z", mountPoint_.string()});
    if (pid_ > 0) {
        // Unmounted, it ends by itself; where the unmount failed it is ended.
        if (!mounted_ || isMounted(mountPoint_)) ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void FailingMount::countLog() const {
    // Only what was logged since the last count is read: a sweep counts
    // after every one of thousands of reads.
    std::ifstream in(log_);
    // Where there is no log yet, the stream has failed, the loop does not run and the counts stay.
    in.seekg(logRead_);
    // A line without its newline sets eof and is left for the next call, as it may be half
    // written. After "EIO a" with its newline and then "EI", logRead_ is 6, and the rest is read
    // from there once complete.
    for (std::string line; std::getline(in, line) && !in.eof();) {
        failedReads_ += line.rfind("EIO ", 0) == 0 ? 1 : 0;
        createdFiles_ += line.rfind("CREATE ", 0) == 0 ? 1 : 0;
        logRead_ = in.tellg();
    }
}

int FailingMount::failedReads() const {
    // Either getter counts both kinds of line, so calling one does not lose lines for the other.
    countLog();
    return failedReads_;
}

int FailingMount::createdFiles() const {
    countLog();
    return createdFiles_;
}

}  // namespace tw6::test
