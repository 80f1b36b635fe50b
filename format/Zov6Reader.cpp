/*
 * Opens a zov 6 library file, builds its chunk table and proves chunk bytes against the directory.
 * Opening runs in a fixed order: superblock, footer, directory, metadata limit, chunk table with
 * its sorted index, model, then the signature, which needs both table and model. After that a
 * ChunkInfo goes to one of four proofs, which differ in where the bytes land: a returned vector,
 * the caller's memory, an existing mapping or a small reused buffer. They share the helpers for
 * bounds, header and digests. openPayload checks the header alone and gives a PayloadIo that
 * borrows the file's descriptor.
 */
#include "format/Zov6Reader.h"

#include "format/DirectorySearch.h"
#include "format/PositionedRead.h"
#include "format/RootKey.h"
#include "format/Signature.h"
#include "format/SignatureChain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tw6::fmt {

namespace {

std::string u64s(std::uint64_t v) { return std::to_string(v); }

}  // namespace

Result<std::uint32_t> PayloadIo::pread(std::uint64_t position, std::span<std::uint8_t> destination) const {
    // Comes before the subtraction below, which would wrap for a position past the end. Reading at
    // or after the end is no error: it gives a count of 0.
    if (position >= length) return Result<std::uint32_t>::success(0);
    // The count is 32-bit: a larger destination is filled only that far, and
    // the count still says exactly how many bytes were read.
    const std::uint64_t n =
        std::min<std::uint64_t>({length - position, destination.size(), std::uint64_t{UINT32_MAX}});
    if (n == 0) return Result<std::uint32_t>::success(0);
    if (memory) {
        // At most two rounds, one for each span. With a front of 10 bytes, position 8 and n 6, the
        // first round takes 2 bytes from `front`; the second has `at` 10 and takes 4 from the
        // start of `rest`.
        for (std::uint64_t done = 0; done < n;) {
            const std::uint64_t at = position + done;
            const auto piece = at < front.size() ? front.subspan(at) : rest.subspan(at - front.size());
            const std::uint64_t take = std::min<std::uint64_t>(piece.size(), n - done);
            std::copy_n(piece.data(), take, destination.data() + done);
            done += take;
        }
        return Result<std::uint32_t>::success(static_cast<std::uint32_t>(n));
    }
    std::size_t done = 0;
    while (done < n) {
        // One call may deliver less than was asked for, so the loop asks for the remainder, moving
        // destination and file position on by the same `done`.
        ssize_t got = preadOnce(fd, destination.data() + done, n - done, offset + position + done);
        if (got < 0) return Error(ErrorCode::ReadIo, readFailureText(errno) + " inside a chunk payload");
        // n was cut to the payload's length, so running into the end of the file here means that
        // the file no longer reaches as far as its entry says.
        if (got == 0)
            return Error(ErrorCode::ChunkTruncated, "payload read came up short — the file shrank under us");
        done += static_cast<std::size_t>(got);
    }
    return Result<std::uint32_t>::success(static_cast<std::uint32_t>(n));
}

// The spans are kept as views, so the memory behind them must outlive the reader. fd stays -1 and
// offset 0, since `memory` makes pread use the spans alone.
PayloadIo PayloadIo::inMemory(std::span<const std::uint8_t> front, std::span<const std::uint8_t> rest) {
    PayloadIo io;
    io.length = front.size() + rest.size();
    io.memory = true;
    io.front = front;
    io.rest = rest;
    return io;
}

// The members get their defaults first, so fd is -1 and the closeFd inside the assignment has
// nothing to close.
Zov6File::Zov6File(Zov6File&& other) noexcept { *this = std::move(other); }

// The descriptor has one owner at a time. This object closes its own before taking the other's,
// and the other's is set to -1 so that its destructor does not close the one just handed over.
Zov6File& Zov6File::operator=(Zov6File&& other) noexcept {
    if (this == &other) return *this;
    closeFd();
    fd = other.fd;
    other.fd = -1;
    size = other.size;
    superblock = other.superblock;
    dirSource = other.dirSource;
    chunks = std::move(other.chunks);
    // The index holds positions and not pointers, so it stays right when the chunk table moves, as
    // long as the two move together.
    index = std::move(other.index);
    model = std::move(other.model);
    warnings = std::move(other.warnings);
    footerReadError = other.footerReadError;
    provenance = std::move(other.provenance);
    policy = other.policy;
    // Table and index are emptied together, so that findChunk on the moved-from object returns
    // null instead of following positions into a table that is gone.
    other.chunks.clear();
    other.index.clear();
    other.warnings.clear();
    return *this;
}

Zov6File::~Zov6File() { closeFd(); }

void Zov6File::closeFd() {
    // 0 is a valid descriptor; only a negative one means closed. Setting -1 afterwards makes a
    // second call do nothing, which the move assignment and the destructor rely on.
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Binary search through `index`, which must be sorted by (fourcc, uid) exactly as openChecked
// sorts it. The result points into `chunks` and is valid only as long as that table is. Should two
// chunks share a key, either may come back, because the sort does not keep equal entries in order.
const ChunkInfo* Zov6File::findChunk(ChunkType type, std::uint64_t uid) const {
    auto it = std::lower_bound(index.begin(), index.end(), std::pair{type, uid},
                               [this](std::uint32_t pos, const std::pair<ChunkType, std::uint64_t>& key) {
                                   const auto& c = chunks[pos];
                                   return c.fourcc != key.first ? c.fourcc < key.first : c.uid < key.second;
                               });
    if (it == index.end()) return nullptr;
    const auto& c = chunks[*it];
    // lower_bound stops at the first chunk not below the key, which may be a different one: a
    // search for uid 5 among uids 3 and 7 stops at 7. Hence the test for equality.
    return (c.fourcc == type && c.uid == uid) ? &c : nullptr;
}

namespace {

// Compares the fields that the header and the directory entry both hold. The checksum and the
// content hash are left to checkDigests.
Result<Unit> checkHeaderAgainstEntry(const ChunkHeader& h, const ChunkInfo& chunk) {
    if (h.type != chunk.fourcc || h.uid != chunk.uid || h.payload_length != chunk.length ||
        h.flags != chunk.flags)
        return Error(ErrorCode::ChunkHeaderDirMismatch, "chunk header at offset " + u64s(chunk.offset) +
                                                            " disagrees with its DIRC entry ('" +
                                                            fourccName(chunk.type) + "' uid " + u64s(chunk.uid) +
                                                            ")");
    return ok();
}

}  // namespace

namespace {

// Chunks are proven against their directory entry in pieces of this size when
// they are not loaded whole.
constexpr std::size_t kVerifyPieceBytes = std::size_t{1} << 16;

std::string chunkName(const ChunkInfo& chunk) { return "'" + fourccName(chunk.type) + "' uid " + u64s(chunk.uid); }

// The framed chunk must lie between the superblock and the footer; evaluated
// without overflow whatever the entry holds.
Result<Unit> checkChunkBounds(std::uint64_t size, const ChunkInfo& chunk) {
    const std::uint64_t framing = kChunkFramingBytes;
    // The order matters: each test makes the next subtraction free of wrapping. With 68 bytes
    // between the chunk's offset and the footer, 28 of them needed for framing, a length of 40
    // passes and 41 fails.
    if (size < kFooterBytes || chunk.offset < kSuperblockBytes || chunk.offset > size - kFooterBytes ||
        size - kFooterBytes - chunk.offset < framing || chunk.length > size - kFooterBytes - chunk.offset - framing)
        return Error(ErrorCode::ChunkTruncated, "whole-chunk read lies outside the file");
    return ok();
}

// A whole chunk may be read when it lies inside the file and its framed
// length is within the read limit; gives that length.
Result<std::uint64_t> checkWholeChunkRead(std::uint64_t size, const ChunkInfo& chunk, const Zov6ReaderPolicy& policy) {
    // Must come first: once the chunk is known to fit in the file, adding the framing to its
    // length cannot overflow.
    TW6_TRY(checkChunkBounds(size, chunk));
    const std::uint64_t framed = chunk.length + kChunkFramingBytes;
    if (framed > policy.maxChunkReadBytes)
        return Error(ErrorCode::ChunkReadPolicyBytes, "whole-chunk read requires " + u64s(framed) +
                                                          " bytes; the current limit is " +
                                                          u64s(policy.maxChunkReadBytes) + " bytes");
    return Result<std::uint64_t>::success(framed);
}

Error shortChunkRead(const ChunkInfo& chunk) {
    return Error(ErrorCode::ChunkTruncated, "chunk '" + fourccName(chunk.type) + "' read came up short of its " +
                                                u64s(chunk.length + kChunkFramingBytes) + "-byte span");
}

// The digests of header and payload against the trailer and the directory,
// in this order: the trailer first, so that plain damage reads as damage.
Result<Unit> checkDigests(const ChunkInfo& chunk, std::uint32_t crc, const Hash128& hash, std::uint32_t trailer) {
    if (crc != trailer) return Error(ErrorCode::ChunkCrcMismatch, "chunk " + chunkName(chunk) + " fails its crc32c trailer");
    if (hash != chunk.hash)
        return Error(ErrorCode::ChunkHashMismatch,
                     "chunk " + chunkName(chunk) + " fails its DIRC BLAKE2b-128 content hash");
    // The computed checksum already equals the trailer here, so a difference means that the
    // directory entry is at odds with an intact chunk. That is why the code is the header mismatch
    // and not the checksum one.
    if (trailer != chunk.crc32c)
        return Error(ErrorCode::ChunkHeaderDirMismatch,
                     "DIRC crc32c disagrees with the chunk trailer for " + chunkName(chunk));
    return ok();
}

Result<Unit> checkHeaderBytes(ByteView bytes, const ChunkInfo& chunk) {
    auto header = parseChunkHeader(bytes);
    if (!header.ok()) return header.takeError();
    return checkHeaderAgainstEntry(header.value(), chunk);
}

}  // namespace

// Loads the framed chunk in one read, proves it in the buffer, then cuts the framing off, so the
// returned vector holds the payload alone. No bytes are returned when a check fails.
Result<std::vector<std::uint8_t>> Zov6File::readChunkVerified(const ChunkInfo& chunk) const {
    auto whole = checkWholeChunkRead(size, chunk, policy);
    if (!whole.ok()) return whole.takeError();
    const std::uint64_t framed = whole.value();

    std::vector<std::uint8_t> buf;
    try {
        // Tested on the 64-bit value, before the cast to size_t could shorten it on a machine with
        // a smaller size_t. The throw joins the failure path that resize itself uses.
        if (framed > buf.max_size()) throw std::length_error("chunk");
        buf.resize(static_cast<std::size_t>(framed));
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::AllocationFailed, "not enough memory to read zov chunk");
    } catch (const std::length_error&) {
        return Error(ErrorCode::AllocationFailed, "zov chunk allocation exceeds this machine's limits");
    }

    auto full = preadFull(fd, buf.data(), buf.size(), chunk.offset);
    if (!full.ok()) return full.takeError();
    if (!full.value()) return shortChunkRead(chunk);
    TW6_TRY(checkHeaderBytes(buf, chunk));

    // Both digests cover header and payload as one run; the stored checksum follows directly after
    // it, at `covered`.
    const std::size_t covered = kChunkHeaderBytes + static_cast<std::size_t>(chunk.length);
    const ByteView headerAndPayload(buf.data(), covered);
    TW6_TRY(checkDigests(chunk, crc32c(headerAndPayload), blake2b128(headerAndPayload), loadLe32(buf.data() + covered)));

    // Erasing the header moves payload and trailer to the front, and the resize then drops the
    // trailer. A payload of 100 bytes goes from 128 to 104 to 100.
    buf.erase(buf.begin(), buf.begin() + kChunkHeaderBytes);
    buf.resize(static_cast<std::size_t>(chunk.length));
    return Result<std::vector<std::uint8_t>>::success(std::move(buf));
}

namespace {

// Pieces of a verified read into caller memory: small enough that the
// digests find each piece still in the processor's cache after the read
// brought it in, large enough that the system calls cost nothing beside the
// hashing.
constexpr std::uint64_t kReadPieceBytes = std::uint64_t{256} << 10;

// The framed chunk as four consecutive regions of memory: header, the two
// parts of the payload, trailer.
struct FramedRegions {
    std::array<std::span<std::uint8_t>, 4> parts;

    // The iovecs that take file bytes [from, from + count) of the framed chunk.
    int slice(std::uint64_t from, std::uint64_t count, iovec* out) const {
        // Walks the regions with `start` as the running position in the framed chunk and keeps
        // each overlap with the wanted range. For regions of 24, 100, 200 and 4 bytes, from 100
        // and count 50 give 24 bytes at front + 76 and 26 bytes at the start of `rest`. Empty
        // regions give no iovec, and `out` needs room for four.
        int used = 0;
        std::uint64_t start = 0;
        for (const auto& part : parts) {
            const std::uint64_t end = start + part.size();
            const std::uint64_t lo = std::max(start, from);
            const std::uint64_t hi = std::min(end, from + count);
            if (lo < hi) out[used++] = iovec{part.data() + (lo - start), static_cast<std::size_t>(hi - lo)};
            start = end;
        }
        return used;
    }
};

// Fills the iovecs completely with positioned reads; false when the file
// ended first.
Result<bool> preadvFull(int fd, iovec* iov, int count, std::uint64_t fileOffset) {
    // Uses up the caller's array: entries are advanced and shortened as bytes arrive. After the
    // call they no longer describe what was read.
    while (count > 0) {
        ssize_t n = ::preadv(fd, iov, count, static_cast<off_t>(fileOffset));
        // An interrupted call has delivered nothing, so it is repeated with the same iovecs and
        // offset.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error(ErrorCode::ReadIo, readFailureText(errno));
        if (n == 0) return Result<bool>::success(false);
        fileOffset += static_cast<std::uint64_t>(n);
        auto left = static_cast<std::size_t>(n);
        // Steps over the iovecs that were filled and trims the one filled in part. After 30 bytes
        // into iovecs of 24 and 100, the first is dropped and the second starts 6 bytes further on
        // with 94 left.
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<std::uint8_t*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return Result<bool>::success(true);
}

}  // namespace

Result<Unit> Zov6File::readChunkVerifiedInto(const ChunkInfo& chunk,
                                             const std::function<Result<PayloadTarget>(std::uint64_t)>& prepare,
                                             const std::function<void(std::span<const std::uint8_t>)>& observe) const {
    auto whole = checkWholeChunkRead(size, chunk, policy);
    if (!whole.ok()) return whole.takeError();
    const std::uint64_t framed = whole.value();
    // Called after the bounds and the read limit have passed, so that `prepare` is not asked to
    // allocate for a length that will be refused.
    auto target = prepare(chunk.length);
    if (!target.ok()) return target.takeError();
    const PayloadTarget& into = target.value();
    // The regions must add up to the framed length exactly. With a wrong total, the trailer would
    // be filled from the wrong place in the file, or some bytes would have no region to go to.
    if (into.front.size() + into.rest.size() != chunk.length)
        return Error(ErrorCode::ReadIo, "chunk " + chunkName(chunk) + " read into memory of the wrong size");

    std::array<std::uint8_t, kChunkHeaderBytes> header{};
    std::array<std::uint8_t, kChunkTrailerBytes> trailer{};
    const FramedRegions regions{{header, into.front, into.rest, trailer}};
    const std::uint64_t covered = kChunkHeaderBytes + chunk.length;
    // Counted from the chunk header, like `pos`, so that the two can be compared directly in the
    // loop.
    const std::uint64_t restStart = kChunkHeaderBytes + into.front.size();
    Crc32cAccum crc;
    Blake2b128Accum hash;
    // Every byte is read before any check, as a whole-chunk read would: a
    // chunk cut short reads as cut short whatever else is wrong with it.
    for (std::uint64_t pos = 0; pos < framed;) {
        const std::uint64_t n = std::min(kReadPieceBytes, framed - pos);
        iovec iov[4];
        const int used = regions.slice(pos, n, iov);
        auto full = preadvFull(fd, iov, used, chunk.offset + pos);
        if (!full.ok()) return full.takeError();
        if (!full.value()) return shortChunkRead(chunk);

        // The digests cover header and payload, not the trailer.
        const std::uint64_t hashedEnd = std::min(pos + n, covered);
        // The last piece may hold trailer bytes alone. With 262146 framed bytes and a trailer of
        // 4, the second piece starts at 262144 while the digests end at 262142; without this test
        // the subtraction below would wrap.
        if (pos < hashedEnd) {
            iovec digest[4];
            // Sliced anew, because preadvFull has used up the first set of iovecs. The range is
            // also shorter when the piece reaches into the trailer.
            const int parts = regions.slice(pos, hashedEnd - pos, digest);
            for (int i = 0; i < parts; ++i) {
                crc.feed(digest[i].iov_base, digest[i].iov_len);
                hash.feed({static_cast<const std::uint8_t*>(digest[i].iov_base), digest[i].iov_len});
            }
            // Cuts off whatever part of the piece lies before `rest`. The pieces shown to
            // `observe` therefore follow one another without a gap, starting with the first byte
            // of `rest`.
            const std::uint64_t lo = std::max(pos, restStart);
            if (lo < hashedEnd && observe)
                observe({into.rest.data() + (lo - restStart), static_cast<std::size_t>(hashedEnd - lo)});
        }
        pos += n;
    }
    // By now the caller's memory is filled and `observe` has seen its bytes, though nothing is
    // proven yet. On an error from here on, the caller must discard both the payload and any
    // digest built from it.
    TW6_TRY(checkHeaderBytes(header, chunk));
    return checkDigests(chunk, crc.value(), hash.finish(), loadLe32(trailer.data()));
}

Result<Unit> Zov6File::verifyMappedChunk(const ChunkInfo& chunk, std::span<const std::uint8_t> mapped,
                                         std::uint64_t observeFrom,
                                         const std::function<void(std::span<const std::uint8_t>)>& observe) const {
    auto whole = checkWholeChunkRead(size, chunk, policy);
    if (!whole.ok()) return whole.takeError();
    const std::uint64_t framed = whole.value();
    // The bounds were checked against `size`, so they hold for the mapping only if it is exactly
    // that long. With a shorter one, the subspan below would reach past its end.
    if (mapped.size() != size) return shortChunkRead(chunk);
    const std::span<const std::uint8_t> bytes = mapped.subspan(static_cast<std::size_t>(chunk.offset),
                                                               static_cast<std::size_t>(framed));
    const std::uint64_t covered = kChunkHeaderBytes + chunk.length;
    // observeFrom counts payload bytes, while the loop counts from the header. An observeFrom
    // equal to the payload length means that nothing is observed.
    const std::uint64_t observedStart = kChunkHeaderBytes + observeFrom;
    Crc32cAccum crc;
    Blake2b128Accum hash;
    // Runs over header and payload only. The trailer needs no piece of its own, since it can be
    // loaded straight from the mapping at the end.
    for (std::uint64_t pos = 0; pos < covered;) {
        const std::uint64_t n = std::min(kReadPieceBytes, covered - pos);
        const auto piece = bytes.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(n));
        crc.feed(piece.data(), piece.size());
        hash.feed(piece);
        const std::uint64_t lo = std::max(pos, observedStart);
        if (lo < pos + n && observe)
            observe(bytes.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(pos + n - lo)));
        pos += n;
    }
    // As in readChunkVerifiedInto, the verdict comes after the whole pass, so `observe` has been
    // given bytes that may still turn out to be damaged.
    TW6_TRY(checkHeaderBytes(bytes.first(kChunkHeaderBytes), chunk));
    return checkDigests(chunk, crc.value(), hash.finish(), loadLe32(bytes.data() + covered));
}

Result<Unit> Zov6File::verifyChunk(const ChunkInfo& chunk) const {
    // Only the bounds are checked, not maxChunkReadBytes: this proof holds one piece of at most 64
    // KiB at a time, so a chunk too large for readChunkVerified can still be verified.
    TW6_TRY(checkChunkBounds(size, chunk));

    const std::uint64_t covered = kChunkHeaderBytes + chunk.length;
    const std::uint64_t framed = covered + kChunkTrailerBytes;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(framed, kVerifyPieceBytes)));
    std::uint8_t trailer[kChunkTrailerBytes] = {};
    Crc32cAccum crc;
    Blake2b128Accum hash;
    // The header is checked as soon as the first piece is in, so a chunk that does not match its
    // entry is refused before the rest is read.
    for (std::uint64_t pos = 0; pos < framed;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), framed - pos));
        auto full = preadFull(fd, piece.data(), n, chunk.offset + pos);
        if (!full.ok()) return full.takeError();
        if (!full.value()) return shortChunkRead(chunk);
        // The first piece holds at least the whole framing (28 bytes).
        if (pos == 0) TW6_TRY(checkHeaderBytes(piece, chunk));
        // Splits the piece into bytes for the digests and bytes of the trailer. With 65538 framed
        // bytes and a trailer of 4, `covered` is 65534: the first piece hashes 65534 bytes and
        // puts 2 into trailer[0] and [1]. The second starts past `covered`, hashes 0 and fills
        // trailer[2] and [3].
        const auto hashed = static_cast<std::size_t>(pos < covered ? std::min<std::uint64_t>(n, covered - pos) : 0);
        crc.feed(piece.data(), hashed);
        hash.feed({piece.data(), hashed});
        // The trailer may straddle two pieces.
        for (std::size_t i = hashed; i < n; ++i) trailer[pos + i - covered] = piece[i];
        pos += n;
    }
    return checkDigests(chunk, crc.value(), hash.finish(), loadLe32(trailer));
}

// Reads no payload, so neither the read limit nor the digests come into play here. The returned
// reader uses this object's descriptor and must not be used once the file is closed.
Result<PayloadIo> Zov6File::openPayload(const ChunkInfo& chunk) const {
    std::uint8_t raw[kChunkHeaderBytes];
    std::size_t done = 0;
    while (done < sizeof raw) {
        ssize_t n = preadOnce(fd, raw + done, sizeof raw - done, chunk.offset + done);
        if (n < 0) return Error(ErrorCode::ReadIo, readFailureText(errno));
        if (n == 0)
            return Error(ErrorCode::ChunkTruncated, "chunk header read came up short at offset " + u64s(chunk.offset));
        done += static_cast<std::size_t>(n);
    }
    TW6_TRY(checkHeaderBytes(raw, chunk));
    // The offset skips the header, so position 0 of the reader is the first payload byte, and the
    // length keeps reads out of the trailer.
    return Result<PayloadIo>::success(PayloadIo{fd, chunk.offset + kChunkHeaderBytes, chunk.length});
}

namespace {


Result<Unit> checkSuperblock(const std::uint8_t* b, Superblock& sb) {
    if (std::memcmp(b, kSuperblockMagic.data(), kSuperblockMagic.size()) != 0)
        return Error(ErrorCode::BadMagic, "not a zov 6 file (magic mismatch at offset 0)");
    // The version is judged before the checksum, so that a file of another major version is
    // reported as unsupported and not as damaged.
    sb.format_major = loadLe16(b + 8);
    sb.format_minor = loadLe16(b + 10);
    if (sb.format_major != kFormatMajor)
        return Error(ErrorCode::BadMagic, "unsupported format_major " + std::to_string(sb.format_major) +
                                              " (this reader supports 1)");
    // The checksum is stored right behind the bytes it covers. Flags, directory pointer and file
    // size are taken over only after it matches.
    if (crc32c(b, kSuperblockCrcCovered) != loadLe32(b + kSuperblockCrcCovered))
        return Error(ErrorCode::BadSuperblockCrc, "superblock crc32c mismatch over bytes [0,60)");
    sb.flags = loadLe32(b + 12);
    if (sb.flags & ~kSbKnownFlags)
        return Error(ErrorCode::UnknownSuperblockFlag,
                     "superblock carries unknown flag bits 0x" + errdetail::hex(sb.flags & ~kSbKnownFlags));
    if (loadLe32(b + 56) != 0) return Error(ErrorCode::ModelInvalid, "superblock reserved field must be 0");
    // The pointer is only copied here, with no check of its range. openChecked compares file_bytes
    // with the real size before anything is computed from it.
    sb.dir_offset = loadLe64(b + 16);
    sb.dir_length = loadLe64(b + 24);
    std::memcpy(sb.dir_hash.data(), b + 32, sb.dir_hash.size());
    sb.file_bytes = loadLe64(b + 48);
    return ok();
}

// The footer never fails the open: damage becomes a warning, and a footer
// whose directory pointer differs from the superblock's becomes a second
// place to look for the directory. A footer the system fails to read is
// left for the superblock to stand in for, and its errno kept, so that the
// open says the disk failed to deliver part of the file.
std::optional<DirPointer> readFooter(int fd, const Superblock& sb, std::vector<std::string>& warnings,
                                     int& readError) {
    std::uint8_t b[kFooterBytes];
    int error = 0;
    // The subtraction relies on openChecked having matched file_bytes with the real size and
    // having found room for superblock and footer.
    auto read = preadFull(fd, b, sizeof b, sb.file_bytes - kFooterBytes, &error);
    if (!read.ok()) {
        readError = error;
        warnings.push_back("footer unreadable: " + read.error().message);
        return std::nullopt;
    }
    if (!read.value()) {
        warnings.emplace_back("footer unreadable");
        return std::nullopt;
    }
    if (std::memcmp(b + 24, kFooterMagic.data(), kFooterMagic.size()) != 0) {
        warnings.emplace_back("footer damaged: footer magic mismatch");
        return std::nullopt;
    }
    Footer f{loadLe64(b), loadLe64(b + 8), loadLe64(b + 16)};
    if (f.dir_offset == sb.dir_offset && f.dir_length == sb.dir_length && f.file_bytes == sb.file_bytes)
        return std::nullopt;
    warnings.emplace_back("footer disagrees with the superblock (recovery candidates differ)");
    // Here only the file size differs. The warning stays, but the footer names the same directory
    // as the superblock, so there is no second place to offer.
    if (f.dir_offset == sb.dir_offset && f.dir_length == sb.dir_length) return std::nullopt;
    return DirPointer{f.dir_offset, f.dir_length};
}

Result<Unit> checkMetadataBytes(const Directory& dir, const Zov6ReaderPolicy& policy) {
    std::uint64_t total = 0;
    for (const auto& e : dir.entries) {
        // The payloads of these two types do not count towards the metadata limit, however large
        // they are.
        if (e.type == chunk::kAudi || e.type == chunk::kAudt) continue;
        // Directory validation bounds every entry inside the file, so the
        // framed length cannot wrap; the running total can.
        const std::uint64_t add = e.length + kChunkFramingBytes;
        if (total > UINT64_MAX - add) return Error(ErrorCode::LengthOverflow, "metadata byte total overflow");
        total += add;
        // Tested after each entry, so the sum stops at the first one that goes over. That is why
        // the message says "at least": later entries are not added in.
        if (total > policy.maxMetadataBytes)
            return Error(ErrorCode::MetadataPolicyBytes, "metadata requires at least " + u64s(total) +
                                                             " bytes; the current limit is " +
                                                             u64s(policy.maxMetadataBytes) + " bytes");
    }
    return ok();
}

// Where verifySignature starts looking. The directory pointer is preferred; the scanned position
// counts only without one, and with neither the signature is reported as missing.
struct SlotLocation {
    std::optional<DirPointer> directory;
    std::optional<std::uint64_t> firstScannedSign;
};

// Treats everything between the slot's start and the footer as the signature slot. It needs the
// chunk table and the decoded mtad model, so it must run after loadModel.
Result<sign::ProvenanceInfo> verifySignature(const Zov6File& file, const SlotLocation& where) {
    std::uint64_t start = 0;
    if (where.directory) {
        const auto end = where.directory->offset + where.directory->length;
        // Rounds up to the next multiple of the alignment. With an alignment of 8, a directory
        // ending at 1001 gives 1008, and one ending at 1000 stays at 1000.
        start = (end + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment;
    } else if (where.firstScannedSign) {
        start = *where.firstScannedSign;
    } else {
        return Error(ErrorCode::SignMissing,
                     "SIGNED flag set but no SIGN chunk could be located (directory scan-rebuilt, no SIGN seen)");
    }
    const std::uint64_t end = file.size - kFooterBytes;
    if (start >= end)
        return Error(ErrorCode::SignMissing, "SIGNED flag set but the signature slot is empty (SIGN chunk stripped)");
    const std::uint64_t length = end - start;
    // Checked before the slot is allocated, so the size of the gap in the file cannot force a
    // larger allocation than the policy permits.
    if (length > file.policy.maxSignatureSlotBytes)
        return Error(ErrorCode::SignaturePolicyBytes, "signature slot requires " + u64s(length) +
                                                          " bytes; the current limit is " +
                                                          u64s(file.policy.maxSignatureSlotBytes) + " bytes");
    std::vector<std::uint8_t> slot(static_cast<std::size_t>(length));
    auto slotRead = preadFull(file.fd, slot.data(), slot.size(), start);
    if (!slotRead.ok()) return Error(ErrorCode::ReadIo, "signature slot read failed: " + slotRead.error().message);
    if (!slotRead.value()) return Error(ErrorCode::ReadIo, "signature slot read failed");

    auto payload = sign::parseSignSlot(slot);
    if (!payload.ok()) return payload.takeError();

    // One record per chunk in directory order, taken from `chunks` and not from the sorted
    // `index`; another order would give other bytes. The records come from the directory entries,
    // so no payload is read here, and a payload is represented by its content hash.
    std::vector<std::uint8_t> transcript;
    transcript.reserve(file.chunks.size() * sign::kTranscriptRecordBytes);
    for (const auto& c : file.chunks)
        sign::appendTranscriptRecord(transcript, c.type, c.flags, c.length, c.uid, c.hash);

    // Model and payload are passed as pointers, so `file` and the parsed slot must stay in place
    // until verifyChain returns.
    sign::ChainInputs inputs;
    inputs.model = &file.model.mtad;
    inputs.transcript = transcript;
    inputs.payload = &payload.value();
    inputs.rootKey = sign::compiledRootPublicKey();
    return sign::verifyChain(inputs);
}

Result<Zov6File> openChecked(const std::string& path, const Zov6ReaderPolicy& policy) {
    // Owns the descriptor from the moment it is opened, so each early return below, and an
    // exception too, closes it through the destructor.
    Zov6File file;
    file.policy = policy;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) return Error(ErrorCode::ReadIo, "cannot open '" + path + "' for reading");

    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return Error(ErrorCode::ReadIo, "cannot stat '" + path + "'");
    file.size = static_cast<std::uint64_t>(st.st_size);
    // Also the ground for later arithmetic: from here on, subtracting the footer's size from the
    // file size cannot wrap.
    if (file.size < kSuperblockBytes + kFooterBytes)
        return Error(ErrorCode::BadMagic, "file is " + u64s(file.size) +
                                              " bytes — smaller than superblock+footer (96)");

    std::uint8_t sbBytes[kSuperblockBytes];
    auto sbRead = preadFull(file.fd, sbBytes, sizeof sbBytes, 0);
    if (!sbRead.ok()) return Error(ErrorCode::ReadIo, "superblock read failed: " + sbRead.error().message);
    if (!sbRead.value()) return Error(ErrorCode::ReadIo, "superblock read failed");
    TW6_TRY(checkSuperblock(sbBytes, file.superblock));
    const auto& sb = file.superblock;
    if (sb.file_bytes != file.size)
        return Error(ErrorCode::FileBytesMismatch, "superblock declares " + u64s(sb.file_bytes) +
                                                       " file bytes but the file holds " + u64s(file.size) +
                                                       " (truncation or trailing garbage)");

    // Must follow the size comparison above, because readFooter finds the footer through the
    // superblock's file_bytes.
    const auto footerCandidate = readFooter(file.fd, sb, file.warnings, file.footerReadError);

    auto found = findDirectory(file.fd, file.size, sb, footerCandidate, policy);
    if (!found.ok()) return found.takeError();
    auto& search = found.value();
    file.dirSource = search.dirSource;
    if (search.warning) file.warnings.push_back(*search.warning);
    const Directory& dir = search.directory;

    TW6_TRY(checkMetadataBytes(dir, policy));

    file.chunks.reserve(dir.entries.size());
    // An unknown chunk without the critical flag is accepted and enters the table like the others;
    // with the flag it ends the open.
    for (const auto& e : dir.entries) {
        if (!isKnownChunkType(e.type) && (e.flags & kChunkCritical))
            return Error(ErrorCode::UnknownCriticalChunk, "unknown chunk '" + fourccName(e.type) +
                                                              "' has CRITICAL set (PNG rule: hard reject)");
        file.chunks.push_back(ChunkInfo{e.type, e.type, e.flags, e.uid, e.offset, e.length, e.crc32c, e.hash});
    }
    file.index.resize(file.chunks.size());
    for (std::uint32_t i = 0; i < file.index.size(); ++i) file.index[i] = i;
    // Sorts positions and leaves `chunks` in directory order, which the signature transcript
    // needs. The comparison must stay the same as the one in findChunk, or its binary search will
    // miss chunks that exist.
    std::sort(file.index.begin(), file.index.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto& x = file.chunks[a];
        const auto& y = file.chunks[b];
        return x.fourcc != y.fourcc ? x.fourcc < y.fourcc : x.uid < y.uid;
    });

    // Runs once table and index are complete, and before the signature check, which reads the
    // decoded model.
    TW6_TRY(file.loadModel());

    if (sb.flags & kSbSigned) {
        // A signature that cannot be located, read or verified fails the whole open; a signed file
        // is not passed off as an unsigned one.
        auto provenance = verifySignature(file, {search.location, search.firstScannedSign});
        if (!provenance.ok()) return provenance.takeError();
        file.provenance = std::move(provenance.value());
    } else {
        file.provenance = sign::userProvenance();
    }
    return Result<Zov6File>::success(std::move(file));
}

}  // namespace

Result<Zov6File> Zov6File::open(const std::string& path, const Zov6ReaderPolicy& policy) {
    // Allocation failures anywhere inside the open, including every reader it
    // calls, end the open with a code instead of an exception.
    try {
        return openChecked(path, policy);
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::AllocationFailed, "not enough memory to open zov");
    } catch (const std::length_error&) {
        return Error(ErrorCode::AllocationFailed, "zov allocation exceeds this machine's limits");
    }
}

}  // namespace tw6::fmt
