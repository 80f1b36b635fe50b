/*
 * Encodes and decodes the values that metadata records are made of. The encoders all go through
 * cborEncodeValue, which gives each call its own writer, and their results are what a record adds
 * to its map. The decoders take a reader already standing at the value and pass its errors up.
 * Values under unknown keys take a raw path: preserveValue copies their encoding, keepUnknown
 * collects it, and addExtras later puts it back into the map.
 */
#include "format/MetadataRecord.h"

#include <algorithm>
#include <utility>

#include "format/CborReader.h"
#include "format/CborWriter.h"

namespace tw6::fmt {

std::vector<std::uint8_t> cborEncodeValue(const std::function<void(CborWriter&)>& step) {
    CborWriter w;
    step(w);
    // The buffer is a member of the writer, so without the move it would be copied on return.
    return std::move(w.out);
}

std::vector<std::uint8_t> encUint(std::uint64_t value) {
    return cborEncodeValue([&](CborWriter& w) { w.uint(value); });
}

std::vector<std::uint8_t> encText(std::string_view text) {
    return cborEncodeValue([&](CborWriter& w) { w.text(text); });
}

std::vector<std::uint8_t> encTextArray(const std::vector<std::string>& texts) {
    return cborEncodeValue([&](CborWriter& w) {
        w.arrayHeader(texts.size());
        for (const std::string& t : texts) w.text(t);
    });
}

std::vector<std::uint8_t> encF64(double value) {
    return cborEncodeValue([&](CborWriter& w) { w.f64shortest(value); });
}

std::vector<std::uint8_t> encBool(bool value) {
    return cborEncodeValue([&](CborWriter& w) { w.boolean(value); });
}

std::vector<std::uint8_t> encBytes(std::span<const std::uint8_t> bytes) {
    return cborEncodeValue([&](CborWriter& w) { w.bytes(bytes); });
}

Result<std::string> decText(CborReader& reader) {
    auto t = reader.readText();
    if (!t.ok()) return t.takeError();
    // A string of its own, so the text does not depend on the payload the reader runs over.
    return Result<std::string>::success(std::string(t.value()));
}

Result<std::vector<std::string>> decTextArray(CborReader& reader) {
    auto n = reader.readArrayHeader();
    if (!n.ok()) return n.takeError();
    // The count is untrusted: grow one element at a time so that a huge
    // declared count fails on the missing bytes, not on an allocation.
    std::vector<std::string> texts;
    for (std::uint64_t i = 0; i < n.value(); ++i) {
        auto t = decText(reader);
        if (!t.ok()) return t.takeError();
        texts.push_back(std::move(t.value()));
    }
    return Result<std::vector<std::string>>::success(std::move(texts));
}

Result<Hash128> decHash16(CborReader& reader, std::string_view name) {
    auto b = reader.readBytes();
    if (!b.ok()) return b.takeError();
    const auto bytes = b.value();
    Hash128 h{};
    // Checked before the copy: a longer string would write past the array, and a shorter one would
    // leave zeros at its end that look like hash bytes.
    if (bytes.size() != h.size()) {
        return Result<Hash128>(ErrorCode::ModelInvalid,
                               std::string(name) + " must be 16 bytes (got " +
                                   std::to_string(bytes.size()) + ")");
    }
    std::copy(bytes.begin(), bytes.end(), h.begin());
    return Result<Hash128>::success(h);
}

Result<RawKv> preserveValue(CborReader& reader, std::uint64_t key) {
    auto v = reader.skipValueCollectingBytes();
    if (!v.ok()) return v.takeError();
    const auto bytes = v.value();
    return Result<RawKv>::success(RawKv{key, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

Result<Unit> keepUnknown(CborReader& reader, std::uint64_t key, std::vector<RawKv>& extras) {
    auto kv = preserveValue(reader, key);
    if (!kv.ok()) return kv.takeError();
    extras.push_back(std::move(kv.value()));
    return ok();
}

Result<Unit> checkPayloadEnd(const CborReader& reader) { return reader.finish(); }

void addExtras(CborMapAssembler& assembler, const std::vector<RawKv>& extras) {
    // The stored value is already a complete item; passing it through encBytes would wrap it in a
    // byte string and change its meaning.
    for (const RawKv& kv : extras) assembler.add(kv.key, kv.value);
}

}  // namespace tw6::fmt
