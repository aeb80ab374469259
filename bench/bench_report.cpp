// The benchmark's output lines, in fixed columns so that runs compare by eye.
#include "bench_report.hpp"

#include <cstdio>

// Without PyTorch the last two headings print as blanks of the same width.
void printSectionHeader(const std::string& title, bool withTorch) {
    std::printf("\n%-48s %10s %10s %8s\n", title.c_str(), "figure", withTorch ? "PyTorch" : "", withTorch ? "ratio" : "");
}

void printFigure(const char* what, double value, std::optional<double> torch, bool higherIsBetter) {
    std::printf("  %-46s %10.3f", what, value);
    // The division turns with the direction: 200 steps against 100 gives 2.00, and so does 5 ms
    // against 10 ms.
    if (torch) std::printf(" %10.3f %8.2f", *torch, higherIsBetter ? value / *torch : *torch / value);
    std::printf("\n");
}

void printTarget(const Target& target) {
    std::printf("  %-62s", target.what.c_str());
    if (!target.ratio) {
        std::printf(" %8s  (%s %.2f)  %s\n", "-", target.atLeast ? ">=" : "<=", target.bound, target.missing.c_str());
        return;
    }
    // The bound itself counts as met. The unrounded ratio is compared, so 0.996 against at least 1
    // prints as 1.00 and NOT MET.
    const bool met = target.atLeast ? *target.ratio >= target.bound : *target.ratio <= target.bound;
    std::printf(" %8.2f  (%s %.2f)  %s\n", *target.ratio, target.atLeast ? ">=" : "<=", target.bound,
                met ? "met" : "NOT MET");
}
