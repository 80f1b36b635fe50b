// ReadWatch stands between a file stream and the toolkit's WAV or AIFF
// reader while it reads samples: it notes a read that comes back short (those
// readers fill a data chunk that runs past the end of the file with zeros and
// report success, so a short read is how a cut-off file shows), and it stops
// a reader that keeps asking and getting nothing, which would otherwise loop
// for ever on a file whose frames its buffer cannot take.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace tw6::maker {

// Thrown out of a watched read that makes no progress. Only the toolkit's
// own WAV and AIFF readers, whose code is all C++, may be stopped this way:
// the FLAC, Vorbis and MPEG decoders are C libraries an exception must not
// cross.
struct ReadMadeNoProgress {};

class ReadWatch final : public juce::InputStream {
public:
    // Reads in a row that give no byte before a watched read is stopped. A
    // reader that can never advance asks without end; one past the end of a
    // cut-off file asks until its frame count runs out, but that read has
    // failed already (its first short read said so), and stopping it early
    // changes nothing.
    static constexpr int kMostIdleReads = 1024;

    explicit ReadWatch(std::unique_ptr<juce::InputStream> inner) : inner_(std::move(inner)) {}

    // From here on a short read is noted and idle reads are counted.
    void arm() {
        armed_ = true;
        idleReads_ = 0;
    }
    bool cameShort() const { return cameShort_; }

    juce::int64 getTotalLength() override { return inner_->getTotalLength(); }
    bool isExhausted() override { return inner_->isExhausted(); }
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return inner_->getPosition(); }
    bool setPosition(juce::int64 newPosition) override { return inner_->setPosition(newPosition); }

private:
    std::unique_ptr<juce::InputStream> inner_;
    bool armed_ = false;
    bool cameShort_ = false;
    int idleReads_ = 0;
};

}  // namespace tw6::maker
