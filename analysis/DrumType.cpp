/*
 * Reads stored words through a table and writes them through a switch; several words share a type,
 * so "crash" reads as Cymbal and is written back as "cymbal".
 */
#include "analysis/DrumType.h"

#include <array>
#include <utility>

namespace tw6::lib {
namespace {

// Every spelling met in stored libraries; anything else is Unknown.
constexpr std::array<std::pair<std::string_view, DrumType>, 10> kWords{{
    {"kick", DrumType::Kick},
    {"snare", DrumType::Snare},
    {"hh", DrumType::HiHat},
    {"hihat", DrumType::HiHat},
    {"hi-hat", DrumType::HiHat},
    {"tom", DrumType::Tom},
    {"toms", DrumType::Tom},
    {"ride", DrumType::Cymbal},
    {"crash", DrumType::Cymbal},
    {"cymbal", DrumType::Cymbal},
}};

}  // namespace

DrumType drumTypeFromString(std::string_view word) {
    for (const auto& [text, type] : kWords)
        if (word == text) return type;
    // The written word "unknown" has no table row and reads back correctly only through this
    // fallback.
    return DrumType::Unknown;
}

std::string_view drumTypeWord(DrumType type) {
    switch (type) {
        case DrumType::Kick: return "kick";
        case DrumType::Snare: return "snare";
        case DrumType::HiHat: return "hh";
        case DrumType::Tom: return "tom";
        case DrumType::Cymbal: return "cymbal";
        // A new enumerator without its own case would land here and lose its type once written and
        // read back.
        default: return "unknown";
    }
}

}  // namespace tw6::lib
