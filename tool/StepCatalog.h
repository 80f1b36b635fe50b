// The step catalog is the recipe tool's vocabulary: the fixed, ordered list
// of recipe steps, each with its name (a step object's "do"), a help sentence
// and its parameters. The steps command lists it; the recipe runner checks
// every step object against it before anything runs.
#pragma once

#include "tool/JsonValue.h"
#include "tool/ParamSpec.h"

#include <vector>

namespace tw6::maker::cli {

// Every step, in catalog order; built on first use and kept for the process.
const std::vector<StepSpec>& stepCatalog();

// The step of that exact name (case counts), or null.
const StepSpec* findStep(const std::string& name);

// What the steps command lists: "new" (the parameters of a new library),
// "steps" (one {"do", "help", "params"} per step) and "references".
json::Value catalogJson();

}  // namespace tw6::maker::cli
