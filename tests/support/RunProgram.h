// Runs a built program as its users do: a child process with arguments,
// standard input fed from a string, standard output and standard error
// captured, and its exit status.
#pragma once

#include <string>
#include <vector>

namespace tw6::test {

struct ProgramRun {
    int status = -1;   // the exit status; 128 + the signal number when killed by one
    std::string out;   // everything written to standard output
    std::string err;   // everything written to standard error
};

// `workDir` empty: the child runs in the test's working directory.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = {}, const std::string& workDir = {});

}  // namespace tw6::test
