#pragma once

#include "Korvel/core.hpp"

// Part of the "Обучение" tab: the line naming the path the network computes
// on, and a combo of every usable Vulkan device and the host path that moves
// the network there. The combo is disabled while a run goes on; the outcome
// of a switch goes to the status line.
void drawDeviceControls(NeuralNetwork& nn);
