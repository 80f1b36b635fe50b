// Encoder for the deterministic CBOR subset used by all metadata: every value
// has exactly one encoding, so content hashes and signatures over metadata stay
// stable and the strict reader accepts exactly what is written here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tw6::fmt {

// Major types already shifted into the top three bits of the initial byte.
inline constexpr std::uint8_t kCborMajorUint = 0x00;   // unsigned integer
inline constexpr std::uint8_t kCborMajorBytes = 0x40;  // byte string
inline constexpr std::uint8_t kCborMajorText = 0x60;   // text string
inline constexpr std::uint8_t kCborMajorArray = 0x80;  // array
inline constexpr std::uint8_t kCborMajorMap = 0xA0;    // map

// Writes one item (usually a map or an array of them) into `out`. The caller
// owns the shape: as many items as each array header announces, as many pairs
// as each map header announces, map keys as ascending unsigned integers.
// Nothing is checked and nothing fails.
class CborWriter {
public:
    // One open container. Maps count pairs; `expectKey` says that the next
    // unsigned integer written is a key rather than a value.
    struct Ctx {
        std::uint8_t kind = 0;  // kCtxArray or kCtxMap
        std::uint64_t remaining = 0;
        bool expectKey = false;
    };
    static constexpr std::uint8_t kCtxArray = 0;
    static constexpr std::uint8_t kCtxMap = 1;

    // The encoded bytes so far; callers take the finished item from here.
    std::vector<std::uint8_t> out;

    // Appends a head in the shortest form; `major` is already shifted (see the
    // kCborMajor* constants). Touches no container bookkeeping.
    void head(std::uint8_t major, std::uint64_t argument);

    // A map key when the innermost container is a map expecting one,
    // otherwise a value.
    void uint(std::uint64_t value);
    void bytes(std::span<const std::uint8_t> value);
    // Written byte for byte; no UTF-8 check.
    void text(std::string_view value);
    void boolean(bool value);
    // Shortest of half, single and double that holds the value exactly; every
    // NaN becomes the one half-precision quiet NaN.
    void f64shortest(double value);
    // Opens a container of n items (arrays) or n pairs (maps); an empty one is
    // complete at once.
    void arrayHeader(std::uint64_t n);
    void mapHeader(std::uint64_t n);
    // Appends bytes that already encode exactly one complete item.
    void raw(std::span<const std::uint8_t> encodedItem);

    // Containers still open (0 once the top-level item is complete).
    std::size_t openContainers() const { return stack_.size(); }

private:
    void completeItem();

    std::vector<Ctx> stack_;
};

// Collects the encoded values of a map in any order and emits the map with its
// keys ascending. Each key must be added at most once: a repeated key is
// emitted twice and the reader refuses the map.
class CborMapAssembler {
public:
    void add(std::uint64_t key, std::vector<std::uint8_t> encodedValue);
    // Sorts the entries and returns the encoded map; called once.
    std::vector<std::uint8_t> finish();

private:
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> entries_;
};

}  // namespace tw6::fmt
