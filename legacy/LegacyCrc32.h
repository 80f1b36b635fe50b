// The CRC-32 that version 4.0 legacy files store per payload: ISO-HDLC /
// IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and final
// exclusive-or all ones). Not the CRC-32C of zov 6 chunks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw6::fmt {

std::uint32_t legacyCrc32Ieee(const std::uint8_t* data, std::size_t length);

}  // namespace tw6::fmt
