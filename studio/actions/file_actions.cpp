#include "studio/actions/file_actions.hpp"

#include "Korvel/files/model_file.hpp"
#include "app/dataset_file.hpp"
#include "studio/chat/chat_actions.hpp"
#include "studio/training/learned_report.hpp"
#include "studio/training/path_choice.hpp"
#include "studio/shell/status_line.hpp"
#include "studio/training/text_coverage.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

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
    return texts::READ_FAILED;
}

std::string outcome(const char* what, const std::string& detail) { return std::string(what) + ": " + detail; }

// A click is the boundary that can still act on a failure: the frame goes on
// and the status line says what went wrong (an allocation, the device).
template <typename Action>
bool guarded(const char* notDone, Action action) {
    if (ui.isTraining) {
        setStatusLine(outcome(notDone, texts::STOP_THE_RUN_FIRST));
        return false;
    }
    try {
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
bool report(const ModelFileResult& result, const char* done, const char* notDone) {
    const std::string file = ui.modelFileBuf;
    if (result.ok()) {
        if (result.write == AtomicWriteStatus::NotDurable) {
            reportFailure(result.failure);
            setStatusLine(outcome(done, file + ": " + texts::SAVED_NOT_DURABLE));
            return true;
        }
        setStatusLine(outcome(done, file));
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
    const bool failedCall = result.status == ModelFileStatus::CannotOpen || result.status == ModelFileStatus::ReadFailed ||
                            result.status == ModelFileStatus::WriteFailed;
    const bool systemError = failedCall && result.failure.error != 0 && reason != texts::SYS_OTHER;
    setStatusLine(outcome(notDone, file + ": " + (systemError ? reason : std::string(refusalReason(result.status)))));
    return false;
}

}  // namespace

void showCoverage(const Tokenizer& tok) { ui.coverageLine = coverageLine(measureCoverage(tok, ui.editorBuf)); }

bool loadDataset(const Tokenizer& tok) {
    const DatasetLoad load = loadFileIntoEditor(ui.fileBuf, ui.editorBuf, sizeof ui.editorBuf);
    setStatusLine(loadStatus(load, ui.fileBuf));
    if (load.result != LoadResult::Loaded && load.result != LoadResult::Cut && load.result != LoadResult::CutAtZeroByte) {
        markLearnedReportEarlier();
        return false;
    }
    ui.work.editorSavedText = ui.editorBuf;
    showCoverage(tok);
    return true;
}

bool saveDataset() {
    const AtomicWriteResult written = saveEditorToFile(ui.fileBuf, ui.editorBuf);
    setStatusLine(saveStatus(written, std::strlen(ui.editorBuf), ui.fileBuf));
    if (!written.replaced()) return false;
    ui.work.editorSavedText = ui.editorBuf;
    return true;
}

bool saveModel(ModelRecord& model) {
    return guarded(texts::MODEL_NOT_SAVED, [&] {
        if (!report(saveModelFile(model, ui.modelFileBuf), texts::MODEL_SAVED, texts::MODEL_NOT_SAVED)) return false;
        ui.work.modelUnsaved = false;
        return true;
    });
}

bool loadModel(ModelRecord& model) {
    return guarded(texts::MODEL_NOT_LOADED, [&] {
        const ModelFileResult loaded = loadModelFile(model, ui.modelFileBuf);
        if (loaded.ok()) clearRunFigures();
        if (!report(loaded, texts::MODEL_LOADED, texts::MODEL_NOT_LOADED)) return false;
        // What the loaded network knows of the editor's text.
        clearLearnedReport();
        requestLearnedCheck();
        markNetworkInChat(ui.modelFileBuf);
        ui.work.modelUnsaved = false;
        ui.work.modelReady = true;
        return true;
    });
}

bool resetModel(ModelRecord& model) {
    return guarded(texts::MODEL_NOT_RESET, [&] {
        waitForPathTiming();
        model.network().resetParameters();
        clearRunFigures();
        clearLearnedReport();
        markNetworkInChat("");
        setStatusLine(texts::MODEL_RESET);
        ui.work.modelUnsaved = false;
        ui.work.modelReady = false;
        return true;
    });
}
