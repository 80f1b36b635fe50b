/*
 * Checks the mapping between stored words and drum types in both directions. Reading accepts
 * several spellings of some types, while writing uses one word per type, and anything unrecognised
 * ends as Unknown on either side.
 */
#include "analysis/DrumType.h"

#include <gtest/gtest.h>

#include <string>

namespace tw6::lib {
namespace {

TEST(DrumType, StoredWordsParse) {
    struct Case {
        const char* word;
        DrumType type;
    } cases[] = {
        {"kick", DrumType::Kick},     {"snare", DrumType::Snare},   {"hh", DrumType::HiHat},
        {"hihat", DrumType::HiHat},   {"hi-hat", DrumType::HiHat},  {"tom", DrumType::Tom},
        {"toms", DrumType::Tom},      {"ride", DrumType::Cymbal},   {"crash", DrumType::Cymbal},
        {"cymbal", DrumType::Cymbal}, {"unknown", DrumType::Unknown},
        // Unknown words, case and spaces: the whole word must match exactly.
        {"", DrumType::Unknown},      {"Kick", DrumType::Unknown},  {"HH", DrumType::Unknown},
        {"Hihat", DrumType::Unknown}, {"kick ", DrumType::Unknown}, {" kick", DrumType::Unknown},
        {"hi hat", DrumType::Unknown}, {"cymbals", DrumType::Unknown}, {"kic", DrumType::Unknown},
        {"bass", DrumType::Unknown},
    };
    for (const Case& c : cases) {
        // The quotes make a leading or trailing space visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.word + "\"");
        EXPECT_EQ(drumTypeFromString(c.word), c.type);
    }
    // A word with an embedded NUL is not the word before it.
    EXPECT_EQ(drumTypeFromString(std::string_view("kick\0x", 6)), DrumType::Unknown);
}

TEST(DrumType, WrittenWordsParseBackToTheirType) {
    // 6 and 255 lie past the last named type and must still give a word.
    struct Case {
        int value;
        const char* word;
    } cases[] = {{0, "kick"}, {1, "snare"}, {2, "hh"}, {3, "tom"}, {4, "cymbal"}, {5, "unknown"},
                 {6, "unknown"}, {255, "unknown"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto type = static_cast<DrumType>(c.value);
        EXPECT_EQ(drumTypeWord(type), c.word);
        const DrumType back = drumTypeFromString(drumTypeWord(type));
        // Types 0 to 5 survive the round trip. 6 is written as "unknown" and so comes back as 5,
        // not 6.
        EXPECT_EQ(back, c.value <= 5 ? type : DrumType::Unknown);
    }
}

}  // namespace
}  // namespace tw6::lib
