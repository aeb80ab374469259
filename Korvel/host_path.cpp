// Placeholder host path.
#include "Korvel/core.hpp"

std::vector<double> NeuralNetwork::runForwardCPU(const std::vector<double>&) {
    // The last layer sets the length, so sizes {4, 8, 3} give three zeros; layOutAndInitialise
    // guarantees at least two layers.
    return std::vector<double>(static_cast<size_t>(sizes.back()), 0.0);
}

double NeuralNetwork::runTrainCPU(const std::vector<double>&, const std::vector<double>&, double) { return 0.0; }
