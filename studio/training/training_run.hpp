#pragma once

#include "Korvel/model_record.hpp"
#include "Korvel/token/token.hpp"
#include "app/training_session.hpp"

#include <cstdint>

// The interface's side of the training session: it starts runs from the tab's
// settings and the editor's text, and takes the session's snapshot into ui
// once a frame. Destroying it stops a run under way and waits until the run
// has let go of the network: declare it after the network and the text pipeline.
class TrainingRun {
public:
    // wakeFrameLoop, if given, runs on the run's thread when the run is over,
    // so that a waiting frame loop draws its end at once.
    explicit TrainingRun(void (*wakeFrameLoop)() = nullptr);

    // Starts a run on the editor's text with the epochs and learning rate of this
    // moment, unless one is under way or the text has nothing to learn: fewer than
    // two vocabulary words, or dialogue markers without a word among them (the
    // status line says so, and nothing else changes); returns whether
    // it started. Never waits for a run.
    // A run that made a step ends with the check of its text and the
    // calibration of the chat's confidence, inside the run: "СТОП" ends it too.
    bool start(ModelRecord& model, const Tokenizer& tok, const Embedder& emb);
    // The same with the learning rate of this moment, one epoch and one check
    // at a time, until every dialogue is learned or after maxEpochs epochs,
    // never ending with fewer dialogues learned than at its start.
    bool startUntilLearned(ModelRecord& model, const Tokenizer& tok, const Embedder& emb, int32_t maxEpochs);
    // Only the check of the editor's text, as a run (a model just loaded): the
    // network's calibration stays as it is.
    bool startCheck(ModelRecord& model, const Tokenizer& tok, const Embedder& emb);
    // Asks the run under way to end after the step in flight. Does nothing
    // when no run is under way. Never waits.
    void requestStop();
    // Once a frame, before anything is drawn: the snapshot of the run into
    // ui.run and the learned line, and once the run is over the status line
    // that says how it ended.
    void follow();

private:
    TrainingSession session;
    bool startPlan(ModelRecord& model, const Tokenizer& tok, const Embedder& emb, RunPlan plan);
};
