#include "tool/RecipeRunner.h"

#include "tool/Cli.h"
#include "tool/Session.h"

#include <memory>
#include <optional>
#include <string>

namespace tw6::maker::cli {

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;

// A limit as the refusal names it: in MiB when it is a whole number of them.
std::string limitText(std::size_t bytes) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

// The refusal of the step whose result would take the reply past its limit,
// worded by what filled the reply: the describe steps' reports when they
// hold most of it, else the number of steps.
std::string replyTooLargeText(std::size_t steps, std::size_t describeSteps, std::size_t describeBytes,
                              std::size_t replyBytes, std::size_t maxReplyBytes) {
    const std::string count = std::to_string(steps);
    std::string text = "The results of the " + count + " steps so far";
    if (describeBytes * 2 >= replyBytes)
        text += ", most of them the reports of " + std::to_string(describeSteps) + " describe step" +
                (describeSteps == 1 ? "" : "s") + ",";
    text += " would take the reply past " + limitText(maxReplyBytes) + ", so the result of step " + count +
            " was not kept and the run stopped there. ";
    text += describeBytes * 2 >= replyBytes
                ? "Describe less often, or split the recipe."
                : "Split the recipe into shorter ones, each saving the zov that the next one opens.";
    return text;
}

// Where a step's entry stands in the reply: an item of the "steps" array,
// which is a member of the reply object.
constexpr int kEntryLevel = 2;
constexpr std::size_t kEntryIndentBytes = 2 * kEntryLevel;
constexpr std::size_t kEntrySeparatorBytes = 2;  // ",\n"; the last entry has "\n" only

// The bytes `entry` adds to the reply: its text as the reply writes it, with
// the indent before it and the separator after it. `scratch` is reused for
// the text, so no entry is written into fresh memory.
std::size_t entryReplyBytes(const json::Value& entry, std::string& scratch) {
    scratch.clear();
    entry.write(scratch, kEntryLevel);
    return kEntryIndentBytes + scratch.size() + kEntrySeparatorBytes;
}

const char* const kOneDocumentText =
    "A recipe starts with exactly one of \"new\" (a new zov) or \"open\" (a zov's path).";

// The recipe's "save" as a step object of its own: a path, or every member
// of the save object in its order.
json::Value saveStepFrom(const json::Value& save) {
    json::Value step = json::object();
    step.set("do", json::Value("save"));
    if (save.kind == json::Value::Kind::String) {
        step.set("path", save);
    } else {
        for (const auto& [key, value] : save.members) step.set(key, value);
    }
    return step;
}

}  // namespace

bool checkRecipe(const json::Value& recipe, std::optional<json::Value>& saveStep, std::string& message) {
    if (recipe.kind != json::Value::Kind::Object) {
        message = "A recipe is a JSON object.";
        return false;
    }
    if (recipe.members.empty()) {
        message = kOneDocumentText;
        return false;
    }
    for (const auto& member : recipe.members) {
        const std::string& key = member.first;
        if (key != "new" && key != "open" && key != "steps" && key != "save" && key != "report") {
            message = "A recipe has no field \"" + key + "\" (it takes new or open, steps, save and report).";
            return false;
        }
    }
    const json::Value* newValue = recipe.find("new");
    const json::Value* open = recipe.find("open");
    if ((newValue == nullptr) == (open == nullptr)) {
        message = kOneDocumentText;
        return false;
    }
    if (open != nullptr && open->kind != json::Value::Kind::String) {
        message = "\"open\" must be a zov's path.";
        return false;
    }
    if (const json::Value* report = recipe.find("report")) {
        const bool known = report->kind == json::Value::Kind::String &&
                           (report->text == "summary" || report->text == "full" || report->text == "none");
        if (!known) {
            message = "\"report\" must be \"summary\", \"full\" or \"none\".";
            return false;
        }
    }
    const json::Value* steps = recipe.find("steps");
    if (steps != nullptr && steps->kind != json::Value::Kind::Array) {
        message = "\"steps\" must be an array of steps.";
        return false;
    }
    if (const json::Value* save = recipe.find("save")) {
        if (save->kind != json::Value::Kind::String && save->kind != json::Value::Kind::Object) {
            message = "\"save\" must be a path or {\"path\": ..., \"overwrite\": ...}.";
            return false;
        }
        saveStep = saveStepFrom(*save);
    }
    Failure failure;
    if (steps != nullptr) {
        for (std::size_t i = 0; i < steps->items.size(); ++i) {
            if (!Session::checkStep(steps->items[i], failure)) {
                message = "Step " + std::to_string(i + 1) + ": " + failure.message;
                return false;
            }
        }
    }
    if (saveStep && !Session::checkStep(*saveStep, failure)) {
        message = "\"save\": " + failure.message;
        return false;
    }
    // A new zov has no file until a save names one: a save without "path"
    // before that could only fail, after every step before it had run.
    bool hasFile = open != nullptr;
    if (steps != nullptr) {
        for (std::size_t i = 0; i < steps->items.size() && !hasFile; ++i) {
            const json::Value& step = steps->items[i];
            if (step.find("do")->text != "save") continue;
            if (step.find("path") == nullptr) {
                message = "Step " + std::to_string(i + 1) + ": " + kNeverSavedText;
                return false;
            }
            hasFile = true;
        }
    }
    if (saveStep && !hasFile && saveStep->find("path") == nullptr) {
        message = std::string("\"save\": ") + kNeverSavedText;
        return false;
    }
    return true;
}

json::Value failureJson(const Failure& failure) {
    json::Value v = json::object();
    v.set("error", json::string(failure.code));
    v.set("message", json::string(failure.message));
    return v;
}

int runRecipe(const json::Value& recipe, const AudioReader& reader, const std::string& version,
              std::string& output, std::size_t maxReplyBytes) {
    std::optional<json::Value> saveStep;
    std::string message;
    if (!checkRecipe(recipe, saveStep, message)) {
        usageError(output, version, message);
        return kStatusUsage;
    }

    // The session's destructor deletes its working copies on every path out.
    auto session = std::make_unique<Session>(reader);
    const json::Value* open = recipe.find("open");
    Failure failure;
    json::Value document = json::object();
    document.set("source", open != nullptr ? *open : json::Value("new"));
    const bool opened = open != nullptr ? session->open(open->text, failure)
                                        : session->createNew(*recipe.find("new"), failure);
    if (!opened) {
        json::Value reply = header(version, "run", false);
        document.set("ok", json::boolean(false));
        document.set("error", json::string(failure.code));
        document.set("message", json::string(failure.message));
        reply.set("document", std::move(document));
        output = reply.dump();
        return failure.code == "invalid" ? kStatusUsage : kStatusFailed;
    }
    document.set("ok", json::boolean(true));
    // Only an open that had to do without part of its file says so.
    if (!session->openWarnings.empty()) document.set("warnings", session->openWarningsJson());

    bool ok = true;
    std::optional<std::size_t> failedStep;
    json::Value entries = json::array();
    // The bytes the kept entries take in the reply, counted as they will be
    // written; the reply holds them and more, so a refusal never overstates.
    std::size_t replyBytes = 0, describeBytes = 0, describeSteps = 0;
    std::string scratch;
    if (const json::Value* steps = recipe.find("steps")) {
        for (std::size_t i = 0; i < steps->items.size() && ok; ++i) {
            const json::Value& step = steps->items[i];
            json::Value entry = json::object();
            entry.set("step", json::number(static_cast<double>(i + 1)));
            entry.set("do", json::string(step.find("do")->text));
            Failure stepFailure;
            std::optional<json::Value> result = session->runStep(step, stepFailure);
            if (result) {
                json::Value done = entry;
                done.set("ok", json::boolean(true));
                done.set("result", std::move(*result));
                const std::size_t bytes = entryReplyBytes(done, scratch);
                replyBytes += bytes;
                if (step.find("do")->text == "describe") {
                    describeBytes += bytes;
                    ++describeSteps;
                }
                if (replyBytes <= maxReplyBytes) {
                    // Kept as the text just written: as values, a step that
                    // lists a large library's samples takes seven times the
                    // memory of its text, and would be written again.
                    entries.push(json::written(scratch));
                    continue;
                }
                fail(stepFailure, "reply_too_large",
                     replyTooLargeText(i + 1, describeSteps, describeBytes, replyBytes, maxReplyBytes));
            }
            entry.set("ok", json::boolean(false));
            entry.set("error", json::string(stepFailure.code));
            entry.set("message", json::string(stepFailure.message));
            if (stepFailure.details.kind == json::Value::Kind::Object) {
                // What the failure has more to say is counted like a result:
                // a list of every file of a vast folder may not take the
                // reply past its limit, while the failure itself is kept.
                json::Value detailed = entry;
                for (auto& [key, value] : stepFailure.details.members) detailed.set(key, std::move(value));
                if (replyBytes + entryReplyBytes(detailed, scratch) <= maxReplyBytes) entry = std::move(detailed);
            }
            ok = false;
            failedStep = i + 1;
            entries.push(std::move(entry));
        }
    }

    std::optional<json::Value> savedValue;
    if (saveStep && ok) {
        Failure saveFailure;
        std::optional<json::Value> result = session->runStep(*saveStep, saveFailure);
        if (result) {
            savedValue = std::move(*result);
        } else {
            json::Value v = failureJson(saveFailure);
            v.set("ok", json::boolean(false));
            savedValue = std::move(v);
            ok = false;
        }
    }

    json::Value reply = header(version, "run", ok);
    reply.set("document", std::move(document));
    reply.set("steps", std::move(entries));
    if (failedStep) reply.set("failedStep", json::number(static_cast<double>(*failedStep)));
    if (saveStep) {
        reply.set("saved", savedValue ? std::move(*savedValue) : json::Value("not saved: a step failed"));
    } else if (!failedStep) {
        reply.set("saved", json::Value("nothing saved: the recipe has no \"save\""));
    }
    const json::Value* report = recipe.find("report");
    const std::string level = report != nullptr ? report->text : std::string("summary");
    if (level != "none") reply.set("zov", session->describe(level == "full"));
    output = reply.dump();
    session.reset();
    return ok ? kStatusOk : kStatusFailed;
}

}  // namespace tw6::maker::cli
