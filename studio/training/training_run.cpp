#include "studio/training/training_run.hpp"

#include "studio/shell/status_line.hpp"
#include "studio/shell/ui_state.hpp"

#include <string>
#include <utility>

namespace {

// The run's end, in the status line's words; a failure also goes to stderr, once.
void sayHowItEnded(const RunResult& result) {
    if (result.failure) {
        reportFailure(*result.failure);
        setStatusLine(runFailedStatus(*result.failure));
        return;
    }
    switch (result.kind) {
        case RunKind::Train: setStatusLine(runEndStatus(result.outcome, result.last)); break;
        case RunKind::UntilLearned: setStatusLine(untilLearnedStatus(result)); break;
        case RunKind::CheckOnly: break;
    }
}

}  // namespace

TrainingRun::TrainingRun(void (*wakeFrameLoop)())
    : session({.onProgress = storeStatus, .onEnd = [wakeFrameLoop] {
                   ui.isTraining = false;
                   if (wakeFrameLoop) wakeFrameLoop();
               }}) {}

bool TrainingRun::start(ModelRecord& model, const Tokenizer& tok, const Embedder& emb) {
    if (ui.isTraining) return false;
    return startPlan(model, tok, emb, planRun(RunKind::Train, ui.editorBuf, ui.epochs, ui.lr, tok));
}

bool TrainingRun::startUntilLearned(ModelRecord& model, const Tokenizer& tok, const Embedder& emb,
                                    int32_t maxEpochs) {
    if (ui.isTraining) return false;
    return startPlan(model, tok, emb, planRun(RunKind::UntilLearned, ui.editorBuf, maxEpochs, ui.lr, tok));
}

bool TrainingRun::startCheck(ModelRecord& model, const Tokenizer& tok, const Embedder& emb) {
    if (ui.isTraining) return false;
    return startPlan(model, tok, emb, planRun(RunKind::CheckOnly, ui.editorBuf, 0, 0.0f, tok));
}

bool TrainingRun::startPlan(ModelRecord& model, const Tokenizer& tok, const Embedder& emb, RunPlan plan) {
    if (plan.kind != RunKind::CheckOnly) {
        if (const std::string why = nothingToLearnStatus(plan.tokens, tok); !why.empty()) {
            setStatusLine(why);
            return false;
        }
        setStatusLine(runStartStatus(plan.epochs, plan.lr));
        // From its first step the run changes the network: it is unsaved work.
        ui.work.modelUnsaved = true;
        ui.work.modelReady = true;
    }
    ui.run.text = plan.text;
    ui.learned.loadFailedSince = false;
    ui.isTraining = true;
    return session.start(model, tok, emb, std::move(plan));
}

void TrainingRun::requestStop() { session.requestStop(); }

void TrainingRun::follow() {
    RunSnapshot now = session.snapshot();
    // Once its end is taken in, the last run leaves ui as the interface changes it.
    if (!now.underWay && now.number == ui.run.resultTaken) return;
    ui.run.shown = std::move(now);
    const RunSnapshot& shown = ui.run.shown;
    if (shown.learned.state != LearnedReport::State::None) {
        ui.learned.report = shown.learned;
        if (ui.learned.reportRun != shown.number) ui.learned.reportText = ui.run.text;
        ui.learned.reportRun = shown.number;
    }
    if (shown.underWay || !shown.result) return;
    ui.run.resultTaken = shown.number;
    sayHowItEnded(*shown.result);
}
