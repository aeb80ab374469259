#pragma once

#include "Korvel/core.hpp"
#include "Korvel/token/token.hpp"

#include <cstdint>
#include <string>

// How long the studio's network takes to learn a dataset's dialogues as a user
// would train it: a default run, then one epoch at a time, each followed by the
// learned check, as "Учить дальше" goes on, until a share of the dialogues is
// learned or the epochs run out.
struct LearningPlan {
    int32_t firstEpochs = 0;   // the default run
    int32_t epochsAtMost = 0;  // the default run's and the ones after it
    double lr = 0.0;
    int learnedPercent = 0;    // at least this share of the dialogues
};

struct LearningTime {
    int dialogues = 0;
    int learned = 0;  // after the last epoch
    int32_t epochs = 0;
    bool reached = false;
    double seconds = 0.0;          // training and the checks after each part
    double trainingSeconds = 0.0;  // training alone
    int64_t steps = 0;             // training steps made
};

LearningTime timeToLearn(NeuralNetwork& net, const Tokenizer& tok, const Embedder& emb, const std::string& text,
                         const LearningPlan& plan);
