// Points TMPDIR at a folder for as long as it lives, and puts back what was
// there before: the tool keeps its working copies in TMPDIR, and a test that
// counts them needs a folder no other test writes to.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace tw6::test
