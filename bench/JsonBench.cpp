// The recipe tool's JSON: parsing a 10 MB recipe (many steps, long file
// lists) and writing a reply of the same size, each beside copying the same
// bytes once, the floor no reader or writer of those bytes can beat.
#include <benchmark/benchmark.h>

#include "bench/support/LoadAverage.h"
#include "tool/JsonParser.h"
#include "tool/JsonValue.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tw6::maker::json::Value;

// Both inputs are sized from this: the recipe text grows until it reaches it, and the reply's
// entry count is worked out from it.
constexpr std::size_t kTargetBytes = 10u * 1000u * 1000u;

// Imports with 40 files each, edits with numbers and flags, renames with
// non-ASCII names: the mix a large batch recipe holds.
const std::string& bigRecipe() {
    // Built on the first call and kept, so later calls return the same text. BM_ParseRecipe asks
    // for it before its loop, which keeps the building out of the timing.
    static const std::string text = [] {
        std::string s = "{\n  \"new\": {\"name\": \"Snare \\u00e9\", \"dynamics\": 8, \"rooms\": 3},\n  \"steps\": [\n";
        // The size is tested before each step, so the text passes the target by at most one step
        // and the closing lines, and no step is cut short.
        for (int step = 0; s.size() < kTargetBytes; ++step) {
            if (step > 0) s += ",\n";
            switch (step % 4) {
            case 0:
                s += "    {\"do\": \"import\", \"channel\": \"Room A\", \"articulation\": \"CENTER\", \"files\": [";
                for (int f = 0; f < 40; ++f) {
                    if (f > 0) s += ", ";
                    // Import steps fall on multiples of 4, so take numbers never repeat: step 0
                    // writes 0 to 39, step 4 writes 160 to 199. The escaped quotes make every path
                    // a string the parser has to unescape.
                    s += "\"/Volumes/Sessions/2026-12 Snare/Close Mic/Take " + std::to_string(step * 40 + f) +
                         " - hard hit \\\"A\\\".wav\"";
                }
                s += "], \"trimSilence\": true, \"startDb\": -60, \"endDb\": -90}";
                break;
            case 1:
                s += "    {\"do\": \"edit-sample\", \"sample\": " + std::to_string(1000 + step) +
                     ", \"fadeInMs\": 1.25, \"fadeOutMs\": 35.5, \"gainDb\": -3.0103, \"normalize\": false, "
                     "\"reverse\": false, \"channelMode\": \"as is\"}";
                break;
            case 2:
                s += "    {\"do\": \"rename-sample\", \"sample\": " + std::to_string(step) +
                     ", \"name\": \"Caisse claire \xc3\xa9t\xc3\xa9 " + std::to_string(step) + "\"}";
                break;
            default:
                s += "    {\"do\": \"set-channel-level\", \"channel\": " + std::to_string(step % 4 + 1) +
                     ", \"level\": 70.5}";
                break;
            }
        }
        s += "\n  ],\n  \"save\": {\"path\": \"Snare.zov\", \"overwrite\": true}\n}\n";
        return s;
    }();
    return text;
}

// A run reply of about the same size: one entry per step with a result that
// lists samples by uid, name, file, level and flags.
Value importEntry(int step) {
    using namespace tw6::maker::json;
    Value entry = object();
    entry.set("step", number(step));
    entry.set("do", Value("import"));
    entry.set("ok", boolean(true));
    Value samples = array();
    for (int k = 0; k < 20; ++k) {
        Value s = object();
        // With 20 samples per entry, the factor of 100 keeps uids distinct across entries: step 1
        // gives 100 to 119, step 2 gives 200 to 219.
        s.set("uid", number(step * 100 + k));
        s.set("name", string("Take " + std::to_string(k) + " - hard hit \"A\""));
        s.set("file", string("/Volumes/Sessions/Snare \xc3\xa9t\xc3\xa9/Take " + std::to_string(k) + ".wav"));
        s.set("level", number(-12.5 - 0.001 * (step + k)));
        s.set("group", number(k % 4 + 1));
        s.set("muted", boolean(false));
        samples.push(std::move(s));
    }
    Value result = object();
    result.set("imported", std::move(samples));
    result.set("skipped", array());
    entry.set("result", std::move(result));
    return entry;
}

const Value& bigReply() {
    static const Value reply = [] {
        using namespace tw6::maker::json;
        Value r = object();
        r.set("ok", boolean(true));
        r.set("tool", Value("zovmaker"));
        std::string one;
        importEntry(1).write(one, 2);
        // One written entry serves as the measure for all. If it took 2,994 bytes, the count would
        // be 10,000,000 / 3,000 + 1 = 3,334. The result is an estimate, so BM_WriteReply takes its
        // byte count from the text actually dumped.
        const std::size_t count = kTargetBytes / (one.size() + 6) + 1;
        Value steps = array();
        for (std::size_t step = 1; step <= count; ++step) steps.push(importEntry(static_cast<int>(step)));
        r.set("steps", std::move(steps));
        return r;
    }();
    return reply;
}

// Seconds per copy of `bytes` bytes into a buffer made beforehand.
double copySeconds(const std::string& bytes) {
    // The vector zero-fills its storage, so the buffer has been written once before the clock
    // starts and the first copy doesn't pay for that.
    std::vector<char> into(bytes.size());
    constexpr int kRepeats = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; ++i) {
        std::memcpy(into.data(), bytes.data(), bytes.size());
        // Nothing reads the copy, so without these two calls the optimizer could drop the memcpy
        // and the floor would come out near zero.
        benchmark::DoNotOptimize(into.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / kRepeats;
}

// Both times are seconds for one pass over the same bytes. For 10 MB, 0.05 s against a 0.002 s
// copy gives 200 MB/s, 5,000 copy_MB/s and an x_copy_time of 25.
void report(benchmark::State& state, std::size_t bytes, double seconds, double floorSeconds) {
    const double mb = static_cast<double>(bytes) / 1e6;
    state.counters["MB"] = mb;
    state.counters["MB/s"] = mb / seconds;
    state.counters["copy_MB/s"] = mb / floorSeconds;
    tw6::bench::noteLoad(state);
    state.counters["x_copy_time"] = seconds / floorSeconds;
}

// The counters use a clock read right around parse(). The benchmark's own time also covers
// destroying the parsed tree at the end of each iteration, so the two needn't agree.
void BM_ParseRecipe(benchmark::State& state) {
    const std::string& text = bigRecipe();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto r = tw6::maker::json::parse(text);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        total += took.count();
        // A failed parse returns before report(), so no rates are given for it.
        if (!r.ok()) {
            state.SkipWithError(r.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(r.value().members.data());
    }
    report(state, text.size(), total / static_cast<double>(state.iterations()), copySeconds(text));
}
BENCHMARK(BM_ParseRecipe)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WriteReply(benchmark::State& state) {
    const Value& reply = bigReply();
    std::size_t bytes = 0;
    double total = 0;
    std::string last;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string out = reply.dump();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        total += took.count();
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
        // The last text is kept so that the floor copies exactly the bytes that were written.
        // Moving it avoids another 10 MB copy, and it must come after the size is read from out.
        last = std::move(out);
    }
    report(state, bytes, total / static_cast<double>(state.iterations()), copySeconds(last));
}
BENCHMARK(BM_WriteReply)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
