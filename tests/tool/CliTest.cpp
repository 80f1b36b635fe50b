// zovmaker as its users run it: the built program, its arguments and standard
// input, what it prints on standard output and its exit status. Nothing may
// ever appear on standard error.
#include "support/BuiltPaths.h"
#include "support/LibraryFiles.h"
#include "support/RunProgram.h"
#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace tw6::maker::cli {
namespace {

using tw6::test::ProgramRun;
using tw6::test::TempDir;

// The no-argument and help tests compare this text byte for byte, so a change of wording, spacing
// or line break in the program's usage has to be made here too. The number 1.2.0 is written out
// again in usageReply and in the Version and Formats tests; a new version changes all four.
const std::string kUsage =
    "zovmaker 1.2.0 - build and edit Thwackle zov libraries (ZOV Rudod's command-line tool)\n"
    "\n"
    "Usage:\n"
    "  zovmaker run <recipe.json | ->   run a recipe (- reads it from standard input)\n"
    "  zovmaker info <zov> [--summary]  report a zov; --summary leaves out the sample list\n"
    "  zovmaker steps                   every recipe step and its parameters (JSON)\n"
    "  zovmaker formats                 the audio file extensions import reads\n"
    "  zovmaker version\n"
    "  zovmaker help\n"
    "\n"
    "A recipe is JSON:\n"
    "  { \"new\": {\"name\": \"Snare\", \"dynamics\": 4, \"rooms\": 1} | \"open\": \"in.zov\",\n"
    "    \"steps\": [ {\"do\": \"import\", \"files\": [\"~/Samples/Snare/Close\"], \"channel\": \"Direct\"},\n"
    "               {\"do\": \"import\", \"files\": [\"~/Samples/Snare/Room\"], \"channel\": \"Room A\"},\n"
    "               {\"do\": \"set-channel-level\", \"channel\": \"Room A\", \"level\": 70},\n"
    "               {\"do\": \"set-drum-type\", \"type\": \"snare\"} ],\n"
    "    \"save\": \"Snare.zov\" }\n"
    "The recipe is checked before anything runs; steps stop at the first failure, and\n"
    "the zov is saved only when every step succeeded.\n"
    "\"report\" (optional): how much of the zov the reply describes - \"summary\" (the\n"
    "default) leaves out the sample list, \"full\" adds it, \"none\" leaves the zov out.\n"
    "\n"
    "Output: one JSON object on stdout. Exit status: 0 success; 1 an open, a step or\n"
    "the save failed (the JSON says which and why); 2 wrong arguments or a malformed\n"
    "recipe; 3 the reply could not be written (one line on stderr says why).\n";

// Runs the built program and hands back its status and standard output for the caller to check.
// The check on standard error sits here so that callers need not repeat it; a test that calls
// runProgram directly has to make it itself.
ProgramRun zovmaker(const std::vector<std::string>& args, const std::string& input = {},
                    const std::string& workDir = {}) {
    ProgramRun run = tw6::test::runProgram(tw6::test::zovmakerPath(), args, input, workDir);
    // EXPECT rather than ASSERT: the fatal form returns without a value, which a function
    // returning ProgramRun cannot do. The caller's own checks still run after a failure here.
    EXPECT_EQ(run.err, "") << "standard error must stay empty";
    return run;
}

// The usage-error reply, exactly as written.
std::string usageReply(const std::string& messageAsWritten) {
    // The message is pasted between JSON quotes as it stands, so the caller must already have
    // escaped quotes and control characters. It ends with its own full stop, since the fixed hint
    // follows after one space.
    return "{\n"
           "  \"ok\": false,\n"
           "  \"tool\": \"zovmaker\",\n"
           "  \"version\": \"1.2.0\",\n"
           "  \"command\": \"usage\",\n"
           "  \"error\": \"usage\",\n"
           "  \"message\": \"" +
           messageAsWritten +
           " Run \\\"zovmaker help\\\" for usage.\"\n"
           "}\n";
}

// Calling the program with nothing is a usage error by its status, yet the reply is the plain help
// text and not the JSON object that the other usage errors get.
TEST(Cli, NoArgumentsPrintsUsageWithStatus2) {
    const ProgramRun run = zovmaker({});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kUsage);
}

TEST(Cli, HelpInEveryFormWithOrWithoutArguments) {
    // Words after a help command are ignored, even an empty one, whereas version, steps and
    // formats refuse extra arguments with status 2.
    const std::vector<std::vector<std::string>> calls = {
        {"help"}, {"-h"}, {"--help"}, {"help", "run"}, {"--help", "x", "y"}, {"-h", ""},
    };
    for (const auto& args : calls) {
        const ProgramRun run = zovmaker(args);
        EXPECT_EQ(run.status, 0) << args[0];
        EXPECT_EQ(run.out, kUsage) << args[0];
    }
}

TEST(Cli, Version) {
    const std::string reply =
        "{\n"
        "  \"ok\": true,\n"
        "  \"tool\": \"zovmaker\",\n"
        "  \"version\": \"1.2.0\",\n"
        "  \"command\": \"version\"\n"
        "}\n";
    // Both spellings must give the same bytes, so "--version" also reports its command as
    // "version".
    for (const char* form : {"version", "--version"}) {
        const ProgramRun run = zovmaker({form});
        EXPECT_EQ(run.status, 0) << form;
        EXPECT_EQ(run.out, reply) << form;
    }
}

TEST(Cli, FormatsListsEveryExtensionOnceWavFirst) {
    const ProgramRun run = zovmaker({"formats"});
    EXPECT_EQ(run.status, 0);
    // The whole reply is compared, so both the members and the order of the extensions are fixed.
    // A newly supported extension has to be added here at its place in the list.
    EXPECT_EQ(run.out,
              "{\n"
              "  \"ok\": true,\n"
              "  \"tool\": \"zovmaker\",\n"
              "  \"version\": \"1.2.0\",\n"
              "  \"command\": \"formats\",\n"
              "  \"extensions\": [\n"
              "    \".wav\",\n"
              "    \".bwf\",\n"
              "    \".aiff\",\n"
              "    \".aif\",\n"
              "    \".flac\",\n"
              "    \".ogg\",\n"
              "    \".mp3\"\n"
              "  ]\n"
              "}\n");
    // The rules behind the list are checked apart from its exact text: .wav comes first and no
    // extension is repeated. They go on holding when the expected text above is extended.
    auto parsed = json::parse(run.out);
    ASSERT_TRUE(parsed.ok());
    // This is a reference into the parsed value, so parsed has to stay alive as long as list is
    // used.
    const auto& list = parsed.value().find("extensions")->items;
    // Fatal, because front() on an empty vector is undefined behaviour.
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().text, ".wav");
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Starting j after i compares each pair once and never an entry with itself: seven
        // extensions make 21 comparisons.
        for (std::size_t j = i + 1; j < list.size(); ++j) EXPECT_NE(list[i].text, list[j].text);
    }
}

// GoogleTest builds a new fixture object for each test, so every test gets its own dir and file
// names may be reused between tests without clashing.
class CliFiles : public ::testing::Test {
protected:
    TempDir dir;

    // Writes the text byte for byte under dir and returns the path to pass to the program. Copying
    // by iterators keeps NUL bytes, which the UTF-16 recipe needs. A name with a folder in it
    // expects that folder to have been made first.
    std::string put(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        tw6::test::writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        return path;
    }
};

// Every usage error: the exact reply and status 2.
TEST_F(CliFiles, EveryUsageError) {
    const std::string missing = dir.file("missing.json");
    const std::string folder = dir.path().string();
    // The comma is character 26 and the closing brace character 27. The parser reports the
    // character after the comma, hence column 27 in the table, just as "[1,]" gives column 4.
    const std::string notJson = put("bad.json", "{\"new\": {\"name\": \"Snare\"},}");
    // Only one byte-order mark, at the very start, is no part of a recipe.
    const std::string twoMarks = put("two-marks.json", "\xef\xbb\xbf\xef\xbb\xbf{}");
    // Saved as UTF-16 by an editor: its byte order mark is named, not its bytes.
    const std::string utf16 = put("utf16.json", std::string("\xff\xfe{\0}\0", 6));
    // An ordinary file used below as if it were a folder: asking for "r.json" inside it must give
    // "Not a directory" and not "No such file or directory".
    const std::string notAFolder = put("plain.json", "{}");
    const std::string linkToFolder = dir.file("folder-link");
    std::filesystem::create_directory_symlink(dir.path(), linkToFolder);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string message;  // as written in the reply, escapes included
    };
    // Commands and options are matched with their case, and an empty argument counts as an
    // argument. The info rows name zovs that need not exist: a wrong argument is answered with
    // status 2, while a missing zov would give status 1. In the byte-order mark rows, a mark at
    // the very start takes up no column, so the second of two marks is reported at column 1, but a
    // mark after a space is an unexpected character at column 2.
    const Case cases[] = {
        {{"version", "x"}, "", "version takes no arguments."},
        {{"--version", "1"}, "", "--version takes no arguments."},
        {{"steps", "--all"}, "", "steps takes no arguments."},
        {{"formats", ""}, "", "formats takes no arguments."},
        {{"RUN", "r.json"}, "", "Unknown command \\\"RUN\\\"."},
        {{"Help"}, "", "Unknown command \\\"Help\\\"."},
        {{""}, "", "Unknown command \\\"\\\"."},
        {{"-v"}, "", "Unknown command \\\"-v\\\"."},
        {{"caf\xc3\xa9\t"}, "", "Unknown command \\\"caf\xc3\xa9\\t\\\"."},
        {{"info"}, "", "Name the zov to report."},
        {{"info", "--summary"}, "", "Name the zov to report."},
        {{"info", "--summary", "--summary"}, "", "Name the zov to report."},
        {{"info", ""}, "", "Name the zov to report."},
        {{"info", "a.zov", "b.zov"}, "", "info reports one zov at a time."},
        {{"info", "a.zov", "--summary", "b.zov"}, "", "info reports one zov at a time."},
        {{"info", "-x", "a.zov"}, "", "Unknown option -x."},
        {{"info", "a.zov", "--Summary"}, "", "Unknown option --Summary."},
        {{"info", "-"}, "", "Unknown option -."},
        {{"run"}, "", "run takes one recipe file (or - for standard input)."},
        {{"run", "a.json", "b.json"}, "", "run takes one recipe file (or - for standard input)."},
        {{"run", "-", "-"}, "{}", "run takes one recipe file (or - for standard input)."},
        {{"run", missing}, "", "The recipe " + missing + " could not be read: No such file or directory."},
        {{"run", folder}, "", "The recipe " + folder + " could not be read: it is a folder, not a file."},
        {{"run", ""}, "", "The recipe  could not be read: No such file or directory."},
        {{"run", linkToFolder}, "", "The recipe " + linkToFolder + " could not be read: it is a folder, not a file."},
        {{"run", notAFolder + "/r.json"}, "", "The recipe " + notAFolder + "/r.json could not be read: Not a directory."},
        {{"run", "-"}, "", "The recipe is not valid JSON: JSON error at line 1, column 1: a value."},
        {{"run", "-"}, "[1,]", "The recipe is not valid JSON: JSON error at line 1, column 4: a trailing comma."},
        {{"run", "-"},
         "{\"a\": 1,\n \"a\": 2}",
         "The recipe is not valid JSON: JSON error at line 2, column 5: the key \\\"a\\\" appears twice."},
        {{"run", notJson}, "", "The recipe is not valid JSON: JSON error at line 1, column 27: a trailing comma."},
        {{"run", twoMarks}, "", "The recipe is not valid JSON: JSON error at line 1, column 1: expected a value."},
        {{"run", utf16},
         "",
         "The recipe is not valid JSON: JSON error at line 1, column 1: a UTF-16 byte order mark (the recipe must be "
         "UTF-8)."},
        {{"run", "-"}, "\xef\xbb\xbf", "The recipe is not valid JSON: JSON error at line 1, column 1: a value."},
        {{"run", "-"}, " \xef\xbb\xbf{}", "The recipe is not valid JSON: JSON error at line 1, column 2: expected a value."},
    };
    for (const auto& c : cases) {
        const ProgramRun run = zovmaker(c.args, c.input);
        // Names the failing row by its first one or two arguments; the size checks keep a shorter
        // row from being read past its end.
        const std::string shown = c.args.empty() ? "" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, usageReply(c.message)) << shown;
    }
}

// A recipe that parses reaches the runner from standard input, from a file
// and from a path relative to the working directory, with or without the
// byte-order mark some editors start a UTF-8 file with, whatever its kind; a
// new library without samples is never saved, so the run must not read as
// saved.
TEST_F(CliFiles, ParsedRecipesReachTheRunner) {
    // Valid in form but without samples, so the run gets as far as the save and fails there.
    // Status 1 with "no_samples" therefore proves that the recipe was read and parsed; a reading
    // or parsing error would have ended with status 2.
    const std::string recipe = "{\"new\": {\"name\": \"Snare\"}, \"steps\": [], \"save\": \"Snare.zov\"}";
    const std::string file = put("recipe.json", recipe);
    const std::string marked = put("marked.json", "\xef\xbb\xbf" + recipe);
    const std::string link = dir.file("recipe-link.json");
    std::filesystem::create_symlink(file, link);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string workDir;
    };
    const Case cases[] = {
        {{"run", "-"}, recipe, ""},
        {{"run", "-"}, "\xef\xbb\xbf" + recipe, ""},
        {{"run", file}, "", ""},
        {{"run", marked}, "", ""},
        {{"run", link}, "", ""},  // a link to a file is followed
        {{"run", "recipe.json"}, "", dir.path().string()},  // relative to the working directory
    };
    for (const auto& c : cases) {
        const ProgramRun run = zovmaker(c.args, c.input, c.workDir);
        EXPECT_EQ(run.status, 1) << c.args[1];
        auto reply = json::parse(run.out);
        // Fatal, as the lines below read the parsed reply. The null checks on "ok" and "saved" are
        // fatal for the same reason: find gives a null pointer for a member that is absent.
        ASSERT_TRUE(reply.ok()) << run.out;
        const json::Value& v = reply.value();
        ASSERT_NE(v.find("ok"), nullptr);
        EXPECT_FALSE(v.find("ok")->boolean);
        EXPECT_EQ(v.find("command")->text, "run");
        ASSERT_NE(v.find("saved"), nullptr);
        EXPECT_EQ(v.find("saved")->find("error")->text, "no_samples");
        EXPECT_FALSE(v.find("saved")->find("ok")->boolean);
    }
    // The refused save must leave no file behind in the folder that holds the recipes and is the
    // working directory of the last case.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Snare.zov")));
    // Any kind of value reaches the runner, which answers it.
    const ProgramRun array = zovmaker({"run", "-"}, "  [1, 2]\n");
    EXPECT_EQ(array.status, 2);
    EXPECT_EQ(array.out, usageReply("A recipe is a JSON object."));
}

// A recipe in a folder this user may not search names that folder as the
// reason. Root searches every folder, so as root the program runs as nobody.
TEST_F(CliFiles, ARecipeBehindAFolderThatMayNotBeSearchedNamesThatFolder) {
    const std::string locked = dir.file("locked");
    std::filesystem::create_directory(locked);
    const std::string recipe = put("locked/r.json", "{}");
    // The other user must be able to pass through the outer folder, so that the locked one is the
    // only folder that can stop the program.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    // Mode 0644 takes away the execute bits, which on a folder are the right to search it. The
    // recipe inside then cannot be opened, whatever its own permissions are.
    std::filesystem::permissions(locked, std::filesystem::perms(0644));
    const bool root = ::geteuid() == 0;
    const std::vector<std::string> args = {"run", recipe};
    // setpriv takes its own options first, then the program and that program's arguments, so args
    // are appended last. Clearing the supplementary groups keeps root's group rights from being
    // carried over.
    std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                         tw6::test::zovmakerPath()};
    asNobody.insert(asNobody.end(), args.begin(), args.end());
    // The zovmaker helper always starts the program directly, so it cannot serve the root case.
    // Both branches use runProgram, and standard error is checked below.
    const ProgramRun run = root ? tw6::test::runProgram("/usr/bin/setpriv", asNobody)
                                : tw6::test::runProgram(tw6::test::zovmakerPath(), args);
    // Search permission is given back as soon as the program has ended, before the checks, so the
    // folder can be entered again for clearing up.
    std::filesystem::permissions(locked, std::filesystem::perms(0755));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, usageReply("The recipe " + recipe + " could not be read: the permissions of the folder " +
                                  locked + " stop zovmaker from looking inside it (this user may not search it)."));
}

TEST_F(CliFiles, RunReadsAllOfStandardInput) {
    // Far more than one pipe buffer, and a parse error placed at its very end,
    // so the whole input must have been read to report it.
    std::string big = "{\"steps\": [";
    // Each entry ends in a comma, the last one too, and that last comma is the error to be found.
    // An entry takes 41 to 45 bytes, so the recipe is over 800 KB long.
    for (int i = 0; i < 20000; ++i) big += "{\"do\": \"import\", \"files\": [\"take" + std::to_string(i) + ".wav\"]},";
    big += "]}";
    const ProgramRun run = zovmaker({"run", "-"}, big);
    EXPECT_EQ(run.status, 2);
    // Columns count from 1, so the final brace stands at column big.size() and the bracket before
    // it, the character after the stray comma, at big.size() - 1.
    const std::string column = std::to_string(big.size() - 1);
    EXPECT_EQ(run.out,
              usageReply("The recipe is not valid JSON: JSON error at line 1, column " + column + ": a trailing comma."));
}

TEST_F(CliFiles, StepsAndInfoAnswer) {
    const ProgramRun steps = zovmaker({"steps"});
    EXPECT_EQ(steps.status, 0);
    auto listed = json::parse(steps.out);
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed.value().find("ok")->boolean);
    // The number of steps is fixed here, so adding or removing a recipe step means changing it.
    EXPECT_EQ(listed.value().find("steps")->items.size(), 30u);
    // A relative path is reported as typed, and resolved against the working
    // directory in the message.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", dir.file("lib.zov")}, {"info", "--summary", "lib.zov"}}) {
        const ProgramRun run = zovmaker(args, "", dir.path().string());
        EXPECT_EQ(run.status, 1) << args.back();
        auto reply = json::parse(run.out);
        ASSERT_TRUE(reply.ok());
        const json::Value& v = reply.value();
        EXPECT_FALSE(v.find("ok")->boolean);
        EXPECT_EQ(v.find("command")->text, "info");
        EXPECT_EQ(v.find("zov")->text, args.back());
        EXPECT_EQ(v.find("error")->text, "not_found");
        EXPECT_EQ(v.find("message")->text, "There is no zov at " + dir.file("lib.zov") + ".");
    }
}

}  // namespace
}  // namespace tw6::maker::cli
