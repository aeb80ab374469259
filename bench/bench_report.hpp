#pragma once

#include <optional>
#include <string>

// The benchmark's printed lines: a section's header, its figures (beside
// PyTorch's where there is one) and the targets as ratios with met / not met.

void printSectionHeader(const std::string& title, bool withTorch);

// A figure, PyTorch's and the ratio that is above 1 when this side is ahead
// (faster, or more steps per second).
void printFigure(const char* what, double value, std::optional<double> torch, bool higherIsBetter);

// A target: `ratio` against `bound` (at least, or at most), or `missing` when
// there is no ratio.
struct Target {
    std::string what;
    std::optional<double> ratio;
    double bound = 1.0;
    bool atLeast = true;
    std::string missing = "not measured";
};
void printTarget(const Target& target);
