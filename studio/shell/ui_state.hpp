#pragma once

#include "Korvel/core.hpp"
#include "Korvel/training/run_defaults.hpp"
#include "app/learned_check.hpp"
#include "app/path_timing.hpp"
#include "app/training_session.hpp"
#include "studio/chat/chat_transcript.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The compute paths the training tab offers, listed once rather than every
// frame (listing opens a Vulkan instance), and how fast they measured.
struct DeviceMenu {
    bool listed = false;
    std::vector<ComputeDevice> devices;  // the usable Vulkan devices, best first
    // The ranking's choice until a timing is in, then the fastest path measured.
    int defaultPath = HOST_PATH;
    unsigned hostThreads = 0;
    std::optional<PathTiming> timing;    // the last timing taken in
    bool chosenByHand = false;           // a path was clicked: no timing moves the network any more
    bool measuredDefaultWaiting = false; // a measured default the network has not been moved to yet
    void (*wakeFrameLoop)() = nullptr;   // lets a finished timing wake a waiting frame loop
    PathTimer* timer = nullptr;          // main's; none in the panel tests
};

// What became of the last chat message's "В датасет".
enum class DatasetAppend {
    NotTried,
    Added,
    NoRoom,  // the line did not fit the editor; nothing was appended
};

// What a question about unsaved work waits to do once it is answered.
enum class GuardedAction {
    None,
    Close,
    LoadDataset,
    LoadModel,
    NewModel,
};

// A question about a file that waits for the user's word before anything is written or loaded.
enum class FileQuestion {
    None,
    ReplaceDataset,  // "Сохранить" over a file the editor does not hold whole
    ReplaceModel,    // "Сохранить модель" over a file the network does not come from
    LoadOtherRule,   // "Загрузить модель" of a file trained by another learning rule
};

// The user's work around the panels: what is unsaved, the question before it
// is thrown away, a dialogue being taught and the editor's cursor request.
struct WorkState {
    // The editor's text as last loaded or saved; the editor is unsaved when it differs.
    std::string editorSavedText;
    // The file the editor's text was last loaded from or saved to, as an absolute path; "" for none.
    std::string editorFile;
    // What the editor lacks of editorFile in the user's words (cut, converted); "" when it holds it byte for byte.
    std::string editorShortfall;
    // The model file the network's parameters were last loaded from or saved to, absolute; "" for none.
    std::string modelFile;
    FileQuestion fileQuestion = FileQuestion::None;
    std::string fileQuestionPath;  // the absolute path the question is about
    std::string fileQuestionText;  // what the question says of it
    // Trained since the model was last saved, loaded or reset.
    bool modelUnsaved = false;
    // Trained or loaded at least once since the start: the chat has something to say.
    bool modelReady = false;
    GuardedAction pendingGuard = GuardedAction::None;
    // "Сохранить" was chosen during a run: the model is saved once the run has stopped.
    bool saveWhenRunEnds = false;
    // The window closes after this frame.
    bool closeConfirmed = false;
    // The answer typed under an unsure reply.
    char answerBuf[512] = {};
    // The message taught, answered again in the chat when its run is over.
    std::string taughtMessage;
    bool answerWhenRunEnds = false;
    // A byte offset of the editor's text to put its cursor at (and scroll to), or -1.
    int editorCursorRequest = -1;
};

// The learned line "Выучено диалогов: N из M" of the training tab: what the end
// of the last run, or the check after a model load, found of the editor's
// dialogues, and the interface thread's requests around it.
struct LearnedLine {
    LearnedReport report;
    // The editor's text the report is of; it describes the editor no more once they differ.
    std::string reportText;
    uint64_t reportRun = 0;  // the run that made it
    // A load failed since the run that made it: the user turned to another text.
    bool loadFailedSince = false;
    bool checkRequested = false;
    size_t editorLine = 0;  // the editor line a link asks for, 1 for the first; 0 for none
    bool editorFocusPending = false;
};

// The current or last training run as the interface last took it in.
struct RunView {
    RunSnapshot shown;           // this frame's snapshot of the session
    std::string text;            // the editor's text the run was started on
    uint64_t resultTaken = 0;    // the number of the last run whose end the status line says
};

// Everything the panels show and edit. Every field is written by the interface
// thread, except lastStatus (the training thread's progress callback, under
// statusMutex) and the end of a run's isTraining.
struct UIState {
    std::vector<ChatEntry> chatLog;
    TranscriptLayout chatLayout;
    TrainStatus lastStatus{};
    float lr = DEFAULT_LEARNING_RATE;
    int32_t epochs = DEFAULT_EPOCHS;
    char fileBuf[256] = "dataset.txt";
    char modelFileBuf[256] = "model.bin";
    char editorBuf[524288] = {};
    char inputBuf[512] = {};
    // The input line takes the keyboard focus in the next frame (after a click on "Отправить").
    bool chatInputFocusWanted = false;
    bool scrollChat = true;
    std::atomic<bool> isTraining{false};
    double genSpeed = 0.0;
    DeviceMenu deviceMenu;
    // The last message sent and its reply, which "В датасет" turns into a dialogue line.
    std::string lastMessage;
    std::string lastReply;
    double genConfidence = 0.0;
    bool genConfident = false;  // the network's calibration judged the last reply a confident one
    DatasetAppend lastMessageAppend = DatasetAppend::NotTried;

    // Guards lastStatus, so that a frame never shows a record mixed from two reports.
    std::mutex statusMutex;
    // The outcome of the last action or run, shown in the training tab.
    std::string statusLine;
    RunView run;
    // How much of the editor's text the vocabulary covers, as of the last load or run start.
    std::string coverageLine;
    WorkState work;
    LearnedLine learned;
};

// Constant-initialised: its values are in place before main begins.
extern constinit UIState ui;

// The progress callback of a training run: keeps a whole copy of the record.
void storeStatus(const TrainStatus& status);
// The latest record, copied out whole for one frame's drawing.
TrainStatus currentStatus();
// Another model is in the network: the last run's figures and curves no longer
// describe it, so the tab goes back to its empty figures.
void clearRunFigures();
// The status line, set and read by the interface thread.
void setStatusLine(std::string text);
const std::string& currentStatusLine();
