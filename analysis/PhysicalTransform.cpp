/*
 * Turns a signal into the squared magnitudes of its spectrum's bins.
 */
#include "analysis/PhysicalTransform.h"

#include <cmath>

namespace tw6::physical {

std::vector<double> power(std::span<const double> x, int n, dsp::FftWorkspace& workspace) {
    const std::vector<std::complex<double>> bins = workspace.transform(n).forward(x, workspace);
    std::vector<double> out(bins.size());
    for (std::size_t k = 0; k < bins.size(); ++k) {
        // hypot avoids overflow in the intermediate squares; another formula could change the last
        // bits.
        const double m = std::hypot(bins[k].real(), bins[k].imag());
        out[k] = m * m;
    }
    return out;
}

}  // namespace tw6::physical
