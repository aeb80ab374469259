#pragma once

// Throws std::invalid_argument unless lr is finite and positive, also once
// rounded to the float that the kernel and the host path compute with.
void requireUsableLearningRate(double lr);
