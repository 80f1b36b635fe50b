// Spectral helpers of the physical profile analysis: the power spectrum
// through a job's transforms, and a summation
// whose order of additions is fixed, so that profiles come out bit-identical
// whatever the compiler or thread.
#pragma once

#include "analysis/Fft.h"

#include <span>
#include <vector>

namespace tw6::physical {

// |X_k|^2 for k = 0 .. n/2, X the transform of x zero-padded to n, worked
// out in `workspace`. Throws std::invalid_argument "Analysis FFT input
// length" when x holds more than n, "Analysis FFT size" when the workspace
// was not made for n.
std::vector<double> power(std::span<const double> x, int n, dsp::FftWorkspace& workspace);

// Blocked summation in one fixed order: halves of whole eight-blocks above
// 128 values (upper half first), eight lanes from 8 to 128 values, left to
// right below 8. Changing the order changes the profiles' last bits.
template <typename T>
T sum(const T* values, int count) {
    if (count <= 0) return T(-0.0);
    if (count < 8) {
        T total = values[0];
        for (int i = 1; i < count; ++i) total += values[i];
        return total;
    }
    if (count > 128) {
        const int h = (count / 2) / 8 * 8;
        return sum(values + h, count - h) + sum(values, h);
    }
    T lane[8];
    for (int j = 0; j < 8; ++j) lane[j] = values[j];
    int i = 8;
    for (; i + 8 <= count; i += 8) {
        for (int j = 0; j < 8; ++j) lane[j] += values[i + j];
    }
    T total = ((lane[4] + lane[5]) + (lane[6] + lane[7])) + ((lane[0] + lane[1]) + (lane[2] + lane[3]));
    for (; i < count; ++i) total += values[i];
    return total;
}

}  // namespace tw6::physical
