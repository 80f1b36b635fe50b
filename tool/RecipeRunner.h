// runRecipe runs one parsed recipe from start to end and writes the run
// reply; the command dispatcher returns its status unchanged.
#pragma once

#include "editing/AudioReader.h"
#include "tool/JsonValue.h"
#include "tool/StepParams.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tw6::maker::cli {

// Checks the whole recipe (its shape, then every step and the save against
// the step catalog, and that a new zov's saves name a path until one has)
// before anything is created or opened. On success
// `saveStep` holds the save as a step object when the recipe saves; on
// failure `message` says what is wrong.
bool checkRecipe(const json::Value& recipe, std::optional<json::Value>& saveStep, std::string& message);

// The most bytes the steps' entries may take in a run reply: far beyond any
// useful report, and below what would exhaust the memory of a machine that
// runs the tool (the values a reply is built from hold several times its
// bytes). A recipe of tens of thousands of describe steps reaches it, and so
// does one of many steps that list a large library's samples.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{256} << 20;

// The recipe may be a value of any kind; the runner answers every one. A
// step whose entry would take the steps' entries past `maxReplyBytes` fails
// with "reply_too_large" and ends the run.
int runRecipe(const json::Value& recipe, const AudioReader& reader, const std::string& version, std::string& output,
              std::size_t maxReplyBytes = kMaxReplyBytes);

// The reply form of a failure: {"error": code, "message": message}.
json::Value failureJson(const Failure& failure);

}  // namespace tw6::maker::cli
