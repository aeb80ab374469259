/*
 * Checks that session settings come back unchanged from their text form and from a file on disk.
 * The text cases pass formatSettings output or hand-written lines to parseSettings and look at the
 * result kind before the values. The file cases go through writeSettingsFile and readSettingsFile
 * in a scratch folder held by the fixture, and the path test sets environment variables for one
 * scope at a time.
 */
#include "app/session_settings.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>

namespace {

TEST(SessionSettings, WrittenSettingsReadBackTheSame) {
    SessionSettings written;
    written.datasetFile = "данные/диалоги.txt";
    written.modelFile = "/tmp/a model.bin";
    written.epochs = 37;
    written.lr = 0.0123f;
    written.computePath = -1;
    written.window = WindowRect{-1366, 24, 1366, 716};  // on a monitor left of the primary one
    const SettingsLoad load = parseSettings(formatSettings(written));
    ASSERT_EQ(load.result, SettingsRead::Read) << load.problem.describe();
    EXPECT_EQ(load.settings.datasetFile, written.datasetFile);
    EXPECT_EQ(load.settings.modelFile, written.modelFile);
    EXPECT_EQ(load.settings.epochs, written.epochs);
    // Compared exactly, without a tolerance: 0.0123 has no exact binary form, so the text must
    // carry enough digits to lead back to the same float.
    EXPECT_EQ(load.settings.lr, written.lr);
    EXPECT_EQ(load.settings.computePath, written.computePath);
    EXPECT_EQ(load.settings.window, written.window);
}

// A file name may hold any byte but the zero byte: a line break, a trailing CR,
// a backslash and escapes written out all come back as they were.
TEST(SessionSettings, AnyByteOfAFileNameSurvivesTheFile) {
    std::string everyByte;
    // Starts at 1 because the zero byte is the one a name cannot hold. The counter is an int: an
    // unsigned char would wrap to 0 before reaching 256 and never end the loop.
    for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
    const std::string names[] = {
        "with\nnewline.txt", "trailing-cr.txt\r", "back\\slash\\n.txt", "\\x41 is not A", "\r\n\r\n", everyByte,
        "tab\tand\x7f.bin", "данные/диалоги.txt",
    };
    for (const std::string& name : names) {
        SessionSettings written;
        written.datasetFile = name;
        written.modelFile = "/models/" + name;
        written.epochs = 3;
        const std::string text = formatSettings(written);
        // Written raw, a break inside a name would raise the count: the name made of two CR LF
        // pairs holds two, and in both keys that makes 9 instead of 5.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << "one line a key: " << text;
        const SettingsLoad load = parseSettings(text);
        ASSERT_EQ(load.result, SettingsRead::Read) << load.problem.describe();
        EXPECT_EQ(load.settings.datasetFile, name);
        EXPECT_EQ(load.settings.modelFile, "/models/" + name);
        EXPECT_EQ(load.settings.epochs, 3) << "the line after the names";
    }
}

// Files of earlier builds hold their names raw; in an escaped file a broken
// escape damages the file rather than name another file.
TEST(SessionSettings, RawNamesOfEarlierFilesReadAsTheyAreAndBrokenEscapesAreDamage) {
    // Without a names=escaped line the backslashes are plain text. Decoded, \n here would become a
    // line break and \x41 the letter A.
    const SettingsLoad raw = parseSettings("dataset=C:\\new\\x41.txt\nmodel=m.bin\n");
    ASSERT_EQ(raw.result, SettingsRead::Read);
    EXPECT_EQ(raw.settings.datasetFile, "C:\\new\\x41.txt");
    for (const char* value : {"a\\", "a\\q", "a\\x4", "a\\xg1"}) {
        SCOPED_TRACE(value);
        // The names=escaped line turns decoding on for the line after it. The values break it in
        // turn with a lone backslash at the end, an unknown letter, a single hex digit and a digit
        // that is not hex.
        EXPECT_EQ(parseSettings(std::string("names=escaped\ndataset=") + value + "\n").result, SettingsRead::Ignored);
    }
}

TEST(SessionSettings, KeysLeftOutStayUnsetAndUnknownOnesAreSkipped) {
    const SettingsLoad load = parseSettings("# comment\r\n\nmodel=m.bin\r\ntheme=dark\n");
    ASSERT_EQ(load.result, SettingsRead::Read) << load.problem.describe();
    EXPECT_EQ(load.settings.modelFile, "m.bin");
    EXPECT_EQ(load.settings.datasetFile, "");
    EXPECT_FALSE(load.settings.epochs);
    EXPECT_FALSE(load.settings.lr);
    EXPECT_FALSE(load.settings.computePath);
    EXPECT_FALSE(load.settings.window);
}

TEST(SessionSettings, DamagedTextIsIgnoredWithTheLineThatIsWrong) {
    // Lines are counted from 1. A number must fill its whole value, so 12x fails, and nan is
    // refused although common float parsers accept it. A window needs exactly four numbers and a
    // width above zero.
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"dataset=a.txt\njunk\n", "line 2 has no \"=\""},
        {"epochs=ten\n", "line 1: epochs: not a number"},
        {"epochs=12x\n", "line 1: epochs: not a number"},
        {"lr=nan\n", "line 1: lr: not a number"},
        {"device=\n", "line 1: device: not a number"},
        {"window=10 20 1400\n", "line 1: window: not four numbers"},
        {"window=10 20 1400 800 5\n", "line 1: window: not four numbers"},
        {"window=10 20 0 800\n", "line 1: window: not four numbers"},
    };
    for (const auto& c : cases) {
        const SettingsLoad load = parseSettings(c.text);
        EXPECT_EQ(load.result, SettingsRead::Ignored) << c.text;
        EXPECT_NE(load.problem.describe().find(c.problem), std::string::npos)
            << c.text << " -> " << load.problem.describe();
    }
    // The limit is inclusive: a name of exactly MAX_SETTINGS_FILE_NAME bytes is read, and one byte
    // more gets the file ignored.
    EXPECT_EQ(parseSettings("model=" + std::string(MAX_SETTINGS_FILE_NAME + 1, 'm') + "\n").result,
              SettingsRead::Ignored);
    EXPECT_EQ(parseSettings("model=" + std::string(MAX_SETTINGS_FILE_NAME, 'm') + "\n").result, SettingsRead::Read);
    // The length is passed because a string built from the bare literal would stop at the zero
    // byte. The six bytes of the key and its sign, then a, zero, b and the line break make 10.
    EXPECT_EQ(parseSettings(std::string("model=a\0b\n", 10)).result, SettingsRead::Ignored);
}

class SettingsFile : public testing::Test {
protected:
    TestFolder scratch{"settings_file"};
    // Bound to scratch's path, so scratch has to stay declared above it: members are initialised
    // in declaration order.
    const std::filesystem::path& folder = scratch.path();
};

TEST(SettingsPath, FollowsXdgConfigHomeElseHome) {
    const ScopedEnvironment home("HOME", "/home/someone");
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(settingsFilePath(), "/cfg/tavi-studio/settings.ini");
    }
    {
        // A relative value is no config folder: ~/.config is used instead.
        const ScopedEnvironment config("XDG_CONFIG_HOME", "cfg");
        EXPECT_EQ(settingsFilePath(), "/home/someone/.config/tavi-studio/settings.ini");
    }
    const ScopedEnvironment config("XDG_CONFIG_HOME", "");
    EXPECT_EQ(settingsFilePath(), "/home/someone/.config/tavi-studio/settings.ini");
}

TEST_F(SettingsFile, WrittenIntoANewFolderAndReadBack) {
    const std::string path = (folder / "a" / "tavi-studio" / "settings.ini").string();
    EXPECT_EQ(readSettingsFile(path).result, SettingsRead::Missing);
    SessionSettings settings;
    settings.datasetFile = "d.txt";
    settings.epochs = 3;
    ASSERT_EQ(writeSettingsFile(path, settings), std::nullopt);
    const SettingsLoad load = readSettingsFile(path);
    ASSERT_EQ(load.result, SettingsRead::Read) << load.problem.describe();
    EXPECT_EQ(load.settings.datasetFile, "d.txt");
    EXPECT_EQ(load.settings.epochs, 3);
}

TEST_F(SettingsFile, AFolderOrAnUnreadableFileIsIgnoredNamingThePath) {
    // On Linux a folder can be opened for reading and fails only at the read, so a successful open
    // does not prove that there is a file.
    const std::filesystem::path asFolder = folder / "settings.ini";
    std::filesystem::create_directories(asFolder);
    SettingsLoad load = readSettingsFile(asFolder.string());
    EXPECT_EQ(load.result, SettingsRead::Ignored);
    EXPECT_EQ(load.problem.path, asFolder.string()) << load.problem.describe();

    const std::filesystem::path unreadable = folder / "unreadable.ini";
    std::ofstream(unreadable) << "model=m.bin\n";
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    // Root passes permission checks, so the open would succeed and the checks below would fail.
    // The folder checks above have already run by then.
    if (std::ifstream(unreadable)) GTEST_SKIP() << "running as root: permissions do not stop reading";
    load = readSettingsFile(unreadable.string());
    EXPECT_EQ(load.result, SettingsRead::Ignored);
    EXPECT_EQ(load.problem.call, "open") << load.problem.describe();
    EXPECT_EQ(load.problem.error, EACCES) << load.problem.describe();
}

}  // namespace
