#include "analysis/HitDecode.h"

#include "analysis/LocalFileSystem.h"

#include "format/AddressSpace.h"
#include "format/Checksums.h"
#include "format/Definitions.h"
#include "format/FlacDecode.h"
#include "format/PayloadCodec.h"
#include "format/PositionedRead.h"
#include "format/Pcm.h"
#include "format/Zov6SampleSource.h"
#include "legacy/LegacyReader.h"
#include "legacy/Zov4BlobDecoder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <variant>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace tw6::lib {

using fmt::ErrorCode;
using fmt::Result;

namespace {

using Decoded = Result<DecodedHit>;

Decoded fail(ErrorCode code, std::string message) { return Decoded(code, std::move(message)); }

// Frame sizes here are at most 4 bytes * 8 channels, so the budget holds at
// least one frame of every valid geometry.
std::uint64_t wholeFramesInBudget(std::uint64_t frameBytes) {
    return frameBytes == 0 ? 0 : kEditBudgetBytes / frameBytes;
}

// ---- zov 6 ----

bool isRoomRow(const fmt::Zov6Model& model, const fmt::SmplEntry& row) {
    if (!row.layer_id || model.mtad.layers.empty()) return false;
    std::optional<std::uint64_t> kind;
    for (const auto& def : model.mtad.layers)  // the last definition with the id decides
        if (def.id == *row.layer_id) kind = def.kind.value_or(fmt::kLayerKindCustom);
    return kind && *kind >= 1 && *kind <= 3;
}

std::optional<std::size_t> chooseRow(const fmt::Zov6Model& model, const HitPick& pick) {
    const auto& rows = model.samples;
    if (pick.sampleNumber >= 1) {
        if (static_cast<std::uint64_t>(pick.sampleNumber) > rows.size()) return std::nullopt;
        return static_cast<std::size_t>(pick.sampleNumber - 1);
    }
    if (rows.empty()) return std::nullopt;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (row.mute.value_or(false)) continue;
        if (pick.articulation >= 0) {
            const std::uint64_t wanted = static_cast<std::uint64_t>(pick.articulation);
            // A row that names no articulation belongs to the first, id 0.
            if (row.articulation_id ? *row.articulation_id == wanted : wanted == 0) return i;
        } else if (!isRoomRow(model, row)) {
            return i;
        }
    }
    return 0;
}

Decoded readPlaybackRegion(const std::string& path, const fmt::SmplEntry& row, std::uint32_t sample) {
    auto opened = fmt::Zov6SampleSource::open(path);
    if (!opened.ok()) return opened.takeError();
    fmt::Zov6SampleSource& source = *opened.value();

    const std::uint64_t total = source.totalFrames(sample);
    const std::uint64_t channels = source.channels(sample);
    const std::uint64_t bits = source.bits(sample);
    const std::uint64_t start = row.playback_start.value_or(0);
    const std::uint64_t end = row.playback_end.value_or(total);
    if (end <= start || end > total || channels == 0)
        return fail(ErrorCode::ModelInvalid, "invalid sample playback bounds");
    const std::uint64_t frameBytes = bits / 8 * channels;
    if (frameBytes == 0) return fail(ErrorCode::ModelInvalid, "invalid sample geometry");
    // A region longer than the budget is cut to its first whole frames.
    const std::uint64_t frames = std::min(end - start, wholeFramesInBudget(frameBytes));
    if (frames == 0) return fail(ErrorCode::ModelInvalid, "empty preview decode");

    DecodedHit hit;
    hit.channels = static_cast<std::uint32_t>(channels);
    hit.rate = source.sampleRate(sample);
    hit.samples.assign(static_cast<std::size_t>(frames * channels), 0.0f);
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(kPlaybackReadFrames));
    std::vector<float*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());

    std::uint64_t position = 0;
    while (position < frames) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames - position, kPlaybackReadFrames));
        const auto got = source.read(sample, start + position, want, pointers);
        if (got.status != stream::TailStatus::Ok || got.frames == 0)
            return fail(ErrorCode::ReadIo, "cannot read sample playback region");
        float* out = hit.samples.data() + position * channels;
        for (std::uint32_t f = 0; f < got.frames; ++f)
            for (std::uint64_t c = 0; c < channels; ++c) *out++ = buffers[c][f];
        position += got.frames;
    }
    return Decoded::success(std::move(hit));
}

// Proves, before anything is decoded, that both payloads of an edit exist
// and fit the budget together, so that a hostile head cannot make the decode
// allocate beyond it. Returns the plain bytes the payloads declare.
// `audiHead` receives the head of the AUDI payload when it was read.
Result<std::uint64_t> precheckEdit(const fmt::Zov6File& file, const fmt::SmplEntry& row,
                                   std::optional<fmt::AudiHead>& audiHead) {
    std::uint64_t counted = 0;
    const auto check = [&](fmt::ChunkType type, std::uint64_t uid) -> Result<fmt::Unit> {
        const fmt::ChunkInfo* chunk = file.findChunk(type, uid);
        if (!chunk) return fmt::Error(ErrorCode::ModelInvalid, "incomplete source audio");
        auto io = file.openPayload(*chunk);
        if (!io.ok()) return io.takeError();
        std::array<std::uint8_t, fmt::kAudiHeadBytes> raw{};
        auto got = io.value().pread(0, raw);
        if (!got.ok()) return got.takeError();
        if (got.value() < raw.size()) return fmt::Error(ErrorCode::ChunkTruncated, "source audio header truncated");
        auto head = fmt::parseAudiHead(raw);
        if (!head.ok()) return head.takeError();
        if (head.value().plain_bytes > kEditBudgetBytes - counted)
            return fmt::Error(ErrorCode::ChunkReadPolicyBytes, "complete source audio exceeds the editing budget");
        counted += head.value().plain_bytes;
        if (type == fmt::chunk::kAudi) audiHead = head.value();
        return fmt::ok();
    };
    if (auto r = check(fmt::chunk::kAudi, row.audi_uid); !r.ok()) return r.takeError();
    if (row.audt_uid)
        if (auto r = check(fmt::chunk::kAudt, *row.audt_uid); !r.ok()) return r.takeError();
    return Result<std::uint64_t>::success(counted);
}

// A file mapped whole into memory, read-only, unmapped when the last holder
// goes.
struct FileMapping {
    std::span<const std::uint8_t> bytes;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    explicit FileMapping(std::span<const std::uint8_t> mapped) : bytes(mapped) {}
    ~FileMapping() {
        if (!bytes.empty()) ::munmap(const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    }

    static std::shared_ptr<const FileMapping> of(int fd, std::uint64_t size) {
        if (fd < 0 || size == 0 || size > std::numeric_limits<std::size_t>::max()) return nullptr;
        // A page that cannot be read ends the process; a read only fails.
        if (!onLocalFileSystem(fd)) return nullptr;
        // A job's mapping leaves the room kept free, as its allocations do;
        // without the room the file is read the other way.
        void* at = MAP_FAILED;
        {
            const fmt::JobMapping room(static_cast<std::size_t>(size));
            if (!room.granted()) return nullptr;
            at = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
        }
        if (at == MAP_FAILED) return nullptr;
        return std::make_shared<const FileMapping>(
            std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(at), static_cast<std::size_t>(size)));
    }
};

// How many floats follow the head in an AUDI payload of `length` bytes, when
// they are whole and no more than the `declared` plain bytes of the sample.
std::optional<std::size_t> wholeFloatCount(std::uint64_t length, std::uint64_t declared) {
    constexpr std::uint64_t kWidth = sizeof(float);
    if (length <= fmt::kAudiHeadBytes || (length - fmt::kAudiHeadBytes) % kWidth != 0 ||
        length - fmt::kAudiHeadBytes > declared)
        return std::nullopt;
    return static_cast<std::size_t>((length - fmt::kAudiHeadBytes) / kWidth);
}

// The head `headBytes` of a whole raw payload of `count` floats, when it
// passes the checks of the general road: the raw codec's, then the editing
// ones.
std::optional<fmt::AudiHead> wholeFloatHead(const std::array<std::uint8_t, fmt::kAudiHeadBytes>& headBytes,
                                            std::size_t count, const fmt::SmplEntry& row, std::uint64_t declared) {
    auto parsed = fmt::parseAudiHead(headBytes);
    if (!parsed.ok()) return std::nullopt;
    const fmt::AudiHead& h = parsed.value();
    constexpr std::uint64_t kWidth = sizeof(float);
    const std::uint64_t bytes = std::uint64_t{count} * kWidth;
    const fmt::PayloadDecodeFn decode = fmt::PayloadCodecRegistry::instance().find(h.codec);
    if (decode == nullptr || !fmt::isIdentityCodec(decode) || h.bits != 32) return std::nullopt;
    if (kWidth * h.frames * h.channels != h.plain_bytes || bytes != h.plain_bytes) return std::nullopt;
    const std::uint64_t frameBytes = kWidth * h.channels;
    if (frameBytes == 0 || (row.frames && bytes / frameBytes != *row.frames) || bytes != declared)
        return std::nullopt;
    return h;
}

// A whole payload of raw 32-bit floats holds the decoded audio byte for
// byte. It is read straight into `allocate(count)` floats and hashed piece
// by piece while in the cache, rather than read, copied out as packed PCM
// and converted. Gives the audio only when every check of the general road
// holds; anything else (a failed check included) is left to that road,
// which reads the payload again and says what is wrong.
std::optional<FloatsRead> readWholeFloatSource(const fmt::Zov6File& file, const fmt::SmplEntry& row,
                                               std::uint64_t declared,
                                               const std::function<float*(std::size_t)>& allocate) {
    const fmt::ChunkInfo* chunk = file.findChunk(fmt::chunk::kAudi, row.audi_uid);
    if (chunk == nullptr) return std::nullopt;
    std::array<std::uint8_t, fmt::kAudiHeadBytes> headBytes{};
    std::span<float> floats;
    fmt::Blake2b128Accum plain;
    const auto read = file.readChunkVerifiedInto(
        *chunk,
        [&](std::uint64_t length) -> Result<fmt::PayloadTarget> {
            const auto count = wholeFloatCount(length, declared);
            if (!count) return fmt::Error(ErrorCode::ModelInvalid, "not a payload of whole floats");
            float* memory = allocate(*count);
            if (memory == nullptr)
                return fmt::Error(ErrorCode::AllocationFailed, "not enough memory to read zov chunk");
            floats = {memory, *count};
            const std::span<std::uint8_t> rest(reinterpret_cast<std::uint8_t*>(memory), *count * sizeof(float));
            return Result<fmt::PayloadTarget>::success(fmt::PayloadTarget{headBytes, rest});
        },
        [&](std::span<const std::uint8_t> piece) { plain.feed(piece); });
    if (!read.ok()) return std::nullopt;
    const auto h = wholeFloatHead(headBytes, floats.size(), row, declared);
    if (!h) return std::nullopt;
    return FloatsRead{floats, h->channels, h->sample_rate, plain.finish(), *chunk, headBytes, nullptr};
}

// The same, lent from the file mapped whole at `mapping`: nothing is copied.
std::optional<FloatsRead> lendWholeFloatSource(const fmt::Zov6File& file, const fmt::SmplEntry& row,
                                               std::uint64_t declared,
                                               const std::shared_ptr<const FileMapping>& mapping) {
    const fmt::ChunkInfo* chunk = file.findChunk(fmt::chunk::kAudi, row.audi_uid);
    if (chunk == nullptr) return std::nullopt;
    const auto count = wholeFloatCount(chunk->length, declared);
    if (!count) return std::nullopt;
    fmt::Blake2b128Accum plain;
    const auto verified = file.verifyMappedChunk(*chunk, mapping->bytes, fmt::kAudiHeadBytes,
                                                 [&](std::span<const std::uint8_t> piece) { plain.feed(piece); });
    if (!verified.ok()) return std::nullopt;
    const std::uint8_t* payload = mapping->bytes.data() + chunk->offset + fmt::kChunkHeaderBytes;
    const std::uint8_t* codec = payload + fmt::kAudiHeadBytes;
    // Chunks lie on 16-byte boundaries, so the floats always lie on 8; a
    // file that places a chunk elsewhere is read the long way.
    if (reinterpret_cast<std::uintptr_t>(codec) % alignof(float) != 0) return std::nullopt;
    std::array<std::uint8_t, fmt::kAudiHeadBytes> headBytes{};
    std::copy_n(payload, headBytes.size(), headBytes.begin());
    const auto h = wholeFloatHead(headBytes, *count, row, declared);
    if (!h) return std::nullopt;
    const std::span<const float> floats(reinterpret_cast<const float*>(codec), *count);
    return FloatsRead{floats, h->channels, h->sample_rate, plain.finish(), *chunk, headBytes, mapping};
}

// The head of the AUDI payload says whether readWholeFloatSource may take
// the sample.
bool wholeFloatPayload(const fmt::SmplEntry& row, const std::optional<fmt::AudiHead>& audiHead) {
    return !row.audt_uid && audiHead && audiHead->codec == fmt::kCodecRawPcm && audiHead->bits == 32 &&
           audiHead->plain_bytes > 0;
}

Decoded readCompleteSource(const fmt::Zov6File& file, const fmt::SmplEntry& row, SampleDecodePurpose purpose) {
    const bool edit = purpose == SampleDecodePurpose::Edit;
    std::uint64_t declared = 0;
    if (edit) {
        std::optional<fmt::AudiHead> audiHead;
        auto counted = precheckEdit(file, row, audiHead);
        if (!counted.ok()) return counted.takeError();
        declared = counted.value();
        if (wholeFloatPayload(row, audiHead)) {
            DecodedHit hit;
            // Without memory for the floats the general road is taken, and
            // fails as it always did.
            const auto into = [&](std::size_t count) -> float* {
                try {
                    hit.samples.resize(count);
                } catch (const std::bad_alloc&) {
                    return nullptr;
                } catch (const std::length_error&) {
                    return nullptr;
                }
                return hit.samples.data();
            };
            if (const auto read = readWholeFloatSource(file, row, declared, into)) {
                hit.channels = read->channels;
                hit.rate = read->rate;
                return Decoded::success(std::move(hit));
            }
        }
    }

    auto head = decode_detail::readChunkAudio(file, fmt::chunk::kAudi, row.audi_uid);
    if (!head) return fail(ErrorCode::ModelInvalid, "AUDI payload unreadable");
    const fmt::AudiHead& h = head->head;
    std::vector<std::uint8_t> packed = std::move(head->packed);
    if (edit && packed.size() > kEditBudgetBytes)
        return fail(ErrorCode::ChunkReadPolicyBytes, "complete source audio exceeds the editing budget");

    if (row.audt_uid && packed.size() < kEditBudgetBytes) {
        auto tail = decode_detail::readChunkAudio(file, fmt::chunk::kAudt, *row.audt_uid);
        if (!tail) {
            if (edit) return fail(ErrorCode::ReadIo, "complete source tail is unreadable");
        } else {
            const fmt::AudiHead& t = tail->head;
            bool fits = t.bits == h.bits && t.channels == h.channels;
            if (edit) fits = fits && t.sample_rate == h.sample_rate && t.first_frame == h.frames;
            if (fits) {
                packed.insert(packed.end(), tail->packed.begin(), tail->packed.end());
            } else if (edit) {
                return fail(ErrorCode::ModelInvalid, "source tail geometry mismatch");
            }
        }
    }

    const std::uint64_t frameBytes = std::uint64_t{h.bits} / 8 * h.channels;
    if (!edit) {
        // Cut at a frame boundary: a partial frame would shift every channel
        // of whatever a caller appended after it.
        const std::uint64_t keep = wholeFramesInBudget(frameBytes) * frameBytes;
        if (packed.size() > keep) packed.resize(static_cast<std::size_t>(keep));
    } else {
        if (packed.size() > kEditBudgetBytes)
            return fail(ErrorCode::ChunkReadPolicyBytes, "complete source audio exceeds the editing budget");
        if (frameBytes == 0 || (row.frames && packed.size() / frameBytes != *row.frames) ||
            packed.size() != declared)
            return fail(ErrorCode::ModelInvalid, "incomplete source audio");
    }

    DecodedHit hit;
    hit.samples = decode_detail::floatsFromPacked(packed, h.bits);
    hit.channels = h.channels;
    hit.rate = h.sample_rate;
    return Decoded::success(std::move(hit));
}

Decoded decodeZov6(const std::string& path, const HitPick& pick, SampleDecodePurpose purpose) {
    fmt::registerFlacCodec();
    auto opened = fmt::Zov6File::open(path);
    if (!opened.ok()) return opened.takeError();
    const fmt::Zov6File& file = opened.value();
    const auto chosen = chooseRow(file.model, pick);
    if (!chosen) return fail(ErrorCode::ModelInvalid, "zov has no such sample");
    const fmt::SmplEntry& row = file.model.samples[*chosen];

    if (purpose == SampleDecodePurpose::Playback && (row.playback_start || row.playback_end)) {
        // The row is copied: the sample source opens the file on its own.
        const fmt::SmplEntry rowCopy = row;
        opened = fmt::Error{};  // close this descriptor before the source opens its own
        return readPlaybackRegion(path, rowCopy, static_cast<std::uint32_t>(*chosen));
    }
    return readCompleteSource(file, row, purpose);
}

// ---- legacy ----

std::size_t chooseSlot(const zov::LegacyInstrument& in, const HitPick& pick, bool& found) {
    const std::int64_t count = in.sampleCount;
    found = true;
    if (pick.sampleNumber >= 1) {
        if (pick.sampleNumber > count) found = false;
        return static_cast<std::size_t>(pick.sampleNumber - 1);
    }
    if (count <= 0) {
        found = false;
        return 0;
    }
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= in.mute.size() || in.mute[i] != 0) continue;
        if (pick.articulation >= 0) {
            if (i < in.articulation.size() && in.articulation[i] == pick.articulation) return i;
        } else if (i < in.roomIndex.size() && in.roomIndex[i] == 0) {
            return i;
        }
    }
    return 0;
}

// Reads up to `count` bytes at `offset`: fewer only where the file ends.
// A read that fails gives the system's reason instead: a failing disk is not
// a file cut short, and asking again would only fail again.
std::variant<std::size_t, std::string> readAt(int fd, std::uint8_t* buffer, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = fmt::preadOnce(fd, buffer + done, count - done, offset + done);
        if (got < 0) {
            const int error = errno;  // before the text allocates
            return std::string("read failed: ") + std::strerror(error);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Reads and converts one slot; every failure is left in `error`.
zov::DecodedSample decodeLegacySlot(int fd, const zov::LegacyInstrument& in, std::size_t slot,
                                    const zov::Zov4BlobDecoder& decoder) {
    zov::DecodedSample out;
    if (slot >= in.payloadOffset.size()) {
        out.error = "sample index out of range";
        return out;
    }
    const int bits = in.bits[slot];
    if (bits != 16 && bits != 24 && bits != 32) {
        out.error = "unsupported bit depth";
        return out;
    }
    const std::uint64_t values = in.length[slot] < 0 ? 0 : static_cast<std::uint64_t>(in.length[slot]);
    const bool stereo = in.stereo[slot] != 0;
    // Positioned reads: several slots of one descriptor may be decoded at
    // once. An offset past the end of the file reads nothing, as a seek
    // there followed by a read would.
    const auto seekTo = [&](std::uint64_t offset) {
        return offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    };

    std::vector<std::uint8_t> pcm;
    if (in.codec[slot] == 1) {
        if (!seekTo(in.payloadOffset[slot])) {
            out.error = "seek failed";
            return out;
        }
        std::vector<std::uint8_t> stored(static_cast<std::size_t>(in.payloadBytes[slot]));
        const auto got = readAt(fd, stored.data(), stored.size(), in.payloadOffset[slot]);
        if (const auto* reason = std::get_if<std::string>(&got)) {
            out.error = *reason;
            return out;
        }
        if (std::get<std::size_t>(got) != stored.size()) {
            out.error = "short read of v4 FLAC payload";
            return out;
        }
        zov::Zov4Blob blob;
        blob.data = stored.data();
        blob.size = stored.size();
        blob.bits = bits;
        blob.channels = stereo ? 2 : 1;
        blob.sampleRate = in.sampleRate[slot];
        blob.length = static_cast<std::int64_t>(values);
        blob.crc32 = in.crc32[slot];
        blob.sampleNumber = static_cast<std::int32_t>(slot + 1);
        zov::Zov4DecodeOut decoded = decoder(blob);
        if (!decoded.error.empty()) {
            out.error = std::move(decoded.error);
            return out;
        }
        if (decoded.pcm.size() != in.rawBytes[slot]) {
            out.error = "v4 decode produced " + std::to_string(decoded.pcm.size()) + " bytes, expected " +
                        std::to_string(in.rawBytes[slot]);
            return out;
        }
        pcm = std::move(decoded.pcm);
    } else if (in.rawBytes[slot] != 0) {
        if (!seekTo(in.payloadOffset[slot])) {
            out.error = "seek failed";
            return out;
        }
        // A truncated file of the 3.x layouts keeps what exists; the missing
        // end reads as silence, as it always played.
        pcm.resize(static_cast<std::size_t>(in.rawBytes[slot]));
        const auto got = readAt(fd, pcm.data(), pcm.size(), in.payloadOffset[slot]);
        if (const auto* reason = std::get_if<std::string>(&got)) {
            out.error = *reason;
            return out;
        }
        pcm.resize(std::get<std::size_t>(got));
    }

    std::vector<float> all(static_cast<std::size_t>(values), 0.0f);
    zov::decodePcm(pcm.data(), pcm.size(), bits, all.size(), all.data());
    if (stereo) {
        const std::size_t frames = all.size() / 2;
        out.channels.assign(2, std::vector<float>(frames));
        for (std::size_t i = 0; i < frames; ++i) {
            out.channels[0][i] = all[2 * i];
            out.channels[1][i] = all[2 * i + 1];
        }
    } else {
        out.channels.push_back(std::move(all));
    }
    return out;
}

// A legacy file read and checked once, with a descriptor open for its slots.
struct LegacySource {
    zov::Zov4BlobDecoder decoder = fmt::makeZov4FlacBlobDecoder();
    zov::LegacyReadResult read;
    std::string path;
    int fd = -1;

    LegacySource() = default;
    LegacySource(const LegacySource&) = delete;
    LegacySource& operator=(const LegacySource&) = delete;
    ~LegacySource() {
        if (fd >= 0) ::close(fd);
    }

    // Nothing on success, else the failure every decode of this file gives.
    std::optional<fmt::Error> open(const std::string& file) {
        path = file;
        zov::LegacyReadOptions options;
        options.computeNativePeaks = false;
        options.decoder = &decoder;
        options.nativePeaks = nullptr;
        read = zov::readLegacyZov(path, options);
        if (!read.file) {
            if (read.refusal == zov::kLegacyOutOfMemory) return fmt::Error(ErrorCode::AllocationFailed, read.refusal);
            return fmt::Error(ErrorCode::ModelInvalid, read.refusal);
        }
        return std::nullopt;
    }

    Decoded decode(const HitPick& pick) const {
        const zov::LegacyInstrument& in = read.file->instrument;
        bool found = true;
        const std::size_t slot = chooseSlot(in, pick, found);
        if (!found) return fail(ErrorCode::ModelInvalid, "zov has no such sample");
        // Without a held descriptor (a decode by path, or a reader that
        // could not open one) the file is opened for this slot alone, and a
        // file that cannot be opened fails the slot.
        struct OwnDescriptor {
            int fd = -1;
            ~OwnDescriptor() {
                if (fd >= 0) ::close(fd);
            }
        } own;
        int use = fd;
        if (use < 0) {
            own.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (own.fd < 0) return fail(ErrorCode::ReadIo, "cannot open '" + path + "'");
            use = own.fd;
        }
        const zov::DecodedSample sample = decodeLegacySlot(use, in, slot, decoder);
        if (!sample.error.empty()) return fail(ErrorCode::ModelInvalid, sample.error);

        DecodedHit hit;
        const std::int32_t rate = in.sampleRate[slot];
        hit.rate = rate > 0 ? static_cast<std::uint32_t>(rate) : 44100;
        hit.channels = static_cast<std::uint32_t>(sample.channels.size());
        const std::size_t frames = sample.channels.empty() ? 0 : sample.channels[0].size();
        hit.samples.resize(frames * sample.channels.size());
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < sample.channels.size(); ++c)
                hit.samples[f * sample.channels.size() + c] = sample.channels[c][f];
        return Decoded::success(std::move(hit));
    }
};

Decoded decodeLegacy(const std::string& path, const HitPick& pick) {
    LegacySource source;
    if (auto refused = source.open(path)) return std::move(*refused);
    return source.decode(pick);
}

// What every decode gives beside its own checks: a result with audio.
Decoded checkedDecode(Decoded result) {
    if (!result.ok()) return result;
    const DecodedHit& hit = result.value();
    if (hit.samples.empty() || hit.channels < 1) return fail(ErrorCode::ModelInvalid, "empty preview decode");
    return result;
}

Decoded outOfMemory() { return fail(ErrorCode::AllocationFailed, "not enough memory to decode the sample"); }
Decoded tooLarge() { return fail(ErrorCode::AllocationFailed, "the sample is too large to decode on this machine"); }

// What the first bytes of a file say it is; a read of them that failed says
// nothing, and ends the decode with the read's reason rather than offering
// the file to the legacy reader to fail on again.
struct Sniffed {
    bool zov6 = false;
    int readError = 0;
};

// Read through the system's calls, which allocate nothing: a C library
// stream allocates itself as it opens, and one that found no memory would
// send a zov 6 library to the legacy reader, to be refused as no library.
Sniffed sniff(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::array<std::uint8_t, kSniffBytes> head{};
    int readError = 0;
    const auto whole = fmt::preadFull(fd, head.data(), head.size(), 0, &readError);
    ::close(fd);
    if (!whole.ok()) return {false, readError != 0 ? readError : EIO};
    // The line-ending and end-of-file bytes of the magic show a file mangled
    // by a text-mode transfer.
    return {whole.value() && std::equal(fmt::kSuperblockMagic.begin(), fmt::kSuperblockMagic.end(), head.begin()), 0};
}

fmt::Error readFailed(int error) { return fmt::Error(ErrorCode::ReadIo, std::string("file read failed: ") + std::strerror(error)); }

Decoded decodeAny(const std::string& path, const HitPick& pick, SampleDecodePurpose purpose) {
    const Sniffed kind = sniff(path);
    if (kind.readError != 0) return readFailed(kind.readError);
    return checkedDecode(kind.zov6 ? decodeZov6(path, pick, purpose) : decodeLegacy(path, pick));
}

}  // namespace

bool looksLikeZov6(const std::string& path) { return sniff(path).zov6; }

Decoded decodeHit(const std::string& path, const HitPick& pick, SampleDecodePurpose purpose) {
    // A hit of hundreds of megabytes may not find the memory; that must reach
    // the caller (often a worker thread) as a failure, not end the program.
    try {
        return decodeAny(path, pick, purpose);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    } catch (const std::length_error&) {
        return tooLarge();
    }
}

struct SourceAudioReader::State {
    std::optional<fmt::Error> failure;  // what every decode gives
    std::optional<fmt::Zov6File> zov6;
    std::unique_ptr<LegacySource> legacy;
    std::shared_ptr<const FileMapping> mapping;  // with Access::Map, when the system allowed it
};

SourceAudioReader::SourceAudioReader(const std::string& path, Access access) : state(std::make_unique<State>()) {
    // What decodeHit does on every call, done once: tell the kind, then open
    // and check the whole file.
    try {
        const Sniffed kind = sniff(path);
        if (kind.readError != 0) {
            state->failure = readFailed(kind.readError);
        } else if (kind.zov6) {
            fmt::registerFlacCodec();
            auto opened = fmt::Zov6File::open(path);
            if (!opened.ok()) {
                state->failure = opened.takeError();
            } else {
                state->zov6.emplace(std::move(opened.value()));
                // Without a mapping every read goes the long way.
                if (access == Access::Map) state->mapping = FileMapping::of(state->zov6->fd, state->zov6->size);
            }
        } else {
            auto legacy = std::make_unique<LegacySource>();
            if (auto refused = legacy->open(path)) {
                state->failure = std::move(*refused);
            } else {
                legacy->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                state->legacy = std::move(legacy);
            }
        }
    } catch (const std::bad_alloc&) {
        state->failure = outOfMemory().takeError();
    } catch (const std::length_error&) {
        state->failure = tooLarge().takeError();
    }
}

SourceAudioReader::~SourceAudioReader() = default;

Decoded SourceAudioReader::decode(std::int32_t sampleNumber) const {
    if (state->failure) return *state->failure;
    const HitPick pick{-1, sampleNumber};
    try {
        if (state->legacy) return checkedDecode(state->legacy->decode(pick));
        const fmt::Zov6File& file = *state->zov6;
        const auto chosen = chooseRow(file.model, pick);
        if (!chosen) return fail(ErrorCode::ModelInvalid, "zov has no such sample");
        return checkedDecode(readCompleteSource(file, file.model.samples[*chosen], SampleDecodePurpose::Edit));
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    } catch (const std::length_error&) {
        return tooLarge();
    }
}

bool SourceAudioReader::opened() const { return !state->failure; }

std::optional<KeptSourceReader::FileState> KeptSourceReader::stateOf(const std::string& path) {
    struct ::stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto nanos = [](const ::timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
    return FileState{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                     static_cast<long long>(st.st_size), nanos(st.st_ctim), nanos(st.st_mtim)};
}

Decoded KeptSourceReader::decode(const std::string& wanted, std::int32_t sampleNumber) {
    const auto now = stateOf(wanted);
    if (!now) return decodeHit(wanted, {-1, sampleNumber}, SampleDecodePurpose::Edit);
    std::shared_ptr<const SourceAudioReader> use;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (reader && path == wanted && state == *now) use = reader;
    }
    if (!use) {
        std::shared_ptr<const SourceAudioReader> made;
        try {
            made = std::make_shared<const SourceAudioReader>(wanted);
        } catch (const std::bad_alloc&) {
            return outOfMemory();
        }
        // Kept only when the file opened is, as far as can be told, the one
        // examined before: one that changed meanwhile serves this sample
        // only, and a failure to open is not remembered.
        if (!made->opened() || stateOf(wanted) != now) return made->decode(sampleNumber);
        std::lock_guard<std::mutex> hold(lock);
        path = wanted;
        state = *now;
        reader = made;
        use = std::move(made);
    }
    return use->decode(sampleNumber);
}

void KeptSourceReader::forget() {
    std::shared_ptr<const SourceAudioReader> gone;
    std::lock_guard<std::mutex> hold(lock);
    gone = std::move(reader);
    path.clear();
}

std::optional<FloatsRead> SourceAudioReader::readFloatsInto(std::int32_t sampleNumber,
                                                           const std::function<float*(std::size_t)>& allocate) const {
    if (state->failure || !state->zov6) return std::nullopt;
    try {
        const fmt::Zov6File& file = *state->zov6;
        const auto chosen = chooseRow(file.model, {-1, sampleNumber});
        if (!chosen) return std::nullopt;
        const fmt::SmplEntry& row = file.model.samples[*chosen];
        std::optional<fmt::AudiHead> audiHead;
        auto counted = precheckEdit(file, row, audiHead);
        if (!counted.ok() || !wholeFloatPayload(row, audiHead)) return std::nullopt;
        if (state->mapping) return lendWholeFloatSource(file, row, counted.value(), state->mapping);
        return readWholeFloatSource(file, row, counted.value(), allocate);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

Decoded decodeSourceAudio(const fmt::Zov6File& file, std::int32_t sampleNumber) {
    if (sampleNumber < 1) return fail(ErrorCode::ModelInvalid, "zov has no such sample");
    try {
        fmt::registerFlacCodec();
        const auto chosen = chooseRow(file.model, {-1, sampleNumber});
        if (!chosen) return fail(ErrorCode::ModelInvalid, "zov has no such sample");
        return readCompleteSource(file, file.model.samples[*chosen], SampleDecodePurpose::Edit);
    } catch (const std::bad_alloc&) {
        return fail(ErrorCode::AllocationFailed, "not enough memory to decode the sample");
    } catch (const std::length_error&) {
        return fail(ErrorCode::AllocationFailed, "the sample is too large to decode on this machine");
    }
}

namespace decode_detail {

std::optional<ChunkAudio> readChunkAudio(const fmt::Zov6File& file, fmt::ChunkType type, std::uint64_t uid) {
    const fmt::ChunkInfo* chunk = file.findChunk(type, uid);
    if (!chunk) return std::nullopt;
    auto payload = file.readChunkVerified(*chunk);
    if (!payload.ok()) fmt::throwIfOutOfMemory(payload.error());
    if (!payload.ok() || payload.value().size() < fmt::kAudiHeadBytes) return std::nullopt;
    const std::span<const std::uint8_t> bytes(payload.value());
    auto head = fmt::parseAudiHead(bytes.first(fmt::kAudiHeadBytes));
    if (!head.ok()) return std::nullopt;
    const fmt::AudiHead& h = head.value();
    const fmt::CodecGeometry geometry{h.bits, h.channels, h.sample_rate, h.frames, h.plain_bytes};
    auto packed = fmt::decodePayloadCodec(h.codec, bytes.subspan(fmt::kAudiHeadBytes), geometry);
    if (!packed.ok()) fmt::throwIfOutOfMemory(packed.error());
    if (!packed.ok()) return std::nullopt;
    return ChunkAudio{h, std::move(packed.value())};
}

std::vector<float> floatsFromPacked(std::span<const std::uint8_t> packed, int bits) {
    if (bits < 8) return {};
    const std::size_t width = static_cast<std::size_t>(bits / 8);
    const std::size_t count = packed.size() / width;
    std::vector<float> out(count, 0.0f);
    zov::decodePcm(packed.data(), count * width, bits, count, out.data());
    return out;
}

}  // namespace decode_detail

}  // namespace tw6::lib
