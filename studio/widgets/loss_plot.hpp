#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The training tab's loss plots. A run's loss falls over several decades, so
// the scale is logarithmic, and each plot writes its range and last value on
// itself; hovering a point names its step (or epoch) and value.

// The plotted range: the smallest and largest positive finite value, widened
// when they are one value, so the line never sits on an edge. {0, 0} when
// there is no such value.
struct LossScale {
    double low = 0.0;
    double high = 0.0;
    bool empty() const { return !(high > 0.0); }
};
LossScale lossScale(const std::vector<float>& values);
// 0 at the bottom of the plot to 1 at its top, on the log scale; a value
// outside the range (or not positive) sits at its edge.
float heightOnScale(const LossScale& scale, double value);
// Three significant digits: 0.499, 5.3e-05.
std::string formatLoss(double value);
// The geometric mean of each point's window (`window` points around it, the
// ones that are not positive left out), the trend a log scale shows.
std::vector<float> smoothedOnLogScale(const std::vector<float>& values, size_t window);
// The point under a fraction 0..1 of the plot's width, of `count` points.
size_t pointAt(size_t count, float fraction);

// The title line, then a plot over the full width. ends[i] is the step (or
// epoch) at which point i ends; xName names it in the hover text.
void drawLossPlot(const char* title, const char* id, const std::vector<float>& values,
                  const std::vector<int64_t>& ends, const char* xName);
