// Runs the PyTorch baseline script and reads its "name value" lines.
#include "torch_baseline.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

namespace {

const char* const PYTHON = "/usr/bin/python3";
const char* const SCRIPT = "bench/torch_baseline.py";

std::map<std::string, double> parseFigures(const std::string& output) {
    std::map<std::string, double> figures;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        double value = 0;
        // Keeps a line only if a word and then a number can be read from it, so blank lines and
        // most messages drop out. A repeated name keeps its last value.
        if (fields >> name >> value) figures[name] = value;
    }
    return figures;
}

}  // namespace

std::optional<TorchFigures> runTorchBaseline(unsigned threads, int reps, std::string& problem) {
    // With stderr joined to stdout, the script's error text reaches `problem` too.
    const std::string command = std::string(PYTHON) + " " + SCRIPT + " --threads " + std::to_string(threads) +
                                " --reps " + std::to_string(reps) + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        problem = "popen(" + command + ") failed";
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
    // Reading to the end comes first, so the script can finish writing before pclose waits for it.
    // release() keeps the deleter from closing the pipe twice. The result is a wait status, not
    // the bare exit code: exit code 1 shows as 256 on Linux.
    const int status = pclose(pipe.release());
    const std::map<std::string, double> figures = parseFigures(output);
    // Fewer than four distinct names is a failure even at status 0, as four are looked up below.
    if (status != 0 || figures.size() < 4) {
        problem = command + " exited with status " + std::to_string(status) + ": " + output;
        return std::nullopt;
    }
    TorchFigures t;
    t.threads = static_cast<int>(figures.at("threads"));
    t.forwardMs = figures.at("forward_ms");
    t.stepsPerSecond = figures.at("steps_per_second");
    t.replyMs = figures.at("reply_ms");
    return t;
}
