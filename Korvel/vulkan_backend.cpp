// Placeholder Vulkan backend: always falls back to the host path.
#include "Korvel/core.hpp"

#include <stdexcept>

// Clearing the flag is the whole set-up: no Vulkan object is created, so destroyVulkan has nothing
// to release.
void NeuralNetwork::initVulkan() { useVulkan = false; }
// Throws, so reaching it is not a silent no-op.
void NeuralNetwork::initVulkanResources() { throw std::runtime_error("no GPU backend yet"); }
void NeuralNetwork::destroyVulkan() {}
void NeuralNetwork::syncToGPU() {}
void NeuralNetwork::syncToCPU() {}
std::vector<double> NeuralNetwork::runForwardGPU(const std::vector<double>&) { return {}; }
double NeuralNetwork::runTrainGPU(const std::vector<double>&, const std::vector<double>&, double) { return 0.0; }
