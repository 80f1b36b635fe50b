// runRecipe runs one parsed recipe from start to end and writes the run
// reply; the command dispatcher returns its status unchanged.
#pragma once

#include "editing/AudioReader.h"
#include "tool/JsonValue.h"
#include "tool/StepParams.h"

#include <optional>
#include <string>

namespace tw6::maker::cli {

// Checks the whole recipe (its shape, then every step and the save against
// the step catalog) before anything is created or opened. On success
// `saveStep` holds the save as a step object when the recipe saves; on
// failure `message` says what is wrong.
bool checkRecipe(const json::Value& recipe, std::optional<json::Value>& saveStep, std::string& message);

// The recipe may be a value of any kind; the runner answers every one.
int runRecipe(const json::Value& recipe, const AudioReader& reader, const std::string& version, std::string& output);

// The reply form of a failure: {"error": code, "message": message}.
json::Value failureJson(const Failure& failure);

}  // namespace tw6::maker::cli
