#include "legacy/Zov4BlobDecoder.h"

#include <cstdio>
#include <span>
#include <string>

#include "format/AddressSpace.h"
#include "format/FlacDecode.h"
#include "legacy/LegacyCrc32.h"

namespace tw6::fmt {
namespace {

std::string crcMismatch(std::int32_t sample, std::uint32_t stored, std::uint32_t computed) {
    char text[128];
    std::snprintf(text, sizeof text, "sample %d: v4 payload CRC-32/IEEE mismatch (stored 0x%08X, computed 0x%08X)",
                  static_cast<int>(sample), static_cast<unsigned>(stored), static_cast<unsigned>(computed));
    return text;
}

zov::Zov4DecodeOut decodeBlob(const zov::Zov4Blob& blob) {
    zov::Zov4DecodeOut out;
    const std::size_t size = blob.data != nullptr ? static_cast<std::size_t>(blob.size) : 0;
    const std::uint32_t computed = size > 0 ? legacyCrc32Ieee(blob.data, size) : 0;
    if (computed != blob.crc32) {
        out.error = crcMismatch(blob.sampleNumber, blob.crc32, computed);
        return out;
    }
    const std::string tag = "sample " + std::to_string(blob.sampleNumber);
    if (blob.channels > 0 && blob.length >= 0 && blob.length % blob.channels == 0) {
        const std::uint64_t frames = static_cast<std::uint64_t>(blob.length / blob.channels);
        Result<std::vector<std::uint8_t>> pcm =
            flacDecodeToPacked(std::span<const std::uint8_t>(blob.data, size), blob.bits, blob.channels,
                               static_cast<unsigned>(blob.sampleRate), frames,
                               // Old libraries were encoded by other tools; only payloads that a
                               // streamed reader seeks in must be cut in 4096-frame blocks.
                               FlacBlocking::AnyBlockSize);
        // Memory that ran out travels as every allocation of a decode that
        // fails does: the payload may be fine.
        if (!pcm.ok()) throwIfOutOfMemory(pcm.error());
        if (pcm.ok())
            out.pcm = std::move(pcm).value();
        else
            out.error = tag + ": v4 FLAC decode failed: " + pcm.error().message;
        return out;
    }
    out.error = tag + ": v4 length " + std::to_string(blob.length) + " not a multiple of " +
                std::to_string(blob.channels) + " channels";
    return out;
}

}  // namespace

zov::Zov4BlobDecoder makeZov4FlacBlobDecoder() { return decodeBlob; }

}  // namespace tw6::fmt
