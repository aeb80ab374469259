/*
 * Turns the running loss sums of progress records into a curve of means between records and a
 * curve of epoch means. LossCurve::add derives both from the state the previous accepted record
 * left, and only then replaces the remembered sums. The means go into series that halve themselves
 * when full, and plot() copies them out.
 */
#include "app/loss_curve.hpp"

void DownsampledSeries::add(float value, int64_t x) {
    ++added;
    pendingSum += value;
    pendingEnd = x;
    if (++pendingCount < stride) return;
    finished.push_back(static_cast<float>(pendingSum / static_cast<double>(stride)));
    finishedEnds.push_back(pendingEnd);
    pendingSum = 0.0;
    pendingCount = 0;
    if (finished.size() < MAX_POINTS) return;
    // Merging in place works because slot i is written after its pair is read and no later pair
    // needs it. Nothing is pending here, so the stride can double without mixing point sizes.
    for (size_t i = 0; i < MAX_POINTS / 2; ++i) {
        finished[i] = (finished[2 * i] + finished[2 * i + 1]) / 2.0f;
        finishedEnds[i] = finishedEnds[2 * i + 1];
    }
    finished.resize(MAX_POINTS / 2);
    finishedEnds.resize(MAX_POINTS / 2);
    stride *= 2;
}

std::vector<int64_t> DownsampledSeries::ends() const {
    std::vector<int64_t> all = finishedEnds;
    if (pendingCount > 0) all.push_back(pendingEnd);
    return all;
}

std::vector<float> DownsampledSeries::points() const {
    std::vector<float> all = finished;
    // The last point holds fewer than stride values, so it is divided by its own count.
    if (pendingCount > 0) all.push_back(static_cast<float>(pendingSum / static_cast<double>(pendingCount)));
    return all;
}

void LossCurve::restart(int64_t steps) {
    *this = LossCurve();
    stepsPerEpoch = steps;
}

int64_t LossCurve::stepsIntoEpoch(const TrainStatus& status, int64_t stepsDone) const {
    // Epochs count from 1: with 100 steps each, step 250 in epoch 3 gives 250 - 2 * 100 = 50.
    return stepsDone - static_cast<int64_t>(status.currentEpoch - 1) * stepsPerEpoch;
}

void LossCurve::add(const TrainStatus& status, int64_t stepsDone) {
    if (stepsPerEpoch <= 0 || stepsDone <= previousSteps || status.currentEpoch < previousEpoch) return;
    addStepMean(status, stepsDone);
    addEpochMeans(status, stepsDone);
    previousEpoch = status.currentEpoch;
    previousEpochLoss = status.epochLoss;
    previousSteps = stepsDone;
}

void LossCurve::addStepMean(const TrainStatus& status, int64_t stepsDone) {
    double sum = status.epochLoss - previousEpochLoss;
    int64_t steps = stepsDone - previousSteps;
    if (status.currentEpoch == previousEpoch + 1) {
        // The old epoch's remainder plus the new epoch's sum: from 30 to a final 36, then 4, gives
        // 10.
        sum = status.lastEpochLoss - previousEpochLoss + status.epochLoss;
    } else if (status.currentEpoch > previousEpoch + 1) {
        // Epochs shorter than the gap between records: only the one just
        // finished and the current one are in the record.
        sum = status.lastEpochLoss + status.epochLoss;
        // The divisor must match that sum: at step 250 in epoch 3 of 100 steps each, 100 + 50.
        steps = stepsPerEpoch + stepsIntoEpoch(status, stepsDone);
    }
    stepMeans.add(static_cast<float>(sum / static_cast<double>(steps)), stepsDone);
}

// The epoch before the record's is over once the record is in a new one; the
// record's own epoch is over when the record is its last step.
void LossCurve::addEpochMeans(const TrainStatus& status, int64_t stepsDone) {
    const double perEpoch = static_cast<double>(stepsPerEpoch);
    if (status.currentEpoch - 1 > epochsShown) {
        epochMeans.add(static_cast<float>(status.lastEpochLoss / perEpoch), status.currentEpoch - 1);
        epochsShown = status.currentEpoch - 1;
    }
    if (stepsIntoEpoch(status, stepsDone) >= stepsPerEpoch && status.currentEpoch > epochsShown) {
        epochMeans.add(static_cast<float>(status.epochLoss / perEpoch), status.currentEpoch);
        // Keeps the next epoch's first record from adding this epoch again.
        epochsShown = status.currentEpoch;
    }
}

LossPlot LossCurve::plot() const {
    return {stepMeans.points(), epochMeans.points(), stepMeans.ends(), epochMeans.ends()};
}
