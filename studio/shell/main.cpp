// TaVi Studio: one window in which a small next-token network is trained on a
// chat-style dataset and then chatted with.
#include "Korvel/model_record.hpp"
#include "Korvel/files/installed_file.hpp"
#include "Korvel/token/token.hpp"
#include "studio/shell/input_queue.hpp"
#include "studio/training/path_choice.hpp"
#include "studio/shell/session.hpp"
#include "studio/shell/studio_panel.hpp"
#include "studio/shell/window_placement.hpp"
#include "studio/training/training_run.hpp"
#include "studio/shell/ui_state.hpp"
#include "studio/actions/work_guard.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

static constexpr const char* FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
static constexpr const char* FONT_FILE_NAME = "fonts/DejaVuSans.ttf";

// The atlas's Cyrillic ranges (Basic Latin, Latin-1 Supplement, the Cyrillic
// blocks) plus General Punctuation, without which the vocabulary's em dash
// would draw as "?" in replies and in the editor.
static const ImWchar INTERFACE_GLYPH_RANGES[] = {
    0x0020, 0x00FF, 0x0400, 0x052F, 0x2010, 0x205E, 0x2DE0, 0x2DFF, 0xA640, 0xA69F, 0,
};

// Debian's Dear ImGui 1.86 aborts on a font file it cannot open, so the file is
// looked for first: the system's, else a copy shipped beside the program;
// without either the built-in font is used.
static void addInterfaceFont(ImGuiIO& io) {
    const std::string font = firstExisting({FONT_PATH, locateInstalledFile(FONT_FILE_NAME)});
    std::error_code ec;
    if (std::filesystem::exists(font, ec))
        io.Fonts->AddFontFromFileTTF(font.c_str(), 18.0f, nullptr, INTERFACE_GLYPH_RANGES);
}

static void renderFrame(GLFWwindow* window, const ImGuiIO& io) {
    ImGui::Render();
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

// ---- Frame pacing -----------------------------------------------------------
// Swap interval 1 does not pace every display (Xvfb does not), and a loop that
// only polls then redraws as fast as it can, which keeps cores busy with the
// frame loop and a software rasteriser. So the loop waits for input while
// nothing goes on, and draws at a fixed pace during a run.

// Frames drawn without waiting after an input or the start or end of a run:
// Dear ImGui needs a few frames to settle hovering, focus, a scroll request or
// a text field after an event.
static constexpr int SETTLE_FRAMES = 6;
// During a run the progress shown is never older than this (20 redraws a second).
static constexpr double RUN_REDRAW_SECONDS = 0.05;
// Idle, a frame is drawn at least this often without input, for whatever changed
// on its own (a run's final figures at the latest).
static constexpr double IDLE_REDRAW_SECONDS = 1.0;

struct FramePacing {
    bool inputSeen = false;
    bool wasTraining = false;
    int framesToSettle = SETTLE_FRAMES;  // the first frames build the font atlas and the layout
};

// Every input callback of the window marks input; Dear ImGui's backend chains
// to these, and the window's user pointer is left to this loop.
static void noteInput(GLFWwindow* window) {
    static_cast<FramePacing*>(glfwGetWindowUserPointer(window))->inputSeen = true;
}

static void watchInput(GLFWwindow* window, FramePacing& pacing) {
    glfwSetWindowUserPointer(window, &pacing);
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { noteInput(w); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { noteInput(w); });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { noteInput(w); });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { noteInput(w); });
    glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { noteInput(w); });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { noteInput(w); });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { noteInput(w); });
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { noteInput(w); });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { noteInput(w); });
    glfwSetWindowCloseCallback(window, [](GLFWwindow* w) { noteInput(w); });
}

// Delivers the events for the next frame: at once while frames settle, else
// after waiting for input at most the pace of a run or of idleness.
static void awaitNextFrame(FramePacing& pacing) {
    const bool training = ui.isTraining;
    if (training != pacing.wasTraining) pacing.framesToSettle = SETTLE_FRAMES;
    pacing.wasTraining = training;
    if (pacing.framesToSettle > 0 || queuedInputWaiting()) {
        --pacing.framesToSettle;
        glfwPollEvents();
    } else {
        glfwWaitEventsTimeout(training ? RUN_REDRAW_SECONDS : IDLE_REDRAW_SECONDS);
    }
    if (pacing.inputSeen) pacing.framesToSettle = SETTLE_FRAMES;
    pacing.inputSeen = false;
}

// ---- The window around the user's work -------------------------------------

// The one thing a start without a desktop session says, on stderr.
static int reportNoDisplay() {
    const char* description = nullptr;
    glfwGetError(&description);
    const char* display = std::getenv("DISPLAY");
    const std::string where = display && *display ? std::string(", DISPLAY=") + display : ": переменная DISPLAY не задана";
    std::fprintf(stderr, "TaVi Studio: нет дисплея, окну нужен графический сеанс%s (glfwInit failed: %s)\n",
                 where.c_str(), description ? description : "no description");
    return 1;
}

// The monitors' work areas, the primary monitor's first.
static std::vector<WindowRect> monitorWorkAreas() {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    std::vector<WindowRect> areas;
    for (int k = 0; k < count; ++k) {
        WindowRect area;
        glfwGetMonitorWorkarea(monitors[k], &area.x, &area.y, &area.width, &area.height);
        if (area.width > 0 && area.height > 0) areas.push_back(area);
    }
    return areas;
}

// Created hidden, so that it first shows where it fits: the window manager
// tells the frame it adds only once the window exists.
static GLFWwindow* openWindow(const std::optional<WindowRect>& last) {
    const std::vector<WindowRect> workAreas = monitorWorkAreas();
    WindowPlacement placement = placeWindow(workAreas, FrameExtents{}, last);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(placement.rect.width, placement.rect.height, "TaVi Studio", nullptr, nullptr);
    if (!window) return nullptr;
    FrameExtents frame;
    glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
    placement = placeWindow(workAreas, frame, last);
    glfwSetWindowSizeLimits(window, placement.minWidth, placement.minHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwSetWindowSize(window, placement.rect.width, placement.rect.height);
    glfwSetWindowPos(window, placement.rect.x, placement.rect.y);
    glfwShowWindow(window);
    return window;
}

static WindowRect windowRect(GLFWwindow* window) {
    WindowRect rect;
    glfwGetWindowPos(window, &rect.x, &rect.y);
    glfwGetWindowSize(window, &rect.width, &rect.height);
    return rect;
}

// A close request with unsaved work asks first: the request is taken back and
// the question decides whether the window closes.
static void followCloseRequest(GLFWwindow* window, const Tokenizer& tok, ModelRecord& model) {
    if (!glfwWindowShouldClose(window)) return;
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    requestClose(tok, model);
}

// The title names the files and marks the unsaved ones; set only when it changes.
static void showWindowTitle(GLFWwindow* window, std::string& shown) {
    const std::string title = windowTitle();
    if (title == shown) return;
    glfwSetWindowTitle(window, title.c_str());
    shown = title;
}

// ---- Frame loop -------------------------------------------------------------

static void runFrameLoop(GLFWwindow* window, const ImGuiIO& io, const Tokenizer& tok, const Embedder& emb,
                         ModelRecord& model, TrainingRun& run, FramePacing& pacing) {
    std::string shownTitle;
    while (!ui.work.closeConfirmed) {
        awaitNextFrame(pacing);
        followCloseRequest(window, tok, model);
        if (ui.work.closeConfirmed) break;
        feedQueuedInput(window);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        drawStudio(tok, emb, model, run);
        renderFrame(window, io);
        showWindowTitle(window, shownTitle);
    }
}

int main() {
    if (!glfwInit()) return reportNoDisplay();
    const SettingsLoad lastSession = readLastSession();
    GLFWwindow* window = openWindow(lastSession.settings.window);
    if (!window) {
        const char* description = nullptr;
        const int code = glfwGetError(&description);
        std::fprintf(stderr, "glfwCreateWindow(\"TaVi Studio\") failed: error 0x%x: %s\n", code,
                     description ? description : "no description");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext(nullptr);
    ImGuiIO& io = ImGui::GetIO();
    addInterfaceFont(io);
    // Before the backend, which chains its input callbacks to these.
    FramePacing pacing;
    watchInput(window, pacing);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    queueWindowInput(window);
    ImGui_ImplOpenGL3_Init("#version 130");

    Tokenizer tok;
    Embedder emb(MAX_VOCAB, EMBED_DIM);
    NeuralNetwork nn(STUDIO_LAYERS, STUDIO_LAYER_COUNT, true);
    // What a model file holds: the network and the calibration of its replies.
    ModelRecord model(nn);
    // Timed on a thread while the first frames draw; the network moves to the
    // faster path when the result is in.
    PathTimer pathTimer;
    ui.deviceMenu.wakeFrameLoop = glfwPostEmptyEvent;
    ui.deviceMenu.timer = &pathTimer;
    pathTimer.start(STUDIO_LAYERS, STUDIO_LAYER_COUNT, std::nullopt, emb, glfwPostEmptyEvent);
    // Declared last, so destroyed first: a run under way stops between two steps
    // and lets go of nn, emb and tok before they go.
    TrainingRun run(glfwPostEmptyEvent);

    restoreSession(lastSession, tok, model);
    runFrameLoop(window, io, tok, emb, model, run, pacing);
    pathTimer.stop();
    keepSession(nn, windowRect(window));
    return 0;
}
