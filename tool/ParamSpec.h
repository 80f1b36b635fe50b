// ParamSpec describes one parameter of a recipe step (or of a new library) as
// users see it in the steps listing: member name, type word, whether it is
// required, the default shown, and one help sentence. The catalog never checks
// a value against the type word; the readers do.
#pragma once

#include "tool/JsonValue.h"

#include <vector>

namespace tw6::maker::cli {

struct ParamSpec {
    const char* name;
    const char* type;
    bool required;
    const char* def;  // empty: no default is shown
    const char* help;
};

struct StepSpec {
    const char* name;
    const char* help;
    std::vector<ParamSpec> params;
};

// The parameter-list form: one Object per parameter with "name", "type",
// "required", "default" (only when there is one) and "help".
json::Value paramsJson(const std::vector<ParamSpec>& params);

}  // namespace tw6::maker::cli
