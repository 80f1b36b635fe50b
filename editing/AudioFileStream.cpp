#include "editing/AudioFileStream.h"

#include "editing/LongPaths.h"
#include "format/PositionedRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tw6::maker {

namespace {

class DescriptorBytes final : public FileBytes {
public:
    DescriptorBytes(int fd, std::int64_t length) : fd_(fd), length_(length) {}
    ~DescriptorBytes() override { ::close(fd_); }
    DescriptorBytes(const DescriptorBytes&) = delete;
    DescriptorBytes& operator=(const DescriptorBytes&) = delete;

    std::int64_t length() const override { return length_; }
    ssize_t readAt(void* destination, std::size_t count, std::int64_t offset) override {
        return fmt::preadOnce(fd_, destination, count, static_cast<std::uint64_t>(offset));
    }

private:
    int fd_;
    std::int64_t length_;
};

}  // namespace

AudioFileStream::AudioFileStream(std::unique_ptr<FileBytes> bytes)
    : bytes_(std::move(bytes)), length_(bytes_->length()) {}

std::unique_ptr<AudioFileStream> AudioFileStream::open(const std::string& path) {
    // A file deep in a folder tree has a path longer than the system opens
    // at once; it is opened all the same.
    const int fd = openLongPath(path, O_RDONLY);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The descriptor is closed if the stream cannot be made for want of memory.
    std::unique_ptr<FileBytes> bytes;
    try {
        bytes = std::make_unique<DescriptorBytes>(fd, static_cast<std::int64_t>(info.st_size));
    } catch (...) {
        ::close(fd);
        throw;
    }
    return std::make_unique<AudioFileStream>(std::move(bytes));
}

int AudioFileStream::read(void* destBuffer, int maxBytesToRead) {
    // A read that gives fewer bytes than asked for is not the end of the
    // file (a network or FUSE file system gives what it has, and fails the
    // next read): only a read that gives nothing is.
    auto* out = static_cast<char*>(destBuffer);
    int done = 0;
    while (done < maxBytesToRead) {
        const juce::int64 buffered = bufferStart_ + static_cast<juce::int64>(bufferBytes_) - position_;
        if (position_ >= bufferStart_ && buffered > 0) {
            const int n = static_cast<int>(std::min<juce::int64>(buffered, maxBytesToRead - done));
            std::memcpy(out + done, buffer_.data() + (position_ - bufferStart_), static_cast<std::size_t>(n));
            position_ += n;
            done += n;
            continue;
        }
        if (readError_ != 0) break;
        // What fills a buffer or more is read straight into the caller's.
        const bool direct = maxBytesToRead - done >= static_cast<int>(kBufferBytes);
        if (!direct && buffer_.empty()) buffer_.resize(kBufferBytes);
        char* into = direct ? out + done : buffer_.data();
        const std::size_t want = direct ? static_cast<std::size_t>(maxBytesToRead - done) : kBufferBytes;
        errno = 0;
        const ssize_t got = bytes_->readAt(into, want, position_);
        if (got < 0) {
            // A failure that left no errno is still a failure.
            readError_ = errno != 0 ? errno : EIO;
            break;
        }
        if (got == 0) break;
        if (direct) {
            position_ += got;
            done += static_cast<int>(got);
        } else {
            bufferStart_ = position_;
            bufferBytes_ = static_cast<std::size_t>(got);
        }
    }
    // Decoders that read as fread does (the Ogg one) tell a failed read
    // from the end of the file by errno, as fread's callers do by ferror.
    if (readError_ != 0) errno = readError_;
    return done;
}

bool AudioFileStream::setPosition(juce::int64 newPosition) {
    if (newPosition < 0) return false;
    position_ = newPosition;
    return true;
}

}  // namespace tw6::maker
