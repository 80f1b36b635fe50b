// The save step as users run it: naming, a missing path, existing files and
// overwrite, protected originals (reached by any path), room pairing notes,
// removal warnings, and the promise that a failed or interrupted save leaves
// an earlier file exactly as it was and no temporary file beside it.
#include "analysis/HitMeasurement.h"
#include "analysis/PhysicalProfileBlob.h"
#include "analysis/PhysicalProfileRefresh.h"
#include "editing/AudioReader.h"
#include "editing/FailureTexts.h"
#include "format/Checksums.h"
#include "format/Container.h"
#include "format/Zov6Reader.h"
#include "support/AudioLibraries.h"
#include "support/BuiltPaths.h"
#include "support/HexBytes.h"
#include "support/FailingMount.h"
#include "support/HitFiles.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"
#include "support/PrivateTmpDir.h"
#include "support/SaveNameCases.h"
#include "support/SigningKit.h"
#include "support/SpecialFiles.h"
#include "support/ToolLibraries.h"
#include "support/ToolRuns.h"
#include "tool/JsonParser.h"
#include "tool/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tw6::test {
namespace {

namespace fs = std::filesystem;
using maker::json::Value;

const char* const kCannotWrite =
    "The zov could not be saved there. Check that the folder can be written to and the disk has free space. Any "
    "earlier file with that name is unchanged. (Error 428)";
const char* const kProtected = "Choose a new filename to preserve the original library.";

// A library signed by a test publisher under the test root: provenance
// "publisher", so it may never be written over.
void writeSignedLibrary(const std::string& path) {
    BuiltLibrary lib = makeLibrary({});
    const KeyPair publisher = keyPairFromSeedByte(0x51);
    putCertificate(lib.model.mtad, issueCert("com.example.drums", "Example Drums", publisher, 1000, 2000));
    const std::vector<RawChunk> chunks = splitFile(writeLibrary(lib));
    AssembleOptions options;
    options.superblockFlags = fmt::kSbSigned;
    options.signatureSlot = signedSlotFor(chunks, "com.example.drums", 1500, publisher);
    writeFile(path, assembleFile(chunks, options));
}

// A zov 6 library of samples of those shapes, named "hit 1", "hit 2", ...
void writeHitKit(const std::string& path, const std::vector<SampleAudioShape>& shapes) {
    AudioLibrary lib = makeAudioLibrary(shapes);
    for (std::size_t i = 0; i < lib.built.model.samples.size(); ++i)
        lib.built.model.samples[i].name = "hit " + std::to_string(i + 1);
    writeFile(path, writeLibrary(lib.built));
}

// The writer of a legacy library of 16 slots, mono and stereo, 16 and
// 24-bit; a 4.0 file stores every other slot as FLAC.
std::function<void(const std::string&)> legacyKit(int version) {
    return [version](const std::string& path) {
        LegacyFileLayout fileLayout;
        fileLayout.version = version;
        fileLayout.instrumentName = "Old Kit";
        for (std::uint32_t i = 0; i < 16; ++i)
            fileLayout.slots.push_back(legacySlot(i % 2 ? 24 : 16, static_cast<int>(i % 3 == 0 ? 2 : 1), 300 + 11 * i,
                                                  i + 1, static_cast<std::uint8_t>(version == kV40 && i % 2 == 0 ? 1 : 0)));
        for (std::size_t i = 0; i < fileLayout.slots.size(); ++i) fileLayout.slots[i].name = "old " + std::to_string(i + 1);
        const LegacyBytes bytes = buildLegacyFile(fileLayout);
        writeFile(path, Bytes(bytes.begin(), bytes.end()));
    };
}

class ZovmakerSave : public ZovmakerRunTest {
protected:
    ZovmakerSave() : ZovmakerRunTest(zovmakerPath()) {}

    void SetUp() override {
        ZovmakerRunTest::SetUp();
        for (int i = 0; i < 3; ++i)
            writeHitFile(file("hit" + std::to_string(i + 1) + ".wav"),
                         {1, 44100, 4410, 0.2 + 0.3 * i, 100, static_cast<std::uint32_t>(i)}, 16);
    }

    // The import of hit1.wav into a new library, then the steps.
    std::string recipe(const std::string& steps, const std::string& newExtra = "") {
        return "{\"new\": {\"name\": \"Kit\"" + newExtra + "}, \"steps\": [{\"do\": \"import\", \"files\": " +
               jsonText(file("hit1.wav")) + "}" + (steps.empty() ? "" : ", ") + steps + "]}";
    }
    static std::string save(const std::string& path, bool overwrite = false) {
        return "{\"do\": \"save\", \"path\": " + jsonText(path) + (overwrite ? ", \"overwrite\": true" : "") + "}";
    }
    // The last step's result, or its failure as "code: message".
    static std::string outcome(const Value& reply) {
        const Value* steps = reply.find("steps");
        if (steps == nullptr || steps->items.empty()) return "no steps: " + reply.dump();
        // The last save step tells; a describe after it does not.
        for (auto it = steps->items.rbegin(); it != steps->items.rend(); ++it) {
            if (!it->find("ok")->boolean) return it->find("error")->text + ": " + it->find("message")->text;
            if (it->find("do")->text == "save") return "ok " + it->find("result")->find("path")->text;
        }
        return "no save";
    }
    std::string runSteps(const std::string& steps, const std::string& newExtra = "") {
        return outcome(reply(runRecipe(recipe(steps, newExtra))));
    }
    std::string openAndRun(const std::string& lib, const std::string& steps) {
        return outcome(reply(runRecipe("{\"open\": " + jsonText(lib) + ", \"steps\": [" + steps + "]}")));
    }
    // Temporary files a save left in a folder.
    static std::vector<std::string> temporaries(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(ZovmakerSave, TheFileNamesTheLibrary) {
    const std::string kNotAFolder = " is a folder, not a zov file. Give \"path\" a file name for the zov.";
    fs::create_directories(file("folder"));
    fs::create_directories(file("Drums.zov"));
    struct Case {
        std::string path;
        std::string expected;  // "ok <path>" or "code: message"
    } cases[] = {
        {"zovmaker-save-test/Kick", "ok " + (fs::current_path() / "zovmaker-save-test/Kick.zov").string()},
        {file("kick.wav"), "ok " + file("kick.zov")},
        {file("Snare.ZOV"), "ok " + file("Snare.ZOV")},
        {file("deep/er/Tom.zov"), "ok " + file("deep/er/Tom.zov")},
        {file("folder"), "invalid: " + file("folder") + kNotAFolder},
        {file("out2") + "/", "invalid: " + file("out2") + "/" + kNotAFolder},
        {file("out2") + "/.", "invalid: " + file("out2") + "/" + kNotAFolder},
        // A name that becomes a folder's once ".zov" is added.
        {file("Drums"), "invalid: " + file("Drums.zov") + kNotAFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramRun run = zovmaker({"run", "-"}, recipe(save(c.path)));
        EXPECT_EQ(outcome(reply(run)), c.expected);
    }
    // A relative path is taken from the working directory.
    EXPECT_TRUE(fs::exists(fs::current_path() / "zovmaker-save-test/Kick.zov"));
    fs::remove_all(fs::current_path() / "zovmaker-save-test");
    EXPECT_FALSE(fs::exists(file("out2")));
    EXPECT_FALSE(fs::exists(file("folder/.zov")));

    auto kick = fmt::Zov6File::open(file("kick.zov"));
    ASSERT_TRUE(kick.ok());
    EXPECT_EQ(kick->model.mtad.name, "kick");
    EXPECT_EQ(kick->model.mtad.creator, "ZOV Rudod");

    // A new library has no file to save to until a save names one: a save
    // without "path" before that refuses the recipe before it runs; one
    // after it, a step or the recipe's own "save", writes that file again.
    const ProgramRun refused = runRecipe(recipe("{\"do\": \"save\"}"));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(reply(refused).find("message")->text,
              "Step 2: This zov has never been saved: give \"path\". Run \"zovmaker help\" for usage.");
    EXPECT_EQ(runSteps(save(file("named.zov")) + ", {\"do\": \"save\"}"), "ok " + file("named.zov"));
    std::string savedAgain = recipe(save(file("again.zov")));
    savedAgain.insert(savedAgain.size() - 1, ", \"save\": {}");
    const ProgramRun again = runRecipe(savedAgain);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(reply(again).find("saved")->find("path")->text, file("again.zov"));
}

// A dot inside a save name is part of the name: "Kit 1.0" and "Kit 1.5" are
// two libraries, and saving the second never replaces the first.
TEST_F(ZovmakerSave, ASaveNameKeepsItsDots) {
    std::string steps;
    for (const SaveNameCase& c : kSaveNameCases) steps += (steps.empty() ? "" : ", ") + save(file(c.given), true);
    const Value r = reply(runRecipe(recipe(steps)));
    const Value& results = *r.find("steps");
    ASSERT_EQ(results.items.size(), 1 + std::size(kSaveNameCases)) << r.dump();
    for (std::size_t i = 0; i < std::size(kSaveNameCases); ++i) {
        const SaveNameCase& c = kSaveNameCases[i];
        SCOPED_TRACE(c.given);
        const Value& step = results.items[i + 1];
        ASSERT_TRUE(step.find("ok")->boolean) << step.dump();
        EXPECT_EQ(step.find("result")->find("path")->text, file(c.file));
        EXPECT_EQ(step.find("result")->find("name")->text, c.name);
        auto saved = fmt::Zov6File::open(file(c.file));
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        EXPECT_EQ(saved->model.mtad.name, c.name);
    }
}

// The collection and the description share the first 64 KiB of the file
// with the rest of the metadata. A text with no room is refused where it is
// set, naming the text and its limit; one at the limit saves.
TEST_F(ZovmakerSave, InfoTooLongForTheFileIsRefusedWhereItIsSet) {
    const auto setInfo = [](const std::string& field, std::size_t bytes) {
        return "{\"do\": \"set-info\", \"" + field + "\": \"" + std::string(bytes, 'd') + "\"}";
    };
    const std::regex refusal("The description is too long: this zov has room for at most ([0-9]+) bytes of it, as "
                             "a zov's metadata must fit in its first 65536 bytes\\.");
    std::smatch match;
    const std::string tooLong = runSteps(setInfo("description", 70000));
    ASSERT_TRUE(std::regex_match(tooLong, match, std::regex("invalid: (.*)"))) << tooLong;
    const std::string text = match[1];
    ASSERT_TRUE(std::regex_match(text, match, refusal)) << text;
    const std::size_t limit = std::stoul(match[1]);
    EXPECT_GT(limit, 60000u);

    // At the limit the save succeeds and the file carries the whole text.
    const std::string at = file("At.zov");
    EXPECT_EQ(runSteps(setInfo("description", limit) + ", " + save(at)), "ok " + at);
    auto saved = fmt::Zov6File::open(at);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(saved->model.mtad.description, std::string(limit, 'd'));
    // One byte past it is refused at the step, and nothing is saved.
    EXPECT_EQ(runSteps(setInfo("description", limit + 1) + ", " + save(file("Past.zov"))), "invalid: " + text);
    EXPECT_FALSE(fs::exists(file("Past.zov")));

    // The collection takes what the description leaves, and is named.
    const std::string both = runSteps(setInfo("description", limit - 100) + ", " + setInfo("collection", 200));
    EXPECT_TRUE(both.starts_with("invalid: The collection is too long: this zov has room for at most ")) << both;
    // A new library's own texts are checked as it is made.
    const Value made = reply(runRecipe("{\"new\": {\"name\": \"Kit\", \"description\": \"" +
                                       std::string(70000, 'd') + "\"}, \"steps\": []}"));
    EXPECT_TRUE(made.find("document")->find("message")->text.starts_with("The description is too long: "))
        << made.dump().substr(0, 400);
    // Names that together fill more than the room leave none for any one of
    // them: that is said, not a room of 0 bytes.
    std::string names;
    for (int i = 0; i < 128; ++i)
        names += (i == 0 ? "" : ", ") + jsonText(std::string(600, static_cast<char>('a' + i % 26)));
    const ProgramRun crowded = runRecipe(
        "{\"new\": {\"name\": \"Kit\", \"articulations\": 128, \"articulationNames\": [" + names +
        "]}, \"steps\": []}");
    EXPECT_EQ(crowded.status, 2);
    const Value crowdedReply = reply(crowded);
    const Value* crowdedDoc = crowdedReply.find("document");
    EXPECT_EQ(crowdedDoc->find("error")->text, "invalid");
    EXPECT_EQ(crowdedDoc->find("message")->text,
              "There is no room left for the articulation name: a zov's metadata must fit in its first 65536 "
              "bytes, and the zov's other names and texts already fill them. Shorten those first.");
}

// Every other text the metadata holds is refused where it is set, with its
// field and its limit, and the library stays as it was; at the limit the
// text is saved whole, even under a file name of nearly the longest kind
// (the name a save gives the library takes its room from the others).
TEST_F(ZovmakerSave, NamesTooLongForTheFileAreRefusedWhereTheyAreSet) {
    const std::string lib = file("Lib.zov");
    ASSERT_EQ(runSteps(save(lib)), "ok " + lib);
    const Bytes original = readFile(lib);
    const auto opened = [&](const std::string& step) {
        return "{\"open\": " + jsonText(lib) + ", \"steps\": [" + step + ", {\"do\": \"save\"}]}";
    };
    struct Case {
        const char* field;
        std::function<std::string(const std::string&)> recipe;  // its save last
        int refusedStatus;  // a step's refusal, or 2 for the new library's own
        std::function<std::optional<std::string>(const fmt::MtadModel&)> stored;
    } cases[] = {
        {"group name",
         [&](const std::string& t) {
             return opened("{\"do\": \"rename-group\", \"group\": 1, \"name\": " + jsonText(t) + "}");
         },
         1, [](const fmt::MtadModel& m) { return m.bands.at(0).name; }},
        {"collection",
         [&](const std::string& t) { return opened("{\"do\": \"set-info\", \"collection\": " + jsonText(t) + "}"); },
         1, [](const fmt::MtadModel& m) { return m.collection; }},
        {"articulation name",
         [&](const std::string& t) {
             return "{\"new\": {\"name\": \"Kit\", \"articulationNames\": [\"Center\", " + jsonText(t) +
                    "], \"articulations\": 2}, \"steps\": [{\"do\": \"import\", \"articulation\": 2, \"files\": " +
                    jsonText(file("hit1.wav")) + "}, " + save(lib, true) + "]}";
         },
         2, [](const fmt::MtadModel& m) { return m.articulations.at(0).name; }},
    };
    const std::regex refusal("invalid: The ([a-z ]+) is too long: this zov has room for at most ([0-9]+) bytes of "
                             "it, as a zov's metadata must fit in its first 65536 bytes\\.");
    // The first failure of a reply as "code: message", the document's first.
    const auto failureOf = [](const Value& r) -> std::string {
        if (!r.find("document")->find("ok")->boolean)
            return r.find("document")->find("error")->text + ": " + r.find("document")->find("message")->text;
        for (const Value& step : r.find("steps")->items)
            if (!step.find("ok")->boolean) return step.find("error")->text + ": " + step.find("message")->text;
        return "no failure";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ProgramRun run = runRecipe(c.recipe(std::string(70000, 'G')));
        EXPECT_EQ(run.status, c.refusedStatus);
        const std::string refused = failureOf(reply(run));
        std::smatch match;
        ASSERT_TRUE(std::regex_match(refused, match, refusal)) << refused;
        EXPECT_EQ(match[1], c.field);
        const std::size_t limit = std::stoul(match[2]);
        EXPECT_GT(limit, 60000u);
        EXPECT_EQ(readFile(lib), original);

        // One byte past the limit: the same refusal, and nothing saved.
        run = runRecipe(c.recipe(std::string(limit + 1, 'G')));
        EXPECT_EQ(run.status, c.refusedStatus);
        EXPECT_EQ(failureOf(reply(run)), refused);
        EXPECT_EQ(readFile(lib), original);

        // At the limit it is saved whole; the file then goes by a name of 240
        // bytes, longer than any the library had before.
        run = runRecipe(c.recipe(std::string(limit, 'G')));
        ASSERT_EQ(run.status, 0) << run.out.substr(0, 600);
        const std::string longName = file(std::string(240, 'n') + ".zov");
        EXPECT_EQ(outcome(reply(runRecipe("{\"open\": " + jsonText(lib) + ", \"steps\": [" + save(longName) + "]}"))),
                  "ok " + longName);
        auto saved = fmt::Zov6File::open(longName);
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        EXPECT_EQ(c.stored(saved->model.mtad), std::string(limit, 'G'));
        fs::remove(longName);
        writeFile(lib, original);
    }
}

// Once the description has taken all the room there is, a step that would
// make the metadata any larger is refused and changes nothing; one that
// makes it smaller still runs.
TEST_F(ZovmakerSave, StepsThatWouldOutgrowTheFileAreRefused) {
    const std::string lib = file("Lib.zov"), full = file("Full.zov");
    ASSERT_EQ(runSteps(save(lib)), "ok " + lib);
    const std::string tooLong = openAndRun(lib, "{\"do\": \"set-info\", \"description\": \"" + std::string(70000, 'd') + "\"}");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(tooLong, match, std::regex("at most ([0-9]+) bytes"))) << tooLong;
    const std::string fill =
        "{\"do\": \"set-info\", \"description\": \"" + std::string(std::stoul(match[1]), 'd') + "\"}";
    ASSERT_EQ(openAndRun(lib, fill + ", " + save(full)), "ok " + full);
    const Bytes before = readFile(full);

    const std::string noRoom = ": a zov's metadata must fit in its first 65536 bytes. Shorten its description or names first.";
    struct Case {
        std::string step;
        std::string expected;  // "ok <path>" or "code: message"
    } cases[] = {
        {"{\"do\": \"add-group\"}", "refused: There is no room for another dynamic group" + noRoom},
        {"{\"do\": \"add-channel\"}", "refused: There is no room for another channel" + noRoom},
        {"{\"do\": \"add-articulation\"}", "refused: There is no room for another articulation" + noRoom},
        {"{\"do\": \"set-drum-type\", \"type\": \"cymbal\"}", "refused: There is no room for the drum type cymbal" + noRoom},
        // A third is stored at full width, where a level of one took three bytes.
        {"{\"do\": \"set-channel-level\", \"channel\": 1, \"level\": 33.3}", "refused: There is no room for this level" + noRoom},
        {"{\"do\": \"rename-group\", \"group\": 1, \"name\": \"D\"}", "ok " + full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const ProgramRun run = runRecipe("{\"open\": " + jsonText(full) + ", \"steps\": [" + c.step + ", {\"do\": \"save\"}]}");
        EXPECT_EQ(outcome(reply(run)), c.expected);
        const bool refused = !c.expected.starts_with("ok ");
        EXPECT_EQ(run.status, refused ? 1 : 0);
        if (refused) {
            EXPECT_EQ(readFile(full), before);
        }
    }
}

TEST_F(ZovmakerSave, TheSavedFileCarriesThePhysicalProfiles) {
    EXPECT_EQ(runSteps(save(file("Profiled.zov"))), "ok " + file("Profiled.zov"));
    auto saved = fmt::Zov6File::open(file("Profiled.zov"));
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    const fmt::PreservedChunk* stored = nullptr;
    for (const auto& c : saved->model.preserved)
        if (c.type == lib::kPhdmChunk) stored = &c;
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->afterAudio);
    auto parsed = lib::parseProfileBlob(stored->bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ(parsed->at(0).profileState, lib::kProfileBuilt);
    EXPECT_EQ(parsed->at(0).sampleUids, (std::vector<std::uint64_t>{saved->model.samples.at(0).uid}));
    EXPECT_EQ(saved->model.summ.extras.back(), (fmt::RawKv{16, {0x82, 0x01, 0x01}}));
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_NE(e.path().extension(), ".physical") << e.path();
}

TEST_F(ZovmakerSave, ExistingFilesNeedOverwriteButTheDocumentsOwnDoesNot) {
    const std::string a = file("A.zov");
    ASSERT_EQ(runSteps(save(a)), "ok " + a);
    const Bytes first = readFile(a);
    EXPECT_EQ(runSteps(save(a)), "exists: " + a + " already exists. Add \"overwrite\": true to replace it.");
    EXPECT_EQ(readFile(a), first);
    EXPECT_EQ(runSteps(save(file("A"), true)), "ok " + a);

    // Opened from A, saved over A without a path and without "overwrite".
    EXPECT_EQ(openAndRun(a, "{\"do\": \"import\", \"files\": " + jsonText(file("hit2.wav")) + "}, {\"do\": \"save\"}"),
              "ok " + a);
    auto reopened = fmt::Zov6File::open(a);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(reopened->model.samples.size(), 2u);
    EXPECT_EQ(reopened->model.mtad.name, "A");
    // Saved as B: named B, and the report then shows B as the file.
    const Value r = reply(runRecipe("{\"open\": " + jsonText(a) + ", \"steps\": [" + save(file("B.zov")) +
                                    ", {\"do\": \"describe\"}]}"));
    EXPECT_EQ(outcome(r), "ok " + file("B.zov"));
    const Value& result = *r.find("steps")->items[0].find("result");
    EXPECT_EQ(result.find("name")->text, "B");
    const Value& described = *r.find("steps")->items[1].find("result");
    EXPECT_EQ(described.find("file")->text, file("B.zov"));
    EXPECT_FALSE(described.find("unsavedEdits")->boolean);
    EXPECT_EQ(fmt::Zov6File::open(file("B.zov"))->model.mtad.name, "B");
}

// The signed library is trusted only under the test root key, which the
// test programs carry and the installed program does not: it is opened and
// saved in this process, through the same session and steps. The converted
// legacy library goes through the program.
TEST_F(ZovmakerSave, ProtectedOriginalsAreNeverWrittenOverByAnyPath) {
    const std::string legacy = file("Old Kit.zov"), publisher = file("Signed.zov");
    writeLegacyToolLibrary(legacy);
    writeSignedLibrary(publisher);
    maker::AudioFormats formats;
    const auto inProcess = [&](const std::string& original, const std::string& steps) {
        // The session's working copies go to the private folder, as the
        // program's do; the test's own TMPDIR comes back afterwards.
        const test::PrivateTmpDir tmpDir(tmp_.string());
        maker::cli::Session session(formats.reader());
        maker::cli::Failure failure;
        if (!session.open(original, failure)) return "open: " + failure.message;
        Value reply = maker::json::object();
        Value list = maker::json::array();
        const Value parsedSteps = maker::json::parse("[" + steps + "]").value();
        for (const Value& step : parsedSteps.items) {
            Value entry = maker::json::object();
            entry.set("do", step.find("do") ? *step.find("do") : Value("?"));
            auto result = session.runStep(step, failure);
            entry.set("ok", maker::json::boolean(result.has_value()));
            if (result) {
                entry.set("result", std::move(*result));
            } else {
                entry.set("error", Value(failure.code.c_str()));
                entry.set("message", Value(failure.message.c_str()));
            }
            list.push(std::move(entry));
            if (!result) break;
        }
        reply.set("steps", std::move(list));
        return outcome(reply);
    };
    for (const std::string& original : {legacy, publisher}) {
        SCOPED_TRACE(original);
        const auto run = [&](const std::string& steps) {
            return original == publisher ? inProcess(original, steps) : openAndRun(original, steps);
        };
        const Bytes before = readFile(original);
        const std::string link = file("link.zov"), hard = file("hard.zov");
        fs::remove(link);
        fs::remove(hard);
        fs::create_symlink(original, link);
        fs::create_hard_link(original, hard);
        const std::string dotted = file("sub/../" + fs::path(original).filename().string());
        for (const std::string& step : {std::string("{\"do\": \"save\"}"), save(original), save(original, true),
                                        save(link, true), save(hard, true), save(dotted, true)}) {
            SCOPED_TRACE(step);
            EXPECT_EQ(run(step), std::string("protected_original: ") + kProtected);
        }
        EXPECT_EQ(readFile(original), before);
        EXPECT_TRUE(fs::is_symlink(link));

        // Saved under a new name, the copy is the document's file from then on.
        const std::string copy = file("Copy.zov");
        fs::remove(copy);
        EXPECT_EQ(run(save(copy) + ", {\"do\": \"import\", \"files\": " + jsonText(file("hit3.wav")) +
                      "}, {\"do\": \"save\"}"),
                  "ok " + copy);
        auto saved = fmt::Zov6File::open(copy);
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        EXPECT_EQ(saved->model.mtad.name, "Copy");
        EXPECT_EQ(saved->provenance.kind, fmt::sign::Provenance::User);
        EXPECT_EQ(readFile(original), before);
        EXPECT_TRUE(temporaries(dir_.path().string()).empty());
    }
}

TEST_F(ZovmakerSave, RoomSamplesWithoutADirectAreNotSaved) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);  // "hit 3" on Room A matches no direct sample
    const std::string target = file("Paired.zov");
    EXPECT_EQ(openAndRun(lib, save(target)),
              "room_pairing: No unique direct match for hit 3\nGive each room recording the same name as its direct "
              "recording, apart from the mic label.");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(temporaries(dir_.path().string()).empty());
}

TEST_F(ZovmakerSave, EmptyGroupsArticulationsAndChannelsAreRemovedWithWarnings) {
    const std::string target = file("Pruned.zov");
    const Value r = reply(runRecipe(
        "{\"new\": {\"name\": \"Kit\", \"rooms\": 1, \"articulations\": 2, \"articulationNames\": [\"CENTER\", "
        "\"EDGE\"]}, \"steps\": [{\"do\": \"import\", \"channel\": \"Direct\", \"articulation\": \"CENTER\", "
        "\"group\": 2, \"files\": " +
        jsonText(file("hit1.wav")) + "}, {\"do\": \"import\", \"channel\": 1, \"articulation\": 1, \"group\": 3, "
                                     "\"files\": " +
        jsonText(file("hit2.wav")) + "}, " + save(target) + ", {\"do\": \"describe\"}]}"));
    const Value& saved = *r.find("steps")->items[2].find("result");
    EXPECT_EQ(saved.find("samples")->number, 2);
    EXPECT_EQ(saved.find("groups")->number, 2);
    EXPECT_EQ(saved.find("bytes")->number, static_cast<double>(fs::file_size(target)));
    EXPECT_EQ(saved.find("removed")->dump(),
              "{\n  \"groups\": [\n    {\n      \"name\": \"Dynamic 1\",\n      \"fromVelocity\": 0,\n      "
              "\"toVelocity\": 32\n    },\n    {\n      \"name\": \"Dynamic 4\",\n      \"fromVelocity\": 95,\n      "
              "\"toVelocity\": 127\n    }\n  ],\n  \"articulations\": [\n    \"EDGE\"\n  ],\n  \"channels\": [\n    "
              "\"Room A\"\n  ]\n}\n");
    ASSERT_EQ(saved.find("dividers")->items.size(), 1u);
    const int divider = static_cast<int>(saved.find("dividers")->items[0].number);
    const auto& warnings = saved.find("warnings")->items;
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].text, "2 empty dynamic groups were removed: Dynamic 1 (velocity 0-32), Dynamic 4 (velocity "
                                "95-127). The dividers are now " +
                                    std::to_string(divider) + ".");
    EXPECT_EQ(warnings[1].text, "1 empty articulation was removed: EDGE.");
    EXPECT_EQ(warnings[2].text, "1 empty channel was removed: Room A.");
    // The edit lost them too, as one undoable step, and is saved.
    const Value& described = *r.find("steps")->items[3].find("result");
    EXPECT_EQ(described.find("groups")->items.size(), 2u);
    EXPECT_EQ(described.find("articulations")->items.size(), 1u);
    EXPECT_FALSE(described.find("unsavedEdits")->boolean);

    // Every group but one empty.
    const Value single = reply(runRecipe("{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"group\": "
                                         "1, \"files\": " +
                                         jsonText(file("hit1.wav")) + "}, " + save(file("One.zov"), true) + "]}"));
    const Value& onlyOne = *single.find("steps")->items[1].find("result");
    EXPECT_EQ(onlyOne.find("warnings")->items[0].text,
              "3 empty dynamic groups were removed: Dynamic 2 (velocity 32-64), Dynamic 3 (velocity 64-95), Dynamic 4 "
              "(velocity 95-127). One group is left.");
    EXPECT_TRUE(onlyOne.find("dividers")->items.empty());
}

// A write that fails part-way (a file-size limit below the new file's size)
// leaves the earlier file byte for byte and no temporary file.
TEST_F(ZovmakerSave, AWriteThatFailsPartWayLeavesTheEarlierFile) {
    const std::string lib = file("Kit.zov");
    ASSERT_EQ(runSteps(save(lib)), "ok " + lib);
    const Bytes before = readFile(lib);
    for (int i = 0; i < 6; ++i)
        writeHitFile(file("big" + std::to_string(i) + ".wav"), {2, 48000, 48000, 0.5, 10, static_cast<std::uint32_t>(i)},
                     24);
    const std::string steps =
        "{\"do\": \"import\", \"files\": [" + jsonText(file("big0.wav")) + ", " + jsonText(file("big1.wav")) + ", " +
        jsonText(file("big2.wav")) + ", " + jsonText(file("big3.wav")) + "]}, {\"do\": \"save\"}";
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = before.size() * 4;  // room for the working copy, not for the new file
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string result = openAndRun(lib, steps);
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(result, "write_failed: " + core::usertext::makerSaveCauseText(EFBIG, dir_.path().string()));
    EXPECT_EQ(readFile(lib), before);
    EXPECT_TRUE(temporaries(dir_.path().string()).empty());
}

// The same with a folder the program may not write to. When the test runs
// as root, who may write anywhere, the program runs as an unprivileged user.
TEST_F(ZovmakerSave, AFolderWithoutWritePermissionLeavesTheEarlierFile) {
    const std::string folder = file("locked");
    fs::create_directories(folder);
    const std::string lib = folder + "/Kit.zov";
    ASSERT_EQ(runSteps(save(lib)), "ok " + lib);
    const Bytes before = readFile(lib);
    const std::string recipePath = file("recipe.json");
    const std::string text = "{\"open\": " + jsonText(lib) + ", \"steps\": [{\"do\": \"import\", \"files\": " +
                             jsonText(file("hit2.wav")) + "}, {\"do\": \"save\"}]}";
    writeFile(recipePath, Bytes(text.begin(), text.end()));
    // Everything the unprivileged program reads must be readable by it.
    const auto readable = fs::perms::others_read | fs::perms::group_read;
    const auto enterable = readable | fs::perms::others_exec | fs::perms::group_exec;
    fs::permissions(dir_.path(), enterable, fs::perm_options::add);
    fs::permissions(tmp_, fs::perms::all, fs::perm_options::add);
    for (const std::string& f : {file("hit2.wav"), lib, recipePath}) fs::permissions(f, readable, fs::perm_options::add);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | enterable);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string program = zovmakerPath();
    const bool root = ::geteuid() == 0;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        constexpr uid_t kNobody = 65534;
        if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(99);
        setenv("TMPDIR", tmp_.c_str(), 1);
        execl(program.c_str(), program.c_str(), "run", recipePath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string reply;
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << reply;
    auto parsed = maker::json::parse(reply);
    ASSERT_TRUE(parsed.ok()) << reply;
    const Value& saveStep = parsed->find("steps")->items.at(1);
    EXPECT_EQ(saveStep.find("error")->text, "write_failed");
    EXPECT_EQ(saveStep.find("message")->text, core::usertext::makerSaveCauseText(EACCES, folder));
    EXPECT_EQ(readFile(lib), before);
    EXPECT_TRUE(temporaries(folder).empty());
    // The other user's run made its own folder for working copies, and left
    // it empty.
    if (root) {
        const fs::path theirs = tmp_ / "zovmaker-65534";
        EXPECT_TRUE(fs::is_empty(theirs));
        fs::remove(theirs);
    }
}

// A failed save names the folder it writes in and the cause, with the advice
// that fits, and leaves the earlier file and nothing else: the file-size
// limit, a full disk, a read-only file system, a folder this user may not
// write to, another user's file in a sticky folder, a rename the system does
// not permit; a cause the system does not tell keeps the general advice.
// Each is made as users meet it where this machine allows (a limit, a mount,
// another user), else injected (strace); a case that cannot be set up here is
// said and left out. Root may write anywhere, so the cases of permissions run
// the program as nobody.
TEST_F(ZovmakerSave, AFailedSaveNamesItsFolderAndCause) {
    const bool root = ::geteuid() == 0;
    const bool strace = std::system("strace -o /dev/null true > /dev/null 2>&1") == 0;
    const bool mountNamespace = std::system("unshare -rm true > /dev/null 2>&1") == 0;
    const std::vector<std::string> traced = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E",
                                             "ASAN_OPTIONS=detect_leaks=0"};
    const auto inject = [&](const std::string& calls, const std::string& error) {
        std::vector<std::string> args = traced;
        args.insert(args.end(), {"-e", "trace=" + calls, "-e", "inject=" + calls + ":error=" + error});
        return args;
    };
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};
    enum class Setup { Plain, NotWritable, Sticky };
    const struct {
        const char* name;
        int error;            // 0: the general sentence
        const char* cause;    // words of the cause the message must hold
        std::vector<std::string> wrapper;  // what starts the program; "{}" stands for the folder
        Setup setup;
        bool possible;
    } cases[] = {
        {"file-size limit", EFBIG, "file size this process may write (ulimit -f)",
         {"/bin/sh", "-c", "ulimit -f 8 && exec \"$@\"", "sh"}, Setup::Plain, true},
        {"full disk", ENOSPC, "the disk that holds it is full", inject("fsync", "ENOSPC"), Setup::Plain, strace},
        {"read-only file system", EROFS, "read-only file system",
         {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
          "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"", "{}"},
         Setup::Plain, mountNamespace},
        {"folder not writable", EACCES, "may not write to that folder", root ? asNobody : std::vector<std::string>{},
         Setup::NotWritable, true},
        {"sticky folder", EPERM, "sticky", asNobody, Setup::Sticky, root},
        {"rename not permitted", EPERM, "does not permit this user to write there",
         inject("rename,renameat,renameat2", "EPERM"), Setup::Plain, strace},
        {"failing disk", EIO, "the disk or share that holds it failed (Input/output error)", inject("fsync", "EIO"),
         Setup::Plain, strace},
        {"cause not told", 0, "Check that the folder can be written to", inject("fsync", "EINVAL"), Setup::Plain,
         strace},
    };
    // Whatever the program reads, the unprivileged user may read too.
    const auto readable = fs::perms::others_read | fs::perms::group_read;
    const auto enterable = readable | fs::perms::others_exec | fs::perms::group_exec;
    fs::permissions(dir_.path(), enterable, fs::perm_options::add);
    fs::permissions(file("hit1.wav"), readable, fs::perm_options::add);
    fs::permissions(tmp_, fs::perms::all, fs::perm_options::add);
    int ran = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.possible) {
            std::cout << "[ skipped  ] " << c.name << ": cannot be set up here (needs root, strace or a mount namespace)\n";
            continue;
        }
        ++ran;
        const std::string folder = file(c.name);
        fs::create_directories(folder);
        const std::string lib = folder + "/Kit.zov";
        ASSERT_EQ(runSteps(save(lib)), "ok " + lib);
        fs::permissions(lib, readable, fs::perm_options::add);
        if (c.setup == Setup::NotWritable) fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | enterable);
        if (c.setup == Setup::Sticky) {
            // Another user's library in a folder anyone may write to, as /tmp is.
            ASSERT_EQ(::chown(lib.c_str(), 4321, 4321), 0);
            fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
        }
        const Bytes before = readFile(lib);

        std::vector<std::string> args;
        for (const std::string& a : c.wrapper) args.push_back(a == "{}" ? folder : a);
        args.insert(args.end(), {program(), "run", "-"});
        const std::string first = args.front();
        args.erase(args.begin());
        ProgramRun r;
        {
            const PrivateTmpDir privateTmp(tmp_.string());
            r = runProgram(first, args, recipe(save(lib, true)));
        }
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::string message = outcome(reply(r));
        const std::string expected = c.error == 0                ? std::string(kCannotWrite)
                                     : c.setup == Setup::Sticky ? core::usertext::makerSaveStickyFolderText(lib, folder)
                                                                : core::usertext::makerSaveCauseText(c.error, folder);
        EXPECT_EQ(message, "write_failed: " + expected);
        if (c.error != 0) {
            // As a folder, not only as the start of the library's path.
            const bool named = message.find(folder + ":") != std::string::npos ||
                               message.find(folder + " ") != std::string::npos;
            EXPECT_TRUE(named) << "the folder is named";
        }
        EXPECT_NE(message.find(c.cause), std::string::npos) << "the cause is named";
        EXPECT_NE(message.find("Any earlier file with that name is unchanged. (Error 428)"), std::string::npos);
        EXPECT_EQ(readFile(lib), before);
        EXPECT_TRUE(temporaries(folder).empty());
    }
    EXPECT_GE(ran, 2);
}

// The program started under strace with `injections` ("-e inject=..."
// sets), in the private TMPDIR: on the system calls whose first path is
// `path` alone, or on every call when `path` is empty.
ProgramRun runInjected(const std::string& program, const std::string& tmp, const std::string& path,
                       const std::vector<std::string>& injections, const std::string& input) {
    std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0"};
    if (!path.empty()) args.insert(args.end(), {"-P", path});
    args.insert(args.end(), {"-e", "trace=%%stat,rename,renameat,renameat2,link,linkat"});
    for (const std::string& i : injections) args.insert(args.end(), {"-e", "inject=" + i});
    args.insert(args.end(), {program, "run", "-"});
    const PrivateTmpDir privateTmp(tmp);
    return runProgram("/usr/bin/strace", args, input);
}

bool straceRuns() { return std::system("strace -o /dev/null true > /dev/null 2>&1") == 0; }

// A save that was not asked to overwrite replaces nothing, not even a file
// that its look at the target missed: here every look at the target is told
// that nothing is there (strace), as a file made by another program between
// the look and the move onto the target would be missed. The system's own
// check as the file is put in place keeps it and answers "exists", where the
// file system has the rename that refuses a taken name and where it has not
// (the test file system refuses that rename, so a second name is linked
// instead). The kernel itself refuses a name it sees taken before the file
// system is asked, so the link meets a taken name only where the file
// appears past the mount as the rename is refused (a "late-" name there):
// that file is kept too. A free name is saved either way, leaving one name
// for the file and no temporary; an overwriting save replaces as it always
// did.
TEST_F(ZovmakerSave, ASaveWithoutOverwriteNeverReplacesAFileItsLookMissed) {
    if (!straceRuns()) GTEST_SKIP() << "strace cannot run here";
    const fs::path backing = dir_.path() / "backing", mountPoint = dir_.path() / "mnt";
    fs::create_directory(backing);
    fs::create_directory(mountPoint);
    const FailingMount withoutNoReplace(failingFsPath(), backing, mountPoint, INT64_MAX / 2);
    const struct {
        const char* name;
        bool taken;
        bool overwrite;
        bool onTestFileSystem;  // whose rename refuses RENAME_NOREPLACE
        bool takenLate;         // as that rename is refused, past the mount
    } cases[] = {
        {"taken, rename that refuses a taken name", true, false, false, false},
        {"taken, link where that rename is unknown", true, false, true, false},
        {"taken past the mount as that rename is refused, link", false, false, true, true},
        {"free, rename that refuses a taken name", false, false, false, false},
        {"free, link where that rename is unknown", false, false, true, false},
        {"taken, overwrite", true, true, false, false},
    };
    const Bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    // What the test file system writes at a "late-" name.
    const std::string madeElsewhere = "made elsewhere\n";
    int ran = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onTestFileSystem && !withoutNoReplace.unavailable().empty()) {
            std::cout << "[ skipped  ] " << c.name << ": " << withoutNoReplace.unavailable() << "\n";
            continue;
        }
        ++ran;
        const std::string folder = c.onTestFileSystem ? (mountPoint / c.name).string() : file(c.name);
        fs::create_directories(folder);
        const std::string lib = folder + (c.takenLate ? "/late-Kit.zov" : "/Kit.zov");
        if (c.taken) writeFile(lib, theirs);
        const NodeIdentity before = nodeIdentity(lib);
        const ProgramRun r =
            runInjected(program(), tmp_.string(), lib, {"%%stat:error=ENOENT"}, recipe(save(lib, c.overwrite)));
        const std::string result = outcome(reply(r));
        EXPECT_TRUE(temporaries(folder).empty());
        if (c.takenLate) {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_EQ(result, "exists: " + lib + " already exists. Add \"overwrite\": true to replace it.");
            EXPECT_EQ(readFile(lib), Bytes(madeElsewhere.begin(), madeElsewhere.end()));
            continue;
        }
        if (c.taken && !c.overwrite) {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_EQ(result, "exists: " + lib + " already exists. Add \"overwrite\": true to replace it.");
            EXPECT_EQ(readFile(lib), theirs);
            EXPECT_EQ(nodeIdentity(lib), before);
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(result, "ok " + lib);
        EXPECT_TRUE(fmt::Zov6File::open(lib, fmt::Zov6ReaderPolicy{}).ok());
        struct stat st {};
        ASSERT_EQ(::stat(lib.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u) << "the temporary name was left as a second name";
    }
    EXPECT_GE(ran, 3);
}

// A save-as over a target whose look, or whose replacement, the system
// fails names the folder, the system's reason and the error number whatever
// the error: a failing disk, a stale share, a file the system cannot
// describe, a path that is no longer a folder. Nothing is written over and
// no temporary is left.
TEST_F(ZovmakerSave, ATargetThatCannotBeLookedAtOrReplacedNamesFolderAndCause) {
    if (!straceRuns()) GTEST_SKIP() << "strace cannot run here";
    const struct {
        int error;
        const char* injection;  // a syscall set; the error is added
        bool overwrite;
    } cases[] = {
        {EIO, "%%stat", true},
        {ESTALE, "%%stat", true},
        {EOVERFLOW, "%%stat", true},
        {ESTALE, "rename", true},
        {ENOTDIR, "rename", true},
        {EXDEV, "rename", true},
        // A save that may not replace puts its file in place with the rename
        // that refuses a taken name; the target is free.
        {ENOTDIR, "renameat2", false},
        {ESTALE, "renameat2", false},
    };
    for (const auto& c : cases) {
        const std::string errorName = strerrorname_np(c.error);
        SCOPED_TRACE(errorName + " from " + c.injection);
        const std::string folder = file(errorName + "-" + c.injection + (c.overwrite ? "" : "-new"));
        fs::create_directories(folder);
        const std::string lib = folder + "/Kit.zov";
        if (c.overwrite) {
            ASSERT_EQ(runSteps(save(lib)), "ok " + lib);
        }
        const NodeIdentity before = nodeIdentity(lib);
        const Bytes bytesBefore = c.overwrite ? readFile(lib) : Bytes{};
        // A new library's run renames nothing but its save; its looks at the
        // target are the only ones named by its path.
        const bool look = std::string(c.injection) == "%%stat";
        const ProgramRun r = runInjected(program(), tmp_.string(), look ? lib : std::string(),
                                         {std::string(c.injection) + ":error=" + errorName},
                                         recipe(save(lib, c.overwrite)));
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::string expected = c.error == EIO
                                         ? core::usertext::makerSaveCauseText(EIO, folder)
                                         : core::usertext::makerSaveNotPutInPlaceText(lib, folder, c.error);
        EXPECT_EQ(outcome(reply(r)), "write_failed: " + expected);
        EXPECT_NE(expected.find(folder + ":"), std::string::npos);
        EXPECT_NE(expected.find(std::strerror(c.error)), std::string::npos);
        EXPECT_TRUE(expected.ends_with("Any earlier file with that name is unchanged. (Error 428)")) << expected;
        EXPECT_EQ(nodeIdentity(lib), before);
        if (c.overwrite) {
            EXPECT_EQ(readFile(lib), bytesBefore);
        }
        EXPECT_TRUE(temporaries(folder).empty());
    }
}

// A rename would put the new library in the place of whatever is at the
// target: a device node (even /dev/null, for root), a named pipe or a socket
// would be replaced, not written to. Only a regular file, or nothing, is ever
// replaced, also through a link and whatever "overwrite" says; anything else
// is refused before anything is written.
TEST_F(ZovmakerSave, OnlyARegularFileOrNothingIsEverReplaced) {
    int made = 0;
    for (const NodeKind kind : {NodeKind::Device, NodeKind::NamedPipe, NodeKind::Socket, NodeKind::Folder}) {
        for (const bool throughLink : {false, true}) {
            const std::string name = std::string(nodeKindWord(kind)).substr(2) + (throughLink ? " link" : "");
            SCOPED_TRACE(name);
            const std::string target = file(name + ".zov");
            const std::string node = throughLink ? file(name + ".node") : target;
            if (!makeNode(kind, node)) {
                // Only root may make a device node (and not in every container).
                ASSERT_EQ(kind, NodeKind::Device) << "could not make " << node;
                continue;
            }
            ++made;
            if (throughLink) fs::create_symlink(fs::path(node).filename(), target);
            const NodeIdentity before = nodeIdentity(node), linkBefore = nodeIdentity(target);
            for (const bool overwrite : {false, true})
                EXPECT_EQ(runSteps(save(file(name), overwrite)),
                          "invalid: " + target + " is " + nodeKindWord(kind) +
                              ", not a zov file. Give \"path\" a file name for the zov.");
            EXPECT_EQ(nodeIdentity(node), before);
            EXPECT_EQ(nodeIdentity(target), linkBefore);
        }
    }
    EXPECT_GE(made, 6);
    EXPECT_TRUE(temporaries(dir_.path().string()).empty());

}

// zovmaker killed outright at moments spread over a save: the target is then
// the earlier file byte for byte, or the new file, which opens cleanly.
TEST_F(ZovmakerSave, AKilledSaveLeavesTheOldFileOrTheNewOne) {
    const std::string folder = file("lib");
    fs::create_directories(folder);
    const std::string lib = folder + "/Kit.zov";
    ASSERT_EQ(runSteps(save(lib)), "ok " + lib);
    const Bytes before = readFile(lib);
    const std::string hits = file("many");
    fs::create_directories(hits);
    for (int i = 0; i < 40; ++i)
        writeHitFile(hits + "/h" + std::to_string(i) + ".wav",
                     {2, 48000, 48000, 0.1 + 0.02 * i, 100, static_cast<std::uint32_t>(i)}, 24);
    const std::string recipePath = file("recipe.json");
    const std::string text = "{\"open\": " + jsonText(lib) + ", \"steps\": [{\"do\": \"import\", \"files\": " +
                             jsonText(hits) + "}, {\"do\": \"save\"}]}";
    writeFile(recipePath, Bytes(text.begin(), text.end()));

    const std::string program = zovmakerPath();
    // Starts the run; kills it after `delay` unless it is negative. The
    // elapsed time until it ended.
    const auto runFor = [&](std::chrono::microseconds delay) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            setenv("TMPDIR", tmp_.c_str(), 1);
            execl(program.c_str(), program.c_str(), "run", recipePath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (delay.count() >= 0) {
            std::this_thread::sleep_for(delay);
            kill(pid, SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    };
    const auto full = runFor(std::chrono::microseconds(-1));
    ASSERT_NE(readFile(lib), before);
    const Bytes after = readFile(lib);
    auto saved = fmt::Zov6File::open(lib);
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved->model.samples.size(), 41u);

    int sawOld = 0, sawNew = 0;
    // Twelve moments through the save, then one well after it should have
    // ended and one run left to finish (a loaded machine can stretch a run
    // far past the time it took alone).
    for (int step = 1; step <= 14; ++step) {
        writeFile(lib, before);
        runFor(step <= 12 ? full * step / 12 : step == 13 ? full * 3 : std::chrono::microseconds(-1));
        const Bytes now = readFile(lib);
        if (now == before) {
            ++sawOld;
        } else {
            ++sawNew;
            auto opened = fmt::Zov6File::open(lib);
            ASSERT_TRUE(opened.ok()) << "killed at step " << step << ": " << opened.error().message;
            EXPECT_EQ(opened->model.samples.size(), 41u);
        }
        // A killed run cannot clean up: its working copy and temporary file
        // stay, and are cleared here for the next run.
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".tmp") fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(tmp_)) fs::remove_all(e.path());
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    EXPECT_FALSE(after.empty());
}

// Saving over a library keeps what users set on the file: its permission
// bits, and a link that leads to it (the real library is written, the link
// stays a link), also when the library was opened through the link. The
// set-user-id, set-group-id and sticky bits are not kept: a library is data,
// and a set-id bit on a file root writes for another user would lend that
// user's rights to whoever runs it.
TEST_F(ZovmakerSave, ASaveKeepsThePermissionBitsOfTheFileItReplaces) {
    const std::string lib = file("Kit.zov");
    ASSERT_EQ(runSteps(save(lib)), "ok " + lib);
    const struct {
        fs::perms mode;
        fs::perms kept;
        const char* drumType;  // a change, so that the file is written anew
    } cases[] = {{fs::perms(0600), fs::perms(0600), "snare"}, {fs::perms(0640), fs::perms(0640), "kick"},
                 {fs::perms(0664), fs::perms(0664), "tom"},   {fs::perms(0444), fs::perms(0444), "cymbal"},
                 {fs::perms(02775), fs::perms(0775), "hh"},   {fs::perms(04755), fs::perms(0755), "snare"},
                 {fs::perms(06770), fs::perms(0770), "kick"}, {fs::perms(01644), fs::perms(0644), "tom"}};
    for (const auto& [mode, kept, drumType] : cases) {
        SCOPED_TRACE(static_cast<int>(mode));
        fs::permissions(lib, mode);
        ASSERT_EQ(fs::status(lib).permissions(), mode);
        const Bytes before = readFile(lib);
        EXPECT_EQ(openAndRun(lib, "{\"do\": \"set-drum-type\", \"type\": \"" + std::string(drumType) +
                                      "\"}, {\"do\": \"save\"}"),
                  "ok " + lib);
        EXPECT_NE(readFile(lib), before);
        EXPECT_EQ(fs::status(lib).permissions(), kept);
    }
}

TEST_F(ZovmakerSave, ASaveThroughALinkWritesTheLibraryItLeadsTo) {
    fs::create_directories(file("real"));
    fs::create_directories(file("links"));
    const std::string real = file("real/Kit.zov"), link = file("links/Kit.zov"), chained = file("links/Again.zov");
    ASSERT_EQ(runSteps(save(real)), "ok " + real);
    fs::create_symlink("../real/Kit.zov", link);  // relative: it leads from the link's folder
    fs::create_symlink("Kit.zov", chained);       // a link to the link
    const auto samplesIn = [](const std::string& path) {
        auto opened = fmt::Zov6File::open(path);
        return opened.ok() ? opened->model.samples.size() : 0u;
    };
    const std::string importHit = "{\"do\": \"import\", \"files\": " + jsonText(file("hit2.wav")) + "}";
    // Opened through the link and saved to the document's own file.
    EXPECT_EQ(openAndRun(link, importHit + ", {\"do\": \"save\"}"), "ok " + link);
    // Saved to the chain of links from a new library.
    EXPECT_EQ(runSteps("{\"do\": \"import\", \"files\": " + jsonText(file("hit3.wav")) + "}, " + save(chained, true)),
              "ok " + chained);
    EXPECT_EQ(samplesIn(real), 2u);
    for (const std::string& l : {link, chained}) {
        EXPECT_TRUE(fs::is_symlink(l)) << l;
        EXPECT_TRUE(fs::equivalent(l, real)) << l;
    }
    EXPECT_TRUE(temporaries(file("real")).empty());
    EXPECT_TRUE(temporaries(file("links")).empty());
    std::vector<std::string> inLinks;
    for (const auto& e : fs::directory_iterator(file("links"))) inLinks.push_back(e.path().filename().string());
    std::sort(inLinks.begin(), inLinks.end());
    EXPECT_EQ(inLinks, (std::vector<std::string>{"Again.zov", "Kit.zov"}));
}

// A loop of links hides whatever is there: the save is refused, naming the
// cause, and the links stay as they were.
TEST_F(ZovmakerSave, ALoopOfLinksIsRefusedAndLeftAlone) {
    const std::string a = file("A.zov"), b = file("B.zov");
    fs::create_symlink(b, a);
    fs::create_symlink(a, b);
    for (const bool overwrite : {false, true})
        EXPECT_EQ(runSteps(save(a, overwrite)),
                  "invalid: " + a + " is a loop of symbolic links, not a zov file. Give \"path\" a file name for the zov.");
    EXPECT_TRUE(fs::is_symlink(a));
    EXPECT_EQ(fs::read_symlink(a), fs::path(b));
    EXPECT_TRUE(fs::is_symlink(b));
    EXPECT_TRUE(temporaries(dir_.path().string()).empty());
}

// A save puts a new file under the saved name: a second hard link of the old
// file keeps the old content; the new file keeps the old one's owner and
// group where the program may set them (root may: a file of another user
// that root saves stays that user's).
TEST_F(ZovmakerSave, ASaveKeepsOwnerAndGroupAndLeavesOtherHardLinks) {
    const std::string lib = file("Kit.zov"), second = file("Second name.zov");
    ASSERT_EQ(runSteps(save(lib)), "ok " + lib);
    fs::create_hard_link(lib, second);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(lib.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(lib.c_str(), &before), 0);
    const Bytes old = readFile(lib);
    EXPECT_EQ(openAndRun(lib, "{\"do\": \"set-drum-type\", \"type\": \"snare\"}, {\"do\": \"save\"}"), "ok " + lib);
    struct stat after {};
    ASSERT_EQ(::stat(lib.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_NE(readFile(lib), old);
    EXPECT_EQ(readFile(second), old);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (!root) GTEST_SKIP() << "only root can give a file to another user";
}

// Inside a user namespace (a rootless container, a sandbox) that maps only
// the user's own ids, a file of an owner not mapped there shows as 65534 and
// cannot be given back to that owner (EINVAL): keeping owner and group is
// best effort, and the save goes on with the file as created, its
// permission bits kept.
TEST_F(ZovmakerSave, ASaveInAUserNamespaceGoesOnWhereTheOwnerCannotBeKept) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give the library to an owner the namespace does not map";
    if (std::system("unshare -r true > /dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespace here";
    const std::string lib = file("Kit.zov");
    ASSERT_EQ(runSteps(save(lib)), "ok " + lib);
    ASSERT_EQ(::chown(lib.c_str(), 4321, 4321), 0);
    fs::permissions(lib, fs::perms(0644));
    const Bytes before = readFile(lib);
    ProgramRun r;
    {
        const PrivateTmpDir privateTmp(tmp_.string());
        r = runProgram("/usr/bin/unshare",
                       {"-r", program(), "run", "-"},
                       "{\"open\": " + jsonText(lib) +
                           ", \"steps\": [{\"do\": \"set-info\", \"collection\": \"Sandboxed\"}, "
                           "{\"do\": \"save\"}]}");
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(outcome(reply(r)), "ok " + lib);
    EXPECT_NE(readFile(lib), before);
    const auto reopened = fmt::Zov6File::open(lib);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(reopened->model.mtad.collection, "Sandboxed");
    struct stat after {};
    ASSERT_EQ(::stat(lib.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 0u);  // as created by the namespace's root, who is root here
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_TRUE(temporaries(dir_.path().string()).empty());
    EXPECT_EQ(tmpEntries(), 0u);
}

// The rename is made durable by syncing the folder that holds the new name.
// Checked on the system calls the program makes, as strace shows them.
TEST_F(ZovmakerSave, TheFolderIsSyncedAfterTheRename) {
    if (std::system("strace -o /dev/null true > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot run here";
    fs::create_directories(file("out"));
    const std::string target = file("out/Synced.zov"), trace = file("trace.txt");
    const std::string recipePath = file("recipe.json");
    const std::string text = recipe(save(target));
    writeFile(recipePath, Bytes(text.begin(), text.end()));
    ProgramRun r;
    {
        const PrivateTmpDir privateTmp(tmp_.string());
        // The leak checker cannot run under a tracer.
        r = runProgram("/usr/bin/strace", {"-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                                            "trace=openat,rename,renameat,renameat2,fsync", "-o", trace,
                                            zovmakerPath(), "run", recipePath});
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Bytes log = readFile(trace);
    const std::string lines(log.begin(), log.end());
    // The call that renames the temporary file onto the target.
    std::size_t renameCall = std::string::npos;
    for (std::size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) {
        const std::string line = lines.substr(at, lines.find('\n', at) - at);
        if (line.find("rename") != std::string::npos && line.find(".Synced.zov.zovmaker-") != std::string::npos &&
            line.find(target + "\"") != std::string::npos)
            renameCall = at;
        if (lines.find('\n', at) == std::string::npos) break;
    }
    ASSERT_NE(renameCall, std::string::npos) << lines;
    // After the rename: the folder opened as a folder, and that descriptor synced.
    const std::string opened = "openat(AT_FDCWD, \"" + file("out") + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = ";
    const std::size_t open = lines.find(opened, renameCall);
    ASSERT_NE(open, std::string::npos) << lines.substr(renameCall);
    const std::string fd = lines.substr(open + opened.size(), lines.find('\n', open) - open - opened.size());
    EXPECT_NE(lines.find("fsync(" + fd + ")", open), std::string::npos) << lines.substr(open);
}

// Failures name their cause: a path too long for the file system, and the
// one sample whose audio could not be read.
TEST_F(ZovmakerSave, APathTooLongIsNamedAsSuch) {
    const std::string tooLong = core::usertext::makerSavePathTooLongText();
    const std::string longName(300, 'k');
    std::string deep = file("d");
    while (deep.size() < 4200) deep += "/" + std::string(200, 'd');
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        // A file name past the 255-byte limit; a whole path past 4096 bytes.
        {file(longName), "write_failed: " + tooLong},
        {deep + "/Kit", "write_failed: " + tooLong},
        // A name close to the limit is valid, though its temporary's would
        // not be: the temporary's name is cut to fit.
        {file(std::string(240, 'n') + "\xC3\xA9"), "ok " + file(std::string(240, 'n') + "\xC3\xA9.zov")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size());
        EXPECT_EQ(runSteps(save(c.path)), c.expected);
        EXPECT_TRUE(temporaries(dir_.path().string()).empty());
    }
}

TEST_F(ZovmakerSave, UnreadableAudioNamesTheSample) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    Bytes bytes = readFile(lib);
    const fmt::Zov6Model model = toolLibraryModel();
    const fmt::SmplEntry& damaged = model.samples.at(0);  // "hit 1"
    const auto at = chunkOffset(bytes, fmt::chunk::kAudi, damaged.audi_uid);
    ASSERT_TRUE(at.has_value());
    bytes[*at + fmt::kChunkHeaderBytes + 200] ^= 0xFF;  // inside its samples, past the payload head
    writeFile(lib, bytes);
    EXPECT_EQ(openAndRun(lib, save(file("Out.zov"))),
              "sample_unreadable: The audio of sample \"" + *damaged.name + "\" (uid " + std::to_string(damaged.uid) +
                  ") could not be read, so the zov was not saved. (Error 421)");
    EXPECT_FALSE(fs::exists(file("Out.zov")));
}

// An opened library, given a description and saved, gives the same bytes as
// it always has: a zov 6 library of every sample shape (mono and stereo, 16
// and 24 bits, FLAC, head and tail payloads) and converted legacy libraries
// (raw slots, and FLAC slots of a 4.0 file). The hashes are those of files
// saved when every sample was decoded on its own, one after the other.
TEST_F(ZovmakerSave, AnOpenedLibrarySavesTheBytesItAlwaysSaved) {
    const auto zov6 = [](const std::string& path) {
        std::vector<SampleAudioShape> shapes;
        for (std::uint32_t i = 0; i < 24; ++i)
            shapes.push_back({static_cast<std::uint16_t>(i % 2 + 1), i % 3 == 2 ? std::uint16_t{24} : std::uint16_t{16},
                              48000, 400 + 13 * i, i % 4 == 1 ? 150u : 0u,
                              static_cast<std::uint16_t>(i % 3 == 0 ? 1 : 0), i + 1});
        writeHitKit(path, shapes);
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
        const char* hash;  // BLAKE2b-128 of the saved file
    };
    const std::vector<Case> cases = {
        {"zov 6", zov6, "FF 6D 02 3A 94 92 49 0C 44 73 14 A0 C7 F1 78 3A"},
        {"legacy 3.5", legacyKit(kV35), "5A 82 1C 60 53 74 87 C9 F1 65 25 81 1B A8 61 C9"},
        {"legacy 4.0", legacyKit(kV40), "F8 52 91 22 A8 07 3B 1C DB 4D 0D 0C 3E 68 9D A3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lib = file(std::string(c.name) + ".zov"), out = file("Out.zov");
        c.write(lib);
        fs::remove(out);
        ASSERT_EQ(openAndRun(lib, "{\"do\": \"set-info\", \"description\": \"Saved again.\"}, " + save(out)),
                  "ok " + out);
        const Bytes saved = readFile(out);
        EXPECT_EQ(toHex(fmt::blake2b128(saved)), c.hash);
    }
}

// A library whose audio is stored otherwise than a save stores it (16 or
// 24-bit, FLAC, converted legacy), auto-sorted and saved: every sample's
// measurement is saved with the facts and hash of its saved row, so the
// saved file reopens without measuring again, and opening and saving it
// again gives the very same bytes.
TEST_F(ZovmakerSave, AnAutoSortedLibraryKeepsItsMeasurementsThroughSaves) {
    const auto zov6 = [](std::uint16_t bits, std::uint16_t codec) {
        return [bits, codec](const std::string& path) {
            std::vector<SampleAudioShape> shapes;
            for (std::uint32_t i = 0; i < 12; ++i)
                shapes.push_back({static_cast<std::uint16_t>(i % 2 + 1), bits, 48000, 400 + 13 * i, 0, codec, i + 1});
            writeHitKit(path, shapes);
        };
    };
    const struct {
        const char* name;
        std::function<void(const std::string&)> write;
    } cases[] = {
        {"16-bit raw", zov6(16, 0)},   {"24-bit raw", zov6(24, 0)},   {"FLAC", zov6(24, 1)},
        {"legacy 3.5", legacyKit(kV35)}, {"legacy 4.0", legacyKit(kV40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = file(std::string(c.name) + ".zov"), out = file("Sorted.zov");
        c.write(source);
        fs::remove(out);
        ASSERT_EQ(openAndRun(source, "{\"do\": \"auto-sort\"}, " + save(out)), "ok " + out);

        auto saved = fmt::Zov6File::open(out);
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        ASSERT_FALSE(saved->model.samples.empty());
        for (const fmt::SmplEntry& row : saved->model.samples) {
            SCOPED_TRACE(row.uid);
            EXPECT_EQ(row.bits, 32u);
            EXPECT_TRUE(lib::hitsort::readMeasurement(row).ok) << "the stored measurement is not the row's";
        }

        const Bytes before = readFile(out);
        ASSERT_EQ(openAndRun(out, save(out)), "ok " + out);
        EXPECT_TRUE(readFile(out) == before) << "a resave changed the file";
    }
}

// The first unreadable sample in row order is the one named, wherever it
// lies and however many come after it.
TEST_F(ZovmakerSave, TheFirstUnreadableSampleInRowOrderIsNamed) {
    std::vector<SampleAudioShape> shapes;
    for (std::uint32_t i = 0; i < 40; ++i) shapes.push_back({2, 16, 48000, 2000, 0, 0, i + 1});
    AudioLibrary built = makeAudioLibrary(shapes);
    for (std::size_t i = 0; i < built.built.model.samples.size(); ++i)
        built.built.model.samples[i].name = "hit " + std::to_string(i + 1);
    const Bytes clean = writeLibrary(built.built);
    const auto damage = [&](Bytes& bytes, std::size_t row) {
        const auto at = chunkOffset(bytes, fmt::chunk::kAudi, built.built.model.samples.at(row).audi_uid);
        ASSERT_TRUE(at.has_value());
        bytes[*at + fmt::kChunkHeaderBytes + 300] ^= 0xFF;  // inside its samples, past the payload head
    };
    for (const std::vector<std::size_t>& rows :
         {std::vector<std::size_t>{21}, std::vector<std::size_t>{17, 39, 30}, std::vector<std::size_t>{39}}) {
        SCOPED_TRACE(rows.front());
        Bytes bytes = clean;
        for (const std::size_t row : rows) damage(bytes, row);
        const std::string lib = file("Kit.zov");
        writeFile(lib, bytes);
        const fmt::SmplEntry& first = built.built.model.samples.at(*std::min_element(rows.begin(), rows.end()));
        EXPECT_EQ(openAndRun(lib, save(file("Out.zov"))),
                  "sample_unreadable: The audio of sample \"" + *first.name + "\" (uid " + std::to_string(first.uid) +
                      ") could not be read, so the zov was not saved. (Error 421)");
        EXPECT_FALSE(fs::exists(file("Out.zov")));
        EXPECT_TRUE(temporaries(dir_.path().string()).empty());
    }
}

}  // namespace
}  // namespace tw6::test
