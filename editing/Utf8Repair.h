// Repair of texts that should be UTF-8 but come from outside: file names of
// imported audio, recipe strings, messages. Both programs show and store such
// texts, and a reply or a library must never carry malformed UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw6::text {

// The text with every byte that is not part of a well-formed UTF-8 sequence
// replaced: 0x80-0x9F by "_", 0xA0-0xFF by that Latin-1 character's UTF-8.
std::string validUtf8(std::string_view text);

// Whether validUtf8 would return the text unchanged.
bool isValidUtf8(std::string_view text);

// Index of the first byte that is not part of a well-formed sequence, or the
// length of the text when every byte is: lets a caller skip the copy of a
// text that needs no repair.
std::size_t firstInvalidUtf8Byte(std::string_view text);

// Appends validUtf8(text) to out.
void appendValidUtf8(std::string& out, std::string_view text);

}  // namespace tw6::text
