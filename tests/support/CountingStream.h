// A file's stream that counts what is read through it: the bytes, and the
// reads and moves that fetch them, so that a test can tell a reader looked
// at a file's head and its last bytes and not at the rest.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>

namespace tw6::test {

class CountingStream final : public juce::InputStream {
public:
    explicit CountingStream(const std::string& path) : file_(juce::File(path)) {}
    juce::int64 bytesRead() const { return read_; }
    // Reads and moves to another place: each may cost a system call.
    juce::int64 fetches() const { return reads_ + moves_; }
    juce::int64 getTotalLength() override { return file_.getTotalLength(); }
    bool isExhausted() override { return file_.isExhausted(); }
    juce::int64 getPosition() override { return file_.getPosition(); }
    bool setPosition(juce::int64 at) override {
        if (at != file_.getPosition()) ++moves_;
        return file_.setPosition(at);
    }
    int read(void* out, int bytes) override {
        const int got = file_.read(out, bytes);
        read_ += std::max(0, got);
        ++reads_;
        return got;
    }

private:
    juce::FileInputStream file_;
    juce::int64 read_ = 0;
    juce::int64 reads_ = 0;
    juce::int64 moves_ = 0;
};

}  // namespace tw6::test
