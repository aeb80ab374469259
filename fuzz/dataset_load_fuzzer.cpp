// Any bytes as a dataset file: loading it into an editor of any capacity never
// writes past the editor, and either leaves the editor as it was (a refused
// file) or fills it with valid UTF-8 of at most capacity - 1 bytes, with every
// byte after it zero up to the editor's last byte, which stays its terminator.
// A file that is valid UTF-8 up to its first zero byte or its end, and fits,
// goes in as it is.
#include "scratch_file.hpp"

#include "app/dataset_file.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The studio's dataset editor holds this many bytes with its terminator.
constexpr size_t STUDIO_EDITOR_CAPACITY = 524288;

// The first byte picks the editor: a small one (1 to 128 bytes), so inputs
// reach the cut, or the studio's own; the rest is the file.
size_t editorCapacity(uint8_t choice) {
    return choice < 128 ? size_t{choice} + 1 : STUDIO_EDITOR_CAPACITY;
}

void checkEditor(const std::vector<char>& editor, const std::vector<char>& before, const DatasetLoad& load,
                 const uint8_t* file, size_t fileSize) {
    const bool loaded = load.result == LoadResult::Loaded || load.result == LoadResult::Cut ||
                        load.result == LoadResult::CutAtZeroByte;
    if (!loaded) {
        if (load.result != LoadResult::Binary && load.result != LoadResult::NotText)
            failCheck("a regular file was not read, result", static_cast<size_t>(load.result));
        if (editor != before) failCheck("a refused file changed the editor, result", static_cast<size_t>(load.result));
        return;
    }
    if (load.bytes > editor.size() - 1) failCheck("more bytes than the editor holds", load.bytes);
    if (validUtf8Length(editor.data(), load.bytes) != load.bytes) failCheck("invalid UTF-8 in the editor", load.bytes);
    const auto firstNonZero = std::find_if(editor.begin() + static_cast<std::ptrdiff_t>(load.bytes), editor.end(),
                                           [](char c) { return c != 0; });
    if (firstNonZero != editor.end())
        failCheck("a byte after the text is not zero, at", static_cast<size_t>(firstNonZero - editor.begin()));
    const auto* text = reinterpret_cast<const char*>(file);
    const auto firstZero = static_cast<size_t>(std::find(file, file + fileSize, 0) - file);
    const bool byteOrderMark =
        fileSize >= 2 && ((file[0] == 0xFF && file[1] == 0xFE) || (file[0] == 0xFE && file[1] == 0xFF));
    const bool plainText = !byteOrderMark;
    if (plainText && firstZero <= editor.size() - 1 && validUtf8Length(text, firstZero) == firstZero) {
        if (load.encoding != TextEncoding::Utf8) failCheck("valid UTF-8 was converted, length", firstZero);
        if (load.bytes != firstZero) failCheck("bytes reported against the text's length", load.bytes);
        if (std::memcmp(editor.data(), file, firstZero) != 0)
            failCheck("the editor differs from the file, length", firstZero);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const ScratchFile scratch("dataset-fuzz");
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;
    // Exactly the capacity on the heap, so AddressSanitizer sees any write past
    // it; an earlier text of non-zero bytes with its terminator, so whatever is
    // left of it shows.
    std::vector<char> editor(editorCapacity(data[0]), 'x');
    editor.back() = 0;
    const std::vector<char> before = editor;
    const DatasetLoad load = loadFileIntoEditor(scratch.write(file, fileSize).c_str(), editor.data(), editor.size());
    checkEditor(editor, before, load, file, fileSize);
    return 0;
}
