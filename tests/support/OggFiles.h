// Ogg Vorbis files for tests of audio import: written through the toolkit's
// own writer, or encoded here with libvorbisenc as one logical stream of a
// chosen serial number, then taken apart into pages, changed and put back
// together (chains, holes in the page sequence, moved end-of-stream flags,
// false granule positions, streams beside the Vorbis one, codebooks and
// residues added to the setup header). Header-only: only
// the test programs that link the toolkit (and its codecs) include it.
#pragma once

#include "editing/VorbisCodebooks.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tw6::test {

// Writes `interleaved` (frames * channels floats) as a 16-bit Ogg Vorbis file
// at quality 5; false when the file or the writer cannot be made.
inline bool writeOggFile(const std::string& path, const std::vector<float>& interleaved, int channels, double rate) {
    juce::OggVorbisAudioFormat ogg;
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path));
    if (!stream->openedOk()) return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(ogg.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), 16, {}, 5));
    if (writer == nullptr) return false;
    stream.release();  // the writer owns it now
    const int frames = static_cast<int>(interleaved.size() / static_cast<std::size_t>(channels));
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            buffer.setSample(c, i, interleaved[static_cast<std::size_t>(i * channels + c)]);
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

using OggBytes = std::vector<std::uint8_t>;

// One Ogg page: its head (27 bytes and the segment table) and its body. The
// fields are changed in place; joinOggPages sets the checksum.
struct OggPage {
    OggBytes head;
    OggBytes body;

    std::uint64_t field(std::size_t at, std::size_t bytes) const {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i) v |= std::uint64_t{head[at + i]} << (8 * i);
        return v;
    }
    void setField(std::size_t at, std::size_t bytes, std::uint64_t v) {
        for (std::size_t i = 0; i < bytes; ++i) head[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::uint64_t granule() const { return field(6, 8); }
    void setGranule(std::uint64_t g) { setField(6, 8, g); }
    std::uint32_t serial() const { return static_cast<std::uint32_t>(field(14, 4)); }
    void setSerial(std::uint32_t s) { setField(14, 4, s); }
    std::uint32_t sequence() const { return static_cast<std::uint32_t>(field(18, 4)); }
    void setSequence(std::uint32_t s) { setField(18, 4, s); }
    bool bos() const { return (head[5] & 2) != 0; }
    bool eos() const { return (head[5] & 4) != 0; }
    void setEos(bool on) { head[5] = static_cast<std::uint8_t>(on ? head[5] | 4 : head[5] & ~4); }
};

// The pages of an Ogg file, in order (bytes between pages are dropped).
inline std::vector<OggPage> oggPages(const OggBytes& file) {
    std::vector<OggPage> pages;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_page page;
    for (int found; (found = ogg_sync_pageout(&sync, &page)) != 0;)
        if (found > 0)
            pages.push_back({OggBytes(page.header, page.header + page.header_len),
                             OggBytes(page.body, page.body + page.body_len)});
    ogg_sync_clear(&sync);
    return pages;
}

// The pages one after the other, each with its checksum set.
inline OggBytes joinOggPages(std::vector<OggPage> pages) {
    OggBytes out;
    for (OggPage& p : pages) {
        ogg_page page{p.head.data(), static_cast<long>(p.head.size()), p.body.data(), static_cast<long>(p.body.size())};
        ogg_page_checksum_set(&page);
        out.insert(out.end(), p.head.begin(), p.head.end());
        out.insert(out.end(), p.body.begin(), p.body.end());
    }
    return out;
}

// `first` and `second`, pages of one stream that follow each other, as one
// page of both their segments (at most 255 together): numbered and begun as
// `first` is (the pages after it are to be numbered one less), placed and
// ended as `second` is. A writer that flushes seldom makes such long pages.
inline OggPage joinedOggPage(const OggPage& first, const OggPage& second) {
    OggPage page = first;
    page.head.insert(page.head.end(), second.head.begin() + 27, second.head.end());
    page.head[26] = static_cast<std::uint8_t>(first.head[26] + second.head[26]);
    page.setGranule(second.granule());
    page.setEos(second.eos());
    page.body.insert(page.body.end(), second.body.begin(), second.body.end());
    return page;
}

// One page holding one packet of `packet` bytes, as a stream of `serial`
// that is not Vorbis would hold it: its first page (bos) or a later one.
inline OggPage oggPacketPage(std::uint32_t serial, const OggBytes& packet, bool bos, std::uint32_t sequence) {
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(serial));
    ogg_packet op{};
    std::vector<unsigned char> bytes(packet.begin(), packet.end());
    op.packet = bytes.data();
    op.bytes = static_cast<long>(bytes.size());
    op.b_o_s = bos ? 1 : 0;
    op.granulepos = 0;
    ogg_stream_packetin(&stream, &op);
    ogg_page page;
    ogg_stream_flush(&stream, &page);
    OggPage out{OggBytes(page.header, page.header + page.header_len), OggBytes(page.body, page.body + page.body_len)};
    ogg_stream_clear(&stream);
    out.head[5] = bos ? 2 : 0;  // libogg marks any stream's first page so
    out.setSequence(sequence);
    return out;
}

// A page of stream `serial` that holds no packet and ends none (granule
// position -1), the stream's first (bos) or a later one.
inline OggPage emptyOggPage(std::uint32_t serial, std::uint32_t sequence, bool bos) {
    OggPage p{OggBytes(27, 0), {}};
    std::memcpy(p.head.data(), "OggS", 4);
    p.head[5] = bos ? 2 : 0;
    p.setGranule(~std::uint64_t{0});
    p.setSerial(serial);
    p.setSequence(sequence);
    return p;
}

// `stream`'s pages with `count` empty pages after its first three (its
// headers and first audio), numbered on from them with a hole of 7 halfway,
// and the rest of its pages numbered after them.
inline std::vector<OggPage> withEmptyPages(const std::vector<OggPage>& stream, std::size_t count) {
    std::vector<OggPage> pages(stream.begin(), stream.begin() + 3);
    std::uint32_t sequence = pages.back().sequence() + 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == count / 2) sequence += 7;
        pages.push_back(emptyOggPage(pages.back().serial(), sequence++, false));
    }
    for (auto p = stream.begin() + 3; p != stream.end(); ++p) {
        pages.push_back(*p);
        pages.back().setSequence(sequence++);
    }
    return pages;
}

// The first (empty) pages of `beside` other streams, then `stream`'s pages:
// one link that begins `beside` + 1 streams.
inline std::vector<OggPage> withStreamsBeside(const std::vector<OggPage>& stream, std::uint32_t beside) {
    std::vector<OggPage> pages;
    pages.reserve(beside + stream.size());
    for (std::uint32_t i = 0; i < beside; ++i) pages.push_back(emptyOggPage(1000 + i, 0, true));
    pages.insert(pages.end(), stream.begin(), stream.end());
    return pages;
}

// `values` floats of noise at half scale: audio that takes many pages, where
// a tone or a hit fits in a few.
inline std::vector<float> noiseValues(std::size_t values, std::uint32_t seed) {
    std::vector<float> out(values);
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// `interleaved` (frames * channels floats) encoded as one Ogg Vorbis stream
// of serial number `serial`, at VBR `quality` (-0.1 to 1); its last page
// ends it.
inline OggBytes encodeVorbis(const std::vector<float>& interleaved, int channels, long rate, std::uint32_t serial,
                             float quality = 0.4f) {
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, channels, rate, quality);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(serial));
    OggBytes out;
    ogg_page page;
    const auto put = [&] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet id, tags, books;
    vorbis_analysis_headerout(&dsp, &comment, &id, &tags, &books);
    ogg_stream_packetin(&stream, &id);
    ogg_stream_packetin(&stream, &tags);
    ogg_stream_packetin(&stream, &books);
    while (ogg_stream_flush(&stream, &page) != 0) put();
    const long frames = static_cast<long>(interleaved.size() / static_cast<std::size_t>(channels));
    for (long done = 0;;) {
        const long n = std::min(1024L, frames - done);
        if (n > 0) {
            float** planes = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    planes[c][i] = interleaved[static_cast<std::size_t>((done + i) * channels + c)];
            done += n;
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(std::max(n, 0L)));
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) put();
            }
        }
        if (n <= 0) break;
    }
    while (ogg_stream_flush(&stream, &page) != 0) put();
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// A codebook declaration for withCodebooks: `entries` entries (at least 2)
// of `dimensions` each. Ordered, their lengths make a whole code tree (the
// fewest bits for each, one length or two); sparse, every other entry has a
// codeword, all of one length, up to a power of two of them: `codewords`
// where set (a power of two, at least 2), else as many as half the entries
// allow. Its lookup table, of `lookupType` (0 to 2), holds values of one
// bit, all zero (none for a lattice of no dimensions).
struct CodebookShape {
    std::uint32_t dimensions = 1;
    std::uint32_t entries = 2;
    bool sparse = false;
    int lookupType = 0;
    std::uint32_t codewords = 0;
};

// A residue declaration for withCodebooks: of type 0, with
// `classifications` (1 to 64) and no cascade books; its classbook is the
// `book`-th of the codebooks added beside it.
struct ResidueShape {
    std::uint32_t classifications = 1;
    std::size_t book = 0;
};

// The bits that hold every number from 0 to `v`.
inline int bitsFor(std::uint64_t v) {
    int bits = 0;
    for (; v != 0; v >>= 1) ++bits;
    return bits;
}

inline void writeCodebook(oggpack_buffer& b, const CodebookShape& shape) {
    const std::uint32_t n = shape.entries;
    oggpack_write(&b, 0x564342, 24);
    oggpack_write(&b, shape.dimensions, 16);
    oggpack_write(&b, n, 24);
    if (!shape.sparse) {
        // Ordered: a entries of length k, then the rest of length k + 1.
        const int k = bitsFor(n) - 1;
        const std::uint32_t a = n == (1u << k) ? n : (2u << k) - n;
        oggpack_write(&b, 1, 1);
        oggpack_write(&b, static_cast<unsigned long>(k - 1), 5);
        oggpack_write(&b, a, bitsFor(n));
        if (a < n) oggpack_write(&b, n - a, bitsFor(n - a));
    } else {
        const int k = bitsFor(shape.codewords != 0 ? shape.codewords : n / 2) - 1;
        oggpack_write(&b, 0, 1);
        oggpack_write(&b, 1, 1);
        for (std::uint32_t i = 0; i < n; ++i) {
            const bool used = i % 2 == 0 && i / 2 < (1u << k);
            oggpack_write(&b, used ? 1 : 0, 1);
            if (used) oggpack_write(&b, static_cast<unsigned long>(k - 1), 5);
        }
    }
    oggpack_write(&b, static_cast<unsigned long>(shape.lookupType), 4);
    if (shape.lookupType == 0) return;
    oggpack_write(&b, 0, 32);  // least value
    oggpack_write(&b, 0, 32);  // step
    oggpack_write(&b, 0, 4);   // one bit a value
    oggpack_write(&b, 0, 1);   // not cumulative
    std::uint64_t values = std::uint64_t{n} * shape.dimensions;
    if (shape.lookupType == 1) {
        values = 0;
        for (std::uint64_t v = 1; shape.dimensions > 0; ++v) {
            std::uint64_t power = 1;
            for (std::uint32_t d = 0; d < shape.dimensions && power <= n; ++d) power *= v;
            if (power > n) break;
            values = v;
        }
    }
    for (std::uint64_t i = 0; i < values; ++i) oggpack_write(&b, 0, 1);
}

// Copies `bits` bits from `in` to `out`.
inline void copyBits(oggpack_buffer& in, oggpack_buffer& out, std::uint64_t bits) {
    for (; bits > 0;) {
        const int n = static_cast<int>(std::min<std::uint64_t>(bits, 32));
        oggpack_write(&out, static_cast<unsigned long>(oggpack_read(&in, n)), n);
        bits -= static_cast<std::uint64_t>(n);
    }
}

inline void writeResidue(oggpack_buffer& b, const ResidueShape& shape, std::uint32_t classbook) {
    oggpack_write(&b, 0, 16);   // type
    oggpack_write(&b, 0, 24);   // begin
    oggpack_write(&b, 0, 24);   // end
    oggpack_write(&b, 31, 24);  // partition size less one
    oggpack_write(&b, shape.classifications - 1, 6);
    oggpack_write(&b, classbook, 8);
    // Each classification's cascade: no low bits, no high bits.
    for (std::uint32_t i = 0; i < shape.classifications; ++i) oggpack_write(&b, 0, 4);
}

// `setup`, a Vorbis setup header, with `extra` residues declared after its
// own, their classbooks counted from `firstBook` on: residues none of its
// mappings uses, which the decoder readies all the same.
inline OggBytes setupWithResidues(const OggBytes& setup, const std::vector<ResidueShape>& extra,
                                  std::size_t firstBook) {
    const maker::VorbisCodebooks books = maker::readVorbisCodebooks(setup.data(), static_cast<long>(setup.size()));
    const maker::VorbisResidues residues = maker::readVorbisResidues(setup.data(), static_cast<long>(setup.size()), books);
    assert(residues.whole && residues.residues.size() + extra.size() <= 64);
    oggpack_buffer in, out;
    oggpack_readinit(&in, const_cast<unsigned char*>(setup.data()), static_cast<long>(setup.size()));
    oggpack_writeinit(&out);
    copyBits(in, out, residues.countBit);
    oggpack_read(&in, 6);
    oggpack_write(&out, residues.residues.size() + extra.size() - 1, 6);
    copyBits(in, out, residues.endBit - residues.countBit - 6);
    for (const ResidueShape& shape : extra)
        writeResidue(out, shape, static_cast<std::uint32_t>(firstBook + shape.book));
    copyBits(in, out, setup.size() * 8 - residues.endBit);
    OggBytes packet(oggpack_get_buffer(&out), oggpack_get_buffer(&out) + oggpack_bytes(&out));
    oggpack_writeclear(&out);
    return packet;
}

// `setup`, a Vorbis setup header, with `extra` codebooks declared after its
// own: books none of its other parts uses, which the decoder unpacks and
// readies all the same; and with `residues` whose classbooks are among
// those books (setupWithResidues).
inline OggBytes setupWithCodebooks(const OggBytes& setup, const std::vector<CodebookShape>& extra,
                                   const std::vector<ResidueShape>& residues = {}) {
    const maker::VorbisCodebooks books = maker::readVorbisCodebooks(setup.data(), static_cast<long>(setup.size()));
    assert(books.whole && books.books.size() + extra.size() <= 256);
    oggpack_buffer in, out;
    oggpack_readinit(&in, const_cast<unsigned char*>(setup.data()), static_cast<long>(setup.size()));
    oggpack_writeinit(&out);
    copyBits(in, out, 7 * 8);
    oggpack_read(&in, 8);
    oggpack_write(&out, books.books.size() + extra.size() - 1, 8);
    copyBits(in, out, books.endBit - 8 * 8);
    for (const CodebookShape& shape : extra) writeCodebook(out, shape);
    copyBits(in, out, setup.size() * 8 - books.endBit);
    OggBytes packet(oggpack_get_buffer(&out), oggpack_get_buffer(&out) + oggpack_bytes(&out));
    oggpack_writeclear(&out);
    return residues.empty() ? packet : setupWithResidues(packet, residues, books.books.size());
}

// The three header packets of the stream `pages` begin with; `headPages`
// is set to the pages they take.
inline std::vector<OggBytes> vorbisHeaders(const std::vector<OggPage>& pages, std::size_t& headPages) {
    ogg_stream_state in;
    ogg_stream_init(&in, static_cast<int>(pages.front().serial()));
    std::vector<OggBytes> heads;
    for (headPages = 0; heads.size() < 3 && headPages < pages.size(); ++headPages) {
        OggPage p = pages[headPages];
        ogg_page page{p.head.data(), static_cast<long>(p.head.size()), p.body.data(), static_cast<long>(p.body.size())};
        ogg_stream_pagein(&in, &page);
        for (ogg_packet packet; heads.size() < 3 && ogg_stream_packetout(&in, &packet) == 1;)
            heads.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    ogg_stream_clear(&in);
    return heads;
}

// The codebooks of `file`'s setup header (a file of one Vorbis stream).
inline maker::VorbisCodebooks vorbisCodebooksOf(const OggBytes& file) {
    std::size_t headPages = 0;
    const OggBytes setup = vorbisHeaders(oggPages(file), headPages).at(2);
    return maker::readVorbisCodebooks(setup.data(), static_cast<long>(setup.size()));
}

// `file`, one Vorbis stream whose headers end a page (as encodeVorbis
// writes), with `extra` codebooks and `residues` in its setup header
// (setupWithCodebooks): its header pages made again, its other pages
// numbered on after them.
inline OggBytes withCodebooks(const OggBytes& file, const std::vector<CodebookShape>& extra,
                              const std::vector<ResidueShape>& residues = {}) {
    const std::vector<OggPage> pages = oggPages(file);
    std::size_t headPages = 0;
    std::vector<OggBytes> heads = vorbisHeaders(pages, headPages);
    heads[2] = setupWithCodebooks(heads[2], extra, residues);

    ogg_stream_state out;
    ogg_stream_init(&out, static_cast<int>(pages.front().serial()));
    for (std::size_t i = 0; i < 3; ++i) {
        ogg_packet packet{heads[i].data(), static_cast<long>(heads[i].size()), i == 0 ? 1 : 0, 0, 0,
                          static_cast<ogg_int64_t>(i)};
        ogg_stream_packetin(&out, &packet);
    }
    std::vector<OggPage> made;
    for (ogg_page page; ogg_stream_flush(&out, &page) != 0;)
        made.push_back({OggBytes(page.header, page.header + page.header_len),
                        OggBytes(page.body, page.body + page.body_len)});
    ogg_stream_clear(&out);
    const std::uint32_t sequence = static_cast<std::uint32_t>(made.size());
    for (std::size_t i = headPages; i < pages.size(); ++i) {
        made.push_back(pages[i]);
        made.back().setSequence(sequence + static_cast<std::uint32_t>(i - headPages));
    }
    return joinOggPages(made);
}

}  // namespace tw6::test
