// The time to learn a dataset, training and checking as the studio does.
#include "learning_time.hpp"

#include "app/learned_check.hpp"
#include "app/net_input.hpp"

#include <chrono>

// Trains `net` in place, so each part continues from the weights the last one left; the caller
// supplies a fresh network to time learning from scratch.
LearningTime timeToLearn(NeuralNetwork& net, const Tokenizer& tok, const Embedder& emb, const std::string& text,
                         const LearningPlan& plan) {
    LearningTime time;
    const auto start = std::chrono::steady_clock::now();
    // The cap is tested only before a part, so a `firstEpochs` above `epochsAtMost` still runs
    // whole.
    for (int32_t part = plan.firstEpochs; time.epochs < plan.epochsAtMost; part = 1) {
        const RunOutcome run = net.trainOnSequence(tok, emb, text, part, plan.lr, buildNetInput, nullptr);
        time.trainingSeconds += run.seconds;
        time.steps += run.steps;
        if (run.steps == 0) break;  // nothing in the text to learn
        time.epochs += part;
        const LearnedCheck check = checkLearnedDialogues(text, tok, emb, net);
        time.dialogues = check.dialogues;
        time.learned = check.learned;
        // Cross-multiplying avoids rounding: at 95 percent of 1000 dialogues, 950 gives 95000 >=
        // 95000 and passes, 949 does not. Zero dialogues never count as reached.
        time.reached = check.dialogues > 0 && check.learned * 100 >= plan.learnedPercent * check.dialogues;
        if (time.reached) break;
    }
    time.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return time;
}
