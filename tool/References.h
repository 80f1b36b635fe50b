// How recipe steps name what they act on: a channel, an articulation or a
// dynamic group by its name (any case) or its 1-based position, and samples
// by uid, exact name, "*", an array of those or a filter object. A failed
// reference fills the Failure and changes nothing. The Session's group and
// sample resolvers are declared with the Session; the definition resolver
// is shared here by every step that names a channel or an articulation.
#pragma once

#include "editing/ZovEditModel.h"
#include "tool/JsonValue.h"
#include "tool/StepParams.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw6::maker::cli {

// The storage index of the definition that `ref` names among `defs`, whose
// display order is `order` (positions count in it). `noun` is "channel" or
// "articulation" and goes into the messages.
std::optional<std::uint32_t> defRef(const std::vector<ui::zovedit::logic::ZovEditModel::NamedDef>& defs,
                                    const std::vector<std::uint32_t>& order, const json::Value& ref,
                                    const std::string& noun, Failure& failure);

// A recipe number that names a position from 1 to `count`, as a 1-based
// position; nothing for a number that is not whole or out of range. Compared
// as a double first: a number too large for any integer type (1e300) is
// never converted.
std::optional<std::uint64_t> wholeInRange(double n, std::uint64_t count);

// The integer part of a recipe number as messages show it: 2.5 is "2",
// -0.5 is "0", 1e300 is its 301 digits.
std::string integerPart(double n);

}  // namespace tw6::maker::cli
