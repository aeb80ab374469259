/*
 * Defines the shared interface state and copies its progress record under a mutex.
 */
#include "studio/ui_state.hpp"

constinit UIState ui;

void storeStatus(const TrainStatus& status) {
    std::lock_guard lock(ui.statusMutex);
    ui.lastStatus = status;
}

TrainStatus currentStatus() {
    std::lock_guard lock(ui.statusMutex);
    return ui.lastStatus;
}
