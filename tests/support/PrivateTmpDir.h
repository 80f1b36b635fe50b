// Points TMPDIR at a folder for as long as it lives, and puts back what was
// there before: the programs keep their working copies in folders of their
// own in TMPDIR, and a test that counts them needs a folder no other test
// writes to.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace tw6::test {

class PrivateTmpDir {
public:
    explicit PrivateTmpDir(const std::string& folder) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~PrivateTmpDir() {
        if (old_) {
            setenv("TMPDIR", old_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    PrivateTmpDir(const PrivateTmpDir&) = delete;
    PrivateTmpDir& operator=(const PrivateTmpDir&) = delete;

private:
    std::optional<std::string> old_;
};

// A program's own folder for working copies in the temporary folder `tmp`:
// "zovmaker-<uid>" or "zovrudod-<uid>" (by `programPrefix`).
inline std::filesystem::path workingCopyFolderIn(const std::filesystem::path& tmp,
                                                 const std::string& programPrefix = "zovmaker-") {
    return tmp / (programPrefix + std::to_string(::geteuid()));
}

// What runs left in the temporary folder `tmp`: every entry but the
// programs' own working-copy folders, which stay between runs, and every
// entry inside those.
inline std::size_t scratchEntries(const std::filesystem::path& tmp) {
    namespace fs = std::filesystem;
    std::size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
        const bool own = (it->path() == workingCopyFolderIn(tmp, "zovmaker-") ||
                          it->path() == workingCopyFolderIn(tmp, "zovrudod-")) &&
                         it->is_directory() && !it->is_symlink();
        if (!own) {
            ++count;
            continue;
        }
        std::error_code inner;
        for (fs::directory_iterator in(it->path(), inner), stop; !inner && in != stop; in.increment(inner)) ++count;
    }
    return count;
}

}  // namespace tw6::test
