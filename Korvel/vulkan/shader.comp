#version 450
// The network's one compute kernel: forward transition into a steep hidden
// layer (mode 0), into the smooth top hidden layer (mode 5) or into the output
// layer (mode 4), output error (mode 1), backward transition (mode 2) and
// update of the transition into the top hidden layer (mode 3) or into the
// output layer (mode 6). The gains, the group size and the mode numbers come from
// kernel_math.h, which the C++ passes include too.
//
// The math. The hidden layers below the top one are a periodic wave of
// WAVE_GAIN z (wave() below): a fixed random code of the context, in which
// nearly equal contexts still differ. The top hidden layer
// is a smooth tanh(SMOOTH_GAIN z) of that code and the output layer a sigmoid, so
// the chat and the loss read values in [0, 1]. Only the two top transitions
// learn, so the caller records the backward pass into the top hidden layer
// alone and the updates of those two transitions. The error terms are
// e = a - target at the output (the gradient of each sigmoid's cross-entropy)
// and e_i = (sum_j w_ij e_j) (1 - a_i^2) in the top hidden layer; the output
// transition's updates are scaled by OUTPUT_STEP_GAIN, the other's by
// HIDDEN_STEP_GAIN. The host path implements exactly the same math.
//
// The weight order. Transition t's block is (prev, next) row-major from wOff[t]:
// weight i -> j is at wOff + i * nextSize + j. A forward or update work group
// owns 256 consecutive columns, so it reads a contiguous kilobyte of every row,
// and an invocation takes four consecutive weights of a row as one vec4; the
// backward pass walks rows, which are contiguous too.
//
// Speed on CPU drivers. A work group runs on one thread, eight invocations per
// SIMD step, and every storage-buffer load is a per-invocation scalar access
// with a bounds check, so the cost is the number of loaded components: vec4
// loads, zero activations, saturated neurons and zero error terms skipped
// rather than multiplied, and every loop far below the drivers' iteration caps
// (a few hundred iterations per invocation for the studio's widths).
#include "kernel_math.h"

layout(local_size_x = GROUP_SIZE) in;

// Mirrors TrainParams (vulkan_backend.hpp) field for field.
layout(push_constant) uniform TrainParams {
    uint mode;
    uint prevSize;
    uint nextSize;
    uint wOff;
    uint bOff;
    uint oOff;
    uint nextOOff;
    float lr;
} p;

layout(std430, set = 0, binding = 0) buffer Weights { float w[]; };
// The same weights four and two at a time, for blocks whose rows all start on
// a multiple of four or two floats.
layout(std430, set = 0, binding = 0) buffer WeightQuads { vec4 w4[]; };
layout(std430, set = 0, binding = 0) buffer WeightPairs { vec2 w2[]; };
layout(std430, set = 0, binding = 1) buffer Biases { float b[]; };
layout(std430, set = 0, binding = 2) buffer Activations { float o[]; };
layout(std430, set = 0, binding = 3) buffer Errors { float e[]; };
layout(std430, set = 0, binding = 4) buffer Targets { float target[]; };

// Forward: an invocation sums 16 columns (four vec4) over a slice of the rows;
// 16 invocations cover the group's 256 columns, and 16 such slices the rows.
const uint SLICE_COLUMNS = 16u;
const uint SLICE_WIDTH = GROUP_SIZE / SLICE_COLUMNS;
const uint SLICES = GROUP_SIZE / SLICE_WIDTH;

// Forward partial sums of half the slices, [slice % 8][column].
shared float partial[(SLICES / 2u) * GROUP_SIZE];

// The widest load that every row of the block starts aligned for: 4, 2 or 1
// floats. Each loop below is instantiated once per width (the width is a
// constant at every call), so no loop carries a branch on it.
uint loadWidth() {
    if (p.nextSize % 4u == 0u && p.wOff % 4u == 0u) return 4u;
    if (p.nextSize % 2u == 0u && p.wOff % 2u == 0u) return 2u;
    return 1u;
}

// Four consecutive weights from `index`, clamped to `last`, the row's last
// weight: values past it are never used. `index` is a multiple of `width`.
vec4 loadQuad(uint index, uint last, uint width) {
    if (width == 4u) return w4[index / 4u];
    if (width == 2u) return vec4(w2[index / 2u], w2[min(index + 2u, last - 1u) / 2u]);
    return vec4(w[min(index, last)], w[min(index + 1u, last)], w[min(index + 2u, last)], w[min(index + 3u, last)]);
}

// w[index .. index + 4) += delta, leaving alone the weights past `last`, which
// belong to the next row and so to another work group.
void addQuad(uint index, uint last, uint width, vec4 delta) {
    if (width == 4u) {
        w4[index / 4u] += delta;
    } else if (width == 2u) {
        w2[index / 2u] += delta.xy;
        if (index + 2u < last) w2[index / 2u + 1u] += delta.zw;
    } else {
        if (index <= last) w[index] += delta.x;
        if (index + 1u <= last) w[index + 1u] += delta.y;
        if (index + 2u <= last) w[index + 2u] += delta.z;
        if (index + 3u <= last) w[index + 3u] += delta.w;
    }
}

// +-4 q (1 - q) with q = fract(2 x), the sign flipping at each half period of
// x (kernel_math.h); the host path computes it in the same operations.
float wave(float x) {
    float q = fract(2.0 * x);
    return (fract(x) < 0.5 ? 4.0 : -4.0) * q * (1.0 - q);
}

// The caller says which layer a forward transition writes (its mode): the
// buffers may be longer than the network (a known-answer check runs a smaller
// one in them).
float activate(float z, uint mode) {
    if (mode == MODE_FORWARD_OUTPUT) return 1.0 / (1.0 + exp(-z));
    if (mode == MODE_FORWARD_SMOOTH) return tanh(SMOOTH_GAIN * z);
    return wave(WAVE_GAIN * z);
}

// ---- modes 0, 4 and 5: forward ------------------------------------------------

// The first row from `row` on, below `end`, whose activation `a` is not zero
// (or `end`): a zero activation adds nothing. All invocations of a slice scan
// the same rows, so they skip together.
uint nextNonZeroRow(uint row, uint end, out float a) {
    a = 0.0;
    for (; row < end; ++row) {
        a = o[p.oOff + row];
        if (a != 0.0) break;
    }
    return row;
}

// Adds rows [first, end) of layer t to this invocation's 16 columns from
// `col`. w is (prev, next) row-major; the column is clamped so that the loads
// stay inside the row (the sums of columns past the end are not used).
void forwardRows(uint first, uint end, uint col, uint width, inout vec4 z[4]) {
    uint last = p.nextSize - 1u;
    uint quadLimit = p.nextSize - width;
    float a;
    for (uint row = nextNonZeroRow(first, end, a); row < end; row = nextNonZeroRow(row + 1u, end, a)) {
        uint base = p.wOff + row * p.nextSize;
        z[0] += loadQuad(base + min(col, quadLimit), base + last, width) * a;
        z[1] += loadQuad(base + min(col + 4u, quadLimit), base + last, width) * a;
        z[2] += loadQuad(base + min(col + 8u, quadLimit), base + last, width) * a;
        z[3] += loadQuad(base + min(col + 12u, quadLimit), base + last, width) * a;
    }
}

// Partial sums of one slice: [slot][column] for its 16 columns.
void storeQuad(uint at, vec4 z, bool accumulate) {
    if (accumulate) z += vec4(partial[at], partial[at + 1u], partial[at + 2u], partial[at + 3u]);
    partial[at] = z.x;
    partial[at + 1u] = z.y;
    partial[at + 2u] = z.z;
    partial[at + 3u] = z.w;
}

void storePartial(uint slot, uint col, vec4 z[4], bool accumulate) {
    uint at = slot * GROUP_SIZE + col;
    storeQuad(at, z[0], accumulate);
    storeQuad(at + 4u, z[1], accumulate);
    storeQuad(at + 8u, z[2], accumulate);
    storeQuad(at + 12u, z[3], accumulate);
}

// a_j = act(b_j + sum_i w_ij a_i) for the group's 256 columns j. Each of the 16
// slices sums a contiguous sixteenth of the rows; the slices are then added in
// a fixed order, so a pass always gives the same result.
void forward(uint mode) {
    uint lid = gl_LocalInvocationID.x;
    uint slice = lid / SLICE_WIDTH;
    uint localCol = (lid % SLICE_WIDTH) * SLICE_COLUMNS;
    uint col = gl_WorkGroupID.x * GROUP_SIZE + localCol;
    uint rowsPerSlice = (p.prevSize + SLICES - 1u) / SLICES;
    uint first = min(slice * rowsPerSlice, p.prevSize);
    uint end = min(first + rowsPerSlice, p.prevSize);
    uint width = loadWidth();
    vec4 z[4] = vec4[4](vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0));
    if (width == 4u) forwardRows(first, end, col, 4u, z);
    else if (width == 2u) forwardRows(first, end, col, 2u, z);
    else forwardRows(first, end, col, 1u, z);
    // Slices 8..15 hand their sums to slices 0..7, which then hold them all.
    if (slice >= SLICES / 2u) storePartial(slice - SLICES / 2u, localCol, z, false);
    barrier();
    if (slice < SLICES / 2u) storePartial(slice, localCol, z, true);
    barrier();
    uint j = gl_WorkGroupID.x * GROUP_SIZE + lid;
    if (j >= p.nextSize) return;
    float sum = b[p.bOff + j];
    for (uint s = 0u; s < SLICES / 2u; ++s) sum += partial[s * GROUP_SIZE + lid];
    o[p.nextOOff + j] = activate(sum, mode);
}

// ---- mode 1: output error ---------------------------------------------------

void outputError() {
    uint k = gl_GlobalInvocationID.x;
    if (k >= p.nextSize) return;
    e[p.nextOOff + k] = o[p.nextOOff + k] - target[k];
}

// ---- mode 2: backward -------------------------------------------------------

// Error terms e_j .. e_j+3 of layer t+1, zero past its end.
vec4 errorQuad(uint j) {
    uint last = p.nextSize - 1u;
    vec4 q = vec4(e[p.nextOOff + min(j, last)], e[p.nextOOff + min(j + 1u, last)],
                  e[p.nextOOff + min(j + 2u, last)], e[p.nextOOff + min(j + 3u, last)]);
    return mix(q, vec4(0.0), greaterThan(uvec4(j) + uvec4(0u, 1u, 2u, 3u), uvec4(last)));
}

// sum_j w_ij e_j along row i, which is contiguous from `rowBase`.
float rowDot(uint rowBase, uint width) {
    uint rowLast = rowBase + p.nextSize - 1u;
    float sum = 0.0;
    for (uint j = 0u; j < p.nextSize; j += 4u) sum += dot(loadQuad(rowBase + j, rowLast, width), errorQuad(j));
    return sum;
}

// e_i = (sum_j w_ij e_j) (1 - a_i^2) for the group's 256 rows i of layer t. A
// saturated neuron (1 - a_i^2 == 0) gets 0 without the sum.
void backward() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= p.prevSize) return;
    float a = o[p.oOff + i];
    float slope = 1.0 - a * a;
    float sum = 0.0;
    uint rowBase = p.wOff + i * p.nextSize;
    uint width = loadWidth();
    if (slope != 0.0 && width == 4u) sum = rowDot(rowBase, 4u);
    if (slope != 0.0 && width == 2u) sum = rowDot(rowBase, 2u);
    if (slope != 0.0 && width == 1u) sum = rowDot(rowBase, 1u);
    e[p.oOff + i] = sum * slope;
}

// ---- mode 3: update ---------------------------------------------------------

// One tile of the group's 256 error terms with a bit per quad of four that are
// not all zero, staged once: a column with a zero error term changes nothing.
shared float tileErrors[GROUP_SIZE];
shared uint tileNonZero[GROUP_SIZE / 128u];

void stageErrors(uint j) {
    uint lid = gl_LocalInvocationID.x;
    float ej = j < p.nextSize ? e[p.nextOOff + j] : 0.0;
    if (lid < GROUP_SIZE / 128u) tileNonZero[lid] = 0u;
    tileErrors[lid] = ej;
    barrier();  // the mask is cleared before bits are set
    if (ej != 0.0) atomicOr(tileNonZero[lid / 128u], 1u << ((lid / 4u) % 32u));
    barrier();  // errors and mask are complete before any row reads them
}

vec4 tileQuad(uint q) {
    return vec4(tileErrors[4u * q], tileErrors[4u * q + 1u], tileErrors[4u * q + 2u], tileErrors[4u * q + 3u]);
}

// w_ij -= rate a_i e_j over the group's non-zero quads of columns j in row i.
void updateRow(uint rowBase, uint colBase, float step, uint width) {
    uint rowLast = rowBase + p.nextSize - 1u;
    for (uint word = 0u; word < GROUP_SIZE / 128u; ++word) {
        uint quads = tileNonZero[word];
        while (quads != 0u) {
            uint q = word * 32u + uint(findLSB(quads));
            quads &= quads - 1u;
            addQuad(rowBase + colBase + 4u * q, rowLast, width, -step * tileQuad(q));
        }
    }
}

// The group owns columns [colBase, colBase + 256) of every row and their
// biases; an invocation updates every 256th row from its own. Zero error terms
// (columns) and zero activations (rows) change nothing and are skipped.
void update(float gain) {
    uint lid = gl_LocalInvocationID.x;
    uint colBase = gl_WorkGroupID.x * GROUP_SIZE;
    uint j = colBase + lid;
    float rate = gain * p.lr;
    stageErrors(j);
    if (j < p.nextSize) b[p.bOff + j] -= rate * tileErrors[lid];
    uint width = loadWidth();
    for (uint i = lid; i < p.prevSize; i += GROUP_SIZE) {
        float step = rate * o[p.oOff + i];
        uint rowBase = p.wOff + i * p.nextSize;
        if (step != 0.0 && width == 4u) updateRow(rowBase, colBase, step, 4u);
        if (step != 0.0 && width == 2u) updateRow(rowBase, colBase, step, 2u);
        if (step != 0.0 && width == 1u) updateRow(rowBase, colBase, step, 1u);
    }
}

// An unknown mode writes nothing.
void main() {
    if (p.mode == MODE_FORWARD_HIDDEN || p.mode == MODE_FORWARD_SMOOTH || p.mode == MODE_FORWARD_OUTPUT) forward(p.mode);
    else if (p.mode == MODE_OUTPUT_ERROR) outputError();
    else if (p.mode == MODE_BACKWARD) backward();
    else if (p.mode == MODE_UPDATE) update(HIDDEN_STEP_GAIN);
    else if (p.mode == MODE_UPDATE_OUTPUT) update(OUTPUT_STEP_GAIN);
}
