/*
 * Checks that the table of steps and the table of handlers agree, and that Session::checkStep
 * judges a step by its shape and member names, not by its parameters' values. The first test walks
 * stepCatalog() and looks each entry up in Session::handlers() and through findStep. The other two
 * send JSON text through parsed() into checkStep: one with steps it must refuse, one with steps it
 * must accept.
 */
#include "tool/StepCatalog.h"

#include "tool/JsonParser.h"
#include "tool/Session.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tw6::maker::cli {
namespace {

// Text that does not parse is reported here and gives a default Value, so value() is not taken
// from a failed result.
json::Value parsed(const std::string& text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value() : json::Value();
}

TEST(StepCatalog, EveryStepOnceWithAHandler) {
    const auto& catalog = stepCatalog();
    ASSERT_EQ(catalog.size(), 30u);
    std::set<std::string> names;
    for (const StepSpec& s : catalog) {
        EXPECT_TRUE(names.insert(s.name).second) << s.name;
        EXPECT_EQ(Session::handlers().count(s.name), 1u) << s.name;
        // Addresses are compared: findStep must point into the catalog itself, not at a copy.
        EXPECT_EQ(findStep(s.name), &s);
        std::set<std::string> params;
        for (const ParamSpec& p : s.params) EXPECT_TRUE(params.insert(p.name).second) << s.name << " " << p.name;
    }
    // The names are distinct and each has a handler, so equal sizes leave no handler without a
    // catalog entry.
    EXPECT_EQ(Session::handlers().size(), catalog.size());
    EXPECT_EQ(findStep("Import"), nullptr);
}

TEST(StepCatalog, CheckStepRefusesInRuleOrder) {
    struct Case {
        const char* step;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"\"import\"", "invalid", "A step must be an object like {\"do\": \"import\", ...}."},
        {"5", "invalid", "A step must be an object like {\"do\": \"import\", ...}."},
        {"[{\"do\": \"undo\"}]", "invalid", "A step must be an object like {\"do\": \"import\", ...}."},
        {"{}", "invalid", "A step needs \"do\": the step's name."},
        {"{\"do\": 5}", "invalid", "A step needs \"do\": the step's name."},
        {"{\"do\": null, \"extra\": 1}", "invalid", "A step needs \"do\": the step's name."},
        {"{\"do\": \"Import\"}", "unknown_step",
         "There is no step \"Import\". Run \"zovmaker steps\" for the list."},
        // An unknown member is named before a missing required one, first in
        // the object's order.
        {"{\"do\": \"set-mute\", \"samples\": \"*\", \"mute\": true, \"extra\": 1, \"more\": 2}", "invalid",
         "The step \"set-mute\" has no parameter \"extra\"."},
        {"{\"extra\": 1, \"do\": \"set-mute\"}", "invalid", "The step \"set-mute\" has no parameter \"extra\"."},
        {"{\"do\": \"set-mute\", \"mute\": true}", "invalid", "The step \"set-mute\" needs \"samples\"."},
        {"{\"do\": \"set-mute\"}", "invalid", "The step \"set-mute\" needs \"samples\"."},
        {"{\"do\": \"add-group\", \"group\": 1}", "invalid", "The step \"add-group\" has no parameter \"group\"."},
        {"{\"do\": \"reset\", \"do2\": 1}", "invalid", "The step \"reset\" has no parameter \"do2\"."},
    };
    for (const Case& c : cases) {
        // A fresh Failure for each case, so a message left by the one before cannot satisfy the
        // checks.
        Failure f;
        EXPECT_FALSE(Session::checkStep(parsed(c.step), f)) << c.step;
        EXPECT_EQ(f.code, c.code) << c.step;
        EXPECT_EQ(f.message, c.message) << c.step;
    }
}

// A parameter counts as given once its name is there, even with null or the wrong type; ranges and
// types are refused later.
TEST(StepCatalog, CheckStepLeavesValuesToTheHandlers) {
    const char* accepted[] = {
        "{\"do\": \"move-divider\", \"divider\": \"one\", \"velocity\": null}",
        "{\"do\": \"add-group\"}",
        "{\"do\": \"undo\", \"count\": -4}",
        "{\"do\": \"save\"}",
        "{\"do\": \"import\", \"files\": 7, \"startDb\": \"x\"}",
    };
    for (const char* text : accepted) {
        Failure f;
        EXPECT_TRUE(Session::checkStep(parsed(text), f)) << text << ": " << f.message;
    }
}

}  // namespace
}  // namespace tw6::maker::cli
