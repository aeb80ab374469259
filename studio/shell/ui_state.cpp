#include "studio/shell/ui_state.hpp"

#include <utility>

constinit UIState ui;

void storeStatus(const TrainStatus& status) {
    std::lock_guard lock(ui.statusMutex);
    ui.lastStatus = status;
}

TrainStatus currentStatus() {
    std::lock_guard lock(ui.statusMutex);
    return ui.lastStatus;
}

void storeProgress(const TrainStatus& status, int64_t stepsDone) {
    std::lock_guard lock(ui.statusMutex);
    ui.lastStatus = status;
    ui.lossCurve.add(status, stepsDone);
}

void restartLossCurve(int64_t stepsPerEpoch) {
    std::lock_guard lock(ui.statusMutex);
    ui.lossCurve.restart(stepsPerEpoch);
}

void endRunFigures() {
    std::lock_guard lock(ui.statusMutex);
    ui.lastStatus.eta = 0.0;
}

void clearRunFigures() {
    std::lock_guard lock(ui.statusMutex);
    ui.lastStatus = TrainStatus{};
    ui.lossCurve.restart(0);
}

LossPlot currentLossPlot() {
    std::lock_guard lock(ui.statusMutex);
    return ui.lossCurve.plot();
}

void setStatusLine(std::string text) {
    std::lock_guard lock(ui.statusMutex);
    ui.statusLine = std::move(text);
}

std::string currentStatusLine() {
    std::lock_guard lock(ui.statusMutex);
    return ui.statusLine;
}
