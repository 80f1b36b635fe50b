/*
 * Turns a command line into one complete reply text and an exit status. runCli passes the
 * arguments to dispatch, which answers help, version, steps and formats itself and hands info and
 * run to their own functions; the reply goes into the caller's output string instead of a stream.
 * The info path opens a session and describes the library in it, while the run path reads the
 * recipe text, checks its size, parses it and gives the value to runRecipe. Apart from the usage
 * text, the replies built here are JSON objects that start from header. A bad_alloc that reaches
 * runCli becomes a short reply of its own.
 */
#include "tool/Cli.h"

#include "editing/FileKind.h"
#include "tool/JsonParser.h"
#include "tool/RecipeRunner.h"
#include "tool/Session.h"
#include "tool/StepCatalog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>
#include <string_view>
#include <system_error>

namespace tw6::maker::cli {

// The extern declaration in tool/Cli.h is what gives this constant external linkage; a const
// pointer defined without it would be private to this translation unit.
const char* const kReferencesHelp =
    "A channel or articulation is its name (any case) or its 1-based position as info lists it. A group is its "
    "name or 1-based position. Samples are a uid, a name, \"*\" (all), an array of those, or an object "
    "{\"channel\", \"articulation\", \"group\", \"name\"} matching every sample it names.";

const char* const kOutOfMemoryText =
    "zovmaker ran out of memory and stopped here. Nothing after this point ran, and nothing was saved after it. "
    "(Error 427)";

namespace {

// The first entry starts with a space because usageText puts it straight after the program name
// and version. Entries carry no line ends; usageText adds them.
const char* const kUsageLines[] = {
    " - build and edit Thwackle zov libraries (ZOV Rudod's command-line tool)",
    "",
    "Usage:",
    "  zovmaker run <recipe.json | ->   run a recipe (- reads it from standard input)",
    "  zovmaker info <zov> [--summary]  report a zov; --summary leaves out the sample list",
    "  zovmaker steps                   every recipe step and its parameters (JSON)",
    "  zovmaker formats                 the audio file extensions import reads",
    "  zovmaker version",
    "  zovmaker help",
    "",
    "A recipe is JSON:",
    "  { \"new\": {\"name\": \"Snare\", \"dynamics\": 4, \"rooms\": 1} | \"open\": \"in.zov\",",
    "    \"steps\": [ {\"do\": \"import\", \"files\": [\"~/Samples/Snare/Close\"], \"channel\": \"Direct\"},",
    "               {\"do\": \"import\", \"files\": [\"~/Samples/Snare/Room\"], \"channel\": \"Room A\"},",
    "               {\"do\": \"set-channel-level\", \"channel\": \"Room A\", \"level\": 70},",
    "               {\"do\": \"set-drum-type\", \"type\": \"snare\"} ],",
    "    \"save\": \"Snare.zov\" }",
    "The recipe is checked before anything runs; steps stop at the first failure, and",
    "the zov is saved only when every step succeeded.",
    "\"report\" (optional): how much of the zov the reply describes - \"summary\" (the",
    "default) leaves out the sample list, \"full\" adds it, \"none\" leaves the zov out.",
    "",
    "Output: one JSON object on stdout. Exit status: 0 success; 1 an open, a step or",
    "the save failed (the JSON says which and why); 2 wrong arguments or a malformed",
    "recipe; 3 the reply could not be written (one line on stderr says why).",
};

// Status 3 is missing here because only the entry point, which prints the reply, can know that
// printing failed.
constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;

// args[0] is the command word itself, so the scan starts at 1. The option may stand before or
// after the path.
int infoCommand(const std::vector<std::string>& args, const AudioReader& reader, const std::string& version,
                std::string& output) {
    bool summary = false;
    std::string path;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--summary") {
            summary = true;
            continue;
        }
        // Anything else that starts with a dash is refused as an option, so a file named -a.zov
        // has to be given as ./-a.zov. An empty argument passes this test and leaves path empty,
        // which ends in the request to name a zov unless a real path follows.
        if (!a.empty() && a[0] == '-') {
            usageError(output, version, "Unknown option " + a + ".");
            return kStatusUsage;
        }
        if (!path.empty()) {
            usageError(output, version, "info reports one zov at a time.");
            return kStatusUsage;
        }
        path = a;
    }
    if (path.empty()) {
        usageError(output, version, "Name the zov to report.");
        return kStatusUsage;
    }
    // The session lives only for this command; going, it deletes its working copy.
    Session session(reader);
    Failure failure;
    // The arguments were well formed by now, so a library that does not open gives status 1 and a
    // reply with its path, not a usage error.
    if (!session.open(path, failure)) {
        json::Value reply = header(version, "info", false);
        reply.set("zov", json::string(path));
        reply.set("error", json::string(failure.code));
        reply.set("message", json::string(failure.message));
        output = reply.dump();
        return kStatusFailed;
    }
    json::Value reply = header(version, "info", true);
    reply.set("zov", session.describe(!summary));
    // The member is left out when there is nothing to warn about, so a reader of the reply must
    // treat it as optional.
    if (!session.openWarnings.empty()) reply.set("warnings", session.openWarningsJson());
    output = reply.dump();
    return kStatusOk;
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

const char* const kRecipeTooLargeText = "The recipe is larger than 64 MiB, the most a recipe may have.";

// Reads the recipe file: all of it, or the first kMaxRecipeBytes + 1 bytes
// of a longer one. Empty when read; else why not, in the words the usage
// error gives after "could not be read: ": the system's reason for the look
// or read that failed (for a folder on the way that may not be searched, that
// folder), or what the path names when that is no regular file (links
// followed): a folder opens as a stream without failing and reads as empty,
// and a named pipe would hold the run until a writer came.
std::string readRecipeFile(const std::string& path, std::string& text) {
    // With an error_code the check reports failure without throwing, and ec tells "could not look"
    // apart from "looked, and it is something else", which get different messages below.
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(std::filesystem::path(path), ec);
    if (ec) {
        const int error = ec.value();
        // A bare "permission denied" would not say which folder on the path is closed. When no
        // such folder is found, the system's text is used after all.
        if (error == EACCES) {
            if (const auto folder = unsearchableFolderOn(path))
                return "the permissions of the folder " + *folder + " stop " + kToolProgramName +
                       " from looking inside it (this user may not search it)";
        }
        return std::strerror(error);
    }
    if (!regular) return "it is " + notRegularFileKind(path).value_or("not a file") + ", not a file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::string read;
    char buffer[1 << 16];
    int error = 0;
    // The condition is tested before each read of up to 64 KiB, so the loop ends with the first
    // read that passes the limit and memory stays bounded. At exactly 67108864 bytes it reads once
    // more: end of file there means the recipe just fits, one more byte makes it too large for
    // runCommand.
    while (read.size() <= kMaxRecipeBytes) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read before any data arrives; that is no error, so the same
        // read is tried again.
        if (got < 0 && errno == EINTR) continue;
        // errno is saved at once because the close after the loop may overwrite it.
        if (got < 0) error = errno;
        if (got <= 0) break;
        read.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // A read that fails halfway discards what it had, so text is only set from a complete pass and
    // a cut-off recipe is never parsed.
    if (error != 0) return std::strerror(error);
    text = std::move(read);
    return {};
}

// Problems found here, before the recipe is a JSON value, end with status 2. Once it parses,
// runRecipe decides both the reply and the status.
int runCommand(const std::vector<std::string>& args, const AudioReader& reader, const std::string& version,
               const StdinReader& readStdin, std::string& output) {
    if (args.size() != 2) {
        usageError(output, version, "run takes one recipe file (or - for standard input).");
        return kStatusUsage;
    }
    const std::string& source = args[1];
    std::string text;
    if (source == "-") {
        // Calling an empty std::function would throw, so without a reader the text simply stays
        // empty.
        if (readStdin) text = readStdin();
    } else if (const std::string why = readRecipeFile(source, text); !why.empty()) {
        // A failing disk is told from a recipe that is not there, and both
        // from a folder named by mistake.
        usageError(output, version, "The recipe " + source + " could not be read: " + why + ".");
        return kStatusUsage;
    }
    // Both sources stop reading soon after passing the limit, so this one check serves files and
    // standard input alike. It must come before the parse, which would otherwise work on a
    // truncated recipe. A byte-order mark still counts towards the size here.
    if (text.size() > kMaxRecipeBytes) {
        usageError(output, version, kRecipeTooLargeText);
        return kStatusUsage;
    }
    // Editors on some systems start a UTF-8 file with a byte-order mark; it
    // is no part of the recipe (RFC 8259 lets a reader ignore it), and the
    // parser reads only JSON.
    if (std::string_view(text).starts_with(kUtf8ByteOrderMark)) text.erase(0, kUtf8ByteOrderMark.size());
    auto parsed = json::parse(text);
    if (!parsed.ok()) {
        usageError(output, version, "The recipe is not valid JSON: " + parsed.error().message + ".");
        return kStatusUsage;
    }
    return runRecipe(parsed.value(), reader, version, output);
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<ParamSpec>& newDocumentParams() {
    static const std::vector<ParamSpec> params = {
        {"name", "string", true, "",
         "The zov's name (the New ZOV dialog's ZOV NAME). A save names the zov after its file."},
        {"dynamics", "integer", false, "4", "Dynamic groups, 1-127."},
        {"rooms", "integer", false, "0", "Room channels besides Direct, 0-3 (Room A, B, C)."},
        {"articulations", "integer", false, "1", "Articulations, 1-128."},
        {"articulationNames", "array of strings", false, "",
         "Names for the first articulations, in order (the rest are CENTER, ART 2, ART 3...)."},
        {"collection", "string", false, "", "The collection (library) name stored in the zov."},
        {"description", "string", false, "", "A description stored in the zov."},
    };
    return params;
}

// Line ends go between the entries and one more after the last. With version 1.2 the text opens
// "zovmaker 1.2 - build and edit".
std::string usageText(const std::string& version) {
    std::string text = "zovmaker " + version;
    bool first = true;
    for (const char* line : kUsageLines) {
        if (!first) text.push_back('\n');
        text += line;
        first = false;
    }
    text.push_back('\n');
    return text;
}

// The command member names the kind of reply, not always the word typed: usage errors pass
// "usage", and --version is reported as "version". Callers add their own members to the returned
// object before dumping it.
json::Value header(const std::string& version, const char* command, bool ok) {
    json::Value v = json::object();
    v.set("ok", json::boolean(ok));
    v.set("tool", json::Value("zovmaker"));
    v.set("version", json::string(version));
    v.set("command", json::Value(command));
    return v;
}

void usageError(std::string& output, const std::string& version, const std::string& message) {
    json::Value reply = header(version, "usage", false);
    reply.set("error", json::Value("usage"));
    // The hint is appended as a sentence of its own, so the message passed in should end with its
    // own full stop.
    reply.set("message", json::string(message + " Run \"zovmaker help\" for usage."));
    output = reply.dump();
}

std::string stoppedReply(const std::string& version, const std::string& command, const char* code,
                         const std::string& message) {
    json::Value reply = header(version, command.c_str(), false);
    reply.set("error", json::Value(code));
    reply.set("message", json::string(message));
    return reply.dump();
}

namespace {

int dispatch(const std::vector<std::string>& args, const AudioReader& reader, const std::string& version,
             const StdinReader& readStdin, std::string& output) {
    // A call without arguments gets the same text as help, but counts as a wrong call and so
    // returns 2 instead of 0.
    if (args.empty()) {
        output = usageText(version);
        return kStatusUsage;
    }
    const std::string& command = args[0];
    if (command == "help" || command == "-h" || command == "--help") {
        output = usageText(version);
        return kStatusOk;
    }
    const bool isVersion = command == "version" || command == "--version";
    // These three commands need no session and share one reply path; version adds nothing to the
    // envelope, which already carries it.
    if (isVersion || command == "steps" || command == "formats") {
        if (args.size() > 1) {
            usageError(output, version, command + " takes no arguments.");
            return kStatusUsage;
        }
        json::Value reply = header(version, isVersion ? "version" : command.c_str(), true);
        if (command == "formats") {
            json::Value list = json::array();
            for (const std::string& ext : reader.extensions) list.push(json::string(ext));
            reply.set("extensions", std::move(list));
        } else if (command == "steps") {
            json::Value catalog = catalogJson();
            // The catalog's members are moved to the top level of the reply, beside the envelope,
            // not nested under a key. The catalog is a local value, so emptying it harms nobody.
            for (auto& [key, value] : catalog.members) reply.set(key, std::move(value));
        }
        output = reply.dump();
        return kStatusOk;
    }
    if (command == "info") return infoCommand(args, reader, version, output);
    if (command == "run") return runCommand(args, reader, version, readStdin, output);
    usageError(output, version, "Unknown command \"" + command + "\".");
    return kStatusUsage;
}

}  // namespace

// Only std::bad_alloc is handled; any other exception passes on to the caller. The output is
// assigned whole, so a reply begun before the failure is replaced, not extended.
int runCli(const std::vector<std::string>& args, const AudioReader& reader, const std::string& version,
           const StdinReader& readStdin, std::string& output) {
    try {
        return dispatch(args, reader, version, readStdin, output);
    } catch (const std::bad_alloc&) {
        // Unwinding has freed what the run held and its session has removed
        // its working copies; the short reply fits in what is left.
        output = stoppedReply(version, args.empty() ? std::string("usage") : args[0], "out_of_memory",
                              kOutOfMemoryText);
        // Running out of memory counts as a failed run whichever command was given, not as a usage
        // error.
        return kStatusFailed;
    }
}

}  // namespace tw6::maker::cli
