/*
 * Reads typed parameters out of a recipe step and turns a bad one into a filled Failure and a
 * false result. Each typed reader looks its member up by key, hands a missing one to absent,
 * checks kind and range, and writes its output last. getPath and importSettings add checks of
 * their own on top of those readers. The remaining functions are text, ordering and failure-code
 * helpers that keep no state between calls.
 */
#include "tool/StepParams.h"

#include "tool/Cli.h"

#include <cmath>
#include <cstdio>

namespace tw6::maker::cli {

namespace {

// The thresholds the desktop program's import settings offer: starts from
// -72 to -24 dBFS, ends from -120 to -60 dBFS, both in steps of 6 dB.
constexpr std::int64_t kStartDbLowest = -72, kStartDbHighest = -24;
constexpr std::int64_t kEndDbLowest = -120, kEndDbHighest = -60;
constexpr std::int64_t kThresholdStepDb = 6;
// The range a threshold must lie in before it is checked against the lists.
constexpr std::int64_t kThresholdRangeLowest = -120, kThresholdRangeHighest = 0;

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

// The grid is counted up from lowest: with lowest -72, -48 is 24 above it and passes, while -50 is
// 22 above it, leaves a remainder of 4 and fails.
bool onStepGrid(std::int64_t db, std::int64_t lowest, std::int64_t highest) {
    return db >= lowest && db <= highest && (db - lowest) % kThresholdStepDb == 0;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The C library's lower-case mapping in the C locale: ASCII capitals only.
unsigned char foldCase(unsigned char c) {
    // Bytes of 0x80 and above pass through unchanged, so UTF-8 sequences stay whole.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

void fail(Failure& failure, std::string code, std::string message) {
    failure.code = std::move(code);
    failure.message = std::move(message);
    // Details left by an earlier failure would otherwise travel with the new code and message.
    failure.details = json::Value();
}

std::optional<json::Value> none(Failure& failure, std::string code, std::string message) {
    fail(failure, std::move(code), std::move(message));
    return std::nullopt;
}

void failOutOfMemory(Failure& failure) { fail(failure, "out_of_memory", kOutOfMemoryText); }

namespace {

// The member, or null when absent; a step that is not an object has none.
const json::Value* member(const json::Value& step, const char* key) { return step.find(key); }

// Gives the reader its result for a missing member: true when optional, with the output untouched,
// or false with the failure filled.
bool absent(const char* key, bool required, Failure& failure) {
    if (!required) return true;
    fail(failure, "invalid", quoted(key) + " is required.");
    return false;
}

}  // namespace

bool getString(const json::Value& step, const char* key, std::string& out, bool required, Failure& failure) {
    const json::Value* v = member(step, key);
    if (!v) return absent(key, required, failure);
    if (v->kind != json::Value::Kind::String) {
        fail(failure, "invalid", quoted(key) + " must be a string.");
        return false;
    }
    out = v->text;
    return true;
}

bool checkPath(const std::string& path, const char* key, Failure& failure) {
    // Searches the full stored length, so a NUL in the middle is found where a C string would
    // simply end.
    if (path.find('\0') == std::string::npos) return true;
    fail(failure, "invalid", quoted(key) + " holds a NUL character, which no file name can.");
    return false;
}

bool getPath(const json::Value& step, const char* key, std::string& out, bool required, Failure& failure) {
    // Read into a local so that a path refused by checkPath never reaches the caller's value.
    std::string text;
    if (!getString(step, key, text, required, failure)) return false;
    if (!checkPath(text, key, failure)) return false;
    // An absent member leaves text empty, and moving that out would wipe the caller's default. A
    // member that is present but empty is written.
    if (step.find(key) != nullptr) out = std::move(text);
    return true;
}

bool getInt(const json::Value& step, const char* key, std::int64_t& out, std::int64_t lowest,
            std::int64_t highest, bool required, Failure& failure) {
    const json::Value* v = member(step, key);
    if (!v) return absent(key, required, failure);
    if (v->kind == json::Value::Kind::Number) {
        const double x = v->number;
        // The range is tested before the cast because converting a double that does not fit the
        // integer is undefined. 3.0 is taken as 3; 3.5 differs from its floor and fails, and NaN
        // fails the comparisons.
        if (x >= static_cast<double>(lowest) && x <= static_cast<double>(highest) && x == std::floor(x)) {
            out = static_cast<std::int64_t>(x);
            return true;
        }
    }
    fail(failure, "invalid",
         quoted(key) + " must be a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
             ".");
    return false;
}

bool getNumber(const json::Value& step, const char* key, double& out, double lowest, double highest,
               bool required, Failure& failure) {
    const json::Value* v = member(step, key);
    if (!v) return absent(key, required, failure);
    // Both limits are allowed values; NaN fails the comparisons and is refused.
    if (v->kind == json::Value::Kind::Number && v->number >= lowest && v->number <= highest) {
        out = v->number;
        return true;
    }
    char range[96];
    std::snprintf(range, sizeof range, "a number from %g to %g", lowest, highest);
    fail(failure, "invalid", quoted(key) + " must be " + range + ".");
    return false;
}

bool getBool(const json::Value& step, const char* key, bool& out, bool required, Failure& failure) {
    const json::Value* v = member(step, key);
    if (!v) return absent(key, required, failure);
    if (v->kind != json::Value::Kind::Bool) {
        fail(failure, "invalid", quoted(key) + " must be true or false.");
        return false;
    }
    out = v->boolean;
    return true;
}

bool importSettings(const json::Value& step, ImportSettings& settings, Failure& failure) {
    // Set before reading, so a step without the member trims whatever the caller had stored.
    settings.trimSilence = true;
    if (!getBool(step, "trimSilence", settings.trimSilence, false, failure)) return false;
    // Starts from the caller's value, which therefore has to lie on the grid too: it is checked
    // below even when the step names no threshold.
    std::int64_t startDb = settings.startDb;
    if (!getInt(step, "startDb", startDb, kThresholdRangeLowest, kThresholdRangeHighest, false, failure)) return false;
    std::int64_t endDb = settings.endDb;
    if (!getInt(step, "endDb", endDb, kThresholdRangeLowest, kThresholdRangeHighest, false, failure)) return false;
    // A value such as -50 is in range for getInt but off the grid, so it gets the message that
    // lists the choices.
    if (!onStepGrid(startDb, kStartDbLowest, kStartDbHighest)) {
        fail(failure, "invalid",
             "\"startDb\" must be one of ZOV Rudod's start thresholds: -24, -30, -36, -42, -48, -54, -60, -66, -72.");
        return false;
    }
    if (!onStepGrid(endDb, kEndDbLowest, kEndDbHighest)) {
        fail(failure, "invalid",
             "\"endDb\" must be one of ZOV Rudod's end thresholds: -60, -66, -72, -78, -84, -90, -96, -102, -108, "
             "-114, -120.");
        return false;
    }
    // Narrowing loses nothing, as both values now lie between -120 and -24.
    settings.startDb = static_cast<std::int32_t>(startDb);
    settings.endDb = static_cast<std::int32_t>(endDb);
    return true;
}

std::string trimmed(std::string text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    // Stopping at first keeps an all-blank text from running backwards; it yields an empty string.
    std::size_t last = text.size();
    while (last > first && blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

json::Value uidList(const std::vector<std::uint64_t>& uids) {
    json::Value list = json::array();
    list.items.reserve(uids.size());
    for (std::uint64_t uid : uids) list.push(json::number(static_cast<double>(uid)));
    return list;
}

// Walks both names together, a digit run or a byte at a time. For "kick2" and "kick10" the letters
// match, then one digit against two puts "kick2" first.
bool naturalLess(const std::string& a, const std::string& b) {
    const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
    const std::size_t na = a.size(), nb = b.size();
    std::size_t i = 0, j = 0;
    while (i < na && j < nb) {
        if (isDigit(pa[i]) && isDigit(pb[j])) {
            std::size_t endA = i, endB = j;
            while (endA < na && isDigit(pa[endA])) ++endA;
            while (endB < nb && isDigit(pb[endB])) ++endB;
            std::size_t startA = i, startB = j;
            while (startA < endA && pa[startA] == '0') ++startA;
            while (startB < endB && pb[startB] == '0') ++startB;
            // Without leading zeros the longer run is the larger number, and equal lengths compare
            // digit by digit. No run is converted to an integer, so long ones cannot overflow;
            // "000" has length 0 and sorts below "1".
            const std::size_t lengthA = endA - startA, lengthB = endB - startB;
            if (lengthA != lengthB) return lengthA < lengthB;
            for (std::size_t k = 0; k < lengthA; ++k) {
                if (pa[startA + k] != pb[startB + k]) return pa[startA + k] < pb[startB + k];
            }
            // The runs may differ in length: after "a007" and "a7" the walk goes on at 4 and 2.
            i = endA;
            j = endB;
            continue;
        }
        // Compared as signed bytes, so that non-ASCII bytes sort before every
        // ASCII character.
        const auto fa = static_cast<signed char>(foldCase(pa[i]));
        // The byte 0xC3 becomes -61 here, below 'a' at 97.
        const auto fb = static_cast<signed char>(foldCase(pb[j]));
        if (fa != fb) return fa < fb;
        ++i;
        ++j;
    }
    // At least one name is used up by now, so the one with nothing left comes first: "kick" before
    // "kick 2".
    const std::size_t leftA = na - i, leftB = nb - j;
    if (leftA != leftB) return leftA < leftB;
    // Equal in the natural sense: plain byte order keeps the order strict.
    return a < b;
}

const char* fileFailureKind(tw6::core::usertext::MakerFileFailure kind) {
    constexpr std::uint32_t count = sizeof kFileFailureCodes / sizeof kFileFailureCodes[0];
    const auto index = static_cast<std::uint32_t>(kind);
    // The table has 12 entries, so a kind of 12 or more reads as "unreadable". A new kind needs
    // its entry at the matching position.
    return index < count ? kFileFailureCodes[index] : kFileFailureCodes[0];
}

}  // namespace tw6::maker::cli
