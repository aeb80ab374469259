// TODO(devices): ranking, the default path and switching between paths.
#include "Korvel/core.hpp"
#include "Korvel/host_pool.hpp"

#include <thread>

std::vector<ComputeDevice> listComputeDevices() { return {}; }

int defaultComputePath(const std::vector<ComputeDevice>&) { return HOST_PATH; }

std::string NeuralNetwork::switchPath(int) { return "switching paths is not written yet"; }

int NeuralNetwork::currentPath() const { return useVulkan ? 0 : HOST_PATH; }

unsigned NeuralNetwork::hostThreadCount() const {
    // The header keeps the pool empty on the GPU path, so the count then comes from
    // hardware_concurrency, which may return 0 when the number of CPUs cannot be determined.
    return hostPool ? hostPool->threadCount() : std::thread::hardware_concurrency();
}
