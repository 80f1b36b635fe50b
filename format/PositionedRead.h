// Positioned reads of an open file descriptor: what the reader, the directory
// search and the payload reads all stand on. Neither moves the file offset,
// so any number of them may read one descriptor at once.
#pragma once

#include "format/Result.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw6::fmt {

// One pread, retried only when a signal interrupted it; any real failure is
// reported to the caller at once (-1 with errno set).
ssize_t preadOnce(int fd, void* buffer, std::size_t count, std::uint64_t offset);

// Positioned read of exactly `count` bytes: true when all were read, false
// when the file ended first. A read the system fails is a ReadIo error that
// names the system's reason; `systemError`, when given, receives its errno.
Result<bool> preadFull(int fd, void* buffer, std::size_t count, std::uint64_t fileOffset,
                       int* systemError = nullptr);

// The message of a read the system failed with `error`: "OS read failure
// (<the system's reason>)".
std::string readFailureText(int error);

}  // namespace tw6::fmt
