// The machine's load average beside every benchmark's figures. A ratio to a
// floor measured while other work loads the machine is not a result: an
// I/O-bound floor slows down more under load than the program does, so a
// loaded ratio flatters. Above this load the output says so.
#pragma once

#include <benchmark/benchmark.h>

namespace tw6::bench {

// A one-minute load average above this makes every ratio of the run void.
inline constexpr double kMaxLoadForResults = 2.0;

// The one-minute load average now, or a negative value when unknown.
double loadAverage();

// Adds the load average now as the counter "load_avg" (and "load_over_2" = 1
// when it is above the limit) beside the benchmark's ratio.
void noteLoad(benchmark::State& state);

}  // namespace tw6::bench
