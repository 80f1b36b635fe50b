/*
 * Turns the dialog's typed texts and counts into a new, empty library, keeping no state between
 * calls. The answers are first narrowed to a setup by trimming the name and clamping the counts;
 * the model is built from that setup, and the typed names are then written over its first
 * articulations. The refusal check goes through the same model building, so it judges the names as
 * a created library would hold them.
 */
#include "app/NewLibrarySetup.h"

#include <algorithm>
#include <limits>

#include "editing/MetadataRoom.h"
#include "editing/NewLibraryModel.h"

namespace tw6::maker {

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";

// Tests the same six characters as kWhiteSpace, five of them as the run from tab to carriage
// return. Unlike std::isspace it ignores the locale and accepts a negative char.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    // Empty and all-blank texts end here, so the search from the back surely finds a character.
    // For " a b " first is 1 and last is 3, which keeps three characters.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

bool createAllowed(const std::string& name) { return !trimmed(name).empty(); }

std::int32_t countValue(const std::string& text, std::int32_t minimum, std::int32_t maximum) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    // Takes one sign at most: "+-5" stops at the minus and reads 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Read as a wide value that stops growing once it is past every range,
    // so a long run of digits cannot overflow (atoi's undefined case).
    constexpr std::int64_t kCeiling = std::numeric_limits<std::int32_t>::max();
    std::int64_t v = 0;
    // The value before each step is at most 2147483647, so ten times it plus 9 fits easily in 64
    // bits. "250" held to 1 to 127 comes out as 127.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = std::min(kCeiling, v * 10 + (text[i] - '0'));
    if (negative) v = -v;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, minimum, maximum));
}

std::vector<std::string> splitArticulationNames(const std::string& text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // After a trailing comma start equals the text's length, which substr accepts and answers
        // with an empty piece. "A,, B" therefore gives "A" and "B".
        std::string piece = trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) names.push_back(std::move(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

Setup setupFrom(const NewLibraryAnswers& answers) {
    Setup s;
    s.name = trimmed(answers.name);
    s.dynamics = std::clamp(answers.dynamics, kDynamicsCount.minimum, kDynamicsCount.maximum);
    s.rooms = std::clamp(answers.rooms, kRoomsCount.minimum, kRoomsCount.maximum);
    s.articulations = std::clamp(answers.articulations, kArticulationsCount.minimum, kArticulationsCount.maximum);
    return s;
}

fmt::Zov6Model newLibraryModel(const NewLibraryAnswers& answers) {
    const Setup setup = setupFrom(answers);
    fmt::Zov6Model model = emptyModel(setup, {});
    const std::vector<std::string> names = splitArticulationNames(answers.namesText);
    auto& arts = model.mtad.articulations;
    // The smallest of the three keeps the loop inside both lists and within the requested count:
    // three names for two articulations set only the first two.
    const std::size_t named = std::min({names.size(), arts.size(), static_cast<std::size_t>(setup.articulations)});
    for (std::size_t i = 0; i < named; ++i) arts[i].name = names[i];
    return model;
}

std::optional<std::string> newLibraryRefusal(const NewLibraryAnswers& answers) {
    const fmt::Zov6Model model = newLibraryModel(answers);
    std::vector<RecordText> texts;
    for (std::size_t i = 0; i < model.mtad.articulations.size(); ++i) texts.push_back(articulationNameText(i));
    return metadataRefusal(model.mtad, texts, "these groups and articulations");
}

juce::String newLibraryStatus(std::int32_t articulations) {
    return "Direct / " + juce::String(articulations) + " articulations";
}

}  // namespace tw6::maker
