// Replays inputs through a fuzz target once each, for builds without
// libFuzzer (gcc): the files named on the command line, and every regular file
// of the folders named, in name order. A folder after --optional may be
// absent (it is then noted and passed over); --skip NAME leaves out every
// file of that name. Fails when nothing was replayed.
#include "FuzzTarget.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    std::set<std::string> skipped;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool optional = arg == "--optional";
        if ((arg == "--skip" || optional) && i + 1 >= argc) {
            std::fprintf(stderr, "replay: %s needs a value\n", arg.c_str());
            return 2;
        }
        if (arg == "--skip") {
            skipped.insert(argv[++i]);
            continue;
        }
        const fs::path path = optional ? fs::path(argv[++i]) : fs::path(arg);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(path)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(path, ec)) {
            inputs.push_back(path);
        } else if (optional) {
            std::printf("replay: %s is absent, passed over\n", path.c_str());
        } else {
            std::fprintf(stderr, "replay: no such file or folder: %s\n", path.c_str());
            return 2;
        }
    }
    int replayed = 0;
    for (const fs::path& input : inputs) {
        if (skipped.count(input.filename().string()) != 0) {
            std::printf("replay: %s skipped\n", input.c_str());
            continue;
        }
        std::printf("replay: %s\n", input.c_str());
        std::fflush(stdout);
        const std::vector<std::uint8_t> bytes = readAll(input);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++replayed;
    }
    std::printf("replay: %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
