#include "tool/RecipeRunner.h"

#include "tool/Cli.h"

namespace tw6::maker::cli {

json::Value failureJson(const Failure& failure) {
    json::Value v = json::object();
    v.set("error", json::string(failure.code));
    v.set("message", json::string(failure.message));
    return v;
}

// The editing session that checks and runs recipes is not part of this build
// yet. Until it is, a parsed recipe is answered with a failure, so that no
// caller ever takes an unrun recipe for a successful one.
int runRecipe(const json::Value& /*recipe*/, const AudioReader& /*reader*/, const std::string& version,
              std::string& output) {
    json::Value reply = header(version, "run", false);
    reply.set("error", json::Value("not_built"));
    reply.set("message", json::Value("This zovmaker cannot run recipes yet: the recipe runner is not built. "
                                     "Nothing was run and nothing was saved."));
    output = reply.dump();
    return 1;
}

}  // namespace tw6::maker::cli
