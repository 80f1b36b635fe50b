/*
 * Builds WAV and AIFF files in memory by appending each header field byte by byte, so the byte
 * order is chosen by the code and not by the machine. There are two ways in: wavFile and aiffFile
 * turn packed PCM and a layout into a whole file with one audio chunk, while waveOf and aiffOf lay
 * out a list of chunks through the shared container function. waveChunks goes the other way, so a
 * test can split a WAVE file, change its chunks and hand them back to waveOf. Nothing is kept
 * between calls: each function returns a new vector or appends to the one it is given.
 */
#include "support/AudioFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tw6::test {

namespace {

// Only the low 16 bits are written, and the casts drop the rest: 0x12345 appends 45 23.
void le16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
void be16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void be32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
// Copies exactly four bytes without a terminator, so `t` must hold at least four characters.
void tag(std::vector<std::uint8_t>& b, const char* t) { b.insert(b.end(), t, t + 4); }

// The 80-bit IEEE extended number AIFF stores the sample rate in.
void extended80(std::vector<std::uint8_t>& b, double value) {
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent, 0.5 <= m < 1
    // The mantissa is at least 0.5, so scaling it by 2^64 sets the top bit, which this format
    // stores explicitly instead of implying it.
    const auto bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 64));
    // The exponent bias is 16383, less one because frexp gives a mantissa below 1 where the format
    // wants 1 to 2. For 48000, frexp gives 0.732421875 * 2^16, so this writes 16398 (40 0E) and
    // the mantissa starts BB 80. The sign bit stays clear, so the value must be positive.
    be16(b, static_cast<std::uint32_t>(16382 + exponent));
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> wavFile(const std::vector<std::uint8_t>& packed, const PcmFileLayout& fileLayout) {
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(fileLayout.channels * fileLayout.bits / 8);
    // A declared length changes this chunk's head and the RIFF length below, but not the audio:
    // all of `packed` is still written.
    const std::uint32_t dataBytes = fileLayout.declaredDataBytes.value_or(static_cast<std::uint32_t>(packed.size()));
    std::vector<std::uint8_t> b;
    tag(b, "RIFF");
    // Counts everything after the first eight bytes: the form type, the format chunk with its
    // head, the data chunk with its head, and the trailer. With 400 data bytes and no trailer it
    // is 436, in a file of 444 bytes.
    le32(b, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + dataBytes + fileLayout.trailer.size()));
    tag(b, "WAVE");
    tag(b, "fmt ");
    le32(b, 16);
    le16(b, fileLayout.floatingPoint ? 3 : 1);
    le16(b, static_cast<std::uint32_t>(fileLayout.channels));
    le32(b, fileLayout.sampleRate);
    le32(b, fileLayout.sampleRate * blockAlign);
    le16(b, blockAlign);
    le16(b, static_cast<std::uint32_t>(fileLayout.bits));
    tag(b, "data");
    le32(b, dataBytes);
    // At 8 bits `packed` holds signed samples. Flipping the top bit adds 128, so -128 becomes 0, 0
    // becomes 128 and 127 becomes 255.
    if (fileLayout.bits == 8) {
        // WAV stores 8-bit samples unsigned.
        for (std::uint8_t v : packed) b.push_back(static_cast<std::uint8_t>(v ^ 0x80));
    } else {
        b.insert(b.end(), packed.begin(), packed.end());
    }
    b.insert(b.end(), fileLayout.trailer.begin(), fileLayout.trailer.end());
    return b;
}

std::vector<std::uint8_t> aiffFile(const std::vector<std::uint8_t>& packed, const PcmFileLayout& fileLayout) {
    const std::size_t bytesPerSample = static_cast<std::size_t>(fileLayout.bits / 8);
    // The frame count comes from the bytes really given, even when the SSND chunk declares another
    // length.
    const std::size_t frames = packed.size() / (bytesPerSample * static_cast<std::size_t>(fileLayout.channels));
    // The extra 8 are the offset and block size fields, which belong to the chunk's contents. A
    // declared 1000 therefore appears in the head as 1008.
    const std::uint32_t ssndBytes = fileLayout.declaredDataBytes.value_or(static_cast<std::uint32_t>(packed.size())) + 8;
    std::vector<std::uint8_t> b;
    tag(b, "FORM");
    be32(b, static_cast<std::uint32_t>(4 + 8 + 18 + 8 + ssndBytes + fileLayout.trailer.size()));
    tag(b, "AIFF");
    tag(b, "COMM");
    be32(b, 18);
    be16(b, static_cast<std::uint32_t>(fileLayout.channels));
    be32(b, static_cast<std::uint32_t>(frames));
    be16(b, static_cast<std::uint32_t>(fileLayout.bits));
    extended80(b, fileLayout.sampleRate);
    tag(b, "SSND");
    be32(b, ssndBytes);
    be32(b, 0);  // offset
    be32(b, 0);  // block size
    // Reverses the bytes of each sample, so 01 02 03 at 24 bits becomes 03 02 01. `packed` must
    // hold whole samples, or the last round would read past its end.
    for (std::size_t i = 0; i < packed.size(); i += bytesPerSample) {
        for (std::size_t k = bytesPerSample; k-- > 0;) b.push_back(packed[i + k]);  // big-endian
    }
    b.insert(b.end(), fileLayout.trailer.begin(), fileLayout.trailer.end());
    return b;
}

std::vector<float> packedToFloat(const std::vector<std::uint8_t>& packed, int bits) {
    const std::size_t step = static_cast<std::size_t>(bits / 8);
    std::vector<float> out;
    out.reserve(packed.size() / step);
    for (std::size_t i = 0; i < packed.size(); i += step) {
        std::int32_t v = 0;
        for (std::size_t k = 0; k < step; ++k) v |= static_cast<std::int32_t>(packed[i + k]) << (8 * k);
        const int shift = 32 - bits;
        // Moves the sample's sign bit up to bit 31 and back down, which copies it into the upper
        // bits. At 16 bits the bytes 00 80 give 32768, which becomes -32768 here and -1.0 after
        // the division; the highest sample, 32767, stays just below 1.0.
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << shift) >> shift;  // sign-extend
        out.push_back(static_cast<float>(v) / static_cast<float>(1u << (bits - 1)));
    }
    return out;
}

}  // namespace tw6::test

namespace tw6::test {

// Writes the low `bytes` bytes of `v`, at most 8, since a shift by 64 or more is undefined. Higher
// bytes are dropped silently; putBe keeps the same rule.
void putLe(std::vector<std::uint8_t>& b, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putBe(std::vector<std::uint8_t>& b, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::vector<FileChunk> waveChunks(const std::vector<std::uint8_t>& b) {
    std::vector<FileChunk> chunks;
    // Starts behind the 12-byte container header, which is not checked, and stops when fewer than
    // 8 bytes are left for a chunk head. A shorter file gives an empty list.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t length = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) |
                                     (static_cast<std::uint32_t>(b[at + 7]) << 24);
        // A chunk that claims more than the file holds is cut at the file's end. `declared` stays
        // unset, so waveOf would write the shortened length: a head claiming 100 with 40 bytes
        // left comes back as a plain chunk of 40.
        const std::size_t end = std::min(b.size(), at + 8 + length);
        chunks.push_back({std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4),
                          std::vector<std::uint8_t>(b.begin() + static_cast<long>(at) + 8, b.begin() + static_cast<long>(end))});
        // The pad byte after odd contents is not part of the length, so a length of 5 moves on by
        // 14. A length past the end also ends the loop.
        at += 8 + std::size_t{length} + (length & 1u);
    }
    return chunks;
}

namespace {

// The chunks one after the other behind a 12-byte container header whose
// length field is filled in at the end.
std::vector<std::uint8_t> container(const char* id, const char* type, const std::vector<FileChunk>& chunks,
                                    bool bigEndian, bool allOnesData) {
    std::vector<std::uint8_t> b;
    tag(b, id);
    putLe(b, 0, 4);
    tag(b, type);
    for (const FileChunk& c : chunks) {
        // The id is copied as it is, so it must have four characters for the length to land in its
        // place.
        b.insert(b.end(), c.id.begin(), c.id.end());
        // All ones for the data chunk wins over a declared length. Either way only the head
        // changes, and the body follows in full.
        const std::uint64_t length = allOnesData && c.id == "data" ? 0xFFFFFFFFu : c.declared.value_or(static_cast<std::uint32_t>(c.body.size()));
        if (bigEndian) putBe(b, length, 4);
        else putLe(b, length, 4);
        b.insert(b.end(), c.body.begin(), c.body.end());
        // Padding follows the real body size and not the declared length, so a false length does
        // not move the chunks behind it.
        if (c.body.size() & 1u) b.push_back(0);
    }
    // The id and the length field itself are not counted. The loop below writes over the four zero
    // bytes put at offset 4.
    const auto size = static_cast<std::uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i)
        b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (bigEndian ? 24 - 8 * i : 8 * i));
    return b;
}

}  // namespace

std::vector<std::uint8_t> waveOf(const std::vector<FileChunk>& chunks, RiffKind kind) {
    if (kind == RiffKind::Rifx) return container("RIFX", "WAVE", chunks, true, false);
    if (kind == RiffKind::Riff) return container("RIFF", "WAVE", chunks, false, false);
    std::vector<FileChunk> all = chunks;
    // A ds64 chunk from the caller stays where it is with its contents unchanged, which lets a
    // test supply wrong sizes.
    const bool ownDs64 = std::any_of(chunks.begin(), chunks.end(), [](const FileChunk& c) { return c.id == "ds64"; });
    if (!ownDs64) {
        std::uint64_t dataBytes = 0;
        // The form type, then the head and 28-byte body of the ds64 chunk made below (8 + 8 + 8 +
        // 4). A 16-byte format chunk and 100 data bytes add 24 and 108, giving 172 for a file of
        // 180 bytes.
        std::uint64_t total = 4 + 8 + 28;
        for (const FileChunk& c : chunks) {
            total += 8 + c.body.size() + (c.body.size() & 1u);
            // A declared data length goes into ds64, because the data head itself will hold all
            // ones. With several data chunks the last one counts.
            if (c.id == "data") dataBytes = c.declared.value_or(static_cast<std::uint32_t>(c.body.size()));
        }
        FileChunk ds64{"ds64", {}};
        putLe(ds64.body, total, 8);
        putLe(ds64.body, dataBytes, 8);
        // The sample count is left at zero, and the table of further chunk sizes that follows has
        // no entries.
        putLe(ds64.body, 0, 8);
        putLe(ds64.body, 0, 4);
        all.insert(all.begin(), ds64);
    }
    std::vector<std::uint8_t> b = container("RF64", "WAVE", all, false, true);
    // Replaces the real size that container wrote with all ones, which sends a reader to ds64 for
    // it.
    for (int i = 4; i < 8; ++i) b[static_cast<std::size_t>(i)] = 0xFF;
    return b;
}

// Only the header and the version chunk differ for AIFF-C. The common chunk is the caller's, and
// aiffCommonBody adds the compression fields only when given a type.
std::vector<std::uint8_t> aiffOf(const std::vector<FileChunk>& chunks, bool aifc) {
    if (!aifc) return container("FORM", "AIFF", chunks, true, false);
    std::vector<FileChunk> all = chunks;
    all.insert(all.begin(), FileChunk{"FVER", {0xA2, 0x80, 0x51, 0x40}});
    return container("FORM", "AIFC", all, true, false);
}

std::vector<std::uint8_t> waveFormatBody(std::uint16_t formatTag, int channels, int bits, std::uint32_t rate) {
    std::vector<std::uint8_t> f;
    // Bits are rounded up to whole bytes per sample, so 20-bit stereo takes 6 bytes a frame.
    const auto blockAlign = static_cast<std::uint32_t>(channels * ((bits + 7) / 8));
    putLe(f, formatTag, 2);
    putLe(f, static_cast<std::uint64_t>(channels), 2);
    putLe(f, rate, 4);
    putLe(f, rate * blockAlign, 4);
    putLe(f, blockAlign, 2);
    putLe(f, static_cast<std::uint64_t>(bits), 2);
    return f;
}

std::vector<std::uint8_t> aiffCommonBody(int channels, std::uint32_t frames, int bits, double rate,
                                         const char* compression, const std::string& name) {
    std::vector<std::uint8_t> c;
    be16(c, static_cast<std::uint32_t>(channels));
    be32(c, frames);
    be16(c, static_cast<std::uint32_t>(bits));
    extended80(c, rate);
    if (compression != nullptr) {
        tag(c, compression);
        // The count is a single byte, so a name may have at most 255 characters.
        c.push_back(static_cast<std::uint8_t>(name.size()));
        c.insert(c.end(), name.begin(), name.end());
        // "Snare" with its count byte makes 6 and needs no pad; an empty name becomes two zero
        // bytes.
        if ((name.size() & 1u) == 0) c.push_back(0);  // the name with its count byte takes an even length
    }
    return c;
}

std::vector<std::uint8_t> chunkOf(const char* id, const std::vector<std::uint8_t>& body, bool bigEndian, bool padded) {
    std::vector<std::uint8_t> c(id, id + 4);
    if (bigEndian) putBe(c, body.size(), 4);
    else putLe(c, body.size(), 4);
    c.insert(c.end(), body.begin(), body.end());
    if (padded && (body.size() & 1u)) c.push_back(0);
    return c;
}

std::vector<std::uint8_t> id3v1Tag() {
    std::vector<std::uint8_t> t(128, ' ');
    // The title field starts right behind the three-byte mark; the rest of the tag stays filled
    // with spaces.
    std::copy_n("TAGSnare", 8, t.begin());
    return t;
}

std::vector<std::uint8_t> id3v2Tag(std::size_t frameBytes, bool footer) {
    std::vector<std::uint8_t> t = {'I', 'D', '3', static_cast<std::uint8_t>(footer ? 4 : 3), 0,
                                   static_cast<std::uint8_t>(footer ? 0x10 : 0)};
    // The size is stored with seven bits in each byte, leaving every top bit clear: 300 becomes 00
    // 00 02 2C. Sizes must stay below 2^28.
    for (int shift = 21; shift >= 0; shift -= 7) t.push_back(static_cast<std::uint8_t>((frameBytes >> shift) & 0x7F));
    // The frame is 16 bytes: id, size, flags, a text encoding byte and the title. The size of 6
    // covers the last two and reads the same in version 3 and 4. Its inner zeros are why sizeof is
    // used and not a string length.
    static const char kTitle[] = "TIT2\0\0\0\x06\0\0\0Snare";
    t.insert(t.end(), kTitle, kTitle + sizeof kTitle - 1);
    // `frameBytes` must be at least 16, or this would cut the title frame short.
    t.resize(10 + frameBytes, 0);
    if (footer) {
        // The footer repeats the header with its mark reversed. It is not in the stored size, so
        // the tag takes 20 + `frameBytes` bytes.
        std::vector<std::uint8_t> f(t.begin(), t.begin() + 10);
        std::copy_n("3DI", 3, f.begin());
        t.insert(t.end(), f.begin(), f.end());
    }
    return t;
}

std::vector<std::uint8_t> apeTag() {
    const std::string key = "Title", value = "Snare";
    std::vector<std::uint8_t> item;
    putLe(item, value.size(), 4);
    putLe(item, 0, 4);  // flags: UTF-8 text
    item.insert(item.end(), key.begin(), key.end());
    item.push_back(0);
    item.insert(item.end(), value.begin(), value.end());
    // Header and footer are the same 32 bytes except for the flags. The item takes 19 bytes, so
    // both state a size of 51, which leaves out the header, and the whole tag is 83 bytes.
    const auto part = [&](std::uint32_t flags) {
        std::vector<std::uint8_t> p = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
        putLe(p, 2000, 4);               // version
        putLe(p, item.size() + 32, 4);   // the items and the footer
        putLe(p, 1, 4);                  // items
        putLe(p, flags, 4);
        putLe(p, 0, 8);
        return p;
    };
    std::vector<std::uint8_t> tag = part(0xA0000000u);  // a header, and this is it
    tag.insert(tag.end(), item.begin(), item.end());
    const std::vector<std::uint8_t> footer = part(0x80000000u);
    tag.insert(tag.end(), footer.begin(), footer.end());
    return tag;
}

}  // namespace tw6::test
