/*
 * Draws one loss series as a small logarithmic plot. drawLossPlot reserves the area, gets the
 * range from lossScale, then layers grid, points, trend, labels and hover mark on the window's
 * draw list. Heights go through heightOnScale with that one range, so the layers line up. Values
 * that are not positive and finite cannot be placed on a log scale: they are left out of the range
 * and the averages, and sit at the bottom as points.
 */
#include "studio/widgets/loss_plot.hpp"

#include "studio/shell/status_text.hpp"
#include "studio/shell/texts.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float PLOT_HEIGHT = 60.0f;

// The trend line averages a window of this share of the points.
constexpr size_t SMOOTHING_PARTS = 32;

bool plottable(double value) { return std::isfinite(value) && value > 0.0; }

// Faint lines at the powers of ten inside the range.
void drawDecades(ImDrawList* list, const LossScale& scale, ImVec2 min, ImVec2 max) {
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Border);
    // Starts at the first power of ten not below the range: 0.003 to 0.5 gives lines at 0.01 and
    // 0.1. scale.low must be above zero, since a decade of 0 stays 0 when multiplied and the loop
    // would never end; drawLossPlot returns on an empty scale before coming here.
    for (double decade = std::pow(10.0, std::ceil(std::log10(scale.low))); decade <= scale.high; decade *= 10.0) {
        const float y = max.y - heightOnScale(scale, decade) * (max.y - min.y);
        list->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), colour);
    }
}

ImVec2 pointPosition(const LossScale& scale, const std::vector<float>& values, size_t i, ImVec2 min, ImVec2 max) {
    // A single point is centred, which also avoids dividing by size() - 1 = 0.
    const float x = values.size() < 2 ? (min.x + max.x) / 2.0f
                                      : min.x + (max.x - min.x) * static_cast<float>(i) /
                                                    static_cast<float>(values.size() - 1);
    return ImVec2(x, max.y - heightOnScale(scale, values[i]) * (max.y - min.y));
}

void drawLine(ImDrawList* list, const LossScale& scale, const std::vector<float>& values, ImVec2 min, ImVec2 max,
              ImU32 colour) {
    std::vector<ImVec2> points;
    points.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) points.push_back(pointPosition(scale, values, i, min, max));
    if (points.size() == 1) list->AddCircleFilled(points[0], 2.0f, colour);
    else list->AddPolyline(points.data(), static_cast<int>(points.size()), colour, 0, 1.0f);
}

// The range at the left edge, the last value at the top right.
void drawLabels(ImDrawList* list, const LossScale& scale, float last, ImVec2 min, ImVec2 max) {
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const float line = ImGui::GetTextLineHeight();
    list->AddText(ImVec2(min.x + pad.x, min.y + 1.0f), colour, formatLoss(scale.high).c_str());
    list->AddText(ImVec2(min.x + pad.x, max.y - line - 1.0f), colour, formatLoss(scale.low).c_str());
    const std::string lastText = formatted(texts::LOSS_LAST, formatLoss(last).c_str());
    const float width = ImGui::CalcTextSize(lastText.c_str()).x;
    list->AddText(ImVec2(max.x - pad.x - width, min.y + 1.0f), colour, lastText.c_str());
}

void showHovered(ImDrawList* list, const LossScale& scale, const std::vector<float>& values,
                 const std::vector<int64_t>& ends, const char* xName, ImVec2 min, ImVec2 max) {
    const float fraction = (ImGui::GetIO().MousePos.x - min.x) / std::max(max.x - min.x, 1.0f);
    const size_t i = pointAt(values.size(), fraction);
    list->AddCircleFilled(pointPosition(scale, values, i, min, max), 3.0f, ImGui::GetColorU32(ImGuiCol_PlotLinesHovered));
    // A point without an entry in ends is named by its own number, counted from 1.
    const long long x = i < ends.size() ? static_cast<long long>(ends[i]) : static_cast<long long>(i + 1);
    ImGui::SetTooltip(texts::LOSS_HOVERED, xName, x, formatLoss(values[i]).c_str());
}

}  // namespace

LossScale lossScale(const std::vector<float>& values) {
    LossScale scale;
    for (const float v : values) {
        if (!plottable(v)) continue;
        // low is set first: empty() looks at high, so setting high earlier would make the first
        // low min(0, v) = 0.
        scale.low = scale.empty() ? v : std::min<double>(scale.low, v);
        scale.high = scale.empty() ? v : std::max<double>(scale.high, v);
    }
    // A flat series would have no span: a constant 0.5 gets the range 0.25 to 1, which puts its
    // line at mid-height.
    if (!scale.empty() && scale.high <= scale.low * 1.01) {
        scale.low /= 2.0;
        scale.high *= 2.0;
    }
    return scale;
}

float heightOnScale(const LossScale& scale, double value) {
    if (scale.empty() || !plottable(value)) return 0.0f;
    // Height follows ratios, not differences: in a range of 0.01 to 1, the value 0.1 lands at (-1
    // + 2) / 2 = 0.5.
    const double span = std::log10(scale.high) - std::log10(scale.low);
    const double h = span > 0.0 ? (std::log10(value) - std::log10(scale.low)) / span : 0.5;
    return static_cast<float>(std::clamp(h, 0.0, 1.0));
}

std::string formatLoss(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

std::vector<float> smoothedOnLogScale(const std::vector<float>& values, size_t window) {
    std::vector<float> smoothed(values.size());
    const size_t half = window / 2;
    for (size_t i = 0; i < values.size(); ++i) {
        // The guard keeps the unsigned subtraction from wrapping. The window is cut short at the
        // ends: with window 4, point 0 averages points 0 to 2, while point 10 averages 8 to 12.
        const size_t from = i > half ? i - half : 0;
        const size_t to = std::min(values.size(), i + half + 1);
        double sum = 0.0;
        size_t count = 0;
        for (size_t k = from; k < to; ++k) {
            if (!plottable(values[k])) continue;
            sum += std::log(values[k]);
            ++count;
        }
        smoothed[i] = count > 0 ? static_cast<float>(std::exp(sum / static_cast<double>(count))) : values[i];
    }
    return smoothed;
}

size_t pointAt(size_t count, float fraction) {
    // Also keeps count - 1 from wrapping when there are no points; the 0 returned then is not a
    // valid index.
    if (count < 2) return 0;
    const float at = std::clamp(fraction, 0.0f, 1.0f) * static_cast<float>(count - 1);
    return std::min(static_cast<size_t>(std::lround(at)), count - 1);
}

void drawLossPlot(const char* title, const char* id, const std::vector<float>& values,
                  const std::vector<int64_t>& ends, const char* xName) {
    ImGui::TextUnformatted(title);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", texts::LOSS_SCALE_HINT);
    // A plot takes no -1 for "the full width", unlike a button.
    const ImVec2 size(ImGui::GetContentRegionAvail().x, PLOT_HEIGHT);
    // Reserves the space and makes it hoverable. It must stay the last item until the hover test
    // at the end, which asks about the last item; drawing on the list adds none.
    ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), size.y));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_FrameBg), ImGui::GetStyle().FrameRounding);
    const LossScale scale = lossScale(values);
    if (scale.empty()) return;
    drawDecades(list, scale, min, max);
    // The points faint, their trend over them: a step mean's noise spans a decade.
    drawLine(list, scale, values, min, max, ImGui::GetColorU32(ImGuiCol_PlotLines, 0.45f));
    // The trend needs at least 64 points, so its window is never below 2.
    if (values.size() >= 2 * SMOOTHING_PARTS)
        drawLine(list, scale, smoothedOnLogScale(values, values.size() / SMOOTHING_PARTS), min, max,
                 ImGui::GetColorU32(ImGuiCol_PlotLinesHovered));
    drawLabels(list, scale, values.back(), min, max);
    if (ImGui::IsItemHovered()) showHovered(list, scale, values, ends, xName, min, max);
}
