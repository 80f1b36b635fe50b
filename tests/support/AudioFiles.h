// WAV and AIFF files for tests of audio import, built byte by byte so that a
// test controls every header field (a data chunk that claims more than the
// file holds, a chunk after the audio, an odd channel count).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw6::test {

struct PcmFileLayout {
    int bits = 16;           // 8, 16 or 24 integer; 32 with `floatingPoint`
    int channels = 2;
    std::uint32_t sampleRate = 48000;
    bool floatingPoint = false;
    // The length the data (WAV) or SSND (AIFF) chunk declares, when it must
    // differ from the bytes that follow.
    std::optional<std::uint32_t> declaredDataBytes;
    // Bytes appended after the audio chunk (another chunk, or garbage).
    std::vector<std::uint8_t> trailer;
};

// `packed` is interleaved little-endian PCM (as makePackedPcm makes it).
std::vector<std::uint8_t> wavFile(const std::vector<std::uint8_t>& packed, const PcmFileLayout& fileLayout);
std::vector<std::uint8_t> aiffFile(const std::vector<std::uint8_t>& packed, const PcmFileLayout& fileLayout);

// Packed integer PCM as the floats a full-scale fixed-to-float conversion
// gives (value / 2^(bits-1), exact for 8 to 24 bits), interleaved.
std::vector<float> packedToFloat(const std::vector<std::uint8_t>& packed, int bits);

// One chunk of a RIFF WAVE or AIFF file: its id, its contents without the
// pad byte, and the length its head declares where that must differ from
// the contents' (a crafted or cut-short file).
struct FileChunk {
    std::string id;
    std::vector<std::uint8_t> body;
    std::optional<std::uint32_t> declared = std::nullopt;
};

void putLe(std::vector<std::uint8_t>& b, std::uint64_t v, int bytes);
void putBe(std::vector<std::uint8_t>& b, std::uint64_t v, int bytes);

// The chunks of a RIFF WAVE file, in order, as their heads declare them.
std::vector<FileChunk> waveChunks(const std::vector<std::uint8_t>& b);

enum class RiffKind { Riff, Rifx, Rf64 };

// A WAVE file of the chunks, each padded to an even length, its lengths
// little-endian (big-endian for RIFX, whose chunk contents the caller gives
// big-endian too). As RF64, a ds64 chunk with the sizes of the file and of
// the data chunk comes first unless the chunks bring their own, and the data
// chunk's head declares all ones.
std::vector<std::uint8_t> waveOf(const std::vector<FileChunk>& chunks, RiffKind kind = RiffKind::Riff);

// An AIFF file of the chunks, each padded to an even length; as AIFF-C, a
// version chunk comes first.
std::vector<std::uint8_t> aiffOf(const std::vector<FileChunk>& chunks, bool aifc = false);

// The contents of a WAVE format chunk (tag 1 integer PCM, 3 float, ...) and
// of an AIFF common chunk (with an AIFF-C compression type and name when
// `compression` is given).
std::vector<std::uint8_t> waveFormatBody(std::uint16_t tag, int channels, int bits, std::uint32_t rate);
std::vector<std::uint8_t> aiffCommonBody(int channels, std::uint32_t frames, int bits, double rate,
                                         const char* compression = nullptr, const std::string& name = {});

// One chunk as a writer leaves it: its id, its length in the byte order
// given, its contents, and the pad byte after odd contents unless `padded`
// is false (the last chunk of a file may lack it).
std::vector<std::uint8_t> chunkOf(const char* id, const std::vector<std::uint8_t>& body, bool bigEndian,
                                  bool padded = true);

// Tags that players and taggers put before or after the audio of files of
// every kind: an ID3v1 tag of 128 bytes, and an ID3v2 tag of one title frame
// padded to `frameBytes` bytes after its header, version 3, or version 4
// with a footer.
std::vector<std::uint8_t> id3v1Tag();
std::vector<std::uint8_t> id3v2Tag(std::size_t frameBytes, bool footer);
// An APEv2 tag of one item, with its header and footer: a tag the import
// does not know.
std::vector<std::uint8_t> apeTag();

}  // namespace tw6::test
