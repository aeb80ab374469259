#include "app/loss_curve.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Record {
    int64_t stepsDone;
    int32_t epoch;
    double epochLoss;
    double lastEpochLoss;
};

TrainStatus statusOf(const Record& r) {
    TrainStatus status{};
    status.currentEpoch = r.epoch;
    status.epochLoss = r.epochLoss;
    status.lastEpochLoss = r.lastEpochLoss;
    return status;
}

LossPlot curveOf(int64_t stepsPerEpoch, const std::vector<Record>& records) {
    LossCurve curve;
    curve.restart(stepsPerEpoch);
    for (const Record& r : records) curve.add(statusOf(r), r.stepsDone);
    return curve.plot();
}

}  // namespace

// Every step's loss is its epoch's number (1.0 in the first epoch, 2.0 in the
// second, ...), so each mean is known by heart.
TEST(LossCurve, MeansOfTheStepsBetweenRecordsAndOfEachFinishedEpoch) {
    const struct {
        const char* name;
        int64_t stepsPerEpoch;
        std::vector<Record> records;
        std::vector<float> stepMeans;
        std::vector<float> epochMeans;
        std::vector<int64_t> stepEnds;
        std::vector<int64_t> epochEnds;
    } cases[] = {
        {"within one epoch", 25, {{10, 1, 10, 0}, {20, 1, 20, 0}}, {1, 1}, {}, {10, 20}, {}},
        // Steps 21..30 are 5 of epoch 1 and 5 of epoch 2.
        {"across an epoch's end", 25, {{10, 1, 10, 0}, {20, 1, 20, 0}, {30, 2, 10, 25}}, {1, 1, 1.5f}, {1},
         {10, 20, 30}, {1}},
        {"a record on an epoch's last step", 20, {{10, 1, 10, 0}, {20, 1, 20, 0}, {30, 2, 20, 20}}, {1, 1, 2}, {1},
         {10, 20, 30}, {1}},
        // Epochs of 4 steps: step 10 is the second of epoch 3; epoch 1 left no record.
        {"epochs shorter than the gap", 4, {{10, 3, 6, 8}}, {14.0f / 6.0f}, {2}, {10}, {2}},
        {"a closing copy of the last record", 20, {{10, 1, 10, 0}, {20, 1, 20, 0}, {20, 1, 20, 20}}, {1, 1}, {1},
         {10, 20}, {1}},
        {"a closing record after the last report", 25,
         {{10, 1, 10, 0}, {20, 1, 20, 0}, {25, 1, 25, 25}}, {1, 1, 1}, {1}, {10, 20, 25}, {1}},
        {"no steps per epoch known", 0, {{10, 1, 10, 0}}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const LossPlot plot = curveOf(c.stepsPerEpoch, c.records);
        EXPECT_EQ(plot.stepMeans, c.stepMeans) << c.name;
        EXPECT_EQ(plot.epochMeans, c.epochMeans) << c.name;
        EXPECT_EQ(plot.stepEnds, c.stepEnds) << c.name;
        EXPECT_EQ(plot.epochEnds, c.epochEnds) << c.name;
    }
}

TEST(LossCurve, RestartEmptiesIt) {
    LossCurve curve;
    curve.restart(20);
    curve.add(statusOf({10, 1, 10, 0}), 10);
    curve.restart(20);
    EXPECT_TRUE(curve.plot().stepMeans.empty());
    curve.add(statusOf({10, 1, 20, 0}), 10);
    EXPECT_EQ(curve.plot().stepMeans, std::vector<float>{2});
}

// 500 epochs of the sample dataset make over a hundred thousand records; the
// series keeps a bounded number of points, each the mean of a run of values.
TEST(DownsampledSeries, StaysBoundedAndAveragesConsecutiveValues) {
    DownsampledSeries series;
    constexpr int values = 100000;
    for (int i = 0; i < values; ++i) series.add(static_cast<float>(i));
    const std::vector<float> points = series.points();
    const size_t stride = series.valuesPerPoint();
    ASSERT_LE(points.size(), DownsampledSeries::MAX_POINTS);
    ASSERT_GE(points.size(), DownsampledSeries::MAX_POINTS / 2);
    EXPECT_EQ(stride, 128u);
    for (size_t k = 0; k + 1 < points.size(); ++k)
        ASSERT_FLOAT_EQ(points[k], static_cast<float>(k * stride) + static_cast<float>(stride - 1) / 2.0f) << k;
    // The last point averages the values since the last finished one.
    const size_t lastStart = (points.size() - 1) * stride;
    EXPECT_FLOAT_EQ(points.back(), static_cast<float>(lastStart + values - 1) / 2.0f);
    // Each point ends where its last value was added: the hovered step of a plot.
    const std::vector<int64_t> ends = series.ends();
    ASSERT_EQ(ends.size(), points.size());
    for (size_t k = 0; k + 1 < ends.size(); ++k) ASSERT_EQ(ends[k], static_cast<int64_t>((k + 1) * stride)) << k;
    EXPECT_EQ(ends.back(), values);
}
