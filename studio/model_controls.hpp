#pragma once

#include "Korvel/core.hpp"

// The "Модель" file field with save, load and "new model" (back to the
// start-up weights). Each click says in the status line what it did; all three
// are refused while a run is under way, which has the network to itself.
void drawModelControls(NeuralNetwork& nn);
