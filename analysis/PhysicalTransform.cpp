#include "analysis/PhysicalTransform.h"

#include <cmath>
#include <map>
#include <memory>

namespace tw6::physical {

dsp::AnalysisFft& transform(int n) {
    // One cache per thread, so analyses on several threads share no plan
    // buffers and need no lock; its transforms are destroyed at thread exit
    // (their plans under the FFTW planner lock).
    thread_local std::map<int, std::unique_ptr<dsp::AnalysisFft>> plans;
    auto it = plans.find(n);
    if (it == plans.end()) {
        it = plans.emplace(n, std::make_unique<dsp::AnalysisFft>(n)).first;
    }
    return *it->second;
}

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
