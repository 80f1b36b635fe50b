/*
 * Reads the load from /proc/loadavg and reports it twice: in the context, set during static
 * initialisation before main, and in the counters of a benchmark that calls noteLoad.
 */
#include "bench/support/LoadAverage.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tw6::bench {

double loadAverage() {
    double load = -1.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        // The first field is the one-minute average; if no number can be read, the load stays
        // unknown.
        if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
        std::fclose(f);
    }
    return load;
}

void noteLoad(benchmark::State& state) {
    const double load = loadAverage();
    state.counters["load_avg"] = load;
    // An unknown load, -1, never sets this flag.
    if (load > kMaxLoadForResults) state.counters["load_over_2"] = 1;
}

namespace {

// Every benchmark program states the load it started under in the context
// lines printed before its results.
const bool kLoadInContext = [] {
    const double load = loadAverage();
    char text[160];
    if (load < 0) {
        std::snprintf(text, sizeof text, "unknown");
    } else if (load > kMaxLoadForResults) {
        // A load of 2.004 lands here yet prints as "2.00: over 2".
        std::snprintf(text, sizeof text, "%.2f: over %.0f, so the ratios below are not a result", load,
                      kMaxLoadForResults);
    } else {
        std::snprintf(text, sizeof text, "%.2f", load);
    }
    benchmark::AddCustomContext("load_average", text);
    return true;
}();

}  // namespace

}  // namespace tw6::bench
