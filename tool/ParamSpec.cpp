/*
 * Builds a JSON array from parameter descriptions, keeping their order and copying their texts.
 */
#include "tool/ParamSpec.h"

namespace tw6::maker::cli {

json::Value paramsJson(const std::vector<ParamSpec>& params) {
    json::Value list = json::array();
    for (const ParamSpec& p : params) {
        json::Value row = json::object();
        row.set("name", json::Value(p.name));
        row.set("type", json::Value(p.type));
        row.set("required", json::boolean(p.required));
        // This reads the first character, so a parameter without a default needs "", not null.
        if (p.def[0] != '\0') row.set("default", json::Value(p.def));
        row.set("help", json::Value(p.help));
        list.push(std::move(row));
    }
    return list;
}

}  // namespace tw6::maker::cli
