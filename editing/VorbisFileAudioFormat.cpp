#include "editing/VorbisFileAudioFormat.h"

#include "editing/DecoderStreams.h"
#include "editing/VorbisCodebooks.h"
#include "format/HeldMemory.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace tw6::maker {

namespace {

const char* const kFormatName = "Ogg-Vorbis file";
const char* const kExtension = ".ogg";

// Frames asked of the decoder per call; a call gives at most one Vorbis
// block's worth (half the longest window, 4,096 frames), often less.
constexpr int kReadFrames = 4096;

// Logical streams one link may begin. Real files multiplex a few (a skeleton,
// a video, subtitles beside the audio); libvorbisfile lists the first link's
// streams and looks every new one up in that list, so that the cost of a
// link grows with the square of its streams: a million would take it over
// twenty minutes.
constexpr int kMaxStreamsPerLink = 1024;

// Bytes read at a time where the file is only looked through, not decoded.
constexpr int kLookBytes = 1 << 16;

// The farthest a link's setup header is looked for from its first page.
// Writers put every header of a link's streams before their first audio:
// the headers of a Vorbis stream beside a video take some kilobytes.
constexpr std::uint64_t kMaxHeadBytes = std::uint64_t{16} << 20;

// The identification header that opens a Vorbis stream: packet type 1, then
// the codec's name.
constexpr unsigned char kVorbisHead[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};

// Whether the page opens with a whole Vorbis identification header: the
// page libvorbisfile takes, among a link's first pages, for the stream it
// decodes. The header must end on the page (a lacing value below 255).
bool opensVorbis(const ogg_page& page) {
    if (page.body_len < static_cast<long>(sizeof kVorbisHead) ||
        std::memcmp(page.body, kVorbisHead, sizeof kVorbisHead) != 0)
        return false;
    const int segments = page.header[26];
    for (int i = 0; i < segments; ++i)
        if (page.header[27 + i] < 255) return true;
    return false;
}

// Watches the pages of a file, in file order, for how each link of the
// stream that libvorbisfile decodes ends. A link is whole when the last page
// of that stream carries the end-of-stream flag: a file cut short ends on a
// page without it, or inside one, and the decoder gives what it holds as if
// that were all. Where the flag stands on an earlier page as well does not
// matter: the decoder reads on past it, so only the last page tells. Some
// writers never set the flag at all (sound themes ship such files): where no
// page of a link's decoded stream carries it, only a page torn at the end of
// the file tells a cut. That is judged link by link, as each link may come
// from another writer (`cat` joins any two files): a flag in one link says
// nothing of how another's writer ends its stream. The other logical streams
// of a link (a skeleton, a video) are not decoded and need not end. What is
// kept does not grow with the file: the one decoded stream of the link at
// hand.
class PageWatch {
public:
    PageWatch() { ogg_sync_init(&sync_); }
    ~PageWatch() { ogg_sync_clear(&sync_); }
    PageWatch(const PageWatch&) = delete;
    PageWatch& operator=(const PageWatch&) = delete;

    // Takes the next `count` bytes of the file; false once a link has begun
    // more streams than a file may hold, or the memory ran out (it is seen
    // from inside the decoder, which no exception may cross).
    bool see(const void* bytes, std::size_t count) {
        if (count == 0 || overflowed_ || outOfMemory_) return !overflowed_ && !outOfMemory_;
        char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(count));
        if (buffer == nullptr) {
            outOfMemory_ = true;
            return false;
        }
        std::memcpy(buffer, bytes, count);
        ogg_sync_wrote(&sync_, static_cast<long>(count));
        ogg_page page;
        // Bytes that are no page (-1) are stepped over, as the decoder steps
        // over them.
        for (int found; (found = ogg_sync_pageout(&sync_, &page)) != 0 && !overflowed_;)
            if (found > 0) take(page);
        return !overflowed_;
    }

    // The file ended: so did its last link, inside a page or not.
    void finish() {
        if (decoded_ && !ended_ && !marksEnds_ && endsTorn()) cutShort_ = true;
        closeLink();
        decoded_ = false;
    }

    bool cutShort() const { return cutShort_; }
    bool overflowed() const { return overflowed_; }
    bool outOfMemory() const { return outOfMemory_; }

private:
    void take(const ogg_page& page) {
        const long serial = ogg_page_serialno(&page);
        // A link's first pages are the first pages of all its streams. A
        // first page among the pages of the decoded stream begins the next
        // link, as the decoder takes it, unless it belongs to that stream.
        if (ogg_page_bos(&page) && (inHeads_ || !decoded_ || serial != serial_)) {
            if (!inHeads_) {
                closeLink();
                decoded_ = false;
                streams_ = 0;
            }
            inHeads_ = true;
            if (++streams_ > kMaxStreamsPerLink) {
                overflowed_ = true;
                return;
            }
            if (!decoded_ && opensVorbis(page)) {
                decoded_ = true;
                serial_ = serial;
                marksEnds_ = false;
            }
        } else {
            inHeads_ = false;
        }
        if (decoded_ && serial == serial_) {
            ended_ = ogg_page_eos(&page) != 0;
            marksEnds_ = marksEnds_ || ended_;
        }
    }

    // A link whose stream set the flag on a page and does not end on one
    // was cut short, wherever the file ends.
    void closeLink() {
        if (decoded_ && !ended_ && marksEnds_) cutShort_ = true;
    }

    // Whether the bytes after the last whole page begin a page: its capture
    // pattern, or as much of it as there is. Anything else there (a tag a
    // tagger appended, junk) is passed over, as the decoder passes it over.
    bool endsTorn() const {
        static constexpr char kCapture[] = {'O', 'g', 'g', 'S'};
        const long left = sync_.fill - sync_.returned;
        if (left <= 0) return false;
        const auto n = static_cast<std::size_t>(std::min<long>(left, sizeof kCapture));
        return std::memcmp(sync_.data + sync_.returned, kCapture, n) == 0;
    }

    ogg_sync_state sync_;
    bool inHeads_ = false;   // the last page began a stream
    int streams_ = 0;        // streams the link at hand began
    bool decoded_ = false;   // the link at hand has a Vorbis stream ...
    long serial_ = 0;        // ... of this serial number ...
    bool ended_ = false;     // ... whose last page so far ends it
    bool marksEnds_ = false;  // ... and a page of which ended it
    bool cutShort_ = false;   // a link ended before its Vorbis stream did
    bool overflowed_ = false;
    bool outOfMemory_ = false;
};

// Reads the file ahead of the decoder, so that the codebooks and residues
// of each link are known before the call that opens it: the room held for
// that call (fmt::HeldMemory) is sized by them, as libvorbis allocates what
// they declare unchecked. The decoder is given no byte of a link's first page
// before the link is admitted (admitNext); reaching one, it meets the end
// of the file for now (pausedAtLink) and stops as it does at the end,
// between pages, from where its next call reads on. Each link is told as
// the decoder and the watch tell them (PageWatch::take), and its setup
// header is the third packet of the stream the decoder decodes. Read ahead
// is what a link's first pages hold up to that header, a few kilobytes.
class LinkLookahead {
public:
    // How a link was admitted: refused, where it cannot be a stream any
    // writer makes, or with the most its codebooks and residues take.
    struct Admission {
        bool refused = false;
        std::uint64_t codebookBytes = 0;
        std::uint64_t residueBytes = 0;
        std::uint32_t mostCodewords = 0;  // of any one of its codebooks
        bool neverReady = false;          // a codebook libvorbis never readies
    };

    // The buffer first: where it does not fit, nothing of libogg's is held
    // that no destructor would give back. A stream libogg could not make is
    // cleared, and refuses its first page as memory running out.
    explicit LinkLookahead(juce::InputStream& stream) : stream_(stream) {
        ahead_.reserve(2 * kLookBytes);
        ogg_sync_init(&sync_);
        ogg_stream_init(&heads_, 0);
    }
    ~LinkLookahead() {
        ogg_stream_clear(&heads_);
        ogg_sync_clear(&sync_);
    }
    LinkLookahead(const LinkLookahead&) = delete;
    LinkLookahead& operator=(const LinkLookahead&) = delete;

    // Up to `want` bytes for the decoder, in file order, into `out`; 0 at
    // the end of the file, at the first page of a link not admitted yet
    // (pausedAtLink) or where memory ran out (outOfMemory). Runs inside the
    // decoder's calls: throws nothing.
    int give(char* out, int want) noexcept {
        paused_ = false;
        for (;;) {
            // Only bytes that are known to begin no link are given; at the
            // end, what is left makes no whole page.
            const std::uint64_t limit = std::min(ended_ ? read_ : scanned_, stopAt_);
            if (given_ < limit) return hand(out, static_cast<int>(std::min<std::uint64_t>(limit - given_, want)));
            if (given_ == stopAt_) {
                paused_ = true;
                return 0;
            }
            if (ended_ || outOfMemory_) return 0;
            // The pages read but not yet told, then more of the file. (A
            // link's first page may hold its setup header, whose codebooks
            // are then listed here.)
            const std::uint64_t scanned = scanned_;
            try {
                scanWhile([] { return true; });
            } catch (const std::bad_alloc&) {
                outOfMemory_ = true;
                return 0;
            }
            if (scanned_ == scanned && stopAt_ == kNone && !readMore() && !ended_) return 0;
        }
    }

    // Up to `want` bytes of what is left of the file, past any link: where
    // the decoder stopped, and the rest is only looked through.
    int giveRest(char* out, int want) {
        if (given_ < read_) return hand(out, static_cast<int>(std::min<std::uint64_t>(read_ - given_, want)));
        return stream_.read(out, want);
    }

    bool pausedAtLink() const { return paused_; }
    bool outOfMemory() const { return outOfMemory_; }

    // Reads on to the setup header of the next link (the first, before the
    // decoder opens the file), which is then given to the decoder up to the
    // next link after it. Throws std::bad_alloc where memory runs out.
    Admission admitNext() {
        // The link is the one the scan stopped at, or the next it meets.
        if (stopAt_ == kNone && !ended_) {
            scanWhile([&] { return stopAt_ == kNone; }, true);
        }
        Admission admission;
        if (stopAt_ == kNone) return admission;  // no link is left
        const std::uint64_t start = stopAt_;
        // The rest of its first pages, up to its setup header.
        scanWhile([&] { return !setupKnown_ && read_ - start <= kMaxHeadBytes; }, true);
        if (outOfMemory_) throw std::bad_alloc();
        if (nextStart_ != kNone) {
            // The link ended before a setup header the decoder takes: it
            // opens no stream.
        } else if (!setupKnown_ && !ended_) {
            // A writer puts a link's headers before its audio: one whose
            // setup header is not there after kMaxHeadBytes is no stream a
            // writer made, only a way to have this read hold the file.
            admission.refused = true;
        } else {
            admission.codebookBytes = setupBytes_;
            admission.residueBytes = setupResidueBytes_;
            admission.mostCodewords = setupMostUsed_;
            admission.neverReady = setupNeverReady_;
        }
        // The next link the scan met, if it did, waits for its own turn.
        stopAt_ = nextStart_;
        nextStart_ = kNone;
        return admission;
    }

private:
    static constexpr std::uint64_t kNone = UINT64_MAX;

    int hand(char* out, int n) {
        std::memcpy(out, ahead_.data() + at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        given_ += static_cast<std::uint64_t>(n);
        return n;
    }

    // Reads the next bytes of the file, behind those not given yet; false at
    // its end (or where its read failed: the stream keeps its error).
    bool readMore() noexcept {
        try {
            if (at_ == ahead_.size()) {
                ahead_.clear();
                at_ = 0;
            } else if (at_ > ahead_.size() / 2) {
                ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(at_));
                at_ = 0;
            }
            const std::size_t had = ahead_.size();
            ahead_.resize(had + kLookBytes);
            const int got = stream_.read(ahead_.data() + had, kLookBytes);
            ahead_.resize(had + static_cast<std::size_t>(std::max(got, 0)));
            if (got <= 0) {
                ended_ = true;
                return false;
            }
            char* buffer = ogg_sync_buffer(&sync_, got);
            if (buffer == nullptr) throw std::bad_alloc();
            std::memcpy(buffer, ahead_.data() + had, static_cast<std::size_t>(got));
            ogg_sync_wrote(&sync_, got);
            read_ += static_cast<std::uint64_t>(got);
            return true;
        } catch (const std::bad_alloc&) {
            outOfMemory_ = true;
            return false;
        }
    }

    // Takes the pages read so far, one by one, while `go` holds, and stops
    // after the first page of a link not admitted; reads on where
    // `readOn`, to the end of the file.
    template <typename Go>
    void scanWhile(Go go, bool readOn = false) {
        ogg_page page;
        while (go() && !outOfMemory_ && nextStart_ == kNone) {
            const long n = ogg_sync_pageseek(&sync_, &page);
            if (n == 0) {
                if (!readOn || ended_ || !readMore()) return;
                continue;
            }
            const std::uint64_t at = scanned_;
            scanned_ += static_cast<std::uint64_t>(n < 0 ? -n : n);
            if (n > 0) take(page, at);
            // A link met while the decoder is given bytes stops them there.
            if (stopAt_ == kNone && nextStart_ != kNone) {
                stopAt_ = std::exchange(nextStart_, kNone);
                return;
            }
        }
    }

    // As PageWatch::take tells links apart; the pages of the decoded stream
    // are put together into packets until its setup header.
    void take(const ogg_page& page, std::uint64_t at) {
        const long serial = ogg_page_serialno(&page);
        if (ogg_page_bos(&page) && (inHeads_ || !decoded_ || serial != serial_)) {
            if (!inHeads_) {
                // A link's first page: it waits for admitNext.
                nextStart_ = at;
                decoded_ = false;
                streams_ = 0;
                setupKnown_ = false;
                setupBytes_ = 0;
                setupResidueBytes_ = 0;
                setupMostUsed_ = 0;
                setupNeverReady_ = false;
                packets_ = 0;
            }
            inHeads_ = true;
            // The watch refuses such a link before the decoder reaches its
            // setup header, which can only follow all its first pages.
            if (++streams_ > kMaxStreamsPerLink) setupKnown_ = true;
            if (!decoded_ && opensVorbis(page)) {
                decoded_ = true;
                serial_ = serial;
                if (ogg_stream_reset_serialno(&heads_, static_cast<int>(serial)) != 0) outOfMemory_ = true;
            }
        } else {
            // A link none of whose first pages opens Vorbis has no setup
            // header the decoder takes.
            if (inHeads_ && !decoded_) setupKnown_ = true;
            inHeads_ = false;
        }
        if (!decoded_ || serial != serial_ || setupKnown_) return;
        // A page the stream refuses (not of its version) the decoder's
        // refuses too; one it could not take cleared it.
        if (ogg_stream_pagein(&heads_, const_cast<ogg_page*>(&page)) != 0) {
            outOfMemory_ = ogg_stream_check(&heads_) != 0;
            return;
        }
        ogg_packet packet;
        // A packet lost to a gap (-1) is none: the decoder gives up on such
        // headers, and counting on errs towards more room.
        for (int got; !setupKnown_ && (got = ogg_stream_packetout(&heads_, &packet)) != 0;) {
            if (got < 0 || ++packets_ < 3) continue;
            setupKnown_ = true;
            const VorbisCodebooks books = readVorbisCodebooks(packet.packet, packet.bytes);
            setupBytes_ = vorbisCodebooksBytes(books);
            setupResidueBytes_ =
                vorbisResiduesBytes(readVorbisResidues(packet.packet, packet.bytes, books), books);
            for (const VorbisCodebook& book : books.books) {
                setupMostUsed_ = std::max(setupMostUsed_, book.usedEntries);
                setupNeverReady_ = setupNeverReady_ || vorbisCodebookNeverReady(book);
            }
        }
        // Its packets are held no longer than they are needed.
        if (setupKnown_ && ogg_stream_reset(&heads_) != 0) outOfMemory_ = true;
    }

    juce::InputStream& stream_;
    ogg_sync_state sync_;
    ogg_stream_state heads_;      // the decoded stream's first packets
    std::vector<char> ahead_;     // bytes read, from at_ on not yet given
    std::size_t at_ = 0;
    std::uint64_t given_ = 0;     // bytes given to the decoder
    std::uint64_t read_ = 0;      // bytes read from the file
    std::uint64_t scanned_ = 0;   // bytes told into pages (or passed over)
    std::uint64_t stopAt_ = kNone;     // where the link not yet admitted begins
    std::uint64_t nextStart_ = kNone;  // a link the scan just met
    bool ended_ = false;
    bool paused_ = false;
    bool outOfMemory_ = false;
    bool inHeads_ = false;  // as in PageWatch
    int streams_ = 0;
    bool decoded_ = false;
    long serial_ = 0;
    int packets_ = 0;           // packets of the decoded stream so far
    bool setupKnown_ = false;   // its setup is known, or none can come
    std::uint64_t setupBytes_ = 0;
    std::uint64_t setupResidueBytes_ = 0;
    std::uint32_t setupMostUsed_ = 0;
    bool setupNeverReady_ = false;
};

// What the decoder reads from: the stream, read ahead link by link, with
// every byte shown to the watch on its way.
struct Source {
    LinkLookahead& lookahead;
    PageWatch& watch;
    // libvorbisfile could not grow its own buffer for the next read.
    bool decoderOutOfMemory = false;
};

// libvorbisfile clears errno before each read and takes 0 with errno set for
// a failed read, 0 without for the end of the file. A read that failed stops
// the decoder as the end does: the stream keeps its error for the caller.
// So does a watch or a lookahead that runs out of memory, and a buffer the
// decoder could not grow (it asks for the read all the same, into no
// buffer): the decoder takes either for the file's end, and only the
// decode, which asks after it, tells that end from the true one. A link
// not yet admitted is such an end, without errno, from which the decoder
// reads on.
size_t readSource(void* buffer, size_t size, size_t count, void* source) {
    auto& s = *static_cast<Source*>(source);
    if (buffer == nullptr) {
        s.decoderOutOfMemory = true;
        errno = ENOMEM;
        return 0;
    }
    const int want = static_cast<int>(std::min<size_t>(size * count, std::size_t{1} << 30));
    const int got = s.lookahead.give(static_cast<char*>(buffer), want);
    if (got <= 0) {
        if (s.lookahead.outOfMemory()) errno = ENOMEM;
        if (s.lookahead.pausedAtLink()) errno = 0;
        return 0;
    }
    if (!s.watch.see(buffer, static_cast<std::size_t>(got))) {
        errno = s.watch.outOfMemory() ? ENOMEM : EIO;
        return 0;
    }
    return static_cast<size_t>(got);
}

// Read without a seek function, libvorbisfile decodes as a stream: in file
// order, once, keeping the headers of the link at hand only (opened as a
// seekable file it would first look for every link's end by bisection, and
// keep every link's headers, some 50 KB each).
const ov_callbacks kStreamCallbacks = {readSource, nullptr, nullptr, nullptr};

// Closes an opened decoder with its scope (one that failed to open, or never
// did, is all zeros, which closes as nothing).
struct OpenedFile {
    OggVorbis_File file{};
    ~OpenedFile() { ov_clear(&file); }
};

// A reader of audio decoded whole.
class DecodedReader final : public juce::AudioFormatReader {
public:
    DecodedReader(juce::InputStream* stream, DecodedVorbis audio)
        : juce::AudioFormatReader(stream, kFormatName), audio_(std::move(audio)) {
        sampleRate = static_cast<double>(audio_.rate);
        numChannels = static_cast<unsigned int>(audio_.channels);
        lengthInSamples = audio_.frames();
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override {
        const int channels = audio_.channels;
        int written = 0;
        while (written < numSamples && startSampleInFile + written < lengthInSamples) {
            const int frames = static_cast<int>(
                std::min<juce::int64>({kReadFrames, numSamples - written, lengthInSamples - startSampleInFile - written}));
            buffer_.resize(static_cast<std::size_t>(frames * channels));
            audio_.copy((startSampleInFile + written) * channels, frames * channels, buffer_.data());
            deinterleaveInto(destChannels, numDestChannels, startOffsetInDestBuffer + written, buffer_.data(), frames,
                             channels);
            written += frames;
        }
        return written == numSamples;
    }

private:
    DecodedVorbis audio_;
    std::vector<float> buffer_;
};

}  // namespace

void DecodedVorbis::append(float* const* planes, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        if (blocks_.empty() || blocks_.back().size() == kBlockValues) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlockValues);
        }
        std::vector<float>& block = blocks_.back();
        const std::size_t at = block.size();
        const std::int64_t room = static_cast<std::int64_t>(kBlockValues - at) / channels;
        const std::int64_t n = std::min(room, count - done);
        block.resize(at + static_cast<std::size_t>(n * channels));
        float* out = block.data() + at;
        for (std::int64_t f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c) *out++ = planes[c][done + f];
        done += n;
    }
    frames_ += count;
}

void DecodedVorbis::moveTo(float* out) {
    for (std::vector<float>& block : blocks_) {
        out = std::copy(block.begin(), block.end(), out);
        std::vector<float>().swap(block);
    }
    blocks_.clear();
}

void DecodedVorbis::copy(std::int64_t first, std::int64_t count, float* out) const {
    while (count > 0) {
        const auto& block = blocks_[static_cast<std::size_t>(first) / kBlockValues];
        const std::size_t at = static_cast<std::size_t>(first) % kBlockValues;
        const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(block.size() - at));
        out = std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), n, out);
        first += n;
        count -= n;
    }
}

DecodedVorbis DecodedVorbis::decode(juce::InputStream& stream, std::int64_t maxValues,
                                    const std::function<void()>& roomCheck) {
    DecodedVorbis out;
    // One room for every call of the decode into libvorbisfile: mapped for
    // each of its thousands of calls, it cost a third of the decode.
    const fmt::HeldMemoryKept room;
    PageWatch watch;
    LinkLookahead lookahead(stream);
    Source source{lookahead, watch};
    OpenedFile opened;
    bool decoding = false;
    // The decoder takes memory that ran out for the end of the file, or for
    // a file that ends early, and gives what it holds as if that were all:
    // the watch's buffer or its own for the next read that could not grow,
    // or its stream's (a page libogg could not take clears that stream,
    // and every page after it is dropped without a word). Asked wherever the
    // decoder stopped, so that no part of a file is taken for the whole of
    // it, nor for a file that is damaged or cut short.
    const auto requireWholeRead = [&] {
        if (watch.outOfMemory() || lookahead.outOfMemory() || source.decoderOutOfMemory ||
            (decoding && ogg_stream_check(&opened.file.os) != 0))
            throw std::bad_alloc();
    };
    // Where the decoder gave up, the rest of the file is looked through
    // (once, not decoded) for how the stream ends: a file cut short is
    // said to be so, whatever the decoder made of its last bytes.
    const auto gaveUp = [&](Outcome otherwise) {
        requireWholeRead();
        if (!watch.overflowed()) {
            std::vector<char> bytes(kLookBytes);
            for (int got; (got = lookahead.giveRest(bytes.data(), kLookBytes)) > 0 &&
                          watch.see(bytes.data(), static_cast<std::size_t>(got));) {
            }
            requireWholeRead();
            watch.finish();
        }
        out.outcome = watch.overflowed() ? Outcome::NotVorbis : watch.cutShort() ? Outcome::CutShort : otherwise;
    };

    // What each call may take: kCallBytes, and what the codebooks and
    // residues of the link it may open take, which the file sets. The room
    // for a link's setup stays held after its opening, so that one room
    // serves each call of the decode again; it is rounded up to a quarter of
    // a MiB, so that the links of a chain, whose setups differ by some
    // kilobytes where they differ at all, share it too (a room that does not
    // fit is mapped beside the one kept).
    constexpr std::uint64_t kSetupRoomStep = std::uint64_t{1} << 18;
    std::size_t callBytes = kCallBytes;
    const auto admitLink = [&] {
        const LinkLookahead::Admission link = lookahead.admitNext();
        if (link.refused || link.neverReady || link.codebookBytes > kMaxCodebookBytes ||
            link.mostCodewords > kMaxCodewords || link.residueBytes > kMaxResidueBytes)
            return false;
        const std::uint64_t setupBytes = link.codebookBytes + link.residueBytes;
        const std::uint64_t steps = (setupBytes + kSetupRoomStep - 1) / kSetupRoomStep;
        callBytes = kCallBytes + static_cast<std::size_t>(steps * kSetupRoomStep);
        return true;
    };
    if (!admitLink()) {
        out.outcome = Outcome::NotVorbis;
        return out;
    }
    const bool openFailed = [&] {
        const fmt::HeldMemory held(callBytes, fmt::WhenShort::WaitForClaims);
        return ov_open_callbacks(&source, &opened.file, nullptr, 0, kStreamCallbacks) != 0;
    }();
    if (openFailed) {
        gaveUp(Outcome::NotVorbis);
        return out;
    }
    decoding = true;
    const vorbis_info* info = ov_info(&opened.file, -1);
    out.channels = info->channels;
    out.rate = info->rate;
    if (out.channels != 1 && out.channels != 2) {
        out.outcome = Outcome::WrongShape;
        return out;
    }
    const std::int64_t maxFrames = maxValues / out.channels;
    int link = -1;
    for (;;) {
        float** planes = nullptr;
        int bitstream = 0;
        const long got = [&] {
            const fmt::HeldMemory held(callBytes, fmt::WhenShort::WaitForClaims);
            return ov_read_float(&opened.file, &planes, kReadFrames, &bitstream);
        }();
        if (got == 0 && lookahead.pausedAtLink()) {
            // The decoder stopped before the next link: it reads on from
            // there once the room for that link's opening is known.
            if (!admitLink()) {
                out.outcome = Outcome::NotVorbis;
                return out;
            }
            continue;
        }
        if (got == 0) break;
        // A page missing from the sequence: the decoder reads on from the
        // next one.
        if (got == OV_HOLE) continue;
        if (got < 0) {
            gaveUp(Outcome::Failed);
            return out;
        }
        // Each link states its own channels and rate; a sample has one of
        // each.
        if (bitstream != link) {
            info = ov_info(&opened.file, -1);
            if (info == nullptr || info->channels != out.channels || info->rate != out.rate) {
                out.outcome = Outcome::LinksDiffer;
                return out;
            }
            link = bitstream;
        }
        if (got > maxFrames - out.frames_) {
            out.outcome = Outcome::TooLong;
            return out;
        }
        const std::size_t blocks = out.blocks_.size();
        out.append(planes, got);
        if (out.blocks_.size() != blocks && roomCheck) roomCheck();
    }
    // The decoder's end may be the watch's refusal: a link with more
    // streams than a file holds is refused as ever, wherever it begins.
    requireWholeRead();
    if (watch.overflowed()) {
        out.outcome = Outcome::NotVorbis;
        return out;
    }
    watch.finish();
    out.outcome = watch.cutShort() ? Outcome::CutShort : Outcome::Decoded;
    return out;
}

VorbisFileAudioFormat::VorbisFileAudioFormat() : ReadOnlyAudioFormat(kFormatName, kExtension) {}

VorbisFileAudioFormat::~VorbisFileAudioFormat() = default;

juce::Array<int> VorbisFileAudioFormat::getPossibleSampleRates() {
    return {8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

juce::AudioFormatReader* VorbisFileAudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                                bool deleteStreamIfOpeningFails) {
    if (sourceStream == nullptr) return nullptr;
    DecodedVorbis audio = DecodedVorbis::decode(*sourceStream, INT64_MAX);
    if (audio.outcome != DecodedVorbis::Outcome::Decoded) {
        if (deleteStreamIfOpeningFails) delete sourceStream;
        return nullptr;
    }
    return new DecodedReader(sourceStream, std::move(audio));
}

}  // namespace tw6::maker
