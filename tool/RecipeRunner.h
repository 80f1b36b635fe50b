// runRecipe runs one parsed recipe from start to end and writes the run
// reply; the command dispatcher returns its status unchanged.
#pragma once

#include "tool/AudioReader.h"
#include "tool/JsonValue.h"
#include "tool/StepParams.h"

#include <string>

namespace tw6::maker::cli {

// The recipe may be a value of any kind; the runner answers every one.
int runRecipe(const json::Value& recipe, const AudioReader& reader, const std::string& version, std::string& output);

// The reply form of a failure: {"error": code, "message": message}.
json::Value failureJson(const Failure& failure);

}  // namespace tw6::maker::cli
