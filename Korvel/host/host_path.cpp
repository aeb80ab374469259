// The host path: the kernel's math in float32 on the CPU, spread over the
// worker pool. It is also the reference the kernel is tested against, so each
// stage mirrors one kernel mode.
#include "Korvel/host/host_backend.hpp"
#include "Korvel/host/host_pool.hpp"
#include "Korvel/host/row_loop.hpp"
#include "Korvel/vulkan/kernel_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Neurons are handed out in whole cache lines so no two threads write one line.
constexpr size_t NEURON_GRAIN = 16;
// A forward slice of rows is worth at least this many multiply-adds.
constexpr size_t MIN_WORK_PER_SLICE = 16384;

// What one activation costs against one multiply-add, for sizing the chunks.
constexpr size_t ACTIVATION_COST = 32;
// What a sparse row's column costs: it reads and writes its own cache line,
// which the prefetchers cannot foresee, about as long as 64 floats streamed
// (docs/performance.md).
constexpr size_t SPARSE_COLUMN_COST = 64;

// The kernel's wave (shader.comp) in the same operations: +-4 q (1 - q)
// with q = fract(2 x), the sign flipping at each half period of x.
float wave(float x) {
    const float q = 2.0f * x - std::floor(2.0f * x);
    return (x - std::floor(x) < 0.5f ? 4.0f : -4.0f) * q * (1.0f - q);
}

// The earlier rule's steep tanh keeps its argument where tanh is finite and exact.
constexpr float TANH_CLAMP = 15.0f;

float steepActivation(LearningRule::Steep steep, float x) {
    switch (steep) {
        case LearningRule::Steep::Wave: return wave(x);
        case LearningRule::Steep::Tanh: return std::tanh(std::clamp(x, -TANH_CLAMP, TANH_CLAMP));
        case LearningRule::Steep::Sine: return std::sin(x);
        case LearningRule::Steep::Triangle: return 4.0f * std::fabs(x - std::floor(x) - 0.5f) - 1.0f;
    }
    return x;
}

// A hidden layer's activation: a steep one of gain z or a smooth tanh(gain z).
struct HiddenActivation {
    bool smooth;
    float gain;
    LearningRule::Steep steep;
    float operator()(float z) const { return smooth ? std::tanh(gain * z) : steepActivation(steep, gain * z); }
    // z[0, n) = the activation of z[0, n).
    void apply(float* z, size_t n) const;
};

// 16 floats or ints in GCC's vector extension: one register in the AVX-512
// clone, split into narrower ones by the others, lane by lane the same.
typedef float Lanes __attribute__((vector_size(64)));
typedef int32_t IntLanes __attribute__((vector_size(64)));

// floor of every lane, exactly as std::floor: below 2^23 in magnitude through
// the integers (one down where that rounded up), and any lane already whole
// (above 2^23, a zero of either sign, infinities) or NaN is itself. GCC does
// not vectorise std::floor unless told that no operation traps.
[[gnu::always_inline]] inline void floorLanes(const Lanes& x, Lanes& result) {
    const auto small = (x < 0.0f ? -x : x) < 8388608.0f;
    const Lanes t = __builtin_convertvector(__builtin_convertvector(small ? x : 0.0f, IntLanes), Lanes);
    result = small && t != x ? (t > x ? t - 1.0f : t) : x;
}

// z[0, n) = wave(gain z[0, n)) in the widest vectors the CPU has, with the
// same operations as wave() in every lane.
ROW_LOOP void waveRow(float* __restrict z, float gain, size_t n) {
    size_t j = 0;
    for (; j + 16 <= n; j += 16) {
        Lanes x;
        std::memcpy(&x, z + j, sizeof x);
        x = gain * x;
        const Lanes x2 = 2.0f * x;
        Lanes floorX2, floorX;
        floorLanes(x2, floorX2);
        floorLanes(x, floorX);
        const Lanes q = x2 - floorX2;
        const Lanes sign = x - floorX < 0.5f ? Lanes{} + 4.0f : Lanes{} - 4.0f;
        const Lanes value = sign * q * (1.0f - q);
        std::memcpy(z + j, &value, sizeof value);
    }
    for (; j < n; ++j) z[j] = wave(gain * z[j]);
}

// The kernel's wave is most of the hidden layers; the other activations only
// serve the study tool, one value at a time.
void HiddenActivation::apply(float* z, size_t n) const {
    if (!smooth && steep == LearningRule::Steep::Wave) return waveRow(z, gain, n);
    for (size_t j = 0; j < n; ++j) z[j] = (*this)(z[j]);
}

// Layer l's activation, 1 <= l <= L - 2.
HiddenActivation hiddenActivationOf(const LearningRule& rule, int layer, int numLayers) {
    const bool smooth = layer > numLayers - 2 - rule.smoothLayers;
    return {smooth, smooth ? rule.smoothGain : rule.steepGain, rule.steep};
}

// Transition t's share of the learning rate.
float stepGainOf(const LearningRule& rule, int t, int numLayers) {
    const size_t fromTop = static_cast<size_t>(numLayers - 2 - t);
    return rule.stepGains.at(std::min(fromTop, rule.stepGains.size() - 1));
}

float sigmoid(float z) { return 1.0f / (1.0f + std::exp(-z)); }

// out[0, n) = exp(z - max z) / sum, summed in index order.
void softmaxInPlace(float* out, size_t n) {
    const float top = *std::max_element(out, out + n);
    float sum = 0.0f;
    for (size_t k = 0; k < n; ++k) {
        out[k] = std::exp(out[k] - top);
        sum += out[k];
    }
    for (size_t k = 0; k < n; ++k) out[k] /= sum;
}

// Indices of the non-zero entries of v. A zero activation adds nothing to the
// next layer and changes no weight (the input is mostly zeros while the
// context is short); a zero error term changes no weight and adds nothing to
// the errors below. Every index is written and only the non-zero ones are
// kept, without a branch: the zeros fall in no pattern a predictor follows.
std::vector<uint32_t> nonZeroIndices(const float* v, size_t count) {
    std::vector<uint32_t> indices(count);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        indices[kept] = static_cast<uint32_t>(i);
        kept += v[i] != 0.0f;
    }
    indices.resize(kept);
    return indices;
}

// The row loops below run in the widest vectors the CPU has (ROW_LOOP). They
// multiply and add element by element, and the build never fuses the two, so
// every vector width rounds every element the same.

// z[0, len) += ai * row[0, len)
ROW_LOOP void addScaledRow(float* __restrict z, const float* __restrict row, float ai, size_t len) {
    for (size_t j = 0; j < len; ++j) z[j] += ai * row[j];
}

// z[0, len) += a[0] * rows[0][0, len), then a[1] * rows[1], and so on: one
// pass over z for four rows, each term added in the rows' order.
ROW_LOOP void addFourScaledRows(float* __restrict z, const float* const* rows, const float* a, size_t len) {
    const float* __restrict r0 = rows[0];
    const float* __restrict r1 = rows[1];
    const float* __restrict r2 = rows[2];
    const float* __restrict r3 = rows[3];
    const float a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    for (size_t j = 0; j < len; ++j) z[j] = (((z[j] + a0 * r0[j]) + a1 * r1[j]) + a2 * r2[j]) + a3 * r3[j];
}

// z[0, len) = a * row[0, len)
ROW_LOOP void scaledRow(float* __restrict z, const float* __restrict row, float a, size_t len) {
    for (size_t j = 0; j < len; ++j) z[j] = a * row[j];
}

// row[0, len) -= step * e[0, len)
ROW_LOOP void subtractScaledRow(float* __restrict row, const float* __restrict e, float step, size_t len) {
    for (size_t j = 0; j < len; ++j) row[j] -= step * e[j];
}

// The rules with state of their own over p[0, n), with gradients e[j] * a.
// Momentum: m = momentum m + g, p -= rate m. Adaptive: m and v the running
// first and second moments, p -= rate m / (sqrt(v) + epsilon). sqrt sets no
// errno here (v is never negative), so GCC is told so and vectorises the loop.
ROW_LOOP void momentumRow(float* __restrict p, float* __restrict m, const float* __restrict e, float a, float rate,
                          float momentum, size_t n) {
    for (size_t j = 0; j < n; ++j) {
        m[j] = momentum * m[j] + e[j] * a;
        p[j] -= rate * m[j];
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#define NO_MATH_ERRNO __attribute__((optimize("no-math-errno")))
#else
#define NO_MATH_ERRNO
#endif

ROW_LOOP NO_MATH_ERRNO void adaptiveRow(
    float* __restrict p, float* __restrict m, float* __restrict v, const float* __restrict e, float a, float rate,
    size_t n, const LearningRule& r) {
    const float b1 = r.beta1, b2 = r.beta2, eps = r.epsilon;
    for (size_t j = 0; j < n; ++j) {
        const float g = e[j] * a;
        m[j] = b1 * m[j] + (1.0f - b1) * g;
        v[j] = b2 * v[j] + (1.0f - b2) * (g * g);
        p[j] -= rate * m[j] / (std::sqrt(v[j]) + eps);
    }
}

// sum over j in columns of row[j] * e[j]; the other e[j] are zero.
float sparseDot(const float* row, const float* e, const std::vector<uint32_t>& columns) {
    float sum = 0.0f;
    for (const uint32_t j : columns) sum += row[j] * e[j];
    return sum;
}

// Rows whose error terms are summed together: each row's sum goes over the
// columns in their order, as sparseDot's does, but the rows' additions are
// independent, so the adder works on the next row's instead of waiting out
// each addition's latency.
constexpr size_t DOT_ROWS = 8;

// sums[r] = sparseDot of row r for r < DOT_ROWS, the rows len floats apart,
// when every column takes part (the output layer's errors are never zero):
// the products in wide vectors, the additions in column order.
ROW_LOOP void denseDots(const float* __restrict rows, size_t len, const float* __restrict e, float* __restrict sums) {
    float s[DOT_ROWS] = {};
    for (size_t j = 0; j < len; ++j)
        for (size_t r = 0; r < DOT_ROWS; ++r) s[r] += rows[r * len + j] * e[j];
    std::copy(s, s + DOT_ROWS, sums);
}

// sums[r] = sparseDot of row r for r < count, the rows len floats apart.
void sparseDots(const float* rows, size_t len, const float* e, const std::vector<uint32_t>& columns, size_t count,
                float* sums) {
    if (count < DOT_ROWS) {
        for (size_t r = 0; r < count; ++r) sums[r] = sparseDot(rows + r * len, e, columns);
        return;
    }
    if (columns.size() == len) return denseDots(rows, len, e, sums);
    float s[DOT_ROWS] = {};
    for (const uint32_t j : columns) {
        const float ej = e[j];
        for (size_t r = 0; r < DOT_ROWS; ++r) s[r] += rows[r * len + j] * ej;
    }
    std::copy(s, s + DOT_ROWS, sums);
}

// Whether a row of len columns, of which `columns` have non-zero errors, is
// updated whole: a sparse column costs SPARSE_COLUMN_COST streamed ones, so a
// row with only a few zero errors (the top hidden layer's saturated neurons)
// is cheaper streamed whole than walked column by column.
bool updatedWhole(size_t columns, size_t len) { return columns * SPARSE_COLUMN_COST >= len; }

// row[j] -= step * e[j] for j in columns; the other e[j] are zero. A row
// that is updated whole subtracts step * 0 from the others, which leaves
// them as they were (but for the sign of a zero weight, which no sum or
// activation tells apart), and vectorises.
void sparseSubtractScaled(float* __restrict row, const float* __restrict e, float step,
                          const std::vector<uint32_t>& columns, size_t len) {
    if (updatedWhole(columns.size(), len)) {
        subtractScaledRow(row, e, step, len);
        return;
    }
    for (const uint32_t j : columns) row[j] -= step * e[j];
}

// The partial sums of one slice of rows: slice 0 starts from the biases, any
// other from its first row, which saves clearing it first (the sums only
// differ from 0 + row in the sign of a zero, which no activation or step
// tells apart); a slice without rows is zeros. The rows after the first are
// added four to a pass, which loads and stores each sum once for the four.
class SliceSum {
public:
    SliceSum(float* z, size_t slice, const float* b, size_t len) : z(z), len(len), started(slice == 0) {
        if (started) std::copy(b, b + len, z);
    }
    void add(const float* row, float a) {
        if (!started) {
            scaledRow(z, row, a, len);
            started = true;
            return;
        }
        rows[pending] = row;
        scales[pending] = a;
        if (++pending < ROWS_IN_TURN) return;
        addFourScaledRows(z, rows, scales, len);
        pending = 0;
    }
    void finish() {
        for (size_t k = 0; k < pending; ++k) addScaledRow(z, rows[k], scales[k], len);
        if (!started) std::fill(z, z + len, 0.0f);
    }

private:
    static constexpr size_t ROWS_IN_TURN = 4;
    float* z;
    size_t len;
    bool started;
    size_t pending = 0;
    const float* rows[ROWS_IN_TURN];
    float scales[ROWS_IN_TURN];
};

}  // namespace

// Every pass writes all of the scratch it reads, so it starts as zeros.
HostBackend::HostBackend(NetworkParameters& params, unsigned threads)
    : params(params), hostPool(threads == 0 ? std::make_unique<HostPool>() : std::make_unique<HostPool>(threads)),
      h_outputs(params.activationCount(), 0.0f), h_errors(params.activationCount(), 0.0f) {
    // Rounded up to whole cache lines so that no two slices write one line.
    const auto widest = static_cast<size_t>(*std::max_element(params.sizes.begin() + 1, params.sizes.end()));
    partialStride = (widest + 15) / 16 * 16;
    forwardPartials.assign(FORWARD_PARTIAL_BLOCKS * partialStride, 0.0f);
}

HostBackend::~HostBackend() = default;

unsigned HostBackend::threadCount() const { return hostPool->threadCount(); }

std::vector<double> HostBackend::forward(const std::vector<double>& input) {
    const HostPool::Burst burst(*hostPool);
    forwardCPU(input);
    const float* out = h_outputs.data() + params.oOff.back();  // sizes[L-1] floats
    return std::vector<double>(out, out + params.sizes.back());
}

// One step: forward, output error, then from the top transition down the
// backward pass through a transition fused with its update (the error of the
// lower layer needs the weights before they change, so each row is read for the
// error first and then updated), down to the lowest transition that learns.
double HostBackend::train(const std::vector<double>& input, const std::vector<double>& target, double lr) {
    const HostPool::Burst burst(*hostPool);
    forwardCPU(input);
    const double loss = outputLoss(h_outputs.data() + params.oOff.back(), target);
    outputErrorCPU(target);
    const int lowest = lowestLearningTransition(params.numLayers, rule.learningTransitions);
    ++ruleSteps;
    for (int t = params.numLayers - 2; t >= lowest; --t) backwardAndUpdateCPU(t, static_cast<float>(lr), t > lowest);
    return loss;
}

// Moments start at zero with the rule.
void HostBackend::setLearningRule(const LearningRule& newRule) {
    rule = newRule;
    ruleSteps = 0;
    const bool stateful = rule.update != LearningRule::Update::Plain;
    firstMomentW.assign(stateful ? params.h_weights.size() : 0, 0.0f);
    firstMomentB.assign(stateful ? params.h_biases.size() : 0, 0.0f);
    secondMomentW.assign(stateful ? params.h_weights.size() : 0, 0.0f);
    secondMomentB.assign(stateful ? params.h_biases.size() : 0, 0.0f);
}

// z_j = b_j + sum_i w_ij a_i, then the hidden layers' wave or the
// output layer's sigmoid. w is (prev, next) row-major from wOff[t], so a
// transition is summed in slices of whole rows, each into its own partial
// sums (slice 0 starting from the biases), and the slices' sums are added
// column by column, in slice order. The wave turns any change of
// summation order into other parameters after training, so the slices are
// cut by the work alone; threads only share them out. A slice of transition t
// first finishes the activations of its own rows from transition t - 1's
// sums: one loop per transition, and the rows it then streams are its own.
void HostBackend::forwardCPU(const std::vector<double>& input) {
    std::transform(input.begin(), input.end(), h_outputs.begin(), [](double v) { return static_cast<float>(v); });
    TransitionSums sums = sumInputTransitionCPU();
    for (int t = 1; t + 1 < params.numLayers; ++t) sums = finishAndSumTransitionCPU(t, sums);
    finishOutputLayerCPU(sums);
}

float* HostBackend::partialsOf(int t) {
    return forwardPartials.data() + static_cast<size_t>(t % 2) * MAX_FORWARD_SLICES * partialStride;
}

// Slices of `rows` rows of `nextSize` columns: fixed by the work alone.
static size_t sliceCount(size_t rows, size_t nextSize) {
    return std::clamp<size_t>(rows * nextSize / MIN_WORK_PER_SLICE, 1,
                              std::clamp<size_t>(rows, 1, HostBackend::MAX_FORWARD_SLICES));
}

// z[j] for j in [begin, end): column j summed over `slices` slices of partial
// sums in slice order, a slice's stretch of columns at a time, which streams
// each slice's columns instead of striding across the slices for every one.
// One call for all the slices: a stretch is a few vectors, less than a call
// of a row loop costs.
ROW_LOOP static void columnSums(const float* __restrict partials, size_t slices, size_t stride, size_t begin, size_t end,
                                float* __restrict z) {
    std::copy(partials + begin, partials + end, z + begin);
    for (size_t s = 1; s < slices; ++s) {
        const float* __restrict p = partials + s * stride;
        for (size_t j = begin; j < end; ++j) z[j] += p[j];
    }
}

// The input is mostly zeros while the context is short: only its non-zero
// rows are summed, in slices of that list.
HostBackend::TransitionSums HostBackend::sumInputTransitionCPU() {
    const size_t nextSize = static_cast<size_t>(params.sizes[1]);
    const float* in = h_outputs.data() + params.oOff[0];
    const float* w = params.h_weights.data() + params.wOff[0];
    const float* b = params.h_biases.data() + params.bOff[0];
    float* partials = partialsOf(0);
    const std::vector<uint32_t> rows = nonZeroIndices(in, static_cast<size_t>(params.sizes[0]));
    const size_t slices = sliceCount(rows.size(), nextSize);
    hostPool->parallelFor(slices, 1, rows.size() * nextSize / slices, [&](unsigned, size_t s0, size_t s1) {
        for (size_t s = s0; s < s1; ++s) {
            SliceSum z(partials + s * partialStride, s, b, nextSize);
            const size_t r1 = (s + 1) * rows.size() / slices;
            for (size_t r = s * rows.size() / slices; r < r1; ++r) z.add(w + rows[r] * nextSize, in[rows[r]]);
            z.finish();
        }
    });
    return {slices, partials};
}

// Transition t >= 1: slice s takes the rows [r0, r1) of layer t, finishes
// their activations from `below`, and sums the non-zero ones.
HostBackend::TransitionSums HostBackend::finishAndSumTransitionCPU(int t, TransitionSums below) {
    const size_t prevSize = static_cast<size_t>(params.sizes[t]);
    const size_t nextSize = static_cast<size_t>(params.sizes[t + 1]);
    float* prevA = h_outputs.data() + params.oOff[t];
    const float* w = params.h_weights.data() + params.wOff[t];
    const float* b = params.h_biases.data() + params.bOff[t];
    float* partials = partialsOf(t);
    const size_t slices = sliceCount(prevSize, nextSize);
    const size_t workPerSlice = prevSize * (nextSize + below.slices + ACTIVATION_COST) / slices;
    const HiddenActivation activation = hiddenActivationOf(rule, t, params.numLayers);
    hostPool->parallelFor(slices, 1, workPerSlice, [&](unsigned, size_t s0, size_t s1) {
        for (size_t s = s0; s < s1; ++s) {
            const size_t r0 = s * prevSize / slices, r1 = (s + 1) * prevSize / slices;
            columnSums(below.partials, below.slices, partialStride, r0, r1, prevA);
            activation.apply(prevA + r0, r1 - r0);
            SliceSum z(partials + s * partialStride, s, b, nextSize);
            for (size_t r = r0; r < r1; ++r)
                if (prevA[r] != 0.0f) z.add(w + r * nextSize, prevA[r]);
            z.finish();
        }
    });
    return {slices, partials};
}

void HostBackend::finishOutputLayerCPU(TransitionSums last) {
    const size_t outSize = static_cast<size_t>(params.sizes.back());
    float* out = h_outputs.data() + params.oOff.back();
    hostPool->parallelFor(outSize, NEURON_GRAIN, last.slices + ACTIVATION_COST, [&](unsigned, size_t j0, size_t j1) {
        columnSums(last.partials, last.slices, partialStride, j0, j1, out);
        if (rule.output == LearningRule::Output::Sigmoid)
            for (size_t j = j0; j < j1; ++j) out[j] = sigmoid(out[j]);
    });
    if (rule.output == LearningRule::Output::Softmax) softmaxInPlace(out, outSize);
}

// e_k = a_k - target_k over the output layer: the gradient of the cross-entropy
// of either output, a sigmoid per output or a softmax over them.
void HostBackend::outputErrorCPU(const std::vector<double>& target) {
    const float* out = h_outputs.data() + params.oOff.back();
    float* e = h_errors.data() + params.oOff.back();
    for (size_t k = 0; k < target.size(); ++k) e[k] = out[k] - static_cast<float>(target[k]);
    if (rule.rightScale == 1.0f) return;
    const size_t top = static_cast<size_t>(std::max_element(out, out + target.size()) - out);
    if (target[top] > 0.5)
        for (size_t k = 0; k < target.size(); ++k) e[k] *= rule.rightScale;
}

// Backward through transition t (t >= 1, when passDown): e_i = (sum_j w_ij e_j)
// * (1 - a_i^2) with the weights before the update; then the update
// w_ij -= rate * e_j * a_i and b_j -= rate * e_j. Only the columns with
// e_j != 0 take part, and a saturated neuron of layer t (1 - a^2 is exactly 0
// in float) gets a zero whatever its dot product. Transition 0 only updates:
// the input layer has no error terms, and only the rows of its non-zero inputs
// change, so only those are handed out (they are a short stretch while the
// context is short, which one chunk would hold).
void HostBackend::backwardAndUpdateCPU(int t, float lr, bool passDown) {
    const float rate = stepGainOf(rule, t, params.numLayers) * lr;
    const size_t prevSize = static_cast<size_t>(params.sizes[t]);
    const size_t nextSize = static_cast<size_t>(params.sizes[t + 1]);
    const float* prevA = h_outputs.data() + params.oOff[t];
    float* prevE = h_errors.data() + params.oOff[t];
    const float* nextE = h_errors.data() + params.oOff[t + 1];
    float* w = params.h_weights.data() + params.wOff[t];
    const std::vector<uint32_t> columns = nonZeroIndices(nextE, nextSize);
    const bool plain = rule.update == LearningRule::Update::Plain;
    const float stateRate = statefulRate(rate);
    const auto update = [&](size_t i) {
        if (!plain) return statefulUpdate(params.wOff[t] + i * nextSize, false, nextE, prevA[i], stateRate, nextSize);
        const float step = rate * prevA[i];
        if (step != 0.0f) sparseSubtractScaled(w + i * nextSize, nextE, step, columns, nextSize);
    };
    const size_t workPerRow =
        plain && !updatedWhole(columns.size(), nextSize) ? SPARSE_COLUMN_COST * columns.size() : nextSize;
    // Rows [k0, k1) of `count` rows, by the forward pass's slices of them: a
    // slice's rows go to the thread that summed them, which finds them in its caches.
    const auto bySlices = [&](size_t count, const auto& rows) {
        const size_t slices = sliceCount(count, nextSize);
        hostPool->parallelFor(slices, 1, workPerRow * count / slices, [&](unsigned, size_t s0, size_t s1) {
            rows(s0 * count / slices, s1 * count / slices);
        });
    };
    // The error terms of rows [i, i + count), count <= DOT_ROWS.
    const auto passErrorsDown = [&](size_t i, size_t count) {
        float dots[DOT_ROWS];
        sparseDots(w + i * nextSize, nextSize, nextE, columns, count, dots);
        for (size_t r = 0; r < count; ++r) {
            const float slope = 1.0f - prevA[i + r] * prevA[i + r];
            prevE[i + r] = slope == 0.0f ? 0.0f : dots[r] * slope;
        }
    };
    if (t == 0 && plain) {
        const std::vector<uint32_t> rows = nonZeroIndices(prevA, prevSize);
        bySlices(rows.size(), [&](size_t k0, size_t k1) {
            for (size_t k = k0; k < k1; ++k) update(rows[k]);
        });
    } else {
        bySlices(prevSize, [&](size_t i0, size_t i1) {
            for (size_t i = i0; i < i1; i += DOT_ROWS) {
                const size_t count = std::min(DOT_ROWS, i1 - i);
                if (passDown && t > 0) passErrorsDown(i, count);
                for (size_t k = i; k < i + count; ++k) update(k);
            }
        });
    }
    if (!plain) return statefulUpdate(params.bOff[t], true, nextE, 1.0f, stateRate, nextSize);
    float* b = params.h_biases.data() + params.bOff[t];
    for (size_t j = 0; j < nextSize; ++j) b[j] -= rate * nextE[j];
}

// ---- rules with state of their own (for the study tool) --------------------

// The adaptive rule's bias correction folded into the rate: its moments start
// at zero, so the first steps' means are too small by these factors.
float HostBackend::statefulRate(float rate) const {
    if (rule.update != LearningRule::Update::Adaptive) return rate;
    const double k = static_cast<double>(ruleSteps);
    const double c1 = 1.0 - std::pow(static_cast<double>(rule.beta1), k);
    const double c2 = 1.0 - std::pow(static_cast<double>(rule.beta2), k);
    return static_cast<float>(rate * std::sqrt(c2) / c1);
}

// Weights (or biases) [at, at + n) with gradients e[j] * a.
void HostBackend::statefulUpdate(size_t at, bool biases, const float* e, float a, float rate, size_t n) {
    float* p = (biases ? params.h_biases : params.h_weights).data() + at;
    float* m = (biases ? firstMomentB : firstMomentW).data() + at;
    float* v = (biases ? secondMomentB : secondMomentW).data() + at;
    if (rule.update == LearningRule::Update::Momentum) momentumRow(p, m, e, a, rate, rule.momentum, n);
    else adaptiveRow(p, m, v, e, a, rate, n, rule);
}
