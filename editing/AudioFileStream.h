// AudioFileStream is how the audio reader reaches the bytes of a file: a
// stream of the toolkit's over a source of positioned reads, whose first
// failed read is final. A disk that fails, a drive that is unplugged or a
// share that drops answers a read with an error, and asking again only
// repeats it (a decoder that takes "nothing read" for "try again" would ask
// for ever): after the first failure the stream reads nothing more, says it
// is exhausted so that every decoder stops, and keeps the error, so that
// the caller reports a failing disk rather than a file cut short.
#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw6::maker {

// Where a stream's bytes come from.
class FileBytes {
public:
    virtual ~FileBytes() = default;
    // The file's length in bytes when it was opened.
    virtual std::int64_t length() const = 0;
    // Up to `count` bytes at `offset`: how many (0 at the end), or -1 with
    // errno set when the read failed.
    virtual ssize_t readAt(void* destination, std::size_t count, std::int64_t offset) = 0;
};

class AudioFileStream final : public juce::InputStream {
public:
    explicit AudioFileStream(std::unique_ptr<FileBytes> bytes);

    // The file at `path` (named by bytes, which need not be UTF-8); null when
    // it cannot be opened.
    static std::unique_ptr<AudioFileStream> open(const std::string& path);

    // The errno of the first read that failed; 0 while none has.
    int readError() const { return readError_; }

    juce::int64 getTotalLength() override { return length_; }
    bool isExhausted() override { return readError_ != 0 || position_ >= length_; }
    // As many bytes as asked for, fewer only where the file ends or a read
    // fails (the bytes before the failure are given).
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position_; }
    bool setPosition(juce::int64 newPosition) override;

private:
    // Decoders read a few bytes at a time (a frame header, a page): they are
    // served from this many read at once, as a stdio stream serves them.
    static constexpr std::size_t kBufferBytes = std::size_t{64} << 10;

    std::unique_ptr<FileBytes> bytes_;
    juce::int64 length_ = 0;
    juce::int64 position_ = 0;
    int readError_ = 0;
    std::vector<char> buffer_;  // allocated at the first small read
    juce::int64 bufferStart_ = 0;
    std::size_t bufferBytes_ = 0;
};

}  // namespace tw6::maker
