#include "format/PositionedRead.h"

#include <unistd.h>

#include <cerrno>

namespace tw6::fmt {

ssize_t preadOnce(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    for (;;) {
        ssize_t n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

Result<bool> preadFull(int fd, void* buffer, std::size_t count, std::uint64_t fileOffset) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = preadOnce(fd, out + done, count - done, fileOffset + done);
        if (n < 0) return Error(ErrorCode::ReadIo, "OS read failure");
        if (n == 0) return Result<bool>::success(false);
        done += static_cast<std::size_t>(n);
    }
    return Result<bool>::success(true);
}

}  // namespace tw6::fmt
