/*
 * Builds exact-length reads out of single pread calls: preadFull repeats preadOnce until the
 * buffer is full, the file ends or the system reports an error.
 */
#include "format/PositionedRead.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tw6::fmt {

ssize_t preadOnce(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    for (;;) {
        ssize_t n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

std::string readFailureText(int error) { return std::string("OS read failure (") + std::strerror(error) + ")"; }

Result<bool> preadFull(int fd, void* buffer, std::size_t count, std::uint64_t fileOffset, int* systemError) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // pread may deliver less than asked: after 100 of 300 bytes, the next call asks for 200 at
        // fileOffset + 100.
        ssize_t n = preadOnce(fd, out + done, count - done, fileOffset + done);
        if (n < 0) {
            // Saved first, because building the message may itself change errno.
            const int error = errno;
            if (systemError != nullptr) *systemError = error;
            return Error(ErrorCode::ReadIo, readFailureText(error));
        }
        if (n == 0) return Result<bool>::success(false);
        done += static_cast<std::size_t>(n);
    }
    return Result<bool>::success(true);
}

}  // namespace tw6::fmt
