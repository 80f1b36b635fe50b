// Strict pull decoder for the deterministic CBOR subset that CborWriter
// produces. Anything outside the canonical form is refused, not repaired: a
// file whose metadata has another encoding is treated as damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "format/Result.h"

namespace tw6::fmt {

// The caller asks for the item it expects next; the reader checks the head,
// the canonical form and the container bookkeeping before returning it.
// Strings and skipped values are views into the input, which must outlive the
// reader and every view it hands out. After a failure the reader must not be
// used further.
class CborReader {
public:
    // One open container. Maps stay open until nextMapKey finds no pair left.
    struct Ctx {
        std::uint8_t kind = 0;  // kCtxArray or kCtxMap
        std::uint64_t remaining = 0;
        bool expectKey = false;
        bool haveKey = false;
        std::uint64_t lastKey = 0;
    };
    static constexpr std::uint8_t kCtxArray = 0;
    static constexpr std::uint8_t kCtxMap = 1;

    // One decoded head: major type 0..7 and its argument (for major 7 the
    // simple value or the raw bits of the float).
    struct Head {
        std::uint8_t major = 0;
        std::uint64_t argument = 0;
    };

    // Containers that may be open at once; bounds recursion and stack growth
    // on hostile input.
    static constexpr std::size_t kMaxDepth = 4;

    explicit CborReader(std::span<const std::uint8_t> input);

    // Value operations; each refuses to run where a map key is due.
    Result<std::uint64_t> readUint();
    Result<bool> readBool();
    Result<double> readF64();
    Result<std::span<const std::uint8_t>> readBytes();
    Result<std::string_view> readText();
    // Returns the item count; the caller then reads exactly that many items.
    Result<std::uint64_t> readArrayHeader();
    // Returns the pair count; read the pairs with nextMapKey and one value per
    // key until nextMapKey returns no key.
    Result<std::uint64_t> readMapHeader();
    // The next key of the innermost map, or no key (and the map closed) when
    // all pairs are read.
    Result<std::optional<std::uint64_t>> nextMapKey();
    // Skips one complete item, checked as thoroughly as reading it, and
    // returns its encoded bytes (head included).
    Result<std::span<const std::uint8_t>> skipValueCollectingBytes();

    // End check of a decoder that reads its whole input as one item: no
    // container left open, no byte left over.
    Result<Unit> finish() const;

    std::size_t position() const { return pos_; }
    std::size_t openContainers() const { return stack_.size(); }

private:
    Result<Head> readHead();
    Result<Unit> canonicalFloatCheck(std::uint8_t info, std::uint64_t bits, double& out) const;
    Result<Unit> skipOneValue(int depth);
    Result<Unit> refuseWhereKeyDue() const;
    void completeItem();

    std::span<const std::uint8_t> input_;
    std::size_t pos_ = 0;
    std::vector<Ctx> stack_;
    std::uint8_t lastInfo_ = 0;
};

}  // namespace tw6::fmt
