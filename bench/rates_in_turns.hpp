#pragma once

#include "network_figures.hpp"

#include "Korvel/core.hpp"

// Two host-path networks that start alike train the same steps in turns, so
// that the machine's drift between two measurements weighs on neither side:
// the host's speed changes by tens of percent within a minute, more than a
// ratio bound allows. Both do the same math (a host-path step gives the same
// result on any number of threads), so every turn costs both sides alike.

// A side: its network and the CPUs its thread is pinned to for its turns, the
// first `pinnedCpus` this process may use (0: not pinned). A pinned side's
// network is made under the same pinning, so that its pool is pinned too.
struct TurnSide {
    NeuralNetwork& net;
    unsigned pinnedCpus = 0;
};

struct RatesInTurns {
    double firstStepsPerSecond = 0;   // median over the rounds
    double secondStepsPerSecond = 0;  // median over the rounds
    double ratio = 0;                 // median of the rounds' first / second
    int rounds = 0;
    size_t stepsPerTurn = 0;
};

RatesInTurns ratesInTurns(TurnSide first, TurnSide second, const BenchData& data);
