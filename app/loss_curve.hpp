#pragma once

#include "Korvel/core.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// A series of at most MAX_POINTS points. When it fills up, neighbours are
// averaged in pairs and every later point averages twice as many values, so a
// run of any length keeps its whole shape in bounded memory, at a coarser step.
class DownsampledSeries {
public:
    static constexpr size_t MAX_POINTS = 1024;

    // A value at x (a step or an epoch, growing); without x, the count of values so far.
    void add(float value, int64_t x);
    void add(float value) { add(value, added + 1); }
    // The points, the partly filled last one included.
    std::vector<float> points() const;
    // Where each point ends: the x of the last value it averages.
    std::vector<int64_t> ends() const;
    // How many added values each finished point averages.
    size_t valuesPerPoint() const { return stride; }

private:
    std::vector<float> finished;
    std::vector<int64_t> finishedEnds;
    int64_t added = 0;
    int64_t pendingEnd = 0;
    double pendingSum = 0.0;
    size_t pendingCount = 0;
    size_t stride = 1;
};

// One frame's copy of the curves.
struct LossPlot {
    std::vector<float> stepMeans;   // the mean loss of the steps between two progress records
    std::vector<float> epochMeans;  // the mean loss of each finished epoch
    std::vector<int64_t> stepEnds;  // the run's step at the end of each step mean
    std::vector<int64_t> epochEnds; // the epoch of each epoch mean
};

// The loss curves of one run, built from its progress records. A record holds
// running sums of the epoch's losses, so the steps between two records are the
// difference of those sums, across an epoch's end through lastEpochLoss.
class LossCurve {
public:
    // Starts over for a run whose epochs make stepsPerEpoch steps each.
    void restart(int64_t stepsPerEpoch);
    // A record the run made once stepsDone steps were done in all; one that
    // comes after no new step (a closing copy of the last record) adds nothing.
    void add(const TrainStatus& status, int64_t stepsDone);
    LossPlot plot() const;

private:
    int64_t stepsPerEpoch = 0;
    int32_t previousEpoch = 1;
    double previousEpochLoss = 0.0;
    int64_t previousSteps = 0;
    int32_t epochsShown = 0;  // epochs up to this one have had their chance at a point
    DownsampledSeries stepMeans;
    DownsampledSeries epochMeans;

    int64_t stepsIntoEpoch(const TrainStatus& status, int64_t stepsDone) const;
    void addStepMean(const TrainStatus& status, int64_t stepsDone);
    void addEpochMeans(const TrainStatus& status, int64_t stepsDone);
};
