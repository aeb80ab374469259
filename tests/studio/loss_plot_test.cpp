#include "studio/widgets/loss_plot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// A range of one value would have no height on a logarithmic scale, so it is halved and doubled:
// 0.1 gives 0.05 to 0.2.
TEST(LossScale, SpansThePositiveFiniteValuesAndWidensASingleOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::vector<float> values;
        double low, high;
    } cases[] = {
        {"no values", {}, 0.0, 0.0},
        {"five decades", {0.5f, 0.01f, 5e-6f, 0.2f}, 5e-6, 0.5},
        {"one value", {0.1f, 0.1f}, 0.05, 0.2},
        {"zeros, NaN and infinity are left out", {0.0f, nan, inf, -1.0f, 0.25f, 0.001f}, 0.001, 0.25},
        {"nothing positive", {0.0f, -2.0f, nan}, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const LossScale scale = lossScale(c.values);
        // The tolerance is relative to the expected bound; where that is 0, the result must be
        // exactly 0.
        EXPECT_NEAR(scale.low, c.low, c.low * 1e-6) << c.name;
        EXPECT_NEAR(scale.high, c.high, c.high * 1e-6) << c.name;
    }
}

// The scale spans five decades, so 1e-3, two decades up, lies at 2/5 = 0.4. Values outside it,
// zero included, stick to the nearer edge.
TEST(LossScale, PlacesValuesLogarithmically) {
    const LossScale scale{1e-5, 1.0};
    const struct {
        double value;
        float height;
    } cases[] = {{1e-5, 0.0f}, {1e-3, 0.4f}, {0.1, 0.8f}, {1.0, 1.0f}, {10.0, 1.0f}, {1e-9, 0.0f}, {0.0, 0.0f}};
    for (const auto& c : cases) EXPECT_NEAR(heightOnScale(scale, c.value), c.height, 1e-6f) << c.value;
}

// Fractions outside 0 to 1 give the first or last point. No points also give 0, which is then no
// valid index.
TEST(LossPlot, FormatsThreeDigitsAndFindsTheHoveredPoint) {
    EXPECT_EQ(formatLoss(0.49926), "0.499");
    EXPECT_EQ(formatLoss(0.000053), "5.3e-05");
    const struct {
        size_t count;
        float fraction;
        size_t point;
    } cases[] = {{0, 0.5f, 0}, {1, 0.9f, 0}, {5, 0.0f, 0}, {5, 0.5f, 2}, {5, 1.0f, 4}, {5, -3.0f, 0}, {5, 7.0f, 4},
                 {1024, 0.999f, 1022}};
    for (const auto& c : cases) EXPECT_EQ(pointAt(c.count, c.fraction), c.point) << c.count << " at " << c.fraction;
}

// A window of 2 reaches one value to each side and is cut off at the ends.
TEST(LossPlot, TheTrendIsTheGeometricMeanOfEachWindow) {
    const std::vector<float> values = {1.0f, 100.0f, 1.0f, 100.0f, 0.0f};
    const std::vector<float> trend = smoothedOnLogScale(values, 2);
    ASSERT_EQ(trend.size(), values.size());
    EXPECT_FLOAT_EQ(trend[0], 10.0f);   // 1 and 100
    EXPECT_NEAR(trend[1], std::cbrt(100.0f), 1e-4f);  // 1, 100, 1
    EXPECT_FLOAT_EQ(trend[4], 100.0f);  // the zero is left out
}
