#include "analysis/HitPreparation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace tw6::lib {

namespace {

// Each filter side spans ten periods of the slower of the two rates.
constexpr std::int64_t kZeroCrossings = 10;
constexpr double kKaiserBeta = 5.0;
// I0(5), which scales the Kaiser window to 1 at its centre.
constexpr double kI0OfBeta = 27.23987182360445;
// The I0 power series stops at the first term below this fraction of the
// sum, or after this many terms.
constexpr double kI0Tolerance = 1e-17;
constexpr int kI0MaxTerms = 39;

// Onset search: level blocks of 0.5 ms, keeping 2 ms before the rise.
constexpr std::size_t kOnsetBlock = 22;
constexpr std::size_t kOnsetLead = 88;
constexpr float kOnsetFloor = 1e-20f;
constexpr float kSilentPeak = 1e-9f;

double besselI0(double z) {
    double sum = 1.0;
    double term = 1.0;
    for (int j = 1; j <= kI0MaxTerms; ++j) {
        term *= z * z / (4.0 * j * j);
        sum += term;
        if (term < kI0Tolerance * sum) break;
    }
    return sum;
}

fmt::Result<std::vector<float>> invalid(const char* text) { return fmt::Error(fmt::ErrorCode::ModelInvalid, text); }

}  // namespace

std::vector<float> resampleTo44100(std::span<const float> x, std::uint32_t rate) {
    if (rate == kAnalysisRate) return {x.begin(), x.end()};
    const std::int64_t g = std::gcd(std::int64_t{rate}, std::int64_t{kAnalysisRate});
    const std::int64_t up = kAnalysisRate / g;
    const std::int64_t down = rate / g;
    const std::int64_t k = std::max(up, down);
    const std::int64_t half = kZeroCrossings * k;

    std::vector<double> prototype(static_cast<std::size_t>(2 * half + 1));
    double total = 0.0;
    for (std::int64_t i = 0; i <= 2 * half; ++i) {
        const double t = static_cast<double>(i - half) / static_cast<double>(k);
        const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        const double u = static_cast<double>(i - half) / static_cast<double>(half);
        const double w = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / kI0OfBeta;
        prototype[static_cast<std::size_t>(i)] = sinc * w / static_cast<double>(k);
        total += prototype[static_cast<std::size_t>(i)];
    }
    // Unit gain per phase: each output sums about one in `up` coefficients.
    std::vector<float> coefficients(prototype.size());
    for (std::size_t i = 0; i < prototype.size(); ++i)
        coefficients[i] = static_cast<float>(prototype[i] / total) * static_cast<float>(up);

    const auto n = static_cast<std::int64_t>(x.size());
    const std::int64_t outputs = (n * up + down - 1) / down;
    std::vector<float> out(static_cast<std::size_t>(outputs));
    for (std::int64_t j = 0; j < outputs; ++j) {
        const std::int64_t p = half + j * down;
        const std::int64_t hi = std::min(p / up, n - 1);
        // Truncating division: a negative numerator gives a lo at or below 0.
        const std::int64_t lo = std::max<std::int64_t>(0, (j * down - half + up - 1) / up);
        float acc = 0.0f;
        for (std::int64_t i = lo; i <= hi; ++i)
            acc = std::fma(x[static_cast<std::size_t>(i)], coefficients[static_cast<std::size_t>(p - i * up)], acc);
        out[static_cast<std::size_t>(j)] = acc;
    }
    return out;
}

void alignOnset(std::vector<float>& x) {
    if (x.size() < kOnsetLead) return;
    const std::size_t blocks = x.size() / kOnsetBlock;
    std::vector<float> level(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        float sum = 0.0f;
        for (std::size_t i = b * kOnsetBlock; i < (b + 1) * kOnsetBlock; ++i) sum += x[i] * x[i];
        level[b] = std::sqrt(sum / static_cast<float>(kOnsetBlock) + kOnsetFloor);
    }
    std::size_t rising = 1;
    float steepest = -std::numeric_limits<float>::infinity();
    for (std::size_t b = 1; b < blocks; ++b) {
        const float rise = level[b] - level[b - 1];
        if (rise > steepest) {  // the first of equal rises wins
            steepest = rise;
            rising = b;
        }
    }
    const std::size_t start = kOnsetBlock * rising < kOnsetLead + 1 ? 0 : kOnsetBlock * rising - kOnsetLead;
    if (start >= x.size()) {
        x.clear();
        return;
    }
    x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(start));
}

fmt::Result<std::vector<float>> prepareHit(const Pa6& hit) {
    if (hit.rate < kMinHitRate || hit.rate > kMaxHitRate) return invalid("analysis sample rate outside 1000..384000");
    if (hit.samples.empty()) return fmt::Result<std::vector<float>>::success({});
    if (hit.samples.size() > kMaxHitSeconds * hit.rate)
        return invalid("analysis resampling input exceeds five seconds");
    for (float v : hit.samples)
        if (!std::isfinite(v)) return invalid("nonfinite analysis input");

    std::vector<float> x = resampleTo44100(hit.samples, hit.rate);
    // Finite input near the float maximum can still overflow in the filter's
    // sums; nothing non-finite may reach the analysis.
    for (float v : x)
        if (!std::isfinite(v)) return invalid("analysis resampling overflowed");
    alignOnset(x);
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    if (peak < kSilentPeak) return fmt::Result<std::vector<float>>::success({});
    for (float& v : x) v /= peak;
    if (x.size() > kMaxPreparedSamples) x.resize(kMaxPreparedSamples);
    return fmt::Result<std::vector<float>>::success(std::move(x));
}

}  // namespace tw6::lib
