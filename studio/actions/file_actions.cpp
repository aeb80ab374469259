/*
 * Carries out the user's file actions: loading and saving the dataset text and the model, and
 * resetting the model. The outcome goes to the status line, and success also updates the fields of
 * ui.work that say which file the editor or the network matches. A save that needs consent, or a
 * load of a model with another learning rule, stores a question with its path and returns false;
 * writeDataset, writeModel and loadModelOfOtherRule take a path and act on it without asking.
 * Model actions run inside guarded, which refuses them during training and turns exceptions into a
 * status line.
 */
#include "studio/actions/file_actions.hpp"

#include "Korvel/files/model_file.hpp"
#include "Korvel/vulkan/kernel_math.h"
#include "app/dataset_file.hpp"
#include "studio/actions/file_chooser.hpp"
#include "studio/actions/save_target.hpp"
#include "studio/chat/chat_actions.hpp"
#include "studio/training/learned_report.hpp"
#include "studio/training/path_choice.hpp"
#include "studio/shell/status_line.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/training/text_coverage.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

uint32_t kernelLearningRule() { return kernel::LEARNING_RULE; }

const char* refusalReason(ModelFileStatus status) {
    switch (status) {
        case ModelFileStatus::Ok: return "";
        case ModelFileStatus::NotFound: return texts::MODEL_FILE_MISSING;
        case ModelFileStatus::CannotOpen: return texts::FILE_NOT_OPENED;
        case ModelFileStatus::NotRegularFile: return texts::NOT_A_REGULAR_FILE;
        case ModelFileStatus::Empty: return texts::FILE_EMPTY;
        case ModelFileStatus::BadMagic: return texts::NOT_A_MODEL_FILE;
        case ModelFileStatus::BadVersion: return texts::OTHER_FORMAT_VERSION;
        case ModelFileStatus::OtherLayerTable: return texts::OTHER_NETWORK;
        case ModelFileStatus::OtherParameterCount: return texts::WRONG_PARAMETER_COUNT;
        case ModelFileStatus::WrongSize: return texts::WRONG_FILE_SIZE;
        case ModelFileStatus::BadChecksum: return texts::FILE_DAMAGED;
        case ModelFileStatus::NonFinite: return texts::NON_FINITE_PARAMETERS;
        case ModelFileStatus::OtherLearningRule: return texts::OTHER_LEARNING_RULE;
        case ModelFileStatus::ReadFailed: return texts::READ_FAILED;
        case ModelFileStatus::WriteFailed: return texts::WRITE_FAILED;
    }
    // Reached only by a value outside the listed statuses: the switch has no default, so a
    // compiler can warn when a new status lacks its case.
    return texts::READ_FAILED;
}

std::string outcome(const char* what, const std::string& detail) { return std::string(what) + ": " + detail; }

// A click is the boundary that can still act on a failure: the frame goes on
// and the status line says what went wrong (an allocation, the device).
template <typename Action>
bool guarded(const char* notDone, Action action) {
    // Checked before the action runs, so during a run neither the network nor a file is touched.
    if (ui.isTraining) {
        setStatusLine(outcome(notDone, texts::STOP_THE_RUN_FIRST));
        return false;
    }
    try {
        // A false from the action passes straight through; the action has then already set its own
        // status line or stored a question.
        return action();
    } catch (const std::exception& e) {
        const Failure failure = exceptionFailure("exception", e);
        reportFailure(failure);
        setStatusLine(outcome(notDone, failureReason(failure)));
        return false;
    }
}

// The status line names the file in the user's words; stderr gets the failed
// call and its error as well.
bool report(const ModelFileResult& result, const std::string& file, const char* done, const char* notDone) {
    if (result.ok()) {
        std::string what = file;
        // A write that is not durable still counts as done: the note joins the file name and the
        // result stays true, so writeModel marks the model as saved.
        if (result.write == AtomicWriteStatus::NotDurable) {
            reportFailure(result.failure);
            what += std::string(": ") + texts::SAVED_NOT_DURABLE;
        }
        // Notes add up behind the name: a loaded model of another rule whose calibration was
        // dropped reads "done: file: other rule note: calibration note".
        if (result.learningRule != kernelLearningRule()) what += std::string(": ") + texts::MODEL_OF_OTHER_RULE;
        if (result.calibrationDropped) what += std::string(": ") + texts::CALIBRATION_DROPPED;
        setStatusLine(outcome(done, what));
        return true;
    }
    reportFailure(result.failure);
    // A refused save says why; a failed call says which system error it met; the
    // checks of the content say it themselves.
    if (const char* refused = writeRefusalReason(result.write)) {
        setStatusLine(outcome(notDone, file + ": " + refused));
        return false;
    }
    const std::string reason = failureReason(result.failure);
    // Only these three statuses can show a system error; a bad checksum, for example, takes its
    // text from refusalReason whatever the error number is.
    const bool failedCall = result.status == ModelFileStatus::CannotOpen || result.status == ModelFileStatus::ReadFailed ||
                            result.status == ModelFileStatus::WriteFailed;
    // A zero error number or the catch-all SYS_OTHER text tells the user less than the status
    // does, so both fall back to refusalReason.
    const bool systemError = failedCall && result.failure.error != 0 && reason != texts::SYS_OTHER;
    setStatusLine(outcome(notDone, file + ": " + (systemError ? reason : std::string(refusalReason(result.status)))));
    return false;
}

// There is one slot for a question: a new one replaces the one before it.
void ask(FileQuestion question, const std::string& path, std::string text) {
    ui.work.fileQuestion = question;
    ui.work.fileQuestionPath = path;
    ui.work.fileQuestionText = std::move(text);
}

// The network now holds the file at path: its own for the next save, the editor's check of what it knows.
void tookModelFrom(const std::string& path) {
    clearRunFigures();
    clearLearnedReport();
    requestLearnedCheck();
    markNetworkInChat(nameForField(path));
    ui.work.modelFile = path;
    // The parameters are now the file's own, so there is nothing left to save.
    ui.work.modelUnsaved = false;
    ui.work.modelReady = true;
}

bool loadModelFrom(ModelRecord& model, const std::string& path, RuleCheck rules) {
    return guarded(texts::MODEL_NOT_LOADED, [&] {
        const ModelFileResult loaded = loadModelFile(model, path, rules);
        // Handled ahead of report because this refusal can be overruled: the question keeps the
        // path, and loadModelOfOtherRule repeats the load with AnyRule.
        if (loaded.status == ModelFileStatus::OtherLearningRule) {
            reportFailure(loaded.failure);
            ask(FileQuestion::LoadOtherRule, path, formatted(texts::OTHER_RULE_QUESTION, nameForField(path).c_str()));
            setStatusLine(outcome(texts::MODEL_NOT_LOADED, nameForField(path) + ": " + texts::OTHER_LEARNING_RULE));
            return false;
        }
        if (!report(loaded, nameForField(path), texts::MODEL_LOADED, texts::MODEL_NOT_LOADED)) return false;
        tookModelFrom(path);
        return true;
    });
}

}  // namespace

void showCoverage(const Tokenizer& tok) { ui.coverageLine = coverageLine(measureCoverage(tok, ui.editorBuf)); }

bool loadDataset(const Tokenizer& tok) {
    const DatasetLoad load = loadFileIntoEditor(ui.fileBuf, ui.editorBuf, sizeof ui.editorBuf);
    setStatusLine(loadStatus(load, ui.fileBuf));
    if (!load.loaded()) {
        markLearnedReportEarlier();
        return false;
    }
    // Copied from the editor and not from the file: after a cut load the saved text is the
    // shortened one, and editorShortfall keeps what the load left out.
    ui.work.editorSavedText = ui.editorBuf;
    ui.work.editorFile = pointedPath(ui.fileBuf);
    ui.work.editorShortfall = loadShortfall(load);
    showCoverage(tok);
    return true;
}

bool saveDataset() {
    const std::string path = pointedPath(ui.fileBuf);
    // An empty reason means the write can go ahead at once; otherwise nothing is written and the
    // reason becomes the question's text.
    if (std::string reason = datasetReplaceReason(path); !reason.empty()) {
        ask(FileQuestion::ReplaceDataset, path, std::move(reason));
        return false;
    }
    return writeDataset(path);
}

bool writeDataset(const std::string& path) {
    const std::string shown = nameForField(path);
    const AtomicWriteResult written = saveEditorToFile(path.c_str(), ui.editorBuf);
    setStatusLine(saveStatus(written, std::strlen(ui.editorBuf), shown.c_str()));
    // Without a replaced file the editor's record stays as it was, so its text still compares
    // against the earlier saved one.
    if (!written.replaced()) return false;
    ui.work.editorSavedText = ui.editorBuf;
    ui.work.editorFile = path;
    // The file now holds just what the editor holds, so a shortfall noted at loading no longer
    // applies.
    ui.work.editorShortfall.clear();
    return true;
}

bool saveModel(ModelRecord& model) {
    const std::string path = pointedPath(ui.modelFileBuf);
    // Going straight to writeModel lets guarded refuse, instead of first asking about a
    // replacement that could not happen during a run.
    if (ui.isTraining) return writeModel(model, path);  // refused with its reason
    if (std::string reason = modelReplaceReason(path); !reason.empty()) {
        ask(FileQuestion::ReplaceModel, path, std::move(reason));
        return false;
    }
    return writeModel(model, path);
}

bool writeModel(ModelRecord& model, const std::string& path) {
    return guarded(texts::MODEL_NOT_SAVED, [&] {
        if (!report(saveModelFile(model, path), nameForField(path), texts::MODEL_SAVED, texts::MODEL_NOT_SAVED))
            return false;
        // Saving under a new path makes that path the model's file from here on.
        ui.work.modelFile = path;
        ui.work.modelUnsaved = false;
        return true;
    });
}

bool loadModel(ModelRecord& model) { return loadModelFrom(model, pointedPath(ui.modelFileBuf), RuleCheck::SameRuleOnly); }

bool loadModelOfOtherRule(ModelRecord& model, const std::string& path) {
    return loadModelFrom(model, path, RuleCheck::AnyRule);
}

bool resetModel(ModelRecord& model) {
    return guarded(texts::MODEL_NOT_RESET, [&] {
        waitForPathTiming();
        model.network().resetParameters();
        clearRunFigures();
        clearLearnedReport();
        markNetworkInChat("");
        setStatusLine(texts::MODEL_RESET);
        // Fresh parameters belong to no file and hold nothing to save, so both marks are cleared;
        // modelReady goes false, where a load sets it true.
        ui.work.modelFile.clear();
        ui.work.modelUnsaved = false;
        ui.work.modelReady = false;
        return true;
    });
}
