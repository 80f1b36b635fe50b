// Finding the directory of a file being opened: the superblock's pointer,
// then the footer's pointer, then a linear scan of the whole file. Failures
// of the sources are ranked so that the most telling one is reported.
#pragma once

#include "format/Container.h"
#include "format/Directory.h"
#include "format/ReaderPolicy.h"
#include "format/Result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tw6::fmt {

// A directory pointer: offset of the DIRC chunk and its framed length.
struct DirPointer {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The outcome of trying one directory pointer. `stop` means the pointer led
// to an intact DIRC chunk whose content was refused: recovery must not go on.
struct DirAttempt {
    bool ok = false;
    bool stop = false;
    Directory directory;
    Error error;
};

// Where the opener found the directory.
enum DirSource : std::uint32_t {
    kDirFromSuperblock = 0,
    kDirFromFooter = 1,
    kDirFromScan = 2,
};

struct DirSearchResult {
    Directory directory;
    std::uint32_t dirSource = 0;
    std::optional<DirPointer> location;          // none when rebuilt from scanned chunks
    std::optional<std::uint64_t> firstScannedSign;  // offset of the first SIGN chunk a scan saw
    std::optional<std::string> warning;
};

DirAttempt attemptDirectory(int fd, std::uint64_t fileSize, const Superblock& superblock, std::uint64_t dirOffset,
                            std::uint64_t dirLength, const Zov6ReaderPolicy& policy);

Result<DirSearchResult> findDirectory(int fd, std::uint64_t fileSize, const Superblock& superblock,
                                      const std::optional<DirPointer>& footerCandidate,
                                      const Zov6ReaderPolicy& policy);

}  // namespace tw6::fmt
