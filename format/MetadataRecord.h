// Rules shared by every CBOR-coded metadata record: map entries a record does
// not understand travel through a decode and an encode byte for byte, members
// are read and written through one set of value codecs, and a payload is
// exactly one item. Keeping unknown entries verbatim is what lets an older
// reader save a newer library without silently discarding its data.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/Checksums.h"
#include "format/Result.h"

namespace tw6::fmt {

class CborReader;
class CborWriter;
class CborMapAssembler;

// One map entry a record keeps without interpreting it: the key and the
// complete encoding of its value (one CBOR item, nested content included).
struct RawKv {
    std::uint64_t key = 0;
    std::vector<std::uint8_t> value;

    bool operator==(const RawKv&) const = default;
};

// A chunk of a type the loader does not interpret, carried through the model
// so that saving a library puts it back where it stood.
struct PreservedChunk {
    std::uint32_t type = 0;    // ChunkType: four ASCII letters, first in the lowest byte
    std::uint32_t flags = 0;   // chunk flags exactly as stored
    std::uint64_t length = 0;  // payload length declared by the chunk header
    std::uint64_t uid = 0;
    std::vector<std::uint8_t> bytes;
    bool afterAudio = false;  // stood at or after the first audio chunk

    bool operator==(const PreservedChunk&) const = default;
};

// ---- Value writers: each encodes one complete item with a fresh writer. ----

std::vector<std::uint8_t> encUint(std::uint64_t value);
// Texts are written as the bytes they hold; nothing checks UTF-8.
std::vector<std::uint8_t> encText(std::string_view text);
std::vector<std::uint8_t> encTextArray(const std::vector<std::string>& texts);
// Shortest float form that keeps the value exactly; every NaN as F9 7E 00.
std::vector<std::uint8_t> encF64(double value);
std::vector<std::uint8_t> encBool(bool value);
std::vector<std::uint8_t> encBytes(std::span<const std::uint8_t> bytes);

// Runs one writing step on a fresh writer and returns the bytes it produced.
std::vector<std::uint8_t> cborEncodeValue(const std::function<void(CborWriter&)>& step);

// ---- Value readers: each reads the next item where a map value is due. ----
// A reader failure is handed up unchanged; the reader is then left in no
// defined position and the caller stops.

Result<std::string> decText(CborReader& reader);
Result<std::vector<std::string>> decTextArray(CborReader& reader);
// A byte string of exactly 16 bytes; `name` labels the field in the message
// "<name> must be 16 bytes (got <length>)".
Result<Hash128> decHash16(CborReader& reader, std::string_view name);
// Skips the next item, applying every profile rule to it and its contents,
// and keeps its encoded bytes under `key`.
Result<RawKv> preserveValue(CborReader& reader, std::uint64_t key);
// The same, appended to a record's extras: what every decoder does with a key
// it does not turn into a member.
Result<Unit> keepUnknown(CborReader& reader, std::uint64_t key, std::vector<RawKv>& extras);

// ---- Payload framing and record encoding. ----

// After the top-level item of a payload: no container may remain open and no
// byte may follow. A payload is exactly one item so that two different byte
// strings never decode to the same record (content hashes stay meaningful).
Result<Unit> checkPayloadEnd(const CborReader& reader);

// Adds every kept entry with its stored bytes; the assembler's finish() then
// merges them with the members in ascending key order.
void addExtras(CborMapAssembler& assembler, const std::vector<RawKv>& extras);

}  // namespace tw6::fmt
