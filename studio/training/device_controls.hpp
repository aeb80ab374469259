#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"

// Part of the "Обучение" tab: one combo of every usable Vulkan device and the
// host path, each with the speed the start-up timing measured, showing the
// path in use and moving the network to the one clicked. The combo is
// disabled while a run goes on; the outcome of a switch goes to the status
// line. With emb, opening the combo lists the devices again and times a
// changed list anew.
void drawDeviceControls(NeuralNetwork& nn, const Embedder* emb = nullptr);
