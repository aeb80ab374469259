#include "studio/training/device_controls.hpp"

#include "studio/training/device_menu.hpp"
#include "studio/training/path_choice.hpp"
#include "studio/shell/status_line.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <imgui.h>

#include <algorithm>

namespace {

bool sameDevices(const std::vector<ComputeDevice>& a, const std::vector<ComputeDevice>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ComputeDevice& x, const ComputeDevice& y) {
        return x.index == y.index && x.name == y.name && x.type == y.type;
    });
}

// The path's name and what the start-up timing found there.
std::string pathSpeedLabel(int path) {
    const DeviceMenu& menu = ui.deviceMenu;
    std::string label = computePathName(path);
    if (const PathSpeed* speed = menu.timing ? speedOf(*menu.timing, path) : nullptr)
        label += formatted(texts::PATH_SPEED, speed->stepsPerSecond);
    else if (menu.timing && std::any_of(menu.timing->speeds.begin(), menu.timing->speeds.end(),
                                        [&](const PathSpeed& s) { return s.path == path; }))
        label += texts::PATH_DID_NOT_COME_UP;
    else if (pathTimingUnderWay() && (path == HOST_PATH || (!menu.devices.empty() &&
                                                           path == static_cast<int>(menu.devices.front().index))))
        label += texts::PATH_MEASURING;
    return label;
}

// A label clipped by the combo's width shows whole when hovered.
void tooltipWhenHovered(const std::string& label) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label.c_str());
}

// One entry of the combo; `chosen` becomes its path when it is clicked.
void offerPath(int path, int current, int& chosen) {
    std::string label = pathSpeedLabel(path);
    if (path == ui.deviceMenu.defaultPath) label += texts::DEFAULT_PATH;
    // Two devices of one model have one label, so the path tells the entries apart.
    ImGui::PushID(path);
    if (ImGui::Selectable(label.c_str(), path == current, ImGuiSelectableFlags_None, ImVec2(0.0f, 0.0f)))
        chosen = path;
    tooltipWhenHovered(label);
    if (path == current) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
}

// A device may have come or gone since the last look: the list is taken again
// when the combo opens, and a changed one is timed again.
void relistWhenOpened(const Embedder& emb) {
    std::vector<ComputeDevice> devices = listComputeDevices();
    if (sameDevices(devices, ui.deviceMenu.devices)) return;
    ui.deviceMenu.devices = std::move(devices);
    ui.deviceMenu.timing.reset();
    retimeComputePaths(emb);
}

// The path clicked in the combo this frame; `current` when none was.
int drawPathCombo(const Embedder* emb, int current) {
    int chosen = current;
    const std::string preview = pathSpeedLabel(current);
    const bool wasOpen = ImGui::IsPopupOpen(texts::PATH_COMBO);
    // The label keeps its place at the right; the rest of the row is the combo's.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextItemWidth(-(ImGui::CalcTextSize(texts::PATH_COMBO).x + style.ItemInnerSpacing.x));
    const bool open = ImGui::BeginCombo(texts::PATH_COMBO, preview.c_str(), ImGuiComboFlags_None);
    if (!open) {
        tooltipWhenHovered(preview + "\n" + texts::PATH_COMBO_HINT);
        return chosen;
    }
    if (!wasOpen && emb) relistWhenOpened(*emb);
    for (const ComputeDevice& device : ui.deviceMenu.devices) offerPath(static_cast<int>(device.index), current, chosen);
    offerPath(HOST_PATH, current, chosen);
    ImGui::EndCombo();
    return chosen;
}

void switchComputePath(NeuralNetwork& nn, int path) {
    const std::optional<Failure> failure = nn.switchPath(path);
    const std::string label = computePathName(path);
    if (!failure) setStatusLine(texts::PATH_SWITCHED + label);
    else {
        reportFailure(*failure);
        std::string reason = failureReason(*failure);
        if (reason == texts::SYS_OTHER) reason = texts::DEVICE_DID_NOT_COME_UP;
        setStatusLine(texts::PATH_SWITCH_FAILED + label + texts::PATH_SWITCH_FAILED_BECAUSE + reason);
    }
}

}  // namespace

void drawDeviceControls(NeuralNetwork& nn, const Embedder* emb) {
    listComputePaths(nn);
    const int current = nn.currentPath();
    // A switch moves the parameters, which a run is changing.
    const bool training = ui.isTraining;
    ImGui::BeginDisabled(training);
    const int chosen = drawPathCombo(emb, current);
    ImGui::EndDisabled();
    if (chosen != current && !training) {
        ui.deviceMenu.chosenByHand = true;
        switchComputePath(nn, chosen);
    }
}
