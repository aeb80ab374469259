/*
 * Drives the training tab as a user would, with clicks and typed values on a window-less screen,
 * and checks the text it draws, the status line, the editor buffer and the network's weights. The
 * fixture measures the control positions once in SetUp, and its helpers draw the whole tab for
 * each simulated input. Tests pass their input through the global ui record and the stored
 * training status, which the base fixture resets before each test. A test that starts a run has to
 * wait with runEnded before it judges the result, because the run works on its own thread.
 */
#include "headless_ui.hpp"
#include "studio_state.hpp"
#include "training_tab_points.hpp"

#include "Korvel/token/token.hpp"
#include "studio/shell/status_text.hpp"
#include "studio/training/training_run.hpp"
#include "studio/training/training_tab.hpp"
#include "studio/shell/ui_state.hpp"
#include "support/repeated_text.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 524288 bytes. The last one is kept for the ending zero, so the longest text is 524287 bytes.
constexpr size_t EDITOR_SIZE = sizeof ui.editorBuf;

class TrainingTab : public StudioTest {
protected:
    TrainingRun run;  // after nn: stops a run before the network goes
    // Has to be declared before dir, which is a reference to the path this object gives out.
    const TestFolder folder{"training_tab"};
    const fs::path& dir = folder.path();
    TrainingTabPoints points;

    void SetUp() override {
        // The reset comes first, so that the tab is measured with the interface record at its
        // start-up values.
        StudioTest::SetUp();
        points = measureTrainingTab(screen, tok, emb, *model, run);
    }
    void drawTab() { drawTrainingTab(tok, emb, *model, run); }
    // Away from the controls, whose tooltips would cut the captured text short.
    std::string drawn() {
        // One frame moves the mouse away, and the text is captured in the next drawing.
        screen.moveMouseAway([&] { drawTab(); });
        return screen.drawnText([&] { drawTab(); });
    }
    void click(ImVec2 point) {
        screen.click(point, [&] { drawTab(); });
    }
    void setFileName(const fs::path& file) { std::strcpy(ui.fileBuf, file.c_str()); }
    // Replaces the whole buffer. memcpy adds no ending zero, so the memset supplies it, and the
    // text may be at most EDITOR_SIZE - 1 bytes long to leave room for it.
    void setEditor(const std::string& text) {
        std::memset(ui.editorBuf, 0, EDITOR_SIZE);
        std::memcpy(ui.editorBuf, text.data(), text.size());
    }
    // Ctrl+click on a slider makes it a text field; the typed value is taken with Enter.
    void typeIntoSlider(ImVec2 slider, const char* value) {
        const auto body = [&] { drawTab(); };
        screen.setCtrl(true);
        screen.click(slider, body);
        // Ctrl is needed only for the click. It is released before typing, since a text field does
        // not take characters as input while Ctrl is held.
        screen.setCtrl(false);
        screen.type(value, body);
        screen.pressEnter(body);
    }
};

// Takes the whole buffer with the zeros behind the text, so bytes left over from an earlier,
// longer text count as a difference.
std::string editorBytes() { return std::string(ui.editorBuf, EDITOR_SIZE); }
// The text must not be longer than EDITOR_SIZE, or the unsigned subtraction wraps round.
std::string padded(const std::string& text) { return text + std::string(EDITOR_SIZE - text.size(), '\0'); }
// The index of the first byte where the two differ; their size when they are equal.
size_t firstMismatch(const std::string& a, const std::string& b) {
    // Comparing this index with EDITOR_SIZE lets a failure print one number instead of two strings
    // of half a megabyte.
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}
// With a start position of 0, rfind can match only at the very beginning and does not search the
// rest of the text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Watches a FIFO from the writing side: a reader that opens it is let go at
// once (its open returns and it reads an end of file), and noted, so a loader
// that opens the FIFO fails the test instead of hanging it.
class FifoWatch {
public:
    // The lambda holds its own copy of the path, because the thread goes on after the
    // constructor's argument may be gone.
    explicit FifoWatch(const fs::path& fifo) : watcher([this, fifo](std::stop_token stop) { watch(fifo, stop); }) {}
    bool readerOpenedIt() const { return readerSeen; }

private:
    // Declared before the thread, so it exists when the thread starts. On destruction the jthread
    // goes first: it requests a stop and joins, and only then does the flag go.
    std::atomic<bool> readerSeen{false};
    std::jthread watcher;

    void watch(const fs::path& fifo, const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            // Opening the writing end without blocking succeeds only while a reader has it open.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            // Without a reader the open fails at once with -1 and the loop tries again after the
            // pause. With a reader, the flag is set before the close, so it is already true when
            // the reader's read returns the end of file.
            if (fd >= 0) {
                readerSeen = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// A listening UNIX socket at a path, for as long as the object lives.
class SocketFile {
public:
    explicit SocketFile(const fs::path& path) : fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the copy leaves its last byte alone, so the path always ends
        // with a zero.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing the descriptor leaves the socket's file in the folder; the load test removes it
    // before it creates its next entry.
    ~SocketFile() {
        if (fd >= 0) ::close(fd);
    }
    bool ok() const { return bound; }

private:
    int fd;
    bool bound = false;
};

}  // namespace

// Each case puts one kind of thing at the path, fills the editor with a known text, clicks the
// load button, then checks every byte of the buffer and the exact status line. A refused or failed
// load must leave the known text as it was; a successful one must leave zeros behind the new text.
TEST_F(TrainingTab, LoadFillsTheEditorWithABoundedCopyOfTheFileOrSaysWhyNot) {
    using namespace std::string_literals;
    enum class Kind { Missing, File, Folder, Fifo, Socket, System };
    const std::string previous(1000, 'x');
    const std::string late(8000, 'l');  // past the first bytes, where a zero byte marks a binary file
    // "я" is 2 bytes: the cut falls between them and the editor gets neither.
    const std::string big = std::string(EDITOR_SIZE - 2, 'a') + "я" + "tail";
    const std::string full(EDITOR_SIZE - 1, 'b');
    const std::string dialogue = "[USER]Привет![AI]Приветик![EOS]\n";  // 46 bytes
    // Grows by whole dialogues until the file is at least 100 bytes longer than the buffer.
    std::string lines;
    while (lines.size() < EDITOR_SIZE + 100) lines += dialogue;
    // The integer division counts the dialogues that fit: 524287 / 46 is 11397, so 524262 bytes
    // are kept and the 25 bytes of a begun line are dropped.
    const std::string wholeLines = lines.substr(0, (EDITOR_SIZE - 1) / dialogue.size() * dialogue.size());
    const struct {
        const char* name;
        Kind kind;
        std::string content;  // the file's, or the system path for Kind::System
        std::string editor;
        std::string status;  // "%s" stands for the file name
    } cases[] = {
        {"a missing file changes nothing", Kind::Missing, "", previous, "Файл не найден: %s"},
        {"a short file replaces the text and zeros the rest", Kind::File, "[USER]Привет![AI]", "[USER]Привет![AI]",
         "Загружено 23 байт из %s"},
        {"a zero byte early marks a binary file", Kind::File, "ab\0cd"s, previous,
         "Не загружено: %s — двоичный файл, не текст (нулевой байт, смещение 2)"},
        {"a later zero byte ends the text, and the status says where", Kind::File, late + "\0cd"s, late,
         "Загружено 8000 байт из %s: текст обрезан на нулевом байте (смещение 8000)"},
        {"a zero byte in what is not text refuses it as binary", Kind::File, "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, previous,
         "Не загружено: %s — двоичный файл, не текст (нулевой байт, смещение 8)"},
        {"an empty file empties the editor", Kind::File, "", "", "Загружено 0 байт из %s"},
        {"a file that just fits is not cut", Kind::File, full, full, "Загружено 524287 байт из %s"},
        {"a longer file is cut after its last whole line", Kind::File, lines, wholeLines,
         formatted("Загружено %zu байт из %%s: файл длиннее, обрезан после последней целой строки",
                   wholeLines.size())},
        {"a longer file of one line is cut between characters", Kind::File, big, big.substr(0, EDITOR_SIZE - 2),
         "Загружено 524286 байт из %s: файл длиннее, обрезан после последней целой строки"},
        {"Windows-1251 is converted", Kind::File, "\xCF\xF0\xE8\xE2\xE5\xF2!\n", "Привет!\n",
         "Загружено 14 байт из %s, перекодировано в UTF-8 из Windows-1251"},
        {"UTF-16LE with its mark is converted", Kind::File, "\xFF\xFE\x1F\x04\x40\x04\x38\x04!\0"s, "При!",
         "Загружено 7 байт из %s, перекодировано в UTF-8 из UTF-16LE"},
        {"UTF-16BE with its mark is converted", Kind::File, "\xFE\xFF\x04\x1F\x04\x40\x04\x38\0!"s, "При!",
         "Загружено 7 байт из %s, перекодировано в UTF-8 из UTF-16BE"},
        {"a byte no encoding taken has is refused", Kind::File, "abc\x98", previous,
         "Не загружено: %s — неизвестная кодировка (не UTF-8, UTF-16 или Windows-1251)"},
        {"a folder is refused", Kind::Folder, "", previous, "Не обычный файл: %s"},
        {"a FIFO is refused without waiting for a writer", Kind::Fifo, "", previous, "Не обычный файл: %s"},
        {"a socket is refused", Kind::Socket, "", previous, "Не обычный файл: %s"},
        {"an endless device is refused", Kind::System, "/dev/zero", previous, "Не обычный файл: %s"},
        {"a failed read leaves the editor as it was", Kind::System, "/proc/self/mem", previous,
         "Не прочитано: %s: ошибка ввода-вывода"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases apart from the system paths share one name, so each must clear away what the
        // one before left; mkfifo and bind would fail on an existing entry. System paths are kept
        // out of remove_all, which would try to delete them.
        const fs::path file = c.kind == Kind::System ? fs::path(c.content) : dir / "dataset";
        if (c.kind != Kind::System) fs::remove_all(file);
        // Both live for one pass of the loop, so the FIFO stays watched and the socket stays open
        // through the click and the checks.
        std::unique_ptr<FifoWatch> fifoWatch;
        std::unique_ptr<SocketFile> socket;
        switch (c.kind) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the click.
        case Kind::File: std::ofstream(file, std::ios::binary) << c.content; break;
        case Kind::Folder: fs::create_directory(file); break;
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            fifoWatch = std::make_unique<FifoWatch>(file);
            break;
        case Kind::Socket:
            socket = std::make_unique<SocketFile>(file);
            ASSERT_TRUE(socket->ok());
            break;
        case Kind::Missing:
        case Kind::System: break;
        }
        setFileName(file);
        setEditor(previous);
        ui.work.editorSavedText = previous;  // as loaded before: nothing unsaved to ask about

        click(points.loadButton);

        EXPECT_EQ(firstMismatch(editorBytes(), padded(c.editor)), EDITOR_SIZE) << "first byte that differs";
        std::string status = c.status;
        // Every expected status must contain "%s", because replace throws when find returns npos.
        // Where a status is built with formatted, "%%s" comes out as the "%s" needed here.
        status.replace(status.find("%s"), 2, file.string());
        EXPECT_EQ(currentStatusLine(), status);
        if (fifoWatch) {
            EXPECT_FALSE(fifoWatch->readerOpenedIt()) << "the FIFO was opened for reading";
        }
    }
}

TEST_F(TrainingTab, StatusLineSaysHowASaveOrAStartEnded) {
    const std::string dialogue = "[USER]Привет![AI]Приветик![EOS]\n";
    const struct {
        const char* name;
        std::string editor;
        // Joining an empty name, as in dir / "", leaves a trailing slash and so a path without a
        // file name. The rows that start a run do not use the file and leave it empty.
        fs::path file;
        bool start;  // click "ПУСК" rather than the save button
        std::string status;  // the start of the status line
    } cases[] = {
        {"saved", dialogue, dir / "saved.txt", false, "Сохранено 46 байт в " + (dir / "saved.txt").string()},
        {"a missing folder", dialogue, dir / "missing" / "saved.txt", false,
         formatted("Не сохранено: %s: нет такого файла или папки", (dir / "missing" / "saved.txt").c_str())},
        {"a folder in the file's place", dialogue, dir, false,
         formatted("Не сохранено: %s: это папка или не обычный файл", dir.c_str())},
        {"no file name", dialogue, dir / "", false, formatted("Не сохранено: %s: нет имени файла", (dir / "").c_str())},
        {"no vocabulary words", "HelloWorld", {}, true, "В тексте нет слов словаря: учить нечему"},
        {"one vocabulary word", "HelloПривет", {}, true, "В тексте одно слово словаря: учить нечему"},
        {"markers without a word between them", "[USER]hello[AI] world\n[EOS]", {}, true,
         "Между маркерами [USER], [AI], [EOS] нет ни одного слова словаря: учить нечему"},
        {"a finished run", dialogue, {}, true, "Обучение завершено за 0:0"},
    };
    // One epoch keeps the row that really trains short.
    ui.epochs = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setEditor(c.editor);
        setFileName(c.file);
        click(c.start ? points.startButton : points.saveButton);
        // For a save or a refused start isTraining is already false and this returns at once; for
        // the last row it waits for the run, whose closing line is set by then.
        ASSERT_TRUE(runEnded(run));
        // Only the beginning is compared, because the duration at the end of the closing line
        // differs from run to run.
        EXPECT_TRUE(startsWith(currentStatusLine(), c.status)) << currentStatusLine();
    }
    EXPECT_EQ(fileBytes(dir / "saved.txt"), dialogue);
    // Searches the folder above dir, because one row saves onto dir itself and a temporary file
    // for that save would lie beside it, named after it with ".tmp".
    for (const auto& entry : fs::directory_iterator(dir.parent_path()))
        EXPECT_FALSE(startsWith(entry.path().filename().string(), dir.filename().string() + ".tmp"))
            << "temporary file left behind: " << entry.path();
}

// No run has reported here and the stored status is blank, so the parameter figures must come from
// the network itself. They agree with each other: 145.99 KB * 1024 / 4 bytes is about 37373
// parameters, shown as 37.4k.
TEST_F(TrainingTab, BeforeAnyRunShowsEmptyFiguresAndTheNetworksSize) {
    const std::string text = drawn();
    for (const char* line : {"0%", "0 / 0", "ETA: 00:00:00", "Токенов: 0 / 0", "Текущий Loss: 0.000000",
                             "Loss эпохи: 0.000000", "Скорость обучения: 0.0 t/s", "Параметров: 37.4k (145.99 KB)"})
        EXPECT_NE(text.find(line), std::string::npos) << "missing '" << line << "' in:\n" << text;
}

TEST_F(TrainingTab, ShowsTheLatestRecordButNotTheRunningEpochLoss) {
    TrainStatus status{};
    status.currentEpoch = 3;
    status.totalEpochs = 10;
    status.currentToken = 41;
    status.totalTokens = 120;
    status.currentLoss = 0.0123456789;
    // A value found nowhere else in the record: if "7.77" turns up in the drawn text, the loss of
    // the unfinished epoch was shown in place of lastEpochLoss.
    status.epochLoss = 7.777777;
    status.lastEpochLoss = 1.5;
    status.speed = 123.45;
    // 3725.9 s is 1 h (3600), 2 min (120) and 5.9 s; the fraction is dropped, not rounded, which
    // gives 01:02:05.
    status.eta = 3725.9;
    status.percentage = 25.0f;
    status.totalParams = nn->getTotalParameters();
    storeStatus(status);

    const std::string text = drawn();
    for (const char* line : {"25%", "3 / 10", "ETA: 01:02:05", "Токенов: 41 / 120", "Текущий Loss: 0.012346",
                             "Loss эпохи: 1.500000", "Скорость обучения: 123.5 t/s", "Параметров: 37.4k (145.99 KB)"})
        EXPECT_NE(text.find(line), std::string::npos) << "missing '" << line << "' in:\n" << text;
    EXPECT_EQ(text.find("7.77"), std::string::npos) << text;
}

// Stores a recognisable record, then tries texts with no vocabulary word, with one, and with
// markers around unknown words only. start must return false each time and leave both isTraining
// and the record alone.
TEST_F(TrainingTab, RunOnATextWithoutTwoVocabularyWordsStartsNothingAndKeepsTheFigures) {
    TrainStatus status{};
    status.currentEpoch = 2;
    status.percentage = 100.0f;
    storeStatus(status);
    for (const char* text : {"", "HelloWorld", "Привет", "[USER]hello[AI]world[EOS]"}) {
        SCOPED_TRACE(text);
        setEditor(text);
        const std::string before = drawn();
        EXPECT_FALSE(run.start(*model, tok, emb));
        EXPECT_FALSE(ui.isTraining);
        const std::string after = drawn();
        // Only the lines under the figures may change: coverage and status.
        EXPECT_EQ(after.substr(0, after.find("Loss по шагам")), before.substr(0, before.find("Loss по шагам")));
        // A start that cleared the record before it looked at the text would leave 0 here.
        EXPECT_EQ(currentStatus().currentEpoch, 2);
    }
}

TEST_F(TrainingTab, SlidersClampTypedValuesToTheirRanges) {
    const struct {
        bool epochs;  // the epochs slider, otherwise LR
        const char* typed;
        // Holds either kind of value; the epoch counts up to 500 are exact in a float, so the cast
        // back loses nothing.
        float expected;
    } cases[] = {
        {true, "0", 1.0f},          {true, "-3", 1.0f},       {true, "100000", 500.0f}, {true, "42", 42.0f},
        {false, "0", 0.0001f},      {false, "-3", 0.0001f},   {false, "1e39", 0.1f},    {false, "0.05", 0.05f},
        {false, "0.00001", 0.0001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.epochs ? "epochs " : "LR ") + c.typed);
        // Neither starting value is an expected result in the table, so a typed value that was
        // ignored fails its case too. "1e39" is beyond the range of a float and must still end at
        // the upper limit, 0.1.
        ui.epochs = 10;
        ui.lr = 0.01f;
        typeIntoSlider(c.epochs ? points.epochsSlider : points.lrSlider, c.typed);
        if (c.epochs) {
            EXPECT_EQ(ui.epochs, static_cast<int32_t>(c.expected));
        } else {
            EXPECT_FLOAT_EQ(ui.lr, c.expected);
        }
    }
}

TEST_F(TrainingTab, LeftEndOfTheLearningRateIsItsMinimumNotZero) {
    // This point lies one pixel inside the left edge of the slider's row.
    click(points.lrLeftEnd);
    EXPECT_EQ(ui.lr, 0.0001f);
    EXPECT_NE(drawn().find("0.0001"), std::string::npos) << "the slider shows what the run will take";
}

// Set behind the sliders' back: the run still takes values in their ranges,
// so it makes records for the clamped epoch count and its steps leave finite
// parameters that moved (a rate of 0 would leave them, inf or NaN would wreck them).
TEST_F(TrainingTab, RunClampsSettingsThatDidNotComeFromTheSliders) {
    const struct {
        int32_t epochs;
        float lr;
        int32_t takenEpochs;
    } cases[] = {
        {0, 0.0f, 1}, {-3, -3.0f, 1}, {1, NAN, 1}, {1, INFINITY, 1}, {100000, 0.05f, 500},
    };
    // Seven training steps per dialogue: the context starts afresh at each "[USER]".
    setEditor(repeated("[USER]Привет![AI]Приветик![EOS]\n", 3));
    for (const auto& c : cases) {
        SCOPED_TRACE("epochs " + std::to_string(c.epochs) + ", LR " + std::to_string(c.lr));
        // A copy of its own, since the run changes the weights. The same network goes through all
        // the cases, so each is compared with what the one before left.
        const std::vector<float> before = nn->hostWeights();
        // Must come before the start: otherwise the record of the previous case would satisfy the
        // wait below and its epoch count would be checked instead.
        storeStatus(TrainStatus{});
        ui.epochs = c.epochs;
        ui.lr = c.lr;
        ASSERT_TRUE(run.start(*model, tok, emb));
        // Waits for the run's first record, which carries the epoch count it took. The second
        // condition ends the wait for a run that is over already.
        ASSERT_TRUE(waitUntil([] { return currentStatus().totalEpochs != 0 || !ui.isTraining; }));
        // Stops the run once it has reported, so the case clamped to 500 epochs need not train
        // through them all.
        run.requestStop();
        ASSERT_TRUE(runEnded(run));
        EXPECT_EQ(currentStatus().totalEpochs, c.takenEpochs);
        const std::vector<float>& after = nn->hostWeights();
        // One NaN or infinite weight fails this, which is how a rate of NAN or INFINITY that
        // reached the steps would show.
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float w) { return std::isfinite(w); }));
        EXPECT_NE(after, before) << "the run learned nothing";
    }
}

// The loaded sentence has 39 bytes, of which its 6 spaces, the comma and the full stop are in the
// vocabulary: 8 / 39 is 20.5%. The seven words are skipped; the first three are quoted and "…"
// stands for the rest.
TEST_F(TrainingTab, CoverageIsShownWhenTheTextIsLoadedAndWhenARunStarts) {
    const fs::path file = dir / "english.txt";
    std::ofstream(file, std::ios::binary) << "Hello world, this is English text only.";
    setFileName(file);
    click(points.loadButton);
    EXPECT_NE(drawn().find("Словарь покрывает 20.5% байт текста. Пропущено: «Hello», «world», «this» …"),
              std::string::npos)
        << drawn();

    // This text has no vocabulary word, so no run begins, yet the click must still replace the
    // line left by the load with the coverage of the editor's present text.
    setEditor("HelloWorld");
    click(points.startButton);
    EXPECT_NE(drawn().find("Словарь покрывает 0.0% байт текста. Пропущено: «HelloWorld»"), std::string::npos)
        << drawn();
}
