// A file whose reads fail from one byte on, as a failing disk, an unplugged
// drive or a dropped share fails them: a read that reaches the byte gives
// what lies before it, the next one fails with EIO. It counts the reads it
// is asked for, and those asked after one failed.
#pragma once

#include "editing/AudioFileStream.h"
#include "editing/AudioReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tw6::test {

struct ReadCounts {
    int reads = 0;
    int failures = 0;
    int afterFailure = 0;
};

class FailingBytes final : public maker::FileBytes {
public:
    FailingBytes(std::vector<std::uint8_t> bytes, std::int64_t failFrom, ReadCounts& counts)
        : bytes_(std::move(bytes)), failFrom_(failFrom), counts_(counts) {}

    std::int64_t length() const override { return static_cast<std::int64_t>(bytes_.size()); }
    ssize_t readAt(void* destination, std::size_t count, std::int64_t offset) override {
        ++counts_.reads;
        if (counts_.failures > 0) ++counts_.afterFailure;
        const auto size = static_cast<std::int64_t>(bytes_.size());
        if (offset >= size || count == 0) return 0;
        if (offset >= failFrom_) {
            ++counts_.failures;
            errno = EIO;
            return -1;
        }
        const std::int64_t end = std::min({offset + static_cast<std::int64_t>(count), size, failFrom_});
        std::memcpy(destination, bytes_.data() + offset, static_cast<std::size_t>(end - offset));
        return static_cast<ssize_t>(end - offset);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t failFrom_;
    ReadCounts& counts_;
};

// Opens every file as `bytes` whose reads fail from `failFrom` on.
inline maker::AudioFileOpener failingOpener(const std::vector<std::uint8_t>& bytes, const std::int64_t& failFrom,
                                            ReadCounts& counts) {
    return [&bytes, &failFrom, &counts](const std::string&) {
        return std::make_unique<maker::AudioFileStream>(std::make_unique<FailingBytes>(bytes, failFrom, counts));
    };
}

}  // namespace tw6::test
