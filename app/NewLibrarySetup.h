// The rules of the new-library dialog and the library it creates: when the
// dialog may create, how a count field reads its text, how the articulation
// names text splits into names, and the empty library built from the answers.
// Pure functions, so every rule is checked without a window.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editing/MakerRecords.h"
#include "format/Zov6Model.h"

namespace tw6::maker {

// One count field of the dialog: the range its value is held in and the
// value it opens with.
struct CountSpec {
    const char* caption;  // shown upper-cased; the field's title as it is
    const char* hint;
    std::int32_t initial;
    std::int32_t minimum;
    std::int32_t maximum;
};

// Dynamic groups live on the 0 to 127 hit-level scale, so at most 127 fit.
inline constexpr CountSpec kDynamicsCount{"Dynamic groups", "1 - 127 groups", 4, 1, 127};
// Direct plus Room A, B and C are the channels a library of this program holds.
inline constexpr CountSpec kRoomsCount{"Room channels", "0 - 3, plus Direct", 0, 0, 3};
// The articulation ids a library may use.
inline constexpr CountSpec kArticulationsCount{"Articulations", "1 - 128 articulations", 1, 1, 128};

// A count field takes digits only, and no more than the largest count needs.
inline constexpr int kCountMaxDigits = 3;
inline constexpr const char* kCountDigits = "0123456789";

// The name field's and the names field's starting and placeholder texts.
inline constexpr const char* kDefaultLibraryName = "Untitled";
inline constexpr const char* kNamesPlaceholder = "Center, Rimshot, Sidestick";

// White space removed at both ends (space, tab, line breaks, form feeds).
std::string trimmed(const std::string& text);

// CREATE ZOV may be used exactly when the name holds more than white space.
bool createAllowed(const std::string& name);

// A count field's value: its text read as `atoi` reads it (leading white
// space, an optional sign, then digits; no digits reads 0), held within
// [minimum, maximum]. Never fails, whatever the text.
std::int32_t countValue(const std::string& text, std::int32_t minimum, std::int32_t maximum);

// The articulation names typed into the dialog: the text split at every
// comma (a quote mark is an ordinary character), each piece trimmed, empty
// pieces dropped, the order kept.
std::vector<std::string> splitArticulationNames(const std::string& text);

// What the dialog hands over when the user creates.
struct NewLibraryAnswers {
    std::string name;   // as typed
    std::int32_t dynamics = kDynamicsCount.initial;
    std::int32_t rooms = kRoomsCount.initial;
    std::int32_t articulations = kArticulationsCount.initial;
    std::string namesText;  // the comma-separated articulation names
};

// The setup of the new library: the trimmed name and the counts.
Setup setupFrom(const NewLibraryAnswers& answers);

// The empty library of the answers: the setup's model with the typed names
// put on its first articulations. Names beyond the articulation count are
// ignored; articulations beyond the names keep CENTER or ART n.
fmt::Zov6Model newLibraryModel(const NewLibraryAnswers& answers);

// Why the answers cannot make a library, or nothing when they can: the
// articulation names must leave the library's metadata room to fit in the
// file (see editing/MetadataRoom.h); the longest is named with its limit.
std::optional<std::string> newLibraryRefusal(const NewLibraryAnswers& answers);

// The status line once the library is created: "Direct / " and the
// articulation count, always followed by " articulations".
juce::String newLibraryStatus(std::int32_t articulations);

}  // namespace tw6::maker
