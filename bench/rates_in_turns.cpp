// Training rates of two networks measured in alternating turns.
#include "rates_in_turns.hpp"

#include "machine_load.hpp"

#include <chrono>
#include <optional>
#include <vector>

namespace {

// About a second for one pinned thread: many time slices of a busy machine.
constexpr size_t STEPS_PER_TURN = 300;
constexpr int ROUNDS = 7;
constexpr size_t WARM_UP_STEPS = 10;

// Trains steps [from, from + count) of the dataset's contexts, in order and
// round the end; the steps per second.
double trainSteps(const TurnSide& side, const BenchData& data, size_t from, size_t count) {
    std::optional<PinnedToCpus> pin;
    if (side.pinnedCpus > 0) pin.emplace(side.pinnedCpus);
    const auto start = std::chrono::steady_clock::now();
    for (size_t k = from; k < from + count; ++k) {
        const BenchSample& sample = data.samples[k % data.samples.size()];
        side.net.train(sample.input, sample.target, 0.01);
    }
    return static_cast<double>(count) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

RatesInTurns ratesInTurns(TurnSide first, TurnSide second, const BenchData& data) {
    trainSteps(first, data, 0, WARM_UP_STEPS);
    trainSteps(second, data, 0, WARM_UP_STEPS);
    std::vector<double> firstRates, secondRates, ratios;
    for (int round = 0; round < ROUNDS; ++round) {
        const size_t from = WARM_UP_STEPS + static_cast<size_t>(round) * STEPS_PER_TURN;
        const auto turn = [&](const TurnSide& side) { return trainSteps(side, data, from, STEPS_PER_TURN); };
        // Each side goes first in every other round.
        double firstRate = 0, secondRate = 0;
        if (round % 2 == 0) {
            firstRate = turn(first);
            secondRate = turn(second);
        } else {
            secondRate = turn(second);
            firstRate = turn(first);
        }
        firstRates.push_back(firstRate);
        secondRates.push_back(secondRate);
        ratios.push_back(firstRate / secondRate);
    }
    return {median(firstRates), median(secondRates), median(ratios), ROUNDS, STEPS_PER_TURN};
}
