#pragma once

#include "Korvel/core.hpp"

#include <string>

// The compute paths the device menu offers and their names, shared by the
// combo that shows them and the choice of the measured default.

// Lists the usable devices into the menu, once, with the host path's threads.
void listComputePaths(const NeuralNetwork& nn);
// A device's name and kind, or the host path with its thread count.
std::string computePathName(int path);
