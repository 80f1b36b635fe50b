#include "legacy/LegacyCrc32.h"

#include <array>

namespace tw6::fmt {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// Eight tables: table[k][b] is the CRC of byte b followed by k zero bytes,
// so eight input bytes are folded in with eight lookups and no loop-carried
// shift per byte (slicing-by-8). Payloads run to hundreds of megabytes.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? kPolynomial ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr Tables kTables = makeTables();

}  // namespace

std::uint32_t legacyCrc32Ieee(const std::uint8_t* data, std::size_t length) {
    std::uint32_t reg = 0xFFFFFFFFu;
    while (length >= 8) {
        const std::uint32_t lo = reg ^ (std::uint32_t{data[0]} | (std::uint32_t{data[1]} << 8) |
                                        (std::uint32_t{data[2]} << 16) | (std::uint32_t{data[3]} << 24));
        reg = kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^ kTables[5][(lo >> 16) & 0xFFu] ^
              kTables[4][lo >> 24] ^ kTables[3][data[4]] ^ kTables[2][data[5]] ^ kTables[1][data[6]] ^
              kTables[0][data[7]];
        data += 8;
        length -= 8;
    }
    while (length-- > 0) reg = kTables[0][(reg ^ *data++) & 0xFFu] ^ (reg >> 8);
    return ~reg;
}

}  // namespace tw6::fmt
