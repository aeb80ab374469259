// The numbers the compute kernel and the C++ passes must agree on. shader.comp
// and the C++ sources both include this file, so it is written in the common
// subset of GLSL 4.50 and C++: const declarations with suffixed literals.
#ifndef KORVEL_KERNEL_MATH_H
#define KORVEL_KERNEL_MATH_H

#ifdef __cplusplus
#include <cstdint>
namespace kernel {
using uint = uint32_t;
#endif

// The learning rule the parameters are trained by: the activations, the error
// terms and the update below. Model files record it, so that parameters
// trained under one rule are not taken for another's; it goes up by one with
// every change of the rule.
// 2: steep hidden layers under a smooth top hidden layer that learns with the sigmoid outputs.
// 3: the steep layers a periodic wave instead of a steep tanh.
const uint LEARNING_RULE = 3u;

// The hidden layers below the top one are a periodic wave of WAVE_GAIN z:
// with x = WAVE_GAIN z and q = fract(2 x), the value is 4 q (1 - q) on the
// first half of each period of x and -4 q (1 - q) on the second, a stand-in for
// sin(2 pi x) made of operations that round alike in the kernel and on the
// host. Their sums spread over many periods, so contexts that differ in one
// token (consecutive ones do) get nearly unrelated codes, which the layers
// above can tell apart without one position's steps undoing its neighbours'
// (docs/learning-rule.md). They keep their initial weights, a fixed random
// code of the context.
const float WAVE_GAIN = 16.0f;
// The top hidden layer is a smooth tanh(SMOOTH_GAIN z) of that code, and it
// learns with the output layer, a plain sigmoid.
const float SMOOTH_GAIN = 1.0f;
// The transitions from the top that learn: into the output and into the top
// hidden layer.
const uint LEARNING_TRANSITIONS = 2u;
// A weight or bias step of the output transition is OUTPUT_STEP_GAIN times the
// learning rate times its gradient, one of the transition into the top hidden
// layer HIDDEN_STEP_GAIN times: the larger hidden step learns large datasets
// sooner, and a larger output step would slow them.
const float OUTPUT_STEP_GAIN = 0.4f;
const float HIDDEN_STEP_GAIN = 0.6f;

// Invocations per work group: a dispatch over n elements launches ceil(n / GROUP_SIZE) groups.
const uint GROUP_SIZE = 256u;

// The kernel's modes, the first field of the push constants. A forward
// transition says which activation the layer it writes takes: steep, the top
// hidden layer's smooth one or the output layer's sigmoid; an update, whether
// it is the output transition's (MODE_UPDATE_OUTPUT) or the one below.
const uint MODE_FORWARD_HIDDEN = 0u;
const uint MODE_OUTPUT_ERROR = 1u;
const uint MODE_BACKWARD = 2u;
const uint MODE_UPDATE = 3u;
const uint MODE_FORWARD_OUTPUT = 4u;
const uint MODE_FORWARD_SMOOTH = 5u;
const uint MODE_UPDATE_OUTPUT = 6u;

#ifdef __cplusplus
}  // namespace kernel
#endif

#endif
