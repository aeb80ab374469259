/*
 * Draws a file name field with a button for picking the file, either in zenity or, when that
 * cannot be started, in a modal folder list. One chooser state is shared by the fields: a click
 * records the buffer to fill, later frames of that same field poll for the result, and the choice
 * is shortened and copied in at one place. Zenity runs as a child process whose output a second
 * thread reads; that thread hands the result to the frame loop through a mutex and an atomic flag.
 */
#include "studio/actions/file_chooser.hpp"

#include "studio/shell/texts.hpp"
#include "studio/widgets/modal_keys.hpp"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// ---- The desktop's chooser ---------------------------------------------------

bool zenityInstalled() {
    // Walks PATH without starting anything. For "/usr/bin:/bin" the first round ends at the colon,
    // 8, the next runs from 9 to the size, 13, and start then becomes 14, which ends the loop.
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/zenity";
        // An empty PATH entry is skipped, since it would turn into the candidate "/zenity" in the
        // root folder.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A zenity started with an argument vector (no shell), its output read on a
// thread of its own so that the frame loop never waits for the user's choice.
struct DesktopChooser {
    std::atomic<bool> done{false};
    std::atomic<pid_t> pid{0};
    std::mutex mutex;
    std::string chosen;  // "" when the dialog was cancelled
    // Last, so it is joined first; a studio closed while the dialog is open
    // closes the dialog rather than wait for it.
    std::jthread reader;

    // The signal ends zenity, which closes its side of the pipe, so the reader meets end of file
    // and the join that follows can return. pid is set before reader, so a joinable reader means a
    // real pid and not 0, which would signal the studio's own process group.
    ~DesktopChooser() {
        if (reader.joinable() && !done) ::kill(pid, SIGTERM);
    }
};

// The chooser's output without the line break it ends with: the chosen file's
// absolute path, which may hold line breaks of its own.
void readChoice(DesktopChooser& chooser, int fd, pid_t pid) {
    std::string output;
    char buffer[4096];
    for (;;) {
        // Gives 0 once zenity's output is closed; a call interrupted by a signal (EINTR) is
        // repeated, and other errors end the reading.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) output.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR) break;
    }
    ::close(fd);
    int status = 0;
    // Reaps the child, so that no zombie stays behind, and gets its exit code: 0 counts as a
    // choice, while a cancel or a death by signal leaves chosen empty.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const bool chosen = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (output.ends_with('\n')) output.pop_back();
    std::lock_guard lock(chooser.mutex);
    chooser.chosen = chosen ? output : "";
    // Set after chosen is in place, because the frame loop takes done as the sign that the result
    // can be read.
    chooser.done = true;
}

// False when zenity could not be started.
bool startDesktopChooser(DesktopChooser& chooser, const std::string& startPath) {
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child; the copy that dup2 makes as its standard output
    // does not carry the flag and stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::string filename = "--filename=" + startPath;
    std::string title = std::string("--title=") + texts::CHOOSER_TITLE;
    char* argv[] = {const_cast<char*>("zenity"), const_cast<char*>("--file-selection"), title.data(), filename.data(),
                    nullptr};
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "zenity", &actions, nullptr, argv, environ);
    // The parent's write end is closed next: while it is open, the reader would never meet end of
    // file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (failed != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    chooser.pid = pid;
    // The reader now owns the read end and the child, and closes the one and reaps the other. It
    // keeps a reference to chooser, so the struct must stay at its address until the join.
    chooser.reader = std::jthread([&chooser, fd = pipeFds[0], pid] { readChoice(chooser, fd, pid); });
    return true;
}

// ---- The in-window list -------------------------------------------------------

struct ListChooser {
    std::filesystem::path folder;
    std::vector<FolderEntry> entries;
    bool readable = true;
    int selected = 0;
};

// The old highlight means nothing in a new list, so it returns to the first entry. An unreadable
// folder still becomes the current one, which lets the user go up from it.
void enterFolder(ListChooser& list, const std::filesystem::path& folder) {
    list.folder = folder.lexically_normal();
    list.readable = listFolder(list.folder, list.entries);
    list.selected = 0;
}

// ---- The chooser of one field ------------------------------------------------

struct OpenChooser {
    // The caller's buffer, kept across frames while the user chooses, so it must outlive the
    // choice. Its address also tells which field the chooser belongs to.
    char* field = nullptr;
    size_t capacity = 0;
    // Non-null from the start of the dialog until its result is taken.
    std::unique_ptr<DesktopChooser> desktop;
    ListChooser list;
    bool listWanted = false;
};

OpenChooser chooser;

// False when nothing was chosen, or a name too long for the field (which keeps its text).
bool putIntoField(const std::string& chosen) {
    if (chosen.empty()) return false;
    const std::string path = nameForField(chosen);
    // The terminator needs a byte too: a capacity of 256 takes at most 255 bytes. A longer name is
    // refused whole, as a cut one would point elsewhere.
    if (path.size() >= chooser.capacity) return false;
    std::memset(chooser.field, 0, chooser.capacity);
    std::memcpy(chooser.field, path.data(), path.size());
    return true;
}

void openChooser(char* field, size_t capacity) {
    chooser.field = field;
    chooser.capacity = capacity;
    const std::filesystem::path start = pointedPath(field);
    if (zenityInstalled()) {
        chooser.desktop = std::make_unique<DesktopChooser>();
        if (startDesktopChooser(*chooser.desktop, start.string())) return;
        chooser.desktop.reset();
    }
    std::error_code ec;
    // A folder's name opens that folder; a file, or a name with nothing behind it, opens the
    // folder above.
    enterFolder(chooser.list, std::filesystem::is_directory(start, ec) ? start : start.parent_path());
    chooser.listWanted = true;
}

bool takeDesktopChoice() {
    if (!chooser.desktop || !chooser.desktop->done) return false;
    std::string chosen;
    {
        std::lock_guard lock(chooser.desktop->mutex);
        chosen = chooser.desktop->chosen;
    }
    // Joins the reader, which has nothing left to do after done, and enables the choose buttons
    // again.
    chooser.desktop.reset();
    return putIntoField(chosen);
}

// Opens the highlighted entry: a folder is entered, a file chosen. True when chosen.
bool openSelected(ListChooser& list) {
    // Also catches the -1 that the Down key leaves as the highlight in an empty folder.
    if (list.selected < 0 || list.selected >= static_cast<int>(list.entries.size())) return false;
    const FolderEntry& entry = list.entries[static_cast<size_t>(list.selected)];
    if (entry.isFolder) {
        enterFolder(list, list.folder / entry.name);
        return false;
    }
    return putIntoField((list.folder / entry.name).string());
}

bool drawEntries(ListChooser& list) {
    bool chosen = false;
    ImGui::BeginChild("entries", ImVec2(520.0f, 300.0f));
    for (int i = 0; i < static_cast<int>(list.entries.size()); ++i) {
        const FolderEntry& entry = list.entries[static_cast<size_t>(i)];
        const std::string label = entry.isFolder ? entry.name + "/" : entry.name;
        ImGui::PushID(i);
        if (ImGui::Selectable(label.c_str(), i == list.selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            list.selected = i;
            // Opening a folder replaces entries in the middle of the loop and leaves the entry
            // reference dangling, so nothing after this call may use it.
            if (ImGui::IsMouseDoubleClicked(0)) chosen = openSelected(list);
        }
        ImGui::PopID();
        if (chosen || static_cast<size_t>(i) >= list.entries.size()) break;
    }
    ImGui::EndChild();
    return chosen;
}

// Up and down move the highlight, Return opens it, Backspace goes up a folder, Escape cancels.
bool followKeys(ListChooser& list, bool& cancelled) {
    const int last = static_cast<int>(list.entries.size()) - 1;
    if (keyPressed(ImGuiKey_DownArrow)) list.selected = std::min(list.selected + 1, last);
    if (keyPressed(ImGuiKey_UpArrow)) list.selected = std::max(list.selected - 1, 0);
    // The parent of the root is the root itself, so going up from there just lists it again.
    if (keyPressed(ImGuiKey_Backspace)) enterFolder(list, list.folder.parent_path());
    const ModalKey key = modalKey();
    if (key == ModalKey::Cancel) cancelled = true;
    return key == ModalKey::Default && openSelected(list);
}

// True in the frame a file is chosen.
bool drawListChooser() {
    if (chooser.listWanted) {
        ImGui::OpenPopup(texts::CHOOSER_TITLE);
        chooser.listWanted = false;
    }
    if (!ImGui::BeginPopupModal(texts::CHOOSER_TITLE, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
    ListChooser& list = chooser.list;
    ImGui::TextUnformatted(list.folder.c_str());
    if (!list.readable) ImGui::Text(texts::CHOOSER_FOLDER_UNREADABLE, list.folder.c_str());
    bool cancelled = false;
    bool chosen = followKeys(list, cancelled);
    // drawEntries comes first in the condition, so the list is still drawn in the frame where
    // Return has chosen.
    chosen = drawEntries(list) || chosen;
    if (ImGui::Button(texts::CHOOSER_UP)) enterFolder(list, list.folder.parent_path());
    ImGui::SameLine();
    if (ImGui::Button(texts::CHOOSER_OPEN)) chosen = openSelected(list) || chosen;
    ImGui::SameLine();
    if (ImGui::Button(texts::ANSWER_CANCEL)) cancelled = true;
    if (chosen || cancelled) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return chosen;
}

}  // namespace

std::string nameForField(const std::string& chosen) {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec) return chosen;
    const std::filesystem::path relative = std::filesystem::path(chosen).lexically_relative(here);
    if (relative.empty() || *relative.begin() == "..") return chosen;
    return relative.string();
}

std::string pointedPath(const char* name) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
    // Normalised as text alone, so the name need not exist and links are not resolved.
    return ec ? std::string(name) : absolute.lexically_normal().string();
}

bool listFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return false;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeError;
        // Links are followed, so a link to a folder can be entered; an entry whose type cannot be
        // read is listed as a file.
        entries.push_back({std::move(name), it->is_directory(typeError)});
    }
    // Names compare byte by byte, so "Zeta" comes before "alpha".
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.isFolder != b.isFolder) return a.isFolder;
        return a.name < b.name;
    });
    return true;
}

bool drawFileField(const char* label, char* field, size_t capacity) {
    ImGui::PushID(label);
    const float buttonWidth = ImGui::GetFrameHeight();
    // Field, gap and button together take the width of one ordinary item, which keeps the labels
    // aligned.
    ImGui::SetNextItemWidth(ImGui::CalcItemWidth() - buttonWidth - ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::InputText("##name", field, capacity);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip(texts::FIELD_POINTS_TO, pointedPath(field).c_str());
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    // The chooser is shared, so an open zenity dialog disables the button of each field, not just
    // its own.
    const bool busy = chooser.desktop != nullptr;
    ImGui::BeginDisabled(busy);
    if (ImGui::Button("…", ImVec2(buttonWidth, 0.0f))) openChooser(field, capacity);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", texts::CHOOSE_FILE);
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::TextUnformatted(label);
    bool chosen = false;
    // Only the field that opened the chooser collects the result, so it has to be drawn for a
    // choice to arrive.
    if (chooser.field == field) {
        chosen = takeDesktopChoice();
        chosen = drawListChooser() || chosen;
    }
    ImGui::PopID();
    return chosen;
}
