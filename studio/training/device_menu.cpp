#include "studio/training/device_menu.hpp"

#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <algorithm>

namespace {

const char* deviceKind(DeviceKind type) {
    switch (type) {
        case DeviceKind::DiscreteGpu: return texts::DISCRETE_GPU;
        case DeviceKind::IntegratedGpu: return texts::INTEGRATED_GPU;
        case DeviceKind::VirtualGpu: return texts::VIRTUAL_GPU;
        case DeviceKind::Cpu: return texts::CPU_DEVICE;
        default: return texts::OTHER_DEVICE;
    }
}

}  // namespace

void listComputePaths(const NeuralNetwork& nn) {
    DeviceMenu& menu = ui.deviceMenu;
    if (menu.listed) return;
    menu.devices = listComputeDevices();
    if (!menu.timing) menu.defaultPath = defaultComputePath(menu.devices);
    // Off the host path this starts a pool just to ask it, so it is asked once.
    menu.hostThreads = nn.hostThreadCount();
    menu.listed = true;
}

std::string computePathName(int path) {
    const DeviceMenu& menu = ui.deviceMenu;
    if (path == HOST_PATH) return texts::HOST_PATH_THREADS + std::to_string(menu.hostThreads);
    const auto device = std::find_if(menu.devices.begin(), menu.devices.end(),
                                     [&](const ComputeDevice& d) { return static_cast<int>(d.index) == path; });
    // A device asked for by index need not be among the usable ones listed.
    if (device == menu.devices.end()) return "Vulkan " + std::to_string(path);
    return device->name + " — " + deviceKind(device->type);
}
