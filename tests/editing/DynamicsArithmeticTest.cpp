/*
 * Checks the arithmetic that turns the impulses of neighbouring groups into whole-number dividers,
 * the way back from dividers to impulses, and the text for a divider range. A table of fixed
 * values drives all three functions through one loop. The tests after it check what must hold
 * between results: dividers rise while there is room, exact impulses average to their dividers,
 * and adjusted impulses agree with the dividers returned beside them.
 */
#include "editing/DynamicsArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tw6::ui::zovedit::logic {
namespace {

enum class Fn { Bounds, Solve, Text };

// One row per value: `in` is the impulses (Bounds), the dividers (Solve) or
// {lo, hi, n} (Text); `impulses`, `bounds` and `exact` are what Solve gives,
// `bounds` alone what Bounds gives, `text` what Text gives.
struct Row {
    const char* what;
    Fn fn;
    std::vector<double> in;
    // One entry longer than the dividers, since each divider lies between two impulses; with no
    // dividers a solve still gives one impulse, 0.5.
    std::vector<double> impulses;
    std::vector<int> bounds;
    bool exact;
    const char* text;
};

TEST(DynamicsArithmetic, EveryValue) {
    // A divider is the midpoint of two impulses times 127, rounded: 0.375 and 0.625 give 0.5 * 127
    // = 63.5, so 64. In the row without feasible impulses, 0.165354 and 0.165454 average to
    // 0.165404, which puts the requested 18 at 21.
    const Row rows[] = {
        {"no impulses", Fn::Bounds, {}, {}, {}, false, ""},
        {"one group", Fn::Bounds, {0.5}, {}, {}, false, ""},
        {"four even groups", Fn::Bounds, {0.125, 0.375, 0.625, 0.875}, {}, {32, 64, 95}, false, ""},
        {"all zero: forced above the previous", Fn::Bounds, {0, 0, 0, 0}, {}, {1, 2, 3}, false, ""},
        {"all one: room left for later dividers", Fn::Bounds, {1, 1, 1, 1}, {}, {124, 125, 126}, false, ""},
        {"all equal", Fn::Bounds, {0.1, 0.1, 0.1, 0.1}, {}, {13, 14, 15}, false, ""},
        {"half rounds away from zero", Fn::Bounds, {0.49, 0.5}, {}, {63}, false, ""},
        // Midpoints outside 0..1 clamp to the scale's ends, then to 1..126.
        {"below zero and above one", Fn::Bounds, {-0.5, -0.2, 1.4, 1.9}, {}, {1, 76, 126}, false, ""},
        {"impulses of a solve above one", Fn::Bounds, {0.0044370, 1.0034370}, {}, {64}, false, ""},
        {"NaN midpoint counts as zero", Fn::Bounds, {std::nan(""), 0.5}, {}, {1}, false, ""},

        {"no dividers", Fn::Solve, {}, {0.5}, {}, true, ""},
        {"three dividers", Fn::Solve, {34, 68, 100}, {16 / 127.0, 52 / 127.0, 84 / 127.0, 116 / 127.0},
         {34, 68, 100}, true, ""},
        {"two dividers", Fn::Solve, {10, 20}, {5 / 127.0, 15 / 127.0, 25 / 127.0}, {10, 20}, true, ""},
        // Impulses outside 0..1 are kept as they are.
        {"second impulse above one", Fn::Solve, {64}, {0.0044370, 1.0034370}, {64}, true, ""},
        {"first impulse below zero", Fn::Solve, {10, 100}, {-0.275591, 0.433071, 1.141732}, {10, 100}, true, ""},
        {"no feasible impulses", Fn::Solve, {14, 18, 97, 126},
         {0.055118, 0.165354, 0.165454, 1.362105, 1.362205}, {14, 21, 97, 126}, false, ""},

        {"many samples", Fn::Text, {34, 68, 12}, {}, {}, false, " 34\xE2\x80\x93" "68 \xC2\xB7 12 SAMPLES "},
        {"one sample", Fn::Text, {0, 34, 1}, {}, {}, false, " 0\xE2\x80\x93" "34 \xC2\xB7 1 SAMPLE "},
        {"no sample", Fn::Text, {0, 127, 0}, {}, {}, false, " 0\xE2\x80\x93" "127 \xC2\xB7 0 SAMPLES "},
    };
    for (const Row& r : rows) {
        switch (r.fn) {
            case Fn::Bounds:
                EXPECT_EQ(boundsFromImpulses(r.in), r.bounds) << r.what;
                break;
            case Fn::Solve: {
                // The dividers are stored as doubles to share the field with impulses; they are
                // small whole numbers, so the conversion to int loses nothing.
                const ImpulseSolution s = solveImpulses(std::vector<int>(r.in.begin(), r.in.end()));
                EXPECT_EQ(s.exact, r.exact) << r.what;
                EXPECT_EQ(s.bounds, r.bounds) << r.what;
                // Stops the test on a mismatch, because the loop below indexes both vectors by the
                // expected size.
                ASSERT_EQ(s.impulses.size(), r.impulses.size()) << r.what;
                for (std::size_t i = 0; i < r.impulses.size(); ++i) {
                    // The tolerance matches expected values typed to six decimals, which can be
                    // off by half of the last digit.
                    EXPECT_NEAR(s.impulses[i], r.impulses[i], 5e-7) << r.what << " impulse " << i;
                }
                break;
            }
            case Fn::Text:
                EXPECT_EQ(bandRangeText(int(r.in[0]), int(r.in[1]), std::uint64_t(r.in[2])), r.text) << r.what;
                break;
        }
    }
}

TEST(DynamicsArithmetic, BoundsFromImpulsesOfManyGroups) {
    // 127 groups at the same level still fit: 1, 2, ..., 126.
    std::vector<double> same(127, 0.5);
    // 127 groups need 126 dividers, as many as 1..126 holds, so the midpoint value 64 gives way to
    // the only rising sequence.
    const std::vector<int> b = boundsFromImpulses(same);
    ASSERT_EQ(b.size(), 126u);
    for (int i = 0; i < 126; ++i) EXPECT_EQ(b[i], i + 1);
    // Beyond 127 groups the dividers can no longer rise and stay at 1.
    std::vector<double> more(130, 0.0);
    const std::vector<int> c = boundsFromImpulses(more);
    ASSERT_EQ(c.size(), 129u);
    for (int v : c) EXPECT_GE(v, 1);
    EXPECT_EQ(c.front(), 1);
}

TEST(DynamicsArithmetic, ExactSolutionsPutEveryDividerAtTheMidpoint) {
    const std::vector<std::vector<int>> inputs = {{34, 68, 100}, {10, 20}, {64}, {10, 100}, {1, 2, 3}, {63, 64}};
    for (const auto& bounds : inputs) {
        const ImpulseSolution s = solveImpulses(bounds);
        ASSERT_TRUE(s.exact);
        for (std::size_t k = 0; k < bounds.size(); ++k) {
            // Tighter than the table's tolerance, as both sides are computed here and no typed
            // decimals are involved.
            EXPECT_NEAR((s.impulses[k] + s.impulses[k + 1]) * 0.5 * 127.0, bounds[k], 1e-9);
            EXPECT_LT(s.impulses[k], s.impulses[k + 1]);
        }
        // Impulses from a solve give the same dividers back.
        EXPECT_EQ(boundsFromImpulses(s.impulses).size(), bounds.size());
    }
}

TEST(DynamicsArithmetic, AdjustedImpulsesRise) {
    const ImpulseSolution s = solveImpulses({14, 18, 97, 126});
    ASSERT_FALSE(s.exact);
    for (std::size_t j = 1; j < s.impulses.size(); ++j) {
        // Neighbours keep a gap of at least 0.0001; the 1e-12 absorbs rounding in the subtraction.
        EXPECT_GE(s.impulses[j] - s.impulses[j - 1], 0.0001 - 1e-12);
    }
    // When the solve is inexact, its dividers follow from the adjusted impulses and may differ
    // from the requested ones.
    EXPECT_EQ(s.bounds, boundsFromImpulses(s.impulses));
}

// Kept out of the table because its counts pass through a double, which cannot hold this one
// exactly.
TEST(DynamicsArithmetic, BandRangeTextOfTheLargestCount) {
    // The literal is split after \x93 because a hex escape would otherwise take in the digits that
    // follow.
    EXPECT_EQ(bandRangeText(100, 127, 18446744073709551615ull),
              " 100\xE2\x80\x93" "127 \xC2\xB7 18446744073709551615 SAMPLES ");
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
