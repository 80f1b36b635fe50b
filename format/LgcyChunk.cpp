/*
 * Turns a legacy record into one CBOR map and back. Encoding hands each member, already encoded as
 * a complete item, to an assembler that puts the entries together; decoding walks the map key by
 * key and fills a fresh record, stopping at the first error. Entries under other keys pass through
 * extras, so a decode followed by an encode keeps them.
 */
#include "format/LgcyChunk.h"

#include "format/CborReader.h"
#include "format/CborWriter.h"

#include <utility>

namespace tw6::fmt {

Result<std::vector<std::uint8_t>> encodeLgcy(const LgcyData& record) {
    CborMapAssembler map;
    map.add(kLgcyKeyVersion, encBytes(record.legacy_version));
    map.add(kLgcyKeyHeader, encBytes(record.legacy_header));
    if (record.source_file_blake2b128)
        map.add(kLgcyKeySourceHash, encBytes(*record.source_file_blake2b128));
    // An empty list leaves key 4 out, so a payload that stored an empty array is written back
    // without it.
    if (!record.warnings.empty()) map.add(kLgcyKeyWarnings, encTextArray(record.warnings));
    addExtras(map, record.extras);
    return Result<std::vector<std::uint8_t>>::success(map.finish());
}

Result<LgcyData> decodeLgcy(std::span<const std::uint8_t> payload) {
    CborReader reader(payload);
    TW6_TRY(reader.readMapHeader());
    LgcyData record;
    for (;;) {
        auto next = reader.nextMapKey();
        if (!next.ok()) return next.takeError();
        // A successful result without a key is the end of the map, not an error.
        if (!next.value().has_value()) break;
        const std::uint64_t key = *next.value();
        switch (key) {
            case kLgcyKeyVersion:
            case kLgcyKeyHeader: {
                auto v = reader.readBytes();
                if (!v.ok()) return v.takeError();
                auto& member = key == kLgcyKeyVersion ? record.legacy_version : record.legacy_header;
                member.assign(v.value().begin(), v.value().end());
                break;
            }
            case kLgcyKeySourceHash: {
                auto v = decHash16(reader, "LGCY source_file_blake2b128");
                if (!v.ok()) return v.takeError();
                record.source_file_blake2b128 = v.value();
                break;
            }
            case kLgcyKeyWarnings: {
                auto v = decTextArray(reader);
                if (!v.ok()) return v.takeError();
                record.warnings = std::move(v).value();
                break;
            }
            default: {
                // The value must be consumed although its key means nothing here, or the next key
                // would be read where this value starts.
                TW6_TRY(keepUnknown(reader, key, record.extras));
                break;
            }
        }
    }
    TW6_TRY(checkPayloadEnd(reader));
    return Result<LgcyData>::success(std::move(record));
}

}  // namespace tw6::fmt
