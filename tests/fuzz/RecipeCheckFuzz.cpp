// The whole-recipe check over arbitrary JSON. A recipe that passes names one
// document and holds only steps of the catalog, with known parameters and
// every required one, each of which the session can run; a recipe that fails
// is answered by the runner with a usage reply before anything is created.
#include "FuzzTarget.h"

#include "editing/AudioReader.h"
#include "tool/JsonParser.h"
#include "tool/JsonValue.h"
#include "tool/RecipeRunner.h"
#include "tool/Session.h"
#include "tool/StepCatalog.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

using tw6::maker::json::Value;
namespace cli = tw6::maker::cli;

// What a passed step must be, restated from the catalog.
void checkPassedStep(const Value& step) {
    TW6_FUZZ_CHECK(step.kind == Value::Kind::Object);
    const Value* name = step.find("do");
    TW6_FUZZ_CHECK(name != nullptr && name->kind == Value::Kind::String);
    const cli::StepSpec* catalogued = cli::findStep(name->text);
    TW6_FUZZ_CHECK(catalogued != nullptr);
    TW6_FUZZ_CHECK(cli::Session::handlers().count(name->text) == 1);
    for (const auto& [key, value] : step.members) {
        bool known = key == "do";
        for (const cli::ParamSpec& p : catalogued->params) known = known || key == p.name;
        TW6_FUZZ_CHECK(known);
    }
    for (const cli::ParamSpec& p : catalogued->params) TW6_FUZZ_CHECK(!p.required || step.find(p.name) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto recipe = tw6::maker::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!recipe) return 0;

    std::optional<Value> saveStep;
    std::string message;
    const bool passed = cli::checkRecipe(*recipe, saveStep, message);

    // The check keeps no state: a second run answers the same.
    std::optional<Value> saveAgain;
    std::string messageAgain;
    TW6_FUZZ_CHECK(cli::checkRecipe(*recipe, saveAgain, messageAgain) == passed);
    TW6_FUZZ_CHECK(messageAgain == message);

    if (passed) {
        TW6_FUZZ_CHECK(recipe->kind == Value::Kind::Object);
        TW6_FUZZ_CHECK((recipe->find("new") == nullptr) != (recipe->find("open") == nullptr));
        if (const Value* steps = recipe->find("steps")) {
            TW6_FUZZ_CHECK(steps->kind == Value::Kind::Array);
            for (const Value& step : steps->items) checkPassedStep(step);
        }
        TW6_FUZZ_CHECK(saveStep.has_value() == (recipe->find("save") != nullptr));
        if (saveStep) {
            checkPassedStep(*saveStep);
            TW6_FUZZ_CHECK(saveStep->find("do")->text == "save");
        }
        return 0;
    }

    // A refusal is one sentence, and the runner turns it into a usage reply
    // (exit status 2) without opening, creating or reading anything: the
    // reader it is given could not read a file.
    TW6_FUZZ_CHECK(!message.empty() && message.back() == '.');
    TW6_FUZZ_CHECK(tw6::maker::json::isValidUtf8(message));
    std::string output;
    TW6_FUZZ_CHECK(cli::runRecipe(*recipe, tw6::maker::AudioReader{}, "1.2.0", output) == 2);
    auto reply = tw6::maker::json::parse(output);
    TW6_FUZZ_CHECK(reply.ok());
    const Value* ok = reply->find("ok");
    TW6_FUZZ_CHECK(ok != nullptr && ok->kind == Value::Kind::Bool && !ok->boolean);
    const Value* text = reply->find("message");
    TW6_FUZZ_CHECK(text != nullptr && text->text.find(message) == 0);
    return 0;
}
