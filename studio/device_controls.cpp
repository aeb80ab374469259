#include "studio/device_controls.hpp"

#include "studio/texts.hpp"
#include "studio/ui_state.hpp"

#include <imgui.h>

#include <algorithm>

namespace {

void listComputePaths(const NeuralNetwork& nn) {
    DeviceMenu& menu = ui.deviceMenu;
    menu.devices = listComputeDevices();
    menu.defaultPath = defaultComputePath(menu.devices);
    // Off the host path this starts a pool just to ask it, so it is asked once.
    menu.hostThreads = nn.hostThreadCount();
    menu.listed = true;
}

const char* deviceKind(vk::PhysicalDeviceType type) {
    switch (type) {
        case vk::PhysicalDeviceType::eDiscreteGpu: return texts::DISCRETE_GPU;
        case vk::PhysicalDeviceType::eIntegratedGpu: return texts::INTEGRATED_GPU;
        case vk::PhysicalDeviceType::eVirtualGpu: return texts::VIRTUAL_GPU;
        case vk::PhysicalDeviceType::eCpu: return texts::CPU_DEVICE;
        default: return texts::OTHER_DEVICE;
    }
}

// A device's name and kind, or the host path with its thread count.
std::string computePathLabel(const NeuralNetwork& nn, int path) {
    if (!ui.deviceMenu.listed) listComputePaths(nn);
    const DeviceMenu& menu = ui.deviceMenu;
    if (path == HOST_PATH) return texts::HOST_PATH_THREADS + std::to_string(menu.hostThreads);
    const auto device = std::find_if(menu.devices.begin(), menu.devices.end(),
                                     [&](const ComputeDevice& d) { return static_cast<int>(d.index) == path; });
    // A device asked for by index need not be among the usable ones listed.
    if (device == menu.devices.end()) return "Vulkan " + std::to_string(path);
    return device->name + " — " + deviceKind(device->type);
}

// One entry of the combo; `chosen` becomes its path when it is clicked.
void offerPath(const NeuralNetwork& nn, int path, int current, int& chosen) {
    std::string label = computePathLabel(nn, path);
    if (path == ui.deviceMenu.defaultPath) label += texts::DEFAULT_PATH;
    // Two devices of one model have one label, so the path tells the entries apart.
    ImGui::PushID(path);
    if (ImGui::Selectable(label.c_str(), path == current, ImGuiSelectableFlags_None, ImVec2(0.0f, 0.0f)))
        chosen = path;
    if (path == current) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
}

// The path clicked in the combo this frame; `current` when none was.
int drawPathCombo(const NeuralNetwork& nn, int current) {
    int chosen = current;
    if (!ImGui::BeginCombo(texts::PATH_COMBO, computePathLabel(nn, current).c_str(), ImGuiComboFlags_None))
        return chosen;
    for (const ComputeDevice& device : ui.deviceMenu.devices) offerPath(nn, static_cast<int>(device.index), current, chosen);
    offerPath(nn, HOST_PATH, current, chosen);
    ImGui::EndCombo();
    return chosen;
}

void switchComputePath(NeuralNetwork& nn, int path) {
    const std::string failure = nn.switchPath(path);
    const std::string label = computePathLabel(nn, path);
    if (failure.empty()) setStatusLine(texts::PATH_SWITCHED + label);
    else setStatusLine(texts::PATH_SWITCH_FAILED + label + texts::PATH_SWITCH_FAILED_BECAUSE + failure);
}

}  // namespace

void drawDeviceControls(NeuralNetwork& nn) {
    const int current = nn.currentPath();
    ImGui::TextUnformatted((texts::PATH_IN_USE + computePathLabel(nn, current)).c_str());
    // A switch moves the parameters, which a run is changing.
    const bool training = ui.isTraining;
    ImGui::BeginDisabled(training);
    const int chosen = drawPathCombo(nn, current);
    ImGui::EndDisabled();
    if (chosen != current && !training) switchComputePath(nn, chosen);
}
