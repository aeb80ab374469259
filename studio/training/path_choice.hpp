#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "app/path_timing.hpp"

#include <functional>
#include <vector>

// The studio's default compute path is the one measured fastest. The timing
// runs on a thread of its own, so the window shows at once; it builds networks
// of its own and never touches the studio's. Its result is taken by the
// interface thread, which moves the network there unless the user has chosen
// a path by hand.

// Starts timing the studio's network on the first of `ranked` and on the host
// path, stopping a timing under way first. onDone runs on the timing's thread
// once its result can be taken (to wake a waiting frame loop).
void startPathTiming(const std::vector<ComputeDevice>& ranked, const Embedder& emb, std::function<void()> onDone);
// The same on the devices the timing's thread lists itself (listing opens a
// Vulkan instance, which need not hold up the first frame).
void startPathTiming(const Embedder& emb, std::function<void()> onDone);
// Whether a timing has started and its result has not been taken yet.
bool pathTimingUnderWay();
// Waits for the timing under way, if any: it draws initial weights from
// rand(), which must not interleave with a reset's draws.
void waitForPathTiming();
// Stops the timing under way, if any, and waits for its thread.
void stopPathTiming();

// Adopts a finished timing into the device menu, once: its fastest path becomes
// the default, and the network moves there unless a path was chosen by hand or
// a run is under way (then it moves once the run is over). Called every frame.
void adoptPathTiming(NeuralNetwork& nn);
// The same for a given timing, without the thread.
void adoptPathTiming(NeuralNetwork& nn, const PathTiming& timing);
// Moves the network to the default path if a measured default is waiting for
// it and nothing holds it back; says so on the status line.
void takeMeasuredDefault(NeuralNetwork& nn);
