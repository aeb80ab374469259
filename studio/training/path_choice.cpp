#include "studio/training/path_choice.hpp"

#include "studio/training/device_menu.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

std::mutex resultMutex;
std::optional<PathTiming> finished;  // a result not yet taken
bool underWay = false;
// Declared after what it writes to, so it is joined before they go at exit.
std::jthread worker;

std::optional<PathTiming> takeFinished() {
    std::lock_guard lock(resultMutex);
    std::optional<PathTiming> result = std::move(finished);
    finished.reset();
    if (result) underWay = false;
    return result;
}

// Without `ranked` the thread lists the devices itself.
void startTiming(std::optional<std::vector<ComputeDevice>> ranked, const Embedder& emb, std::function<void()> onDone) {
    stopPathTiming();
    {
        std::lock_guard lock(resultMutex);
        underWay = true;
    }
    worker = std::jthread([ranked = std::move(ranked), input = timingInput(emb),
                           onDone = std::move(onDone)](std::stop_token stop) {
        PathTiming timing;
        try {
            const std::vector<ComputeDevice> devices = ranked ? *ranked : listComputeDevices();
            timing = timeComputePaths(STUDIO_LAYERS, STUDIO_LAYER_COUNT, devices, input, stop);
        } catch (const std::exception& e) {
            // No memory for the networks timed, say: the ranking's default stays.
            std::fprintf(stderr, "TaVi Studio: the compute paths were not timed: %s\n", e.what());
            std::lock_guard lock(resultMutex);
            underWay = false;
            return;
        }
        if (timing.stopped) return;
        {
            std::lock_guard lock(resultMutex);
            finished = std::move(timing);
        }
        if (onDone) onDone();
    });
}

}  // namespace

void startPathTiming(const std::vector<ComputeDevice>& ranked, const Embedder& emb, std::function<void()> onDone) {
    startTiming(ranked, emb, std::move(onDone));
}

void startPathTiming(const Embedder& emb, std::function<void()> onDone) {
    startTiming(std::nullopt, emb, std::move(onDone));
}

bool pathTimingUnderWay() {
    std::lock_guard lock(resultMutex);
    return underWay;
}

void waitForPathTiming() {
    if (worker.joinable()) worker.join();
}

void stopPathTiming() {
    if (worker.joinable()) {
        worker.request_stop();
        worker.join();
    }
    std::lock_guard lock(resultMutex);
    finished.reset();
    underWay = false;
}

void adoptPathTiming(NeuralNetwork& nn) {
    if (std::optional<PathTiming> timing = takeFinished()) adoptPathTiming(nn, *timing);
    takeMeasuredDefault(nn);
}

void adoptPathTiming(NeuralNetwork& nn, const PathTiming& timing) {
    DeviceMenu& menu = ui.deviceMenu;
    menu.timing = timing;
    menu.defaultPath = fastestPath(timing);
    menu.measuredDefaultWaiting = !menu.chosenByHand;
    takeMeasuredDefault(nn);
}

void takeMeasuredDefault(NeuralNetwork& nn) {
    DeviceMenu& menu = ui.deviceMenu;
    if (!menu.measuredDefaultWaiting || ui.isTraining) return;
    menu.measuredDefaultWaiting = false;
    listComputePaths(nn);
    if (menu.chosenByHand || nn.currentPath() == menu.defaultPath) return;
    // The paths hold the same parameters; a failed move leaves the network where it was.
    const std::optional<Failure> failure = nn.switchPath(menu.defaultPath);
    if (failure)
        std::fprintf(stderr, "TaVi Studio: the measured fastest path did not come up: %s\n", failure->describe().c_str());
    else setStatusLine(formatted(texts::MEASURED_PATH_TAKEN, computePathName(menu.defaultPath).c_str()));
}
