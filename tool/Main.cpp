// zovmaker's entry point: prepares the audio reader and the reader of
// standard input, hands the command line to the dispatcher, prints its one
// reply to standard output and ends with its exit status. Nothing is ever
// written to standard error, but the one line that says why standard output
// took no reply (where memory ran out, or the reply's write failed).
#include "editing/AudioReader.h"
#include "editing/ScratchFiles.h"
#include "format/AddressSpace.h"
#include "format/AllocationFaults.h"
#include "format/CAllocationFunctions.h"
#include "tool/Cli.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

const char* const kVersion = "1.2.0";

// Standard input to its end, or one byte past the most a recipe may have:
// an endless input is refused, not held.
std::string readStdinUpToTheRecipeLimit() {
    std::string text;
    char buffer[1 << 16];
    while (text.size() <= tw6::maker::cli::kMaxRecipeBytes) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        text.append(buffer, got);
        if (got < sizeof buffer) break;
    }
    return text;
}

std::string interruptedReply(const std::string& command, const char* signalName) {
    return tw6::maker::cli::stoppedReply(kVersion, command, "interrupted",
                                         std::string("zovmaker was stopped by ") + signalName +
                                             " before it finished. Its working copy and any unfinished save were "
                                             "removed; a library is replaced only by a save that completed.");
}

// The commands that keep files while they run reply when interrupted; the
// others have nothing to tell.
void installCleanup(const std::vector<std::string>& args) {
    tw6::maker::InterruptReplies replies;
    if (!args.empty() && (args[0] == "run" || args[0] == "info")) {
        replies.onInterrupt = interruptedReply(args[0], "SIGINT");
        replies.onTerminate = interruptedReply(args[0], "SIGTERM");
        replies.onHangUp = interruptedReply(args[0], "SIGHUP");
    }
    tw6::maker::installInterruptCleanup(replies);
}

// The test mode that makes the k-th allocation of a run fail, as memory
// running out would (format/AllocationFaults.h): ZOVMAKER_FAIL_ALLOCATION=k,
// counted from the start of main, its own and its job threads'; 0 counts and fails none.
bool gAllocationFaultArmed = false;

// Read without allocating.
void armAllocationFaultFromEnvironment() {
    const char* text = std::getenv("ZOVMAKER_FAIL_ALLOCATION");
    if (text == nullptr) return;
    const char* end = text + std::strlen(text);
    std::uint64_t nth = 0;
    const auto [at, error] = std::from_chars(text, end, nth);
    if (at == text || at != end || error != std::errc()) return;
    tw6::fmt::armAllocationFault({tw6::fmt::FaultPoint::Run, nth});
    tw6::fmt::reachFaultPoint(tw6::fmt::FaultPoint::Run);
    gAllocationFaultArmed = true;
}

// In the test mode only, as the process ends: one line on standard error
// with the allocations counted and whether the chosen one failed, so that a
// test can run every one in turn. Written without allocating.
void reportAllocationFault() {
    if (!gAllocationFaultArmed) return;
    char line[96];
    const std::uint64_t counted = tw6::fmt::allocationsCountedAfterFaultPoint();
    const int n = std::snprintf(line, sizeof line, "zovmaker: %llu allocations counted; %s\n",
                                static_cast<unsigned long long>(counted),
                                tw6::fmt::allocationFaultFired() ? "the chosen one failed" : "none failed");
    if (n > 0) tw6::maker::writeAll(STDERR_FILENO, line, static_cast<std::size_t>(n));
}

// An exception that escapes where nothing may throw ends the process through
// here. Allocation failures still get their reply; anything else keeps the
// ordinary abort. Either way the scratch files go first.
std::string gOutOfMemoryReply;

// The command as main found it, before anything was allocated: a reply made
// where memory ran out at the start names it. Null before main.
const char* gCommand = nullptr;

// Where the runtime had no memory even for the exception that says so, it
// ends the process with no exception at all (its emergency room for them
// could not be set aside either). Under an address-space limit that is
// taken for what it almost always is; without one it stays the abort of a
// fault.
bool underAddressSpaceLimit() {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

using tw6::maker::writeAll;

bool writeAll(int fd, const char* text) { return writeAll(fd, text, std::strlen(text)); }

// The reply for memory that ran out before the prepared one could be made,
// written in pieces that need no memory: the command when it is one of the
// program's own (any other word needs no more than the usage reply). When
// standard output takes no reply, one line goes to standard error and the
// answer is false.
bool writeStartOutOfMemoryReply() {
    // Before main the command is read from what the kernel kept of the
    // command line: its second string.
    static char commandLine[256];
    if (gCommand == nullptr) {
        const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
        const ssize_t got = fd >= 0 ? ::read(fd, commandLine, sizeof commandLine - 1) : -1;
        if (fd >= 0) ::close(fd);
        const std::size_t program = got > 0 ? std::strlen(commandLine) : 0;
        if (got > 0 && static_cast<ssize_t>(program) + 1 < got) gCommand = commandLine + program + 1;
    }
    const char* command = "usage";
    for (const char* known : {"help", "-h", "--help", "version", "--version", "steps", "formats", "info", "run"})
        if (gCommand != nullptr && std::strcmp(gCommand, known) == 0) command = known;
    const bool written = writeAll(STDOUT_FILENO, "{\n  \"ok\": false,\n  \"tool\": \"zovmaker\",\n  \"version\": \"") &&
                         writeAll(STDOUT_FILENO, kVersion) && writeAll(STDOUT_FILENO, "\",\n  \"command\": \"") &&
                         writeAll(STDOUT_FILENO, command) &&
                         writeAll(STDOUT_FILENO, "\",\n  \"error\": \"out_of_memory\",\n  \"message\": \"") &&
                         writeAll(STDOUT_FILENO, tw6::maker::cli::kOutOfMemoryText) && writeAll(STDOUT_FILENO, "\"\n}\n");
    if (!written) writeAll(STDERR_FILENO, "zovmaker: out of memory at its start; nothing was done.\n");
    return written;
}

// Writes the reply to standard output and gives the status to end with. A
// reply that could not be written whole (a full disk, a reader that has
// gone, a closed or failing output) is told by one line on standard error
// with the system's reason, and by its own status: a script must not take a
// run it could not read for one that succeeded. What the command did stands
// (a run's saved library stays saved).
int putReply(const std::string& reply, int status) {
    // A reader that has gone fails the write with EPIPE instead of ending
    // the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
    errno = 0;
    // Where the output is a file on a network share, a write that failed may
    // be told only when the file is closed.
    if (writeAll(STDOUT_FILENO, reply.data(), reply.size()) && (::close(STDOUT_FILENO) == 0 || errno == EINTR))
        return status;
    // Read before the line is built: an allocation may set errno anew.
    const int error = errno;
    const std::string line = std::string("zovmaker: the reply could not be written to standard output: ") +
                             (error != 0 ? std::strerror(error) : "nothing was taken") + ".\n";
    writeAll(STDERR_FILENO, line.data(), line.size());
    return tw6::maker::cli::kReplyNotWrittenStatus;
}

[[noreturn]] void onTerminate() {
    // Several threads may end here at once: the first gives the one reply,
    // and the others wait for it to end the process.
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;) ::pause();
    }
    tw6::maker::removeRememberedScratchFiles();
    bool outOfMemory = false;
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        } catch (...) {
        }
    } else {
        outOfMemory = underAddressSpaceLimit();
    }
    if (outOfMemory) {
        bool written = true;
        if (gOutOfMemoryReply.empty()) {
            written = writeStartOutOfMemoryReply();
        } else if (!writeAll(STDOUT_FILENO, gOutOfMemoryReply.data(), gOutOfMemoryReply.size())) {
            written = false;
            writeAll(STDERR_FILENO, "zovmaker: out of memory; nothing more was done.\n");
        }
        reportAllocationFault();
        // A script must not read a run whose reply it never got as one that
        // failed in the ordinary way.
        ::_exit(written ? 1 : tw6::maker::cli::kReplyNotWrittenStatus);
    }
    std::abort();
}

// Set before any other object of the program is made (the toolkit's, the
// formats' tables), so that a start that cannot allocate still ends here.
struct EarlyTerminateHandler {
    EarlyTerminateHandler() { std::set_terminate(onTerminate); }
};
__attribute__((init_priority(101))) const EarlyTerminateHandler gEarlyTerminateHandler;

int runTool(const std::vector<std::string>& args) {
    installCleanup(args);
    gOutOfMemoryReply = tw6::maker::cli::stoppedReply(kVersion, args.empty() ? std::string("usage") : args[0],
                                                      "out_of_memory", tw6::maker::cli::kOutOfMemoryText);
    std::set_terminate(onTerminate);
    // The formats live until the dispatcher and every reader copy are done.
    tw6::maker::AudioFormats formats;
    const tw6::maker::AudioReader reader = formats.reader();
    std::string reply;
    const int status = tw6::maker::cli::runCli(args, reader, kVersion, readStdinUpToTheRecipeLimit, reply);
    // The run's files are gone by now; an interrupt while the reply is
    // written must not add a second reply to it.
    tw6::maker::installInterruptCleanup({});
    return putReply(reply, status);
}

}  // namespace

int main(int argc, char** argv) {
    armAllocationFaultFromEnvironment();
    gCommand = argc > 1 ? argv[1] : nullptr;
    tw6::fmt::useOneMallocArena();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const int status = runTool(args);
    reportAllocationFault();
    return status;
}
