// zovmaker's entry point: prepares the audio reader and the reader of
// standard input, hands the command line to the dispatcher, prints its one
// reply to standard output and ends with its exit status. Nothing is ever
// written to standard error.
#include "editing/AudioReader.h"
#include "editing/ScratchFiles.h"
#include "format/AddressSpace.h"
#include "tool/Cli.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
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

// An exception that escapes where nothing may throw ends the process through
// here. Allocation failures still get their reply; anything else keeps the
// ordinary abort. Either way the scratch files go first.
std::string gOutOfMemoryReply;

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
    }
    if (outOfMemory) {
        if (::write(STDOUT_FILENO, gOutOfMemoryReply.data(), gOutOfMemoryReply.size()) < 0) {
            // nothing more can be told
        }
        ::_exit(1);
    }
    std::abort();
}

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
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    tw6::fmt::useOneMallocArena();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return runTool(args);
}
