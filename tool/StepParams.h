// How recipe checks and steps fail, and how they read their parameters out of
// a step object. Every reader applies the same rules: a member is found by its
// exact key; a missing optional member leaves the caller's default in place;
// a missing required member, a member of the wrong kind and a value out of
// range fail with "invalid" and a sentence naming the member in quotes.
#pragma once

#include "editing/FailureTexts.h"
#include "editing/MakerRecords.h"
#include "tool/JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw6::maker::cli {

// The outcome of a failed check, document opening or step: a code (lower-case
// words joined by underscores, from a fixed vocabulary) and an English
// sentence ending with a full stop. Its JSON form is {"error", "message"},
// followed by the members of `details` where a failed step has more to say
// (an import that added nothing lists every file it left out, and why).
struct Failure {
    std::string code;
    std::string message;
    json::Value details;  // an Object, or null for none
};

// Replaces the code and the message and drops any details.
void fail(Failure& failure, std::string code, std::string message);
// The same, for handlers that end a failing path with an empty result.
std::optional<json::Value> none(Failure& failure, std::string code, std::string message);
// The memory reply: "out_of_memory" and kOutOfMemoryText (tool/Cli.h), the
// failure of whatever ran out of memory, whichever layer noticed it.
void failOutOfMemory(Failure& failure);

// The readers. The output is written only on success with the member present;
// on failure the failure is filled and the output left as it was.
bool getString(const json::Value& step, const char* key, std::string& out, bool required, Failure& failure);
// A string that names a file: the file system ends a name at a NUL byte, so a
// path holding one would act on a file other than the one named and reported.
bool getPath(const json::Value& step, const char* key, std::string& out, bool required, Failure& failure);
// Fails "invalid" naming `key` when the path holds a NUL byte.
bool checkPath(const std::string& path, const char* key, Failure& failure);
bool getInt(const json::Value& step, const char* key, std::int64_t& out, std::int64_t lowest,
            std::int64_t highest, bool required, Failure& failure);
bool getNumber(const json::Value& step, const char* key, double& out, double lowest, double highest,
               bool required, Failure& failure);
bool getBool(const json::Value& step, const char* key, bool& out, bool required, Failure& failure);

// Reads "trimSilence", "startDb" and "endDb" (import and replace-audio). The
// thresholds must be the ones the desktop program offers; both are written
// only when both pass.
bool importSettings(const json::Value& step, ImportSettings& settings, Failure& failure);

// The text without leading and trailing space, tab, line feed and carriage
// return (no other character counts as blank).
std::string trimmed(std::string text);
// ASCII capitals made small; every other byte unchanged.
std::string lower(std::string text);
// An Array with one Number per uid, in order.
json::Value uidList(const std::vector<std::uint64_t>& uids);

// The order a person reads names in: digit runs compare by value, letters
// without regard to ASCII case, and plain byte order breaks remaining ties,
// so the order is strict (a007 before a7).
bool naturalLess(const std::string& a, const std::string& b);

// The failure code of each MakerFileFailure kind (0 unreadable to 6 not audio;
// 7, values too large to store, is damage of another kind; 8, no audio at
// all, a shape of another kind; 9, a read the system failed, and 10, a file
// cut short, are files that could not be read; 11, chained Ogg streams that
// differ in channels or rate, a shape of another kind).
inline constexpr const char* kFileFailureCodes[] = {
    "unreadable", "wrong_shape", "too_long", "damaged_audio", "silent", "already_imported", "not_audio",
    "damaged_audio", "wrong_shape", "unreadable", "unreadable", "wrong_shape",
};
const char* fileFailureKind(tw6::core::usertext::MakerFileFailure kind);

}  // namespace tw6::maker::cli
