"""PyTorch baseline of the studio's network, for korvel_bench.

The same network (2048-2048-2048-1024-270, weights stored (prev, next)) and the
same per-sample math as the host path and the kernel: z = b + a W, a steep
tanh(clamp(1000 z, -15, 15)) in the hidden layers, a sigmoid output, output
error a - target, backward e_i = (W e)_i (1 - a_i^2), update
W -= 0.3 lr outer(a, e), b -= 0.3 lr e. Prints "name value" lines.
"""
import argparse
import math
import statistics
import time

import torch

SIZES = [2048, 2048, 2048, 1024, 270]
CONTEXT, EMBED_DIM, VOCAB = 256, 8, 270
WARM_UP = 10


class Network:
    def __init__(self):
        gen = torch.Generator().manual_seed(1)
        self.w = []
        self.b = []
        for prev, nxt in zip(SIZES, SIZES[1:]):
            scale = math.sqrt(2.0 / prev)
            self.w.append((torch.rand(prev, nxt, generator=gen) * 2 - 1) * scale)
            self.b.append(torch.zeros(nxt))

    def forward(self, x):
        acts = [x]
        last = len(self.w) - 1
        for t, (w, b) in enumerate(zip(self.w, self.b)):
            z = torch.addmv(b, w.t(), acts[-1])
            acts.append(torch.sigmoid(z) if t == last else torch.tanh(torch.clamp(1000.0 * z, -15.0, 15.0)))
        return acts

    def step(self, x, target, lr):
        acts = self.forward(x)
        out = acts[-1]
        loss = torch.mean((target.double() - out.double()) ** 2).item()
        e = out - target
        rate = 0.3 * lr
        for t in range(len(self.w) - 1, -1, -1):
            lower = (torch.mv(self.w[t], e) * (1.0 - acts[t] * acts[t])) if t > 0 else None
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
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.set_grad_enabled(False)
    net = Network()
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
