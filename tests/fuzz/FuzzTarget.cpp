/*
 * Gives each fuzz input a file on disk and ends the process when a check fails; the one folder
 * behind those files is shared by all calls to scratchFile.
 */
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tw6::fuzz {

namespace {

// The process's scratch folder; removed when the process ends normally
// (libFuzzer leaves through exit too when its time is up).
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "tw6-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern holds the real name only afterwards.
        // Testing ec first keeps a failed lookup from making a folder relative to the working
        // directory.
        if (ec || mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "fuzz: cannot make a scratch folder\n");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        // The error_code overload reports failure without throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

void broken(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::fflush(stderr);
    // abort skips static destructors, so the scratch folder stays behind.
    std::abort();
}

std::string scratchFile(const std::string& name, std::span<const std::uint8_t> bytes) {
    static ScratchFolder folder;
    const std::string path = (folder.path() / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Tested after close, which flushes: a failed open, write or flush all show here.
    if (!out) broken(__FILE__, __LINE__, "the scratch file could not be written");
    return path;
}

}  // namespace tw6::fuzz
