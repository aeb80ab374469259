#pragma once

#include <optional>
#include <string>

struct TorchFigures {
    int threads = 0;
    double forwardMs = 0;
    double stepsPerSecond = 0;
    double replyMs = 0;
};

// Runs bench/torch_baseline.py (relative to the working directory) with
// /usr/bin/python3, which is where Debian's python3-torch is installed.
// Empty when it cannot run; `problem` then says why.
std::optional<TorchFigures> runTorchBaseline(unsigned threads, int reps, std::string& problem);
