// AudioArena: memory for the decoded audio of many samples held at once, as
// a save of a whole library holds it. Each sample's buffer is a few hundred
// kilobytes, and backing such buffers one small page at a time costs more
// than reading the audio into them: on a virtual machine every fresh page
// is a trip through the host. The arena carves the buffers from large
// blocks that ask for huge pages, so that a library's audio is backed by a
// few hundred pages instead of hundreds of thousands. Where the system gives
// no huge pages the blocks are ordinary memory.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace tw6::fmt {

class AudioArena {
public:
    // Blocks are reserved `blockBytes` at a time; only what is handed out is
    // ever backed with memory.
    explicit AudioArena(std::size_t blockBytes = kDefaultBlockBytes);
    ~AudioArena();
    AudioArena(const AudioArena&) = delete;
    AudioArena& operator=(const AudioArena&) = delete;

    // `bytes` of fresh memory aligned for any audio value, kept until the
    // arena goes (a large buffer backed before it returns, as AudioBytes
    // backs one); nullptr when the system has no memory to give. Safe on
    // several threads at once.
    void* allocate(std::size_t bytes) noexcept;

    // Address space reserved so far, in bytes (backed or not).
    std::size_t reservedBytes() const;

    static constexpr std::size_t kDefaultBlockBytes = std::size_t{256} << 20;

private:
    struct Block {
        void* base = nullptr;
        std::size_t bytes = 0;
    };
    Block reserve(std::size_t bytes) noexcept;

    const std::size_t blockBytes_;
    mutable std::mutex mutex_;
    std::vector<Block> blocks_;  // every mapping, unmapped when the arena goes
    char* next_ = nullptr;       // the free rest of the newest block
    std::size_t left_ = 0;
};

}  // namespace tw6::fmt
