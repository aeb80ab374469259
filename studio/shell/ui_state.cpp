/*
 * Defines the shared UIState object and its accessors: the training status passes through
 * statusMutex, copied whole each way, while the other fields here are touched without a lock.
 */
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

void clearRunFigures() {
    storeStatus(TrainStatus{});
    ui.run.shown.loss = LossPlot{};
    ui.run.shown.course.clear();
}

void setStatusLine(std::string text) { ui.statusLine = std::move(text); }

const std::string& currentStatusLine() { return ui.statusLine; }
