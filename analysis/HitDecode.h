// Hit decoding turns one sample of a library file, zov 6 or legacy, into
// interleaved 32-bit float audio: its playback region for listening, or its
// complete source audio (head and tail) for editing and measuring.
#pragma once

#include "format/AudioPayload.h"
#include "format/Checksums.h"
#include "format/Container.h"
#include "format/Result.h"
#include "format/Zov6Reader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw6::lib {

// Which sample to decode. A positive sampleNumber names the 1-based SMPL row
// (zov 6) or slot (legacy); otherwise the first unmuted sample of
// `articulation` is taken, a negative articulation meaning any, direct
// channel preferred.
struct HitPick {
    std::int32_t articulation = -1;
    std::int32_t sampleNumber = 0;
};

enum class SampleDecodePurpose : std::int32_t {
    Playback = 0,  // the playback region, else the whole audio without the editing checks
    Edit = 1,      // the complete source audio, within the editing budget and proven complete
};

// Frame f, channel c lies at samples[f * channels + c].
struct DecodedHit {
    std::vector<float> samples;
    std::uint32_t channels = 1;
    std::uint32_t rate = 44100;
};

// Audio read by SourceAudioReader::readFloatsInto into memory of the
// caller's.
struct FloatsRead {
    std::span<const float> samples;  // interleaved, as DecodedHit's
    std::uint32_t channels = 1;
    std::uint32_t rate = 44100;
    // The BLAKE2b-128 of the samples as stored (little-endian floats), taken
    // while they were read.
    fmt::Hash128 samplesHash{};
    // The chunk they were read from as the directory lists it, its digests
    // proven against the bytes read, and the head of its payload.
    fmt::ChunkInfo chunk;
    std::array<std::uint8_t, fmt::kAudiHeadBytes> head{};
    // Holds the samples' memory when the reader lent them from its mapping
    // of the file; empty when they lie in memory from the caller.
    std::shared_ptr<const void> lentBy;
};

// Most packed PCM one sample may occupy while decoded: 256 MiB, so that no
// single hit can take the memory an editor and an analysis worker share.
inline constexpr std::uint64_t kEditBudgetBytes = 0x10000000;
// Frames per read of the per-sample audio source during a playback decode.
inline constexpr std::uint32_t kPlaybackReadFrames = 8192;
// Bytes read to tell a zov 6 file from a legacy one: the superblock's start.
inline constexpr std::size_t kSniffBytes = 64;

// Whether the file at `path` is a zov 6 file rather than a legacy one:
// kSniffBytes could be read and they begin with the zov 6 magic. Anything
// else, a file that cannot be read included, goes to the legacy reader.
bool looksLikeZov6(const std::string& path);

// Synchronous and stateless: every call opens the file anew and closes
// everything it opened before it returns. Safe on several threads at once.
// A result is never empty, holds at least one channel and always a whole
// number of frames, also when a playback decode was cut at the budget.
fmt::Result<DecodedHit> decodeHit(const std::string& path, const HitPick& pick, SampleDecodePurpose purpose);

// The complete source audio of the 1-based SMPL row `sampleNumber` of a zov 6
// file the caller holds open: what decodeHit gives for that row with the Edit
// purpose, without opening and checking the file again. For callers that
// decode many samples of one file in a row.
fmt::Result<DecodedHit> decodeSourceAudio(const fmt::Zov6File& file, std::int32_t sampleNumber);

// The complete source audio of many samples of one library file, zov 6 or
// legacy: decode(n) gives exactly what decodeHit(path, {-1, n}, Edit) gives,
// but the file is told apart, opened and checked once, when the reader is
// made, rather than once per sample. A file that cannot be opened makes
// every decode fail as decodeHit would. decode may run on several threads at
// once; the file is held open until the reader goes.
class SourceAudioReader {
public:
    // How the reader may reach a zov 6 file's audio.
    enum class Access {
        Read,  // through reads into memory of its own or the caller's
        // The file is also mapped into memory, and whole float payloads are
        // lent straight from the mapping. Only for a file that nothing else
        // changes while the reader or what it lent lives (a working copy this
        // process made for itself): a mapped file cut short ends the process.
        // A file on a file system not known to be local (see
        // LocalFileSystem.h) is read as with Read.
        Map,
    };

    explicit SourceAudioReader(const std::string& path, Access access = Access::Read);
    ~SourceAudioReader();
    SourceAudioReader(const SourceAudioReader&) = delete;
    SourceAudioReader& operator=(const SourceAudioReader&) = delete;

    fmt::Result<DecodedHit> decode(std::int32_t sampleNumber) const;
    // False when the file could not be opened and checked: every decode then
    // fails as decodeHit would.
    bool opened() const;

    // The audio decode(n) gives, when the sample's audio is stored as one
    // payload of raw 32-bit floats: lent from the mapping when the reader
    // maps its file, else read straight into `allocate(count)` floats
    // (nullptr from it: no memory). Nothing when the sample is stored
    // otherwise or any check fails: decode(n) then gives the audio or says
    // what is wrong. Memory allocated for a read that gave nothing is not
    // used.
    std::optional<FloatsRead> readFloatsInto(std::int32_t sampleNumber,
                                             const std::function<float*(std::size_t)>& allocate) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// The complete source audio of samples of one library file at a time, read
// one by one: decode(path, n) gives exactly what decodeHit(path, {-1, n},
// Edit) gives, but a reader of the file is kept while the file at that path
// stays the one it opened (same file, size, change and modification times),
// so that reading many samples opens and checks the file once rather than
// once per sample. A file that changed or moved is opened anew; a failure
// to open is not kept. Safe on several threads at once.
class KeptSourceReader {
public:
    fmt::Result<DecodedHit> decode(const std::string& path, std::int32_t sampleNumber);
    // Lets the file go.
    void forget();

private:
    struct FileState {
        unsigned long long device = 0, inode = 0;
        long long size = 0, changedNanos = 0, modifiedNanos = 0;
        bool operator==(const FileState&) const = default;
    };
    static std::optional<FileState> stateOf(const std::string& path);

    std::mutex lock;
    std::string path;
    FileState state;
    std::shared_ptr<const SourceAudioReader> reader;
};

namespace decode_detail {

// One audio chunk read whole, proven and decoded to packed PCM.
struct ChunkAudio {
    fmt::AudiHead head;
    std::vector<std::uint8_t> packed;
};

// Nothing when the chunk is missing, fails its proof, is shorter than its
// head, or does not decode; which step failed is not kept. A read or decode
// that ran out of memory throws std::bad_alloc instead: the audio may be
// fine, and the caller must say that memory ran out, not that it is
// unreadable.
std::optional<ChunkAudio> readChunkAudio(const fmt::Zov6File& file, fmt::ChunkType type, std::uint64_t uid);

// floor(size / (bits / 8)) floats; empty for bits below 8.
std::vector<float> floatsFromPacked(std::span<const std::uint8_t> packed, int bits);

}  // namespace decode_detail

}  // namespace tw6::lib
