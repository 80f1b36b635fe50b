/*
 * Turns the JSON values by which a step names things into storage indexes, group positions or
 * sample uids. For channels, articulations and groups, explicitRef first unwraps the object forms,
 * namedOrNumbered matches the text or number against a list, and defRef and groupRef supply that
 * list. Samples take their own route: samplesRef gathers uids in a UidList and calls defRef and
 * groupRef for the keys of a filter, and oneSample narrows its result to a single uid. An empty
 * return means the Failure has been filled, so callers just pass it on.
 */
#include "tool/References.h"

#include "tool/Session.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace tw6::maker::cli {

namespace {

using ui::zovedit::logic::ZChip;
using ui::zovedit::logic::ZovEditModel;
using Kind = json::Value::Kind;

// The largest uid a recipe number names exactly: every whole double up to
// 2^53 is distinct, above it neighbouring uids share one double, so a larger
// number could name a sample it was not written for.
constexpr std::uint64_t kMaxExactUid = (std::uint64_t{1} << 53) - 1;

// Lists the keys that the filter loop in samplesRef accepts, so the two have to change together.
const char* const kFilterText = "A sample filter takes \"channel\", \"articulation\", \"group\" and \"name\".";
const char* const kSampleText = "A sample is its uid or its name.";

// {"name": text} and {"position": number} stand for the text and the number.
std::optional<json::Value> explicitRef(const json::Value& value, const std::string& noun, Failure& failure) {
    // Kinds that can name nothing, such as a boolean, pass through here as well; namedOrNumbered
    // refuses them.
    if (value.kind != Kind::Object) return value;
    // Exactly one member is required, so an object with both "name" and "position" is refused
    // instead of one silently winning.
    if (value.members.size() == 1) {
        const auto& [key, inner] = value.members.front();
        if (key == "name" && inner.kind == Kind::String) return inner;
        if (key == "position" && inner.kind == Kind::Number) return inner;
    }
    fail(failure, "invalid",
         "A " + noun + " is its name, its number, {\"name\": ...} or {\"position\": ...}.");
    return std::nullopt;
}

// Name or position among `count` things whose names `nameAt(i)` gives in
// position order; the position found, 0-based.
template <typename NameAt>
std::optional<std::size_t> namedOrNumbered(const json::Value& ref, const std::string& noun, std::size_t count,
                                           NameAt nameAt, Failure& failure) {
    const auto value = explicitRef(ref, noun, failure);
    if (!value) return std::nullopt;
    if (value->kind == Kind::Number) {
        // wholeInRange counts from 1, so the subtraction cannot wrap. With a count of 3, the
        // number 3 gives index 2, while 0, 4 and 2.5 end in "not_found".
        if (const auto position = wholeInRange(value->number, count)) return static_cast<std::size_t>(*position - 1);
        fail(failure, "not_found",
             "There is no " + noun + " " + integerPart(value->number) + "; there are " + std::to_string(count) + ".");
        return std::nullopt;
    }
    if (value->kind == Kind::String) {
        const std::string wanted = lower(value->text);
        std::optional<std::size_t> found;
        // The scan goes on after a match, because only a full pass shows that the name is unique.
        // Case is ignored: with "Kick" and "KICK" in the list, "kick" is ambiguous.
        for (std::size_t i = 0; i < count; ++i) {
            if (lower(nameAt(i)) != wanted) continue;
            if (found) {
                fail(failure, "ambiguous",
                     "More than one " + noun + " is called \"" + value->text + "\"; use its number.");
                return std::nullopt;
            }
            found = i;
        }
        if (!found) fail(failure, "not_found", "There is no " + noun + " called \"" + value->text + "\".");
        return found;
    }
    fail(failure, "invalid", "A " + noun + " is its name or its number.");
    return std::nullopt;
}

// Collects uids in first-found order, each once.
struct UidList {
    std::vector<std::uint64_t> uids;
    std::set<std::uint64_t> seen;

    void add(std::uint64_t uid) {
        // insert reports whether the uid was new, so a repeat keeps its first place. Adding 7, 3,
        // 7 leaves 7, 3.
        if (seen.insert(uid).second) uids.push_back(uid);
    }
};

}  // namespace

std::optional<std::uint64_t> wholeInRange(double n, std::uint64_t count) {
    // Every comparison is made on doubles; only a number already known to lie
    // in 1..count is converted.
    // 2^64 is exact as a double, while a count near it rounds up to it, so
    // the count alone does not keep the conversion in range.
    constexpr double kTwoTo64 = 18446744073709551616.0;
    // Written as a negated >=, the first test also turns away NaN, for which every ordered
    // comparison is false. Infinity equals its own truncation and is stopped by the 2^64 test.
    if (!(n >= 1.0) || std::trunc(n) != n || n >= kTwoTo64 || n > static_cast<double>(count)) return std::nullopt;
    const auto whole = static_cast<std::uint64_t>(n);
    // A count above 2^53 may round up as a double, so the limit is tested again in integers. A
    // count of 2^53 + 3 becomes 2^53 + 4, which would let the number 2^53 + 4 through.
    if (whole > count) return std::nullopt;
    return whole;
}

std::string integerPart(double n) {
    double t = std::trunc(n);
    if (t == 0.0) t = 0.0;  // no "-0"
    if (!std::isfinite(t)) return "null";  // as the writer shows a number that is not finite
    // The largest finite double has 309 digits; with a sign and the terminator that still fits.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", t);
    return buffer;
}

std::optional<std::uint32_t> defRef(const std::vector<ZovEditModel::NamedDef>& defs,
                                    const std::vector<std::uint32_t>& order, const json::Value& ref,
                                    const std::string& noun, Failure& failure) {
    // Positions count in display order; names are looked up in storage order,
    // so the first of two equal names is the one stored first.
    const auto value = explicitRef(ref, noun, failure);
    if (!value) return std::nullopt;
    if (value->kind == Kind::Number) {
        // The number branch doesn't read names, hence the empty name function. The position found
        // is a place in `order`, which holds storage indexes: with an order of 2, 0, 1, position 1
        // gives index 2.
        const auto position = namedOrNumbered(*value, noun, order.size(), [](std::size_t) { return std::string(); },
                                              failure);
        if (!position) return std::nullopt;
        return order[*position];
    }
    // The search runs over `defs` itself, so the result is already a storage index and must not go
    // through `order`.
    const auto index =
        namedOrNumbered(*value, noun, defs.size(), [&](std::size_t i) { return defs[i].name; }, failure);
    if (!index) return std::nullopt;
    return static_cast<std::uint32_t>(*index);
}

// The result is the group's 0-based position, not its band id; callers turn it into an id or
// compare it with bandPosition.
std::optional<std::int32_t> Session::groupRef(const json::Value& ref, Failure& failure) const {
    const ZovEditModel& m = editModel();
    const auto position = namedOrNumbered(ref, "dynamic group", m.bands.size(),
                                          [&](std::size_t i) { return groupName(static_cast<int>(i)); }, failure);
    if (!position) return std::nullopt;
    return static_cast<std::int32_t>(*position);
}

std::optional<std::vector<std::uint64_t>> Session::samplesRef(const json::Value& ref, Failure& failure) const {
    const ZovEditModel& m = editModel();
    const std::vector<const ZChip*> live = liveChips();
    UidList out;

    // One text or number: "*", an exact name, or a uid.
    const auto single = [&](const json::Value& item) -> bool {
        if (item.kind == Kind::String) {
            // With no live samples this adds nothing and still succeeds; the check for an empty
            // result at the end makes it a failure. A sample really called "*" can be reached by
            // uid or by a filter's "name".
            if (item.text == "*") {
                for (const ZChip* chip : live) out.add(chip->uid);
                return true;
            }
            std::vector<std::uint64_t> named;
            // Sample names are compared exactly, case included, unlike the names of channels,
            // articulations and groups.
            for (const ZChip* chip : live)
                if (chip->name == item.text) named.push_back(chip->uid);
            if (named.size() == 1) {
                out.add(named.front());
                return true;
            }
            if (named.empty()) {
                fail(failure, "not_found", "There is no sample called \"" + item.text + "\".");
                return false;
            }
            std::string uids;
            for (std::uint64_t uid : named) uids += (uids.empty() ? "" : ", ") + std::to_string(uid);
            fail(failure, "ambiguous",
                 "More than one sample is called \"" + item.text + "\" (uids " + uids + "); use uids.");
            return false;
        }
        if (item.kind == Kind::Number) {
            const auto uid = wholeInRange(item.number, kMaxExactUid);
            // The range test comes first, so a fraction, a negative number, 0 or a number too
            // large to be exact is not looked up at all.
            if (uid && m.isLive(*uid)) {
                out.add(*uid);
                return true;
            }
            fail(failure, "not_found", "There is no sample with uid " + integerPart(item.number) + ".");
            return false;
        }
        fail(failure, "invalid", kSampleText);
        return false;
    };

    // Items go through `single`, so a nested array or a filter object inside an array is refused,
    // and one bad item fails the whole reference.
    if (ref.kind == Kind::Array) {
        for (const json::Value& item : ref.items)
            if (!single(item)) return std::nullopt;
    } else if (ref.kind == Kind::Object) {
        std::optional<std::uint32_t> channel, articulation;
        std::optional<std::int32_t> group;
        std::optional<std::string> name;
        // The keys narrow the result together: a sample has to meet all that are given. An empty
        // object sets no condition and matches every live sample.
        for (const auto& [key, value] : ref.members) {
            if (key == "channel") {
                channel = defRef(m.channels, m.displayOrder(true), value, "channel", failure);
                if (!channel) return std::nullopt;
            } else if (key == "articulation") {
                articulation = defRef(m.articulations, m.displayOrder(false), value, "articulation", failure);
                if (!articulation) return std::nullopt;
            } else if (key == "group") {
                group = groupRef(value, failure);
                if (!group) return std::nullopt;
            } else if (key == "name" && value.kind == Kind::String) {
                // Two samples that share a name are both taken here, where a plain name would be
                // ambiguous. A "name" that is not text falls through to the refusal below.
                name = value.text;
            } else {
                fail(failure, "invalid", kFilterText);
                return std::nullopt;
            }
        }
        for (const ZChip* chip : live) {
            if (channel && chip->channel != *channel) continue;
            if (articulation && chip->articulation != *articulation) continue;
            if (group && m.bandPosition(chip->band) != *group) continue;
            if (name && chip->name != *name) continue;
            out.add(chip->uid);
        }
    } else if (!single(ref)) {
        return std::nullopt;
    }

    if (out.uids.empty()) {
        fail(failure, "not_found", "No sample matches.");
        return std::nullopt;
    }
    // The list is a member of `out`, not a local variable itself, so without the move it would be
    // copied.
    return std::move(out.uids);
}

// The count is taken after repeats are dropped, so an array that gives one sample by name and by
// uid passes, as does "*" when a single sample is live.
std::optional<std::uint64_t> Session::oneSample(const json::Value& ref, Failure& failure) const {
    auto uids = samplesRef(ref, failure);
    if (!uids) return std::nullopt;
    if (uids->size() == 1) return uids->front();
    fail(failure, "invalid", "Name exactly one sample (this matches " + std::to_string(uids->size()) + ").");
    return std::nullopt;
}

}  // namespace tw6::maker::cli
