"""PyTorch baseline of the studio's network, for korvel_bench.

The same network (2048-2048-2048-1024-270, weights stored (prev, next)) and the
same per-sample step as the host path and the kernel, with their constants read
from kernel_math.h beside this script: z = b + a W; the two 2048-wide hidden
layers a wave of WAVE_GAIN z (+-4 q (1 - q) with q = fract(2 x)), the top hidden
layer tanh(SMOOTH_GAIN z), sigmoid outputs; output error a - target, one
backward transition e_i = (W e)_i (1 - a_i^2) into the top hidden layer; only
the top two transitions learn, W -= g lr outer(a, e) and b -= g lr e, with g
OUTPUT_STEP_GAIN for the output transition and HIDDEN_STEP_GAIN for the one
below. Prints "name value" lines.
"""
import argparse
import math
import os
import re
import statistics
import sys
import time

import torch

SIZES = [2048, 2048, 2048, 1024, 270]
CONTEXT, EMBED_DIM, VOCAB = 256, 8, 270
WARM_UP = 10
# The learning rule whose step this script takes; another one in the header
# means the step below no longer does the network's math.
RULE = 3


def kernel_constants(path):
    """The `const TYPE NAME = VALUE;` lines of kernel_math.h, by name."""
    constants = {}
    with open(path, encoding="utf-8") as header:
        for match in re.finditer(r"const\s+(?:float|uint)\s+(\w+)\s*=\s*([0-9.]+)[uf]?\s*;", header.read()):
            constants[match.group(1)] = float(match.group(2))
    return constants


def wave(x):
    """The hidden layers' wave in the host path's operations and order."""
    q = 2.0 * x - torch.floor(2.0 * x)
    sign = torch.where(x - torch.floor(x) < 0.5, 4.0, -4.0)
    return sign * q * (1.0 - q)


class Network:
    def __init__(self, constants):
        self.wave_gain = constants["WAVE_GAIN"]
        self.smooth_gain = constants["SMOOTH_GAIN"]
        self.output_gain = constants["OUTPUT_STEP_GAIN"]
        self.hidden_gain = constants["HIDDEN_STEP_GAIN"]
        self.learning = int(constants["LEARNING_TRANSITIONS"])
        gen = torch.Generator().manual_seed(1)
        self.w = []
        self.b = []
        for prev, nxt in zip(SIZES, SIZES[1:]):
            scale = math.sqrt(2.0 / prev)
            self.w.append((torch.rand(prev, nxt, generator=gen) * 2 - 1) * scale)
            self.b.append(torch.zeros(nxt))

    def activation(self, t, z):
        last = len(self.w) - 1
        if t == last:
            return torch.sigmoid(z)
        if t == last - 1:
            return torch.tanh(self.smooth_gain * z)
        return wave(self.wave_gain * z)

    def forward(self, x):
        acts = [x]
        for t, (w, b) in enumerate(zip(self.w, self.b)):
            acts.append(self.activation(t, torch.addmv(b, w.t(), acts[-1])))
        return acts

    def step(self, x, target, lr):
        acts = self.forward(x)
        out = acts[-1]
        loss = torch.mean((target.double() - out.double()) ** 2).item()
        e = out - target
        last = len(self.w) - 1
        lowest = len(self.w) - self.learning
        for t in range(last, lowest - 1, -1):
            rate = (self.output_gain if t == last else self.hidden_gain) * lr
            lower = torch.mv(self.w[t], e) * (1.0 - acts[t] * acts[t]) if t > lowest else None
            self.w[t].addr_(acts[t], e, alpha=-rate)
            self.b[t].add_(e, alpha=-rate)
            e = lower
        return loss


def median_ms(reps, work):
    for _ in range(WARM_UP):
        work()
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def reply_ms(net, embeddings, runs, tokens):
    """Greedy tokens as the chat makes them: input from the last 256 ids, one pass, arg-max appended."""
    times = []
    for _ in range(runs):
        context = [2, 11, 73, 3]
        start = time.perf_counter()
        for _ in range(tokens):
            ids = torch.tensor(context[-CONTEXT:])
            x = torch.zeros(CONTEXT * EMBED_DIM)
            x[: len(ids) * EMBED_DIM] = embeddings[ids].flatten()
            context.append(int(torch.argmax(net.forward(x)[-1])))
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, required=True)
    parser.add_argument("--reps", type=int, default=200)
    parser.add_argument("--kernel-math", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "kernel_math.h"))
    args = parser.parse_args()
    constants = kernel_constants(args.kernel_math)
    if constants.get("LEARNING_RULE") != RULE:
        sys.exit(f"{args.kernel_math}: LEARNING_RULE is {constants.get('LEARNING_RULE')}, this baseline steps rule {RULE}")
    torch.set_num_threads(args.threads)
    torch.set_grad_enabled(False)
    net = Network(constants)
    gen = torch.Generator().manual_seed(2)
    x = torch.rand(SIZES[0], generator=gen) * 2 - 1
    target = torch.zeros(SIZES[-1])
    target[7] = 1.0
    embeddings = torch.rand(VOCAB, EMBED_DIM, generator=gen) * 2 - 1
    print("threads", torch.get_num_threads())
    print("forward_ms", median_ms(args.reps, lambda: net.forward(x)))
    print("steps_per_second", 1000.0 / median_ms(args.reps, lambda: net.step(x, target, 0.01)))
    print("reply_ms", reply_ms(net, embeddings, 7, 128))


if __name__ == "__main__":
    main()
