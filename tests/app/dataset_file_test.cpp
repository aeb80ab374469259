// Loading a dataset file: what goes into the editor for each kind of file, and
// whether it is the file byte for byte, which decides whether a save may
// write it back without asking.
#include "app/dataset_file.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

constexpr size_t SMALL = 8;      // an editor of 7 bytes and its terminator, to reach the cut with short files
constexpr size_t LARGE = 16384;  // room for the binary probe and what follows it

// Widens each char by putting a zero byte after it, so "hi" becomes the four bytes h, 0, i, 0.
// This is right for ASCII only, and no byte order mark is added: a case that needs one puts FF FE
// in front itself.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
}

TEST(DatasetFile, EachKindOfFileLoadsFaithfullyIsMarkedAsNotTheFileOrIsRefused) {
    // A zero appended to this string is the last byte the probe covers; appended to `late`, it is
    // the first byte beyond it. The two cases pin the probe's edge from both sides.
    const std::string early(BINARY_PROBE_BYTES - 1, 'a');
    const std::string late(BINARY_PROBE_BYTES, 'a');
    const struct {
        const char* name;
        // Cases holding zero bytes use the s suffix, since a plain literal would convert only up
        // to its first zero: "ab\0cd"s keeps all 5 bytes.
        std::string file;
        size_t capacity;
        LoadResult result;
        std::string editor;  // for a refused file: the editor as it was, "unchanged"
        // True only where the editor holds exactly the file's bytes. Text converted from another
        // encoding or with a replaced byte is Loaded and still not whole.
        bool whole;
        TextEncoding encoding = TextEncoding::Utf8;
        // Counts bytes of the file, not of the editor: the single FF becomes the three bytes EF BF
        // BD and counts as 1.
        size_t replaced = 0;
        // Compared for every case, so the default also asserts that files which load, and those
        // refused as NotText, name no binary kind.
        BinaryKind binary = BinaryKind::None;
    } cases[] = {
        {"UTF-8", "Привет\n", LARGE, LoadResult::Loaded, "Привет\n", true},
        {"an empty file", "", LARGE, LoadResult::Loaded, "", true},
        {"a file that just fits", "abcdefg", SMALL, LoadResult::Loaded, "abcdefg", true},
        {"one byte longer than the editor", "abcdefgh", SMALL, LoadResult::Cut, "abcdefg", false},
        {"far longer than what is read", std::string(40, 'z'), SMALL, LoadResult::Cut, "zzzzzzz", false},
        {"a line break on the editor's last byte", "abcdef\nXY\n", SMALL, LoadResult::Cut, "abcdef\n", false},
        {"cut after the last whole line", "ab\ncd\nefgh", SMALL, LoadResult::Cut, "ab\ncd\n", false},
        {"a character across the cut", "abcdefя", SMALL, LoadResult::Cut, "abcdef", false},
        {"a zero byte early: binary", "ab\0cd"s, LARGE, LoadResult::Binary, "unchanged", false,
         TextEncoding::Utf8, 0, BinaryKind::ZeroByte},
        {"a zero byte just before the probe's end", early + "\0"s, LARGE, LoadResult::Binary, "unchanged", false,
         TextEncoding::Utf8, 0, BinaryKind::ZeroByte},
        {"a zero byte after the probe ends the text", late + "\0tail"s, LARGE, LoadResult::CutAtZeroByte, late, false},
        {"a model file", "KORVELNN\3\0\0\0"s, LARGE, LoadResult::Binary, "unchanged", false, TextEncoding::Utf8, 0,
         BinaryKind::ModelFile},
        {"an executable", "\x7F" "ELF\2\1\1"s, LARGE, LoadResult::Binary, "unchanged", false, TextEncoding::Utf8, 0,
         BinaryKind::Executable},
        {"UTF-16LE without its mark", utf16le("[USER]hi[AI]"), LARGE, LoadResult::Binary, "unchanged", false,
         TextEncoding::Utf8, 0, BinaryKind::Utf16WithoutMark},
        {"Cyrillic UTF-16LE without its mark", "\x1F\x04\x40\x04 \0"s, LARGE, LoadResult::Binary, "unchanged", false,
         TextEncoding::Utf8, 0, BinaryKind::Utf16WithoutMark},
        {"UTF-16LE with its mark", "\xFF\xFE" + utf16le("hi!"), LARGE, LoadResult::Loaded, "hi!", false,
         TextEncoding::Utf16Le},
        {"a U+0000 inside UTF-16 ends it", "\xFF\xFE" "a\0\0\0b\0"s, LARGE, LoadResult::CutAtZeroByte, "a", false,
         TextEncoding::Utf16Le},
        {"Windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2!", LARGE, LoadResult::Loaded, "Привет!", false,
         TextEncoding::Windows1251},
        {"Windows-1251 whose only letter is its last byte", "ok \xFF", LARGE, LoadResult::Loaded, "ok я", false,
         TextEncoding::Windows1251},
        {"UTF-8 with one stray byte", "Привет\xFF мир", LARGE, LoadResult::Loaded, "Привет\xEF\xBF\xBD мир", false,
         TextEncoding::Utf8, 1},
        {"Latin-1", "Caf\xE9 au lait", LARGE, LoadResult::NotText, "unchanged", false},
        {"Windows-1252", "na\xEFve", LARGE, LoadResult::NotText, "unchanged", false},
        {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4, \xCB\xC1\xCB \xC4\xC5\xCC\xC1?", LARGE, LoadResult::NotText,
         "unchanged", false},
        {"a byte Windows-1251 has no letter for", "abc \x98", LARGE, LoadResult::NotText, "unchanged", false},
    };
    const TestFolder folder{"dataset_file"};
    const fs::path file = folder.path() / "dataset.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before it is loaded. Binary mode keeps line breaks as written, and truncation
        // removes the previous case's bytes.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.file;
        // The filler makes leftovers visible: a load that wrote only its text and terminator would
        // leave x's behind it, which the loop at the end finds.
        std::vector<char> editor(c.capacity, 'x');
        editor.back() = '\0';
        const std::vector<char> before = editor;

        const DatasetLoad load = loadFileIntoEditor(file.c_str(), editor.data(), editor.size());

        EXPECT_EQ(load.result, c.result);
        EXPECT_EQ(load.whole(), c.whole);
        EXPECT_EQ(load.binary, c.binary);
        // Cut and CutAtZeroByte count as loaded and go on to the checks below. Only Binary and
        // NotText stop here, with the whole buffer compared and not just its text.
        if (!load.loaded()) {
            EXPECT_EQ(editor, before) << "a refused file changed the editor";
            continue;
        }
        EXPECT_EQ(load.encoding, c.encoding);
        EXPECT_EQ(load.replacedBytes, c.replaced);
        // The size of the file on disk, even when less was taken: the case of 40 z's expects 40
        // here and 7 for `bytes`.
        EXPECT_EQ(load.fileBytes, c.file.size());
        EXPECT_EQ(std::string(editor.data()), c.editor);
        // Excludes the terminator. For "abcdefя" it is 6, not 7: я takes two bytes in UTF-8 and
        // only the first would fit, so the whole character is left out.
        EXPECT_EQ(load.bytes, c.editor.size());
        for (size_t k = c.editor.size(); k < editor.size(); ++k) ASSERT_EQ(editor[k], '\0') << "byte " << k;
    }
}

}  // namespace
