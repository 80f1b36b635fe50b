// Waiting for a sign that something happened on another thread, never for a
// fixed time: a loaded machine may take far longer than an idle one.
#pragma once

#include <chrono>
#include <thread>

namespace tw6::test {

// Polls `done` until it holds or a minute passes; whether it holds.
template <typename Done>
bool waitFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

}  // namespace tw6::test
