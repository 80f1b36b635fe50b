#include "analysis/PhysicalTransform.h"

#include <cmath>

namespace tw6::physical {

const dsp::AnalysisFft& transform(int n) { return dsp::plannedAnalysisFft(n); }

std::vector<double> power(std::span<const double> x, int n) {
    const std::vector<std::complex<double>> bins = transform(n).forward(x);
    std::vector<double> out(bins.size());
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double m = std::hypot(bins[k].real(), bins[k].imag());
        out[k] = m * m;
    }
    return out;
}

}  // namespace tw6::physical
