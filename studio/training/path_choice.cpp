#include "studio/training/path_choice.hpp"

#include "studio/training/device_menu.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <cstdio>
#include <optional>

void retimeComputePaths(const Embedder& emb) {
    DeviceMenu& menu = ui.deviceMenu;
    if (menu.timer) menu.timer->start(STUDIO_LAYERS, STUDIO_LAYER_COUNT, menu.devices, emb, menu.wakeFrameLoop);
}

bool pathTimingUnderWay() { return ui.deviceMenu.timer && ui.deviceMenu.timer->underWay(); }

void waitForPathTiming() {
    if (ui.deviceMenu.timer) ui.deviceMenu.timer->wait();
}

void adoptPathTiming(NeuralNetwork& nn) {
    PathTimer* timer = ui.deviceMenu.timer;
    if (std::optional<PathTiming> timing = timer ? timer->take() : std::nullopt) adoptPathTiming(nn, *timing);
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
