#include "legacy/LegacyImport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "format/AudioBytes.h"
#include "format/Checksums.h"
#include "format/SizedThread.h"
#include "format/Definitions.h"
#include "format/Pcm.h"
#include "format/SmplChunk.h"
#include "legacy/LegacyCrc32.h"
#include "legacy/LegacyLayout.h"
#include "legacy/LegacyReader.h"
#include "legacy/NativePeaks.h"
#include "legacy/Zov4BlobDecoder.h"

namespace tw6::fmt {
namespace {

constexpr std::size_t kPeakPoints = 512;       // points per peak row
constexpr std::size_t kThumbnailPoints = 128;  // points of the summary overview
constexpr double kPeakScale = 127.0;           // full scale in a signed byte
// Frames converted to floats at a time while a slot is measured.
constexpr std::size_t kFramesPerStep = 4096;
// A conversion worker pays for its thread from about this much file.
constexpr std::uint64_t kBytesPerConversionWorker = 4u << 20;

std::string dec(std::uint64_t v) { return std::to_string(v); }
std::string sdec(std::int64_t v) { return std::to_string(v); }
std::string sampleTag(std::size_t i) { return "sample " + dec(i + 1); }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Running minimum and maximum of the frames that fell on each point.
struct PointRange {
    float min = 0.0f;
    float max = 0.0f;
    bool reached = false;

    void add(float lo, float hi) {
        if (!reached) {
            min = lo;
            max = hi;
            reached = true;
            return;
        }
        min = std::min(min, lo);
        max = std::max(max, hi);
    }
};

// A value on the signed byte scale: nearest integer, ties to even, clamped.
std::uint8_t peakByte(float value) {
    const double scaled = std::nearbyint(static_cast<double>(value) * kPeakScale);
    const double clamped = std::clamp(scaled, -128.0, 127.0);
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(clamped));
}

void storePoints(const std::vector<PointRange>& points, std::uint8_t* out) {
    for (std::size_t p = 0; p < points.size(); ++p) {
        out[2 * p] = points[p].reached ? peakByte(points[p].min) : 0;
        out[2 * p + 1] = points[p].reached ? peakByte(points[p].max) : 0;
    }
}

// What the conversion keeps of one slot's audio.
struct SlotAudio {
    std::uint64_t frames = 0;
    int channels = 1;
    int bits = 16;
    std::uint32_t rate = 44100;
    Hash128 hash{};
    std::vector<PointRange> peak;       // kPeakPoints
    std::vector<PointRange> thumbnail;  // kThumbnailPoints, this slot's frames only
};

// Slot i's shape as its header declares it; an odd trailing value of a
// stereo slot is no frame.
SlotAudio slotShape(const zov::LegacyInstrument& in, std::size_t i) {
    SlotAudio a;
    a.channels = in.stereo[i] != 0 ? 2 : 1;
    a.bits = in.bits[i];
    a.rate = static_cast<std::uint32_t>(std::max(0, in.sampleRate[i]));
    const std::uint64_t values = in.length[i] > 0 ? static_cast<std::uint64_t>(in.length[i]) : 0;
    a.frames = values / static_cast<std::uint64_t>(a.channels);
    return a;
}

std::uint64_t packedBytes(const SlotAudio& a) {
    return static_cast<std::uint64_t>(a.bits / 8) * a.frames * static_cast<std::uint64_t>(a.channels);
}

// Walks frame positions 0..span-1 in order, naming the point
// floor(position * points / span) of each without a division per frame.
class PointWalk {
public:
    PointWalk(std::uint64_t points, std::uint64_t span, std::uint64_t start)
        : points_(points), span_(span), point_(start * points / span) {
        next_ = boundary(point_ + 1);
    }
    std::size_t at(std::uint64_t position) {
        while (position >= next_) next_ = boundary(++point_ + 1);
        return static_cast<std::size_t>(point_);
    }

private:
    // The first position whose point is at least p.
    std::uint64_t boundary(std::uint64_t p) const { return (p * span_ + points_ - 1) / points_; }

    std::uint64_t points_, span_, point_, next_ = 0;
};

// Peak row and thumbnail share of one slot's packed PCM. Every frame adds the
// minimum and maximum of its channels to its point; a NaN sample counts as
// silence, so it can neither round nor clamp into a value.
void measure(std::span<const std::uint8_t> pcm, SlotAudio& slot, std::uint64_t firstFrame, std::uint64_t totalFrames) {
    slot.peak.assign(kPeakPoints, PointRange{});
    slot.thumbnail.assign(kThumbnailPoints, PointRange{});
    const auto channels = static_cast<std::size_t>(slot.channels);
    const std::size_t width = static_cast<std::size_t>(slot.bits) / 8;
    if (slot.frames == 0) return;
    std::vector<float> values(kFramesPerStep * channels);
    PointWalk peakPoint(kPeakPoints, slot.frames, 0);
    PointWalk thumbnailPoint(kThumbnailPoints, totalFrames, firstFrame);
    for (std::uint64_t f0 = 0; f0 < slot.frames; f0 += kFramesPerStep) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(kFramesPerStep, slot.frames - f0));
        const std::size_t byteOffset = static_cast<std::size_t>(f0) * channels * width;
        zov::decodePcm(pcm.data() + byteOffset, pcm.size() - byteOffset, slot.bits, step * channels, values.data());
        for (std::size_t k = 0; k < step; ++k) {
            float lo = 0.0f, hi = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) {
                float v = values[k * channels + c];
                if (std::isnan(v)) v = 0.0f;
                lo = c == 0 ? v : std::min(lo, v);
                hi = c == 0 ? v : std::max(hi, v);
            }
            const std::uint64_t frame = f0 + k;
            slot.peak[peakPoint.at(frame)].add(lo, hi);
            slot.thumbnail[thumbnailPoint.at(firstFrame + frame)].add(lo, hi);
        }
    }
}

// The hash, peak row and thumbnail share of a slot's packed PCM.
void hashAndMeasure(std::span<const std::uint8_t> pcm, SlotAudio& a, std::uint64_t firstFrame,
                    std::uint64_t totalFrames) {
    a.hash = blake2b128(pcm);
    measure(pcm, a, firstFrame, totalFrames);
}

// Where every slot's frames start when all of them are laid end to end, as
// the thumbnail lays them.
struct SlotFrames {
    std::vector<std::uint64_t> first;
    std::uint64_t total = 0;

    explicit SlotFrames(const zov::LegacyInstrument& in) {
        const auto n = static_cast<std::size_t>(std::max(0, in.sampleCount));
        first.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            first[i] = total;
            total += slotShape(in, i).frames;
        }
    }
};

// The file as the conversion reads it: its size is checked against the
// parsed one before a byte is read, so a file that grew since it was parsed
// is never loaded. Read straight into memory left uninitialised, since every
// byte is overwritten; with `hash`, each piece is hashed as it arrives, while
// it is still in the cache, instead of in a second pass. Only the front of
// the file may be kept (the header, when the reader decoded every slot): the
// rest then passes through one small buffer on its way to the hash, instead
// of through memory the size of the file.
struct LoadedFile {
    enum class State { Unread, Loaded, CannotOpen, SizeChanged, ReadFailed, OutOfMemory };
    State state = State::Unread;
    std::uint64_t seenSize = 0;
    AudioBytes bytes;  // the file's first bytes; all of them when whole()
    std::optional<Hash128> hash;

    bool whole() const { return state == State::Loaded && bytes.size() == seenSize; }

    // The failure the conversion reports for this load, or nothing.
    std::optional<Error> failure(const std::string& path, std::uint64_t parsedSize) const {
        switch (state) {
            case State::CannotOpen:
                return Error(ErrorCode::ReadIo, "cannot open '" + path + "'");
            case State::SizeChanged:
                return Error(ErrorCode::ReadIo, "'" + path + "' changed size since it was parsed (" + dec(seenSize) +
                                                    " vs " + dec(parsedSize) + ")");
            case State::ReadFailed:
                return Error(ErrorCode::ReadIo, "I/O error reading '" + path + "'");
            case State::OutOfMemory:
                return Error(ErrorCode::AllocationFailed, zov::kLegacyOutOfMemory);
            case State::Unread:
            case State::Loaded:
                break;
        }
        return std::nullopt;
    }
};

// Pieces small enough to be hashed from the cache right after their read.
constexpr std::size_t kLoadPieceBytes = 1u << 20;

// Reads and hashes what lies past the kept front, one piece at a time
// through one small buffer; false when a read fails or the load is stopped.
bool hashRest(std::FILE* stream, std::uint64_t from, std::uint64_t size, const std::atomic<bool>& stop,
              Blake2b128Accum& accum) {
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(kLoadPieceBytes, size - from)));
    for (std::uint64_t at = from; at < size;) {
        if (stop.load(std::memory_order_relaxed)) return false;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
        if (std::fread(piece.data(), 1, want, stream) != want) return false;
        accum.feed({piece.data(), want});
        at += want;
    }
    return true;
}

void loadFile(const std::string& path, std::uint64_t parsedSize, bool hash, const std::atomic<bool>& stop,
              LoadedFile& out, std::uint64_t keep = std::numeric_limits<std::uint64_t>::max()) {
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(path.c_str(), "rb"));
    if (!stream) {
        // The stream allocates itself: one that found no memory says nothing
        // about the file.
        out.state = errno == ENOMEM ? LoadedFile::State::OutOfMemory : LoadedFile::State::CannotOpen;
        return;
    }
    off_t end = -1;
    if (::fseeko(stream.get(), 0, SEEK_END) == 0) end = ::ftello(stream.get());
    out.seenSize = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    if (out.seenSize != parsedSize) {
        out.state = LoadedFile::State::SizeChanged;
        return;
    }
    if (::fseeko(stream.get(), 0, SEEK_SET) != 0) {
        out.state = LoadedFile::State::ReadFailed;
        return;
    }
    if (keep < out.seenSize) {
        // Too little is kept for a hash thread to pay: the front is read
        // into memory and the rest streamed through the hash here.
        out.bytes.resize(static_cast<std::size_t>(keep));
        if (!out.bytes.empty() && std::fread(out.bytes.data(), 1, out.bytes.size(), stream.get()) != out.bytes.size()) {
            out.state = LoadedFile::State::ReadFailed;
            return;
        }
        if (hash) {
            Blake2b128Accum accum;
            accum.feed(out.bytes);
            if (!hashRest(stream.get(), keep, out.seenSize, stop, accum)) {
                // Left Unread when stopped: nobody will use it.
                if (!stop.load(std::memory_order_relaxed)) out.state = LoadedFile::State::ReadFailed;
                return;
            }
            out.hash = accum.finish();
        }
        out.state = LoadedFile::State::Loaded;
        return;
    }
    out.bytes.resize(static_cast<std::size_t>(out.seenSize));
    // The hash follows the read on a thread of its own, a piece behind it, so
    // that the load takes as long as the slower of the two, not both.
    std::atomic<std::uint64_t> progress{0};  // bytes read so far, or kAbandoned
    constexpr std::uint64_t kAbandoned = std::numeric_limits<std::uint64_t>::max();
    std::optional<Hash128> digest;
    auto hashBehind = [&] {
        Blake2b128Accum accum;
        std::uint64_t done = 0;
        while (done < out.bytes.size()) {
            const std::uint64_t ready = progress.load(std::memory_order_acquire);
            if (ready == kAbandoned) return;
            if (ready == done) {
                progress.wait(done, std::memory_order_acquire);
                continue;
            }
            accum.feed({out.bytes.data() + done, static_cast<std::size_t>(ready - done)});
            done = ready;
        }
        digest = accum.finish();
    };
    fmt::SizedThread hasher;
    if (hash) {
        try {
            hasher = fmt::SizedThread(hashBehind);
        } catch (...) {
            // No thread: the file is hashed here once it is read.
        }
    }
    auto publish = [&](std::uint64_t value) {
        progress.store(value, std::memory_order_release);
        progress.notify_one();
    };
    auto finishHash = [&](bool read) {
        if (!read) publish(kAbandoned);
        if (hasher.joinable()) hasher.join();
        else if (hash && read) hashBehind();
    };
    for (std::size_t at = 0; at < out.bytes.size();) {
        // Left Unread when stopped: nobody will use it.
        if (stop.load(std::memory_order_relaxed)) return finishHash(false);
        const std::size_t want = std::min(kLoadPieceBytes, out.bytes.size() - at);
        if (std::fread(out.bytes.data() + at, 1, want, stream.get()) != want) {
            out.state = LoadedFile::State::ReadFailed;
            return finishHash(false);
        }
        at += want;
        if (hasher.joinable()) publish(at);
    }
    if (!hasher.joinable()) publish(out.bytes.size());
    finishHash(true);
    if (hash) out.hash = digest;
    out.state = LoadedFile::State::Loaded;
}

// What the conversion keeps of the reader's FLAC decode: each slot measured
// from the audio the reader decoded for its native peak, so that no slot is
// decoded twice. A slot missing here is decoded by the conversion.
class ReaderDecodedSlots {
public:
    void take(const zov::LegacyInstrument& in, std::size_t i, const std::vector<std::uint8_t>& pcm) {
        std::call_once(laidOut_, [&] {
            frames_.emplace(in);
            audio_.resize(frames_->first.size());
            startLoad(in.fileSize, keptFront(in));
        });
        if (i >= audio_.size()) return;
        try {
            SlotAudio a = slotShape(in, i);
            const auto used = static_cast<std::size_t>(std::min<std::uint64_t>(packedBytes(a), pcm.size()));
            hashAndMeasure(std::span<const std::uint8_t>(pcm.data(), used), a, frames_->first[i], frames_->total);
            audio_[i] = std::move(a);
        } catch (...) {
            // Left to the conversion, which reports what it meets.
        }
    }
    const SlotAudio* slot(std::size_t i) const { return i < audio_.size() && audio_[i] ? &*audio_[i] : nullptr; }

    explicit ReaderDecodedSlots(std::string path) : path_(std::move(path)) {}
    ReaderDecodedSlots(const ReaderDecodedSlots&) = delete;
    ReaderDecodedSlots& operator=(const ReaderDecodedSlots&) = delete;
    ~ReaderDecodedSlots() {
        stop_ = true;
        if (loader_.joinable()) loader_.join();
    }

    // The file as loaded beside the decode, once the reader is done; null
    // when no load ran, and the conversion reads the file itself.
    LoadedFile* loaded() {
        if (loader_.joinable()) loader_.join();
        return loaderStarted_ ? &file_ : nullptr;
    }

private:
    // What the conversion reads of the file's bytes once the reader has
    // decoded every FLAC slot: the header before the first payload. A slot
    // stored as plain PCM is read from the file, which is then kept whole.
    static std::uint64_t keptFront(const zov::LegacyInstrument& in) {
        const auto n = static_cast<std::size_t>(std::max(0, in.sampleCount));
        for (std::size_t i = 0; i < n && i < in.codec.size(); ++i)
            if (in.codec[i] != zov::kLegacyCodecFlac) return in.fileSize;
        return in.payloadOffset.empty() ? in.fileSize : std::min(in.payloadOffset[0], in.fileSize);
    }

    // The conversion needs the file's hash and header; reading and hashing
    // it beside the slot decode, instead of after it, takes that serial pass
    // off the conversion's path. It starts once the header has been accepted
    // and a slot is being decoded, with the size the header was parsed from.
    void startLoad(std::uint64_t parsedSize, std::uint64_t keep) {
        try {
            loader_ = fmt::SizedThread([this, parsedSize, keep] {
                try {
                    loadFile(path_, parsedSize, true, stop_, file_, keep);
                } catch (...) {
                    file_.bytes = AudioBytes();
                    file_.state = LoadedFile::State::OutOfMemory;
                }
            });
            loaderStarted_ = true;
        } catch (...) {
            // No thread: the conversion reads the file after the decode.
        }
    }

    std::string path_;
    std::atomic<bool> stop_{false};
    bool loaderStarted_ = false;
    LoadedFile file_;
    fmt::SizedThread loader_;
    std::once_flag laidOut_;
    std::optional<SlotFrames> frames_;
    std::vector<std::optional<SlotAudio>> audio_;  // each written by the one worker that decoded it
};

std::string codec0CrcMismatch(std::size_t slot, std::uint32_t stored, std::uint32_t computed) {
    char text[128];
    std::snprintf(text, sizeof text, "sample %d: v4 codec-0 payload CRC-32/IEEE mismatch (stored 0x%08X, computed 0x%08X)",
                  static_cast<int>(slot + 1), static_cast<unsigned>(stored), static_cast<unsigned>(computed));
    return text;
}

// What every slot's decoding reads: the instrument, the whole file and the
// FLAC decoder (empty before version 4.0).
struct SlotContext {
    const zov::LegacyInstrument& in;
    const AudioBytes& bytes;  // the whole file, or only its front when no slot reads from it
    std::uint64_t fileSize;
    const zov::Zov4BlobDecoder& decoder;
    bool v4;
    std::uint64_t totalFrames;
    const ReaderDecodedSlots* readerDecoded;  // may be null
};

// Decodes slot i from the file bytes and measures it into `a`; the error of
// the slot, or nothing.
std::optional<Error> decodeSlot(const SlotContext& ctx, std::size_t i, std::uint64_t firstFrame, SlotAudio& a) {
    const zov::LegacyInstrument& in = ctx.in;
    const std::uint64_t size = ctx.fileSize;
    const std::uint64_t values = in.length[i] > 0 ? static_cast<std::uint64_t>(in.length[i]) : 0;
    const std::uint64_t expected = static_cast<std::uint64_t>(a.bits / 8) * a.frames * static_cast<std::uint64_t>(a.channels);
    const std::uint64_t offset = in.payloadOffset[i];
    std::vector<std::uint8_t> decoded;
    std::vector<std::uint8_t> padded;
    std::span<const std::uint8_t> pcm;
    if (in.codec[i] == zov::kLegacyCodecFlac) {
        if (offset > size || in.payloadBytes[i] > size - offset)
            return Error(ErrorCode::ReadIo, sampleTag(i) + ": v4 payload spans past EOF");
        if (ctx.decoder && ctx.readerDecoded != nullptr) {
            if (const SlotAudio* measured = ctx.readerDecoded->slot(i)) {
                // The reader decoded and checked this very payload already.
                a = *measured;
                return std::nullopt;
            }
        }
        zov::Zov4Blob blob;
        blob.data = ctx.bytes.data() + offset;
        blob.size = in.payloadBytes[i];
        blob.bits = a.bits;
        blob.channels = a.channels;
        blob.sampleRate = in.sampleRate[i];
        blob.length = static_cast<std::int64_t>(values);
        blob.crc32 = in.crc32[i];
        blob.sampleNumber = static_cast<std::int32_t>(i + 1);
        zov::Zov4DecodeOut out;
        if (ctx.decoder)
            out = ctx.decoder(blob);
        else
            out.error = sampleTag(i) + ": v4 payload in a file older than 4.0";
        if (!out.error.empty()) return Error(ErrorCode::FlacError, out.error);
        if (out.pcm.size() != in.rawBytes[i]) {
            return Error(ErrorCode::PlainBytesMismatch, sampleTag(i) + ": v4 decode produced " + dec(out.pcm.size()) +
                                                            " bytes, expected " + dec(in.rawBytes[i]));
        }
        decoded = std::move(out.pcm);
        pcm = std::span<const std::uint8_t>(decoded.data(),
                                            static_cast<std::size_t>(std::min<std::uint64_t>(expected, decoded.size())));
    } else {
        // What the file holds of the payload; the rest of a cut slot is silence.
        const std::uint64_t held = offset < size ? std::min(expected, size - offset) : 0;
        if (held == expected) {
            pcm = std::span<const std::uint8_t>(ctx.bytes.data() + offset, static_cast<std::size_t>(expected));
        } else {
            padded.assign(static_cast<std::size_t>(expected), 0);
            std::copy_n(ctx.bytes.data() + offset, static_cast<std::size_t>(held), padded.data());
            pcm = padded;
        }
        if (ctx.v4) {
            const std::uint64_t stored = offset < size ? std::min(in.payloadBytes[i], size - offset) : 0;
            const std::uint32_t computed =
                stored > 0 ? legacyCrc32Ieee(ctx.bytes.data() + offset, static_cast<std::size_t>(stored)) : 0;
            if (computed != in.crc32[i]) return Error(ErrorCode::ChunkCrcMismatch, codec0CrcMismatch(i, in.crc32[i], computed));
        }
    }
    hashAndMeasure(pcm, a, firstFrame, ctx.totalFrames);
    return std::nullopt;
}

// Converting a file is the user's foreground work: every hardware thread
// may take a slot, but a small file is not worth starting threads for.
std::size_t conversionWorkerCount(std::size_t jobs, unsigned hardwareThreads, std::uint64_t fileBytes) {
    const std::uint64_t byWork = std::max<std::uint64_t>(1, fileBytes / kBytesPerConversionWorker);
    return static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>({jobs, hardwareThreads, byWork})));
}

// The library name: the file name without folder and without its last
// extension, unless the name starts with that dot.
std::string libraryName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot != 0) base.resize(dot);
    return base;
}

// A strict weak order over every double: NaNs after everything else, so a
// sort and a search stay defined whatever a level holds.
bool levelBefore(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

std::vector<DynamicsBand> dynamicBands(const zov::LegacyInstrument& in) {
    const auto groups = static_cast<std::size_t>(std::max(0, in.dynamicCount));
    std::vector<double> sorted(in.groupLevels.begin(), in.groupLevels.begin() + static_cast<std::ptrdiff_t>(groups));
    std::sort(sorted.begin(), sorted.end(), levelBefore);
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](double a, double b) { return !levelBefore(a, b) && !levelBefore(b, a); }),
                 sorted.end());
    std::vector<DynamicsBand> bands;
    bands.reserve(groups);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (std::size_t g = 0; g < groups; ++g) {
        const double x = in.groupLevels[g];
        const auto k = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), x, levelBefore) - sorted.begin());
        DynamicsBand band;
        band.band = g + 1;
        band.lower = k == 0 ? -kInf : (sorted[k - 1] + x) / 2;
        band.upper = k + 1 >= sorted.size() ? kInf : (sorted[k + 1] + x) / 2;
        band.extras.push_back(makeGroupImpulseKv(x));
        bands.push_back(std::move(band));
    }
    return bands;
}

// Every per-slot list of a hand-made instrument must cover sampleCount slots.
bool slotListsComplete(const zov::LegacyInstrument& in, std::size_t n, const zov::LegacyNames& names) {
    const std::size_t sizes[] = {in.articulation.size(), in.dynamicGroup.size(), in.take.size(), in.length.size(),
                                 in.sampleRate.size(), in.bits.size(), in.stereo.size(), in.solo.size(),
                                 in.mute.size(), in.roomIndex.size(), in.roomPresent.size(), in.roomLookup.size(),
                                 in.nativePeak.size(), in.payloadOffset.size(), in.rawBytes.size(), in.codec.size(),
                                 in.crc32.size(), in.payloadBytes.size(), in.sampleMeta.size(), names.sampleNames.size()};
    return std::all_of(std::begin(sizes), std::end(sizes), [n](std::size_t s) { return s >= n; }) &&
           in.groupLevels.size() >= static_cast<std::size_t>(std::max(0, in.dynamicCount));
}

Result<LegacyImportResult> convert(const zov::LegacyZovFile& file, const std::string& path,
                                   const LegacyImportOptions& options, const ReaderDecodedSlots* readerDecoded,
                                   LoadedFile* preloaded) {
    const zov::LegacyInstrument& in = file.instrument;
    if (in.sampleCount < 1) return Error(ErrorCode::ModelInvalid, "legacy zov has no samples (importer requires >= 1)");
    const auto n = static_cast<std::size_t>(in.sampleCount);
    if (!slotListsComplete(in, n, file.names) || in.versionIndex >= zov::kLegacyVersions.size())
        return Error(ErrorCode::ModelInvalid, "legacy instrument lists disagree with its sample count");

    LegacyImportResult result;
    std::vector<std::string>& warnings = result.warnings;
    warnings = file.warnings;

    // The file again: the hash covers it and the header is kept from it.
    // Loaded and hashed beside the reader's decode when it ran one; a slot
    // the reader did not decode is decoded from the whole file in memory.
    const bool v4 = in.versionIndex == zov::kLegacyVersion40;
    const zov::Zov4BlobDecoder decoder = v4 ? makeZov4FlacBlobDecoder() : zov::Zov4BlobDecoder{};
    bool slotsReadFile = false;
    for (std::size_t i = 0; i < n && !slotsReadFile; ++i) {
        const bool decodedAlready =
            in.codec[i] == zov::kLegacyCodecFlac && decoder && readerDecoded != nullptr && readerDecoded->slot(i);
        slotsReadFile = !decodedAlready;
    }
    LoadedFile ownLoad;
    LoadedFile* loaded = preloaded;
    if (loaded != nullptr) {
        if (std::optional<Error> failure = loaded->failure(path, in.fileSize)) return std::move(*failure);
    }
    if (loaded == nullptr || (slotsReadFile && !loaded->whole())) {
        const std::atomic<bool> never{false};
        loadFile(path, in.fileSize, false, never, ownLoad);
        if (loaded != nullptr) ownLoad.hash = loaded->hash;
        loaded = &ownLoad;
    }
    if (std::optional<Error> failure = loaded->failure(path, in.fileSize)) return std::move(*failure);
    const AudioBytes& bytes = loaded->bytes;
    const std::uint64_t size = loaded->seenSize;

    // Frames of every slot first: the thumbnail lays all of them end to end.
    std::vector<SlotAudio> audio(n);
    for (std::size_t i = 0; i < n; ++i) audio[i] = slotShape(in, i);
    const SlotFrames frames(in);
    const std::vector<std::uint64_t>& firstFrame = frames.first;
    const std::uint64_t totalFrames = frames.total;

    // Slots are decoded and measured on workers, one slot at a time in
    // ascending order. A failed slot stops further slots from being taken;
    // every slot before it was already taken, so the first failure in slot
    // order is the one reported, as if the slots had run one by one. Job 0,
    // the hash of the whole file, runs beside the slots unless the load
    // hashed it already.
    Hash128 fileHash = loaded->hash.value_or(Hash128{});
    const bool hashed = loaded->hash.has_value();
    std::vector<std::optional<Error>> failure(n);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const SlotContext context{in, bytes, size, decoder, v4, totalFrames, readerDecoded};
    auto work = [&] {
        for (;;) {
            if (failed.load()) return;
            const std::size_t job = next.fetch_add(1);
            if (job > n) return;
            if (job == 0) {
                // Not hashed yet only when the file was loaded here, whole.
                if (!hashed) fileHash = blake2b128(bytes);
                continue;
            }
            const std::size_t i = job - 1;
            try {
                failure[i] = decodeSlot(context, i, firstFrame[i], audio[i]);
            } catch (...) {
                failure[i] = Error(ErrorCode::AllocationFailed, zov::kLegacyOutOfMemory);
            }
            if (failure[i]) failed = true;
        }
    };
    const zov::DecodePoolPlatform platform = zov::defaultDecodePoolPlatform();
    zov::runWorkers(static_cast<int>(conversionWorkerCount(n + 1, platform.hardwareThreads(), size)), work, platform, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (failure[i]) return std::move(*failure[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const SlotAudio& a = audio[i];
        const std::uint64_t expected = static_cast<std::uint64_t>(a.bits / 8) * a.frames * static_cast<std::uint64_t>(a.channels);
        if (in.rawBytes[i] != expected) {
            const std::uint64_t values = in.length[i] > 0 ? static_cast<std::uint64_t>(in.length[i]) : 0;
            warnings.push_back(sampleTag(i) + ": odd interleaved length " + dec(values) + " for " +
                               dec(static_cast<std::uint64_t>(a.channels)) +
                               " channels — trailing value dropped (no loader ever played it)");
        }
    }

    // Room links: a direct slot names its partner recording in each room; the
    // first slot to name a partner becomes that partner's direct owner.
    std::vector<std::array<std::uint64_t, 3>> links(n, std::array<std::uint64_t, 3>{0, 0, 0});
    std::vector<std::uint64_t> owner(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t r = 0; r < 3; ++r) {
            if (in.roomPresent[i][r] == 0) continue;
            const std::int32_t v = in.roomLookup[i][r];
            if (v < 1 || static_cast<std::size_t>(v) > n) {
                warnings.push_back(sampleTag(i) + " room " + dec(r + 1) + " lookup " + sdec(v) + " out of range: dropped");
                continue;
            }
            links[i][r] = static_cast<std::uint64_t>(v);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::uint64_t v : links[i]) {
            if (v != 0 && owner[v - 1] == 0) owner[v - 1] = i + 1;
        }
    }

    Zov6Model& model = result.model;
    MtadModel& mtad = model.mtad;
    mtad.spec_version = 1;
    mtad.creator = kLegacyImporterCreator;
    mtad.name = libraryName(path);
    if (!file.names.instrumentName.empty()) mtad.collection = file.names.instrumentName;
    double directLevel = 1.0;
    if (in.directLevelFlags[1] != 0) directLevel = in.roomLevels[1];
    else if (in.directLevelFlags[2] != 0) directLevel = in.roomLevels[2];
    LayerDef direct;
    direct.id = 1;
    direct.name = "DIRECT";
    direct.kind = kLayerKindDirect;
    direct.level = directLevel;
    mtad.layers.push_back(direct);
    for (std::size_t r = 0; r < 3; ++r) {
        LayerDef room;
        room.id = r + 2;
        if (!file.names.roomNames[r].empty()) room.name = file.names.roomNames[r];
        room.kind = r + 1;
        room.level = in.roomLevels[r];
        mtad.layers.push_back(room);
    }
    for (std::uint64_t id = 1; id <= 16; ++id) {
        const std::string& name = file.names.articulationNames[id - 1];
        const bool used = std::any_of(in.sampleMeta.begin(), in.sampleMeta.begin() + static_cast<std::ptrdiff_t>(n),
                                      [id](const SampleMeta& m) { return m.articulation == id; });
        if (!used && name.empty()) continue;
        ArticulationDef art;
        art.id = id;
        if (!name.empty()) art.name = name;
        mtad.articulations.push_back(art);
    }
    mtad.bands = dynamicBands(in);
    LegacyInfo legacy;
    const std::string_view versionName = zov::kLegacyVersions[in.versionIndex].magic;
    legacy.orig_version_tag.assign(versionName.begin(), versionName.end());
    legacy.orig_file_hash = fileHash;
    mtad.legacy = legacy;
    mtad.next_uid = n + 1;
    StreamInfo stream;
    stream.head_ms = options.headMs;
    mtad.stream = stream;

    bool anyTail = false;
    model.samples.reserve(n);
    model.peak.points_per_sample = static_cast<std::uint16_t>(kPeakPoints);
    model.peak.rows.assign(n * kPeakPoints * 2, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const SlotAudio& a = audio[i];
        const std::uint64_t N = i + 1;
        SmplEntry row;
        row.uid = N;
        if (!file.names.sampleNames[i].empty()) row.name = file.names.sampleNames[i];
        const std::int32_t room = in.roomIndex[i];
        row.layer_id = room >= 0 && room <= 3 ? static_cast<std::uint64_t>(room + 1) : 1;
        std::int32_t articulation = in.articulation[i];
        if (articulation < 0) {
            warnings.push_back(sampleTag(i) + ": articulation " + sdec(articulation) +
                               " negative — stored as 0 (raw byte survives in LGCY)");
            articulation = 0;
        }
        row.articulation_id = static_cast<std::uint64_t>(articulation);
        std::int32_t group = in.dynamicGroup[i];
        if (group < 0) {
            warnings.push_back(sampleTag(i) + ": dynamic_part " + sdec(group) + " negative — stored as 0");
            group = 0;
        }
        row.band_id = static_cast<std::uint64_t>(group);
        row.take = static_cast<std::uint64_t>(std::max(0, in.take[i]));
        row.rate = a.rate;
        row.bits = static_cast<std::uint64_t>(a.bits);
        row.channels = static_cast<std::uint64_t>(a.channels);
        row.frames = a.frames;
        row.peak = static_cast<double>(in.nativePeak[i]);
        if (in.mute[i] != 0) row.mute = true;
        if (in.solo[i] != 0) row.solo = true;
        row.audi_uid = N;
        row.plain_hash = a.hash;
        if (owner[i] != 0) row.direct_uid = owner[i];
        row.codec = a.frames > 0 && a.bits != 32 ? 1 : 0;
        row.legacy_slot = N;
        std::uint64_t headFrames = 0;
        if (a.frames > 0) {
            const std::uint64_t product = static_cast<std::uint64_t>(options.headMs) * a.rate;
            const std::uint64_t h = product < 1000 ? 1 : product / 1000;
            headFrames = std::min(h, a.frames);
            if (h < a.frames) {
                row.audt_uid = N;
                anyTail = true;
            }
        }
        row.head_frames = headFrames;
        if (links[i][0] != 0 || links[i][1] != 0 || links[i][2] != 0) row.extras.push_back(makeRoomLinksKv(links[i]));
        model.samples.push_back(std::move(row));
        storePoints(a.peak, model.peak.rows.data() + i * kPeakPoints * 2);
    }
    mtad.streamed = anyTail;

    SummData& summ = model.summ;
    summ.present = true;
    summ.sample_count = n;
    std::map<std::uint64_t, std::uint64_t> bandCounts, articulationCounts, layerCounts;
    std::set<std::uint64_t> rates, bitDepths, channelCounts;
    for (const SmplEntry& row : model.samples) {
        ++bandCounts[row.band_id.value_or(0)];
        ++articulationCounts[row.articulation_id.value_or(0)];
        ++layerCounts[row.layer_id.value_or(0)];
        rates.insert(*row.rate);
        bitDepths.insert(*row.bits);
        channelCounts.insert(*row.channels);
    }
    summ.band_histogram.assign(bandCounts.begin(), bandCounts.end());
    summ.articulation_histogram.assign(articulationCounts.begin(), articulationCounts.end());
    summ.layer_histogram.assign(layerCounts.begin(), layerCounts.end());
    summ.sample_rates.assign(rates.begin(), rates.end());
    summ.bit_depths.assign(bitDepths.begin(), bitDepths.end());
    summ.channel_counts.assign(channelCounts.begin(), channelCounts.end());
    summ.total_frames = totalFrames;
    std::vector<PointRange> thumbnail(kThumbnailPoints);
    for (const SlotAudio& a : audio) {
        for (std::size_t p = 0; p < kThumbnailPoints; ++p)
            if (a.thumbnail[p].reached) thumbnail[p].add(a.thumbnail[p].min, a.thumbnail[p].max);
    }
    summ.thumbnail.assign(kSummThumbnailBytes, 0);
    storePoints(thumbnail, summ.thumbnail.data());

    LgcyData lgcy;
    lgcy.legacy_version.assign(versionName.begin(), versionName.end());
    const std::uint64_t headerEnd = std::min<std::uint64_t>(in.payloadOffset[0], size);
    lgcy.legacy_header.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(headerEnd));
    lgcy.source_file_blake2b128 = fileHash;
    lgcy.warnings = warnings;
    model.lgcy = std::move(lgcy);
    return Result<LegacyImportResult>::success(std::move(result));
}

}  // namespace

Result<LegacyImportResult> importLegacyZov(const zov::LegacyZovFile& file, const std::string& path,
                                           const LegacyImportOptions& options) {
    try {
        return convert(file, path, options, nullptr, nullptr);
    } catch (...) {
        return Error(ErrorCode::AllocationFailed, zov::kLegacyOutOfMemory);
    }
}

Result<LegacyImportResult> importLegacyZovFromPath(const std::string& path, const LegacyImportOptions& options) {
    try {
        const zov::Zov4BlobDecoder decoder = makeZov4FlacBlobDecoder();
        zov::LegacyReadOptions readOptions;
        readOptions.computeNativePeaks = true;
        readOptions.decoder = &decoder;
        ReaderDecodedSlots readerDecoded(path);
        readOptions.decodedSlot = [&readerDecoded](const zov::LegacyInstrument& in, std::size_t slot,
                                                   const std::vector<std::uint8_t>& pcm) {
            readerDecoded.take(in, slot, pcm);
        };
        zov::LegacyReadResult read = zov::readLegacyZov(path, readOptions);
        if (!read.file && read.refusal == zov::kLegacyOutOfMemory)
            return Error(ErrorCode::AllocationFailed, zov::kLegacyOutOfMemory);
        if (!read.file) return Error(ErrorCode::ModelInvalid, "legacy read refused: " + read.refusal);
        LoadedFile* loaded = readerDecoded.loaded();
        return convert(*read.file, path, options, &readerDecoded, loaded);
    } catch (...) {
        return Error(ErrorCode::AllocationFailed, zov::kLegacyOutOfMemory);
    }
}

}  // namespace tw6::fmt
