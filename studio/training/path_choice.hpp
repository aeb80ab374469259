#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"
#include "app/path_timing.hpp"

// The studio's default compute path is the one measured fastest. The timing
// runs on the timer main owns (ui.deviceMenu.timer, none in the panel tests),
// so the window shows at once; its result is taken by the interface thread,
// which moves the network there unless the user has chosen a path by hand.

// Times the studio's network anew on the devices of the menu, stopping a
// timing under way first.
void retimeComputePaths(const Embedder& emb);
// Whether a timing has started and its result has not been taken yet.
bool pathTimingUnderWay();
// Waits for the timing under way, if any: it draws initial weights from
// rand(), which must not interleave with a reset's draws.
void waitForPathTiming();

// Adopts a finished timing into the device menu, once: its fastest path becomes
// the default, and the network moves there unless a path was chosen by hand or
// a run is under way (then it moves once the run is over). Called every frame.
void adoptPathTiming(NeuralNetwork& nn);
// The same for a given timing, without the thread.
void adoptPathTiming(NeuralNetwork& nn, const PathTiming& timing);
// Moves the network to the default path if a measured default is waiting for
// it and nothing holds it back; says so on the status line.
void takeMeasuredDefault(NeuralNetwork& nn);
