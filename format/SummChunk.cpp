/*
 * Converts a library summary to one CBOR map and back. The encoder checks the thumbnail, always
 * writes the scalar counts and sizes, and leaves out lists that are empty. The decoder starts from
 * a default summary and overwrites a member for each key it meets, so an absent key reads as 0 or
 * empty. The histogram and list codecs are shared by both directions' callers; their decoders take
 * the caller's reader and advance it past one value. Unrecognised keys pass through `extras` in
 * both directions.
 */
#include "format/SummChunk.h"

#include "format/CborReader.h"
#include "format/CborWriter.h"

#include <string>

namespace tw6::fmt {

std::vector<std::uint8_t> encodeHistogram(const SummHistogram& histogram) {
    CborWriter writer;
    // The outer length counts pairs, not numbers: {(1, 40), (3, 2)} is written as [[1, 40], [3,
    // 2]] with an outer length of 2. Pairs keep the vector's order; nothing is sorted or merged.
    writer.arrayHeader(histogram.size());
    for (const auto& [id, count] : histogram) {
        writer.arrayHeader(2);
        writer.uint(id);
        writer.uint(count);
    }
    return std::move(writer.out);
}

std::vector<std::uint8_t> encodeUintArray(const std::vector<std::uint64_t>& values) {
    CborWriter writer;
    writer.arrayHeader(values.size());
    for (std::uint64_t v : values) writer.uint(v);
    // The buffer is a member of the writer, so without the explicit move the return would copy it.
    return std::move(writer.out);
}

// Expects the reader to stand at the histogram's value and leaves it just behind on success.
// `name` must not be null, since it is joined into the error text.
Result<SummHistogram> decodeHistogram(CborReader& reader, const char* name) {
    auto count = reader.readArrayHeader();
    if (!count.ok()) return count.takeError();
    // Entries are appended as they are read: the declared count is untrusted
    // and a count beyond the payload fails on truncation.
    SummHistogram histogram;
    for (std::uint64_t i = 0; i < count.value(); ++i) {
        auto items = reader.readArrayHeader();
        if (!items.ok()) return items.takeError();
        // The pair's length is checked before its numbers are read. A triple such as [3, 7, 9]
        // would otherwise leave 9 unread, to be taken for the start of the next pair.
        if (items.value() != 2)
            return Error(ErrorCode::ModelInvalid,
                         std::string("SUMM ") + name + " entries must be [id,count] pairs");
        auto id = reader.readUint();
        if (!id.ok()) return id.takeError();
        auto n = reader.readUint();
        if (!n.ok()) return n.takeError();
        histogram.emplace_back(id.value(), n.value());
    }
    return Result<SummHistogram>::success(std::move(histogram));
}

// An array of length 0 is accepted and gives an empty vector, the same result decodeSumm has for a
// missing key.
Result<std::vector<std::uint64_t>> decodeUintArray(CborReader& reader) {
    auto count = reader.readArrayHeader();
    if (!count.ok()) return count.takeError();
    std::vector<std::uint64_t> values;
    for (std::uint64_t i = 0; i < count.value(); ++i) {
        auto v = reader.readUint();
        if (!v.ok()) return v.takeError();
        values.push_back(v.value());
    }
    return Result<std::vector<std::uint64_t>>::success(std::move(values));
}

Result<std::vector<std::uint8_t>> encodeSumm(const SummData& summary) {
    // Checked before anything is encoded, so a bad thumbnail yields an error and no partial
    // payload. Lengths 0 and 256 pass; 255 does not.
    if (!summary.thumbnail.empty() && summary.thumbnail.size() != kSummThumbnailBytes)
        return Error(ErrorCode::ModelInvalid,
                     "SUMM thumbnail must be exactly 256 bytes (128 int8 min/max pairs); got " +
                         std::to_string(summary.thumbnail.size()));

    CborMapAssembler map;
    // The four scalars are written even when 0, unlike the lists, whose keys appear only when they
    // have entries. A stored empty list thus decodes to an empty member and is left out when the
    // summary is encoded again.
    map.add(kSummKeySampleCount, encUint(summary.sample_count));
    if (!summary.band_histogram.empty())
        map.add(kSummKeyBandHistogram, encodeHistogram(summary.band_histogram));
    if (!summary.articulation_histogram.empty())
        map.add(kSummKeyArticulationHistogram, encodeHistogram(summary.articulation_histogram));
    if (!summary.layer_histogram.empty())
        map.add(kSummKeyLayerHistogram, encodeHistogram(summary.layer_histogram));
    if (!summary.sample_rates.empty())
        map.add(kSummKeySampleRates, encodeUintArray(summary.sample_rates));
    if (!summary.bit_depths.empty()) map.add(kSummKeyBitDepths, encodeUintArray(summary.bit_depths));
    if (!summary.channel_counts.empty())
        map.add(kSummKeyChannelCounts, encodeUintArray(summary.channel_counts));
    map.add(kSummKeyTotalFrames, encUint(summary.total_frames));
    if (!summary.thumbnail.empty()) map.add(kSummKeyThumbnail, encBytes(summary.thumbnail));
    map.add(kSummKeySmplBytes, encUint(summary.smpl_bytes));
    map.add(kSummKeyPeakBytes, encUint(summary.peak_bytes));
    // Carries entries without a member of their own, such as the physical profiles under key 16.
    addExtras(map, summary.extras);
    return Result<std::vector<std::uint8_t>>::success(map.finish());
}

namespace {

// These three adapters assign the member only after the whole value was read, and reduce each
// result to Unit so that the switch in decodeSumm can handle every such key in one line.
Result<Unit> uintInto(CborReader& reader, std::uint64_t& member) {
    auto v = reader.readUint();
    if (!v.ok()) return v.takeError();
    member = v.value();
    return ok();
}

Result<Unit> histogramInto(CborReader& reader, SummHistogram& member, const char* name) {
    auto v = decodeHistogram(reader, name);
    if (!v.ok()) return v.takeError();
    member = std::move(v).value();
    return ok();
}

Result<Unit> listInto(CborReader& reader, std::vector<std::uint64_t>& member) {
    auto v = decodeUintArray(reader);
    if (!v.ok()) return v.takeError();
    member = std::move(v).value();
    return ok();
}

}  // namespace

Result<SummData> decodeSumm(std::span<const std::uint8_t> payload) {
    CborReader reader(payload);
    SummData summary;
    // Set even for an empty map: having a payload to decode is what makes the summary present, not
    // any particular key.
    summary.present = true;
    TW6_TRY(reader.readMapHeader());
    for (;;) {
        auto next = reader.nextMapKey();
        if (!next.ok()) return next.takeError();
        if (!next.value().has_value()) break;
        const std::uint64_t key = *next.value();

        switch (key) {
            case kSummKeySampleCount: TW6_TRY(uintInto(reader, summary.sample_count)); break;
            case kSummKeyBandHistogram:
                TW6_TRY(histogramInto(reader, summary.band_histogram, "band_histogram"));
                break;
            case kSummKeyArticulationHistogram:
                TW6_TRY(histogramInto(reader, summary.articulation_histogram, "articulation_histogram"));
                break;
            case kSummKeyLayerHistogram:
                TW6_TRY(histogramInto(reader, summary.layer_histogram, "layer_histogram"));
                break;
            case kSummKeySampleRates: TW6_TRY(listInto(reader, summary.sample_rates)); break;
            case kSummKeyBitDepths: TW6_TRY(listInto(reader, summary.bit_depths)); break;
            case kSummKeyChannelCounts: TW6_TRY(listInto(reader, summary.channel_counts)); break;
            case kSummKeyTotalFrames: TW6_TRY(uintInto(reader, summary.total_frames)); break;
            case kSummKeyThumbnail: {
                auto v = reader.readBytes();
                if (!v.ok()) return v.takeError();
                // An empty thumbnail is never written, so a stored one must be whole.
                if (v.value().size() != kSummThumbnailBytes)
                    return Error(ErrorCode::ModelInvalid,
                                 "SUMM thumbnail must be exactly 256 bytes; got " +
                                     std::to_string(v.value().size()));
                // Copies the bytes, so the summary owns its thumbnail independently of the reader.
                summary.thumbnail.assign(v.value().begin(), v.value().end());
                break;
            }
            case kSummKeySmplBytes: TW6_TRY(uintInto(reader, summary.smpl_bytes)); break;
            case kSummKeyPeakBytes: TW6_TRY(uintInto(reader, summary.peak_bytes)); break;
            // Takes key 0, the gaps 9 to 11 and 15, and everything from 16 upward. Keeping the raw
            // value lets encodeSumm write it back.
            default: {
                TW6_TRY(keepUnknown(reader, key, summary.extras));
                break;
            }
        }
    }
    // The map must fill the payload: bytes following it fail the decode, even though every key was
    // read.
    TW6_TRY(checkPayloadEnd(reader));
    return Result<SummData>::success(std::move(summary));
}

}  // namespace tw6::fmt
