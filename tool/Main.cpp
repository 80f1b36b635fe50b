// zovmaker's entry point: prepares the audio reader and the reader of
// standard input, hands the command line to the dispatcher, prints its one
// reply to standard output and ends with its exit status. Nothing is ever
// written to standard error.
#include "tool/AudioReader.h"
#include "tool/Cli.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kVersion = "1.2.0";

std::string readAllOfStdin() {
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        text.append(buffer, got);
        if (got < sizeof buffer) break;
    }
    return text;
}

int runTool(const std::vector<std::string>& args) {
    // The formats live until the dispatcher and every reader copy are done.
    tw6::maker::cli::AudioFormats formats;
    const tw6::maker::cli::AudioReader reader = formats.reader();
    std::string reply;
    const int status = tw6::maker::cli::runCli(args, reader, kVersion, readAllOfStdin, reply);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return runTool(args);
}
