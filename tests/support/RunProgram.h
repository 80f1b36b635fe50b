// Runs a built program as its users do: a child process with arguments,
// standard input fed from a string, standard output and standard error
// captured, and its exit status.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tw6::test {

struct ProgramRun {
    int status = -1;   // the exit status; 128 + the signal number when killed by one
    std::string out;   // everything written to standard output
    std::string err;   // everything written to standard error
};

// Called on a thread of its own with the child's process id while the child
// runs (to signal it once it shows a sign); joined before the run returns.
using WhileRunning = std::function<void(pid_t)>;

// `workDir` empty: the child runs in the test's working directory.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = {}, const std::string& workDir = {},
                      const WhileRunning& whileRunning = {});

// Where a child's standard output goes when what it writes there is lost:
// the full device (every write fails with ENOSPC), nowhere (the stream is
// closed), or a pipe whose reader has gone before the child started.
enum class LostOutput { FullDevice, Closed, ReaderGone };

// As runProgram, with standard output put where `where` says; `out` stays
// empty.
ProgramRun runProgramLosingOutput(const std::string& program, const std::vector<std::string>& args,
                                  LostOutput where, const std::string& input = {});

// A process id that is certainly free: a child that has ended and been
// collected (-1 when none could be started).
pid_t goneProcess();

// True once the child has ended (it is left for runProgram to collect).
bool childEnded(pid_t pid);

// Waits (up to `timeout`) until `sign` holds while the child runs, then stops
// the child and, if the sign still holds, sends it `sig` and lets it go on:
// the signal then lands while the sign holds. False when the child ended or
// the sign passed first, or the time ran out.
bool signalWhen(pid_t pid, const std::function<bool()>& sign, int sig,
                std::chrono::milliseconds timeout = std::chrono::seconds(120));

}  // namespace tw6::test
