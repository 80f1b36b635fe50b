// The test file system whose reads fail (tests/fuse/FailingFs.cpp) mounted
// for as long as this lives: the files of a backing folder, shown at a mount
// point, every read that reaches byte N failing with EIO (byte M for a file
// named "fail<M>-..."), and a folder named "faillist-...", a check of a name
// "failstat-..." and an open of a name "failopen-..." failing so; a link
// named "swap<M>-..." is an empty folder for its first M looks; a rename
// that may not replace, which it refuses, onto a name "late-..." finds the
// name taken in the backing folder as it is refused; it may list
// names without their kind, and let other users in. Where it cannot be
// mounted here (no libfuse when built, no /dev/fuse, no fusermount3), it
// says why, and the test skips.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <ios>
#include <string>

namespace tw6::test {

// How the file system shows its files besides the failures.
struct FailingMountOptions {
    bool untyped = false;  // lists names without their kind (DT_UNKNOWN), as many network shares do
    bool shared = false;   // every user may enter, each file's permissions checked as a disk's are (as root)
    long goodReads = 0;    // the first reads of each file that would fail are given whole, this many
};

class FailingMount {
public:
    // Mounts `backing` at `mountPoint` (both folders that exist), waiting
    // for the mount to show; `program` is the built file system's path.
    // A file's reads fail only once it has been opened `failFromOpen`
    // times (its making counts as an open), through every handle from then on.
    FailingMount(const std::string& program, const std::filesystem::path& backing,
                 const std::filesystem::path& mountPoint, std::int64_t failFrom, long failFromOpen = 1,
                 FailingMountOptions options = {});
    // Unmounts and collects the file system's process.
    ~FailingMount();
    FailingMount(const FailingMount&) = delete;
    FailingMount& operator=(const FailingMount&) = delete;

    // Empty once mounted; else why it is not.
    const std::string& unavailable() const { return unavailable_; }
    // The reads that failed so far.
    int failedReads() const;
    // The files made on the mount so far.
    int createdFiles() const;

private:
    std::filesystem::path mountPoint_;
    std::filesystem::path log_;
    mutable std::streamoff logRead_ = 0;  // how far the log has been counted
    mutable int failedReads_ = 0;
    mutable int createdFiles_ = 0;
    // Counts what was logged since the last count.
    void countLog() const;
    pid_t pid_ = -1;
    bool mounted_ = false;
    std::string unavailable_;
};

}  // namespace tw6::test
